#pragma once
// SQL texts that come from the client: checking them and translating the few
// dialect forms the client writes.
//
// The client composes its statements itself. Before any of them runs, the
// server
//   - resolves the company prefix "$$TABLE" and the qualifier "DB..TABLE"
//     (one database per company, so both name the table itself);
//   - translates "SELECT TOP n ..." into "... LIMIT n", SUBSTRING into SUBSTR,
//     ISNULL into COALESCE, LEN into LENGTH, and "+" between texts into "||";
//   - refuses what may not run: more than one statement, comments, a text
//     literal left open, and any statement that is not a read.

#include <string>
#include <string_view>

#include "appserver/Storage.h"

namespace appserver {

// A client text the server refuses to run; the message says why.
PMV21_DECLARE_EXCEPTION(ESqlRefused, Exception);

// Translates a client text for the dialect. ESqlRefused for texts that cannot
// be read (an open literal, a comment).
std::string TranslateSql(std::string_view sql, SqlDialect dialect);

// Checks that a text is exactly one SELECT statement (one trailing ";" is
// allowed) without comments and without words that change data or reach
// outside the database. ESqlRefused otherwise.
void CheckSingleRead(std::string_view sql);

// Checks a condition that the server puts into "WHERE (...)": no statement
// separator, no comments, parentheses that never close what they did not
// open, no words that change data. ESqlRefused otherwise.
void CheckCondition(std::string_view condition);

// Checks an order text: comma-separated columns (optionally qualified) or
// column numbers, each optionally followed by ASC or DESC. A trailing comma is
// dropped. Returns the text to put after ORDER BY; ESqlRefused otherwise.
std::string CheckOrder(std::string_view order);

// Quotes a text as an SQL literal, doubling quotes inside.
std::string QuoteSql(std::string_view text);

}  // namespace appserver
