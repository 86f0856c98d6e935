// Applying a language package to a component tree: the property paths, the
// first element of a name, exclusions, owned components, and the attributes
// that cannot be applied (skipped, logged, the rest still applies).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "LangFixture.h"
#include "controls/KxcEdit.h"
#include "language/LanguageController.h"
#include "platform/core/Published.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

namespace {

using lang_test::LangFixture;
using lang_test::TfrmLang;

// Each test gets one open controller and one window, which it applies packages to. The window is
// freed in TearDown.
class LangReaderTest : public LangFixture {
 protected:
  // Opens the controller on the inline package and applies it to the window.
  void Apply(const std::string& xml) {
    // The package text is set before activation, so SetActive loads this text and not an earlier
    // one.
    controller_.Lines()->SetText(xml);
    controller_.SetActive(true);
    controller_.Reader()->LoadComponent(form_);
  }
  TKxLangController controller_{nullptr};
  // Built when the test object is constructed, before SetUp runs, and owned by nobody, so TearDown
  // must free it.
  TfrmLang* form_ = new TfrmLang(nullptr);
  void TearDown() override {
    form_->Free();
    LangFixture::TearDown();
  }
};

// One attribute path with the value written for it. read fetches the resulting property as text,
// and expected is what that text must be.
struct PathCase {
  const char* element;
  const char* attribute;
  const char* value;
  std::function<std::string(TfrmLang*)> read;
  std::string expected;
};

// Both index spellings are covered: Columns_0 and Columns.Items_0. Values are normalised, so "
// [akRight, akBottom] " reads back as "[akRight,akBottom]" and "False" reads back as "0".
TEST_F(LangReaderTest, PropertyPathsReachPropertiesSubPropertiesAndIndexedItems) {
  const PathCase cases[] = {
      {"lblName", "Caption", "Name:", [](TfrmLang* f) { return f->lblName->Caption(); }, "Name:"},
      {"lblName", "Hint", "The name", [](TfrmLang* f) { return f->lblName->Hint(); }, "The name"},
      {"lblName", "Font.Name", "Tahoma", [](TfrmLang* f) { return f->lblName->Font()->Name(); }, "Tahoma"},
      {"lblName", "Color", "clRed",
       [](TfrmLang* f) { return std::to_string(f->lblName->Color()); }, std::to_string(clRed)},
      {"lblName", "Anchors", " [akRight, akBottom] ",
       [](TfrmLang* f) { return GetSetProp(f->lblName, "Anchors"); }, "[akRight,akBottom]"},
      {"cboKind", "Items_0", "First", [](TfrmLang* f) { return f->cboKind->Items()->Strings(0); }, "First"},
      {"mmoNote", "Lines_1", "second", [](TfrmLang* f) { return f->mmoNote->Lines()->Text(); }, "one\r\nsecond\r\n"},
      {"lvList", "Columns_0.Caption", "Column",
       [](TfrmLang* f) { return f->lvList->Columns(0)->Caption(); }, "Column"},
      {"lvList", "Items_0.Caption", "Row", [](TfrmLang* f) { return f->lvList->Items(0)->Caption(); }, "Row"},
      {"sbStatus", "Panels.Items_1.Text", "Ready",
       [](TfrmLang* f) { return f->sbStatus->Panels(1)->Text(); }, "Ready"},
      {"grdList", "Columns.Items_1.Title.Caption", "Name",
       [](TfrmLang* f) { return f->grdList->Columns(1)->Title; }, "Name"},
      {"grdList", "Columns_0.Width", "120",
       [](TfrmLang* f) { return std::to_string(f->grdList->Columns(0)->Width); }, "120"},
      {"grdList", "Columns.Items_0.Visible", "False",
       [](TfrmLang* f) { return std::to_string(f->grdList->Columns(0)->Visible); }, "0"},
      {"sbStatus", "Panels.Items_0.Width", "80",
       [](TfrmLang* f) { return std::to_string(f->sbStatus->Panels(0)->Width()); }, "80"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.attribute);
    // A fresh window and controller for each case, so that one case's change cannot satisfy a
    // later check.
    TfrmLang* form = new TfrmLang(nullptr);
    TKxLangController controller(nullptr);
    controller.Lines()->SetText(std::string("<Lang><") + c.element + " " + c.attribute + "=\"" + c.value + "\"/></Lang>");
    controller.SetActive(true);
    controller.Reader()->LoadComponent(form);
    EXPECT_EQ(c.read(form), c.expected);
    form->Free();
  }
}

TEST_F(LangReaderTest, TheDocumentElementDressesTheWindowItself) {
  Apply("<Anything Caption=\"Product cost\" Hint=\"h\"/>");
  EXPECT_EQ(form_->Caption(), "Product cost");
  EXPECT_EQ(form_->Hint(), "h");
}

// cboKind starts with 2 items. Items_4 grows the list to 5 with empty items at 2 and 3, and the
// selected index stays 1.
TEST_F(LangReaderTest, AnIndexBeyondTheItemsGrowsTheListAndKeepsTheSelection) {
  Apply("<L><cboKind Items_4=\"five\"/></L>");
  ASSERT_EQ(form_->cboKind->Items()->Count(), 5);
  EXPECT_EQ(form_->cboKind->Items()->Strings(2), "");
  EXPECT_EQ(form_->cboKind->Items()->Strings(3), "");
  EXPECT_EQ(form_->cboKind->Items()->Strings(4), "five");
  EXPECT_EQ(form_->cboKind->ItemIndex(), 1);
}

// With 2 items, index 2 + kMaxItemsGrowth is refused and the list stays at 2. The Hint on the same
// element still applies. Index 2 + kMaxItemsGrowth - 1 is accepted and grows the list to 2 +
// kMaxItemsGrowth items.
TEST_F(LangReaderTest, AnIndexFarBeyondTheListIsRefusedAndLogged) {
  const int count = form_->cboKind->Items()->Count();
  const std::string lastAccepted = std::to_string(count + kMaxItemsGrowth - 1);
  const std::string firstRefused = std::to_string(count + kMaxItemsGrowth);
  Apply("<L><cboKind Items_" + firstRefused + "=\"far\" Hint=\"still\"/></L>");
  EXPECT_EQ(form_->cboKind->Items()->Count(), count);
  EXPECT_EQ(form_->cboKind->Hint(), "still");
  EXPECT_NE(LogText().find("Items_" + firstRefused), std::string::npos) << LogText();

  // The same controller is reused: new text, then a second activation, before applying to the same
  // window again.
  controller_.Lines()->SetText("<L><cboKind Items_" + lastAccepted + "=\"edge\"/></L>");
  controller_.SetActive(true);
  controller_.Reader()->LoadComponent(form_);
  EXPECT_EQ(form_->cboKind->Items()->Count(), count + kMaxItemsGrowth);
  EXPECT_EQ(form_->cboKind->ItemIndex(), 1);
}

struct RefusedCase {
  const char* attribute;
  const char* value;
};

// Each refused attribute sits between Hint, which comes before it, and ShowHint, which comes after
// it, with another element following, to show that applying neither stops nor skips the rest. The
// log must quote the attribute exactly as it was written.
TEST_F(LangReaderTest, AnAttributeThatCannotBeAppliedIsSkippedLoggedAndTheRestApplies) {
  const RefusedCase cases[] = {
      {"Items", "whole list"},          // a list without an index
      {"Lines.Text", "memo text"},      // a list's text is not a line
      {"OnClick", "handler"},           // events are not texts
      {"NoSuchProperty", "x"},          //
      {"Font.NoSuch", "x"},             // a sub-property that does not exist
      {"Width", "wide"},                // a number property given a word
      {"Visible", "maybe"},             // an enumeration given an unknown name
      {"Items_-2", "negative"},         //
      {"Tag_x.Caption", "not a list"},  // an index segment that is no list
      {"Columns_9.Caption", "column"},  // beyond the columns of a list view
      {"Columns.Items_2.Title.Caption", "grid column"},  // beyond the columns of a grid
      {"Columns.Items_0.Title.Font", "grid font"},       // no such part of a grid column
      {"Columns.Items_0.Width", "wide"},                 //
      {"Columns.Width", "300"},                          // the columns are not the grid
      {"Panels.Width", "300"},                           // the panels are not the bar
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.attribute);
    TfrmLang* form = new TfrmLang(nullptr);
    const std::string attribute = c.attribute;
    // The prefix picks the component the path is aimed at. For example,
    // "Columns.Items_2.Title.Caption" goes to grdList, which has only 2 columns, and "Width" goes
    // to mmoNote.
    const std::string element = attribute.rfind("Columns_", 0) == 0  ? "lvList"
                                : attribute.rfind("Columns.", 0) == 0 ? "grdList"
                                : attribute.rfind("Panels.", 0) == 0  ? "sbStatus"
                                                                      : "mmoNote";
    TControl* target = element == "lvList"     ? static_cast<TControl*>(form->lvList)
                       : element == "grdList"  ? static_cast<TControl*>(form->grdList)
                       : element == "sbStatus" ? static_cast<TControl*>(form->sbStatus)
                                               : form->mmoNote;
    // Taken before applying, so that a refused "Width" or "Columns.Width" can be shown to leave
    // the width unchanged.
    const int width = target->Width();
    TKxLangController controller(nullptr);
    controller.Lines()->SetText("<L><" + element + " Hint=\"before\" " + c.attribute + "=\"" + c.value +
                                "\" ShowHint=\"True\"/><lblName Caption=\"after\"/></L>");
    controller.SetActive(true);
    controller.Reader()->LoadComponent(form);
    EXPECT_EQ(target->Hint(), "before");
    EXPECT_TRUE(target->ShowHint());
    EXPECT_EQ(form->lblName->Caption(), "after");
    EXPECT_EQ(target->Width(), width);
    EXPECT_TRUE(target->Visible());
    EXPECT_EQ(form->mmoNote->Lines()->Text(), "one\r\n");
    // The grid's columns are checked after every case, so a refused column path cannot have
    // changed a column it was not aimed at.
    EXPECT_EQ(form->grdList->Columns(0)->Width, -1);
    EXPECT_EQ(form->grdList->Columns(1)->Title, "name");
    EXPECT_NE(LogText().find(std::string(c.attribute) + "=\"" + c.value + "\""), std::string::npos) << LogText();
    form->Free();
  }
}

// The nested lblName comes first in the document and wins. The later element is ignored
// completely, including its Hint.
TEST_F(LangReaderTest, TheFirstElementOfANameWinsWhereverItIs) {
  Apply(
      "<L><Group><Inner><lblName Caption=\"first\"/></Inner></Group>"
      "<lblName Caption=\"second\" Hint=\"second hint\"/></L>");
  EXPECT_EQ(form_->lblName->Caption(), "first");
  EXPECT_EQ(form_->lblName->Hint(), "");
}

TEST_F(LangReaderTest, AnElementInsideAnotherCarriesItsOwnComponentsTexts) {
  Apply("<L><pnlTop Caption=\"panel\"><lblInner Caption=\"inner\"/></pnlTop></L>");
  EXPECT_EQ(form_->pnlTop->Caption(), "panel");
  EXPECT_EQ(form_->lblInner->Caption(), "inner");
}

TEST_F(LangReaderTest, ComponentsOwnedByComponentsAreTranslated) {
  ASSERT_EQ(form_->lblInner->Owner(), form_->pnlTop);
  Apply("<L><lblInner Caption=\"owned\"/></L>");
  EXPECT_EQ(form_->lblInner->Caption(), "owned");
}

// Names in the exclusion list match after trimming and regardless of case, so "  PNLtop " excludes
// pnlTop. The list is freed right after it is handed over, so the controller must keep its own.
TEST_F(LangReaderTest, AnExcludedComponentKeepsItsTextsButWhatItOwnsIsTranslated) {
  auto* exclude = new TItemStrings();
  exclude->Add("  PNLtop ");
  controller_.SetExcludeControls(exclude);
  delete exclude;
  Apply("<L><pnlTop Caption=\"panel\"/><lblInner Caption=\"owned\"/><lblName Caption=\"name\"/></L>");
  EXPECT_EQ(form_->pnlTop->Caption(), "designed");
  EXPECT_EQ(form_->lblInner->Caption(), "owned");
  EXPECT_EQ(form_->lblName->Caption(), "name");

  // A change of the list reaches the open reader.
  controller_.ExcludeControls()->Clear();
  // Applied again without activating again, so the open reader must follow the cleared list.
  controller_.Reader()->LoadComponent(form_);
  EXPECT_EQ(form_->pnlTop->Caption(), "panel");
}

TEST_F(LangReaderTest, TextsStayUnicode) {
  // Characters no single code page holds together.
  const std::string text = "Coût € 成本 繁體 Ωμέγα";
  // The encoding is declared as UTF-8, and the text must come back byte for byte in the window, a
  // label and a combo item.
  Apply("<?xml version=\"1.0\" encoding=\"UTF-8\"?><L Caption=\"" + text + "\"><lblName Caption=\"" + text +
        "\"/><cboKind Items_0=\"" + text + "\"/></L>");
  EXPECT_EQ(form_->Caption(), text);
  EXPECT_EQ(form_->lblName->Caption(), text);
  EXPECT_EQ(form_->cboKind->Items()->Strings(0), text);
}

// The window is visited first with the document element, then each component with its own element.
// Each visit is a before and after pair.
TEST_F(LangReaderTest, TheLoadEventsSeeEachComponentWithItsElement) {
  std::vector<std::string> seen;
  controller_.BeforeLoadComponent = [&](TComponent* c, const TXmlNode& n) {
    seen.push_back("before " + c->Name() + " " + n.NodeName());
  };
  controller_.AfterLoadComponent = [&](TComponent* c, const TXmlNode& n) {
    seen.push_back("after " + c->Name() + " " + n.NodeName());
  };
  Apply("<L><lblName Caption=\"x\"/></L>");
  EXPECT_EQ(seen, (std::vector<std::string>{"before frmLang L", "after frmLang L", "before lblName lblName",
                                            "after lblName lblName"}));
}

}  // namespace

namespace {

// A reader for a single component and element. ReadAttribute applies exactly one attribute, chosen
// by an integer position or a string name.
TEST(LangReadByName, AnAttributeIsTakenByPositionOrByNameAndNothingElse) {
  lang_test::TfrmLang* form = new lang_test::TfrmLang(nullptr);
  TXmlDocument document;
  document.LoadXML("<L><lblName Caption=\"c\" Hint=\"h\"/></L>");
  const TXmlNode node = document.SelectSingleNode("//lblName");
  std::unique_ptr<ILangRead> reader = TReaderFactory::CreateReader(form->lblName, node);
  reader->ReadAttribute(Variant("Hint"));
  EXPECT_EQ(form->lblName->Hint(), "h");
  EXPECT_EQ(form->lblName->Caption(), "");
  // A double is neither kind of key, and position 2 is past the element's two attributes, so
  // neither call changes anything.
  reader->ReadAttribute(Variant(1.0));  // neither a position nor a name
  reader->ReadAttribute(Variant(2));    // beyond the attributes
  EXPECT_EQ(form->lblName->Caption(), "");
  // Position 0 is the first attribute written, Caption.
  reader->ReadAttribute(Variant(0));
  EXPECT_EQ(form->lblName->Caption(), "c");
  form->Free();
}

TEST(LangPropertyPaths, SetPropByPathAnswersFalseInsteadOfRaising) {
  lang_test::TfrmLang* form = new lang_test::TfrmLang(nullptr);
  struct Case {
    TObject* object;
    const char* path;
    const char* value;
    bool set;
  };
  // Each case gives the expected result. A path ending at an object property ("Font"), an unknown
  // segment, an event, or a null object all give false.
  const Case cases[] = {
      {form->lblName, "Font.Name", "Arial", true},
      {form->lblName, "Font.Color", "clBlue", true},
      {form->lblName, "Align", " alTop ", true},
      {form->lblName, "Font.Height", "-16", true},
      {form->lblName, "Font.Height", "tall", false},
      {form->lblName, "Color", "clNoSuchColour", false},
      {form->lblName, "Font", "Arial", false},  // an object is no text
      {form->lblName, "Nothing.Name", "x", false},
      {form->lblName, "OnClick", "x", false},
      {nullptr, "Caption", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SetPropByPath(c.object, c.path, Variant(std::string(c.value))), c.set);
  }
  EXPECT_EQ(form->lblName->Font()->Name(), "Arial");
  EXPECT_EQ(form->lblName->Font()->Color(), clBlue);
  EXPECT_EQ(form->lblName->Font()->Height(), -16);
  // Returns an object only for a property of object type. A text property, an unknown name or a
  // null object give nullptr.
  EXPECT_EQ(GetObjectPropByName(form->lblName, "Font"), form->lblName->Font());
  EXPECT_EQ(GetObjectPropByName(form->lblName, "Caption"), nullptr);
  EXPECT_EQ(GetObjectPropByName(form->lblName, "NoSuch"), nullptr);
  EXPECT_EQ(GetObjectPropByName(nullptr, "Font"), nullptr);
  form->Free();
}

}  // namespace

// The grid library's data-aware combo (display and stored value apart) is
// dressed like any combo box: its items change, its selection stays.
TEST_F(LangReaderTest, TheGridLibrarysComboKeepsItsSelection) {
  // Owned by form_, so TearDown frees it with the window. Each item holds the display text and the
  // stored value separated by a tab.
  auto* combo = new TKxDBComboBox(form_);
  combo->SetName("cboGrid");
  combo->Items()->Add("是\tY");
  combo->Items()->Add("否\tN");
  combo->SetItemIndex(1);
  // "&#9;" is the XML reference for a tab, so the stored values Y and N stay behind the translated
  // display texts.
  Apply("<L><cboGrid Items_0=\"Yes&#9;Y\" Items_1=\"No&#9;N\"/></L>");
  EXPECT_EQ(combo->Items()->Strings(1), "No\tN");
  EXPECT_EQ(combo->ItemIndex(), 1);
}
