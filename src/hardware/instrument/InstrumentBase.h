#pragma once
// The abstract instrument: the one object through which the rest of the
// program changes filters, works the shutter, reads the filter temperature,
// connects the instrument's serial devices and reaches the camera.
#include <atomic>
#include <memory>
#include <mutex>

#include "hardware/instrument/InstrumentSettings.h"

class CCameraBase;
class CLogFile;

// A shared pointer that one thread replaces while others take copies of it.
// (A lock rather than std::atomic<std::shared_ptr>, which the thread
// sanitizer of this tool chain cannot follow.) The object that is replaced
// is released outside the lock, so its destructor may take its time.
template <typename T>
class CSharedSlot {
 public:
  std::shared_ptr<T> Get() const {
    std::lock_guard guard(m_lock);
    return m_ptr;
  }
  void Set(std::shared_ptr<T> ptr) {
    {
      std::lock_guard guard(m_lock);
      m_ptr.swap(ptr);
    }
    ptr.reset();
  }

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<T> m_ptr;
};
class XmlDocument;
namespace platform {
class Event;
}

class CInstrumentBase {
 public:
  explicit CInstrumentBase(std::shared_ptr<CLogFile> log);
  virtual ~CInstrumentBase();
  CInstrumentBase(const CInstrumentBase&) = delete;
  CInstrumentBase& operator=(const CInstrumentBase&) = delete;

  virtual bool TestInstrumentCOMSettings(_COM_SETTINGS settings) = 0;
  virtual bool TestTempControllerCOMSettings(_COM_SETTINGS settings) = 0;
  virtual void SetInstrumentCOMSettings(_COM_SETTINGS settings) = 0;
  virtual void SetTempControllerCOMSettings(_COM_SETTINGS settings) = 0;
  // Homes the wheel: at once (wait), or on a worker that sets done or failed.
  virtual bool Reset(bool wait, bool async, platform::Event* done, platform::Event* failed) = 0;
  virtual bool GetInstrumentReport(_INSTRUMENT_INFO& report) = 0;
  virtual bool SetInstrumentReport(_INSTRUMENT_INFO report) = 0;
  virtual bool GetShutterState(int* state) = 0;  // 0 closed, 1 open
  virtual bool SetShutterState(int state) = 0;
  virtual bool ChangeFilter(int position) = 0;  // 1-based
  virtual bool GetCurrentFilter(int* position) = 0;
  virtual bool GetCurrentTemperature(double* celsius) = 0;
  virtual double GetLastTemperature() = 0;  // -9999 when there is none
  virtual bool GetTemperatureSetpoint(double* celsius) = 0;
  virtual bool SetTemperatureSetpoint(double celsius) = 0;
  virtual bool GetLightSensorState(int* state) = 0;
  virtual bool Connect() = 0;
  virtual bool ConfigureTemperatureControl() = 0;
  virtual bool Disconnect() = 0;

  // The owned driver, or null. Held by the caller's copy, so a driver that
  // SetCameraType replaces meanwhile stays alive until the caller lets go.
  std::shared_ptr<CCameraBase> GetCamera() const;
  int GetCameraType() const;
  // Replaces the driver (always, also for the same id) by a new one of the
  // type with its default settings; an id without a driver leaves none.
  void SetCameraType(int cameraType);

  int GetModel() const;
  _INSTRUMENT_SETTINGS GetInstrumentSettings() const;
  bool SetInstrumentSettings(const _INSTRUMENT_SETTINGS& settings);

  bool HasFilterWheel() const;
  bool IsConfigured() const;
  bool HasShutterDevice() const;
  bool HasShutter(bool checkCamera) const;
  bool HasTempController() const;
  bool AreSettingsValid() const;
  bool IsConnected() const { return m_bConnected.load(); }

  // The "InstrumentSettings" element of the project file.
  void SerializeXML(XmlDocument& doc, bool save);

 protected:
  // The kinds read the record through this copy when they connect.
  _INSTRUMENT_SETTINGS Settings() const { return GetInstrumentSettings(); }
  void SetConnected(bool connected) { m_bConnected = connected; }
  const std::shared_ptr<CLogFile>& Log() const { return m_pLog; }

 private:
  void SaveSection(XmlDocument& doc);
  void LoadSection(XmlDocument& doc);

  // Polling threads copy the record while the user interface replaces it.
  mutable std::mutex m_settingsLock;
  _INSTRUMENT_SETTINGS m_settings;
  _INSTRUMENT_INFO m_report;
  std::atomic<bool> m_bConnected{false};
  std::shared_ptr<CLogFile> m_pLog;
  CSharedSlot<CCameraBase> m_pCamera;
  std::atomic<int> m_cameraType{0};
};

// The program's instrument. Readers take a copy of the pointer, so the
// instrument factory can replace it while polling threads still use the old
// one: the old instrument goes when its last reader lets go.
class CInstrumentHolder {
 public:
  std::shared_ptr<CInstrumentBase> Get() const { return m_instrument.Get(); }
  void Set(std::shared_ptr<CInstrumentBase> instrument) { m_instrument.Set(std::move(instrument)); }
  void Reset() { Set(nullptr); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  CSharedSlot<CInstrumentBase> m_instrument;
};

extern CInstrumentHolder theInstrument;
