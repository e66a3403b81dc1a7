#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/FileUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Prompt.h"
#include "platform/Settings.h"
#include "platform/Uuid.h"
#include "support/ProcessIds.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(Settings, ReadsGiveDefaultsAndWriteNothing) {
  TempDir dir;
  Settings s(dir / "s.xml");
  EXPECT_EQ(s.GetInt("Settings", "LogLevel", 3), 3);
  EXPECT_EQ(s.GetString("Settings", "LogPath", "x"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "s.xml"));
}

TEST(Settings, ValuesSurviveAnotherInstanceAndExternalChange) {
  TempDir dir;
  Settings a(dir / "s.xml");
  ASSERT_TRUE(a.WriteInt("Settings", "Number", -42));
  ASSERT_TRUE(a.WriteString("Serial Ports", "COM7", "/dev/ttyUSB0"));
  Settings b(dir / "s.xml");
  EXPECT_EQ(b.GetInt("Settings", "Number", 0), -42);
  EXPECT_EQ(b.GetString("Serial Ports", "COM7", ""), "/dev/ttyUSB0");
  // A write by the other instance is seen by the first on its next read.
  ASSERT_TRUE(b.WriteString("Serial Ports", "COM8", "/dev/pts/3"));
  EXPECT_EQ(a.GetString("Serial Ports", "COM8", ""), "/dev/pts/3");
  EXPECT_EQ(a.GetString("Serial Ports", "COM7", ""), "/dev/ttyUSB0");
  EXPECT_TRUE(a.DeleteValue("Serial Ports", "COM7"));
  EXPECT_FALSE(b.HasValue("Serial Ports", "COM7"));
  EXPECT_EQ(b.Keys("Serial Ports"), std::vector<std::string>{"COM8"});
}

TEST(Settings, TextAndNumberConvertOnRead) {
  TempDir dir;
  Settings s(dir / "s.xml");
  s.WriteString("A", "n", "17");
  s.WriteString("A", "t", "abc");
  s.WriteInt("A", "i", 5);
  EXPECT_EQ(s.GetInt("A", "n", 0), 17);
  EXPECT_EQ(s.GetInt("A", "t", 9), 9);
  EXPECT_EQ(s.GetString("A", "i", ""), "5");
  EXPECT_NE(s.ExportXml().find("name=\"t\""), std::string::npos);
}

TEST(Settings, CorruptFileReadsAsDefaults) {
  TempDir dir;
  testing_support::WriteFile(dir / "s.xml", "<Settings><Section name=");
  Settings s(dir / "s.xml");
  EXPECT_EQ(s.GetInt("Settings", "x", 4), 4);
  EXPECT_TRUE(s.WriteInt("Settings", "x", 5));
  EXPECT_EQ(Settings(dir / "s.xml").GetInt("Settings", "x", 0), 5);
}

TEST(FileUtil, AtomicWriteReplacesOrLeavesTheOldFile) {
  TempDir dir;
  auto file = dir / "f.txt";
  ASSERT_TRUE(WriteFileAtomically(file, "first"));
  ASSERT_TRUE(WriteFileAtomically(file, "second"));
  EXPECT_EQ(ReadFile(file), "second");
  // A write that fails half-way (the file-size limit holds for root too)
  // fails and keeps the old content: no write in place, no rename after
  // the failure.
  {
    testing_support::ScopedFileSizeLimit limit(4);
    EXPECT_FALSE(WriteFileAtomically(file, "a longer third"));
  }
  EXPECT_EQ(ReadFile(file), "second");
  // A folder that cannot be written fails and keeps the old content.
  if (geteuid() != 0) {
    chmod(dir.path().c_str(), 0500);
    EXPECT_FALSE(WriteFileAtomically(file, "third"));
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadFile(file), "second");
  }
  EXPECT_FALSE(WriteFileAtomically(dir / "missing" / "f.txt", "x"));
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += !e.is_directory();
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(FileUtil, TemporaryNameFitsWhereverTheFinalNameFits) {
  TempDir dir;
  // The file system's limit for one name is 255 bytes: every final name up
  // to it is written, whatever the length of the folder's path.
  for (size_t length : {1u, 200u, 250u, 254u, 255u}) {
    SCOPED_TRACE(length);
    auto file = dir / std::string(length, 'n');
    ASSERT_TRUE(WriteFileAtomically(file, "whole")) << strerror(errno);
    EXPECT_EQ(ReadFile(file), "whole");
    std::filesystem::remove(file);
  }
  EXPECT_FALSE(WriteFileAtomically(dir / std::string(256, 'n'), "x"));
  // A folder whose own path is near the system's limit for a path: the
  // final path fits, the folder's path joined to the temporary name would
  // not; the temporary is made and renamed relative to the opened folder.
  {
    std::filesystem::path deep = dir.path();
    const size_t target = PATH_MAX - 16;
    while (deep.native().size() < target)
      deep /= std::string(std::min<size_t>(200, target - deep.native().size()), 'd');
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    auto file = deep / "f";
    ASSERT_LT(file.native().size(), size_t{PATH_MAX});
    ASSERT_GE(deep.native().size() + 1 + TemporaryFileName(getpid(), 0).size(), size_t{PATH_MAX});
    ASSERT_TRUE(WriteFileAtomically(file, "whole")) << strerror(errno);
    EXPECT_EQ(ReadFile(file), "whole");
    ASSERT_TRUE(WriteFileAtomically(file, "again")) << strerror(errno);
    EXPECT_EQ(ReadFile(file), "again");
  }
  // The temporary file lies beside the final one, under a short name of its
  // own that says which process writes it.
  TemporaryFile tmp(dir / std::string(255, 'n'));
  ASSERT_TRUE(tmp.IsOpen());
  EXPECT_EQ(tmp.TemporaryPath().parent_path(), dir.path());
  std::string name = tmp.TemporaryPath().filename().string();
  EXPECT_LE(name.size(), 31u) << name;
  EXPECT_EQ(name[0], '.');
  EXPECT_EQ(TemporaryFileWriter(name), getpid()) << name;
}

TEST(FileUtil, TemporaryNamesTellTheirWriter) {
  struct Case {
    std::string name;
    pid_t writer;
  };
  const Case cases[] = {
      {TemporaryFileName(4194304, 0), 4194304},
      {TemporaryFileName(17, 123456), 17},
      {".corvane-tmp-17-", 0},
      {".corvane-tmp--3", 0},
      {".corvane-tmp-017-3", 0},
      {".corvane-tmp-17x-3", 0},
      // The form earlier versions wrote: "." + final name + "." + pid + "-" + n.
      {".img_0001.png.8123-4", 8123},
      {".settings.xml.99-0", 99},
      {"img_0001.png.8123-4", 0},
      {"..8123-4", 0},
      {".img.png.8123-", 0},
      {".img.png.81a3-4", 0},
      {"img_0001.png", 0},
      {".hidden", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TemporaryFileWriter(c.name), c.writer) << c.name;
}

TEST(FileUtil, LeftoverTemporariesOfEndedProcessesAreRemoved) {
  TempDir dir;
  const pid_t ended = testing_support::EndedProcessId();
  ASSERT_GT(ended, 0);
  ASSERT_FALSE(ProcessIsRunning(ended));
  ASSERT_TRUE(ProcessIsRunning(getpid()));
  const pid_t running = getppid();
  const std::vector<std::string> stale = {TemporaryFileName(ended, 0),
                                          ".img.png." + std::to_string(ended) + "-3"};
  const std::vector<std::string> kept = {TemporaryFileName(getpid(), 7),
                                         TemporaryFileName(running, 2),
                                         ".img.png." + std::to_string(running) + "-4",
                                         "img.png",
                                         ".hidden",
                                         "notes." + std::to_string(ended) + "-1"};
  for (const auto& name : stale) testing_support::WriteFile(dir / name, "partial");
  for (const auto& name : kept) testing_support::WriteFile(dir / name, "keep");
  std::filesystem::create_directory(dir / TemporaryFileName(ended, 9));

  auto removed = RemoveStaleTemporaryFiles(dir.path());
  std::sort(removed.begin(), removed.end());
  std::vector<std::filesystem::path> expected = {dir / stale[0], dir / stale[1]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / TemporaryFileName(ended, 9)));

  // The first write of this process into a folder clears it too.
  auto folder = dir / "hour";
  std::filesystem::create_directory(folder);
  testing_support::WriteFile(folder / stale[0], "partial");
  testing_support::WriteFile(folder / kept[0], "keep");
  ASSERT_TRUE(WriteFileAtomically(folder / "f.txt", "new"));
  EXPECT_FALSE(std::filesystem::exists(folder / stale[0]));
  EXPECT_TRUE(std::filesystem::exists(folder / kept[0]));
}

TEST(KnownFolders, XdgVariablesAndWindowsPaths) {
  testing_support::ScopedEnvironment env;
  EXPECT_EQ(CommonAppDataFolder(), env.root() / "data");
  EXPECT_EQ(ConfigFolder(), env.root() / "config");
  EXPECT_EQ(FromWindowsPath("C:\\Data\\Images\\a.png"),
            std::filesystem::path("/Data/Images/a.png"));
  EXPECT_EQ(FromWindowsPath("..\\proj\\x.crv"), std::filesystem::path("../proj/x.crv"));
  EXPECT_EQ(FromWindowsPath("/already/native"), std::filesystem::path("/already/native"));
  EXPECT_TRUE(CreateFolderWithParents(env.root() / "a" / "b" / "c"));
}

TEST(Uuid, RoundTripAndUniqueness) {
  auto a = NewUuid(), b = NewUuid();
  EXPECT_NE(a, b);
  auto text = UuidToString(a);
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(ParseUuid(text), a);
  EXPECT_FALSE(ParseUuid("not-a-uuid"));
}

TEST(Prompt, ScriptedAnswersAndDefaults) {
  ScriptedPrompt p;
  p.QueueAnswer(IDYES);
  EXPECT_EQ(p.Ask("Save?", "Corvane", MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(p.Ask("Save?", "Corvane", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(p.Ask("Sure?", "Corvane", MB_YESNO), IDNO);
  p.Notify("Done", "Corvane", MB_OK);
  auto q = p.Questions();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].text, "Save?");
  EXPECT_FALSE(q[3].waited);
}

TEST(MessageTarget, PayloadOwnershipAndTypedAccess) {
  testing_support::RecordingMessageTarget target;
  auto shared = std::make_shared<int>(7);
  std::weak_ptr<int> watch = shared;
  target.Post(WM_STATUS_TEXT, 1, 0, MakePayload<std::shared_ptr<int>>(std::move(shared)));
  auto messages = target.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, WM_USER + 45);
  EXPECT_EQ(PayloadAs<std::string>(messages[0].payload.get()), nullptr);
  ASSERT_NE(PayloadAs<std::shared_ptr<int>>(messages[0].payload.get()), nullptr);
  messages.clear();
  EXPECT_TRUE(watch.expired());  // a dropped message frees its payload
}
