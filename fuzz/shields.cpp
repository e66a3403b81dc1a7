// Replies to the two sun-shield models while they are connected: the first
// model's bit sets and counter ("MMR", "SOR", "TMR", "ERROR"), the second
// model's identification, state, diagnostics, temperatures and overrides.
// The first byte chooses the model (bit 0) and up to two operations (one
// bit of count, then two bits each), the second their variants (two bits
// each); the rest is cut into the chunks that answer one command each, the
// first ones answering the identification of the open.
#include <memory>

#include "FuzzSupport.h"
#include "ScriptedDevice.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"

namespace {

template <class Shield>
bool Open(Shield& shield, int com) {
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      shield.GetSettings()->GetSetting("serialSettings"));
  serial->GetIntSetting("port")->SetValue(com);
  shield.SetReplyTimeout(std::chrono::milliseconds(0));
  return shield.OpenDevice();
}

void RunFirst(Device::TovrinDevice& shield, int operation, int variant) {
  switch (operation) {
    case 0:
      shield.GetMode(variant);
      shield.GetOutput(variant);
      break;
    case 1:
      shield.SetMode(variant, variant % 2);
      break;
    case 2:
      if (variant % 2)
        shield.CloseTovrin();
      else
        shield.OpenTovrin();
      break;
    case 3:
      shield.IsTovrinClosed();
      shield.GetTMRValue();
      break;
  }
}

void RunSecond(Device::Tovrin2Device& shield, int operation, int variant) {
  std::vector<Device::TOVRIN_TEMPERATURE> temperatures;
  int state = 0;
  switch (operation) {
    case 0:
      if (variant % 2)
        shield.GetTovrinState(state);
      else
        shield.SetTovrinState(variant / 2);
      break;
    case 1:
      shield.GetDiagnostics();
      break;
    case 2:
      shield.GetTemperatures(temperatures);
      break;
    case 3:
      if (variant == 0)
        shield.ApplySettings();
      else if (variant == 1)
        shield.GetLedOverride();
      else
        shield.SetManualTriggerOverride(variant == 2);
      break;
  }
}

template <class Shield, class Run>
void Drive(unsigned plan, unsigned variants, std::string_view rest, Run run) {
  fuzz::Scripted<Shield> shield(fuzz::Chunks(rest, fuzz::kChunkSeparator), nullptr);
  if (!Open(shield, fuzz::LineCom())) return;
  const int count = 1 + ((plan >> 1) & 1);
  for (int i = 0; i < count && shield.ChunksLeft(); ++i)
    run(shield, (plan >> (2 + 2 * i)) & 3, (variants >> (2 * i)) & 3);
  shield.CloseDevice();
}

struct Setup {
  Setup() {
    fuzz::LineCom();
    // No pause between writing the first model's bits and reading them back.
    platform::Settings::Instance().WriteInt(Device::kTovrinTimeoutsSection,
                                            Device::kTimeBetweenCommandsKey, 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const unsigned plan = data[0], variants = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (plan & 1)
    Drive<Device::Tovrin2Device>(plan, variants, rest, RunSecond);
  else
    Drive<Device::TovrinDevice>(plan, variants, rest, RunFirst);
  return 0;
}
