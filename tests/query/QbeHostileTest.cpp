// Hostile values in the query model: quotes, comment marks, statement
// separators, brackets and look-alikes of quotes either end up as data
// inside one quoted literal or are refused. A few conditions the model
// builds then go through the server's parser and run on a demo database,
// selecting exactly the rows they state.
#include <gtest/gtest.h>

#include <algorithm>

#include "appserver/Database.h"
#include "appserver/SqlParser.h"
#include "platform/sys/SysUtils.h"
#include "query/QbeFixture.h"
#include "support/TestDatabases.h"

using qbe_test::QbeFixture;

namespace {

// Every entry goes through each test below. None holds a comma, so "A, " plus an entry makes a
// list of exactly two elements. The last entry holds only quote marks, so the doubling of quotes
// must be exact.
const char* const kHostile[] = {
    "x' OR '1'='1",
    "A001'--",
    "A001' --",
    "A/*x*/",
    "A*/ OR 1=1 /*",
    "A'; DELETE FROM CSTME; --",
    "A;",
    "A) OR (1=1",
    "') OR ('1'='1",
    "A＇ OR 1=1 --",   // fullwidth apostrophe
    "A’ OR ‘1’=‘1",    // curly single quotes
    "A＂ OR ＂1＂=＂1",  // fullwidth double quote
    "A\" OR \"1\"=\"1",
    "A\\' OR 1=1",
    "''''",
};

// Whether text is one SQL literal: a quote, then only doubled quotes inside,
// then the closing quote at the very end.
bool IsOneLiteral(const std::string& text) {
  // A literal needs at least two characters, with a quote at each end. "'" fails, and "''" passes
  // as the empty literal.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  // Only the inner characters are scanned. The bound i + 1 < size keeps the closing quote out of
  // the scan.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\'') continue;
    // An inner quote must be followed by a second quote that is not the closing one. For "'a''",
    // the quote at index 2 has only the closing quote after it (2 + 2 >= 4), so the text is
    // refused. For "'a'''", the pair at indexes 2 and 3 is accepted.
    if (i + 2 >= text.size() || text[i + 1] != '\'') return false;
    // Steps over the second quote of the pair, so it is not read as the start of another pair.
    ++i;
  }
  return true;
}

// The text with the literal read back (quotes undoubled).
std::string Unquoted(const std::string& literal) {
  // Assumes IsOneLiteral already holds. Each inner character is copied, and after a quote its twin
  // is skipped, so "'AB''C'" reads back as AB'C.
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    out += literal[i];
    if (literal[i] == '\'') ++i;
  }
  return out;
}

class QbeHostile : public QbeFixture {};

// Checks each hostile value against each text operator, including the pattern operator that the
// extra list line adds.
TEST_F(QbeHostile, TextValuesBecomeOneQuotedLiteral) {
  struct Op {
    const char* op;
    const char* prefix;
    const char* before;
    const char* after;
  };
  // The prefix must come before the literal. The before and after parts are the wildcards the
  // model may put around the value: 包含 on "A;" must give the literal '%A;%'.
  const Op ops[] = {
      {"等于", "CSTME.ME001 = ", "", ""},      {"不等于", "CSTME.ME001 <> ", "", ""},
      {"起始于", "CSTME.ME001 like ", "", "%"}, {"包含", "CSTME.ME001 like ", "%", "%"},
      {"like", "CSTME.ME001 like ", "", ""},
  };
  // The user's own pattern, where a package's list offers it.
  model.Operators().Load(TQBEOperators::DefaultLines() + "匹配\tLIKE\n");
  for (const char* value : kHostile) {
    for (const Op& op : ops) {
      // Row gives the row's SQL, an empty string for no condition, or a "refused: " text, as the
      // tests in both files use it.
      const std::string sql = Row("产品品号", op.op, value);
      // rfind with start position 0 can only match at 0, so this is a starts-with test.
      ASSERT_EQ(sql.rfind(op.prefix, 0), 0u) << value << " -> " << sql;
      // Everything after the prefix must be the literal. Any text added after the closing quote
      // would make IsOneLiteral fail.
      const std::string literal = sql.substr(std::string(op.prefix).size());
      EXPECT_TRUE(IsOneLiteral(literal)) << value << " -> " << sql;
      // The round trip proves the value arrived whole. Quotes are only doubled, wildcards are only
      // added at the ends, and nothing is stripped.
      EXPECT_EQ(Unquoted(literal), std::string(op.before) + value + op.after);
    }
  }
}

TEST_F(QbeHostile, ListElementsOfTextFieldsAreEachOneLiteral) {
  for (const char* value : kHostile) {  // none holds a comma: each is one element
    // The first element "A" is harmless, so the second one, the hostile value, must be quoted on
    // its own.
    const std::string sql = Row("产品品号", "存在于", std::string("A, ") + value);
    // The elements are joined by a bare comma, without the blank the input had after it.
    const std::string prefix = "CSTME.ME001 IN ('A',";
    ASSERT_EQ(sql.rfind(prefix, 0), 0u) << sql;
    ASSERT_EQ(sql.back(), ')') << sql;
    // Drops the prefix and the closing bracket, so that only the second element's literal remains.
    const std::string rest = sql.substr(prefix.size(), sql.size() - prefix.size() - 1);
    EXPECT_TRUE(IsOneLiteral(rest)) << sql;
    // Compared with Trim, since list elements lose surrounding blanks when the list is split.
    EXPECT_EQ(Unquoted(rest), Trim(value));
  }
}

TEST_F(QbeHostile, NumbersDatesAndYearMonthsTakeOnlyWhatTheyRead) {
  for (const char* value : kHostile) {
    // Two number fields, a date field and a year-month field, as the expected SQL in QbeModelTest
    // shows.
    for (const char* field : {"生产数量", "批次", "结算日期", "年月"}) {
      // A single value that is not of the field's kind gives no condition...
      EXPECT_EQ(Row(field, "等于", value), "") << field << " " << value;
      // ...and in a list it is refused.
      const std::string list = Row(field, "存在于", std::string(value));
      // The same value is refused in a list where a single value gave an empty condition. A list
      // with a bad element is never partly kept.
      EXPECT_EQ(list.rfind("refused: ", 0), 0u) << field << " " << value << " -> " << list;
    }
  }
  // Around a number or a date, the hostile part is refused too.
  for (const char* value : {"1) OR (1=1", "1 OR 1=1", "1--", "1/*", "1;", "1e3e3", "- 1", "1'", "１"}) {
    // Each value starts like a number. The whole element must be read as a number, not just a
    // leading part of it. A fullwidth digit, a double exponent and a spaced minus are refused too.
    EXPECT_EQ(Row("生产数量", "存在于", value).rfind("refused: ", 0), 0u) << value;
    EXPECT_EQ(Row("生产数量", "等于", value), "") << value;
  }
  // A valid date or month followed by a quoted tail must be refused as a whole.
  EXPECT_EQ(Row("结算日期", "存在于", "2003/1/5' OR '1").rfind("refused: ", 0), 0u);
  EXPECT_EQ(Row("年月", "存在于", "2003/01' OR '1").rfind("refused: ", 0), 0u);
}

// A hostile text is put in turn where the operator, the connective, the sort target and the
// advanced connective go. Each of these places must refuse it.
TEST_F(QbeHostile, OperatorsConnectivesAndSortTargetsComeOnlyFromTheVocabulary) {
  for (const char* value : kHostile) {
    EXPECT_EQ(Row("产品品号", value, "A").rfind("refused: ", 0), 0u) << value;
    // The first row's connective joins it to the second row, so it is checked.
    EXPECT_THROW(model.GridCondition({{"产品品号", "等于", "A", value}, {"产品品号", "等于", "B", "AND"}}),
                 EQBEError)
        << value;
    // In a sort item, the part after the tab names the target, so here the hostile value is the
    // target.
    EXPECT_THROW(model.SortText({{std::string("x\t") + value, false}}), EQBEError) << value;
    EXPECT_THROW(model.AdvancedLine(Entry("ME001"), qaoEqual, "A", value, true), EQBEError) << value;
  }
}

TEST_F(QbeHostile, AdvancedValuesAreQuotedOrRefused) {
  for (const char* value : kHostile) {
    // ME001C is the joined text column INVMB.MB002, so the value must be quoted, never refused.
    const std::string line = model.AdvancedLine(Entry("ME001C"), qaoEqual, value, "AND", false);
    const std::string prefix = "(INVMB.MB002 = ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // Drops the prefix and the closing bracket of the line before testing the literal.
    EXPECT_TRUE(IsOneLiteral(line.substr(prefix.size(), line.size() - prefix.size() - 1))) << line;
    // ME003 is a number field, so none of these values can be read as a number.
    EXPECT_THROW(model.AdvancedLine(Entry("ME003"), qaoEqual, value, "AND", false), EQBEError) << value;
  }
}

// ---- Through the server ---------------------------------------------------------------

const char* kMainSelect =
    "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 "
    "FROM CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY";

// Each test gets a new demo SQLite database, so rows inserted by one test never reach another.
class QbeOnTheServer : public QbeFixture {
 protected:
  void SetUp() override {
    QbeFixture::SetUp();
    TESTDB_CREATE_DEMO(db_, testdb::Engine::SQLite);
    // Must follow the creation of the database. Select and the tests query through storage_.
    storage_ = db_->Open();
  }

  // The keys ("ME001/ME002") of the rows the condition and sort select, as
  // the server checks and binds them.
  std::vector<std::string> Select(const std::string& condition, const std::string& sort) {
    // The scope comes from the main select, so the parser knows the CSTME and INVMB columns and
    // their aliases.
    appserver::SqlScope scope = appserver::ScopeOfSelect(kMainSelect);
    scope.company = appserver::kDemoCompany;
    // The parsed condition comes back as SQL text plus parameters, and both are handed to Query
    // together.
    const appserver::BoundSql where = appserver::ParseCondition(condition, scope, appserver::SqlDialect::SQLite);
    const std::string order = appserver::ParseOrder(sort, scope);
    // The FROM clause repeats the main select's join, so INVMB columns resolve. The condition sits
    // in brackets, so an OR inside it cannot get past the company filter.
    const appserver::QueryResult result = storage_->Query(
        "SELECT CSTME.ME001, CSTME.ME002 FROM CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND "
        "INVMB.COMPANY = CSTME.COMPANY WHERE CSTME.COMPANY = 'DEMO' AND (" +
            where.sql + ") ORDER BY " + order,
        where.params);
    std::vector<std::string> keys;
    // Each key is built as "ME001/ME002", for example "A0001/202512".
    for (const appserver::Row& row : result.rows) keys.push_back(VarToStr(row[0]) + "/" + VarToStr(row[1]));
    return keys;
  }

  // Members are destroyed in reverse order, so storage_ is closed before its database goes.
  std::unique_ptr<testdb::TestDatabase> db_;
  std::unique_ptr<appserver::IStorage> storage_;
};

TEST_F(QbeOnTheServer, GridConditionsSelectTheRowsTheyState) {
  const auto& fields = model.AdvancedFields();
  // The sort is month descending, then item ascending, so 202512 rows come before 202511 rows.
  const std::vector<TQBESortItem> sort = {{fields.at(static_cast<size_t>(Entry("ME002"))).Text(), true},
                                          {fields.at(static_cast<size_t>(Entry("ME001"))).Text(), false}};
  const std::string order = model.SortText(sort);
  // Two items whose month is at or after 2025/11 give four rows. The second call relies on AND
  // binding tighter than OR: SET items in 2024/01, or A0001 in 2024/02.
  EXPECT_EQ(Select(model.GridCondition({{"产品品号", "存在于", "A0001, A0002", "AND"},
                                        {"年月", "大于或等于", "2025/11", "AND"}}),
                   order),
            (std::vector<std::string>{"A0001/202512", "A0002/202512", "A0001/202511", "A0002/202511"}));
  // A joined column and OR: the unit is SET for the items 1, 5, 9, ...
  EXPECT_EQ(Select(model.GridCondition({{"单位", "等于", "SET", "AND"},
                                        {"年月", "存在于", "2024/01", "OR"},
                                        {"产品品号", "等于", "A0001", "AND"},
                                        {"年月", "等于", "2024/02", "AND"}}),
                   order),
            (std::vector<std::string>{"A0001/202402", "A0001/202401", "A0005/202401", "A0009/202401",
                                      "A0013/202401", "A0017/202401", "A0021/202401", "A0025/202401",
                                      "A0029/202401", "A0033/202401", "A0037/202401", "A0041/202401",
                                      "A0045/202401", "A0049/202401"}));
  // Hostile values run as data and match nothing.
  for (const char* value : kHostile) {
    // An equality and a contains-pattern built from each hostile value must run without error and
    // match no row.
    EXPECT_EQ(Select(model.GridCondition({{"产品品号", "等于", value, "AND"}}), order),
              std::vector<std::string>{})
        << value;
    EXPECT_EQ(Select(model.GridCondition({{"品名", "包含", value, "AND"}}), order), std::vector<std::string>{})
        << value;
  }
  // The demo holds 50 items over 24 months. The count proves the DELETE entry did not run.
  EXPECT_EQ(storage_->Query("SELECT COUNT(*) FROM CSTME").rows.at(0).at(0).AsInt64(), 50 * 24);
}

// The first line is written without a connective, and the next two take "AND" after a line break.
// A quantity of at least -1 keeps every row.
TEST_F(QbeOnTheServer, AdvancedLinesAndNumbersRunAsWritten) {
  const std::string memo = model.AdvancedLine(Entry("ME001"), qaoEqual, "A0003", "AND", false) + "\r\n" +
                           model.AdvancedLine(Entry("ME002"), qaoStartsWith, "2025", "AND", true) + "\r\n" +
                           model.AdvancedLine(Entry("ME003"), qaoGreaterEqual, "-1", "AND", true);
  // The advanced condition is the memo as typed. Here the sort text goes straight to the parser.
  const std::vector<std::string> rows = Select(model.AdvancedResult(memo, false, "", {}).Condition, "ME002 asc");
  // A0003 has one row for each month of 2025.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front(), "A0003/202501");
  EXPECT_EQ(rows.back(), "A0003/202512");
}

TEST_F(QbeOnTheServer, TheDetailSubQueryCountsTheDetailRows) {
  // Attaches one row to item A0007, with the parent and company the detail condition and the demo
  // filter expect.
  appserver::InsertRow(*storage_, "ATTACH",
                       {{"Parent", "PMV21"}, {"CompanyID", "DEMO"}, {"COMPANY", "DEMO"}, {"KeyValues", "A0007"},
                        {"FileName", "a.txt"}, {"Content", "x"}, {"FLAG", 1}});
  TQBEContext context = model.Context();
  context.DetailTable = "ATTACH";
  context.DetailKeyFields = "KeyValues";
  // Init runs again so that the model picks up the detail table and its key field.
  model.Init(context);
  // With the detail flag set, the condition gets a sub-query counting the ATTACH rows that match.
  const std::string condition =
      model.AdvancedResult("(CSTME.ME002 >= '202512')", true, "ATTACH.Parent = 'PMV21'", {}).Condition;
  appserver::SqlScope scope = appserver::ScopeOfSelect(kMainSelect);
  scope.company = appserver::kDemoCompany;
  // Without the detail table in its scope, the parser would not accept the sub-query on ATTACH.
  scope.detailTable = appserver::FindTable("ATTACH");
  const appserver::BoundSql where = appserver::ParseCondition(condition, scope, appserver::SqlDialect::SQLite);
  const appserver::QueryResult result = storage_->Query(
      "SELECT CSTME.ME001, CSTME.ME002 FROM CSTME WHERE CSTME.COMPANY = 'DEMO' AND (" + where.sql + ")", where.params);
  // Only A0007 in month 202512 passes both the head condition and the attachment count.
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(VarToStr(result.rows[0][0]) + "/" + VarToStr(result.rows[0][1]), "A0007/202512");
}

}  // namespace
