#include "programs/pmv21/Pmv21CD.h"

#include "platform/core/Published.h"
#include "platform/net/SocketConnection.h"

PMV21_PUBLISHED(TdmPmv21) {}

TdmPmv21::TdmPmv21(TComponent* owner) : TdmRadical(owner) { SetName("dmPmv21"); }

bool TdmPmv21::IsLocalServer() { return MIDAS() != nullptr && MIDAS()->Address() == "127.0.0.1"; }
