// The controller's states, the language folders of the interface code
// pages with their fall-backs, message texts, and the base window applying
// the packages of its class chain and its data module's.
#include "language/LanguageController.h"

#include <gtest/gtest.h>

#include "LangFixture.h"
#include "framework/KXForm.h"
#include "platform/core/Published.h"
#include "platform/sys/Environment.h"

// Base of the window chain, whose constructor gives lblTitle the caption "designed". Packages
// named after each class in the chain can restyle the window and its label.
class TLangBase : public TKXForm {
  PMV21_CLASS(TLangBase, TKXForm)
 public:
  explicit TLangBase(TComponent* owner) : TKXForm(owner) {
    SetName("frmLangBase");
    lblTitle = new TLabel(this);
    lblTitle->SetName("lblTitle");
    lblTitle->SetCaption("designed");
  }
  TLabel* lblTitle;
};
PMV21_PUBLISHED(TLangBase) {}

// Adds nothing, so its chain is TLangChild, TLangBase and TKXForm, each with its own package name.
class TLangChild : public TLangBase {
  PMV21_CLASS(TLangChild, TLangBase)
 public:
  using TLangBase::TLangBase;
};
PMV21_PUBLISHED(TLangChild) {}

// Data-module chain used to check that ApplyLanguageOwn walks up to TDataModule itself.
class TdmLangBase : public TDataModule {
  PMV21_CLASS(TdmLangBase, TDataModule)
 public:
  explicit TdmLangBase(TComponent* owner) : TDataModule(owner) { SetName("dmLang"); }
};
PMV21_PUBLISHED(TdmLangBase) {}

class TdmLangChild : public TdmLangBase {
  PMV21_CLASS(TdmLangChild, TdmLangBase)
 public:
  using TdmLangBase::TdmLangBase;
};
PMV21_PUBLISHED(TdmLangChild) {}

namespace {

using lang_test::LangFixture;

class LanguageControllerTest : public LangFixture {};

TEST_F(LanguageControllerTest, OpeningWithNothingToLoadOrWhileClosedIsAnError) {
  // A controller with no file, lines or package name cannot open. Asking for its Reader while
  // closed throws, and a failed SetActive leaves it closed.
  TKxLangController controller(nullptr);
  EXPECT_FALSE(controller.Active());
  try {
    controller.Reader();
    FAIL() << "a closed controller has no reader";
  } catch (const LanguageControllerError& e) {
    EXPECT_EQ(e.Message(), "No active LanguageController!");
  }
  try {
    controller.SetActive(true);
    FAIL() << "nothing to load";
  } catch (const LanguageControllerError& e) {
    EXPECT_EQ(e.Message(), "Cannot Find File !");
  }
  EXPECT_FALSE(controller.Active());
}

TEST_F(LanguageControllerTest, AMissingOrMalformedPackageLeavesTheControllerClosed) {
  // The unclosed element makes this package malformed, so it fails just as a missing file does.
  WriteFile(Path("bad.Lng"), "<L><lblName Caption=\"x\"></L>");
  for (const std::string& file : {Path("missing.Lng"), Path("bad.Lng")}) {
    SCOPED_TRACE(file);
    TKxLangController controller(nullptr);
    controller.SetFileName(file);
    EXPECT_THROW(controller.SetActive(true), LanguageControllerError);
    EXPECT_FALSE(controller.Active());
  }
}

TEST_F(LanguageControllerTest, InlineLinesWinOverTheFileAndEachChangeCloses) {
  WriteFile(Path("file.Lng"), "<FromFile/>");
  TKxLangController controller(nullptr);
  std::vector<std::string> events;
  controller.BeforeOpen = [&](TObject*) { events.push_back("before open"); };
  controller.AfterOpen = [&](TObject*) { events.push_back("after open"); };
  controller.BeforeClose = [&](TObject*) { events.push_back("before close"); };
  controller.AfterClose = [&](TObject*) { events.push_back("after close"); };
  controller.SetFileName(Path("file.Lng"));
  // Setting Lines clears FileName.
  controller.Lines()->SetText("<Inline Caption=\"inline\"/>");
  EXPECT_EQ(controller.FileName(), "");  // inline text wins
  controller.SetActive(true);
  TForm form(nullptr);
  controller.Reader()->LoadComponent(&form);
  EXPECT_EQ(form.Caption(), "inline");
  controller.SetActive(true);  // already open: nothing happens
  // Any edit to Lines while open closes the controller, running the before-close and after-close
  // handlers once.
  controller.Lines()->Add("<!-- more -->");
  EXPECT_FALSE(controller.Active());
  EXPECT_EQ(events, (std::vector<std::string>{"before open", "after open", "before close", "after close"}));

  controller.SetFileName(Path("file.Lng"));
  // Setting FileName empties Lines, and renaming the file while open closes the controller.
  EXPECT_EQ(controller.Lines()->Count(), 0);
  controller.SetActive(true);
  EXPECT_TRUE(controller.Active());
  controller.SetFileName(Path("other.Lng"));
  EXPECT_FALSE(controller.Active());
}

TEST_F(LanguageControllerTest, TheSamePackageNameKeepsTheControllerOpen) {
  WritePackage("CHS", "TPkg", "<L/>");
  TKxLangController controller(nullptr);
  int opened = 0;
  controller.AfterOpen = [&](TObject*) { ++opened; };
  controller.SetLangPackageName("TPkg");
  controller.SetActive(true);
  // Setting the same package name again does not close or reopen, so AfterOpen stays at one; a
  // different name closes.
  controller.SetLangPackageName("TPkg");
  EXPECT_TRUE(controller.Active());
  EXPECT_EQ(opened, 1);
  controller.SetLangPackageName("TOther");
  EXPECT_FALSE(controller.Active());
}

struct FolderCase {
  const char* codePage;
  const char* folder;  // "" for the bare package name
};

TEST_F(LanguageControllerTest, TheInterfaceCodePageChoosesTheLanguageFolder) {
  for (const char* code : {"CHS", "CHT", "ENG"}) WritePackage(code, "TPkg", "<L/>");
  const FolderCase cases[] = {
      {"936", "MultiLanguage/CHS/"}, {"950", "MultiLanguage/CHT/"}, {"437", "MultiLanguage/ENG/"},
      {"1252", ""},                  {"", ""},                      {"9360", ""},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    Install(c.codePage);
    // An empty folder means no language folder matched, and the package is then looked up by its
    // bare name.
    const std::string folder = *c.folder ? Path(c.folder) : std::string();
    EXPECT_EQ(GetLangPath(dtClient), folder);
    TKxLangController controller(nullptr);
    controller.SetLangPackageName("TPkg");
    EXPECT_EQ(controller.FileName(), folder + "TPkg.Lng");
  }
}

TEST_F(LanguageControllerTest, AMissingLanguageFolderFallsBackAndIsLoggedOnce) {
  Install("950");
  EXPECT_EQ(GetLangPath(dtClient), "");
  EXPECT_EQ(GetLangPath(dtClient), "");
  const std::string log = LogText();
  const std::string folder = Path("MultiLanguage/CHT/");
  ASSERT_NE(log.find(folder), std::string::npos) << log;
  // Two lookups of a missing folder log its path once. After the folder is created, the next
  // lookup uses it, so the missing result is not cached.
  EXPECT_EQ(log.find(folder), log.rfind(folder)) << "logged twice: " << log;
  // Once the folder is there it is used.
  WritePackage("CHT", "TPkg", "<L/>");
  EXPECT_EQ(GetLangPath(dtClient), folder);
}

TEST_F(LanguageControllerTest, TheServerDesignTypeReadsTheServerSettings) {
  // dtServer reads the UI code page from the server's settings file and looks in the server's
  // folder; dtClient is unaffected.
  WriteFile(Path("server/CorvaneS.ini"), "[CodePage]\nUICodePage=437\n");
  std::filesystem::create_directories(Path("server/MultiLanguage/ENG"));
  EXPECT_EQ(GetLangPath(dtServer), Path("server/MultiLanguage/ENG/"));
  EXPECT_EQ(GetLangPath(dtClient), "");  // the client has no CHS folder
}

struct MessageCase {
  const char* name;
  const char* package;  // nullptr: none written
  const char* expected;
};

TEST_F(LanguageControllerTest, MessagesFallBackToTheBuiltInText) {
  const MessageCase cases[] = {
      {"found", "<L><Group><sSave Msg=\"Saved\"/></Group></L>", "Saved"},
      {"empty message", "<L><sSave Msg=\"\"/></L>", ""},
      {"no Msg attribute", "<L><sSave Caption=\"x\"/></L>", "built-in"},
      {"no element", "<L><sOther Msg=\"x\"/></L>", "built-in"},
      {"malformed", "<L><sSave Msg=\"x\"></L>", "built-in"},
      {"no package", nullptr, "built-in"},
  };
  int n = 0;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own package name, so nothing read earlier can serve a later case. Index 4
    // is the malformed one, named TMsg4.
    const std::string package = "TMsg" + std::to_string(n++);
    if (c.package) WritePackage("CHS", package, c.package);
    EXPECT_EQ(GetLangMsg(dtClient, package, "sSave", "built-in"), c.expected);
  }
  EXPECT_NE(LogText().find("TMsg4.Lng"), std::string::npos) << "the malformed package is logged";
}

TEST_F(LanguageControllerTest, MessagesComeFromTheFolderOfTheCodePage) {
  WritePackage("CHS", "TMsg", "<L><sSave Msg=\"保存成功\"/></L>");
  // The CHT package carries an XML declaration with UTF-8 encoding, while the others have none;
  // both forms are read.
  WritePackage("CHT", "TMsg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><L><sSave Msg=\"儲存成功\"/></L>");
  WritePackage("ENG", "TMsg", "<L><sSave Msg=\"Saved\"/></L>");
  const FolderCase cases[] = {{"936", "保存成功"}, {"950", "儲存成功"}, {"437", "Saved"}, {"1252", "built-in"}};
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    Install(c.codePage);
    EXPECT_EQ(GetLangMsg(dtClient, "TMsg", "sSave", "built-in"), c.folder);
  }
}

TEST_F(LanguageControllerTest, TheWindowAppliesItsChainBaseClassesFirst) {
  // Packages apply from TKXForm down, so later classes override earlier ones. Hint comes only from
  // the base, Caption from TLangBase, and the label's caption from TLangChild.
  WritePackage("CHS", "TKXForm", "<L Caption=\"base window\" Hint=\"from the base\"/>");
  WritePackage("CHS", "TLangBase", "<L Caption=\"middle\"><lblTitle Caption=\"middle title\"/></L>");
  WritePackage("CHS", "TLangChild", "<L><lblTitle Caption=\"own title\"/></L>");
  TLangChild* form = CreateForm<TLangChild>(nullptr);
  form->ApplyLanguage(form, true);
  EXPECT_EQ(form->Hint(), "from the base");
  EXPECT_EQ(form->Caption(), "middle");
  EXPECT_EQ(form->lblTitle->Caption(), "own title");
  form->Free();
}

TEST_F(LanguageControllerTest, TheDataModuleChainStopsAtNothingButItsRoot) {
  // TDataModule sets Tag 1, TdmLangBase overrides it with 2, and the empty child package leaves it
  // at 2.
  WritePackage("CHS", "TDataModule", "<L Tag=\"1\"/>");
  WritePackage("CHS", "TdmLangBase", "<L Tag=\"2\"/>");
  WritePackage("CHS", "TdmLangChild", "<L/>");
  TLangChild* form = CreateForm<TLangChild>(nullptr);
  auto* dm = new TdmLangChild(form);
  form->ApplyLanguageOwn(dm, true);
  EXPECT_EQ(dm->Tag(), 2);
  form->Free();
}

TEST_F(LanguageControllerTest, AMalformedPackageIsSkippedAndLoggedOnceTheRestOfTheChainApplies) {
  WritePackage("CHS", "TLangBase", "<L Caption=\"middle\"><lblTitle Caption=\"middle title\"/></L>");
  // The child package has an unclosed element. It is skipped, so the middle package's values
  // stand.
  WritePackage("CHS", "TLangChild", "<L><lblTitle Caption=\"own title\"></L>");
  // Two rounds with fresh windows show the malformed package is logged only the first time.
  for (int round = 0; round < 2; ++round) {
    TLangChild* form = CreateForm<TLangChild>(nullptr);
    form->ApplyLanguage(form, true);
    EXPECT_EQ(form->Caption(), "middle");
    EXPECT_EQ(form->lblTitle->Caption(), "middle title");
    form->Free();
  }
  const std::string log = LogText();
  int lines = 0;
  for (size_t at = log.find("Language package: " + Path("MultiLanguage/CHS/TLangChild.Lng")); at != std::string::npos;
       at = log.find("Language package: " + Path("MultiLanguage/CHS/TLangChild.Lng"), at + 1))
    ++lines;
  EXPECT_EQ(lines, 1) << log;
}

TEST_F(LanguageControllerTest, AWindowShownAppliesItsPackages) {
  // Code page 437 selects the ENG folder, and FormShow applies the packages by itself.
  WritePackage("ENG", "TLangChild", "<L Caption=\"Product cost\"><lblTitle Caption=\"Cost €\"/></L>");
  Install("437");
  TLangChild* form = CreateForm<TLangChild>(nullptr);
  form->FormShow(form);
  EXPECT_EQ(form->Caption(), "Product cost");
  EXPECT_EQ(form->lblTitle->Caption(), "Cost €");
  form->Free();
}

}  // namespace

namespace {

TEST_F(LanguageControllerTest, WhileLoadingActiveIsOnlyRecordedAndOpensOnceLoaded) {
  TKxLangController controller(nullptr);
  controller.Lines()->SetText("<L/>");
  // Between BeginLoading and EndLoading, SetActive only records the wish; EndLoading opens the
  // controller.
  controller.BeginLoading();
  controller.SetActive(true);
  EXPECT_FALSE(controller.Active());
  controller.EndLoading();
  EXPECT_TRUE(controller.Active());
}

TEST_F(LanguageControllerTest, ThePublishedSurface) {
  TKxLangController controller(nullptr);
  for (const char* name : {"Active", "AfterClose", "AfterOpen", "BeforeClose", "BeforeOpen", "AfterLoadComponent",
                           "BeforeLoadComponent", "ExcludeControls", "LangPackageName", "DesignType"})
    EXPECT_TRUE(IsPublishedProp(&controller, name)) << name;
  // DesignType can be set by name through the published-property interface, and the text
  // "dtServer" becomes the enum value.
  ASSERT_TRUE(TrySetPropValue(&controller, "DesignType", Variant("dtServer")));
  EXPECT_EQ(controller.DesignType(), dtServer);
}

}  // namespace
