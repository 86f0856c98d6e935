// The query window and the scheme name dialog.
#include <algorithm>

#include "controls/FDBGrid.h"
#include "controls/FDbChkBox.h"
#include "framework/RadicalCD.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/ui/DBCtrls.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Utf.h"
#include "query/KxQBE.h"
#include "query/QBEScheme.h"
#include "server/Brokers.h"
#include "text/LibStrs.h"

namespace {

// Builds a query window where the user sets a condition and a sort order for a dataset, plus a
// small dialog that asks for a scheme name. The condition comes either from a four-column grid
// (field, operator, value, connective) or from an advanced page and a detail page, each of which
// collects lines in a memo. The caller runs InitQBE with the dataset and its tables; it builds a
// TQBEContext for model_ and fills the field lists, the editors and the saved-scheme list, and
// ExecuteQBE then shows the window modally. OK runs ComputeResult, which asks model_ for a grid or
// an advanced result, and GetCondition picks the condition that matches the active page. Named
// schemes are saved, opened, renamed and deleted through store_, and the name of a new one comes
// from TfrmDocuCondition::Ask.
constexpr int kDesignedHeight = 443;
constexpr int kTopPanelHeight = 33;
// Column indexes of sg1_; row 0 is the fixed header row and data rows start at 1.
constexpr int kFieldCol = 0, kOperatorCol = 1, kValueCol = 2, kConnectiveCol = 3;

// The twelve message lines when the language package has none.
constexpr const char* kDefaultMessages =
    "请输入条件值!\n"
    "保存查询方案失败!\n"
    "方案名\n"
    "建立日期\n"
    "开启查询方案失败!\n"
    "是否删除查询方案 \n"
    "日期格式错误!\n"
    "年月格式错误!\n"
    "方案名不可空白!\n"
    "方案名不可超过20个字符!\n"
    "方案名已存在!\n"
    "服务器拒绝了新的方案名!";

// Splits at each "\n" and drops every "\r", so CRLF and LF text give the same lines. A blank line
// in the middle is kept, but a trailing newline adds no empty last line: "a\r\n\nb\n" gives {"a",
// "", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// True for empty text and for text that Trim reduces to nothing.
bool IsBlank(const std::string& text) { return Trim(text).empty(); }

// The upper-cased letter after the single "&" of a caption; 0 for none.
char AcceleratorOf(const std::string& caption) {
  // Stops one character before the end, so a trailing "&" gives 0. "&&" is an escaped ampersand
  // and both characters are skipped: "保存(&N)" gives 'N', "&o" gives 'O', and "a&&b" gives 0.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const char c = caption[i + 1];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return 0;
}

// A day "yyyymmdd" as the list shows it: in the user's date order and
// separator (the module's; "/" when none is set), else as yyyy/mm/dd; a
// malformed one as the first day of the date system.
std::string SchemeDate(const std::string& day, const TdmRadical* module) {
  TDateTime value = 0;
  // Anything other than exactly eight digits, or digits that TryEncodeDate rejects (such as month
  // 13), leaves value at 0.
  if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos ||
      !TryEncodeDate(std::stoi(day.substr(0, 4)), std::stoi(day.substr(4, 2)), std::stoi(day.substr(6, 2)), value))
    value = 0;
  // Only date orders from dt_YYYYMMDD through dt_YYYMMDD use the module's own date layout; an
  // empty module separator becomes "/".
  if (module && module->Sys001Value() >= dt_YYYYMMDD && module->Sys001Value() <= dt_YYYMMDD)
    return DateToText(module->Sys001Value(), module->Sys002Text().empty() ? "/" : module->Sys002Text(), value);
  return FormatDateTime("yyyy/mm/dd", value);
}

// What the window's controls say about the fields of the dataset: the
// browse grid's control types, the check boxes bound to fields, and the
// items of the combo boxes bound to fields (plain items stand for
// themselves).
void CollectFieldControls(const TComponent* window, const TDataSet* dataSet, std::vector<std::string>& controlTypes,
                          std::vector<std::pair<std::string, std::vector<std::string>>>& valueLists) {
  // Results are appended to the caller's vectors and never cleared here, so one call for the head
  // dataset and one for the detail dataset fill separate vectors.
  if (window == nullptr || dataSet == nullptr) return;
  // A control counts only when its data source points at this exact dataset, so controls bound to
  // other datasets on the same window are skipped.
  auto bound = [dataSet](const TDataSource* source) { return source && source->DataSet() == dataSet; };
  // Keeps the trimmed text before the first ';': a ValueChecked of "Y;1" becomes "Y".
  auto first = [](const std::string& values) { return Trim(values.substr(0, values.find(';'))); };
  for (int i = 0; i < window->ComponentCount(); ++i) {
    const TComponent* component = window->Components(i);
    if (const auto* grid = dynamic_cast<const TFDBGrid*>(component); grid && bound(grid->DataSource())) {
      // The browse grid's control-type strings are copied as they are, one entry per string.
      for (int j = 0; j < grid->ControlType()->Count(); ++j) controlTypes.push_back(grid->ControlType()->Strings(j));
    } else if (const auto* check = dynamic_cast<const TFDbCheckBox*>(component);
               check && bound(check->DataSource()) && !check->DataField().empty()) {
      // Builds an entry of the form "field;CheckBox;checked;unchecked". For example, field Active
      // with ValueChecked "Y;1" and ValueUnchecked "N" gives "Active;CheckBox;Y;N".
      controlTypes.push_back(check->DataField() + ";CheckBox;" + first(check->ValueChecked()) + ";" +
                                     first(check->ValueUnchecked()));
    } else if (const auto* combo = dynamic_cast<const TDBComboBox*>(component);
               combo && bound(combo->DataSource()) && !combo->DataField().empty()) {
      std::vector<std::string> lines;
      for (int j = 0; j < combo->Items()->Count(); ++j) {
        const std::string& item = combo->Items()->Strings(j);
        // Each line carries two tab-separated parts. An item already holding a tab is kept only
        // when MapList is set; otherwise the item is doubled, so "Open" becomes "Open\tOpen".
        lines.push_back(combo->MapList() && item.find('\t') != std::string::npos ? item : item + "\t" + item);
      }
      valueLists.emplace_back(combo->DataField(), lines);
    }
  }
}

// The string grid of the condition: the window sees every edited text
// before the cell takes it and may change or refuse it.
class TQBEGrid : public TStringGrid {
 public:
  explicit TQBEGrid(TComponent* owner) : TStringGrid(owner) {}
  // May rewrite value in place; returning false makes SetEditText throw, and the cell keeps its
  // old text.
  std::function<bool(int col, int row, std::string& value)> BeforeEdit;
  std::function<void(int col, int row)> AfterEdit;
  void SetEditText(int col, int row, const std::string& value) override {
    std::string text = value;
    if (BeforeEdit && !BeforeEdit(col, row, text)) throw EGridEditError("The value was refused");
    TStringGrid::SetEditText(col, row, text);
    // Runs only after the cell already holds the accepted text, so readers of Cells see the new
    // value.
    if (AfterEdit) AfterEdit(col, row);
  }
  // Odd data rows light yellow, even ones light green, black text.
  void CellParams(int col, int row, TFont& font, TColor& background) const override {
    TStringGrid::CellParams(col, row, font, background);
    // The fixed header row keeps the default colours.
    if (row < FixedRows()) return;
    background = row % 2 == 1 ? RGB(251, 255, 236) : RGB(206, 249, 231);
    font.SetColor(clBlack);
  }
};

}  // namespace

// Publishes TopRow as a read-only property computed by GetTopRow; the null setter means it cannot
// be assigned.
PMV21_PUBLISHED(TQBEForm) { b.Property("TopRow", &TQBEForm::GetTopRow, nullptr); }

// Publishes Replace as read-only; it reads the dialog's member directly.
PMV21_PUBLISHED(TfrmDocuCondition) { b.Property("Replace", &TfrmDocuCondition::Replace, nullptr); }

// ---- Creation -----------------------------------------------------------------------

TQBEForm::TQBEForm(TComponent* owner) : TKXForm(owner) {
  SetName("QBEForm");
  SetCaption("设置查询条件");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  // KeyPreview lets FormKeyDown see Escape and Alt accelerators before the focused control does.
  KeyPreview = true;
  SetClientWidth(675);
  SetClientHeight(kDesignedHeight);
  // The full designed height is kept so that InitQBE always shrinks from it, not from a height it
  // already reduced.
  designedHeight_ = kDesignedHeight;
  OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };
  BuildLayout();
}

TQBEForm::~TQBEForm() = default;

void TQBEForm::BuildLayout() {
  pnlTop_ = NewControl<TPanel>(this, this, "pnlTop", 0, 0, 618, kTopPanelHeight, "");
  pnlTop_->SetAlign(alTop);
  NewControl<TLabel>(this, pnlTop_, "lblTopRow", 8, 10, 100, 13, "总信息笔数限制");
  cbTopRow_ = NewControl<TComboBox>(this, pnlTop_, "cbTopRow", 110, 6, 80, 21);
  cbTopRow_->Items()->SetText("500\n0\n100\n200\n1000\n1500\n");
  // "500" is both the first list item and the starting text.
  cbTopRow_->SetText("500");
  cbTopRow_->OnKeyPress = [](TObject*, char32_t& key) {
    // Only backspace (8) and the digits pass; any other typed key is turned into 0 and dropped.
    if (!(key == 8 || (key >= '0' && key <= '9'))) key = 0;
  };

  TPanel* bottom = NewControl<TPanel>(this, this, "pnlBottom", 0, kDesignedHeight - 41, 618, 41, "");
  bottom->SetAlign(alBottom);
  bbOK_ = NewControl<TButton>(this, bottom, "BBOK", 440, 8, 75, 25, "确定(&O)");
  bbOK_->OnClick = [this](TObject*) {
    // Leaving editor mode commits the cell being edited through TQBEGrid::SetEditText before the
    // result is read.
    if (sg1_->EditorMode()) sg1_->SetEditorMode(false);
    try {
      // An EQBEError from the model keeps the window open with its message; only a successful
      // computation closes it with mrOk.
      ComputeResult();
    } catch (const EQBEError& e) {
      ShowError(e.Message());
      return;
    }
    SetModalResult(mrOk);
  };
  bbCancel_ = NewControl<TButton>(this, bottom, "BBCancel", 525, 8, 75, 25, "取消(&C)");
  bbCancel_->Cancel = true;
  // Cancel = true lets Escape press this button, and its ModalResult closes the window without
  // computing anything.
  bbCancel_->ModalResult = mrCancel;

  pnlCondition_ = NewControl<TPanel>(this, this, "pnlCondition", 0, kTopPanelHeight, 205, 369, "");
  pnlCondition_->SetAlign(alLeft);
  TLabel* title = NewControl<TLabel>(this, pnlCondition_, "lblCondition", 0, 0, 205, 16, " 查询方案");
  title->SetAlign(alTop);
  TToolBar* bar = NewControl<TToolBar>(this, pnlCondition_, "tbCondition", 0, 16, 205, 24);
  bar->SetAlign(alTop);
  title->SetTop(0);  // the title above the tool bar, which aligned itself first
  bar->ShowCaptions = true;
  // Room for a caption with its accelerator ("保存(N)") on each button.
  bar->SetButtonWidth(50);
  // The caption given here is replaced at once by one with an accelerator, which AcceleratorOf
  // reads when Alt plus that letter is pressed.
  btnInsert_ = NewToolButton(bar, "btnInsert", -1, "保存", [this](TObject*) { SaveSchemeCommand(); });
  btnInsert_->SetCaption("保存(&N)");
  btnOpen_ = NewToolButton(bar, "btnOpen", -1, "开启", [this](TObject*) { OpenSchemeCommand(); });
  btnOpen_->SetCaption("开启(&O)");
  btnDelete_ = NewToolButton(bar, "btnDelete", -1, "删除", [this](TObject*) { DeleteSchemeCommand(); });
  btnDelete_->SetCaption("删除(&D)");
  mnList_ = NewComponent<TPopupMenu>(this, "mnList");
  const char* styles[] = {"大型图标(&G)", "小型图标(&M)", "清单(&L)", "详细信息(&D)"};
  const char* names[] = {"mnLargeIcon", "mnSmallIcon", "mnList1", "mnReport"};
  // Menu item i maps to entry i of the style table in SetViewStyleIndex: large icons, small icons,
  // list, then report.
  for (int i = 0; i < 4; ++i)
    viewItems_.push_back(NewMenuItem(mnList_, names[i], styles[i], 0, [this, i](TObject*) { SetViewStyleIndex(i); }));
  btnView_ = NewToolButton(bar, "btnView", -1, "", [this](TObject*) { StepViewStyle(); });
  btnView_->SetStyle(tbsDropDown);
  btnView_->SetDropdownMenu(mnList_);
  // No caption: room for its arrow beside the three captioned buttons.
  btnView_->SetWidth(12 + TToolBar::kDropDownArrowWidth);
  lstCondition_ = NewControl<TListView>(this, pnlCondition_, "lstCondition", 0, 40, 205, 329);
  lstCondition_->SetAlign(alClient);
  // A double click opens the selected scheme, just as the Open button does.
  lstCondition_->OnDblClick = [this](TObject*) { OpenSchemeCommand(); };
  lstCondition_->OnEdited = [this](TObject*, TListItem* item, std::string& s) { SchemeEdited(item, s); };
  // Every key press in the scheme list is discarded.
  lstCondition_->OnKeyPress = [](TObject*, char32_t& key) { key = 0; };
  // The list starts in the first style, with the first menu item checked.
  SetViewStyleIndex(0);

  NewControl<TSplitter>(this, this, "Splitter1", 160, kTopPanelHeight, 3, 369)->SetAlign(alLeft);

  pages_ = NewControl<TPageControl>(this, this, "ExtPageControl1", 163, kTopPanelHeight, 455, 369);
  pages_->SetAlign(alClient);
  auto page = [this](const char* name, const char* caption) {
    TTabSheet* sheet = NewComponent<TTabSheet>(this, name);
    sheet->SetPageControl(pages_);
    sheet->SetCaption(caption);
    return sheet;
  };
  // LoadScheme indexes the sheets in this order: grid, advanced, detail.
  tsGrid_ = page("tsGrid", "一般选项");
  tsAdvanced_ = page("tsAdvanced", "高级设置");
  tsDetail_ = page("tsDetail", "单身设置");

  auto* grid = NewControl<TQBEGrid>(this, tsGrid_, "sg1", 0, 0, 447, 340);
  sg1_ = grid;
  sg1_->SetAlign(alClient);
  sg1_->SetColCount(4);
  sg1_->SetRowCount(2);
  sg1_->SetFixedCols(0);
  sg1_->SetFixedRows(1);
  sg1_->SetDefaultRowHeight(20);
  // The connective column wide enough for its caption and "AND" with the
  // widgetset's cell margins.
  const int widths[] = {131, 88, 175, 44};
  for (int c = 0; c < 4; ++c) sg1_->SetColWidths(c, widths[c]);
  sg1_->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goEditing, goTabs,
                    goAlwaysShowEditor});
  sg1_->SetCells(kFieldCol, 0, "字段");
  sg1_->SetCells(kOperatorCol, 0, "运算符");
  sg1_->SetCells(kValueCol, 0, "值");
  sg1_->SetCells(kConnectiveCol, 0, "关系");
  // lastCaption_ holds one remembered field caption per grid row, including the header row; here
  // it has two entries for two rows.
  lastCaption_.assign(2, std::string());
  // Turns the window's EGridEditError into false, so TQBEGrid raises its own refusal and the cell
  // keeps its old text.
  grid->BeforeEdit = [this](int col, int row, std::string& value) {
    try {
      GridSetEditText(col, row, value);
      return true;
    } catch (const EGridEditError&) {
      return false;
    }
  };
  grid->AfterEdit = [this](int col, int row) {
    // After a field cell changes, SetFieldCell rebuilds the value cell's editor, but only when the
    // caption differs from the remembered one.
    if (col == kFieldCol) SetFieldCell(row, sg1_->Cells(kFieldCol, row));
  };
  sg1_->OnSelectCell = [this](TObject*, int col, int row, bool& canSelect) { GridSelectCell(col, row, canSelect); };
  sg1_->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState shift) { GridKeyDown(key, shift); };
  sg1_->OnKeyPress = [this](TObject*, char32_t& key) { GridKeyPress(key); };

  BuildAdvancedPage();

  // On the grid page Enter is handled by GridKeyDown in the connective column, so OK is the
  // default button only on the other pages.
  pages_->OnChange = [this](TObject*) { bbOK_->SetDefault(pages_->ActivePage() != tsGrid_); };
  pages_->SetActivePage(tsGrid_);
  // The detail page stays hidden until chkBody_ is checked or a detail scheme is loaded.
  tsDetail_->SetTabVisible(false);
}

void TQBEForm::BuildAdvancedPage() {
  // Builds the same set of controls on the advanced and the detail sheet and returns them through
  // the reference parameters. pageIndex 1 wires the advanced handlers; any other value wires the
  // detail ones.
  auto side = [this](TTabSheet* sheet, const std::string& n, TComboBox*& field, TComboBox*& op, TDBComboBox*& value,
                     TRadioGroup*& logic, TMemo*& memo, int pageIndex) {
    NewControl<TLabel>(this, sheet, "lblField" + n, 8, 10, 40, 13, "字段");
    field = NewControl<TComboBox>(this, sheet, "cboField" + n, 50, 6, 180, 21);
    field->SetStyle(csOwnerDrawFixed);
    op = NewControl<TComboBox>(this, sheet, "CbOperator" + n, 50, 32, 100, 21);
    op->SetStyle(csDropDownList);
    op->Items()->SetText("等于\n大于或等于\n小于或等于\n大于\n小于\n不等于\n起始于\n终止于\n包含\n");
    op->SetItemIndex(0);
    value = NewControl<TDBComboBox>(this, sheet, "cboValue" + n, 50, 58, 180, 21);
    logic = NewControl<TRadioGroup>(this, sheet, "rgLogic" + n, 240, 6, 100, 50, "条件关系");
    logic->Items()->SetText("AND\nOR\n");
    logic->SetItemIndex(0);
    // The connective choice stays disabled while the memo is empty and is enabled by the memo's
    // OnChange once it has lines.
    logic->SetEnabled(false);
    NewControl<TButton>(this, sheet, "BbAssign" + n, 350, 6, 75, 25, "添加(&A)")->OnClick =
        [this, pageIndex](TObject*) { pageIndex == 1 ? AddAdvanced() : AddDetail(); };
    NewControl<TButton>(this, sheet, "BBClear" + n, 350, 34, 75, 25, "清除(&L)")->OnClick =
        [this, pageIndex](TObject*) { pageIndex == 1 ? ClearAdvanced() : ClearDetail(); };
    memo = NewControl<TMemo>(this, sheet, "Memo" + std::string(pageIndex == 1 ? "1" : "2"), 8, 86, 430, 110);
    // Recomputed on every memo change, so clearing the memo by hand also disables the connective.
    memo->OnChange = [logic, memo](TObject*) { logic->SetEnabled(memo->Lines()->Count() > 0); };
  };
  side(tsAdvanced_, "", cboField_, cbOperator_, cboValue_, rgLogic_, memo1_, 1);
  side(tsDetail_, "2", cboField2_, cbOperator2_, cboValue2_, rgLogic2_, memo2_, 2);
  cboField_->OnChange = [this](TObject*) { SelectAdvancedField(cboField_->ItemIndex()); };
  cboField2_->OnChange = [this](TObject*) { SelectDetailField(cboField2_->ItemIndex()); };
  CreateValueEditors();
  chkBody_ = NewControl<TCheckBox>(this, tsAdvanced_, "chkBody", 8, 200, 160, 17, "含单身筛选条件");
  // Shown only by InitQBE, and only when a detail dataset was passed.
  chkBody_->SetVisible(false);
  chkBody_->OnClick = [this](TObject*) {
    tsDetail_->SetTabVisible(chkBody_->Checked());
    // Checking the box shows and activates the detail page; unchecking it hides that page and
    // returns to the advanced page.
    pages_->SetActivePage(chkBody_->Checked() ? tsDetail_ : tsAdvanced_);
  };
  NewControl<TLabel>(this, tsAdvanced_, "lblSort", 8, 222, 120, 13, "设置排序字段");
  listBox1_ = NewControl<TCheckListBox>(this, tsAdvanced_, "ListBox1", 8, 238, 190, 100);
  // Multi-select lets AddSortItems copy several fields in one step.
  listBox1_->SetMultiSelect(true);
  listBox1_->OnDblClick = [this](TObject*) { AddSortItems(); };
  listBox2_ = NewControl<TCheckListBox>(this, tsAdvanced_, "ListBox2", 246, 238, 190, 100);
  listBox2_->OnDblClick = [this](TObject*) { RemoveSortItem(); };
  // Dragging reorders the sort list; MoveSortItem moves each item's descending mark along with it.
  listBox2_->DragItems = true;
  listBox2_->OnItemDropped = [this](TObject*, int from, int to) { MoveSortItem(from, to); };
  for (TCheckListBox* list : {listBox1_, listBox2_})
    list->OnMouseMove = [this, list](TObject*, TShiftState, int x, int y) { FieldListMouseMove(list, x, y); };
  // Moving onto the page outside the lists removes the hint, and so does closing the window.
  tsAdvanced_->OnMouseMove = [this](TObject*, TShiftState, int, int) { HideFieldHint(); };
  OnClose = [this](TObject*, TCloseAction&) { HideFieldHint(); };
  NewControl<TButton>(this, tsAdvanced_, "btnAddSort", 206, 250, 32, 25, ">")->OnClick =
      [this](TObject*) { AddSortItems(); };
  NewControl<TButton>(this, tsAdvanced_, "btnRemoveSort", 206, 290, 32, 25, "<")->OnClick =
      [this](TObject*) { RemoveSortItem(); };
}

// ---- The hint window of the field lists ----------------------------------------------------

void TQBEForm::FieldListMouseMove(TCheckListBox* list, int x, int y) {
  // A negative index means the point is not over any item.
  const int index = list->ItemAtPos({x, y}, true);
  // The same item is still under the mouse, so the visible hint is left as it is.
  if (list == fieldHintList_ && index == fieldHintIndex_ && index >= 0) return;
  HideFieldHint();
  if (index < 0) return;
  const std::string text = ReplaceText(list->Items()->Strings(index), "\t", " ", true);
  const TRect item = list->ItemRect(index);
  const int checkWidth = 16;  // the mark before the text
  const TSize size = TextExtent(*list->Font(), text);
  // A hint appears only for clipped text. With an item 190 wide, the text must be wider than 174
  // (190 minus the 16 of the mark), so text 180 wide gets a hint.
  if (size.cx <= item.Width() - checkWidth) return;
  // The hint window is created on first use and reused afterwards.
  if (fieldHint_ == nullptr) {
    fieldHint_ = new THintWindow(this);
    fieldHint_->SetColor(RGB(255, 255, 221));
    fieldHint_->SetParent(this);
  }
  // Over the item, at least as wide as it, inside the desktop's width.
  const TPoint origin = list->FormOrigin();
  const int width = std::max(item.Width(), size.cx + 8);
  int left = origin.X + item.Left;
  const int desktopRight = Screen->Width - Left();
  // Clamps the right edge to the screen width measured from the form's left. With a screen 1024
  // wide and the form at Left 600, desktopRight is 424, so a hint at 300 and 200 wide moves to
  // max(224, -600) = 224.
  if (left + width > desktopRight) left = std::max(desktopRight - width, -Left());
  // Four extra pixels are added under UI code page 437; every other code page uses the item
  // height.
  const int height = item.Height() + (UICodePage() == "437" ? 4 : 0);
  fieldHint_->ActivateHint(Bounds(left, origin.Y + item.Top, width, height), text);
  fieldHint_->BringToFront();
  // These values are remembered for the same-item check at the top of this method.
  fieldHintList_ = list;
  fieldHintIndex_ = index;
}

void TQBEForm::HideFieldHint() {
  // Also resets the remembered list and index, so the next move over any item can show a hint
  // again.
  if (fieldHint_ != nullptr) fieldHint_->ReleaseHint();
  fieldHintList_ = nullptr;
  fieldHintIndex_ = -1;
}

void TQBEForm::FormCreate(TObject* sender) {
  TKXForm::FormCreate(sender);
  std::string text;
  // The operator table comes from the language package, with TQBEOperators' default lines used
  // when the package has none.
  GetLangText("TQBEForm", "C_Operators", text, false, TQBEOperators::DefaultLines());
  std::vector<std::string> refused;
  model_.Operators().Load(text, &refused);
  // The model looks up its own texts under this form's language section.
  model_.LangText = [this](const std::string& key, const std::string& defaultText) {
    std::string out;
    GetLangText("TQBEForm", key, out, false, defaultText);
    return out;
  };
  std::vector<std::string> ops;
  // The operator pick list shows each loaded operator's Display text in table order;
  // GridSelectCell and AppendRow use the first one as the default.
  for (const TQBEOperator& op : model_.Operators().Items()) ops.push_back(op.Display);
  TCellEditor opEditor;
  opEditor.Kind = ekPickList;
  opEditor.PickList = ops;
  sg1_->SetColEditor(kOperatorCol, opEditor);
  TCellEditor logic;
  logic.Kind = ekPickList;
  logic.PickList = {"AND", "OR"};
  sg1_->SetColEditor(kConnectiveCol, logic);
  // Only the first three headers are looked up; the connective header keeps the caption set in
  // BuildLayout.
  const char* headers[] = {"Cells00", "Cells10", "Cells20"};
  for (int c = 0; c < 3; ++c) {
    std::string header;
    GetLangText("TQBEForm", headers[c], header, false, sg1_->Cells(c, 0));
    sg1_->SetCells(c, 0, header);
  }
  std::string lines;
  GetLangText("TQBEForm", "moMsgLngLines", lines, true, kDefaultMessages);
  messages_ = SplitLines(lines);
  std::vector<std::string> defaults = SplitLines(kDefaultMessages);
  for (size_t i = messages_.size(); i < defaults.size(); ++i) messages_.push_back(defaults[i]);
}

void TQBEForm::FormShow(TObject* sender) {
  TKXForm::FormShow(sender);
  bbOK_->SetDefault(pages_->ActivePage() != tsGrid_);
  // Each time the window is shown, the detail filter starts off again; if the detail page was
  // active, the advanced page takes its place.
  if (chkBody_->Visible()) {
    bool detailActive = pages_->ActivePage() == tsDetail_;
    chkBody_->SetChecked(false);
    tsDetail_->SetTabVisible(false);
    if (detailActive) pages_->SetActivePage(tsAdvanced_);
  }
}

std::string TQBEForm::MessageLine(int n) const {
  // Out-of-range numbers give an empty string instead of failing.
  return n >= 0 && n < static_cast<int>(messages_.size()) ? messages_[n] : std::string();
}

void TQBEForm::ShowError(const std::string& text) { ShowMessageDlg(text, mtError, {mbOK}); }

// ---- For the record window -------------------------------------------------------------

void TQBEForm::InitQBE(TDataSet* dataSet, const std::string& headTable, const std::string& keyFields,
                       const std::string& joinedColumns, bool hideRowLimit, const TQBEDetailSource& detail) {
  // A module exists only when the dataset's owner is a TdmRadical; without one there are no date
  // settings, no broker, and the store gets an empty user and program.
  module_ = dataSet ? dynamic_cast<TdmRadical*>(dataSet->Owner()) : nullptr;
  TBrokers* broker = module_ ? module_->Broker() : nullptr;
  TQBEContext context;
  context.DataSet = dataSet;
  context.DataModule = module_;
  context.HeadTable = headTable;
  context.KeyFields = keyFields;
  context.JoinedColumns = Trim(joinedColumns);
  if (module_) {
    context.DateOrder = module_->Sys001Value();
    context.DateSeparator = module_->Sys002Text();
  }
  const bool western = UICodePage() != "936" && UICodePage() != "950";
  // Code pages 936 and 950 use a caption width of 14; all other code pages use 22.
  context.CaptionWidth = western ? 22 : 14;
  // Looks through the components of this form's owner for grids, check boxes and combo boxes bound
  // to the dataset.
  CollectFieldControls(Owner(), dataSet, context.ControlTypes, context.ValueLists);
  if (detail.DataSet) {
    context.DetailDataSet = detail.DataSet;
    context.DetailTable = Trim(detail.Table);
    context.DetailKeyFields = detail.KeyFields;
    context.DetailJoinedColumns = detail.JoinedColumns;
    context.DetailJoin = detail.Join;
    CollectFieldControls(Owner(), detail.DataSet, context.DetailControlTypes, context.DetailValueLists);
    // The database is set only with a detail dataset: the broker's database name, or its company
    // ID when that name is empty.
    if (broker) context.Database = broker->DatabaseName().empty() ? broker->CompanyID() : broker->DatabaseName();
  }
  // The model must be initialised before its field lists and descriptors are read below.
  model_.Init(context);

  cboField_->Items()->Clear();
  listBox1_->Items()->Clear();
  for (const TQBEFieldEntry& entry : model_.AdvancedFields()) {
    // Both the field combo and the sort source list follow the order of model_.AdvancedFields, so
    // AddLine can pass cboField_'s ItemIndex to the model as a position.
    cboField_->Items()->Add(entry.Text());
    listBox1_->Items()->Add(entry.Text());
  }
  cboField2_->Items()->Clear();
  for (const TQBEFieldEntry& entry : model_.DetailFields()) cboField2_->Items()->Add(entry.Text());
  // With no fields, -1 is passed to show that nothing is selected.
  SelectAdvancedField(model_.AdvancedFields().empty() ? -1 : 0);
  SelectDetailField(model_.DetailFields().empty() ? -1 : 0);
  chkBody_->SetVisible(detail.DataSet != nullptr);
  if (!detail.DataSet && chkBody_->Checked()) chkBody_->SetChecked(false);
  tsDetail_->SetTabVisible(chkBody_->Checked());

  pnlTop_->SetVisible(!hideRowLimit);
  // Always computed from the designed height: 443 drops to 410 when the row-limit panel is hidden,
  // and repeated calls do not shrink it further.
  SetClientHeight(designedHeight_ - (hideRowLimit ? kTopPanelHeight : 0));
  pages_->SetActivePage(tsGrid_);

  // A new store is made on every InitQBE, carrying the broker's user and program IDs.
  store_ = std::make_unique<TQBESchemeStore>(module_, KxConverter, broker ? broker->UserID() : std::string(),
                                             broker ? broker->ProgramID() : std::string());
  lstCondition_->ClearColumns();
  lstCondition_->AddColumn(MessageLine(2), -1)->SetAlignment(taRightJustify);
  lstCondition_->AddColumn(MessageLine(3), -1);
  try {
    RefreshSchemes();
  } catch (const Exception&) {
    // Without a server the window still queries; the list stays empty.
  }

  TCellEditor fields;
  fields.Kind = ekPickList;
  // The field pick list uses the descriptor captions, the same captions SetFieldCell and
  // GridSelectCell look up with FindByCaption.
  for (int i = 0; i < model_.Descriptors().Count(); ++i) fields.PickList.push_back(model_.Descriptors().Items(i).Caption);
  sg1_->SetColEditor(kFieldCol, fields);

  // ConvertOnce runs only on the first InitQBE of this window.
  if (!initialised_) {
    ConvertOnce();
    initialised_ = true;
  }

  int filled = 0;
  // Pre-fills one row per key field in keyFields order, skipping fields that are missing or hidden
  // without leaving gaps. "ID, Name" with both fields visible fills rows 1 and 2 with their
  // display labels.
  for (const std::string& name : SplitString(keyFields, ',')) {
    TField* field = dataSet ? dataSet->FindField(Trim(name)) : nullptr;
    if (field == nullptr || !field->Visible()) continue;
    // The grid grows to filled+2 rows when needed: the header plus every filled row plus the one
    // being filled.
    if (filled + 1 >= sg1_->RowCount()) {
      sg1_->SetRowCount(filled + 2);
      lastCaption_.resize(sg1_->RowCount());
    }
    SetFieldCell(filled + 1, Trim(field->DisplayLabel()));
    ++filled;
  }
  if (filled > 0) {
    // The cursor comes to row 1 as a selection would: the row gets its
    // operator and connective before anything is typed there.
    sg1_->FocusCell(kValueCol, 1);
    bool canSelect = true;
    GridSelectCell(kValueCol, 1, canSelect);
    // ... and the keyboard with it: what the user types first goes there.
    if (sg1_->CanFocus()) sg1_->SetFocus();
    else SetActiveControl(sg1_);
  }
}

bool TQBEForm::ExecuteQBE(std::string& condition, std::string& sort) {
  // The condition is read only after OK, so it follows the page that was active when OK was
  // pressed.
  if (ShowModal() != mrOk) return false;
  condition = GetCondition();
  sort = result_.Sort;
  return true;
}

void TQBEForm::SetDefaultRowLimit(const std::string& limit) {
  // StrToIntDef turns non-numeric text into 0, so "abc", "0" and negative numbers leave the
  // current limit unchanged.
  if (int number = StrToIntDef(Trim(limit), 0); number > 0) SetTopRowDefault(number);
}

bool TQBEForm::Execute() {
  std::string condition, sort;
  // Shows the window and discards the condition and sort it produced.
  return ExecuteQBE(condition, sort);
}

std::string TQBEForm::GetCondition() const {
  if (pages_->ActivePage() == tsGrid_) return result_.Condition;
  // On the advanced and detail pages the head-only condition is used unless the detail filter is
  // checked.
  return chkBody_->Checked() ? result_.Condition : result_.HeadCondition;
}

int TQBEForm::GetTopRow() const { return QBERowLimit(Trim(cbTopRow_->Text())); }

bool TQBEForm::RowLimitShown() const { return pnlTop_->Visible(); }

void TQBEForm::SetTopRowDefault(int number) {
  std::string text = std::to_string(number);
  // A number not in the list is inserted at the top and selected: 300 goes in at index 0, while
  // 1000 is already item 4 and is simply selected.
  int index = cbTopRow_->Items()->IndexOf(text);
  if (index < 0) {
    cbTopRow_->Items()->Insert(0, text);
    index = 0;
  }
  cbTopRow_->SetItemIndex(index);
  cbTopRow_->SetText(text);
}

int TQBEForm::CurrentPage() const {
  if (pages_->ActivePage() == tsAdvanced_) return qspAdvanced;
  if (pages_->ActivePage() == tsDetail_) return qspDetail;
  // Any page other than the advanced and detail pages counts as the grid page.
  return qspGrid;
}

void TQBEForm::ComputeResult() {
  if (pages_->ActivePage() == tsGrid_) {
    // The grid result carries no sort list of its own, so sortList_ is cleared and
    // GetSchemeCondition returns an empty sort for grid schemes.
    result_ = model_.GridResult(GridRows());
    sortList_.clear();
  } else {
    std::vector<TQBESortItem> items = SortItems();
    // The advanced result combines both memos, the detail flag and the ordered sort items with
    // their descending marks.
    result_ = model_.AdvancedResult(memo1_->Lines()->Text(), chkBody_->Checked(), memo2_->Lines()->Text(), items);
    sortList_ = model_.SortText(items);
  }
}

void TQBEForm::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  // Only a plain Escape closes the window; the key is zeroed so the focused control does not also
  // act on it.
  if (key == VK_ESCAPE && shift.Empty()) {
    key = 0;
    SetModalResult(mrCancel);
    return;
  }
  // Alt with a letter or a digit goes to ClickAccelerator; letter keys arrive upper case, which
  // matches AcceleratorOf's upper-casing.
  if (shift == TShiftState{ssAlt} && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) &&
      ClickAccelerator(static_cast<char>(key)))
    key = 0;
}

bool TQBEForm::ClickAccelerator(char letter) {
  // The first showing, enabled button or tool button whose accelerator matches, in component
  // order, wins.
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    if (control == nullptr || (!dynamic_cast<TButton*>(control) && !dynamic_cast<TToolButton*>(control))) continue;
    if (!control->IsShowing() || !control->IsEnabled() || AcceleratorOf(control->Caption()) != letter) continue;
    // The grid's open edit is committed first, so the clicked command sees it. A refused edit
    // swallows the key and no button is clicked.
    if (sg1_->EditorMode()) {
      try {
        sg1_->SetEditorMode(false);
      } catch (const EGridEditError&) {
        return true;  // the grid keeps its refused edit
      }
    }
    control->Click();
    return true;
  }
  return false;
}

// ---- The condition grid -------------------------------------------------------------------

int TQBEForm::rowCount() const { return sg1_->RowCount(); }

std::vector<TQBERow> TQBEForm::GridRows() const {
  std::vector<TQBERow> rows;
  // Every data row is returned, empty ones included, in grid order.
  for (int r = 1; r < rowCount(); ++r)
    rows.push_back({sg1_->Cells(kFieldCol, r), sg1_->Cells(kOperatorCol, r), sg1_->Cells(kValueCol, r),
                    sg1_->Cells(kConnectiveCol, r)});
  return rows;
}

void TQBEForm::ResetValueCell(int row) {
  sg1_->SetCells(kValueCol, row, "");
  // A blank cell editor means plain text entry, with no pick list or mask.
  sg1_->SetCellEditor(kValueCol, row, TCellEditor());
  sg1_->SetCellAlignment(kValueCol, row, taLeftJustify);
}

void TQBEForm::ConfigureValueCell(int row, const TRecordInfo& info) {
  TCellEditor editor;
  if (info.CheckBox) {
    editor.Kind = ekCheckBox;
    editor.CheckedText = info.CheckedValue;
    editor.UncheckedText = info.UncheckedValue;
    sg1_->SetCellEditor(kValueCol, row, editor);
    // A check-box cell starts at its unchecked value.
    sg1_->SetCells(kValueCol, row, info.UncheckedValue);
    return;
  }
  if (!info.ValueList.empty()) {
    editor.Kind = ekPickList;
    editor.PickListOnly = false;
    // The pick list shows the part of each line before the tab: "A\tAlpha" offers "A".
    // PickListOnly is false, so other text can still be typed.
    for (const std::string& line : info.ValueList) editor.PickList.push_back(line.substr(0, line.find('\t')));
  } else if (!info.EditMask.empty()) {
    editor.Kind = ekMask;
    editor.Mask = info.EditMask;
  }
  // Number fields are right-aligned only when they have no value list.
  if (info.Kind() == TQBEFieldKind::Number && info.ValueList.empty())
    sg1_->SetCellAlignment(kValueCol, row, taRightJustify);
  sg1_->SetCellEditor(kValueCol, row, editor);
}

void TQBEForm::SetFieldCell(int row, const std::string& caption) {
  // The header row and rows outside the grid are ignored.
  if (row < 1 || row >= rowCount()) return;
  lastCaption_.resize(rowCount());
  sg1_->SetCells(kFieldCol, row, caption);
  // Re-entering the same caption keeps the value and its editor. A different caption clears the
  // value before the new field's editor is set.
  if (caption == lastCaption_[row]) return;
  lastCaption_[row] = caption;
  ResetValueCell(row);
  // A caption no descriptor knows leaves a plain text cell.
  if (const TRecordInfo* info = model_.Descriptors().FindByCaption(caption)) ConfigureValueCell(row, *info);
}

void TQBEForm::GridSelectCell(int col, int row, bool&) {
  // Selecting any data row gives its empty operator and connective cells the first operator and
  // "AND".
  if (row < 1) return;
  if (sg1_->Cells(kOperatorCol, row).empty() && !model_.Operators().Items().empty())
    sg1_->SetCells(kOperatorCol, row, model_.Operators().Items().front().Display);
  if (sg1_->Cells(kConnectiveCol, row).empty()) sg1_->SetCells(kConnectiveCol, row, "AND");
  if (col == kFieldCol) {
    // Entering the field column records the current caption, which SetFieldCell later compares
    // against after an edit.
    lastCaption_.resize(rowCount());
    lastCaption_[row] = sg1_->Cells(kFieldCol, row);
  }
  const TRecordInfo* info = model_.Descriptors().FindByCaption(sg1_->Cells(kFieldCol, row));
  // Marks the selected row as numeric only for number fields without a value list.
  numericRow_ = info && info->Kind() == TQBEFieldKind::Number && info->ValueList.empty();
}

void TQBEForm::GridKeyPress(char32_t& key) {
  // Only ASCII keys typed in the value column are checked. The model decides per field and
  // operator, given the edit buffer, its length and 0; a refused key is zeroed.
  if (sg1_->Col() != kValueCol || key > 127) return;
  int row = sg1_->Row();
  const std::string& text = sg1_->EditBuffer();
  if (!model_.ValueKeyAccepted(sg1_->Cells(kFieldCol, row), sg1_->Cells(kOperatorCol, row), text,
                               static_cast<int>(text.size()), 0, static_cast<char>(key)))
    key = 0;
}

void TQBEForm::GridSetEditText(int col, int row, std::string& value) {
  // Empty text and edits outside the value column are always accepted.
  if (col != kValueCol || value.empty()) return;
  const TRecordInfo* info = model_.Descriptors().FindByCaption(sg1_->Cells(kFieldCol, row));
  if (info == nullptr) return;
  const std::string code = model_.Operators().CodeOf(sg1_->Cells(kOperatorCol, row));
  if (code == "IN") return;  // a list: each element is read when the condition is made
  if (info->Kind() == TQBEFieldKind::Number && info->ValueList.empty()) {
    // Number text that QBENumberText cannot read is cleared rather than refused.
    if (QBENumberText(value).empty()) value.clear();
    return;
  }
  // A mask with nothing typed stands for an empty value.
  if (value.find_first_of("0123456789") == std::string::npos) return;
  // A bad date shows message 6 and throws, and BeforeEdit turns the throw into a refusal of the
  // edit. The year-month check below works the same way with message 7.
  if (info->DateKind == TQBEDateKind::Date && model_.DateValue(value).empty()) {
    ShowError(MessageLine(6));
    throw EGridEditError(MessageLine(6));
  }
  if (info->DateKind == TQBEDateKind::YearMonth && model_.YearMonthValue(value).empty()) {
    ShowError(MessageLine(7));
    throw EGridEditError(MessageLine(7));
  }
}

// A row counts as filled only by its field cell; the other columns do not matter.
bool TQBEForm::GridRowFilled(int row) const { return !sg1_->Cells(kFieldCol, row).empty(); }

bool TQBEForm::RemoveEmptyRows() {
  bool removed = false;
  // The only data row is never deleted. It is cleared, and true returned, only when its field is
  // empty but another of its cells has text.
  if (DataRows() == 1) {
    if (GridRowFilled(1)) return false;
    bool any = false;
    for (int c = 0; c < 4; ++c) any = any || !sg1_->Cells(c, 1).empty();
    if (!any) return false;
    for (int c = 0; c < 4; ++c) sg1_->SetCells(c, 1, "");
    ResetValueCell(1);
    lastCaption_.assign(rowCount(), std::string());
    return true;
  }
  lastCaption_.resize(rowCount());
  // Walks from the bottom up so that shifting rows never skips one, and stops once a single data
  // row remains. With rows "A", "", "B", the row "B" moves up into row 2 and the grid shrinks from
  // 4 rows to 3.
  for (int r = rowCount() - 1; r >= 1 && DataRows() > 1; --r) {
    if (GridRowFilled(r)) continue;
    for (int s = r; s < rowCount() - 1; ++s) {
      // Row text, value editor, alignment and remembered caption all move up together, so the
      // cells stay consistent.
      sg1_->SetRows(s, sg1_->Rows(s + 1));
      sg1_->SetCellEditor(kValueCol, s, sg1_->CellEditor(kValueCol, s + 1));
      sg1_->SetCellAlignment(kValueCol, s, sg1_->CellAlignment(kValueCol, s + 1));
      lastCaption_[s] = lastCaption_[s + 1];
    }
    sg1_->SetRowCount(rowCount() - 1);
    lastCaption_.resize(rowCount());
    removed = true;
  }
  // Keeps the cursor row inside the grid after rows are removed.
  if (sg1_->Row() >= rowCount()) sg1_->SetRow(rowCount() - 1);
  return removed;
}

bool TQBEForm::AppendRow(bool fillDefaults) {
  // A row is added only when every data row has a field. A single data row also needs its operator
  // and connective.
  for (int r = 1; r < rowCount(); ++r)
    if (!GridRowFilled(r)) return false;
  if (DataRows() == 1 && (sg1_->Cells(kOperatorCol, 1).empty() || sg1_->Cells(kConnectiveCol, 1).empty()))
    return false;
  int row = rowCount();
  sg1_->SetRowCount(row + 1);
  lastCaption_.resize(rowCount());
  // The new row starts with a plain value cell; the defaults are filled only on the Down-arrow
  // path.
  ResetValueCell(row);
  if (fillDefaults) {
    if (!model_.Operators().Items().empty())
      sg1_->SetCells(kOperatorCol, row, model_.Operators().Items().front().Display);
    sg1_->SetCells(kConnectiveCol, row, "AND");
  }
  sg1_->SetRow(row);
  return true;
}

void TQBEForm::ClearGrid() {
  // Returns to one blank data row, with its caption memory reset to match.
  sg1_->SetRowCount(2);
  for (int c = 0; c < 4; ++c) sg1_->SetCells(c, 1, "");
  ResetValueCell(1);
  lastCaption_.assign(2, std::string());
  sg1_->FocusCell(kFieldCol, 1);
}

void TQBEForm::GridKeyDown(uint16_t& key, TShiftState shift) {
  const int row = sg1_->Row();
  // With several rows, Ctrl+Delete blanks the current row's field so that RemoveEmptyRows deletes
  // it, along with any other row lacking a field. A single row is cleared in place.
  if (key == VK_DELETE && shift.Contains(ssCtrl)) {
    key = 0;
    if (DataRows() > 1) {
      sg1_->SetCells(kFieldCol, row, "");
      RemoveEmptyRows();
    } else {
      for (int c = 0; c < 4; ++c) sg1_->SetCells(c, 1, "");
      ResetValueCell(1);
      lastCaption_.assign(rowCount(), std::string());
    }
    return;
  }
  if (!shift.Empty()) return;
  if (key == VK_UP || key == VK_DOWN) {
    // Moving up or down from a filled row first removes empty rows and swallows the key if any
    // went.
    if (GridRowFilled(row) && RemoveEmptyRows()) {
      key = 0;
      return;
    }
    // Down on the last row tidies up when that row is empty and otherwise appends a row with
    // defaults; SetRow moves there, so the key is zeroed.
    if (key == VK_DOWN && row == rowCount() - 1) {
      if (!GridRowFilled(row)) {
        if (RemoveEmptyRows()) key = 0;
        return;
      }
      if (AppendRow(true)) key = 0;
    }
    return;
  }
  // Enter in the connective column moves to the next row's field. On the last row it appends a
  // row, and when appending is refused it wraps to row 1.
  if (key == VK_RETURN && sg1_->Col() == kConnectiveCol) {
    key = 0;
    if (row < rowCount() - 1) {
      sg1_->FocusCell(kFieldCol, row + 1);
    } else if (AppendRow(false)) {
      sg1_->FocusCell(kFieldCol, rowCount() - 1);
    } else {
      sg1_->FocusCell(kFieldCol, 1);
    }
  }
}

// ---- The advanced and detail pages -------------------------------------------------------

// Add of the advanced (detail false) or the detail page.
void TQBEForm::AddLine(bool detail) {
  TDBComboBox* value = detail ? cboValue2_ : cboValue_;
  TMemo* memo = detail ? memo2_ : memo1_;
  TRadioGroup* logic = detail ? rgLogic2_ : rgLogic_;
  // Empty text shows message 0 and moves focus to the value box without adding a line.
  const std::string text = EditorValue(detail);
  if (text.empty()) {
    ShowError(MessageLine(0));
    if (value->CanFocus()) value->SetFocus();
    return;
  }
  try {
    const bool hasLines = memo->Lines()->Count() > 0;
    const std::string connective = logic->ItemIndex() == 1 ? "OR" : "AND";
    // The combos' ItemIndex values are passed as positions in the model's field and operator
    // lists, along with whether the memo already has lines and the chosen connective.
    memo->Lines()->Add(detail ? model_.DetailLine(cboField2_->ItemIndex(), cbOperator2_->ItemIndex(), text,
                                                  connective, hasLines)
                              : model_.AdvancedLine(cboField_->ItemIndex(), cbOperator_->ItemIndex(), text,
                                                    connective, hasLines));
  } catch (const EQBEError& e) {
    // On an EQBEError the memo is left unchanged.
    ShowError(e.Message());
  }
  logic->SetEnabled(memo->Lines()->Count() > 0);
}

void TQBEForm::AddAdvanced() { AddLine(false); }
void TQBEForm::AddDetail() { AddLine(true); }

void TQBEForm::ClearAdvanced() {
  memo1_->Lines()->Clear();
  rgLogic_->SetEnabled(false);
}

void TQBEForm::ClearDetail() {
  memo2_->Lines()->Clear();
  rgLogic2_->SetEnabled(false);
}

void TQBEForm::AddSortItems() {
  for (int i = 0; i < listBox1_->Items()->Count(); ++i) {
    if (!listBox1_->Selected(i)) continue;
    const std::string& text = listBox1_->Items()->Strings(i);
    // Fields already in the sort list are skipped by their text, so each field appears in it only
    // once.
    if (listBox2_->Items()->IndexOf(text) < 0) listBox2_->Items()->Add(text);
  }
}

void TQBEForm::RemoveSortItem() {
  int index = listBox2_->ItemIndex();
  const int count = listBox2_->Items()->Count();
  if (index < 0 || index >= count) return;
  // The marks are kept by position: the items below keep theirs.
  std::vector<bool> marks;
  for (int i = 0; i < count; ++i) marks.push_back(listBox2_->Checked(i));
  marks.erase(marks.begin() + index);
  listBox2_->Items()->Delete(index);
  for (int i = 0; i < count - 1; ++i) listBox2_->SetChecked(i, marks[i]);
}

void TQBEForm::MoveSortItem(int from, int to) {
  const int count = listBox2_->Items()->Count();
  if (from < 0 || from >= count) return;
  // A target outside the list means the end, so marks [T,F,F] with a move from 0 to 2 become
  // [F,F,T].
  if (to < 0 || to >= count) to = count - 1;
  // The marks are kept by position: they move with their items.
  std::vector<bool> marks;
  for (int i = 0; i < count; ++i) marks.push_back(listBox2_->Checked(i));
  const bool moved = marks[from];
  marks.erase(marks.begin() + from);
  marks.insert(marks.begin() + to, moved);
  listBox2_->Items()->Move(from, to);
  for (int i = 0; i < count; ++i) listBox2_->SetChecked(i, marks[i]);
}

std::vector<TQBESortItem> TQBEForm::SortItems() const {
  std::vector<TQBESortItem> items;
  for (int i = 0; i < listBox2_->Items()->Count(); ++i)
    items.push_back({listBox2_->Items()->Strings(i), listBox2_->Checked(i)});
  return items;
}

// ---- Saved schemes -------------------------------------------------------------------------

std::string TQBEForm::Today() const {
  // The module's own day is used when it has one; otherwise the local clock, as yyyymmdd, becomes
  // the scheme's creation date.
  if (module_ && !module_->Today().empty()) return module_->Today();
  return FormatDateTime("yyyymmdd", Now());
}

void TQBEForm::SchemesChanged() {
  if (OnSchemesChanged) OnSchemesChanged(this);
}

void TQBEForm::RefreshSchemes() {
  if (!store_) return;
  THourglass hourglass;
  const TViewStyle style = lstCondition_->ViewStyle();
  // The list is filled in list style and then restored to the user's style, also when loading
  // fails; the failure is rethrown as a plain Exception with the same message.
  lstCondition_->SetViewStyle(vsList);
  lstCondition_->ClearItems();
  try {
    for (const TQBESchemeInfo& info : store_->Load()) {
      TListItem* item = lstCondition_->AddItem(info.Name);
      item->SetImageIndex(0);
      item->SubItems()->Add(SchemeDate(info.CreateDate, module_));
    }
  } catch (const Exception& e) {
    lstCondition_->SetViewStyle(style);
    throw Exception(e.Message());
  }
  lstCondition_->SetViewStyle(style);
}

std::vector<std::string> TQBEForm::SchemeNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < lstCondition_->ItemCount(); ++i) names.push_back(lstCondition_->Items(i)->Caption());
  return names;
}

bool TQBEForm::SaveScheme(const std::string& name, bool replace) {
  if (!store_) return false;
  std::string content;
  const int page = CurrentPage();
  if (page == qspGrid) {
    content = EncodeGridScheme(model_, {cbTopRow_->Text(), GridRows()});
  } else {
    TQBEAdvancedScheme scheme;
    scheme.Limit = cbTopRow_->Text();
    scheme.Memo = memo1_->Lines()->Text();
    scheme.SortItems = SortItems();
    scheme.DetailOn = chkBody_->Checked();
    scheme.DetailMemo = memo2_->Lines()->Text();
    content = EncodeAdvancedScheme(model_, scheme);
  }
  // The store returns error text, so an empty answer means the scheme was saved.
  return store_->Save(name, Today(), static_cast<TQBESchemePage>(page), content, replace).empty();
}

bool TQBEForm::LoadScheme(int page, const std::string& content) {
  try {
    TTabSheet* sheets[] = {tsGrid_, tsAdvanced_, tsDetail_};
    // A page outside 0 to 2 is rejected, and any Exception while decoding returns false.
    if (page < 0 || page > 2) return false;
    // A detail scheme must show its page before that page can become active.
    if (page == qspDetail) tsDetail_->SetTabVisible(true);
    pages_->SetActivePage(sheets[page]);
    if (page == qspGrid) {
      ClearGrid();
      TQBEGridScheme scheme = DecodeGridScheme(model_, content);
      cbTopRow_->SetText(scheme.Limit);
      for (size_t i = 0; i < scheme.Rows.size(); ++i) {
        int row = static_cast<int>(i) + 1;
        if (row >= rowCount()) sg1_->SetRowCount(row + 1);
        lastCaption_.resize(rowCount());
        const TQBERow& r = scheme.Rows[i];
        // The field is set first because a changed caption clears the value cell; the value
        // written next therefore survives.
        SetFieldCell(row, r.Field);
        sg1_->SetCells(kOperatorCol, row, r.Operator);
        sg1_->SetCells(kValueCol, row, r.Value);
        sg1_->SetCells(kConnectiveCol, row, r.Connective);
      }
      return true;
    }
    listBox2_->Items()->Clear();
    TQBEAdvancedScheme scheme = DecodeAdvancedScheme(model_, content);
    cbTopRow_->SetText(scheme.Limit);
    memo1_->Lines()->SetText(scheme.Memo);
    for (const TQBESortItem& item : scheme.SortItems) {
      int index = listBox2_->Items()->Add(item.Text);
      // The check mark holds each sort item's descending flag.
      listBox2_->SetChecked(index, item.Descending);
    }
    chkBody_->SetChecked(scheme.DetailOn);
    tsDetail_->SetTabVisible(scheme.DetailOn);
    memo2_->Lines()->SetText(scheme.DetailMemo);
    rgLogic_->SetEnabled(memo1_->Lines()->Count() > 0);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TQBEForm::GetSchemeCondition(std::string& condition, std::string& sort) {
  ComputeResult();
  // The condition passes through KxConverter's FromDisplay before it is returned; the sort is the
  // one ComputeResult produced.
  condition = KxConverter->FromDisplay(GetCondition());
  sort = sortList_;
}

bool TQBEForm::RunSavedCondition(const std::string& name, std::string& condition, std::string& sort) {
  if (!store_) return false;
  TQBESchemeInfo info;
  // An unknown name reloads the list from the store once and is looked up again before giving up.
  if (!store_->Find(name, info)) {
    try {
      RefreshSchemes();
    } catch (const Exception& e) {
      ShowError(e.Message());
      return false;
    }
    if (!store_->Find(name, info)) return false;
  }
  // A scheme that does not load shows message 4.
  if (!LoadScheme(info.Page, info.Content)) {
    ShowError(MessageLine(4));
    return false;
  }
  try {
    GetSchemeCondition(condition, sort);
  } catch (const EQBEError& e) {
    ShowError(e.Message());
    return false;
  }
  return true;
}

void TQBEForm::SaveSchemeCommand() {
  // The open edit is committed first so the saved scheme includes it; a refused edit cancels the
  // save.
  if (sg1_->EditorMode()) {
    try {
      sg1_->SetEditorMode(false);
    } catch (const EGridEditError&) {
      return;  // the grid keeps the focus with its refused edit
    }
  }
  bool replace = false;
  // The dialog sets replace when the user agreed to overwrite an existing name; an empty name
  // means it was cancelled.
  std::string name = TfrmDocuCondition::Ask(this, store_.get(), module_ ? module_->Broker() : nullptr, replace);
  if (name.empty()) return;
  if (!SaveScheme(name, replace)) {
    ShowError(MessageLine(1));
    return;
  }
  // The list is reloaded before listeners are told, so they see the new scheme.
  RefreshSchemes();
  SchemesChanged();
}

void TQBEForm::OpenSchemeCommand() {
  TListItem* item = lstCondition_->Selected();
  if (item == nullptr || !store_) return;
  TQBESchemeInfo info;
  // A missing scheme and one that does not load both show message 4.
  if (!store_->Find(item->Caption(), info) || !LoadScheme(info.Page, info.Content)) ShowError(MessageLine(4));
}

void TQBEForm::DeleteSchemeCommand() {
  TListItem* item = lstCondition_->Selected();
  if (item == nullptr || !store_) return;
  const std::string name = item->Caption();
  // Message 5 is followed by the scheme's name; anything but Yes keeps the scheme.
  if (ShowMessageDlg(MessageLine(5) + name, mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  std::string error = store_->Delete(name);
  // A store error is thrown with its text, and the list is left as it was.
  if (!error.empty()) throw Exception(error);
  RefreshSchemes();
  SchemesChanged();
}

void TQBEForm::SchemeEdited(TListItem* item, std::string& text) {
  const std::string old = item->Caption();
  if (IsBlank(text)) {
    ShowError(MessageLine(8));
    text = old;
    return;
  }
  // Length is counted in code points, so twenty Chinese characters fit and twenty-one letters do
  // not, matching the dialog's 20-character limit.
  if (Utf8ToU32(text).size() > 20) {
    ShowError(MessageLine(9));
    text = old;
    return;
  }
  if (text == old) return;
  // A name already used by another item is refused, and the old text is put back.
  for (int i = 0; i < lstCondition_->ItemCount(); ++i)
    if (lstCondition_->Items(i) != item && lstCondition_->Items(i)->Caption() == text) {
      ShowError(MessageLine(10));
      text = old;
      return;
    }
  // When the store refuses, message 11 is shown and the old name is restored before the store's
  // error is thrown. Listeners hear only of renames that succeeded.
  std::string error = store_ ? store_->Rename(old, text) : std::string("Not connected to the server");
  if (!error.empty()) {
    ShowError(MessageLine(11));
    text = old;
    throw Exception(error);
  }
  if (OnSchemeRenamed) OnSchemeRenamed(this, old, text);
}

void TQBEForm::SetViewStyleIndex(int index) {
  // Indexes outside 0 to 3 are ignored; exactly one menu item ends up checked.
  if (index < 0 || index > 3) return;
  viewStyle_ = index;
  const TViewStyle styles[] = {vsIcon, vsSmallIcon, vsList, vsReport};
  lstCondition_->SetViewStyle(styles[index]);
  for (int i = 0; i < static_cast<int>(viewItems_.size()); ++i) viewItems_[i]->SetChecked(i == index);
}

// Steps to the next style and wraps from report back to large icons.
void TQBEForm::StepViewStyle() { SetViewStyleIndex((viewStyle_ + 1) % 4); }

// ---- TfrmDocuCondition -------------------------------------------------------------------

TfrmDocuCondition::TfrmDocuCondition(TComponent* owner, TQBESchemeStore* store, TBrokers* broker)
    : TKXForm(owner), store_(store), broker_(broker) {
  SetName("frmDocuCondition");
  auto* form = dynamic_cast<TCustomForm*>(owner);
  // The dialog takes its owner form's caption, or an empty one when the owner is not a form.
  SetCaption(form ? form->Caption() : std::string());
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  KeyPreview = true;
  SetClientWidth(260);
  SetClientHeight(82);
  edConName_ = NewControl<TEdit>(this, this, "edConName", 70, 12, 170, 21);
  // The same 20-character limit that SchemeEdited applies to renames.
  edConName_->SetMaxLength(20);
  edConName_->SetColor(static_cast<TColor>(11534335));
  NewLabelFor(edConName_, "Label1", "方案名", 12, 50);
  TButton* ok = NewControl<TButton>(this, this, "btnOk", 80, 46, 75, 25, "确定");
  ok->OnClick = [this](TObject*) {
    if (Confirm()) SetModalResult(mrOk);
  };
  TButton* cancel = NewControl<TButton>(this, this, "btnCancel", 165, 46, 75, 25, "取消");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  // The dialog service answers OK for the OK button: the same checks apply.
  OnCloseQuery = [this](TObject*, bool& canClose) {
    // Runs the same checks when OK arrives without the button having confirmed, and keeps the
    // dialog open if they fail.
    if (ModalResult() == mrOk && !confirmed_) canClose = Confirm();
  };
}

bool TfrmDocuCondition::Confirm() {
  // Reset on every attempt, so a failed check never leaves an earlier success standing.
  confirmed_ = false;
  const std::string name = edConName_->Text();
  if (Trim(name).empty()) {
    std::string text;
    GetLangText("TfrmDocuCondition", "sProjNameEmpty", text, true, "方案名不可空白!");
    ShowMessageDlg(text, mtError, {mbOK});
    if (edConName_->CanFocus()) edConName_->SetFocus();
    return false;
  }
  // An existing name asks whether to replace the saved scheme; Cancel keeps the dialog open for
  // another name.
  if (store_ && store_->Exists(broker_, name)) {
    std::string text;
    GetLangText("TfrmDocuCondition", "sReplaceProj", text, true, "此方案名已存在！是否将原来的方案替换为此方案?");
    if (ShowMessageDlg(text, mtConfirmation, {mbOK, mbCancel}) != mrOk) {
      if (edConName_->CanFocus()) edConName_->SetFocus();
      return false;
    }
    replace_ = true;
  }
  confirmed_ = true;
  return true;
}

std::string TfrmDocuCondition::Ask(TComponent* owner, TQBESchemeStore* store, TBrokers* broker, bool& replace) {
  // The dialog is freed on every path, and an exception from ShowModal is rethrown only after it
  // is freed. On cancel the name stays empty and replace is left untouched.
  auto* dialog = CreateForm<TfrmDocuCondition>(owner, store, broker);
  std::string name;
  try {
    if (dialog->ShowModal() == mrOk) {
      name = dialog->edConName_->Text();
      replace = dialog->replace_;
    }
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return name;
}
