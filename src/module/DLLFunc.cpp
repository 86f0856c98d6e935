/*
 * Creates the library's controller from the class in DLLControllerClass, and raises Exception when
 * that class is unset or makes an object that is no TDLLBaseController, which is freed first.
 */
#include "module/DLLFunc.h"

#include "module/DLLMTCtrller.h"

TDLLBaseController* NewController() {
  if (DLLControllerClass == nullptr)
    throw Exception("VXT DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
  TObject* object = DLLControllerClass->Create(nullptr);
  auto* controller = dynamic_cast<TDLLBaseController*>(object);
  if (controller == nullptr) {
    if (object != nullptr) object->Free();
    throw Exception("VXT DLL Internal Error :\r\"DLLControllerClass\" is no controller");
  }
  return controller;
}
