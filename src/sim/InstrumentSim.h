#pragma once
// One whole simulated instrument: the firmware simulators of its serial
// devices on pseudo-terminals, each registered as a COM number in the
// settings store (section "Serial Ports") that Corvane reads. The previous
// entries of those numbers come back when the instrument goes.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/AttenuatorSim.h"
#include "sim/KestleSim.h"
#include "sim/ShutterSim.h"
#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"
#include "sim/TovrinSims.h"
#include "sim/ZoomLensSim.h"
#include "sim/usb/EmulatedUnit.h"

namespace sim {

enum class InstrumentSimModel {
  FilterWheel,  // a filter-wheel imager: SmartMotor wheel and Omega temperature controller
  Kestle,       // a Kestle imager: wheel and temperature controller on one board
  ShutterBox,   // a single-position imager: one shutter controller
  ZoomLens,     // a Pellor-VF photometer's zoom lens controller
  Attenuator,   // the calibration bench's variable attenuator
  Tovrin,       // a sun shield of the first model (set-point controller)
  Tovrin2,      // a sun shield of the second model
  Pellor,       // a filter photometer: filter wheel, temperature controller, counting unit
  PellorVF,     // a Pellor-VF: the Pellor's devices and a zoom lens controller
};

// A sun shield presented beside the instrument, on the number after its ports.
enum class InstrumentSimShield { None, Tovrin, Tovrin2 };

bool ParseInstrumentSimModel(const std::string& name, InstrumentSimModel& model);
const char* InstrumentSimModelName(InstrumentSimModel model);

struct InstrumentSimOptions {
  InstrumentSimModel model = InstrumentSimModel::ShutterBox;
  int firstCom = 1;  // the devices take consecutive numbers from here
  // The temperature controller's and the zoom lens controller's numbers
  // when they do not follow the wheel's (0: the next ones).
  int tempCom = 0;
  int zoomCom = 0;
  ShutterSim::Version shutter = ShutterSim::Version::V3;
  ZoomLensSim::Kind zoom = ZoomLensSim::Kind::Silent;
  int filters = 6;
  InstrumentSimShield shield = InstrumentSimShield::None;
};

// "tovrin", "tovrin2" (and "none").
bool ParseInstrumentSimShield(const std::string& name, InstrumentSimShield& shield);

struct InstrumentSimPort {
  std::string role;  // "wheel", "temperature controller", ...
  int com = 0;
  std::string path;
  PtyPeer* peer = nullptr;  // the serial line's far end; none for the USB unit
};

class InstrumentSim {
 public:
  // Throws std::runtime_error when a simulator cannot start.
  explicit InstrumentSim(const InstrumentSimOptions& options);
  ~InstrumentSim();
  InstrumentSim(const InstrumentSim&) = delete;
  InstrumentSim& operator=(const InstrumentSim&) = delete;

  const std::vector<InstrumentSimPort>& Ports() const { return m_ports; }

  ShutterSim* Shutter() { return m_shutter.get(); }
  KestleSim* Kestle() { return m_kestle.get(); }
  ZoomLensSim* ZoomLens() { return m_zoom.get(); }
  AttenuatorSim* Attenuator() { return m_attenuator.get(); }
  TovrinSim* Tovrin() { return m_tovrin.get(); }
  Tovrin2Sim* Tovrin2() { return m_tovrin2.get(); }
  SmartMotorSim* SmartMotor();
  OmegaSim* Omega();
  // The photometers' counting unit and the emulated USB bus it is on (a
  // client runs with UMOCKDEV_DIR = UsbBusDir() and libumockdev-preload).
  EmulatedUnit* CountingUnit() { return m_unit.get(); }
  // Pulls the counting unit's cable and plugs it back in (EmulatedBus::Unplug,
  // Replug): the program that has it open meets a device that is gone;
  // back in, it counts afresh on its address. Each answers false when the
  // unit already is out, or in; false for an instrument without one.
  bool UnplugCountingUnit();
  bool ReplugCountingUnit();
  std::string UsbBusDir() const { return m_usb ? m_usb->RootDir() : std::string(); }

 private:
  void Claim(int com);  // keeps the entry the number had
  void Add(const std::string& role, int com, PtyPeer& peer);
  void AddShield(bool secondModel, int com);
  void AddFilterWheel(int com, int tempCom, int filters);
  void AddCountingUnit();

  std::vector<std::pair<int, std::optional<std::string>>> m_previous;
  std::vector<InstrumentSimPort> m_ports;
  std::unique_ptr<ShutterSim> m_shutter;
  std::unique_ptr<KestleSim> m_kestle;
  std::unique_ptr<ZoomLensSim> m_zoom;
  std::unique_ptr<AttenuatorSim> m_attenuator;
  std::unique_ptr<TovrinSim> m_tovrin;
  std::unique_ptr<Tovrin2Sim> m_tovrin2;
  struct FilterWheelSims;
  std::unique_ptr<FilterWheelSims> m_filterWheel;  // the SmartMotor and Omega simulators
  std::string m_linkFolder;                        // links to the serial lines, beside a USB bus
  std::unique_ptr<EmulatedBus> m_usb;
  std::shared_ptr<EmulatedUnit> m_unit;
};

}  // namespace sim
