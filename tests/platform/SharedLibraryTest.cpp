#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SharedLibrary, BindsExportedNamesAndReportsMissingOnes) {
  std::string error;
  auto lib = platform::SharedLibrary::Open("libm.so.6", &error);
  ASSERT_TRUE(lib) << error;
  auto cosine = reinterpret_cast<double (*)(double)>(lib->Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib->Symbol("no_such_function_here"), nullptr);
  EXPECT_NE(lib->LoadedPath().find("libm"), std::string::npos);
}

TEST(SharedLibrary, MissingFileGivesTheLoadersReason) {
  std::string error;
  EXPECT_FALSE(platform::SharedLibrary::Open("/nonexistent/libnothing.so", &error));
  EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;
}

TEST(SharedLibrary, FileComesFromTheVariableWhenSet) {
  setenv("CORVANE_TEST_LIBRARY_FILE", "/opt/x/libcam.so", 1);
  EXPECT_EQ(platform::LibraryFileFor("CORVANE_TEST_LIBRARY_FILE", "libcam.so.1"),
            "/opt/x/libcam.so");
  setenv("CORVANE_TEST_LIBRARY_FILE", "", 1);
  EXPECT_EQ(platform::LibraryFileFor("CORVANE_TEST_LIBRARY_FILE", "libcam.so.1"), "libcam.so.1");
  unsetenv("CORVANE_TEST_LIBRARY_FILE");
}

}  // namespace
