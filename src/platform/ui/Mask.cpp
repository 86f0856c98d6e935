/*
 * Parses an edit mask into slots, one per code point of the shown text. Each slot is a literal or
 * an input class with a required flag and a case mode. The mask also carries two trailing fields:
 * whether literals are kept in the stored value, and the character shown for an empty position.
 * Format turns a stored value into shown text and Unformat does the reverse. Type places one typed
 * character, FirstInvalid checks for completeness, and QtInputMask rewrites the slots in Qt's
 * QLineEdit input-mask syntax. All of these work on UTF-32, so indexes match slots.
 */
#include "platform/ui/Mask.h"

#include "platform/ui/Utf.h"

namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsLetter(char32_t c) {
  // Any code point from 0x80 up counts as a letter.
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0x80;
}

char32_t ApplyCase(char32_t c, int mode) {
  // Mode 1 raises and mode 2 lowers ASCII letters only.
  if (mode == 1 && c >= U'a' && c <= U'z') return c - 32;
  if (mode == 2 && c >= U'A' && c <= U'Z') return c + 32;
  return c;
}

}  // namespace

TEditMask::TEditMask(const std::string& mask) : mask_(mask) {
  std::u32string m = Utf8ToU32(mask);
  // The fields after the mask: ";1;_". A ";" escaped by "\" belongs to the mask.
  size_t end = m.size();
  std::vector<size_t> semis;
  // An escaped character is skipped, so "\;" is not a field separator.
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == U'\\') {
      ++i;
      continue;
    }
    if (m[i] == U';') semis.push_back(i);
  }
  // For "00/00;1;_" the semicolons sit at 5 and 7. The field "1" keeps literals, blank_ becomes
  // '_', and the mask ends at 5. Any field other than "0" keeps literals.
  if (semis.size() >= 2) {
    size_t a = semis[semis.size() - 2], b = semis.back();
    std::u32string save = m.substr(a + 1, b - a - 1);
    saveLiterals_ = save != U"0";
    if (b + 1 < m.size()) blank_ = m[b + 1];
    end = a;
  } else if (semis.size() == 1) {
    saveLiterals_ = m.substr(semis[0] + 1) != U"0";
    end = semis[0];
  }
  TCase mode = kAsTyped;
  // A case mode holds for every later slot; "<>" returns to as typed. '!' makes no slot, and a
  // trailing lone '\' adds nothing.
  for (size_t i = 0; i < end; ++i) {
    char32_t c = m[i];
    switch (c) {
      case U'!': break;
      case U'>': mode = kUpper; break;
      case U'<':
        if (i + 1 < end && m[i + 1] == U'>') {
          mode = kAsTyped;
          ++i;
        } else {
          mode = kLower;
        }
        break;
      case U'\\':
        if (i + 1 < end) slots_.push_back({kLiteral, false, mode, m[++i]});
        break;
      case U'L': slots_.push_back({kLetter, true, mode, 0}); break;
      case U'l': slots_.push_back({kLetter, false, mode, 0}); break;
      case U'A': slots_.push_back({kAlnum, true, mode, 0}); break;
      case U'a': slots_.push_back({kAlnum, false, mode, 0}); break;
      case U'C': slots_.push_back({kAny, true, mode, 0}); break;
      case U'c': slots_.push_back({kAny, false, mode, 0}); break;
      case U'0': slots_.push_back({kDigit, true, mode, 0}); break;
      case U'9': slots_.push_back({kDigit, false, mode, 0}); break;
      case U'#': slots_.push_back({kDigitSign, false, mode, 0}); break;
      case U'_': slots_.push_back({kLiteral, false, mode, U' '}); break;
      default: slots_.push_back({kLiteral, false, mode, c}); break;
    }
  }
}

bool TEditMask::IsLiteral(int pos) const {
  return pos >= 0 && pos < Length() && slots_[size_t(pos)].Kind == kLiteral;
}

bool TEditMask::Accepts(const TSlot& s, char32_t c) const {
  switch (s.Kind) {
    case kLetter: return IsLetter(c);
    case kAlnum: return IsLetter(c) || IsDigit(c);
    case kAny: return c >= 32;
    case kDigit: return IsDigit(c);
    case kDigitSign: return IsDigit(c) || c == U'+' || c == U'-';
    case kLiteral: return false;
  }
  return false;
}

std::string TEditMask::Format(const std::string& value) const {
  if (Empty()) return value;
  std::u32string v = Utf8ToU32(value), out;
  size_t k = 0;
  for (const TSlot& s : slots_) {
    if (s.Kind == kLiteral) {
      out += s.Literal;
      // Kept literals are expected in the value and are skipped when they match. With "00/00;1;_",
      // the value "12/34" fills the digits around '/'. Without kept literals, "1234" does the
      // same.
      if (saveLiterals_ && k < v.size() && v[k] == s.Literal) ++k;
      continue;
    }
    if (k < v.size()) {
      char32_t c = v[k++];
      // A space or a refused character shows as blank_. Characters past the last slot are dropped.
      out += (c == U' ' || !Accepts(s, ApplyCase(c, s.Case))) ? blank_ : ApplyCase(c, s.Case);
    } else {
      out += blank_;
    }
  }
  return U32ToUtf8(out);
}

std::string TEditMask::Unformat(const std::string& shown) const {
  if (Empty()) return shown;
  std::u32string t = Utf8ToU32(shown), out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    // Missing positions read as blank_. Blank and space both become space, and trailing spaces are
    // then trimmed.
    char32_t c = i < t.size() ? t[i] : blank_;
    if (slots_[i].Kind == kLiteral) {
      if (saveLiterals_) out += slots_[i].Literal;
      continue;
    }
    out += c == blank_ ? U' ' : c;
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  // Nothing typed at all reads as empty, literals or not.
  bool typed = false;
  // If no input slot holds a character, the result is "" even when literals are kept.
  for (size_t i = 0; i < slots_.size() && i < t.size(); ++i)
    if (slots_[i].Kind != kLiteral && t[i] != blank_ && t[i] != U' ') typed = true;
  return typed ? U32ToUtf8(out) : std::string();
}

int TEditMask::Type(std::u32string& shown, int pos, char32_t ch) const {
  // Short text is padded from the empty formatted text, so writing by slot index stays in range.
  if (shown.size() < slots_.size()) {
    std::u32string empty = Utf8ToU32(Format(""));
    shown += empty.substr(shown.size());
  }
  while (pos < Length() && slots_[size_t(pos)].Kind == kLiteral) {
    // Typing a literal returns the position just past that literal.
    if (ch == slots_[size_t(pos)].Literal) return pos + 1;  // typing the separator skips it
    ++pos;
  }
  if (pos >= Length()) return -1;
  const TSlot& s = slots_[size_t(pos)];
  char32_t c = ApplyCase(ch, s.Case);
  // -1 means refused or past the end; shown may have been padded but holds no new character.
  if (!Accepts(s, c)) return -1;
  shown[size_t(pos)] = c;
  ++pos;
  while (pos < Length() && slots_[size_t(pos)].Kind == kLiteral) ++pos;
  return pos;
}

int TEditMask::FirstInvalid(const std::string& shownText) const {
  std::u32string t = Utf8ToU32(shownText);
  for (size_t i = 0; i < slots_.size(); ++i) {
    const TSlot& s = slots_[i];
    if (s.Kind == kLiteral) continue;
    char32_t c = i < t.size() ? t[i] : blank_;
    bool empty = c == blank_ || c == U' ';
    // A required slot left empty, or a filled slot with a character its class refuses, stops the
    // scan. Optional empty slots pass, and -1 means complete.
    if (empty ? s.Required : !Accepts(s, c)) return int(i);
  }
  return -1;
}

std::string TEditMask::QtInputMask() const {
  if (Empty()) return {};
  std::u32string out;
  TCase mode = kAsTyped;
  for (const TSlot& s : slots_) {
    if (s.Case != mode) {
      // A case marker is written only where the mode changes.
      out += s.Case == kUpper ? U'>' : s.Case == kLower ? U'<' : U'!';
      mode = s.Case;
    }
    switch (s.Kind) {
      case kLetter: out += s.Required ? U'A' : U'a'; break;
      case kAlnum: out += s.Required ? U'N' : U'n'; break;
      case kAny: out += s.Required ? U'X' : U'x'; break;
      // The digit markers swap: the mask's required '0' is Qt's '9', and its optional '9' is Qt's
      // '0'.
      case kDigit: out += s.Required ? U'9' : U'0'; break;
      case kDigitSign: out += U'#'; break;
      case kLiteral:
        // Literals that are Qt mask characters are escaped.
        if (std::u32string(U"AaNnXx90Dd#HhBb><!\\[]{}").find(s.Literal) != std::u32string::npos)
          out += U'\\';
        out += s.Literal;
        break;
    }
  }
  // Qt's blank character follows the semicolon.
  out += U';';
  out += blank_;
  return U32ToUtf8(out);
}
