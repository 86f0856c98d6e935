// The single-table window's result grid over an in-memory server: sorting
// by title clicks, key and link columns, following a link, the calculator,
// and the colour conditions (cells, controls, menu, filter and failures).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "framework/SingleCD.h"
#include "framework/SingleCF.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "query/KxColorQBE.h"
#include "query/libColormanage.h"
#include "support/ScriptedHost.h"
#include "WindowTestSupport.h"

// The cost fields declared as a program declares them, with a calculated
// note that no title click may sort.
class TGridTestDm : public TdmSingle {
  PMV21_CLASS(TGridTestDm, TdmSingle)
 public:
  // The fields are declared in the constructor, before the window opens the data. They include
  // CREATOR and USR_GROUP, which the link and combo tests use, and the calculated ME003C.
  explicit TGridTestDm(TComponent* owner) : TdmSingle(owner) {
    cdsMain()->SetProviderName("pvdMain");
    NewField<TStringField>(cdsMain(), "ME001", "品号", 20)->SetName("cdsMainME001");
    NewField<TStringField>(cdsMain(), "ME002", "年月", 6)->SetName("cdsMainME002");
    NewField<TFloatField>(cdsMain(), "ME003", "数量")->SetName("cdsMainME003");
    NewField<TStringField>(cdsMain(), "CREATOR", "CREATOR", 10)->SetName("cdsMainCREATOR");
    NewField<TStringField>(cdsMain(), "USR_GROUP", "USR_GROUP", 10)->SetName("cdsMainUSR_GROUP");
    NewField<TStringField>(cdsMain(), "FLAG", "FLAG", 4)->SetName("cdsMainFLAG");
    auto* note = NewField<TStringField>(cdsMain(), "ME003C", "说明", 10);
    note->SetName("cdsMainME003C");
    note->SetFieldKind(fkCalculated);
  }
};
PMV21_PUBLISHED(TGridTestDm) {}

class TGridTestWindow : public TfrmSingle {
  PMV21_CLASS(TGridTestWindow, TfrmSingle)
 public:
  explicit TGridTestWindow(TComponent* owner) : TfrmSingle(owner) {}
  void FormCreate(TObject* sender) override {
    // The base FormCreate runs first, then CreateDataModule, so Dm() and dsMain exist before the
    // controls are placed. item and quantity are bound to fields; note and combo are left unbound.
    TfrmSingle::FormCreate(sender);
    CreateDataModule();
    TDataSource* source = Dm()->dsMain();
    item = BindField(NewControl<TDBEdit>(this, tbsHead1(), "edItem", 80, 10, 120, 21), source, "ME001");
    quantity = BindField(NewControl<TDBEdit>(this, tbsHead1(), "edQuantity", 80, 40, 120, 21), source, "ME003");
    note = NewControl<TEdit>(this, tbsHead1(), "edNote", 80, 70, 120, 21);
    combo = NewControl<TComboBox>(this, tbsHead1(), "cbKind", 80, 100, 120, 21);
  }
  // CreateDataModule builds this class, which is what makes the static_cast in Dm() hold.
  TClass DataModuleClass() override { return TGridTestDm::StaticClass(); }
  TGridTestDm* Dm() const { return static_cast<TGridTestDm*>(DataModule()); }
  bool HasReport() const override { return report; }
  // A non-empty codePage answers for both the UI and the system code page. The required-combo test
  // switches it between 936 and 950.
  std::string BrokerUICodePage() const override { return codePage.empty() ? TfrmSingle::BrokerUICodePage() : codePage; }
  std::string BrokerSystemCodePage() const override {
    return codePage.empty() ? TfrmSingle::BrokerSystemCodePage() : codePage;
  }
  // Read through HasReport. The batch commands also need miDirectPrint and btnPrint to be enabled.
  bool report = false;
  std::string codePage;  // both code pages; empty: the converter's
  TDBEdit *item = nullptr, *quantity = nullptr;
  TEdit* note = nullptr;
  TComboBox* combo = nullptr;
};
PMV21_PUBLISHED(TGridTestWindow) {}

namespace {

constexpr const char* kFullPower = ",N,N,YYYYYYYYYYYY";

// Two conditions on the grid, one on the quantity edit, one disabled
// component and one for a control the window does not have.
constexpr const char* kColorXml = R"(<root><colormanager><head>
  <component name="gdHead" enable="Y">
    <condition value="ME003 &gt; 3" colorx="255" bkcolor="65535" msg="Large"/>
    <condition value="ME001 = 'I1000'" colorx="0" bkcolor="16777215"/>
  </component>
  <component name="edQuantity" enable="Y"><condition value="ME003 &gt; 3" colorx="255" bkcolor="65535"/></component>
  <component name="edItem" enable="N"><condition value="1=1" colorx="1" bkcolor="1"/></component>
  <component name="edMissing" enable="Y"><condition value="1=1" colorx="1" bkcolor="1"/></component>
</head><body><component name="ME003" enable="Y"><condition value="1=1" colorx="1" bkcolor="2"/></component></body>
</colormanager></root>)";

class GridWindowTest : public window_test::WindowTestBase<TGridTestWindow> {
 public:
  void SetUp() override {
    WindowTestBase::SetUp();
    // The window is created without an owner. Connect ties the module, the scripted host and the
    // in-memory provider together with rows_ records.
    window_ = CreateForm<TGridTestWindow>(nullptr);
    dm_ = window_->Dm();
    window_test::Connect(window_, dm_, scripted_, memory_, rows_);
    window_->Broker()->SetF2WindowObject(scripted_.lookupVar);
    // "SimpleSql" answers by the table the statement reads.
    scripted_.counter->On("GETCOUNTER", [this](VarArgs& a) {
      const std::string method = VarToStr(a[0].Get());
      const Variant params = a[1].Get();
      if (method != "SimpleSql") return Variant();
      // The statement is read at the array's lower bound and recorded in sqls_. ADMNH gets the
      // colour XML as a one-cell result, ADMMR the link rows and ATTACH the attachment keys.
      // Anything else gets an empty Variant.
      const std::string sql = VarToStr(params.At(params.LowBound()));
      sqls_.push_back(sql);
      if (sql.find("ADMNH") != std::string::npos) return Variant::ArrayOf({Variant::ArrayOf({Variant(colorXml_)})});
      if (sql.find("ADMMR") != std::string::npos) return linkRows_(sql);
      if (sql.find("ATTACH") != std::string::npos) return attachRows_;
      return Variant();
    });
  }
  void Open() {
    // The steps run in this order: rights, data, Browse mode, a record-changed refresh of the
    // commands, and only then the grid's source and showing the window.
    window_->BuildRights(kFullPower, "", "");
    ASSERT_TRUE(dm_->OpenMainData());
    window_->SetMode(0);
    window_->RecordChanged(Cds());
    window_->gdHead()->SetDataSource(dm_->dsMain());
    window_->Show();
  }
  TClientDataSet* Cds() const { return dm_->cdsMain(); }
  TFDBGrid* Grid() const { return window_->gdHead(); }
  // Converts the column's index into the grid's own column number, which ClickCell, CellRect and
  // CellHint take. Returns -1 when no column shows the field.
  int ColOf(const std::string& field) const {
    for (int c = 0; c < Grid()->ColumnCount(); ++c)
      if (Grid()->Columns(c)->FieldName == field) return Grid()->GridColOf(c);
    return -1;
  }
  // The font and background of a grid cell as the grid paints it.
  struct Look {
    TColor color;
    TFontStyles style;
    TColor background;
  };
  // Row 0 is the title row. Data row n paints record n, because all rows_ records fit.
  Look CellLook(const std::string& field, int row) const {
    TFont font;
    TColor background = clNone;
    Grid()->CellParams(ColOf(field), row, font, background);
    return {font.Color(), font.Style(), background};
  }
  // A colour dataset with an info text per record: I1002 yellow on red, bold.
  void AddColorRows(const std::string& info) {
    // The colour provider's columns are named after the controls gdHead and edQuantity, and both
    // hold the info text. Its one row is keyed I1002/202501, the third record.
    memory_->AddProvider("pvdColor",
                         {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
                          PacketField("gdHead", ftString, 200), PacketField("edQuantity", ftString, 200)},
                         {Variant::ArrayOf({Variant("I1002"), Variant("202501"), Variant(info), Variant(info)})});
  }

  test_support::ScriptedHost scripted_;
  std::shared_ptr<TMemoryProviderServer> memory_ = std::make_shared<TMemoryProviderServer>();
  TGridTestDm* dm_ = nullptr;
  // Subclasses change this in their constructors, which run before SetUp uses it.
  int rows_ = 5;
  std::string colorXml_ = kColorXml;
  std::vector<std::string> sqls_;
  std::function<Variant(const std::string&)> linkRows_ = [](const std::string&) { return Variant(); };
  Variant attachRows_;
  // Printing as a window with a report allows it: the batch commands and
  // the multi-select column follow.
  void AllowPrinting() {
    // report and miDirectPrint are set first. RecordChanged then refreshes the commands, so the
    // batch menu can bring in the multi-select column.
    window_->report = true;
    dynamic_cast<TMenuItem*>(window_->FindComponent("miDirectPrint"))->SetEnabled(true);
    window_->RecordChanged(Cds());
  }
  bool Enabled(const char* name) const { return dynamic_cast<TMenuItem*>(window_->FindComponent(name))->Enabled(); }
};

// ---- Sorting ----------------------------------------------------------------------------

TEST_F(GridWindowTest, TitleClicksSortAscendingDescendingAndAscendingAgain) {
  Open();
  dm_->SetDefaultOrder("ME001");
  AllowPrinting();  // the MultiSelected column shows
  // Image 0 marks ascending, 1 descending and -1 no arrow. ME003 alternates between 0 and 6 first.
  // Clicks on ME003C and MultiSelected leave both the order and the arrows alone. The first ME001
  // click sorts ascending again.
  struct Click {
    const char* field;
    const char* first;  // ME003 of the first record afterwards
    int image;          // the clicked title's sort arrow
  } clicks[] = {
      {"ME003", "0", 0},    {"ME003", "6", 1},  {"ME003", "0", 0},
      {"ME003C", "0", -1},  // a calculated column does not sort
      {"MultiSelected", "0", -1},
      {"ME001", "0", 0},    {"ME001", "6", 1},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.field);
    ASSERT_GE(ColOf(click.field), 0);
    Grid()->ClickCell(ColOf(click.field), 0);
    Cds()->First();
    EXPECT_EQ(Cds()->FieldByName("ME003")->AsString(), click.first);
    EXPECT_EQ(Grid()->TitleImageOf(ColOf(click.field)), click.image);
  }
  // Sorting by ME001 moved the arrow off ME003.
  EXPECT_EQ(Grid()->TitleImageOf(ColOf("ME003")), -1) << "only the sort column has an arrow";
}

// 45 records, 20 a packet.
class GridPacketsTest : public GridWindowTest {
 public:
  // With packets of 20, 25 of the 45 records are still unfetched after Open.
  GridPacketsTest() { rows_ = 45; }
};

TEST_F(GridPacketsTest, TheSortHoldsForTheRecordsOfLaterPackets) {
  Open();
  ASSERT_EQ(Cds()->RecordCount(), 20);
  // Two clicks leave ME003 sorted descending.
  Grid()->ClickCell(ColOf("ME003"), 0);
  Grid()->ClickCell(ColOf("ME003"), 0);
  dm_->FetchAll(Cds());  // the other packets come in
  ASSERT_EQ(Cds()->RecordCount(), 45);
  // Starting above any quantity, each record must be no larger than the one before. That holds
  // only if rows fetched after the clicks take the same order.
  double previous = 1e9;
  for (Cds()->First(); !Cds()->Eof(); Cds()->Next()) {
    EXPECT_LE(Cds()->FieldByName("ME003")->AsFloat(), previous);
    previous = Cds()->FieldByName("ME003")->AsFloat();
  }
  EXPECT_EQ(Grid()->TitleImageOf(ColOf("ME003")), 1);
}

TEST_F(GridWindowTest, AClickOnATitleWhileEditingSortsNothing) {
  Open();
  // EditRecord enters editing, so the title click must leave SortField null. Cancelling and
  // SetMode(0) return to Browse mode.
  ASSERT_TRUE(window_->EditRecord());
  Grid()->ClickCell(ColOf("ME003"), 0);
  EXPECT_EQ(dm_->SortField(), nullptr);
  Cds()->Cancel();
  window_->SetMode(0);
}

// ---- Key and link columns ------------------------------------------------------------------

TEST_F(GridWindowTest, KeyTitlesAndLinkCellsHaveTheirColoursInBrowseModeOnly) {
  // The first row repeats ME001, so it is listed once. The second names me002, which
  // IsLinkField("ME002") still finds, while ME00 is not a whole name and is refused.
  linkRows_ = [](const std::string&) {
    return Variant::ArrayOf({Variant::ArrayOf({Variant("ME001"), Variant("ME001")}),
                             Variant::ArrayOf({Variant("ME001"), Variant("me002")})});
  };
  Open();
  window_->LoadLinkFields();
  EXPECT_EQ(window_->LinkFields(), "ME001\x03me002") << "each name once";
  EXPECT_TRUE(window_->IsLinkField("ME002"));
  EXPECT_FALSE(window_->IsLinkField("ME00"));

  // The title of the key column ME001 paints RGB(0,200,200), while ME003's title does not.
  EXPECT_EQ(CellLook("ME001", 0).color, RGB(0, 200, 200)) << "a key title";
  EXPECT_NE(CellLook("ME003", 0).color, RGB(0, 200, 200));
  // Moving to the last record keeps painted row 1 from being the current record.
  Cds()->Last();
  const Look link = CellLook("ME001", 1);
  EXPECT_EQ(link.color, RGB(0, 0, 255));
  EXPECT_TRUE(link.style.Contains(fsUnderline));
  const Look plain = CellLook("ME003", 1);
  EXPECT_EQ(plain.color, clBlack);
  EXPECT_FALSE(plain.style.Contains(fsUnderline));

  // While editing, the link cell loses its underline.
  ASSERT_TRUE(window_->EditRecord());
  EXPECT_FALSE(CellLook("ME001", 1).style.Contains(fsUnderline)) << "no links while editing";
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST(LinkConditionTest, TheTargetConditionFollowsTheShapeOfTheLink) {
  struct Case {
    const char* what;
    TLinkDefinition link;
    // Each link is written as its eight strings: the second and third are the record's fields, the
    // fifth and sixth the target columns, and the seventh the separator.
    const char* a;
    const char* b;
    int sqlType;
    const char* condition;
  } cases[] = {
      {"one field to one column", {"", "ME001", "ME001", "INVI02", "MB001", "MB001", "", ""}, "I1", "", 0,
       "MB001='I1'"},
      {"a blank value gives nothing", {"", "ME001", "ME001", "INVI02", "MB001", "MB001", "", ""}, "  ", "", 0, ""},
      {"quotes are doubled", {"", "ME001", "ME001", "INVI02", "MB001", "MB001", "", ""}, "O'Neil", "", 0,
       "MB001='O''Neil'"},
      {"two fields to two columns", {"", "ME001", "ME002", "P", "A1", "A2", "", ""}, "I1", "202501", 0,
       "A1='I1' and A2='202501'"},
      {"two fields to two columns, both blank", {"", "ME001", "ME002", "P", "A1", "A2", "", ""}, "", " ", 0, ""},
      {"two fields joined in one column", {"", "ME001", "ME002", "P", "A1", "A1", "-", ""}, "I1", "202501", 1,
       "A1='I1-202501'"},
      {"one field split into two columns, SQL type 0", {"", "ME001", "ME001", "P", "A1", "A2", "-", ""},
       "AB-CDE", "", 0, "SUBSTRING(A1,1,2)+'-'+SUBSTRING(A2,1,3)='AB-CDE'"},
      {"one field split into two columns, SQL type 1", {"", "ME001", "ME001", "P", "A1", "A2", "-", ""},
       "AB-CDE", "", 1, "A1||'-'||A2='AB-CDE'"},
      {"one field to two columns without a separator, SQL type 1",
       {"", "ME001", "ME001", "P", "A1", "A2", "", ""}, "1234567890123456789", "", 1,
       "A1||A2='123456789012345'"},
      {"one field to two columns without a separator, SQL type 0",
       {"", "ME001", "ME001", "P", "A1", "A2", "", ""}, "12", "", 0, "A1+A2='12'"},
  };
  // For example, "AB-CDE" split at '-' gives SUBSTRING(A1,1,2) for AB and SUBSTRING(A2,1,3) for
  // CDE. In the SQL type 1 case without a separator, the 19 digits are cut to the first 15.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TfrmSingle::LinkCondition(c.link, c.a, c.b, c.sqlType), c.condition);
  }
}

TEST_F(GridWindowTest, CtrlClickOnALinkCellStartsTheLinkedProgramWithTheRecordsCondition) {
  // The first row names a selector: the row whose MR010 is the record's
  // month is taken; the row without a value is passed over.
  linkRows_ = [](const std::string& sql) {
    // A statement naming MR004,MR005 without SELECT * asks for the link field list and gets ME001
    // twice. Every other statement gets the definition rows.
    if (sql.find("MR004,MR005") != std::string::npos && sql.find("SELECT *") == std::string::npos)
      return Variant::ArrayOf({Variant::ArrayOf({Variant("ME001"), Variant("ME001")})});
    // In each row the ninth element is the selector value compared with ME002, and the fifth is
    // the program started.
    auto row = [](const char* selectorValue, const char* program) {
      return Variant::ArrayOf({Variant("01"), Variant("ME002"), Variant("ME001"), Variant("ME001"),
                               Variant(program), Variant("MB001"), Variant("MB001"), Variant(""),
                               Variant(selectorValue), Variant(1)});
    };
    // Record 1 is I1000 in 202501, so only the INVI02 row matches. WRONG has no value and OLDER
    // another month.
    return Variant::ArrayOf({row("", "WRONG"), row("202412", "OLDER"), row("202501", "INVI02")});
  };
  scripted_.host->Answer("ExecWork", Variant(0));
  Open();
  window_->LoadLinkFields();
  Cds()->First();
  // Ctrl on ME003 starts nothing, and neither does a plain click on ME001.
  Grid()->ClickCell(ColOf("ME003"), 1, {ssCtrl});
  EXPECT_TRUE(scripted_.host->CallsOf("ExecWork").empty()) << "no link on the quantity";
  Grid()->ClickCell(ColOf("ME001"), 1, {});
  EXPECT_TRUE(scripted_.host->CallsOf("ExecWork").empty()) << "a click without Ctrl only moves";
  Grid()->ClickCell(ColOf("ME001"), 1, {ssCtrl});
  const auto calls = scripted_.host->CallsOf("ExecWork");
  ASSERT_EQ(calls.size(), 1u);
  // The program sits two places after the identity array's lower bound. The second argument is the
  // condition LinkCondition gives for I1000.
  const Variant identity = calls[0].args[0];
  EXPECT_EQ(VarToStr(identity.At(identity.LowBound() + 2)), "INVI02");
  EXPECT_EQ(VarToStr(calls[0].args[1]), "MB001='I1000'");
}

// The mouse over a link cell with a value, in Browse mode, puts up the
// link's hint; only with Ctrl held (moving, or pressed while resting there)
// is the cursor the hand and the link armed. Any other cell, a title, a
// blank link value or another mode takes the hint and the hand away, and
// releasing a key or following the link disarms it.
TEST_F(GridWindowTest, TheMouseOverALinkCellWithCtrlHeldArmsTheLinkWithTheHandCursor) {
  // The link fields are ME001 and CREATOR, and the single definition row has no selector value.
  linkRows_ = [](const std::string& sql) {
    if (sql.find("SELECT *") == std::string::npos)
      return Variant::ArrayOf({Variant::ArrayOf({Variant("ME001"), Variant("CREATOR")})});
    return Variant::ArrayOf({Variant::ArrayOf({Variant("01"), Variant(""), Variant("ME001"), Variant("ME001"),
                                               Variant("INVI02"), Variant("MB001"), Variant("MB001"), Variant(""),
                                               Variant(""), Variant(1)})});
  };
  scripted_.host->Answer("ExecWork", Variant(0));
  Open();
  window_->LoadLinkFields();
  // Record 2's CREATOR is blanked, so its link cell has no value.
  Cds()->SetRecNo(2);
  Cds()->Edit();
  Cds()->FieldByName("CREATOR")->SetAsString("");
  Cds()->Post();
  const std::string hint = "按住CTRL并单击鼠标以跟踪链接";
  auto moveTo = [&](const std::string& field, int row, TShiftState shift) {
    // The mouse is placed one pixel inside the cell's top-left corner.
    const TRect r = Grid()->CellRect(ColOf(field), row);
    Grid()->MouseMove(shift, r.Left + 1, r.Top + 1);
  };
  struct Move {
    const char* field;
    int row;
    TShiftState shift;
    const char* hint;
    bool armed;
  } moves[] = {
      {"ME001", 1, {}, "link", false},       {"ME001", 1, {ssCtrl}, "link", true},
      {"ME003", 1, {ssCtrl}, "", false},     // no link on the quantity
      {"CREATOR", 3, {ssCtrl}, "link", true},  {"ME001", 0, {ssCtrl}, "", false},  // a title
      {"CREATOR", 2, {ssCtrl}, "", false},     // a blank link value
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.field) + " row " + std::to_string(m.row));
    moveTo(m.field, m.row, m.shift);
    EXPECT_EQ(Grid()->Hint(), *m.hint ? hint : "");
    EXPECT_EQ(window_->LinkArmed(), m.armed);
    EXPECT_EQ(Grid()->Cursor(), m.armed ? crHandPoint : crDefault);
  }
  // A point outside the grid clears the hint.
  Grid()->MouseMove({}, -5, -5);
  EXPECT_EQ(Grid()->Hint(), "") << "off the grid";

  moveTo("ME001", 1, {ssCtrl});
  uint16_t key = VK_CONTROL;
  // Releasing Ctrl disarms the link. Pressing it again while resting on the cell arms it without a
  // mouse move.
  Grid()->KeyUp(key, {});
  EXPECT_FALSE(window_->LinkArmed());
  EXPECT_EQ(Grid()->Cursor(), crDefault);
  key = VK_CONTROL;
  Grid()->KeyDown(key, {ssCtrl});
  EXPECT_TRUE(window_->LinkArmed()) << "Ctrl pressed while resting on the link";
  EXPECT_EQ(Grid()->Cursor(), crHandPoint);
  // Following the link starts one program and disarms the link.
  Grid()->ClickCell(ColOf("ME001"), 1, {ssCtrl});
  EXPECT_EQ(scripted_.host->CallsOf("ExecWork").size(), 1u);
  EXPECT_FALSE(window_->LinkArmed()) << "followed";

  // ME003 has no hint, so pressing Ctrl there arms nothing.
  moveTo("ME003", 1, {});
  key = VK_CONTROL;
  Grid()->KeyDown(key, {ssCtrl});
  EXPECT_FALSE(window_->LinkArmed()) << "no hint, nothing to arm";
  EXPECT_EQ(Grid()->Cursor(), crDefault);

  // Once EditRecord leaves Browse mode, neither the hint nor the arming appears.
  ASSERT_TRUE(window_->EditRecord());
  moveTo("ME001", 1, {ssCtrl});
  EXPECT_EQ(Grid()->Hint(), "") << "Browse mode only";
  EXPECT_FALSE(window_->LinkArmed());
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST_F(GridWindowTest, ALinkWithoutAMatchingSelectorOrWithABlankValueStartsNothing) {
  // The one definition selects on ME002 = 209912, which record 1's 202501 does not match, so
  // FollowLink returns false. In edit mode a blank ME001 then asks nothing at all.
  linkRows_ = [](const std::string&) {
    return Variant::ArrayOf({Variant::ArrayOf({Variant("01"), Variant("ME002"), Variant("ME001"), Variant("ME001"),
                                               Variant("INVI02"), Variant("MB001"), Variant("MB001"), Variant(""),
                                               Variant("209912"), Variant(1)})});
  };
  scripted_.host->Answer("ExecWork", Variant(0));
  Open();
  Cds()->First();
  Grid()->SetSelectedField(Cds()->FieldByName("ME001"));
  EXPECT_FALSE(window_->FollowLink(Grid(), Cds()));
  ASSERT_TRUE(window_->EditRecord());
  Cds()->FieldByName("ME001")->SetAsString(" ");
  EXPECT_FALSE(window_->FollowLink(Grid(), Cds())) << "a blank value asks nothing";
  Cds()->Cancel();
  window_->SetMode(0);
  EXPECT_TRUE(scripted_.host->CallsOf("ExecWork").empty());
}

// ---- Multi-selection ---------------------------------------------------------------------------

TEST_F(GridWindowTest, SpaceOnTheMultiSelectColumnTogglesTheRowAndElsewhereOnlyRefreshesTheCommands) {
  Open();
  AllowPrinting();
  // P1Click opens the batch menu with printing allowed, which shows the marker column.
  window_->P1Click(nullptr);
  ASSERT_TRUE(dm_->MultiSelectedField()->Visible());
  Cds()->First();
  int refreshed = 0;
  Grid()->SetSelectedField(Cds()->FieldByName("ME003"));
  // Sends VK_SPACE to the grid's key handler and returns the key as left behind. A returned 0
  // means the grid took the key.
  auto space = [&] {
    uint16_t key = VK_SPACE;
    Grid()->OnKeyDown(Grid(), key, {});
    ++refreshed;
    return key;
  };
  // On ME003 the space selects nothing.
  space();
  EXPECT_FALSE(Grid()->CurrentRowSelected()) << "an ordinary column";
  // On the marker column each space toggles the current row, and the marker shows Y while it is
  // selected.
  Grid()->SetSelectedField(dm_->MultiSelectedField());
  EXPECT_EQ(space(), 0) << "the key is taken";
  EXPECT_TRUE(Grid()->CurrentRowSelected());
  EXPECT_EQ(dm_->MultiSelectedField()->DisplayText(), "Y");
  space();
  EXPECT_FALSE(Grid()->CurrentRowSelected());
  EXPECT_EQ(refreshed, 3);
}

// ---- Batch menu and multi-selection ------------------------------------------------------

TEST_F(GridWindowTest, TheBatchCommandsFollowPrintingAndTheModeAndBringTheMultiSelectColumn) {
  Open();
  // Batch print needs report, miDirectPrint and btnPrint, in any mode. The four select commands,
  // the marker column and the grid's multi-select option also need Browse mode 0.
  struct Case {
    const char* name;
    int mode;
    bool directPrint, printButton, report;
    bool batchPrint, select;
  } cases[] = {
      {"browse, printing allowed", 0, true, true, true, true, true},
      {"no report", 0, true, true, false, false, false},
      {"direct print off", 0, false, true, true, false, false},
      {"print button off", 0, true, false, true, false, false},
      {"edit: print only", 1, true, true, true, true, false},
      {"insert: print only", 2, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->report = c.report;
    window_->SetMode(uint8_t(c.mode));
    dynamic_cast<TMenuItem*>(window_->FindComponent("miDirectPrint"))->SetEnabled(c.directPrint);
    dynamic_cast<TToolButton*>(window_->FindComponent("btnPrint"))->SetEnabled(c.printButton);
    window_->P1Click(nullptr);  // opening the batch menu
    EXPECT_EQ(Enabled("miBBPrint"), c.batchPrint);
    for (const char* name : {"miBBSelectAll", "miBBUnSelectAll", "miSelectAll", "miUnSelectAll"})
      EXPECT_EQ(Enabled(name), c.select) << name;
    EXPECT_EQ(dm_->MultiSelectedField()->Visible(), c.select);
    EXPECT_EQ(window_->MultiSelectOn(), c.select) << "the grid's multi-select option";
    // Modes 1 and 2 leave an open edit, which is cancelled before the next case.
    if (c.mode != 0) {
      Cds()->Cancel();
      window_->SetMode(0);
    }
  }
}

TEST_F(GridWindowTest, DoubleClicksOnTheColumnCollectRowsUntilTheBatchCommandsGoAway) {
  Open();
  AllowPrinting();
  window_->P1Click(nullptr);
  // The browse page is made active, so the test can check that double clicks on the column do not
  // switch pages.
  window_->pgHead()->SetActivePage(window_->tbsBrowse());
  Grid()->SetSelectedField(dm_->MultiSelectedField());
  // Double clicks on records 2 and 4 add both rows. A third double click, again on record 4,
  // removes it.
  for (int recNo : {2, 4}) {
    Cds()->SetRecNo(recNo);
    Grid()->DblClick();
  }
  EXPECT_EQ(Grid()->SelectedRows().size(), 2u);
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse()) << "the column's double click stays on the grid";
  window_->UpdateCommands();  // unchanged commands keep the selection
  EXPECT_EQ(Grid()->SelectedRows().size(), 2u);
  Grid()->DblClick();  // record 4 again
  EXPECT_EQ(Grid()->SelectedRows().size(), 1u);
  // Editing hides the marker column and turns the grid's multi-select option off.
  ASSERT_TRUE(window_->EditRecord());
  EXPECT_FALSE(dm_->MultiSelectedField()->Visible()) << "no batch work while editing";
  EXPECT_FALSE(window_->MultiSelectOn());
}

class GridSelectAllTest : public GridWindowTest {
 public:
  // 25 records leave 5 outside the first packet of 20.
  GridSelectAllTest() { rows_ = 25; }
};

TEST_F(GridSelectAllTest, SelectAllTakesTheFetchedRecordsAndNoneClearsThem) {
  Open();
  AllowPrinting();
  window_->P1Click(nullptr);
  Cds()->SetRecNo(3);
  window_->pgHead()->SetActivePage(window_->tbsHead1());
  // Select all is started from the head page. It switches to the browse page and takes only the 20
  // fetched rows, fetching no further packet. Record 3 stays current and fetch-on-scroll is turned
  // back on.
  window_->miBBSelectAllClick(nullptr);
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse());
  EXPECT_EQ(Cds()->RecordCount(), 20) << "no further packet fetched";
  EXPECT_EQ(Grid()->SelectedRows().size(), 20u);
  EXPECT_EQ(Cds()->RecNo(), 3) << "the current record stays";
  EXPECT_TRUE(dm_->FetchOnScroll()) << "fetching on scroll comes back";
  window_->miBBUnSelectAllClick(nullptr);
  EXPECT_TRUE(Grid()->SelectedRows().empty());
}

TEST_F(GridSelectAllTest, SelectAllDoesNothingWhileTheBatchCommandsAreOff) {
  Open();
  // Without a report the batch commands are off, so select all selects nothing.
  window_->P1Click(nullptr);  // no report
  window_->miBBSelectAllClick(nullptr);
  EXPECT_TRUE(Grid()->SelectedRows().empty());
}

// ---- Attachments ------------------------------------------------------------------------------

// An attachment object registered under its class name for the test.
struct ScriptedAttachments {
  ScriptedAttachments() {
    std::tie(object, objectVar) = test_support::MakeScripted();
    // Init answers empty and ShowModal answers 1. The object is registered under ClipraC.Class1
    // for this helper's lifetime and unregistered in the destructor.
    object->Answer("Init", Variant()).Answer("ShowModal", Variant(1));
    RegisterOleClass("ClipraC.Class1", [o = objectVar] { return o.AsObject(); });
  }
  ~ScriptedAttachments() { UnregisterOleClass("ClipraC.Class1"); }
  std::shared_ptr<test_support::ScriptedObject> object;
  Variant objectVar;
};

TEST_F(GridWindowTest, TheAttachmentKeysOfTheProgramMarkTheRecordsThatHaveAttachments) {
  Open();
  // Keys join item and month with ||. I1003 is listed twice.
  attachRows_ = Variant::ArrayOf({Variant::ArrayOf({Variant("I1003||202501")}),
                                   Variant::ArrayOf({Variant("I1001||202501")}),
                                   Variant::ArrayOf({Variant("I1003||202501")})});
  window_->LoadAttachmentKeys();
  // The query reads ATTACH for the program PMV21 and company C01.
  EXPECT_NE(sqls_.back().find("FROM ATTACH WHERE Parent = 'PMV21' AND CompanyID = 'C01'"), std::string::npos)
      << sqls_.back();
  // The list is sorted and each key appears once. Records 2 (I1001) and 4 (I1003) therefore have
  // attachments.
  EXPECT_EQ(window_->AttachmentKeys(), (std::vector<std::string>{"I1001||202501", "I1003||202501"}));
  struct Case {
    int recNo;
    bool has;
  } cases[] = {{1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
  for (const Case& c : cases) {
    Cds()->SetRecNo(c.recNo);
    EXPECT_EQ(window_->HasAttachments(), c.has) << c.recNo;
  }
  // AfterDeleteApplied removes the deleted record's key from the list.
  window_->AfterDeleteApplied("I1001||202501");
  EXPECT_EQ(window_->AttachmentKeys(), (std::vector<std::string>{"I1003||202501"}));
  // Reloading with an empty answer replaces the list instead of adding to it.
  attachRows_ = Variant();
  window_->LoadAttachmentKeys();
  EXPECT_TRUE(window_->AttachmentKeys().empty()) << "a new list, not added to the old one";
}

TEST_F(GridWindowTest, TheAttachmentObjectOpensForAShownRecordWithTheSwitchOn) {
  Open();
  ScriptedAttachments attachments;
  auto* last = dynamic_cast<TMenuItem*>(window_->FindComponent("miLast"));
  struct Case {
    const char* name;
    bool switchOn;
    int mode;
    bool lastEnabled;
    bool opens;
  } cases[] = {
      {"switch off", false, 0, true, false},
      {"browse", true, 0, true, true},
      {"browse on the last record (miLast off)", true, 0, false, false},
      {"edit", true, 1, false, true},
      {"insert", true, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attachments.object->calls.clear();
    window_->SetAttachmentsEnabled(c.switchOn);
    // Record 2 is made current before the mode is entered, so editing is on I1001.
    Cds()->SetRecNo(2);
    if (c.mode == 1) {
      ASSERT_TRUE(window_->EditRecord());
    } else if (c.mode == 2) {
      ASSERT_TRUE(window_->AddRecord(true));
    }
    last->SetEnabled(c.lastEnabled);
    EXPECT_EQ(window_->ShowAttachments(), c.opens);
    EXPECT_EQ(attachments.object->CallsOf("ShowModal").size(), c.opens ? 1u : 0u);
    if (c.opens) {
      // Init's first argument carries C01, KX, PMV21, record 2's key I1001||202501, the key fields
      // joined the same way, and "1".
      const Variant init = attachments.object->CallsOf("Init").at(0).args.at(0);
      EXPECT_EQ(init, Variant::ArrayOf({Variant("C01"), Variant("KX"), Variant("PMV21"), Variant("I1001||202501"),
                                        Variant("ME001||ME002"), Variant("1")}));
    }
    // CancelRecord(false) leaves edit or insert mode before the next case.
    if (c.mode != 0) window_->CancelRecord(false);
  }
}

TEST_F(GridWindowTest, WithoutAnAttachmentObjectTheUserIsToldSo) {
  Open();
  window_->SetAttachmentsEnabled(true);
  // With no class registered under ClipraC.Class1, the user gets E000032 naming it, and
  // ShowAttachments returns false.
  dialogs_.ExpectMessage("E000032没有可以打开附件的程序 (ClipraC.Class1)", mrOk);
  EXPECT_FALSE(window_->ShowAttachments());
}

// ---- Marking the edits, stretching the grid, required combos ---------------------------------

TEST_F(GridWindowTest, KeyAndRequiredEditsAreColouredAndCombosKeepTheirLookUnlessTheyHoldAKey) {
  Open();
  TDataSource* source = dm_->dsMain();
  auto* flag = BindField(NewControl<TDBComboBox>(window_, window_->tbsHead1(), "cbFlag", 80, 130, 120, 21), source, "FLAG");
  auto* month = BindField(NewControl<TDBComboBox>(window_, window_->tbsHead1(), "cbMonth", 80, 160, 120, 21), source, "ME002");
  const TColor comboColor = flag->Color();
  const TColor noteColor = window_->note->Color();
  // Each group is "dataset:field,field", and groups are separated by semicolons. ME003 and FLAG
  // become required for cdsMain.
  window_->MergeRequiredFields("cdsMain:ME003,FLAG;cdsOther:ME001");
  window_->AfterLoadView();
  // ME001 is a key field, so the item edit takes RGB(0,200,200). The required quantity edit takes
  // RGB(255,255,175). The FLAG combo is required yet keeps its colour. The ME002 combo is a key
  // and takes the key colour. The unbound note keeps its own colour.
  EXPECT_EQ(window_->item->Color(), RGB(0, 200, 200)) << "a key edit";
  EXPECT_EQ(window_->quantity->Color(), RGB(255, 255, 175)) << "a required edit";
  EXPECT_EQ(flag->Color(), comboColor) << "a required combo keeps its look";
  EXPECT_EQ(month->Color(), RGB(0, 200, 200)) << "a key combo";
  EXPECT_EQ(window_->note->Color(), noteColor) << "an edit without a field";
}

TEST_F(GridWindowTest, SpareGridWidthIsSpreadOverTheColumnsAndANarrowGridScrolls) {
  Open();
  auto widths = [&] {
    std::vector<int> w;
    for (int c = 0; c < Grid()->ColumnCount(); ++c) w.push_back(Grid()->ColWidths(Grid()->GridColOf(c)));
    return w;
  };
  const std::vector<int> before = widths();
  int total = 0;
  // Each shown column counts its width plus one, and hidden columns count as zero plus one.
  for (int w : before) total += std::max(w, 0) + 1;
  total += 17 + 2;  // the horizontal scroll bar and the border
  Grid()->SetAlign(alNone);
  // Adding 10 per field plus 3 more should give every visible column exactly 10 extra, with the 3
  // spare pixels going to none of them.
  Grid()->SetWidth(total + 10 * Cds()->FieldCount() + 3);  // 10 each, 3 left over
  window_->AfterLoadView();
  const std::vector<int> stretched = widths();
  ASSERT_EQ(stretched.size(), before.size());
  for (size_t c = 0; c < before.size(); ++c) {
    if (before[c] < 0) continue;  // a hidden column
    EXPECT_EQ(stretched[c], before[c] + 10) << c;
  }

  const int pageWidth = window_->tbsBrowse()->Width();
  // At 50 pixels the grid is narrower than its columns. AfterLoadView leaves the widths alone and
  // does not widen the browse page.
  Grid()->SetWidth(50);
  window_->AfterLoadView();
  EXPECT_EQ(widths(), stretched) << "too narrow: nothing changes";
  EXPECT_EQ(window_->tbsBrowse()->Width(), pageWidth) << "the page is not widened past the window";
}

TEST_F(GridWindowTest, EditableCombosOfWritableFieldsBecomeRequiredOutsideTheChineseCodePage) {
  Open();
  TDataSource* source = dm_->dsMain();
  auto combo = [&](const char* name, const char* field, TComboBoxStyle style) {
    auto* c = BindField(NewControl<TDBComboBox>(window_, window_->tbsHead1(), name, 80, 130, 120, 21), source, field);
    c->SetStyle(style);
    return c;
  };
  // cbFlag is an editable combo on a writable, not yet required field, so it is the one that
  // counts.
  combo("cbFlag", "FLAG", csDropDown);
  combo("cbFlag2", "FLAG", csDropDown);            // the same field once
  combo("cbGroup", "USR_GROUP", csDropDownList);   // the list decides
  combo("cbCreator", "CREATOR", csDropDown);       // a read-only field
  combo("cboUDF99", "ME003", csDropDown);          // a user-defined combo
  combo("cbItem", "ME001", csDropDown);            // already required
  Cds()->FieldByName("CREATOR")->SetReadOnly(true);
  // ME001 is required before any combo is looked at, so cbItem adds nothing.
  window_->MergeRequiredFields("cdsMain:ME001");
  // Both code pages 936 add nothing; then the same window under 950.
  struct Case {
    const char* codePage;
    const char* required;
  } cases[] = {{"936", "cdsMain:ME001"}, {"950", "cdsMain:ME001,FLAG"}};
  // Under 950 only FLAG is added, once even though two combos show it. The drop-down list, the
  // read-only CREATOR, the cboUDF combo and ME001 add nothing. Under 936 nothing is added.
  for (const Case& c : cases) {
    window_->codePage = c.codePage;
    window_->RequireEditableCombos();
    EXPECT_EQ(window_->RequiredFields(), c.required) << c.codePage;
  }
}

// ---- Calculator ------------------------------------------------------------------------------

TEST_F(GridWindowTest, TheCalculatorsResultGoesWhereTheControlTakesIt) {
  // In each case the record is edited with quantity 3, the lookup object answers GetCalcValue, and
  // then the test checks the text the calculator started from and where the answer went.
  Open();
  TField* quantity = Cds()->FieldByName("ME003");
  struct Case {
    const char* what;
    std::function<TWinControl*()> control;
    std::function<void()> prepare;
    const char* answer;
    const char* shown;   // the text the calculator starts from
    const char* result;  // the quantity's display text afterwards
    const char* noteText;
  } cases[] = {
      {"a number edit", [&] { return window_->quantity; }, [] {}, "12.5", "3", "12.5", ""},
      {"a percentage: the calculator's fraction is the value",
       [&] { return window_->quantity; },
       [&] {
         // With the percent handlers, a quantity of 3 shows as 300.00%, and the answer 0.2 is
         // stored as 0.2 and shown as 20.00%.
         quantity->OnGetText = dm_->FieldHandler("PercentFieldGetText").As<TFieldGetTextEvent>();
         quantity->OnSetText = dm_->FieldHandler("PercentFieldSetText").As<TFieldSetTextEvent>();
       },
       "0.2", "300.00%", "20.00%", ""},
      {"a read-only edit", [&] { return window_->quantity; }, [&] { window_->quantity->SetDBReadOnly(true); }, "9", "3",
       "3", ""},
      {"a disabled edit", [&] { return window_->quantity; }, [&] { window_->quantity->SetEnabled(false); }, "9", "3",
       "3", ""},
      {"an edit without a field", [&] { return window_->note; }, [] {}, "9", "", "3", "9"},
      {"a combo box only shows the calculator", [&] { return window_->combo; }, [] {}, "9", "", "3", ""},
      {"the grid's selected field", [&] { return Grid(); },
       [&] {
         window_->quantity->SetEnabled(false);
         Grid()->SetSelectedField(quantity);
       },
       "7", "3", "7", ""},
      {"an empty result", [&] { return window_->quantity; }, [] {}, " ", "3", "3", ""},
  };
  // The handlers, read-only flag and enabled state are reset at the end of each case, so no case
  // leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(window_->EditRecord());
    quantity->SetAsFloat(3);
    window_->note->SetText("");
    c.prepare();
    scripted_.lookup->calls.clear();
    scripted_.lookup->Answer("GetCalcValue", Variant(c.answer));
    window_->Calculator(c.control());
    const auto calls = scripted_.lookup->CallsOf("GetCalcValue");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(VarToStr(calls[0].args[0]), c.shown);
    EXPECT_EQ(quantity->DisplayText(), c.result);
    EXPECT_EQ(window_->note->Text(), c.noteText);
    Cds()->Cancel();
    window_->SetMode(0);
    quantity->OnGetText = nullptr;
    quantity->OnSetText = nullptr;
    window_->quantity->SetDBReadOnly(false);
    window_->quantity->SetEnabled(true);
  }
}

// ---- Colours -----------------------------------------------------------------------------------

TEST(ColorManageTest, InfoTextsAndDefinitionsAreRead) {
  struct Info {
    const char* info;
    const char* name;
    const char* value;
  } infos[] = {{"bkcolor=255;colorx=0;bold=Y", "bkcolor", "255"},
               {"bkcolor=255;colorx=0;bold=Y", "bold", "Y"},
               {"bkcolor=';colorx=0", "bkcolor", ""},
               {"colorx=12", "bkcolor", ""}};
  for (const Info& i : infos) EXPECT_EQ(ColorInfoValue(i.info, i.name), i.value) << i.info << " " << i.name;

  TForm window(nullptr);
  auto* grid = NewControl<TFDBGrid>(&window, &window, "gdHead", 0, 0, 100, 100);
  auto* body = NewControl<TFDBGrid>(&window, &window, "gdBody1", 0, 0, 100, 100);
  // The head section keeps only components with enable="Y". edItem is dropped, and edMissing stays
  // with a null Component.
  TColorComponents components(&window);
  components.LoadColorComponents("head", kColorXml);
  ASSERT_EQ(components.Count(), 3) << "enabled components only";
  EXPECT_EQ(components.Items(0).Component, grid);
  ASSERT_EQ(components.Items(0).Conditions.size(), 2u);
  EXPECT_EQ(components.Items(0).Conditions[0].Value, "ME003 > 3");
  EXPECT_EQ(components.Items(0).Conditions[0].Caption, "Large");
  EXPECT_EQ(components.Items(0).Conditions[1].Caption, "") << "a condition without msg";
  EXPECT_EQ(components.Items(2).Component, nullptr) << "a control the window lacks";
  EXPECT_EQ(components.FindColorComponent("gdHead"), &components.Items(0));

  // Reloading replaces the list. In the body section the component names the column ME003, and its
  // Component is the gdBody1 grid.
  components.LoadColorComponents("body", kColorXml);
  ASSERT_EQ(components.Count(), 1);
  EXPECT_EQ(components.Items(0).Component, body);
  EXPECT_EQ(components.FindColorColumn("ME003"), &components.Items(0));

  // Malformed XML throws with the Chinese message and clears the components of the previous load.
  try {
    components.LoadColorComponents("head", "<colormanager><head>");
    ADD_FAILURE() << "malformed XML is refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "颜色管理xml格式错误");
  }
  EXPECT_EQ(components.Count(), 0);
}

TEST_F(GridWindowTest, TheColourRecordOfARowColoursItsCellsAndTheCurrentRecordsControls) {
  AddColorRows("bkcolor=255;colorx=65535;bold=Y");
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  // The edits' own colours are saved before any record is coloured, so moving away can restore
  // them.
  window_->ColorComponents()->SaveControlColors();
  const TColor editColor = window_->quantity->Color();

  // Record 3 (I1002) has a colour record; record 1 has none.
  const Look font = CellLook("ME003", 3);
  EXPECT_EQ(font.background, TColor(255));
  EXPECT_EQ(font.color, TColor(65535));
  EXPECT_TRUE(font.style.Contains(fsBold));
  Cds()->Last();  // the current record's highlight is not looked at
  const Look plain = CellLook("ME003", 1);
  EXPECT_NE(plain.background, TColor(255));
  EXPECT_EQ(plain.color, clBlack);

  // Moving onto I1002 colours the quantity edit; moving away restores it.
  Cds()->First();
  Cds()->Next();
  Cds()->Next();
  ASSERT_EQ(Cds()->FieldByName("ME001")->AsString(), "I1002");
  EXPECT_EQ(window_->quantity->Font()->Color(), TColor(65535));
  Cds()->Next();
  EXPECT_EQ(window_->quantity->Color(), editColor);
  EXPECT_FALSE(window_->quantity->Font()->Style().Contains(fsBold));
}

TEST_F(GridWindowTest, ALinkCellTellsHowToFollowItAndAColouredRowShowsItsMessage) {
  linkRows_ = [](const std::string&) { return Variant::ArrayOf({Variant::ArrayOf({Variant("ME001"), Variant("ME001")})}); };
  AddColorRows("bkcolor=255;colorx=0;msg=Large");
  Open();
  window_->LoadLinkFields();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  // ME001 of row 1 is a link cell, so it shows the link hint. Row 3 has a colour row with
  // msg=Large.
  EXPECT_EQ(Grid()->CellHint(ColOf("ME001"), 1), "按住CTRL并单击鼠标以跟踪链接");
  EXPECT_EQ(Grid()->CellHint(ColOf("ME003"), 1), "") << "no link, no colour record";
  EXPECT_EQ(Grid()->CellHint(ColOf("ME003"), 3), "Large");
  EXPECT_EQ(Grid()->CellHint(ColOf("ME001"), 3), "按住CTRL并单击鼠标以跟踪链接") << "the link hint comes first";
  EXPECT_EQ(Grid()->CellHint(ColOf("ME001"), 0), "") << "a title";
  // With colour management off the message goes. In edit mode the link hint goes too.
  window_->SetColorManaged(false);
  EXPECT_EQ(Grid()->CellHint(ColOf("ME003"), 3), "");
  ASSERT_TRUE(window_->EditRecord());
  EXPECT_EQ(Grid()->CellHint(ColOf("ME001"), 1), "") << "Browse mode only";
  Cds()->Cancel();
  window_->SetMode(0);
}

TEST_F(GridWindowTest, TextInTheColourOfItsBackgroundTakesTheComplementAndBadColoursAreSkipped) {
  AddColorRows("bkcolor=255;colorx=255");
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  // Text and background are both 255, red in RGB order, so the font takes the complement 0xFFFF00,
  // that is RGB(0,255,255).
  EXPECT_EQ(CellLook("ME003", 3).color, RGB(0, 255, 255));

  // The provider now answers bkcolor=red. OpenColorData reloads it, and a value that is not a
  // number leaves the background unset.
  AddColorRows("bkcolor=red;colorx=255");
  ASSERT_TRUE(window_->OpenColorData("", ""));
  const Look font = CellLook("ME003", 3);
  EXPECT_NE(font.background, TColor(255)) << "a colour that is no number colours nothing";
}

TEST_F(GridWindowTest, ColourDatasetFailuresNeverReachTheUser) {
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  dm_->cdsMainColor()->Close();
  // With the dataset closed and pointed at a provider that does not exist, OpenColorData returns
  // false. Syncing, scrolling and painting run on without a colour dataset.
  dm_->cdsMainColor()->SetProviderName("pvdNone");  // the colour request now fails
  EXPECT_FALSE(window_->OpenColorData("ME003 > 3", ""));
  dm_->SyncColors();
  Cds()->Next();
  CellLook("ME003", 2);
  // A definition that cannot be read: no colours, no message.
  colorXml_ = "<colormanager>";
  window_->LoadColorSettings();
  EXPECT_EQ(window_->ColorComponents()->Count(), 0);
}

TEST_F(GridWindowTest, TheColourMenuFiltersByTheChosenConditionOnTopOfTheLastQuery) {
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  window_->BuildColorMenu();
  auto* menu = dynamic_cast<TPopupMenu*>(window_->FindComponent("pmColorCondition"));
  ASSERT_NE(menu, nullptr);
  // Each gdHead condition becomes an item named mnuColorN. Its caption comes from msg, so the
  // first item reads Large.
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Items()->Items(0)->Name(), "mnuColor0");
  EXPECT_EQ(menu->Items()->Items(0)->Caption(), "Large");

  window_->RunMainQuery(Cds(), "ME002='202501'", "ME001");
  // The clicked condition, bracketed twice, is joined with "and" to the last main condition. The
  // page switches to the browse grid.
  menu->Items()->Items(1)->Click();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "(ME002='202501') and ( ( ME001 = 'I1000' ) )");
  EXPECT_EQ(window_->LastMainCondition(), "ME002='202501'") << "the colour part is not remembered";
  EXPECT_EQ(window_->pgHead()->ActivePage(), window_->tbsBrowse());
  // Clicking the first item replaces the second condition instead of adding to it.
  menu->Items()->Items(0)->Click();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "(ME002='202501') and ( ( ME003 > 3 ) )") << "one at a time";

  // Without a selected condition the plain last query runs again.
  TColorComponent* grid = window_->ColorComponents()->FindColorComponent("gdHead");
  // With no condition selected, ApplyColorFilter runs the plain last condition.
  for (TColorCondition& c : grid->Conditions) c.Selected = false;
  window_->ApplyColorFilter();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "ME002='202501'");
}

TEST_F(GridWindowTest, AFailingColourFilterSaysSoAndRunsTheLastQueryAgain) {
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  window_->RunMainQuery(Cds(), "ME002='202501'", "");
  TColorComponent* grid = window_->ColorComponents()->FindColorComponent("gdHead");
  grid->Conditions[0].Selected = true;
  int requests = 0;
  auto saved = memory_->Table("pvdMain").Fields;
  // The filtered query fails once (no such provider), the plain one works.
  memory_->AddProvider("pvdMain", {}, {});
  dialogs_.ExpectMessage("E000032", [&](const TMessageRequest&) {
    memory_->AddProvider("pvdMain", saved, window_test::Rows(5));
    ++requests;
    return mrOk;
  });
  window_->ApplyColorFilter();
  // A single message was shown, the remembered condition is still the plain one, and the rerun
  // brought back all 5 rows.
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(window_->LastMainCondition(), "ME002='202501'");
  EXPECT_EQ(Cds()->RecordCount(), 5);
}

TEST_F(GridWindowTest, TheColourDialogHandsBackTheTickedConditions) {
  Open();
  window_->SetColorManaged(true);
  window_->LoadColorSettings();
  TColorComponent* grid = window_->ColorComponents()->FindColorComponent("gdHead");
  TColorQBEForm dialog(nullptr, window_->Broker(), grid->Conditions);
  ASSERT_EQ(dialog.ConditionCount(), 2);
  dialogs_.ExpectModal("ColorQBEForm", [](TCustomForm* form) {
    // Ticking chkColor1 and pressing OK selects only the second condition.
    dynamic_cast<TCheckBox*>(form->FindComponent("chkColor1"))->SetChecked(true);
    dynamic_cast<TButton*>(form->FindComponent("BBOK"))->Click();
    return form->ModalResult();
  });
  EXPECT_TRUE(dialog.ExecuteColorQBE(true, grid->Conditions));
  EXPECT_FALSE(grid->Conditions[0].Selected);
  EXPECT_TRUE(grid->Conditions[1].Selected);

  // Switching colour management off unticks everything and stores the switch.
  dialogs_.ExpectModal("ColorQBEForm", [](TCustomForm* form) {
    auto* manage = dynamic_cast<TCheckBox*>(form->FindComponent("chkColorManage"));
    // Clicking chkColorManage turns colour management off, which clears every tick. The switch is
    // stored as False through SetUserDefine under InputSettings003/IsColorManage.
    manage->Click();  // off
    dynamic_cast<TButton*>(form->FindComponent("BBOK"))->Click();
    return form->ModalResult();
  });
  EXPECT_TRUE(dialog.ExecuteColorQBE(true, grid->Conditions));
  EXPECT_FALSE(dialog.IsColorManageChecked());
  EXPECT_FALSE(grid->Conditions[1].Selected);
  bool stored = false;
  for (const auto& call : scripted_.counter->CallsOf("GETCOUNTER"))
    if (VarToStr(call.args[0]) == "SetUserDefine")
      stored = VarToStr(call.args[1].At(2)) == "********************" &&
               VarToStr(call.args[1].At(3)) == "InputSettings003/IsColorManage" && VarToStr(call.args[1].At(4)) == "False";
  EXPECT_TRUE(stored);
}

TEST_F(GridWindowTest, TheColourQueryButtonFiltersByTheConditionsTickedInTheDialog) {
  Open();
  window_->SetColorManaged(true);
  // AfterShow with colour management on creates the dialog and shows btnColorQuery.
  window_->AfterShow();
  ASSERT_NE(window_->ColorQBEForm(), nullptr);
  EXPECT_TRUE(GetPropValue(window_->FindComponent("btnColorQuery"), "Visible").AsBoolean());
  // With an empty last condition, the ticked condition runs alone as ( ME003 > 3 ).
  window_->RunMainQuery(Cds(), "", "");
  dialogs_.ExpectModal("ColorQBEForm", [](TCustomForm* form) {
    dynamic_cast<TCheckBox*>(form->FindComponent("chkColor0"))->SetChecked(true);
    dynamic_cast<TButton*>(form->FindComponent("BBOK"))->Click();
    return form->ModalResult();
  });
  dynamic_cast<TToolButton*>(window_->FindComponent("btnColorQuery"))->Click();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "( ME003 > 3 )");
  // Cancelled: nothing runs again.
  memory_->Table("pvdMain").LastCondition = "untouched";
  // Cancelling the dialog runs no query, so the marker value set just before survives.
  dialogs_.ExpectModal("ColorQBEForm", [](TCustomForm*) { return mrCancel; });
  dynamic_cast<TToolButton*>(window_->FindComponent("btnColorQuery"))->Click();
  EXPECT_EQ(memory_->Table("pvdMain").LastCondition, "untouched");
}

}  // namespace
