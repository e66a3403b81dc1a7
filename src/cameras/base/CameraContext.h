#pragma once
// What camera drivers need from the program around them: the scheduler's
// mode, the manual acquisition settings, the instrument's temperature
// controller, the program version, the log and the prompt. The application
// (a layer above the cameras) installs its implementation; tests install
// their own, so a driver runs without the application.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"

class CLogFile;
namespace platform {
class Prompt;
}

// The fields of the manual acquisition settings ("AcquireSettings") that
// drivers read, copied at the time of asking.
struct CAMERA_ACQUIRE_SETTINGS {
  std::string RootPath;
  std::string FilenameTemplate;
  int AcquisitionNumber = -1;  // -1 unless set
  BOOL OverwritePrompt = FALSE;
};

// How long a series waits for the saves of its frames before it reports
// done without them.
inline constexpr std::chrono::milliseconds kSaveThreadsWait{5000};

class CameraContext {
 public:
  virtual ~CameraContext() = default;
  // The scheduler runs the manual acquisition mode.
  virtual BOOL IsAcquireMode() = 0;
  // The program runs unattended (schedule or calibration mode): problems
  // are logged, never shown in a box that waits for an answer.
  virtual BOOL IsUnattended() = 0;
  virtual CAMERA_ACQUIRE_SETTINGS GetAcquireSettings() = 0;
  // The instrument has a filter temperature controller.
  virtual BOOL HasTempController() = 0;
  // The filter temperature last read by the instrument, degrees Celsius.
  virtual double GetLastTemperature() = 0;
  // The program's version text, as the "Version" tag of images carries it.
  virtual std::string GetProgramVersion() = 0;
  // The application log; may be null.
  virtual std::shared_ptr<CLogFile> GetLog() = 0;
  virtual platform::Prompt& GetPrompt() = 0;
  // A series' wait for its saves, on the program's clock.
  virtual std::chrono::milliseconds GetSaveWait() { return kSaveThreadsWait; }
  // A line for the window's status list: what the operator must see there,
  // not only in the log. Returns at once, from any thread.
  virtual void PostStatusLine(const std::string& line) {}
};

// The context until the application installs its own: manual and
// attended, the temperature controller of theInstrument, the program's
// version and the platform's prompt. Every value can be set (tests).
class CDefaultCameraContext : public CameraContext {
 public:
  CDefaultCameraContext();
  BOOL IsAcquireMode() override;
  BOOL IsUnattended() override;
  CAMERA_ACQUIRE_SETTINGS GetAcquireSettings() override;
  BOOL HasTempController() override;
  double GetLastTemperature() override;
  std::string GetProgramVersion() override;
  std::shared_ptr<CLogFile> GetLog() override;
  platform::Prompt& GetPrompt() override;
  std::chrono::milliseconds GetSaveWait() override;
  // Kept, for StatusLines.
  void PostStatusLine(const std::string& line) override;

  void SetAcquireMode(BOOL on);
  void SetUnattended(BOOL on);
  void SetAcquireSettings(const CAMERA_ACQUIRE_SETTINGS& settings);
  void SetTempController(BOOL present, double lastTemperature);
  void SetProgramVersion(const std::string& version);
  void SetLog(std::shared_ptr<CLogFile> log);
  // Null returns to the platform's prompt.
  void SetPrompt(std::shared_ptr<platform::Prompt> prompt);
  // Tests that run exposures on a fast clock lengthen the save wait: saving
  // is real work, which that clock does not speed up.
  void SetSaveWait(std::chrono::milliseconds wait);
  // The status lines posted so far, oldest first.
  std::vector<std::string> StatusLines() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// The program-wide context. Never null: without one installed it is a
// CDefaultCameraContext. Replaced contexts stay alive, because a save
// thread may still be using one.
std::shared_ptr<CameraContext> GetCameraContext();
std::shared_ptr<CameraContext> SetCameraContext(std::shared_ptr<CameraContext> context);

// Installs a context for the lifetime of a scope (tests).
class ScopedCameraContext {
 public:
  explicit ScopedCameraContext(std::shared_ptr<CameraContext> context)
      : m_previous(SetCameraContext(std::move(context))) {}
  ~ScopedCameraContext() { SetCameraContext(std::move(m_previous)); }
  ScopedCameraContext(const ScopedCameraContext&) = delete;
  ScopedCameraContext& operator=(const ScopedCameraContext&) = delete;

 private:
  std::shared_ptr<CameraContext> m_previous;
};
