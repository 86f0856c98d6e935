/*
 * Implements TStringList as a vector of lines plus a parallel vector of optional integers, which
 * may be shorter and which Insert, Delete and Clear keep aligned with the lines. Index checks
 * raise EListError. Name lookups compare the part before the first "=" without regard to case
 * through SameText, and SetValue is built from IndexOfName, Delete and Add. Text and CommaText
 * turn the whole list into one string and back. Both setters start with Clear, so they also drop
 * every attached integer. The published block exposes the two texts as string properties for the
 * property functions of TypInfo.
 */
#include "platform/core/StringList.h"

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"

// Both properties read through the const member functions and write through lambdas that forward
// to SetText and SetCommaText, so setting either one through the property system replaces every
// line.
PMV21_PUBLISHED(TStringList) {
  b.Property("Text", &TStringList::Text, [](TStringList* list, const std::string& text) { list->SetText(text); });
  b.Property("CommaText", &TStringList::CommaText,
             [](TStringList* list, const std::string& text) { list->SetCommaText(text); });
}

// Valid indexes run from 0 to Count()-1: with three lines, index 3 raises "List index out of
// bounds (3)".
void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, std::string value) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = std::move(value);
}

int TStringList::Add(std::string text) {
  items_.push_back(std::move(text));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string text) {
  if (index < 0 || index > Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, std::move(text));
  if (static_cast<size_t>(index) < integers_.size()) integers_.insert(integers_.begin() + index, std::nullopt);
}

// integers_ is erased only when it covered this line, so the numbers of later lines shift up
// together with their lines.
void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  if (static_cast<size_t>(index) < integers_.size()) integers_.erase(integers_.begin() + index);
}

void TStringList::Clear() {
  items_.clear();
  integers_.clear();
}

int TStringList::AddWithInteger(std::string text, int value) {
  int index = Add(std::move(text));
  SetAttachedInteger(index, value);
  return index;
}

// A line past the end of integers_ has no number and gives nullopt.
std::optional<int> TStringList::AttachedInteger(int index) const {
  CheckIndex(index);
  return static_cast<size_t>(index) < integers_.size() ? integers_[static_cast<size_t>(index)] : std::nullopt;
}

// Clearing a line past the end leaves integers_ short. Setting a number grows it with empty slots
// up to the index: with size 1, setting index 4 to 7 gives size 5, where slots 1 to 3 are empty.
void TStringList::SetAttachedInteger(int index, std::optional<int> value) {
  CheckIndex(index);
  if (static_cast<size_t>(index) >= integers_.size()) {
    if (!value) return;
    integers_.resize(static_cast<size_t>(index) + 1);
  }
  integers_[static_cast<size_t>(index)] = value;
}

// A linear scan that returns the first match, so with duplicate lines the earlier one wins.
int TStringList::IndexOf(std::string_view text) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[static_cast<size_t>(i)], text)) return i;
  return -1;
}

// Lines without "=" never match. For "a=b=c" the name is "a", because only the first "=" splits
// the line.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = items_[static_cast<size_t>(i)];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& line = Strings(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// Everything after the first "=": "a=b=c" gives "b=c". A line without "=" gives "" even though its
// text is not empty.
std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = Strings(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value deletes only the first matching line. Otherwise the whole line is rebuilt with
// the name as passed here: stored "Host=x" with SetValue("HOST", "y") becomes "HOST=y". Writing
// items_ directly keeps the line's attached integer.
void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i >= 0) {
    items_[static_cast<size_t>(i)] = std::move(line);
  } else {
    Add(std::move(line));
  }
}

// Every line, the last one included, is followed by "\n": no lines give "", and one empty line
// gives "\n".
std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : items_) {
    text += line;
    text += '\n';
  }
  return text;
}

// The loop ends when start reaches the end, so a final "\n" adds no empty line: "a\n\nb\n" gives
// "a", "", "b". Only a "\r" directly before the line break is removed.
void TStringList::SetText(std::string_view text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    items_.emplace_back(line);
    start = end + 1;
  }
}

// The list ["a b", "x"] gives "\"a b\",x". An empty item is quoted only when there are several
// items. A single empty line therefore gives "", which SetCommaText reads back as no lines at all.
std::string TStringList::CommaText() const {
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text += ',';
    const std::string& item = items_[i];
    bool quote = item.empty() && items_.size() > 1;
    for (char c : item)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Blanks are every byte up to and including a space, control characters among them. Outside quotes
// they end an item just as a comma does, so "a b" reads as two items. A doubled quote inside
// quotes is one quote, and an unclosed quote takes the rest of the text. "a,,b" gives "a", "",
// "b".
void TStringList::SetCommaText(std::string_view text) {
  Clear();
  size_t i = 0;
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < text.size() && isBlank(text[i])) ++i;
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && !isBlank(text[i])) item += text[i++];
    }
    items_.push_back(std::move(item));
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && text[i] == ',') {
      ++i;
      while (i < text.size() && isBlank(text[i])) ++i;
      if (i == text.size()) items_.emplace_back();  // a trailing comma ends in an empty item
    }
  }
}
