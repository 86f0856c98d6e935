// pmv21-gallery: every control of the control model on one form, rendered
// by the Qt widgetset. For developers: look at a control, try its keys.
//
//   pmv21-gallery                      shows the form
//   pmv21-gallery --screenshot FILE    saves the form as a PNG and exits
//                                      (QT_QPA_PLATFORM=offscreen works)

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt6/QtWidgetSet.h"

namespace {

// A small in-memory table of cost records shown by the grid.
struct TCostRow {
  const char* item;
  const char* name;
  const char* month;
  double quantity;
  double cost;
  const char* source;
  bool closed;
  const char* note;
};
const TCostRow kRows[] = {
    {"A-1001", "铝合金外壳", "202401", 1200, 35680.5, "1", true, "月结后不可再修改。"},
    {"A-1002", "控制电路板", "202401", 800, 96400.0, "2", false, "委外加工，含运费。"},
    {"B-2001", "包装纸箱", "202402", 5000, 4250.75, "1", false, ""},
    {"C-3001", "不锈钢螺丝", "202402", 20000, 1800.0, "2", false, "Imported parts."},
};

template <class F>
F* AddField(TClientDataSet* cds, const char* name, const char* label, int size, int width) {
  F* f = new F(cds->Owner());
  f->SetFieldName(name);
  f->SetDisplayLabel(label);
  if (size) f->SetSize(size);
  f->SetDisplayWidth(width);
  f->SetDataSet(cds);
  return f;
}

// The cost records in a client dataset held in memory.
TDataSource* MakeData(TComponent* owner) {
  auto* cds = new TClientDataSet(owner);
  cds->SetName("cdsMain");
  auto* item = AddField<TStringField>(cds, "ME001", "品号", 10, 8);
  auto* name = AddField<TStringField>(cds, "MB002", "品名", 30, 10);
  auto* month = AddField<TStringField>(cds, "ME002", "年月", 6, 6);
  month->SetEditMask("0000/00;0;_");
  auto* qty = AddField<TFloatField>(cds, "ME003", "生产数量", 0, 8);
  qty->SetDisplayFormat("#,##0");
  qty->SetAlignment(taRightJustify);
  auto* cost = AddField<TFloatField>(cds, "ME020", "成本", 0, 10);
  cost->SetDisplayFormat("#,##0.00");
  cost->SetAlignment(taRightJustify);
  auto* source = AddField<TStringField>(cds, "ME009", "来源", 1, 4);
  source->SetVisible(false);
  auto* closed = AddField<TBooleanField>(cds, "ME010", "结转", 0, 4);
  closed->SetVisible(false);
  auto* note = AddField<TStringField>(cds, "ME030", "备注", 60, 20);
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
  cds->First();
  auto* ds = new TDataSource(owner);
  ds->SetName("dsMain");
  ds->SetDataSet(cds);
  return ds;
}

template <class T>
T* Bind(T* control, TDataSource* source, const char* field) {
  control->SetDataSource(source);
  control->SetDataField(field);
  return control;
}

// A 16 x 16 picture: a coloured shape on a magenta (transparent) ground.
void Picture(TBitmap& b, int x, TColor color, int kind) {
  for (int y = 0; y < 16; ++y)
    for (int i = 0; i < 16; ++i) {
      bool on = false;
      switch (kind) {
        case 0: on = i >= 3 && i <= 12 && y >= 3 && y <= 12; break;                 // square
        case 1: on = (i - 8) * (i - 8) + (y - 8) * (y - 8) <= 30; break;           // disc
        case 2: on = std::abs(i - 8) + std::abs(y - 8) <= 6; break;                // diamond
        case 3: on = (i >= 7 && i <= 9) || (y >= 7 && y <= 9); break;             // plus
        default: on = y >= 12 - i / 2 && y <= 12; break;                           // wedge
      }
      if (on) b.SetPixel(x + i, y, color);
    }
}

template <class T>
T* Put(TComponent* owner, TWinControl* parent, int left, int top, int width, int height) {
  T* c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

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
  for (int i = 0; i < 5; ++i) Picture(strip, i * 16, colors[i], i);
  auto* images = new TImageList(form);
  images->Add(strip);

  // Menus.
  auto* menu = new TMainMenu(form);
  TMenuItem* dataMenu = NewItem(form, "资料(&D)");
  menu->Items()->Add(dataMenu);
  dataMenu->Add(NewItem(form, "新增(&A)", ShortCut(VK_F5, {})));
  dataMenu->Add(NewItem(form, "查询(&Q)", ShortCut(VK_F6, {})));
  dataMenu->Add(NewLine(form));
  dataMenu->Add(NewItem(form, "第一个(&F)", ShortCut('H', {ssCtrl})));
  TMenuItem* tools = NewItem(form, "功能(&F)");
  menu->Items()->Add(tools);
  TMenuItem* toolbarItem = NewItem(form, "工具栏(&S)", ShortCut('S', {ssCtrl}));
  toolbarItem->SetChecked(true);
  toolbarItem->AutoCheck = true;
  tools->Add(toolbarItem);
  menu->Items()->Add(NewItem(form, "退出(&X)"));
  form->SetMenu(menu);
  auto* popup = new TPopupMenu(form);
  popup->Items()->Add(NewItem(form, "全选"));
  popup->Items()->Add(NewItem(form, "全不选"));

  // Toolbar and status bar.
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  bar->SetImages(images);
  bar->SetButtonWidth(25);
  bar->SetButtonHeight(25);
  const char* hints[] = {"新增", "查询", "更改", "删除", "打印"};
  for (int i = 0; i < 5; ++i) {
    auto* b = new TToolButton(form);
    b->SetLeft(1000 + i);
    b->SetParent(bar);
    b->SetImageIndex(i);
    b->SetHint(hints[i]);
    if (i == 1) {
      b->SetStyle(tbsDropDown);
      b->SetDropdownMenu(popup);
    }
  }
  auto* status = new TStatusBar(form);
  status->SetParent(form);
  const char* panelTexts[] = {"浏览", "就绪：控件一览", "单据笔数", "1/4", "127.0.0.1"};
  const int widths[] = {45, 280, 65, 50, 50};
  for (int i = 0; i < 5; ++i) {
    TStatusPanel* p = status->AddPanel();
    p->SetWidth(widths[i]);
    p->SetText(panelTexts[i]);
  }

  // Left: the page control with the edits; right: lists and the grid.
  auto* left = new TPanel(form);
  left->SetParent(form);
  left->SetWidth(420);
  left->SetAlign(alLeft);
  left->SetBevelOuter(bvNone);
  auto* splitter = new TSplitter(form);
  splitter->SetParent(form);
  splitter->SetLeft(421);
  auto* right = new TPanel(form);
  right->SetParent(form);
  right->SetAlign(alClient);
  right->SetBevelOuter(bvNone);

  auto* pages = new TPageControl(form);
  pages->SetParent(left);
  pages->SetBounds(4, 4, 412, 330);
  pages->SetTabWidth(80);
  pages->SetTabHeight(20);
  auto* head = new TTabSheet(form);
  head->SetCaption("详细字段");
  head->SetPageControl(pages);
  auto* udf = new TTabSheet(form);
  udf->SetCaption("自定义信息");
  udf->SetPageControl(pages);
  udf->SetTabVisible(false);
  auto* browse = new TTabSheet(form);
  browse->SetCaption("信息浏览");
  browse->SetPageControl(pages);

  const char* labels[] = {"产品品号", "年月", "生产数量", "备注"};
  for (int i = 0; i < 4; ++i) {
    auto* l = Put<TLabel>(form, head, 10, 14 + i * 30, 60, 17);
    l->SetCaption(labels[i]);
  }
  auto* edItem = Bind(Put<TDBEdit>(form, head, 80, 10, 120, 21), data, "ME001");
  edItem->SetHint("[F2]品号信息查询 [F11]品号属性查询");
  auto* f2 = Put<TSpeedButton>(form, head, 202, 10, 21, 21);
  TBitmap glyph(16, 16, RGB(255, 0, 255));
  Picture(glyph, 0, clNavy, 1);
  f2->SetGlyph(&glyph);
  f2->SetFlat(true);
  f2->SetHint("品号信息查询");
  auto* edName = Bind(Put<TDBText>(form, head, 230, 14, 150, 17), data, "MB002");
  edName->Font()->SetColor(clNavy);
  Bind(Put<TDBEdit>(form, head, 80, 40, 80, 21), data, "ME002");
  Bind(Put<TDBEdit>(form, head, 80, 70, 120, 21), data, "ME003");
  Bind(Put<TDBMemo>(form, head, 80, 100, 300, 50), data, "ME030");
  auto* group = Put<TGroupBox>(form, head, 10, 158, 180, 110);
  group->SetCaption("状态");
  auto* check = Bind(Put<TDBCheckBox>(group, group, 10, 20, 150, 17), data, "ME010");
  check->SetCaption("已结转");
  auto* grayed = Put<TCheckBox>(group, group, 10, 42, 150, 17);
  grayed->SetCaption("部分结转（未定）");
  grayed->SetAllowGrayed(true);
  grayed->SetState(cbGrayed);
  auto* radio1 = Put<TRadioButton>(group, group, 10, 64, 70, 17);
  radio1->SetCaption("月结");
  radio1->SetChecked(true);
  auto* radio2 = Put<TRadioButton>(group, group, 90, 64, 70, 17);
  radio2->SetCaption("年结");
  auto* rg = Put<TDBRadioGroup>(form, head, 200, 158, 180, 110);
  rg->SetCaption("来源");
  rg->Items()->SetText("自制\r\n委外\r\n");
  rg->Values()->SetText("1\r\n2\r\n");
  Bind(rg, data, "ME009");
  auto* bevel = Put<TBevel>(form, head, 10, 274, 370, 2);
  bevel->SetShape(bsTopLine);
  auto* ok = Put<TBitBtn>(form, head, 220, 280, 75, 25);
  ok->SetKind(bkOK);
  ok->SetCaption("确定");
  TBitmap okGlyph(16, 16, RGB(255, 0, 255));
  Picture(okGlyph, 0, clGreen, 4);
  ok->SetGlyph(&okGlyph);
  auto* cancel = Put<TButton>(form, head, 305, 280, 75, 25);
  cancel->SetCaption("取消");
  cancel->Cancel = true;
  auto* gaugeLabel = Put<TLabel>(form, left, 8, 342, 60, 17);
  gaugeLabel->SetCaption("进度");
  auto* gauge = Put<TGauge>(form, left, 70, 340, 160, 20);
  gauge->SetProgress(65);
  auto* progress = Put<TProgressBar>(form, left, 240, 342, 170, 16);
  progress->SetPosition(40);
  auto* combo = Put<TDBComboBox>(form, left, 70, 370, 160, 21);
  combo->SetStyle(csDropDownList);
  combo->SetMapList(true);
  combo->Items()->SetText("自制件\t1\r\n委外件\t2\r\n");
  Bind(combo, data, "ME009");
  auto* comboLabel = Put<TLabel>(form, left, 8, 373, 60, 17);
  comboLabel->SetCaption("来源");
  auto* list = Put<TListBox>(form, left, 8, 400, 130, 110);
  list->Items()->SetText("INVMB 品号\r\nCSTME 月成本\r\nADMNH 颜色\r\nDOCUS 查询方案\r\n");
  list->SetItemIndex(1);
  auto* checks = Put<TCheckListBox>(form, left, 145, 400, 130, 110);
  checks->Items()->SetText("材料\r\n人工\r\n制费\r\n加工\r\n");
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  auto* image = Put<TImage>(form, left, 285, 400, 64, 64);
  TBitmap pic(64, 64, clWhite);
  for (int i = 0; i < 4; ++i) Picture(pic, i * 16, colors[i], i);
  image->SetPicture(&pic);
  auto* icons = Put<TListView>(form, left, 8, 516, 402, 92);
  icons->SetViewStyle(vsIcon);
  icons->LargeImages = images;
  const char* toolNames[] = {"计算器", "颜色筛选", "附件", "汇出 Excel", "选项"};
  for (int i = 0; i < 5; ++i) icons->AddItem(toolNames[i])->SetImageIndex(i);
  auto* speedA = Put<TSpeedButton>(form, left, 285, 470, 40, 24);
  speedA->SetCaption("月");
  speedA->GroupIndex = 1;
  speedA->SetDown(true);
  auto* speedB = Put<TSpeedButton>(form, left, 328, 470, 40, 24);
  speedB->SetCaption("年");
  speedB->GroupIndex = 1;
  auto* disabled = Put<TSpeedButton>(form, left, 371, 470, 30, 24);
  disabled->SetGlyph(&glyph);
  disabled->SetEnabled(false);

  // The data grid of the in-memory table, a condition grid and a list view.
  auto* grid = Put<TDBGrid>(form, right, 6, 4, 420, 150);
  grid->SetDataSource(data);
  grid->SetPopupMenu(popup);
  grid->OnCalcCellColors = [](TObject*, TField* f, bool highlight, TFont* font, TColor& background) {
    if (!highlight && f->FieldName() == "ME020" && f->AsFloat() > 50000) {
      background = RGB(255, 236, 200);
      font->SetColor(clMaroon);
    }
  };
  data->DataSet()->Next();

  auto* cond = Put<TStringGrid>(form, right, 6, 160, 420, 110);
  cond->SetColCount(4);
  cond->SetRowCount(4);
  cond->SetFixedCols(0);
  cond->SetOptions(cond->Options() + TGridOptions{goEditing});
  const char* condTitles[] = {"字段", "条件", "值", "含"};
  const int condWidths[] = {110, 60, 170, 50};
  for (int c = 0; c < 4; ++c) {
    cond->SetCells(c, 0, condTitles[c]);
    cond->SetColWidths(c, condWidths[c]);
  }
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
  cond->SetRows(1, {"品号", "like", "A-%", "1"});
  cond->SetRows(2, {"年月", ">", "202401", "1"});
  cond->SetRows(3, {"生产数量", "<>", "0", "0"});

  auto* view = Put<TListView>(form, right, 6, 276, 420, 150);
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
    item->SetImageIndex(i);
  }
  view->Items(0)->SetSelected(true);

  auto* note = Put<TPanel>(form, right, 6, 432, 420, 40);
  note->SetCaption("面板：月结 2024/02 后成本不可修改");
  note->SetBevelOuter(bvLowered);
  auto* hint = Put<TLabel>(form, right, 6, 480, 420, 17);
  hint->SetCaption("F2 查询 · F5 新增 · Ctrl+Tab 切换页 · Enter 下一栏位");
  hint->Font()->SetColor(clGray);
  auto* hintWindow = new THintWindow(form);
  hintWindow->SetParent(right);
  hintWindow->ActivateHint(Bounds(6, 505, 190, 20), "[F2]品号信息查询");

  form->SetActiveControl(edItem);
  status->Panels(3)->SetText(std::to_string(data->DataSet()->RecNo()) + "/" +
                             std::to_string(data->DataSet()->RecordCount()));
  return form;
}

}  // namespace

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
      return 1;
    }
    if (screenshot) {
      ProcessQtEvents();
      if (!GrabFormToPng(form, screenshot)) {
        std::fprintf(stderr, "pmv21-gallery: cannot write %s\n", screenshot);
        result = 1;
      }
    } else {
      QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
      result = app.exec();
    }
    form->Free();
  }
  return result;
}
