#include "appserver/Providers.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "appserver/SqlText.h"
#include "platform/sys/SysUtils.h"

namespace appserver {
namespace {

bool HasTopLevelWhere(const std::string& sql) {
  std::string upper = UpperCase(sql);
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < upper.size(); ++i) {
    char c = upper[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && upper.compare(i, 5, "WHERE") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(upper[i - 1]))) &&
        (i + 5 >= upper.size() || !std::isalnum(static_cast<unsigned char>(upper[i + 5]))))
      return true;
  }
  return false;
}

// The select list's "SOURCE ALIAS" items: alias (upper case) to the source
// expression as written.
std::map<std::string, std::pair<std::string, std::string>> SelectAliases(const std::string& select) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::string upper = UpperCase(select);
  size_t start = upper.find("SELECT");
  size_t from = upper.find(" FROM ");
  if (start == std::string::npos || from == std::string::npos) return out;
  std::string list = select.substr(start + 6, from - start - 6);
  std::vector<std::string> items;
  int depth = 0;
  std::string current;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(current);
  for (auto& item : items) {
    std::vector<std::string> words;
    std::string word;
    for (char c : Trim(item) + " ") {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (words.size() < 2) continue;
    std::string alias = words.back();
    std::string source = words.front();
    size_t dot = source.rfind('.');
    std::string table = dot == std::string::npos ? "" : source.substr(0, dot);
    std::string column = dot == std::string::npos ? source : source.substr(dot + 1);
    if (!table.empty() && table.starts_with("$$")) table = table.substr(2);
    out[UpperCase(alias)] = {table, column};
  }
  return out;
}

TFieldType FieldTypeOf(ColumnType type) {
  switch (type) {
    case ColumnType::Text:
      return ftString;
    case ColumnType::Memo:
      return ftMemo;
    case ColumnType::Integer:
      return ftInteger;
    case ColumnType::Float:
      return ftFloat;
  }
  return ftString;
}

// A value of a change as the column stores it. Exception naming the column
// when it does not fit (SQLite would store anything).
Variant ColumnValue(const ColumnDef& column, const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return Variant::Null();
  try {
    switch (column.type) {
      case ColumnType::Float:
        return Variant(value.AsDouble());
      case ColumnType::Integer:
        return Variant(value.AsInt64());
      case ColumnType::Text: {
        std::string text = value.AsString();
        size_t characters = 0;
        for (unsigned char c : text)
          if ((c & 0xC0) != 0x80) ++characters;
        if (column.size > 0 && characters > static_cast<size_t>(column.size))
          throw Exception(column.name + " holds at most " + std::to_string(column.size) + " characters");
        return Variant(text);
      }
      case ColumnType::Memo:
        return Variant(value.AsString());
    }
  } catch (const EVariantError&) {
    throw Exception("The value of " + column.name + " is not of its type: " + VarToStr(value));
  }
  return value;
}

int FieldIndex(const TPacketMetaData& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (UpperCase(fields[i].Name) == UpperCase(name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

TTableProvider::TTableProvider(TServerSession& session, ProviderDef def)
    : session_(session), def_(std::move(def)) {}

TTableProvider::~TTableProvider() = default;

void TTableProvider::SetFixedCondition(const std::string& condition, std::vector<Variant> params) {
  def_.fixedCondition = condition;
  def_.fixedParams = std::move(params);
  cursor_.reset();
  exhausted_ = true;
}

void TTableProvider::DataRequest(const Variant& data) {
  std::string condition, order;
  DecodeDataRequest(data, condition, order);
  condition = Trim(condition);
  if (UpperCase(condition) == "ALL") condition.clear();
  CheckCondition(condition);
  std::string checkedOrder = CheckOrder(order);
  condition_ = condition;
  order_ = checkedOrder;
  cursor_.reset();
  exhausted_ = true;
}

std::string TTableProvider::BuildSql(bool forCount, std::vector<Variant>& params) const {
  SqlDialect dialect = session_.Storage().Dialect();
  std::string sql = TranslateSql(def_.select, dialect);
  std::vector<std::string> conditions;
  if (!def_.fixedCondition.empty()) {
    conditions.push_back(def_.fixedCondition);
    params = def_.fixedParams;
  }
  if (!Trim(condition_).empty()) conditions.push_back(TranslateSql(condition_, dialect));
  bool where = HasTopLevelWhere(sql);
  for (const auto& c : conditions) {
    sql += where ? " AND (" : " WHERE (";
    sql += c + ")";
    where = true;
  }
  // The client's order, then the keys not in it: a stable order for paging.
  std::string order = order_;
  std::vector<std::string> named;
  {
    std::string item;
    for (char c : order + ",") {
      if (c == ',') {
        std::string name = UpperCase(Trim(item));
        size_t space = name.find(' ');
        if (space != std::string::npos) name = name.substr(0, space);
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
        if (!name.empty()) named.push_back(name);
        item.clear();
      } else {
        item += c;
      }
    }
  }
  if (def_.table) {
    for (const auto& key : def_.table->keys) {
      if (std::find(named.begin(), named.end(), UpperCase(key)) != named.end()) continue;
      if (!order.empty()) order += ", ";
      order += def_.table->name + "." + key;
    }
  }
  if (forCount) {
    std::string counted = sql;
    if (def_.useTopRow && session_.TopRow() > 0) {
      if (!order.empty()) counted += " ORDER BY " + order;
      counted += " LIMIT " + std::to_string(session_.TopRow());
    }
    return "SELECT COUNT(*) FROM (" + counted + ") q";
  }
  if (!order.empty()) sql += " ORDER BY " + order;
  if (def_.useTopRow && session_.TopRow() > 0) sql += " LIMIT " + std::to_string(session_.TopRow());
  return sql;
}

TPacketMetaData TTableProvider::MetaData(const std::vector<std::string>& columns) const {
  auto aliases = SelectAliases(def_.select);
  TPacketMetaData fields;
  for (const auto& column : columns) {
    const ColumnDef* own = def_.table ? def_.table->Find(column) : nullptr;
    if (own) {
      bool key = std::any_of(def_.table->keys.begin(), def_.table->keys.end(),
                             [&](const std::string& k) { return UpperCase(k) == UpperCase(column); });
      fields.push_back(PacketField(own->name, FieldTypeOf(own->type), own->type == ColumnType::Text ? own->size : 0,
                                   key ? pfKey | pfRequired : 0));
      continue;
    }
    // A joined column: typed after its source when known; never written.
    auto alias = aliases.find(UpperCase(column));
    std::string name = UpperCase(column);
    TFieldType type = ftString;
    int size = 255;
    if (alias != aliases.end()) {
      const TableDef* source = alias->second.first.empty() ? nullptr : FindTable(alias->second.first);
      const ColumnDef* c = source ? source->Find(alias->second.second) : nullptr;
      if (c) {
        type = FieldTypeOf(c->type);
        size = c->type == ColumnType::Text ? c->size : 0;
      }
    }
    fields.push_back(PacketField(name, type, type == ftString ? size : 0, pfReadOnly));
  }
  return fields;
}

void TTableProvider::Open() {
  std::vector<Variant> params;
  std::string sql = BuildSql(false, params);
  cursor_.reset();
  cursor_ = session_.Storage().OpenCursor(sql, params);
  meta_ = MetaData(cursor_->Columns());
  lookahead_.reset();
  exhausted_ = false;
}

Variant TTableProvider::GetRecords(int count, int options) {
  if ((options & grReset) || !cursor_) Open();
  std::vector<Row> rows;
  if (lookahead_ && count != 0) {
    rows.push_back(std::move(*lookahead_));
    lookahead_.reset();
  }
  if (!exhausted_ && count != 0) {
    if (count < 0) {
      while (cursor_->Fetch(4096, rows)) {
      }
      exhausted_ = true;
    } else if (static_cast<int>(rows.size()) < count) {
      // One row more than asked tells whether more are waiting.
      size_t want = static_cast<size_t>(count) - rows.size() + 1;
      if (!cursor_->Fetch(want, rows)) exhausted_ = true;
    }
  }
  if (count > 0 && static_cast<int>(rows.size()) > count) {
    lookahead_ = std::move(rows.back());
    rows.pop_back();
  }
  bool more = lookahead_.has_value() || (!exhausted_ && count != 0);
  if (count == 0) more = !exhausted_;
  Variant packetRows = Variant::CreateArray(0, static_cast<int>(rows.size()) - 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    for (size_t f = 0; f < row.size() && f < meta_.size(); ++f) {
      // Numbers of text columns and whole numbers of float columns come back as the field's type.
      const TPacketField& field = meta_[f];
      Variant& v = row[f];
      if (v.IsNull()) continue;
      try {
        if (field.DataType == ftFloat && v.Type() != VarType::Double) v = Variant(v.AsDouble());
        else if (field.DataType == ftString && !v.IsText()) v = Variant(v.AsString());
        else if (field.DataType == ftMemo && !v.IsText()) v = Variant(v.AsString());
      } catch (const EVariantError&) {
        // A stored value of another type (SQLite keeps what it was given)
        // travels as it is; the reader reports it.
      }
    }
    Variant values = Variant::CreateArray(0, static_cast<int>(row.size()) - 1);
    for (size_t f = 0; f < row.size(); ++f) values.At(static_cast<int>(f)) = std::move(row[f]);
    packetRows.At(static_cast<int>(r)) = std::move(values);
  }
  return EncodeDataPacket(meta_, packetRows, more);
}

int64_t TTableProvider::RecordCount() {
  std::vector<Variant> params;
  std::string sql = BuildSql(true, params);
  return session_.Storage().QueryReadOnly(sql, params).rows.at(0).at(0).AsInt64();
}

Variant TTableProvider::ApplyUpdates(const Variant& deltaData, int maxErrors) {
  TDelta delta = DecodeDelta(deltaData);
  TApplyResult result;
  if (!def_.writable || def_.table == nullptr) {
    for (const auto& change : delta.Changes)
      result.Errors.push_back({change.RowId, kRowNotAllowed, "This data cannot be changed", "", Variant()});
    result.ErrorCount = static_cast<int>(result.Errors.size());
    result.Committed = false;
    return EncodeApplyResult(result);
  }
  const TableDef& table = *def_.table;
  IStorage& db = session_.Storage();

  // Delta field index of every own column of the table.
  struct Column {
    const ColumnDef* def;
    int index;
  };
  std::vector<Column> own;
  for (size_t i = 0; i < delta.Fields.size(); ++i) {
    const ColumnDef* c = table.Find(delta.Fields[i].Name);
    if (c) own.push_back({c, static_cast<int>(i)});
  }
  auto indexOf = [&](const std::string& name) { return FieldIndex(delta.Fields, name); };
  for (const auto& key : table.keys) {
    if (indexOf(key) < 0) {
      for (const auto& change : delta.Changes)
        result.Errors.push_back({change.RowId, kRowInvalid, "The key field " + key + " is missing", "", Variant()});
      result.ErrorCount = static_cast<int>(result.Errors.size());
      result.Committed = false;
      return EncodeApplyResult(result);
    }
  }
  bool hasFlag = table.Find("FLAG") != nullptr && indexOf("FLAG") >= 0;
  bool audit = table.HasAuditFields();
  const std::string& user = session_.User();

  auto keyText = [&](const Variant& values) {
    std::string text;
    for (const auto& key : table.keys) {
      if (!text.empty()) text += ", ";
      text += key + "=" + VarToStr(values.At(indexOf(key)));
    }
    return text;
  };
  auto keyWhere = [&](const Variant& values, std::vector<Variant>& params) {
    std::string where;
    for (const auto& key : table.keys) {
      where += (where.empty() ? "" : " AND ") + key + " = ?";
      params.push_back(values.At(indexOf(key)));
    }
    // Rows of another company are never this connection's.
    if (audit) {
      where += " AND COMPANY = ?";
      params.push_back(session_.Company());
    }
    return where;
  };
  // The stored row of a key: creator, group and every field of the delta's own columns.
  auto readCurrent = [&](const Variant& values, std::string* creator, std::string* group) -> std::optional<Variant> {
    std::vector<Variant> params;
    std::string list;
    for (const auto& c : own) list += (list.empty() ? "" : ", ") + c.def->name;
    if (audit) list += ", CREATOR, USR_GROUP";
    QueryResult r = db.Query("SELECT " + list + " FROM " + table.name + " WHERE " + keyWhere(values, params), params);
    if (r.rows.empty()) return std::nullopt;
    Variant current = Variant::CreateArray(0, static_cast<int>(delta.Fields.size()) - 1);
    for (size_t i = 0; i < own.size(); ++i) current.At(own[i].index) = r.rows[0][i];
    if (audit) {
      if (creator) *creator = VarToStr(r.rows[0][own.size()]);
      if (group) *group = VarToStr(r.rows[0][own.size() + 1]);
    }
    return current;
  };
  auto costChanged = [&](const TDeltaChange& change) {
    if (session_.Rights().CostFields() == 'Y' || !def_.programRights) return false;
    for (const auto& name : def_.costFields) {
      int i = indexOf(name);
      if (i < 0) continue;
      const Variant& v = change.NewValues.At(i);
      if (change.Kind == ukModify && !v.IsEmpty()) return true;
      if (change.Kind == ukInsert && !v.IsEmpty() && !v.IsNull() && v.AsDouble() != 0) return true;
    }
    return false;
  };

  bool oneTransaction = maxErrors >= 0;
  bool stopped = false;
  db.Begin();
  try {
    int n = 0;
    for (const auto& change : delta.Changes) {
      std::string savepoint = "pmv21_row" + std::to_string(++n);
      const Variant& keys = change.Kind == ukInsert ? change.NewValues : change.OldValues;
      TApplyError error{change.RowId, 0, "", "", Variant()};
      try {
        if (!keys.IsArray()) throw EDataPacketError("The change has no values");
        error.Context = table.name + ": " + keyText(keys);
        db.Execute("SAVEPOINT " + savepoint);
        try {
          if (change.Kind == ukInsert) {
            if (def_.programRights && !session_.Rights().CanAdd()) {
              error.ErrorCode = kRowNotAllowed;
              error.Message = "You may not add records to this program";
            } else if (costChanged(change)) {
              error.ErrorCode = kRowNotAllowed;
              error.Message = "You may not enter cost fields";
            } else if (readCurrent(keys, nullptr, nullptr)) {
              error.ErrorCode = kRowDuplicate;
              error.Message = "A record with this key exists already";
            } else {
              std::map<std::string, Variant> values;
              std::optional<Variant> refreshedValues;
              for (const auto& c : own) values[c.def->name] = ColumnValue(*c.def, change.NewValues.At(c.index));
              // Who created the record comes from the connection; the client
              // learns of any value that differs from what it sent.
              if (audit) {
                bool differs = false;
                const std::pair<const char*, std::string> owner[] = {
                    {"COMPANY", session_.Company()}, {"CREATOR", user}, {"USR_GROUP", session_.UserGroup()}};
                Variant refreshed = change.NewValues;
                for (const auto& [name, value] : owner) {
                  if (VarToStr(values[name]) != value) differs = true;
                  values[name] = value;
                  int i = indexOf(name);
                  if (i >= 0) refreshed.At(i) = value;
                }
                if (values["FLAG"].IsEmpty() || values["FLAG"].IsNull()) values["FLAG"] = 1;
                if (differs) refreshedValues = refreshed;
              }
              std::string columns, marks;
              std::vector<Variant> params;
              for (const auto& [name, value] : values) {
                columns += (columns.empty() ? "" : ", ") + name;
                marks += std::string(marks.empty() ? "" : ", ") + "?";
                params.push_back(value.IsEmpty() ? Variant::Null() : value);
              }
              db.Execute("INSERT INTO " + table.name + " (" + columns + ") VALUES (" + marks + ")", params);
              if (refreshedValues) result.Refreshed.push_back({change.RowId, *refreshedValues});
            }
          } else {
            std::string creator, group;
            std::optional<Variant> current = readCurrent(keys, &creator, &group);
            bool allowed = true;
            if (!current) {
              error.ErrorCode = kRowDeleted;
              error.Message = "The record was deleted by another user";
            } else if (def_.programRights
                           ? !(change.Kind == ukModify ? session_.Rights().CanEdit(creator, group, user)
                                                       : session_.Rights().CanDelete(creator, group, user))
                           : (audit && creator != user)) {
              allowed = false;
              error.ErrorCode = kRowNotAllowed;
              error.Message = change.Kind == ukModify ? "You may not change this record"
                                                      : "You may not delete this record";
            } else if (change.Kind == ukModify && costChanged(change)) {
              allowed = false;
              error.ErrorCode = kRowNotAllowed;
              error.Message = "You may not change cost fields";
            }
            if (current && allowed) {
              std::vector<Variant> params;
              std::string sql;
              if (change.Kind == ukModify) {
                std::string set;
                for (const auto& c : own) {
                  const Variant& v = change.NewValues.At(c.index);
                  if (v.IsEmpty()) continue;
                  set += (set.empty() ? "" : ", ") + c.def->name + " = ?";
                  params.push_back(ColumnValue(*c.def, v));
                }
                if (audit) {
                  set += std::string(set.empty() ? "" : ", ") + "MODIFIER = ?";
                  params.push_back(user);
                }
                if (set.empty()) set = table.keys.front() + " = " + table.keys.front();
                sql = "UPDATE " + table.name + " SET " + set;
              } else {
                sql = "DELETE FROM " + table.name;
              }
              sql += " WHERE " + keyWhere(keys, params);
              if (hasFlag) {
                const Variant& flag = keys.At(indexOf("FLAG"));
                if (flag.IsNull() || flag.IsEmpty()) {
                  sql += " AND FLAG IS NULL";
                } else {
                  sql += " AND FLAG = ?";
                  params.push_back(flag);
                }
              }
              if (db.Execute(sql, params) != 1) {
                error.ErrorCode = kRowChanged;
                error.Message = "The record was changed by another user";
                error.CurrentValues = *current;
              }
            }
          }
        } catch (const EStorageError& e) {
          error.ErrorCode = kRowDatabase;
          error.Message = e.Message();
        } catch (const Exception& e) {
          // A change that does not fit the fields it names.
          error.ErrorCode = kRowInvalid;
          error.Message = e.Message();
        }
        if (error.ErrorCode != 0) db.Execute("ROLLBACK TO SAVEPOINT " + savepoint);
        db.Execute("RELEASE SAVEPOINT " + savepoint);
      } catch (const EStorageError&) {
        // The transaction itself is gone (a lost connection): nothing of it stays.
        throw;
      } catch (const Exception& e) {
        if (error.ErrorCode == 0) {
          error.ErrorCode = kRowInvalid;
          error.Message = e.Message();
        }
      }
      if (error.ErrorCode != 0) {
        result.Errors.push_back(error);
        if (oneTransaction && static_cast<int>(result.Errors.size()) > maxErrors) {
          stopped = true;
          break;
        }
      }
    }
    result.ErrorCount = static_cast<int>(result.Errors.size());
    if (stopped) {
      db.Rollback();
      result.Committed = false;
    } else {
      db.Commit();
      result.Committed = true;
    }
  } catch (...) {
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  return EncodeApplyResult(result);
}

}  // namespace appserver
