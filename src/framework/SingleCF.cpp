/*
 * Builds a single-record maintenance window and layers page, keyboard, query and colour handling
 * over the TfrmBase hooks. The constructor adds the menus, pop-ups and toolbar buttons, a hidden
 * head panel, and a page control holding head pages followed by a browse grid on its last page.
 * Every command works on the cdsMain dataset of the module returned by BaseModule. Queries go
 * through a query form that is made on first use, and their results appear on the browse page;
 * Add, Edit and Enter on the grid switch back to the first head page. LoadRights computes the
 * page-end controls that FormKeyPress needs for Enter-to-save. AfterShow carries out the host's
 * run mode once, and FormClose turns that run mode into a result code.
 */
#include "framework/SingleCF.h"

#include <algorithm>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/LibRTTI.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "platform/xml/XmlDom.h"
#include "query/KxColorQBE.h"
#include "query/KxQBE.h"
#include "query/libColormanage.h"
#include "text/LibStrs.h"

// Registers five properties that can be reached by name; only KeyDateField gets a setter, and the
// other four are passed with no setter.
PMV21_PUBLISHED(TfrmSingle) {
  b.Property("CloseAfterSave", &TfrmSingle::CloseAfterSave, nullptr);
  b.Property("CloseAfterShow", &TfrmSingle::CloseAfterShow, nullptr);
  b.Property("InitialQueryDone", &TfrmSingle::InitialQueryDone, nullptr);
  b.Property("FastInputEnabled", &TfrmSingle::FastInputEnabled, nullptr);
  b.Property("KeyDateField", &TfrmSingle::KeyDateField, &TfrmSingle::SetKeyDateField);
}

namespace {

// The last page (the browse page) counts separately: pages 0..14 are head
// pages whose rights elements are 0..14 (enabled) and 15+N (no entry).
constexpr int kFirstPageBlockElement = 15;

}  // namespace

// Gives the in-class constant a definition so it can be bound by reference or have its address
// taken; FormClose passes it to SetResultCode after a failed import.
const int32_t TfrmSingle::kImportFailed;

namespace {

// True only for a non-null dataset in edit or insert state. SaveRecord uses it to decide whether a
// Post is due, and CheckRequiredFields uses it to skip datasets that are only browsing.
bool IsEditingState(const TDataSet* dataSet) {
  return dataSet != nullptr && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
}

// Reads the DataSource property through RTTI, so any data-aware control works without its class
// being known. A control without that property, an unset source, or a source that is not a
// TDataSource gives nullptr.
TDataSet* DataSetOf(TObject* component) {
  if (component == nullptr || !HasProperty(component, "DataSource")) return nullptr;
  auto* source = dynamic_cast<TDataSource*>(GetObjectProp(component, "DataSource"));
  return source != nullptr ? source->DataSet() : nullptr;
}

// The field a data-aware control shows (nullptr for any other control).
TField* FieldOf(TObject* control) {
  TDataSet* dataSet = DataSetOf(control);
  const std::string name = dataSet != nullptr ? GetStrPropByName(control, "DataField") : std::string();
  // The name is read only when a dataset was found, so a non-empty name implies a non-null
  // dataset. An empty DataField, or a name the dataset lacks, gives nullptr.
  return name.empty() ? nullptr : dataSet->FindField(name);
}

// Classes are checked by name so that plain grids and data-aware grids both count; Enter on such a
// grid on the browse page opens the record page.
bool IsGrid(const TControl* control) {
  return control != nullptr && (control->InheritsFrom("TCustomGrid") || control->InheritsFrom("TCustomDBGrid"));
}

// The field must not be null. Only integer, float and currency types count; FormKeyPress opens the
// calculator on +, * or / only for these, and every other type, BCD included, gives false.
bool IsNumberField(const TField* field) {
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftLargeint: return true;
    default: return false;
  }
}

// Whether the control lies on the page (at any depth).
bool OnPage(const TControl* control, const TWinControl* page) {
  // The walk starts at the control's parent, so a page is not counted as lying on itself.
  for (const TWinControl* parent = control->Parent(); parent != nullptr; parent = parent->Parent())
    if (parent == page) return true;
  return false;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------

TfrmSingle::TfrmSingle(TComponent* owner) : TfrmBase(owner) {
  SetName("frmSingle");
  SetCaption("frmSingle");

  // Menus: the data menu's print commands, the function menu's save and
  // cancel, and the export, batch and tool menus. Print, voucher formats,
  // options and the exports are filled by later work: there but disabled.
  auto* data = dynamic_cast<TMenuItem*>(FindComponent("MenuItem1"));
  // The data and function menus belong to the inherited form and are found by component name.
  auto* functions = dynamic_cast<TMenuItem*>(FindComponent("MenuItem11"));
  NewMenuItem(data, "miPreview", "预览(&B)")->SetEnabled(false);
  NewMenuItem(data, "miPrint", "打印(&T)")->SetEnabled(false);
  NewMenuItem(data, "miVoucherFormats", "凭证格式")->SetEnabled(false);
  // Prior and next record get Ctrl+P and Ctrl+N only when the inherited form has those items.
  if (auto* prior = dynamic_cast<TMenuItem*>(FindComponent("miPrior"))) prior->SetShortCut(ShortCut('P', {ssCtrl}));
  if (auto* next = dynamic_cast<TMenuItem*>(FindComponent("miNext"))) next->SetShortCut(ShortCut('N', {ssCtrl}));
  NewMenuLine(functions, "N1");
  // F12 saves through the same handler as the toolbar's Save button.
  NewMenuItem(functions, "miOK", "确定", ShortCut(VK_F12, {}), [this](TObject* s) { miOKClick(s); });
  NewMenuItem(functions, "miCancel", "取消", 0, [this](TObject* s) { miCancelClick(s); });
  TMenuItem* exportMenu = NewMenuItem(MainMenu(), "miExport", "汇出(&E)");
  exportMenu->SetGroupIndex(100);
  // The exports: with the number formats through the spreadsheet program,
  // and the plain workbook written straight.
  NewMenuItem(exportMenu, "miTable2Excel", "资料转Excel(含格式)", ShortCut(VK_F1, {ssCtrl}), [this](TObject*) {
    // The click does nothing unless BaseModule is a TdmSingle; the second export below follows the
    // same rule.
    if (auto* dm = dynamic_cast<TdmSingle*>(BaseModule())) dm->ExportToExcel(dm->cdsMain(), this, true);
  })->SetEnabled(false);
  NewMenuItem(exportMenu, "miTable2Excel2", "资料转Excel(不含格式)", ShortCut(VK_F2, {ssCtrl}), [this](TObject*) {
    if (auto* dm = dynamic_cast<TdmSingle*>(BaseModule())) dm->ExportToXls(dm->cdsMain(), this);
  })->SetEnabled(false);
  TMenuItem* batch = NewMenuItem(MainMenu(), "P1", "整批处理(&P)");
  batch->SetGroupIndex(100);
  NewMenuItem(batch, "miBBPrint", "整批打印")->SetEnabled(false);
  NewMenuLine(batch, "mmm");
  NewMenuItem(batch, "miBBSelectAll", "全选")->SetEnabled(false);
  NewMenuItem(batch, "miBBUnSelectAll", "全不选")->SetEnabled(false);
  TMenuItem* tools = NewMenuItem(MainMenu(), "miTools", "工具(&T)");
  tools->SetGroupIndex(100);
  NewMenuItem(tools, "miCacl", "计算器", 0, [this](TObject* s) { btnCalcClick(s); });
  NewMenuItem(tools, "miOptions", "选项(&O)")->SetEnabled(false);
  // The exit menu stays the last one.
  if (auto* leave = dynamic_cast<TMenuItem*>(FindComponent("MenuItem16"))) {
    // Removing the item and adding it again moves it to the end of the main menu's items, after
    // the three menus added above.
    MainMenu()->Items()->Remove(leave);
    MainMenu()->Items()->Add(leave);
  }

  // Pop-up menus.
  auto* popF2 = NewComponent<TPopupMenu>(this, "popOpenF2Window");
  NewMenuItem(popF2, "miOpenF2Window", "F2 查询窗口");
  NewMenuItem(popF2, "miOpenF3Window", "F3 查询窗口");
  NewMenuItem(popF2, "miOpenF4Window", "F4 查询窗口");
  // Kept in a field because BuildConditionMenu clears and refills it and attaches it to btnQuery.
  mnCondition_ = NewComponent<TPopupMenu>(this, "mnCondition");
  auto* popPrint = NewComponent<TPopupMenu>(this, "popPrint");
  NewMenuItem(popPrint, "miDirectPrint", "直接打印")->SetEnabled(false);
  NewMenuItem(popPrint, "miPriewPrint", "打印预览")->SetEnabled(false);
  NewMenuItem(popPrint, "miBreak", "-");
  NewMenuItem(popPrint, "miVoucherFormatsPrint", "凭证格式")->SetEnabled(false);
  auto* multi = NewComponent<TPopupMenu>(this, "pmMultiSelect");
  NewMenuItem(multi, "miSelectAll", "全选")->SetEnabled(false);
  NewMenuItem(multi, "miUnSelectAll", "全不选")->SetEnabled(false);
  auto* colors = NewComponent<TPopupMenu>(this, "pmColorCondition");
  SetupBatchMenu();

  // Toolbar: Save and Cancel, then the colour-query and calculator buttons.
  TToolBar* bar = ToolBar1();
  bar->SetButtonWidth(32);
  if (auto* print = dynamic_cast<TToolButton*>(FindComponent("btnPrint"))) {
    print->SetStyle(tbsDropDown);
    print->SetDropdownMenu(popPrint);
  }
  if (auto* refresh = dynamic_cast<TToolButton*>(FindComponent("btnReFresh"))) refresh->SetEnabled(false);
  // Save and Cancel start disabled; UpdateCommands enables them, and their menu twins, while a
  // record is being edited.
  NewToolButton(bar, "btnOK", 10, "保存", [this](TObject* s) { miOKClick(s); })->SetEnabled(false);
  NewToolButton(bar, "btnCancel", 11, "取消", [this](TObject* s) { miCancelClick(s); })->SetEnabled(false);
  NewToolButton(bar, "ToolButton3", -1, "")->SetStyle(tbsSeparator);
  // Starts hidden. AfterShow and UpdateCommands show it only when colour management is on, the
  // colour query form exists and btnQuery is visible.
  TToolButton* colorQuery = NewToolButton(bar, "btnColorQuery", 12, "颜色筛选");
  colorQuery->SetStyle(tbsDropDown);
  colorQuery->SetDropdownMenu(colors);
  colorQuery->SetVisible(false);
  NewToolButton(bar, "btnCalc", 13, "计算器", [this](TObject* s) { btnCalcClick(s); });
  AddToolbarImages({"SAVE", "CANCEL", "COLORQUERY", "CALCULATOR"});

  // The head panel sits under the toolbar and stays hidden, yet ShowMode still enables it
  // according to the first page's right.
  pnlHead_ = NewControl<TPanel>(this, this, "pnlHead", 0, 29, 640, 16);
  pnlHead_->SetAlign(alTop);
  pnlHead_->SetVisible(false);

  pgHead_ = NewControl<TExtPageControl>(this, this, "pgHead", 0, 45, 640, 335);
  pgHead_->SetAlign(alClient);
  pgHead_->SetTabHeight(20);
  pgHead_->SetTabWidth(80);
  // OnChanging records the page being left, so PageChanged can return to it.
  pgHead_->OnChanging = [this](TObject* s, bool& allow) { pgHeadChanging(s, allow); };
  pgHead_->OnChange = [this](TObject* s) { pgHeadChange(s); };
  auto newPage = [this](const char* name, const char* caption) {
    auto* page = NewComponent<TTabSheet>(this, name);
    page->SetCaption(caption);
    page->SetPageControl(pgHead_);
    return page;
  };
  // The pages are added in order, so at construction tbsHead1 is index 0, tbsUDF is index 1 and
  // tbsBrowse is the last page. The code below treats the last page as the browse page and every
  // page before it as a head page.
  tbsHead1_ = newPage("tbsHead1", "详细字段");
  tbsUDF_ = newPage("tbsUDF", "自定义信息");
  tbsUDF_->SetTabVisible(false);  // shown by the user-defined field set-up
  tbsBrowse_ = newPage("tbsBrowse", "信息浏览");
  gdHead_ = NewControl<TFDBGrid>(this, tbsBrowse_, "gdHead", 0, 0, 630, 300);
  gdHead_->SetAlign(alClient);
  gdHead_->OnDblClick = [this](TObject* s) { gdHeadDblClick(s); };
  SetupResultGrid();
  pgHead_->SetActivePage(tbsHead1_);
  CreateUdfControls();

  if (TStatusBar* status = Status()) {
    // Widths for at most the first five status panels; a bar with fewer panels sets only that
    // many. FormResize keeps resizing panel 1 afterwards.
    const int widths[] = {45, 280, 65, 50, 50};
    for (int i = 0; i < status->PanelCount() && i < 5; ++i) status->Panels(i)->SetWidth(widths[i]);
  }
}

TfrmSingle::~TfrmSingle() { UnhookRelatedUdfs(); }

// Returns nullptr while there is no data module. The query form is made once and then reused, and
// every change to its saved schemes rebuilds the condition menu.
TQBEForm* TfrmSingle::QBEForm() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return nullptr;
  if (qbe_ == nullptr) {
    qbe_ = CreateForm<TQBEForm>(this);
    qbe_->OnSchemesChanged = [this](TObject*) { BuildConditionMenu(); };
  }
  // Again until the main dataset has its fields: the query offers them.
  if (!qbeReady_) {
    qbe_->InitQBE(dm->cdsMain(), dm->MainTable(), dm->KeyFields(), dm->JoinedColumns(), SQLType() != 0);
    // If cdsMain has no fields yet, qbeReady_ stays false and the next call initialises the query
    // form again.
    qbeReady_ = dm->cdsMain()->FieldCount() > 0;
  }
  // Installs this form as the query window only when none is set, so a window set elsewhere takes
  // precedence; QueryRecords calls this function to be sure a query window exists.
  if (QueryWindow() == nullptr) SetQueryWindow(qbe_);
  return qbe_;
}

void TfrmSingle::FormCreate(TObject* sender) {
  TfrmBase::FormCreate(sender);
  // Runs after the base handler, so the buttons added in the constructor are arranged too.
  ArrangeToolButtons(ToolBar1());
}

void TfrmSingle::SetupWindow() {
  TfrmBase::SetupWindow();
  attachments_ = false;
  columnSort_ = true;
  TDBGridOptions options = gdHead_->DBOptions();
  // With row select off, the grid tracks the selected column, which gdHeadDblClick reads to find
  // the MultiSelected field.
  options.Exclude(dgRowSelect);
  gdHead_->SetDBOptions(options);
}

void TfrmSingle::LoadRights() {
  TfrmBase::LoadRights();
  pgHead_->SetActivePageIndex(0);
  // ComputePageEnds reads tab visibility and tab order, so it runs after the base rights are
  // loaded and with page 0 active.
  ComputePageEnds();
  if (TdmBase* dm = BaseModule()) gdHead_->SetDataSource(dm->dsMain());
  LoadUserFields();
}

void TfrmSingle::AfterInitialize() {
  TfrmBase::AfterInitialize();
  RequireEditableCombos();
  // The user-defined page shows when it holds bound fields.
  tbsUDF_->SetTabVisible(UdfFieldsBound());
  if (auto* dm = dynamic_cast<TdmSingle*>(BaseModule())) dm->ApplyBaseCurrencyFormats();
  // Both flags are read from the user's settings each time the window initialises; colour
  // management defaults to off and fast input defaults to on.
  colorManaged_ = ReadUserFlag("InputSettings003", "IsColorManage", false);
  fastInputEnabled_ = ReadUserFlag("InputSettings004", "FastInputEnabled", true);
}

void TfrmSingle::FormResize(TObject* sender) {
  TfrmBase::FormResize(sender);
  // Panel 1 takes the window width minus 290 pixels, clamped at 0; for example, a 1000-pixel
  // window gives a 710-pixel panel.
  if (Status() != nullptr && Status()->PanelCount() > 1) Status()->Panels(1)->SetWidth(std::max(0, Width() - 290));
}

// The last input control (in tab order) of each head page ends the page;
// the one of the last head page whose tab shows is the save control.
void TfrmSingle::ComputePageEnds() {
  pageEnds_.clear();
  saveControl_ = nullptr;
  // The user-defined page ends nothing: Enter on the last head page saves.
  int last = -1;
  // The loop stops before the browse page. For example, with pages head1, UDF, head2 with its tab
  // hidden, and browse, last ends at 0, so the end control of head1 becomes the save control.
  for (int i = 0; i + 1 < pgHead_->PageCount(); ++i)
    if (pgHead_->Pages(i) != tbsUDF_ && pgHead_->Pages(i)->TabVisible()) last = i;
  // With no visible head tab, page 0 is taken as the last one.
  if (last < 0) last = 0;
  for (int i = 0; i + 1 < pgHead_->PageCount(); ++i) {
    TTabSheet* page = pgHead_->Pages(i);
    if (page == tbsUDF_) continue;
    std::vector<TWinControl*> order;
    page->GetTabOrderList(order);
    TWinControl* end = nullptr;
    // The end control is the last one in tab order that takes tab stops, is itself visible and is
    // bound to a field; labels and unbound buttons never end a page.
    for (TWinControl* control : order)
      if (control->TabStop() && control->Visible() && FieldOf(control) != nullptr) end = control;
    // A page with no bound input adds no end control. If it is the chosen last page, saveControl_
    // stays null and Enter never saves.
    if (end == nullptr) continue;
    pageEnds_.push_back(end);
    if (i == last) saveControl_ = end;
  }
}

int TfrmSingle::LastHeadPage() const {
  // Scans back from the page just before the browse page for a visible tab and falls back to 0.
  // Unlike ComputePageEnds, it does not skip tbsUDF.
  for (int i = pgHead_->PageCount() - 2; i >= 0; --i)
    if (pgHead_->Pages(i)->TabVisible()) return i;
  return 0;
}

// ---- Showing -------------------------------------------------------------------------------

void TfrmSingle::AfterShow() {
  // Colour set-up runs before the base AfterShow. The colour query form is made only once, and
  // only when the colour components hold an entry for gdHead.
  if (colorManaged_) {
    LoadColorSettings();
    BuildColorMenu();
    TColorComponent* grid = colorComponents_->FindColorComponent("gdHead");
    if (colorQbe_ == nullptr && grid != nullptr) colorQbe_ = new TColorQBEForm(this, Broker(), grid->Conditions);
  }
  if (auto* button = dynamic_cast<TToolButton*>(FindComponent("btnColorQuery"))) {
    auto* query = dynamic_cast<TToolButton*>(FindComponent("btnQuery"));
    button->SetVisible(colorManaged_ && colorQbe_ != nullptr && query != nullptr && query->Visible());
  }
  TfrmBase::AfterShow();
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  // Run mode 11 is left out because its parameter text is import XML rather than a query
  // condition; that text goes to ImportRecords below.
  if (dm != nullptr && !ParamText().empty() && RunMode() != 11) {
    // Set before the query runs, so it stays true even if the query throws; it later decides
    // whether the module's colours are synced.
    initialQueryDone_ = true;
    try {
      RunMainQuery(dm->cdsMain(), ParamText(), "");
    } catch (const Exception& e) {
      WriteErrorReport(&e, Broker() ? Broker()->ProgramID() : std::string(), "Class BaseCF-476 " + e.Message());
      // The error is logged and then rethrown, so the rest of AfterShow, the run mode included, is
      // skipped.
      throw;
    }
  }
  AfterQueryShown();
  // The text is copied and then cleared before the run mode acts, so later calls to ParamText see
  // it empty.
  const std::string paramText = ParamText();
  SetParamText("");
  // Each run mode maps to one command: 1 adds, 3 edits, 5 prints, 7 and 8 add or edit with the
  // host's values, and 11 imports. Any other number only shows the window.
  switch (RunMode()) {
    case 1: AddRecord(true); break;
    case 3: EditRecord(); break;
    case 5: PrintRecord(); break;
    case 7: AddWithValues(ModeParam()); break;
    case 8: EditWithValues(ModeParam()); break;
    case 11: ImportRecords(paramText); break;
    default: break;
  }
  if (RunMode() != 10) SetUdfHints();
  BuildConditionMenu();
  if (colorComponents_ != nullptr) colorComponents_->SaveControlColors();
  if (dm != nullptr && initialQueryDone_) dm->SyncColors();
  LoadLinkFields();
  if (attachments_) LoadAttachmentKeys();
  // ImportRecords sets this for non-empty XML, so the window closes once the import has run.
  if (closeAfterShow_) Close();
}

void TfrmSingle::BuildConditionMenu() {
  // One item per saved scheme; a scheme list that cannot be read leaves the
  // menu empty (the query window still works).
  mnCondition_->Items()->Clear();
  if (TQBEForm* qbe = QBEForm()) {
    try {
      qbe->RefreshSchemes();
      for (const std::string& name : qbe->SchemeNames()) {
        TMenuItem* item = NewMenuItem(mnCondition_->Items(), "", name);
        item->Hint = name;
        // The item's Hint carries the scheme name, and RunSavedCondition reads it back from there.
        item->OnClick = [this, item](TObject*) { RunSavedCondition(item); };
      }
    } catch (const std::exception& e) {
      WriteErrorReport(&e, Broker() ? Broker()->ProgramID() : std::string(), std::string("SingleCF scheme menu ") + e.what());
    }
  }
  auto* query = dynamic_cast<TToolButton*>(FindComponent("btnQuery"));
  if (query == nullptr) return;
  // btnQuery shows a drop-down only while at least one saved scheme exists; otherwise it goes back
  // to a plain button.
  const bool any = mnCondition_->Items()->Count() > 0;
  query->SetStyle(any ? tbsDropDown : tbsButton);
  query->SetDropdownMenu(any ? mnCondition_ : nullptr);
}

// ---- Modes and commands ---------------------------------------------------------------------

void TfrmSingle::ShowMode(int kind) {
  // Kind 1 counts as browsing and every other kind as editing, while key-field controls are
  // disabled only for kind 2.
  const bool editing = kind != 1;
  TdmBase* dm = BaseModule();
  const std::vector<std::string> keys = dm ? knl::SplitNames(dm->KeyFields()) : std::vector<std::string>();
  const int last = pgHead_->PageCount() - 1;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    if (control == nullptr) continue;
    if (control->InheritsFrom("TSpeedButton") || control->InheritsFrom("TBitBtn")) {
      bool onHead = OnPage(control, pnlHead_);
      // Speed buttons and bit buttons on the head panel, or on any page before the browse page,
      // follow the editing state; those anywhere else are left alone.
      for (int p = 0; p < last && !onHead; ++p) onHead = OnPage(control, pgHead_->Pages(p));
      if (onHead) control->SetEnabled(editing);
    }
    if (dm != nullptr && DataSetOf(control) == dm->cdsMain()) {
      const std::string field = GetStrPropByName(control, "DataField");
      const bool key = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameText(k, field); });
      if (key) control->SetEnabled(kind != 2);
    }
  }
  // A head page is enabled only while editing and only when the right at the page's index allows
  // it; the browse page is enabled only while browsing.
  for (int p = 0; p < last; ++p) pgHead_->Pages(p)->SetEnabled(editing && HasRight(p));
  tbsBrowse_->SetEnabled(!editing);
  pnlHead_->SetEnabled(editing && HasRight(0));
  TfrmBase::ShowMode(kind);
}

// Sets Enabled by property name, so toolbar buttons and menu items are handled alike; an unknown
// name is ignored.
void TfrmSingle::Enable(const char* name, bool value) {
  if (TComponent* component = FindComponent(name)) SetPropValue(component, "Enabled", Variant(value));
}

void TfrmSingle::UpdateCommands() {
  TfrmBase::UpdateCommands();
  TdmBase* dm = BaseModule();
  TClientDataSet* cds = dm ? dm->cdsMain() : nullptr;
  // Editing counts if either the window's own flag or the dataset's state says so.
  const bool editing = Editing() || IsEditingState(cds);
  const bool hasRecords = cds != nullptr && cds->Active() && !cds->IsEmpty();
  auto* print = dynamic_cast<TToolButton*>(FindComponent("btnPrint"));
  if (print != nullptr) {
    // Printing needs the button already enabled, a report, mode 0, records shown, print permission
    // and the allowed-commands bit; the print menu items follow the button.
    const bool printable = print->Enabled() && HasReport() && Mode() == 0 && hasRecords && CanPrint() &&
                           AllowedCommands().test(4);
    print->SetEnabled(printable);
    for (const char* name : {"miPrint", "miPreview", "miVoucherFormats"}) Enable(name, printable);
  }
  for (const char* name : {"btnOK", "miOK", "btnCancel", "miCancel"}) Enable(name, editing);
  // The exports are wired elsewhere; until then they stay off.
  for (const char* name : {"miTable2Excel", "miTable2Excel2"}) {
    auto* item = dynamic_cast<TMenuItem*>(FindComponent(name));
    // An export counts only when a click handler is assigned. The constructor gives both exports
    // one, so they turn on when records are shown, no edit is in progress and printing is allowed.
    Enable(name, item != nullptr && item->OnClick && hasRecords && !editing && CanPrint());
  }
  UpdateBatchCommands();
  // The browse tab is hidden in modes 1 and 2 and shown in every other mode.
  tbsBrowse_->SetTabVisible(!(Mode() == 1 || Mode() == 2));
  auto* query = dynamic_cast<TToolButton*>(FindComponent("btnQuery"));
  auto* colorQuery = dynamic_cast<TToolButton*>(FindComponent("btnColorQuery"));
  if (query != nullptr && colorQuery != nullptr) {
    colorQuery->SetEnabled(query->Enabled());
    colorQuery->SetVisible(query->Visible() && colorManaged_ && colorQbe_ != nullptr);
  }
}

// ---- Pages --------------------------------------------------------------------------------

void TfrmSingle::pgHeadChanging(TObject*, bool& allowChange) {
  // Records the page being left and always allows the change; PageChanged may later return to that
  // page.
  previousPage_ = pgHead_->ActivePage();
  allowChange = true;
}

// Acts only while editing. A move to the browse page is undone when FocusPageOne is set, and so is
// a move to a head page 1 to 14 whose block element is granted; for example, page 2 checks rights
// element 17.
void TfrmSingle::PageChanged() {
  if (!Editing()) return;
  TTabSheet* page = pgHead_->ActivePage();
  const int index = page ? page->PageIndex() : -1;
  bool undo = page == tbsBrowse_ && FocusPageOne();
  if (index >= 1 && index <= 14 && HasRight(kFirstPageBlockElement + index)) undo = true;
  // Without a recorded previous page, nothing is undone.
  if (undo && previousPage_ != nullptr) pgHead_->SetActivePage(previousPage_);
}

// Used by Enter and by a double-click on the browse grid: it records the page being left, jumps to
// page 0 and runs the same check as a user switch.
void TfrmSingle::ShowRecordPage() {
  previousPage_ = pgHead_->ActivePage();
  pgHead_->SetActivePageIndex(0);
  PageChanged();
}

TField* TfrmSingle::MainTableField(const std::string& table, const std::string& field) {
  TdmBase* dm = BaseModule();
  // Only the server's M11_TABLE matches, compared without regard to case after trimming; any other
  // table name gives nullptr.
  if (dm == nullptr || !SameText(Trim(table), Trim(ServerParam("M11_TABLE")))) return nullptr;
  return dm->cdsMain()->FindField(field);
}

// ---- Adding, editing, saving ------------------------------------------------------------------

namespace {
// The focus after Add or Edit. The host's run modes add or edit while the
// window is being shown, before it can take the focus: the control is then
// the one the window activates with.
void FocusAfterCommand(TCustomForm* window, TWinControl* control) {
  if (control == nullptr) return;
  if (control->CanFocus())
    control->SetFocus();
  else if (!window->Visible() && control->ParentForm() == window)
    window->SetActiveControl(control);
}
}  // namespace

bool TfrmSingle::AddRecord(bool reset) {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr) return false;
  // reset clears the carried-over values first; the keep-adding path in SaveRecord passes false so
  // those values survive into the next record.
  if (reset) dm->ResetCarryOver();
  // Page 0 is made active before the base add, so the focus target on it can be reached.
  pgHead_->SetActivePageIndex(0);
  if (!TfrmBase::AddRecord()) return false;
  FocusAfterCommand(this, addFocus_);
  return true;
}

bool TfrmSingle::EditRecord() {
  // Moves to page 0 when FocusPageOne is set or the browse page is showing; otherwise the current
  // head page stays active.
  if (FocusPageOne() || pgHead_->ActivePage() == tbsBrowse_) pgHead_->SetActivePageIndex(0);
  if (colorManaged_) ResetColors();
  if (!TfrmBase::EditRecord()) return false;
  FocusAfterCommand(this, editFocus_);
  return true;
}

bool TfrmSingle::AddWithValues(const Variant& values) {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr) return false;
  // Closing after save means a host-driven add ends after one record.
  closeAfterSave_ = true;
  dm->SetModeValues(values);
  return AddRecord(true);
}

// The host's values go into the record once it is being edited.
bool TfrmSingle::EditWithValues(const Variant& values) {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr) return false;
  closeAfterSave_ = true;
  dm->SetModeValues(values);
  if (!EditRecord()) return false;
  // The values are applied only after EditRecord has succeeded, so a refused edit leaves the
  // record untouched.
  dm->ApplyModeValues();
  return true;
}

bool TfrmSingle::CheckRequiredFields(TDataSet* dataSet) {
  TdmBase* dm = BaseModule();
  // Applies only to cdsMain while editing. It reports the first blank required field and returns
  // false without running the base check; other datasets go straight to the base check.
  if (dm != nullptr && dataSet == dm->cdsMain() && IsEditingState(dataSet)) {
    TField* field = nullptr;
    if (FirstBlankRequiredField(dataSet, "cdsMain:" + dm->KeyFields(), field) && field != nullptr) {
      if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000003", {Variant(field->DisplayLabel())});
      for (int i = 0; i < ComponentCount(); ++i) {
        auto* control = dynamic_cast<TWinControl*>(Components(i));
        if (control == nullptr || FieldOf(control) != field) continue;
        // The page switches only when the control's direct parent is a tab sheet; a control nested
        // in a panel leaves the current page active.
        if (auto* sheet = dynamic_cast<TTabSheet*>(control->Parent())) pgHead_->SetActivePage(sheet);
        if (control->CanFocus()) control->SetFocus();
        // Stops at the first control bound to that field.
        break;
      }
      return false;
    }
  }
  return TfrmBase::CheckRequiredFields(dataSet);
}

bool TfrmSingle::SaveRecord() {
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr) return false;
  TClientDataSet* cds = dm->cdsMain();
  // A failed required-field check aborts here, the record still in edit.
  if (IsEditingState(cds)) cds->Post();
  if (Mode() == 2) dm->BeforeSaveNew();
  const bool saved = dm->SaveDataSet(cds);
  // After a successful save the window closes when the host asked for that. Otherwise, in mode 2
  // with KeepOnAdd set and no import running, a new add starts without a reset; in every other
  // case the window returns to mode 0 and refreshes.
  if (saved) {
    if (closeAfterSave_) {
      SetMode(0);
      Close();
    } else if (KeepOnAdd() && !importing_ && Mode() == 2) {
      AddRecord(false);
    } else {
      SetMode(0);
      RecordChanged(cds);
    }
  } else {
    if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000008", {});
    // After a failed save the record goes back into edit so the user can correct it.
    if (cds->Active() && !IsEditingState(cds)) cds->Edit();
  }
  // Records the outcome of every save, successful or not.
  SetSaveFailed(!saved);
  return saved;
}

bool TfrmSingle::CancelRecord(bool ask) {
  const bool cancelled = TfrmBase::CancelRecord(ask);
  // After a cancel, the last main condition becomes 1=1, which matches every row.
  if (cancelled) SetLastMainCondition("1=1");
  if (auto* dm = dynamic_cast<TdmSingle*>(BaseModule())) dm->SyncColors();
  return cancelled;
}

bool TfrmSingle::DeleteRecord(bool ask) {
  const bool deleted = TfrmBase::DeleteRecord(ask);
  if (deleted && BaseModule() != nullptr) RecordChanged(BaseModule()->cdsMain());
  return deleted;
}

// ---- Queries ------------------------------------------------------------------------------------

void TfrmSingle::RunMainQuery(TDataSet* dataSet, const std::string& condition, const std::string& order) {
  TfrmBase::RunMainQuery(dataSet, condition, order);
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  // After each query on cdsMain, the dataset is re-sorted by the module's default order when one
  // is set; other datasets keep the order the base query gave them.
  if (dm != nullptr && dataSet == dm->cdsMain() && !dm->DefaultOrder().empty())
    dm->cdsMain()->SetIndexFieldNames(dm->DefaultOrder());
}

bool TfrmSingle::RunQuery(const std::string& condition, const std::string& order, int rowLimit) {
  // dm is used without a check: both callers, RunSavedCondition through QBEForm and QueryRecords,
  // return early when there is no module.
  TdmBase* dm = BaseModule();
  bool done = false;
  try {
    THourglass hourglass;
    // The row limit is passed to the server object only for SQL type 0, and only when that object
    // is set.
    if (SQLType() == 0 && dm->ServerObject().IsObject())
      OleCall(dm->ServerObject(), "SetTopRow", {Variant(rowLimit)});
    std::string translated;
    TranslateText(condition, translated);
    RunMainQuery(dm->cdsMain(), translated, order);
    SetMode(0);
    RecordChanged(dm->cdsMain());
    done = true;
  } catch (const EAbort&) {
    // An abort passes through without a message; any other error is shown, and done stays false.
    throw;
  } catch (const std::exception& e) {
    ShowQueryFailure(e);
  }
  // The browse page is shown whether or not the query succeeded.
  pgHead_->SetActivePage(tbsBrowse_);
  if (gdHead_->CanFocus()) gdHead_->SetFocus();
  return done;
}

void TfrmSingle::ShowQueryFailure(const std::exception& e) {
  if (Broker() == nullptr) return;
  // The error text is converted for display when a converter exists, and a warning message follows
  // the box.
  Application->MessageBox(KxConverter ? KxConverter->ToDisplay(e.what()) : std::string(e.what()), Caption(), MB_OK);
  Broker()->ShowMessageCode("W", "000001", {});
}

void TfrmSingle::RunSavedCondition(TMenuItem* item) {
  TQBEForm* qbe = QBEForm();
  if (qbe == nullptr || item == nullptr) return;
  std::string condition, order;
  // The scheme is looked up by the item's Hint; the row limit is passed only when the query form
  // shows one, and 0 otherwise.
  if (qbe->RunSavedCondition(item->Hint, condition, order))
    RunQuery(condition, order, qbe->RowLimitShown() ? qbe->GetTopRow() : 0);
}

bool TfrmSingle::QueryRecords() {
  if (BaseModule() == nullptr) return false;
  // Called for its side effect of installing the query form as the query window.
  if (QueryWindow() == nullptr) QBEForm();
  auto* query = dynamic_cast<TQueryDialog*>(QueryWindow());
  if (query == nullptr) return false;
  query->SetDefaultRowLimit(Broker() ? Broker()->GetSysParam("SYS151") : std::string());
  if (!query->Execute()) return false;
  return RunQuery(query->QueryCondition(), query->QueryOrder(), query->RowLimit());
}

// ---- Keys ------------------------------------------------------------------------------------------

void TfrmSingle::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (BaseModule() != nullptr) {
    // Shift states are compared exactly, so Ctrl+Alt+Tab, for example, matches neither test.
    const bool ctrl = shift == TShiftState{ssCtrl};
    const bool ctrlShift = shift == TShiftState{ssCtrl, ssShift};
    if (key == VK_RETURN && shift.Empty() && IsGrid(ActiveControl()) && pgHead_->ActivePage() == tbsBrowse_) {
      key = 0;
      ShowRecordPage();
      return;
    }
    const int index = pgHead_->ActivePageIndex();
    const int browse = tbsBrowse_->PageIndex();
    // Ctrl+Shift+Tab and Ctrl+PgUp move back one page; both record the page being left and run
    // PageChanged.
    if ((ctrlShift && key == VK_TAB) || (ctrl && key == VK_PRIOR)) {
      key = 0;
      previousPage_ = pgHead_->ActivePage();
      // While editing, moving back from page 0 wraps to the last visible head page instead of
      // reaching the browse page.
      if (Editing() && index == 0)
        pgHead_->SetActivePageIndex(LastHeadPage());
      else
        pgHead_->SetActivePage(pgHead_->FindNextPage(pgHead_->ActivePage(), false, true));
      PageChanged();
      return;
    }
    if ((ctrl && key == VK_TAB) || (ctrl && key == VK_NEXT)) {
      key = 0;
      previousPage_ = pgHead_->ActivePage();
      TTabSheet* next = pgHead_->FindNextPage(pgHead_->ActivePage(), true, true);
      // While editing, moving forward wraps to page 0 instead of reaching the browse page or
      // wrapping past the end. For example, with pages 0, 1 and browse, Ctrl+Tab on page 1 finds
      // the browse page, so page 0 is shown.
      if (Editing() && (next == nullptr || next->PageIndex() == browse || next->PageIndex() <= index))
        pgHead_->SetActivePageIndex(0);
      else
        pgHead_->SetActivePage(next);
      PageChanged();
      return;
    }
  }
  TfrmBase::FormKeyDown(sender, key, shift);
}

void TfrmSingle::FormKeyPress(TObject* sender, char32_t& key) {
  TdmBase* dm = BaseModule();
  TWinControl* control = ActiveControl();
  if (dm != nullptr && control != nullptr) {
    // +, * and / in a numeric bound field open the calculator instead of typing the character.
    if (key == U'+' || key == U'*' || key == U'/') {
      TField* field = FieldOf(control);
      if (field != nullptr && IsNumberField(field)) {
        key = 0;
        Calculator(control);
        return;
      }
    }
    // Enter in a memo stays a new line, and Enter saves or moves on only while cdsMain is not
    // browsing.
    if (key == 13 && !control->InheritsFrom("TCustomMemo") && dm->cdsMain()->State() != dsBrowse) {
      // Checked before pageEnds_, which also holds the save control.
      if (control == saveControl_) {
        key = 0;
        SaveRecord();
        return;
      }
      // On a page's end control, Enter acts like Ctrl+PgDn and moves to the next head page, or
      // wraps to page 0.
      if (std::find(pageEnds_.begin(), pageEnds_.end(), control) != pageEnds_.end()) {
        key = 0;
        uint16_t next = VK_NEXT;
        FormKeyDown(sender, next, TShiftState{ssCtrl});
        return;
      }
    }
  }
  TfrmBase::FormKeyPress(sender, key);
}

// ---- Grid ---------------------------------------------------------------------------------------------

bool TfrmSingle::CurrentRecordSelected() const { return gdHead_->CurrentRowSelected(); }

void TfrmSingle::gdHeadDblClick(TObject*) {
  TField* field = gdHead_->SelectedField();
  // A double-click in the MultiSelected column toggles the row's selection when the dataset is
  // open and not empty; anywhere else it opens the record page.
  if (field != nullptr && field->FieldName() == "MultiSelected") {
    TDataSet* dataSet = field->DataSet();
    if (dataSet != nullptr && dataSet->Active() && !dataSet->IsEmpty())
      gdHead_->SetCurrentRowSelected(!gdHead_->CurrentRowSelected());
    return;
  }
  ShowRecordPage();
}

// ---- Run modes ----------------------------------------------------------------------------------------

bool TfrmSingle::ImportRecords(const std::string& xml) {
  importedRecords_ = 0;
  importError_.clear();
  // The counters are reset on every call, so an empty text returns success with zero records and
  // does not close the window.
  if (xml.empty()) return true;
  closeAfterShow_ = true;
  auto* dm = dynamic_cast<TdmSingle*>(BaseModule());
  if (dm == nullptr) {
    importError_ = "no data module";
    return false;
  }
  // A record that cannot be saved is not followed by others: the import
  // names it and ends without success.
  int record = 0;
  importing_ = true;
  try {
    TXmlDocument document;
    document.LoadXML(xml);
    // The XML needs a dataimport element. Its headfields and bodyfields attributes list field
    // names separated by '|'; for example, 'CODE|NAME' gives two head fields, whose values come
    // from the row attributes of the same names.
    const TXmlNode root = document.DocumentElement().SelectSingleNode("//dataimport");
    if (root.IsNull()) throw Exception("no dataimport element");
    const std::vector<std::string> headFields = SplitString(root.GetAttribute("headfields"), '|');
    const std::vector<std::string> bodyFields = SplitString(root.GetAttribute("bodyfields"), '|');
    // Body rows go into the module's cdsBody1; when it is absent, body rows are skipped.
    auto* body = dynamic_cast<TDataSet*>(dm->FindComponent("cdsBody1"));
    const TXmlNodeList items = root.ChildNodes();
    for (int i = 0; i < items.Count(); ++i) {
      const TXmlNode item = items.Item(i);
      // Only element children count as records, so text and comment nodes do not advance the
      // record number.
      if (!item.IsElement()) continue;
      ++record;
      // Each record starts as a reset add, so no values carry over from the record before.
      AddRecord(true);
      const TXmlNode head = item.SelectSingleNode("head/row");
      // Names are trimmed before lookup. A head field that cdsMain lacks, or an item with no
      // head/row node, sets nothing.
      for (const std::string& name : headFields)
        if (TField* field = dm->cdsMain()->FindField(Trim(name)); field && !head.IsNull())
          ForceFieldText(field, head.GetAttribute(Trim(name)));
      const TXmlNodeList rows = item.SelectNodes("body/*");
      for (int r = 0; r < rows.Count() && body != nullptr; ++r) {
        body->Append();
        for (const std::string& name : bodyFields)
          if (TField* field = body->FindField(Trim(name))) ForceFieldText(field, rows.Item(r).GetAttribute(Trim(name)));
        body->Post();
      }
      bool saved = false;
      try {
        saved = SaveRecord();
      } catch (const EAbort&) {
        // An abort during the save counts as an unsaved record; other exceptions reach the outer
        // handler.
        saved = false;
      }
      if (!saved) {
        importError_ = "record " + std::to_string(record) + " was not saved";
        break;
      }
      ++importedRecords_;
    }
  } catch (const std::exception& e) {
    // The message names the record number once any record has been started.
    importError_ = record > 0 ? "record " + std::to_string(record) + ": " + e.what() : std::string(e.what());
  }
  // Cleared before the cancel, so later saves may keep adding again.
  importing_ = false;
  if (!importError_.empty()) {
    // The unsaved record goes; what was saved stays.
    try {
      // The base cancel is called rather than this class's override, so the last main condition is
      // left as it was.
      TfrmBase::CancelRecord(false);
    } catch (const std::exception&) {
    }
    // The error text is passed with the message code, so the user sees which record stopped the
    // import.
    if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000008", {Variant(importError_)});
  }
  return importError_.empty();
}

std::string TfrmSingle::NextKeyNumber() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr || Broker() == nullptr) return {};
  // The date field's date (an empty one numbers by today): a date field
  // as it is, a text as the window shows dates, or stored "YYYYMMDD". A
  // text that is no date numbers nothing.
  std::string dateText = FormatDateTime("yyyymmdd", Now());
  TField* field = keyDateField_.empty() ? nullptr : dm->cdsMain()->FindField(keyDateField_);
  if (field != nullptr && !field->IsNull() && !Trim(field->AsString()).empty()) {
    if (field->DataType() == ftDate || field->DataType() == ftDateTime) {
      dateText = FormatDateTime("yyyymmdd", field->AsDateTime());
    } else {
      const TDateTime shown = TextToDate(Trim(field->Text()), dm->Sys001Value(), dm->Sys002Text());
      const std::string stored = Trim(field->AsString());
      // The displayed text is tried first. A stored value is accepted only when it has 8
      // characters and IsValidYmd approves it; anything else empties dateText.
      if (shown > 0)
        dateText = FormatDateTime("yyyymmdd", shown);
      else if (stored.size() == 8 && IsValidYmd(stored))
        dateText = stored;
      else
        dateText.clear();
    }
  }
  if (dateText.empty()) {
    Broker()->ShowMessageCode("E", "000033", {});
    return {};
  }
  std::string key;
  // QueryMaxSeq fills key from the main table, the date text and the module's key fields.
  Broker()->QueryMaxSeq(dm->cdsMain(), Trim(ServerParam("M11_TABLE")), key, dateText, dm->KeyFields());
  // An empty key, or the text unKnow or unknown in any case, means no number: the error is shown
  // and an empty string is returned.
  if (key.empty() || SameText(key, "unKnow") || SameText(key, "unknown")) {
    Broker()->ShowMessageCode("E", "000033", {});
    return {};
  }
  return key;
}

// ---- Closing -----------------------------------------------------------------------------------------------

void TfrmSingle::FormClose(TObject* sender, TCloseAction& action) {
  TfrmBase::FormClose(sender, action);
  // The window is freed on every close.
  action = caFree;
  const int mode = RunMode();
  // A failed import reports kImportFailed; otherwise run modes 7 and 8 report 1 and every other
  // mode reports 2.
  if (mode == 11 && !importError_.empty())
    SetResultCode(kImportFailed);
  else
    SetResultCode(mode == 7 || mode == 8 ? 1 : 2);
}
