// The camera kinds' records: registration, lookup, and the answers read
// from them (settings records, gain, EM gain, the driver registry).
#include "cameras/base/CameraVendor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cameras/base/CameraPageSelection.h"
#include "cameras/base/FakeCamera.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

constexpr int kOtherType = 78;

struct _OTHER_SETTINGS : _CAMERA_SETTINGS {
  _OTHER_SETTINGS() : _CAMERA_SETTINGS(kOtherType) {}
  int Extra = 5;
};

CAMERA_VENDOR FakeVendor(int type = kFakeCameraType, const char* key = "fake", int tab = 11) {
  CAMERA_VENDOR v;
  v.type = type;
  v.key = key;
  v.name = std::string(key) + " camera";
  v.tabTitle = "Fake";
  v.tab = tab;
  v.driver = [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CFakeCamera>(std::move(log));
  };
  v.makeSettings = [] { return std::make_unique<_FAKE_SETTINGS>(); };
  v.copySettings = CopySettingsAs<_FAKE_SETTINGS>;
  return v;
}

class CameraVendorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UnregisterCameraVendor(kFakeCameraType);
    UnregisterCameraVendor(kOtherType);
  }
};

TEST_F(CameraVendorTest, LookupByIdKeyAndTab) {
  ASSERT_TRUE(RegisterCameraVendor(FakeVendor()));
  auto byType = FindCameraVendor(kFakeCameraType);
  ASSERT_TRUE(byType);
  EXPECT_EQ(byType->key, "fake");
  EXPECT_EQ(FindCameraVendorByKey("FAKE"), byType);  // keys match without regard to case
  EXPECT_EQ(FindCameraVendorByTab(11), byType);
  EXPECT_FALSE(FindCameraVendorByKey("other"));
  EXPECT_FALSE(FindCameraVendorByTab(0));
  EXPECT_FALSE(FindCameraVendor(kOtherType));
  EXPECT_EQ(CameraTabForType(kFakeCameraType), 11);
  EXPECT_EQ(CameraSettingsTabTitle(11), "Fake");
  EXPECT_GE(CameraSettingsTabCount(), 12);

  // The driver registry serves the instrument from the record.
  EXPECT_TRUE(IsCameraDriverRegistered(kFakeCameraType));
  auto driver = CreateCameraDriver(kFakeCameraType, nullptr);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->GetCameraType(), kFakeCameraType);

  // The instrument's names know the kind: the project file's key and the
  // instrument settings' choice.
  int type = 0;
  EXPECT_TRUE(CameraTypeKeyToType("fake", type));
  EXPECT_EQ(type, kFakeCameraType);
  type = 0;
  EXPECT_TRUE(CameraTypeNameToType("fake camera", type));
  EXPECT_EQ(type, kFakeCameraType);
  auto names = GetCameraTypeNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "fake camera"), 1);
  int index = -1;
  ASSERT_TRUE(CameraTypeKeyToIndex("fake", index));
  EXPECT_GE(index, 10);  // after the rows the files know by index

  UnregisterCameraVendor(kFakeCameraType);
  EXPECT_FALSE(FindCameraVendor(kFakeCameraType));
  EXPECT_FALSE(IsCameraDriverRegistered(kFakeCameraType));
  EXPECT_EQ(CameraTabForType(kFakeCameraType), TAB_DEFAULT);
  EXPECT_FALSE(CameraTypeKeyToType("fake", type));
  names = GetCameraTypeNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "fake camera"), 0);
  // The rows the files know stay.
  EXPECT_TRUE(CameraTypeKeyToType("pixis", type));
  EXPECT_EQ(type, CAMERA_PICAM);
}

TEST_F(CameraVendorTest, RecordsThatWouldClashAreRefused) {
  ASSERT_TRUE(RegisterCameraVendor(FakeVendor()));
  struct Case {
    const char* what;
    CAMERA_VENDOR vendor;
  } cases[] = {
      {"type 0", FakeVendor(0, "other", 12)},
      {"no key", FakeVendor(kOtherType, "", 12)},
      {"key taken", FakeVendor(kOtherType, "Fake", 12)},
      {"tab taken", FakeVendor(kOtherType, "other", 11)},
      {"the photometer's tab", FakeVendor(kOtherType, "other", TAB_PELLOR_VF)},
      {"negative tab", FakeVendor(kOtherType, "other", -1)},
      {"a key the files give another type", FakeVendor(kOtherType, "proem", 12)},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(RegisterCameraVendor(c.vendor)) << c.what;
    EXPECT_FALSE(FindCameraVendor(kOtherType)) << c.what;
    EXPECT_FALSE(IsCameraDriverRegistered(kOtherType)) << c.what;
  }
  CAMERA_VENDOR nameTaken = FakeVendor(kOtherType, "other", 12);
  nameTaken.name = "ZWO ASI";
  EXPECT_FALSE(RegisterCameraVendor(nameTaken));
  EXPECT_FALSE(FindCameraVendor(kOtherType));
  CAMERA_VENDOR noDriver = FakeVendor(kOtherType, "other", 12);
  noDriver.driver = nullptr;
  EXPECT_FALSE(RegisterCameraVendor(noDriver));
  // A kind without a page shares place 0 with any other.
  EXPECT_TRUE(RegisterCameraVendor(FakeVendor(kOtherType, "other", 0)));
  // Registering a type again replaces its record, key and tab included.
  EXPECT_TRUE(RegisterCameraVendor(FakeVendor(kFakeCameraType, "fake2", 13)));
  EXPECT_EQ(FindCameraVendor(kFakeCameraType)->key, "fake2");
  EXPECT_FALSE(FindCameraVendorByKey("fake"));
  EXPECT_FALSE(FindCameraVendorByTab(11));
  int type = 0;
  EXPECT_FALSE(CameraTypeKeyToType("fake", type));
  EXPECT_TRUE(CameraTypeKeyToType("fake2", type));
  // A replacement that would clash leaves the record it would replace.
  EXPECT_FALSE(RegisterCameraVendor(FakeVendor(kFakeCameraType, "zwo", 13)));
  EXPECT_EQ(FindCameraVendor(kFakeCameraType)->key, "fake2");
  EXPECT_TRUE(CameraTypeKeyToType("fake2", type));
  EXPECT_EQ(type, kFakeCameraType);
}

TEST_F(CameraVendorTest, SettingsRecordsAreMadeAndCopiedAsTheirKind) {
  ASSERT_TRUE(RegisterCameraVendor(FakeVendor()));
  auto made = MakeCameraRecord(kFakeCameraType);
  ASSERT_TRUE(dynamic_cast<_FAKE_SETTINGS*>(made.get()));
  EXPECT_FALSE(MakeCameraRecord(kOtherType));

  _FAKE_SETTINGS s;
  s.SensorWidth = 1234;
  auto copy = CopyCameraRecord(s);
  auto* fake = dynamic_cast<_FAKE_SETTINGS*>(copy.get());
  ASSERT_TRUE(fake);
  EXPECT_EQ(fake->SensorWidth, 1234);
  // A bare base record of a registered kind is not of its type: no copy.
  EXPECT_FALSE(CopyCameraRecord(_CAMERA_SETTINGS(kFakeCameraType)));
  // A kind not registered is copied as the base record.
  _OTHER_SETTINGS other;
  auto base = CopyCameraRecord(other);
  ASSERT_TRUE(base);
  EXPECT_EQ(base->CameraType, kOtherType);
  EXPECT_FALSE(dynamic_cast<_OTHER_SETTINGS*>(base.get()));
}

TEST_F(CameraVendorTest, GainAndEmGainComeFromTheRecord) {
  struct Case {
    CameraGainControl gain;
    CameraEmGain emGain;
    bool cameraSays;
    bool shown;
  } cases[] = {
      {CameraGainControl::List, CameraEmGain::None, true, false},
      {CameraGainControl::Edit, CameraEmGain::Always, false, true},
      {CameraGainControl::None, CameraEmGain::AsCameraSays, false, false},
      {CameraGainControl::List, CameraEmGain::AsCameraSays, true, true},
  };
  for (const auto& c : cases) {
    CAMERA_VENDOR v = FakeVendor();
    v.gain = c.gain;
    v.emGain = c.emGain;
    v.offersEmGain = [&c](CCameraBase&) { return c.cameraSays; };
    ASSERT_TRUE(RegisterCameraVendor(v));
    EXPECT_EQ(CameraGainControlFor(kFakeCameraType), c.gain);
    EXPECT_EQ(CameraShowsEmGain(kFakeCameraType, c.cameraSays), c.shown);
    CFakeCamera camera(nullptr);
    // Only a kind whose camera decides is asked.
    EXPECT_EQ(CameraOffersEmGain(camera), c.emGain == CameraEmGain::AsCameraSays && c.cameraSays);
  }
  // A kind not registered: a gain list, no EM gain.
  EXPECT_EQ(CameraGainControlFor(kOtherType), CameraGainControl::List);
  EXPECT_FALSE(CameraShowsEmGain(kOtherType, true));
}

}  // namespace
