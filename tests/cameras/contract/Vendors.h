#pragma once
// What the driver contract suite needs to know of each camera kind: how to
// make its driver with a settings record for the simulated library's
// camera, how the library is named and reached, how its clock is moved,
// what its driver answers where the contract leaves the answer to the
// driver, and which function a variant build of its library lacks. The
// cases themselves are written once, in DriverContractTest.cpp.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/SimLibraryKit.h"
#include "cameras/base/CameraBase.h"

class CLogFile;

namespace contract {

// The steps that bring a driver from nothing to a saved frame, in order.
enum class Step { Initialize, Open, Configure, Setup, Series, None };

struct Vendor {
  const char* name;      // the test's parameter name
  const char* variable;  // the environment variable naming the library file
  const char* file;      // the library's file under lib/sim/
  // Makes the loader forget the library object it holds, so that the next
  // call loads the file the variable names.
  std::function<void()> forget;
  // The driver with a record that chooses `camera`, cooler on.
  std::function<std::unique_ptr<CCameraBase>(std::shared_ptr<CLogFile>)> make;
  // Sets up the library's own cameras where its defaults do not suit.
  std::function<void(const sim_library::SimLibrary&)> prepare;
  // The camera the record chooses, as the driver lists it.
  const char* camera;
  // How many cameras the library offers, and the list the driver found.
  size_t cameraCount;
  std::function<std::vector<std::string>(CCameraBase&)> names;
  // Whether InitializeLibrary comes before OpenCamera (else OpenCamera
  // initialises the library itself).
  bool initializeFirst;
  // The driver's class, which starts its log lines.
  const char* className;
  // Fills what the record takes from the open camera before configuring.
  std::function<void(CCameraBase&)> afterOpen;
  // SetupExposureCont for `count` frames (-1: live view) of `ms`.
  std::function<BOOL(CCameraBase&, int ms, int count)> setup;
  int numberPixels;        // GetNumberPixels of the open camera
  unsigned width, height;  // a saved frame's size with `setup`
  // The library's clock: 0 where it runs at real time and is moved on by
  // the suite (CorvaneSimAdvanceClock), else how much faster it runs.
  double clockFactor;
  int shortExposureMs;  // a frame of a few tens of milliseconds of real time
  // StopAcquisition: its answer, whether it ends a running series and
  // whether a series it ends counts as failed (the abort event set).
  BOOL stopAnswer;
  bool stopEndsTheSeries;
  bool stopSetsAbort;
  // The function the library's variant build in lib/sim/without-<name>/
  // lacks, the first step that fails without it (None: the driver does
  // without it) and the lines the driver logs then.
  const char* missingFunction;
  Step failsWithout;
  std::vector<std::string> missingLines;
};

const std::vector<Vendor>& Vendors();

}  // namespace contract
