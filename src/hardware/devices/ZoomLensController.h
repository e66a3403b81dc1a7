#pragma once
// The Pellor-VF's zoom lens controller: three axes (zoom, focus, iris), each
// positioned from 0 to 1000, over a text protocol. Commands go out bare (a
// controller that announces itself with "ZLC TESBIT") or with a carriage
// return (one that stays silent); answers are lines ended by a line feed,
// a carriage return before it staying in the line.
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/devices/ZlcCalFile.h"
#include "hardware/instrument/InstrumentSettings.h"
#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"

// The controller's stored values as "memchk" reports them.
struct _ZLC_SYSTEM_VALUES {
  int ZoomInit = 0, FocusInit = 0, IrisInit = 0;
  int MaxSpeed = 0;
  int ZoomInchingSpeed = 0, IrisInchingSpeed = 0, FocusInchingSpeed = 0;
  int ZoomMin = 0, ZoomMax = 0, FocusMin = 0, FocusMax = 0, IrisMin = 0, IrisMax = 0;
  int ZoomA = 0, ZoomB = 0, FocusA = 0, FocusB = 0, IrisA = 0, IrisB = 0;
  int InitializationTimeout = 0;
  int MoveTimeout = 0;
  int FlyingMovement = 0;
};

namespace zlc {
// One line of a "memchk" reply; `counter` counts the lines from 0. In bare
// mode the numbered form ("1:init_z:%d" ... "42:fcinit:%d", 42 ends it),
// in both modes the seven-line form (the seventh begins "SysVal:"). True
// when the block is complete.
bool ParseMemChkLine(const std::string& line, bool bareMode, int& counter, _ZLC_SYSTEM_VALUES& v);
// The firmware word of "FirmwareVersion:%s" (at most 31 characters).
bool ParseFirmwareVersion(const std::string& line, std::string& version);
// What the PC waits for a move beyond the controller's own move time-out,
// so that a move the controller ends near its limit is not taken as lost.
inline constexpr int kMoveMarginMs = 2000;
}  // namespace zlc

class CZoomLensController : public CSerialPort, public CSerialDevice {
 public:
  explicit CZoomLensController(std::shared_ptr<CLogFile> log = nullptr);
  ~CZoomLensController() override;

  bool SetSettings(_ZLC_SETTINGS settings);
  _ZLC_SETTINGS GetSettings() const;

  bool OpenDevice(bool quiet);
  bool OpenDevice() override { return OpenDevice(false); }
  bool CloseDevice() override;
  virtual bool TestConnection();
  bool TestCOMSettings(const _COM_SETTINGS& settings) override;

  bool Configure(bool skipMemoryCheck);
  bool IsConfigured() const { return m_bConfigured; }
  bool Initialize(bool force);
  bool IsInitialized(bool quiet);

  bool MoveToFoV(double fov);
  double GetCurrentFoV();
  bool IsValidFoV(double fov);
  int GetCurrentZoomPosition() const { return m_nCurrentZoom; }

  bool ReadSystemValues(_ZLC_SYSTEM_VALUES& values);
  bool SendRawCommand(const char* command, bool wait, int timeoutMs, bool quiet);

  bool GetFirmwareVersion(std::string& version);
  bool ReadZoom(int& v);
  bool ReadFocus(int& v);
  bool ReadIris(int& v);
  bool ReadAll(int& zoom, int& focus, int& iris);
  bool ReadSZ(int& v);
  bool ReadSF(int& v);
  bool ReadSI(int& v);
  bool ReadSA(int& zoom, int& focus, int& iris);
  bool InitZoom();
  bool InitFocus();
  bool InitIris();
  bool InchZoomF();
  bool InchZoomR();
  bool InchFocusF();
  bool InchFocusR();
  bool InchIrisF();
  bool InchIrisR();
  bool StopInching();
  bool MoveZoom(int position);
  bool MoveFocus(int position);
  bool MoveIris(int position);
  bool MoveAll(int zoom, int focus, int iris);
  bool SetMaxSpeed(int v);
  bool SetInchingSpeeds(int zoom, int focus, int iris);
  bool SetZoomInchingSpeed(int v);
  bool SetFocusInchingSpeed(int v);
  bool SetIrisInchingSpeed(int v);
  bool SetInitializationTimeout(int v);
  bool SetMoveTimeout(int v);
  bool SetFlyingMovement(int v);

  bool IsCRMode() const { return m_bCRMode; }
  bool HasBanner() const { return m_bBanner; }

  void ProcessString() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  void ProcessChar(char c) override;

 private:
  // One command under the controller lock with the quiet flag cleared.
  bool Command(const std::string& command, bool wait, int timeoutMs);
  bool ReadOne(const char* command, int& v);
  bool ReadThree(const char* command, int& a, int& b, int& c);
  bool Move(const char* axis, int position, int timeoutMs);
  bool MemChk();
  void ClosePortQuietly();
  bool LoadCalibrationFile(bool quiet, bool& opened);

  mutable std::recursive_mutex m_csController;
  int m_nTimeout = 1000;
  bool m_bQuiet = false;
  bool m_bMoveError = false;  // under m_csCommand
  // Kept between opens; read on the comm thread.
  std::atomic<bool> m_bCRMode{false};
  std::atomic<bool> m_bBanner{false};
  int m_nValue = 0;
  std::array<int, 3> m_nValues{};
  std::string m_strFirmware;
  _ZLC_SYSTEM_VALUES m_sysValues;
  int m_nMemChkLine = 0;
  std::atomic<bool> m_bInitialized{false};
  std::atomic<bool> m_bConfigured{false};
  _ZLC_SETTINGS m_settings;
  std::atomic<int> m_nCurrentZoom{0};
  CZlcCalFile m_calFile;
};
