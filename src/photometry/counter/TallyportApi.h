#pragma once
// The photon-counter library Tallyport as the counter wrapper calls it: its
// eleven functions behind an interface, so that the wrapper runs on the real
// library (bound at run time) or on an in-process fake.
//
// Every function answers as the library does: 1 success, 0 failure; the
// opens answer a handle or -1. Nothing is thrown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

inline constexpr int64_t kNoCounterUnit = -1;
inline constexpr int kTallyportSlots = 16;

// The functions, in the order of their historic ordinals (there is no 8).
enum class TallyportFn {
  Close,
  CountStart,
  CountStop,
  MOpen,
  Open,
  ReadData,
  ReadId,
  Reset,
  SetPmtPower,
  Setup,
  WritePort,
  Count
};

struct TallyportFunction {
  int ordinal;
  const char* name;
};
// The exported name and the old ordinal of a function.
TallyportFunction TallyportFunctionOf(TallyportFn fn);

class ITallyport {
 public:
  virtual ~ITallyport() = default;

  virtual int32_t C8855Close(int64_t handle) = 0;
  virtual int32_t C8855CountStart(int64_t handle, uint8_t startMode) = 0;
  virtual int32_t C8855CountStop(int64_t handle) = 0;
  // Looks for up to 16 units; all 16 handles are written (-1 for none).
  virtual int32_t C8855MOpen(uint8_t count, std::array<int64_t, kTallyportSlots>& handles) = 0;
  virtual int64_t C8855Open() = 0;
  virtual int32_t C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) = 0;
  virtual int32_t C8855ReadId(int64_t handle, uint8_t* identity) = 0;
  virtual int32_t C8855Reset(int64_t handle) = 0;
  virtual int32_t C8855SetPmtPower(int64_t handle, uint8_t on) = 0;
  virtual int32_t C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode, uint16_t count) = 0;
  virtual int32_t C8855WritePort(int64_t handle, uint8_t value) = 0;

  // The library's unit table is one per process, and an open closes the
  // units it finds open. Wrappers therefore open and close under this lock
  // and count the units they hold, so that one wrapper never closes a unit
  // that another one holds.
  std::mutex& UnitLock() { return m_unitLock; }
  int& HeldUnits() { return m_heldUnits; }  // under UnitLock

 private:
  std::mutex m_unitLock;
  int m_heldUnits = 0;
};

// Tallyport itself, loaded with dlopen and bound with dlsym by name on the
// first call that needs it. A library that cannot be loaded is tried again
// on the next call; a loaded one stays loaded. Without the library or the
// function a call answers as if no unit had answered: C8855MOpen reports no
// unit (all handles -1), C8855Open -1, everything else 0.
// Thread-safe: the binding is taken under a lock; the calls themselves
// follow the library's rule of one thread at a time per unit.
namespace platform {
class SharedLibrary;
}

class CTallyportLibrary final : public ITallyport {
 public:
  explicit CTallyportLibrary(std::filesystem::path file);
  ~CTallyportLibrary() override;
  CTallyportLibrary(const CTallyportLibrary&) = delete;
  CTallyportLibrary& operator=(const CTallyportLibrary&) = delete;

  const std::filesystem::path& File() const { return m_file; }
  // Loads the library now if it is not loaded; true when it is.
  bool Load();
  // The function is exported by the loaded library.
  bool HasFunction(TallyportFn fn);

  int32_t C8855Close(int64_t handle) override;
  int32_t C8855CountStart(int64_t handle, uint8_t startMode) override;
  int32_t C8855CountStop(int64_t handle) override;
  int32_t C8855MOpen(uint8_t count, std::array<int64_t, kTallyportSlots>& handles) override;
  int64_t C8855Open() override;
  int32_t C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) override;
  int32_t C8855ReadId(int64_t handle, uint8_t* identity) override;
  int32_t C8855Reset(int64_t handle) override;
  int32_t C8855SetPmtPower(int64_t handle, uint8_t on) override;
  int32_t C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode, uint16_t count) override;
  int32_t C8855WritePort(int64_t handle, uint8_t value) override;

 private:
  bool LoadLocked();  // under m_lock
  void* Bind(TallyportFn fn);
  template <typename F>
  F* BindAs(TallyportFn fn) {
    return reinterpret_cast<F*>(Bind(fn));
  }

  const std::filesystem::path m_file;
  std::mutex m_lock;
  std::unique_ptr<platform::SharedLibrary> m_module;
  std::array<void*, static_cast<size_t>(TallyportFn::Count)> m_functions{};
};

// "libtallyport.so" in the folder of the running program.
std::filesystem::path DefaultTallyportFile();

// The process's library object (one unit table per process); created on
// first use.
std::shared_ptr<ITallyport> GetTallyport();
