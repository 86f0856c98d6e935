#pragma once
// Code pages at the edges of the program. Inside, all text is UTF-8; bytes in
// a code page exist only where a file, a log or a database size needs them.
//
// Supported code pages: 936 (GBK), 950 (Big5), 437, 1252 and 65001 (UTF-8).
// The byte functions measure and cut a UTF-8 text by its length in a code
// page, which is what the database's field sizes mean.

#include <string>
#include <string_view>

// Encodes UTF-8 text into the code page. A character the code page cannot
// hold raises EConvertError naming it; nothing is turned into "?".
std::string EncodeCodePage(std::string_view utf8, int codePage);
// Like EncodeCodePage, but unmappable characters become '?' (for logs only).
std::string EncodeCodePageLossy(std::string_view utf8, int codePage);
// Decodes bytes in the code page to UTF-8. Invalid bytes raise EConvertError.
std::string DecodeCodePage(std::string_view bytes, int codePage);

// True when every character of the UTF-8 text exists in the code page.
bool CanEncode(std::string_view utf8, int codePage);
// The first character the code page cannot hold (empty when there is none).
std::string FirstUnmappable(std::string_view utf8, int codePage);

// Length in bytes of the UTF-8 text in the code page (unmappable characters
// count as one byte, the '?' they would become).
int CodePageLength(std::string_view utf8, int codePage);
// The longest prefix of the UTF-8 text whose code-page length is at most
// maxBytes; never splits a character.
std::string CutToCodePageLength(std::string_view utf8, int codePage, int maxBytes);

// Simplified <-> traditional Chinese, in Unicode (the GB2312 <-> Big5 conversion).
std::string SimplifiedToTraditional(std::string_view utf8);
std::string TraditionalToSimplified(std::string_view utf8);

// True for the code pages above.
bool IsSupportedCodePage(int codePage);

// The system ANSI code page, decided once: the environment variable
// PMV21_ANSI_CODEPAGE, else the registry stand-in value "ACP" under
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Nls\CodePage (either
// only when it names a supported code page), else the locale of LC_ALL,
// LC_CTYPE or LANG, the first one set (zh_CN, zh_SG or a GB charset: 936;
// zh_TW, zh_HK, zh_MO or Big5: 950), else 1252.
int SystemAnsiCodePage();
// Works the setting out afresh by the rules above, without storing it; for
// tests of those rules.
int DecideSystemAnsiCodePage();
// Tests change it for their duration.
class ScopedAnsiCodePage {
 public:
  explicit ScopedAnsiCodePage(int codePage);
  ~ScopedAnsiCodePage();

 private:
  int previous_;
};
