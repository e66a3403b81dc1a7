#pragma once
// Pieces the Atik and ZWO series threads share.
#include <string>
#include <vector>

#include "cameras/base/SaveSequence.h"

class CameraContext;
namespace platform {
class Event;
class MessageTarget;
}  // namespace platform

// The events a series thread waits on, in order: abort first, so that an
// abort wins over a stop. Null events are left out.
std::vector<platform::Event*> WaitedEvents(platform::Event* abortEvent, platform::Event* stopEvent);

// WM_PROGRESS to the window, synchronously; nothing without a window.
void SendProgress(platform::MessageTarget* target, int which, int percent);

// Percent of a series after `done` of `count` frames, rounded.
int SeriesPercent(int done, int count);

// The check for existing files before a series: only in the manual
// acquisition mode with the manual settings' "OverwritePrompt" set, on the
// paths of the manual settings' root and file-name template. False when the
// series must not start (the caller sets abort and done).
bool PassesOverwritePreCheck(const IMAGE_SAVE_JOB& job, CameraContext& context, int count);
