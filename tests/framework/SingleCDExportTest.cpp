// The exports of the single-table data module, their files read back: the
// labels and cell rules, every record of a result fetched in packets, the
// folder and file name, the question to open the file, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ShowStatusCF.h"
#include "framework/SingleCD.h"
#include "output/OleExcel.h"
#include "output/WorkbookFixture.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/TempFolder.h"
#include "support/XlsxReader.h"

namespace {

using test_support::FakeBrokerOwner;

// Owner window with fixed answers: not in edit mode, required fields always filled, empty
// condition and order, and color data that always opens.
class TExportWindow : public FakeBrokerOwner, public TSingleOwner {
 public:
  bool RecordEditMode() const override { return false; }
  void RecordScrolled() override {}
  bool RequiredFieldsFilled() override { return true; }
  uint8_t RecordMode() const override { return 0; }
  std::string LastMainCondition() const override { return ""; }
  std::string LastMainOrder() const override { return ""; }
  bool OpenColorData(const std::string&, const std::string&) override { return true; }
  bool OpenColorForCurrent() override { return true; }
};

class TExportSingle : public TdmSingle {
 public:
  // The provider name must match the "pvdMain" that OpenRows registers on the memory server.
  explicit TExportSingle(TComponent* owner) : TdmSingle(owner) { cdsMain()->SetProviderName("pvdMain"); }
};

// Columns: A ME001 text, B QTY integer, C ME003 number, D OK Boolean,
// E RATE percent, F NEG number, G NOTE text that fails on the third record.
TPacketMetaData ExportFields() {
  // ME001 is the key field. NOTE is the field whose display text throws for one record.
  return {PacketField("ME001", ftString, 20, pfKey), PacketField("QTY", ftInteger), PacketField("ME003", ftFloat),
          PacketField("OK", ftBoolean),           PacketField("RATE", ftFloat),   PacketField("NEG", ftFloat),
          PacketField("NOTE", ftString, 10)};
}

// The value of NEG per record: the first two test the red boundary.
double NegativeOf(int i) { return i == 0 ? -0.01 : i == 1 ? -0.000000001 : i; }

class SingleExportTest : public WorkbookFixture {
 protected:
  void SetUp() override {
    WorkbookFixture::SetUp();
    // The registry points at a file in the temp folder, which SetClientPath rewrites; the exports
    // read their client folder from it.
    registry.emplace("PMV21_REGISTRY", (folder_ + "registry.ini").c_str());
    SetClientPath(folder_ + "client/");
    broker = test_support::NewTestBroker(&window);
    dm = CreateForm<TExportSingle>(&window);
    // The broker and the data module are owned by window, so TearDown's DestroyComponents frees
    // both before the registry variable is reset.
    dm->SetBroker(broker);
    dm->MIDAS()->SetProviderServer(memory);
    // MAX_RECORD=20 makes the first open fetch 20 records. Exports of 45 records therefore show
    // that the remaining packets are fetched.
    broker->ServerData().SetText("MAX_RECORD=20\nM11_TABLE=CSTME\nM11_KEY=ME001\n");
    // Quantity group 2 gives ME003 two decimals, "#,##0.00_ ".
    dm->QuantityDigitGroups().Add("2=cdsMain:ME003");
  }
  void TearDown() override {
    window.DestroyComponents();
    registry.reset();
    WorkbookFixture::TearDown();
  }

  void SetClientPath(const std::string& path) {
    // Rewriting ClientPath lets a test aim the export folder at a plain file.
    std::ofstream(folder_ + "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" << path
                                            << "\n";
  }

  // Opens a result of `records` records with labels, the percent display and
  // the failing NOTE field.
  void Open(int records) {
    // For i = 1 the record is I1001, 1, 1.25, false, 0.125, -1e-9, n1: the second data row of the
    // sheet, row 3.
    std::vector<Variant> rows;
    for (int i = 0; i < records; ++i)
      rows.push_back(Variant::ArrayOf({Variant("I" + std::to_string(1000 + i)), Variant(i), Variant(i + 0.25),
                                       Variant(i % 2 == 0), Variant(0.125), Variant(NegativeOf(i)),
                                       Variant("n" + std::to_string(i))}));
    OpenRows(rows);
  }

  // Opens these rows (in the fields of ExportFields) as Open does.
  void OpenRows(const std::vector<Variant>& rows) {
    // The provider is registered before OpenMainData so the main dataset opens on these rows.
    memory->AddProvider("pvdMain", ExportFields(), rows);
    ASSERT_TRUE(dm->OpenMainData());
    Cds()->FieldByName("ME001")->SetDisplayLabel("品号");
    Cds()->FieldByName("QTY")->SetDisplayLabel("数量");
    TField* rate = Cds()->FieldByName("RATE");
    std::string mask;
    // RATE gets the percent edit mask and PercentFieldGetText, so 0.125 is displayed as "12.50%".
    dm->PercentFieldEditMask(mask);
    rate->SetEditMask(mask);
    rate->OnGetText = [this](TField* f, std::string& t, bool d) { dm->PercentFieldGetText(f, t, d); };
    // The display text of "n2" throws, which the typed export writes as "Error!".
    Cds()->FieldByName("NOTE")->OnGetText = [](TField* f, std::string& t, bool) {
      if (f->AsString() == "n2") throw Exception("no text");
      t = f->AsString();
    };
  }

  TClientDataSet* Cds() { return dm->cdsMain(); }
  // The client path, c_data, the user folder and the program id, with the fixed clock's moment as
  // the file name.
  std::string ExpectedFile() const { return folder_ + "client/c_data/KX/PMV21_20240305130405.xlsx"; }
  // The files in the export folders (the error log may be written beside).
  std::vector<std::string> FilesWritten() const {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code form turns a missing export folder into an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ + "client/c_data", ec))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    return files;
  }

  ScopedAnsiCodePage codePage{936};
  // A fixed clock keeps the export file names predictable, and a second export in the same second
  // gets "_2".
  ScopedClock clock{EncodeDate(2024, 3, 5) + EncodeTime(13, 4, 5, 0)};
  std::optional<test_support::ScopedEnv> registry;
  TExportWindow window;
  TBrokers* broker = nullptr;
  TExportSingle* dm = nullptr;
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  TScriptedDialogService dialogs;
};

// ---- With formats ---------------------------------------------------------------------

TEST_F(SingleExportTest, ExportToExcelWritesTypedCellsForEveryRecord) {
  Open(45);
  ASSERT_EQ(Cds()->RecordCount(), 20) << "the first packet only";
  // MoveBy(5) from the first record gives RecNo 6, which the export must restore afterwards.
  Cds()->MoveBy(5);
  dialogs.ExpectMessage("是否打开文档?", mrYes);
  ASSERT_TRUE(dm->ExportToExcel(Cds(), &window, true));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  EXPECT_EQ(Cds()->RecNo(), 6) << "the position comes back";
  ASSERT_EQ(opened_, std::vector<std::string>{ExpectedFile()}) << "Yes shows the saved workbook";

  const XlsxBook book = XlsxBook::Read(ExpectedFile());
  EXPECT_EQ(book.Sheets()[0].Name, "PMV21");
  // 46 rows: the label row plus all 45 records, so the export fetched the 25 records beyond the
  // first packet.
  EXPECT_EQ(book.Sheets()[0].RowCount(), 46) << "labels and all 45 records";
  // Fields with a display label use it; the others use their field name.
  const char* labels[] = {"品号", "数量", "ME003", "OK", "RATE", "NEG", "NOTE"};
  for (int c = 0; c < 7; ++c) {
    ASSERT_NE(book.Cell(1, c + 1), nullptr);
    EXPECT_EQ(book.Cell(1, c + 1)->Text, labels[c]);
  }
  // The second record (row 3): text, integer, number, Boolean, percent.
  EXPECT_EQ(book.Cell(3, 1)->Text, "I1001");
  EXPECT_TRUE(book.Cell(3, 1)->IsText());
  EXPECT_TRUE(book.Cell(3, 2)->IsNumber());
  EXPECT_EQ(book.Cell(3, 2)->Number, 1);
  EXPECT_EQ(book.Cell(3, 2)->NumberFormat, "0_ ");
  EXPECT_EQ(book.Cell(3, 3)->Number, 1.25);
  EXPECT_EQ(book.Cell(3, 3)->NumberFormat, "#,##0.00_ ") << "the digits of its quantity group";
  EXPECT_EQ(book.Cell(3, 4)->Text, "N");
  EXPECT_EQ(book.Cell(2, 4)->Text, "Y");
  EXPECT_TRUE(book.Cell(3, 5)->IsText());
  EXPECT_EQ(book.Cell(3, 5)->Text, "12.50%");
  // NEG: -0.01 is red with the font, -0.000000001 is not.
  EXPECT_EQ(book.Cell(2, 6)->Number, -0.01);
  // -0.01 gets a red font while -0.000000001 does not, so very small negatives are not shown as
  // negative.
  EXPECT_EQ(book.Cell(2, 6)->Font.Color, "FFFF0000");
  EXPECT_FALSE(book.Cell(2, 6)->Font.Name.empty());
  EXPECT_EQ(book.Cell(3, 6)->Font.Color, "");
  // NEG has no quantity group, so it falls back to seven decimals.
  EXPECT_EQ(book.Cell(3, 6)->NumberFormat, "#,##0.0000000_ ") << "no group: 7 digits";
  // The third record's note fails: "Error!" in red; the others are written.
  EXPECT_EQ(book.Cell(4, 7)->Text, "Error!");
  EXPECT_EQ(book.Cell(4, 7)->Font.Color, "FFFF0000");
  EXPECT_EQ(book.Cell(5, 7)->Text, "n3");
  EXPECT_EQ(book.Cell(46, 1)->Text, "I1044");
}

TEST_F(SingleExportTest, ExportToExcelUntypedAndTextExportWriteNumbersAsText) {
  Open(3);
  // Both exports ask whether to open the file; the answer No leaves nothing opened and the
  // application disconnected.
  dialogs.ExpectMessage("是否打开文档?", mrNo).ExpectMessage("是否打开文档?", mrNo);
  ASSERT_TRUE(dm->ExportToExcel(Cds(), &window, false));
  ASSERT_TRUE(dm->ExportTextToExcel(Cds(), &window));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  EXPECT_TRUE(opened_.empty()) << "No leaves the document closed";
  EXPECT_FALSE(dm->OLEExcel1()->Connected());

  const XlsxBook untyped = XlsxBook::Read(ExpectedFile());
  // Without types, ME003 is written as text ("1.25") while QTY stays a number.
  EXPECT_TRUE(untyped.Cell(3, 3)->IsText());
  EXPECT_EQ(untyped.Cell(3, 3)->Text, "1.25");
  EXPECT_TRUE(untyped.Cell(3, 2)->IsNumber()) << "integers stay integers";

  // The second export in the same second gets a running number.
  const std::string second = folder_ + "client/c_data/KX/PMV21_20240305130405_2.xlsx";
  const XlsxBook texts = XlsxBook::Read(second);
  EXPECT_TRUE(texts.Cell(3, 2)->IsText());
  // The text export writes every column as its display text, even the integer 1.
  EXPECT_EQ(texts.Cell(3, 2)->Text, "1");
  EXPECT_TRUE(texts.Cell(3, 3)->IsText());
  EXPECT_EQ(texts.Cell(3, 4)->Text, "N");
}

// ---- Without formats ------------------------------------------------------------------

TEST_F(SingleExportTest, ExportToXlsWritesValuesForEveryRecord) {
  Open(45);
  // A hidden field is left out, so column G stays empty in the label row.
  Cds()->FieldByName("NOTE")->SetVisible(false);
  // Yes hands the saved file to the shell rather than to the application.
  dialogs.ExpectMessage("是否打开文档?", mrYes).ExpectShell(ExpectedFile());
  ASSERT_TRUE(dm->ExportToXls(Cds(), &window));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();

  const XlsxBook book = XlsxBook::Read(ExpectedFile());
  EXPECT_EQ(book.Sheets()[0].RowCount(), 46);
  EXPECT_EQ(book.Cell(1, 1)->Text, "品号");
  EXPECT_EQ(book.Cell(1, 7), nullptr) << "hidden fields are not exported";
  EXPECT_EQ(book.Cell(3, 1)->Text, "I1001");
  EXPECT_EQ(book.Cell(3, 2)->Number, 1);
  EXPECT_EQ(book.Cell(3, 3)->Number, 1.25);
  // Without formats, numbers keep the General format.
  EXPECT_EQ(book.Cell(3, 3)->NumberFormat, "General");
  EXPECT_EQ(book.Cell(2, 4)->Text, "Y");
  EXPECT_EQ(book.Cell(3, 4)->Text, "N");
  EXPECT_EQ(book.Cell(2, 6)->Number, -0.01);
  EXPECT_EQ(book.Cell(46, 1)->Text, "I1044");
}

// ---- Empty numbers ----------------------------------------------------------------------

// Whether a cell read back shows nothing: not in the file, or without a value.
bool IsBlank(const XlsxCell* cell) { return cell == nullptr || cell->Text.empty(); }

// A field without a value is no zero: every export leaves its cell empty,
// and a zero still shows as one.
TEST_F(SingleExportTest, EmptyNumbersLeaveTheirCellsEmptyAndZeroesStay) {
  const Variant null = Variant::Null();
  OpenRows({Variant::ArrayOf({Variant("I1000"), Variant(7), Variant(7.5), Variant(true), Variant(0.125),
                              Variant(-2.0), Variant("n0")}),
            Variant::ArrayOf({Variant("IZERO"), Variant(0), Variant(0.0), Variant(false), Variant(0.0), Variant(0.0),
                              Variant("n1")}),
            // (A note "n2" would be one that fails.)
            Variant::ArrayOf({Variant("IEMPTY"), null, null, null, null, null, Variant("n2e")})});
  // The numbers B QTY, C ME003, E RATE (percent), F NEG and the Boolean D
  // OK; row 2 holds the first record.
  const int numbers[] = {2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::string file;
  } cases[] = {
      {"with formats", [&] { return dm->ExportToExcel(Cds(), &window, true); }, ExpectedFile()},
      {"untyped", [&] { return dm->ExportToExcel(Cds(), &window, false); },
       folder_ + "client/c_data/KX/PMV21_20240305130405_2.xlsx"},
      {"display texts", [&] { return dm->ExportTextToExcel(Cds(), &window); },
       folder_ + "client/c_data/KX/PMV21_20240305130405_3.xlsx"},
      {"without formats", [&] { return dm->ExportToXls(Cds(), &window); },
       folder_ + "client/c_data/KX/PMV21_20240305130405_4.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.ExpectMessage("是否打开文档?", mrNo);
    ASSERT_TRUE(c.run());
    const XlsxBook book = XlsxBook::Read(c.file);
    ASSERT_EQ(book.Sheets()[0].RowCount(), 4) << "labels and three records";
    EXPECT_EQ(book.Cell(4, 1)->Text, "IEMPTY");
    for (int column : numbers) {
      EXPECT_FALSE(IsBlank(book.Cell(2, column))) << "column " << column;
      EXPECT_FALSE(IsBlank(book.Cell(3, column))) << "a zero, column " << column;
      // Row 4 must be blank in every numeric and Boolean column, while row 3's zeroes are not.
      EXPECT_TRUE(IsBlank(book.Cell(4, column))) << "column " << column << ": " << book.Cell(4, column)->Text;
    }
  }
  // The zero is a number where the export writes numbers.
  const XlsxBook typed = XlsxBook::Read(ExpectedFile());
  EXPECT_TRUE(typed.Cell(3, 3)->IsNumber());
  EXPECT_EQ(typed.Cell(3, 3)->Number, 0);
  const XlsxBook plain = XlsxBook::Read(cases[3].file);
  EXPECT_TRUE(plain.Cell(3, 2)->IsNumber());
  // The export without formats writes QTY's zero as a number and ME003's zero as the text "0".
  EXPECT_EQ(plain.Cell(3, 3)->Text, "0");
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

// ---- All three ------------------------------------------------------------------------

struct ExportCase {
  const char* name;
  std::function<bool(TdmSingle*, TDataSet*, TComponent*)> run;
};

// The order is fixed: AFileThatCannotBeWrittenGivesItsMessage pairs its cases with these entries
// by index.
const ExportCase kExports[] = {
    {"ExportToExcel", [](TdmSingle* d, TDataSet* s, TComponent* w) { return d->ExportToExcel(s, w, true); }},
    {"ExportTextToExcel", [](TdmSingle* d, TDataSet* s, TComponent* w) { return d->ExportTextToExcel(s, w); }},
    {"ExportToXls", [](TdmSingle* d, TDataSet* s, TComponent* w) { return d->ExportToXls(s, w); }},
};

TEST_F(SingleExportTest, AnEmptyResultWritesNoFileAndShowsNoMessage) {
  Open(0);
  for (const ExportCase& c : kExports) {
    // Both an empty dataset and a null dataset count as success, with no message and no file.
    EXPECT_TRUE(c.run(dm, Cds(), &window)) << c.name;
    EXPECT_TRUE(c.run(dm, nullptr, &window)) << c.name;
  }
  EXPECT_TRUE(dialogs.Log().empty());
  EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(SingleExportTest, AFolderThatCannotBeMadeGivesItsMessageAndNoFile) {
  Open(3);
  test_support::WriteFile(folder_ + "plain", "a file, not a folder");
  // The client path now runs through a file, so the export folder cannot be created.
  SetClientPath(folder_ + "plain/");
  for (const ExportCase& c : kExports) {
    // Each export shows one message naming the folder it could not make, containing "失败!", and
    // leaves the application disconnected.
    dialogs.ExpectMessage(folder_ + "plain/c_data/KX", mrOk);
    c.run(dm, Cds(), &window);
    EXPECT_TRUE(dialogs.AllDone()) << c.name << dialogs.Report();
    EXPECT_NE(dialogs.Messages().back().Text.find("失败!"), std::string::npos) << c.name;
    EXPECT_FALSE(dm->OLEExcel1()->Connected()) << c.name;
  }
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(folder_ + "plain/c_data", ec));
}

// A folder where the file should go makes the file impossible to write.
TEST_F(SingleExportTest, AFileThatCannotBeWrittenGivesItsMessage) {
  Open(3);
  // A directory at the file's own path makes the save fail. FilesWritten counts only regular
  // files, so the directory itself is not counted.
  std::filesystem::create_directories(ExpectedFile());
  struct Case {
    const char* name;
    bool result;
    std::string message;
  } cases[] = {
      {"ExportToExcel", true, "保存为----> " + ExpectedFile() + " 失败!"},
      {"ExportTextToExcel", true, "保存为---->  " + ExpectedFile() + " 失败!"},
      {"ExportToXls", false, "create file: " + ExpectedFile() + "  failed!"},
  };
  for (size_t i = 0; i < 3; ++i) {
    dialogs.ExpectMessage(cases[i].message, mrOk);
    EXPECT_EQ(kExports[i].run(dm, Cds(), &window), cases[i].result) << cases[i].name;
    EXPECT_TRUE(dialogs.AllDone()) << cases[i].name << dialogs.Report();
    EXPECT_FALSE(dm->OLEExcel1()->Connected()) << cases[i].name << ": no invisible application stays";
  }
  EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(SingleExportTest, AnApplicationThatCannotStartIsReported) {
  Open(3);
  // Without the application's registered class, both application exports report a creation message
  // and still return true, and no file is written.
  UnregisterOleClass(kExcelProgId);
  dialogs.ExpectMessage("创建新的 EXCEL 文件", mrOk).ExpectMessage("创建新的 EXCEL 文件", mrOk);
  EXPECT_TRUE(dm->ExportToExcel(Cds(), &window, true));
  EXPECT_TRUE(dm->ExportTextToExcel(Cds(), &window));
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
  EXPECT_TRUE(FilesWritten().empty());
}

// The gauge is watched after every record: it never passes its maximum,
// which is the full count once everything is fetched.
TEST_F(SingleExportTest, TheGaugeNeverPassesItsMaximum) {
  Open(45);
  Cds()->FieldByName("NOTE")->SetVisible(false);
  for (const ExportCase& c : kExports) {
    int watched = 0, lastProgress = -1, lastMax = -1;
    const auto previous = Cds()->AfterScroll;
    // The gauge is checked on every scroll while the status window exists, found by its name in
    // the data module. The previous handler is chained and put back afterwards.
    Cds()->AfterScroll = [&](TDataSet* d) {
      if (auto* status = ObjectAs<TfrmShowStatus>(dm->FindComponent("frmShowStatus"))) {
        ++watched;
        EXPECT_LE(status->StatusBar()->Progress(), status->StatusBar()->MaxValue()) << c.name;
        lastProgress = status->StatusBar()->Progress();
        lastMax = status->StatusBar()->MaxValue();
      }
      if (previous) previous(d);
    };
    dialogs.ExpectMessage("是否打开文档?", mrNo);
    EXPECT_TRUE(c.run(dm, Cds(), &window)) << c.name;
    Cds()->AfterScroll = previous;
    // More than 45 scrolls, and the final maximum and position are both 45: the gauge ends at the
    // full count.
    EXPECT_GT(watched, 45) << c.name;
    EXPECT_EQ(lastMax, 45) << c.name;
    EXPECT_EQ(lastProgress, 45) << c.name;
    // After each export the status window no longer exists among the data module's components.
    EXPECT_EQ(dm->FindComponent("frmShowStatus"), nullptr) << c.name << ": the window is freed";
  }
  EXPECT_TRUE(dialogs.AllDone()) << dialogs.Report();
}

}  // namespace
