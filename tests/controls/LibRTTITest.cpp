/*
 * Checks the LibRTTI helpers. ForceFieldText writes text past a field's ReadOnly flag, cuts string
 * fields to their byte size by the dataset's code page, and puts the flag back. The suspend and
 * resume pairs lift named handlers into a TMethodList or TDataSourceEvents and later write them
 * back where they came from. Name-based property access does nothing and returns empty on a
 * missing object or property. Further helpers colour or enable bound controls from field lists,
 * copy list items, test browsing state, find the last control of each page, draw tabs and fit grid
 * columns. DataFixture supplies the dataset that several suites share.
 */
#include "controls/LibRTTI.h"

#include <gtest/gtest.h>

#include <memory>

#include "controls/ExtPage.h"
#include "platform/data/DBClient.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace {

// A client dataset with a 10-byte string "T", an integer "N" and a memo "M".
struct DataFixture : ::testing::Test {
  // The owner frees the dataset and its fields when the fixture is destroyed.
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TClientDataSet* ds = new TClientDataSet(owner.get());
  TField* t = nullptr;
  TField* n = nullptr;
  TField* m = nullptr;

  void SetUp() override {
    ds->SetName("cdsData");
    // A size is set only when given, so the integer and memo fields keep their default sizes.
    auto add = [&](TField* f, const char* name, int size = 0) {
      f->SetFieldName(name);
      if (size) f->SetSize(size);
      f->SetDataSet(ds);
      return f;
    };
    t = add(new TStringField(owner.get()), "T", 10);
    n = add(new TIntegerField(owner.get()), "N");
    m = add(new TMemoField(owner.get()), "M");
    // The dataset is created after all three fields are attached, so it holds exactly these
    // columns.
    ds->CreateDataSet();
  }
};

using ForceFieldTextTest = DataFixture;

TEST_F(ForceFieldTextTest, CutsToTheFieldsBytesWithoutSplittingACharacter) {
  struct Case {
    int codePage;
    const char* text;
    const char* stored;
  } cases[] = {
      {936, "123456789中", "123456789"},   // the 10th byte starts a double-byte character
      {936, "12345中文", "12345中文"},     // 9 bytes: fits
      {936, "1234567890X", "1234567890"},  // single bytes are cut at the size
      {65001, "12345678中", "12345678"},   // 中 takes 3 bytes in UTF-8
  };
  // Each round appends a record so the dataset is editing, makes the field read-only, and then
  // cancels the record, so the next round starts from an empty dataset. In 936, "123456789中" is 9
  // bytes plus a 2-byte character, 11 in all. Cutting at 10 would split the character, so 9 bytes
  // are kept.
  for (const Case& c : cases) {
    ds->SetDatabaseCodePage(c.codePage);
    ds->Append();
    t->SetReadOnly(true);
    EXPECT_TRUE(ForceFieldText(t, c.text));
    EXPECT_EQ(t->AsString(), c.stored) << c.text << " in " << c.codePage;
    // The read-only flag is back after the write.
    EXPECT_TRUE(t->ReadOnly());
    ds->Cancel();
  }
}

TEST_F(ForceFieldTextTest, MemoIsNotCutNumbersTakeEditTextAndReadOnlyComesBack) {
  ds->Append();
  m->SetReadOnly(true);
  n->SetReadOnly(true);
  const std::string long_text(300, 'x');
  EXPECT_TRUE(ForceFieldText(m, long_text));
  EXPECT_EQ(m->AsString(), long_text);
  // The third argument routes the text through the field's edit text, so "42" becomes an integer.
  EXPECT_TRUE(ForceFieldText(n, "42", true));
  EXPECT_EQ(n->AsInteger(), 42);
  // Text the field rejects throws. The flag is still restored, and the earlier value remains.
  EXPECT_ANY_THROW(ForceFieldText(n, "not a number", true));
  EXPECT_TRUE(n->ReadOnly()) << "the flag comes back when the assignment fails";
  EXPECT_EQ(n->AsInteger(), 42);
  // A null field is reported as false, not thrown.
  EXPECT_FALSE(ForceFieldText(nullptr, "x"));
}

TEST_F(ForceFieldTextTest, RefusedOutsideEditing) {
  // A browsing dataset refuses the write and leaves the flag as it was.
  EXPECT_ANY_THROW(ForceFieldText(t, "x"));
  EXPECT_FALSE(t->ReadOnly());
}

// ---- Event switching ----------------------------------------------------------

using EventSwitchTest = DataFixture;

TEST_F(EventSwitchTest, DataSetEventsComeBackAsTheyWereTaken) {
  int posts = 0;
  ds->AfterPost = [&](TDataSet*) { ++posts; };
  TMethodList saved;
  SuspendDataSetEvents(ds, saved);
  // Ten dataset events are saved, AfterPost fourth, and each is cleared while suspended.
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[3].Name, "AfterPost");
  EXPECT_FALSE(ds->AfterPost);
  ds->Append();
  ds->Post();
  EXPECT_EQ(posts, 0);
  ds->AfterInsert = [](TDataSet*) {};  // set in between: overwritten on resume
  // Resume writes back every saved entry, the empty ones too, so a handler set in between is
  // replaced by the empty one saved.
  ResumeDataSetEvents(ds, saved);
  EXPECT_FALSE(ds->AfterInsert) << "there was no AfterInsert handler before";
  ds->Append();
  ds->Post();
  EXPECT_EQ(posts, 1);
}

TEST_F(EventSwitchTest, NamesThatAreNotEventsLeaveEmptyEntries) {
  TMethodList saved;
  // Every name yields one entry, in order. An unknown name, a non-event property and an empty name
  // give entries with an empty Name, which resume skips, so Name keeps "cdsData".
  SuspendEvents(ds, {"afterpost", "NoSuchEvent", "Name", ""}, saved);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].Name, "afterpost") << "names are matched without regard to case";
  for (int i = 1; i < 4; ++i) EXPECT_EQ(saved[i].Name, "") << i;
  ResumeEvents(ds, saved);
  EXPECT_EQ(ds->Name(), "cdsData");
  TMethodList none;
  // A null object still yields one empty entry per name.
  SuspendEvents(nullptr, {"AfterPost"}, none);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].Name, "");
}

TEST_F(EventSwitchTest, ANameGivenTwiceKeepsItsHandler) {
  ds->AfterPost = [](TDataSet*) {};
  TMethodList saved;
  // The second, case-different name meets the already-cleared handler. Resume must not let that
  // empty capture overwrite the first, since AfterPost is expected back.
  SuspendEvents(ds, {"AfterPost", "AFTERPOST"}, saved);
  EXPECT_FALSE(ds->AfterPost);
  ResumeEvents(ds, saved);
  EXPECT_TRUE(ds->AfterPost);
}

TEST_F(EventSwitchTest, DataSourceEventsGoBackToTheDataSetTheyCameFrom) {
  auto* source = new TDataSource(owner.get());
  source->SetDataSet(ds);
  int changes = 0;
  source->OnStateChange = [&](TObject*) { ++changes; };
  ds->BeforeScroll = [](TDataSet*) {};
  TDataSourceEvents saved;
  SuspendDataSourceEvents(source, saved);
  // Source and dataset events together make 12 entries.
  EXPECT_EQ(saved.DataSetEvents.size() + saved.SourceEvents.size(), 12u);
  EXPECT_FALSE(source->OnStateChange);
  EXPECT_FALSE(ds->BeforeScroll);
  ds->Append();
  ds->Cancel();
  EXPECT_EQ(changes, 0);
  auto* other = new TClientDataSet(owner.get());
  // The source is pointed at another dataset before resume. The dataset handlers still return to
  // ds, the dataset they were taken from.
  source->SetDataSet(other);
  ResumeDataSourceEvents(source, saved);
  EXPECT_TRUE(ds->BeforeScroll);
  EXPECT_FALSE(other->BeforeScroll);
  EXPECT_TRUE(source->OnStateChange);
}

// ---- Property access by name -----------------------------------------------------

TEST(PropertyByName, MissingObjectNameOrPropertyGivesEmptyAndSetsNothing) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetName("edtA");
  struct Case {
    TObject* obj;
    const char* name;
  } missing[] = {{nullptr, "Name"}, {edit, ""}, {edit, "NoSuchProperty"}};
  for (const Case& c : missing) {
    EXPECT_EQ(GetStrPropByName(c.obj, c.name), "") << c.name;
    EXPECT_EQ(GetOrdPropByName(c.obj, c.name), 0) << c.name;
    EXPECT_FALSE(GetMethodPropByName(c.obj, c.name)) << c.name;
    SetStrPropByName(c.obj, c.name, "x");
    SetOrdPropByName(c.obj, c.name, 1);
    SetMethodPropByName(c.obj, c.name, TMethod());
  }
  // Property names match without regard to case.
  EXPECT_EQ(GetStrPropByName(edit, "name"), "edtA");
  SetOrdPropByName(edit, "TabOrder", 0);
  // Ordinal 0 on a boolean property means false.
  SetOrdPropByName(edit, "Enabled", 0);
  EXPECT_FALSE(edit->Enabled());
  EXPECT_EQ(GetOrdPropByName(edit, "Enabled"), 0);
  EXPECT_FALSE(GetMethodPropByName(edit, "Name")) << "a text property is no handler";
  EXPECT_EQ(ComponentName(edit), "edtA");
  EXPECT_EQ(ComponentName(nullptr), "");
}

// ---- Controls bound to fields ---------------------------------------------------

struct BoundControls : ::testing::Test {
  TForm form{nullptr};
  TDBEdit* edit = new TDBEdit(&form);
  TDBComboBox* combo = new TDBComboBox(&form);
  TDBCheckBox* check = new TDBCheckBox(&form);
  TDBRadioGroup* radio = new TDBRadioGroup(&form);
  TDBEdit* other = new TDBEdit(&form);
  void SetUp() override {
    // Field names differ in case from those in the lists below, which are matched without regard
    // to case.
    edit->SetDataField("QTY");
    combo->SetDataField("Unit");
    check->SetDataField("qty");
    radio->SetDataField("UNIT");
    other->SetDataField("PRICE");
    for (TControl* c : std::initializer_list<TControl*>{edit, combo, check, radio, other}) c->SetColor(clWindow);
  }
};

TEST_F(BoundControls, ColourReachesDataAwareChoicesOnlyInTheHighlight) {
  // Names are trimmed and matched without case. The empty entry ends the list, so PRICE is never
  // reached. At plain white only the edit changes, and the combo, check box and radio group keep
  // clWindow.
  SetColorByFields(&form, " qty ; unit ;; PRICE", ';', clWhite);
  EXPECT_EQ(edit->Color(), clWhite);
  EXPECT_EQ(combo->Color(), clWindow);
  EXPECT_EQ(check->Color(), clWindow);
  EXPECT_EQ(radio->Color(), clWindow);
  EXPECT_EQ(other->Color(), clWindow) << "the list stops at the first empty name";
  // With HighlightFieldColor all four data-aware controls take the colour.
  SetColorByFields(&form, "QTY;UNIT", ';', HighlightFieldColor);
  for (TControl* c : std::initializer_list<TControl*>{edit, combo, check, radio})
    EXPECT_EQ(c->Color(), HighlightFieldColor) << c->ClassName();
}

TEST_F(BoundControls, EnabledByTheFirstWordOfEachPart) {
  // Only each part's first word counts as a field: QTY disables the edit and the check box, and
  // PRICE disables the other edit.
  SetEnabledByFields(&form, "QTY quantity,PRICE unit price", ',', false);
  EXPECT_FALSE(edit->Enabled());
  EXPECT_FALSE(check->Enabled());
  EXPECT_FALSE(other->Enabled());
  EXPECT_TRUE(combo->Enabled()) << "\"unit\" is not the first word of a part";
}

TEST(AddSelectedItems, AppendsSelectedItemsTheTargetLacks) {
  TForm form(nullptr);
  auto* source = new TListBox(&form);
  auto* target = new TListBox(&form);
  source->SetMultiSelect(true);
  for (const char* s : {"A", "B", "C", "b"}) source->Items()->Add(s);
  target->Items()->Add("B");
  for (int i : {1, 2, 3}) source->SetSelected(i, true);
  // B, C and b are selected. The target already has B, so C and b are appended, giving 3 items.
  // Texts compare case-sensitively, so b is not a duplicate of B.
  AddSelectedItems(source, target);
  ASSERT_EQ(target->Items()->Count(), 3);
  EXPECT_EQ(target->Items()->Strings(1), "C");
  EXPECT_EQ(target->Items()->Strings(2), "b") << "texts compare exactly";
  // A null source adds nothing.
  AddSelectedItems(nullptr, target);
}

using IsBrowsingTest = DataFixture;

TEST_F(IsBrowsingTest, OnlyAnOpenBrowsingDataSetWithARecord) {
  // Null, an empty dataset, inserting and closed all count as not browsing.
  EXPECT_FALSE(IsBrowsing(nullptr));
  EXPECT_FALSE(IsBrowsing(ds)) << "empty";
  ds->Append();
  EXPECT_FALSE(IsBrowsing(ds)) << "inserting";
  ds->Post();
  EXPECT_TRUE(IsBrowsing(ds));
  ds->Close();
  EXPECT_FALSE(IsBrowsing(ds)) << "closed";
}

// ---- Page control ------------------------------------------------------------------

struct Pages : ::testing::Test {
  TForm form{nullptr};
  TExtPageControl* pages = new TExtPageControl(&form);
  void SetUp() override { pages->SetParent(&form); }
  // Pages are owned by the form, so deleting its later components removes them.
  TTabSheet* AddPage(const char* name, const char* caption = "") {
    auto* page = new TTabSheet(&form);
    page->SetName(name);
    page->SetCaption(caption);
    page->SetPageControl(pages);
    return page;
  }
  // The tab order decides which control is last on a page.
  TEdit* AddEdit(TTabSheet* page, const char* name, int tabOrder) {
    auto* edit = new TEdit(&form);
    edit->SetName(name);
    edit->SetParent(page);
    edit->SetTabOrder(tabOrder);
    return edit;
  }
};

TEST_F(Pages, LastControlsSkipsTheBrowseAndUserFieldPages) {
  struct Case {
    std::vector<const char*> pageNames;
    std::vector<std::string> expected;
  } cases[] = {
      {{"TbsA", "TbsB", "TbsUDF", "TbsBrowse"}, {"edtTbsA2", "edtTbsB2"}},
      {{"TbsA", "TbsUDF"}, {"edtTbsA2"}},
      {{"TbsA", "TbsBrowse"}, {"edtTbsA2"}},
      {{"TbsUDF", "TbsA"}, {"edtTbsUDF2", "edtTbsA2"}},  // not just before the end: kept
  };
  for (const Case& c : cases) {
    while (pages->PageCount() > 0) delete pages->Pages(0);
    // Each page gets two edits, and the one with tab order 1, ending in 2, is its last. TbsUDF and
    // TbsBrowse are left out only at the end of the page list, with TbsUDF before TbsBrowse when
    // both are there. Pages are cleared before each round, and every component after the page
    // control is deleted after it, so names can be reused.
    for (const char* name : c.pageNames) {
      TTabSheet* page = AddPage(name);
      const std::string base = std::string("edt") + name;
      AddEdit(page, (base + "1").c_str(), 0);
      AddEdit(page, (base + "2").c_str(), 1);
    }
    std::vector<std::string> names;
    TComponent* last = LastControls(pages, names);
    EXPECT_EQ(names, c.expected) << c.pageNames.front();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Name(), c.expected.back());
    while (form.ComponentCount() > 1) delete form.Components(form.ComponentCount() - 1);
  }
}

// edtHidden has the highest tab order but is hidden, and edtOff is disabled, so edtFirst is A's
// last. The empty page adds nothing, and the control returned is the last one collected.
TEST_F(Pages, LastControlsTakesVisibleEnabledControlsAndSkipsEmptyPages) {
  TTabSheet* a = AddPage("TbsA");
  AddPage("TbsEmpty");
  TTabSheet* c = AddPage("TbsC");
  AddEdit(a, "edtFirst", 0);
  AddEdit(a, "edtHidden", 2)->SetVisible(false);
  AddEdit(a, "edtOff", 1)->SetEnabled(false);
  AddEdit(c, "edtC", 0);
  std::vector<std::string> names;
  TComponent* last = LastControls(pages, names);
  EXPECT_EQ(names, (std::vector<std::string>{"edtFirst", "edtC"}));
  EXPECT_EQ(last, form.FindComponent("edtC"));
}

// 17 ordinary pages plus TbsBrowse. Only the first 16 are looked at, so names ends at edt15, whose
// page is named TbsUDF but is not right before the browse page.
TEST_F(Pages, LastControlsLooksAtSixteenPagesBesidesTheBrowsePage) {
  // The 16th page is named "TbsUDF" but is not the one before the browse page.
  for (int i = 0; i < 17; ++i) {
    const std::string name = i == 15 ? "TbsUDF" : "Tbs" + std::to_string(i);
    AddEdit(AddPage(name.c_str()), ("edt" + std::to_string(i)).c_str(), 0);
  }
  AddEdit(AddPage("TbsBrowse"), "edtBrowse", 0);
  std::vector<std::string> names;
  LastControls(pages, names);
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names.back(), "edt15");
}

TEST_F(Pages, TabsDrawnByTheHandlerOrInCaptionColours) {
  AddPage("TbsA", "First");
  AddPage("TbsHidden", "Hidden")->SetTabVisible(false);
  AddPage("TbsC", "Third");
  const TRect rect{10, 20, 110, 44};

  // The active tab's fill is inset by 2 from the rectangle: left 10 becomes 12 and bottom 44
  // becomes 42. It is bold, in caption colours.
  TTabLook active = pages->DefaultTabLook(0, rect, true);
  EXPECT_EQ(active.FillRect.Left, 12);
  EXPECT_EQ(active.FillRect.Bottom, 42);
  EXPECT_TRUE(active.Bold);
  EXPECT_EQ(active.Brush, clActiveCaption);
  EXPECT_EQ(active.FontColor, clCaptionText);
  EXPECT_EQ(active.Caption, "First");

  // The tab index counts only visible tabs, so 1 is "Third". The inactive fill keeps top 20, and
  // its caption starts 2 lower, at 22.
  TTabLook inactive = pages->DefaultTabLook(1, rect, false);
  EXPECT_EQ(inactive.Caption, "Third") << "hidden tabs are not counted";
  EXPECT_EQ(inactive.FillRect.Top, 20);
  EXPECT_EQ(inactive.CaptionRect.Top, 22);
  EXPECT_FALSE(inactive.Bold);
  EXPECT_EQ(inactive.Brush, clInactiveCaption);

  // Without OnDrawTab, DrawTab returns false. With it, DrawTab returns true and passes the tab
  // index through.
  EXPECT_FALSE(pages->DrawTab(0, rect, true));
  int drawn = -1;
  pages->OnDrawTab = [&](TObject*, int tab, const TRect&, bool) { drawn = tab; };
  EXPECT_TRUE(HasProperty(pages, "OnDrawTab"));
  EXPECT_TRUE(pages->DrawTab(1, rect, false));
  EXPECT_EQ(drawn, 1);
}

}  // namespace

namespace {

// The grid sits in a panel so the panel can grow to fit. Its source shows DataFixture's three
// fields.
struct GridFit : DataFixture {
  TForm form{nullptr};
  TPanel* panel = new TPanel(&form);
  TDBGrid* grid = new TDBGrid(&form);
  TDataSource* source = new TDataSource(owner.get());
  void SetUp() override {
    DataFixture::SetUp();
    panel->SetParent(&form);
    grid->SetParent(panel);
    source->SetDataSet(ds);
    grid->SetDataSource(source);
  }
  int Total() const {
    // Width the columns need: the scroll bar's height plus 2, plus each column's width plus 1, the
    // indicator column included.
    int total = HorizontalScrollBarHeight + 2;
    for (int col = 0; col < grid->ColCount(); ++col) total += grid->ColWidths(col) + 1;
    return total;
  }
};

TEST_F(GridFit, ColumnsWidenToTheGridOrTheParentGrowsToThem) {
  ASSERT_EQ(grid->ColumnCount(), 3);
  const int narrow = Total();
  // 30 extra pixels over 3 data columns add 30 / 3 = 10 to each, and the indicator column keeps
  // its width.
  grid->SetWidth(narrow + 30);
  const int before = grid->ColWidths(1);
  const int indicator = grid->ColWidths(0);
  FitGridColumns(grid);
  EXPECT_EQ(grid->ColWidths(1), before + 30 / 3);
  EXPECT_EQ(grid->ColWidths(0), indicator) << "the indicator keeps its width";
  EXPECT_TRUE(grid->Enabled());

  // When the grid is narrower than its columns, the parent panel's client width grows to Total.
  grid->SetWidth(50);
  FitGridColumns(grid);
  EXPECT_EQ(panel->ClientWidth(), Total());

  // With the dataset closed, and for a null grid, nothing changes.
  ds->Close();
  const int width = panel->ClientWidth();
  grid->SetColWidths(1, 5);
  FitGridColumns(grid);
  EXPECT_EQ(panel->ClientWidth(), width) << "a closed dataset changes nothing";
  FitGridColumns(nullptr);
}

}  // namespace
