/*
 * Builds the test window and runs each language test inside a temporary installation. SetUp points
 * the PMV21_REGISTRY variable at a settings file there, whose client path is the temporary folder
 * and whose server path is its "server/" subfolder. It then writes the client settings with a
 * default code page. Packages are written under MultiLanguage/<code>/, and whatever reaches the
 * Log folder can be read back as one text.
 */
#include "LangFixture.h"

#include <filesystem>

#include "platform/core/Published.h"

PMV21_PUBLISHED(lang_test::TfrmLang) {}

namespace lang_test {

TfrmLang::TfrmLang(TComponent* owner) : TForm(owner) {
  SetName("frmLang");
  lblName = new TLabel(this);
  lblName->SetName("lblName");
  cboKind = new TComboBox(this);
  cboKind->SetName("cboKind");
  cboKind->Items()->Add("a");
  cboKind->Items()->Add("b");
  cboKind->SetItemIndex(1);
  mmoNote = new TMemo(this);
  mmoNote->SetName("mmoNote");
  mmoNote->Lines()->Add("one");
  lvList = new TListView(this);
  lvList->SetName("lvList");
  lvList->AddColumn("col");
  lvList->AddItem("item");
  sbStatus = new TStatusBar(this);
  sbStatus->SetName("sbStatus");
  sbStatus->AddPanel();
  sbStatus->AddPanel();
  pnlTop = new TPanel(this);
  pnlTop->SetName("pnlTop");
  pnlTop->SetCaption("designed");
  // Owned by the panel rather than the window, so the tests can check that components owned by
  // components are reached.
  lblInner = new TLabel(pnlTop);
  lblInner->SetName("lblInner");
  grdList = new TDBGrid(this);
  grdList->SetName("grdList");
  grdList->AddColumn("CODE", "code");
  // Only the second column is given a width. The tests read the first column's width as -1.
  grdList->AddColumn("NAME", "name", 80);
}

void LangFixture::SetUp() {
  // Runs first so that folder_ and Path refer to a temporary folder that exists.
  TempFolderTest::SetUp();
  registry_.emplace("PMV21_REGISTRY", Path("registry.ini").c_str());
  WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_ +
                                      "\nServerPath=" + folder_ + "server/\n");
  std::filesystem::create_directories(Path("server"));
  Install("936");
}

void LangFixture::TearDown() {
  // Restores the environment variable before the base class removes the folder it pointed into.
  registry_.reset();
  TempFolderTest::TearDown();
}

void LangFixture::Install(const std::string& uiCodePage) {
  WriteFile(Path("CorvaneC.ini"), "[CodePage]\nUICodePage=" + uiCodePage + "\n");
}

void LangFixture::WritePackage(const std::string& code, const std::string& package, const std::string& xml) {
  const std::string folder = Path("MultiLanguage/" + code + "/");
  std::filesystem::create_directories(folder);
  WriteFile(folder + package + ".Lng", xml);
}

std::string LangFixture::LogText() const {
  std::string text;
  std::error_code ec;
  // With the error code, a Log folder that was never created gives an empty text instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(Path("Log"), ec))
    text += ReadFile(entry.path().string());
  return text;
}

}  // namespace lang_test
