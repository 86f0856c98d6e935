#pragma once
// The item lists of controls (combo and list box items, memo lines, radio
// group items): texts, each with an optional object, telling the control
// when they change.

#include <string>
#include <vector>

#include "platform/core/Classes.h"

class TItemStrings : public TPersistent {
  PMV21_CLASS(TItemStrings, TPersistent)
 public:
  TItemStrings();
  ~TItemStrings() override;

  int Count() const { return int(items_.size()); }
  const std::string& Strings(int index) const;  // EListError when out of bounds
  void SetStrings(int index, const std::string& value);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* value);
  int Add(const std::string& value) { return AddObject(value, nullptr); }
  int AddObject(const std::string& value, TObject* object);
  void Insert(int index, const std::string& value);
  void Delete(int index);
  void Move(int from, int to);
  void Clear();
  // Position of a text, without regard to case; -1.
  int IndexOf(const std::string& value) const;
  int IndexOfObject(const TObject* object) const;
  // NAME=VALUE lines.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  void SetValues(const std::string& name, const std::string& value);
  int IndexOfName(const std::string& name) const;

  // Every line followed by CR LF; setting splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& value);
  const std::vector<std::string>& List() const { return items_; }
  void SetList(const std::vector<std::string>& items);
  void Assign(TPersistent* source) override;

  // Changes between BeginUpdate and EndUpdate are told once at the end.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  TNotifyEvent OnChange;

 private:
  void Changed();
  void Check(int index) const;
  std::vector<std::string> items_;
  std::vector<TObject*> objects_;
  int updating_ = 0;
  bool pending_ = false;
};
