// The form-building helpers: what each call creates is owned, parented,
// named, placed and wired where a window's component table says.
#include <gtest/gtest.h>

#include "platform/data/DBClient.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

struct FormBuilderTest : ::testing::Test {
  TForm* form = new TForm(nullptr);
  std::vector<std::string> clicks;

  TNotifyEvent Log(const std::string& what) {
    return [this, what](TObject*) { clicks.push_back(what); };
  }
  void TearDown() override { form->Free(); }
};

// Three creation cases: the group on the form, an edit owned by the form but placed on the group,
// and a check box both owned and placed by the group. Ownership and placement are checked
// separately because owner and parent can differ.
TEST_F(FormBuilderTest, ControlsAreOwnedByTheOwnerAndPlacedOnTheParent) {
  auto* group = NewControl<TGroupBox>(form, form, "gbHead", 8, 8, 300, 200, "单头");
  auto* edit = NewControl<TEdit>(form, group, "edItem", 80, 10, 120, 21);
  // The check box's owner is the group, so the name lookup below goes through the group, and the
  // form's FindComponent is not expected to find it.
  auto* check = NewControl<TCheckBox>(group, group, "chkClosed", 10, 40, 150, 17, "已结转");

  struct Case {
    const char* name;
    TComponent* owner;
    TControl* control;
    TWinControl* parent;
    TRect bounds;
    const char* caption;
  };
  // The edit is created without a caption argument, so its Caption is expected to be the empty
  // string.
  const Case cases[] = {
      {"gbHead", form, group, form, Bounds(8, 8, 300, 200), "单头"},
      {"edItem", form, edit, group, Bounds(80, 10, 120, 21), ""},
      {"chkClosed", group, check, group, Bounds(10, 40, 150, 17), "已结转"},
  };
  for (const Case& c : cases) {
    // Names are looked up on the owner, not the parent: the edit is found through the form even
    // though it sits on the group.
    EXPECT_EQ(c.owner->FindComponent(c.name), c.control) << c.name;
    EXPECT_EQ(c.control->Owner(), c.owner) << c.name;
    EXPECT_EQ(c.control->Parent(), c.parent) << c.name;
    EXPECT_EQ(c.control->BoundsRect(), c.bounds) << c.name;
    EXPECT_EQ(c.control->Caption(), c.caption) << c.name;
  }
  // A name the owner already has raises and leaves nothing behind.
  const int components = form->ComponentCount();
  const int controls = group->ControlCount();
  // "EDITEM" differs from the existing "edItem" only in letter case, so this relies on names
  // clashing regardless of case. The counts taken just before show that the failed call registers
  // nothing with the owner and adds nothing to the parent.
  EXPECT_THROW(NewControl<TEdit>(form, group, "EDITEM", 0, 0, 10, 10), Exception);
  EXPECT_EQ(form->ComponentCount(), components);
  EXPECT_EQ(group->ControlCount(), controls);
}

TEST_F(FormBuilderTest, ALabelSitsOnItsControlsLineAndFocusesIt) {
  auto* group = NewControl<TGroupBox>(form, form, "gbHead", 8, 8, 300, 200);
  auto* edit = NewControl<TEdit>(form, group, "edMonth", 80, 40, 80, 21);
  // Only the control is passed, so the label's owner and parent are taken from it. The label is
  // expected on the edit's group and registered under the form.
  TLabel* label = NewLabelFor(edit, "lblMonth", "年月", 10, 60);
  EXPECT_EQ(form->FindComponent("lblMonth"), label);
  EXPECT_EQ(label->Parent(), group);
  EXPECT_EQ(label->Left(), 10);
  // The expected top is 44, four pixels below the edit's top of 40, so the label's line follows
  // the control. The 60 passed does not become its top.
  EXPECT_EQ(label->Top(), 44);  // an auto-sized label keeps its place, not its size
  EXPECT_EQ(label->Caption(), "年月");
  EXPECT_EQ(label->FocusControl(), edit);
}

TEST_F(FormBuilderTest, FieldsAndBoundControlsShowTheRecord) {
  auto* cds = NewComponent<TClientDataSet>(form, "cdsMain");
  // The two trailing numbers become the field's Size (10) and DisplayWidth (8), as checked below.
  // The float field is given neither.
  auto* item = NewField<TStringField>(cds, "ME001", "品号", 10, 8);
  auto* qty = NewField<TFloatField>(cds, "ME003", "生产数量");
  // Fields are defined before CreateDataSet builds the in-memory table from them. One record is
  // then appended and posted so the bound edits have values to show.
  cds->CreateDataSet();
  cds->Append();
  item->SetAsString("A-1001");
  qty->SetAsFloat(12);
  cds->Post();
  auto* source = NewComponent<TDataSource>(form, "dsMain");
  source->SetDataSet(cds);

  EXPECT_EQ(form->FindComponent("cdsMain"), cds);
  EXPECT_EQ(item->Owner(), form);  // the dataset's owner, as streamed fields are
  EXPECT_EQ(cds->FindField("ME001"), item);
  EXPECT_EQ(item->DisplayLabel(), "品号");
  EXPECT_EQ(item->Size(), 10);
  EXPECT_EQ(item->DisplayWidth(), 8);
  EXPECT_EQ(cds->FindField("ME003"), qty);

  // BindField returns the control it was given, so creation and binding fit in one expression. The
  // edit shows the current record's value as soon as it is bound.
  auto* edItem = BindField(NewControl<TDBEdit>(form, form, "edItem", 80, 10, 120, 21), source, "ME001");
  auto* edQty = BindField(NewControl<TDBEdit>(form, form, "edQty", 80, 40, 120, 21), source, "ME003");
  EXPECT_EQ(edItem->Text(), "A-1001");
  // The float 12 is expected to display as "12", with no decimal part.
  EXPECT_EQ(edQty->Text(), "12");
  EXPECT_EQ(edQty->Field(), qty);
}

TEST_F(FormBuilderTest, MenuItemsKeepTheirOrderShortcutsAndHandlers) {
  auto* menu = NewComponent<TMainMenu>(form, "mnuMain");
  // The menu is attached to the form before items are added. The shortcuts pressed later are
  // resolved through the form's menu.
  form->SetMenu(menu);
  TMenuItem* data = NewMenuItem(menu, "mnuData", "资料(&D)");
  // ShortCut(VK_F5, {}) is bare F5 with no modifier keys.
  NewMenuItem(data, "mnuAdd", "新增(&A)", ShortCut(VK_F5, {}), Log("add"));
  // The separator counts as a child, so the data menu ends with three items and the separator sits
  // at index 1.
  NewMenuLine(data);
  NewMenuItem(data, "mnuFirst", "第一个(&F)", ShortCut('H', {ssCtrl}), Log("first"));
  // A zero shortcut means this item can be reached only by clicking it.
  NewMenuItem(menu, "mnuExit", "退出(&X)", 0, Log("exit"));

  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Items()->Items(0), data);
  EXPECT_EQ(menu->Items()->Items(1)->Name(), "mnuExit");
  ASSERT_EQ(data->Count(), 3);
  EXPECT_EQ(data->Items(0)->Name(), "mnuAdd");
  EXPECT_TRUE(data->Items(1)->IsLine());
  EXPECT_EQ(data->Items(2)->Name(), "mnuFirst");
  EXPECT_EQ(form->FindComponent("mnuFirst"), data->Items(2));

  form->Show();
  // The keys are pressed in the order Ctrl+H then F5, and a direct click comes last, which fixes
  // the expected log order: first, add, exit.
  form->PressKey('H', {ssCtrl});
  form->PressKey(VK_F5);
  menu->Items()->Items(1)->Click();
  EXPECT_EQ(clicks, (std::vector<std::string>{"first", "add", "exit"}));
}

TEST_F(FormBuilderTest, ToolButtonsFollowEachOtherWhateverTheirStyleOrVisibility) {
  auto* bar = NewControl<TToolBar>(form, form, "tlbMain", 0, 0, 400, 27);
  bar->SetButtonWidth(25);
  TToolButton* add = NewToolButton(bar, "btnAdd", 0, "新增", Log("add"));
  TToolButton* query = NewToolButton(bar, "btnQuery", 1, "查询", Log("query"));
  query->SetStyle(tbsDropDown);  // wider: the next one still comes after it
  // The hidden button gets no handler. It still takes image index 2 and keeps its place in the
  // button list.
  TToolButton* hidden = NewToolButton(bar, "btnHidden", 2, "隐藏");
  hidden->SetVisible(false);
  TToolButton* print = NewToolButton(bar, "btnPrint", 3, "打印", Log("print"));

  // Buttons are indexed in creation order, hidden ones included. Each button's ImageIndex equals
  // the number it was created with.
  const TToolButton* expected[] = {add, query, hidden, print};
  ASSERT_EQ(bar->ButtonCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar->Buttons(i), expected[i]) << i;
    EXPECT_EQ(bar->Buttons(i)->ImageIndex(), i) << i;
    EXPECT_EQ(bar->Buttons(i)->Owner(), form) << i;
  }
  EXPECT_EQ(print->Left(), query->Left() + query->Width());  // no gap for the hidden one
  // The hint is taken from the caption text passed at creation.
  EXPECT_EQ(print->Hint(), "打印");
  EXPECT_EQ(form->FindComponent("btnPrint"), print);
  print->Click();
  add->Click();
  EXPECT_EQ(clicks, (std::vector<std::string>{"print", "add"}));
}

TEST_F(FormBuilderTest, StatusPanelsAreAddedInOrder) {
  auto* status = NewControl<TStatusBar>(form, form, "sbMain", 0, 300, 400, 20);
  // The text argument is optional: the 280-wide panel is created without one and is expected to
  // have an empty string.
  NewStatusPanel(status, 45, "浏览");
  NewStatusPanel(status, 280);
  TStatusPanel* last = NewStatusPanel(status, 50, "1/4");
  ASSERT_EQ(status->PanelCount(), 3);
  EXPECT_EQ(status->Panels(2), last);
  const std::pair<int, const char*> expected[] = {{45, "浏览"}, {280, ""}, {50, "1/4"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(status->Panels(i)->Width(), expected[i].first) << i;
    EXPECT_EQ(status->Panels(i)->Text(), expected[i].second) << i;
  }
}

}  // namespace
