#pragma once
// TFDbCheckBox: the picture check box bound to a field. The field's edit
// text is compared (without regard to case) with the values of
// ValueChecked, then of ValueUnchecked (each may list several values
// separated by ";"); no match shows grayed, no field or a null value
// unchecked. Checking writes the first value of the list, grayed clears the
// field; a Boolean field takes Checked. The mark changes only while the
// dataset can be edited.

#include <memory>
#include <string>

#include "controls/BtChkBox.h"
#include "platform/ui/DBCtrls.h"

class TFDbCheckBox : public TBitCheckBox {
  PMV21_CLASS(TFDbCheckBox, TBitCheckBox)

 public:
  explicit TFDbCheckBox(TComponent* owner);
  ~TFDbCheckBox() override;

  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value);
  const std::string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::string& value);
  TField* Field() const { return link_->Field(); }
  TFieldDataLink* DataLink() const { return link_.get(); }
  // Published as ReadOnly: the control never changes the field.
  bool DBReadOnly() const { return link_->ReadOnly; }
  void SetDBReadOnly(bool value);
  const std::string& ValueChecked() const { return valueChecked_; }
  void SetValueChecked(const std::string& value);
  const std::string& ValueUnchecked() const { return valueUnchecked_; }
  void SetValueUnchecked(const std::string& value);
  // Set to true with a field bound: the caption becomes its display label.
  bool AutoCaption() const { return autoCaption_; }
  void SetAutoCaption(bool value);

  // The state the field's value gives.
  TCheckBoxState StateOfField() const;

  void Toggle() override;
  // Backspace and space start editing; escape shows the field again.
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  // Leaving writes the record; a value the field refuses keeps the focus
  // here and the error goes on.
  void DoExit() override;

 protected:
  void ToggleQuiet() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void DataChange();
  void UpdateData();
  bool StartEdit();

  std::unique_ptr<TDBControlLink> link_;
  std::string valueChecked_ = "Y";
  std::string valueUnchecked_ = "N";
  bool autoCaption_ = true;
};
