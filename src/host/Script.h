#pragma once
// The host's script language: one command per line, words separated by
// blanks, "double quotes" around a word with blanks ("\"" and "\\" inside),
// and "#" at the start of a word starting a comment. The last argument of
// type, expect, expect-field, expect-status, expect-message, expect-version,
// expect-program-info and screenshot takes the rest of the line as it stands
// (one quoted word is unquoted).
//
// ParseScript checks every line before anything runs: a script with an
// unknown command, a wrong number of arguments, a key the keyboard has no
// name for or a button that does not exist is refused as a whole.

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Exceptions.h"

PMV21_DECLARE_EXCEPTION(EScriptError, Exception);

struct TScriptCommand {
  int Line = 0;
  std::string Name;               // lower case, as written in the table of commands
  std::vector<std::string> Args;  // keys and buttons in their canonical spelling
};

// Raises EScriptError "line N: ..." for the first bad line.
std::vector<TScriptCommand> ParseScript(const std::string& text);

// A whole number of a script or the command line: decimal, or hexadecimal
// after "0x". Only for texts ParseScript (or IsWholeNumber) accepted.
long long ScriptInteger(const std::string& text);
bool IsWholeNumber(const std::string& text);

// "ctrl+f2" -> "Ctrl+F2"; "" when the text names no key. Keys: F1..F12,
// Enter, Escape, Tab, Up, Down, Left, Right, PageUp, PageDown, Home, End,
// Insert, Delete, Backspace, Space, or one printable character; any of
// "Ctrl+", "Alt+", "Shift+" before it (in any order, each once).
std::string CanonicalKey(const std::string& text);

// The modal result a button name stands for (1 OK, 2 Cancel, 3 Abort,
// 4 Retry, 5 Ignore, 6 Yes, 7 No, 8 All, 9 NoToAll, 10 YesToAll, 0 Default);
// -1 for a name that is no button. Case does not matter.
int ButtonResult(const std::string& name);
// "OK", "Cancel", ... for a modal result; the number as text otherwise.
std::string ButtonName(int modalResult);

// Run modes 7 and 8 add or edit a record with the values of their mode
// parameter, which a script writes NAME=VALUE;NAME=VALUE (the host hands it
// over as the two-row array of names and values). ParseModeValues raises
// EScriptError for an item without "=" or a name, or no item at all; the
// values are texts as written (blanks kept), empty items are skipped.
bool IsModeValuesRunMode(long long runMode);
std::vector<std::pair<std::string, std::string>> ParseModeValues(const std::string& text);

// Whether a message of kind and code matches the pattern of an answer or an
// expectation: "*" matches anything, "-" only an empty kind or code.
bool MessagePartMatches(const std::string& pattern, const std::string& value);
