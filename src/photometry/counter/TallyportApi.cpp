#include "photometry/counter/TallyportApi.h"

#include "platform/SharedLibrary.h"

#include "appbase/util/PathUtil.h"

namespace {

constexpr TallyportFunction kFunctions[] = {
    {1, "C8855Close"},        {2, "C8855CountStart"}, {3, "C8855CountStop"},  {4, "C8855MOpen"},
    {5, "C8855Open"},         {6, "C8855ReadData"},   {7, "C8855ReadId"},     {9, "C8855Reset"},
    {10, "C8855SetPmtPower"}, {11, "C8855Setup"},     {12, "C8855WritePort"},
};
static_assert(std::size(kFunctions) == static_cast<size_t>(TallyportFn::Count));

using CloseFn = int32_t(int64_t);
using CountStartFn = int32_t(int64_t, uint8_t);
using CountStopFn = int32_t(int64_t);
using MOpenFn = int32_t(uint8_t, int64_t*, int64_t*, int64_t*, int64_t*, int64_t*, int64_t*,
                        int64_t*, int64_t*, int64_t*, int64_t*, int64_t*, int64_t*, int64_t*,
                        int64_t*, int64_t*, int64_t*);
using OpenFn = int64_t();
using ReadDataFn = int32_t(int64_t, uint32_t*, uint8_t*);
using ReadIdFn = int32_t(int64_t, uint8_t*);
using ResetFn = int32_t(int64_t);
using SetPmtPowerFn = int32_t(int64_t, uint8_t);
using SetupFn = int32_t(int64_t, uint8_t, uint8_t, uint16_t);
using WritePortFn = int32_t(int64_t, uint8_t);

}  // namespace

TallyportFunction TallyportFunctionOf(TallyportFn fn) {
  const auto i = static_cast<size_t>(fn);
  return i < std::size(kFunctions) ? kFunctions[i] : TallyportFunction{0, ""};
}

CTallyportLibrary::CTallyportLibrary(std::filesystem::path file) : m_file(std::move(file)) {}

CTallyportLibrary::~CTallyportLibrary() = default;

bool CTallyportLibrary::Load() {
  std::lock_guard lock(m_lock);
  return LoadLocked();
}

bool CTallyportLibrary::LoadLocked() {
  if (!m_module) m_module = platform::SharedLibrary::Open(m_file.string());
  return m_module != nullptr;
}

bool CTallyportLibrary::HasFunction(TallyportFn fn) {
  return Bind(fn) != nullptr;
}

void* CTallyportLibrary::Bind(TallyportFn fn) {
  const auto i = static_cast<size_t>(fn);
  if (i >= m_functions.size()) return nullptr;
  std::lock_guard lock(m_lock);
  if (!LoadLocked()) return nullptr;
  if (!m_functions[i]) m_functions[i] = m_module->Symbol(kFunctions[i].name);
  return m_functions[i];
}

int32_t CTallyportLibrary::C8855Close(int64_t handle) {
  auto* f = BindAs<CloseFn>(TallyportFn::Close);
  return f ? f(handle) : 0;
}

int32_t CTallyportLibrary::C8855CountStart(int64_t handle, uint8_t startMode) {
  auto* f = BindAs<CountStartFn>(TallyportFn::CountStart);
  return f ? f(handle, startMode) : 0;
}

int32_t CTallyportLibrary::C8855CountStop(int64_t handle) {
  auto* f = BindAs<CountStopFn>(TallyportFn::CountStop);
  return f ? f(handle) : 0;
}

int32_t CTallyportLibrary::C8855MOpen(uint8_t count,
                                      std::array<int64_t, kTallyportSlots>& handles) {
  auto* f = BindAs<MOpenFn>(TallyportFn::MOpen);
  if (!f) {
    handles.fill(kNoCounterUnit);
    return 0;
  }
  auto& h = handles;
  return f(count, &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7], &h[8], &h[9], &h[10],
           &h[11], &h[12], &h[13], &h[14], &h[15]);
}

int64_t CTallyportLibrary::C8855Open() {
  auto* f = BindAs<OpenFn>(TallyportFn::Open);
  return f ? f() : kNoCounterUnit;
}

int32_t CTallyportLibrary::C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag) {
  auto* f = BindAs<ReadDataFn>(TallyportFn::ReadData);
  return f ? f(handle, counts, endFlag) : 0;
}

int32_t CTallyportLibrary::C8855ReadId(int64_t handle, uint8_t* identity) {
  auto* f = BindAs<ReadIdFn>(TallyportFn::ReadId);
  return f ? f(handle, identity) : 0;
}

int32_t CTallyportLibrary::C8855Reset(int64_t handle) {
  auto* f = BindAs<ResetFn>(TallyportFn::Reset);
  return f ? f(handle) : 0;
}

int32_t CTallyportLibrary::C8855SetPmtPower(int64_t handle, uint8_t on) {
  auto* f = BindAs<SetPmtPowerFn>(TallyportFn::SetPmtPower);
  return f ? f(handle, on) : 0;
}

int32_t CTallyportLibrary::C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode,
                                      uint16_t count) {
  auto* f = BindAs<SetupFn>(TallyportFn::Setup);
  return f ? f(handle, gateIndex, mode, count) : 0;
}

int32_t CTallyportLibrary::C8855WritePort(int64_t handle, uint8_t value) {
  auto* f = BindAs<WritePortFn>(TallyportFn::WritePort);
  return f ? f(handle, value) : 0;
}

std::filesystem::path DefaultTallyportFile() {
  return std::filesystem::path(GetProgramFolder()) / "libtallyport.so";
}

std::shared_ptr<ITallyport> GetTallyport() {
  static const std::shared_ptr<ITallyport> library =
      std::make_shared<CTallyportLibrary>(DefaultTallyportFile());
  return library;
}
