#pragma once
// The decisions of the PICam settings page, as plain functions: how typed
// values are brought within the camera's limits, how the readout time is
// shown, which list entry is selected, and which controls the camera's
// capabilities show or enable. The page's widgets only call these.
#include <string>
#include <vector>

#include "cameras/picam/PicamSettings.h"

// "%.3f s" from 1000 ms on, "%.3f ms" above 1 ms, "%.3f us" above 0,
// else "Unknown" (exactly 1 ms shows as microseconds).
std::string FormatPicamReadoutTime(double ms);

// The EM gain within the recommended minimum and the recommended (or, with
// the extended range, the capable) maximum.
int ClampPicamEmGain(int value, const _PICAM_EM_GAIN_INFO& info, bool extended);

// A shutter delay on its up-down control: `steps` positions of `increment`
// from `minimum`. A typed value is clamped and snapped to a position, and
// the value stored is the one shown there.
struct PicamDelayStep {
  int position = 0;
  int value = 0;  // position x increment + minimum
};
int PicamDelaySteps(int minimum, int maximum, int increment);
PicamDelayStep SnapPicamDelay(int value, int minimum, int maximum, int increment);
// The value at an up-down position, within the limits.
int PicamDelayAtPosition(int position, int minimum, int maximum, int increment);

// A typed region start (X or Y): rounded to the nearest multiple of the
// increment (half up), within min .. max; the size shrinks so that start +
// size stays within `sizeMax`.
void SnapPicamRegionStart(int typed, int increment, int minimum, int maximum, int sizeMax,
                          int& start, int& size);
// A typed region size (W or H): rounded the same way, at most sizeMax -
// start when start + size would pass sizeMax (else at most sizeMax), at
// least sizeMin.
int SnapPicamRegionSize(int typed, int increment, int sizeMin, int sizeMax, int start);
// The region after a refresh or a change of CustomRoi: a custom region with
// all four values set is clamped to the constraints, anything else becomes
// the full sensor.
void NormalisePicamRegion(_PICAM_SETTINGS& settings, const _PICAM_CAPABILITIES& caps);

// The entry of `list` a combo box selects for the first of `candidates` it
// holds: the first entry that begins with the candidate, without regard to
// case; -1 when none does (the caller then takes entry 0 of a non-empty list).
int PicamListSelection(const std::vector<std::string>& list,
                       const std::vector<std::string>& candidates);

// What the camera's capabilities show and enable.
struct PicamPageVisibility {
  bool quality = false;       // two or more ADC qualities
  bool emGain = false;        // the selected quality is EM-gain capable
  bool pixelBias = false;     // pixel bias correction supported
  bool readoutModes = false;  // enabled: two or more readout modes
  bool openingDelay = false;
  bool closingDelay = false;
  bool invertOutput = false;
  bool region = false;  // custom region edits
};
PicamPageVisibility PicamPageControls(size_t qualities, const _PICAM_EM_GAIN_INFO& emGain,
                                      const _PICAM_CAPABILITIES& caps, BOOL customRoi);
