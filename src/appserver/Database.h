#pragma once
// Creating a company database: the schema, the base data every installation
// needs (message texts, the program definitions), and the demo company.

#include <map>
#include <string>

#include "appserver/Storage.h"
#include "platform/net/Credentials.h"

namespace appserver {

// The demo company and its users.
inline constexpr const char* kDemoCompany = "DEMO";
inline constexpr const char* kDemoUserFull = "MANAGER";   // every right
inline constexpr const char* kDemoUserNoCost = "CLERK";   // no cost fields
inline constexpr const char* kDemoUserBrowse = "VIEWER";  // browse only
inline constexpr const char* kDemoUserNoDelete = "ASSISTANT";  // adds and edits, costs read-only, no delete
inline constexpr const char* kProgramId = "PMV21";

// Creates the tables and writes the base data (replacing earlier base data).
void InitDatabase(IStorage& storage);
// Adds the demo company: users, rights, items, currencies, number limits,
// system parameters and cost records. EStorageError when it exists already.
void AddDemoCompany(IStorage& storage);

// Makes (or brings back to these rights) the PostgreSQL login role the
// server connects as: no superuser, creates nothing, owns nothing; reads
// the server's own tables and reads and writes the ERP tables of the
// database storage is connected to (as its owner or a superuser). The
// large-object, file, sleep, backend, setting, XML-query and advisory-lock
// functions and code blocks (DO) are taken from every role of that database
// but superusers. Row-level security keeps every role but the tables' owner
// to the company its connection names (SetSessionCompany) on the ERP
// tables, beside the shared base data. Run it after the tables exist (and
// again after new ones come). EStorageError for SQLite, or a name that is
// not a plain lower-case identifier.
void CreateServerRole(IStorage& storage, const std::string& role, const std::string& password = "");

// The setting that names a PostgreSQL connection's company for row-level
// security.
inline constexpr const char* kCompanySetting = "pmv21.company";
// Names the company whose rows the connection reaches from now on; nothing
// on SQLite.
void SetSessionCompany(IStorage& storage, const std::string& company);

// Sets (or changes) the password a user proves at the socket server, kept
// as a salted slow hash (net::HashPassword with the given iterations).
// EStorageError when no company has the user, or the password is empty.
void SetUserPassword(IStorage& storage, const std::string& user, const std::string& password,
                     int iterations = net::kPasswordIterations);

// Whether the connection's user is a database superuser (never on SQLite).
bool IsSuperuser(IStorage& storage);

// Inserts one row; the values are bound.
void InsertRow(IStorage& storage, const std::string& table,
               const std::map<std::string, Variant>& values);

}  // namespace appserver
