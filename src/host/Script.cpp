/*
 * Parses host script text into commands line by line: each line is split into blank-separated
 * words, with double-quoted words and # comments, and the first word is looked up
 * case-insensitively in the command table, whose entry sets how many arguments are allowed and how
 * each is checked. Several checks rewrite their argument in place (keys to one spelling, button
 * names to the table's, keywords to lower case), so later stages compare fixed texts. Every error
 * raises EScriptError naming the line. Helpers for keys, buttons, message patterns, whole numbers
 * and the mode parameter of run modes 7 and 8 are also used elsewhere.
 */
#include "host/Script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/sys/SysUtils.h"

namespace {

// Begin and End let a rest-of-line argument be cut from the line as written.
struct TToken {
  std::string Text;
  size_t Begin = 0;  // offsets in the line, quotes included
  size_t End = 0;
};

// The words of a line up to its comment.
std::vector<TToken> Tokenize(const std::string& line, int lineNo) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Carriage returns count as blanks, so text with CRLF line ends parses like LF text, since
    // getline keeps the '\r'.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A # starts a comment only where a word would begin; inside a word such as a#b or in quotes
    // it is plain text.
    if (c == '#') break;
    TToken token;
    token.Begin = i;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          token.Text += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          token.Text += line[i++];
        }
      }
      if (!closed) throw EScriptError("line " + std::to_string(lineNo) + ": a quote is not closed");
      // A word such as "ab"cd is refused rather than joined.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        throw EScriptError("line " + std::to_string(lineNo) + ": a blank must follow a closing quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token.Text += line[i++];
    }
    token.End = i;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

enum class ArgCheck { None, Key, Integer, Button, Show, Dotted, OpenResult, Boolean, SkipHook, InputWay };

// RestLast: when more words than MaxArgs are given, the last argument takes the rest of the line.
struct TCommandDef {
  const char* Name;
  int MinArgs;
  int MaxArgs;  // -1: any number
  bool RestLast;
  // Entries not written in the table are value-initialised to ArgCheck::None; arguments after the
  // fourth use the fourth check, so expect-notify checks every argument as a whole number.
  ArgCheck Checks[4];  // of the first four arguments; the rest as the fourth
};

const TCommandDef kCommands[] = {
    {"open", 0, 0, false, {}},
    {"open-with", 0, -1, false, {}},
    {"set-parameters", 1, 2, false, {}},
    {"set-parameters-array", 0, -1, false, {}},
    {"set-run-mode", 2, 3, false, {ArgCheck::Integer, ArgCheck::Integer, ArgCheck::None}},
    {"show", 1, 1, false, {ArgCheck::Show}},
    {"hide", 0, 0, false, {}},
    {"close", 0, 1, false, {ArgCheck::SkipHook}},
    {"user-close", 0, 0, false, {}},
    {"free", 0, 0, false, {}},
    {"press", 1, 1, false, {ArgCheck::Key}},
    {"click", 1, 1, false, {}},
    {"focus", 1, 1, false, {}},
    {"type", 2, 2, true, {}},
    {"type-cell", 4, 4, true, {ArgCheck::None, ArgCheck::Integer, ArgCheck::Integer}},
    {"click-cell", 3, 4, false, {ArgCheck::None, ArgCheck::Integer, ArgCheck::Integer}},
    {"click-item", 2, 2, true, {}},
    {"double-click", 1, 1, false, {}},
    {"double-click-cell", 3, 3, false, {ArgCheck::None, ArgCheck::Integer, ArgCheck::Integer}},
    {"input", 1, 1, false, {ArgCheck::InputWay}},
    {"edit-item", 3, 3, true, {}},
    {"answer", 3, 3, false, {ArgCheck::None, ArgCheck::None, ArgCheck::Button}},
    {"lookup", 1, 1, false, {}},
    {"expect", 2, 2, true, {ArgCheck::Dotted}},
    {"expect-field", 2, 2, true, {ArgCheck::Dotted}},
    {"set-field", 2, 2, true, {ArgCheck::Dotted}},
    {"expect-message", 2, 3, true, {}},
    {"expect-no-message", 0, 0, false, {}},
    {"expect-notify", 0, -1, false, {ArgCheck::Integer, ArgCheck::Integer, ArgCheck::Integer, ArgCheck::Integer}},
    {"expect-result", 1, 1, false, {ArgCheck::Integer}},
    {"expect-open", 1, 1, false, {ArgCheck::OpenResult}},
    {"expect-closed", 1, 1, false, {ArgCheck::Boolean}},
    {"expect-visible", 1, 1, false, {ArgCheck::Boolean}},
    {"expect-version", 1, 1, true, {}},
    {"expect-program-info", 1, 5, true, {ArgCheck::Integer}},
    {"expect-status", 2, 2, true, {ArgCheck::Integer}},
    {"screenshot", 1, 1, true, {}},
    {"paint", 0, 0, false, {}},
    {"wait", 1, 1, false, {ArgCheck::Integer}},
};

// Called with the lower-cased name, so the table holds lower-case names only.
const TCommandDef* FindCommand(const std::string& name) {
  for (const auto& def : kCommands)
    if (name == def.Name) return &def;
  return nullptr;
}

}  // namespace

// The whole text must be read: "+5" passes, "0x1F" is read as hex, but "0x" alone and "-0x10" go
// to base 10, stop at the x and fail.
bool IsWholeNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  return end && *end == '\0';
}

namespace {

// These spellings are the canonical forms CanonicalKey answers.
const char* const kNamedKeys[] = {"F1",     "F2",     "F3",       "F4",     "F5",   "F6",  "F7",
                                  "F8",     "F9",     "F10",      "F11",    "F12",  "Enter", "Escape",
                                  "Tab",    "Up",     "Down",     "Left",   "Right", "PageUp", "PageDown",
                                  "Home",   "End",    "Insert",   "Delete", "Backspace", "Space"};

struct TButtonDef {
  const char* Name;
  int Result;
};
// ButtonName answers the first entry with a given result, so each result maps back to one
// spelling.
const TButtonDef kButtons[] = {{"OK", 1},    {"Cancel", 2}, {"Abort", 3},   {"Retry", 4},
                               {"Ignore", 5}, {"Yes", 6},    {"No", 7},      {"All", 8},
                               {"NoToAll", 9}, {"YesToAll", 10}, {"Default", 0}};

}  // namespace

// Modifiers are taken from the front at each '+', ignoring case, and rewritten in the fixed order
// Ctrl, Alt, Shift; an unknown or repeated modifier answers "". "shift+ctrl+a" gives
// "Ctrl+Shift+A"; in "Ctrl++" the second '+' ends the peeling and the key is "+", giving "Ctrl++".
std::string CanonicalKey(const std::string& text) {
  std::string rest = text;
  std::string prefix;
  bool ctrl = false, alt = false, shift = false;
  for (;;) {
    const size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == 0 || plus + 1 >= rest.size()) break;
    const std::string modifier = UpperCase(rest.substr(0, plus));
    bool* flag = modifier == "CTRL" ? &ctrl : modifier == "ALT" ? &alt : modifier == "SHIFT" ? &shift : nullptr;
    if (!flag || *flag) return "";
    *flag = true;
    rest = rest.substr(plus + 1);
  }
  if (ctrl) prefix += "Ctrl+";
  if (alt) prefix += "Alt+";
  if (shift) prefix += "Shift+";
  for (const char* name : kNamedKeys)
    if (SameText(rest, name)) return prefix + name;
  // A single printable character is upper-cased, so "a" and "A" name the same key.
  if (rest.size() == 1 && std::isgraph(static_cast<unsigned char>(rest[0]))) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return prefix + std::string(1, c);
  }
  return "";
}

// -1 for an unknown name; ParseScript refuses any negative result.
int ButtonResult(const std::string& name) {
  for (const auto& button : kButtons)
    if (SameText(name, button.Name)) return button.Result;
  return -1;
}

// A result not in the table comes back as its decimal text.
std::string ButtonName(int modalResult) {
  for (const auto& button : kButtons)
    if (button.Result == modalResult) return button.Name;
  return std::to_string(modalResult);
}

// "*" matches anything, "-" only an empty value, anything else must equal the value ignoring case.
bool MessagePartMatches(const std::string& pattern, const std::string& value) {
  if (pattern == "*") return true;
  if (pattern == "-") return value.empty();
  return SameText(pattern, value);
}

std::vector<TScriptCommand> ParseScript(const std::string& text) {
  std::vector<TScriptCommand> commands;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::vector<TToken> tokens = Tokenize(line, lineNo);
    if (tokens.empty()) continue;
    const auto fail = [&](const std::string& why) {
      throw EScriptError("line " + std::to_string(lineNo) + ": " + why);
    };
    // The name is lower-cased before the lookup, so "OPEN" finds open.
    const std::string name = LowerCase(tokens[0].Text);
    const TCommandDef* def = FindCommand(name);
    if (!def) fail("unknown command \"" + tokens[0].Text + "\"");

    TScriptCommand command;
    command.Line = lineNo;
    command.Name = name;
    const int given = static_cast<int>(tokens.size()) - 1;
    // For "type edName Hello  World" three words are given but MaxArgs is 2, so the second
    // argument is "Hello  World", cut from the line with its blanks; quotes and escapes in the cut
    // part stay as written.
    if (def->RestLast && given > def->MaxArgs) {
      // The last argument is the rest of the line, blanks inside kept.
      for (int k = 1; k < def->MaxArgs; ++k) command.Args.push_back(tokens[k].Text);
      const size_t begin = tokens[def->MaxArgs].Begin;
      command.Args.push_back(line.substr(begin, tokens.back().End - begin));
    } else {
      for (int k = 1; k <= given; ++k) command.Args.push_back(tokens[k].Text);
    }
    const int count = static_cast<int>(command.Args.size());
    // Counted after the rest of the line is joined; MaxArgs -1 has no upper limit. Errors read
    // like "click-cell takes 3 to 4 argument(s), not 2".
    if (count < def->MinArgs || (def->MaxArgs >= 0 && count > def->MaxArgs)) {
      std::string wanted = std::to_string(def->MinArgs);
      if (def->MaxArgs != def->MinArgs)
        wanted += def->MaxArgs < 0 ? " or more" : " to " + std::to_string(def->MaxArgs);
      fail(name + " takes " + wanted + " argument(s), not " + std::to_string(count));
    }
    for (int k = 0; k < count; ++k) {
      std::string& arg = command.Args[k];
      // Arguments after the fourth are checked as the fourth.
      switch (def->Checks[k < 4 ? k : 3]) {
        case ArgCheck::None:
          break;
        case ArgCheck::Key: {
          const std::string key = CanonicalKey(arg);
          if (key.empty()) fail("\"" + arg + "\" is no key");
          arg = key;
          break;
        }
        case ArgCheck::Integer:
          if (!IsWholeNumber(arg)) fail("\"" + arg + "\" is no whole number");
          break;
        case ArgCheck::Button: {
          const int result = ButtonResult(arg);
          if (result < 0) fail("\"" + arg + "\" is no button");
          // The button is stored in its table spelling, so "yes" becomes "Yes".
          arg = ButtonName(result);
          break;
        }
        case ArgCheck::Show:
          arg = LowerCase(arg);
          if (arg != "modal" && arg != "modeless") fail("show takes modal or modeless");
          break;
        case ArgCheck::Dotted: {
          const size_t dot = arg.find('.');
          if (dot == std::string::npos || dot == 0 || dot + 1 == arg.size())
            fail("\"" + arg + "\" must name a component and a property, as edME001.Text");
          break;
        }
        case ArgCheck::OpenResult:
          arg = LowerCase(arg);
          if (arg != "0" && arg != "-1" && arg != "raised") fail("expect-open takes 0, -1 or raised");
          break;
        case ArgCheck::Boolean:
          arg = LowerCase(arg);
          if (arg != "true" && arg != "false") fail(name + " takes true or false");
          break;
        case ArgCheck::InputWay:
          arg = LowerCase(arg);
          if (arg != "real" && arg != "model") fail(name + " takes real or model");
          break;
        case ArgCheck::SkipHook:
          arg = LowerCase(arg);
          if (arg != "skip-hook") fail(name + " takes nothing or skip-hook");
          break;
      }
    }
    // For run modes 7 and 8 the mode parameter is checked while parsing, so a bad one fails before
    // the script runs; the Integer check has already passed, so ScriptInteger reads the whole
    // first argument.
    if (name == "set-run-mode" && count == 3 && IsModeValuesRunMode(ScriptInteger(command.Args[0]))) {
      try {
        ParseModeValues(command.Args[2]);
      } catch (const EScriptError& e) {
        // The message is raised again with the line number in front.
        fail(e.Message());
      }
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

bool IsModeValuesRunMode(long long runMode) { return runMode == 7 || runMode == 8; }

// Items are split at ';' and blank items skipped; the name is trimmed, the value is what follows
// the first '=' untrimmed. "A=1; B = x=y" gives (A, "1") and (B, " x=y").
std::vector<std::pair<std::string, std::string>> ParseModeValues(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& item : SplitString(text, ';')) {
    if (Trim(item).empty()) continue;
    const size_t equals = item.find('=');
    const std::string name = Trim(item.substr(0, equals));
    if (equals == std::string::npos || name.empty())
      throw EScriptError("\"" + item + "\" is no NAME=VALUE (the mode parameter of run modes 7 and 8)");
    values.emplace_back(name, item.substr(equals + 1));
  }
  if (values.empty()) throw EScriptError("the mode parameter of run modes 7 and 8 names no field (NAME=VALUE;...)");
  return values;
}

// Expects text that passed IsWholeNumber; the same 0x test picks base 16, so "0x10" gives 16 and
// "010" gives 10.
long long ScriptInteger(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return std::strtoll(text.c_str(), nullptr, hex ? 16 : 10);
}
