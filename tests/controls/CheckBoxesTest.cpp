// The framework's check boxes and radio buttons: states and toggling, the
// field binding of the picture check box, the check list's marks, radio
// groups by parent, and what each paints on a canvas (with and without
// pictures from the bitmap library).
#include <gtest/gtest.h>

#include "bitmaps/BmpLib.h"
#include "controls/BtChkBox.h"
#include "controls/ChkList.h"
#include "controls/FDbChkBox.h"
#include "controls/KXCheckBox.h"
#include "controls/KxRadioButton.h"
#include "platform/data/DBClient.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Utf.h"

namespace {

// Each control made by Put has the form as its owner and is never freed on its own; TearDown frees
// only the form, and the controls go with it.
struct FormFixture : ::testing::Test {
  TForm* form = new TForm(nullptr);
  void TearDown() override { form->Free(); }
  template <class C>
  C* Put(TWinControl* parent = nullptr) {
    // The owner and the parent can differ. The radio-button test passes a panel as parent, while
    // the form stays the owner.
    C* c = new C(form);
    c->SetParent(parent ? parent : form);
    return c;
  }
};

// The bitmap ops of a recording, and the fills of a colour.
std::vector<TCanvasOp> OpsOf(const TRecordingCanvas& canvas, TCanvasOpKind kind) {
  // The recorded order is kept, so index 0 is the first op of that kind that was painted.
  std::vector<TCanvasOp> ops;
  for (const TCanvasOp& op : canvas.Ops())
    if (op.Kind == kind) ops.push_back(op);
  return ops;
}

// ---- TBitCheckBox ---------------------------------------------------------------------

using BitCheckBox = FormFixture;

// Each case starts from a new, unchecked box. With AllowGrayed on, the clicks go unchecked,
// grayed, checked, unchecked. With it off, grayed is skipped. Every Click fires OnClick exactly
// once, whatever state it lands in.
TEST_F(BitCheckBox, ClicksCycleTheStatesAndClickOnce) {
  struct Case {
    bool allowGrayed;
    std::vector<TCheckBoxState> states;  // after each click, from unchecked
  };
  const Case cases[] = {
      {true, {cbGrayed, cbChecked, cbUnchecked, cbGrayed}},
      {false, {cbChecked, cbUnchecked, cbChecked}},
  };
  for (const Case& c : cases) {
    // A new box per case, so the state left by one case never carries into the next.
    auto* box = Put<TBitCheckBox>();
    box->SetAllowGrayed(c.allowGrayed);
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    std::vector<TCheckBoxState> seen;
    for (size_t i = 0; i < c.states.size(); ++i) {
      box->Click();
      seen.push_back(box->State());
    }
    EXPECT_EQ(seen, c.states);
    EXPECT_EQ(clicks, static_cast<int>(c.states.size()));
    // Checked is true only for cbChecked. The grayed case ends on cbGrayed after four clicks, so
    // Checked is false there. The other case ends on cbChecked, so Checked is true.
    EXPECT_EQ(box->Checked(), box->State() == cbChecked);
  }
}

// The caption's accelerator focuses and toggles the box without OnClick. Space on the focused box
// toggles it and does fire OnClick.
TEST_F(BitCheckBox, SpaceClicksAndTheAcceleratorTogglesWithoutClick) {
  auto* other = Put<TEdit>();
  auto* box = Put<TBitCheckBox>();
  // The & marks B, inside the brackets, as the accelerator.
  box->SetCaption("含单身(&B)");
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  // The form must be shown and another control focused first, so the test can see the accelerator
  // move the focus onto the box.
  form->Show();
  other->SetFocus();

  // A character that isn't the accelerator is refused with false.
  EXPECT_FALSE(box->DialogChar('x'));
  EXPECT_TRUE(box->DialogChar('B'));
  EXPECT_TRUE(box->Focused());
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_EQ(clicks, 0);

  // PressKey goes to the focused control, which the accelerator made the box, so Space turns it
  // from checked back to unchecked.
  form->PressKey(VK_SPACE);
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_EQ(clicks, 1);

  // A lowercase b is tried on the next line after an uppercase B above, so the match ignores case.
  box->SetEnabled(false);
  EXPECT_TRUE(box->DialogChar('b'));  // its key, but nothing happens
  EXPECT_EQ(box->State(), cbUnchecked);

  struct Case {
    const char* caption;
    char32_t accelerator;
  };
  // && is a literal ampersand, so "A && B" has no accelerator, while in "A && &B" the single &
  // marks b. A trailing & has no letter after it and gives 0. The expected letters are lowercase
  // even for "&Save".
  for (const Case& c : {Case{"&Save", 's'}, Case{"A && B", 0}, Case{"A && &B", 'b'}, Case{"None", 0},
                        Case{"End&", 0}})
    EXPECT_EQ(CaptionAccelerator(c.caption), c.accelerator) << c.caption;
}

// Counts set directly are clamped to 1..2: 0 and -3 give 1, and 3 gives 2. A picture sets the
// count from its width over its height when that divides evenly, and is clamped the same way.
TEST_F(BitCheckBox, ImageCountsComeFromThePictureAndStayWithinOneToTwo) {
  auto* box = Put<TBitCheckBox>();
  struct Case {
    int set;
    int count;
  };
  for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{2, 2}, Case{3, 2}, Case{1, 1}}) {
    box->SetCheckedNumGlyphs(c.set);
    EXPECT_EQ(box->CheckedNumGlyphs(), c.count) << c.set;
  }
  // All three pictures are 14 high. 28 is two images of 14, and 42 is three. 19 is no multiple of
  // 14.
  TBitmap strip(28, 14), single(19, 14), triple(42, 14);
  box->SetGrayedGlyph(&strip);
  EXPECT_EQ(box->GrayedNumGlyphs(), 2);
  box->SetUncheckedGlyph(&triple);
  // 42 / 14 = 3, clamped to 2.
  EXPECT_EQ(box->UncheckedNumGlyphs(), 2);
  // The count is set to 1 first, so the next lines show that a picture of width 19 leaves it as it
  // was.
  box->SetUncheckedNumGlyphs(1);
  box->SetUncheckedGlyph(&single);  // not a multiple: the count stays
  EXPECT_EQ(box->UncheckedNumGlyphs(), 1);
  // ImageWidth is the picture width over the count: 19 / 1 = 19 here, and 28 / 2 = 14 for the
  // grayed strip.
  EXPECT_EQ(box->ImageWidth(cbUnchecked), 19);
  EXPECT_EQ(box->ImageWidth(cbGrayed), 14);
}

// For each state, the box draws the library's picture named after the state when LoadBmpByName
// finds one. Otherwise it draws a plain box of its own.
TEST_F(BitCheckBox, TheLibrarysPictureOrElseAPlainBoxIsDrawnBesideTheCaption) {
  auto* box = Put<TBitCheckBox>();
  box->SetCaption("含单身");
  struct Case {
    TAlignment alignment;
    TCheckBoxState state;
    const char* picture;
  };
  for (const Case& c : {Case{taRightJustify, cbUnchecked, "UNCHECKED"}, Case{taRightJustify, cbChecked, "CHECKED"},
                        Case{taLeftJustify, cbGrayed, "GRAYED"}}) {
    box->SetAlignment(c.alignment);
    box->SetAllowGrayed(true);
    box->SetState(c.state);
    TBitmap picture;
    // The test loads the same named picture itself, to learn which branch the box should take and
    // how wide the picture is.
    const bool fromLibrary = LoadBmpByName(&picture, c.picture);
    TRecordingCanvas canvas;
    box->PaintTo(canvas);
    const std::vector<TCanvasOp> texts = OpsOf(canvas, coText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "含单身");
    const int imageWidth = box->ImageWidth(c.state);
    // Right-justified, the image sits at the left and the caption starts 4 past it.
    // Left-justified, the caption starts at 1.
    EXPECT_EQ(box->CaptionRect(canvas).Left, c.alignment == taRightJustify ? imageWidth + 4 : 1);
    // Left-justified, the image ends at x 97, so it starts at 97 minus its width: 84 for the plain
    // box of 13.
    const int boxLeft = c.alignment == taRightJustify ? 0 : 97 - imageWidth;
    if (fromLibrary) {  // the library's picture
      EXPECT_EQ(box->Glyph(c.state)->Width(), picture.Width());
      ASSERT_EQ(OpsOf(canvas, coBitmap).size(), 1u);
      EXPECT_EQ(OpsOf(canvas, coBitmap)[0].Rect.Left, boxLeft);
      continue;
    }
    // No picture: a box of 13 in the window colour with its frame, a tick
    // when checked, an inner grey square when grayed.
    EXPECT_TRUE(box->Glyph(c.state)->Empty());
    EXPECT_EQ(imageWidth, 13);
    // Row 1 lies above the plain box, whose frame starts on row 2, so it shows the control's own
    // colour.
    EXPECT_EQ(canvas.FillAt(1, 1), box->Color());
    // (boxLeft + 6, 8) is near the middle of the box: grey text colour only when grayed, the
    // window colour otherwise.
    EXPECT_EQ(canvas.FillAt(boxLeft + 6, 8), c.state == cbGrayed ? clGrayText : clWindow) << c.state;
    EXPECT_EQ(canvas.FillAt(boxLeft, 2), clWindowText);
    // The tick is drawn as lines, so line ops appear only in the checked case.
    EXPECT_EQ(OpsOf(canvas, coLine).empty(), c.state != cbChecked) << "the tick";
    EXPECT_EQ(OpsOf(canvas, coBitmap).size(), 0u);
  }
}

// A two-image strip, red then blue, is the checked picture. Enabled draws the first image of 14
// and disabled the second, both transparent.
TEST_F(BitCheckBox, APictureDrawsItsImageForTheStateAndTheDisabledImage) {
  auto* box = Put<TBitCheckBox>();
  box->SetCaption("&Body");
  TBitmap strip(28, 14, clRed);
  strip.FillRect(14, 0, 14, 14, clBlue);
  box->SetCheckedGlyph(&strip);
  box->SetChecked(true);
  struct Case {
    bool enabled;
    int sourceLeft;
    size_t texts;  // a disabled caption has its highlight copy
  };
  for (const Case& c : {Case{true, 0, 1}, Case{false, 14, 2}}) {
    box->SetEnabled(c.enabled);
    TRecordingCanvas canvas;
    box->PaintTo(canvas);
    const std::vector<TCanvasOp> bitmaps = OpsOf(canvas, coBitmap);
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0].Rect.Left, 0);
    // The image is centred vertically in a height of 17: (17 - 14) / 2 = 1.
    EXPECT_EQ(bitmaps[0].Rect.Top, (17 - 14) / 2);
    // Source.Left chooses the image within the strip: 0 when enabled, 14 when disabled.
    EXPECT_EQ(bitmaps[0].Source.Left, c.sourceLeft);
    EXPECT_EQ(bitmaps[0].Source.Right - bitmaps[0].Source.Left, 14);
    EXPECT_TRUE(bitmaps[0].Transparent);
    const std::vector<TCanvasOp> texts = OpsOf(canvas, coText);
    ASSERT_EQ(texts.size(), c.texts);
    // The & is stripped from the painted caption. When disabled, the grey caption is the last
    // text, after its highlight copy.
    EXPECT_EQ(texts.back().Text, "Body");
    EXPECT_EQ(texts.back().Font->Color(), c.enabled ? box->Font()->Color() : clGrayText);
    // The caption starts 4 past the image width of 14.
    EXPECT_EQ(box->CaptionRect(canvas).Left, 14 + 4);
  }
  // Focused: a frame around the caption, one pixel outside it.
  box->SetEnabled(true);
  auto* other = Put<TEdit>();
  // The form is shown and another control focused, so the first recording is of the unfocused box.
  form->Show();
  other->SetFocus();
  TRecordingCanvas before;
  box->PaintTo(before);
  box->SetFocus();
  TRecordingCanvas focused;
  box->PaintTo(focused);
  const TRect caption = box->CaptionRect(focused);
  // One pixel left of the caption is background before focus. Once focused, that column and the
  // caption's right column carry the font colour.
  EXPECT_EQ(before.FillAt(caption.Left - 1, caption.Top + 2), box->Color());
  EXPECT_EQ(focused.FillAt(caption.Left - 1, caption.Top + 2), box->Font()->Color());
  EXPECT_EQ(focused.FillAt(caption.Right, caption.Top + 2), box->Font()->Color());
}

// ---- TFDbCheckBox ---------------------------------------------------------------------

struct FDbCheckBox : FormFixture {
  // The data set and source are owned by the form, so TearDown's free of the form releases them
  // too.
  TClientDataSet* cds = new TClientDataSet(form);
  TDataSource* source = new TDataSource(form);
  TStringField* flag = nullptr;
  TBooleanField* closed = nullptr;

  // SetUp gives the data set a one-character string field and a Boolean field, creates it, and
  // posts one record with no values set. Each test therefore starts on that single record.
  void SetUp() override {
    flag = new TStringField(form);
    flag->SetFieldName("ME020");
    flag->SetDisplayLabel("结案");
    flag->SetSize(1);
    flag->SetDataSet(cds);
    closed = new TBooleanField(form);
    closed->SetFieldName("ME021");
    closed->SetDataSet(cds);
    cds->CreateDataSet();
    cds->Append();
    cds->Post();
    source->SetDataSet(cds);
  }
  TFDbCheckBox* Bound(const char* field) {
    auto* box = Put<TFDbCheckBox>();
    box->SetDataSource(source);
    box->SetDataField(field);
    return box;
  }
  // Each value goes in through Edit, SetValue and Post, and the bound box reads the posted value.
  void Store(TField* field, const Variant& value) {
    cds->Edit();
    field->SetValue(value);
    cds->Post();
  }
};

// ValueChecked is a semicolon list, and any listed value checks the box, matched without case ("y"
// against Y). N and n read as unchecked without being listed. X, found in neither list, reads as
// grayed, and null reads as unchecked.
TEST_F(FDbCheckBox, TheFieldsTextGivesTheState) {
  auto* box = Bound("ME020");
  box->SetValueChecked("Y;1");
  struct Case {
    Variant value;
    TCheckBoxState state;
  };
  const Case cases[] = {{Variant("y"), cbChecked},   {Variant("1"), cbChecked}, {Variant("N"), cbUnchecked},
                        {Variant("n"), cbUnchecked}, {Variant("X"), cbGrayed},  {Variant::Null(), cbUnchecked}};
  for (const Case& c : cases) {
    Store(flag, c.value);
    EXPECT_EQ(box->State(), c.state) << VarToStr(c.value);
  }
  // Changing the lists reads the field again.
  Store(flag, Variant("X"));
  // Setting the unchecked list reads the field again. It already holds X, so grayed turns to
  // unchecked with no new store.
  box->SetValueUnchecked("N;X");
  EXPECT_EQ(box->State(), cbUnchecked);

  // A Boolean field needs no value lists: true gives checked.
  auto* boolean = Bound("ME021");
  Store(closed, Variant(true));
  EXPECT_EQ(boolean->State(), cbChecked);
  // With no data source the box reads as unchecked.
  auto* unbound = Put<TFDbCheckBox>();
  EXPECT_EQ(unbound->State(), cbUnchecked);
}

// A click puts the data set into dsEdit and writes the first value of ValueChecked, Y. Moving the
// focus away posts that record.
TEST_F(FDbCheckBox, CheckingWritesTheFirstValueAndEscapeRestoresTheField) {
  auto* box = Bound("ME020");
  box->SetValueChecked("Y;1");
  Store(flag, Variant("N"));
  auto* other = Put<TEdit>();
  form->Show();
  box->SetFocus();
  box->Click();
  EXPECT_EQ(cds->State(), dsEdit);
  EXPECT_EQ(box->State(), cbChecked);
  other->SetFocus();  // leaving writes the record
  EXPECT_EQ(flag->AsString(), "Y");

  box->SetFocus();
  box->Click();
  EXPECT_EQ(box->State(), cbUnchecked);
  // Escape cancels the pending edit, so the box reads the field again.
  form->PressKey(VK_ESCAPE);
  EXPECT_EQ(box->State(), cbChecked);  // the field still says Y
  other->SetFocus();
  EXPECT_EQ(flag->AsString(), "Y");

  // Grayed clears the field; a Boolean field takes Checked.
  box->SetAllowGrayed(true);
  box->SetFocus();
  box->Click();  // checked -> unchecked
  box->Click();  // unchecked -> grayed
  other->SetFocus();
  EXPECT_TRUE(flag->IsNull());
}

// A read-only data set refuses the edit, so the click changes nothing and the data set stays in
// dsBrowse. SetDBReadOnly on the box has the same effect while the data set is editable.
TEST_F(FDbCheckBox, ADatasetThatCannotBeEditedKeepsTheMark) {
  auto* box = Bound("ME020");
  Store(flag, Variant("N"));
  cds->SetReadOnly(true);
  box->Click();
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_EQ(cds->State(), dsBrowse);
  box->SetDBReadOnly(true);
  cds->SetReadOnly(false);
  box->Click();
  EXPECT_EQ(box->State(), cbUnchecked);
}

// AutoCaption replaces the caption with the field's DisplayLabel. After it is turned off,
// SetCaption sticks again.
TEST_F(FDbCheckBox, AutoCaptionTakesTheFieldsLabel) {
  auto* box = Bound("ME020");
  box->SetCaption("x");
  box->SetAutoCaption(true);
  EXPECT_EQ(box->Caption(), "结案");
  box->SetAutoCaption(false);
  box->SetCaption("y");
  EXPECT_EQ(box->Caption(), "y");
  // A freed data source leaves the control unbound.
  source->Free();
  EXPECT_EQ(box->DataSource(), nullptr);
}

// ---- TFCheckListBox -------------------------------------------------------------------

struct FCheckListBox : FormFixture {
  TFCheckListBox* list = nullptr;
  std::vector<int> checks;
  void SetUp() override {
    list = Put<TFCheckListBox>();
    list->SetBounds(0, 0, 150, 120);
    list->Items()->SetText("ME001\r\nME002\r\nME003\r\n");
    // OnCheck records each index it is told about, in order, so tests can compare the whole
    // sequence.
    list->OnCheck = [this](TObject*, int index) { checks.push_back(index); };
  }
};

// The default box of 18 is centred in the item height of 24, (24 - 18) / 2 = 3 down and 4 from the
// left. A size of 30 is cut to 24, so the box fills the row: top 24, right 4 + 24 = 28.
TEST_F(FCheckListBox, TheBoxIsAtMostTheItemHeight) {
  EXPECT_EQ(list->ItemHeight, 24);
  EXPECT_EQ(list->BoxSize(), 18);
  EXPECT_EQ(list->BoxRect(1).Left, 4);
  EXPECT_EQ(list->BoxRect(1).Top, 24 + 3);
  list->SetBoxSize(30);
  EXPECT_EQ(list->BoxSize(), 24);
  EXPECT_EQ(list->BoxRect(1).Top, 24);
  EXPECT_EQ(list->BoxRect(1).Right, 28);
}

// Only a left press inside the box area of an item inverts that item and fires OnCheck. Presses on
// the text, with the right button, 1 pixel into the row above the box's 3-pixel inset, or at y 100
// past the three items' 72 do nothing.
TEST_F(FCheckListBox, APressInTheBoxOrSpaceInvertsTheItem) {
  list->ListMouseDown(mbLeft, {}, 10, 24 + 10);  // in the second item's box
  EXPECT_TRUE(list->Checked(1));
  list->ListMouseDown(mbLeft, {}, 60, 24 + 10);  // on its text
  list->ListMouseDown(mbRight, {}, 10, 24 + 10);
  list->ListMouseDown(mbLeft, {}, 10, 24 + 1);  // above the box
  list->ListMouseDown(mbLeft, {}, 10, 100);     // below the last item
  EXPECT_TRUE(list->Checked(1));
  EXPECT_EQ(checks, std::vector<int>{1});

  form->Show();
  list->SetFocus();
  list->SetItemIndex(2);
  // Space inverts the selected item, which is index 2.
  form->PressKey(VK_SPACE);
  EXPECT_TRUE(list->Checked(2));
  list->SetChecked(2, true);  // unchanged, still told
  EXPECT_EQ(checks, (std::vector<int>{1, 2, 2}));
}

// A mark belongs to its item. Moving item 0 to index 2 moves the mark, and deleting that item
// drops it, so the new item at 2 starts unmarked. An index past the end has no check object and
// reads as unchecked.
TEST_F(FCheckListBox, MarksMoveWithTheirItems) {
  list->SetChecked(0, true);
  list->Items()->Move(0, 2);
  EXPECT_FALSE(list->Checked(0));
  EXPECT_TRUE(list->Checked(2));
  list->Items()->Delete(2);
  list->Items()->Add("ME004");
  EXPECT_FALSE(list->Checked(2));
  EXPECT_EQ(list->CheckOf(5), nullptr);
  EXPECT_FALSE(list->Checked(5));
}

// Styles 1 to 4 draw a WingDings mark at x 4 before the text and shift the text to 18 + 8. Styles
// 2 and 4 swap the two marks of styles 1 and 3. The red mark stays red when selected, while the
// black one takes the highlight text colour. Styles 0 and 5 draw no mark.
TEST_F(FCheckListBox, ItemsDrawTheMarkOfTheirStyle) {
  struct Case {
    int style;
    bool checked, selected;
    char32_t mark;  // 0: none
    TColor color;
  };
  const Case cases[] = {
      {1, true, false, 0xFE, clRed},         {1, false, false, 0xA8, clBlack},
      {1, false, true, 0xA8, clHighlightText}, {2, true, false, 0xA8, clBlack},
      {2, false, false, 0xFE, clRed},        {3, true, false, 0xE9, clRed},
      {3, false, false, 0xEA, clBlack},      {4, true, true, 0xEA, clHighlightText},
      {4, false, true, 0xE9, clRed},         {5, true, false, 0, clNone},
      {0, true, false, 0, clNone},
  };
  for (const Case& c : cases) {
    list->SetCheckStyle(c.style);
    list->SetChecked(0, c.checked);
    TRecordingCanvas canvas;
    list->DrawCheckItem(canvas, 0, list->ItemRect(0), c.selected ? TOwnerDrawState{odSelected} : TOwnerDrawState{});
    // (100, 5) lies behind the text: the bar colour when selected, the list's colour otherwise.
    EXPECT_EQ(canvas.FillAt(100, 5), c.selected ? list->BarColor() : list->Color()) << c.style;
    const std::vector<TCanvasOp> texts = OpsOf(canvas, coText);
    ASSERT_EQ(texts.size(), c.mark ? 2u : 1u) << c.style;
    EXPECT_EQ(texts.back().Text, "ME001");
    EXPECT_EQ(texts.back().Rect.Left, c.style > 0 ? 18 + 8 : 8) << c.style;
    if (!c.mark) continue;
    EXPECT_EQ(texts[0].Text, CodePointToUtf8(c.mark)) << c.style;
    EXPECT_EQ(texts[0].Font->Color(), c.color) << c.style;
    EXPECT_EQ(texts[0].Font->Name(), "WingDings");
    EXPECT_EQ(texts[0].Rect.Left, 4);
  }
}

// ---- Radio buttons and the system check box -------------------------------------------

using KxRadioButtons = FormFixture;

// Radio groups follow the parent. Clicking a[1] unchecks a[0] and a[2] on the same panel, and
// leaves b[0] on the other panel checked.
TEST_F(KxRadioButtons, CheckingOneUnchecksOnlyThoseBesideIt) {
  auto* left = Put<TPanel>();
  auto* right = Put<TPanel>();
  std::vector<TKxRadioButton*> a = {Put<TKxRadioButton>(left), Put<TKxRadioButton>(left),
                                    Put<TKxRadioButton>(left)};
  std::vector<TKxRadioButton*> b = {Put<TKxRadioButton>(right), Put<TKxRadioButton>(right)};
  a[0]->SetChecked(true);
  a[2]->SetChecked(true);
  b[0]->SetChecked(true);
  int clicks = 0;
  a[1]->OnClick = [&](TObject*) { ++clicks; };
  a[1]->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(a[0]->Checked());
  EXPECT_TRUE(a[1]->Checked());
  EXPECT_FALSE(a[2]->Checked());
  EXPECT_TRUE(b[0]->Checked());
  EXPECT_FALSE(b[1]->Checked());
  // The checked one is its group's tab stop.
  EXPECT_EQ((std::vector<bool>{a[0]->TabStop(), a[1]->TabStop(), a[2]->TabStop(), b[0]->TabStop()}),
            (std::vector<bool>{false, true, false, true}));
  // Setting Checked through the property system acts on the group as a click does, and moves the
  // tab stop to a[2].
  SetOrdProp(a[2], "Checked", 1);
  EXPECT_EQ((std::vector<bool>{a[0]->Checked(), a[1]->Checked(), a[2]->Checked()}),
            (std::vector<bool>{false, false, true}));
  EXPECT_EQ((std::vector<bool>{a[0]->TabStop(), a[1]->TabStop(), a[2]->TabStop()}),
            (std::vector<bool>{false, false, true}));
}

// SystemMarkWidth rises in steps with the point size, from 17 for 1 to 8 up to 44 above 80. 0
// gives 44 too.
TEST_F(KxRadioButtons, TheCaptionIsPaintedBesideTheMarkOfItsFontSize) {
  struct Case {
    int points, width;
  };
  const Case cases[] = {{1, 17},  {8, 17},  {9, 19},  {15, 19}, {16, 20}, {17, 20}, {18, 21}, {23, 21}, {24, 23},
                        {29, 23}, {30, 25}, {36, 27}, {42, 29}, {43, 29}, {44, 31}, {60, 31}, {61, 39}, {80, 39},
                        {81, 44}, {0, 44}};
  for (const Case& c : cases) EXPECT_EQ(SystemMarkWidth(c.points), c.width) << c.points;

  auto* radio = Put<TKxRadioButton>();
  radio->SetCaption("向前(&F)");
  radio->Font()->SetSize(9);
  TRecordingCanvas canvas;
  radio->PaintCaption(canvas);
  // At 9 points the mark is 19 wide, and the caption starts right after it.
  EXPECT_EQ(radio->CaptionRect().Left, 19);
  // Four pixels left of the caption is still background.
  EXPECT_EQ(canvas.FillAt(19 - 4, 1), radio->Color());
  ASSERT_EQ(canvas.Texts().size(), 1u);
  // The & is dropped from the painted text, and the bracketed F remains.
  EXPECT_EQ(canvas.Texts()[0], "向前(F)");
  EXPECT_TRUE(radio->DialogChar('f'));
  EXPECT_FALSE(radio->DialogChar('x'));
}

// Right-justified, the caption runs from the mark's 19 to the control's right edge of 120.
// Left-justified, it starts at 0. Bottom is the control height of 17 in every case, while Top and
// Right change with the font size.
TEST_F(KxRadioButtons, TheSystemCheckBoxPlacesItsCaptionByFontSize) {
  auto* box = Put<TKXCheckBox>();
  box->SetCaption("区分大小写");
  box->SetBounds(0, 0, 120, 17);
  struct Case {
    TAlignment alignment;
    int points;
    TRect rect;
  };
  // Left of the mark: W = 120 - 6 * 10 bytes = 60.
  const Case cases[] = {
      {taRightJustify, 9, Rect(19, 2, 120, 17)},   {taRightJustify, 12, Rect(19, 0, 120, 17)},
      {taLeftJustify, 9, Rect(0, 2, 60, 17)},      {taLeftJustify, 12, Rect(0, 0, 74, 17)},
      {taLeftJustify, 16, Rect(0, 1, 50, 17)},     {taLeftJustify, 30, Rect(0, -4, 54, 17)},
      {taLeftJustify, 90, Rect(0, -23, 35, 17)},
  };
  // The code page is set before any CaptionRect is taken, since the expected widths count the
  // caption in bytes.
  ScopedAnsiCodePage gbk(936);
  for (const Case& c : cases) {
    box->SetAlignment(c.alignment);
    box->Font()->SetSize(c.points);
    const TRect r = box->CaptionRect();
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}),
              (std::vector<int>{c.rect.Left, c.rect.Top, c.rect.Right, c.rect.Bottom}))
        << c.alignment << " " << c.points;
  }
  TRecordingCanvas canvas;
  box->PaintCaption(canvas);
  // The caption has no &, so it is painted unchanged.
  EXPECT_EQ(canvas.Texts(), std::vector<std::string>{"区分大小写"});
}

}  // namespace
