// One byte of a reply damaged on the line, for every serial device of the
// instrument: asked again, it costs one attempt and is logged, as a
// time-out would be; a device that keeps answering garbage fails as one
// that does not answer.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "hardware/devices/Athena16TempController.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/devices/ZoomLensController.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/serial/SerialTestDevice.h"
#include "sim/KestleSim.h"
#include "sim/ShutterSim.h"
#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"
#include "sim/TovrinSims.h"
#include "sim/ZoomLensSim.h"
#include "sim/tovrin/ShieldTestSupport.h"
#include "support/TestSupport.h"

namespace {

constexpr int kCom = 41;

_COM_SETTINGS Port() {
  _COM_SETTINGS s;
  InitCOMSettings(s);
  s.port = kCom;
  return s;
}

// A device connected to its simulator, and the operation of a run that
// reads the reply the test damages.
struct Subject {
  std::shared_ptr<void> keep;  // simulator and device
  sim::PtyPeer* peer = nullptr;
  std::function<bool()> operation;
};

struct Row {
  const char* device;
  const char* command;  // whose reply is damaged
  size_t offset;        // the damaged byte, after any echo or acknowledgement
  const char* logged;   // what says the reply was not read
  std::function<Subject(std::shared_ptr<CLogFile>)> make;
};

template <typename Sim, typename Device>
Subject Keep(std::shared_ptr<Sim> sim, std::shared_ptr<Device> device,
             std::function<bool(Device&)> operation) {
  Subject s;
  s.peer = &sim->Peer();
  s.operation = [device, operation] { return operation(*device); };
  s.keep = std::make_shared<std::pair<std::shared_ptr<Sim>, std::shared_ptr<Device>>>(sim, device);
  return s;
}

const Row kRows[] = {
    {"Kestle wheel", "P(", 2, "Cannot parse response \"[0x0F]P:3\" to command \"P(3)\"",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::KestleSim>(kCom);
       auto wheel = std::make_shared<CKestleFilterwheel>(log);
       _INSTRUMENT_SETTINGS s;
       s.Type = TYPE_MULTI;
       s.FilterWheelVersion = FW_KESTLE;
       s.InstrumentCOMSettings = Port();
       wheel->SetInstrumentSettings(s);
       EXPECT_TRUE(wheel->Connect());
       return Keep<sim::KestleSim, CKestleFilterwheel>(
           sim, wheel, [](CKestleFilterwheel& w) { return w.ChangeFilter(3); });
     }},
    {"SmartMotor wheel", "GOSUB4", 7, "Sending command \"GOSUB4\" again",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::SmartMotorSim>(kCom);
       auto motor = std::make_shared<CSmartMotor>(log);
       motor->SetCOMSettings(Port());
       EXPECT_TRUE(motor->OpenDevice());
       return Keep<sim::SmartMotorSim, CSmartMotor>(
           sim, motor, [](CSmartMotor& m) { return m.ChangeFilter(2); });
     }},
    {"Omega temperature controller", "*R01", 0, "Cannot parse response \"[0x1C]000FA\"",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::OmegaSim>(kCom);
       auto controller = std::make_shared<COmegaTempController>(log);
       controller->SetCOMSettings(Port());
       EXPECT_TRUE(controller->OpenDevice());
       return Keep<sim::OmegaSim, COmegaTempController>(
           sim, controller, [](COmegaTempController& c) {
             double sp = 0;
             return c.GetTemperatureSetpoint1(&sp) && sp == 25.0;
           });
     }},
    {"Athena temperature controller", "#01R00", 1, "Cannot parse response \"#[0x1E]1R00=24\"",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::AthenaSim>(kCom);
       auto controller = std::make_shared<CAthena16TempController>(log);
       controller->SetCOMSettings(Port());
       EXPECT_TRUE(controller->OpenDevice());
       return Keep<sim::AthenaSim, CAthena16TempController>(
           sim, controller, [](CAthena16TempController& c) {
             double t = 0;
             return c.GetCurrentTemperature(&t) && t == 24.0;
           });
     }},
    {"shutter controller", "#0R", 1, "Cannot parse response \"[0x01][0xD0]\" to command \"#0R\"",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::ShutterSim>(sim::ShutterSim::Version::V3, kCom);
       auto controller = std::make_shared<CShutterController3>(log);
       controller->SetCOMSettings(Port());
       EXPECT_TRUE(controller->OpenDevice());
       return Keep<sim::ShutterSim, CShutterController3>(
           sim, controller, [](CShutterController3& c) { return c.OpenShutter(); });
     }},
    {"zoom lens controller", "move_z", 0, "Cannot parse response \"Cove_z;\" to command",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::ZoomLensSim>(sim::ZoomLensSim::Kind::Banner, kCom);
       sim->SetInitialized(true);
       auto zlc = std::make_shared<CZoomLensController>(log);
       auto folder = std::make_shared<testing_support::TempDir>();
       testing_support::WriteFile(*folder / "zoom.zlc", "40.0 100\n20.0 300\n6.5 900\n");
       _ZLC_SETTINGS settings;
       settings.COMSettings = Port();
       settings.ZLCFile = (*folder / "zoom.zlc").string();
       EXPECT_TRUE(zlc->SetSettings(settings));
       EXPECT_TRUE(zlc->OpenDevice());
       Subject s = Keep<sim::ZoomLensSim, CZoomLensController>(
           sim, zlc, [](CZoomLensController& z) { return z.MoveZoom(500); });
       s.keep =
           std::make_shared<std::pair<std::shared_ptr<void>, decltype(folder)>>(s.keep, folder);
       return s;
     }},
    {"sun shield (Tovrin)", "TX*", 3, "Cannot parse response \"SOR[0x1E]",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::TovrinSim>(kCom);
       auto shield = shield_test::MakeShield<Device::TovrinDevice>(kCom, log);
       EXPECT_TRUE(shield->Open());
       return Keep<sim::TovrinSim, Device::TovrinDevice>(
           sim, shield, [](Device::TovrinDevice& d) { return d.CloseTovrin(); });
     }},
    {"sun shield (Tovrin v2)", "S1", 0, "Cannot parse response \"}:1\" to command \"S1\"",
     [](std::shared_ptr<CLogFile> log) {
       auto sim = std::make_shared<sim::Tovrin2Sim>(kCom);
       auto shield = shield_test::MakeShield<Device::Tovrin2Device>(kCom, log);
       EXPECT_TRUE(shield->Open());
       return Keep<sim::Tovrin2Sim, Device::Tovrin2Device>(
           sim, shield, [](Device::Tovrin2Device& d) { return d.CloseTovrin(); });
     }},
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.device;
}

class DamagedReplyTest : public ::testing::TestWithParam<Row> {
 protected:
  DamagedReplyTest() { env.settings().WriteInt("Shutterbox", "ShutterDelay", 5); }
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
};

TEST_P(DamagedReplyTest, OneDamagedByteIsAskedAgainAndGarbageFailsAsATimeOut) {
  const Row& row = GetParam();
  Subject subject = row.make(log.log);
  ASSERT_TRUE(subject.peer);
  sim::PtyPeer& peer = *subject.peer;
  peer.SetFaultCommands(row.command);
  peer.SetDamage(row.offset);

  peer.SetFault(sim::Fault::Damaged, 1);
  EXPECT_TRUE(subject.operation()) << log.Text();
  EXPECT_NE(log.Text().find(row.logged), std::string::npos) << log.Text();

  // Answered well again, the device works as before.
  EXPECT_TRUE(subject.operation()) << log.Text();

  peer.SetFault(sim::Fault::Damaged);
  {
    testing_support::FastClockScope fast(50);  // the time-outs of what never parses
    EXPECT_FALSE(subject.operation());
  }
  peer.SetFault(sim::Fault::None);
}

INSTANTIATE_TEST_SUITE_P(Devices, DamagedReplyTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.device; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
