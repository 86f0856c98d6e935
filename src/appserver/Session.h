#pragma once
// The identity and state of one client of the application server: who is
// connected (user, company, program, fixed by Connect), their rights on the
// program, the program's definition and the database connection.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appserver/Storage.h"

namespace appserver {

// Codes Connect answers.
enum ConnectResult : int {
  kConnectOk = 0,
  kConnectBadArguments = 1,
  kConnectUnknownCompany = 2,
  kConnectUnknownUser = 3,
  kConnectNoRight = 4,
  kConnectDatabaseError = 5,
  kConnectOtherIdentity = 6,
};

// What a user may do with the records of a program, from the rights text
// POWER_DATA (comma-separated items; item 3 "Y": rights by record owner;
// item 4 the own-record rights, items 5 and 6 those on records of group
// members and of other users; characters: 2 edit, 3 delete, 7 cost fields,
// 9 add).
struct TRecordRights {
  std::string powerData;
  std::string groupList;  // 'GROUP','GROUP' the user shares records with

  bool CanAdd() const;
  // creator/group: the record's CREATOR and USR_GROUP; user: who asks.
  bool CanEdit(const std::string& creator, const std::string& creatorGroup, const std::string& user) const;
  bool CanDelete(const std::string& creator, const std::string& creatorGroup, const std::string& user) const;
  // 'Y' shown and writable, 'R' read-only, other: hidden.
  char CostFields() const;

 private:
  char At(int item, int position) const;  // item and position from 1; ' ' when missing
  char OwnerRight(const std::string& creator, const std::string& creatorGroup, const std::string& user,
                  int position) const;
};

// One of a user's base-data limits: rows of the table are permitted only
// when the column holds one of the values.
struct TBaseLimit {
  std::string column;
  std::vector<std::string> values;
  bool Permits(const std::string& value) const;
};

// The limits a BASE_LIMITED text (items TABLE.COLUMN=V1,V2,... separated by
// ";") puts on one table: the items naming a column of the table, and those
// naming a column that holds the same values (SameValueColumns: a limit on
// the items of the cost records limits the item master too), each under the
// table's own column. Items naming no known column are left out.
std::vector<TBaseLimit> BaseLimitsOn(const std::string& baseLimited, const std::string& table);

// A user's rights on a program in a company.
struct TProgramRights {
  TRecordRights record;
  std::string exPower, baseLimited;
};

// The rights row of the user, else of the user's group; none when neither
// has one or it grants nothing (empty POWER_DATA).
std::optional<TProgramRights> ReadProgramRights(IStorage& db, const std::string& company, const std::string& user,
                                                const std::string& group, const std::string& program);

class TServerSession {
 public:
  // db: the database to open at Connect (a SQLite path or a connection string).
  explicit TServerSession(std::string db);
  ~TServerSession();

  // Checks the user's password (PMV_PASSWORD); true fixes the user every
  // Connect of this session must name. Unknown users and wrong passwords
  // take the same time and give the same false. EStorageError when the
  // database cannot be read.
  bool Authenticate(const std::string& user, const std::string& password);
  // The user Authenticate accepted; empty when none (an in-process session).
  const std::string& AuthenticatedUser() const { return authenticatedUser_; }

  // Checks the identity and fixes it; ConnectResult. A second Connect with a
  // different identity, or one naming another user than the authenticated
  // one, is refused (kConnectOtherIdentity) and leaves the first in place.
  int Connect(const std::string& program, const std::string& user, const std::string& company,
              const std::string& database);
  bool Connected() const { return connected_; }
  // EOleError "Not connected" unless Connect succeeded.
  void RequireConnected() const;

  IStorage& Storage();  // opens it on first use
  bool HasStorage() const;
  // From any thread: the statement running for this session ends soon and
  // the session runs none afterwards (IStorage::Cancel).
  void Cancel();

  const std::string& User() const { return user_; }
  const std::string& Company() const { return company_; }
  const std::string& Program() const { return program_; }
  const std::string& Database() const { return database_; }
  const std::string& UserGroup() const { return userGroup_; }
  const TRecordRights& Rights() const { return rights_; }
  const std::string& ExPower() const { return exPower_; }
  const std::string& BaseLimited() const { return baseLimited_; }
  // The limits of BaseLimited on one table (appserver::BaseLimitsOn).
  std::vector<TBaseLimit> BaseLimitsOn(const std::string& table) const;
  // The program's definition values (M11_TABLE, ...).
  const std::map<std::string, std::string>& ProgramValues() const { return program_values_; }
  std::string ProgramValue(const std::string& name) const;

  // Row limit of the next main query (0: none).
  int TopRow() const { return topRow_; }
  void SetTopRow(int value) { topRow_ = value < 0 ? 0 : value; }

 private:
  std::string db_;
  mutable std::mutex storageMutex_;  // storage_ as Cancel sees it
  std::unique_ptr<IStorage> storage_;
  bool cancelled_ = false;
  bool connected_ = false;
  std::string authenticatedUser_;
  std::string user_, company_, program_, database_, userGroup_, exPower_, baseLimited_;
  TRecordRights rights_;
  std::map<std::string, std::string> program_values_;
  int topRow_ = 0;
};

}  // namespace appserver
