#pragma once
// Helpers the DB*.cpp files share; not for use outside platform/data.

#include "platform/data/DB.h"

namespace dbprivate {

inline bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Field type families for matching persistent fields with packets.
inline char Family(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: return 'T';
    case ftMemo: case ftBlob: return 'M';
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return 'I';
    case ftLargeint: return 'L';
    case ftFloat: case ftCurrency: case ftBCD: return 'F';
    case ftBoolean: return 'B';
    case ftDate: case ftTime: case ftDateTime: return 'D';
    case ftBytes: case ftVarBytes: return 'Y';
    case ftDataSet: return 'N';
    default: return '?';
  }
}

}  // namespace dbprivate
