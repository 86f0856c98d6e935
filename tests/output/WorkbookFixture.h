#pragma once
// A fixture of the spreadsheet output tests: a fresh folder, the workbook
// server registered, and the desktop's "open" recorded instead of run.

#include "output/WorkbookServer.h"
#include "platform/sys/Environment.h"
#include "support/TempFolder.h"

class WorkbookFixture : public test_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RegisterWorkbookServer();
    SetShellOpenHook([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    SetShellOpenHook(nullptr);
    TempFolderTest::TearDown();
  }
  // What the desktop was asked to open, in order.
  std::vector<std::string> opened_;
};
