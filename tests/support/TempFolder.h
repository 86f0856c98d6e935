#pragma once
// Helpers for file-based tests: a fresh temporary folder (as an object or a
// fixture), whole-file reads and writes, and an environment variable set for
// a scope.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

inline void WriteFile(const std::string& fileName, const std::string& text) {
  std::ofstream out(fileName, std::ios::binary);
  out << text;
}

// The whole file, "" when it cannot be read.
inline std::string ReadFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A new folder under the test temporary folder, removed with everything in
// it when the object goes. Throws when the folder cannot be made.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "pmv21_test_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, ending in '/'.
  const std::string& Path() const { return path_; }
  // A file or folder inside it.
  std::string Path(const std::string& name) const { return path_ + name; }
  void Write(const std::string& name, const std::string& text) const { WriteFile(Path(name), text); }

 private:
  std::string path_;
};

// A fixture with a fresh temporary folder per test (folder_, ending in '/').
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace();
    folder_ = temp_->Path();
  }
  void TearDown() override { temp_.reset(); }
  std::string Path(const std::string& name) const { return folder_ + name; }

  static void WriteFile(const std::string& fileName, const std::string& text) {
    test_support::WriteFile(fileName, text);
  }
  static std::string ReadFile(const std::string& fileName) { return test_support::ReadFile(fileName); }

  std::string folder_;

 private:
  std::optional<TempFolder> temp_;
};

// Sets (or with nullptr unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
