#pragma once
// TdmPmv21: the data module of the product cost program.

#include "framework/RadicalCD.h"

class TdmPmv21 : public TdmRadical {
  PMV21_CLASS(TdmPmv21, TdmRadical)

 public:
  explicit TdmPmv21(TComponent* owner);

  bool IsLocalServer() override;
};
