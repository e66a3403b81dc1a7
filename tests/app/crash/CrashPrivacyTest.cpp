// What a crash report lets out: no password or report in clear text to
// another machine, no user-info of an address in a log or the report's
// settings; the reports folder and the reporter's account are the user's
// alone, and no link leads the account elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LoopbackHttpServer.h"
#include "LoopbackSmtpServer.h"
#include "app/crash/CrashFiles.h"
#include "app/crash/reporter/Delivery.h"
#include "app/crash/reporter/ReportPrivacy.h"
#include "app/crash/reporter/WindowParts.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

fs::path ReporterPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "corvane-crashreport";
}

struct ReporterRun {
  std::vector<std::string> args;
  bool withoutHome = false;  // as a user the password database does not know, no HOME
  fs::path stderrFile;
};

// Runs the reporter and returns its exit code.
int RunReporter(const ReporterRun& r) {
  std::vector<std::string> all = {ReporterPath().string()};
  all.insert(all.end(), r.args.begin(), r.args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("no_proxy", "127.0.0.1", 1);
    if (!r.stderrFile.empty()) {
      int fd = open(r.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(fd, STDERR_FILENO);
    }
    if (r.withoutHome) {
      uid_t uid = 61000;
      while (getpwuid(uid)) ++uid;
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
      unsetenv("HOME");
      unsetenv("XDG_CONFIG_HOME");
      unsetenv("XDG_DATA_HOME");
      unsetenv("CORVANE_SETTINGS");
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(CrashReportsFolder, IsPrivateWhetherNewOrMadeEarlier) {
  testing_support::TempDir dir;
  const mode_t old = umask(022);
  const fs::path fresh = dir / "share" / "Corvane" / "CrashReports";
  EXPECT_TRUE(crash::CreateReportsFolder(fresh));
  EXPECT_EQ(ModeOf(fresh), 0700u);
  EXPECT_EQ(ModeOf(fresh.parent_path()), 0755u) << "the parents are made as any folder";
  const fs::path earlier = dir / "earlier";
  fs::create_directories(earlier);
  ASSERT_EQ(chmod(earlier.c_str(), 0755), 0);
  EXPECT_TRUE(crash::CreateReportsFolder(earlier));
  EXPECT_EQ(ModeOf(earlier), 0700u);
  umask(old);
  testing_support::WriteFile(dir / "file", "x");
  EXPECT_FALSE(crash::CreateReportsFolder(dir / "file"));
}

// "--send FILE" keeps its account beside FILE, in whatever folder that is.
TEST(CrashReporterAccount, FollowsNoLinkAndIsCreatedPrivate) {
  ASSERT_TRUE(fs::exists(ReporterPath())) << ReporterPath();
  testing_support::ScopedEnvironment env;
  const fs::path folder = env.root() / "kept";
  fs::create_directories(folder);
  const fs::path report = folder / "Corvane_20261221_200000_x.zip";
  WriteFile(report, "not an archive");
  const fs::path victim = env.root() / "victim.txt";
  WriteFile(victim, "untouched\n");
  fs::create_symlink(victim, folder / "crashreport.log");
  const std::vector<std::string> send = {"--send", report.string(), "--settings",
                                         env.settings().Path().string()};
  EXPECT_EQ(RunReporter({send, false, {}}), 1);
  EXPECT_EQ(ReadFile(victim), "untouched\n");

  fs::remove(folder / "crashreport.log");
  const mode_t old = umask(022);
  EXPECT_EQ(RunReporter({send, false, {}}), 1);
  umask(old);
  struct stat st {};
  ASSERT_EQ(lstat((folder / "crashreport.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(ReadFile(folder / "crashreport.log").find("cannot be read"), std::string::npos);
}

TEST(CrashReporterAccount, SendWithoutAHomeFolderRefusesToStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  testing_support::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const fs::path report = dir / "Corvane_20261221_200000_x.zip";
  WriteFile(report, "not an archive");
  const fs::path err = dir / "stderr.txt";
  EXPECT_EQ(RunReporter({{"--send", report.string()}, true, err}), 1);
  EXPECT_NE(ReadFile(err).find("corvane-crashreport: cannot start: the home folder is unknown"),
            std::string::npos)
      << ReadFile(err);
  EXPECT_FALSE(fs::exists(dir / "crashreport.log")) << "refused before anything is written";
}

TEST(ReportPrivacy, AddressesLoseTheirUserInfoInTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"smtp://alice:s3cret@mail.example.org:587", "smtp://***@mail.example.org:587"},
      {"Upload to http://bob@crash.example.org/x failed",
       "Upload to http://***@crash.example.org/x failed"},
      {"https://u:p@a:1/x?y@z and smtps://v:w@b", "https://***@a:1/x?y@z and smtps://***@b"},
      {"\"http://u:p%40q@host\"", "\"http://***@host\""},
      {"http://crash.example.org:8079/path", "http://crash.example.org:8079/path"},
      {"mail to support@example.org", "mail to support@example.org"},
      {"http://", "http://"},
      {"smtp://a@b@c/", "smtp://***@c/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(crashreport::RedactCredentials(in), out) << in;
}

TEST(ReportPrivacy, EncryptionAndCredentialsFollowTheAddress) {
  using crashreport::Encryption;
  struct Case {
    const char* url;
    bool credentialsSet;
    bool allowed;
    Encryption encryption;
    bool loopback;
  };
  const Case cases[] = {
      // Mail to another machine needs STARTTLS; to this one it is used when offered.
      {"smtp://mail.example.org", false, true, Encryption::StartTlsRequired, false},
      {"smtp://alice:pw@mail.example.org:587", false, true, Encryption::StartTlsRequired, false},
      {"smtp://localhost", true, true, Encryption::StartTlsIfOffered, true},
      {"smtp://127.0.0.1:2525", true, true, Encryption::StartTlsIfOffered, true},
      {"smtp://[::1]", false, true, Encryption::StartTlsIfOffered, true},
      {"smtps://mail.example.org", true, true, Encryption::Tls, false},
      // Plain http: reports go, credentials only to this machine.
      {"http://crash.example.org:8079/up", false, true, Encryption::None, false},
      {"http://crash.example.org:8079/up", true, false, Encryption::None, false},
      {"http://alice:pw@crash.example.org/up", false, false, Encryption::None, false},
      {"http://alice@crash.example.org/up", false, false, Encryption::None, false},
      {"http://alice:pw@127.0.0.1:8079/up", false, true, Encryption::None, true},
      {"http://127.1.2.3/", true, true, Encryption::None, true},
      {"http://LOCALHOST/", true, true, Encryption::None, true},
      {"http://[::ffff:127.0.0.1]/", true, true, Encryption::None, true},
      // The host is the one the transfer library connects to.
      {"http://127.0.0.1.example.org/", true, false, Encryption::None, false},
      {"http://u:p@crash.example.org#@127.0.0.1/", false, false, Encryption::None, false},
      {"https://alice:pw@crash.example.org/up", true, true, Encryption::Tls, false},
      {"ftp://crash.example.org/", false, false, Encryption::None, false},
      {"not an address", false, false, Encryption::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    crashreport::TransportPlan plan = crashreport::PlanTransport(c.url, c.credentialsSet);
    EXPECT_EQ(plan.allowed, c.allowed) << plan.refusal;
    EXPECT_EQ(plan.allowed, plan.refusal.empty());
    if (plan.allowed) {
      EXPECT_EQ(plan.encryption, c.encryption);
      EXPECT_EQ(plan.loopback, c.loopback);
    }
  }
}

TEST(ReportPrivacy, SettingsGoIntoTheReportWithoutSecrets) {
  testing_support::ScopedEnvironment env;
  auto& s = env.settings();
  s.WriteString("Settings", "CrashReportSmtpPassword", "planted-smtp-secret");
  s.WriteString("Settings", "CrashReportServerPassword", "");
  s.WriteString("Other", "dbPASSWORD", "planted-other-secret");
  s.WriteString("Settings", "CrashReportServer",
                "https://alice:planted-url-secret@crash.example.org");
  s.WriteString("Settings", "CrashReportSmtpUser", "alice");
  s.WriteInt("Settings", "MaxLogSize", 5242880);
  const std::string xml = crashreport::ExportSettingsForReport(s);
  for (const char* secret : {"planted-smtp-secret", "planted-other-secret", "planted-url-secret"})
    EXPECT_EQ(xml.find(secret), std::string::npos) << secret << " in\n" << xml;
  EXPECT_NE(xml.find("name=\"CrashReportSmtpPassword\" type=\"string\">(set)<"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("name=\"dbPASSWORD\" type=\"string\">(set)<"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("name=\"CrashReportServerPassword\" type=\"string\">(set)<"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("https://***@crash.example.org"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">alice<"), std::string::npos) << "a user name is no secret";
  EXPECT_NE(xml.find("name=\"MaxLogSize\" type=\"dword\">5242880<"), std::string::npos) << xml;
}

// What of the program's windows a screenshot may show: the parts no other
// program's window covers, on the screen.
TEST(ReportPrivacy, ScreenshotPartsAreTheOwnWindowsThatShow) {
  using crashreport::ScreenRect;
  using crashreport::StackedWindow;
  const ScreenRect screen{0, 0, 320, 240};
  const ScreenRect own{20, 30, 100, 80};
  struct Case {
    const char* what;
    std::vector<StackedWindow> stack;  // bottom to top
    int area;                          // of the parts shown
    ScreenRect box;
  } cases[] = {
      {"alone", {{own, true}}, 100 * 80, own},
      {"another program's below it", {{{0, 0, 320, 240}, false}, {own, true}}, 100 * 80, own},
      {"another program's above all of it", {{own, true}, {{0, 0, 320, 240}, false}}, 0, {}},
      {"another program's over its middle",
       {{own, true}, {{50, 50, 20, 20}, false}},
       100 * 80 - 20 * 20,
       own},
      {"another program's over its right half",
       {{own, true}, {{70, 0, 300, 300}, false}},
       50 * 80,
       {20, 30, 50, 80}},
      {"partly off the screen", {{{-10, 200, 50, 100}, true}}, 40 * 40, {0, 200, 40, 40}},
      {"two of its own, one over the other, and another program's over both",
       {{own, true}, {{60, 60, 100, 100}, true}, {{0, 0, 320, 50}, false}},
       100 * 60 + 100 * 100,
       {20, 50, 140, 110}},
      {"none of its own", {{{0, 0, 10, 10}, false}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = crashreport::VisibleOwnParts(c.stack, screen);
    int area = 0;
    for (const auto& p : parts) {
      EXPECT_FALSE(p.Empty());
      area += p.width * p.height;
    }
    // Own windows may overlap each other; their parts then overlap too.
    EXPECT_EQ(area, c.area);
    EXPECT_EQ(crashreport::BoundingBox(parts), c.box);
  }
}

// The transfers themselves, against servers on this machine; a named host
// is reached on its loopback port, so that the rules for another machine
// apply while nothing leaves this one.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    testing_support::WriteFile(m_zip, std::string("PK\3\4 report", 11));
  }
  // Options that reach `host:port` at 127.0.0.1:`loopbackPort`.
  static crashreport::DeliveryOptions Reaching(const std::string& hostPort, int loopbackPort) {
    crashreport::DeliveryOptions o;
    o.timeoutSeconds = 30;
    o.connectTo = {hostPort + ":127.0.0.1:" + std::to_string(loopbackPort)};
    return o;
  }
  static int PortOf(const std::string& url) {
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
  }
  testing_support::TempDir m_dir;
  fs::path m_zip = m_dir / "Corvane_x.zip";
};

// A mail server that offers no STARTTLS (or a man in the middle who strips
// it) gets neither the password nor the report.
TEST_F(DeliveryTest, MailToAnotherMachineWithoutStartTlsSendsNothing) {
  crash_test::LoopbackSmtpServer smtp;
  const int port = PortOf(smtp.url());
  for (const char* url :
       {"smtp://mail.example.org:2525", "smtp://alice:pw@mail.example.org:2525"}) {
    SCOPED_TRACE(url);
    auto o = Reaching("mail.example.org:2525", port);
    o.user = "alice";
    o.password = "s3cret";
    auto r = crashreport::MailReport(url, "support@example.org", "Corvane 1.4.0 Error Report",
                                     "body", m_zip, o);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_TRUE(smtp.mails().empty());
  for (const auto& line : smtp.commands()) {
    EXPECT_NE(line.rfind("AUTH", 0), 0u) << line;
    EXPECT_NE(line.rfind("MAIL", 0), 0u) << line;
  }
  ASSERT_FALSE(smtp.commands().empty()) << "the server was reached";
}

// This machine's own mail server may take the login and the mail without TLS.
TEST_F(DeliveryTest, MailToThisMachineGoesWithItsLogin) {
  crash_test::LoopbackSmtpServer smtp;
  crashreport::DeliveryOptions o;
  o.timeoutSeconds = 30;
  o.user = "alice";
  o.password = "s3cret";
  auto r = crashreport::MailReport(smtp.url(), "support@example.org", "Corvane 1.4.0 Error Report",
                                   "body", m_zip, o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.unencrypted) << "only plain http counts as unencrypted";
  ASSERT_EQ(smtp.mails().size(), 1u);
  bool authenticated = false;
  for (const auto& line : smtp.commands()) authenticated |= line.rfind("AUTH", 0) == 0;
  EXPECT_TRUE(authenticated);
}

TEST_F(DeliveryTest, PlainHttpCarriesCredentialsOnlyToThisMachine) {
  crash_test::LoopbackHttpServer server(200);
  const int port = server.port();
  const std::vector<std::pair<std::string, std::string>> fields = {{"appname", "Corvane"}};
  auto upload = [&](const std::string& url, const std::string& password, bool named) {
    auto o = named ? Reaching("crash.example.org:8079", port) : crashreport::DeliveryOptions{};
    o.timeoutSeconds = 30;
    if (!password.empty()) {
      o.user = "alice";
      o.password = password;
    }
    return crashreport::UploadReport(url, fields, m_zip, o);
  };
  // To another machine: refused unsent, whether the credentials are in the
  // address or in their own settings.
  for (const auto& [url, password] : std::vector<std::pair<std::string, std::string>>{
           {"http://crash.example.org:8079/up", "s3cret"},
           {"http://alice:s3cret@crash.example.org:8079/up", ""}}) {
    SCOPED_TRACE(url);
    auto r = upload(url, password, true);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("https://"), std::string::npos) << r.error;
  }
  EXPECT_TRUE(server.requests().empty());
  // Without credentials the report goes, and says it went unencrypted.
  auto r = upload("http://crash.example.org:8079/up", "", true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.unencrypted);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.count("authorization"), 0u);
  // To this machine the credentials go along.
  r = upload(server.url() + "/up", "s3cret", false);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].headers["authorization"], "Basic YWxpY2U6czNjcmV0");
}

}  // namespace
