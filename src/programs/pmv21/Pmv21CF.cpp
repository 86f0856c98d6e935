/*
 * Builds and drives the product cost window on top of the single-table window. FormCreate creates
 * the data module and lays out the head page; SetupWindow hands over the number groups, cost
 * fields and item links; AfterInitialize sets the year-month mask and captions the edits again.
 * Every method reaches the data module through BaseModule cast to TdmPmv21 and returns quietly
 * when that cast fails. UpdateCommands turns Edit off when the current record's ME002 lies in a
 * closed month, and F2 on the item edit opens the INVMB lookup.
 */
#include "programs/pmv21/Pmv21CF.h"

#include "controls/ExtPage.h"
#include "controls/KxcEdit.h"
#include "platform/core/Published.h"
#include "platform/ui/ComCtrls.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/FormBuilder.h"
#include "programs/pmv21/Pmv21CD.h"

PMV21_PUBLISHED(TfrmPmv21) {}

namespace {

// Layout in pixels: the x positions of the left and right edit columns, the common edit height,
// the width of number edits, and the smallest client height BuildHeadPage enforces.
constexpr int kLeftColumn = 110;
constexpr int kRightColumn = 319;
constexpr int kEditHeight = 21;
constexpr int kNumberWidth = 98;
constexpr int kClientHeight = 440;

}  // namespace

TfrmPmv21::TfrmPmv21(TComponent* owner) : TfrmSingle(owner) {
  SetName("frmPmv21");
}

// The order matters: BuildHeadPage binds every edit to the module's dsMain, so the data module
// must exist first, or the page stays empty.
void TfrmPmv21::FormCreate(TObject* sender) {
  TfrmSingle::FormCreate(sender);
  SetVersionText("890103-1.00.00");
  CreateDataModule();
  BuildHeadPage();
}

void TfrmPmv21::BuildHeadPage() {
  auto* dm = dynamic_cast<TdmPmv21*>(BaseModule());
  if (dm == nullptr) return;
  TDataSource* source = dm->dsMain();
  TTabSheet* page = tbsHead1();
  // Each edit carries its field's label as its caption; a read-only edit
  // looks like the form and is skipped by Tab.
  auto place = [&](TKxDBEdit* edit, const char* field, bool readOnly) {
    BindField(edit, source, field);
    if (readOnly) {
      edit->SetDBReadOnly(true);
      edit->SetColor(clBtnFace);
      edit->SetTabStop(false);
    }
    return edit;
  };
  // Plain edits share kEditHeight; for example, edit("edME004", "ME004", 110, 113, 98) puts the
  // ME004 edit in the left column at y 113, 98 pixels wide.
  auto edit = [&](const char* name, const char* field, int left, int top, int width, bool readOnly = false) {
    return place(NewControl<TKxDBEdit>(this, page, name, left, top, width, kEditHeight), field, readOnly);
  };

  // The item edit is a button edit built directly rather than through edit(), and is kept in
  // edME001_ for its glyph, its hints and its role as the Add focus control.
  edME001_ = NewControl<TKxBtnDBEdit>(this, page, "edME001", kLeftColumn, 0, 193, kEditHeight);
  place(edME001_, "ME001", false);
  edME001_->SetGlyphIndex(68);
  edME001_->SetButtonHint("品号信息查询");
  edME001_->SetHint("[F2]品号信息查询 [F11]品号属性查询");
  edME001_->SetShowHint(true);
  edit("edME001C2", "ME001C2", 357, 0, 59, true);
  edit("edME001C", "ME001C", kLeftColumn, 23, 306, true);
  edit("edME001C1", "ME001C1", kLeftColumn, 46, 306, true);
  edit("edME002", "ME002", kLeftColumn, 68, 69);
  edME003_ = edit("edME003", "ME003", kLeftColumn, 90, kNumberWidth);
  edit("edME004", "ME004", kLeftColumn, 113, kNumberWidth);
  edit("edME005", "ME005", kLeftColumn, 136, kNumberWidth);
  edit("edME006", "ME006", kLeftColumn, 158, kNumberWidth);
  edit("edME014", "ME014", kLeftColumn, 182, kNumberWidth);
  // The edit named edTE011 is bound to field ME011; captioning goes by the bound field, not by the
  // edit's name.
  edit("edTE011", "ME011", kRightColumn, 90, kNumberWidth);
  edit("edME012", "ME012", kRightColumn, 113, kNumberWidth);
  edit("edME013", "ME013", kRightColumn, 136, kNumberWidth);
  edit("edME007", "ME007", kLeftColumn, 206, kNumberWidth);
  edit("edME008", "ME008", kLeftColumn, 228, kNumberWidth);
  edit("edME009", "ME009", kLeftColumn, 250, kNumberWidth);
  edit("edME010", "ME010", kLeftColumn, 273, kNumberWidth);
  edit("edME011C", "ME011C", kLeftColumn, 296, kNumberWidth, true);
  edit("edME007C", "ME007C", kRightColumn, 207, kNumberWidth, true);
  edit("edME008C", "ME008C", kRightColumn, 230, kNumberWidth, true);
  edit("edME009C", "ME009C", kRightColumn, 253, kNumberWidth, true);
  edit("edME010C", "ME010C", kRightColumn, 275, kNumberWidth, true);
  edit("edME011C1", "ME011C1", kRightColumn, 297, kNumberWidth, true);

  // This first captioning uses the labels as they stand at creation.
  CaptionEdits();
  // Add starts on the item edit, and Edit starts on the first quantity field, ME003.
  SetAddFocusControl(edME001_);
  SetEditFocusControl(edME003_);
  // Tall enough for the last row of edits above the status bar.
  if (ClientHeight() < kClientHeight) SetClientHeight(kClientHeight);
}

void TfrmPmv21::CaptionEdits() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  // All owned components are walked, but only TKxDBEdit instances bound to the module's dsMain are
  // captioned; an edit whose field is not found keeps its caption.
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* edit = dynamic_cast<TKxDBEdit*>(Components(i));
    if (edit == nullptr || edit->DataSource() != dm->dsMain()) continue;
    if (TField* field = dm->cdsMain()->FindField(edit->DataField())) edit->SetLabelCaption(field->DisplayLabel());
  }
}

void TfrmPmv21::SetupWindow() {
  TfrmSingle::SetupWindow();
  // The module's field groups are set up before the window takes the cost field list and the item
  // link list.
  if (auto* dm = dynamic_cast<TdmPmv21*>(BaseModule())) dm->SetupFieldGroups();
  SetCostFields(TdmPmv21::CostFieldList());
  SetItemLinkList(TdmPmv21::ItemLinkList());
}

void TfrmPmv21::AfterInitialize() {
  TfrmSingle::AfterInitialize();
  auto* dm = dynamic_cast<TdmPmv21*>(BaseModule());
  if (dm == nullptr) return;
  // The module fills in the year-month mask, which ME002 then uses for entry.
  std::string mask;
  dm->YMFieldEditMask(mask);
  dm->cdsMain()->FieldByName("ME002")->SetEditMask(mask);
  // The field labels are in the interface language by now.
  CaptionEdits();
  // The window opens on the records; Add and Edit turn to the head page.
  pgHead()->SetActivePage(tbsBrowse());
}

void TfrmPmv21::UpdateCommands() {
  TfrmSingle::UpdateCommands();
  auto* dm = dynamic_cast<TdmPmv21*>(BaseModule());
  if (dm == nullptr) return;
  TClientDataSet* cds = dm->cdsMain();
  // For an inactive or empty set, or a month that is not closed, the base class's command state
  // stands.
  if (!cds->Active() || cds->IsEmpty() || !dm->IsClosedMonth(cds->FieldByName("ME002")->AsString())) return;
  // Both the Edit button and the Edit menu item are looked up by name and disabled; one that is
  // not found is skipped.
  for (const char* name : {"btnEdit", "miEdit"})
    if (TComponent* component = FindComponent(name)) SetPropValue(component, "Enabled", Variant(false));
}

void TfrmPmv21::KeyF2(uint16_t& key, TWinControl* control) {
  TfrmSingle::KeyF2(key, control);
  auto* edit = dynamic_cast<TDBEdit*>(control);
  // A key reset to 0 means the base class handled F2; only an edit bound to ME001 (compared
  // case-insensitively) gets the item lookup.
  if (key == 0 || edit == nullptr || !SameText(edit->DataField(), "ME001")) return;
  auto* dm = dynamic_cast<TdmPmv21*>(BaseModule());
  if (dm == nullptr) return;
  LookupField(dm->cdsMain()->FieldByName("ME001"), "INVMB", "01", Variant());
}

// A program window closed by the user frees itself; the controller learns of
// it through the window's destruction.
void TfrmPmv21::FormClose(TObject* sender, TCloseAction& action) {
  TfrmSingle::FormClose(sender, action);
  action = caFree;
}

// Tells the framework to create a TdmPmv21 as this window's data module.
TClass TfrmPmv21::DataModuleClass() { return TdmPmv21::StaticClass(); }
