/*
 * Keeps one client's identity and rights for a server object and the storage it reads them from.
 * Connect checks, in turn, the arguments, any identity Authenticate fixed, an existing connection,
 * the company, the user and the program right, and only after every check and the storage's
 * session company succeed does it store the identity, rights and program values together.
 * TRecordRights decodes the comma-separated rights string by item and position, and BaseLimitsOn
 * turns the base-data limits into per-column value lists for one table. Storage is opened on first
 * use under a mutex it shares with Cancel, so a cancel before or after opening reaches the
 * storage.
 */
#include "appserver/Session.h"

#include <vector>

#include "appserver/Database.h"
#include "appserver/Schema.h"
#include "platform/core/Exceptions.h"
#include "platform/net/Credentials.h"
#include "platform/sys/SysUtils.h"

namespace appserver {

// Items and positions count from 1, and anything out of range reads as a blank: with "AB,CD",
// At(2, 1) is 'C'. The string is split again on each call.
char TRecordRights::At(int item, int position) const {
  std::vector<std::string> items = SplitString(powerData, ',');
  if (item < 1 || item > static_cast<int>(items.size())) return ' ';
  const std::string& text = items[item - 1];
  if (position < 1 || position > static_cast<int>(text.size())) return ' ';
  return text[position - 1];
}

bool TRecordRights::CanAdd() const { return At(4, 9) == 'Y'; }

// When item 3 position 1 is Y or y, a row created by someone else uses item 5 if the creator's
// quoted group is in groupList and item 6 otherwise; own rows, rows with no creator, or no owner
// rule use item 4. With groupList "'SALES','HR'" and creator group "HR", item 5 applies; the
// quotes keep "HR" from matching "'HRX'".
char TRecordRights::OwnerRight(const std::string& creator, const std::string& creatorGroup,
                               const std::string& user, int position) const {
  char byOwner = At(3, 1);
  if (byOwner != 'Y' && byOwner != 'y') return At(4, position);
  std::string who = Trim(creator);
  if (who.empty() || who == Trim(user)) return At(4, position);
  std::string group = Trim(creatorGroup);
  bool member = !group.empty() && (groupList.find("'" + group + "'") != std::string::npos ||
                                   groupList.find("\"" + group + "\"") != std::string::npos);
  return At(member ? 5 : 6, position);
}

bool TRecordRights::CanEdit(const std::string& creator, const std::string& creatorGroup,
                            const std::string& user) const {
  return OwnerRight(creator, creatorGroup, user, 2) == 'Y';
}

bool TRecordRights::CanDelete(const std::string& creator, const std::string& creatorGroup,
                              const std::string& user) const {
  return OwnerRight(creator, creatorGroup, user, 3) == 'Y';
}

// Only Y and R pass through; every other character reads as N.
char TRecordRights::CostFields() const {
  char c = At(4, 7);
  return c == 'Y' || c == 'R' ? c : 'N';
}

// The tested value is trimmed; the stored values were trimmed when the limits were built.
bool TBaseLimit::Permits(const std::string& value) const {
  for (const auto& v : values)
    if (v == Trim(value)) return true;
  return false;
}

// An item is used only when it has a dot before its "=" and names a known table and column. Each
// column holding the same values that lies in the requested table gives one limit, so a limit on a
// referenced column also limits this table's referencing column. Empty values are dropped.
std::vector<TBaseLimit> BaseLimitsOn(const std::string& baseLimited, const std::string& table) {
  std::vector<TBaseLimit> limits;
  const TableDef* own = FindTable(table);
  if (!own) return limits;
  for (const std::string& item : SplitString(baseLimited, ';')) {
    size_t eq = item.find('='), dot = item.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq) continue;
    const TableDef* named = FindTable(Trim(item.substr(0, dot)));
    const ColumnDef* column = named ? named->Find(Trim(item.substr(dot + 1, eq - dot - 1))) : nullptr;
    if (!column) continue;
    for (const auto& [t, c] : SameValueColumns(*named, *column)) {
      if (t != own) continue;
      TBaseLimit limit{c->name, {}};
      for (const std::string& value : SplitString(item.substr(eq + 1), ','))
        if (std::string v = Trim(value); !v.empty()) limit.values.push_back(v);
      limits.push_back(std::move(limit));
    }
  }
  return limits;
}

std::vector<TBaseLimit> TServerSession::BaseLimitsOn(const std::string& table) const {
  return appserver::BaseLimitsOn(baseLimited_, table);
}

// The user's own row is read first and the group's only when the user has none; a row whose
// POWER_DATA is blank means no right, and the group is then not consulted.
std::optional<TProgramRights> ReadProgramRights(IStorage& db, const std::string& company, const std::string& user,
                                                const std::string& group, const std::string& program) {
  const char* sql =
      "SELECT POWER_DATA, GROUP_LIST, EX_POWER, BASE_LIMITED FROM PMV_RIGHT "
      "WHERE COMPANY = ? AND SUBJECT = ? AND PROGRAM_ID = ?";
  QueryResult right = db.Query(sql, {company, user, program});
  if (right.rows.empty() && !group.empty()) right = db.Query(sql, {company, group, program});
  if (right.rows.empty() || Trim(VarToStr(right.rows[0][0])).empty()) return std::nullopt;
  TProgramRights rights;
  rights.record.powerData = VarToStr(right.rows[0][0]);
  rights.record.groupList = VarToStr(right.rows[0][1]);
  rights.exPower = VarToStr(right.rows[0][2]);
  rights.baseLimited = VarToStr(right.rows[0][3]);
  return rights;
}

TServerSession::TServerSession(std::string db) : db_(std::move(db)) {}

TServerSession::~TServerSession() = default;

// The storage opens on first use; when Cancel came earlier, the new storage is cancelled at once
// so the running call still ends.
IStorage& TServerSession::Storage() {
  std::lock_guard<std::mutex> lock(storageMutex_);
  if (!storage_) {
    storage_ = OpenStorage(db_);
    if (cancelled_) storage_->Cancel();
  }
  return *storage_;
}

bool TServerSession::HasStorage() const {
  std::lock_guard<std::mutex> lock(storageMutex_);
  return storage_ != nullptr;
}

void TServerSession::Cancel() {
  std::lock_guard<std::mutex> lock(storageMutex_);
  cancelled_ = true;
  if (storage_) storage_->Cancel();
}

void TServerSession::RequireConnected() const {
  if (!connected_) throw EOleError("Not connected: call Connect first");
}

std::string TServerSession::ProgramValue(const std::string& name) const {
  auto it = program_values_.find(name);
  return it == program_values_.end() ? std::string() : it->second;
}

// The password check runs even for a name that is not plain or unknown, and authenticatedUser_ is
// set only on success; a later Connect must then name that same user.
bool TServerSession::Authenticate(const std::string& user, const std::string& password) {
  // The name as the login lock takes it (net::NormalUserName); a name with a
  // control character names nobody.
  std::string u;
  bool plain = net::NormalUserName(user, u);
  std::string stored;
  if (plain && !u.empty()) {
    QueryResult row = Storage().Query("SELECT HASH FROM PMV_PASSWORD WHERE USER_ID = ?", {u});
    if (!row.rows.empty()) stored = VarToStr(row.rows[0][0]);
  }
  // An unknown user is checked against no hash: the same work, the same false.
  if (!net::VerifyPassword(password, stored) || !plain) return false;
  authenticatedUser_ = u;
  return true;
}

int TServerSession::Connect(const std::string& program, const std::string& user, const std::string& company,
                            const std::string& database) {
  // Arguments are trimmed before every comparison, and an empty program, user or company is
  // refused before storage is opened.
  std::string p = Trim(program), u = Trim(user), c = Trim(company);
  if (p.empty() || u.empty() || c.empty()) return kConnectBadArguments;
  if (!authenticatedUser_.empty() && u != authenticatedUser_) return kConnectOtherIdentity;
  // Once connected, the same trimmed identity answers kConnectOk without reading anything again;
  // any other identity is refused.
  if (connected_) return p == program_ && u == user_ && c == company_ ? kConnectOk : kConnectOtherIdentity;
  try {
    IStorage& db = Storage();
    if (db.Query("SELECT COUNT(*) FROM PMV_COMPANY WHERE COMPANY = ?", {c}).rows[0][0].AsInteger() == 0)
      return kConnectUnknownCompany;
    QueryResult userRow =
        db.Query("SELECT USR_GROUP FROM PMV_USER WHERE COMPANY = ? AND USER_ID = ?", {c, u});
    if (userRow.rows.empty()) return kConnectUnknownUser;
    std::string group = VarToStr(userRow.rows[0][0]);
    std::optional<TProgramRights> right = ReadProgramRights(db, c, u, group, p);
    if (!right) return kConnectNoRight;

    std::map<std::string, std::string> values;
    for (const auto& row : db.Query("SELECT NAME, VALUE FROM PMV_PROGRAM WHERE PROGRAM_ID = ?", {p}).rows)
      values[VarToStr(row[0])] = VarToStr(row[1]);

    // The database keeps the connection to the company's rows as well.
    SetSessionCompany(db, c);
    // The fields change only after every check and SetSessionCompany have passed, so a failure
    // leaves the session unconnected and unchanged.
    program_ = p;
    user_ = u;
    company_ = c;
    database_ = Trim(database);
    userGroup_ = group;
    rights_ = right->record;
    exPower_ = right->exPower;
    baseLimited_ = right->baseLimited;
    program_values_ = std::move(values);
    connected_ = true;
    return kConnectOk;
  } catch (const EStorageError&) {
    // Only storage errors become a code; other exceptions reach the caller.
    return kConnectDatabaseError;
  }
}

}  // namespace appserver
