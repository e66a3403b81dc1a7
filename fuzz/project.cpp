// A project file opened as the program opens it, with the upgrades of older
// versions answered yes, then saved and opened again.
#include "FuzzSupport.h"
#include "app/AppSettings.h"
#include "app/project/CorvaneDoc.h"
#include "app/project/RecentFileList.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "platform/Prompt.h"
#include "platform/Settings.h"

namespace {

// Says yes to every question (the upgrades ask before they run) and keeps
// nothing.
class YesPrompt final : public platform::Prompt {
 public:
  int Ask(const std::string&, const std::string&, unsigned) override { return platform::IDYES; }
  void Notify(const std::string&, const std::string&, unsigned) override {}
};

class Host final : public CProjectHost {
 public:
  Host() : m_profile(platform::Settings::Instance()), m_recent(m_profile) {}
  bool IsCalibrationMode() override { return false; }
  void CreateInstrument(int type, int version) override {
    theInstrument.Reset();
    theInstrument.Set(MakeInstrument(type, version, nullptr));
  }
  std::shared_ptr<CLogFile> GetLog() override { return nullptr; }
  IMainFrame* GetMainFrame() override { return nullptr; }
  void SetLastProjectPath(const std::string&) override {}
  CRecentFileList* GetRecentFiles() override { return &m_recent; }

 private:
  CSettingsProfile m_profile;
  CRecentFileList m_recent;
};

struct Setup {
  Setup() {
    platform::Settings::SetInstancePath(fuzz::PrivateFolder() / "settings.xml");
    platform::SetPrompt(std::make_shared<YesPrompt>());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  Host host;
  {
    CCorvaneDoc doc(host);
    const std::string in = fuzz::WriteInput("in.crv", data, size);
    if (doc.OnOpenDocument(in)) {
      const std::string out = (fuzz::PrivateFolder() / "out.crv").string();
      if (doc.OnSaveDocument(out)) {
        CCorvaneDoc again(host);
        again.OnOpenDocument(out);
      }
    }
  }
  theInstrument.Reset();
  return 0;
}
