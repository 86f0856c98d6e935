#pragma once
// SQL texts in the client's dialect that the server itself holds (the
// program definitions' selects): translating the few dialect forms they use.
// Texts that come from a client are parsed instead (SqlParser.h).
//
//   - the company prefix "$$TABLE" and the qualifier "DB..TABLE" name the
//     table itself (one database per company);
//   - "SELECT TOP n ..." becomes "... LIMIT n", SUBSTRING SUBSTR, ISNULL
//     COALESCE, LEN LENGTH, and "+" between texts "||".

#include <string>
#include <string_view>

#include "appserver/Storage.h"

namespace appserver {

// A client text the server refuses to run; the message says why.
PMV21_DECLARE_EXCEPTION(ESqlRefused, Exception);

// Translates a client text for the dialect. ESqlRefused for texts that cannot
// be read (an open literal, a comment).
std::string TranslateSql(std::string_view sql, SqlDialect dialect);

// A LIKE pattern matching the text anywhere, its "%", "_" and "!" standing
// for themselves; use it with kLikeEscape: "MB001 LIKE ? ESCAPE '!'".
std::string LikeContaining(std::string_view text);
inline constexpr const char* kLikeEscape = "ESCAPE '!'";

// Quotes a text as an SQL literal, doubling quotes inside.
std::string QuoteSql(std::string_view text);

}  // namespace appserver
