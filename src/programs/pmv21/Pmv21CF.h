#pragma once
// TfrmPmv21: the window of the product cost program.

#include "framework/RadicalCF.h"

class TfrmPmv21 : public TfrmRadical {
  PMV21_CLASS(TfrmPmv21, TfrmRadical)

 public:
  explicit TfrmPmv21(TComponent* owner);

  void FormCreate(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  TClass DataModuleClass() override;
};
