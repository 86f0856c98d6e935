#pragma once
// A small window with one component of each kind a package reaches, and a
// fixture with an installation (settings, language folders, error log) in a
// temporary folder.

#include <optional>
#include <string>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "support/TempFolder.h"

namespace lang_test {

class TfrmLang : public TForm {
  PMV21_CLASS(TfrmLang, TForm)
 public:
  explicit TfrmLang(TComponent* owner);
  TLabel* lblName;
  TComboBox* cboKind;    // items "a", "b"; "b" selected
  TMemo* mmoNote;        // one line "one"
  TListView* lvList;     // one column, one item
  TStatusBar* sbStatus;  // two panels
  TPanel* pnlTop;        // caption "designed"
  TLabel* lblInner;      // owned by pnlTop
  TDBGrid* grdList;      // two columns, "CODE" and "NAME"
};

class LangFixture : public test_support::TempFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the client settings with this interface code page.
  void Install(const std::string& uiCodePage);
  // Writes a package into the language folder of a folder code ("CHS").
  void WritePackage(const std::string& code, const std::string& package, const std::string& xml);
  // Everything written to the error log so far.
  std::string LogText() const;

 private:
  std::optional<test_support::ScopedEnv> registry_;
};

}  // namespace lang_test
