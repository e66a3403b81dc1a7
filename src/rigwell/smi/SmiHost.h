#pragma once
// The SmartMotor interface library as the program updater uses it: a host
// object that finds the motors on a port and hands out one object per motor,
// which saves and replaces the motor's program. There is no such library on
// this platform; these interfaces hold exactly the operations the updater
// calls, each with the position it has in the library's method tables.
// Every call answers a result code; a failing code comes with a description
// that the host keeps until its next call.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace smi {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline bool Failed(HRESULT hr) {
  return hr < 0;
}

// Class and interface identifiers of the library.
inline constexpr const char* kClsidSMIHost = "{BC26FBBA-00E1-11D4-B5D0-00600831E1F3}";
inline constexpr const char* kIidHost = "{BC26FBB8-00E1-11D4-B5D0-00600831E1F3}";
inline constexpr const char* kIidISMICMotion = "{BC26FBB9-00E1-11D4-B5D0-00600831E1F3}";
inline constexpr const char* kIidISMIPath = "{B998E60D-DB45-4B64-A149-CC7BD21311DE}";
inline constexpr const char* kIidMotor = "{0FBA614D-B688-4D74-9D8A-E592DA3F65D3}";

// The message number the host's notifications are sent with (WM_USER+100).
inline constexpr unsigned kNotifyMessage = 0x464;

// Notification codes; each comes with one value.
enum NotifyCode {
  NOTIFY_DOWNLOAD = 1,  // value: the total of the download phase
  NOTIFY_PROGRESS = 2,  // value: how much of the phase's total is done
  NOTIFY_FINISHED = 3,  // the phase has ended
  NOTIFY_BACKUP = 4,    // value: the total of the backup phase
  NOTIFY_ADDRESSING = 5,
  NOTIFY_DETECTING = 6,
  NOTIFY_RESOLVING = 7,
  NOTIFY_MOTOR_INFO = 8,
};

// Called on the caller's thread while a host or motor call runs, with the
// message number, the code and the value.
using NotifySink = std::function<void(unsigned message, int code, long value)>;

// The motor interface.
class IMotor {
 public:
  virtual ~IMotor() = default;
  // Method 29: saves the motor's present program into the file.
  virtual HRESULT UploadProgram(const std::string& backupPath) = 0;
  // Method 28: downloads the compiled program file into the motor.
  virtual HRESULT DownloadProgram(const std::string& programPath, int flag, int16_t* result) = 0;
};

// The host interface.
class IHost {
 public:
  virtual ~IHost() = default;
  // Whether the object also answers to the interface (ISMICMotion, ISMIPath).
  virtual bool QueryInterface(const std::string& iid) = 0;
  // Method 42: where the notifications go.
  virtual HRESULT SetNotify(NotifySink sink, unsigned message) = 0;
  // Method 7: the port, by its name ("Com3").
  virtual HRESULT SetPort(const std::string& name) = 0;
  // Method 26.
  virtual HRESULT SetBaudRate(int baud) = 0;
  // Method 17: the motor search.
  virtual HRESULT DetectMotors(int* found) = 0;
  // Method 20: motor addressing.
  virtual HRESULT AddressMotors(int flags) = 0;
  // Method 33: the motor at the address.
  virtual HRESULT GetMotor(int address, std::shared_ptr<IMotor>* motor) = 0;
  // The description of the last failure; empty when the host set none.
  virtual std::string ErrorDescription() = 0;
};

// Creates host objects; null when the library is not there.
class IHostFactory {
 public:
  virtual ~IHostFactory() = default;
  virtual std::shared_ptr<IHost> CreateHost() = 0;
};

// The library the program uses; none until one is installed.
inline std::shared_ptr<IHostFactory>& HostFactorySlot() {
  static std::shared_ptr<IHostFactory> factory;
  return factory;
}
inline std::mutex& HostFactoryLock() {
  static std::mutex lock;
  return lock;
}
inline std::shared_ptr<IHostFactory> GetHostFactory() {
  std::lock_guard lock(HostFactoryLock());
  return HostFactorySlot();
}
inline std::shared_ptr<IHostFactory> SetHostFactory(std::shared_ptr<IHostFactory> factory) {
  std::lock_guard lock(HostFactoryLock());
  HostFactorySlot().swap(factory);
  return factory;
}

}  // namespace smi
