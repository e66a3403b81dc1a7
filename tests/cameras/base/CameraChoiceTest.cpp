// The camera choice of the settings pages, without a display.
#include "cameras/base/CameraChoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cameras/base/FakeCamera.h"

namespace {

TEST(CameraChoiceTest, ARefreshSelectsTheStoredCameraOrTheFirst) {
  const std::vector<std::string> names{"Atik 414EX", "Atik 460EX", "atik 460ex mono"};
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string stored;
    CameraNameMatch match;
    int selected;
  } cases[] = {
      {"the whole name", names, "Atik 460EX", CameraNameMatch::Whole, 1},
      {"whole: case counts", names, "atik 460ex", CameraNameMatch::Whole, 0},
      {"whole: a beginning is not the name", names, "Atik 4", CameraNameMatch::Whole, 0},
      {"whole: none stored", names, "", CameraNameMatch::Whole, 0},
      {"beginning, without regard to case", names, "ATIK 460", CameraNameMatch::Beginning, 1},
      {"beginning: the first that begins so", names, "atik 460ex", CameraNameMatch::Beginning, 1},
      {"beginning: none stored", names, "", CameraNameMatch::Beginning, 0},
      {"beginning: a longer name is not found", names, "Atik 414EX+", CameraNameMatch::Beginning,
       0},
      {"no camera", {}, "Atik 460EX", CameraNameMatch::Whole, -1},
      {"no camera, beginning", {}, "", CameraNameMatch::Beginning, -1},
  };
  for (const Case& c : cases) {
    const PAGE_LIST list = ChooseStoredCamera(c.names, c.stored, c.match);
    EXPECT_EQ(list.items, c.names) << c.name;
    EXPECT_EQ(list.selected, c.selected) << c.name;
    EXPECT_EQ(list.Selected(), c.selected < 0 ? "" : c.names[c.selected]) << c.name;
  }
}

TEST(CameraChoiceTest, TheSelectOneListChoosesOnlyASingleCamera) {
  struct Case {
    std::vector<std::string> names;
    int selected;
    int camera;  // of the selected entry
  } cases[] = {
      {{}, 0, -1},
      {{"Cam0"}, 1, 0},
      {{"Cam0", "Cam1"}, 0, -1},
  };
  for (const Case& c : cases) {
    const PAGE_LIST list = ChooseAmongCameras(c.names);
    std::vector<std::string> expected{"-- Select One --"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(list.items, expected);
    EXPECT_EQ(list.selected, c.selected) << c.names.size();
    EXPECT_EQ(CameraOfEntry(list.selected), c.camera) << c.names.size();
  }
  EXPECT_EQ(CameraOfEntry(2), 1);
}

// A driver that records what the page did to it.
struct RecordingDriver {
  bool open = false;
  bool opens = true;
  bool initialised = false;
  std::vector<std::string> calls;
  bool IsCameraOpen() const { return open; }
  bool OpenCamera(const std::string& name) {
    calls.push_back("open " + name);
    open = opens;
    return opens;
  }
  void CloseCamera() {
    calls.push_back("close");
    open = false;
  }
  bool IsLibraryInitialized() const { return initialised; }
  bool InitializeLibrary() {
    calls.push_back("initialise");
    initialised = true;
    return true;
  }
  std::vector<std::string> GetCameraNames() {
    calls.push_back(initialised ? "names" : "names before initialising");
    return {"one", "two"};
  }
};

TEST(CameraChoiceTest, AReadLeavesTheCameraAsItWas) {
  struct Case {
    const char* name;
    bool wasOpen, opens;
    bool read;
    std::vector<std::string> calls;
    bool openAfter;
  } cases[] = {
      {"closed: opened and closed again", false, true, true, {"open two", "read", "close"}, false},
      {"open: stays open", true, true, true, {"read"}, true},
      {"cannot be opened: nothing read", false, false, false, {"open two", "close"}, false},
  };
  for (const Case& c : cases) {
    RecordingDriver driver;
    driver.open = c.wasOpen;
    driver.opens = c.opens;
    const bool read = ReadWithCameraOpen(driver, "two", [](RecordingDriver& d) {
      EXPECT_TRUE(d.open);
      d.calls.push_back("read");
    });
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(driver.calls, c.calls) << c.name;
    EXPECT_EQ(driver.open, c.openAfter) << c.name;
  }
}

TEST(CameraChoiceTest, TheCamerasAreReadFromAnInitialisedLibrary) {
  RecordingDriver driver;
  const PAGE_LIST list = ReadCameraList(driver, "two", CameraNameMatch::Whole);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"initialise", "names"}));
  EXPECT_EQ(list.Selected(), "two");
  driver.calls.clear();
  ReadCameraList(driver, "two", CameraNameMatch::Whole);
  EXPECT_EQ(driver.calls, std::vector<std::string>{"names"});
}

TEST(CameraChoiceTest, APageTakesOnlyADriverOfItsType) {
  auto fake = std::make_shared<CFakeCamera>(nullptr);
  const CameraSource source = [fake] { return fake; };
  EXPECT_EQ(DriverOfType<CFakeCamera>(source, kFakeCameraType), fake);
  EXPECT_EQ(DriverOfType<CFakeCamera>(source, kFakeCameraType + 1), nullptr);
  EXPECT_EQ(
      DriverOfType<CFakeCamera>([] { return std::shared_ptr<CCameraBase>(); }, kFakeCameraType),
      nullptr);
  EXPECT_EQ(DriverOfType<CFakeCamera>(nullptr, kFakeCameraType), nullptr);
  // A source given is kept; none given is the instrument's camera.
  EXPECT_EQ(InstrumentCameraUnless(source)(), fake);
  EXPECT_TRUE(static_cast<bool>(InstrumentCameraUnless(nullptr)));
}

}  // namespace
