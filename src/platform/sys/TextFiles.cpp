/*
 * Prepares and writes the lines of human-readable log files. LogTextBytes chooses the byte
 * encoding from the system code page, and EscapeLogText turns line breaks, control characters and
 * invalid UTF-8 in outside text into escapes. AppendLogLine encodes one line and appends it with
 * one open, write and close.
 */
#include "platform/sys/TextFiles.h"

#include <cstdio>

#include "platform/sys/CodePages.h"

std::string LogTextBytes(std::string_view utf8) {
  const int codePage = SystemAnsiCodePage();
  // Only code pages 936 and 950 cause re-encoding; every other code page gets the UTF-8 bytes
  // unchanged.
  if (codePage == 936 || codePage == 950) return EncodeCodePageLossy(utf8, codePage);
  return std::string(utf8);
}

namespace {

// The length of the valid UTF-8 sequence at the start of text (0: none).
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // The lead byte fixes the length; a continuation byte (0x80-0xBF) or 0xF8 and above as lead
  // gives 0.
  size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text counts as invalid.
  if (length == 0 || length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (length == 2 && lead < 0xC2) return 0;
  if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || lead > 0xF4 || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // i < size, so the substring is never empty and byte(0) exists.
    const size_t length = Utf8Length(text.substr(i));
    const std::string_view character = text.substr(i, length);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
      i += 1;
      continue;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 controls, U+0080 to U+009F (NEL among them).
      out += "\\u00";
      const unsigned char low = static_cast<unsigned char>(text[i + 1]);
      out += digits[low >> 4];
      out += digits[low & 15];
    } else if (character == "\u2028" || character == "\u2029") {
      out += character == "\u2028" ? "\\u2028" : "\\u2029";
    } else {
      out += character;
    }
    // Valid characters are skipped whole; the ASCII escapes above have length 1.
    i += length;
  }
  return out;
}

bool AppendLogLine(const std::string& fileName, std::string_view utf8Line) {
  try {
    // Encoding runs inside the try, so an exception it throws becomes a false result.
    std::string bytes = LogTextBytes(utf8Line);
    bytes += "\n";
    // Append mode writes at the end; binary mode writes "\n" unchanged.
    std::FILE* file = std::fopen(fileName.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close runs even after a short write, so the handle is released, and a failure to flush
    // buffered data shows up here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
  } catch (...) {
    return false;
  }
}
