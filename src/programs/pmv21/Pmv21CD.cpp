#include "programs/pmv21/Pmv21CD.h"

#include "platform/core/Published.h"

PMV21_PUBLISHED(TdmPmv21) {}

TdmPmv21::TdmPmv21(TComponent* owner) : TdmSingle(owner) {
  SetName("dmPmv21");
  cdsMain()->SetProviderName("pvdMain");
}
