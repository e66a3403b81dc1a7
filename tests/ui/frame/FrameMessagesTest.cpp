// Every worker message the main window receives reaches its handler with
// its parameters, and every payload has exactly one owner afterwards.
#include "ui/frame/FrameMessages.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/CorvaneAppCore.h"
#include "platform/Clock.h"
#include "scheduler/SchedulerMessages.h"
#include "support/TestSupport.h"

namespace {

using platform::MakePayload;
using platform::Message;

// Writes each handler call down as one line of text, so a test checks which handler ran, in what
// order and with which parameters by comparing string lists. Times and images go into lists of
// their own, because a line of text shows neither.
class RecordingHandler : public IFrameMessageHandler {
 public:
  void NewImage(std::unique_ptr<CAMERA_IMAGE> image) override {
    calls.push_back("image");
    // Takes ownership, so the image lives as long as the handler and a test can still look at its
    // bitmap after the dispatch.
    images.push_back(std::move(image));
  }
  void PhotometerDataCont(std::unique_ptr<PHOTOMETER_DATA> data) override {
    // Reads the data without a null check: the dispatcher has to drop a message with a missing or
    // foreign payload before it gets here. The record is freed when the call returns.
    calls.push_back("data cont " + std::to_string(data->FilterNumber));
  }
  void PhotometerData(std::unique_ptr<PHOTOMETER_DATA> data, bool final) override {
    calls.push_back("data " + std::to_string(data->FilterNumber) + (final ? " final" : ""));
  }
  void ClearData(int index) override { calls.push_back("clear " + std::to_string(index)); }
  void ClearAllData() override { calls.push_back("clear all"); }
  void Progress(int index, int percent) override {
    calls.push_back("progress " + std::to_string(index) + " " + std::to_string(percent));
  }
  void ExposureStarted(int index, const SYSTEMTIME& end) override {
    calls.push_back("exposure " + std::to_string(index) + " " + std::to_string(end.wHour) + ":" +
                    std::to_string(end.wMinute));
  }
  // Takes the whole message by value, payload included. Text is added only when the payload is a
  // string; otherwise the line ends after lParam.
  void PostToView(Message message) override {
    std::string text;
    if (auto* t = platform::PayloadAs<std::string>(message.payload.get())) text = " " + *t;
    // The id is written as its distance from WM_USER, which keeps the expected lines short. wParam
    // is unsigned, so it is turned back to a signed value first; an index of -1 would otherwise
    // print as a huge number.
    calls.push_back("to view " + std::to_string(message.id - platform::WM_USER) + " " +
                    std::to_string(static_cast<intptr_t>(message.wParam)) + " " +
                    std::to_string(message.lParam) + text);
  }
  void SystemState(int state) override { calls.push_back("state " + std::to_string(state)); }
  void StatusText(const std::string& text, bool newLine, const SYSTEMTIME& written) override {
    // The written time stays out of the line, since a text without a time is stamped from the
    // clock and the table below could not predict it.
    calls.push_back("status [" + text + "]" + (newLine ? " new line" : ""));
    times.push_back(written);
  }
  void SchedulerReleased() override { calls.push_back("released"); }
  void CloseDisconnected() override { calls.push_back("disconnected"); }
  void MotorFatal() override { calls.push_back("motor fatal"); }
  void ShowErrorBar(bool show) override { calls.push_back(show ? "error bar" : "no error bar"); }

  std::vector<std::string> calls;
  std::vector<SYSTEMTIME> times;
  std::vector<std::unique_ptr<CAMERA_IMAGE>> images;
};

// Packs a signed index into the unsigned wParam. -1 becomes the largest uintptr_t, which a signed
// conversion on the receiving side turns back into -1.
uintptr_t Index(int i) {
  return static_cast<uintptr_t>(static_cast<intptr_t>(i));
}

// The filter number is the part the handler records, so it tells one payload from another in the
// expected lines.
std::unique_ptr<platform::MessagePayload> Data(int filter) {
  PHOTOMETER_DATA d;
  d.FilterNumber = filter;
  d.Counts = {1, 2, 3};
  return MakePayload<PHOTOMETER_DATA>(std::move(d));
}

std::unique_ptr<platform::MessagePayload> End(int hour, int minute) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return MakePayload<SYSTEMTIME>(t);
}

// Each row holds a function that builds its message instead of the message itself: the payload has
// a single owner and the dispatch may take it, while the rows are walked as const.
TEST(FrameMessages, EachMessageReachesItsHandler) {
  using namespace platform;
  struct Case {
    const char* name;
    std::function<Message()> make;
    std::vector<std::string> calls;
  } cases[] = {
      {"photometer data, continuous",
       [] {
         return Message{WM_PHOTOMETER_DATA_CONT, 0, 0, Data(3)};
       },
       {"data cont 3"}},
      {"photometer data",
       [] {
         return Message{WM_PHOTOMETER_DATA, 0, 0, Data(2)};
       },
       {"data 2"}},
      {"photometer data, final",
       [] {
         // lParam 1 marks the data as final. The filter number travels in the payload, so -1
         // arrives unchanged.
         return Message{WM_PHOTOMETER_DATA, 0, 1, Data(-1)};
       },
       {"data -1 final"}},
      {"clear the main display",
       [] {
         return Message{WM_CLEAR_DATA_DISPLAY, Index(-1), 0, {}};
       },
       {"clear -1"}},
      {"clear a thumbnail",
       [] {
         return Message{WM_CLEAR_DATA_DISPLAY, 4, 0, {}};
       },
       {"clear 4"}},
      {"reset",
       [] {
         return Message{WM_RESET_DATA_DISPLAY, 0, 0, {}};
       },
       {"clear all"}},
      {"progress",
       [] {
         return Message{WM_PROGRESS, 2, 55, {}};
       },
       {"progress 2 55"}},
      {"progress hidden",
       [] {
         // Only wParam needs Index; lParam is signed and takes -1 as it is.
         return Message{WM_PROGRESS, Index(-1), -1, {}};
       },
       {"progress -1 -1"}},
      {"system state",
       [] {
         return Message{WM_SYSTEM_STATE, 2, 0, {}};
       },
       {"state 2"}},
      {"status text opening a line",
       [] {
         // lParam 0 opens a new line and 1 completes the current one, so the handler's newLine
         // flag is the reverse of the parameter.
         return Message{WM_STATUS_TEXT, 0, 0, MakePayload<std::string>("Connecting ... ")};
       },
       {"status [Connecting ... ] new line"}},
      {"status text completing a line",
       [] {
         return Message{WM_STATUS_TEXT, 0, 1, MakePayload<std::string>("Done.\n")};
       },
       {"status [Done.\n]"}},
      {"exposure started",
       [] {
         return Message{WM_EXPOSURE_STARTED, 1, 0, End(23, 59)};
       },
       {"exposure 1 23:59"}},
      {"image saving",
       [] {
         // This message and the overlay text have no handler of their own: they are passed on to
         // the view with id, both parameters and payload intact. The 94 is the id less WM_USER.
         return Message{WM_IMAGE_SAVING, 3, 1, {}};
       },
       {"to view 94 3 1"}},
      {"overlay text",
       [] {
         return Message{WM_VIEW_OVERLAY_TEXT, 0, 3, MakePayload<std::string>("Saving")};
       },
       {"to view 95 0 3 Saving"}},
      {"scheduler released",
       [] {
         return Message{WM_SCHEDULER_UNINITIALIZED, 0, 0, {}};
       },
       {"released"}},
      {"the close's disconnect ended",
       [] {
         return Message{WM_CLOSE_DISCONNECTED, 0, 0, {}};
       },
       {"disconnected"}},
      {"motor fatal",
       [] {
         return Message{WM_MOTOR_FATAL, 0, 0, {}};
       },
       {"motor fatal"}},
      {"error bar",
       [] {
         return Message{WM_SHOW_ERROR_BAR, 1, 0, {}};
       },
       {"error bar"}},
      {"error bar hidden",
       [] {
         return Message{WM_SHOW_ERROR_BAR, 0, 0, {}};
       },
       {"no error bar"}},
      // A payload of the wrong type is freed with its message, unread.
      {"image without an image",
       [] {
         return Message{WM_NEW_IMAGE, 0, 0, MakePayload<std::string>("x")};
       },
       {}},
      {"data without data",
       [] {
         return Message{WM_PHOTOMETER_DATA, 0, 0, End(1, 2)};
       },
       {}},
      {"exposure without a time",
       [] {
         return Message{WM_EXPOSURE_STARTED, 1, 0, MakePayload<int>(5)};
       },
       {}},
      {"status without text",
       [] {
         // No payload at all is treated like one of the wrong type: no handler is called.
         return Message{WM_STATUS_TEXT, 0, 0, {}};
       },
       {}},
      {"a message the window does not know",
       [] {
         return Message{WM_USER + 99, 1, 1, {}};
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handler for each row, so that no calls carry over from the row before.
    RecordingHandler handler;
    Message m = c.make();
    // The result is 0 for dropped and unknown messages too, so only the recorded calls tell
    // whether a message was handled.
    EXPECT_EQ(DispatchFrameMessage(m, handler), 0);
    EXPECT_EQ(handler.calls, c.calls);
  }
}

// The image goes to the view as the very record the camera made: its
// bitmap is handed over, never copied, so it is freed once.
TEST(FrameMessages, TheImageIsHandedOverNotCopied) {
  FIBITMAP* bitmap = FreeImage_Allocate(4, 3, 8);
  ASSERT_NE(bitmap, nullptr);
  IMAGE_INFO info;
  // From here on the image record owns the bitmap; the raw pointer is kept for comparison only and
  // must not be freed here.
  Message m{platform::WM_NEW_IMAGE, 0, 0, MakePayload<CAMERA_IMAGE>(BitmapPtr(bitmap), info)};
  RecordingHandler handler;
  DispatchFrameMessage(m, handler);
  ASSERT_EQ(handler.images.size(), 1u);
  EXPECT_EQ(handler.images[0]->Bitmap(), bitmap);
  // The message keeps its payload object, but the record inside has been moved from. Its null
  // bitmap is what prevents a second free when both the message and the handler are destroyed.
  auto* left = platform::PayloadAs<CAMERA_IMAGE>(m.payload.get());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Bitmap(), nullptr);
}

// A status line carries the time its worker wrote it, not the time the
// window got round to it: a busy window handles a line long after.
TEST(FrameMessages, AStatusLineShowsWhenItWasWrittenNotWhenItWasHandled) {
  using namespace std::chrono;
  const platform::UtcTime start =
      sys_days{year{2026} / 3 / 20} + hours(23) + minutes(5) + seconds(9);
  // The clock moves only through Advance, which makes exact seconds testable. The scope has to
  // last until the final dispatch, because that one reads the clock as well.
  testing_support::FastClockScope fast(testing_support::kClockStandsStill, start);
  platform::FastClock* clock = &fast.clock();
  // Holds the posted messages until Take, and so plays the part of the busy window.
  testing_support::RecordingMessageTarget window;
  CSchedulerMessages messages;
  messages.SetOwner(&window);
  messages.StatusText("Acquiring data for acquisition A ... ", kStatusOpen);
  clock->Advance(seconds(40));
  messages.StatusText("Done.\n", kStatusClose);
  // Moves the clock on to 23:06:29 before anything is dispatched. A handler that read the clock
  // itself would give both lines that time.
  clock->Advance(seconds(40));

  RecordingHandler handler;
  for (auto& m : window.Take()) DispatchFrameMessage(m, handler);
  ASSERT_EQ(handler.times.size(), 2u);
  EXPECT_EQ(handler.times[0].wHour, 23);
  EXPECT_EQ(handler.times[0].wMinute, 5);
  EXPECT_EQ(handler.times[0].wSecond, 9);
  EXPECT_EQ(handler.times[1].wMinute, 5);
  // Written 40 seconds after 23:05:09, so at 23:05:49.
  EXPECT_EQ(handler.times[1].wSecond, 49);
  // A text from elsewhere without a time is stamped when it is handled.
  Message plain{platform::WM_STATUS_TEXT, 0, 0, MakePayload<std::string>("Ready.")};
  DispatchFrameMessage(plain, handler);
  ASSERT_EQ(handler.times.size(), 3u);
  // Two advances of 40 seconds after 23:05:09 make 23:06:29, the clock's time at this dispatch.
  EXPECT_EQ(handler.times[2].wMinute, 6);
  EXPECT_EQ(handler.times[2].wSecond, 29);
}

}  // namespace
