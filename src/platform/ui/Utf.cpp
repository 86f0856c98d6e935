/*
 * Converts text between UTF-8 and code points, and upper-cases UTF-8. Utf8ToU32 decodes each
 * sequence from the high bits of its lead byte and puts U+FFFD in place of a bad lead byte or a
 * broken sequence. CodePointToUtf8 encodes one code point as one to four bytes, and U32ToUtf8
 * joins those encodings together. AnsiUpperCase scans for well-formed sequences and passes each
 * unbroken run of them to ICU's root-locale upper-casing, copying each stray byte unchanged
 * between runs.
 */
#include "platform/ui/Utf.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

std::u32string Utf8ToU32(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx has none, 110xxxxx
    // one, 1110xxxx two and 11110xxx three; anything else is -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      out += U'\uFFFD';
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool bad = false;
    for (int k = 0; k < extra; ++k) {
      // A missing or non-continuation byte ends the sequence without consuming it, so that byte is
      // decoded again as a lead: "C3 41" gives U+FFFD then 'A'.
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    out += bad ? U'\uFFFD' : cp;
  }
  return out;
}

std::string CodePointToUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string U32ToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) out += CodePointToUtf8(cp);
  return out;
}

std::string AnsiUpperCase(const std::string& text) {
  std::string out;
  size_t start = 0;
  // Valid UTF-8 runs go through the case mapping; a stray byte is kept.
  auto flush = [&](size_t end) {
    if (end <= start) return;
    std::string run;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(run);
    out += run;
  };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k)
      valid = (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) == 0x80;
    if (!valid) {
      // The run before the stray byte is flushed first, so the mapped text and the raw byte stay
      // in order.
      flush(i);
      out += text[i];
      start = ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  flush(text.size());
  return out;
}
