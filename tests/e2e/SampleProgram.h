#pragma once
// What the whole program needs around it to run the sample project without
// hardware: a private settings store and data folders, the simulated Kestle
// imager on pseudo-terminals, the simulated Atik camera and a clock that
// runs the exposures faster. The settings make start-up load the sample
// without a splash screen.
#include <filesystem>
#include <memory>
#include <string>

#include "cameras/atik/ArtemisLibrary.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"

namespace sim {
class InstrumentSim;
}

namespace e2e {

class SampleProgram {
 public:
  // `calibration`: the stored settings enable calibration mode (it takes
  // the "calib" switch as well to be on).
  explicit SampleProgram(bool calibration = false);
  ~SampleProgram();

  const std::filesystem::path& Root() const { return m_env.root(); }
  std::filesystem::path Images() const { return Root() / "images"; }
  std::filesystem::path Project() const { return Root() / "Sample.crv"; }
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

 private:
  testing_support::ScopedEnvironment m_env;
  testing_support::FastClockScope m_fast{40.0};
  atik::ScopedArtemisLibrary m_library;
  std::unique_ptr<sim::InstrumentSim> m_instrument;
  std::string m_projectText;
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
};

// The path of the repository's sample project.
std::filesystem::path SampleSource();

}  // namespace e2e
