// pmv21-gallery: every control of the control model on one form, rendered
// by the Qt widgetset. For developers: look at a control, try its keys.
//
//   pmv21-gallery                      shows the form
//   pmv21-gallery --screenshot FILE    saves the form as a PNG and exits
//                                      (QT_QPA_PLATFORM=offscreen works)

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "bitmaps/BmpLib.h"
#include "controls/DBLabel.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/KxcEdit.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

// A small in-memory table of cost records shown by the grid.
struct TCostRow {
  // Each record fills the eight dataset fields that MakeData defines, in this order; source holds
  // the code ("1" or "2") that rgSource and cbSource turn into a caption.
  const char* item;
  const char* name;
  const char* month;
  double quantity;
  double cost;
  const char* source;
  bool closed;
  const char* note;
};
// Four records, and only A-1002 costs more than 50000 (96400.0), so its cost cell is the only one
// OnCalcCellColors in BuildGallery colours; the count of 4 is the divisor shown in the status bar.
const TCostRow kRows[] = {
    {"A-1001", "铝合金外壳", "202401", 1200, 35680.5, "1", true, "月结后不可再修改。"},
    {"A-1002", "控制电路板", "202401", 800, 96400.0, "2", false, "委外加工，含运费。"},
    {"B-2001", "包装纸箱", "202402", 5000, 4250.75, "1", false, ""},
    {"C-3001", "不锈钢螺丝", "202402", 20000, 1800.0, "2", false, "Imported parts."},
};

// The cost records in a client dataset held in memory.
TDataSource* MakeData(TComponent* owner) {
  // The dataset and its fields get the form passed in as owner. All fields are created before
  // CreateDataSet, and each row is written through the field pointers kept here, between Append
  // and Post.
  auto* cds = NewComponent<TClientDataSet>(owner, "cdsMain");
  auto* item = NewField<TStringField>(cds, "ME001", "品号", 10, 8);
  auto* name = NewField<TStringField>(cds, "MB002", "品名", 30, 9);
  auto* month = NewField<TStringField>(cds, "ME002", "年月", 6, 6);
  // The mask takes four digits, a slash and two digits; the middle 0 keeps the slash out of the
  // stored value, so rows like "202401" keep their six digits while the edit shows 2024/01.
  month->SetEditMask("0000/00;0;_");
  auto* qty = NewField<TFloatField>(cds, "ME003", "生产数量", 0, 8);
  // Display only: 20000 shows as 20,000 here, and 35680.5 shows as 35,680.50 under the cost format
  // below.
  qty->SetDisplayFormat("#,##0");
  qty->SetAlignment(taRightJustify);
  auto* cost = NewField<TFloatField>(cds, "ME020", "成本", 0, 11);
  cost->SetDisplayFormat("#,##0.00");
  cost->SetAlignment(taRightJustify);
  auto* source = NewField<TStringField>(cds, "ME009", "来源", 1, 4);
  // Hidden fields still hold data: rgSource and cbSource bind to ME009, and edNote binds to ME030,
  // by name.
  source->SetVisible(false);
  auto* closed = NewField<TBooleanField>(cds, "ME010", "结转", 0, 4);
  auto* note = NewField<TStringField>(cds, "ME030", "备注", 60, 20);
  note->SetVisible(false);
  cds->CreateDataSet();
  for (const TCostRow& r : kRows) {
    cds->Append();
    item->SetAsString(r.item);
    name->SetAsString(r.name);
    month->SetAsString(r.month);
    qty->SetAsFloat(r.quantity);
    cost->SetAsFloat(r.cost);
    source->SetAsString(r.source);
    closed->SetAsBoolean(r.closed);
    note->SetAsString(r.note);
    cds->Post();
  }
  // Returns to the first record after the appends; BuildGallery later moves one record on.
  cds->First();
  // Every bound control and the grid share this one source, so they all follow the same current
  // record.
  auto* ds = NewComponent<TDataSource>(owner, "dsMain");
  ds->SetDataSet(cds);
  return ds;
}

// A 16 x 16 picture: a coloured shape on a magenta (transparent) ground.
void Picture(TBitmap& b, int x, TColor color, int kind) {
  // Draws into columns x to x+15 and rows 0 to 15 only, and leaves pixels that are off untouched,
  // so the ground is whatever the bitmap already holds; the caller keeps x+15 inside the bitmap.
  for (int y = 0; y < 16; ++y)
    for (int i = 0; i < 16; ++i) {
      bool on = false;
      switch (kind) {
        case 0: on = i >= 3 && i <= 12 && y >= 3 && y <= 12; break;                 // square
        // For y = 8, i = 13 gives 25 <= 30 and is drawn, while i = 14 gives 36 and is not.
        case 1: on = (i - 8) * (i - 8) + (y - 8) * (y - 8) <= 30; break;           // disc
        case 2: on = std::abs(i - 8) + std::abs(y - 8) <= 6; break;                // diamond
        case 3: on = (i >= 7 && i <= 9) || (y >= 7 && y <= 9); break;             // plus
        // The wedge uses integer division: column 0 fills row 12 only, and column 15 fills rows 5
        // to 12 (12 - 15/2 = 5), so the shape grows taller to the right.
        default: on = y >= 12 - i / 2 && y <= 12; break;                           // wedge
      }
      if (on) b.SetPixel(x + i, y, color);
    }
}

// Builds the form with no owner, so main frees it itself. The data source comes first because the
// edits, combo, radio group and grid below bind to it, and the status text is computed last from
// the record the data ends on.
TForm* BuildGallery() {
  auto* form = CreateForm<TForm>(nullptr);
  form->SetName("frmGallery");
  form->SetCaption("控件一览 - 产品成本维护");
  form->Font()->SetName("宋体");
  form->Font()->SetHeight(-13);
  form->Font()->SetCharset(GB2312_CHARSET);
  form->SetColor(clBtnFace);
  form->KeyPreview = true;
  form->SetShowHint(true);
  form->SetClientWidth(860);
  form->SetClientHeight(620);

  TDataSource* data = MakeData(form);

  // Images: a strip of five pictures.
  TBitmap strip(80, 16, RGB(255, 0, 255));
  const TColor colors[] = {clGreen, clBlue, clRed, clNavy, clOlive};
  // Picture i uses shape kind i, so the fifth one is the wedge (the default case), in olive.
  for (int i = 0; i < 5; ++i) Picture(strip, i * 16, colors[i], i);
  auto* images = NewComponent<TImageList>(form, "ilTools");
  // lvTools later takes images 0 to 4 from this list, and lvSchemes takes images 0 to 2.
  images->Add(strip);

  // Menus.
  auto* menu = NewComponent<TMainMenu>(form, "mnuMain");
  TMenuItem* dataMenu = NewMenuItem(menu, "mnuData", "资料(&D)");
  NewMenuItem(dataMenu, "mnuAdd", "新增(&A)", ShortCut(VK_F5, {}));
  NewMenuItem(dataMenu, "mnuQuery", "查询(&Q)", ShortCut(VK_F6, {}));
  NewMenuLine(dataMenu);
  NewMenuItem(dataMenu, "mnuFirst", "第一个(&F)", ShortCut('H', {ssCtrl}));
  TMenuItem* tools = NewMenuItem(menu, "mnuTools", "功能(&F)");
  TMenuItem* toolbarItem = NewMenuItem(tools, "mnuToolbar", "工具栏(&S)", ShortCut('S', {ssCtrl}));
  // AutoCheck flips the check each time the item is chosen; the item starts checked.
  toolbarItem->SetChecked(true);
  toolbarItem->AutoCheck = true;
  NewMenuItem(menu, "mnuExit", "退出(&X)");
  form->SetMenu(menu);
  auto* popup = NewComponent<TPopupMenu>(form, "pmGrid");
  NewMenuItem(popup, "pmSelectAll", "全选");
  NewMenuItem(popup, "pmSelectNone", "全不选");

  // Toolbar (the record window's pictures of the bitmap library) and status bar.
  auto* toolImages = NewComponent<TImageList>(form, "ilToolbar");
  // Each library picture is cut down to its top-left 18 x 18 pixels below, to match these sizes.
  toolImages->SetWidth(18);
  toolImages->SetHeight(18);
  struct TTool {
    const char* picture;
    const char* name;
    const char* hint;
  } const toolList[] = {{"ADD", "btnAdd", "新增"},        {"QUERY", "btnQuery", "查询"},
                     {"EDIT", "btnEdit", "更改"},      {"DELETE", "btnDelete", "删除"},
                     {"PRINT", "btnPrint", "打印"},    {"FIRST", "btnFirst", "第一笔"},
                     {"PRIOR", "btnPrior", "上一笔"},  {"NEXT", "btnNext", "下一笔"},
                     {"LAST", "btnLast", "最后一笔"},  {"REFRESH", "btnRefresh", "刷新"},
                     {"SAVE", "btnSave", "保存"},      {"CANCEL", "btnCancelEdit", "取消"},
                     {"COLORQUERY", "btnColor", "颜色筛选"}, {"CALCULATOR", "btnCalc", "计算器"}};
  auto* bar = NewComponent<TToolBar>(form, "tlbMain");
  bar->SetParent(form);
  bar->SetImages(toolImages);
  bar->SetButtonWidth(25);
  bar->SetButtonHeight(25);
  for (const TTool& t : toolList) {
    TBitmap strip, normal;
    // When the named picture does not load, no image is added and the button takes Count() - 1:
    // the previous button's image, or -1 if no picture has loaded yet.
    if (LoadBmpByName(&strip, t.picture)) {
      normal.CopyPart(strip, 0, 0, 18, 18);
      toolImages->AddMasked(normal, strip.TransparentColor());
    }
    TToolButton* b = NewToolButton(bar, t.name, toolImages->Count() - 1, t.hint);
    // Only the query button drops down, and it reuses the grid's popup menu.
    if (std::strcmp(t.name, "btnQuery") == 0) {
      b->SetStyle(tbsDropDown);
      b->SetDropdownMenu(popup);
    }
    // The match is by exact button name, so only btnSave and btnCancelEdit start disabled.
    if (std::strcmp(t.name, "btnSave") == 0 || std::strcmp(t.name, "btnCancelEdit") == 0) b->SetEnabled(false);
  }
  auto* status = NewComponent<TStatusBar>(form, "sbMain");
  status->SetParent(form);
  // The fourth panel's "1/4" is replaced at the end of BuildGallery by the current record number
  // and the record count.
  NewStatusPanel(status, 45, "浏览");
  NewStatusPanel(status, 280, "就绪：控件一览");
  NewStatusPanel(status, 65, "单据笔数");
  NewStatusPanel(status, 50, "1/4");
  NewStatusPanel(status, 50, "127.0.0.1");

  // Left: the page control with the edits; right: lists and the grid.
  auto* left = NewComponent<TPanel>(form, "pnlLeft");
  // pnlLeft docks left at 420 pixels and pnlRight fills what remains; the splitter sits at 421,
  // just past the left panel's edge.
  left->SetParent(form);
  left->SetWidth(420);
  left->SetAlign(alLeft);
  left->SetBevelOuter(bvNone);
  auto* splitter = NewComponent<TSplitter>(form, "splMain");
  splitter->SetParent(form);
  splitter->SetLeft(421);
  auto* right = NewComponent<TPanel>(form, "pnlRight");
  right->SetParent(form);
  right->SetAlign(alClient);
  right->SetBevelOuter(bvNone);

  auto* pages = NewControl<TExtPageControl>(form, left, "pgHead", 4, 4, 412, 330);
  pages->SetTabWidth(80);
  pages->SetTabHeight(20);
  auto* head = NewComponent<TTabSheet>(form, "tsHead");
  head->SetCaption("详细字段");
  head->SetPageControl(pages);
  auto* udf = NewComponent<TTabSheet>(form, "tsUserFields");
  udf->SetCaption("自定义信息");
  udf->SetPageControl(pages);
  // The user-fields sheet exists but its tab is hidden, so only 详细字段 and 信息浏览 show as tabs.
  udf->SetTabVisible(false);
  auto* browse = NewComponent<TTabSheet>(form, "tsBrowse");
  browse->SetCaption("信息浏览");
  browse->SetPageControl(pages);

  // The framework's edits: a captioned edit with its lookup button, a label
  // on each side of the month, a label attached to the quantity.
  auto* edItem = BindField(NewControl<TKxBtnDBEdit>(form, head, "edItem", 80, 10, 120, 21), data, "ME001");
  edItem->SetLabelCaption("产品品号");
  edItem->SetGlyphIndex(68);
  edItem->SetButtonHint("品号信息查询");
  edItem->SetHint("[F2]品号信息查询 [F11]品号属性查询");
  auto* edName = BindField(NewControl<TDBText>(form, head, "lblItemName", 230, 14, 150, 17), data, "MB002");
  edName->Font()->SetColor(clNavy);
  auto* edMonth = BindField(NewControl<TKxDBEdit>(form, head, "edMonth", 80, 40, 80, 21), data, "ME002");
  edMonth->SetLabelCaption("年月");
  auto* monthNote = NewControl<TDBLabel>(form, head, "lblMonthNote", 0, 0, 60, 17);
  monthNote->SetAutoCaption(false);
  monthNote->SetCaption("（西元年月）");
  monthNote->SetPos(psRight);
  monthNote->SetFocusControl(edMonth);
  auto* edQuantity = BindField(NewControl<TDBEdit>(form, head, "edQuantity", 80, 70, 120, 21), data, "ME003");
  // lblQuantity gets no caption of its own, unlike lblMonthNote, which turns AutoCaption off
  // before it sets one.
  NewControl<TDBLabel>(form, head, "lblQuantity", 0, 0, 60, 17)->SetFocusControl(edQuantity);
  auto* edNote = BindField(NewControl<TDBMemo>(form, head, "edNote", 80, 100, 300, 50), data, "ME030");
  NewLabelFor(edNote, "lblNote", "备注", 10, 60);
  auto* group = NewControl<TGroupBox>(form, head, "gbState", 10, 158, 180, 110, "状态");
  BindField(NewControl<TDBCheckBox>(group, group, "chkClosed", 10, 20, 150, 17, "已结转"), data, "ME010");
  auto* grayed = NewControl<TCheckBox>(group, group, "chkPartly", 10, 42, 150, 17, "部分结转（未定）");
  // Allowing the grayed state lets the box show the third, undetermined state that is set next.
  grayed->SetAllowGrayed(true);
  grayed->SetState(cbGrayed);
  NewControl<TRadioButton>(group, group, "rbMonthly", 10, 64, 70, 17, "月结")->SetChecked(true);
  NewControl<TRadioButton>(group, group, "rbYearly", 90, 64, 70, 17, "年结");
  // Items are the captions and Values are the stored codes, line by line, so choosing 委外 writes
  // "2" into ME009. After the Next near the end of this function the current row is A-1002, whose
  // source is "2", so 委外 shows as chosen.
  auto* rg = NewControl<TDBRadioGroup>(form, head, "rgSource", 200, 158, 180, 110, "来源");
  rg->Items()->SetText("自制\r\n委外\r\n");
  rg->Values()->SetText("1\r\n2\r\n");
  BindField(rg, data, "ME009");
  NewControl<TBevel>(form, head, "bvLine", 10, 274, 370, 2)->SetShape(bsTopLine);
  auto* ok = NewControl<TBitBtn>(form, head, "btnOK", 220, 280, 75, 25);
  // The kind is set first; its caption and glyph are then replaced by the calls that follow.
  ok->SetKind(bkOK);
  ok->SetCaption("确定");
  // The glyph is the green wedge on a magenta ground, 16 x 16, drawn with the same Picture helper.
  TBitmap okGlyph(16, 16, RGB(255, 0, 255));
  Picture(okGlyph, 0, clGreen, 4);
  ok->SetGlyph(&okGlyph);
  // Cancel makes the Esc key press this button.
  NewControl<TButton>(form, head, "btnCancel", 305, 280, 75, 25, "取消")->Cancel = true;
  NewControl<TLabel>(form, left, "lblGauge", 8, 342, 60, 17, "进度");
  NewControl<TGauge>(form, left, "ggProgress", 70, 340, 160, 20)->SetProgress(65);
  NewControl<TProgressBar>(form, left, "pbProgress", 240, 342, 170, 16)->SetPosition(40);
  auto* combo = NewControl<TKxDBComboBox>(form, left, "cbSource", 70, 370, 160, 21);
  combo->SetLabelCaption("来源");
  combo->SetStyle(csDropDownList);
  // Each item carries a tab and then the same code, 1 or 2, that rgSource stores. The combo binds
  // to the same ME009, so both controls show the current record's source.
  combo->SetMapList(true);
  combo->Items()->SetText("自制件\t1\r\n委外件\t2\r\n");
  BindField(combo, data, "ME009");
  auto* list = NewControl<TListBox>(form, left, "lbTables", 8, 400, 130, 110);
  list->Items()->SetText("INVMB 品号\r\nCSTME 月成本\r\nADMNH 颜色\r\nDOCUS 查询方案\r\n");
  list->SetItemIndex(1);
  auto* checks = NewControl<TCheckListBox>(form, left, "clbCosts", 145, 400, 130, 110);
  checks->Items()->SetText("材料\r\n人工\r\n制费\r\n加工\r\n");
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  auto* image = NewControl<TImage>(form, left, "imgShapes", 285, 400, 64, 64);
  // Picture draws only rows 0 to 15, so the four shapes fill the top quarter of this 64 x 64 white
  // bitmap; no magenta ground is used here.
  TBitmap pic(64, 64, clWhite);
  for (int i = 0; i < 4; ++i) Picture(pic, i * 16, colors[i], i);
  image->SetPicture(&pic);
  auto* icons = NewControl<TListView>(form, left, "lvTools", 8, 516, 402, 92);
  icons->SetViewStyle(vsIcon);
  icons->LargeImages = images;
  const char* toolNames[] = {"计算器", "颜色筛选", "附件", "汇出 Excel", "选项"};
  for (int i = 0; i < 5; ++i) icons->AddItem(toolNames[i])->SetImageIndex(i);
  auto* speedA = NewControl<TSpeedButton>(form, left, "sbMonth", 285, 470, 40, 24, "月");
  // Both speed buttons share GroupIndex 1, so pressing one releases the other; 月 starts down.
  speedA->GroupIndex = 1;
  speedA->SetDown(true);
  NewControl<TSpeedButton>(form, left, "sbYear", 328, 470, 40, 24, "年")->GroupIndex = 1;
  auto* disabled = NewControl<TGSpeedButton>(form, left, "sbDisabled", 371, 470, 30, 24);
  disabled->SetGlyphIndex(8);
  disabled->SetEnabled(false);

  // The data grid of the in-memory table, a condition grid and a list view.
  // The browse grid: stripes, empty rows, Booleans as pictures, the cost in boxes.
  auto* grid = NewControl<TFDBGrid>(form, right, "dbgMain", 6, 4, 420, 190);
  grid->CHNCurrencyFields()->SetCurrencyNames("ME020");
  grid->CHNCurrencyFields()->SetEnabled(true);
  grid->SetDataSource(data);
  grid->SetPopupMenu(popup);
  // Only cells that are not highlighted and belong to ME020 with a value above 50000 change. Of
  // the four rows, only A-1002 (96400.0) qualifies, and it gets a light orange ground and maroon
  // text.
  grid->OnCalcCellColors = [](TObject*, TField* f, bool highlight, TFont* font, TColor& background) {
    if (!highlight && f->FieldName() == "ME020" && f->AsFloat() > 50000) {
      background = RGB(255, 236, 200);
      font->SetColor(clMaroon);
    }
  };
  // Moves from record 1 to record 2, so the bound edits show A-1002 and the status panel ends as
  // "2/4" rather than the "1/4" it was created with.
  data->DataSet()->Next();

  auto* cond = NewControl<TStringGrid>(form, right, "sgCondition", 6, 200, 420, 110);
  cond->SetColCount(4);
  cond->SetRowCount(4);
  cond->SetFixedCols(0);
  // goEditing is added to the grid's existing options instead of replacing them.
  cond->SetOptions(cond->Options() + TGridOptions{goEditing});
  const char* condTitles[] = {"字段", "条件", "值", "含"};
  const int condWidths[] = {110, 60, 170, 50};
  for (int c = 0; c < 4; ++c) {
    cond->SetCells(c, 0, condTitles[c]);
    cond->SetColWidths(c, condWidths[c]);
  }
  // Column 1 is edited through a pick list of operators and column 3 as a check box, while cell
  // (2, 2), the value of the 年月 row, gets the same month mask as ME002.
  TCellEditor pick;
  pick.Kind = ekPickList;
  pick.PickList = {"=", "<>", ">", "<", "like"};
  cond->SetColEditor(1, pick);
  TCellEditor mark;
  mark.Kind = ekCheckBox;
  cond->SetColEditor(3, mark);
  TCellEditor date;
  date.Kind = ekMask;
  date.Mask = "0000/00;0;_";
  cond->SetCellEditor(2, 2, date);
  // These fill rows 1 to 3 below the title row; column 3 holds "1" or "0" for the check-box
  // editor.
  cond->SetRows(1, {"品号", "like", "A-%", "1"});
  cond->SetRows(2, {"年月", ">", "202401", "1"});
  cond->SetRows(3, {"生产数量", "<>", "0", "0"});

  auto* view = NewControl<TListView>(form, right, "lvSchemes", 6, 316, 420, 110);
  view->SetViewStyle(vsReport);
  view->SmallImages = images;
  view->AddColumn("方案名称", 150);
  view->AddColumn("建立者", 80);
  view->AddColumn("日期", 90);
  const char* schemes[][3] = {{"本月新增品号", "KX", "2024/01/31"},
                              {"委外加工成本", "KX", "2024/02/15"},
                              {"高成本品号", "ADMIN", "2024/02/20"}};
  for (int i = 0; i < 3; ++i) {
    TListItem* item = view->AddItem(schemes[i][0]);
    item->SubItems()->Add(schemes[i][1]);
    item->SubItems()->Add(schemes[i][2]);
    // Image index i takes the first three pictures of ilTools.
    item->SetImageIndex(i);
  }
  view->Items(0)->SetSelected(true);

  auto* note = NewControl<TPanel>(form, right, "pnlNote", 6, 432, 420, 40, "面板：月结 2024/02 后成本不可修改");
  note->SetBevelOuter(bvLowered);
  const char* keys = "F2 查询 · F5 新增 · Ctrl+Tab 切换页 · Enter 下一栏位";
  auto* hint = NewControl<TLabel>(form, right, "lblKeys", 6, 480, 420, 17, keys);
  hint->Font()->SetColor(clGray);
  auto* hintWindow = NewComponent<THintWindow>(form, "hwItem");
  hintWindow->SetParent(right);
  // The hint window is shown at a fixed place inside pnlRight with a fixed text, not in answer to
  // the mouse.
  hintWindow->ActivateHint(Bounds(6, 505, 190, 20), "[F2]品号信息查询");

  form->SetActiveControl(edItem);
  // Panel index 3 is the fourth panel; after the Next above, RecNo is 2 and RecordCount is 4,
  // which gives "2/4".
  status->Panels(3)->SetText(std::to_string(data->DataSet()->RecNo()) + "/" +
                             std::to_string(data->DataSet()->RecordCount()));
  return form;
}

}  // namespace

// Arguments are read before Qt starts. --screenshot needs a file name after it and is otherwise
// ignored, --help prints the usage and exits 0, and anything else is ignored.
int main(int argc, char** argv) {
  const char* screenshot = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: pmv21-gallery [--screenshot FILE]\n");
      return 0;
    }
  }
  // The inner block ends before app does, so the form and the widget set are freed while the Qt
  // application still exists.
  QApplication app(argc, argv);
  int result = 0;
  {
    TQtWidgetSet widgets;
    Application->Title = "pmv21-gallery";
    TForm* form = nullptr;
    try {
      form = BuildGallery();
      Application->MainForm = form;
      form->Show();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pmv21-gallery: %s\n", e.what());
      // Returning here still runs the destructors of the widget set and the application.
      return 1;
    }
    if (screenshot) {
      // Pending events are handled first so the shown form is laid out before it is grabbed.
      ProcessQtEvents();
      if (!GrabFormToPng(form, screenshot)) {
        std::fprintf(stderr, "pmv21-gallery: cannot write %s\n", screenshot);
        result = 1;
      }
    } else {
      // Closing the last window ends exec, and the value exec returns becomes the exit code.
      QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
      result = app.exec();
    }
    // The form is freed on both paths, because BuildGallery gave it no owner.
    form->Free();
  }
  return result;
}
