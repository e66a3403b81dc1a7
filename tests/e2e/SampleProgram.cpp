#include "SampleProgram.h"

#include <algorithm>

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

fs::path SampleSource(Sample sample) {
  const fs::path resources = fs::path(CORVANE_SOURCE_DIR) / "resources";
  return sample == Sample::PellorVF ? resources / "sample-pellor-vf" / "SamplePellorVF.crv"
                                    : resources / "sample" / "Sample.crv";
}

namespace {

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

fs::path SampleProgram::Project() const {
  return Root() / (m_sample == Sample::PellorVF ? "SamplePellorVF.crv" : "Sample.crv");
}

SampleProgram::SampleProgram(bool calibration, Sample sample)
    : m_sample(sample),
      m_library(Camera()),
      m_prompt(std::make_shared<platform::ScriptedPrompt>()) {
  sim::InstrumentSimOptions options;
  options.model = sample == Sample::PellorVF ? sim::InstrumentSimModel::PellorVF
                                             : sim::InstrumentSimModel::Kestle;
  options.firstCom = 1;
  m_instrument = std::make_unique<sim::InstrumentSim>(options);
  if (auto* unit = m_instrument->CountingUnit()) {
    // Counts the tests can check: the unit's own sequence, answered at once.
    unit->SetRealTime(false);
    unit->SetSkyCounts(0);
    unit->StreamCounts(1000);
  }

  m_projectText = testing_support::ReadFile(SampleSource(sample));
  Replace(m_projectText, "@IMAGE_ROOT@", Images().string());
  Replace(m_projectText, "@DATA_ROOT@", Data().string());
  const fs::path zoomLens = Root() / "zoom-lens.zlc";
  Replace(m_projectText, "@ZLC_FILE@", zoomLens.string());
  if (sample == Sample::PellorVF) {
    fs::copy_file(SampleSource(sample).parent_path() / "zoom-lens.zlc", zoomLens);
    fs::create_directories(Data());
  }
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

std::vector<fs::path> SampleProgram::DataFiles() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(Data(), error), end; !error && it != end;
       it.increment(error))
    if (it->path().extension() == ".crvdat") files.push_back(it->path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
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
