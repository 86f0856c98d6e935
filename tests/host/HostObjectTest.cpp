/*
 * Tests the host object that the module reaches through automation calls: its version, messages,
 * service objects, login password, program start and help, and the F2 lookup. It also tests the
 * expression calculator and the lookup window's filtering and keyboard choice, both on a window
 * built directly and on one shown modally. TRecordingFrontEnd keeps the arguments of each
 * front-end call and answers with fixed values, so a test can check what reached the front end.
 * The demo SQLite database is created once per suite and shared, and each Host() call builds a
 * fresh host over it.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "host/HostObject.h"
#include "host/LookupWindow.h"
#include "support/TestDatabases.h"

namespace {

// Each override stores its arguments in public fields; tests set `choice` before a lookup and read
// the fields afterwards.
class TRecordingFrontEnd : public IHostFrontEnd {
 public:
  int ChooseLookupRow(const std::string& table, const std::string&, const std::string& search,
                      const TTextRows& rows) override {
    lastTable = table;
    lastSearch = search;
    candidates = rows;
    // The returned index picks a row of `rows`; the lookup test expects -1 and an index past the
    // last row both to make F2GetData answer empty.
    return choice;
  }
  bool AskPhrase(std::string& phrase) override {
    phrase = "phrase";
    return true;
  }
  void ShowHelp(const std::string& prefix, const std::string& context) override { help = prefix + "/" + context; }
  int StartProgram(const std::string& programId, const Variant&, const Variant&) override {
    started = programId;
    // The first ExecWork call in the test expects exactly this -1 back.
    return -1;
  }
  int choice = 0;
  std::string lastTable, lastSearch, help, started;
  TTextRows candidates;
};

class HostObjectTest : public testing::Test {
 protected:
  // Creation runs once for all tests; SetUp asserts the result, so each test fails with a message
  // instead of using a null database.
  static void SetUpTestSuite() { TESTDB_CREATE_DEMO(db_, testdb::Engine::SQLite); }
  static void TearDownTestSuite() { db_.reset(); }
  void SetUp() override { ASSERT_TRUE(db_) << "no demo database"; }

  // Each call makes new data services over the shared demo database and a new host wired to this
  // fixture's front end.
  Variant Host(int version = 8000) {
    auto services = std::make_shared<appserver::THostDataServices>(db_->Name(), "DEMO", "MANAGER", "zh_CN");
    return Variant(AutomationPtr(std::make_shared<THostObject>(services, version, &frontEnd_)));
  }

  static std::unique_ptr<testdb::TestDatabase> db_;
  TRecordingFrontEnd frontEnd_;
};
std::unique_ptr<testdb::TestDatabase> HostObjectTest::db_;

TEST_F(HostObjectTest, AnswersTheMembersTheModuleCalls) {
  const Variant host = Host();
  EXPECT_EQ(OleCall(host, "DependencyVersion"), Variant(8000));
  // DependencyVersion answers both as a call and as a property get, and echoes the version the
  // host was built with.
  EXPECT_EQ(OleGet(Host(7999), "DependencyVersion"), Variant(7999));
  EXPECT_FALSE(VarToStr(OleCall(host, "GetMessage", {Variant("E"), Variant("000038")})).empty());
  // An unknown code answers empty text, not an error.
  EXPECT_EQ(VarToStr(OleCall(host, "GetMessage", {Variant("E"), Variant("999999")})), "");
  for (const char* service : {"Com_Validator", "Com_F2Window", "Com_Counter"})
    EXPECT_TRUE(OleCall(host, service).IsObject()) << service;
  // The host has no Connect member, so the automation call throws.
  EXPECT_THROW(OleCall(host, "Connect"), EOleError);
}

TEST_F(HostObjectTest, WithoutADatabaseTheServicesAreUnassigned) {
  // With no data services, the service getters answer empty and messages are empty text.
  const Variant host(AutomationPtr(std::make_shared<THostObject>(nullptr, 8000, &frontEnd_)));
  EXPECT_TRUE(OleCall(host, "Com_Counter").IsEmpty());
  EXPECT_TRUE(OleCall(host, "Com_F2Window").IsEmpty());
  EXPECT_EQ(VarToStr(OleCall(host, "GetMessage", {Variant("E"), Variant("000038")})), "");
}

// The password the module presents to a socket server comes from the host;
// a host started on the in-process address has none to give.
TEST_F(HostObjectTest, LoginPasswordAnswersWhatTheHostWasGiven) {
  const Variant given(AutomationPtr(std::make_shared<THostObject>(nullptr, 8000, &frontEnd_, "pa ss")));
  EXPECT_EQ(VarToStr(OleCall(given, "LoginPassword")), "pa ss");
  const Variant none(AutomationPtr(std::make_shared<THostObject>(nullptr, 8000, &frontEnd_)));
  EXPECT_EQ(VarToStr(OleCall(none, "LoginPassword")), "");
}

TEST_F(HostObjectTest, ExecWorkAndCallHelpGoToTheFrontEnd) {
  const Variant host = Host();
  // The third element of the identity array is the program the front end is asked to start; the
  // by-reference output "old" is expected to come back empty.
  Variant identity = Variant::ArrayOf({Variant("MANAGER"), Variant("DEMO"), Variant("pmv99"), Variant(0)});
  Variant param, mode, two(2), output("old");
  EXPECT_EQ(OleCall(host, "ExecWork", {VarArg::Ref(identity), VarArg::Ref(param), VarArg::Ref(mode), VarArg::Ref(two),
                                       VarArg::Ref(output)}),
            Variant(-1));
  EXPECT_EQ(frontEnd_.started, "pmv99");
  EXPECT_TRUE(output.IsEmpty());
  // With only two elements the identity names no program, so StartProgram is not reached.
  Variant noProgram = Variant::ArrayOf({Variant("MANAGER"), Variant("DEMO")});
  frontEnd_.started.clear();
  EXPECT_EQ(OleCall(host, "ExecWork", {VarArg::Ref(noProgram), Variant(), Variant(), Variant(2), Variant()}),
            Variant(-1));
  EXPECT_EQ(frontEnd_.started, "");
  // CallHelp joins the array's two elements with "/" in ShowHelp: "PMV21/12".
  OleCall(host, "CallHelp", {Variant::ArrayOf({Variant("PMV21"), Variant("12")})});
  EXPECT_EQ(frontEnd_.help, "PMV21/12");
}

TEST_F(HostObjectTest, LookupAnswersTheChosenRowOrNothing) {
  const Variant f2 = OleCall(Host(), "Com_F2Window");
  // Nineteen elements, 0 to 18; the lowercase table name "invmb" reaches the front end as "INVMB",
  // and search text A001 is expected to match ten demo items.
  Variant params = Variant::CreateArray(0, 18);
  params.At(0) = "invmb";
  params.At(1) = "01";
  params.At(4) = "A001";
  frontEnd_.choice = 2;
  const Variant chosen = OleCall(f2, "F2GetData", {VarArg::Ref(params)});
  EXPECT_EQ(frontEnd_.lastTable, "INVMB");
  ASSERT_EQ(frontEnd_.candidates.size(), 10u);  // A0010 .. A0019
  ASSERT_TRUE(chosen.IsArray());
  // High bound 0 means one row, whose first value is the chosen key: choice 2 picks A0012.
  EXPECT_EQ(chosen.HighBound(), 0);
  EXPECT_EQ(VarToStr(chosen.At(0).At(0)), "A0012");
  frontEnd_.choice = -1;
  EXPECT_TRUE(OleCall(f2, "F2GetData", {VarArg::Ref(params)}).IsEmpty());
  frontEnd_.choice = 10;  // beyond the rows
  EXPECT_TRUE(OleCall(f2, "F2GetData", {VarArg::Ref(params)}).IsEmpty());

  Variant phrase("old");
  // GetPhrase2 returns 0 and writes the front end's phrase into the by-reference argument.
  EXPECT_EQ(OleCall(f2, "GetPhrase2", {Variant("MANAGER"), Variant("DEMO"), Variant(0), VarArg::Ref(phrase)}),
            Variant(0));
  EXPECT_EQ(VarToStr(phrase), "phrase");
}

TEST(HostCalculator, EvaluatesArithmeticAndRefusesTheRest) {
  struct Case {
    const char* text;
    double value;
  };
  // 10/4*2 evaluates left to right, 2.5*2 = 5; % divides by 100, so 12.50% = 0.125 and "50 % * 4"
  // = 0.5*4 = 2.
  const Case good[] = {{"1+2*3", 7}, {"(1 + 2) * 3", 9}, {"-4 / 8", -0.5}, {" 2 - -3 ", 5}, {"10/4*2", 5},
                     {"12.50%", 0.125}, {"50 % * 4", 2}};
  for (const auto& c : good) EXPECT_DOUBLE_EQ(EvaluateExpression(c.text), c.value) << c.text;
  // Empty text, a bad number, an unclosed bracket, division by zero (including a computed zero),
  // letters, two adjacent numbers and a lone or doubled % all throw EOleError.
  for (const char* bad : {"", "1.5e", "2*(3", "1/0", "1/(2-2)", "abc", "1..2", "3 4", "%", "5%%"})
    EXPECT_THROW(EvaluateExpression(bad), EOleError) << bad;
}

TEST(HostLookupWindow, FiltersAndChoosesByKeyboard) {
  const TTextRows rows = {{"A0001", "成品01"}, {"A0002", "半成品02"}, {"B0003", "组件03"}};
  TLookupWindow window("Lookup", TLookupWindow::HeadersOf("INVMB", false, 2), rows, "");
  EXPECT_EQ(window.VisibleRows(), (QList<int>{0, 1, 2}));
  auto* search = window.findChild<QLineEdit*>("edSearch");
  ASSERT_NE(search, nullptr);
  // "a000" matches the keys of rows 0 and 1 regardless of case.
  search->setText("a000");
  EXPECT_EQ(window.VisibleRows(), (QList<int>{0, 1}));
  // The filter also matches the text of the second column.
  search->setText("组件");
  EXPECT_EQ(window.VisibleRows(), (QList<int>{2}));
  // The current row stays where it was while it passes the filter.
  search->setText("");
  // After the filter clears, the current row is still 2 (B0003); Up moves it to 1, which Enter
  // accepts.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(search, &up);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(search, &enter);
  EXPECT_EQ(window.ChosenRow(), 1);
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST(HostLookupWindow, EnterWithNothingVisibleChoosesNothing) {
  // The initial search text "zzz" filters out the only row before any key is pressed.
  TLookupWindow window("Lookup", TLookupWindow::HeadersOf("CMSMF", true, 2), {{"RMB", "人民币"}}, "zzz");
  EXPECT_TRUE(window.VisibleRows().isEmpty());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window.findChild<QLineEdit*>("edSearch"), &enter);
  EXPECT_EQ(window.ChosenRow(), -1);
}

}  // namespace

namespace {

// Types into the lookup window once it is shown, then presses a key.
void TypeIntoLookupWindow(const QString& text, Qt::Key key) {
  // The zero timer fires once ShowLookupWindow's modal loop runs, so the window is active by then;
  // a failed ASSERT inside only returns from the lambda.
  QTimer::singleShot(0, [text, key] {
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr);
    auto* search = window->findChild<QLineEdit*>("edSearch");
    ASSERT_NE(search, nullptr);
    search->setText(text);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(search, &press);
  });
}

TEST(HostLookupWindow, ShownModallyAnswersTheChosenRowOrNone) {
  const TTextRows rows = {{"A0001", "成品01"}, {"A0002", "半成品02"}, {"B0003", "组件03"}};
  TypeIntoLookupWindow("b0", Qt::Key_Return);
  // "b0" leaves only B0003, index 2 of rows; Escape answers -1 although A rows are visible.
  EXPECT_EQ(ShowLookupWindow("INVMB", "01", "", rows, false), 2);
  TypeIntoLookupWindow("A", Qt::Key_Escape);
  EXPECT_EQ(ShowLookupWindow("INVMB", "01", "", rows, false), -1);
}

}  // namespace
