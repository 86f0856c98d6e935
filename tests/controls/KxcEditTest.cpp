// The framework's edits, caption labels and lookup buttons: glyphs by
// number, where labels and buttons go, and when the lookup message is sent.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bitmaps/BmpLib.h"
#include "controls/DBLabel.h"
#include "controls/F2Button.h"
#include "controls/GSpdBtn.h"
#include "controls/KxcEdit.h"
#include "platform/core/TypInfo.h"
#include "platform/data/DBClient.h"
#include "platform/ui/ScriptedDialogs.h"

namespace {

// A window that notes the lookup messages it is sent.
class TLookupForm : public TForm {
 public:
  using TForm::TForm;
  // Each control named by a lookup message this form received, in the order the messages arrived;
  // cases compare it with the edits they expect to have asked.
  std::vector<TControl*> Lookups;
  void WndProc(TMessage& message) override {
    // Only WM_F2LOOKUP with WParam zero is noted, and the control is recovered from LParam. The
    // message is still passed to TForm::WndProc, so noting it does not swallow it.
    if (message.Msg == WM_F2LOOKUP && message.WParam == 0) Lookups.push_back(ParamToControl(message.LParam));
    TForm::WndProc(message);
  }
};

// Each case gets a fresh 400 by 300 form that owns every control built through Make. A scripted
// dialog service answers any expected message.
struct Controls : ::testing::Test {
  TScriptedDialogService dialogs;  // nothing may pop up unless a case says so
  TLookupForm* form = new TLookupForm(nullptr);
  void SetUp() override {
    form->SetBounds(0, 0, 400, 300);
  }
  void TearDown() override {
    // Runs before the form is freed, so a stub library installed by one case is not seen by the
    // next.
    SetGlyphLibrary({});
    // Freeing the form also frees every control Make gave it as owner.
    form->Free();
    // Checked after freeing, so a message raised while the controls are destroyed also counts.
    // Report explains what did not match.
    EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  }
  template <class T>
  T* Make(int left, int top, int width, int height) {
    // The form is both owner and parent. Bounds are set last, so a control that places a companion
    // does so on the form it already sits on.
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(left, top, width, height);
    return c;
  }
};

// ---- Glyphs by number -------------------------------------------------------------------

TEST_F(Controls, GlyphIndexShowsThePictureOrTheNumber) {
  // index is what SetGlyphIndex gets. picture says whether a bitmap should load. caption is the
  // text shown instead of a missing picture.
  struct Case {
    int index;
    bool picture;
    std::string caption;
  } cases[] = {
      {68, true, ""},
      {0, false, "0"},
      {GetMaxBmpID() + 1, false, std::to_string(GetMaxBmpID() + 1)},
      {9, false, "9"},  // below the highest, but without a picture
      {-3, false, "-3"},
      {8, true, ""},
  };
  // One button serves every case, so each step also checks that switching from the previous number
  // replaces both picture and caption.
  auto* button = Make<TGSpeedButton>(0, 0, 23, 22);
  for (const auto& c : cases) {
    button->SetGlyphIndex(c.index);
    EXPECT_EQ(button->GlyphIndex(), c.index);
    // Without a picture the caption carries the number, e.g. 9 gives "9" and -3 gives "-3". With a
    // picture the caption is empty.
    EXPECT_EQ(!button->Glyph()->Empty(), c.picture) << c.index;
    EXPECT_EQ(button->Caption(), c.caption) << c.index;
    if (c.picture) {
      // A loaded picture holds two glyphs side by side.
      EXPECT_EQ(button->NumGlyphs(), 2) << c.index << ": normal and disabled";
    }
  }
  // Case 8 left an empty caption. Setting 8 again keeps "kept", so an unchanged number loads
  // nothing.
  button->SetCaption("kept");
  button->SetGlyphIndex(8);  // the same number again changes nothing
  EXPECT_EQ(button->Caption(), "kept");
}

TEST_F(Controls, AStripCountsItsGlyphsByWidthOverHeight) {
  // The stub library reports 5 as the highest id and loads id n as a 16n by 16 strip, reporting
  // success.
  SetGlyphLibrary({[] { return 5; }, [](TBitmap* b, int id) {
                     b->SetSize(16 * id, 16);
                     return true;
                   }});
  auto* button = Make<TGSpeedButton>(0, 0, 23, 22);
  button->SetGlyphIndex(4);  // 64 x 16
  EXPECT_EQ(button->Glyph()->Width(), 64);
  // NumGlyphs is width over height: 64 / 16 = 4, and for id 1, 16 / 16 = 1.
  EXPECT_EQ(button->NumGlyphs(), 4);
  button->SetGlyphIndex(1);
  EXPECT_EQ(button->NumGlyphs(), 1);
}

TEST_F(Controls, AnErrorWhileLoadingIsShownAndTheButtonKeepsItsNumber) {
  // The loader throws. The button catches it, shows an error message, and falls back to the number
  // as text.
  SetGlyphLibrary({[] { return 5; }, [](TBitmap*, int) -> bool { throw std::runtime_error("broken"); }});
  // The expectation must be registered before SetGlyphIndex, so the scripted service can answer
  // mrOk when the message comes.
  dialogs.ExpectMessage("读取 BMP 发生错误", mrOk);
  auto* button = Make<TGSpeedButton>(0, 0, 23, 22);
  button->SetGlyphIndex(3);
  EXPECT_EQ(dialogs.Messages().back().Type, mtError);
  EXPECT_EQ(button->Caption(), "3");
  EXPECT_TRUE(button->Glyph()->Empty());
}

// ---- Labels beside controls -------------------------------------------------------------

TEST_F(Controls, ADBLabelStandsBesideItsControlAndNeverLeftOfOrAboveTheForm) {
  // pos is where the label goes. The control is 80 wide, and the label is kept at 48 by 13 with a
  // 4 pixel gap. left and top are the label's expected place after clamping to the form.
  struct Case {
    TPos pos;
    int controlLeft, controlTop, controlHeight;
    int left, top;
  } cases[] = {
      {psLeft, 40, 50, 21, 0, 54},       // 40 - 48 - 4 = -12, raised to 0
      {psLeft, 100, 50, 21, 48, 54},     // centred: 50 + 10 - 6
      {psLeft, 100, 50, 13, 48, 50},     // as high as the label: same top
      {psLeft, 100, 2, 5, 48, 0},        // 2 + 2 - 6 = -2, raised to 0
      {psRight, 100, 50, 21, 184, 54},   // 100 + 80 + 4
      {psTop, 100, 50, 21, 100, 33},     // 50 - 13 - 4
      {psTop, 100, 10, 21, 100, 0},      // -7, raised to 0
      {psBottom, 100, 50, 21, 100, 75},  // 50 + 21 + 4
  };
  for (const auto& c : cases) {
    auto* edit = Make<TEdit>(c.controlLeft, c.controlTop, 80, c.controlHeight);
    // The label starts at 300,300, far from the edit, so only the placement can bring it to the
    // expected spot.
    auto* label = Make<TDBLabel>(300, 300, 48, 13);
    // Before any control is assigned, the label shows its default caption.
    EXPECT_EQ(label->Caption(), "挂靠标签");
    // AutoSize is turned off and the bounds reset, so the 48 by 13 size the expected numbers rest
    // on holds whatever the caption is.
    label->SetAutoSize(false);
    label->SetBounds(300, 300, 48, 13);
    label->SetPos(c.pos);
    // Assigning the focus control places the label. For psLeft, the top is centred: 50 + (21 - 13)
    // / 2 = 54.
    label->SetFocusControl(edit);
    EXPECT_EQ(label->Left(), c.left) << c.pos << " at " << c.controlLeft;
    EXPECT_EQ(label->Top(), c.top) << c.pos << " at " << c.controlTop;
    // Both are freed each round, so the next round starts with no label tied to any edit.
    label->Free();
    edit->Free();
  }
}

TEST_F(Controls, ADBLabelTakesTheDisplayLabelOfItsControlsField) {
  auto* cds = new TClientDataSet(form);
  auto* field = new TStringField(form);
  field->SetFieldName("ME001");
  field->SetDisplayLabel("产品品号");
  field->SetSize(10);
  field->SetDataSet(cds);
  cds->CreateDataSet();
  auto* source = new TDataSource(form);
  source->SetDataSet(cds);
  auto* edit = Make<TDBEdit>(100, 10, 80, 21);
  edit->SetDataSource(source);
  edit->SetDataField("ME001");
  auto* label = Make<TDBLabel>(0, 0, 48, 13);
  // The RTTI path is checked as well: assigning FocusControl by name also sets the caption and the
  // place.
  SetObjectProp(label, "FocusControl", edit);  // by name, as a form resource does
  EXPECT_EQ(label->Caption(), "产品品号");
  // AutoSize is still on, so the new caption may change the width. The expected left uses the
  // width the label has now: 100 minus width minus 4.
  EXPECT_EQ(label->Left(), 100 - label->Width() - 4) << "placed after the caption changed its width";

  edit->SetDataField("NOSUCH");
  // Even when the caption is asked for again, a field name the dataset lacks leaves the last
  // caption.
  label->SetAutoCaption(true);
  EXPECT_EQ(label->Caption(), "产品品号") << "a missing field changes nothing";
  auto* plain = Make<TEdit>(100, 60, 80, 21);
  auto* other = Make<TDBLabel>(0, 0, 48, 13);
  other->SetFocusControl(plain);  // no DataSource property: the caption stays
  EXPECT_EQ(other->Caption(), "挂靠标签");
}

TEST_F(Controls, TwoLabelsOrTwoButtonsOnOneControlAreRefused) {
  auto* edit = Make<TEdit>(100, 10, 80, 21);
  auto* first = Make<TDBLabel>(0, 0, 48, 13);
  first->SetFocusControl(edit);
  // Registered before the second assignment, which raises this message and leaves the second label
  // unlinked.
  dialogs.ExpectMessage("不能同时有两个 DBLabel 指到同一个 Control.", mrOk);
  auto* second = Make<TDBLabel>(0, 0, 48, 13);
  second->SetFocusControl(edit);
  EXPECT_EQ(second->FocusControl(), nullptr);

  auto* b1 = Make<TF2Button>(0, 0, 10, 10);
  b1->SetF2Control(edit);
  dialogs.ExpectMessage("不能同时有两个 F2Button 指到同一个 Edit.", mrOk);
  auto* b2 = Make<TF2Button>(0, 0, 10, 10);
  b2->SetF2Control(edit);
  EXPECT_EQ(b2->F2Control(), nullptr);
  // The refusal is shown as an error message.
  EXPECT_EQ(dialogs.Messages().back().Type, mtError);
}

// position and spacing go to the edit. left and top are where its 48 by 13 label should land
// beside an edit at 110,0 sized 80 by 21.
TEST_F(Controls, TheCaptionLabelOfAnEditGoesWhereItsPositionSays) {
  struct Case {
    TLabelPosition position;
    int spacing;
    int left, top;
  } cases[] = {
      {lpLeft, 4, 58, 4},     // 110 - 48 - 4; (21 - 13) / 2
      {lpRight, 4, 194, 4},   // 110 + 80 + 4
      {lpAbove, 4, 110, -17},  // not clamped
      {lpBelow, 6, 110, 27},
      {lpLeft, 0, 62, 4},
  };
  // The edit builds its own label, named EditLabel, focused on the edit and parented where the
  // edit is.
  auto* edit = Make<TKxDBEdit>(110, 0, 80, 21);
  TLabel* label = edit->EditLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name(), "EditLabel");
  EXPECT_EQ(label->FocusControl(), edit);
  EXPECT_EQ(label->Parent(), form);
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 48, 13);
  // The edit's published Caption is routed to the label and leaves the edit's text alone.
  SetStrProp(edit, "Caption", "品号");
  EXPECT_EQ(label->Caption(), "品号");
  EXPECT_EQ(edit->Text(), "") << "Caption is the label's, not the edit's text";
  for (const auto& c : cases) {
    // Spacing is set first, so the placement triggered by the position change uses it.
    edit->SetLabelSpacing(c.spacing);
    edit->SetLabelPosition(c.position);
    EXPECT_EQ(label->Left(), c.left) << c.position << " " << c.spacing;
    EXPECT_EQ(label->Top(), c.top) << c.position << " " << c.spacing;
  }
  // A negative spacing is stored as 0.
  edit->SetLabelSpacing(-5);
  EXPECT_EQ(edit->LabelSpacing(), 0);
  edit->SetLabelPosition(lpLeft);
  // With spacing 0 the label sits at 200 - 48 = 152, and its top is 40 + (21 - 13) / 2 = 44.
  edit->SetBounds(200, 40, 80, 21);  // moving the edit takes the label along
  EXPECT_EQ(label->Left(), 152);
  EXPECT_EQ(label->Top(), 44);
}

// Moving the edit to another parent takes its label and lookup button along. Disabling or hiding
// the edit does the same to them, and the reverse restores them.
TEST_F(Controls, LabelAndButtonFollowTheEditsParentStateAndVisibility) {
  auto* panel = Make<TPanel>(0, 0, 300, 100);
  auto* edit = Make<TKxBtnDBEdit>(110, 10, 80, 21);
  auto* combo = Make<TKxComboBox>(110, 50, 80, 21);
  edit->SetParent(panel);
  combo->SetParent(panel);
  EXPECT_EQ(edit->EditLabel()->Parent(), panel);
  EXPECT_EQ(edit->Button()->Parent(), panel);
  EXPECT_EQ(combo->EditLabel()->Parent(), panel);
  edit->SetEnabled(false);
  combo->SetVisible(false);
  EXPECT_FALSE(edit->EditLabel()->Enabled());
  EXPECT_FALSE(edit->Button()->Enabled());
  EXPECT_FALSE(combo->EditLabel()->Visible());
  edit->SetVisible(false);
  EXPECT_FALSE(edit->Button()->Visible());
  edit->SetEnabled(true);
  edit->SetVisible(true);
  EXPECT_TRUE(edit->Button()->Enabled());
  EXPECT_TRUE(edit->EditLabel()->Visible());
}

// Freeing the label clears the edit's reference to it. Later caption, position, bounds and enabled
// changes then run with no label, and the caption reads back empty.
TEST_F(Controls, AGoneLabelLeavesAnEmptyCaptionAndNothingToPlace) {
  auto* combo = Make<TKxDBComboBox>(110, 0, 80, 21);
  combo->SetLabelCaption("来源");
  combo->EditLabel()->Free();
  EXPECT_EQ(combo->EditLabel(), nullptr);
  EXPECT_EQ(GetStrProp(combo, "Caption"), "");
  combo->SetLabelCaption("x");
  combo->SetLabelPosition(lpAbove);
  combo->SetBounds(10, 10, 80, 21);
  combo->SetEnabled(false);
  EXPECT_EQ(combo->LabelCaption(), "");
}

TEST_F(Controls, OnlyWhileDesigningDoesDataFieldSetTheCaption) {
  // A local subclass that can set csDesigning, which only a descendant may switch.
  struct TDesignedEdit : TKxDBEdit {
    using TKxDBEdit::TKxDBEdit;
    void Design() { SetComponentStateFlag(csDesigning, true); }
  };
  auto* cds = new TClientDataSet(form);
  auto* field = new TStringField(form);
  field->SetFieldName("ME002");
  field->SetDisplayLabel("年月");
  field->SetSize(6);
  field->SetDataSet(cds);
  cds->CreateDataSet();
  auto* source = new TDataSource(form);
  source->SetDataSet(cds);
  auto* edit = Make<TDesignedEdit>(110, 0, 80, 21);
  edit->SetDataSource(source);
  edit->SetLabelCaption("月份");
  // At run time a known field still leaves the hand-set caption.
  SetStrProp(edit, "DataField", "ME002");
  EXPECT_EQ(edit->LabelCaption(), "月份") << "at run time the caption stays";
  edit->Design();
  // At design time an unknown field also leaves the caption. A known field gives its display
  // label. DataField itself is stored in every case.
  SetStrProp(edit, "DataField", "NOSUCH");
  EXPECT_EQ(edit->LabelCaption(), "月份");
  SetStrProp(edit, "DataField", "ME002");
  EXPECT_EQ(edit->LabelCaption(), "年月");
  EXPECT_EQ(edit->DataField(), "ME002");
}

// ---- The lookup button ------------------------------------------------------------------

TEST_F(Controls, TheButtonOfABtnEditStandsRightOfItSquareAndAsHigh) {
  // The button sits right of the edit at 110 + 80 + 2 = 192, square with the edit's height (21).
  // After spacing 5 and new bounds it is at 50 + 100 + 5 = 155 and 24 by 24.
  auto* edit = Make<TKxBtnDBEdit>(110, 10, 80, 21);
  TGSpeedButton* button = edit->Button();
  EXPECT_EQ(button->Name(), "F2Button");
  EXPECT_TRUE(button->Flat());
  EXPECT_EQ(button->GlyphIndex(), 8);
  EXPECT_EQ(button->BoundsRect(), Bounds(192, 10, 21, 21));
  edit->SetButtonSpacing(5);
  edit->SetBounds(50, 30, 100, 24);
  EXPECT_EQ(button->BoundsRect(), Bounds(155, 30, 24, 24));
  // GlyphIndex and ButtonHint set on the edit are passed to its button.
  SetOrdProp(edit, "GlyphIndex", 68);
  EXPECT_EQ(button->GlyphIndex(), 68);
  SetStrProp(edit, "ButtonHint", "品号信息查询");
  EXPECT_EQ(button->Hint(), "品号信息查询");
}

// With the default gap the button lands at 192. A gap of 6 gives 110 + 80 + 6 = 196. Freeing the
// edit clears the button's F2Control.
TEST_F(Controls, AnF2ButtonAlignsToItsControl) {
  auto* edit = Make<TEdit>(110, 10, 80, 21);
  auto* button = Make<TF2Button>(0, 0, 10, 10);
  EXPECT_EQ(button->GlyphIndex(), 8);
  EXPECT_TRUE(button->Flat());
  button->SetF2Control(edit);
  EXPECT_EQ(button->BoundsRect(), Bounds(192, 10, 21, 21));
  button->SetGap(6);
  EXPECT_EQ(button->Left(), 196);
  // With AutoAlign off, neither moving the edit nor changing the gap moves the button.
  button->SetAutoAlign(false);
  edit->SetBounds(0, 0, 50, 30);
  button->SetGap(2);
  EXPECT_EQ(button->Left(), 196) << "without AutoAlign the button stays";
  edit->Free();
  EXPECT_EQ(button->F2Control(), nullptr);
}

// Two edits with their lookup buttons on a shown form, the focus elsewhere.
struct Lookups : Controls {
  // other holds the focus at the start, so a case can tell whether a click moved the focus to an
  // edit.
  TEdit* other = nullptr;
  TKxBtnDBEdit* btnEdit = nullptr;
  TEdit* plain = nullptr;
  TF2Button* f2 = nullptr;
  int clicks = 0;
  void SetUp() override {
    Controls::SetUp();
    other = Make<TEdit>(10, 200, 80, 21);
    btnEdit = Make<TKxBtnDBEdit>(110, 10, 80, 21);
    plain = Make<TEdit>(110, 60, 80, 21);
    f2 = Make<TF2Button>(0, 0, 10, 10);
    f2->SetF2Control(plain);
    // Counts the F2 button's own OnClick, apart from any lookup message.
    f2->OnClick = [this](TObject*) { ++clicks; };
    // The form is shown first, since focus can only move among shown controls.
    form->Show();
    other->SetFocus();
  }
};

// Each click focuses its edit and sends the form one lookup message naming that edit. The F2
// button's OnClick also runs once.
TEST_F(Lookups, AClickOfALookupButtonFocusesTheEditAndAsksItsWindow) {
  btnEdit->Button()->Click();
  EXPECT_TRUE(btnEdit->Focused());
  f2->Click();
  EXPECT_TRUE(plain->Focused());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->Lookups, (std::vector<TControl*>{btnEdit, plain}));
}

TEST_F(Lookups, TheLookupButtonOfADisabledOrHiddenEditAsksNothing) {
  // The first pass disables the edits and leaves them visible. The second enables them and hides
  // them. Neither state may move the focus or send a lookup, yet the F2 button's OnClick runs on
  // both passes.
  for (bool hide : {false, true}) {
    btnEdit->SetEnabled(hide);
    btnEdit->SetVisible(!hide);
    plain->SetEnabled(hide);
    plain->SetVisible(!hide);
    btnEdit->Button()->Click();
    f2->Click();
  }
  EXPECT_EQ(clicks, 2) << "the button's own click event still runs";
  EXPECT_TRUE(other->Focused());
  EXPECT_TRUE(form->Lookups.empty());
}

// With OnDialog set, the click calls it with the edit as sender. The focus stays put, and no
// lookup message is sent.
TEST_F(Lookups, OnDialogTakesTheClickInsteadOfTheLookup) {
  TObject* sender = nullptr;
  btnEdit->OnDialog = [&](TObject* s) { sender = s; };
  btnEdit->Button()->Click();
  EXPECT_EQ(sender, btnEdit);
  EXPECT_TRUE(other->Focused());
  EXPECT_TRUE(form->Lookups.empty());
}

}  // namespace
