/*
 * Checks the SQL text helpers against fixed input/output pairs: dialect translation into SQLite,
 * LIKE patterns that find a text anywhere, and quoting. Each failed expectation prints its input,
 * so it names its case.
 */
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
  // For example, in the first case TOP 1 is dropped, LIMIT 1 goes at the end and the $$ prefix
  // disappears; in a subquery, the LIMIT stays inside its parentheses.
  for (const auto& c : cases) EXPECT_EQ(TranslateSql(c.in, SqlDialect::SQLite), c.out) << c.in;
}

TEST(SqlText, LikePatternsMatchWildcardsAsThemselves) {
  struct Case {
    const char* search;
    const char* pattern;
  } cases[] = {{"_", "%!_%"}, {"50%", "%50!%%"}, {"a!b", "%a!!b%"}, {"", "%%"}, {"A0'1", "%A0'1%"}};
  // The expected patterns use ! as the escape: "50%" becomes %50!%% and ! itself is doubled. An
  // empty search gives %%, and a quote passes through unchanged.
  for (const auto& c : cases) EXPECT_EQ(LikeContaining(c.search), c.pattern) << c.search;
}

TEST(SqlText, QuoteDoublesQuotes) { EXPECT_EQ(QuoteSql("O'Brien"), "'O''Brien'"); }
