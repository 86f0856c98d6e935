#include "programs/pmv21/Pmv21CF.h"

#include "platform/core/Published.h"
#include "programs/pmv21/Pmv21CD.h"

PMV21_PUBLISHED(TfrmPmv21) {}

TfrmPmv21::TfrmPmv21(TComponent* owner) : TfrmSingle(owner) {
  SetName("frmPmv21");
}

void TfrmPmv21::FormCreate(TObject* sender) {
  TfrmSingle::FormCreate(sender);
  SetVersionText("890103-1.00.00");
  CreateDataModule();
}

// A program window closed by the user frees itself; the controller learns of
// it through the window's destruction.
void TfrmPmv21::FormClose(TObject* sender, TCloseAction& action) {
  TfrmSingle::FormClose(sender, action);
  action = caFree;
}

TClass TfrmPmv21::DataModuleClass() { return TdmPmv21::StaticClass(); }
