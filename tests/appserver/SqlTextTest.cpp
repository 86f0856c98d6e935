#include <gtest/gtest.h>

#include "appserver/SqlText.h"

using namespace appserver;

TEST(SqlText, TranslatesTheClientsDialectForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"select top 1 MF001 from $$CMSMF CMSMF where MF001='R'",
       "select MF001 from CMSMF CMSMF where MF001='R' LIMIT 1"},
      {"SELECT DISTINCT TOP (5) MB001 FROM ERP..INVMB;", "SELECT DISTINCT MB001 FROM INVMB LIMIT 5;"},
      {"SELECT A FROM T WHERE X IN (SELECT TOP 2 B FROM U) AND Y=1",
       "SELECT A FROM T WHERE X IN (SELECT B FROM U LIMIT 2) AND Y=1"},
      {"SELECT SUBSTRING(ME002 ,1,4) FROM CSTME", "SELECT SUBSTR(ME002 ,1,4) FROM CSTME"},
      // "+" joins texts, adds numbers.
      {"SELECT ME001+'-'+ME002, ME003+ME004 FROM CSTME", "SELECT ME001||'-'||ME002, ME003+ME004 FROM CSTME"},
      {"SELECT CSTME.ME001 + CSTME.ME002 FROM CSTME", "SELECT CSTME.ME001 || CSTME.ME002 FROM CSTME"},
      {"SELECT UPPER(MB002) + MB003 FROM INVMB", "SELECT UPPER(MB002) || MB003 FROM INVMB"},
      // Nothing inside a literal changes.
      {"SELECT 'a+b $$X top 1' FROM T", "SELECT 'a+b $$X top 1' FROM T"},
      {"SELECT ISNULL(A,0), LEN(B) FROM T", "SELECT COALESCE(A,0), LENGTH(B) FROM T"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateSql(c.in, SqlDialect::SQLite), c.out) << c.in;
}

TEST(SqlText, SingleReadAcceptsOneSelect) {
  for (const char* sql : {"SELECT 1", " select MB001 from INVMB where MB002 = 'a;b--c' ;",
                          "SELECT * FROM ADMMR AS ADMMR  WHERE MR001='PMV21' and (MR004='X' or MR005='X')  order by MR011",
                          "select NT001,NT002 from WARRANT where UPPER(NT001) like '%PMV21%' order by NT002"}) {
    EXPECT_NO_THROW(CheckSingleRead(sql)) << sql;
  }
}

TEST(SqlText, SingleReadRefusesEverythingElse) {
  for (const char* sql : {
           "",
           "DELETE FROM CSTME",
           "SELECT 1; DELETE FROM CSTME",
           "SELECT 1;;",
           "SELECT * FROM INVMB -- trailing",
           "SELECT * FROM INVMB /* x */",
           "SELECT * FROM INVMB WHERE MB001 = 'open",
           "SELECT * INTO COPYTAB FROM INVMB",
           "SELECT pg_read_file('/etc/passwd')",
           "SELECT load_extension('x')",
           "WITH X AS (DELETE FROM INVMB RETURNING *) SELECT * FROM X",
           "SELECT (1",
       }) {
    EXPECT_THROW(CheckSingleRead(sql), ESqlRefused) << sql;
  }
}

TEST(SqlText, ConditionsCannotEscapeTheirParentheses) {
  for (const char* c : {"CSTME.ME001 = 'A0001'", "(CSTME.ME003 > 0) and (ME002 like '2024%')",
                        "(select count(*) FROM ERP..ATTACH ATTACH where (ATTACH.Parent='X')) > 0",
                        "ME001 = 'O''Brien; --'", ""}) {
    EXPECT_NO_THROW(CheckCondition(c)) << c;
  }
  for (const char* c : {"1=1) OR (1=1", "1=1; DROP TABLE CSTME", "ME001 = 'x' --", "ME001 = 'x",
                        "1=1) UNION SELECT * FROM PMV_USER WHERE (1=1", "ME001 IN (SELECT 1 UNION SELECT 2)",
                        "(1=1"}) {
    EXPECT_THROW(CheckCondition(c), ESqlRefused) << c;
  }
}

TEST(SqlText, OrderTextsAreColumnLists) {
  EXPECT_EQ(CheckOrder("ME001,ME002"), "ME001, ME002");
  EXPECT_EQ(CheckOrder("CSTME.ME002 desc,INVMB.MB002,"), "CSTME.ME002 DESC, INVMB.MB002");
  EXPECT_EQ(CheckOrder(""), "");
  for (const char* o : {"ME001; DROP TABLE X", "ME001 DESC DESC", "(SELECT 1)", "ME001 -- x", "ME001 COLLATE x"})
    EXPECT_THROW(CheckOrder(o), ESqlRefused) << o;
}

TEST(SqlText, QuoteDoublesQuotes) { EXPECT_EQ(QuoteSql("O'Brien"), "'O''Brien'"); }
