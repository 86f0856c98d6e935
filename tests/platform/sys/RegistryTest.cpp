/*
 * Checks TRegistry, which keeps keys in an INI-style file whose sections are named by root and key
 * path, with the file's location taken from the environment. The fixture points PMV21_REGISTRY at
 * a file in a fresh temporary folder for each test. The tests cover opening keys in any case and
 * with stray backslashes, separate roots, parent keys, missing files, writes that keep the rest of
 * the file, creating the file and its folders, and refusing writes on keys not opened for writing.
 */
#include "platform/sys/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "support/TempFolder.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

class RegistryTest : public TempFolderTest {
 protected:
  // The base SetUp runs first so Path resolves inside the new folder. env_ is optional so its
  // ScopedEnv can be made here, once file_ is known.
  void SetUp() override {
    TempFolderTest::SetUp();
    file_ = Path("registry.ini");
    env_.emplace("PMV21_REGISTRY", file_.c_str());
  }
  std::string file_;
  std::optional<ScopedEnv> env_;
};

// Values are trimmed at both ends when read, while inner blanks and '=' stay. The same key path
// exists under two roots with different values.
const char* const kRegistry =
    "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\n"
    "ClientPath = /opt/corvane/client/  \n"
    "ServerPath=/opt/corvane/server/\n"
    "ProfileType=  a = b  \n"
    "[HKEY_CURRENT_USER\\Software\\VXT\\Corvane]\n"
    "ClientPath=/home/user/\n";

TEST_F(RegistryTest, ReadsKeyInAnyCase) {
  WriteFile(file_, kRegistry);
  // Leading and trailing backslashes and differences of case all name the same key.
  const char* const spellings[] = {"Software\\VXT\\Corvane", "\\software\\vxt\\CORVANE",
                                   "SOFTWARE\\VXT\\Corvane\\"};
  for (const char* key : spellings) {
    SCOPED_TRACE(key);
    TRegistry reg;
    reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.ReadString("clientpath"), "/opt/corvane/client/");
    EXPECT_EQ(reg.ReadString("ProfileType"), "a = b");
    EXPECT_TRUE(reg.ValueExists("SERVERPATH"));
    EXPECT_FALSE(reg.ValueExists("UseKBIG5"));
    // A missing value reads as an empty string.
    EXPECT_EQ(reg.ReadString("UseKBIG5"), "");
    EXPECT_EQ(reg.GetValueNames(),
              (std::vector<std::string>{"ClientPath", "ServerPath", "ProfileType"}));
  }
}

TEST_F(RegistryTest, RootsAreSeparate) {
  WriteFile(file_, kRegistry);
  TRegistry reg;
  // With RootKey left unset, the current-user root is used.
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\VXT\\Corvane"));  // current user by default
  EXPECT_EQ(reg.ReadString("ClientPath"), "/home/user/");
  reg.RootKey = TRootKey::HKEY_USERS;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\VXT\\Corvane"));
}

TEST_F(RegistryTest, ParentKeysExist) {
  WriteFile(file_, kRegistry);
  TRegistry reg;
  reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
  // A path prefix of a stored key exists only when it ends at a backslash boundary, and a deeper
  // path does not exist.
  EXPECT_TRUE(reg.KeyExists("Software\\VXT"));
  EXPECT_FALSE(reg.KeyExists("Software\\VX"));
  EXPECT_FALSE(reg.KeyExists("Software\\VXT\\Corvane\\Sub"));
}

TEST_F(RegistryTest, MissingFileOrKeyCannotBeOpened) {
  TRegistry reg;
  reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\VXT\\Corvane"));
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_EQ(reg.ReadString("ClientPath"), "");
  WriteFile(file_, kRegistry);
  // OpenKey with creation off fails on a missing key, just as OpenKeyReadOnly does.
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Other"));
  EXPECT_FALSE(reg.OpenKey("Software\\Other", false));
}

TEST_F(RegistryTest, FileFollowsTheEnvironment) {
  // Lookup order: PMV21_REGISTRY itself, then XDG_CONFIG_HOME, then HOME plus .config, with
  // pmv21/registry.ini appended in the last two cases.
  EXPECT_EQ(RegistryFileName(), file_);
  ScopedEnv noFile("PMV21_REGISTRY", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(RegistryFileName(), "/cfg/pmv21/registry.ini");
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(RegistryFileName(), "/home/someone/.config/pmv21/registry.ini");
}

TEST_F(RegistryTest, WritingCreatesKeyAndKeepsTheRest) {
  WriteFile(file_, kRegistry);
  {
    TRegistry reg;
    reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("Software\\VXT\\Corvane", false));
    reg.WriteString("UseKBIG5", "1");
    reg.WriteString("clientpath", "/srv/client/");
    EXPECT_TRUE(reg.DeleteValue("ServerPath"));
    EXPECT_FALSE(reg.DeleteValue("ServerPath"));
    ASSERT_TRUE(reg.OpenKey("Software\\New", true));
    reg.WriteString("A", "b");
  }
  // Writes replace values in place using the stored spelling, append new names at the end of the
  // section, and leave other lines such as ProfileType's padding exactly as they were. A new key
  // becomes a new section after a blank line.
  EXPECT_EQ(ReadFile(file_),
            "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\n"
            "ClientPath=/srv/client/\n"
            "ProfileType=  a = b  \n"
            "UseKBIG5=1\n"
            "[HKEY_CURRENT_USER\\Software\\VXT\\Corvane]\n"
            "ClientPath=/home/user/\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
            "A=b\n");
}

TEST_F(RegistryTest, CreatingKeyCreatesFileAndFolder) {
  file_ = Path("sub/dir/registry.ini");
  ScopedEnv env("PMV21_REGISTRY", file_.c_str());
  TRegistry reg;
  // Opening with creation on builds the missing folders and the file, and the key goes under the
  // current-user root.
  ASSERT_TRUE(reg.OpenKey("Software\\VXT", true));
  reg.WriteString("X", "1");
  EXPECT_EQ(ReadFile(file_), "[HKEY_CURRENT_USER\\Software\\VXT]\nX=1\n");
}

// Writes throw when no key is open or the key is read-only, and DeleteValue returns false there.
// After CloseKey, reads give an empty string, and the file is unchanged byte for byte.
TEST_F(RegistryTest, WritingNeedsAKeyOpenForWriting) {
  WriteFile(file_, kRegistry);
  TRegistry reg;
  EXPECT_THROW(reg.WriteString("A", "b"), Exception);
  reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\VXT\\Corvane"));
  EXPECT_THROW(reg.WriteString("A", "b"), Exception);
  EXPECT_FALSE(reg.DeleteValue("ClientPath"));
  reg.CloseKey();
  EXPECT_EQ(reg.ReadString("ClientPath"), "");
  EXPECT_EQ(ReadFile(file_), kRegistry);
}

}  // namespace
