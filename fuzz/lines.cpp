// Bytes as a port delivers them to each device's line handling, framing
// and reply dispatch (the first byte of the input chooses the device): no
// byte sequence may break a device, whatever it was waiting for.
#include <memory>

#include "FuzzSupport.h"
#include "hardware/devices/Athena16TempController.h"
#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/devices/ZoomLensController.h"

namespace {

template <class Device>
void Feed(const uint8_t* data, size_t size) {
  auto device = std::make_unique<Device>();
  for (size_t i = 0; i < size; ++i) device->ProcessChar(static_cast<char>(data[i]));
  // The line ends the device knows, so that a partial line goes too.
  device->ProcessChar('\r');
  device->ProcessChar('\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 6) {
    case 0:
      Feed<CSmartMotor>(data + 1, size - 1);
      break;
    case 1:
      Feed<CShutterBoxDevice>(data + 1, size - 1);
      break;
    case 2:
      Feed<COmegaTempController>(data + 1, size - 1);
      break;
    case 3:
      Feed<CAthena16TempController>(data + 1, size - 1);
      break;
    case 4:
      Feed<CZoomLensController>(data + 1, size - 1);
      break;
    case 5:
      Feed<CVariableAttenuator>(data + 1, size - 1);
      break;
  }
  return 0;
}
