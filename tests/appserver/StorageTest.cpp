// Both storage engines against the same cases.
#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "appserver/Schema.h"
#include "appserver/SqlParser.h"
#include "appserver/SqlText.h"
#include "platform/sys/SysUtils.h"
#include "support/TestDatabases.h"

#include <cstdio>
#include <map>
#include <thread>

using namespace appserver;
using testdb::Engine;

class StorageTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE(db_, GetParam());
    storage_ = db_->Open();
    CreateSchema(*storage_);
  }
  void TearDown() override { storage_.reset(); }

  int64_t Count(const std::string& sql, const std::vector<Variant>& params = {}) {
    return storage_->Query(sql, params).rows.at(0).at(0).AsInt64();
  }

  std::unique_ptr<testdb::TestDatabase> db_;
  std::unique_ptr<IStorage> storage_;
};

TEST_P(StorageTest, BoundValuesComeBackAsStoredWhateverTheyHold) {
  // Quotes, a statement separator and Chinese text in a value are only data.
  const std::string nasty = "O'Brien'); DROP TABLE INVMB; --";
  InsertRow(*storage_, "INVMB",
            {{"MB001", "A'1"}, {"MB002", nasty}, {"MB003", "规格 10*20"}, {"MB004", Variant::Null()},
             {"FLAG", 7}});
  InsertRow(*storage_, "CMSMF", {{"MF001", "RMB"}, {"MF003", 2}, {"MF005", int64_t{4}}, {"FLAG", 0}});
  InsertRow(*storage_, "CSTME",
            {{"COMPANY", "DEMO"}, {"ME001", "A'1"}, {"ME002", "202401"}, {"ME003", 1234.5}, {"ME007", 0.1}, {"FLAG", 1}});

  QueryResult items = storage_->Query("SELECT MB001, MB002, MB003, MB004, FLAG FROM INVMB WHERE MB001 = ?", {"A'1"});
  ASSERT_EQ(items.rows.size(), 1u);
  EXPECT_EQ(items.rows[0][1].AsString(), nasty);
  EXPECT_EQ(items.rows[0][2].AsString(), "规格 10*20");
  EXPECT_TRUE(items.rows[0][3].IsNull());
  EXPECT_EQ(items.rows[0][4].Type(), VarType::Integer);
  EXPECT_EQ(items.rows[0][4].AsInteger(), 7);

  QueryResult cost = storage_->Query("SELECT ME003, ME007 FROM CSTME");
  EXPECT_EQ(cost.rows[0][0].Type(), VarType::Double);
  EXPECT_DOUBLE_EQ(cost.rows[0][0].AsDouble(), 1234.5);
  EXPECT_DOUBLE_EQ(cost.rows[0][1].AsDouble(), 0.1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 1);
}

TEST_P(StorageTest, TransactionsCommitAllOrNothing) {
  EXPECT_THROW(InTransaction(*storage_,
                             [&] {
                               InsertRow(*storage_, "INVMB", {{"MB001", "X1"}, {"FLAG", 0}});
                               // The second row breaks the key: the first must go too.
                               InsertRow(*storage_, "INVMB", {{"MB001", "X1"}, {"FLAG", 0}});
                             }),
               EStorageError);
  EXPECT_FALSE(storage_->InTransaction());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 0);

  InTransaction(*storage_, [&] { InsertRow(*storage_, "INVMB", {{"MB001", "X2"}, {"FLAG", 0}}); });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 1);

  // Another connection sees only committed rows.
  storage_->Begin();
  InsertRow(*storage_, "INVMB", {{"MB001", "X3"}, {"FLAG", 0}});
  auto other = db_->Open();
  EXPECT_EQ(other->Query("SELECT COUNT(*) FROM INVMB").rows[0][0].AsInteger(), 1);
  storage_->Rollback();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 1);
}

TEST_P(StorageTest, DatabaseErrorsCarryTheDatabaseMessage) {
  try {
    storage_->Query("SELECT NO_SUCH_COLUMN FROM INVMB");
    FAIL() << "an unknown column was accepted";
  } catch (const EStorageError& e) {
    std::string message = e.what();
    for (auto& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(message.find("no_such_column"), std::string::npos) << e.what();
  }
  EXPECT_THROW(storage_->Query("SELECT * FROM INVMB WHERE MB001 = ?", {}), EStorageError);
}

TEST_P(StorageTest, ReadOnlyQueriesRefuseWritesAndSecondStatements) {
  InsertRow(*storage_, "INVMB", {{"MB001", "A1"}, {"FLAG", 0}});
  EXPECT_EQ(storage_->QueryReadOnly("SELECT MB001 FROM INVMB").rows.size(), 1u);
  for (const char* sql : {"DELETE FROM INVMB", "UPDATE INVMB SET MB002 = 'x'",
                          "SELECT 1; DELETE FROM INVMB", "INSERT INTO INVMB (MB001, FLAG) VALUES ('B', 0)"}) {
    EXPECT_THROW(storage_->QueryReadOnly(sql), EStorageError) << sql;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 1);
}

TEST_P(StorageTest, CursorReadsEveryRowInPortions) {
  InTransaction(*storage_, [&] {
    for (int i = 0; i < 95; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "I%03d", i);
      InsertRow(*storage_, "INVMB", {{"MB001", code}, {"FLAG", i}});
    }
  });
  auto cursor = storage_->OpenCursor("SELECT MB001, FLAG FROM INVMB WHERE FLAG >= ? ORDER BY MB001", {5});
  ASSERT_EQ(cursor->Columns().size(), 2u);
  std::vector<Row> rows;
  int portions = 0;
  bool more = true;
  while (more) {
    size_t before = rows.size();
    more = cursor->Fetch(40, rows);
    EXPECT_LE(rows.size() - before, 40u);
    ++portions;
  }
  ASSERT_EQ(rows.size(), 90u);
  EXPECT_EQ(rows.front()[0].AsString(), "I005");
  EXPECT_EQ(rows.back()[0].AsString(), "I094");
  EXPECT_GE(portions, 3);
  // Writing while the cursor is open works.
  InTransaction(*storage_, [&] { storage_->Execute("UPDATE INVMB SET FLAG = 0"); });
}

// A result larger than what a cursor reads when it opens is read on from
// the server, across the transactions of writes made meanwhile: every row
// once, in order.
TEST_P(StorageTest, CursorReadsALargeResultAcrossTransactions) {
  InTransaction(*storage_, [&] {
    for (int i = 0; i < 600; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "I%03d", i);
      InsertRow(*storage_, "INVMB", {{"MB001", code}, {"FLAG", i}});
    }
  });
  auto cursor = storage_->OpenCursor("SELECT MB001 FROM INVMB WHERE FLAG >= ? ORDER BY MB001", {0});
  std::vector<Row> rows;
  while (cursor->Fetch(100, rows))
    InTransaction(*storage_, [&] { storage_->Execute("UPDATE INVMB SET FLAG = FLAG + 1 WHERE MB001 = ?", {"I000"}); });
  ASSERT_EQ(rows.size(), 600u);
  for (size_t i = 0; i < rows.size(); ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "I%03d", static_cast<int>(i));
    ASSERT_EQ(rows[i][0].AsString(), code);
  }
}

// The same statement run again after its table changed shape reads the new
// shape (statements are kept prepared per connection).
TEST_P(StorageTest, AStatementRunAgainAfterItsTableChangedSeesTheChange) {
  storage_->ExecuteScript("CREATE TABLE T_SHAPE (A INTEGER)");
  EXPECT_EQ(storage_->Execute("INSERT INTO T_SHAPE (A) VALUES (?)", {1}), 1);
  EXPECT_EQ(storage_->Query("SELECT * FROM T_SHAPE").columns.size(), 1u);
  EXPECT_EQ(storage_->OpenCursor("SELECT * FROM T_SHAPE")->Columns().size(), 1u);
  storage_->ExecuteScript("ALTER TABLE T_SHAPE ADD COLUMN B INTEGER");
  {
    auto cursor = storage_->OpenCursor("SELECT * FROM T_SHAPE");
    EXPECT_EQ(cursor->Columns().size(), 2u);
    std::vector<Row> rows;
    cursor->Fetch(10, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 2u);
  }
  EXPECT_EQ(storage_->Execute("INSERT INTO T_SHAPE (A) VALUES (?)", {1}), 1);
  QueryResult after = storage_->Query("SELECT * FROM T_SHAPE");
  EXPECT_EQ(after.columns.size(), 2u);
  EXPECT_EQ(after.rows.size(), 2u);
}

// One user reads a long result packet by packet while another saves: the
// reader's next save must not be locked out by its own open result, and the
// result reads on to its end.
TEST_P(StorageTest, AnOpenResultDoesNotLockItsConnectionOutOfWriting) {
  InTransaction(*storage_, [&] {
    for (int i = 0; i < 100; ++i) InsertRow(*storage_, "INVMB", {{"MB001", "I" + std::to_string(100 + i)}, {"FLAG", 1}});
  });
  auto other = db_->Open();
  auto cursor = storage_->OpenCursor("SELECT MB001 FROM INVMB ORDER BY MB001", {});
  std::vector<Row> rows;
  ASSERT_TRUE(cursor->Fetch(40, rows));
  InTransaction(*other, [&] { other->Execute("UPDATE INVMB SET FLAG = 2 WHERE MB001 = 'I150'"); });
  EXPECT_NO_THROW(InTransaction(*storage_, [&] { storage_->Execute("UPDATE INVMB SET FLAG = 3 WHERE MB001 = 'I160'"); }));
  // A result opened now, beside the one still open, sees both saves.
  auto fresh = storage_->OpenCursor("SELECT COUNT(*) FROM INVMB WHERE FLAG > 1", {});
  std::vector<Row> counted;
  fresh->Fetch(1, counted);
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0][0].AsInt64(), 2);
  while (cursor->Fetch(40, rows)) {
  }
  EXPECT_EQ(rows.size(), 100u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB WHERE FLAG > 1"), 2);
}

TEST_P(StorageTest, InitWritesBaseDataAndTheDemoCompany) {
  InitDatabase(*storage_);
  InitDatabase(*storage_);  // again: base data is replaced, not doubled
  AddDemoCompany(*storage_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PMV_USER WHERE COMPANY = ?", {kDemoCompany}), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB"), 50);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME"), 50 * 24);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT ME002) FROM CSTME"), 24);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PMV_MESSAGE WHERE LANG = 'zh_CN'"),
            Count("SELECT COUNT(*) FROM PMV_MESSAGE WHERE LANG = 'en'"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PMV_MESSAGE WHERE CODE = '100013'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ADMMB WHERE MB001 = 'PMV21'"), 1);
  for (const char* name : {"SYS001", "SYS002", "SYS003", "Sys011", "sys068", "SYS150", "SYS151", "SYS053"})
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PMV_SYSPARAM WHERE NAME = ?", {name}), 1) << name;
  // The demo company exists once.
  EXPECT_THROW(AddDemoCompany(*storage_), EStorageError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME"), 50 * 24);
}

// A value of the column's type for a key.
Variant KeyValue(const ColumnDef& c) {
  return c.type == ColumnType::Integer || c.type == ColumnType::Float ? Variant(7) : Variant("K1");
}

// Each company has its own rows of every ERP table: a key another company
// holds is free here, and only a second row under the same company and key
// is refused.
TEST_P(StorageTest, EveryErpTableKeysItsRowsWithinTheCompany) {
  for (const auto& table : Tables()) {
    if (!table.HasAuditFields()) continue;
    std::string company = table.Find("CompanyID") ? "CompanyID" : "COMPANY";
    auto row = [&](const char* who) {
      std::map<std::string, Variant> values = {{company, who}, {"FLAG", 1}};
      for (const auto& key : table.keys)
        if (!SameText(key, company)) values[key] = KeyValue(*table.Find(key));
      return values;
    };
    InsertRow(*storage_, table.name, row("ONE"));
    EXPECT_NO_THROW(InsertRow(*storage_, table.name, row("TWO"))) << table.name;
    EXPECT_THROW(InsertRow(*storage_, table.name, row("ONE")), EStorageError) << table.name;
  }
}

// A database made before the company led the keys (and before a column
// came): init brings every table to the new shape, keeps every row, makes a
// null company the shared one, and changes nothing when run again.
TEST_P(StorageTest, InitMovesTheKeysOfAnOlderDatabaseToTheCompany) {
  auto old = db_->Open();
  // The fixture made the current shape; make the old one in its place.
  for (const auto& table : Tables()) {
    if (!table.HasAuditFields()) continue;
    old->ExecuteScript("DROP TABLE " + table.name);
    std::string sql = "CREATE TABLE " + table.name + " (";
    for (const auto& c : table.columns) {
      if (table.name == "INVMB" && c.name == "MODI_DATE") continue;  // a column that came later
      sql += c.name + (c.type == ColumnType::Integer ? " INTEGER" : c.type == ColumnType::Float ? " REAL" : " TEXT") + ", ";
    }
    sql += "PRIMARY KEY (";
    for (size_t i = 0; i < table.keys.size(); ++i) sql += (i ? ", " : "") + table.keys[i];
    old->ExecuteScript(sql + "))");
  }
  InsertRow(*old, "INVMB", {{"MB001", "SHARED"}, {"MB002", "shared item"}, {"FLAG", 1}});
  InsertRow(*old, "INVMB", {{"COMPANY", "DEMO"}, {"MB001", "A0001"}, {"MB002", "item"}, {"FLAG", 1}});
  InsertRow(*old, "CSTME", {{"COMPANY", "DEMO"}, {"ME001", "A0001"}, {"ME002", "202401"}, {"ME007", 12.5}, {"FLAG", 3}});
  InsertRow(*old, "DOCUS", {{"COMPANY", "DEMO"}, {"NCONDITION", "mine"}, {"CREATOR", "CLERK"}, {"PROGRAMME", "PMV21"},
                            {"VCONDITION", "x"}, {"FLAG", 1}});
  InsertRow(*old, "ADMMB", {{"MB001", "PMV21"}, {"MB002", "old name"}, {"FLAG", 1}});
  old.reset();

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first init" : "second init");
    InitDatabase(*storage_);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB WHERE COMPANY = ''"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB WHERE COMPANY = 'DEMO' AND MB002 = 'item'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB WHERE MODI_DATE IS NULL"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME WHERE ME007 = 12.5 AND FLAG = 3"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DOCUS WHERE VCONDITION = 'x'"), 1);
    // Init writes the program's shared master row anew.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ADMMB WHERE MB001 = 'PMV21' AND COMPANY = ''"), 1);
  }
  // The keys hold the company now; the shared company is not null.
  for (const char* company : {"DEMO", "OTHER"})
    InsertRow(*storage_, "INVMB", {{"COMPANY", company}, {"MB001", "SHARED"}, {"FLAG", 1}});
  InsertRow(*storage_, "CSTME", {{"COMPANY", "OTHER"}, {"ME001", "A0001"}, {"ME002", "202401"}, {"FLAG", 1}});
  EXPECT_THROW(InsertRow(*storage_, "CSTME", {{"ME001", "A0002"}, {"ME002", "202401"}, {"FLAG", 1}}), EStorageError);
  EXPECT_THROW(InsertRow(*storage_, "INVMB", {{"COMPANY", "DEMO"}, {"MB001", "A0001"}, {"FLAG", 1}}), EStorageError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM INVMB WHERE COMPANY IS NULL"), 0);
}

// Every number limit names a numeric column of its table, and the largest
// value it lets through is stored and read back with all its digits.
TEST_P(StorageTest, NumberLimitsFitTheirColumns) {
  InitDatabase(*storage_);
  AddDemoCompany(*storage_);
  QueryResult limits = storage_->Query("SELECT FD001, FD002, FD003, FD004 FROM NUMFD", {});
  ASSERT_FALSE(limits.rows.empty());
  for (const auto& row : limits.rows) {
    const std::string table = VarToStr(row[0]), column = VarToStr(row[1]);
    SCOPED_TRACE(table + "." + column);
    const TableDef* def = FindTable(table);
    ASSERT_NE(def, nullptr);
    const ColumnDef* c = def->Find(column);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->type == ColumnType::Float || c->type == ColumnType::Integer);
    const int precision = static_cast<int>(row[2].AsInteger()), scale = static_cast<int>(row[3].AsInteger());
    EXPECT_TRUE(precision > scale && scale >= 0);
    // The largest value the limit accepts: 99...9.99...9.
    const std::string largest =
        std::string(static_cast<size_t>(precision - scale), '9') + (scale > 0 ? "." + std::string(scale, '9') : "");
    const double stored = storage_->Query("SELECT CAST(? AS " + std::string(GetParam() == Engine::PostgreSQL
                                                                                 ? "DOUBLE PRECISION"
                                                                                 : "REAL") + ")",
                                          {Variant(std::stod(largest))})
                              .rows.at(0).at(0).AsDouble();
    char back[64];
    std::snprintf(back, sizeof back, "%.*f", scale, stored);
    EXPECT_EQ(back, largest) << "the column cannot keep the largest value the limit lets through";
  }
}

TEST_P(StorageTest, TranslatedClientSqlRunsOnTheEngine) {
  InitDatabase(*storage_);
  AddDemoCompany(*storage_);
  struct Case {
    const char* sql;
    size_t rows;
    const char* first;
  } cases[] = {
      {"select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='RMB'", 1, "RMB"},
      {"SELECT TOP 3 MB001 FROM DEMO..INVMB ORDER BY MB001", 3, "A0001"},
      {"SELECT MB001 + '-' + MB004 FROM INVMB WHERE MB001 = 'A0001'", 1, "A0001-SET"},
      {"SELECT SUBSTRING(ME002,1,4) + '/' + SUBSTRING(ME002,5,2) FROM $$CSTME CSTME "
       "WHERE ME001='A0002' ORDER BY ME002",
       24, "2024/01"},
      {"SELECT MB001 FROM INVMB WHERE MB001 IN (SELECT TOP 2 ME001 FROM CSTME ORDER BY ME001) ORDER BY MB001", 1,
       "A0001"},
      {"SELECT ISNULL(MB030,'none') FROM INVMB WHERE MB001='A0050'", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string sql = TranslateSql(c.sql, storage_->Dialect());
    QueryResult result = storage_->QueryReadOnly(sql);
    ASSERT_EQ(result.rows.size(), c.rows) << sql;
    EXPECT_EQ(result.rows[0][0].AsString(), c.first) << sql;
  }
}

// What the parser writes back means on both engines what the client wrote.
TEST_P(StorageTest, ParsedClientSqlMeansTheSameOnBothEngines) {
  InitDatabase(*storage_);
  AddDemoCompany(*storage_);
  SqlScope scope;
  scope.sources.push_back({FindTable("CSTME"), "CSTME"});
  struct Case {
    const char* condition;
    int64_t rows;
  } cases[] = {
      {"1=1", 1200},
      {"2 > 10", 0},  // numbers compare as numbers
      {"'2' > '10'", 1200},
      {"ME001 = 'A0001' AND ME002 BETWEEN '202401' AND '202403'", 3},
      {"ME001 + '-' + ME002 = 'A0001-202401'", 1},
      {"SUBSTRING(ME002, 1, 4) = '2025' AND ME001 IN ('A0001', 'A0002')", 24},
      {"LEN(ME001) = 5 AND ME001 LIKE 'A000_'", 9 * 24},
      {"ME001 LIKE 'A!_%' ESCAPE '!'", 0},
      {"ME003 > 2.5 AND -ME003 < -2.5 AND ABS(-ME003) = ME003 AND ME003 * 2 > ME003", -1},
      {"ISNULL(ME001, 'x') = ME001 AND 'a' IS NOT NULL AND NULL IS NULL", 1200},
      {"ME003 IN (1, 2.5) OR ME003 NOT IN (1, 2.5)", 1200},
      {"NOT (ME001 <> 'A0003') AND ME002 != '202401'", 23},
      {"UPPER(LOWER(ME001)) = 'A0004' AND LTRIM(RTRIM(TRIM(' ' + ME001))) = ME001", 24},
  };
  int64_t positive = Count("SELECT COUNT(*) FROM CSTME WHERE ME003 > 2.5");
  for (const auto& c : cases) {
    BoundSql where = ParseCondition(c.condition, scope, storage_->Dialect());
    EXPECT_EQ(storage_->QueryReadOnly("SELECT COUNT(*) FROM CSTME WHERE " + where.sql, where.params)
                  .rows.at(0).at(0).AsInt64(),
              c.rows < 0 ? positive : c.rows)
        << c.condition << " -> " << where.sql;
  }
  auto erp = [](const TableDef& t) { return t.HasAuditFields(); };
  struct Read {
    const char* sql;
    size_t rows;
    const char* first;
  } reads[] = {
      {"select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='RMB'", 1, "RMB"},
      {"SELECT TOP 3 MB001 FROM DEMO..INVMB ORDER BY MB001", 3, "A0001"},
      {"SELECT MB001 + '-' + MB004 FROM INVMB WHERE MB001 = 'A0001'", 1, "A0001-SET"},
      {"SELECT SUBSTRING(ME002,1,4) + '/' + SUBSTRING(ME002,5,2) FROM $$CSTME CSTME WHERE ME001='A0002' ORDER BY ME002",
       24, "2024/01"},
      {"SELECT ISNULL(MB030,'none') FROM INVMB WHERE MB001='A0050'", 1, ""},
      {"SELECT DISTINCT MB004 FROM INVMB I LEFT JOIN CSTME C ON C.ME001 = I.MB001 WHERE C.ME002 = '202401' ORDER BY 1",
       4, "KG"},
      {"SELECT 'x', COUNT(*) FROM CSTME WHERE ME001 = 'A0001'", 1, "x"},
  };
  for (const auto& r : reads) {
    BoundSql read = ParseSingleRead(r.sql, erp, kDemoCompany, storage_->Dialect());
    QueryResult result = storage_->QueryReadOnly(read.sql, read.params);
    ASSERT_EQ(result.rows.size(), r.rows) << r.sql << " -> " << read.sql;
    EXPECT_EQ(result.rows[0][0].AsString(), r.first) << r.sql;
  }
}

// A statement over the time limit is cancelled and says so; the connection
// goes on serving.
TEST_P(StorageTest, AStatementOverTheTimeLimitIsCancelled) {
  const char* endless = "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT COUNT(*) FROM r";
  storage_->SetStatementTimeout(200);
  try {
    storage_->QueryReadOnly(endless);
    ADD_FAILURE() << "the endless statement ended";
  } catch (const EStorageError& e) {
    EXPECT_NE(e.Message().find("time limit of 0.2 s"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME"), 0);
  // Also inside a transaction, and through a cursor.
  storage_->Begin();
  EXPECT_THROW(storage_->Query(endless), EStorageError);
  storage_->Rollback();
  EXPECT_THROW(
      {
        auto cursor = storage_->OpenCursor(endless);
        std::vector<Row> rows;
        cursor->Fetch(10, rows);
      },
      EStorageError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME"), 0);
}

// The limit holds by time, also for a statement of few steps that each take
// long (a LIKE of a long text: the engine's own checks run between steps).
TEST_P(StorageTest, AStatementOfFewLongStepsStopsAtTheTimeLimit) {
  // Ten rows, each a LIKE of a 30,000-character text against a pattern of
  // the longest length: seconds in all, the limit a fifth of one.
  const std::string text(30000, 'a');
  const std::string pattern = "%" + std::string(kMaxLikePattern - 2, 'a') + "b";
  const char* sql =
      "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 10) "
      "SELECT COUNT(*) FROM r WHERE CAST(? AS TEXT) || i LIKE ?";
  storage_->SetStatementTimeout(200);
  try {
    QueryResult result = storage_->QueryReadOnly(sql, {text, pattern});
    ADD_FAILURE() << "the statement ran to its end: " << VarToStr(result.rows.at(0).at(0));
  } catch (const EStorageError& e) {
    EXPECT_NE(e.Message().find("time limit of 0.2 s"), std::string::npos) << e.Message();
  }
  // Through a cursor as well, and the connection serves on.
  try {
    auto cursor = storage_->OpenCursor(sql, {text, pattern});
    std::vector<Row> rows;
    cursor->Fetch(10, rows);
    ADD_FAILURE() << "the cursor's statement ran to its end";
  } catch (const EStorageError& e) {
    EXPECT_NE(e.Message().find("time limit of 0.2 s"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CSTME"), 0);
  // SQLite refuses a longer pattern, which would make each step longer still
  // (PostgreSQL's LIKE stops for its time limit at any point).
  if (GetParam() == Engine::SQLite) {
    EXPECT_EQ(storage_->QueryReadOnly("SELECT ? LIKE ?", {"ab", pattern}).rows.at(0).at(0).AsInteger(), 0);
    try {
      storage_->QueryReadOnly("SELECT ? LIKE ?", {"ab", pattern + "b"});
      ADD_FAILURE() << "a longer pattern was taken";
    } catch (const EStorageError& e) {
      EXPECT_NE(e.Message().find("pattern"), std::string::npos) << e.Message();
    }
  }
}

// Cancel from another thread ends the running statement and every later one.
TEST_P(StorageTest, CancelEndsTheRunningStatementFromAnotherThread) {
  storage_->SetStatementTimeout(0);
  InsertRow(*storage_, "CMSMF", {{"MF001", "RMB"}, {"FLAG", 0}});
  storage_->Begin();
  InsertRow(*storage_, "CMSMF", {{"MF001", "USD"}, {"FLAG", 0}});
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    storage_->Cancel();
  });
  try {
    storage_->Query("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT COUNT(*) FROM r");
    ADD_FAILURE() << "the endless statement ended";
  } catch (const EStorageError& e) {
    EXPECT_NE(e.Message().find("cancelled"), std::string::npos) << e.Message();
  }
  canceller.join();
  EXPECT_THROW(storage_->Query("SELECT COUNT(*) FROM CMSMF"), EStorageError);
  EXPECT_NO_THROW(storage_->Rollback());
  storage_.reset();
  EXPECT_EQ(db_->Open()->Query("SELECT COUNT(*) FROM CMSMF").rows[0][0].AsInt64(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });
