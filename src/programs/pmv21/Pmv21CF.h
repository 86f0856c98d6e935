#pragma once
// TfrmPmv21: the window of the product cost program. Its head page shows the
// item with its texts, the month, the quantities, the costs and the unit
// costs; a record of a closed month cannot be edited.

#include "framework/SingleCF.h"

class TKxBtnDBEdit;
class TKxDBEdit;

class TfrmPmv21 : public TfrmSingle {
  PMV21_CLASS(TfrmPmv21, TfrmSingle)

 public:
  explicit TfrmPmv21(TComponent* owner);

  // ---- Components ----
  TKxBtnDBEdit* edME001() const { return edME001_; }
  TKxDBEdit* edME003() const { return edME003_; }

  void FormCreate(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  TClass DataModuleClass() override;
  // The number groups, the cost field group and the item link list.
  void SetupWindow() override;
  // The single-table start, then the year-month edit mask on ME002.
  void AfterInitialize() override;
  // The single-table rules, then Edit is off on a record of a closed month.
  void UpdateCommands() override;
  // On the item: the item lookup fills ME001.
  void KeyF2(uint16_t& key, TWinControl* control) override;

 private:
  // The edits of tbsHead1, bound to cdsMain.
  void BuildHeadPage();
  // Each bound edit's caption is its field's label.
  void CaptionEdits();

  TKxBtnDBEdit* edME001_ = nullptr;
  TKxDBEdit* edME003_ = nullptr;
};
