#pragma once
// UTF-8 <-> code points, for controls that count characters (caret
// positions, mask positions, maximum lengths).

#include <string>

std::u32string Utf8ToU32(const std::string& text);
std::string U32ToUtf8(const std::u32string& text);
std::string CodePointToUtf8(char32_t cp);
