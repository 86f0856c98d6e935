#pragma once
// TStringList: the class library's list of texts, used for NAME=VALUE
// settings, SQL lines, field lists and the items of controls.
//
// Names are compared without regard to case (ASCII), as the class library
// does; the value of "NAME=VALUE" is everything after the first "=".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Classes.h"

class TStringList : public TPersistent {
  PMV21_CLASS(TStringList, TPersistent)

 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // EListError for an index out of range.
  const std::string& Strings(int index) const;
  void SetStrings(int index, std::string value);
  const std::string& operator[](int index) const { return Strings(index); }

  int Add(std::string text);
  void Insert(int index, std::string text);
  void Delete(int index);
  void Clear();
  void Assign(const TStringList& other) {
    items_ = other.items_;
    integers_ = other.integers_;
  }

  // A whole number attached to a line (the class library keeps it as the
  // line's object); it moves with its line and goes with it.
  int AddWithInteger(std::string text, int value);
  std::optional<int> AttachedInteger(int index) const;
  void SetAttachedInteger(int index, std::optional<int> value);

  // Position of the text (without regard to case); -1 when absent.
  int IndexOf(std::string_view text) const;
  // Position of the first "NAME=..." line with that name; -1 when absent.
  int IndexOfName(std::string_view name) const;
  // The name part of line index ("" for a line without "=").
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  // The value of the first line with that name; empty when absent.
  std::string Values(std::string_view name) const;
  // Replaces the value of the named line or adds one; an empty value removes
  // the line.
  void SetValue(std::string_view name, std::string_view value);

  // Lines joined with "\n" after each; setting splits at "\n" and "\r\n".
  std::string Text() const;
  void SetText(std::string_view text);
  // Items separated by ","; an item with a blank, comma or quote is written
  // in double quotes (quotes doubled). Reading splits at commas and blanks
  // outside quotes.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }

 private:
  void CheckIndex(int index) const;
  std::vector<std::string> items_;
  // The attached numbers by line; shorter than items_ when the last lines
  // have none.
  std::vector<std::optional<int>> integers_;
};
