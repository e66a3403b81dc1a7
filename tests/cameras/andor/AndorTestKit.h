#pragma once
// Fixtures for the Andor driver tests: a simulated library with a small
// non-square iKon (40 x 20) and a square iXon (32 x 32), drivers bound to it
// with settings that the camera accepts, and the log and context of the
// camera base tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cameras/andor/AndorCamera.h"
#include "cameras/andor/SimAndorSdk.h"
#include "cameras/base/CameraTestKit.h"

namespace andor_test {

inline constexpr int kIkonWidth = 40;
inline constexpr int kIkonHeight = 20;
inline constexpr int kIxonSize = 32;

inline std::vector<andor::SimCameraModel> TestCameras() {
  return {andor::SimCameraModel::Ikon(kIkonWidth, kIkonHeight),
          andor::SimCameraModel::Ixon(kIxonSize, kIxonSize)};
}

inline _IKON_SETTINGS IkonSettings() {
  _IKON_SETTINGS s;
  s.CameraName = "Cam0";
  s.ParallelSize = kIkonWidth;
  s.SerialSize = kIkonHeight;
  s.ADChannel = 0;
  s.ReadoutSpeed = 0;
  s.VerticalShiftSpeedIndex = 0;
  s.PreAmpGains = {{0, "1.0x"}, {1, "2.0x"}, {2, "4.0x"}};
  s.PreAmpGainDefault = "1.0x";
  s.BitDepth = 16;
  s.ValidBinning = 7;
  return s;
}

inline _IXON_SETTINGS IxonSettings() {
  _IXON_SETTINGS s;
  s.CameraName = "Cam1";
  s.ParallelSize = kIxonSize;
  s.SerialSize = kIxonSize;
  s.ADChannel = 0;
  s.OutputAmplifier = 0;
  s.ReadoutSpeed = 0;
  s.VerticalShiftSpeedIndex = 0;
  s.PreAmpGains = {{0, "1.0x"}, {1, "2.4x"}, {2, "4.9x"}};
  s.PreAmpGainDefault = "1.0x";
  s.EMGainDefault = 100;
  s.EMGainMin = 2;
  s.EMGainMax = 300;
  s.BitDepth = 14;
  return s;
}

class AndorFixture : public camera_test::CameraFixture {
 protected:
  std::unique_ptr<CIkonCam> MakeIkon(const _IKON_SETTINGS& settings = IkonSettings()) {
    auto cam = std::make_unique<CIkonCam>(log, sdk);
    cam->SetSettings(std::make_shared<_IKON_SETTINGS>(settings));
    return cam;
  }
  std::unique_ptr<CIXonCam> MakeIxon(const _IXON_SETTINGS& settings = IxonSettings()) {
    auto cam = std::make_unique<CIXonCam>(log, sdk);
    cam->SetSettings(std::make_shared<_IXON_SETTINGS>(settings));
    return cam;
  }
  // A driver with its camera open and configured; the call record starts
  // empty.
  template <typename Cam>
  void Ready(Cam& cam) {
    ASSERT_TRUE(cam.OpenCamera());
    ASSERT_TRUE(cam.ConfigureCamera());
    sdk->ClearCalls();
  }
  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
  size_t CountLogged(const std::string& text) {
    const std::string all = LogText();
    size_t n = 0;
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
    return n;
  }
  bool Called(const std::string& call) {
    const auto calls = sdk->Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  std::shared_ptr<andor::SimAndorSdk> sdk = std::make_shared<andor::SimAndorSdk>(TestCameras());
};

}  // namespace andor_test
