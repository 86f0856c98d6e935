#pragma once
// UTF-8 <-> code points, for controls that count characters (caret
// positions, mask positions, maximum lengths), and UTF-8 upper case.

#include <string>

std::u32string Utf8ToU32(const std::string& text);
std::string U32ToUtf8(const std::u32string& text);
std::string CodePointToUtf8(char32_t cp);
// Every letter upper-cased by the Unicode rules ("äbc" -> "ÄBC"), as a
// search without regard to case compares; bytes that are not UTF-8 stay.
std::string AnsiUpperCase(const std::string& text);
