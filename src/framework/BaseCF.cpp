/*
 * Builds a record window's menu, toolbar, status bar and quick-search dialog in code, and ties
 * them to the data module's main client dataset. A mode byte drives the commands: 0 browse, 1
 * edit, 2 insert, as ShowMode's labels show. UpdateCommands enables buttons and menu items from
 * the mode, the dataset's state, the rights flags and the user's extra-rights string. ApplyRights
 * sets the rights flags. When owner rights are on, RecordChanged first picks the edit and delete
 * flags for each record from its creator and group. The initialisation hooks restrict field
 * groups, read user flags and load required fields and grid views.
 */
#include "framework/BaseCF.h"

#include <algorithm>

#include "bitmaps/BmpLib.h"
#include "controls/LibRTTI.h"
#include "framework/BaseCD.h"
#include "framework/KnlBase.h"
#include "framework/KnlRadical.h"
#include "module/CorvaneINI.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/net/SocketConnection.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "platform/xml/XmlDom.h"
#include "query/KxSearch.h"
#include "text/LibStrs.h"

// Registers the window's properties for access by name. Entries given nullptr have no setter. Mode
// is exposed as an int and narrowed back to uint8_t, and it goes through SetMode, so a write by
// name also refreshes the status text and the commands.
PMV21_PUBLISHED(TfrmBase) {
  b.Property("Mode", [](TfrmBase* f) { return static_cast<int>(f->Mode()); },
             [](TfrmBase* f, int value) { f->SetMode(static_cast<uint8_t>(value)); });
  b.Property("RequiredFields", &TfrmBase::RequiredFields, nullptr);
  b.Property("CostFields", &TfrmBase::CostFields, &TfrmBase::SetCostFields);
  b.Property("PriceFields", &TfrmBase::PriceFields, &TfrmBase::SetPriceFields);
  b.Property("ItemLinkList", &TfrmBase::ItemLinkList, &TfrmBase::SetItemLinkList);
  b.Property("LastMainCondition", &TfrmBase::LastMainCondition, nullptr);
  b.Property("LastMainOrder", &TfrmBase::LastMainOrder, nullptr);
  b.Property("CanAdd", &TfrmBase::CanAdd, nullptr);
  b.Property("CanEdit", &TfrmBase::CanEdit, nullptr);
  b.Property("CanDelete", &TfrmBase::CanDelete, nullptr);
  b.Property("CanPrint", &TfrmBase::CanPrint, nullptr);
  b.Property("KeepOnAdd", &TfrmBase::KeepOnAdd, nullptr);
  b.Property("FocusPageOne", &TfrmBase::FocusPageOne, nullptr);
}

namespace {

// The toolbar's pictures, in image-index order.
const char* const kToolbarPictures[] = {"ADD",   "QUERY", "EDIT", "DELETE", "PRINT",
                                        "FIRST", "PRIOR", "NEXT", "LAST",   "REFRESH"};
// Width and height of every toolbar image. It sizes imageList1_, the list that cuts each picture
// strip, and the blank bitmap that stands in for a picture that fails to load.
constexpr int kToolbarImageSize = 18;

// Rights elements of the root window's set (see TfrmRadical::BuildRights):
// the record-owner switch (item 3), and item 4's characters.
constexpr int kOwnerRights = 31;
// For example, AfterInitialize makes the cost fields read-only when element 34 is held; otherwise
// it hides them when element 32 is missing.
constexpr int kCostShown = 32, kPriceShown = 33, kCostReadOnly = 34, kPriceReadOnly = 35, kAdd = 36;
constexpr int kPrint = 42, kFlag10 = 43, kFlag11 = 44;
// The first element of items 4, 5 and 6 for characters 2 (edit), 3
// (delete), 4, 5, 6 (print), 7 of the group-member and other-user items,
// and the own-record elements of item 4.
struct TRecordRights {
  int edit, del, flag4, flag5, flag12;
};
// ApplyRights uses kOwnRights when owner rights are off. SetPerRecordRights picks kOwnRights,
// kGroupRights or kOtherRights for item 4, 5 or 6.
constexpr TRecordRights kOwnRights{38, 39, 40, 41, 45};
constexpr TRecordRights kGroupRights{47, 48, 49, 50, 52};
constexpr TRecordRights kOtherRights{54, 55, 56, 57, 59};

// A null dataset counts as not editing, so callers need no separate null check.
bool IsEditingState(const TDataSet* dataSet) {
  return dataSet != nullptr && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
}

// Tests the class by name through InheritsFrom, so plain grids and data-aware grids both count.
bool IsGrid(const TControl* control) {
  return control != nullptr && (control->InheritsFrom("TCustomGrid") || control->InheritsFrom("TCustomDBGrid"));
}

// Also true for a control whose direct parent is a grid, such as an editor placed inside one. Only
// one level up is checked.
bool InGrid(const TControl* control) { return control != nullptr && (IsGrid(control) || IsGrid(control->Parent())); }

// False when the object has no ReadOnly property or the property is not a boolean, so such
// controls are treated as taking input.
bool ReadOnlyControl(TObject* control) {
  Variant value;
  return control != nullptr && TryGetPropValue(control, "ReadOnly", value) && value.Type() == VarType::Boolean &&
         value.AsBoolean();
}

// The dataset of a data-aware component (through its DataSource).
TDataSet* DataSetOf(TObject* component) {
  // Yields nullptr when the component has no DataSource property, when the property does not hold
  // a TDataSource, or when the source has no dataset.
  if (component == nullptr || !HasProperty(component, "DataSource")) return nullptr;
  auto* source = dynamic_cast<TDataSource*>(GetObjectProp(component, "DataSource"));
  return source != nullptr ? source->DataSet() : nullptr;
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------

TfrmBase::TfrmBase(TComponent* owner) : TfrmRadical(owner) {
  // Everything is created in code. UpdateCommands, RestrictFieldGroup and the other handlers find
  // menu items and buttons again by these names through FindComponent, so a renamed item silently
  // loses its enabling rules.
  SetName("frmBase");
  SetCaption("frmBase");
  SetBounds(Left(), Top(), 640, 420);
  // Routes closing through FormCloseQuery, which asks whether to save or cancel while a record is
  // being edited or inserted.
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  mainMenu_ = NewComponent<TMainMenu>(this, "MainMenu");
  TMenuItem* data = NewMenuItem(mainMenu_, "MenuItem1", "资料(&D)");
  data->SetGroupIndex(11);
  NewMenuItem(data, "miAdd", "新增(&A)", ShortCut(VK_F5, {}), [this](TObject* s) { miAddClick(s); });
  NewMenuItem(data, "miQuery", "查询(&Q)", ShortCut(VK_F6, {}), [this](TObject* s) { miQueryClick(s); });
  NewMenuItem(data, "miEdit", "更改(&E)", ShortCut(VK_F7, {}), [this](TObject* s) { miEditClick(s); });
  NewMenuItem(data, "miDelete", "删除(&D)", ShortCut(VK_F8, {}), [this](TObject* s) { miDeleteClick(s); });
  // Starts hidden. UpdateCommands shows and enables it only when the dataset has records and
  // itemLinkList_ is set.
  NewMenuItem(data, "miViewItem", "查看文档(&V)", ShortCut(VK_F10, {}), [this](TObject* s) { miViewItemClick(s); })
      ->SetVisible(false);
  NewMenuLine(data, "shit");
  NewMenuItem(data, "miFirst", "第一个(&F)", ShortCut('H', {ssCtrl}), [this](TObject* s) { miFirstClick(s); });
  NewMenuItem(data, "miPrior", "上一个(&P)", 0, [this](TObject* s) { miPriorClick(s); });
  NewMenuItem(data, "miNext", "下一个(&N)", 0, [this](TObject* s) { miNextClick(s); });
  NewMenuItem(data, "miLast", "最后一个(&L)", ShortCut('E', {ssCtrl}), [this](TObject* s) { miLastClick(s); });
  NewMenuLine(data, "N9");
  NewMenuItem(data, "NG", "保存视图(&G)", 0, [this](TObject* s) { NGClick(s); });
  TMenuItem* functions = NewMenuItem(mainMenu_, "MenuItem11", "功能(&F)", 0, [this](TObject* s) { MenuItem11Click(s); });
  functions->SetGroupIndex(12);
  // Starts checked to match the visible toolbar. miToolBarClick flips the check and the toolbar's
  // visibility together.
  NewMenuItem(functions, "miToolBar", "工具栏(&S)", ShortCut('S', {ssCtrl}), [this](TObject* s) { miToolBarClick(s); })
      ->SetChecked(true);
  NewMenuItem(functions, "miManager", "管理字段(&M)", ShortCut('M', {ssCtrl}), [this](TObject* s) { miManagerClick(s); });
  NewMenuLine(functions, "mnSp");
  NewMenuItem(functions, "mnSearch", "快速定位(&F)", ShortCut('F', {ssCtrl}), [this](TObject* s) { mnSearchClick(s); });
  TMenuItem* leave = NewMenuItem(mainMenu_, "MenuItem16", "退出(&X)");
  leave->SetGroupIndex(100);
  NewMenuItem(leave, "miExit", "退出(&X)", 0, [this](TObject* s) { miExitClick(s); });
  SetMenu(mainMenu_);

  // The image list must exist and be sized before the toolbar takes it and before
  // LoadToolbarImages fills it.
  imageList1_ = NewComponent<TImageList>(this, "ImageList1");
  imageList1_->SetWidth(kToolbarImageSize);
  imageList1_->SetHeight(kToolbarImageSize);
  toolBar1_ = NewControl<TToolBar>(this, this, "ToolBar1", 0, 0, 640, 29);
  toolBar1_->SetAlign(alTop);
  toolBar1_->SetButtonWidth(25);
  toolBar1_->SetButtonHeight(25);
  toolBar1_->Flat = true;
  toolBar1_->SetImages(imageList1_);
  // The image index matches the position in kToolbarPictures: 0 is ADD and 9 is REFRESH. btnAdd
  // starts disabled until UpdateCommands applies the rights.
  NewToolButton(toolBar1_, "btnAdd", 0, "新增", [this](TObject* s) { miAddClick(s); })->SetEnabled(false);
  NewToolButton(toolBar1_, "btnQuery", 1, "查询", [this](TObject* s) { miQueryClick(s); });
  NewToolButton(toolBar1_, "btnEdit", 2, "更改", [this](TObject* s) { miEditClick(s); });
  NewToolButton(toolBar1_, "btnDelete", 3, "删除", [this](TObject* s) { miDeleteClick(s); });
  NewToolButton(toolBar1_, "btnPrint", 4, "打印");
  // Separators get image index -1, and ShowButtonTexts skips them when it puts texts on buttons.
  NewToolButton(toolBar1_, "ToolButton1", -1, "")->SetStyle(tbsSeparator);
  NewToolButton(toolBar1_, "btnFirst", 5, "第一个", [this](TObject* s) { miFirstClick(s); });
  NewToolButton(toolBar1_, "btnPrior", 6, "上一个", [this](TObject* s) { miPriorClick(s); });
  NewToolButton(toolBar1_, "btnNext", 7, "下一个", [this](TObject* s) { miNextClick(s); });
  NewToolButton(toolBar1_, "btnLast", 8, "最后一个", [this](TObject* s) { miLastClick(s); });
  NewToolButton(toolBar1_, "btnReFresh", 9, "重取");
  NewToolButton(toolBar1_, "ToolButton2", -1, "")->SetStyle(tbsSeparator);
  // Runs after every button exists and the list is attached to the toolbar.
  LoadToolbarImages();

  status_ = NewControl<TStatusBar>(this, this, "Status", 0, 400, 640, 20);
  status_->SetAlign(alBottom);
  // Panel indexes are used elsewhere: 0 holds the mode text (ShowMode), 2 the record-count label
  // (AfterInitialize), 3 the "current/total" counter (RecordChanged) and 4 the server address and
  // port (LoadRights).
  NewStatusPanel(status_, 40, "浏览");
  NewStatusPanel(status_, 400);
  NewStatusPanel(status_, 50, "单据笔数");
  NewStatusPanel(status_, 50, "0/0");
  NewStatusPanel(status_, 60);

  // These Chinese texts are passed through KxConverter->ToDisplay before they are shown.
  // SearchedTextNotFound keeps a %s, which FormatSearchedText fills with the searched text.
  kxUserIntl1_ = NewComponent<TKxUserIntl>(this, "KxUserIntl1");
  kxUserIntl1_->DialogFont()->SetName("宋体");
  TKxUserMessages& messages = *kxUserIntl1_->UserMessages();
  messages.SearchedTextBlank = "查找的值不可为空。";
  messages.SearchedTextNotFound = "\"%s\"没有找到";
  TKxUserDialogInfo& captions = *kxUserIntl1_->UserDialogInfo();
  captions.BtnClose = "关闭(&O)";
  captions.BtnNext = "下一个(&N)";
  captions.ChkCaseSentitive = "区分大小写(&C)";
  captions.ChkWholeWords = "全字匹配(&W)";
  captions.GrpDirection = "方向";
  captions.GrpFields = "字段(&S)";
  captions.GrpOptions = "选项";
  captions.GrpOrigin = "区域";
  captions.LblSearchText = "查找的值(&T)";
  captions.RbBackward = "向上(&B)";
  captions.RbForward = "向下(&D)";
  captions.RbFromCursor = "从当前位置查找(&F)";
  captions.RbFromBeginning = "从头开始查找(&E)";
  // With ShowMessages off, the BeforeSearch and AfterSearch handlers below report a blank or
  // not-found search through the broker's messages.
  kxSearchDialog1_ = NewComponent<TkxSearchDialog>(this, "kxSearchDialog1");
  kxSearchDialog1_->Caption = "快速定位";
  kxSearchDialog1_->ShowMessages = false;
  kxSearchDialog1_->SetUserIntl(kxUserIntl1_);
  kxSearchDialog1_->OnSelectField = [this](TfrmSearchDlg* d, const std::string& name, const std::string& label) {
    kxSearchDialog1SelectField(d, name, label);
  };
  kxSearchDialog1_->OnInitDialog = [this](TfrmSearchDlg* d) { kxSearchDialog1InitDialog(d); };
  kxSearchDialog1_->BeforeSearch = [this](TfrmSearchDlg* d) { kxSearchDialog1BeforeSearch(d); };
  kxSearchDialog1_->AfterSearch = [this](TfrmSearchDlg* d, bool& found) { kxSearchDialog1AfterSearch(d, found); };
}

TfrmBase::~TfrmBase() = default;

// Each picture is a strip of two images (normal, disabled); the list keeps
// the normal one. Without the library's pictures the list stays empty and
// the buttons show no image.
void TfrmBase::LoadToolbarImages() {
  // Copies the fixed picture names into a vector, in image-index order.
  AddToolbarImages(std::vector<std::string>(std::begin(kToolbarPictures), std::end(kToolbarPictures)));
}

// Every name adds exactly one image to the temporary list, a blank bitmap when loading fails, so
// image indexes stay aligned with the buttons. If only PRINT were missing, index 4 would be blank
// and index 5 would still be FIRST.
void TfrmBase::AddToolbarImages(const std::vector<std::string>& names) {
  TImageList images(nullptr);
  images.SetWidth(kToolbarImageSize);
  images.SetHeight(kToolbarImageSize);
  bool any = false;
  for (const std::string& name : names) {
    TBitmap strip;
    TBitmap image(kToolbarImageSize, kToolbarImageSize);
    if (LoadBmpByName(&strip, name)) {
      TImageList parts(nullptr);
      parts.SetWidth(kToolbarImageSize);
      parts.SetHeight(kToolbarImageSize);
      // Adding a strip wider than the list's width splits it into 18-pixel images. Index 0 is the
      // normal picture of the strip.
      parts.Add(strip);
      if (parts.GetBitmap(0, image)) any = true;
    }
    images.Add(image);
  }
  // When no picture loads at all, nothing is added and imageList1_ stays empty; ShowButtonTexts
  // then puts texts on the buttons.
  if (any) imageList1_->AddImages(images);
}

// Without pictures a button shows its hint (in the window's language by
// now) as its text.
void TfrmBase::ShowButtonTexts() {
  // Runs only when the toolbar has no images, so buttons with pictures keep their width of 25.
  if (imageList1_->Count() > 0) return;
  toolBar1_->SetButtonWidth(60);
  for (int i = 0; i < toolBar1_->ButtonCount(); ++i) {
    TToolButton* button = toolBar1_->Buttons(i);
    if (button->Style() == tbsSeparator || button->Style() == tbsDivider) continue;
    const std::string& hint = button->Hint();
    // Takes the short hint before '|'. For example, "新增|Add a record" gives "新增". A hint without
    // '|' is used whole, because find returns npos and substr(0, npos) keeps everything.
    button->SetCaption(Trim(hint.substr(0, hint.find('|'))));
  }
}

// The base FormCreate runs first, then the rights flags are applied, which also runs
// UpdateCommands once.
void TfrmBase::FormCreate(TObject* sender) {
  TfrmRadical::FormCreate(sender);
  ApplyRights();
}

// Falls back to "936" when no converter is set.
std::string TfrmBase::OwnerCodePage() const { return KxConverter ? KxConverter->UICodePage() : "936"; }

TdmBase* TfrmBase::BaseModule() const { return dynamic_cast<TdmBase*>(DataModule()); }

// Looks up a NAME=value entry in the broker's server data. It is empty when there is no broker or
// no such entry.
std::string TfrmBase::ServerParam(const std::string& name) const {
  return Broker() != nullptr ? Broker()->ServerData().Values(name) : std::string();
}

// ---- Modes and commands ------------------------------------------------------------

void TfrmBase::SetMode(uint8_t value) {
  // The mode is stored before ShowMode runs, because UpdateCommands reads mode_. A value above 2
  // is stored without touching the status panel.
  mode_ = value;
  if (value <= 2) ShowMode(value + 1);
}

// A built-in status text in the interface's language: simplified Chinese
// (936), traditional Chinese (950) or English (any other).
std::string TfrmBase::StatusText(const char* chinese, const char* traditional, const char* english) const {
  // For example, "950" returns the traditional text as it stands, "1252" returns the English text,
  // and "936" runs the simplified text through the converter when there is one.
  const std::string codePage = KxConverter ? KxConverter->UICodePage() : std::string("936");
  if (codePage == "950") return traditional;
  if (codePage != "936") return english;
  return KxConverter ? KxConverter->ToDisplay(chinese) : std::string(chinese);
}

void TfrmBase::ShowMode(int kind) {
  static const char* const english[] = {"Browse", "Edit", "Insert"};
  static const char* const chinese[] = {"浏览", "更改", "新增"};
  static const char* const traditional[] = {"瀏覽", "更改", "新增"};
  // A kind outside 1..3 leaves panel 0 as it is but still refreshes the commands.
  if (kind >= 1 && kind <= 3)
    status_->Panels(0)->SetText(StatusText(chinese[kind - 1], traditional[kind - 1], english[kind - 1]));
  UpdateCommands();
}

// Sets the Enabled state of each command from four inputs: the mode or dataset state, whether
// records exist, the window's rights flags, and the AllowedCommands bits. The user's extra rights
// then override the result.
void TfrmBase::UpdateCommands() {
  TdmBase* dm = BaseModule();
  TClientDataSet* cds = dm ? dm->cdsMain() : nullptr;
  const bool active = cds != nullptr && cds->Active();
  // A window in Edit or Insert mode counts as editing even when a failed
  // save has left the dataset browsing: the pending change is still there.
  const bool editing = IsEditingState(cds) || mode_ == 1 || mode_ == 2;
  // The dataset counts as empty when it is inactive, or when Bof and Eof are both true, which
  // holds only when it has no records.
  const bool empty = !active || (cds->Bof() && cds->Eof());
  // hasRecords is false while editing, so Edit, Delete, Print and navigation stay off during an
  // edit.
  const bool hasRecords = !empty && !editing;
  // Bit use below: 0 is add, 1 is edit, 2 is query, 3 is delete, 4 is print.
  const std::bitset<16>& allowed = AllowedCommands();
  auto enable = [this](const char* name, bool value) {
    TComponent* component = FindComponent(name);
    if (component != nullptr) SetPropValue(component, "Enabled", Variant(value));
  };
  for (const char* name : {"btnAdd", "miAdd"}) enable(name, !editing && canAdd_ && allowed.test(0));
  for (const char* name : {"btnQuery", "miQuery"}) enable(name, !editing && canQuery_ && allowed.test(2));
  for (const char* name : {"btnEdit", "miEdit"}) enable(name, hasRecords && canEdit_ && allowed.test(1));
  for (const char* name : {"btnDelete", "miDelete"}) enable(name, hasRecords && canDelete_ && allowed.test(3));
  enable("btnPrint", hasRecords && canPrint_ && allowed.test(4));
  for (const char* name : {"btnFirst", "miFirst", "btnPrior", "miPrior", "btnNext", "miNext", "btnLast", "miLast"})
    enable(name, hasRecords);
  // Exit is off while editing. Escape and closing the window are still handled, by FormKeyDown and
  // FormCloseQuery.
  enable("miExit", !editing);
  if (auto* view = dynamic_cast<TMenuItem*>(FindComponent("miViewItem"))) {
    const bool shown = !empty && !itemLinkList_.empty();
    view->SetVisible(shown);
    view->SetEnabled(shown);
  }
  // Cleared on every refresh of the commands.
  saveFailed_ = false;

  // The user's extra rights: NAME=Y enables, any other value disables. While
  // a record is edited or inserted "Y" enables nothing the rules keep off.
  for (const std::string& item : SplitString(ExPower(), ';')) {
    // For example, "btnPrint=Y;miDelete=N" enables btnPrint unless a record is being edited, and
    // always disables miDelete. Entries with no '=' are skipped, and so are names of unknown
    // components or components without an Enabled property.
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    TComponent* component = FindComponent(Trim(item.substr(0, eq)));
    if (component == nullptr || !HasProperty(component, "Enabled")) continue;
    const bool yes = Trim(item.substr(eq + 1)) == "Y";
    if (yes && editing) continue;
    SetPropValue(component, "Enabled", Variant(yes));
  }
}

// ---- Rights ----------------------------------------------------------------------------

bool TfrmBase::OwnerRights() const { return HasRight(kOwnerRights); }

void TfrmBase::ApplyRights() {
  // Query is always allowed by rights; only the AllowedCommands bits and the editing state can
  // turn it off.
  canQuery_ = true;
  canAdd_ = HasRight(kAdd);
  canPrint_ = HasRight(kPrint);
  canFlag10_ = HasRight(kFlag10);
  canFlag11_ = HasRight(kFlag11);
  // With owner rights on, the edit, delete and flag values are left as SetPerRecordRights set
  // them. RecordChanged calls SetPerRecordRights just before it calls this method.
  if (!OwnerRights()) {
    canEdit_ = HasRight(kOwnRights.edit);
    canDelete_ = HasRight(kOwnRights.del);
    canFlag4_ = HasRight(kOwnRights.flag4);
    canFlag5_ = HasRight(kOwnRights.flag5);
    canFlag12_ = HasRight(kOwnRights.flag12);
  }
  UpdateCommands();
}

void TfrmBase::SetPerRecordRights(int item) {
  // Any item other than 5 or 6 selects the own-record rights.
  const TRecordRights& r = item == 5 ? kGroupRights : item == 6 ? kOtherRights : kOwnRights;
  canEdit_ = HasRight(r.edit);
  canDelete_ = HasRight(r.del);
  canFlag4_ = HasRight(r.flag4);
  canFlag5_ = HasRight(r.flag5);
  canFlag12_ = HasRight(r.flag12);
}

// With owner rights on, picks the rights set for the current record. Suppose the creator is "U01"
// and the user is "U02": if the group list holds 'G1' and the record's group is G1, item 5
// applies; otherwise item 6 applies. An empty creator, or one equal to the user, gives item 4. The
// method then applies the rights and updates the record counter.
void TfrmBase::RecordChanged(TDataSet* dataSet) {
  if (OwnerRights()) {
    TField* creator = dataSet ? dataSet->FindField("CREATOR") : nullptr;
    TField* group = dataSet ? dataSet->FindField("USR_GROUP") : nullptr;
    const std::string creatorId = creator && dataSet->Active() ? Trim(creator->AsString()) : std::string();
    const std::string groupId = group && dataSet->Active() ? Trim(group->AsString()) : std::string();
    const std::string user = Broker() ? Broker()->UserID() : std::string();
    if (!creatorId.empty() && creatorId != user) {
      const std::string& groups = GroupList();
      // The group is matched together with its quotes, so 'G1' does not match inside 'G10'. Both
      // quote styles are accepted.
      const bool member = !groupId.empty() && (groups.find("'" + groupId + "'") != std::string::npos ||
                                               groups.find("\"" + groupId + "\"") != std::string::npos);
      SetPerRecordRights(member ? 5 : 6);
    } else {
      SetPerRecordRights(4);
    }
  }
  ApplyRights();
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  const TClientDataSet* cds = dm->cdsMain();
  // An inactive dataset gives recNo 0 and the panel shows only the total, such as "25". Otherwise
  // it shows, for example, "3/25".
  const int recNo = cds->Active() ? cds->RecNo() : 0;
  const std::string total = std::to_string(dm->TotalRecords());
  status_->Panels(3)->SetText(recNo > 0 ? std::to_string(recNo) + "/" + total : total);
}

void TfrmBase::RecordScrolled() {
  // Recomputes the rights and the counter for the record the main dataset has moved to.
  if (TdmBase* dm = BaseModule()) RecordChanged(dm->cdsMain());
}

// ---- Initialisation --------------------------------------------------------------------

void TfrmBase::SetupWindow() {
  // Resets the window's flags after the base setup. itemDocuments_ selects the INVMB lookup in
  // ViewDocument.
  TfrmRadical::SetupWindow();
  itemDocuments_ = true;
  saveFailed_ = false;
  printPreview_ = false;
}

void TfrmBase::LoadRights() {
  TfrmRadical::LoadRights();
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  // Audit fields start hidden, matching miManager, which starts unchecked.
  dm->ShowAuditFields(false);
  for (int i = 0; i < dm->ComponentCount(); ++i)
    if (auto* source = ObjectAs<TDataSource>(dm->Components(i))) RebindDataSources(source);
  dm->DataSourcesReady();
  // Mode 0 sets the Browse status and the commands. RecordChanged then fills the rights and the
  // counter for the first record.
  SetMode(0);
  RecordChanged(dm->cdsMain());
  if (TSocketConnection* midas = dm->MIDAS())
    status_->Panels(4)->SetText(midas->Address() + " - " + std::to_string(midas->Port()));
}

// Read-only: the fields and their controls take no input. Disabled: the
// fields are hidden and their controls unbound and disabled.
void TfrmBase::RestrictFieldGroup(const std::string& groupList, bool readOnly) {
  // Does nothing without a module. Controls are matched by DataField name alone, across all
  // datasets, so a control bound to a field of the same name in another dataset is affected too.
  // Each control is painted in the form's color.
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  for (const knl::TFieldGroup& group : knl::ParseFieldGroups(groupList)) {
    auto* dataSet = ObjectAs<TDataSet>(dm->FindComponent(group.DataSetName));
    for (const std::string& name : group.Fields) {
      if (TField* field = dataSet ? dataSet->FindField(name) : nullptr) {
        if (readOnly)
          field->SetReadOnly(true);
        else
          field->SetVisible(false);
      }
      for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* component = Components(i);
        if (!SameText(GetStrPropByName(component, "DataField"), name)) continue;
        if (readOnly)
          SetOrdPropByName(component, "ReadOnly", 1);
        else
          SetStrPropByName(component, "DataField", "");
        auto* control = dynamic_cast<TControl*>(component);
        if (control == nullptr) continue;
        // Read-only controls leave the tab order. Disabled controls have already lost their
        // DataField binding above.
        if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed && readOnly) windowed->SetTabStop(false);
        if (!readOnly) control->SetEnabled(false);
        control->SetColor(Color());
      }
    }
  }
}

void TfrmBase::AfterInitialize() {
  if (TdmBase* dm = BaseModule()) {
    // The read-only right comes first: with element 34 held, the cost fields stay visible but
    // read-only, whatever element 32 says. Only when both 34 and 32 are missing are they hidden.
    if (HasRight(kCostReadOnly))
      RestrictFieldGroup(costFields_, true);
    else if (!HasRight(kCostShown))
      RestrictFieldGroup(costFields_, false);
    if (HasRight(kPriceReadOnly))
      RestrictFieldGroup(priceFields_, true);
    else if (!HasRight(kPriceShown))
      RestrictFieldGroup(priceFields_, false);
    const std::string sys024 = Broker() ? Broker()->GetSysParam("SYS024") : std::string();
    // SYS024 "1" hides both extra field groups, "3" hides only the first, "2" hides only the
    // second; any other value hides neither.
    if (sys024 == "1" || sys024 == "3") RestrictFieldGroup(sys024Fields1_, false);
    if (sys024 == "1" || sys024 == "2") RestrictFieldGroup(sys024Fields2_, false);
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* control = Controls(i);
      const std::string& hint = control->Hint();
      // A hint whose short part is empty gets a leading space. For example, "" becomes " " and
      // "|text" becomes " |text". Hints with text before '|' are left as they are.
      if (hint.substr(0, hint.find('|')).empty()) control->SetHint(" " + hint);
    }
    dm->LoadNumberSettings();
  }
  ShowButtonTexts();
  status_->Panels(2)->SetText(StatusText("单据笔数", "單據筆數", "Records"));
  // Both input settings default to true when the server gives no value.
  focusPageOne_ = ReadUserFlag("InputSettings001", "IsFocusPageOne", true);
  keepOnAdd_ = ReadUserFlag("InputSettings002", "IsKeepOnAdd", true);
}

// Asks the server for the user's settings in the given section, keyed by company, user and
// program. The reply is expected to be XML whose root has a child element with the given name.
// Only the exact text "True" gives true; other text gives false. No broker, an empty reply, a
// missing node or any exception gives the default.
bool TfrmBase::ReadUserFlag(const std::string& section, const std::string& name, bool defaultValue) {
  try {
    TBrokers* broker = Broker();
    if (broker == nullptr) return defaultValue;
    Variant reply;
    broker->CallServer("GetUserDefine",
                       Variant::ArrayOf({Variant(broker->CompanyID()), Variant(broker->UserID()),
                                         Variant(broker->ProgramID()), Variant(section)}),
                       reply);
    const std::string xml = VarToStr(reply);
    if (xml.empty()) return defaultValue;
    TXmlDocument document;
    document.LoadXML(xml);
    const TXmlNode node = document.DocumentElement().SelectSingleNode(name);
    if (node.IsNull() || !node.IsElement()) return defaultValue;
    return node.Text() == "True";
  } catch (const std::exception&) {
    return defaultValue;
  }
}

void TfrmBase::AfterShow() {
  // Required fields are not loaded when RunMode() is 10. LinkKey likewise does nothing in that run
  // mode.
  if (RunMode() != 10) LoadRequiredFields();
  LoadView();
  AfterLoadView();
  if (TdmBase* dm = BaseModule())
    for (const char* table : {"M11_TABLE", "D11_TABLE", "H11_TABLE", "F11_TABLE"})
      dm->LoadNumberLimits(ServerParam(table));
}

void TfrmBase::LoadRequiredFields() {
  // Collects the ids of components whose Required setting is "-1", and merges them as fields of
  // cdsMain by putting "cdsMain:" in front of the list.
  const std::string ids = SettingsDocument()->GetIdList("Components/*[Required='-1']");
  if (!Trim(ids).empty()) MergeRequiredFields("cdsMain:" + ids);
}

// The document is built once and then cached. A failed GetFormat call still creates an empty
// document, so later calls do not ask the server again.
TSettingsDocument* TfrmBase::SettingsDocument() {
  if (settingsDocument_) return settingsDocument_.get();
  std::string text;
  TdmRadical* dm = DataModule();
  if (dm != nullptr && dm->ServerObject().IsObject() && Broker() != nullptr) {
    try {
      text = VarToStr(OleCall(dm->ServerObject(), "GetFormat",
                              {Variant(Broker()->CompanyID()), Variant(Broker()->ProgramID())}));
    } catch (const std::exception&) {
      text.clear();  // an empty document
    }
  }
  settingsDocument_ = NewSettingsDocument(text, KxConverter);
  return settingsDocument_.get();
}

// The dataset argument is ignored; the defaults come from the settings document for this window.
void TfrmBase::ApplyNewRecordDefaults(TDataSet*) { SettingsDocument()->ApplyNewRecordDefaults(this); }

// ---- Required fields ---------------------------------------------------------------------

void TfrmBase::MergeRequiredFields(const std::string& list) {
  // Merges list into requiredFields_ group by group. Dataset names match case-insensitively
  // through SameText; field names match exactly; blank names are dropped. For example, "cdsMain:A"
  // merged with "cdsMain:B,A;cdsLine:C" gives "cdsMain:A,B;cdsLine:C". The text is rebuilt in the
  // same "dataset:f1,f2;..." form.
  if (list == requiredFields_) return;
  std::vector<knl::TFieldGroup> merged = knl::ParseFieldGroups(requiredFields_);
  for (const knl::TFieldGroup& item : knl::ParseFieldGroups(list)) {
    auto same = [&](const knl::TFieldGroup& g) { return SameText(g.DataSetName, item.DataSetName); };
    auto found = std::find_if(merged.begin(), merged.end(), same);
    if (found == merged.end()) {
      merged.push_back({item.DataSetName, {}});
      found = merged.end() - 1;
    }
    for (const std::string& name : item.Fields) {
      const std::string trimmed = Trim(name);
      if (trimmed.empty()) continue;
      if (std::find(found->Fields.begin(), found->Fields.end(), trimmed) == found->Fields.end())
        found->Fields.push_back(trimmed);
    }
  }
  std::string text;
  for (const knl::TFieldGroup& group : merged) {
    if (!text.empty()) text += ";";
    text += group.DataSetName + ":";
    for (size_t i = 0; i < group.Fields.size(); ++i) text += (i ? "," : "") + group.Fields[i];
  }
  requiredFields_ = text;
}

bool TfrmBase::RequiredFieldsFilled() {
  TdmBase* dm = BaseModule();
  // Counts as filled when there is no module.
  return dm == nullptr || CheckRequiredFields(dm->cdsMain());
}

bool TfrmBase::CheckRequiredFields(TDataSet* dataSet) {
  // Checks only in edit or insert mode. It returns true when no listed field is blank, and false
  // after reporting the first blank field and moving the focus to it.
  if (mode_ != 1 && mode_ != 2) return true;
  TField* field = nullptr;
  if (!FirstBlankRequiredField(dataSet, requiredFields_, field) || field == nullptr) return true;
  if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000003", {Variant(field->DisplayLabel())});
  TdmBase* dm = BaseModule();
  // In a detail dataset edited through a grid, the grid's column is selected and nothing else
  // moves.
  if (dm != nullptr && dataSet != dm->cdsMain() && IsGrid(ActiveControl())) {
    SetPropValue(ActiveControl(), "SelectedFieldName", Variant(field->FieldName()));
    return false;
  }
  // The first visible control bound to the field, its tab sheets brought forward.
  TWinControl* target = nullptr;
  for (int i = 0; i < ComponentCount() && target == nullptr; ++i) {
    auto* control = dynamic_cast<TWinControl*>(Components(i));
    if (control == nullptr || !control->Visible() || DataSetOf(control) != dataSet) continue;
    if (SameText(GetStrPropByName(control, "DataField"), field->FieldName())) target = control;
  }
  if (target == nullptr) return false;
  // Walks from the control up to the form and brings each enclosing tab sheet forward, so nested
  // page controls each show the right page. A hidden or disabled page control ends the walk.
  for (TWinControl* parent = target->Parent(); parent != nullptr && parent != this; parent = parent->Parent()) {
    auto* sheet = dynamic_cast<TTabSheet*>(parent);
    if (sheet == nullptr || !sheet->TabVisible() || sheet->PageControl() == nullptr) continue;
    TPageControl* pages = sheet->PageControl();
    if (!pages->Visible() || !pages->Enabled()) break;
    pages->SetActivePage(sheet);
  }
  // The result is false even when no bound control can take the focus.
  if (target->CanFocus()) target->SetFocus();
  return false;
}

// ---- Adding, editing, deleting, cancelling ---------------------------------------------------

bool TfrmBase::AddRecord() {
  // The query with condition "1=2" matches no rows, so the main dataset opens empty before Append.
  // RunMainQuery also records it as the last condition and opens the color data. SetMode(2) comes
  // before Append, so code run during Append already sees insert mode, and again after it, so the
  // status and commands are refreshed once the dataset is in insert state.
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return false;
  dm->RefreshToday();
  RunMainQuery(dm->cdsMain(), "1=2", dm->KeyFields());
  SetMode(2);
  dm->cdsMain()->Append();
  SetMode(2);
  return true;
}

bool TfrmBase::EditRecord() {
  TdmBase* dm = BaseModule();
  // Editing needs the module's consent, an active browsing dataset and a current record.
  // SetMode(1) brackets Edit the same way SetMode(2) brackets Append in AddRecord.
  if (dm == nullptr || !dm->CanModifyRecord()) return false;
  TClientDataSet* cds = dm->cdsMain();
  if (!cds->Active() || cds->State() != dsBrowse || cds->IsEmpty()) return false;
  dm->RefreshToday();
  SetMode(1);
  cds->Edit();
  SetMode(1);
  return true;
}

// Joins the current key values in the order of KeyFields. A missing field adds an empty value but
// keeps its separator; with "||", a first key missing gives, for example, "||001".
std::string TfrmBase::CurrentKeyText(const std::string& separator) {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return {};
  std::string text;
  bool first = true;
  for (const std::string& name : knl::SplitNames(dm->KeyFields())) {
    TField* field = dm->cdsMain()->FindField(name);
    if (!first) text += separator;
    first = false;
    text += field ? field->AsString() : std::string();
  }
  return text;
}

bool TfrmBase::DeleteRecord(bool ask) {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return false;
  TClientDataSet* cds = dm->cdsMain();
  // Deleting needs an active browsing dataset with a record and the module's consent; the
  // confirmation prompt is shown only when ask is true.
  if (!cds->Active() || cds->State() != dsBrowse || cds->IsEmpty() || !dm->CanModifyRecord()) return false;
  if (ask && Broker() != nullptr && Broker()->ShowMessageCode("C", "000001", {}) != mrOk) return false;
  // The key text and the bookmark are taken before the delete, because the record is gone
  // afterwards. The key text is needed to delete the attachments.
  const std::string keyValues = CurrentKeyText("||");
  const TBookmark record = cds->GetBookmark();
  // A delete the server refuses stays in the change log: it is undone, so
  // that the record comes back and is not sent again with the next save,
  // and the window shows it again (the next record is not the one the
  // user chose to delete).
  auto undo = [cds, record] {
    cds->CancelUpdates();
    if (cds->BookmarkValid(record)) cds->GotoBookmark(record);
  };
  bool deleted = false;
  try {
    DeleteWithDetails(cds, true, true);
    // ApplyUpdates returns the number of errors; only 0 counts as deleted.
    deleted = cds->ApplyUpdates(0) == 0;
    if (!deleted) {
      undo();
      if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000007", {});
    }
  } catch (const Exception& e) {
    // The error is logged under the program id with the tag "BaseCF-484" before the undo and the
    // message.
    WriteErrorReport(&e, Broker() ? Broker()->ProgramID() : std::string(), std::string("BaseCF-484 ") + e.Message());
    try {
      // Undoes only when changes are left in the log.
      if (cds->Active() && cds->ChangeCount() > 0) undo();
    } catch (const std::exception&) {
      // The first error is the one to report.
    }
    if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000007", {});
  }
  // Attachments are removed only after the server has accepted the delete.
  if (deleted) AfterDeleteApplied(keyValues);
  // Whether or not the delete succeeded, the window returns to browse mode and the rights and
  // counter are refreshed.
  SetMode(0);
  RecordChanged(cds);
  return deleted;
}

void TfrmBase::AfterDeleteApplied(const std::string& keyValues) {
  TBrokers* broker = Broker();
  if (broker == nullptr) return;
  // QuotedStr doubles any quotes inside the program id, company id and key text, so they stay
  // single literals. The statement goes to TransactionSQL as a one-element array, together with an
  // empty second argument.
  const std::string sql = " DELETE FROM ATTACH  WHERE Parent = " + QuotedStr(broker->ProgramID()) +
                          "        AND CompanyID = " + QuotedStr(broker->CompanyID()) +
                          "        AND KeyValues = " + QuotedStr(keyValues) + " ";
  try {
    Variant reply;
    broker->CallServer("TransactionSQL", Variant::ArrayOf({Variant::ArrayOf({Variant(sql)}), Variant("")}), reply);
  } catch (const std::exception&) {
    // Attachments left behind do no harm to the record's data.
  }
}

bool TfrmBase::CancelRecord(bool ask) {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return false;
  TClientDataSet* cds = dm->cdsMain();
  // Changes are pending when the change log is not empty or the current record is modified. The
  // prompt differs for insert mode and edit mode.
  const bool pending = cds->Active() && (cds->ChangeCount() > 0 || cds->Modified());
  bool confirmed = true;
  if (pending && ask && Broker() != nullptr)
    confirmed = Broker()->ShowMessageCode("C", mode_ == 2 ? "000004" : "000002", {}) == mrOk;
  // Not confirmed: the user's edit stays, also after a failed save.
  if (!confirmed) return false;
  if (cds->Active()) {
    // Cancel drops the edit of the current record; CancelUpdates then drops every change still in
    // the log.
    cds->Cancel();
    cds->CancelUpdates();
  }
  SetMode(0);
  // With keepConversion_ set, the query window's conversion is cleared and the dataset is closed
  // rather than left showing records.
  if (keepConversion_) {
    if (queryWindow_ != nullptr) queryWindow_->ClearQueryConversion();
    cds->Close();
  }
  // Returns true even when there was nothing to cancel.
  RecordChanged(cds);
  return true;
}

bool TfrmBase::ExitWindow() {
  Close();
  return true;
}

void TfrmBase::FormCloseQuery(TObject*, bool& canClose) {
  // Any mode other than edit or insert, or a missing broker, lets the window close.
  canClose = true;
  if ((mode_ != 1 && mode_ != 2) || Broker() == nullptr) return;
  const int answer = Broker()->ShowMessageCode("D", mode_ == 1 ? "000002" : "000001", {});
  if (answer == mrYes) {
    // canClose is set to false before SaveRecord and CancelRecord run, so an exception from either
    // leaves the window open. Any answer other than Yes or No also keeps it open.
    canClose = false;
    canClose = SaveRecord();
  } else if (answer == mrNo) {
    canClose = false;
    canClose = CancelRecord(false);
  } else {
    canClose = false;
  }
}

void TfrmBase::FormClose(TObject* sender, TCloseAction& action) { TfrmRadical::FormClose(sender, action); }

// ---- Keys ------------------------------------------------------------------------------------

void TfrmBase::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  // The base handler runs first. Only a plain Escape is taken: it closes the window in browse mode
  // and cancels with a prompt in edit or insert mode. The key is cleared in every mode.
  TfrmRadical::FormKeyDown(sender, key, shift);
  if (key != VK_ESCAPE || !shift.Empty()) return;
  key = 0;
  if (mode_ == 0)
    ExitWindow();
  else if (mode_ == 1 || mode_ == 2)
    CancelRecord(true);
}

// F2 to F4 on a read-only control open nothing: the key ends here, before a
// descendant's lookup.
namespace {
// Abort raises a silent exception. The base handler has already run, but anything after it in the
// chain does not.
void StopOnReadOnly(uint16_t& key, TWinControl* control) {
  if (!ReadOnlyControl(control)) return;
  key = 0;
  Abort();
}
}  // namespace

void TfrmBase::KeyF2(uint16_t& key, TWinControl* control) {
  TfrmRadical::KeyF2(key, control);
  StopOnReadOnly(key, control);
}

void TfrmBase::KeyF3(uint16_t& key, TWinControl* control) {
  TfrmRadical::KeyF3(key, control);
  StopOnReadOnly(key, control);
}

void TfrmBase::KeyF4(uint16_t& key, TWinControl* control) {
  TfrmRadical::KeyF4(key, control);
  StopOnReadOnly(key, control);
}

void TfrmBase::KeyF11(uint16_t& key, TWinControl* control) {
  TfrmRadical::KeyF11(key, control);
  LinkKey(control, itemLinkList_, false);
  // F11 is always consumed, whether or not a link applies.
  key = 0;
}

// list takes the form "cdsMain:ITEM,CODE;cdsLine:ITEM". Spaces are removed, ';' becomes a line
// break and ':' becomes '=', which gives name=value lines keyed by dataset name. The value is
// written only when the field is listed for its dataset, the user picks something, and the window
// is in edit or insert mode.
void TfrmBase::LinkKey(TWinControl* control, const std::string& list, bool forced) {
  TdmBase* dm = BaseModule();
  if (RunMode() == 10 || dm == nullptr || Trim(list).empty() || control == nullptr) return;
  if (ReadOnlyControl(control) && HasProperty(control, "ButtonHint")) return;  // a read-only lookup edit
  std::string pairs = list;
  pairs.erase(std::remove(pairs.begin(), pairs.end(), ' '), pairs.end());
  TStringList links;
  links.SetText(ReplaceText(ReplaceText(pairs, ";", "\n", false), ":", "=", false));
  // For a grid, or an editor inside one, the grid's dataset and selected column are used;
  // otherwise the control's own dataset and DataField.
  TDataSet* dataSet = InGrid(control) ? DataSetOf(IsGrid(control) ? control : control->Parent()) : DataSetOf(control);
  if (dataSet == nullptr || !dataSet->CanModify()) return;
  const int index = links.IndexOfName(dataSet->Name());
  if (index < 0) return;
  std::string fieldName;
  if (InGrid(control)) {
    TControl* grid = IsGrid(control) ? control : control->Parent();
    Variant selected;
    if (TryGetPropValue(grid, "SelectedFieldName", selected)) fieldName = VarToStr(selected);
  } else {
    fieldName = GetStrPropByName(control, "DataField");
  }
  TField* field = fieldName.empty() ? nullptr : dataSet->FindField(fieldName);
  if (field == nullptr || !knl::IsListItem(links.ValueFromIndex(index), field->FieldName())) return;
  // forced lets a read-only field be written.
  if (!forced && field->ReadOnly()) return;
  Variant output;
  Broker()->ShowCharacters(Variant(2), false, output, 0, "", "");
  if (!output.IsArray() || output.HighBound() < output.LowBound() || (mode_ != 1 && mode_ != 2)) return;
  // Puts a browsing dataset into edit state, then writes the first element the user picked.
  if (!IsEditingState(dataSet)) dataSet->Edit();
  ForceFieldText(field, VarToStr(output.At(output.LowBound())));
}

void TfrmBase::GetHelpContext(const std::string& prefix, std::string& context) {
  // In browse mode the context is the prefix plus "0000"; for example, "AB" gives "AB0000". Other
  // modes use the base rules.
  if (mode_ == 0) {
    context = prefix + "0000";
    return;
  }
  TfrmRadical::GetHelpContext(prefix, context);
}

// ---- Navigation and toggles ---------------------------------------------------------------------

void TfrmBase::miFirstClick(TObject*) {
  if (TdmBase* dm = BaseModule()) dm->cdsMain()->First();
}

void TfrmBase::miPriorClick(TObject*) {
  // Prior is skipped at Bof.
  if (TdmBase* dm = BaseModule(); dm && !dm->cdsMain()->Bof()) dm->cdsMain()->Prior();
}

// Next on the last fetched record moves on into the next packet.
void TfrmBase::miNextClick(TObject*) {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  TClientDataSet* cds = dm->cdsMain();
  cds->Next();
  if (cds->Eof()) cds->Next();
}

void TfrmBase::miLastClick(TObject*) {
  // Moves to the last fetched record, or into the next packet.
  if (TdmBase* dm = BaseModule()) LastOrNextPacket(dm->cdsMain());
}

void TfrmBase::miToolBarClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  // When the sender is not a menu item, such as the toolbar's own click, the menu item is found by
  // name, so its check mark stays in step with the toolbar.
  if (item == nullptr) item = dynamic_cast<TMenuItem*>(FindComponent("miToolBar"));
  if (item == nullptr) return;
  item->SetChecked(!item->Checked());
  toolBar1_->SetVisible(item->Checked());
}

void TfrmBase::miManagerClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  if (item == nullptr) item = dynamic_cast<TMenuItem*>(FindComponent("miManager"));
  if (item == nullptr) return;
  item->SetChecked(!item->Checked());
  // The check mark and the module's audit-field display change together.
  if (TdmBase* dm = BaseModule()) dm->ShowAuditFields(item->Checked());
}

// Finds in the data grid that has the focus. The walk must stay within the
// fetched records, so the module fetches no packet meanwhile.
void TfrmBase::mnSearchClick(TObject*) {
  TWinControl* control = ActiveControl();
  // Works only when the focus is on a data grid or on a control directly inside one.
  if (!InGrid(control)) return;
  auto* grid = dynamic_cast<TCustomDBGrid*>(IsGrid(control) ? control : control->Parent());
  if (grid == nullptr) return;
  kxSearchDialog1_->SetSearchGrid(grid);
  TdmBase* dm = BaseModule();
  const bool fetchOnScroll = dm != nullptr && dm->FetchOnScroll();
  if (dm != nullptr) dm->SetFetchOnScroll(false);
  // The fetch setting is restored on both paths, and the exception is rethrown after the restore.
  try {
    kxSearchDialog1_->Execute();
  } catch (...) {
    if (dm != nullptr) dm->SetFetchOnScroll(fetchOnScroll);
    throw;
  }
  if (dm != nullptr) dm->SetFetchOnScroll(fetchOnScroll);
}

void TfrmBase::kxSearchDialog1SelectField(TfrmSearchDlg* dialog, const std::string& fieldName, const std::string&) {
  // Selects the grid column of the field the user chose in the dialog. Unknown names are ignored.
  TCustomDBGrid* grid = dialog->Grid();
  if (grid != nullptr && grid->DataSet() != nullptr)
    if (TField* field = grid->DataSet()->FindField(fieldName)) grid->SetSelectedField(field);
}

// Puts each string caption of the dialog through the converter, then preselects the field of the
// grid's selected column. If names repeat apart from case, the last match wins.
void TfrmBase::kxSearchDialog1InitDialog(TfrmSearchDlg* dialog) {
  dialog->SetFont(toolBar1_->Font());
  dialog->SetCaption(KxConverter->ToDisplay(dialog->Caption()));
  for (int i = 0; i < dialog->ComponentCount(); ++i) {
    TComponent* component = dialog->Components(i);
    Variant caption;
    if (TryGetPropValue(component, "Caption", caption) && caption.Type() == VarType::String)
      SetPropValue(component, "Caption", Variant(KxConverter->ToDisplay(caption.AsString())));
  }
  TCustomDBGrid* grid = dialog->Grid();
  if (TField* selected = grid != nullptr ? grid->SelectedField() : nullptr) {
    const auto& names = dialog->FieldNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText(names[i], selected->FieldName())) dialog->cbbFields->SetItemIndex(static_cast<int>(i));
  }
}

void TfrmBase::kxSearchDialog1BeforeSearch(TfrmSearchDlg* dialog) {
  // Blank search text shows the converted message, and Abort then stops the search.
  if (!dialog->cbbText->Text().empty()) return;
  if (Broker() != nullptr)
    Broker()->ShowMessageCode("E", "000032",
                              {Variant(KxConverter->ToDisplay(kxUserIntl1_->UserMessages()->SearchedTextBlank))});
  Abort();
}

void TfrmBase::kxSearchDialog1AfterSearch(TfrmSearchDlg* dialog, bool& found) {
  // Reports only a failed search. The not-found pattern gets the searched text.
  if (found || Broker() == nullptr) return;
  const std::string pattern = KxConverter->ToDisplay(kxUserIntl1_->UserMessages()->SearchedTextNotFound);
  Broker()->ShowMessageCode("E", "000032", {Variant(FormatSearchedText(pattern, dialog->cbbText->Text()))});
}

void TfrmBase::MenuItem11Click(TObject*) {
  // Runs when the Functions menu is clicked; quick search is enabled only while the focus is in a
  // grid.
  if (auto* item = dynamic_cast<TMenuItem*>(FindComponent("mnSearch"))) item->SetEnabled(InGrid(ActiveControl()));
}

// ---- Grid views ---------------------------------------------------------------------------------

void TfrmBase::SaveView() {
  // Saves the grid view of every dataset in the module, keyed by user id and by program id with
  // "C" appended.
  TdmRadical* dm = DataModule();
  if (dm == nullptr || Broker() == nullptr) return;
  for (int i = 0; i < dm->ComponentCount(); ++i)
    if (auto* dataSet = ObjectAs<TDataSet>(dm->Components(i)))
      SaveGridView(Broker()->UserID(), Broker()->ProgramID() + "C", dataSet, -1);
}

void TfrmBase::LoadView() {
  // Loads views with the same keys SaveView uses.
  TdmRadical* dm = DataModule();
  if (dm == nullptr || Broker() == nullptr) return;
  for (int i = 0; i < dm->ComponentCount(); ++i)
    if (auto* dataSet = ObjectAs<TDataSet>(dm->Components(i)))
      LoadGridView(Broker()->UserID(), Broker()->ProgramID() + "C", dataSet, -1);
}

// ---- Queries ---------------------------------------------------------------------------------------

void TfrmBase::RunMainQuery(TDataSet* dataSet, const std::string& condition, const std::string& order) {
  TdmBase* dm = BaseModule();
  // Only the main dataset records the last condition and order and opens the color dataset first.
  // OpenColorData swallows its own errors, so the main query still runs when the color data fails.
  if (dm != nullptr && dataSet == dm->cdsMain()) {
    lastMainCondition_ = condition;
    lastMainOrder_ = order;
    OpenColorData(condition, order);
  }
  RequestAndOpen(dataSet, condition, order);
}

void TfrmBase::RequeryFromQuery() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return;
  // Without a query window, the condition and order are empty.
  const std::string condition = queryWindow_ ? queryWindow_->QueryCondition() : std::string();
  const std::string order = queryWindow_ ? queryWindow_->QueryOrder() : std::string();
  RunMainQuery(dm->cdsMain(), condition, order);
}

bool TfrmBase::OpenColorData(const std::string& condition, const std::string& order) {
  try {
    TdmBase* dm = BaseModule();
    if (dm == nullptr) return false;
    RequestAndOpen(dm->cdsMainColor(), condition, order);
    ColorDataOpened();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmBase::OpenColorForCurrent() {
  try {
    TdmBase* dm = BaseModule();
    if (dm == nullptr) return false;
    // Key values are literals with their quotes doubled.
    const std::string condition =
        knl::BuildKeyCondition(dm->cdsMain(), dm->KeyFields(), Trim(ServerParam("M11_TABLE")));
    // The key condition becomes the last main condition; lastMainOrder_ is left as it was, and the
    // color data opens unordered.
    lastMainCondition_ = condition;
    RequestAndOpen(dm->cdsMainColor(), condition, "");
    ColorDataOpened();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- Documents and date entry -----------------------------------------------------------------------

void TfrmBase::ViewDocument() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr || Broker() == nullptr) return;
  // Uses the first dataset and its first field from itemLinkList_; other entries are ignored here.
  const std::vector<knl::TFieldGroup> groups = knl::ParseFieldGroups(itemLinkList_);
  if (groups.empty() || groups[0].Fields.empty()) return;
  auto* dataSet = ObjectAs<TDataSet>(dm->FindComponent(groups[0].DataSetName));
  TField* field = dataSet ? dataSet->FindField(groups[0].Fields[0]) : nullptr;
  if (field == nullptr) return;
  Variant reply;
  const bool found = itemDocuments_
                         ? Broker()->CheckValue("INVMB", "12", reply, Variant::ArrayOf({Variant(field->AsString())}))
                         : Broker()->CheckValue("CMSMV", "07", reply, Variant::ArrayOf({Variant(field->AsString())}));
  // The reply needs at least three elements: bounds 0..2 pass, 0..1 do not. The first element must
  // not be blank, and the next two are passed to CheckOut.
  if (!found || !reply.IsArray() || reply.HighBound() < reply.LowBound() + 2) return;
  const int low = reply.LowBound();
  if (Trim(VarToStr(reply.At(low))).empty()) return;
  try {
    Variant docs = CreateOleObject("DocvaC.DocvaClass1");
    // The project's document object fetches from the application server the
    // window is connected to; another object may not know the property.
    try {
      OleSet(docs, "Server", dm->ServerObject());
    } catch (const EOleError&) {
    }
    // The last argument comes back as the array of checked-out files.
    Variant output("");
    const Variant answer = OleCall(docs, "CheckOut",
                                   {Variant(Broker()->UserID()), Variant("R"), reply.At(low + 1), reply.At(low + 2),
                                    VarArg::Ref(output)});
    // A negative answer or an empty file array stops without a message. Otherwise the first
    // returned file is opened.
    if (answer.AsInteger() < 0 || !output.IsArray() || output.HighBound() < output.LowBound()) return;
    ShellExecute(VarToStr(output.At(output.LowBound())), "open");
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    Broker()->ShowMessageCode("E", "000032", {Variant(std::string(e.what()))});
  }
}

void TfrmBase::DateFieldDBComboDlgExit(TObject* sender) {
  auto* control = dynamic_cast<TComponent*>(sender);
  TdmBase* dm = BaseModule();
  if (control == nullptr || dm == nullptr) return;
  std::string text = GetStrPropByName(control, "Text");
  // Removes every character found in Sys002Text; a text made only of such characters then counts
  // as blank.
  for (char c : Sys002Text()) text.erase(std::remove(text.begin(), text.end(), c), text.end());
  if (!Trim(text).empty()) return;
  TDataSet* dataSet = DataSetOf(control);
  TField* field = dataSet ? dataSet->FindField(GetStrPropByName(control, "DataField")) : nullptr;
  // Clears the field only while the dataset is edited, the field is writable and not already
  // empty, and its edit mask equals the module's date mask.
  if (field == nullptr || field->ReadOnly() || !IsEditingState(dataSet) || field->AsString().empty()) return;
  std::string mask;
  dm->DateFieldEditMask(mask);
  if (field->EditMask() == mask) field->Clear();
}
