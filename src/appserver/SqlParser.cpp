/*
 * Checks SQL text sent by a client and rewrites it into a bound statement for the engine.
 * TokenizeClientSql first refuses any text that is not UTF-8 or that holds comments, separators,
 * dollar quotes or other forms it cannot check, and splits the rest into tokens. The Parser reads
 * those tokens into a tree of Node values and resolves each column against the sources of an
 * SqlScope, refusing hidden columns, unlisted functions and nesting or sizes beyond fixed limits.
 * Write turns the tree back into SQL with each literal as a "?" whose value is appended to params,
 * so the writing order must match the placeholder order. ScopeOfSelect and MainTableOfCount only
 * scan tokens; the other entry points build a Parser over a fresh token list.
 */
#include "appserver/SqlParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {


// Only ASCII whitespace counts; a byte at or above 0x80 is never space, so a non-ASCII space
// outside a quote is refused by the tokenizer instead of being skipped.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// A digit can continue a word but not start one, so "1abc" goes to the number branch and is
// refused there as not a number.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

// How a token is shown in an error: as written, shortened.
std::string Shown(std::string_view text) {
  // At most 40 bytes are shown: a 50-byte token shows its first 40 followed by "...", and the
  // result is wrapped in double quotes.
  std::string s(text.substr(0, 40));
  if (text.size() > 40) s += "...";
  return "\"" + s + "\"";
}

// Every refusal of the tokenizer ends here as ESqlRefused; pos is a byte offset from 0, shown from
// 1, so the first byte of the text is "position 1".
[[noreturn]] void RefuseAt(std::string_view shown, size_t pos, const std::string& why) {
  throw ESqlRefused("The SQL text is refused at " + Shown(shown) + " (position " + std::to_string(pos + 1) +
                    "): " + why);
}

// Length of the UTF-8 sequence at i and its code point; 0 when it is not
// UTF-8 (overlong forms and surrogates included).
size_t Utf8At(std::string_view s, size_t i, uint32_t& cp) {
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4; a
  // continuation byte or 0xF8 and above as a lead gives 0.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text is not UTF-8.
  if (n == 0 || i + n > s.size()) return 0;
  // Keeps only the payload bits of the lead byte; each continuation byte then adds six bits.
  cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    // Every following byte must have the form 10xxxxxx, otherwise the whole sequence is refused.
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // least[n] is the smallest code point that needs n bytes: C0 80 decodes to 0 with n = 2, which
  // is below 0x80, so that overlong form gives 0, as do values above 0x10FFFF and the surrogate
  // range.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A quoted text or name from i (at the opening quote) to its closing quote,
// the closing character doubled inside standing for itself.
std::string ReadQuoted(std::string_view s, size_t& i, char close, const char* what) {
  // i steps past the opening quote; start keeps the quote's offset for the error message.
  size_t start = i++;
  std::string value;
  while (i < s.size()) {
    if (s[i] == close) {
      // A doubled closing character stands for one: 'it''s' yields it's, and [a]]b] yields a]b.
      if (i + 1 < s.size() && s[i + 1] == close) {
        value += close;
        i += 2;
        continue;
      }
      ++i;
      return value;
    }
    value += s[i++];
  }
  // Reaching the end of the text without a closing character refuses, showing the text from the
  // opening quote.
  RefuseAt(s.substr(start), start, std::string(what) + " is never closed");
}

}  // namespace

// Works in two passes: the first checks the encoding of the whole text, the second splits it into
// tokens. The result always ends with one End token.
std::vector<SqlToken> TokenizeClientSql(std::string_view s) {
  std::vector<SqlToken> out;
  // Bytes first: the whole text must be UTF-8 without NUL, so that what is
  // checked and what the engine reads are the same characters.
  for (size_t i = 0; i < s.size();) {
    // Every byte of the text is validated before any token is made, so the second pass may rely on
    // Utf8At succeeding at any byte at or above 0x80.
    uint32_t cp = 0;
    size_t n = Utf8At(s, i, cp);
    if (n == 0) RefuseAt(s.substr(i, 1), i, "the text is not UTF-8");
    if (cp == 0) RefuseAt("\\0", i, "a NUL character is not accepted");
    i += n;
  }
  size_t i = 0;
  // Second pass: each branch either consumes a token, skips whitespace or refuses.
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    // Outside a quote any non-ASCII character is refused; the first pass guarantees Utf8At gives a
    // valid code point here, e.g. "é" is reported as U+00E9.
    if (c >= 0x80) {
      uint32_t cp = 0;
      size_t n = Utf8At(s, i, cp);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      RefuseAt(s.substr(i, n), i,
               std::string("the character ") + code + " is accepted only inside a quoted text");
    }
    // The token holds the unquoted value with doubled quotes already resolved; pos stays at the
    // opening quote.
    if (c == '\'') {
      std::string value = ReadQuoted(s, i, '\'', "a quoted text");
      out.push_back({SqlTokenKind::Text, value, start});
      continue;
    }
    // Double quotes and brackets both give a QuotedName whose value drops the quotes, so "A" and
    // [A] are the same name.
    if (c == '"' || c == '[') {
      std::string value = ReadQuoted(s, i, c == '[' ? ']' : '"', "a quoted name");
      // An empty name such as "" or [] is refused rather than passed on as a name.
      if (value.empty()) RefuseAt(s.substr(start, i - start), start, "a quoted name is empty");
      out.push_back({SqlTokenKind::QuotedName, value, start});
      continue;
    }
    // Line and block comments are refused wherever they start outside a quote, so nothing in the
    // text can be hidden from the checks.
    if ((c == '-' && i + 1 < s.size() && s[i + 1] == '-') || (c == '/' && i + 1 < s.size() && s[i + 1] == '*'))
      RefuseAt(s.substr(i, 2), i, "comments are not accepted");
    // A semicolon outside a quote is refused anywhere; ParseSingleRead strips one trailing
    // semicolon before this runs.
    if (c == ';') RefuseAt(";", i, "only one statement may be sent, without a separator");
    if (c == '$') {
      // "$$NAME" names a table of the company database; any other "$" is a
      // dollar quote or a parameter of the engine.
      if (i + 2 < s.size() && s[i + 1] == '$' && IsWordStart(static_cast<unsigned char>(s[i + 2]))) {
        // "$$NAME" becomes one Word token that keeps its "$$" prefix; TableRef, FindSource and
        // ColumnRef strip or refuse it later.
        i += 2;
        while (i < s.size() && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
        // A "$" right after the name would make the text "$$NAME$" a dollar-quote tag, which is
        // refused.
        if (i < s.size() && s[i] == '$') RefuseAt(s.substr(start, i + 1 - start), start, "dollar quotes are not accepted");
        out.push_back({SqlTokenKind::Word, std::string(s.substr(start, i - start)), start});
        continue;
      }
      // Any other "$", such as "$1" or "$$" followed by a non-letter, is refused.
      RefuseAt(s.substr(i, 2), i, "dollar quotes and parameters are not accepted");
    }
    // A number starts with a digit, or with a point followed by a digit as in ".5".
    if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      // A point followed by a second point is not taken as a decimal point, so the number ends
      // before it and the points become symbols.
      if (i < s.size() && s[i] == '.' && !(i + 1 < s.size() && s[i + 1] == '.')) {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
          i = e;
          while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      // A number directly followed by a word character, "$" or a quote is refused: "12abc" and
      // "0x1F" (after the digit 0 comes the word character x) both fail here.
      if (i < s.size() && (IsWordChar(static_cast<unsigned char>(s[i])) || s[i] == '$' || s[i] == '\'' || s[i] == '"'))
        RefuseAt(s.substr(start, i + 1 - start), start, "not a number");
      out.push_back({SqlTokenKind::Number, std::string(s.substr(start, i - start)), start});
      continue;
    }
    // Plain words: names, keywords and function names alike.
    if (IsWordStart(c)) {
      while (i < s.size() && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      std::string word(s.substr(start, i - start));
      // A word glued to a quote, "&" or "$" is a prefixed literal or something similar, not a name
      // followed by a separate token.
      if (i < s.size() && (s[i] == '\'' || s[i] == '"' || s[i] == '&' || s[i] == '$')) {
        // N'...' is a plain text of the client's dialect; E'...', X'...',
        // U&'...' and the like are forms the checks cannot vouch for.
        if (s[i] == '\'' && SameText(word, "N")) {
          std::string value = ReadQuoted(s, i, '\'', "a quoted text");
          out.push_back({SqlTokenKind::Text, value, start});
          continue;
        }
        // E'...', X'...', U&'...', a word glued to a double quote and a word glued to "$" are all
        // refused here.
        RefuseAt(s.substr(start, i + 1 - start), start, "escape, binary and Unicode strings are not accepted");
      }
      out.push_back({SqlTokenKind::Word, word, start});
      continue;
    }
    // Two-character operators are matched before single characters, so "<=" is one symbol and not
    // "<" followed by "=".
    static const char* pairs[] = {"<>", "<=", ">=", "!=", "||"};
    std::string_view two = s.substr(i, 2);
    if (std::any_of(std::begin(pairs), std::end(pairs), [&](const char* p) { return two == p; })) {
      out.push_back({SqlTokenKind::Symbol, std::string(two), start});
      i += 2;
      continue;
    }
    // Only these single characters are symbols; anything else, such as "?" or ":", is refused
    // below, so a "?" in the client's text never reaches the engine as a placeholder.
    if (std::string_view("=<>(),.*+-/%").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back({SqlTokenKind::Symbol, std::string(1, static_cast<char>(c)), start});
      ++i;
      continue;
    }
    RefuseAt(s.substr(i, 1), i, "this character is not accepted here");
  }
  // The End token's pos is the length of the text; Peek and Next never move past it.
  out.push_back({SqlTokenKind::End, "", s.size()});
  return out;
}

namespace {

// The type a node has for the checks: Bool for conditions, Null for the literal NULL, Any when it
// is not known.
enum class Ty { Bool, Text, Number, Null, Any };

// A node of the tree. Nesting is bounded by kMaxSqlNesting; a run of
// operators of one level is one Chain node with its operands side by side,
// so that neither writing nor destroying a long run recurses along it.
struct Node {
  // Column, Text and Number are leaves; Not, Negate, Compare, Like, In, Between, IsNull and Func
  // hold their operands in kids; Chain holds a run of one level; Count is the detail count
  // sub-query.
  enum Kind { Column, Text, Number, Null, Star, Not, Negate, Chain, Compare, Like, In, Between, IsNull, Func, Count };
  Kind kind = Null;
  Ty ty = Ty::Any;
  std::string text;  // column SQL, literal, operator or function name
  bool negated = false;
  bool distinct = false;
  // Operands in text order; Write writes them in this order, which is also the order their values
  // are bound.
  std::vector<Node> kids;
  // Chain: ops[i] stands between kids[i - 1] and kids[i] (ops[0] is empty).
  std::vector<std::string> ops;
  // The bytes of the quoted texts the node is built of.
  size_t textBytes = 0;
  // Count: "FROM T A", the join heads ("LEFT JOIN X X") with their ON
  // conditions as kids[1..], the company condition; kids[0] the WHERE.
  std::string from;
  std::vector<std::string> joins;
  std::vector<std::string> joinScopes;
  // The company condition of the counted table, with one "?" for the company, or empty when the
  // table has no company column.
  std::string scope;
};

// A function the client may call: name as written by the client, written as sent to the engine,
// the number of arguments it takes, its result type and whether it is an aggregate.
struct Function {
  const char* name;
  const char* written;
  int minArgs, maxArgs;
  Ty result;  // Any: the type of the first argument
  bool aggregate;
};

// SUBSTRING, ISNULL and LEN are sent as SUBSTR, COALESCE and LENGTH; ISNULL keeps its fixed two
// arguments, COALESCE takes two to eight.
const Function kFunctions[] = {
    {"SUBSTRING", "SUBSTR", 2, 3, Ty::Text, false}, {"SUBSTR", "SUBSTR", 2, 3, Ty::Text, false},
    {"UPPER", "UPPER", 1, 1, Ty::Text, false},      {"LOWER", "LOWER", 1, 1, Ty::Text, false},
    {"LTRIM", "LTRIM", 1, 1, Ty::Text, false},      {"RTRIM", "RTRIM", 1, 1, Ty::Text, false},
    {"TRIM", "TRIM", 1, 1, Ty::Text, false},        {"ISNULL", "COALESCE", 2, 2, Ty::Any, false},
    {"COALESCE", "COALESCE", 2, 8, Ty::Any, false}, {"LEN", "LENGTH", 1, 1, Ty::Number, false},
    {"LENGTH", "LENGTH", 1, 1, Ty::Number, false},  {"ABS", "ABS", 1, 1, Ty::Number, false},
    {"COUNT", "COUNT", 1, 1, Ty::Number, true},     {"MAX", "MAX", 1, 1, Ty::Any, true},
    {"MIN", "MIN", 1, 1, Ty::Any, true},            {"SUM", "SUM", 1, 1, Ty::Number, true},
    {"AVG", "AVG", 1, 1, Ty::Number, true},
};

// The words that may not stand as an alias, a bare column or an output name; the caller passes the
// word already upper-cased.
bool IsKeyword(const std::string& upper) {
  static const char* words[] = {"SELECT", "FROM",   "WHERE", "AND",   "OR",     "NOT",      "LIKE",   "IN",
                                "BETWEEN", "IS",    "NULL",  "ESCAPE", "AS",    "ON",       "JOIN",   "LEFT",
                                "RIGHT",  "INNER",  "OUTER", "FULL",  "CROSS",  "ORDER",    "BY",     "GROUP",
                                "HAVING", "ASC",    "DESC",  "DISTINCT", "ALL", "TOP",      "UNION",  "INTERSECT",
                                "EXCEPT", "LIMIT",  "OFFSET", "CASE", "WHEN",   "THEN",     "ELSE",   "END",
                                "EXISTS", "COLLATE", "INTO", "USING", "NATURAL", "WITH", "RETURNING"};
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return upper == w; });
}

// CompanyID is preferred over COMPANY when a table has both; the name returned is the one from the
// table's definition. An empty result means the table has no company column.
std::string CompanyColumnOf(const TableDef& table) {
  if (table.Find("CompanyID")) return table.Find("CompanyID")->name;
  if (table.Find("COMPANY")) return table.Find("COMPANY")->name;
  return "";
}

// A recursive-descent reader over t_ with the cursor p_; every refusal throws ESqlRefused, so a
// Parser is used for one text and then dropped.
class Parser {
 public:
  Parser(std::vector<SqlToken> tokens, SqlDialect dialect) : t_(std::move(tokens)), dialect_(dialect) {}

  // ---- tokens
  const SqlToken& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  const SqlToken& Next() {
    const SqlToken& tok = Peek();
    // Next stays on End once it reaches it, so repeated calls at the end keep returning End.
    if (p_ < t_.size() - 1) ++p_;
    return tok;
  }
  // Words compare in upper case; a QuotedName never matches, so a quoted "FROM" is read as a name
  // and not a keyword.
  bool Word(const char* upper, size_t ahead = 0) const {
    const SqlToken& tok = Peek(ahead);
    return tok.kind == SqlTokenKind::Word && UpperCase(tok.text) == upper;
  }
  bool Sym(const char* s, size_t ahead = 0) const {
    const SqlToken& tok = Peek(ahead);
    return tok.kind == SqlTokenKind::Symbol && tok.text == s;
  }
  bool AtEnd() const { return Peek().kind == SqlTokenKind::End; }
  // Texts are shown in single quotes and names in double quotes; at the End token the message
  // carries no position.
  [[noreturn]] void Refuse(const SqlToken& tok, const std::string& why) const {
    if (tok.kind == SqlTokenKind::End) throw ESqlRefused("The SQL text is refused at its end: " + why);
    std::string shown = tok.text;
    if (tok.kind == SqlTokenKind::Text) shown = "'" + tok.text + "'";
    if (tok.kind == SqlTokenKind::QuotedName) shown = "\"" + tok.text + "\"";
    RefuseAt(shown, tok.pos, why);
  }
  void ExpectSym(const char* s) {
    if (!Sym(s)) Refuse(Peek(), std::string("\"") + s + "\" was expected");
    Next();
  }
  void ExpectWord(const char* w) {
    if (!Word(w)) Refuse(Peek(), std::string(w) + " was expected");
    Next();
  }
  // Refuses any token left over where the text or a slice should be complete.
  void ExpectEnd() {
    if (!AtEnd()) Refuse(Peek(), "nothing more was expected");
  }

  // One level deeper while it lives: parentheses, NOT, a sign, a function
  // call. Reading recurses per level, so a client could otherwise take the
  // whole stack of the thread that serves it.
  class Nested {
   public:
    // The limit is checked before the increment, so a depth of exactly kMaxSqlNesting is accepted;
    // the destructor undoes the increment on return and on a thrown refusal alike.
    Nested(Parser& parser, const SqlToken& at) : parser_(parser) {
      if (parser_.depth_ >= kMaxSqlNesting)
        parser_.Refuse(at, "the text nests deeper than " + std::to_string(kMaxSqlNesting) +
                               " levels (parentheses, NOT, signs and functions)");
      ++parser_.depth_;
    }
    ~Nested() { --parser_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  // ---- scope
  void SetScope(const SqlScope* scope) { scope_ = scope; }
  // Aggregate functions are accepted only while this is set; SingleRead sets it just for the
  // select list.
  void SetAggregates(bool allowed) { aggregates_ = allowed; }

  // ---- conditions
  Node Condition() {
    // The whole condition must be a Bool: "A + 1" alone is refused, "A + 1 > 2" is accepted.
    Node n = Or();
    RequireBool(n, "a condition was expected");
    return n;
  }

  // ---- sort items: "X.COL DESC, 2"; numbers: whether column numbers are
  // accepted (not where the select reads columns hidden only afterwards).
  std::string Order(bool numbers = true) {
    // Returns the sort items joined by ", "; an empty text gives an empty string.
    std::string out;
    while (!AtEnd()) {
      std::string item;
      const SqlToken& tok = Peek();
      // A column number has only digits, at most four of them, and is at least 1: "0" and "1.5"
      // are refused.
      if (tok.kind == SqlTokenKind::Number) {
        if (tok.text.find_first_not_of("0123456789") != std::string::npos || tok.text.size() > 4 ||
            std::atoi(tok.text.c_str()) < 1)
          Refuse(tok, "a column number was expected");
        if (!numbers) Refuse(tok, "a column number is not accepted where columns are hidden from the user: name the column");
        // The number is rewritten through atoi, so "007" is sent as "7".
        item = std::to_string(std::atoi(Next().text.c_str()));
      } else if (tok.kind == SqlTokenKind::Word || tok.kind == SqlTokenKind::QuotedName) {
        item = SortName();
      } else {
        Refuse(tok, "a column was expected");
      }
      // The direction is written in upper case, e.g. "x.col desc" becomes "X.COL DESC" only for
      // the direction word.
      if (Word("ASC") || Word("DESC")) item += " " + UpperCase(Next().text);
      if (!out.empty()) out += ", ";
      out += item;
      if (AtEnd()) break;
      ExpectSym(",");
    }
    return out;
  }

  // ---- a single read
  BoundSql SingleRead(const std::function<bool(const TableDef&)>& allowed, const std::string& company,
                      const SqlReadScope& reach) {
    // Works in two passes: the first marks the clause boundaries and reads the FROM and JOIN
    // sources, the second writes the clauses from those token ranges in the order of the text so
    // placeholders and values line up.
    BoundSql out;
    ExpectWord("SELECT");
    std::string head = "SELECT";
    // DISTINCT is kept in the written head, ALL is accepted and dropped.
    if (Word("DISTINCT")) {
      Next();
      head += " DISTINCT";
    } else if (Word("ALL")) {
      Next();
    }
    std::string limit;
    // TOP n or TOP (n) takes at most nine digits; it is written as "LIMIT ?" at the very end, with
    // the value bound last.
    if (Word("TOP")) {
      Next();
      bool paren = Sym("(");
      if (paren) Next();
      const SqlToken& n = Peek();
      if (n.kind != SqlTokenKind::Number || n.text.find_first_not_of("0123456789") != std::string::npos ||
          n.text.size() > 9)
        Refuse(n, "TOP takes a whole number");
      limit = Next().text;
      if (paren) ExpectSym(")");
    }
    // The select list is read before the tables are known: keep its tokens
    // and parse them once the FROM clause has named the sources.
    size_t listStart = p_;
    int depth = 0;
    // Only a FROM at parenthesis depth 0 ends the list, so the FROM of a count sub-query inside
    // the list is skipped over.
    while (!AtEnd() && !(depth == 0 && Word("FROM"))) {
      if (Sym("(")) ++depth;
      if (Sym(")")) --depth;
      Next();
    }
    size_t listEnd = p_;
    // "SELECT FROM T" has an empty list and is refused.
    if (listEnd == listStart) Refuse(Peek(), "a column list was expected");
    ExpectWord("FROM");
    SqlScope scope;
    // The hidden columns of the reach decide how "*" and column references are written.
    scope.hidden = reach.hidden;
    struct Join {
      std::string head;
      size_t onStart, onEnd;
      std::string scope;
      SqlSource source;
    };
    // A source's further condition (the rows the reader may see), after its company's.
    auto addRows = [&](std::string& sql, const SqlSource& src) {
      if (!reach.rows) return;
      BoundSql rows = reach.rows(src);
      if (rows.sql.empty()) return;
      sql += (sql.empty() ? "(" : " AND (") + rows.sql + ")";
      out.params.insert(out.params.end(), rows.params.begin(), rows.params.end());
    };
    // Each source is pushed into the scope as it is read, and its company condition is made with
    // the shared base data allowed.
    auto source = [&](bool sharedRows) {
      SqlSource src = TableRef(allowed);
      scope.sources.push_back(src);
      return std::make_pair(src, CompanyCondition(src, sharedRows));
    };
    auto [base, baseScope] = source(true);
    std::vector<Join> joins;
    // JoinKind reads an empty string when no join word follows, which ends the loop; RIGHT, FULL
    // or CROSS are left unread and then refused by ExpectEnd.
    for (std::string kind; !(kind = JoinKind()).empty();) {
      auto [src, cond] = source(true);
      ExpectWord("ON");
      // The ON condition is only skipped now and kept as a token range; it is parsed in the second
      // pass, once every source of the statement is in the scope.
      size_t onStart = p_;
      SkipCondition();
      joins.push_back({kind + " " + src.table->name + " " + src.alias, onStart, p_, cond, src});
    }
    size_t whereStart = 0, whereEnd = 0;
    if (Word("WHERE")) {
      Next();
      whereStart = p_;
      SkipCondition();
      whereEnd = p_;
    }
    size_t orderStart = 0, orderEnd = 0;
    // ORDER BY takes every remaining token; a GROUP BY, HAVING or LIMIT left after WHERE is
    // refused by ExpectEnd.
    if (Word("ORDER")) {
      Next();
      ExpectWord("BY");
      orderStart = p_;
      while (!AtEnd()) Next();
      orderEnd = p_;
    }
    ExpectEnd();

    // Now in the order of the written text, so that the values line up.
    scope_ = &scope;
    aggregates_ = true;
    // Aggregates are allowed for the select list and turned off again before the conditions are
    // read.
    std::string list = Between(listStart, listEnd, [&] { return SelectList(scope, out.params); });
    aggregates_ = false;
    // The base table is written by its defined name and alias, not as the client spelled it.
    std::string sql = head + " " + list + " FROM " + base.table->name + " " + base.alias;
    for (const auto& j : joins) {
      std::string on = Between(j.onStart, j.onEnd, [&] { return Write(Condition(), out.params); });
      sql += " " + j.head + " ON " + on;
      // The join's company condition follows its ON condition, so the company value is bound after
      // the ON condition's values.
      if (!j.scope.empty()) {
        sql += " AND " + j.scope;
        out.params.emplace_back(company);
      }
      addRows(sql, j.source);
    }
    std::string where;
    if (whereEnd > whereStart) where = Between(whereStart, whereEnd, [&] { return Write(Condition(), out.params); });
    // The base source's company condition comes after the client's WHERE: in SQLite, "SELECT A
    // FROM T WHERE B = 1" on a table with COMPANY and shared rows gives "WHERE (T.B = ?) AND
    // (T.COMPANY = ? OR T.COMPANY = '')" with params [1, company].
    if (!baseScope.empty()) {
      where += (where.empty() ? "" : " AND ") + baseScope;
      out.params.emplace_back(company);
    }
    // The reach's row condition for the base source comes last in the WHERE.
    addRows(where, base);
    if (!where.empty()) sql += " WHERE " + where;
    // ORDER BY is parsed with the local scope still set and column numbers accepted.
    if (orderEnd > orderStart) sql += " ORDER BY " + Between(orderStart, orderEnd, [&] { return Order(); });
    if (!limit.empty()) {
      // The row limit is bound last because "LIMIT ?" is the last placeholder in the text.
      sql += " LIMIT ?";
      out.params.emplace_back(static_cast<int64_t>(std::atoll(limit.c_str())));
    }
    out.sql = sql;
    return out;
  }

  // ---- the scoped delete
  BoundSql Delete(const TableDef& table, const std::string& companyColumn, const std::string& company) {
    // Accepts only "DELETE FROM <table> WHERE <condition>", where the table must be exactly the
    // one given.
    ExpectWord("DELETE");
    ExpectWord("FROM");
    // The table is matched by identity to the given definition, so no other table can be named.
    SqlSource src = TableRef([&](const TableDef& t) { return &t == &table; });
    // An alias makes the parsed alias differ from the table name and is refused.
    if (!SameText(src.alias, table.name)) Refuse(Peek(), "no alias is accepted here");
    ExpectWord("WHERE");
    SqlScope scope;
    scope.sources.push_back(src);
    scope_ = &scope;
    BoundSql out;
    // The company is bound first because its "?" comes before the client's condition in the
    // written statement.
    out.params.emplace_back(company);
    std::string condition = Write(Condition(), out.params);
    ExpectEnd();
    // For a table ITEMS with column COMPANY, "DELETE FROM ITEMS WHERE CODE = 'A'" gives "DELETE
    // FROM ITEMS WHERE ITEMS.COMPANY = ? AND (ITEMS.CODE = ?)" with params [company, "A"].
    out.sql = "DELETE FROM " + table.name + " WHERE " + table.name + "." + companyColumn + " = ? AND " + condition;
    return out;
  }

  std::string Write(const Node& n, std::vector<Variant>& params) const;

 private:
  // Runs f on the tokens [start, end) as if they were the whole text.
  template <typename F>
  std::string Between(size_t start, size_t end, F f) {
    // The token list is swapped for a slice ending with an End token, so ExpectEnd refuses tokens
    // left over in the slice; the tokens keep their byte positions, so errors still point into the
    // whole text.
    std::vector<SqlToken> saved = t_;
    size_t savedPos = p_;
    std::vector<SqlToken> part(t_.begin() + start, t_.begin() + end);
    part.push_back({SqlTokenKind::End, "", end < t_.size() ? t_[end].pos : 0});
    t_ = std::move(part);
    p_ = 0;
    std::string out;
    try {
      out = f();
      ExpectEnd();
    } catch (...) {
      // The full token list and cursor are restored both on a refusal and on success.
      t_ = std::move(saved);
      p_ = savedPos;
      throw;
    }
    t_ = std::move(saved);
    p_ = savedPos;
    return out;
  }

  // Moves past a condition inside a statement: up to the next clause word
  // at depth 0.
  void SkipCondition() {
    // Stops at a clause word at depth 0, leaving it for the caller; an extra ")" is refused at
    // once, while an unclosed "(" runs to the end and is refused when its slice is parsed.
    int depth = 0;
    while (!AtEnd()) {
      if (depth == 0 && (Word("WHERE") || Word("ORDER") || Word("LEFT") || Word("INNER") || Word("JOIN") ||
                         Word("GROUP") || Word("RIGHT") || Word("UNION") || Word("LIMIT")))
        break;
      if (Sym("(")) ++depth;
      if (Sym(")") && --depth < 0) Refuse(Peek(), "this parenthesis closes nothing");
      Next();
    }
  }

  // "LEFT [OUTER] JOIN", "INNER JOIN" or "JOIN" read, or "" when none follows.
  std::string JoinKind() {
    // "LEFT OUTER JOIN" and "LEFT JOIN" both give "LEFT JOIN"; a plain "JOIN" stays "JOIN".
    std::string kind = "JOIN";
    if (Word("LEFT")) {
      Next();
      if (Word("OUTER")) Next();
      kind = "LEFT JOIN";
    } else if (Word("INNER")) {
      Next();
      kind = "INNER JOIN";
    } else if (!Word("JOIN")) {
      return "";
    }
    ExpectWord("JOIN");
    return kind;
  }

  // The condition that keeps a source to the company's rows (one "?" for
  // the company); sharedRows: also the shared base data of a table that
  // has it (company ''). "" for a table without a company.
  static std::string CompanyCondition(const SqlSource& src, bool sharedRows) {
    // With alias T: a COMPANY column on a shared table gives "(T.COMPANY = ? OR T.COMPANY = '')";
    // a CompanyID column always gives "T.CompanyID = ?".
    std::string column = CompanyColumnOf(*src.table);
    if (column.empty()) return "";
    std::string name = src.alias + "." + column;
    return column == "COMPANY" && sharedRows && src.table->sharedRows ? "(" + name + " = ? OR " + name + " = '')"
                                                                       : name + " = ?";
  }

  // TABLE [[AS] ALIAS], the table given as NAME, $$NAME, DB..NAME or quoted.
  SqlSource TableRef(const std::function<bool(const TableDef&)>& allowed) {
    // The table name may be a word or a quoted name; "DB..NAME" reads the name after the two
    // points.
    const SqlToken& first = Peek();
    if (first.kind != SqlTokenKind::Word && first.kind != SqlTokenKind::QuotedName) Refuse(first, "a table was expected");
    std::string name = Next().text;
    // The database part of "DB..NAME" is dropped, so the table always comes from the connection's
    // own database.
    if (Sym(".") && Sym(".", 1)) {
      Next();
      Next();
      const SqlToken& tok = Peek();
      if (tok.kind != SqlTokenKind::Word && tok.kind != SqlTokenKind::QuotedName) Refuse(tok, "a table was expected");
      name = Next().text;
    }
    // "$$NAME" names the table NAME.
    if (name.starts_with("$$")) name = name.substr(2);
    const TableDef* table = FindTable(name);
    // An unknown table and one the caller does not allow get the same message.
    if (!table || !allowed(*table)) Refuse(first, "the table " + name + " cannot be read here");
    std::string alias = table->name;
    if (Word("AS")) Next();
    // Only a plain non-keyword word is taken as an alias, so in "T WHERE" the alias stays the
    // table's name.
    if (Peek().kind == SqlTokenKind::Word && !IsKeyword(UpperCase(Peek().text))) alias = Next().text;
    // The alias must consist of word characters only, so a "$$X" alias is refused.
    for (char c : alias)
      if (!IsWordChar(static_cast<unsigned char>(c))) Refuse(first, "the alias is not a plain name");
    return {table, alias};
  }

  // Items are written separated by ", "; each item is one of "*", "Q.*" or a value with an
  // optional alias.
  std::string SelectList(const SqlScope& scope, std::vector<Variant>& params) {
    std::string out;
    while (true) {
      std::string item;
      // Without hidden columns "*" is passed on as written; with any, it becomes the explicit
      // columns of every source.
      if (Sym("*")) {
        Next();
        item = "*";
        if (!scope.hidden.empty()) {
          item.clear();
          for (const auto& src : scope.sources) item += (item.empty() ? "" : ", ") + AllColumns(scope, src);
        }
      } else if ((Peek().kind == SqlTokenKind::Word || Peek().kind == SqlTokenKind::QuotedName) && Sym(".", 1) &&
                 Sym("*", 2)) {
        const SqlToken& q = Next();
        const SqlSource* src = FindSource(scope, q.text);
        if (!src) Refuse(q, "not a table of this statement");
        Next();
        Next();
        item = scope.hidden.empty() ? src->alias + ".*" : AllColumns(scope, *src);
      } else {
        // Any other item is a value whose literals are bound in order; an optional alias is kept
        // after it.
        item = Write(Value(), params);
        if (Word("AS")) Next();
        if (Peek().kind == SqlTokenKind::Word && !IsKeyword(UpperCase(Peek().text))) item += " " + Next().text;
      }
      out += (out.empty() ? "" : ", ") + item;
      if (!Sym(",")) break;
      Next();
    }
    return out;
  }

  // The columns of a source one by one, those the user may not read as
  // NULL under their name: what "*" gives such a user.
  static std::string AllColumns(const SqlScope& scope, const SqlSource& src) {
    // For alias X on a table with columns A and B where B is hidden, this gives "X.A, NULL AS B".
    std::string out;
    for (const auto& c : src.table->columns) {
      bool hidden = std::any_of(scope.hidden.begin(), scope.hidden.end(), [&](const auto& h) {
        return h.first == src.table && SameText(h.second, c.name);
      });
      out += (out.empty() ? "" : ", ") + (hidden ? "NULL AS " + c.name : src.alias + "." + c.name);
    }
    return out;
  }

  // Aliases are tried before table names, so an alias that equals another table's name refers to
  // the aliased source.
  static const SqlSource* FindSource(const SqlScope& scope, const std::string& name) {
    std::string n = name.starts_with("$$") ? name.substr(2) : name;
    for (const auto& s : scope.sources)
      if (SameText(s.alias, n)) return &s;
    for (const auto& s : scope.sources)
      if (SameText(s.table->name, n)) return &s;
    return nullptr;
  }

  // Only used for the message of an unknown column: the sub-query's sources are listed first.
  std::string SourceNames() const {
    std::string names;
    for (const auto* scope : {inner_, scope_}) {
      if (!scope) continue;
      for (const auto& s : scope->sources) names += (names.empty() ? "" : ", ") + s.table->name;
    }
    return names;
  }

  // A column: NAME, QUALIFIER.NAME or DB..TABLE.NAME, each part a word or
  // a quoted name; resolved against the sources (a sub-query's first).
  Node ColumnRef() {
    // A column written as NAME, Q.NAME or DB..T.NAME; the tokens are consumed before any check.
    const SqlToken& first = Peek();
    std::vector<std::string> parts = {Next().text};
    while (Sym(".")) {
      Next();
      // In "DB..T.COL" the database part is discarded and T becomes the qualifier; a point-point
      // after two parts is refused.
      if (Sym(".")) {  // DB..TABLE: the database is the connection's own
        Next();
        if (parts.size() != 1) Refuse(Peek(), "not a column");
        parts.clear();
      }
      const SqlToken& tok = Peek();
      if (tok.kind != SqlTokenKind::Word && tok.kind != SqlTokenKind::QuotedName) Refuse(tok, "a column name was expected");
      parts.push_back(Next().text);
    }
    // More than two parts after that, as in "A.B.C", is not a column.
    if (parts.size() > 2) Refuse(first, "not a column");
    if (parts.back().starts_with("$$")) Refuse(first, "not a column");
    // The sub-query's scope is tried before the outer one, so an unqualified name inside the count
    // resolves to the detail table first.
    for (const auto* scope : {inner_, scope_}) {
      if (!scope) continue;
      const SqlSource* src = nullptr;
      const ColumnDef* column = nullptr;
      // A known qualifier with an unknown column is refused at once; an unknown qualifier lets the
      // next scope be tried.
      if (parts.size() == 2) {
        src = FindSource(*scope, parts[0]);
        column = src ? src->table->Find(parts[1]) : nullptr;
        if (src && !column) Refuse(first, parts[1] + " is not a column of " + src->table->name);
      } else {
        // An unqualified name resolves to the first source, in order of reading, that has such a
        // column.
        for (const auto& s : scope->sources) {
          if ((column = s.table->Find(parts[0]))) {
            src = &s;
            break;
          }
        }
      }
      if (src && column) {
        // Hidden columns are refused after resolution, whether named qualified or not.
        for (const auto& [table, hidden] : scope->hidden)
          if (table == src->table && SameText(hidden, column->name))
            Refuse(first, column->name + " may not be read by this user");
        Node n;
        n.kind = Node::Column;
        // The column is written as alias.NAME with the name from the definition, and is a Number
        // for integer and float columns, otherwise Text.
        n.text = src->alias + "." + column->name;
        n.ty = column->type == ColumnType::Integer || column->type == ColumnType::Float ? Ty::Number : Ty::Text;
        return n;
      }
    }
    std::string name = parts.size() == 2 ? parts[0] + "." + parts[1] : parts[0];
    Refuse(first, name + " is not a column of " + SourceNames());
  }

  // A sort item: a column, else a name of the select list.
  std::string SortName() {
    // A single word that is no column of any source but equals an output name is written as that
    // name; a column name always wins over an output name.
    const SqlToken& tok = Peek();
    if (!Sym(".", 1) && scope_) {
      bool column = false;
      for (const auto& s : scope_->sources) column = column || s.table->Find(tok.text) != nullptr;
      if (!column) {
        for (const auto& name : scope_->outputNames) {
          if (SameText(name, tok.text)) {
            // An output name equal to any hidden column's name is refused, whatever table that
            // column belongs to.
            for (const auto& hidden : scope_->hidden)
              if (SameText(hidden.second, name)) Refuse(tok, name + " may not be read by this user");
            Next();
            return name;
          }
        }
      }
    }
    return ColumnRef().text;
  }

  // The node is already read, so the refusal points at the token after it.
  void RequireBool(const Node& n, const char* why) const {
    if (n.ty != Ty::Bool) Refuse(Peek(), why);
  }
  void RequireValue(const Node& n, const SqlToken& at) const {
    if (n.ty == Ty::Bool) Refuse(at, "a value was expected, not a condition");
  }

  // OR binds looser than AND, and AND looser than NOT.
  Node Or() { return Joined("OR", &Parser::And); }
  Node And() { return Joined("AND", &Parser::NotExpr); }

  // Conditions joined by the word (AND, OR), each read by operand: one chain.
  Node Joined(const char* word, Node (Parser::*operand)()) {
    // A chain is built only when the word follows: "A = 1 OR B = 2 OR C = 3" is one Chain with
    // three kids and ops ["", "OR", "OR"].
    Node left = (this->*operand)();
    if (!Word(word)) return left;
    Node chain = StartChain(std::move(left));
    while (Word(word)) {
      const SqlToken& at = Next();
      Node right = (this->*operand)();
      if (chain.kids.front().ty != Ty::Bool || right.ty != Ty::Bool) Refuse(at, std::string(word) + " joins conditions only");
      AddToChain(chain, word, std::move(right));
    }
    chain.ty = Ty::Bool;
    return chain;
  }

  // Each NOT counts as one nesting level, so a long run of NOTs is refused before it can exhaust
  // the stack.
  Node NotExpr() {
    if (Word("NOT")) {
      const SqlToken& at = Next();
      Nested level(*this, at);
      Node inner = NotExpr();
      if (inner.ty != Ty::Bool) Refuse(at, "NOT takes a condition");
      return Wrap(Node::Not, Ty::Bool, std::move(inner));
    }
    return Predicate();
  }

  // A comparison is tried first; "!=" is written as "<>".
  Node Predicate() {
    const SqlToken& start = Peek();
    Node left = Value();
    static const char* comparisons[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
    for (const char* op : comparisons) {
      if (Sym(op)) {
        const SqlToken& at = Next();
        RequireValue(left, start);
        Node right = Value();
        RequireValue(right, at);
        return Compare(std::string(op) == "!=" ? "<>" : op, std::move(left), std::move(right));
      }
    }
    bool negated = false;
    // NOT is taken here only when LIKE, IN or BETWEEN follows, leaving other uses of NOT to
    // NotExpr.
    if (Word("NOT") && (Word("LIKE", 1) || Word("IN", 1) || Word("BETWEEN", 1))) {
      Next();
      negated = true;
    }
    if (Word("LIKE")) {
      const SqlToken& at = Next();
      RequireValue(left, start);
      Node n = Wrap(Node::Like, Ty::Bool, std::move(left));
      n.negated = negated;
      const SqlToken& pattern = Peek();
      n.kids.push_back(Value());
      RequireValue(n.kids.back(), at);
      // textBytes sums every quoted text of the pattern, so 'ab' || 'cd' counts four bytes.
      if (n.kids.back().textBytes > static_cast<size_t>(kMaxLikePattern))
        Refuse(pattern, "a LIKE pattern of more than " + std::to_string(kMaxLikePattern) + " bytes is not accepted");
      if (Word("ESCAPE")) {
        const SqlToken& e = Next();
        // ESCAPE takes exactly one quoted byte, checked on the token before it is read as a value.
        if (Peek().kind != SqlTokenKind::Text || Peek().text.size() != 1) Refuse(e, "ESCAPE takes one character");
        n.kids.push_back(Value());
      }
      return n;
    }
    if (Word("IN")) {
      const SqlToken& at = Next();
      RequireValue(left, start);
      ExpectSym("(");
      Node n = Wrap(Node::In, Ty::Bool, std::move(left));
      n.negated = negated;
      while (true) {
        // A query inside IN is refused, so IN only ever holds a list of values.
        if (Word("SELECT")) Refuse(Peek(), "IN takes a list of values, not a query");
        n.kids.push_back(Value());
        RequireValue(n.kids.back(), at);
        if (!Sym(",")) break;
        Next();
      }
      ExpectSym(")");
      return n;
    }
    if (Word("BETWEEN")) {
      const SqlToken& at = Next();
      RequireValue(left, start);
      Node n = Wrap(Node::Between, Ty::Bool, std::move(left));
      n.negated = negated;
      // The bounds are read as values and not conditions, so the AND between them is consumed
      // here: "A BETWEEN 1 AND 2 AND B = 3" is a BETWEEN joined by AND to a comparison.
      n.kids.push_back(Value());
      ExpectWord("AND");
      n.kids.push_back(Value());
      RequireValue(n.kids[1], at);
      RequireValue(n.kids[2], at);
      return n;
    }
    if (negated) Refuse(Peek(), "LIKE, IN or BETWEEN was expected");
    // IS NULL and IS NOT NULL; IS takes no other operand.
    if (Word("IS")) {
      const SqlToken& at = Next();
      RequireValue(left, at);
      Node n = Wrap(Node::IsNull, Ty::Bool, std::move(left));
      if (Word("NOT")) {
        Next();
        n.negated = true;
      }
      ExpectWord("NULL");
      return n;
    }
    return left;
  }

  // The inner node's text bytes carry over, so the size limits see through NOT, signs and the
  // like.
  static Node Wrap(Node::Kind kind, Ty ty, Node inner) {
    Node n;
    n.kind = kind;
    n.ty = ty;
    n.textBytes = inner.textBytes;
    n.kids.push_back(std::move(inner));
    return n;
  }

  static Node Compare(std::string op, Node left, Node right) {
    Node n;
    n.kind = Node::Compare;
    n.text = std::move(op);
    n.ty = Ty::Bool;
    n.textBytes = left.textBytes + right.textBytes;
    n.kids.push_back(std::move(left));
    n.kids.push_back(std::move(right));
    return n;
  }

  // ops[0] is an empty placeholder so that ops[i] lines up with kids[i].
  static Node StartChain(Node first) {
    Node n;
    n.kind = Node::Chain;
    n.textBytes = first.textBytes;
    n.ops.emplace_back();
    n.kids.push_back(std::move(first));
    return n;
  }
  static void AddToChain(Node& chain, std::string op, Node operand) {
    chain.textBytes += operand.textBytes;
    chain.ops.push_back(std::move(op));
    chain.kids.push_back(std::move(operand));
  }

  // Values: || + - over * / % over signs over primaries.
  Node Value() {
    const SqlToken& start = Peek();
    Node left = Term();
    if (Sym("+") || Sym("-") || Sym("||")) {
      Ty ty = left.ty;
      Node chain = StartChain(std::move(left));
      while (Sym("+") || Sym("-") || Sym("||")) {
        const SqlToken& at = Next();
        std::string op = at.text;
        Node right = Term();
        RequireValue(chain.kids.front(), at);
        RequireValue(right, at);
        // The client's dialect joins texts with "+".
        bool text = ty == Ty::Text || right.ty == Ty::Text || op == "||";
        if (op == "+" && text) op = "||";
        ty = text && op == "||" ? Ty::Text : Ty::Number;
        AddToChain(chain, std::move(op), std::move(right));
      }
      chain.ty = ty;
      left = std::move(chain);
    }
    // The limit applies to the sum of the quoted texts of the whole value, not just to each text
    // on its own.
    if (left.ty != Ty::Bool && left.textBytes > kMaxSqlText)
      Refuse(start, "a text of more than " + std::to_string(kMaxSqlText) + " bytes is not accepted");
    return left;
  }

  // A multiplicative run is always a Number; a Bool operand is refused.
  Node Term() {
    Node left = Signed();
    if (!(Sym("*") || Sym("/") || Sym("%"))) return left;
    Node chain = StartChain(std::move(left));
    while (Sym("*") || Sym("/") || Sym("%")) {
      const SqlToken& at = Next();
      Node right = Signed();
      RequireValue(chain.kids.front(), at);
      RequireValue(right, at);
      AddToChain(chain, at.text, std::move(right));
    }
    chain.ty = Ty::Number;
    return chain;
  }

  // Each sign counts as a nesting level; "+" is dropped, and "-" on a number literal flips its
  // text, so "- -5" is written as the literal 5.
  Node Signed() {
    if (Sym("-") || Sym("+")) {
      const SqlToken& at = Next();
      Nested level(*this, at);
      Node inner = Signed();
      RequireValue(inner, at);
      if (at.text == "+") return inner;
      if (inner.kind == Node::Number) {
        inner.text = inner.text.starts_with("-") ? inner.text.substr(1) : "-" + inner.text;
        return inner;
      }
      return Wrap(Node::Negate, Ty::Number, std::move(inner));
    }
    return Primary();
  }

  Node Primary() {
    const SqlToken& tok = Peek();
    // Columns and literals count toward kMaxSqlValues across the whole parse; function names and
    // symbols do not.
    bool value = tok.kind != SqlTokenKind::Symbol && !(tok.kind == SqlTokenKind::Word && Sym("(", 1));
    if (value && ++values_ > kMaxSqlValues)
      Refuse(tok, "the text holds more than " + std::to_string(kMaxSqlValues) + " values (columns and literals)");
    Node n;
    switch (tok.kind) {
      case SqlTokenKind::Text:
        // The limit is checked before the token is consumed, so the refusal points at the text
        // itself.
        if (tok.text.size() > kMaxSqlText)
          Refuse(tok, "a quoted text of more than " + std::to_string(kMaxSqlText) + " bytes is not accepted");
        n.kind = Node::Text;
        n.ty = Ty::Text;
        n.text = Next().text;
        n.textBytes = n.text.size();
        return n;
      case SqlTokenKind::Number:
        if (tok.text.size() > kMaxSqlNumber)
          Refuse(tok, "a number of more than " + std::to_string(kMaxSqlNumber) + " characters is not accepted");
        n.kind = Node::Number;
        n.ty = Ty::Number;
        n.text = Next().text;
        return n;
      case SqlTokenKind::QuotedName:
        // A quoted name followed by "(" would call a function by a quoted name, which is refused.
        if (Sym("(", 1)) Refuse(tok, "a quoted name cannot call a function");
        return ColumnRef();
      case SqlTokenKind::Word: {
        std::string upper = UpperCase(tok.text);
        if (upper == "NULL") {
          Next();
          n.kind = Node::Null;
          n.ty = Ty::Null;
          return n;
        }
        // A word followed by "(" is always read as a function call, before the keyword check.
        if (Sym("(", 1)) return Call();
        // Keywords cannot stand as values, so "SELECT" or "FROM" in value position is refused
        // here.
        if (IsKeyword(upper)) Refuse(tok, upper + " is not accepted here");
        return ColumnRef();
      }
      case SqlTokenKind::Symbol:
        // The nesting level of the parenthesis lasts for the whole inner condition or count
        // sub-query.
        if (tok.text == "(") {
          Nested level(*this, tok);
          Next();
          if (Word("SELECT")) return CountQuery(tok);
          Node inner = Or();
          ExpectSym(")");
          return inner;
        }
        Refuse(tok, "a value was expected");
      case SqlTokenKind::End:
        break;
    }
    Refuse(tok, "a value was expected");
  }

  // The name is matched in upper case; an unknown function and an aggregate outside the select
  // list get the same message.
  Node Call() {
    Nested level(*this, Peek());
    const SqlToken& name = Next();
    std::string upper = UpperCase(name.text);
    const Function* fn = nullptr;
    for (const auto& f : kFunctions)
      if (upper == f.name) fn = &f;
    if (!fn || (fn->aggregate && !aggregates_)) Refuse(name, "the function " + upper + " is not accepted");
    ExpectSym("(");
    Node n;
    n.kind = Node::Func;
    n.text = fn->written;
    // DISTINCT is accepted only inside an aggregate, as in COUNT(DISTINCT A).
    if (fn->aggregate && Word("DISTINCT")) {
      Next();
      n.distinct = true;
    }
    // COUNT(*) gets a Star operand written as "*".
    if (upper == "COUNT" && Sym("*")) {
      Next();
      Node star;
      star.kind = Node::Star;
      n.kids.push_back(star);
    } else {
      while (true) {
        const SqlToken& at = Peek();
        Node arg = Value();
        RequireValue(arg, at);
        n.kids.push_back(std::move(arg));
        if (!Sym(",")) break;
        Next();
      }
    }
    ExpectSym(")");
    int args = static_cast<int>(n.kids.size());
    // The argument count is checked after reading: "SUBSTRING(A)" is refused with "SUBSTRING takes
    // 2 to 3 values".
    if (args < fn->minArgs || args > fn->maxArgs) Refuse(name, upper + " takes " + std::to_string(fn->minArgs) +
                                                                  (fn->maxArgs > fn->minArgs ? " to " + std::to_string(fn->maxArgs) : "") +
                                                                  " values");
    // A result type of Any takes the first argument's type: COALESCE(A, 'x') with a numeric A is a
    // Number.
    n.ty = fn->result == Ty::Any ? n.kids.front().ty : fn->result;
    for (const Node& k : n.kids) n.textBytes += k.textBytes;
    return n;
  }

  // (SELECT COUNT(*) FROM <detail> [alias] [joins] WHERE ...), the "(" read.
  Node CountQuery(const SqlToken& open) {
    // Only allowed where the scope names a detail table and not inside another count, so
    // sub-queries never nest.
    if (!scope_ || !scope_->detailTable || inner_) Refuse(Peek(), "a sub-query is accepted only as the count of detail rows");
    ExpectWord("SELECT");
    ExpectWord("COUNT");
    ExpectSym("(");
    ExpectSym("*");
    ExpectSym(")");
    ExpectWord("FROM");
    const TableDef* detail = scope_->detailTable;
    SqlScope inner;
    inner.company = scope_->company;
    Node n;
    n.kind = Node::Count;
    n.ty = Ty::Number;
    // The counted table must be the scope's detail table itself, with or without an alias.
    SqlSource src = TableRef([&](const TableDef& t) { return &t == detail; });
    inner.sources.push_back(src);
    n.from = src.table->name + " " + src.alias;
    // The counted table's own company condition does not admit the shared rows; the joined tables'
    // conditions below do.
    n.scope = CompanyCondition(src, false);
    // While inner_ is set, unqualified columns are looked up in the sub-query's sources before the
    // outer ones.
    inner_ = &inner;
    Node where;
    std::vector<Node> ons;
    for (std::string kind; !(kind = JoinKind()).empty();) {
      // Only the tables listed as the detail's joins may be joined inside the count.
      SqlSource joined = TableRef([&](const TableDef& t) {
        return std::find(scope_->detailJoins.begin(), scope_->detailJoins.end(), &t) != scope_->detailJoins.end();
      });
      inner.sources.push_back(joined);
      ExpectWord("ON");
      ons.push_back(Condition());
      n.joins.push_back(kind + " " + joined.table->name + " " + joined.alias);
      n.joinScopes.push_back(CompanyCondition(joined, true));
    }
    // The count must have a WHERE condition.
    ExpectWord("WHERE");
    where = Condition();
    inner_ = nullptr;
    if (!Sym(")")) Refuse(Peek(), "the sub-query must end here");
    (void)open;
    Next();
    n.kids.push_back(std::move(where));
    for (auto& on : ons) n.kids.push_back(std::move(on));
    // Write is const and binds the company for each company condition of a Count node, so the
    // value is kept here.
    company_ = scope_->company;
    return n;
  }

  // Texts are bound as strings; in PostgreSQL, where nothing else in the expression gives the
  // parameter a type (the operand of IS NULL), it is written with an explicit cast.
  std::string WriteLiteral(const Node& n, std::vector<Variant>& params, bool needsType) const {
    if (n.kind == Node::Text) {
      params.emplace_back(n.text);
      return dialect_ == SqlDialect::PostgreSQL && needsType ? "CAST(? AS TEXT)" : "?";
    }
    // A number keeps the type its literal has in the engine.
    const std::string& text = n.text;
    // A literal without a point or exponent is taken as whole.
    bool whole = text.find_first_of(".eE") == std::string::npos;
    if (whole) {
      errno = 0;
      long long value = std::strtoll(text.c_str(), nullptr, 10);
      // A whole number outside the range of long long falls through to the decimal forms: NUMERIC
      // in PostgreSQL, a double otherwise.
      if (errno != ERANGE) {
        // Whole numbers within int32 are cast to INTEGER in PostgreSQL and the others to BIGINT:
        // 3000000000 gives "CAST(? AS BIGINT)".
        bool small = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
        if (dialect_ == SqlDialect::PostgreSQL) {
          params.emplace_back(text);
          return small ? "CAST(? AS INTEGER)" : "CAST(? AS BIGINT)";
        }
        params.emplace_back(static_cast<int64_t>(value));
        return "?";
      }
    }
    if (dialect_ == SqlDialect::PostgreSQL) {
      params.emplace_back(text);
      return "CAST(? AS NUMERIC)";
    }
    // A decimal or exponent literal is bound as a double outside PostgreSQL.
    params.emplace_back(std::strtod(text.c_str(), nullptr));
    return "?";
  }

  // The tokens being read; replaced for a while by a slice inside Between.
  std::vector<SqlToken> t_;
  size_t p_ = 0;
  // Current nesting, kept by Nested.
  int depth_ = 0;
  // Values read so far; it counts across every slice of one parse, so the limit covers the whole
  // text.
  size_t values_ = 0;
  SqlDialect dialect_;
  const SqlScope* scope_ = nullptr;
  const SqlScope* inner_ = nullptr;
  bool aggregates_ = false;
  // The company bound by the company conditions of a Count node.
  std::string company_;
};

}  // namespace

// Every condition and every operation is written in parentheses of its own,
// so it can be put beside another as it is. The operands of a node are
// written one after the other, in the order of the text, since each binds
// its values as it is written.
std::string Parser::Write(const Node& n, std::vector<Variant>& params) const {
  // Each operand is written and bound as soon as it is reached, so the order of the calls below is
  // the order of the placeholders.
  auto write = [&](const Node& k) { return Write(k, params); };
  switch (n.kind) {
    case Node::Column:
      return n.text;
    case Node::Text:
    case Node::Number:
      return WriteLiteral(n, params, false);
    case Node::Null:
      return "NULL";
    case Node::Star:
      return "*";
    case Node::Not:
      // Negated nodes keep their own parentheses, so "NOT" always applies to exactly its operand.
      return "(NOT " + write(n.kids[0]) + ")";
    case Node::Negate:
      return "(-" + write(n.kids[0]) + ")";
    case Node::Compare: {
      std::string s = "(" + write(n.kids[0]);
      s += " " + n.text + " ";
      s += write(n.kids[1]);
      return s + ")";
    }
    case Node::Chain: {
      // Flat: "(a OR b OR c)", "(a + b - c)". Only where + or - meets ||
      // (which the engines rank differently, and this grammar alike) is what
      // came before closed in parentheses of its own: "((a + b) || c)".
      auto rank = [&](size_t i) { return n.ops[i] == "||" ? 1 : 0; };
      size_t turns = 0;
      // For "a + b || c - d" the ops are ["", "+", "||", "-"]: two turns, giving "(((a + b) || c)
      // - d)".
      for (size_t i = 2; i < n.kids.size(); ++i) turns += rank(i) != rank(i - 1);
      std::string s(turns + 1, '(');
      s += write(n.kids[0]);
      for (size_t i = 1; i < n.kids.size(); ++i) {
        if (i >= 2 && rank(i) != rank(i - 1)) s += ")";
        s += " " + n.ops[i] + " ";
        s += write(n.kids[i]);
      }
      return s + ")";
    }
    case Node::Like: {
      std::string s = "(" + write(n.kids[0]);
      s += n.negated ? " NOT LIKE " : " LIKE ";
      s += write(n.kids[1]);
      if (n.kids.size() > 2) {
        s += " ESCAPE ";
        s += write(n.kids[2]);
      }
      return s + ")";
    }
    case Node::In: {
      std::string s = "(" + write(n.kids[0]);
      s += n.negated ? " NOT IN (" : " IN (";
      for (size_t i = 1; i < n.kids.size(); ++i) {
        if (i > 1) s += ", ";
        s += write(n.kids[i]);
      }
      // One parenthesis closes the list and one closes the node.
      return s + "))";
    }
    case Node::Between: {
      std::string s = "(" + write(n.kids[0]);
      s += n.negated ? " NOT BETWEEN " : " BETWEEN ";
      s += write(n.kids[1]);
      s += " AND ";
      s += write(n.kids[2]);
      return s + ")";
    }
    case Node::IsNull: {
      const Node& k = n.kids[0];
      // A literal tested with IS NULL is written with a type, for PostgreSQL's sake.
      std::string value = k.kind == Node::Text || k.kind == Node::Number ? WriteLiteral(k, params, true) : write(k);
      return "(" + value + (n.negated ? " IS NOT NULL)" : " IS NULL)");
    }
    case Node::Func: {
      std::string s = n.text + "(" + (n.distinct ? "DISTINCT " : "");
      for (size_t i = 0; i < n.kids.size(); ++i) {
        if (i) s += ", ";
        s += write(n.kids[i]);
      }
      return s + ")";
    }
    // The joins' ON conditions and company values are written first, then the WHERE and the
    // counted table's company, matching the order of the "?".
    case Node::Count: {
      std::string s = "(SELECT COUNT(*) FROM " + n.from;
      for (size_t j = 0; j < n.joins.size(); ++j) {
        s += " " + n.joins[j] + " ON ";
        s += write(n.kids[j + 1]);
        if (!n.joinScopes[j].empty()) {
          s += " AND " + n.joinScopes[j];
          params.emplace_back(company_);
        }
      }
      s += " WHERE ";
      s += write(n.kids[0]);
      if (!n.scope.empty()) {
        s += " AND " + n.scope;
        params.emplace_back(company_);
      }
      return s + ")";
    }
  }
  // Every kind returns above; this only satisfies the compiler.
  return "";
}

// Scans tokens without parsing: it collects the output names of the select list and the known
// tables after FROM and JOIN, and refuses nothing beyond what the tokenizer refuses.
SqlScope ScopeOfSelect(std::string_view select) {
  SqlScope scope;
  std::vector<SqlToken> t = TokenizeClientSql(select);
  auto word = [&](size_t i, const char* w) { return t[i].kind == SqlTokenKind::Word && UpperCase(t[i].text) == w; };
  size_t from = 0;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].text == "(" && t[i].kind == SqlTokenKind::Symbol) ++depth;
    if (t[i].text == ")" && t[i].kind == SqlTokenKind::Symbol) --depth;
    // The first FROM at depth 0 ends the select list; without one, from stays 0 and nothing else
    // is collected.
    if (depth == 0 && word(i, "FROM")) {
      from = i;
      break;
    }
  }
  // The output names: the last word of an item, or a column's own name.
  size_t itemStart = word(0, "SELECT") ? 1 : 0;
  // The loop runs through the FROM token itself so that the last item is also closed.
  depth = 0;
  for (size_t i = itemStart; i <= from && from > 0; ++i) {
    if (t[i].text == "(" && t[i].kind == SqlTokenKind::Symbol) ++depth;
    if (t[i].text == ")" && t[i].kind == SqlTokenKind::Symbol) --depth;
    if (i == from || (depth == 0 && t[i].kind == SqlTokenKind::Symbol && t[i].text == ",")) {
      // An item's output name is its last token when that is a non-keyword word: "A + B TOTAL"
      // gives TOTAL, "T.A" gives A, "COUNT(*)" gives none.
      if (i > itemStart && t[i - 1].kind == SqlTokenKind::Word && !IsKeyword(UpperCase(t[i - 1].text)))
        scope.outputNames.push_back(UpperCase(t[i - 1].text));
      itemStart = i + 1;
    }
  }
  // Every FROM and JOIN after the first FROM is looked at, including those inside sub-queries.
  for (size_t i = from; from > 0 && i < t.size(); ++i) {
    if (!(word(i, "FROM") || word(i, "JOIN"))) continue;
    size_t n = i + 1;
    // "DB..NAME" skips the database and its two points.
    if (n + 2 < t.size() && t[n + 1].text == "." && t[n + 2].text == ".") n += 3;
    if (n >= t.size() || (t[n].kind != SqlTokenKind::Word && t[n].kind != SqlTokenKind::QuotedName)) continue;
    std::string name = t[n].text.starts_with("$$") ? t[n].text.substr(2) : t[n].text;
    const TableDef* table = FindTable(name);
    if (!table) continue;
    std::string alias = table->name;
    size_t a = n + 1;
    if (word(a, "AS")) ++a;
    // The alias is kept as written here, while MainTableOfCount upper-cases it.
    if (a < t.size() && t[a].kind == SqlTokenKind::Word && !IsKeyword(UpperCase(t[a].text))) alias = t[a].text;
    scope.sources.push_back({table, alias});
  }
  return scope;
}

// Recognizes only "FROM T [alias]" followed by LEFT JOINs whose ON terms equate every key column
// of the joined table (plus COMPANY when the table has a company key) with a column of T; it
// returns "FROM T alias" and appends the join aliases to joined, and otherwise returns "" without
// touching joined.
std::string MainTableOfCount(std::string_view select, std::vector<std::string>& joined) {
  std::vector<SqlToken> t = TokenizeClientSql(select);
  auto word = [&](size_t i, const char* w) {
    return i < t.size() && t[i].kind == SqlTokenKind::Word && UpperCase(t[i].text) == w;
  };
  size_t i = 0;
  for (int depth = 0; i < t.size(); ++i) {
    if (t[i].kind == SqlTokenKind::Symbol && t[i].text == "(") ++depth;
    if (t[i].kind == SqlTokenKind::Symbol && t[i].text == ")") --depth;
    if (depth == 0 && word(i, "FROM")) break;
  }
  // A table and its alias (the table's name when it has none).
  auto source = [&](const TableDef*& table, std::string& alias) {
    // Steps past the FROM or JOIN word first, then past an optional "DB..".
    if (++i + 2 < t.size() && t[i + 1].text == "." && t[i + 2].text == ".") i += 3;
    if (i >= t.size() || (t[i].kind != SqlTokenKind::Word && t[i].kind != SqlTokenKind::QuotedName)) return false;
    table = FindTable(t[i].text.starts_with("$$") ? t[i].text.substr(2) : t[i].text);
    if (!table) return false;
    alias = table->name;
    if (word(++i, "AS")) ++i;
    // The alias is upper-cased so it compares with the upper-cased qualifiers of the ON terms.
    if (i < t.size() && t[i].kind == SqlTokenKind::Word && !IsKeyword(UpperCase(t[i].text))) alias = UpperCase(t[i++].text);
    return true;
  };
  // "ALIAS.COLUMN": the alias and the column, upper case.
  auto column = [&](std::string& alias, std::string& name) {
    // Only two plain words around a point form a column; a quoted name does not.
    if (i + 2 >= t.size() || t[i].kind != SqlTokenKind::Word || t[i + 1].text != "." ||
        t[i + 2].kind != SqlTokenKind::Word)
      return false;
    alias = UpperCase(t[i].text);
    name = UpperCase(t[i + 2].text);
    i += 3;
    return true;
  };
  const TableDef* main = nullptr;
  std::string mainAlias;
  if (i >= t.size() || !source(main, mainAlias)) return "";
  std::vector<std::string> aliases;
  while (i < t.size() && t[i].kind != SqlTokenKind::End) {
    // Any other token after a source, such as WHERE, makes the form unrecognized.
    if (!word(i, "LEFT")) return "";
    if (word(++i, "OUTER")) ++i;
    if (!word(i, "JOIN")) return "";
    const TableDef* table = nullptr;
    std::string alias;
    if (!source(table, alias) || !word(i, "ON")) return "";
    std::vector<std::string> key;
    for (const std::string& k : table->keys) key.push_back(UpperCase(k));
    if (table->companyKey) key.push_back("COMPANY");
    std::vector<std::string> matched;
    // Each ON or AND term must be "X.COL = Y.COL".
    do {
      ++i;  // ON or AND
      std::string a, aColumn, b, bColumn;
      if (!column(a, aColumn) || i >= t.size() || t[i++].text != "=" || !column(b, bColumn)) return "";
      // The two sides may be written in either order.
      if (b == alias) {
        std::swap(a, b);
        std::swap(aColumn, bColumn);
      }
      // Each term must tie a key column of the joined table to a column of the main table.
      if (a != alias || b != mainAlias || std::find(key.begin(), key.end(), aColumn) == key.end()) return "";
      matched.push_back(aColumn);
    } while (word(i, "AND"));
    // Every key column must appear in some term: for keys {CODE} with a company key, both X.CODE
    // and X.COMPANY must be equated to the main table.
    for (const std::string& k : key)
      if (std::find(matched.begin(), matched.end(), k) == matched.end()) return "";
    aliases.push_back(alias);
  }
  // The aliases are appended only once the whole text is recognized.
  joined.insert(joined.end(), aliases.begin(), aliases.end());
  return "FROM " + main->name + " " + mainAlias;
}

// An empty or blank text gives an empty SQL text and no parameters.
BoundSql ParseCondition(std::string_view text, const SqlScope& scope, SqlDialect dialect) {
  Parser parser(TokenizeClientSql(text), dialect);
  BoundSql out;
  if (parser.AtEnd()) return out;
  parser.SetScope(&scope);
  Node n = parser.Condition();
  parser.ExpectEnd();
  // The condition is written only after ExpectEnd, so a refused text binds nothing.
  out.sql = parser.Write(n, out.params);
  return out;
}

// Trailing whitespace and one trailing comma are dropped first; the dialect does not matter
// because sort items bind no values.
std::string ParseOrder(std::string_view text, const SqlScope& scope) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && IsSpace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (!trimmed.empty() && trimmed.back() == ',') trimmed.remove_suffix(1);
  Parser parser(TokenizeClientSql(trimmed), SqlDialect::SQLite);
  parser.SetScope(&scope);
  // The select reads the hidden columns (their values are dropped from the
  // rows afterwards): the rows' order by one of them would tell the order
  // of its values.
  return parser.Order(scope.hidden.empty());
}

// Trailing whitespace and one trailing ";" are dropped before tokenizing, so "SELECT A FROM T ;  "
// is accepted while a ";" anywhere else is refused.
BoundSql ParseSingleRead(std::string_view text, const std::function<bool(const TableDef&)>& allowed,
                         const std::string& company, SqlDialect dialect, const SqlReadScope& reach) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && IsSpace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (!trimmed.empty() && trimmed.back() == ';') trimmed.remove_suffix(1);
  Parser parser(TokenizeClientSql(trimmed), dialect);
  // A blank text is refused here with its own message.
  if (parser.AtEnd()) throw ESqlRefused("The SQL text is empty");
  return parser.SingleRead(allowed, company, reach);
}

// The text is not trimmed, so any ";" in a delete is refused by the tokenizer.
BoundSql ParseScopedDelete(std::string_view text, const TableDef& table, const std::string& companyColumn,
                           const std::string& company, SqlDialect dialect) {
  Parser parser(TokenizeClientSql(text), dialect);
  return parser.Delete(table, companyColumn, company);
}

}  // namespace appserver
