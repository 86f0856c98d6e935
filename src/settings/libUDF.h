#pragma once
// The definitions of user-defined fields: which spare column of a table
// (UDF01..UDF12, UDF51..UDF62) the server computes, from which fields of the
// record, under which definition key. The single-table window and its data
// module fill and use them; the server answers "QueryUDFData".

#include <memory>
#include <string>
#include <vector>

#include "platform/core/StringList.h"
#include "platform/data/DB.h"
#include "platform/variant/Variant.h"

class TBrokers;

// One field a computation needs: its name as the definition gives it and,
// when the main dataset has that field, the field itself.
class TUDFRelatedField {
 public:
  explicit TUDFRelatedField(std::string fieldName) : fieldName_(std::move(fieldName)) {}
  const std::string& FieldName() const { return fieldName_; }
  TField* Field() const { return field_; }
  void SetField(TField* value) { field_ = value; }
  // The field's OnChange before the window hooked it (the hook runs it first).
  const TFieldNotifyEvent& PreviousOnChange() const { return previousOnChange_; }
  void SetPreviousOnChange(TFieldNotifyEvent value) { previousOnChange_ = std::move(value); }

 private:
  std::string fieldName_;
  TField* field_ = nullptr;
  TFieldNotifyEvent previousOnChange_;
};

// The related fields of one definition, in definition order; they own their items.
class TUDFRelatedFields {
 public:
  TUDFRelatedField* AddRelatedField(const std::string& fieldName);
  TUDFRelatedField* GetRelatedField(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::unique_ptr<TUDFRelatedField>> items_;
};

// One definition: the spare column that receives the value, the key the
// server knows the definition by, and the fields the value depends on.
class TUDFField {
 public:
  const std::string& TargetField() const { return targetField_; }
  void SetTargetField(const std::string& value) { targetField_ = value; }
  const std::string& DefinitionKey() const { return definitionKey_; }
  void SetDefinitionKey(const std::string& value) { definitionKey_ = value; }
  TUDFRelatedFields& RelatedFields() { return related_; }
  const TUDFRelatedFields& RelatedFields() const { return related_; }

 private:
  std::string targetField_;
  std::string definitionKey_;
  TUDFRelatedFields related_;
};

// The definitions of a window, in the order the server gave them.
class TUDFFields {
 public:
  TUDFField* AddUdfField();
  TUDFField* GetUdfField(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::unique_ptr<TUDFField>> items_;
};

// The first related field whose field is that dataset field (nullptr for none).
TUDFRelatedField* FindRelatedField(const TUDFRelatedFields& related, const TField* field);

// The related values of a definition as the server takes them: each
// field's text; for an entry without a field its NAME=VALUE of values, or an
// empty text.
std::vector<Variant> RelatedValues(const TUDFField& definition, const TStringList* values = nullptr);

// Asks the server ("QueryUDFData") for a definition's value with the related
// values. True when the reply carries a row: value is its first column.
// Server failures raise.
bool QueryUdfData(TBrokers* broker, const std::string& definitionKey, const std::vector<Variant>& related,
                  Variant& value);
