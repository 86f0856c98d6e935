#pragma once
// Client SQL read into a small tree and written back for the engine.
//
// Conditions, sort texts and the few statements a client sends are never
// passed on as text. They are read by one tokenizer that knows every quoting
// form of both engines and of the client's dialect, parsed into a tree that
// admits only
//   - columns of the tables the caller names (and the select's output names
//     in a sort), literals, NULL;
//   - comparisons, LIKE [ESCAPE], IN (list), BETWEEN, IS [NOT] NULL,
//     AND / OR / NOT, parentheses, + - * / % and ||;
//   - the functions SUBSTRING/SUBSTR, UPPER, LOWER, LTRIM, RTRIM, TRIM,
//     ISNULL/COALESCE, LEN/LENGTH and ABS (aggregates only in a single read);
//   - in a condition, the counting sub-query
//     (SELECT COUNT(*) FROM <detail table> [alias] [joins] WHERE ...),
//     on the detail table the caller names, limited to the company;
// and written back with every literal bound as a value ("?"), so that what
// runs is exactly what was checked. Anything else is ESqlRefused naming the
// token where reading stopped.
//
// What a text may cost is bounded, so that no client can take the server's
// stack or its time: parentheses, NOT, signs, function calls and the
// sub-query nest at most kMaxSqlNesting deep; a text holds at most
// kMaxSqlValues columns and literals (PostgreSQL plans a long run of
// conditions in a time that grows with its square, and cannot be
// interrupted while it does); a run of operators of one level (a OR b OR c
// ..., a + b - c ...) is read and written flat; a quoted text, and all
// quoted texts one value is built of, hold at most kMaxSqlText bytes, a LIKE
// pattern kMaxLikePattern bytes (Storage.h) and a number kMaxSqlNumber
// characters.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/Schema.h"
#include "appserver/SqlText.h"

namespace appserver {

inline constexpr int kMaxSqlNesting = 200;
inline constexpr size_t kMaxSqlValues = 10000;
inline constexpr size_t kMaxSqlText = 4000;
inline constexpr size_t kMaxSqlNumber = 40;

enum class SqlTokenKind { Word, QuotedName, Text, Number, Symbol, End };

// A token of a client text. Text and QuotedName hold the value with the
// quoting removed; a Word that began with "$$" (the company prefix) keeps
// it. pos: the byte offset in the text.
struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::End;
  std::string text;
  size_t pos = 0;
};

// Reads a client text into tokens. ESqlRefused for comments, statement
// separators, escape and dollar-quoted strings, positional parameters, a
// quote left open, bytes that are not UTF-8, and any character outside a
// literal that is not ASCII (look-alike quotes and separators included).
std::vector<SqlToken> TokenizeClientSql(std::string_view text);

// A table a text may name, under its alias (its own name when it has none).
struct SqlSource {
  const TableDef* table = nullptr;
  std::string alias;
};

// What a condition or sort may reach.
struct SqlScope {
  std::vector<SqlSource> sources;        // the first is the main table
  std::vector<std::string> outputNames;  // select-list names a sort may use
  // The one table a counting sub-query may read (none: no sub-query), the
  // tables it may join, and the company its rows must belong to.
  const TableDef* detailTable = nullptr;
  std::vector<const TableDef*> detailJoins;
  std::string company;
  // Columns a text may not name at all (a user's hidden cost fields): the
  // table and the column name.
  std::vector<std::pair<const TableDef*, std::string>> hidden;
};

// SQL for the engine: "?" for every value, the values in order.
struct BoundSql {
  std::string sql;
  std::vector<Variant> params;
};

// The tables of a server-defined SELECT (FROM and JOIN, "$$" and "DB.."
// dropped) with their aliases, and the names of its select list.
SqlScope ScopeOfSelect(std::string_view select);

// "FROM <main table> <alias>" of a server-defined SELECT whose every join is
// a LEFT JOIN matching the joined table's whole key (COMPANY included where
// the key holds it) to columns of the main table, and that has nothing
// after its joins: each main row then has at most one joined row, so a count
// of the main table is the count of the select. The joined tables' aliases
// go to joined. "" for any other select.
std::string MainTableOfCount(std::string_view select, std::vector<std::string>& joined);

// A condition for "WHERE (...)"; an empty text gives an empty condition.
BoundSql ParseCondition(std::string_view text, const SqlScope& scope, SqlDialect dialect);

// A sort text: comma-separated columns, output names or column numbers,
// each with ASC or DESC; a trailing comma is dropped. The text for ORDER BY.
// Where the scope hides columns, column numbers are refused: a number may
// name a hidden column of the select.
std::string ParseOrder(std::string_view text, const SqlScope& scope);

// What a single read may reach beyond the company's rows: a further
// condition on each table it names (the rows the reader may see, written
// for the source's alias; "" for all), and columns no text may name, which
// "*" gives as NULL.
struct SqlReadScope {
  std::function<BoundSql(const SqlSource&)> rows;
  std::vector<std::pair<const TableDef*, std::string>> hidden;
};

// One SELECT of tables the predicate allows: [DISTINCT] [TOP n] columns or
// expressions FROM a table [JOIN tables ON ...] [WHERE ...] [ORDER BY ...],
// one trailing ";" allowed. Every table is limited to the company's rows
// (and the shared base data of company ''), and to what reach permits.
BoundSql ParseSingleRead(std::string_view text, const std::function<bool(const TableDef&)>& allowed,
                         const std::string& company, SqlDialect dialect, const SqlReadScope& reach = {});

// "DELETE FROM <table> WHERE ..." on that one table, limited to the rows
// whose companyColumn holds the company.
BoundSql ParseScopedDelete(std::string_view text, const TableDef& table, const std::string& companyColumn,
                           const std::string& company, SqlDialect dialect);

}  // namespace appserver
