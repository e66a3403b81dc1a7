/*
 * Builds the simulators for one instrument model, registers their COM numbers in the settings
 * store and takes all of that down again. The constructor works out and checks the numbers, then
 * for each number Claim saves the old entry, a simulator takes it over and Add lists the port.
 * Photometer models finish with an emulated USB unit, whose light depends on the wheel motor's
 * shutter. The destructor releases the simulators in an order that respects this link and then
 * writes the saved entries back.
 */
#include "sim/InstrumentSim.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/SerialPort.h"
#include "platform/Settings.h"

#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"

namespace sim {

namespace {
struct Name {
  InstrumentSimModel model;
  const char* name;
};
const Name kNames[] = {
    {InstrumentSimModel::FilterWheel, "filterwheel"}, {InstrumentSimModel::Kestle, "kestle"},
    {InstrumentSimModel::ShutterBox, "shutterbox"},   {InstrumentSimModel::ZoomLens, "zoomlens"},
    {InstrumentSimModel::Attenuator, "attenuator"},   {InstrumentSimModel::Tovrin, "tovrin"},
    {InstrumentSimModel::Tovrin2, "tovrin2"},         {InstrumentSimModel::Pellor, "pellor"},
    {InstrumentSimModel::PellorVF, "pellor-vf"}};

}  // namespace

// Keeps the wheel motor and its temperature controller together behind one pointer, so both exist
// or neither does, and the accessors need a single null test.
struct InstrumentSim::FilterWheelSims {
  FilterWheelSims(int wheelCom, int controllerCom) : motor(wheelCom), omega(controllerCom) {}
  SmartMotorSim motor;
  OmegaSim omega;
};

SmartMotorSim* InstrumentSim::SmartMotor() {
  return m_filterWheel ? &m_filterWheel->motor : nullptr;
}

OmegaSim* InstrumentSim::Omega() {
  return m_filterWheel ? &m_filterWheel->omega : nullptr;
}

// The match is exact and case-sensitive; `model` keeps its value when the name is unknown.
bool ParseInstrumentSimModel(const std::string& name, InstrumentSimModel& model) {
  for (const auto& n : kNames)
    if (name == n.name) {
      model = n.model;
      return true;
    }
  return false;
}

// As with the model names, an unknown name leaves `shield` untouched.
bool ParseInstrumentSimShield(const std::string& name, InstrumentSimShield& shield) {
  if (name == "none")
    shield = InstrumentSimShield::None;
  else if (name == "tovrin")
    shield = InstrumentSimShield::Tovrin;
  else if (name == "tovrin2")
    shield = InstrumentSimShield::Tovrin2;
  else
    return false;
  return true;
}

const char* InstrumentSimModelName(InstrumentSimModel model) {
  for (const auto& n : kNames)
    if (n.model == model) return n.name;
  return "";
}

// Must run before a simulator registers the number, because registering overwrites the entry. An
// absent entry is kept as nullopt, apart from an entry with empty text, so that the destructor
// knows whether to delete or to write back.
void InstrumentSim::Claim(int com) {
  auto& settings = platform::Settings::Instance();
  const std::string key = platform::ComPortName(com);
  std::optional<std::string> previous;
  if (settings.HasValue(platform::kSerialPortsSection, key))
    previous = settings.GetString(platform::kSerialPortsSection, key, "");
  m_previous.emplace_back(com, previous);
}

// The port holds a plain pointer to the peer and owns nothing. It stays valid because the
// simulators live on the heap behind unique_ptr members until the destructor.
void InstrumentSim::Add(const std::string& role, int com, PtyPeer& peer) {
  m_ports.push_back({role, com, peer.SlavePath(), &peer});
}

// Serves both a shield that is the instrument itself and one beside another instrument; only the
// number passed in differs.
void InstrumentSim::AddShield(bool secondModel, int com) {
  Claim(com);
  if (secondModel) {
    m_tovrin2 = std::make_unique<Tovrin2Sim>(com);
    Add("sun shield (Tovrin v2)", com, m_tovrin2->Peer());
  } else {
    m_tovrin = std::make_unique<TovrinSim>(com);
    Add("sun shield (Tovrin)", com, m_tovrin->Peer());
  }
}

void InstrumentSim::AddFilterWheel(int com, int tempCom, int filters) {
  Claim(com);
  Claim(tempCom);
  // Made unregistered and configured first: a program that finds the
  // COM numbers may talk to the simulators at once.
  auto sims = std::make_unique<FilterWheelSims>(0, 0);
  sims->motor.SetFilterCount(filters);
  sims->omega.SetResetPolls(1);  // each unanswered poll costs the program a reply time-out
  sims->motor.Peer().RegisterAs(com);
  sims->omega.Peer().RegisterAs(tempCom);
  Add("filter wheel (SmartMotor)", com, sims->motor.Peer());
  Add("temperature controller (Omega CNi32)", tempCom, sims->omega.Peer());
  // Moving the unique_ptr leaves the simulators where they are in memory, so the peer pointers
  // just stored by Add remain good.
  m_filterWheel = std::move(sims);
}

// Expects m_ports to hold serial lines only, which is why the unit's own entry is added at the
// very end. The links replace the terminal paths in the settings. A PtyPeer deletes its entry only
// while that still equals its own path, so these entries are left for the InstrumentSim destructor
// to restore or delete.
void InstrumentSim::AddCountingUnit() {
  // The program that talks to the unit runs with umockdev's preload, which
  // takes the ioctls of every device it opens under /dev for the emulated
  // bus's; it opens its serial lines through links in a folder of our own.
  char folder[] = "/tmp/corvane-sim-XXXXXX";
  // mkdtemp replaces the X characters inside `folder` itself, so the array must be writable.
  if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the serial links");
  m_linkFolder = folder;
  for (auto& port : m_ports) {
    const std::string link = m_linkFolder + "/" + platform::ComPortName(port.com);
    if (symlink(port.path.c_str(), link.c_str()) != 0)
      throw std::runtime_error("cannot link " + link + " to " + port.path);
    platform::Settings::Instance().WriteString(platform::kSerialPortsSection,
                                               platform::ComPortName(port.com), link);
    port.path = link;
  }
  m_usb = std::make_unique<EmulatedBus>();
  m_unit = m_usb->Add();
  // Counts at the unit's own pace that look like a night sky.
  m_unit->SetRealTime(true);
  m_unit->SetSkyCounts(2000);
  // The sky reaches the tube through the filter wheel's shutter: a dark
  // acquisition counts dark.
  if (m_filterWheel)
    m_unit->SetLightPath([motor = &m_filterWheel->motor] { return motor->Shutter() == 1; });
  m_unit->SendAfterStop(1, true);
  // COM number 0 and a null peer mark a port that is not serial; fault commands skip it for its
  // missing peer.
  m_ports.push_back({"photon-counting unit (USB)", 0, m_unit->DevNode(), nullptr});
}

bool InstrumentSim::UnplugCountingUnit() {
  if (!m_unit || m_unit->Unplugged()) return false;
  m_usb->Unplug(*m_unit);
  return true;
}

// m_unit takes whatever object the bus returns, so a pointer obtained earlier from CountingUnit()
// must be fetched again. If the bus returns none, the instrument has no unit from then on and the
// answer is false.
bool InstrumentSim::ReplugCountingUnit() {
  if (!m_unit || !m_unit->Unplugged()) return false;
  m_unit = m_usb->Replug(*m_unit);
  return m_unit != nullptr;
}

InstrumentSim::InstrumentSim(const InstrumentSimOptions& options) {
  const int com = options.firstCom;
  const bool shieldModel =
      options.model == InstrumentSimModel::Tovrin || options.model == InstrumentSimModel::Tovrin2;
  if (shieldModel && options.shield != InstrumentSimShield::None)
    throw std::runtime_error("a sun shield goes beside an instrument, not beside another shield");
  // The filter-wheel imager takes two numbers, the others one; a shield
  // beside the instrument takes the next.
  const bool wheel = options.model == InstrumentSimModel::FilterWheel ||
                     options.model == InstrumentSimModel::Pellor ||
                     options.model == InstrumentSimModel::PellorVF;
  // Zero stands for "no such device" in tempCom and zoomCom. A Pellor-VF with firstCom 3 and no
  // other numbers gets 3 for the wheel, 4 for the temperature controller and 5 for the zoom lens.
  const int tempCom = wheel ? (options.tempCom > 0 ? options.tempCom : com + 1) : 0;
  const int zoomCom = options.model == InstrumentSimModel::PellorVF
                          ? (options.zoomCom > 0 ? options.zoomCom : tempCom + 1)
                          : 0;
  // The highest number is taken, not the last one assigned, since given numbers may lie in any
  // order. With firstCom 5 and tempCom 9, a shield goes on 10.
  int last = std::max({com, tempCom, zoomCom});
  if (options.shield != InstrumentSimShield::None) ++last;
  if (com < 1 || last > 255 || (tempCom && tempCom < 1) || (zoomCom && zoomCom < 1))
    throw std::runtime_error("COM numbers run from 1 to 255");
  // At this point `com` is known to be at least 1, so a zoomCom of 0 cannot count as a clash.
  // These checks come before the first Claim, so refused options leave the settings as they were.
  if (wheel && (tempCom == com || zoomCom == com || (zoomCom && zoomCom == tempCom)))
    throw std::runtime_error("each device needs a COM number of its own");
  switch (options.model) {
    case InstrumentSimModel::FilterWheel:
      AddFilterWheel(com, tempCom, options.filters);
      break;
    case InstrumentSimModel::Pellor:
    case InstrumentSimModel::PellorVF:
      AddFilterWheel(com, tempCom, options.filters);
      if (options.model == InstrumentSimModel::PellorVF) {
        Claim(zoomCom);
        m_zoom = std::make_unique<ZoomLensSim>(options.zoom, zoomCom);
        Add("zoom lens controller", zoomCom, m_zoom->Peer());
      }
      break;
    case InstrumentSimModel::Kestle:
      Claim(com);
      m_kestle = std::make_unique<KestleSim>(com, options.filters);
      Add("Kestle wheel and temperature controller", com, m_kestle->Peer());
      break;
    case InstrumentSimModel::ShutterBox:
      Claim(com);
      // Built with number 0 and registered only after its light level is set, so that a program
      // cannot find it half configured.
      m_shutter = std::make_unique<ShutterSim>(options.shutter, 0);
      if (options.shutter == ShutterSim::Version::V3) {
        // A version 3 controller follows its light sensor, in daylight here.
        m_shutter->SetLightLevel(0x0A00);
        m_shutter->SetLightControlledShutter(true);
      }
      m_shutter->Peer().RegisterAs(com);
      Add("shutter controller", com, m_shutter->Peer());
      break;
    case InstrumentSimModel::ZoomLens:
      Claim(com);
      m_zoom = std::make_unique<ZoomLensSim>(options.zoom, com);
      Add("zoom lens controller", com, m_zoom->Peer());
      break;
    case InstrumentSimModel::Attenuator:
      Claim(com);
      m_attenuator = std::make_unique<AttenuatorSim>(com);
      Add("variable attenuator", com, m_attenuator->Peer());
      break;
    case InstrumentSimModel::Tovrin:
    case InstrumentSimModel::Tovrin2:
      AddShield(options.model == InstrumentSimModel::Tovrin2, com);
      break;
  }
  // `last` was already raised by one for the shield, so it is the number after the highest one in
  // use.
  if (options.shield != InstrumentSimShield::None)
    AddShield(options.shield == InstrumentSimShield::Tovrin2, last);
  // Last: it links every serial line, the shield's too.
  if (options.model == InstrumentSimModel::Pellor || options.model == InstrumentSimModel::PellorVF)
    AddCountingUnit();
}

InstrumentSim::~InstrumentSim() {
  // The simulators remove their own entries; then the old ones come back.
  // The unit asks the motor for its shutter: it lets go first.
  if (m_unit) m_unit->SetLightPath(nullptr);
  // The motor may go only after the light path is cleared, because the path's function holds a
  // plain pointer to it.
  m_filterWheel.reset();
  m_unit.reset();
  m_usb.reset();
  if (!m_linkFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_linkFolder, ignored);
  }
  m_shutter.reset();
  m_kestle.reset();
  m_zoom.reset();
  m_attenuator.reset();
  m_tovrin.reset();
  m_tovrin2.reset();
  // The saved entries go back only after the simulators are gone. Entries that hold a link into
  // the removed folder are still present here and get overwritten or deleted too.
  auto& settings = platform::Settings::Instance();
  for (const auto& [com, previous] : m_previous) {
    const std::string key = platform::ComPortName(com);
    if (previous)
      settings.WriteString(platform::kSerialPortsSection, key, *previous);
    else
      settings.DeleteValue(platform::kSerialPortsSection, key);
  }
}

}  // namespace sim
