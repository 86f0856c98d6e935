// Client SQL read into a tree: the tokenizer's quoting forms, the forms the
// client legitimately sends, and hostile texts that must be refused.
#include <gtest/gtest.h>

#include "appserver/SqlParser.h"

using namespace appserver;

namespace {

const char* kMainSelect =
    "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 "
    "FROM CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001";

SqlScope MainScope() {
  SqlScope scope = ScopeOfSelect(kMainSelect);
  scope.company = "DEMO";
  return scope;
}

// The product program's scope with a detail table its count sub-query may read.
SqlScope DetailScope() {
  SqlScope scope = MainScope();
  scope.detailTable = FindTable("ATTACH");
  scope.detailJoins = {FindTable("INVMB")};
  return scope;
}

// The refusal's message, or "" when the text was accepted.
template <typename F>
std::string Refusal(F f) {
  try {
    f();
  } catch (const ESqlRefused& e) {
    return e.Message();
  }
  return "";
}

bool ErpTableButSavedConditions(const TableDef& t) { return t.HasAuditFields() && t.name != "DOCUS"; }

}  // namespace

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
    ASSERT_EQ(t.size(), 2u) << c.text;
    EXPECT_EQ(t[0].kind, c.kind) << c.text;
    EXPECT_EQ(t[0].text, c.value) << c.text;
    EXPECT_EQ(t[1].kind, SqlTokenKind::End) << c.text;
  }
  // "1..2" never occurs, but "DB..TABLE" does: the number stops before "..".
  EXPECT_EQ(TokenizeClientSql("ERP..INVMB").size(), 5u);
}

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
    EXPECT_NE(message.find(c.named), std::string::npos) << c.text << " -> " << message;
  }
  std::string nul = std::string("ME001 = 'a") + '\0' + "'";
  EXPECT_NE(Refusal([&] { TokenizeClientSql(nul); }), "");
}

TEST(SqlParser, TheScopeOfASelectIsItsTablesAndOutputNames) {
  SqlScope scope = ScopeOfSelect(kMainSelect);
  ASSERT_EQ(scope.sources.size(), 2u);
  EXPECT_EQ(scope.sources[0].table->name, "CSTME");
  EXPECT_EQ(scope.sources[1].alias, "INVMB");
  EXPECT_NE(std::find(scope.outputNames.begin(), scope.outputNames.end(), "ME001C1"), scope.outputNames.end());
  SqlScope aliased = ScopeOfSelect("SELECT TK001 FROM $$ADMTK K LEFT JOIN ERP..ADMTL AS L ON K.TK001 = L.TL001");
  ASSERT_EQ(aliased.sources.size(), 2u);
  EXPECT_EQ(aliased.sources[0].alias, "K");
  EXPECT_EQ(aliased.sources[1].alias, "L");
}

TEST(SqlParser, TheConditionsTheClientSendsAreWrittenBackWithBoundValues) {
  struct Case {
    const char* condition;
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
       "(((SUBSTR(CSTME.ME001, ?, ?) || ?) || SUBSTR(CSTME.ME002, ?, ?)) = ?)", 6},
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
  SqlScope scope = MainScope();
  for (const auto& c : cases) {
    BoundSql out;
    std::string message = Refusal([&] { out = ParseCondition(c.condition, scope, SqlDialect::SQLite); });
    ASSERT_EQ(message, "") << c.condition;
    if (c.sql) {
      EXPECT_EQ(out.sql, c.sql) << c.condition;
    }
    EXPECT_EQ(out.params.size(), c.values) << c.condition;
    EXPECT_EQ(out.sql.find('\''), std::string::npos) << "no literal is written: " << out.sql;
  }
  EXPECT_EQ(ParseCondition("  ", scope, SqlDialect::SQLite).sql, "");
  // The values are the literals' values; numbers keep their kind.
  BoundSql values = ParseCondition("ME001 = 'it''s' AND ME003 > 2.5 AND ME004 < 7", scope, SqlDialect::SQLite);
  ASSERT_EQ(values.params.size(), 3u);
  EXPECT_EQ(values.params[0].AsString(), "it's");
  EXPECT_DOUBLE_EQ(values.params[1].AsDouble(), 2.5);
  EXPECT_EQ(values.params[2].AsInt64(), 7);
  // PostgreSQL gets numbers with the type their literal has there.
  EXPECT_EQ(ParseCondition("ME003 > 2.5 AND ME004 < 7 AND 'a' IS NULL", scope, SqlDialect::PostgreSQL).sql,
            "(((CSTME.ME003 > CAST(? AS NUMERIC)) AND (CSTME.ME004 < CAST(? AS INTEGER))) AND "
            "(CAST(? AS TEXT) IS NULL))");
}

TEST(SqlParser, TheDetailCountIsTheOnlySubQuery) {
  SqlScope scope = DetailScope();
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
    std::string message = Refusal([&] { ParseCondition(c.condition, scope, SqlDialect::PostgreSQL); });
    EXPECT_NE(message, "") << c.condition;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.condition << " -> " << message;
  }
  // With a detail table the count may read that table only.
  SqlScope detail = DetailScope();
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
  for (const auto& c : accepted) EXPECT_EQ(ParseOrder(c.order, scope), c.written) << c.order;
  for (const char* o : {"ME001; DROP TABLE X", "ME001 DESC DESC", "(SELECT 1)", "ME001 -- x", "ME001 COLLATE x",
                        "\"pg_sleep\"(1)", "pg_sleep(1)", "[ME001\" DESC, (SELECT 1) --]", "0", "RANDOM()",
                        "ME001 DESC NULLS FIRST", "CASE WHEN 1=1 THEN ME001 END", "ME001,,ME002", "PMV_USER.USER_ID",
                        "ME001 + 0", "'ME001'"}) {
    EXPECT_NE(Refusal([&] { ParseOrder(o, scope); }), "") << o;
  }
}

TEST(SqlParser, ASingleReadIsOneSelectOfAllowedTablesInTheCompany) {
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
  for (const auto& c : cases) {
    std::string message =
        Refusal([&] { ParseSingleRead(c.sql, ErpTableButSavedConditions, "DEMO", SqlDialect::PostgreSQL); });
    EXPECT_NE(message, "") << c.sql;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.sql << " -> " << message;
  }
}

TEST(SqlParser, TheAttachmentDeleteIsLimitedToTheCompany) {
  const TableDef& attach = *FindTable("ATTACH");
  BoundSql out = ParseScopedDelete(
      " DELETE FROM ATTACH  WHERE Parent = 'PMV21'        AND CompanyID = 'DEMO'        AND KeyValues = 'A0001||202401' ",
      attach, "CompanyID", "DEMO", SqlDialect::SQLite);
  EXPECT_EQ(out.sql,
            "DELETE FROM ATTACH WHERE ATTACH.CompanyID = ? AND (((ATTACH.Parent = ?) AND (ATTACH.CompanyID = ?)) AND "
            "(ATTACH.KeyValues = ?))");
  ASSERT_EQ(out.params.size(), 4u);
  EXPECT_EQ(out.params[0].AsString(), "DEMO");
  EXPECT_EQ(out.params[3].AsString(), "A0001||202401");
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
  for (const Case& c : cases) {
    std::vector<std::string> joined;
    EXPECT_EQ(MainTableOfCount(c.select, joined), c.from) << c.select;
    EXPECT_EQ(joined.empty(), c.from.empty()) << c.select;
  }
}
