/*
 * Drives a three-axis lens controller over a serial line by sending text commands and matching the
 * lines that come back. A typical call takes m_csController and goes through Command to
 * SendCommand, which blocks in Exchange; received characters go through ProcessChar to
 * ProcessString, which judges a line by the command in progress and leaves results in members for
 * the caller to copy. Locks nest in the order m_csController, m_csReceive, m_csCommand, and the
 * last two must be free while a reply is awaited. SetSettings and then OpenDevice come first: they
 * supply the port settings, command ending, stored values and calibration.
 */
#include "hardware/devices/ZoomLensController.h"

#include <cstdio>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "hardware/devices/DeviceText.h"
#include "platform/Clock.h"

namespace zlc {

namespace {
// Ties the leading number of a numbered line to the scan format for the whole line and the member
// that receives its value.
struct Numbered {
  int number;
  const char* format;
  int _ZLC_SYSTEM_VALUES::*field;
};
// Numbers without an entry here are skipped by ParseMemChkLine. The number is repeated in the
// format because the line is scanned again from its start.
const Numbered kNumbered[] = {
    {1, "1:init_z:%d", &_ZLC_SYSTEM_VALUES::ZoomInit},
    {2, "2:init_f:%d", &_ZLC_SYSTEM_VALUES::FocusInit},
    {3, "3:init_i:%d", &_ZLC_SYSTEM_VALUES::IrisInit},
    {4, "4:s_speed:%d", &_ZLC_SYSTEM_VALUES::MaxSpeed},
    {8, "8:z_incsp:%d", &_ZLC_SYSTEM_VALUES::ZoomInchingSpeed},
    {10, "10:f_incsp:%d", &_ZLC_SYSTEM_VALUES::FocusInchingSpeed},
    {12, "12:i_incsp:%d", &_ZLC_SYSTEM_VALUES::IrisInchingSpeed},
    {14, "14:s_zoomMin:%d", &_ZLC_SYSTEM_VALUES::ZoomMin},
    {16, "16:s_zoomMax:%d", &_ZLC_SYSTEM_VALUES::ZoomMax},
    {18, "18:s_focusMin:%d", &_ZLC_SYSTEM_VALUES::FocusMin},
    {20, "20:s_focusMax:%d", &_ZLC_SYSTEM_VALUES::FocusMax},
    {22, "22:s_irisMin:%d", &_ZLC_SYSTEM_VALUES::IrisMin},
    {24, "24:s_irisMax:%d", &_ZLC_SYSTEM_VALUES::IrisMax},
    {26, "26:zoom_a:%d", &_ZLC_SYSTEM_VALUES::ZoomA},
    {28, "28:zoom_b:%d", &_ZLC_SYSTEM_VALUES::ZoomB},
    {30, "30:focus_a:%d", &_ZLC_SYSTEM_VALUES::FocusA},
    {32, "32:focus_b:%d", &_ZLC_SYSTEM_VALUES::FocusB},
    {34, "34:iris_a:%d", &_ZLC_SYSTEM_VALUES::IrisA},
    {36, "36:iris_b:%d", &_ZLC_SYSTEM_VALUES::IrisB},
    {38, "38:i_tout:%d", &_ZLC_SYSTEM_VALUES::InitializationTimeout},
    {40, "40:m_tout:%d", &_ZLC_SYSTEM_VALUES::MoveTimeout},
    {42, "42:fcinit:%d", &_ZLC_SYSTEM_VALUES::FlyingMovement},
};

// Scans into a scratch array and stores only when every number was read.
template <size_t N>
void ScanAll(const std::string& line, const char* format,
             int _ZLC_SYSTEM_VALUES::*const (&fields)[N], _ZLC_SYSTEM_VALUES& v) {
  // Six slots cover the longest formats used here. A shorter format leaves the surplus pointers
  // unused, which sscanf permits, so N must not exceed six.
  int n[6] = {};
  int got = std::sscanf(line.c_str(), format, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
  // A short or foreign line gives a smaller count, or EOF for an empty one, and leaves v as it
  // was. "tout it:500" yields 1 where 2 are needed, so neither time-out changes.
  if (got != static_cast<int>(N)) return;
  for (size_t i = 0; i < N; ++i) v.*fields[i] = n[i];
}
}  // namespace

// Tries a line against the numbered form first, if bareMode is set, and then against the form
// chosen by its position. Both may run on one line, since a line of the wrong form simply fails to
// scan. Values from lines that do not scan keep their earlier contents.
bool ParseMemChkLine(const std::string& line, bool bareMode, int& counter, _ZLC_SYSTEM_VALUES& v) {
  using S = _ZLC_SYSTEM_VALUES;
  bool complete = false;
  if (bareMode) {
    int number = 0;
    // %d stops at the colon, so "10:f_incsp:25" gives number 10 here, and the format of that entry
    // then stores 25 in FocusInchingSpeed.
    if (std::sscanf(line.c_str(), "%d", &number) == 1) {
      for (const auto& entry : kNumbered) {
        if (entry.number != number) continue;
        int value = 0;
        if (std::sscanf(line.c_str(), entry.format, &value) == 1) v.*entry.field = value;
        // The number alone ends the block, even if the value behind it could not be read.
        if (number == 42) complete = true;
      }
    }
  }
  // The position alone selects the format, so counter must be 0 at the first line of a reply;
  // MemChk resets it for that reason.
  switch (counter) {
    case 0: {
      static int S::*const f[] = {&S::ZoomInit, &S::FocusInit, &S::IrisInit};
      ScanAll(line, "ini sts z:%d f:%d i:%d", f, v);
      break;
    }
    case 1: {
      static int S::*const f[] = {&S::MaxSpeed, &S::ZoomInchingSpeed, &S::FocusInchingSpeed,
                                  &S::IrisInchingSpeed};
      ScanAll(line, "spd mv:%d iZ:%d iF:%d iI:%d", f, v);
      break;
    }
    case 2: {
      static int S::*const f[] = {&S::ZoomMin,  &S::ZoomMax, &S::FocusMin,
                                  &S::FocusMax, &S::IrisMin, &S::IrisMax};
      ScanAll(line, "Lens prms z:%d,%d f:%d,%d i:%d,%d", f, v);
      break;
    }
    case 3: {
      static int S::*const f[] = {&S::ZoomA,  &S::ZoomB, &S::FocusA,
                                  &S::FocusB, &S::IrisA, &S::IrisB};
      ScanAll(line, "Lens intl prms z:%d,%d f:%d,%d i:%d,%d", f, v);
      break;
    }
    case 4: {
      static int S::*const f[] = {&S::InitializationTimeout, &S::MoveTimeout};
      ScanAll(line, "tout it:%d mv:%d", f, v);
      break;
    }
    case 5: {
      static int S::*const f[] = {&S::FlyingMovement};
      ScanAll(line, "fcinit:%d", f, v);
      break;
    }
    case 6:
      // Only the prefix counts; nothing is read from this line. When it fails to match, the
      // positional form cannot complete any more, because counter moves on past 6.
      complete = line.rfind("SysVal:", 0) == 0;
      break;
    default:
      break;
  }
  // Counts unreadable lines too, so one damaged line does not shift the formats of those after it.
  ++counter;
  return complete;
}

bool ParseFirmwareVersion(const std::string& line, std::string& version) {
  char word[32] = {};
  // The width of 31 leaves room for the terminating zero in word. %s stops at white space, so the
  // carriage return kept at the end of a line does not become part of the version.
  if (std::sscanf(line.c_str(), "FirmwareVersion:%31s", word) != 1) return false;
  version = word;
  return true;
}

}  // namespace zlc

namespace {
// Both bounds are included.
bool InRange(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}
}  // namespace

CZoomLensController::CZoomLensController(std::shared_ptr<CLogFile> log)
    : CSerialPort(std::move(log)) {
  // The object is port and device in one, so it attaches itself.
  AttachPort(*this);
}

CZoomLensController::~CZoomLensController() {
  UnInitPort();
}

// Stores the settings even when the calibration file cannot be used; the result tells only whether
// that file was opened and parsed. A file that does not open returns false without a log entry,
// one that does not parse is logged.
bool CZoomLensController::SetSettings(_ZLC_SETTINGS settings) {
  std::lock_guard lock(m_csController);
  // A reference to the stored settings, not a copy: the comparison has to come before the
  // assignment below, or no change would ever be seen. The compared values are the seven that
  // Configure sends.
  const _ZLC_SETTINGS& old = m_settings;
  // New values must reach the controller: the next Configure sends again.
  if (settings.MaxSpeed != old.MaxSpeed || settings.ZoomInchingSpeed != old.ZoomInchingSpeed ||
      settings.FocusInchingSpeed != old.FocusInchingSpeed ||
      settings.IrisInchingSpeed != old.IrisInchingSpeed ||
      settings.InitializationTimeout != old.InitializationTimeout ||
      settings.MoveTimeout != old.MoveTimeout || settings.FlyingMovement != old.FlyingMovement)
    m_bConfigured = false;
  m_settings = settings;
  SetCOMSettings(settings.COMSettings);
  if (!m_calFile.Open(settings.ZLCFile)) return false;
  bool valid = m_calFile.Parse();
  m_calFile.Close();
  if (!valid)
    if (auto log = GetLog())
      log->LogError(
          "CZoomLensController::SetSettings() Zoom lens controller calibration file is not "
          "valid.\n");
  return valid;
}

_ZLC_SETTINGS CZoomLensController::GetSettings() const {
  std::lock_guard lock(m_csController);
  return m_settings;
}

// Sends one command and, if asked, blocks until ProcessString completes the reply or the wait of
// m_nTimeout fails. The second parameter is ignored. With waitForReply false the result says only
// how the sending went, not that the controller obeyed.
bool CZoomLensController::SendCommand(const char* command, bool, bool waitForReply, int length) {
  {
    // The flag of an earlier move must not fail this command. The lock ends before Exchange,
    // because ProcessString needs it to deliver the answer.
    std::lock_guard lock(m_csCommand);
    m_bMoveError = false;
  }
  // A negative length means the text ends at its zero byte; OpenDevice passes 0 to send an empty
  // command.
  const std::string text = length < 0 ? std::string(command) : std::string(command, length);
  bool ok = Exchange("CZoomLensController", text.c_str(), static_cast<int>(text.size()),
                     m_bCRMode ? "\r" : "", waitForReply, std::chrono::milliseconds(m_nTimeout));
  if (!waitForReply) return ok;
  if (!ok) {
    if (!m_bQuiet)
      if (auto log = GetLog())
        log->LogError(
            "CZoomLensController::SendCommand() %s: Timed out waiting for response. Command = "
            "\"%s\", Timeout = %dms",
            PortText().c_str(), text.c_str(), m_nTimeout);
    return false;
  }
  std::lock_guard lock(m_csCommand);
  // "Error:timeout" does complete the reply, so a successful exchange can still be a failed move.
  return !m_bMoveError;
}

// Collects characters up to a line feed and passes on the line without it. Empty lines are
// dropped, but one holding just a carriage return is not empty and is processed.
void CZoomLensController::ProcessChar(char c) {
  std::lock_guard lock(m_csReceive);
  if (c == '\n') {
    // ProcessString takes m_csReceive again on this same thread, so that mutex has to be
    // recursive.
    if (!m_strReceiveBuffer.empty()) ProcessString();
    m_strReceiveBuffer.clear();
    return;
  }
  m_strReceiveBuffer.push_back(c);
}

// Decides from the command in progress whether a line finishes the reply, is rejected as damaged,
// or is passed over while the wait goes on. It must not take m_csController: the caller waiting
// for this answer holds that lock, and both would stand still until the time-out.
void CZoomLensController::ProcessString() {
  std::lock_guard receive(m_csReceive);
  std::lock_guard lock(m_csCommand);
  const std::string line = m_strReceiveBuffer;
  const std::string command = m_strLastCommand;
  auto log = GetLog();
  if (log && log->IsSuperDebugEnabled())
    log->LogSuperDebug(
        "CZoomLensController::ProcessString() Received response \"%s\" for command \"%s\".",
        LogSafeText(line).c_str(), LogSafeText(command).c_str());
  // A line nobody waits for is logged above at most and changes no result.
  if (!IsReplyAwaited()) return;
  auto complete = [&] {
    m_strLastCommand.clear();
    CompleteReply();
  };
  // A one-line answer that does not read as one was damaged on the line.
  // Initialisation is left to wait: other lines may come first.
  // The banner a controller repeats after power-up answers nothing.
  auto reject = [&] {
    if (line != "ZLC TESBIT\r") RejectReply("CZoomLensController");
  };
  // Shared by the move commands. `done` is the line that ends the move, `name` serves the log. The
  // comparison is exact, so any extra character makes a line differ.
  auto moveReply = [&](const char* done, const char* name) {
    if (line == done) {
      complete();
    } else if (line == "Error:timeout") {
      if (log)
        log->LogError("CZoomLensController::ProcessString() Timeout during %s command.", name);
      // Set before the reply is completed, since SendCommand looks at it once the wait is over.
      m_bMoveError = true;
      complete();
    } else if (line != "move_z;" && line != "move_f;" && line != "move_i;") {
      // No axis answers so: a damaged answer (the move goes to the same
      // place when sent again).
      reject();
    }
  };
  int a = 0, b = 0, c = 0;
  if (command.empty()) {
    // Answer to the empty probe of OpenDevice: any line completes it, but only the exact banner
    // counts as one. If no line comes, m_bBanner keeps the value of the previous open.
    m_bBanner = line == "ZLC TESBIT\r";
    complete();
  } else if (command == "frmver") {
    if (zlc::ParseFirmwareVersion(line, m_strFirmware))
      complete();
    else
      reject();
  } else if (command == "read_z" || command == "read_f" || command == "read_i" ||
             command == "readsz" || command == "readsf" || command == "readsi") {
    // The controller repeats the command before the value: for "read_z" the format becomes
    // "read_z,%d", and "read_z,512" stores 512. An answer to a different read does not match and
    // is rejected.
    const std::string format = command + ",%d";
    if (std::sscanf(line.c_str(), format.c_str(), &a) == 1) {
      m_nValue = a;
      complete();
    } else {
      reject();
    }
  } else if (command == "read_a" || command == "readsa") {
    const std::string format = command + ",%d,%d,%d";
    if (std::sscanf(line.c_str(), format.c_str(), &a, &b, &c) == 3) {
      // Stored only when all three numbers were read, so ReadThree cannot return a mix of old and
      // new.
      m_nValues = {a, b, c};
      complete();
    } else {
      reject();
    }
  } else if (command == "memchk") {
    // A reply of many lines: nothing is rejected here, and the wait goes on until the parser
    // reports the end of the block.
    if (zlc::ParseMemChkLine(line, !m_bCRMode, m_nMemChkLine, m_sysValues)) complete();
  } else if (StartsWith(command, "move_a")) {
    moveReply("move_z;", "move_a");
  } else if (StartsWith(command, "move_z")) {
    moveReply("move_z;", "move_z");
  } else if (StartsWith(command, "move_f")) {
    moveReply("move_f;", "move_f");
  } else if (StartsWith(command, "move_i")) {
    moveReply("move_i;", "move_i");
  } else if (command == "instop") {
    if (line == "instop;") complete();
  } else if (command == "init_a") {
    // The answer is accepted with or without a leading space.
    if (line == "init_a_done;" || line == " init_a_done;") complete();
  } else if (command == "init_z" || command == "init_f" || command == "init_i") {
    if (line == command + ";") complete();
  } else if (StartsWith(command, "movesp")) {
    if (std::sscanf(line.c_str(), "%d", &a) == 1) {
      m_nValue = a;
      complete();
    } else {
      reject();
    }
  } else if (StartsWith(command, "i_tout") || StartsWith(command, "m_tout") ||
             StartsWith(command, "fcinit")) {
    // The answer has a colon where the command has a comma: "i_tout,5000" gives the format
    // "i_tout:%d", which reads 5000 from "i_tout:5000".
    const std::string format = command.substr(0, 6) + ":%d";
    if (std::sscanf(line.c_str(), format.c_str(), &a) == 1) {
      m_nValue = a;
      complete();
    } else {
      reject();
    }
  } else if (log) {
    // Reached for a command that has no branch above. The line is logged and the reply is not
    // completed, so a new command that waits needs its own branch.
    log->LogWarning("CZoomLensController::ProcessString() Unknown response received: \"%s\"",
                    LogSafeText(line).c_str());
  }
}

// Monitoring stops before the port is closed under it.
void CZoomLensController::ClosePortQuietly() {
  StopMonitoring();
  UnInitPort();
}

// Asks for the stored values and lets ProcessString fill m_sysValues line by line. After a failure
// m_sysValues may hold new values beside earlier ones.
bool CZoomLensController::MemChk() {
  {
    // The comm thread advances this counter under the same lock. The lock has to be released
    // before sending, or no line of the answer could be processed.
    std::lock_guard lock(m_csReceive);
    m_nMemChkLine = 0;
  }
  m_nTimeout = 1500;
  return SendCommand("memchk", false, true);
}

// Opens the port, finds out which command ending the controller needs, reads its stored values and
// loads the calibration. A calibration file that opens but does not parse still counts as success;
// a failed memchk does not. `quiet` suppresses the error messages of this method and of the
// commands it sends.
bool CZoomLensController::OpenDevice(bool quiet) {
  std::lock_guard lock(m_csController);
  auto log = GetLog();
  if (!InitPortFromSettings()) {
    if (!quiet && log)
      log->LogError("CZoomLensController::OpenDevice() failed to initialize the COM port.");
    return false;
  }
  if (!StartMonitoring()) {
    // A failed open leaves nothing open, quiet or not.
    UnInitPort();
    if (!quiet && log)
      log->LogError("CZoomLensController::OpenDevice() Failed to StartMonitoring COM port.");
    return false;
  }
  // Silence is a valid answer to the probe, so its time-out must not be logged as an error.
  m_bQuiet = true;
  m_nTimeout = 2500;
  // The result is ignored on purpose: what counts is whether the banner was seen. This must come
  // before MemChk, whose command ending and line format both depend on m_bCRMode.
  SendCommand("", false, true, 0);
  m_bCRMode = !m_bBanner;
  m_bQuiet = quiet;
  bool ok = MemChk();
  m_bQuiet = false;
  if (!ok) {
    ClosePortQuietly();
    if (!quiet && log)
      log->LogError(
          "CZoomLensController::OpenDevice() Failed to get MemChk from zoom lens controller.");
    return false;
  }
  {
    std::lock_guard receive(m_csReceive);
    // Taken from the controller's own report, so axes that are already initialised need no new run
    // when the PC reconnects. One flag other than 1 is enough to require it.
    m_bInitialized =
        m_sysValues.ZoomInit == 1 && m_sysValues.FocusInit == 1 && m_sysValues.IrisInit == 1;
  }
  const std::string path = m_settings.ZLCFile;
  if (m_calFile.Open(path)) {
    bool parsed = m_calFile.Parse();
    m_calFile.Close();
    if (!parsed && !quiet && log)
      log->LogError(
          "CZoomLensController::OpenDevice() Failed parsing calibration file. File = \"%s\"",
          path.c_str());
    return true;
  }
  // A quiet open tests the connection, and the controller has answered by now, so a missing
  // calibration file does not make it fail. The port is closed all the same: true from a quiet
  // open does not promise an open port.
  if (quiet) {
    ClosePortQuietly();
    return true;
  }
  // Without its calibration the controller is not usable: nothing stays open.
  ClosePortQuietly();
  if (log)
    log->LogError(
        "CZoomLensController::OpenDevice() Failed opening calibration file. File = \"%s\"",
        path.c_str());
  return false;
}

bool CZoomLensController::CloseDevice() {
  std::lock_guard lock(m_csController);
  ClosePortQuietly();
  return true;
}

// Opens quietly and closes again, so a successful test leaves the port closed, even if it was open
// before.
bool CZoomLensController::TestConnection() {
  bool ok = OpenDevice(true);
  if (ok) CloseDevice();
  return ok;
}

bool CZoomLensController::TestCOMSettings(const _COM_SETTINGS& settings) {
  // The port's own settings are put back whether the test succeeds or not.
  _COM_SETTINGS kept = GetCOMSettings();
  SetCOMSettings(settings);
  bool ok = TestConnection();
  SetCOMSettings(kept);
  return ok;
}

bool CZoomLensController::Command(const std::string& command, bool wait, int timeoutMs) {
  // Recursive, so callers can hold the lock across this call and the copying of the result.
  std::lock_guard lock(m_csController);
  m_bQuiet = false;
  m_nTimeout = timeoutMs;
  return SendCommand(command.c_str(), false, wait);
}

// Unlike Command, lets the caller choose whether a time-out is logged.
bool CZoomLensController::SendRawCommand(const char* command, bool wait, int timeoutMs,
                                         bool quiet) {
  m_nTimeout = timeoutMs;
  m_bQuiet = quiet;
  return SendCommand(command, false, wait);
}

// Brings the controller in line with the settings by sending only the values that differ. It stops
// at the first failure and leaves m_bConfigured false, so the next call tries again. A setting
// outside the range of its setter fails here without being sent.
bool CZoomLensController::Configure(bool skipMemoryCheck) {
  std::lock_guard lock(m_csController);
  if (m_bConfigured) return true;
  auto log = GetLog();
  _ZLC_SYSTEM_VALUES current;
  {
    std::lock_guard receive(m_csReceive);
    // The values last reported serve as the basis if the check is skipped or fails.
    current = m_sysValues;
  }
  if (!skipMemoryCheck) {
    m_bQuiet = false;
    if (MemChk()) {
      std::lock_guard receive(m_csReceive);
      current = m_sysValues;
    }
  }
  const _ZLC_SETTINGS s = m_settings;
  auto fail = [&](const char* what) {
    if (log) log->LogError("CZoomLensController::Configure() Error setting %s.", what);
    return false;
  };
  if (s.MaxSpeed != current.MaxSpeed && !SetMaxSpeed(s.MaxSpeed)) return fail("max speed");
  if (s.ZoomInchingSpeed != current.ZoomInchingSpeed && !SetZoomInchingSpeed(s.ZoomInchingSpeed))
    return fail("zoom inching speed");
  if (s.FocusInchingSpeed != current.FocusInchingSpeed &&
      !SetFocusInchingSpeed(s.FocusInchingSpeed))
    return fail("focus inching speed");
  if (s.IrisInchingSpeed != current.IrisInchingSpeed && !SetIrisInchingSpeed(s.IrisInchingSpeed))
    return fail("iris inching speed");
  if (s.InitializationTimeout != current.InitializationTimeout &&
      !SetInitializationTimeout(s.InitializationTimeout))
    return fail("initialization timeout");
  if (s.MoveTimeout != current.MoveTimeout && !SetMoveTimeout(s.MoveTimeout))
    return fail("move timeout");
  if (s.FlyingMovement != current.FlyingMovement && !SetFlyingMovement(s.FlyingMovement))
    return fail("flying movement");
  m_bConfigured = true;
  return true;
}

// Initialises all axes unless that is already done; `force` runs it anyway. A failed run also
// clears an earlier success, and moves are then refused.
bool CZoomLensController::Initialize(bool force) {
  std::lock_guard lock(m_csController);
  if (!force && m_bInitialized) return true;
  // Waits up to 90 seconds for "init_a_done;", holding the controller lock throughout.
  m_bInitialized = Command("init_a", true, 90000);
  return m_bInitialized;
}

bool CZoomLensController::IsInitialized(bool quiet) {
  if (!m_bInitialized && !quiet)
    if (auto log = GetLog())
      log->LogError("CZoomLensController::IsInitialized() Zoom lens controller not initialized.");
  return m_bInitialized;
}

// Looks the field of view up in the calibration and moves the zoom there.
bool CZoomLensController::MoveToFoV(double fov) {
  int position;
  {
    std::lock_guard lock(m_csController);
    position = m_calFile.FindZoomPosition(fov);
  }
  // A lookup without a result gives -1, which this check refuses before anything is sent.
  if (!InRange(position, 0, 1000)) return false;
  return MoveZoom(position);
}

double CZoomLensController::GetCurrentFoV() {
  std::lock_guard lock(m_csController);
  // Based on the position MoveZoom recorded, not on a reading from the controller: 0 before the
  // first move, -1 after a failed one.
  return m_calFile.FindFoV(m_nCurrentZoom);
}

// Reads the calibration file again at each call, into the same m_calFile that MoveToFoV searches.
// A file that cannot be opened makes every value invalid.
bool CZoomLensController::IsValidFoV(double fov) {
  std::lock_guard lock(m_csController);
  const std::string path = m_settings.ZLCFile;
  if (!m_calFile.Open(path)) return false;
  bool parsed = m_calFile.Parse();
  m_calFile.Close();
  if (!parsed)
    if (auto log = GetLog())
      log->LogError(
          "CZoomLensController::OpenDevice() Failed parsing calibration file. File = \"%s\"",
          path.c_str());
  return m_calFile.FindZoomPosition(fov) != -1;
}

bool CZoomLensController::ReadSystemValues(_ZLC_SYSTEM_VALUES& values) {
  std::lock_guard lock(m_csController);
  m_bQuiet = false;
  bool ok = MemChk();
  std::lock_guard receive(m_csReceive);
  // Copied even when the check failed; the caller then gets the values known so far and false.
  values = m_sysValues;
  return ok;
}

bool CZoomLensController::GetFirmwareVersion(std::string& version) {
  std::lock_guard lock(m_csController);
  if (!Command("frmver", true, 1000)) return false;
  std::lock_guard receive(m_csReceive);
  version = m_strFirmware;
  return true;
}

// m_nValue is shared by several commands. Holding the controller lock from sending to copying
// keeps another thread's command from replacing it in between. On failure v is left alone.
bool CZoomLensController::ReadOne(const char* command, int& v) {
  std::lock_guard lock(m_csController);
  if (!Command(command, true, 1000)) return false;
  std::lock_guard receive(m_csReceive);
  v = m_nValue;
  return true;
}

// Works as ReadOne does, with the three values of m_nValues.
bool CZoomLensController::ReadThree(const char* command, int& a, int& b, int& c) {
  std::lock_guard lock(m_csController);
  if (!Command(command, true, 1000)) return false;
  std::lock_guard receive(m_csReceive);
  a = m_nValues[0];
  b = m_nValues[1];
  c = m_nValues[2];
  return true;
}

bool CZoomLensController::ReadZoom(int& v) {
  return ReadOne("read_z", v);
}
bool CZoomLensController::ReadFocus(int& v) {
  return ReadOne("read_f", v);
}
bool CZoomLensController::ReadIris(int& v) {
  return ReadOne("read_i", v);
}
bool CZoomLensController::ReadAll(int& z, int& f, int& i) {
  return ReadThree("read_a", z, f, i);
}
bool CZoomLensController::ReadSZ(int& v) {
  return ReadOne("readsz", v);
}
bool CZoomLensController::ReadSF(int& v) {
  return ReadOne("readsf", v);
}
bool CZoomLensController::ReadSI(int& v) {
  return ReadOne("readsi", v);
}
bool CZoomLensController::ReadSA(int& z, int& f, int& i) {
  return ReadThree("readsa", z, f, i);
}
// The single-axis runs do not touch m_bInitialized; OpenDevice and Initialize set it.
bool CZoomLensController::InitZoom() {
  return Command("init_z", true, 30000);
}
bool CZoomLensController::InitFocus() {
  return Command("init_f", true, 30000);
}
bool CZoomLensController::InitIris() {
  return Command("init_i", true, 30000);
}

// The inching commands are refused before initialisation and are not answered: true means sent,
// not moved.
bool CZoomLensController::InchZoomF() {
  return IsInitialized(false) && Command("inc_zf", false, 1000);
}
bool CZoomLensController::InchZoomR() {
  return IsInitialized(false) && Command("inc_zr", false, 1000);
}
bool CZoomLensController::InchFocusF() {
  return IsInitialized(false) && Command("inc_ff", false, 1000);
}
bool CZoomLensController::InchFocusR() {
  return IsInitialized(false) && Command("inc_fr", false, 1000);
}
bool CZoomLensController::InchIrisF() {
  return IsInitialized(false) && Command("inc_if", false, 1000);
}
bool CZoomLensController::InchIrisR() {
  return IsInitialized(false) && Command("inc_ir", false, 1000);
}
bool CZoomLensController::StopInching() {
  // Unlike the inching commands this one waits, so true means the controller confirmed with
  // "instop;".
  return IsInitialized(false) && Command("instop", true, 1000);
}

bool CZoomLensController::Move(const char* axis, int position, int timeoutMs) {
  char command[32];
  std::snprintf(command, sizeof command, "move_%s,%d", axis, position);
  return Command(command, true, timeoutMs);
}

// The PC waits longer than the controller, so that the controller's own "Error:timeout" can arrive
// first: a move time-out of 5000 ms gives a wait of 7000 ms.
static int MoveWait(int controllerTimeout) {
  return controllerTimeout + zlc::kMoveMarginMs;
}

bool CZoomLensController::MoveZoom(int position) {
  if (!InRange(position, 0, 1000)) return false;
  std::lock_guard lock(m_csController);
  if (!IsInitialized(false)) return false;
  bool ok = Move("z", position, MoveWait(m_sysValues.MoveTimeout));
  // After a failed move the axis may have stopped anywhere, so the position is marked unknown with
  // -1. Calls refused above leave the old value, since nothing was sent.
  m_nCurrentZoom = ok ? position : -1;
  return ok;
}

bool CZoomLensController::MoveFocus(int position) {
  if (!InRange(position, 0, 1000)) return false;
  std::lock_guard lock(m_csController);
  if (!IsInitialized(false)) return false;
  return Move("f", position, MoveWait(m_sysValues.MoveTimeout));
}

bool CZoomLensController::MoveIris(int position) {
  if (!InRange(position, 0, 1000)) return false;
  std::lock_guard lock(m_csController);
  if (!IsInitialized(false)) return false;
  return Move("i", position, MoveWait(m_sysValues.MoveTimeout));
}

bool CZoomLensController::MoveAll(int zoom, int focus, int iris) {
  if (!InRange(zoom, 0, 1000) || !InRange(focus, 0, 1000) || !InRange(iris, 0, 1000)) return false;
  std::lock_guard lock(m_csController);
  if (!IsInitialized(false)) return false;
  char command[48];
  std::snprintf(command, sizeof command, "move_a,%d,%d,%d", zoom, focus, iris);
  // Allows each of the three axes its full move time-out and adds the margin once: with 5000 ms
  // that makes 3 * 5000 + 2000 = 17000 ms.
  return Command(command, true, 3 * m_sysValues.MoveTimeout + zlc::kMoveMarginMs);
}

// Needs no lock of its own, as nothing is read back after Command returns.
bool CZoomLensController::SetMaxSpeed(int v) {
  if (!InRange(v, 1, 255)) return false;
  return Command("movesp," + std::to_string(v), true, 1000);
}

// All three are checked before sending, so one bad value changes none. No reply is awaited.
bool CZoomLensController::SetInchingSpeeds(int z, int f, int i) {
  if (!InRange(z, 1, 255) || !InRange(f, 1, 255) || !InRange(i, 1, 255)) return false;
  char command[48];
  std::snprintf(command, sizeof command, "incsp,%d,%d,%d", z, f, i);
  return Command(command, false, 1000);
}

namespace {
// Time given to the controller after an inching speed command, for which no reply is awaited.
constexpr auto kInchingPause = std::chrono::milliseconds(500);
}

bool CZoomLensController::SetZoomInchingSpeed(int v) {
  if (!InRange(v, 1, 255)) return false;
  std::lock_guard lock(m_csController);
  bool ok = Command("s_incz," + std::to_string(v), false, 1000);
  // Sleeps with the controller lock held, so commands from other threads that take it are kept
  // back as well. The pause follows a failed send too.
  platform::GetClock().Sleep(kInchingPause);
  return ok;
}

bool CZoomLensController::SetFocusInchingSpeed(int v) {
  if (!InRange(v, 1, 255)) return false;
  std::lock_guard lock(m_csController);
  bool ok = Command("s_incf," + std::to_string(v), false, 1000);
  platform::GetClock().Sleep(kInchingPause);
  return ok;
}

bool CZoomLensController::SetIrisInchingSpeed(int v) {
  if (!InRange(v, 1, 255)) return false;
  std::lock_guard lock(m_csController);
  bool ok = Command("s_inci," + std::to_string(v), false, 1000);
  platform::GetClock().Sleep(kInchingPause);
  return ok;
}

bool CZoomLensController::SetInitializationTimeout(int v) {
  if (!InRange(v, 100, 20000)) return false;
  std::lock_guard lock(m_csController);
  if (!Command("i_tout," + std::to_string(v), true, 1000)) return false;
  std::lock_guard receive(m_csReceive);
  // Keeps the copy in step with the controller, so that a later Configure without a memory check
  // does not send the same value again.
  m_sysValues.InitializationTimeout = v;
  return true;
}

bool CZoomLensController::SetMoveTimeout(int v) {
  if (!InRange(v, 100, 20000)) return false;
  std::lock_guard lock(m_csController);
  if (!Command("m_tout," + std::to_string(v), true, 1000)) return false;
  std::lock_guard receive(m_csReceive);
  // The move methods derive their wait from this value. Going from 5000 to 8000 ms without
  // updating it would end the PC's wait at 7000 ms, before the controller gives up.
  m_sysValues.MoveTimeout = v;
  return true;
}

bool CZoomLensController::SetFlyingMovement(int v) {
  // The value is sent without a range check.
  return Command("fcinit," + std::to_string(v), true, 1000);
}
