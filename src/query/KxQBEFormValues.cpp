// The value editors of the query window's advanced and detail pages: a
// combo box and a check box bound to the field "QBE" of a one-record
// dataset per page. The field takes the chosen field's text handlers and
// mask, so what the user types in the date order comes out in stored form.
#include "platform/core/Exceptions.h"
#include "platform/data/DBClient.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/StdCtrls.h"
#include "query/KxQBE.h"

namespace {

constexpr int kValueSize = 255;

bool HasDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

}  // namespace

void TQBEForm::CreateValueEditors() {
  for (int p = 0; p < 2; ++p) {
    const bool detail = p == 1;
    const std::string n = detail ? "2" : "";
    TTabSheet* sheet = detail ? tsDetail_ : tsAdvanced_;
    TDBComboBox* combo = detail ? cboValue2_ : cboValue_;
    cdsValue_[p] = NewComponent<TClientDataSet>(this, "cdsQBE" + n);
    NewField<TStringField>(cdsValue_[p], "QBE", "QBE", kValueSize);
    cdsValue_[p]->CreateDataSet();
    cdsValue_[p]->Append();
    cdsValue_[p]->Post();
    cdsValue_[p]->Edit();
    dsValue_[p] = NewComponent<TDataSource>(this, "dsQBE" + n);
    dsValue_[p]->SetDataSet(cdsValue_[p]);
    combo->SetDataSource(dsValue_[p]);
    combo->SetDataField("QBE");
    auto* check = NewControl<TDBCheckBox>(this, sheet, "ckbValue" + n, 50, 58, 180, 21, "");
    check->SetDataSource(dsValue_[p]);
    check->SetDataField("QBE");
    check->SetVisible(false);
    (detail ? ckbValue2_ : ckbValue_) = check;
    // Number fields take what makes a number; other fields any key.
    combo->OnKeyPress = [this, p, combo](TObject*, char32_t& key) {
      const TRecordInfo& info = valueInfo_[p];
      if (key > 127 || info.Kind() != TQBEFieldKind::Number || !info.ValueList.empty()) return;
      const std::string text = combo->Text();
      if (!QBENumberKeyAccepted(text, static_cast<int>(text.size()), 0, static_cast<char>(key), false)) key = 0;
    };
    // A date box left with nothing but the mask's separators is empty.
    combo->OnExit = [this, p, combo](TObject*) {
      if (valueInfo_[p].DateKind == TQBEDateKind::None || HasDigit(combo->Text()) || combo->Text().empty()) return;
      combo->SetText("");
      ValueField(p == 1)->Clear();
    };
  }
}

TField* TQBEForm::ValueField(bool detail) const { return cdsValue_[detail ? 1 : 0]->FieldByName("QBE"); }

void TQBEForm::SelectAdvancedField(int index) { ConfigureValueEditor(false, index); }

void TQBEForm::SelectDetailField(int index) { ConfigureValueEditor(true, index); }

void TQBEForm::ConfigureValueEditor(bool detail, int index) {
  const int p = detail ? 1 : 0;
  TComboBox* fieldBox = detail ? cboField2_ : cboField_;
  TDBComboBox* combo = detail ? cboValue2_ : cboValue_;
  TDBCheckBox* check = detail ? ckbValue2_ : ckbValue_;
  if (index != fieldBox->ItemIndex()) fieldBox->SetItemIndex(index);
  const TRecordInfo& info = valueInfo_[p] = model_.EntryEditor(index, detail);

  // The field mirrors the chosen field: its date handlers and mask.
  TField* value = ValueField(detail);
  TDataSet* source = detail ? model_.Context().DetailDataSet : model_.Context().DataSet;
  const TField* original = source && !info.FieldName.empty() ? source->FindField(info.FieldName) : nullptr;
  const bool dated = original && info.DateKind != TQBEDateKind::None;
  value->OnGetText = dated ? original->OnGetText : TFieldGetTextEvent();
  value->OnSetText = dated ? original->OnSetText : TFieldSetTextEvent();
  value->SetEditMask(info.EditMask);

  TDataSet* dataSet = cdsValue_[p];
  if (dataSet->State() == dsBrowse) dataSet->Edit();
  combo->Items()->Clear();
  combo->SetMapList(!info.ValueList.empty());
  for (const std::string& line : info.ValueList)
    combo->Items()->Add(line.find('\t') == std::string::npos ? line + "\t" + line : line);
  check->ValueChecked = info.CheckedValue;
  check->ValueUnchecked = info.UncheckedValue;
  if (info.CheckBox) value->SetAsString(info.UncheckedValue);
  else value->Clear();
  combo->SetText("");
  check->SetVisible(info.CheckBox);
  combo->SetVisible(!info.CheckBox);
}

std::string TQBEForm::EditorValue(bool detail) {
  const int p = detail ? 1 : 0;
  const TRecordInfo& info = valueInfo_[p];
  TDBComboBox* combo = detail ? cboValue2_ : cboValue_;
  TDBCheckBox* check = detail ? ckbValue2_ : ckbValue_;
  TField* value = ValueField(detail);
  TDataSet* dataSet = cdsValue_[p];
  if (dataSet->State() == dsBrowse) dataSet->Edit();
  std::string typed;
  if (info.CheckBox && check->Visible()) {
    typed = check->Checked() ? info.CheckedValue : info.UncheckedValue;
  } else {
    typed = combo->Text();
    // A display text of the value list stands for its stored value.
    if (combo->MapList() && combo->ItemIndex() >= 0) typed = combo->Value();
  }
  if (typed.empty()) return typed;
  std::string stored;
  try {
    value->SetText(typed);
    stored = value->AsString();
  } catch (const Exception&) {
    stored.clear();  // too long for the field, or refused by its handler
  }
  // Without handlers the field only holds the text; what the handlers make
  // nothing of goes on as typed, for the model to refuse.
  return stored.empty() || !value->OnSetText ? typed : stored;
}
