#include "programs/pmv21/Pmv21CF.h"

#include "platform/core/Published.h"
#include "programs/pmv21/Pmv21CD.h"

PMV21_PUBLISHED(TfrmPmv21) {}

TfrmPmv21::TfrmPmv21(TComponent* owner) : TfrmBase(owner) {
  SetName("frmPmv21");
}

void TfrmPmv21::FormCreate(TObject* sender) {
  TfrmBase::FormCreate(sender);
  SetVersionText("890103-1.00.00");
  CreateDataModule();
}

// A program window closed by the user frees itself; the controller learns of
// it through the window's destruction.
void TfrmPmv21::FormClose(TObject* sender, TCloseAction& action) {
  TfrmBase::FormClose(sender, action);
  action = caFree;
}

TClass TfrmPmv21::DataModuleClass() { return TdmPmv21::StaticClass(); }

bool TfrmPmv21::SaveRecord() {
  TdmBase* dm = BaseModule();
  if (dm == nullptr) return false;
  if (!dm->SaveDataSet(dm->cdsMain())) {
    SetSaveFailed(true);
    if (Broker() != nullptr) Broker()->ShowMessageCode("E", "000008", {});
    return false;
  }
  SetMode(0);
  RecordChanged(dm->cdsMain());
  return true;
}
