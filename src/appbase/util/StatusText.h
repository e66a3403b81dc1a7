#pragma once
// The payload of WM_STATUS_TEXT: the text (read as any std::string
// payload) and the UTC time its sender wrote it, so the status list shows
// when a thing happened, not when the window got round to the message.
#include <memory>
#include <string>

#include "appbase/util/SystemTime.h"
#include "platform/MessageTarget.h"

class StatusTextPayload final : public platform::Payload<std::string> {
 public:
  StatusTextPayload(std::string text, const SYSTEMTIME& written)
      : platform::Payload<std::string>(std::move(text)), time(written) {}
  SYSTEMTIME time;
};

// `text` stamped with the time now.
std::unique_ptr<platform::MessagePayload> MakeStatusTextPayload(const std::string& text);

// When the status text was written; `otherwise` for a payload without a time.
SYSTEMTIME StatusTextTime(const platform::MessagePayload* payload, const SYSTEMTIME& otherwise);
