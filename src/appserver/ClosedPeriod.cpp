/*
 * Refuses a delta change on a table kept per month when the old or new value of its year-month
 * column lies before the company's closing month. The column is looked up in a fixed list and then
 * located in the delta's fields. The closing month is queried only after both steps find
 * something, so other tables cost no query.
 */
#include "appserver/ClosedPeriod.h"

#include <vector>

#include "platform/sys/SysUtils.h"

namespace appserver {

namespace {

// The year-month column of the tables kept per month.
struct TMonthColumn {
  const char* table;
  const char* column;
};
// Only CSTME is listed; its ME002 holds a six-character year-month such as "202407".
constexpr TMonthColumn kMonthColumns[] = {{"CSTME", "ME002"}};

const char* MonthColumn(const std::string& table) {
  for (const auto& m : kMonthColumns)
    if (SameText(table, m.table)) return m.column;
  return nullptr;
}

// The closing year-month of the session's company; "" when none is set.
std::string ClosingMonth(TServerSession& session) {
  QueryResult r = session.Storage().Query("SELECT VALUE FROM PMV_SYSPARAM WHERE COMPANY = ? AND NAME = ?",
                                          {Variant(session.Company()), Variant("Sys011")});
  if (r.rows.empty() || r.rows[0].empty()) return "";
  // The first six characters of a YYYYMM text order correctly as text: "20250701" gives "202507",
  // and "202506" < "202507".
  return Trim(VarToStr(r.rows[0][0])).substr(0, 6);
}

}  // namespace

std::string ClosedPeriodRefusal(TServerSession& session, const std::string& table, const TDelta& delta,
                                const TDeltaChange& change) {
  const char* column = MonthColumn(table);
  if (column == nullptr) return "";
  int index = -1;
  for (size_t i = 0; i < delta.Fields.size(); ++i)
    if (SameText(delta.Fields[i].Name, column)) index = static_cast<int>(i);
  if (index < 0) return "";

  // The months the change touches: the stored row's and the one it writes.
  std::vector<std::string> months;
  auto take = [&](const Variant& values) {
    if (!values.IsArray() || index < values.LowBound() || index > values.HighBound()) return;
    const Variant& v = values.At(index);
    if (!v.IsEmpty()) months.push_back(Trim(VarToStr(v)));
  };
  // An insert has no stored row and a delete writes none, so each kind reads only the arrays it
  // has; a modify checks both, which refuses moving a row into or out of a closed month.
  if (change.Kind != ukInsert) take(change.OldValues);
  if (change.Kind != ukDelete) take(change.NewValues);
  if (months.empty()) return "";

  const std::string closing = ClosingMonth(session);
  if (closing.empty()) return "";
  for (const auto& month : months) {
    // Text comparison: with closing "202507", "202506" is refused while "202507" itself stays
    // open.
    if (month < closing)
      return "The month " + month + " is closed (the closing month is " + closing +
             "): its records can no longer be " +
             (change.Kind == ukInsert ? "added" : change.Kind == ukModify ? "changed" : "deleted");
  }
  return "";
}

}  // namespace appserver
