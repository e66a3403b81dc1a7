#pragma once
// The instrument kinds and the table that makes them. Each kind registers
// its maker once at start-up (the program calls RegisterInstrumentKinds(),
// src/app/CameraDrivers.cpp, which lists one line per kind):
//
//   RegisterInstrumentKind(InstrumentKind::ShutterBox, [](std::shared_ptr<CLogFile> log) {
//     return std::make_shared<CShutterBox>(std::move(log));
//   });
#include <functional>
#include <memory>
#include <optional>

#include "hardware/instrument/InstrumentBase.h"

enum class InstrumentKind { ShutterBox, FilterWheel, KestleFilterwheel };

// The kind an instrument type and filter-wheel version ask for: types 0 and
// 1 a shutter box, type 2 with version 3 ("kestle") a Kestle wheel, type 2
// otherwise a filter wheel; any other type no instrument.
std::optional<InstrumentKind> InstrumentKindFor(int type, int version);

using InstrumentMaker = std::function<std::shared_ptr<CInstrumentBase>(std::shared_ptr<CLogFile>)>;
void RegisterInstrumentKind(InstrumentKind kind, InstrumentMaker maker);
void UnregisterInstrumentKind(InstrumentKind kind);
bool IsInstrumentKindRegistered(InstrumentKind kind);

// A new instrument of the kind the type and version ask for, or null for a
// type without a kind. A kind that has no maker yet gets an instrument
// without devices, which keeps the project's settings.
std::shared_ptr<CInstrumentBase> MakeInstrument(int type, int version,
                                                std::shared_ptr<CLogFile> log);
