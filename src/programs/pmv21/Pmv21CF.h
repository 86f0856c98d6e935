#pragma once
// TfrmPmv21: the window of the product cost program.

#include "framework/SingleCF.h"

class TfrmPmv21 : public TfrmSingle {
  PMV21_CLASS(TfrmPmv21, TfrmSingle)

 public:
  explicit TfrmPmv21(TComponent* owner);

  void FormCreate(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  TClass DataModuleClass() override;
};
