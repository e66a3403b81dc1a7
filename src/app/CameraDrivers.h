#pragma once
// The program's camera drivers and instrument kinds, registered at start-up.
void RegisterCameraDrivers();
void RegisterInstrumentKinds();
