#pragma once
// TdmPmv21: the data module of the product cost program.

#include "framework/SingleCD.h"

class TdmPmv21 : public TdmSingle {
  PMV21_CLASS(TdmPmv21, TdmSingle)

 public:
  explicit TdmPmv21(TComponent* owner);
};
