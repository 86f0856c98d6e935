/*
 * Translates the server's own SQL texts by splitting them into tokens, rewriting tokens in one
 * pass, and joining them back. Tokenize refuses unclosed quotes and comments, collapses each
 * whitespace run to one blank, and turns bracketed names into double-quoted ones. TranslateSql
 * strips "$$" prefixes and "DB.." qualifiers, renames three functions when called, moves "TOP n"
 * to a trailing LIMIT, and turns "+" into "||" when an operand beside it looks like text. The
 * operand helpers judge that from neighbouring tokens and IsTextColumn. QuoteSql and
 * LikeContaining build literals and patterns without the tokenizer.
 */
#include "appserver/SqlText.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "appserver/Schema.h"
#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

// Space stands for a whole run of whitespace, not a single character.
enum class Tok { Word, Number, Literal, QuotedName, Symbol, Space };

struct Token {
  Tok kind;
  std::string text;
};

bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80 || c == '@' || c == '#'; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80 || c == '@' || c == '#' || c == '$'; }

// Each whitespace run becomes one " " token, so "a\n\t b" joins back as "a b"; any text that
// cannot be read throws ESqlRefused before anything is returned.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    size_t start = i;
    if (std::isspace(c)) {
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      tokens.push_back({Tok::Space, " "});
    } else if (c == '\'' || c == '"' || c == '[') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      bool closed = false;
      while (i < sql.size()) {
        if (sql[i] == close) {
          // Inside '' or "" a doubled quote is an escaped quote, so 'it''s' stays one literal;
          // bracketed names have no such escape and end at the first "]".
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) throw ESqlRefused("The SQL text has a quote that is never closed");
      std::string text(sql.substr(start, i - start));
      // Drops the first and last characters, so "[Order]" becomes "\"Order\"" and is tokenized as
      // a QuotedName like any double-quoted name.
      if (c == '[') text = "\"" + text.substr(1, text.size() - 2) + "\"";
      tokens.push_back({c == '\'' ? Tok::Literal : Tok::QuotedName, text});
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      throw ESqlRefused("Comments are not accepted in SQL texts");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      throw ESqlRefused("Comments are not accepted in SQL texts");
    } else if (std::isdigit(c) || (c == '.' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) {
        // "1..2" never occurs; stop before a ".." qualifier all the same.
        if (sql[i] == '.' && i + 1 < sql.size() && sql[i + 1] == '.') break;
        ++i;
      }
      tokens.push_back({Tok::Number, std::string(sql.substr(start, i - start))});
    } else if (IsWordStart(c) || (c == '$' && i + 1 < sql.size() && sql[i + 1] == '$')) {
      while (i < sql.size() && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      // A "$$" start is admitted here and '$' is a word character, so "$$ORDERS" arrives as one
      // Word for TranslateSql to strip.
      tokens.push_back({Tok::Word, std::string(sql.substr(start, i - start))});
    } else {
      // Two-character operators stay together.
      static const char* pairs[] = {"<>", "<=", ">=", "!=", "||", "::"};
      // At the last character substr yields only one character, which matches no pair, so a
      // one-character Symbol results.
      std::string two(sql.substr(i, 2));
      bool pair = std::any_of(std::begin(pairs), std::end(pairs), [&](const char* p) { return two == p; });
      i += pair ? 2 : 1;
      tokens.push_back({Tok::Symbol, std::string(sql.substr(start, i - start))});
    }
  }
  return tokens;
}

// Nearest non-blank token before index i, or nullptr when there is none.
const Token* PrevSolid(const std::vector<Token>& t, size_t i) {
  while (i > 0) {
    --i;
    if (t[i].kind != Tok::Space) return &t[i];
  }
  return nullptr;
}

// Index of the first non-blank token after i, or t.size() when none follows.
size_t NextSolidIndex(const std::vector<Token>& t, size_t i) {
  ++i;
  while (i < t.size() && t[i].kind == Tok::Space) ++i;
  return i;
}

bool IsTextFunction(const std::string& upper) {
  static const char* names[] = {"SUBSTRING", "SUBSTR", "UPPER", "LOWER", "LTRIM", "RTRIM",
                                "TRIM",      "REPLACE", "CONVERT", "CHAR", "LEFT", "RIGHT"};
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return upper == n; });
}

// The last part of a possibly qualified name that ends at index i.
bool WordIsTextColumn(const std::string& word) {
  // Tests the whole token text; qualifier parts such as "T" and "." are separate tokens and are
  // never part of word.
  std::string upper = UpperCase(word);
  return IsTextColumn(upper);
}

// Whether the operand that ends just before index i (skipping blanks) is a text.
bool OperandBeforeIsText(const std::vector<Token>& t, size_t i) {
  size_t j = i;
  while (j > 0 && t[j - 1].kind == Tok::Space) --j;
  if (j == 0) return false;
  const Token& last = t[j - 1];
  if (last.kind == Tok::Literal) return true;
  if (last.kind == Tok::Word) return WordIsTextColumn(last.text);
  if (last.kind == Tok::Symbol && last.text == "||") return true;
  // For ")" walks back to the matching "(", noting any text type name met on the way. E.g. "CAST(x
  // AS VARCHAR(10)) + 'a'": depth goes 1, 2, 1, VARCHAR is seen, then 0 at CAST's "(", so this
  // returns true.
  if (last.kind == Tok::Symbol && last.text == ")") {
    // Find the matching "(" and look at the word before it.
    int depth = 0;
    size_t k = j - 1;
    bool castToText = false;
    while (true) {
      if (t[k].kind == Tok::Symbol && t[k].text == ")") ++depth;
      if (t[k].kind == Tok::Symbol && t[k].text == "(") {
        if (--depth == 0) break;
      }
      if (t[k].kind == Tok::Word) {
        std::string u = UpperCase(t[k].text);
        if (u == "VARCHAR" || u == "CHAR" || u == "TEXT" || u == "NVARCHAR" || u == "NCHAR")
          castToText = true;
      }
      // Parentheses that never balance leave the operand judged not text.
      if (k == 0) return false;
      --k;
    }
    const Token* fn = PrevSolid(t, k);
    if (fn == nullptr || fn->kind != Tok::Word) return false;
    std::string u = UpperCase(fn->text);
    return IsTextFunction(u) || (u == "CAST" && castToText);
  }
  return false;
}

bool OperandAfterIsText(const std::vector<Token>& t, size_t i) {
  size_t j = NextSolidIndex(t, i);
  if (j >= t.size()) return false;
  const Token& first = t[j];
  if (first.kind == Tok::Literal) return true;
  if (first.kind == Tok::Word) {
    // A qualified column: TABLE.COLUMN
    size_t k = j;
    std::string name = first.text;
    // Follows "T.C" or "S.T.C" to the last word, which is the name looked up or called.
    while (k + 2 < t.size() && t[k + 1].kind == Tok::Symbol && t[k + 1].text == "." &&
           t[k + 2].kind == Tok::Word) {
      k += 2;
      name = t[k].text;
    }
    size_t after = NextSolidIndex(t, k);
    if (after < t.size() && t[after].text == "(") {
      std::string u = UpperCase(name);
      if (IsTextFunction(u)) return true;
      // For CAST, scans forward from its "(" up to the matching ")" for a text type name.
      if (u == "CAST") {
        int depth = 0;
        for (size_t m = after; m < t.size(); ++m) {
          if (t[m].text == "(") ++depth;
          if (t[m].text == ")" && --depth == 0) break;
          if (t[m].kind == Tok::Word) {
            std::string w = UpperCase(t[m].text);
            if (w == "VARCHAR" || w == "CHAR" || w == "TEXT" || w == "NVARCHAR") return true;
          }
        }
      }
      return false;
    }
    return WordIsTextColumn(name);
  }
  return false;
}

std::string Join(const std::vector<Token>& t) {
  std::string out;
  for (const auto& tok : t) out += tok.text;
  return out;
}

}  // namespace

// Doubles every quote inside, so it's becomes 'it''s'.
std::string QuoteSql(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string TranslateSql(std::string_view sql, SqlDialect /*dialect*/) {
  std::vector<Token> in = Tokenize(sql);
  std::vector<Token> out;
  out.reserve(in.size());

  // Pending LIMITs by parenthesis depth.
  struct Pending {
    int depth;
    std::string limit;
  };
  // Each SELECT TOP leaves its LIMIT here with the parenthesis depth of that SELECT; it is written
  // out when that depth closes, at ";", or at the end.
  std::vector<Pending> pending;
  int depth = 0;
  // Appends " LIMIT n" for each pending entry at depth d, in the order they were added, and
  // removes them.
  auto flushAt = [&](int d) {
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->depth == d) {
        out.push_back({Tok::Space, " "});
        out.push_back({Tok::Word, "LIMIT " + it->limit});
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  };

  for (size_t i = 0; i < in.size(); ++i) {
    Token tok = in[i];
    if (tok.kind == Tok::Word) {
      // "$$TABLE": the company database's table.
      if (tok.text.starts_with("$$")) {
        tok.text = tok.text.substr(2);
        // "$$ORDERS" becomes "ORDERS"; a bare "$$" has no table and is refused.
        if (tok.text.empty()) throw ESqlRefused("A table name is missing after $$");
      }
      // "DB..TABLE": drop the database qualifier.
      if (i + 3 < in.size() && in[i + 1].text == "." && in[i + 2].text == "." &&
          in[i + 3].kind == Tok::Word) {
        // Skips DB and both dots without emitting them; with the loop's ++i the next pass lands on
        // the table word.
        i += 2;
        continue;
      }
      std::string u = UpperCase(tok.text);
      size_t next = NextSolidIndex(in, i);
      // Renames happen only when "(" follows, so a column named LEN keeps its name.
      bool call = next < in.size() && in[next].text == "(";
      if (call && u == "SUBSTRING") tok.text = "SUBSTR";
      if (call && u == "ISNULL") tok.text = "COALESCE";
      if (call && u == "LEN") tok.text = "LENGTH";
      // E.g. "SELECT TOP 5 a FROM t" emits SELECT, skips to the number, and the end of the text
      // appends the LIMIT, giving "SELECT a FROM t LIMIT 5".
      if (u == "SELECT") {
        // SELECT [DISTINCT|ALL] TOP n
        out.push_back(tok);
        size_t j = next;
        std::vector<Token> between;
        if (j < in.size() && in[j].kind == Tok::Word &&
            (UpperCase(in[j].text) == "DISTINCT" || UpperCase(in[j].text) == "ALL")) {
          between.push_back({Tok::Space, " "});
          between.push_back(in[j]);
          j = NextSolidIndex(in, j);
        }
        if (j < in.size() && in[j].kind == Tok::Word && UpperCase(in[j].text) == "TOP") {
          size_t n = NextSolidIndex(in, j);
          bool paren = n < in.size() && in[n].text == "(";
          if (paren) n = NextSolidIndex(in, n);
          // Only plain digits are allowed, so "1.5", "5e2" or a parameter are refused.
          if (n >= in.size() || in[n].kind != Tok::Number ||
              !std::all_of(in[n].text.begin(), in[n].text.end(), ::isdigit))
            throw ESqlRefused("TOP must be followed by a whole number");
          std::string limit = in[n].text;
          if (paren) {
            n = NextSolidIndex(in, n);
            if (n >= in.size() || in[n].text != ")") throw ESqlRefused("TOP ( n ) is not closed");
          }
          pending.push_back({depth, limit});
          for (auto& b : between) out.push_back(b);
          // Jumps past TOP, the number and any ")" so none are emitted; a DISTINCT or ALL was
          // re-emitted from between.
          i = n;
        }
        continue;
      }
    } else if (tok.kind == Tok::Symbol) {
      if (tok.text == "(") {
        ++depth;
      } else if (tok.text == ")") {
        // Flushing before the decrement places the LIMIT inside the subquery: "(SELECT TOP 1 x
        // FROM t)" becomes "(SELECT x FROM t LIMIT 1)".
        flushAt(depth);
        --depth;
      } else if (tok.text == "+") {
        if (OperandBeforeIsText(in, i) || OperandAfterIsText(in, i)) tok.text = "||";
      } else if (tok.text == ";") {
        // The flush runs before ";" is pushed, so the LIMIT ends its own statement.
        flushAt(depth);
      }
    }
    out.push_back(tok);
  }
  // A trailing ";" keeps its place after the LIMIT.
  bool semicolon = false;
  // Trailing blanks and semicolons are removed so the LIMIT follows the last word; several
  // trailing ";" come back as one.
  while (!out.empty() && (out.back().kind == Tok::Space || out.back().text == ";")) {
    if (out.back().text == ";") semicolon = true;
    out.pop_back();
  }
  flushAt(0);
  for (auto& p : pending) flushAt(p.depth);
  std::string text = Join(out);
  if (semicolon) text += ";";
  return text;
}

// Prefixes "%", "_" and "!" with "!" and wraps in "%": "50%_off" becomes "%50!%!_off%".
std::string LikeContaining(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  return out + "%";
}

}  // namespace appserver
