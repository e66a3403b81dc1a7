#pragma once
// Registers the Andor iKon (type 2) and iXon (type 3) drivers in the
// camera-driver registry; the program's start-up calls it once.
void RegisterAndorCameraDrivers();
