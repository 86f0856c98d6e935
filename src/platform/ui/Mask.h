#pragma once
// Edit masks in the class library's syntax: "mask;save literals;blank".
//
//   L letter   l letter or nothing     A letter/digit   a letter/digit or nothing
//   C any      c any or nothing        0 digit          9 digit or nothing
//   # digit, + or - or nothing         > upper case from here   < lower case   <> as typed
//   \x the literal x                   ! leading blanks trimmed (kept for reference)
//   anything else is a literal ("/", ":", "-", ...)
// The second field "0" stores the text without literals, "1" with them (the
// default); the third is the character shown for an empty position ("_").
//
// Positions count characters (code points).

#include <string>
#include <vector>

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);

  bool Empty() const { return slots_.empty(); }
  const std::string& Mask() const { return mask_; }
  bool SaveLiterals() const { return saveLiterals_; }
  char32_t Blank() const { return blank_; }
  int Length() const { return int(slots_.size()); }
  bool IsLiteral(int pos) const;

  // The text shown for a stored value (blanks where nothing is typed).
  std::string Format(const std::string& value) const;
  // The stored value of a shown text (without literals unless they are
  // saved; empty positions become spaces; trailing blanks removed).
  std::string Unformat(const std::string& shown) const;
  // Puts a typed character at `pos` or the next position that takes input:
  // answers the position after it, or -1 when the character is refused.
  int Type(std::u32string& shown, int pos, char32_t ch) const;
  // The first required position that is empty or wrong; -1 when complete.
  int FirstInvalid(const std::string& shown) const;
  // The same mask for Qt's QLineEdit::setInputMask.
  std::string QtInputMask() const;

 private:
  enum TKind { kLiteral, kLetter, kAlnum, kAny, kDigit, kDigitSign };
  enum TCase { kAsTyped, kUpper, kLower };
  struct TSlot {
    TKind Kind;
    bool Required;
    TCase Case;
    char32_t Literal;
  };
  bool Accepts(const TSlot& slot, char32_t ch) const;
  std::string mask_;
  std::vector<TSlot> slots_;
  bool saveLiterals_ = true;
  char32_t blank_ = U'_';
};
