#include "support/TestSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

ScopedResourceLimit::ScopedResourceLimit(int resource, unsigned long soft) : m_resource(resource) {
  struct rlimit limit;
  getrlimit(resource, &limit);
  m_oldSoft = limit.rlim_cur;
  limit.rlim_cur = soft;
  if (setrlimit(resource, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedResourceLimit::~ScopedResourceLimit() {
  struct rlimit limit;
  getrlimit(m_resource, &limit);
  limit.rlim_cur = m_oldSoft;
  setrlimit(m_resource, &limit);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long bytes)
    : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)),
      m_limit(std::make_unique<ScopedResourceLimit>(RLIMIT_FSIZE, bytes)) {}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  m_limit.reset();
  std::signal(SIGXFSZ, m_oldHandler);
}

size_t OpenDescriptorCount() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n > 0 ? n - 1 : 0;  // less the iterator's own
}

ScopedDescriptorLimit::ScopedDescriptorLimit(unsigned long limit)
    : ScopedResourceLimit(RLIMIT_NOFILE, limit) {}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(m_path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_path, ec);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& file, const std::string& data) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << data;
}

static bool SaveEnv(const char* name, std::string& into) {
  const char* v = std::getenv(name);
  if (v) into = v;
  return v != nullptr;
}

static void RestoreEnv(const char* name, bool had, const std::string& value) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnvironment::ScopedEnvironment() {
  m_hadData = SaveEnv("XDG_DATA_HOME", m_oldData);
  m_hadConfig = SaveEnv("XDG_CONFIG_HOME", m_oldConfig);
  setenv("XDG_DATA_HOME", (m_dir.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1);
  m_oldSettings = platform::Settings::SetInstancePath(m_dir.path() / "settings.xml");
  m_prompt = std::make_shared<platform::ScriptedPrompt>();
  m_oldPrompt = platform::SetPrompt(m_prompt);
}

ScopedEnvironment::~ScopedEnvironment() {
  platform::SetPrompt(m_oldPrompt);
  platform::Settings::SetInstancePath(m_oldSettings);
  RestoreEnv("XDG_DATA_HOME", m_hadData, m_oldData);
  RestoreEnv("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
}

bool RecordingMessageTarget::Post(platform::Message message) {
  // Handled at once, as a window does: freeing it lets a live display go on.
  if (message.id == platform::WM_IMAGE_SHOWN) return true;
  {
    std::lock_guard lock(m_lock);
    m_messages.push_back(std::move(message));
  }
  m_cv.notify_all();
  return true;
}

intptr_t RecordingMessageTarget::Send(platform::Message message) {
  Post(std::move(message));
  return sendResult;
}

std::vector<platform::Message> RecordingMessageTarget::Take() {
  std::lock_guard lock(m_lock);
  return std::move(m_messages);
}

size_t RecordingMessageTarget::Count(unsigned id) {
  std::lock_guard lock(m_lock);
  size_t n = 0;
  for (auto& m : m_messages) n += m.id == id;
  return n;
}

bool RecordingMessageTarget::WaitFor(unsigned id, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (auto& m : m_messages) n += m.id == id;
    return n >= count;
  });
}

namespace {
// googletest's own form: an AssertionException is taken as a failure that
// was reported already.
class FatalFailureEndsTheTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.fatally_failed() && std::this_thread::get_id() == m_testThread &&
        std::uncaught_exceptions() == 0)
      throw ::testing::AssertionException(result);
  }

 private:
  const std::thread::id m_testThread = std::this_thread::get_id();
};
}  // namespace

void EndTheTestAtAFatalFailure() {
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FatalFailureEndsTheTest);
    return true;
  }();
  (void)installed;
}

}  // namespace testing_support
