#pragma once
// The data packet and the provider interface: what travels between a client
// dataset and the providers of an application server.
//
// Everything here is a Variant structure, so that it crosses the automation
// boundary and the wire unchanged. The C++ structs below are the decoded
// forms; Encode... builds the Variant, Decode... checks it and raises
// EDataPacketError with a message naming what is wrong (never crashes, never
// guesses). Both sides use these functions; nobody builds the arrays by hand.
//
// All arrays are 1-D variant arrays with low bound 0.
//
// ---------------------------------------------------------------------------
// Field types (TFieldType): the ordinal travels in the metadata. The values
// are fixed; new types are only ever appended.
//
// Values by type, in packets and deltas (Null is a null value of any type):
//   ftString, ftFixedChar, ftWideString, ftMemo  text (UTF-8)
//   ftBytes, ftVarBytes, ftBlob                  text holding the raw bytes
//   ftSmallint, ftInteger, ftWord, ftAutoInc     Integer
//   ftLargeint                                   Int64 (Integer accepted)
//   ftFloat                                      Double (any number accepted)
//   ftCurrency, ftBCD                            Currency (any number accepted)
//   ftBoolean                                    Boolean
//   ftDate, ftTime, ftDateTime                   Date (a date-time serial)
//   ftDataSet                                    the rows of the nested
//                                                dataset (see "Rows")
// A reader converts a value of another numeric type to the field's type; a
// text where a number is expected, or a value out of the field's range, is
// an error of the packet.
//
// ---------------------------------------------------------------------------
// Metadata: an array of field descriptors, in field order. A descriptor:
//   [0] name       text, unique in the packet without regard to case
//   [1] type       Integer, TFieldType ordinal
//   [2] size       Integer: for text types the largest length in bytes of
//                  the database code page (936 unless the dataset says
//                  otherwise); 0 for other types
//   [3] flags      Integer, a sum of TPacketFieldFlag values
//   [4] precision  Integer (ftBCD: total digits; 0 otherwise)
//   [5] scale      Integer (ftBCD: decimal digits; 0 otherwise)
//   [6] children   ftDataSet: the metadata of the nested dataset; Empty
//                  otherwise
// Readers accept descriptors with more elements (later additions) and
// ignore them.
//
// ---------------------------------------------------------------------------
// Data packet (answer of GetRecords):
//   [0] "PMV21.DP1"  the format tag
//   [1] metadata     as above
//   [2] rows         an array of rows; a row is an array of the field values
//                    in metadata order (exactly one value per field)
//   [3] more         Boolean: true when further records wait at the provider
//                    (another GetRecords continues where this packet ended)
// Rows carry no identity: the client gives each row it receives a row
// identity of its own (TRowId, unique for the life of the dataset and never
// reused) and names rows by it in deltas; the server names them back by it
// in its answer.
//
// ---------------------------------------------------------------------------
// Delta (argument of ApplyUpdates): the client's change log.
//   [0] "PMV21.DD1"  the format tag
//   [1] metadata     the metadata of the dataset, as above
//   [2] changes      an array of changes in the order they were first made;
//                    a change:
//       [0] row id     Integer (TRowId of the client)
//       [1] kind       Integer, TUpdateKind: ukModify 0, ukInsert 1, ukDelete 2
//       [2] original   array of the values as read from the provider (one per
//                      field); Empty for an insert
//       [3] new        array of values, one per field: for ukInsert every
//                      value; for ukModify the changed fields carry their new
//                      value (Null when cleared) and unchanged fields are
//                      Empty; Empty (not an array) for ukDelete
// A row that was inserted and then deleted on the client never appears. A
// row changed several times appears once, with the values read from the
// provider as original and the latest values as new.
// The server finds a modified or deleted row by its key fields (flag
// pfKey) and by the original values it checks (e.g. the revision field);
// a row not found is an error of that row, never a success.
//
// ---------------------------------------------------------------------------
// Apply answer (result of ApplyUpdates):
//   [0] error count  Integer: rows that failed
//   [1] errors       array of row errors (Empty or an empty array when none);
//                    a row error:
//       [0] row id     Integer, as in the delta
//       [1] error code Integer (the server's or the database's code; 0 when
//                      none is known)
//       [2] message    text
//       [3] context    text (e.g. the statement or the key of the row)
//       [4] current    array of the row's values now on the server (one per
//                      field), or Empty when the row is not there (deleted by
//                      someone else) or not read
//   [2] refreshed    array of [row id, values] (values: an array of one value
//                    per field) for applied rows whose stored values differ
//                    from what the client sent (an auto-increment value, a
//                    field the server sets); Empty when none
//   [3] committed    Boolean: true when the rows without error were applied
//                    and committed; false when the whole apply was rolled back
//                    (then no row was applied, whatever the error list says)
// Max errors: with MaxErrors < 0 every row is tried and the good ones are
// committed. With MaxErrors >= 0 the apply is one transaction: the server
// stops when errors exceed MaxErrors and rolls everything back (committed
// false); otherwise it commits (committed true). So ApplyUpdates(0) commits
// only when every row succeeded.
//
// ---------------------------------------------------------------------------
// Data request (argument of DataRequest): an array [condition, order], two
// texts: the SQL condition (without WHERE; empty for all rows) and the order
// (without ORDER BY; empty for the provider's own). The provider keeps them
// for the next GetRecords with grReset; the answer is Empty. Other shapes
// are refused with an error.
//
// ---------------------------------------------------------------------------
// Changes of this header (kept backward compatible):
//   (none yet)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/TypInfo.h"
#include "platform/variant/Variant.h"

PMV21_DECLARE_EXCEPTION(EDataPacketError, Exception);

PMV21_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
           ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob,
           ftMemo, ftFixedChar, ftWideString, ftLargeint, ftDataSet);

// "ftString", ...
const char* FieldTypeName(TFieldType type);
// Whether a value of this type is text in a packet (string, fixed-char, wide
// string, memo, bytes).
bool IsTextFieldType(TFieldType type);

PMV21_ENUM(TUpdateKind, ukModify, ukInsert, ukDelete);

enum TPacketFieldFlag : int {
  pfKey = 1,       // part of the row's key: updates and deletes find the row by it
  pfRequired = 2,  // must not be null
  pfReadOnly = 4,  // the client may not change it
  pfHidden = 8,    // fetched but not shown
};

using TRowId = int64_t;

inline constexpr const char* kDataPacketTag = "PMV21.DP1";
inline constexpr const char* kDeltaTag = "PMV21.DD1";

// One field of the metadata.
struct TPacketField {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Flags = 0;
  int Precision = 0;
  int Scale = 0;
  std::vector<TPacketField> Children;  // ftDataSet only
};
using TPacketMetaData = std::vector<TPacketField>;
// A descriptor in one line: PacketField("ME001", ftString, 20, pfKey).
TPacketField PacketField(std::string name, TFieldType type, int size = 0, int flags = 0);

Variant EncodeMetaData(const TPacketMetaData& fields);
TPacketMetaData DecodeMetaData(const Variant& metadata);

// A packet: metadata, rows (a Variant array of row arrays), more flag.
struct TDataPacket {
  TPacketMetaData Fields;
  Variant Rows;  // array of rows (an empty array when there are none)
  bool More = false;
};

// Builds the packet. Rows: an array of row arrays (Empty means none). The
// rows are checked to have one value per field.
Variant EncodeDataPacket(const TPacketMetaData& fields, const Variant& rows, bool more);
Variant EncodeDataPacket(const TPacketMetaData& fields, Variant&& rows, bool more);
// Checks tag, metadata and row shapes; values are checked by the reader
// that stores them (per type, see above).
TDataPacket DecodeDataPacket(const Variant& packet);

// A value of a packet converted to the field's type: Null stays Null, Empty
// reads as Null. EDataPacketError naming the field when it does not fit.
Variant PacketValueAs(const TPacketField& field, const Variant& value);

struct TDeltaChange {
  TRowId RowId = 0;
  TUpdateKind Kind = ukModify;
  Variant OldValues;  // array per field; Empty for ukInsert
  Variant NewValues;  // array per field (Empty element: unchanged); Empty for ukDelete
};
struct TDelta {
  TPacketMetaData Fields;
  std::vector<TDeltaChange> Changes;
};
Variant EncodeDelta(const TDelta& delta);
TDelta DecodeDelta(const Variant& delta);

struct TApplyError {
  TRowId RowId = 0;
  int ErrorCode = 0;
  std::string Message;
  std::string Context;
  Variant CurrentValues;  // array per field, or Empty
};
struct TApplyResult {
  int ErrorCount = 0;
  std::vector<TApplyError> Errors;
  std::vector<std::pair<TRowId, Variant>> Refreshed;
  bool Committed = true;
};
Variant EncodeApplyResult(const TApplyResult& result);
TApplyResult DecodeApplyResult(const Variant& result);

// Data request arguments: [condition, order].
Variant EncodeDataRequest(const std::string& condition, const std::string& order);
void DecodeDataRequest(const Variant& request, std::string& condition, std::string& order);

// ---------------------------------------------------------------------------
// The provider interface of an application server. Each call names the
// provider (e.g. "pvdMain"); an unknown provider raises an Exception naming
// it. Failures of the server (a bad condition, a lost connection) are
// exceptions; rows refused while applying are not exceptions but row errors
// in the answer.

enum TGetRecordsOption : int {
  grReset = 1,  // start the provider's query again from the first record
};

class IProviderServer {
 public:
  virtual ~IProviderServer();

  // The names of the providers this server offers.
  virtual std::vector<std::string> GetProviderNames() = 0;
  // Hands the provider its query parameters (see "Data request"); answers
  // what the provider returns (Empty for ours).
  virtual Variant DataRequest(const std::string& provider, const Variant& data) = 0;
  // The next count records as a data packet (count < 0: all remaining; 0:
  // metadata only). With grReset the provider runs its query anew first.
  virtual Variant GetRecords(const std::string& provider, int count, int options) = 0;
  // Applies a delta (see "Delta") and answers an apply answer.
  virtual Variant ApplyUpdates(const std::string& provider, const Variant& delta,
                               int maxErrors) = 0;
};

// The same calls as automation members, for servers reached as automation
// objects (in process or through a connection):
//   "ProviderNames"()                           -> array of texts
//   "ProviderDataRequest"(provider, data)       -> Variant
//   "ProviderGetRecords"(provider, count, opts) -> data packet
//   "ProviderApplyUpdates"(provider, delta, max)-> apply answer
// ProviderServerOf gives the interface of an automation object: the object
// itself when it implements IProviderServer, else an adapter making those
// calls. nullptr when the variant holds no object.
std::shared_ptr<IProviderServer> ProviderServerOf(const Variant& automationObject);
