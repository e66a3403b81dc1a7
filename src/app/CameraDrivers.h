#pragma once
// The program's camera drivers and instrument kinds, registered at start-up.

// The program's camera vendors, one line each: the function of the vendor's
// folder that registers its records (CAMERA_VENDOR), and the function of its
// dialogs that lists its settings pages (CAMERA_PAGE_ENTRY, for the settings
// tab strip). Adding a vendor is its folder and a line here.
#define CORVANE_CAMERA_VENDORS(X)                 \
  X(RegisterArtemisCameraDriver, AtikCameraPages) \
  X(RegisterAndorCameraDrivers, AndorCameraPages) \
  X(RegisterZWOCameraDriver, ZwoCameraPages)      \
  X(RegisterPicamCameraDriver, PicamCameraPages)  \
  X(RegisterPvcamCameraDriver, PvcamCameraPages)

void RegisterCameraDrivers();
void RegisterInstrumentKinds();
