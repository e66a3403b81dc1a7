#pragma once
// One calibration configuration read from a ".cal" file; the kinds derive
// from it and are deleted through it.
struct _CRVCAL_BASE_STRUCT {
  virtual ~_CRVCAL_BASE_STRUCT() = default;
};
