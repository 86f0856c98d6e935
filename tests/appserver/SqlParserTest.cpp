// Client SQL read into a tree: the tokenizer's quoting forms, the forms the
// client legitimately sends, and hostile texts that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "appserver/SqlParser.h"

using namespace appserver;

namespace {

// The select whose scope the conditions and sorts are read against: CSTME, with INVMB left-joined
// and three INVMB columns given output names. The scope test expects two sources from it and
// ME001C1 among the output names.
const char* kMainSelect =
    "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 "
    "FROM CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001";

// The scope takes its tables and output names from kMainSelect. The company set here is the value
// bound wherever a company condition is added. In the detail count test, params[1] and params[3]
// are both "DEMO" because of this line.
SqlScope MainScope() {
  SqlScope scope = ScopeOfSelect(kMainSelect);
  scope.company = "DEMO";
  return scope;
}

// The product program's scope with a detail table its count sub-query may read.
SqlScope DetailScope() {
  // The detail table is the only table a count sub-query may read. The detail joins are the only
  // tables that count may join. With this scope, the expected output binds the company to INVMB in
  // the ON clause and to ATTACH.CompanyID in the WHERE clause.
  SqlScope scope = MainScope();
  scope.detailTable = FindTable("ATTACH");
  scope.detailJoins = {FindTable("INVMB")};
  return scope;
}

// The refusal's message, or "" when the text was accepted.
template <typename F>
std::string Refusal(F f) {
  // Only ESqlRefused is caught, so any other exception escapes and fails the test instead of
  // passing as a refusal. Because "" means accepted, a test that expects a refusal also depends on
  // the refusal's message being non-empty.
  try {
    f();
  } catch (const ESqlRefused& e) {
    return e.Message();
  }
  return "";
}

// The table filter handed to ParseSingleRead: a table may be read when it has audit fields, except
// DOCUS. The refusal cases expect PMV_USER, PMV_RIGHT and DOCUS to be named as tables that cannot
// be read.
bool ErpTableButSavedConditions(const TableDef& t) { return t.HasAuditFields() && t.name != "DOCUS"; }

}  // namespace

// Each text must come back as exactly one token followed by End. The token's text is the unquoted
// content with doubled quote characters collapsed. For example, 'O''Brien' becomes Text "O'Brien",
// and [a]]b] becomes QuotedName "a]b".
TEST(SqlParser, TheTokenizerReadsEveryQuotingFormAsTheEnginesDo) {
  struct Case {
    const char* text;
    SqlTokenKind kind;  // of the first token
    const char* value;
  } cases[] = {
      {"'O''Brien'", SqlTokenKind::Text, "O'Brien"},
      {"''''", SqlTokenKind::Text, "'"},
      {"''", SqlTokenKind::Text, ""},
      // A backslash is a character like any other: it ends nothing.
      {"'a\\'", SqlTokenKind::Text, "a\\"},
      {"'；＇ -- /* ;'", SqlTokenKind::Text, "；＇ -- /* ;"},
      {"N'成本'", SqlTokenKind::Text, "成本"},
      {"\"ME001\"", SqlTokenKind::QuotedName, "ME001"},
      {"\"a\"\"b\"", SqlTokenKind::QuotedName, "a\"b"},
      {"[ME001]", SqlTokenKind::QuotedName, "ME001"},
      {"[a]]b]", SqlTokenKind::QuotedName, "a]b"},
      // The name that once broke out of the company condition is one name.
      {"[me001\" = 'none') OR (1=1 OR \"me001]", SqlTokenKind::QuotedName, "me001\" = 'none') OR (1=1 OR \"me001"},
      {"$$CMSMF", SqlTokenKind::Word, "$$CMSMF"},
      {"12.50", SqlTokenKind::Number, "12.50"},
      {".5", SqlTokenKind::Number, ".5"},
      {"1e3", SqlTokenKind::Number, "1e3"},
      {"<>", SqlTokenKind::Symbol, "<>"},
  };
  for (const auto& c : cases) {
    std::vector<SqlToken> t = TokenizeClientSql(c.text);
    // A size other than 2 would mean the quoting ended early and the rest became further tokens.
    // The bracket name that holds quotes and OR is the case this guards.
    ASSERT_EQ(t.size(), 2u) << c.text;
    EXPECT_EQ(t[0].kind, c.kind) << c.text;
    EXPECT_EQ(t[0].text, c.value) << c.text;
    EXPECT_EQ(t[1].kind, SqlTokenKind::End) << c.text;
  }
  // "1..2" never occurs, but "DB..TABLE" does: the number stops before "..".
  EXPECT_EQ(TokenizeClientSql("ERP..INVMB").size(), 5u);
}

// Each text must be refused. The message must contain the token where the reading stopped, or the
// reason, so the client can see what was not accepted.
TEST(SqlParser, TheTokenizerRefusesWhatItCannotVouchForNamingIt) {
  struct Case {
    const char* text;
    const char* named;  // part of the message
  } cases[] = {
      {"ME001 = E'\\'' OR 1=1", "E'"},
      {"ME001 = e'x'", "e'"},
      {"ME001 = X'41'", "X'"},
      {"ME001 = U&'\\0041'", "U&"},
      {"ME001 = $a$x$a$", "$a"},
      {"ME001 = $$x$$", "$$x$"},
      {"ME001 = $$", "$$"},
      {"ME001 = $1", "$1"},
      {"ME001 = 'x' -- c", "--"},
      {"ME001 = 'x' /* c */", "/*"},
      {"1=1; DELETE FROM CSTME", ";"},
      {"ME001::text = 'x'", ":"},
      {"ME001 = 'x' # c", "#"},
      {"`ME001` = 'x'", "`"},
      {"ME001 = \\x", "\\"},
      {"ME001 = 'x'＇ OR 1=1", "U+FF07"},      // fullwidth apostrophe
      {"ME001 = 'x'；DELETE FROM CSTME", "U+FF1B"},  // fullwidth semicolon
      {"ME001 = ʼxʼ", "U+02BC"},                // modifier letter apostrophe
      {"ME001\u00A0= 'x'", "U+00A0"},          // no-break space
      {"ME001 = '\xC0\xA7'", "not UTF-8"},       // an overlong quote
      {"ME001 = '\xE2\x80'", "not UTF-8"},
      {"ME001 = 'open", "never closed"},
      {"[ME001 = 1", "never closed"},
      {"\"ME001 = 1", "never closed"},
      {"[]", "empty"},
      {"1abc", "not a number"},
      {"0x10", "not a number"},
      {"1'x'", "not a number"},
  };
  for (const auto& c : cases) {
    std::string message = Refusal([&] { TokenizeClientSql(c.text); });
    // Only a substring is checked, so the messages can be worded freely. For example, a fullwidth
    // apostrophe must appear as its code point U+FF07, and an overlong or truncated sequence must
    // be reported as not UTF-8.
    EXPECT_NE(message.find(c.named), std::string::npos) << c.text << " -> " << message;
  }
  // The NUL byte is spliced in through std::string because a C string literal would end at it. The
  // message is only checked to be non-empty.
  std::string nul = std::string("ME001 = 'a") + '\0' + "'";
  EXPECT_NE(Refusal([&] { TokenizeClientSql(nul); }), "");
}

TEST(SqlParser, TheScopeOfASelectIsItsTablesAndOutputNames) {
  // Sources keep their FROM order. An unaliased table gets its own name as its alias, which is why
  // sources[1].alias is "INVMB".
  SqlScope scope = ScopeOfSelect(kMainSelect);
  ASSERT_EQ(scope.sources.size(), 2u);
  EXPECT_EQ(scope.sources[0].table->name, "CSTME");
  EXPECT_EQ(scope.sources[1].alias, "INVMB");
  EXPECT_NE(std::find(scope.outputNames.begin(), scope.outputNames.end(), "ME001C1"), scope.outputNames.end());
  // The alias is read whether or not AS precedes it. The table prefixes $$ and ERP.. are removed,
  // so the sources still resolve to ADMTK and ADMTL.
  SqlScope aliased = ScopeOfSelect("SELECT TK001 FROM $$ADMTK K LEFT JOIN ERP..ADMTL AS L ON K.TK001 = L.TL001");
  ASSERT_EQ(aliased.sources.size(), 2u);
  EXPECT_EQ(aliased.sources[0].alias, "K");
  EXPECT_EQ(aliased.sources[1].alias, "L");
}

TEST(SqlParser, TheConditionsTheClientSendsAreWrittenBackWithBoundValues) {
  struct Case {
    const char* condition;
    // With nullptr, the written SQL is not compared, but the text must still be accepted and the
    // count of bound values must still match.
    const char* sql;  // nullptr: accepted, not compared
    size_t values;
  } cases[] = {
      {"ME002 >= '202601'", "(CSTME.ME002 >= ?)", 1},
      {"ME001 LIKE 'A%'", "(CSTME.ME001 LIKE ?)", 1},
      {" (CSTME.ME001 = 'A001' ) AND (CSTME.ME002 >= '200301')", "((CSTME.ME001 = ?) AND (CSTME.ME002 >= ?))", 2},
      {"CSTME.ME001 IN ('A','B','','C')", "(CSTME.ME001 IN (?, ?, ?, ?))", 4},
      {"CSTME.ME003 not in (1,2)", "(CSTME.ME003 NOT IN (?, ?))", 2},
      {"(SUBSTRING(CSTME.CREATE_DATE ,1,8 ) >= '20030101')", "(SUBSTR(CSTME.CREATE_DATE, ?, ?) >= ?)", 3},
      {"(INVMB.MB002 like '%件%')", "(INVMB.MB002 LIKE ?)", 1},
      {"CSTME.ME003 BETWEEN 1 AND 5.5 OR ME001 IS NOT NULL",
       "((CSTME.ME003 BETWEEN ? AND ?) OR (CSTME.ME001 IS NOT NULL))", 2},
      {"NOT (ME003 > -2)", "(NOT (CSTME.ME003 > ?))", 1},
      {"(CSTME.ME003 > 0) and (ME002 like '2024%')", "((CSTME.ME003 > ?) AND (CSTME.ME002 LIKE ?))", 2},
      {"ME001 = 'O''Brien; --'", "(CSTME.ME001 = ?)", 1},
      // The record window's key condition and a link condition with "+".
      {"CSTME.ME001='O''Neil' and CSTME.ME002='202401'", nullptr, 2},
      {"SUBSTRING(ME001,1,5)+'-'+SUBSTRING(ME002,1,4)='A0001-2024'",
       "((SUBSTR(CSTME.ME001, ?, ?) || ? || SUBSTR(CSTME.ME002, ?, ?)) = ?)", 6},
      {"ME003 + ME004 > 10", "((CSTME.ME003 + CSTME.ME004) > ?)", 1},
      {"ISNULL(ME003,0) != 1 AND LEN(ME001) = 5", "((COALESCE(CSTME.ME003, ?) <> ?) AND (LENGTH(CSTME.ME001) = ?))", 3},
      {"UPPER(ME001) LIKE 'A!%%' ESCAPE '!'", "(UPPER(CSTME.ME001) LIKE ? ESCAPE ?)", 2},
      {"ME001 = NULL OR ME002 IS NULL", nullptr, 0},
      // Every way of naming a column names the same column.
      {"$$CSTME.ME001 = 'x'", "(CSTME.ME001 = ?)", 1},
      {"DEMO..CSTME.ME001 = 'x'", "(CSTME.ME001 = ?)", 1},
      {"[ME001] = 'x'", "(CSTME.ME001 = ?)", 1},
      {"\"cstme\".\"me001\" = 'x'", "(CSTME.ME001 = ?)", 1},
      {"mb002 = 'x'", "(INVMB.MB002 = ?)", 1},
      // Not this connection's company, but harmless: the server's own
      // company condition stays around it.
      {"ME001 = 'x' OR CSTME.COMPANY <> 'DEMO'", nullptr, 2},
  };
  // Unqualified columns are resolved against both sources of the main select. This is why mb002 is
  // written as INVMB.MB002, and ME001 as CSTME.ME001.
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    BoundSql out;
    // out is assigned inside the lambda so the written SQL survives the Refusal wrapper. If the
    // text is refused, out stays default-built and the ASSERT stops the loop first.
    std::string message = Refusal([&] { out = ParseCondition(c.condition, scope, SqlDialect::SQLite); });
    ASSERT_EQ(message, "") << c.condition;
    if (c.sql) {
      EXPECT_EQ(out.sql, c.sql) << c.condition;
    }
    EXPECT_EQ(out.params.size(), c.values) << c.condition;
    // No quote character may appear in the written SQL. Every literal must have become a "?" with
    // its value in params, so no client text reaches the engine as SQL.
    EXPECT_EQ(out.sql.find('\''), std::string::npos) << "no literal is written: " << out.sql;
  }
  // A blank condition is accepted and writes nothing, so the caller can skip the WHERE clause.
  EXPECT_EQ(ParseCondition("  ", scope, SqlDialect::SQLite).sql, "");
  // The values are the literals' values; numbers keep their kind.
  BoundSql values = ParseCondition("ME001 = 'it''s' AND ME003 > 2.5 AND ME004 < 7", scope, SqlDialect::SQLite);
  ASSERT_EQ(values.params.size(), 3u);
  EXPECT_EQ(values.params[0].AsString(), "it's");
  EXPECT_DOUBLE_EQ(values.params[1].AsDouble(), 2.5);
  EXPECT_EQ(values.params[2].AsInt64(), 7);
  // PostgreSQL gets numbers with the type their literal has there.
  EXPECT_EQ(ParseCondition("ME003 > 2.5 AND ME004 < 7 AND 'a' IS NULL", scope, SqlDialect::PostgreSQL).sql,
            "((CSTME.ME003 > CAST(? AS NUMERIC)) AND (CSTME.ME004 < CAST(? AS INTEGER)) AND "
            "(CAST(? AS TEXT) IS NULL))");
}

TEST(SqlParser, TheDetailCountIsTheOnlySubQuery) {
  SqlScope scope = DetailScope();
  // The written count drops the DEMO.. prefix and extends the INVMB ON clause with the company
  // condition. It also appends ATTACH.CompanyID = ? to the sub-query's WHERE. The five values are
  // bound in order: '202401', DEMO, 'a%', DEMO, 0.
  BoundSql out = ParseCondition(
      "(CSTME.ME002 >= '202401') and  ( select count(*) FROM DEMO..ATTACH ATTACH LEFT JOIN INVMB ON "
      "INVMB.MB001 = ATTACH.Parent where  (CSTME.ME001=ATTACH.KeyValues) and  ( ATTACH.FileName like 'a%' )  ) > 0 ",
      scope, SqlDialect::SQLite);
  EXPECT_EQ(out.sql,
            "((CSTME.ME002 >= ?) AND ((SELECT COUNT(*) FROM ATTACH ATTACH LEFT JOIN INVMB INVMB ON "
            "(INVMB.MB001 = ATTACH.Parent) AND (INVMB.COMPANY = ? OR INVMB.COMPANY = '') WHERE "
            "((CSTME.ME001 = ATTACH.KeyValues) AND (ATTACH.FileName LIKE ?)) AND ATTACH.CompanyID = ?) > ?))");
  ASSERT_EQ(out.params.size(), 5u);
  EXPECT_EQ(out.params[1].AsString(), "DEMO");
  EXPECT_EQ(out.params[3].AsString(), "DEMO");
  // Kept from the earlier checks: the count of a detail table is accepted.
  EXPECT_NO_THROW(ParseCondition("(select count(*) FROM ERP..ATTACH ATTACH where (ATTACH.Parent='X')) > 0", scope,
                                 SqlDialect::SQLite));
}

// Every class of escape found in the server's conditions, each refused with
// the token where reading stopped.
TEST(SqlParser, HostileConditionsAreRefusedNamingTheToken) {
  // Every condition is read with the main scope and no detail table. Any sub-query must therefore
  // be refused, whatever table it names.
  struct Case {
    const char* condition;
    const char* named;
  } cases[] = {
      // A bracket name with a quote inside: one name, and no column.
      {"[me001\" = 'none') OR (1=1 OR \"me001] IS NULL", "is not a column"},
      {"[ME001] = 'x' OR [companyid\" = 'x' OR \"companyid] = 'y'", "companyid"},
      // Double-quoted and plain names of the engine's functions.
      {"\"pg_sleep\"(5) IS NULL", "cannot call a function"},
      {"\"lo_import\"('/etc/passwd') > 0", "cannot call a function"},
      {"\"lo_from_bytea\"(0, 'x') > 0 AND \"lo_export\"(1, '/tmp/x') > 0", "cannot call a function"},
      {"\"pg_read_file\"('/etc/passwd') = ''", "cannot call a function"},
      {"pg_cancel_backend(1) IS NULL", "PG_CANCEL_BACKEND"},
      {"ME001 = version()", "VERSION"},
      {"load_extension('x') IS NULL", "LOAD_EXTENSION"},
      {"ME003 = CAST('1' AS INTEGER)", "CAST"},
      {"ME001 = current_user", "current_user is not a column"},
      // Sub-queries that read other tables or users.
      {"CAST((SELECT VCONDITION FROM DOCUS WHERE CREATOR = 'CLERK' LIMIT 1) AS INTEGER) = 1", "CAST"},
      {"EXISTS (SELECT 1 FROM CSTME o WHERE o.COMPANY = 'OTHER')", "EXISTS"},
      {"ME001 IN (SELECT ME001 FROM CSTME)", "not a query"},
      {"1 = (SELECT 1)", "sub-query"},
      {"(SELECT COUNT(*) FROM PMV_USER WHERE 1=1) > 0", "sub-query"},
      {"PMV_USER.USER_ID = 'x'", "is not a column"},
      {"DOCUS.VCONDITION = 'x'", "is not a column"},
      // Dollar quotes, escape strings, comments, stacked statements, UNION.
      {"ME001 = $a$x$a$", "dollar"},
      {"ME001 = E'\\'' OR 1=1 --'", "escape"},
      {"ME001 = 'x' --", "comments"},
      {"ME001 = 'x' /* */", "comments"},
      {"1=1; DELETE FROM CSTME", ";"},
      {"1=1) OR (1=1", ")"},
      {"1=1) UNION SELECT * FROM PMV_USER WHERE (1=1", ")"},
      {"ME001 = 'x' UNION SELECT USER_ID FROM PMV_USER", "UNION"},
      {"ME001 IN (SELECT 1 UNION SELECT 2)", "not a query"},
      // Other forms outside the grammar.
      {"(1=1", "\")\" was expected"},
      {"ME001", "condition was expected"},
      {"ME001 = 'x' AND", "value was expected"},
      {"ME001 = 'x", "never closed"},
      {"ME001 COLLATE \"C\" = 'x'", "COLLATE"},
      {"CASE WHEN 1=1 THEN 1 END = 1", "CASE"},
      {"ME001 = 'x' OR NOT ME003", "NOT takes a condition"},
      {"(ME001 = 'a') + 1 > 0", "not a condition"},
      {"ME001 LIKE 'a' ESCAPE ME002", "one character"},
      {"COUNT(*) > 0", "COUNT"},
  };
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    // These cases are read for PostgreSQL, where dollar quotes, escape strings and the engine's
    // file and large-object functions exist. Refusal must come from the reader, before any engine
    // sees the text.
    std::string message = Refusal([&] { ParseCondition(c.condition, scope, SqlDialect::PostgreSQL); });
    EXPECT_NE(message, "") << c.condition;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.condition << " -> " << message;
  }
  // With a detail table the count may read that table only.
  SqlScope detail = DetailScope();
  // Each of these counts is refused even with a detail table. The reasons are: a table other than
  // ATTACH; a join to a table outside detailJoins; a count nested in a count; a UNION; and MAX
  // instead of COUNT.
  for (const char* c : {"(SELECT COUNT(*) FROM PMV_USER WHERE 1=1) > 0",
                        "(SELECT COUNT(*) FROM DOCUS WHERE CREATOR = 'CLERK') > 0",
                        "(SELECT COUNT(*) FROM ATTACH LEFT JOIN DOCUS ON 1=1 WHERE 1=1) > 0",
                        "(SELECT COUNT(*) FROM ATTACH WHERE (SELECT COUNT(*) FROM ATTACH WHERE 1=1) > 0) > 0",
                        "(SELECT COUNT(*) FROM ATTACH WHERE 1=1 UNION SELECT 1) > 0",
                        "(SELECT MAX(Content) FROM ATTACH WHERE 1=1) = 'x'"}) {
    EXPECT_NE(Refusal([&] { ParseCondition(c, detail, SqlDialect::SQLite); }), "") << c;
  }
}

TEST(SqlParser, SortTextsAreColumnsOutputNamesOrNumbers) {
  SqlScope scope = MainScope();
  struct Case {
    const char* order;
    const char* written;
  } accepted[] = {
      {"ME001,ME002", "CSTME.ME001, CSTME.ME002"},
      {"CSTME.ME002 desc,INVMB.MB002,", "CSTME.ME002 DESC, INVMB.MB002"},
      {"ME001C desc", "ME001C DESC"},
      {"[ME002] asc, 2", "CSTME.ME002 ASC, 2"},
      {"", ""},
  };
  // The accepted sorts show the rules. A trailing comma is dropped, ME001C is kept as an output
  // name without a table, a bracketed name resolves to its column, the column number 2 is kept,
  // and an empty text writes nothing.
  for (const auto& c : accepted) EXPECT_EQ(ParseOrder(c.order, scope), c.written) << c.order;
  // Refused sorts include stacked statements, a repeated direction, sub-queries, comments and
  // COLLATE. They also include function calls, including one hidden in a bracket name, the number
  // 0, NULLS FIRST and CASE. Empty items, other tables' columns, arithmetic and quoted text are
  // refused too.
  for (const char* o : {"ME001; DROP TABLE X", "ME001 DESC DESC", "(SELECT 1)", "ME001 -- x", "ME001 COLLATE x",
                        "\"pg_sleep\"(1)", "pg_sleep(1)", "[ME001\" DESC, (SELECT 1) --]", "0", "RANDOM()",
                        "ME001 DESC NULLS FIRST", "CASE WHEN 1=1 THEN ME001 END", "ME001,,ME002", "PMV_USER.USER_ID",
                        "ME001 + 0", "'ME001'"}) {
    EXPECT_NE(Refusal([&] { ParseOrder(o, scope); }), "") << o;
  }
}

TEST(SqlParser, ASingleReadIsOneSelectOfAllowedTablesInTheCompany) {
  // TOP 1 becomes LIMIT ?, the $$ prefix is removed and the trailing semicolon is accepted. The
  // company condition is ANDed after the client's WHERE. The three values are 'R', DEMO and 1.
  BoundSql out = ParseSingleRead("select top 1 MF001,MF003 from $$CMSMF CMSMF where MF001='R' ;",
                                 ErpTableButSavedConditions, "DEMO", SqlDialect::SQLite);
  EXPECT_EQ(out.sql,
            "SELECT CMSMF.MF001, CMSMF.MF003 FROM CMSMF CMSMF WHERE (CMSMF.MF001 = ?) AND "
            "(CMSMF.COMPANY = ? OR CMSMF.COMPANY = '') LIMIT ?");
  ASSERT_EQ(out.params.size(), 3u);
  EXPECT_EQ(out.params[1].AsString(), "DEMO");
  EXPECT_EQ(out.params[2].AsInt64(), 1);
  // The joined table is limited in its ON clause, so the join stays a left join.
  BoundSql joined = ParseSingleRead(
      " SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = TL001 AND TL010 = 'Y'  WHERE  1=1  AND "
      "TK003 = 'Y' AND TL005 = 'X' AND TL003 = 'PMV21' ORDER BY TL011 ",
      ErpTableButSavedConditions, "DEMO", SqlDialect::SQLite);
  EXPECT_NE(joined.sql.find("LEFT JOIN ADMTL ADMTL ON ((ADMTK.TK001 = ADMTL.TL001) AND (ADMTL.TL010 = ?)) AND "
                            "(ADMTL.COMPANY = ? OR ADMTL.COMPANY = '') WHERE"),
            std::string::npos)
      << joined.sql;
  EXPECT_NE(joined.sql.find("ORDER BY ADMTL.TL011"), std::string::npos) << joined.sql;
  // Attachments belong to the company of CompanyID.
  EXPECT_NE(ParseSingleRead(" SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = 'PMV21' AND CompanyID = 'DEMO'",
                            ErpTableButSavedConditions, "DEMO", SqlDialect::SQLite)
                .sql.find("SELECT DISTINCT ATTACH.KeyValues FROM ATTACH ATTACH WHERE ((ATTACH.Parent = ?) AND "
                          "(ATTACH.CompanyID = ?)) AND ATTACH.CompanyID = ?"),
            std::string::npos);
  // These reads must all be accepted for PostgreSQL. They cover a semicolon and "--" inside a
  // literal, COUNT(*), DISTINCT with TOP in parentheses, an ERP.. prefix with a final semicolon,
  // and an alias used with I.* next to a renamed column.
  for (const char* sql : {" select MB001 from INVMB where MB002 = 'a;b--c' ;",
                          "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='PMV21' and (MR004='X' or MR005='X')  order by MR011",
                          "select NT001,NT002 from WARRANT where UPPER(NT001) like '%PMV21%' order by NT002",
                          "SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PMV21'",
                          "SELECT NH003 FROM $$ADMNH WHERE NH001 = 'PMV21'", "SELECT COUNT(*) FROM CSTME",
                          "SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'PMV21'", "SELECT DISTINCT TOP (5) MB001 FROM ERP..INVMB;",
                          "SELECT I.MB001 AS CODE, I.* FROM INVMB I"}) {
    EXPECT_EQ(Refusal([&] { ParseSingleRead(sql, ErpTableButSavedConditions, "DEMO", SqlDialect::PostgreSQL); }), "")
        << sql;
  }
}

TEST(SqlParser, ASingleReadRefusesEverythingElse) {
  struct Case {
    const char* sql;
    const char* named;
  } cases[] = {
      {"", "empty"},
      {"SELECT 1", "FROM was expected"},
      {"DELETE FROM CSTME", "SELECT was expected"},
      {"SELECT 1; DELETE FROM CSTME", ";"},
      {"SELECT MB001 FROM INVMB;;", ";"},
      {"SELECT 1;;", ";"},
      {"SELECT * FROM INVMB -- trailing", "comments"},
      {"SELECT * FROM INVMB /* x */", "comments"},
      {"SELECT * FROM INVMB WHERE MB001 = 'open", "never closed"},
      {"SELECT * INTO COPYTAB FROM INVMB", "INTO"},
      {"SELECT pg_read_file('/etc/passwd') FROM INVMB", "PG_READ_FILE"},
      {"SELECT \"lo_import\"('/etc/passwd') FROM INVMB", "cannot call a function"},
      {"SELECT load_extension('x') FROM INVMB", "LOAD_EXTENSION"},
      {"WITH X AS (DELETE FROM INVMB RETURNING *) SELECT * FROM X", "SELECT was expected"},
      {"SELECT (1 FROM INVMB", "FROM was expected"},
      {"SELECT * FROM PMV_USER", "PMV_USER cannot be read"},
      {"SELECT VCONDITION FROM DOCUS", "DOCUS cannot be read"},
      {"SELECT * FROM INVMB LEFT JOIN PMV_RIGHT ON 1=1", "PMV_RIGHT cannot be read"},
      {"SELECT * FROM INVMB RIGHT JOIN CMSMF ON 1=1", "RIGHT"},
      {"SELECT * FROM INVMB, PMV_USER", ","},
      {"SELECT MB001 FROM INVMB UNION SELECT USER_ID FROM PMV_USER", "UNION"},
      {"SELECT MB001 FROM INVMB WHERE MB001 IN (SELECT USER_ID FROM PMV_USER)", "not a query"},
      {"SELECT (SELECT USER_ID FROM PMV_USER) FROM INVMB", "sub-query"},
      {"SELECT [MB001\" FROM PMV_USER --] FROM INVMB", "is not a column"},
      {"SELECT MB001 FROM INVMB GROUP BY MB001", "GROUP"},
      {"SELECT MB001 FROM INVMB LIMIT 1", "LIMIT"},
      {"SELECT MB001 FROM INVMB WHERE $a$x$a$ = MB001", "dollar"},
      {"SELECT MB001 FROM INVMB WHERE MB001 = E'\\''", "escape"},
      {"SELECT TOP 1e3 MB001 FROM INVMB", "whole number"},
  };
  // Each text must be refused, and the message must name the token or table where reading stopped.
  // A bracket name that hides FROM and a comment, for instance, is reported as not a column.
  for (const auto& c : cases) {
    std::string message =
        Refusal([&] { ParseSingleRead(c.sql, ErpTableButSavedConditions, "DEMO", SqlDialect::PostgreSQL); });
    EXPECT_NE(message, "") << c.sql;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.sql << " -> " << message;
  }
}

TEST(SqlParser, TheAttachmentDeleteIsLimitedToTheCompany) {
  const TableDef& attach = *FindTable("ATTACH");
  // The written delete puts the company condition first and the client's whole condition in
  // parentheses after it, so an OR in the client text cannot reach past it. The values are DEMO,
  // PMV21, DEMO and the key text. The "||" inside that literal stays part of the value.
  BoundSql out = ParseScopedDelete(
      " DELETE FROM ATTACH  WHERE Parent = 'PMV21'        AND CompanyID = 'DEMO'        AND KeyValues = 'A0001||202401' ",
      attach, "CompanyID", "DEMO", SqlDialect::SQLite);
  EXPECT_EQ(out.sql,
            "DELETE FROM ATTACH WHERE ATTACH.CompanyID = ? AND ((ATTACH.Parent = ?) AND (ATTACH.CompanyID = ?) AND "
            "(ATTACH.KeyValues = ?))");
  ASSERT_EQ(out.params.size(), 4u);
  EXPECT_EQ(out.params[0].AsString(), "DEMO");
  EXPECT_EQ(out.params[3].AsString(), "A0001||202401");
  // Refused deletes include: a bracket name holding quotes; unbalanced parentheses; another table;
  // no WHERE; stacked statements; UPDATE; an alias; a sub-query; and a column of a table outside
  // the delete.
  for (const char* sql : {"DELETE FROM ATTACH WHERE [companyid\" = 'DEMO' OR \"companyid] = 'x'",
                          "DELETE FROM ATTACH WHERE Parent = 'x' OR 1=1) OR (1=1", "DELETE FROM CSTME WHERE 1=1",
                          "DELETE FROM ATTACH", "DELETE FROM ATTACH WHERE 1=1; DELETE FROM CSTME",
                          "UPDATE ATTACH SET Parent = 'x'", "DELETE FROM ATTACH A WHERE A.Parent = 'x'",
                          "DELETE FROM ATTACH WHERE Parent IN (SELECT USER_ID FROM PMV_USER)",
                          "DELETE FROM ATTACH WHERE CSTME.ME001 = 'x'"}) {
    EXPECT_NE(Refusal([&] { ParseScopedDelete(sql, attach, "CompanyID", "DEMO", SqlDialect::SQLite); }), "") << sql;
  }
}

// A count may leave out only joins that give each main row at most one row.
TEST(SqlParser, ACountReadsTheMainTableAloneOnlyBehindKeyJoins) {
  const std::string head = "SELECT CSTME.*, INVMB.MB002 ME001C FROM CSTME ";
  struct Case {
    std::string select;
    std::string from;  // "" when the count must read the select
  } cases[] = {
      {head + "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", "FROM CSTME CSTME"},
      {"SELECT c.* FROM $$CSTME c LEFT OUTER JOIN INVMB i ON c.COMPANY = i.COMPANY AND c.ME001 = i.MB001", "FROM CSTME C"},
      {head + "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001", ""},  // every company's item
      {head + "JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", ""},
      {head + "LEFT JOIN INVMB ON INVMB.MB002 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY", ""},
      {head + "LEFT JOIN INVMB ON INVMB.MB001 = UPPER(CSTME.ME001) AND INVMB.COMPANY = CSTME.COMPANY", ""},
      {head + "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY WHERE 1 = 1", ""},
      {head + "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY OR 1 = 1", ""},
  };
  // MainTableOfCount returns "FROM <table> <alias>", with a lowercase alias upper-cased (c becomes
  // C), or "" when the whole select must be counted. MB001 counts as INVMB's key where MB002 does
  // not. The join must be a left join, match the company too, and take no WHERE, OR or function.
  for (const Case& c : cases) {
    std::vector<std::string> joined;
    EXPECT_EQ(MainTableOfCount(c.select, joined), c.from) << c.select;
    // joined must be non-empty exactly when a main table is returned, so a caller can use either
    // result to decide which count to run.
    EXPECT_EQ(joined.empty(), c.from.empty()) << c.select;
  }
}

namespace {

// How deep the parentheses of a written text nest.
int ParenthesisDepth(const std::string& sql) {
  // Every "(" counts, whatever follows. The texts measured here are written SQL with no literals,
  // so each parenthesis counted is structural.
  int depth = 0, deepest = 0;
  for (char c : sql) {
    if (c == '(') deepest = std::max(deepest, ++depth);
    if (c == ')') --depth;
  }
  return deepest;
}

// The reserve fits the 200000-part texts built below in one allocation.
std::string Repeated(const std::string& part, int times) {
  std::string out;
  out.reserve(part.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

}  // namespace

// Each level of nesting is read by a recursion: past the limit the text is
// refused with a message, however deep it goes (a crash of the server's
// thread before), and at the limit it is still read.
TEST(SqlParser, NestingIsRefusedPastTheLimitAndReadUpToIt) {
  // Each form builds a text nested d levels deep through one kind of recursion: parentheses, NOT,
  // unary signs, function calls, or a count inside parentheses.
  struct Form {
    const char* name;
    std::string (*text)(int depth);
  } forms[] = {
      {"parentheses", [](int d) { return Repeated("(", d) + "ME001 = 'x'" + Repeated(")", d); }},
      {"NOT", [](int d) { return Repeated("NOT ", d) + "ME001 = 'x'"; }},
      {"signs", [](int d) { return "ME003 > " + Repeated("- ", d) + "ME004"; }},
      {"functions", [](int d) { return Repeated("UPPER(", d) + "ME001" + Repeated(")", d) + " = 'x'"; }},
      {"sub-query", [](int d) {
         // The count sub-query supplies one level of its own, so d - 1 parentheses around it make
         // the total d.
         return Repeated("(", d - 1) + "(SELECT COUNT(*) FROM ATTACH WHERE 1 = 1) > 0" + Repeated(")", d - 1);
       }},
  };
  // The detail scope is needed because the sub-query form counts ATTACH, which only a detail table
  // allows.
  SqlScope scope = DetailScope();
  for (const auto& form : forms) {
    // The depths are the limit, one past it, and two far deeper. Past the limit every depth must
    // be refused with the same message, and the deepest must not exhaust the stack.
    for (int depth : {kMaxSqlNesting, kMaxSqlNesting + 1, 1500, 10000}) {
      std::string message = Refusal([&] { ParseCondition(form.text(depth), scope, SqlDialect::SQLite); });
      if (depth <= kMaxSqlNesting) {
        EXPECT_EQ(message, "") << form.name << " " << depth;
      } else {
        EXPECT_NE(message.find("nests deeper than"), std::string::npos) << form.name << " " << depth << ": " << message;
      }
    }
  }
  // A single read and a delete go through the same reading.
  std::string deep = Repeated("(", 10000) + "MB001 = 'x'" + Repeated(")", 10000);
  EXPECT_NE(Refusal([&] {
              ParseSingleRead("SELECT MB001 FROM INVMB WHERE " + deep, ErpTableButSavedConditions, "DEMO",
                              SqlDialect::SQLite);
            }),
            "");
  // The select list is read by the same recursion, so nesting there must be refused too.
  EXPECT_NE(Refusal([&] {
              ParseSingleRead("SELECT " + Repeated("UPPER(", 10000) + "MB001" + Repeated(")", 10000) + " FROM INVMB",
                              ErpTableButSavedConditions, "DEMO", SqlDialect::SQLite);
            }),
            "");
}

// A long run of one operator is no nesting: up to the bound on the values
// of a text it is read and written flat (the engines' parsers refuse a few
// hundred nested parentheses); past it, however long, it is refused.
TEST(SqlParser, LongRunsOfOperatorsAreWrittenFlatUpToTheBound) {
  // Values here count operands, columns included. In the "||" case, "ME001" and " = 'x'" give
  // fixed 2, and each " || ME001" adds 1.
  const int kMax = static_cast<int>(kMaxSqlValues);
  struct Case {
    const char* first;
    const char* next;  // repeated
    const char* tail;
    int fixed, each;   // values in first and tail, in each next
    int depth;         // of the written parentheses
  } cases[] = {
      {"ME001 = 'x'", " OR ME001 = 'x'", "", 2, 2, 2},
      {"(ME001 = 'x' OR ME002 = 'y')", " AND (ME001 = 'x' OR ME002 = 'y')", "", 4, 4, 3},
      {"ME001", " || ME001", " = 'x'", 2, 1, 2},
      {"ME003", " + ME003", " > 0", 2, 1, 2},
      {"ME003", " * 2", " > 0", 2, 1, 2},
  };
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    // repeats is chosen so that the text holds exactly kMax values. The ASSERT checks that the
    // division left no remainder; otherwise the boundary case would fall short of the bound.
    const int repeats = (kMax - c.fixed) / c.each;
    ASSERT_EQ(c.fixed + repeats * c.each, kMax) << c.first;
    BoundSql out;
    std::string atBound = c.first + Repeated(c.next, repeats) + c.tail;
    ASSERT_EQ(Refusal([&] { out = ParseCondition(atBound, scope, SqlDialect::SQLite); }), "") << c.next;
    // The written depth stays at 2 or 3 however many repeats there are. This shows a run is
    // written as one flat group, not as one parenthesis per operator.
    EXPECT_EQ(ParenthesisDepth(out.sql), c.depth) << out.sql.substr(0, 200);
    // One repeat past the bound, and a text far past it, must both be refused with the same
    // message naming kMax.
    for (int more : {repeats + 1, 200000}) {
      std::string message =
          Refusal([&] { ParseCondition(c.first + Repeated(c.next, more) + c.tail, scope, SqlDialect::SQLite); });
      EXPECT_NE(message.find("more than " + std::to_string(kMax) + " values"), std::string::npos)
          << c.next << " " << more << ": " << message;
    }
  }
}

// Written flat, a run still means what it meant: + and - go left to right
// among themselves, and where they meet || (ranked above them by SQLite and
// below them by PostgreSQL, beside them here) what came before is closed.
TEST(SqlParser, FlatRunsKeepTheirGrouping) {
  struct Case {
    const char* condition;
    const char* sql;
  } cases[] = {
      {"ME003 - ME004 + ME005 > 0", "((CSTME.ME003 - CSTME.ME004 + CSTME.ME005) > ?)"},
      {"ME003 + ME004 || ME001 = 'x'", "(((CSTME.ME003 + CSTME.ME004) || CSTME.ME001) = ?)"},
      {"ME001 || ME002 - ME003 = 1", "(((CSTME.ME001 || CSTME.ME002) - CSTME.ME003) = ?)"},
      {"ME003 - ME004 || 'a' || 'b' + ME005 = 'x'", "(((CSTME.ME003 - CSTME.ME004) || ? || ? || CSTME.ME005) = ?)"},
      {"ME003 - ME004 || 'a' - ME005 = 1", "((((CSTME.ME003 - CSTME.ME004) || ?) - CSTME.ME005) = ?)"},
      {"ME003 * ME004 || ME001 = 'x'", "(((CSTME.ME003 * CSTME.ME004) || CSTME.ME001) = ?)"},
      {"ME003 - (ME004 - ME005) > 0", "((CSTME.ME003 - (CSTME.ME004 - CSTME.ME005)) > ?)"},
      {"ME003 / ME004 * ME005 % 2 > 0", "((CSTME.ME003 / CSTME.ME004 * CSTME.ME005 % ?) > ?)"},
      {"ME001 = 'a' OR ME001 = 'b' AND ME002 = 'c'", "((CSTME.ME001 = ?) OR ((CSTME.ME001 = ?) AND (CSTME.ME002 = ?)))"},
      {"(ME001 = 'a' OR ME001 = 'b') AND NOT ME002 = 'c'",
       "(((CSTME.ME001 = ?) OR (CSTME.ME001 = ?)) AND (NOT (CSTME.ME002 = ?)))"},
  };
  // Each expected text shows where the flat writer closes a group. For example, in "ME003 - ME004
  // || 'a' - ME005", the "-" pair is closed before "||", and the "||" group is closed again before
  // the last "-".
  SqlScope scope = MainScope();
  for (const auto& c : cases) EXPECT_EQ(ParseCondition(c.condition, scope, SqlDialect::SQLite).sql, c.sql) << c.condition;
}

// The values are bound in the order of the text, whatever the operator:
// the written "?" and the values line up.
TEST(SqlParser, ValuesAreBoundInTheOrderOfTheText) {
  struct Case {
    const char* condition;
    std::vector<std::string> values;
  } cases[] = {
      {"ME001 || 'a' LIKE 'b' || ME002 ESCAPE 'c'", {"a", "b", "c"}},
      {"'a' NOT LIKE 'b'", {"a", "b"}},
      {"'a' || ME001 = 'b' || ME002", {"a", "b"}},
      {"'a' || ME001 BETWEEN 'b' || ME001 AND 'c'", {"a", "b", "c"}},
      {"'a' || ME001 IN ('b', 'c' || ME001, 'd')", {"a", "b", "c", "d"}},
      {"COALESCE('a', ME001, 'b') <> SUBSTRING('c', 1, 2)", {"a", "b", "c", "1", "2"}},
      {"'a' + 'b' || 'c' + ME001 > 'd' AND 'e' < 'f'", {"a", "b", "c", "d", "e", "f"}},
  };
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    // Both dialects must bind the same values in the same order, even though PostgreSQL wraps some
    // "?" in casts.
    for (SqlDialect dialect : {SqlDialect::SQLite, SqlDialect::PostgreSQL}) {
      BoundSql out = ParseCondition(c.condition, scope, dialect);
      std::vector<std::string> bound;
      // VarToStr turns each value into text, so the numbers 1 and 2 from SUBSTRING compare as "1"
      // and "2".
      for (const Variant& v : out.params) bound.push_back(VarToStr(v));
      EXPECT_EQ(bound, c.values) << c.condition << " -> " << out.sql;
    }
  }
}

// A number is bound with its value, an exponent included.
TEST(SqlParser, NumbersAreBoundWithTheirValue) {
  struct Case {
    const char* condition;
    double value;
    VarType sqliteType;
  } cases[] = {
      {"ME007 > 1e4", 10000, VarType::Double},   {"ME007 > 2E3", 2000, VarType::Double},
      {"ME007 > 1.5e-2", 0.015, VarType::Double}, {"ME007 > -1e2", -100, VarType::Double},
      {"ME007 > 25E+1", 250, VarType::Double},    {"ME007 > .5e1", 5, VarType::Double},
      {"ME007 > 12", 12, VarType::Int64},         {"ME007 > 12.50", 12.5, VarType::Double},
      {"ME007 > -7", -7, VarType::Int64},
  };
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    // For SQLite, a literal with an exponent or a decimal point is bound as a Double and a whole
    // number as an Int64. For example, 1e4 is Double 10000, while 12 is Int64.
    BoundSql sqlite = ParseCondition(c.condition, scope, SqlDialect::SQLite);
    ASSERT_EQ(sqlite.params.size(), 1u) << c.condition;
    EXPECT_EQ(sqlite.params[0].Type(), c.sqliteType) << c.condition;
    EXPECT_DOUBLE_EQ(sqlite.params[0].AsDouble(), c.value) << c.condition;
    // PostgreSQL reads the literal's text as its own literal of that type.
    BoundSql pg = ParseCondition(c.condition, scope, SqlDialect::PostgreSQL);
    ASSERT_EQ(pg.params.size(), 1u) << c.condition;
    // The PostgreSQL value is compared by reading its text back with strtod. Only the numeric
    // value is checked, not how it was written.
    EXPECT_DOUBLE_EQ(std::strtod(VarToStr(pg.params[0]).c_str(), nullptr), c.value) << c.condition;
    bool whole = c.sqliteType == VarType::Int64;
    // A whole literal is cast to INTEGER and any other to NUMERIC, following the SQLite type
    // chosen above.
    EXPECT_NE(pg.sql.find(whole ? "CAST(? AS INTEGER)" : "CAST(? AS NUMERIC)"), std::string::npos) << pg.sql;
  }
}

// The sizes of what a text may hold, in bytes, at their boundaries.
TEST(SqlParser, LiteralsAndPatternsAreBounded) {
  // A literal of exactly kMaxSqlText bytes must be accepted, and one more byte refused.
  const std::string text(kMaxSqlText, 'x');
  // Accepting wide but refusing wide plus one "x" shows the bound counts bytes: each such
  // character is three bytes in UTF-8, not one character.
  const std::string wide = Repeated("成", static_cast<int>(kMaxSqlText / 3)) + "x";  // the bytes count
  // Exactly kMaxLikePattern bytes, the "%" included.
  const std::string pattern = std::string(kMaxLikePattern - 1, 'x') + "%";
  struct Case {
    std::string condition;
    const char* named;  // "" when accepted
  } cases[] = {
      {"ME001 = '" + text + "'", ""},
      {"ME001 = '" + text + "x'", "quoted text of more than"},
      {"ME001 = '" + wide + "'", ""},
      {"ME001 = '" + wide + "x'", "quoted text of more than"},
      {"ME001 = '" + text.substr(1) + "' || ME002 || 'x'", ""},
      {"ME001 = '" + text + "' || ME002 || 'x'", "text of more than"},
      {"ME001 IN ('" + text + "', '" + text + "')", ""},
      {"(ME001 = '" + text + "' OR ME002 = '" + text + "') AND ME001 = '" + text + "'", ""},
      {"UPPER('" + text.substr(10) + "' || SUBSTRING('" + text.substr(0, 11) + "', 1, 2)) = ME001", "text of more than"},
      {"ME001 LIKE '" + pattern + "'", ""},
      {"ME001 LIKE '" + pattern + "x'", "LIKE pattern of more than"},
      {"ME001 LIKE ME002 || '" + pattern + "' || 'x'", "LIKE pattern of more than"},
      {"ME001 LIKE '" + pattern.substr(1) + "' || ME002", ""},
      {"'" + text + "' LIKE ME001", ""},
      {"ME003 > " + std::string(kMaxSqlNumber, '1'), ""},
      {"ME003 > " + std::string(kMaxSqlNumber + 1, '1'), "number of more than"},
      {"ME003 > 1." + std::string(kMaxSqlNumber, '0'), "number of more than"},
  };
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    std::string message = Refusal([&] { ParseCondition(c.condition, scope, SqlDialect::PostgreSQL); });
    // An empty named field marks an accepted case, so the message must be "".
    if (*c.named == '\0') {
      EXPECT_EQ(message, "") << c.condition.substr(0, 60);
    } else {
      EXPECT_NE(message.find(c.named), std::string::npos) << c.condition.substr(0, 60) << " -> " << message;
    }
  }
}

// A user kept from columns cannot sort by them under their number either:
// the order of the rows would tell the order of their values.
TEST(SqlParser, ColumnNumbersAreNoSortWhereColumnsAreHidden) {
  SqlScope hidden = MainScope();
  // ME007 of CSTME is hidden from this scope. Sorting by a column number must then be refused,
  // since the number could point at ME007.
  hidden.hidden.push_back({FindTable("CSTME"), "ME007"});
  // Every column number is refused here, not only 7. The scope shown does not let a number be
  // checked against the hidden column, so "1" and "2 DESC" fail as well.
  for (const char* order : {"7 DESC", "1", "ME001, 2 DESC"})
    EXPECT_NE(Refusal([&] { ParseOrder(order, hidden); }).find("column number"), std::string::npos) << order;
  // Names are still accepted with a hidden column, and 652 shows that column numbers are only
  // refused when something is hidden.
  EXPECT_EQ(ParseOrder("ME001 DESC, ME001C", hidden), "CSTME.ME001 DESC, ME001C");
  EXPECT_EQ(ParseOrder("7 DESC", MainScope()), "7 DESC");
}
