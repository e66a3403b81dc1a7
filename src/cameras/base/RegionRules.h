#pragma once
// The region-of-interest arithmetic the camera settings pages share: the
// region stays centred when its size changes, and its offset never lets it
// run off the sensor. Sizes are in spin units (`unit` pixels each); offsets
// in pixels. Whole numbers; halves truncate toward zero.

// The offset after the size went from `lastSize` to `newSize` units, kept
// within [offsetMin, offsetMax].
int CentredRegionOffset(int offset, int lastSize, int newSize, int unit, int offsetMin,
                        int offsetMax);
// A typed offset brought into [offsetMin, offsetMax - sizePixels].
int ClampRegionOffset(int typed, int sizePixels, int offsetMin, int offsetMax);
// An offset step: false (refused) when it would leave that interval.
bool StepRegionOffset(int offset, int step, int sizePixels, int offsetMin, int offsetMax,
                      int& result);
