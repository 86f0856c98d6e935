#pragma once
// The library's entry, behind the two exported functions of the library's
// main file: a new controller of DLLControllerClass.

#include "module/DLLBaseCtrller.h"

// Raises Exception when DLLControllerClass is not set.
TDLLBaseController* NewController();
