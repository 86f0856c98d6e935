/*
 * Holds texts and their objects in two parallel vectors, and every call that adds, removes or
 * moves a text changes both at the same index so they stay the same length. Text changes pass
 * through Changed, which runs OnChange at once, or, between BeginUpdate and EndUpdate, notes a
 * pending change that runs once when the outermost EndUpdate is reached. Searches by text or by
 * name ignore case through SameText. Text and SetText join the list into lines and split it again.
 * SetList and SetText replace everything and reset every object to null.
 */
#include "platform/ui/ItemStrings.h"

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"

PMV21_PUBLISHED(TItemStrings) {
  b.Property("Text", &TItemStrings::Text, &TItemStrings::SetText);
  b.Event("OnChange", &TItemStrings::OnChange);
}

TItemStrings::TItemStrings() = default;
TItemStrings::~TItemStrings() = default;

void TItemStrings::Changed() {
  if (updating_) {
    pending_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TItemStrings::EndUpdate() {
  // An EndUpdate with no open BeginUpdate does nothing. With two nested BeginUpdate calls, the
  // first EndUpdate only lowers the count to 1.
  if (updating_ > 0 && --updating_ == 0 && pending_) {
    pending_ = false;
    Changed();
  }
}

void TItemStrings::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TItemStrings::Strings(int index) const {
  Check(index);
  return items_[size_t(index)];
}

void TItemStrings::SetStrings(int index, const std::string& value) {
  Check(index);
  // Storing the same text runs no OnChange.
  if (items_[size_t(index)] == value) return;
  items_[size_t(index)] = value;
  Changed();
}

TObject* TItemStrings::Objects(int index) const {
  Check(index);
  return objects_[size_t(index)];
}

void TItemStrings::SetObjects(int index, TObject* value) {
  Check(index);
  // Replacing an object runs no OnChange.
  objects_[size_t(index)] = value;
}

int TItemStrings::AddObject(const std::string& value, TObject* object) {
  items_.push_back(value);
  objects_.push_back(object);
  Changed();
  return Count() - 1;
}

void TItemStrings::Insert(int index, const std::string& value) {
  // Count itself is allowed, so Insert can append.
  if (index < 0 || index > Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, value);
  objects_.insert(objects_.begin() + index, nullptr);
  Changed();
}

void TItemStrings::Delete(int index) {
  Check(index);
  items_.erase(items_.begin() + index);
  objects_.erase(objects_.begin() + index);
  Changed();
}

void TItemStrings::Move(int from, int to) {
  Check(from);
  // Both ends must be existing indexes. Erasing before inserting puts the item at final index to:
  // [a,b,c] with Move(0,2) becomes [b,c] and then [b,c,a].
  Check(to);
  if (from == to) return;
  // Copied before the erase, which would invalidate a reference.
  std::string s = items_[size_t(from)];
  TObject* o = objects_[size_t(from)];
  items_.erase(items_.begin() + from);
  objects_.erase(objects_.begin() + from);
  items_.insert(items_.begin() + to, s);
  objects_.insert(objects_.begin() + to, o);
  Changed();
}

void TItemStrings::Clear() {
  if (items_.empty()) return;
  items_.clear();
  objects_.clear();
  Changed();
}

int TItemStrings::IndexOf(const std::string& value) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[size_t(i)], value)) return i;
  return -1;
}

int TItemStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (objects_[size_t(i)] == object) return i;
  return -1;
}

std::string TItemStrings::Names(int index) const {
  const std::string& s = Strings(index);
  // The name is the text before the first '='; a line without '=' has the name "".
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TItemStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    size_t eq = items_[size_t(i)].find('=');
    // Lines without '=' never match, and the first matching line wins.
    if (eq != std::string::npos && SameText(items_[size_t(i)].substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TItemStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  // An unknown name and an empty value both give "".
  return i < 0 ? std::string() : items_[size_t(i)].substr(items_[size_t(i)].find('=') + 1);
}

void TItemStrings::SetValues(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  // An empty value removes the line. Otherwise the whole line is rewritten as name=value, with the
  // name spelled as passed.
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else {
    SetStrings(i, name + "=" + value);
  }
}

std::string TItemStrings::Text() const {
  std::string out;
  // The last line gets CR LF too, and an empty list gives "".
  for (const auto& s : items_) out += s + "\r\n";
  return out;
}

void TItemStrings::SetText(const std::string& value) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // CR LF counts as one break. "a\n\nb" gives [a, "", b].
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // A trailing break adds no empty line, so "a\r\n" gives [a] and Text round-trips.
  if (!cur.empty()) lines.push_back(cur);
  SetList(lines);
}

void TItemStrings::SetList(const std::vector<std::string>& items) {
  // An identical list keeps its objects and runs no OnChange.
  if (items == items_) return;
  items_ = items;
  objects_.assign(items_.size(), nullptr);
  Changed();
}

void TItemStrings::Assign(TPersistent* source) {
  // Object pointers are shared with the source. Any other source goes to the base Assign.
  if (auto* s = ObjectAs<TItemStrings>(source)) {
    items_ = s->items_;
    objects_ = s->objects_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}
