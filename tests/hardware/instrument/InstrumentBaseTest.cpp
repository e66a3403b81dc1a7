/*
 * Checks the instrument logic that needs no hardware, using an instrument without devices and fake
 * camera drivers. Camera types and instrument kinds are turned into objects through registries
 * that outlive a single test, so whatever a test registers it also has to unregister. Drivers and
 * instruments are handed out as shared pointers, and several tests replace one while a reader
 * still holds it: the old object must live until that reader lets go. The remaining tests cover
 * the predicates derived from the settings, the defaults and the choice of instrument kind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/InstrumentNames.h"

#include "FakeCamera.h"

namespace {

// Registers a maker for three camera types, each capturing its id by value so that the fake driver
// can tell which type it was made for. TearDown runs before the instrument member is destroyed, so
// a driver may outlive its registration.
class FakeCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int id : {CAMERA_ATIK, CAMERA_IXON, CAMERA_ZWO})
      RegisterCameraDriver(id, [id](std::shared_ptr<CLogFile>) { return MakeFakeDriver(id); });
  }
  void TearDown() override {
    for (int id : {CAMERA_ATIK, CAMERA_IXON, CAMERA_ZWO}) UnregisterCameraDriver(id);
  }
  CDevicelessInstrument instrument{nullptr};
};

TEST_F(FakeCameras, SetCameraTypeAlwaysReplacesTheDriver) {
  EXPECT_EQ(instrument.GetCameraType(), 0);
  EXPECT_EQ(instrument.GetCamera(), nullptr);

  instrument.SetCameraType(CAMERA_ATIK);
  auto first = instrument.GetCamera();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instrument.GetCameraType(), CAMERA_ATIK);

  // Selecting the type already in use must still build a new driver; a shortcut for an unchanged
  // type would fail here.
  instrument.SetCameraType(CAMERA_ATIK);
  EXPECT_NE(instrument.GetCamera(), first);
  EXPECT_EQ(FakeDriver::alive, 2);  // the old one lives while `first` holds it
  first.reset();
  EXPECT_EQ(FakeDriver::alive, 1);

  // An id without a registered driver clears the camera and reads back as type 0, not as the id
  // asked for. The first pass, with 5, drops the remaining Atik driver, which is why none is alive
  // after the loop.
  for (int id : {5, 6, 7, 10, 42, int(CAMERA_PICAM) /* no driver registered */}) {
    instrument.SetCameraType(id);
    EXPECT_EQ(instrument.GetCamera(), nullptr) << id;
    EXPECT_EQ(instrument.GetCameraType(), 0) << id;
  }
  EXPECT_EQ(FakeDriver::alive, 0);
}

// These settings give no shutter device, so a true result can only come from the camera. The
// argument decides whether the camera's own shutter counts; of the three types used here only the
// iXon has one.
TEST_F(FakeCameras, HasShutterCountsCamerasWithTheirOwnShutter) {
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_SINGLE;
  s.ShutterControllerVersion = SC_NONE;
  instrument.SetInstrumentSettings(s);

  instrument.SetCameraType(CAMERA_ATIK);
  EXPECT_FALSE(instrument.HasShutter(true));
  instrument.SetCameraType(CAMERA_ZWO);
  EXPECT_FALSE(instrument.HasShutter(true));
  instrument.SetCameraType(CAMERA_IXON);
  EXPECT_TRUE(instrument.HasShutter(true));
  EXPECT_FALSE(instrument.HasShutter(false));
}

TEST_F(FakeCameras, ReadersKeepTheirDriverWhileItIsReplaced) {
  instrument.SetCameraType(CAMERA_ATIK);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      // The local shared pointer keeps this driver alive while the main thread replaces it.
      // Reading the type through the instrument again instead could reach a different driver.
      auto camera = instrument.GetCamera();
      if (camera) {
        EXPECT_TRUE(AsFake(camera)->type == CAMERA_ATIK || AsFake(camera)->type == CAMERA_ZWO);
      }
    }
  });
  for (int i = 0; i < 2000; ++i) instrument.SetCameraType(i % 2 ? CAMERA_ATIK : CAMERA_ZWO);
  stop = true;
  reader.join();
}

TEST(InstrumentBase, ConfigurationPredicates) {
  struct Case {
    int type, wheel, controller, tempController;
    bool configured, wheelPresent, shutterDevice, tempPresent;
  };
  // Multi-filter instruments are judged by the wheel version and single-filter ones by the shutter
  // controller; the other field is ignored. So the fifth row, a single-filter type with a standard
  // wheel but no controller, is not configured. A Kestle wheel brings no shutter device. The
  // temperature controller counts by itself, even in the second row, where nothing else is
  // configured.
  const Case cases[] = {
      {TYPE_UNKNOWN, FW_STANDARD, SC_SHUTTERBOX30, TC_NONE, false, false, false, false},
      {TYPE_MULTI, FW_NONE, SC_NONE, TC_CNI32, false, false, false, true},
      {TYPE_MULTI, FW_LEGACY, SC_NONE, TC_NONE, true, true, true, false},
      {TYPE_MULTI, FW_KESTLE, SC_NONE, TC_VELMAR, true, true, false, true},
      {TYPE_SINGLE, FW_STANDARD, SC_NONE, TC_NONE, false, false, false, false},
      {TYPE_SINGLE, FW_NONE, SC_SHUTTERBOX, TC_NONE, true, false, true, false},
  };
  for (const auto& c : cases) {
    CDevicelessInstrument instrument(nullptr);
    _INSTRUMENT_SETTINGS s;
    s.Type = c.type;
    s.FilterWheelVersion = c.wheel;
    s.ShutterControllerVersion = c.controller;
    s.TempController = c.tempController;
    instrument.SetInstrumentSettings(s);
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.wheel << "/" << c.controller);
    EXPECT_EQ(instrument.IsConfigured(), c.configured);
    EXPECT_EQ(instrument.HasFilterWheel(), c.wheelPresent);
    EXPECT_EQ(instrument.HasShutterDevice(), c.shutterDevice);
    EXPECT_EQ(instrument.HasShutter(false), c.shutterDevice);
    EXPECT_EQ(instrument.HasTempController(), c.tempPresent);
  }
}

TEST(InstrumentBase, NewRecordDefaults) {
  CDevicelessInstrument instrument(nullptr);
  auto s = instrument.GetInstrumentSettings();
  EXPECT_EQ(s.TemperatureMode, TEMPMODE_HEAT);
  EXPECT_DOUBLE_EQ(s.TempSetpoint1, 23.0);
  EXPECT_DOUBLE_EQ(s.TempSetpoint2, 23.5);
  EXPECT_EQ(s.InstrumentCOMSettings.port, 1);
  EXPECT_EQ(s.InstrumentCOMSettings.baud, 9600);
  EXPECT_EQ(s.ZLCSettings.MaxSpeed, 255);
  EXPECT_DOUBLE_EQ(s.ZLCSettings.DefaultFoV, -1.0);
  EXPECT_FALSE(instrument.AreSettingsValid());
  EXPECT_FALSE(instrument.IsConnected());
  // In a new report -1 marks shutter and camera as not given, while the model starts at 0, an
  // entry whose display name is empty.
  _INSTRUMENT_INFO report;
  EXPECT_EQ(report.Shutter, -1);
  EXPECT_EQ(report.Camera, -1);
  EXPECT_EQ(report.Model, 0);
}

// Connects successfully where its base class fails, so the result of Connect tells whether the
// registered maker was used.
class CountingInstrument : public CDevicelessInstrument {
 public:
  using CDevicelessInstrument::CDevicelessInstrument;
  bool Connect() override { return true; }
};

TEST(InstrumentFactory, KindsByTypeAndVersion) {
  EXPECT_EQ(InstrumentKindFor(TYPE_UNKNOWN, FW_NONE), InstrumentKind::ShutterBox);
  EXPECT_EQ(InstrumentKindFor(TYPE_SINGLE, FW_KESTLE), InstrumentKind::ShutterBox);
  EXPECT_EQ(InstrumentKindFor(TYPE_MULTI, FW_KESTLE), InstrumentKind::KestleFilterwheel);
  EXPECT_EQ(InstrumentKindFor(TYPE_MULTI, FW_LEGACY), InstrumentKind::FilterWheel);
  // An unknown wheel version falls back to the ordinary filter wheel, but a type outside 0 to 2
  // has no kind, and MakeInstrument then returns null.
  EXPECT_EQ(InstrumentKindFor(TYPE_MULTI, 7), InstrumentKind::FilterWheel);
  EXPECT_EQ(InstrumentKindFor(3, FW_NONE), std::nullopt);
  EXPECT_EQ(InstrumentKindFor(-1, FW_NONE), std::nullopt);
  EXPECT_EQ(MakeInstrument(3, 0, nullptr), nullptr);

  // A kind without a maker still gives an instrument, one without devices.
  UnregisterInstrumentKind(InstrumentKind::FilterWheel);
  auto stand_in = MakeInstrument(TYPE_MULTI, FW_STANDARD, nullptr);
  ASSERT_NE(stand_in, nullptr);
  EXPECT_FALSE(stand_in->Connect());

  RegisterInstrumentKind(InstrumentKind::FilterWheel, [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CountingInstrument>(std::move(log));
  });
  EXPECT_TRUE(MakeInstrument(TYPE_MULTI, FW_STANDARD, nullptr)->Connect());
  EXPECT_FALSE(MakeInstrument(TYPE_MULTI, FW_KESTLE, nullptr)->Connect());
  UnregisterInstrumentKind(InstrumentKind::FilterWheel);
  EXPECT_FALSE(IsInstrumentKindRegistered(InstrumentKind::FilterWheel));
}

TEST(InstrumentHolder, ReplacedInstrumentLivesWhileAReaderHoldsIt) {
  CInstrumentHolder holder;
  EXPECT_FALSE(holder);
  holder.Set(std::make_shared<CDevicelessInstrument>(nullptr));
  auto held = holder.Get();
  std::weak_ptr<CInstrumentBase> watch = held;
  // The holder gives up its reference here, so only held keeps the first instrument alive. That it
  // expires right after held is reset shows that the holder kept no other reference.
  holder.Set(std::make_shared<CDevicelessInstrument>(nullptr));
  EXPECT_FALSE(watch.expired());
  held.reset();
  EXPECT_TRUE(watch.expired());
  holder.Reset();
  EXPECT_FALSE(holder);
}

}  // namespace
