/*
 * Default bodies for the controller's hooks: each open or window event becomes one Notify call
 * with its code, forwarded to OnNotify only when a handler is set.
 */
#include "module/DLLBaseCtrller.h"

#include "platform/core/Published.h"

PMV21_PUBLISHED(TDLLBaseController) {}

void TDLLBaseController::DoOpened() { Notify(kNotifyOpened); }
void TDLLBaseController::WindowShow(TObject*) { Notify(kNotifyShown); }
void TDLLBaseController::WindowHide(TObject*) { Notify(kNotifyHidden); }
void TDLLBaseController::WindowDestroy(TObject*) { Notify(kNotifyDestroyed); }
void TDLLBaseController::WindowClose(TObject*, int&) { Notify(kNotifyClosed); }

void TDLLBaseController::Notify(int32_t code) {
  if (OnNotify) OnNotify(code, this);
}

// Does nothing; it fills the protocol's last slot.
void TDLLBaseController::ReservedHook() {}
