// Replies to a connected SmartMotor, as its operations wait for them: the
// echo of each command, the tagged replies, the homing lines, the
// instrument report with its count, the reset banner, a fatal reply and the
// debug dump it asks for. The first byte chooses up to three operations
// (two bits of count, then two bits each), the second their variants (two
// bits each); the rest is cut into the chunks that answer one command
// each, the first one answering the "ECHO" of the open.
#include "FuzzSupport.h"
#include "ScriptedDevice.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/devices/SmartMotorProtocol.h"

namespace {

using Motor = fuzz::Scripted<CSmartMotor>;

void Run(Motor& motor, int operation, int variant) {
  int value = 0;
  _INSTRUMENT_INFO report = UnknownReport();
  switch (operation) {
    case 0:
      if (variant)
        motor.ChangeFilter(variant);
      else
        motor.GetCurrentFilter(&value);
      break;
    case 1:
      if (variant == 0)
        motor.Home();
      else if (variant == 1)
        motor.GetLightSensorState(&value);
      else if (variant == 2)
        motor.OpenShutter();
      else
        motor.GetShutterState(&value);
      break;
    case 2:
      if (motor.GetInstrumentReport(report)) TimeoutsForFilterCount(report.NumberOfFilters);
      break;
    case 3:
      motor.Reset(true, variant % 2 == 0, &report);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int com = fuzz::LineCom();
  const unsigned plan = data[0], variants = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  Motor motor(fuzz::Chunks(rest, fuzz::kChunkSeparator), nullptr, DeviceProfile::ServiceTool());
  motor.SetTimeouts({0, 0, 0, 0, 0, 0});
  _COM_SETTINGS port;
  InitCOMSettings(port);
  port.port = com;
  motor.SetCOMSettings(port);
  if (!motor.OpenDevice()) return 0;
  const int count = 1 + (plan & 3) % 3;
  for (int i = 0; i < count && motor.ChunksLeft(); ++i)
    Run(motor, (plan >> (2 + 2 * i)) & 3, (variants >> (2 * i)) & 3);
  motor.CloseDevice();
  return 0;
}
