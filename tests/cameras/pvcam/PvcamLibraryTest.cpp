// The PVCAM library plumbing below the driver: the names the functions are
// bound by, what a call answers when the library or its function is not
// there, and which thread's failure pl_error_code then tells of.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "../SimLibraryKit.h"
#include "PvcamLoadedKit.h"
#include "PvcamTestKit.h"

using namespace pvcam;
using namespace pvcam_test;

namespace {

// The text pl_error_message gives of `code` (the binding's or the library
// object's).
template <class Library>
std::string Message(Library& lib, int16 code) {
  char text[kErrorMessageLength] = {};
  lib.pl_error_message(code, text);
  return text;
}

class PvcamLibraryTest : public PvcamFixture {};

TEST_F(PvcamLibraryTest, EveryFunctionIsExportedByTheSimulatedLibraryUnderItsName) {
  struct Case {
    std::string sub;
    const char* lacking;  // the one function this build leaves out
  };
  const Case cases[] = {
      {"", nullptr},
      {"without-pl_cam_check", "pl_cam_check"},
      {"without-pl_create_frame_info_struct", "pl_create_frame_info_struct"},
  };
  for (const Case& c : cases) {
    auto library = platform::SharedLibrary::Open(SimPvcamLibraryPath(c.sub));
    ASSERT_TRUE(library) << c.sub;
    std::set<std::string> names;
    for (int i = 0; i < static_cast<int>(PvcamFn::Count); ++i) {
      const std::string name = PvcamFnName(static_cast<PvcamFn>(i));
      ASSERT_EQ(name.rfind("pl_", 0), 0u) << "function " << i << ": " << name;
      EXPECT_TRUE(names.insert(name).second) << name << " twice";
      const bool lacking = c.lacking && name == c.lacking;
      EXPECT_EQ(library->Symbol(name.c_str()) != nullptr, !lacking) << c.sub << ": " << name;
    }
  }
}

TEST_F(PvcamLibraryTest, ALoadedLibraryLackingAFunctionFailsItWithOurCodeAndOnlyUntilTheNextCall) {
  ScopedLoadedPvcam loaded(SimPvcamLibraryPath("without-pl_create_frame_info_struct"));
  auto api = PvcamLoader::Load();
  ASSERT_NE(api, nullptr);
  // The library's own failure (no such handle, or not initialised): its
  // own code.
  EXPECT_EQ(api->pl_cam_close(12345), PV_FAIL);
  const int16 badHandle = api->pl_error_code();
  EXPECT_NE(badHandle, kErrLibraryNotLoaded);
  EXPECT_NE(badHandle, 0);
  // A function it lacks: ours.
  FRAME_INFO* record = nullptr;
  EXPECT_EQ(api->pl_create_frame_info_struct(&record), PV_FAIL);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(api->pl_error_code(), kErrLibraryNotLoaded);
  EXPECT_EQ(Message(*api, kErrLibraryNotLoaded), "PVCAM library not loaded");
  // And the next failure of the library's is the library's again.
  EXPECT_EQ(api->pl_cam_close(12345), PV_FAIL);
  EXPECT_EQ(api->pl_error_code(), badHandle);
}

TEST_F(PvcamLibraryTest, TheLibraryObjectAnswersForAFunctionTheLibraryLacks) {
  AddDefaultCameras();
  sim->RemoveFunction("pl_exp_abort");
  PvcamLibrary lib;
  EXPECT_FALSE(lib.HasFunction("pl_exp_abort"));
  EXPECT_TRUE(lib.HasFunction("pl_exp_stop_cont"));
  ASSERT_EQ(lib.pl_pvcam_init(), PV_OK);
  int16 hcam = 0;
  ASSERT_EQ(lib.pl_cam_open(kCamera, &hcam, OPEN_EXCLUSIVE), PV_OK);

  EXPECT_EQ(lib.pl_exp_abort(hcam, CCS_CLEAR), PV_FAIL);
  EXPECT_EQ(sim->Calls(PvcamFn::ExpAbort), 0) << "the library's function was called";
  EXPECT_EQ(lib.pl_error_code(), kErrLibraryNotLoaded);
  EXPECT_EQ(Message(lib, kErrLibraryNotLoaded), "PVCAM library not loaded");

  // A failure of the library's own after it: the library's code and text.
  EXPECT_EQ(lib.pl_cam_close(hcam + 100), PV_FAIL);
  EXPECT_EQ(lib.pl_error_code(), kSimErrBadHandle);
  EXPECT_EQ(Message(lib, kSimErrBadHandle), "Invalid camera handle");

  // The missing function's code is the calling thread's alone.
  int16 otherThread = 0;
  std::thread([&] {
    lib.pl_exp_abort(hcam, CCS_CLEAR);
    otherThread = lib.pl_error_code();
  }).join();
  EXPECT_EQ(otherThread, kErrLibraryNotLoaded);
  EXPECT_EQ(lib.pl_error_code(), kSimErrBadHandle);

  EXPECT_EQ(lib.pl_cam_close(hcam), PV_OK);
  EXPECT_EQ(lib.pl_pvcam_uninit(), PV_OK);
}

TEST_F(PvcamLibraryTest, WithoutALibraryEveryCallFailsWithOurCode) {
  ScopedPvcamLibrary none(nullptr);
  PvcamLibrary lib;
  EXPECT_FALSE(lib.IsAvailable());
  EXPECT_FALSE(lib.HasFunction("pl_pvcam_init"));
  int16 total = -1;
  EXPECT_EQ(lib.pl_pvcam_init(), PV_FAIL);
  EXPECT_EQ(lib.pl_cam_get_total(&total), PV_FAIL);
  EXPECT_EQ(total, -1);
  int16 hcam = 0;
  EXPECT_EQ(lib.pl_cam_open(kCamera, &hcam, OPEN_EXCLUSIVE), PV_FAIL);
  EXPECT_EQ(lib.pl_error_code(), kErrLibraryNotLoaded);
  EXPECT_EQ(Message(lib, kErrLibraryNotLoaded), "PVCAM library not loaded");
  char text[kErrorMessageLength];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(lib.pl_error_message(kSimErrBadHandle, text), PV_FAIL);
  EXPECT_STREQ(text, "");
}

}  // namespace
