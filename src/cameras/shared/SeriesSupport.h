#pragma once
// Pieces the Atik and ZWO drivers and their series threads share.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cameras/base/CameraTypes.h"
#include "cameras/base/SaveSequence.h"

class CameraContext;
class CLogFile;
namespace platform {
class Event;
class MessageTarget;
}  // namespace platform

// The events a series thread waits on, in order: abort first, so that an
// abort wins over a stop. Null events are left out.
std::vector<platform::Event*> WaitedEvents(platform::Event* abortEvent, platform::Event* stopEvent);

// Sets the event when there is one.
void SetIfGiven(platform::Event* event);

// WM_PROGRESS to the window, posted: a worker never waits on the UI; nothing
// without a window.
void PostProgress(platform::MessageTarget* target, int which, int percent);

// Percent of a series after `done` of `count` frames, rounded.
int SeriesPercent(int done, int count);

// The check for existing files before a series: only in the manual
// acquisition mode with the manual settings' "OverwritePrompt" set, on the
// paths of the manual settings' root and file-name template. False when the
// series must not start (the caller sets abort and done).
bool PassesOverwritePreCheck(const IMAGE_SAVE_JOB& job, CameraContext& context, int count);

// The image area of SetupExposure: the requested one when it covers the
// camera's read-out area exactly (binning is the caller's), the read-out
// area when none is requested. A requested area that differs would give
// frames of a size the images are not built for: "<prefix> Image area
// (...) differs from the <readoutName> (...)." is logged and FALSE
// returned, `chosen` unchanged.
BOOL ChooseImageArea(const IMAGE_AREA* requested, const IMAGE_AREA& readout, IMAGE_AREA& chosen,
                     CLogFile* log, const char* prefix, const char* readoutName);

// Posts one live-view frame as WM_NEW_IMAGE; without a bitmap or a window
// nothing is posted.
void PostLiveImage(platform::MessageTarget* target, BitmapPtr bitmap, const IMAGE_INFO& info);

// Waits for the saves handed out by a series, `wait` (the driver's
// GetSaveWait) at most; on time-out logs "<prefix> Timeout waiting for all
// save threads to complete." and counts each save still going in `unsaved`:
// its frame is not on disk when the series is reported.
void WaitForSeriesSaves(CSeriesSaves& saves, std::chrono::milliseconds wait, CLogFile* log,
                        const char* prefix, CUnsavedFrames* unsaved);

// An error line with the library's name of a code: "<text> <name>", or the
// name alone when the text is empty.
void LogNamedError(CLogFile* log, const std::string& text, const std::string& name);

// The image list of a series taken by Expose: `count` entries, entry i the
// bitmap `make` builds from the i-th equal slice of `series` (null when it
// fails) with a copy of `info`; empty for no frames or an empty buffer.
template <class T, class Make>
void FillImageList(std::vector<CAMERA_IMAGE>& list, const std::vector<T>& series, int count,
                   const IMAGE_INFO& info, Make make) {
  list.clear();
  if (count <= 0 || series.empty()) return;
  const size_t slice = series.size() / static_cast<size_t>(count);
  for (int i = 0; i < count; ++i)
    list.emplace_back(BitmapPtr(make(series.data() + static_cast<size_t>(i) * slice)), info);
}
