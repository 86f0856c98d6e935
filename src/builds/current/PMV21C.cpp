// The library's main file: what PMV21C.so exports, and what happens when a
// host loads and unloads it.

#include "appserver/ServerObjects.h"
#include "module/CorvaneINI.h"
#include "module/DLLFunc.h"
#include "module/DLLMTCtrller.h"
#include "module/ScriptBridge.h"
#include "output/WorkbookServer.h"
#include "platform/ui/qt6/QtWidgetSet.h"
#include "programs/pmv21/Pmv21CF.h"
#include "server/DocvaC.h"

#define PMV21_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void LibraryStart() {
  frmRadicalClass = TfrmPmv21::StaticClass();
  // With the server address "127.0.0.1" the data module makes the server
  // objects in this process; they open the database the server settings name.
  appserver::RegisterServerClasses([] {
    TCorvaneIniS settings;
    return appserver::DatabaseFromServerSettings(settings.IniFileName);
  });
  // No spreadsheet program runs here: the exports' automation goes to ours.
  RegisterWorkbookServer();
  // The document object of the document viewer.
  RegisterDocumentClass();
}

__attribute__((destructor)) void LibraryEnd() { ReleaseQtWidgetSet(); }

}  // namespace

PMV21_EXPORT TDLLBaseController* GetController() {
  // A host that runs Qt shows the program window through the Qt widgetset.
  EnsureQtWidgetSet();
  return NewController();
}

PMV21_EXPORT bool GetScriptBridge(TDLLBaseController* controller, Variant* bridge) {
  return MakeScriptBridge(controller, bridge);
}
