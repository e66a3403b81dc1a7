#include "appbase/util/StatusText.h"

std::unique_ptr<platform::MessagePayload> MakeStatusTextPayload(const std::string& text) {
  return std::make_unique<StatusTextPayload>(text, GetUtcSystemTime());
}

SYSTEMTIME StatusTextTime(const platform::MessagePayload* payload, const SYSTEMTIME& otherwise) {
  const auto* stamped = dynamic_cast<const StatusTextPayload*>(payload);
  return stamped ? stamped->time : otherwise;
}
