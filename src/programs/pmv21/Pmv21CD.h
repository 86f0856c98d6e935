#pragma once
// TdmPmv21: the data module of the product cost program. cdsMain holds one
// CSTME record per item and year-month with the item's texts from INVMB;
// the unit costs are calculated per record, and a record of a month before
// the closing month ("Sys011") can be neither entered nor changed.

#include <string>

#include "framework/SingleCD.h"

class TdmPmv21 : public TdmSingle {
  PMV21_CLASS(TdmPmv21, TdmSingle)

 public:
  explicit TdmPmv21(TComponent* owner);

  // The window's cost field group and item link list.
  static const char* CostFieldList();
  static const char* ItemLinkList();
  // Hands the currency groups (base currency) and the quantity fields to
  // the number rules and gives the fields their digits; the window calls it
  // while it is set up.
  void SetupFieldGroups();

  // Whether a year-month lies before the closing month (first six
  // characters of "Sys011"; none set or an empty month: not closed).
  bool IsClosedMonth(const std::string& yearMonth) const;
  // The base answer, then a record of a closed month is refused ("100013").
  bool CanModifyRecord() override;

  // ---- Handlers ----
  void cdsMainME001Validate(TField* sender);
  void cdsMainME001SetText(TField* sender, const std::string& text);
  void cdsMainME002Validate(TField* sender);
  // A quantity or a cost was entered: the unit costs (and for a cost the
  // production cost) from the values at that moment, unrounded.
  void cdsMainME003Validate(TField* sender);
  void cdsMainME007Validate(TField* sender);
  void cdsMainCalcFields(TDataSet* dataSet);
  // Required fields, then in Insert mode an existing item and month is
  // refused ("000002").
  void cdsMainBeforePost(TDataSet* dataSet);
  // The handlers above by name, then the framework's.
  TMethod FieldHandler(const std::string& name) override;

 private:
  void DeclareFields();
  void RecalculateUnitCosts(TDataSet* dataSet);
};
