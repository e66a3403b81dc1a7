// Sun and moon elevation per call. "Cached": the same instant again, as the
// view's panel asks several times a second; every last-input cache hits.
// "Uncached": a new instant every call (one second later), so the caches
// keyed by the day number miss, as for the schedule and engineering
// threads. The Threads(3) runs show what the caches' locks cost when the
// three callers of the program ask at once.
#include <benchmark/benchmark.h>

#include "scheduler/ephemeris/Ephemeris.h"
#include "scheduler/schedule/SiteParameters.h"

namespace {

CSiteParameters Site(double latitude) {
  CSiteParameters s;
  s.SetParameters("S", "I", latitude, 13.4, 100.0, 1013.25, 10.0, 0, 0, 0, TRUE, TRUE);
  return s;
}

void SunCached(benchmark::State& state) {
  auto site = Site(52.0);
  CEphemeris e(&site);
  for (auto _ : state) benchmark::DoNotOptimize(e.SunElevation(2024, 3, 20, 12, 0, 0));
}

void MoonCached(benchmark::State& state) {
  auto site = Site(52.0);
  CEphemeris e(&site);
  double phase = 0.0;
  for (auto _ : state) benchmark::DoNotOptimize(e.MoonElevation(2024, 3, 20, 12, 0, 0, phase));
}

void SunUncached(benchmark::State& state) {
  // Each thread its own site and hour, so no thread finds another's entry.
  auto site = Site(52.0 - 10.0 * state.thread_index());
  CEphemeris e(&site);
  int second = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        e.SunElevation(2024, 3, 20, state.thread_index(), second / 60 % 60, second % 60));
    ++second;
  }
}

void MoonUncached(benchmark::State& state) {
  auto site = Site(52.0 - 10.0 * state.thread_index());
  CEphemeris e(&site);
  double phase = 0.0;
  int second = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        e.MoonElevation(2024, 3, 20, state.thread_index(), second / 60 % 60, second % 60, phase));
    ++second;
  }
}

}  // namespace

BENCHMARK(SunCached);
BENCHMARK(MoonCached);
BENCHMARK(SunUncached);
BENCHMARK(MoonUncached);
BENCHMARK(SunCached)->Threads(3);
BENCHMARK(MoonCached)->Threads(3);
BENCHMARK(SunUncached)->Threads(3);
BENCHMARK(MoonUncached)->Threads(3);
BENCHMARK_MAIN();
