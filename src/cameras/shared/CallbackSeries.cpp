/*
 * Saves a series frame, posts the exposure notice and tests stop events for acquisition threads,
 * keeping no state between calls.
 */
#include "cameras/shared/CallbackSeries.h"

#include <cstdint>
#include <utility>

#include "platform/Event.h"
#include "platform/MessageTarget.h"

void SaveSeriesFrame(const FRAME_SAVE_CONTEXT& context, BitmapPtr bitmap, int frameNumber,
                     const SYSTEMTIME& exposureStart) {
  // Copied because the context is const and serves the whole series, while number and start time
  // belong to one frame.
  IMAGE_INFO info = context.info;
  info.FrameNumber = frameNumber;
  info.StartTime = exposureStart;
  RunSaveSequence(context.job, std::move(bitmap), info);
}

void PostExposureStarted(platform::MessageTarget* target, int filter, const SYSTEMTIME& at) {
  if (target)
    target->Post(platform::WM_EXPOSURE_STARTED, static_cast<uintptr_t>(filter), 0,
                 platform::MakePayload<SYSTEMTIME>(at));
}

bool AnyEventSet(const std::vector<platform::Event*>& events) {
  for (platform::Event* e : events)
    if (e && e->IsSet()) return true;
  return false;
}
