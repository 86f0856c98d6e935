#pragma once
// Data-aware controls: each shows one field of a data source's dataset
// through a field data link. Typing first puts the dataset into edit mode
// (a dataset that cannot be edited refuses the key); the field receives the
// control's value when the focus leaves the control or the record is posted.
// A value the field refuses keeps the focus in the control.

#include <memory>

#include "platform/data/DB.h"
#include "platform/ui/ExtCtrls.h"

// The link of a data-aware control: follows the data source's removal.
class TDBControlLink : public TFieldDataLink {
 public:
  explicit TDBControlLink(TComponent* control) : control_(control) {}
  void SetSource(TDataSource* source);
  void Removed(TComponent* component) {
    if (component == DataSource()) SetDataSource(nullptr);
  }

 protected:
  // The field's FocusControl: the control bound to it takes the focus when it can.
  void FocusControl(TField* field) override;

 private:
  TComponent* control_;
};

class TDBEdit : public TCustomMaskEdit {
  PMV21_CLASS(TDBEdit, TCustomMaskEdit)
 public:
  explicit TDBEdit(TComponent* owner);
  ~TDBEdit() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  TFieldDataLink* DataLink() const { return link_.get(); }

  void KeyPress(char32_t& key) override;
  void SetTextFromUser(const std::string& value) override;
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Change() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  void UpdateData();
  void UpdateReadOnly();
  std::unique_ptr<TDBControlLink> link_;
  bool focused_ = false;
  bool loading_ = false;
};

class TDBText : public TCustomLabel {
  PMV21_CLASS(TDBText, TCustomLabel)
 public:
  explicit TDBText(TComponent* owner);
  ~TDBText() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TDBControlLink> link_;
};

class TDBMemo : public TCustomMemo {
  PMV21_CLASS(TDBMemo, TCustomMemo)
 public:
  explicit TDBMemo(TComponent* owner);
  ~TDBMemo() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  // Published as ReadOnly: the control never changes the field.
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  void KeyPress(char32_t& key) override;
  void SetTextFromUser(const std::string& value) override;
  void DoExit() override;

 protected:
  void Change() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  std::unique_ptr<TDBControlLink> link_;
  bool loading_ = false;
};

// ValueChecked / ValueUnchecked may list several texts separated by ";"
// (the first is written); a field value matching neither shows grayed.
class TDBCheckBox : public TCustomCheckBox {
  PMV21_CLASS(TDBCheckBox, TCustomCheckBox)
 public:
  explicit TDBCheckBox(TComponent* owner);
  ~TDBCheckBox() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  // Published as ReadOnly: the control never changes the field.
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";
  void Toggle() override;
  void DoExit() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  std::unique_ptr<TDBControlLink> link_;
};

// Items are the captions; Values (when given) the field texts of the items.
class TDBRadioGroup : public TCustomRadioGroup {
  PMV21_CLASS(TDBRadioGroup, TCustomRadioGroup)
 public:
  explicit TDBRadioGroup(TComponent* owner);
  ~TDBRadioGroup() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  // Published as ReadOnly: the control never changes the field.
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  TItemStrings* Values() const { return values_.get(); }
  void SetValues(TItemStrings* value) { values_->Assign(value); }
  // The value of the checked item ("" when none).
  std::string Value() const;
  void SelectFromUser(int index) override;
  void DoExit() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  std::string ValueOf(int index) const;
  std::unique_ptr<TDBControlLink> link_;
  std::unique_ptr<TItemStrings> values_;
};

// With MapList the field holds the value part of "display<TAB>value" items.
class TDBComboBox : public TCustomComboBox {
  PMV21_CLASS(TDBComboBox, TCustomComboBox)
 public:
  explicit TDBComboBox(TComponent* owner);
  ~TDBComboBox() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetSource(value); }
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  // Published as ReadOnly: the control never changes the field.
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  void SelectFromUser(int index) override;
  void SetTextFromUser(const std::string& value) override;
  void DoExit() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  std::unique_ptr<TDBControlLink> link_;
};
