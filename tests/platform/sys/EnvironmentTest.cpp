/*
 * Checks the environment helpers: path splitting and extension handling, lookup of the user,
 * executable and temporary folder, creating and deleting files and folders, and the beep and
 * shell-open calls with their replaceable hooks. Tests on EnvironmentTest work inside a temporary
 * folder; the others use only strings or process state.
 */
#include "platform/sys/Environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

class EnvironmentTest : public TempFolderTest {};

TEST(PathHelpers, SplitAndJoin) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
    const char* changed;  // ChangeFileExt(name, ".ugs")
  };
  // ExtractFileExt looks only after the last dot of the file name. A dot in a folder name
  // therefore yields no extension, and "b.tar.gz" gives ".gz". ChangeFileExt appends the extension
  // when there is none.
  const Case cases[] = {
      {"/opt/a/b.ini", "/opt/a/", "b.ini", ".ini", "/opt/a/b.ugs"},
      {"b.tar.gz", "", "b.tar.gz", ".gz", "b.tar.ugs"},
      {"/opt/a.d/b", "/opt/a.d/", "b", "", "/opt/a.d/b.ugs"},
      {"/opt/a/", "/opt/a/", "", "", "/opt/a/.ugs"},
      {"", "", "", "", ".ugs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path);
    EXPECT_EQ(ExtractFileName(c.name), c.file);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext);
    EXPECT_EQ(ChangeFileExt(c.name, ".ugs"), c.changed);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // Every trailing '/' is removed, but a lone root "/" is kept.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(EnvironmentInfo, UserExecutableAndTemp) {
  EXPECT_FALSE(GetUserName().empty());
  const std::string exe = ExecutableFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_TRUE(DirectoryExists(exe));
  // The test program links the platform in: its code comes from the executable.
  const std::string program = ExecutableFileName();
  EXPECT_EQ(ExtractFilePath(program), exe);
  EXPECT_TRUE(FileExists(program));
  EXPECT_EQ(LoadedModuleFileName(), program);
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
  }
  // With TMPDIR unset the temporary folder falls back to /tmp/, still with a trailing delimiter.
  ScopedEnv noTmp("TMPDIR", nullptr);
  EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST_F(EnvironmentTest, FilesAndFolders) {
  const std::string deep = Path("a/b/c");
  EXPECT_FALSE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // already there
  EXPECT_FALSE(FileExists(deep));

  const std::string file = Path("a/f.txt");
  WriteFile(file, "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  // Creation fails when a file occupies a component of the path, and also for an empty path.
  EXPECT_FALSE(ForceDirectories(file + "/sub"));  // a file is in the way
  EXPECT_FALSE(ForceDirectories(""));
  // DeleteFile refuses folders and returns false for a file that is already gone.
  EXPECT_FALSE(DeleteFile(deep));  // folders are not deleted as files
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(DeleteFile(file));
}

TEST(Bell, HookCountsBeeps) {
  int beeps = 0;
  // While a hook is set it replaces the sound; passing nullptr brings back the default behaviour.
  SetBeepHook([&] { ++beeps; });
  Beep();
  Beep();
  SetBeepHook(nullptr);
  Beep();  // not counted; writes nothing when stderr is not a terminal
  EXPECT_EQ(beeps, 2);
}

TEST(ShellOpenHook, ReplacesTheLaunch) {
  std::string opened;
  // A set hook receives the target instead of any program being launched, and its return value
  // becomes ShellOpen's result.
  SetShellOpenHook([&](const std::string& target) {
    opened = target;
    return true;
  });
  EXPECT_TRUE(ShellOpen("/tmp/report.xlsx"));
  SetShellOpenHook(nullptr);
  EXPECT_EQ(opened, "/tmp/report.xlsx");
}

TEST_F(EnvironmentTest, ShellOpenStartsXdgOpenDetached) {
  // A stand-in xdg-open that records its argument, found through PATH.
  const std::string bin = Path("bin");
  ASSERT_TRUE(ForceDirectories(bin));
  const std::string record = Path("opened.txt");
  // The script writes a .part file and then renames it, so the record appears only when complete
  // and the polling below never reads half a write.
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + ".part'\nmv '" +
                                   record + ".part' '" + record + "'\n");
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    EXPECT_TRUE(ShellOpen("-odd name.txt"));
  }
  // ShellOpen returns without waiting for the program, so the test polls for up to 2 seconds (200
  // × 10 ms) for the record.
  for (int i = 0; i < 200 && !FileExists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A target starting with '-' arrives as "./-odd name.txt", so it cannot be read as an option,
  // and the space stays inside one argument.
  EXPECT_EQ(ReadFile(record), "./-odd name.txt");

  // With no xdg-open on PATH, or with an empty target, ShellOpen returns false.
  ScopedEnv emptyPath("PATH", Path("nothing").c_str());
  EXPECT_FALSE(ShellOpen("/tmp/x"));
  EXPECT_FALSE(ShellOpen(""));
}

}  // namespace
