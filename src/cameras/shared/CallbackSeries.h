#pragma once
// Pieces of the series and live-view threads of the drivers whose library
// hands frames to a callback (PICam, PVCAM).
#include <vector>

#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraTypes.h"
#include "cameras/base/SaveSequence.h"

namespace platform {
class Event;
class MessageTarget;
}  // namespace platform

// What a series' save worker uses, copied when the series starts; each
// driver adds the geometry its bitmaps are made from.
struct FRAME_SAVE_CONTEXT {
  IMAGE_SAVE_JOB job;
  IMAGE_INFO info;
  bool flipHorizontal = false;
  bool flipVertical = false;
};

// The save sequence for one frame's bitmap (null: logged, nothing written),
// under its number and exposure start.
void SaveSeriesFrame(const FRAME_SAVE_CONTEXT& context, BitmapPtr bitmap, int frameNumber,
                     const SYSTEMTIME& exposureStart);

// WM_EXPOSURE_STARTED for the filter, posted with the time the exposure is
// expected to end; nothing without a window.
void PostExposureStarted(platform::MessageTarget* target, int filter, const SYSTEMTIME& at);

// One of the events (null ones skipped) is set.
bool AnyEventSet(const std::vector<platform::Event*>& events);
