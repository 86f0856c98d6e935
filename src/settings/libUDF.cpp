/*
 * Holds the user-defined-field definitions and builds the server request for one of them. The
 * lists own their items through unique_ptr. RelatedValues gathers the inputs in definition order,
 * and QueryUdfData sends them and takes the first cell of the first reply row.
 */
#include "settings/libUDF.h"

#include "server/Brokers.h"

TUDFRelatedField* TUDFRelatedFields::AddRelatedField(const std::string& fieldName) {
  items_.push_back(std::make_unique<TUDFRelatedField>(fieldName));
  // Vector growth moves only the unique_ptr, so the returned pointer stays valid while the list
  // lives.
  return items_.back().get();
}

TUDFField* TUDFFields::AddUdfField() {
  items_.push_back(std::make_unique<TUDFField>());
  return items_.back().get();
}

TUDFRelatedField* FindRelatedField(const TUDFRelatedFields& related, const TField* field) {
  if (field == nullptr) return nullptr;
  for (int i = 0; i < related.Count(); ++i)
    if (related.GetRelatedField(i)->Field() == field) return related.GetRelatedField(i);
  return nullptr;
}

std::vector<Variant> RelatedValues(const TUDFField& definition, const TStringList* values) {
  std::vector<Variant> out;
  const TUDFRelatedFields& related = definition.RelatedFields();
  for (int i = 0; i < related.Count(); ++i) {
    const TUDFRelatedField* entry = related.GetRelatedField(i);
    // An entry without a bound field falls back to the NAME=VALUE list, or to empty text.
    if (entry->Field() != nullptr)
      out.emplace_back(entry->Field()->AsString());
    else
      out.emplace_back(values != nullptr ? values->Values(entry->FieldName()) : std::string());
  }
  return out;
}

bool QueryUdfData(TBrokers* broker, const std::string& definitionKey, const std::vector<Variant>& related,
                  Variant& value) {
  // The value is cleared first, so every false result leaves it empty.
  value = Variant();
  if (broker == nullptr) return false;
  Variant reply;
  // The request array is, in order: key, empty text, database name, "N", and the related values.
  broker->CallServer("QueryUDFData",
                     Variant::ArrayOf({Variant(definitionKey), Variant(""), Variant(broker->DatabaseName()),
                                       Variant("N"), Variant::ArrayOf(related)}),
                     reply);
  if (!reply.IsArray() || reply.HighBound() < reply.LowBound()) return false;
  const Variant& row = reply.At(reply.LowBound());
  // A reply such as [[42, ...]] yields 42; an empty outer or inner array yields false.
  if (!row.IsArray() || row.HighBound() < row.LowBound()) return false;
  value = row.At(row.LowBound());
  return true;
}
