#include "SampleProgram.h"

#include "cameras/atik/SimArtemis.h"
#include "sim/InstrumentSim.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::shared_ptr<atik::SimArtemis> Camera() {
  auto artemis = std::make_shared<atik::SimArtemis>();
  atik::SimArtemisDevice device;
  device.name = "Atik Sim 414";
  device.width = 320;
  device.height = 240;
  artemis->SetDevice(0, device);
  return artemis;
}

}  // namespace

fs::path SampleSource() {
  return fs::path(CORVANE_SOURCE_DIR) / "resources" / "sample" / "Sample.crv";
}

SampleProgram::SampleProgram(bool calibration)
    : m_library(Camera()), m_prompt(std::make_shared<platform::ScriptedPrompt>()) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = 1;
  m_instrument = std::make_unique<sim::InstrumentSim>(options);

  m_projectText = testing_support::ReadFile(SampleSource());
  const std::string placeholder = "@IMAGE_ROOT@";
  m_projectText.replace(m_projectText.find(placeholder), placeholder.size(), Images().string());
  fs::create_directories(Images());
  fs::create_directories(Logs());
  testing_support::WriteFile(Project(), m_projectText);
  auto& s = m_env.settings();
  s.WriteString("Settings", "LastProjectPath", Project().string());
  s.WriteString("Settings", "StartupOption", "Load last loaded project");
  s.WriteString("Settings", "SysLogpath", Logs().string() + "/");
  s.WriteInt("Settings", "EnableSplashScreen", 0);
  s.WriteInt("Settings", "EnableCalibrationMode", calibration ? 1 : 0);
}

SampleProgram::~SampleProgram() = default;

void SampleProgram::UseScriptedPrompt() {
  platform::SetPrompt(m_prompt);
}

size_t SampleProgram::SavedFrames() const {
  size_t frames = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(Images(), error), end; !error && it != end;
       it.increment(error))
    frames +=
        it->path().extension() == ".png" && it->path().filename().string().rfind("SAMPLE_", 0) == 0;
  return frames;
}

}  // namespace e2e

namespace e2e {

std::string SampleProgram::LogTail(size_t lines) const {
  std::string text;
  std::error_code error;
  for (fs::directory_iterator it(Logs(), error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".log") text += testing_support::ReadFile(it->path());
  size_t start = text.size();
  for (size_t n = 0; start > 0 && n <= lines; --start)
    if (text[start - 1] == '\n') ++n;
  return text.substr(start);
}

}  // namespace e2e
