#pragma once
// Closed periods: the rows of a month before the company's closing month
// (system parameter "Sys011", whose first six characters are a YYYYMM) are
// final. No client may insert, change or delete them, nor move a row into
// or out of such a month.

#include <string>

#include "appserver/Session.h"
#include "platform/data/DataPacket.h"

namespace appserver {

// Why the change may not be written because it touches a closed month, or
// "" (tables without a month column, or no closing month set).
std::string ClosedPeriodRefusal(TServerSession& session, const std::string& table, const TDelta& delta,
                                const TDeltaChange& change);

}  // namespace appserver
