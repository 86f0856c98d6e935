#pragma once
// TfrmPmv21: the window of the product cost program.

#include "framework/BaseCF.h"

class TfrmPmv21 : public TfrmBase {
  PMV21_CLASS(TfrmPmv21, TfrmBase)

 public:
  explicit TfrmPmv21(TComponent* owner);

  void FormCreate(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  TClass DataModuleClass() override;
  // Applies the change log of cdsMain; a refused record keeps the window in
  // its mode with message "000008".
  bool SaveRecord() override;
};
