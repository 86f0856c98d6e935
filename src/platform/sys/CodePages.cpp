/*
 * Converts UTF-8 text to and from the five supported code pages through ICU, and decides the
 * program's ANSI code page. Each public call first turns the UTF-8 input into UTF-16 in a
 * per-thread buffer, then runs it through a per-thread converter that is either strict (it stops
 * and reports the offending character or bytes) or lossy (it substitutes), so no converter or
 * buffer is shared between threads. Measuring and cutting use the converter's per-byte source
 * offsets to map a code-page byte count back to a UTF-8 prefix. The ANSI code page is decided
 * once, on first use, and kept in an atomic that ScopedAnsiCodePage may overwrite for a scope.
 */
#include "platform/sys/CodePages.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/sys/Registry.h"
#include "platform/sys/SysUtils.h"

namespace {

// The position of a code page in this table is its slot in TConverterCache, so the table and
// IcuName must list the same code pages.
constexpr int kCodePages[] = {936, 950, 437, 1252, 65001};
constexpr int kCodePageCount = sizeof kCodePages / sizeof kCodePages[0];

// Linear search over the five entries; -1 marks an unsupported code page and is what
// IsSupportedCodePage tests.
int CodePageIndex(int codePage) {
  for (int i = 0; i < kCodePageCount; ++i)
    if (kCodePages[i] == codePage) return i;
  return -1;
}

// Maps each supported code page to the ICU converter name opened for it; nullptr for any other
// number, which Converter never passes because it checks the index first.
const char* IcuName(int codePage) {
  switch (codePage) {
    case 936: return "windows-936-2000";
    case 950: return "windows-950-2000";
    case 437: return "ibm-437";
    case 1252: return "windows-1252";
    case 65001: return "UTF-8";
  }
  return nullptr;
}

// ICU converters keep conversion state and must not be shared between
// threads: each thread keeps its own, opened on first use. A strict
// converter stops at the first character or byte sequence it cannot convert;
// a lossy one writes '?' instead.
struct TConverterCache {
  // One slot per entry of kCodePages; nullptr until that converter is first opened, and closed by
  // the destructor when the thread ends.
  UConverter* strict[kCodePageCount] = {};
  UConverter* lossy[kCodePageCount] = {};
  ~TConverterCache() {
    for (int i = 0; i < kCodePageCount; ++i) {
      if (strict[i] != nullptr) ucnv_close(strict[i]);
      if (lossy[i] != nullptr) ucnv_close(lossy[i]);
    }
  }
};

// Returns the calling thread's cached converter, opening and configuring it on first use; later
// calls return the same pointer, so callers reset its state before each conversion.
UConverter* Converter(int codePage, bool lossy) {
  thread_local TConverterCache cache;
  const int index = CodePageIndex(codePage);
  if (index < 0) throw EConvertError(Format("Code page %d is not supported", codePage));
  // A reference to the slot, so storing the new converter below caches it for the next call on
  // this thread.
  UConverter*& slot = lossy ? cache.lossy[index] : cache.strict[index];
  if (slot == nullptr) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(IcuName(codePage), &err);
    if (U_FAILURE(err) || cnv == nullptr)
      throw EConvertError(Format("Cannot open the converter of code page %d: %s", codePage,
                                 u_errorName(err)));
    // err carries through all the set-up calls and is checked once below; ICU calls do nothing
    // when err already holds a failure.
    if (lossy) {
      ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
      ucnv_setSubstChars(cnv, "?", 1, &err);
      ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    } else {
      ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
      ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    // A converter that could not be fully set up is closed rather than cached, so the next call
    // tries again.
    if (U_FAILURE(err)) {
      ucnv_close(cnv);
      throw EConvertError(Format("Cannot set up the converter of code page %d: %s", codePage,
                                 u_errorName(err)));
    }
    slot = cnv;
  }
  return slot;
}

// Rejects sizes above a quarter of INT32_MAX so that ICU's int32_t lengths, and buffers sized at
// up to three bytes per unit, stay within range.
int32_t CheckedLength(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX / 4)) throw EConvertError("Text too long to convert");
  return static_cast<int32_t>(size);
}

// UTF-8 to UTF-16. Invalid UTF-8 raises EConvertError unless lossy, where it
// becomes U+FFFD.
void ToUtf16(std::string_view utf8, std::u16string& out, bool lossy) {
  // A UTF-16 result never has more units than the UTF-8 input has bytes, so length units plus one
  // for ICU's terminator always suffice.
  const int32_t length = CheckedLength(utf8.size());
  // The extra unit leaves room for the terminator ICU writes; the final resize drops it.
  out.resize(static_cast<size_t>(length) + 1);
  int32_t written = 0;
  UErrorCode err = U_ZERO_ERROR;
  if (lossy) {
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf8.data(),
                         length, 0xFFFD, nullptr, &err);
  } else {
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written, utf8.data(), length,
                  &err);
  }
  if (U_FAILURE(err)) throw EConvertError("The text is not valid UTF-8");
  out.resize(static_cast<size_t>(written));
}

// Appends rather than replaces, converting from the current end of out.
void AppendUtf8(const char16_t* text, int32_t length, std::string& out) {
  const size_t start = out.size();
  // Each UTF-16 unit yields at most three UTF-8 bytes (a surrogate pair gives four bytes for two
  // units), plus one for the terminator; for one unit U+4E2D that is 3 + 1 = 4 bytes.
  out.resize(start + static_cast<size_t>(length) * 3 + 1);
  int32_t written = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(out.data() + start, static_cast<int32_t>(out.size() - start), &written, text, length,
              &err);
  if (U_FAILURE(err)) throw EConvertError("The text holds an unpaired surrogate");
  out.resize(start + static_cast<size_t>(written));
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  AppendUtf8(text.data(), static_cast<int32_t>(text.size()), out);
  return out;
}

// Builds a name for error messages: the character in UTF-8 and the code point of its first
// character, such as "é" (U+00E9).
std::string CharacterName(const char16_t* chars, int32_t length) {
  std::string utf8;
  AppendUtf8(chars, length, utf8);
  UChar32 c = 0;
  int32_t i = 0;
  // U16_NEXT joins a surrogate pair into one code point, so a supplementary character shows its
  // full code point instead of its high surrogate.
  U16_NEXT(chars, i, length, c);
  return Format("\"%s\" (U+%04X)", utf8.c_str(), static_cast<unsigned>(c));
}

// Converts UTF-16 to the code page with the converter. On a character the
// code page cannot hold, a strict converter stops: the result is false and
// bad receives that character in UTF-8. offsets, when given, receives for
// every output byte the index of the UTF-16 unit it came from.
bool FromUtf16(UConverter* cnv, const std::u16string& text, std::string& out, std::string* bad,
               std::vector<int32_t>* offsets) {
  // The cached converter may hold state from an earlier call on this thread; resetting first makes
  // each conversion start clean.
  ucnv_resetFromUnicode(cnv);
  // Room for every unit at the converter's longest character, plus slack; offsets gets the same
  // size so every output byte has an entry.
  const size_t capacity = text.size() * static_cast<size_t>(ucnv_getMaxCharSize(cnv)) + 16;
  out.resize(capacity);
  if (offsets != nullptr) offsets->resize(capacity);
  char* target = out.data();
  const UChar* source = text.data();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUnicode(cnv, &target, out.data() + out.size(), &source, text.data() + text.size(),
                   offsets != nullptr ? offsets->data() : nullptr, true, &err);
  // How far ICU advanced target is the number of bytes actually written, also when it stopped
  // early at an unmappable character.
  const size_t written = static_cast<size_t>(target - out.data());
  out.resize(written);
  if (offsets != nullptr) offsets->resize(written);
  // Only a strict converter reports these codes; the lossy one substitutes and carries on, which
  // is why EncodeCodePageLossy ignores the result.
  if (err == U_INVALID_CHAR_FOUND || err == U_ILLEGAL_CHAR_FOUND) {
    if (bad != nullptr) {
      UChar chars[8];
      int8_t length = 8;
      UErrorCode e2 = U_ZERO_ERROR;
      ucnv_getInvalidUChars(cnv, chars, &length, &e2);
      *bad = U_SUCCESS(e2) && length > 0
                 ? Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(chars),
                                              static_cast<size_t>(length)))
                 : std::string("?");
    }
    // The converter still holds the offending character; resetting keeps it from leaking into the
    // next conversion on this thread.
    ucnv_resetFromUnicode(cnv);
    return false;
  }
  if (U_FAILURE(err))
    throw EConvertError(Format("Conversion to code page failed: %s", u_errorName(err)));
  return true;
}

// Formats bytes for messages as uppercase two-digit hex separated by spaces, for example 0x81 and
// 0x20 as "81 20".
std::string HexBytes(const char* bytes, int length) {
  std::string result;
  for (int i = 0; i < length; ++i) {
    if (i > 0) result += ' ';
    result += Format("%02X", static_cast<unsigned char>(bytes[i]));
  }
  return result;
}

// Transliterators are expensive to build and not thread-safe: one per thread
// and direction, built on first use.
icu::Transliterator& ChineseTransliterator(bool toTraditional) {
  // thread_local gives each thread its own instance, built only when that direction is first used.
  thread_local std::unique_ptr<icu::Transliterator> toHant;
  thread_local std::unique_ptr<icu::Transliterator> toHans;
  std::unique_ptr<icu::Transliterator>& slot = toTraditional ? toHant : toHans;
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    const char* id = toTraditional ? "Hans-Hant" : "Hant-Hans";
    slot.reset(icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV),
                                                   UTRANS_FORWARD, err));
    // A failed build leaves the slot empty, so the next call tries to create the transliterator
    // again.
    if (U_FAILURE(err) || !slot) {
      slot.reset();
      throw EConvertError(Format("The transliterator %s is not available: %s", id,
                                 u_errorName(err)));
    }
  }
  return *slot;
}

// Goes UTF-8 to UTF-16, transliterates in place, then back to UTF-8; invalid UTF-8 input raises
// EConvertError because the strict ToUtf16 is used.
std::string TransliterateChinese(std::string_view utf8, bool toTraditional) {
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, false);
  icu::UnicodeString text(buffer.data(), static_cast<int32_t>(buffer.size()));
  ChineseTransliterator(toTraditional).transliterate(text);
  std::string out;
  AppendUtf8(text.getBuffer(), text.length(), out);
  return out;
}

}  // namespace

bool IsSupportedCodePage(int codePage) { return CodePageIndex(codePage) >= 0; }

// Strict conversion: on the first unmappable character the converter stops and the error names
// that character.
std::string EncodeCodePage(std::string_view utf8, int codePage) {
  UConverter* cnv = Converter(codePage, false);
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, false);
  std::string out;
  std::string bad;
  if (!FromUtf16(cnv, buffer, out, &bad, nullptr)) {
    std::u16string chars;
    // bad holds the unmappable character in UTF-8; it goes back to UTF-16 only so CharacterName
    // can read its code point.
    ToUtf16(bad, chars, true);
    throw EConvertError(Format("The character %s cannot be written in code page %d",
                               CharacterName(chars.data(), static_cast<int32_t>(chars.size())).c_str(),
                               codePage));
  }
  return out;
}

// Never fails on content: invalid UTF-8 first becomes U+FFFD, and any character the code page
// lacks becomes '?'.
std::string EncodeCodePageLossy(std::string_view utf8, int codePage) {
  UConverter* cnv = Converter(codePage, true);
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, true);
  std::string out;
  FromUtf16(cnv, buffer, out, nullptr, nullptr);
  return out;
}

std::string DecodeCodePage(std::string_view bytes, int codePage) {
  UConverter* cnv = Converter(codePage, false);
  const int32_t length = CheckedLength(bytes.size());
  thread_local std::u16string buffer;
  // Room for up to two UTF-16 units per input byte, plus slack for the converter's final flush.
  buffer.resize(static_cast<size_t>(length) * 2 + 16);
  ucnv_resetToUnicode(cnv);
  UChar* target = buffer.data();
  const char* source = bytes.data();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, buffer.data() + buffer.size(), &source, bytes.data() + length,
                 nullptr, true, &err);
  if (U_FAILURE(err)) {
    char invalid[32];
    int8_t invalidLength = sizeof invalid;
    UErrorCode e2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(cnv, invalid, &invalidLength, &e2);
    if (U_FAILURE(e2)) invalidLength = 0;
    ucnv_resetToUnicode(cnv);
    // source has advanced past the bytes the converter took, the invalid ones included, so
    // subtracting their count points at where they start: after 5 bytes with 2 of them invalid,
    // the offset is 3.
    const long offset = static_cast<long>(source - bytes.data()) - invalidLength;
    throw EConvertError(Format("Invalid byte sequence %s at offset %ld in code page %d text",
                               HexBytes(invalid, invalidLength).c_str(), offset, codePage));
  }
  std::string out;
  AppendUtf8(buffer.data(), static_cast<int32_t>(target - buffer.data()), out);
  return out;
}

// Returns an empty string when the whole text converts, otherwise the first character the code
// page cannot hold; invalid UTF-8 raises EConvertError.
std::string FirstUnmappable(std::string_view utf8, int codePage) {
  UConverter* cnv = Converter(codePage, false);
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, false);
  std::string out;
  std::string bad;
  return FromUtf16(cnv, buffer, out, &bad, nullptr) ? std::string() : bad;
}

// Errors for an unsupported code page still propagate; any other EConvertError from a supported
// one counts as not encodable.
bool CanEncode(std::string_view utf8, int codePage) {
  try {
    return FirstUnmappable(utf8, codePage).empty();
  } catch (const EConvertError&) {
    if (!IsSupportedCodePage(codePage)) throw;
    return false;  // not valid UTF-8
  }
}

// Uses the lossy converter so unmappable characters count as the one '?' byte they would become;
// invalid UTF-8 still raises EConvertError.
int CodePageLength(std::string_view utf8, int codePage) {
  UConverter* cnv = Converter(codePage, true);
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, false);
  ucnv_resetFromUnicode(cnv);
  UErrorCode err = U_ZERO_ERROR;
  // With no target buffer ICU only counts, returning the full length it would need.
  const int32_t length = ucnv_fromUChars(cnv, nullptr, 0, buffer.data(),
                                         static_cast<int32_t>(buffer.size()), &err);
  // A counting call reports the buffer overflow, or for an empty text the missing terminator; both
  // are expected here and still give the right length.
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR && err != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError(Format("Cannot measure the text in code page %d: %s", codePage,
                               u_errorName(err)));
  return length;
}

// Returns the text unchanged when it fits, an empty string for maxBytes zero or less, and
// otherwise a prefix that ends on a character boundary.
std::string CutToCodePageLength(std::string_view utf8, int codePage, int maxBytes) {
  if (maxBytes <= 0) return {};
  UConverter* cnv = Converter(codePage, true);
  thread_local std::u16string buffer;
  ToUtf16(utf8, buffer, false);
  // Quick answer when even the longest encoding of each unit fits.
  if (buffer.size() * static_cast<size_t>(ucnv_getMaxCharSize(cnv)) <= static_cast<size_t>(maxBytes))
    return std::string(utf8);
  // The full conversion is needed only when the quick bound fails, to learn which UTF-16 unit each
  // output byte came from.
  std::string bytes;
  std::vector<int32_t> offsets;
  FromUtf16(cnv, buffer, bytes, nullptr, &offsets);
  // Past this point bytes is longer than maxBytes, so offsets[maxBytes] below is in range.
  if (bytes.size() <= static_cast<size_t>(maxBytes)) return std::string(utf8);
  // The first byte left out belongs to the character where the cut falls;
  // all of that character goes, so the cut is at its first UTF-16 unit.
  const int32_t cutUnit = offsets[static_cast<size_t>(maxBytes)];
  // Map the UTF-16 index back to a UTF-8 byte index.
  int32_t units = 0;
  // Example: "a中b" in a double-byte code page gives the bytes a, two for 中, b with offsets 0, 1,
  // 1, 2; with maxBytes 2, offsets[2] is 1, so the cut falls at unit 1 and the result is "a".
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(utf8.size());
  // Walks the UTF-8 text one code point at a time until as many UTF-16 units as the cut point have
  // been passed; i is then the byte index of the cut.
  while (i < length && units < cutUnit) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, length, c);
    // A supplementary character is two UTF-16 units but one step here, so units stays in step with
    // the offsets from ICU.
    units += U16_LENGTH(c);
  }
  return std::string(utf8.substr(0, static_cast<size_t>(i)));
}

std::string SimplifiedToTraditional(std::string_view utf8) { return TransliterateChinese(utf8, true); }

std::string TraditionalToSimplified(std::string_view utf8) {
  return TransliterateChinese(utf8, false);
}

// ------------------------------------------------------- system ANSI code page

namespace {

// 0 means not decided yet; SystemAnsiCodePage fills it once, and ScopedAnsiCodePage may replace it
// afterwards.
std::atomic<int> g_ansiCodePage{0};
std::once_flag g_ansiOnce;

// Trims and parses the text; 0 for anything that is not a number or not a supported code page,
// which callers take as "no answer".
int CodePageFromText(const std::string& text) {
  const int value = StrToIntDef(Trim(text), 0);
  return IsSupportedCodePage(value) ? value : 0;
}

// "zh_TW.Big5@x" -> 950; "zh_CN.UTF-8" -> 936; anything else -> 0.
int CodePageFromLocale(const std::string& locale) {
  // The part after '@' is dropped; the part after the first '.' is the charset, the rest the
  // territory.
  std::string name = locale;
  if (const size_t at = name.find('@'); at != std::string::npos) name.resize(at);
  std::string territory = name;
  std::string charset;
  if (const size_t dot = name.find('.'); dot != std::string::npos) {
    territory = name.substr(0, dot);
    charset = LowerCase(name.substr(dot + 1));
  }
  // Removing '-' and '_' lets spellings such as "GB-2312", "Big5-HKSCS" or "gb_18030" match the
  // names below.
  charset.erase(std::remove(charset.begin(), charset.end(), '-'), charset.end());
  charset.erase(std::remove(charset.begin(), charset.end(), '_'), charset.end());
  // The charset is checked before the territory, so "zh_TW.GBK" gives 936; a charset such as
  // "utf8" matches nothing and falls through to the territory.
  if (charset == "gb2312" || charset == "gbk" || charset == "gb18030" || charset == "euccn")
    return 936;
  if (charset == "big5" || charset == "big5hkscs") return 950;
  if (SameText(territory, "zh_CN") || SameText(territory, "zh_SG")) return 936;
  if (SameText(territory, "zh_TW") || SameText(territory, "zh_HK") || SameText(territory, "zh_MO"))
    return 950;
  return 0;
}

}  // namespace

// Each source is consulted in order and the first usable answer wins; an environment value that is
// not a supported code page is passed over rather than failing.
int DecideSystemAnsiCodePage() {
  if (const char* env = std::getenv("PMV21_ANSI_CODEPAGE"); env != nullptr)
    if (const int cp = CodePageFromText(env); cp != 0) return cp;
  try {
    TRegistry reg;
    reg.RootKey = TRootKey::HKEY_LOCAL_MACHINE;
    if (reg.OpenKeyReadOnly("System\\CurrentControlSet\\Control\\Nls\\CodePage"))
      if (const int cp = CodePageFromText(reg.ReadString("ACP")); cp != 0) return cp;
  } catch (const std::exception&) {
    // An unreadable registry leaves the decision to the locale.
  }
  // The locale categories in their order of precedence.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    // Unset or empty variables are skipped; only the first one that is set decides.
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    // A set variable that names no Chinese locale gives 1252 at once, without looking at the later
    // variables.
    return CodePageFromLocale(value) != 0 ? CodePageFromLocale(value) : 1252;
  }
  return 1252;
}

int SystemAnsiCodePage() {
  // call_once runs the decision on only one thread; others calling at the same time wait for it to
  // finish.
  std::call_once(g_ansiOnce, [] {
    int expected = 0;
    // Stores only if the value is still 0, the undecided state.
    g_ansiCodePage.compare_exchange_strong(expected, DecideSystemAnsiCodePage());
  });
  return g_ansiCodePage.load();
}

// Calling SystemAnsiCodePage first makes the once-only decision happen now, so it cannot run later
// and overwrite the value set for the scope.
ScopedAnsiCodePage::ScopedAnsiCodePage(int codePage) : previous_(SystemAnsiCodePage()) {
  g_ansiCodePage.store(codePage);
}

ScopedAnsiCodePage::~ScopedAnsiCodePage() { g_ansiCodePage.store(previous_); }
