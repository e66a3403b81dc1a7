#pragma once
// What the whole program needs around it to run a sample project without
// hardware: a private settings store and data folders, the simulated
// instrument (the Kestle imager with the simulated Atik camera, or the
// Pellor-VF with its counting unit on an emulated USB bus) and a clock that
// runs the exposures faster. The settings make start-up load the sample
// without a splash screen.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cameras/atik/ArtemisLibrary.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"

namespace sim {
class InstrumentSim;
}

namespace e2e {

enum class Sample { Imager, PellorVF };

class SampleProgram {
 public:
  // `calibration`: the stored settings enable calibration mode (it takes
  // the "calib" switch as well to be on). The Pellor-VF sample needs the
  // program to run with umockdev's preload (EnsureEmulatedBusPreload).
  explicit SampleProgram(bool calibration = false, Sample sample = Sample::Imager);
  ~SampleProgram();

  const std::filesystem::path& Root() const { return m_env.root(); }
  std::filesystem::path Images() const { return Root() / "images"; }
  std::filesystem::path Data() const { return Root() / "data"; }
  std::filesystem::path Project() const;
  std::filesystem::path Logs() const { return Root() / "logs"; }
  // The project file as written before the program starts.
  const std::string& ProjectText() const { return m_projectText; }
  // Puts the scripted prompt back after the application has put in its own,
  // so that a question nobody expected is recorded, never waited for.
  void UseScriptedPrompt();
  platform::ScriptedPrompt& Prompt() { return *m_prompt; }
  // The end of what the program logged (for a failure's report).
  std::string LogTail(size_t lines = 60) const;
  // The frames the sample saved so far.
  size_t SavedFrames() const;
  // The photometer's data files (".crvdat") written so far, by name.
  std::vector<std::filesystem::path> DataFiles() const;
  sim::InstrumentSim& Instrument() { return *m_instrument; }

 private:
  Sample m_sample;
  testing_support::ScopedEnvironment m_env;
  testing_support::FastClockScope m_fast{40.0};
  atik::ScopedArtemisLibrary m_library;
  std::unique_ptr<sim::InstrumentSim> m_instrument;
  std::string m_projectText;
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
};

// The path of the repository's sample project.
std::filesystem::path SampleSource(Sample sample = Sample::Imager);

}  // namespace e2e
