// Log lines per second from several threads. Every write runs the size and
// day checks; the size limit is small enough that parts rotate while the
// benchmark runs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "appbase/log/LogFile.h"
#include "support/TestSupport.h"

namespace {

std::unique_ptr<testing_support::TempDir> g_dir;
std::shared_ptr<CLogFile> g_log;
std::shared_ptr<LogSettingsValues> g_settings;

void BM_LogLines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_dir = std::make_unique<testing_support::TempDir>();
    g_settings = std::make_shared<LogSettingsValues>();
    g_settings->SetMaxLogSize(1 << 20);
    CLogFile::SetSettingsSource(g_settings);
    g_log = std::make_shared<CLogFile>(g_dir->path().string(), "Corvane", 2);
    CLogFile::SetMainLog(g_log);
  }
  int i = 0;
  for (auto _ : state)
    g_log->LogInfo("CSerialPort::InitPort() COM%d initialized, line %d.", state.thread_index(),
                   ++i);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["parts"] = static_cast<double>(g_log->GetLogFilePaths().size());
    CLogFile::SetMainLog(nullptr);
    g_log.reset();
    CLogFile::SetSettingsSource(nullptr);
    g_dir.reset();
  }
}
BENCHMARK(BM_LogLines)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
