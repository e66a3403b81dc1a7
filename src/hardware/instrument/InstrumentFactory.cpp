/*
 * Turns an instrument type and wheel version into a kind, and runs the maker registered for that
 * kind. Registration and lookup share one table behind a mutex, so makers may be added or removed
 * while other threads build instruments. A kind has to be registered before MakeInstrument is
 * asked for it, or the caller gets the instrument without devices.
 */
#include "hardware/instrument/InstrumentFactory.h"

#include <map>
#include <mutex>

#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

struct Makers {
  std::mutex lock;
  std::map<InstrumentKind, InstrumentMaker> table;
};

Makers& TheMakers() {
  static Makers makers;
  return makers;
}

}  // namespace

std::optional<InstrumentKind> InstrumentKindFor(int type, int version) {
  switch (type) {
    case TYPE_UNKNOWN:
    case TYPE_SINGLE:
      return InstrumentKind::ShutterBox;
    case TYPE_MULTI:
      return version == FW_KESTLE ? InstrumentKind::KestleFilterwheel : InstrumentKind::FilterWheel;
    default:
      return std::nullopt;
  }
}

void RegisterInstrumentKind(InstrumentKind kind, InstrumentMaker maker) {
  auto& m = TheMakers();
  std::lock_guard guard(m.lock);
  if (maker)
    m.table[kind] = std::move(maker);
  else
    m.table.erase(kind);
}

void UnregisterInstrumentKind(InstrumentKind kind) {
  RegisterInstrumentKind(kind, nullptr);
}

bool IsInstrumentKindRegistered(InstrumentKind kind) {
  auto& m = TheMakers();
  std::lock_guard guard(m.lock);
  return m.table.count(kind) != 0;
}

std::shared_ptr<CInstrumentBase> MakeInstrument(int type, int version,
                                                std::shared_ptr<CLogFile> log) {
  auto kind = InstrumentKindFor(type, version);
  if (!kind) return nullptr;
  // The maker is copied under the lock and called after it is released, so a maker that itself
  // uses this table does not block on the non-recursive mutex.
  InstrumentMaker maker;
  {
    auto& m = TheMakers();
    std::lock_guard guard(m.lock);
    auto it = m.table.find(*kind);
    if (it != m.table.end()) maker = it->second;
  }
  if (maker) return maker(std::move(log));
  return std::make_shared<CDevicelessInstrument>(std::move(log));
}
