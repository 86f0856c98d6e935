/*
 * Keeps a dataset's rows in memory as packed byte blocks and tracks edits to them in a change log
 * that can be sent to a provider server and reconciled. Rows come from one of four sources: a
 * nested dataset field, a packet passed to SetData, the declared fields when CreateDataSet is
 * used, or the server's GetRecords. Layout describes the columns and locates each value inside a
 * packed row, and Store owns the row blocks, their update status, the visible order (view) and the
 * log. OpenFromPacket must build and Finish the Layout before any row is encoded, and every change
 * to the set of rows or to the index or master filter must be followed by rebuilding or patching
 * the view, because positions, bookmarks and matching all read rows through it. ApplyUpdates sends
 * Delta, drops the entries the server accepted, and hands the errors to Reconcile.
 */
#include "platform/data/DBClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/variant/Automation.h"

// ---------------------------------------------------------------------------
// Packed rows
//
// A row is one malloc'ed block, in which a null costs one bit:
//   u32 size (the top bit: text offsets of 4 bytes, else 2) | null bits (one
//   per column) | the slots of the columns that are not null: first every
//   8-byte slot (int64, double, currency scaled, date-time), then every
//   4-byte one (int32, pool index of nested rows), then every 1-byte one
//   (Boolean), each group in column order | the end offsets of the texts
//   that are not null (a text starts where the previous one ended) | the
//   bytes of the texts.
// Where a column's slot is follows from the null bits of the columns before
// it (counted by masks, Layout::Slot).

namespace {

// Storage kind of a column, derived from its field type; it decides the size of the column's slot
// and the group the slot is placed in.
enum class Kind : uint8_t { Text, Int, Large, Dbl, Cur, Bool, Date, Nested };

// Any field type not listed below is stored as text.
Kind KindOf(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return Kind::Int;
    case ftLargeint: return Kind::Large;
    case ftFloat: return Kind::Dbl;
    case ftCurrency: case ftBCD: return Kind::Cur;
    case ftBoolean: return Kind::Bool;
    case ftDate: case ftTime: case ftDateTime: return Kind::Date;
    case ftDataSet: return Kind::Nested;
    default: return Kind::Text;
  }
}

// Bytes of a fixed slot. A Nested slot holds a 4-byte index into the nested-value pool; the value
// for Text is never used by Finish, which tests for Text first and puts it in group 3.
uint32_t SlotSize(Kind k) {
  switch (k) {
    case Kind::Int: case Kind::Text: case Kind::Nested: return 4;
    case Kind::Bool: return 1;
    default: return 8;
  }
}

// Slots are packed with no padding, so values are copied through memcpy instead of being read
// through a typed pointer.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// The unaligned counterpart of Load, used to fill a slot.
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Built afresh by OpenFromPacket each time the dataset opens: columns are added first, then Finish
// computes the offsets and masks that every row read depends on.
struct TClientDataSet::Layout {
  struct Col {
    Kind kind;
    int bufferIndex = -1;  // -1: no field shows it
    int packetIndex = -1;  // -1: not a packet column (internal-calculated)
    std::string name;      // internal-calculated columns: the field's name
    int group = 0;         // 0: 8-byte slots, 1: 4-byte, 2: 1-byte, 3: texts
  };
  // Bytes per slot for groups 0 to 2; group 3 (texts) has no fixed slot, only an entry in the
  // end-offset table.
  static constexpr uint32_t kGroupSize[3] = {8, 4, 1};
  // Top bit of a row's size word; when set, the text end offsets are 4 bytes wide. EncodeRow
  // refuses rows that would reach this value, so the bit never collides with a real size.
  static constexpr uint32_t kWideTexts = 0x80000000u;

  std::vector<Col> cols;
  TPacketMetaData meta;           // the packet columns
  std::vector<int> colOfBuffer;   // buffer index -> column (-1)
  // The null bits start right after the 4-byte size word; fixedOffset is where the first slot
  // begins, after the null bytes.
  uint32_t nullOffset = 4, fixedOffset = 0;
  size_t words = 0;                // 64-bit words of a column mask
  std::vector<uint64_t> all;       // words: every column
  std::vector<uint64_t> groups;    // 4 x words: the columns of each group
  std::vector<uint64_t> before;    // cols x words: the columns of c's group before c

  // Example: 10 columns give 2 null bytes, so fixedOffset is 6 and words is 1. Each column's
  // `before` mask is copied from its group's mask before the column's own bit is added, so it
  // holds only the earlier columns of the same group; for Int, Text, Int the third column's mask
  // has bit 0 only.
  void Finish() {
    nullOffset = 4;
    fixedOffset = nullOffset + static_cast<uint32_t>((cols.size() + 7) / 8);
    words = (cols.size() + 63) / 64;
    all.assign(words, 0);
    groups.assign(4 * words, 0);
    before.assign(cols.size() * words, 0);
    for (size_t i = 0; i < cols.size(); ++i) {
      Col& col = cols[i];
      col.group = col.kind == Kind::Text ? 3 : SlotSize(col.kind) == 8 ? 0 : SlotSize(col.kind) == 4 ? 1 : 2;
      std::copy_n(&groups[col.group * words], words, &before[i * words]);
      all[i / 64] |= uint64_t{1} << (i % 64);
      groups[col.group * words + i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  // The stored size with the wide-text flag masked off.
  static uint32_t Size(const uint8_t* row) { return Load<uint32_t>(row) & ~kWideTexts; }
  // A set bit means null; EncodeRow starts from a zeroed block, so columns are present unless
  // marked.
  bool IsNull(const uint8_t* row, size_t c) const { return row[nullOffset + c / 8] & (1u << (c % 8)); }
  // The columns of word w that are not null in the row.
  uint64_t Present(const uint8_t* row, size_t w) const {
    // Reads at most the null bytes that belong to word w. For 10 columns only 2 bytes are copied;
    // the rest stay zero, so their complement is set, and the mask with `all` removes columns that
    // do not exist.
    uint64_t nulls = 0;
    const size_t bytes = fixedOffset - nullOffset;
    std::memcpy(&nulls, row + nullOffset + w * 8, std::min<size_t>(8, bytes - w * 8));
    return ~nulls & all[w];
  }
  // How many of the masked columns are not null in the row.
  uint32_t CountPresent(const uint8_t* row, const uint64_t* mask) const {
    uint32_t n = 0;
    // Counts the present columns one 64-bit word at a time.
    for (size_t w = 0; w < words; ++w) n += static_cast<uint32_t>(__builtin_popcountll(Present(row, w) & mask[w]));
    return n;
  }
  // Where the slots of a group begin in the row.
  uint32_t GroupStart(const uint8_t* row, int group) const {
    uint32_t at = fixedOffset;
    // Adds up the slots of the present columns of the earlier groups. Example: 2 present 8-byte
    // and 3 present 4-byte columns put group 2 at fixedOffset + 16 + 12.
    for (int g = 0; g < group; ++g) at += kGroupSize[g] * CountPresent(row, &groups[g * words]);
    return at;
  }
  // The slot of a column that is not null (not a text).
  const uint8_t* Slot(const uint8_t* row, size_t c) const {
    const int g = cols[c].group;
    // The caller must check IsNull first. The slot follows those of the present columns of the
    // same group that come before c, since EncodeRow fills each group in column order.
    return row + GroupStart(row, g) + kGroupSize[g] * CountPresent(row, &before[c * words]);
  }
  uint32_t TextOffset(const uint8_t* row, uint32_t table, uint32_t k) const {
    // Entry k of the end-offset table; its width is chosen by the flag in the size word.
    return (Load<uint32_t>(row) & kWideTexts) ? Load<uint32_t>(row + table + 4 * k)
                                               : Load<uint16_t>(row + table + 2 * k);
  }
  // The text of a column that is not null.
  std::string_view Text(const uint8_t* row, size_t c) const {
    // The table starts after all fixed slots, and its entries are absolute offsets within the row.
    // Example, narrow, three present texts "ab", "", "xyz" with the table at T: the bytes begin at
    // T+6 and the entries are T+8, T+8, T+11. The first text starts at the end of the table, and
    // each later one starts at the previous entry.
    const uint32_t table = GroupStart(row, 3);
    const uint32_t k = CountPresent(row, &before[c * words]);
    const uint32_t end = TextOffset(row, table, k);
    const uint32_t start = k > 0 ? TextOffset(row, table, k - 1)
                                 : table + ((Load<uint32_t>(row) & kWideTexts) ? 4 : 2) *
                                               CountPresent(row, &groups[3 * words]);
    return std::string_view(reinterpret_cast<const char*>(row) + start, end - start);
  }
};

// Owns every malloc'ed row block, both current rows and the originals kept in the log; `bytes`
// holds the sum of their sizes as encoded.
struct TClientDataSet::Store {
  // One entry per row number. `seq` orders the entries in Delta, and `lastError` keeps the code
  // from the previous apply attempt so that Reconcile can pass it on as the previous error.
  struct Change {
    uint8_t* original = nullptr;  // the row as read (nullptr for an insert)
    TUpdateKind kind = ukModify;
    uint64_t seq = 0;
    int lastError = 0;
  };
  // The index here is the row number that bookmarks and delta row ids are built from (idBase_ +
  // row + 1), so entries are never removed or reused while the dataset is open.
  std::vector<uint8_t*> rows;       // by row number; nullptr: gone
  // Parallel to rows, one TUpdateStatus byte per row number.
  std::vector<uint8_t> status;      // TUpdateStatus
  std::vector<uint32_t> view;       // the rows in the current order
  // Where each row was last seen in view: a hint that is checked before it
  // is believed and rebuilt from view when it is wrong (-1: not shown).
  std::vector<int32_t> posOf;
  // Grows by one entry for each nested value encoded, and is emptied only by Clear.
  std::vector<Variant> nested;      // values of nested-dataset columns
  std::unordered_map<uint32_t, Change> log;
  // Next sequence number handed to a new log entry; Clear does not reset it.
  uint64_t seq = 0;
  size_t bytes = 0;

  ~Store() { Clear(); }
  // Originals in the log are always separate blocks from the current rows: a modify puts a new
  // block in rows, and a delete moves the block out of rows. So freeing both lists releases each
  // block once.
  void Clear() {
    for (uint8_t* r : rows) std::free(r);
    for (auto& [row, c] : log) std::free(c.original);
    rows.clear();
    status.clear();
    view.clear();
    posOf.clear();
    nested.clear();
    log.clear();
    bytes = 0;
  }
  // Takes the size off the byte count before freeing, and leaves the pointer null so the row reads
  // as gone.
  void Free(uint8_t*& p) {
    if (p) bytes -= Layout::Size(p);
    std::free(p);
    p = nullptr;
  }
};

// Forwards master changes to UpdateMasterLink. A change to one field (non-null field argument)
// does not re-filter; only a whole-record change, a dataset change or activation does.
class TClientDataSet::MasterLink : public TDataLink {
 public:
  explicit MasterLink(TClientDataSet* detail) : detail_(detail) {}

 protected:
  void ActiveChanged() override { detail_->UpdateMasterLink(); }
  void RecordChanged(TField* field) override {
    if (!field) detail_->UpdateMasterLink();
  }
  void DataSetChanged() override { detail_->UpdateMasterLink(); }

 private:
  TClientDataSet* detail_;
};

// ---------------------------------------------------------------------------
// TCustomRemoteServer

TCustomRemoteServer::TCustomRemoteServer(TComponent* owner) : TComponent(owner) {}

// The automation object and the direct provider are exclusive: setting one clears the other.
void TCustomRemoteServer::SetAppServer(const Variant& server) {
  appServer_ = server;
  direct_.reset();
}

void TCustomRemoteServer::SetProviderServer(std::shared_ptr<IProviderServer> server) {
  appServer_ = Variant();
  direct_ = std::move(server);
}

// Connected when a direct provider is set, or when AppServer yields a non-null object.
bool TCustomRemoteServer::Connected() const {
  if (direct_) return true;
  const Variant v = AppServer();
  return v.IsObject() && v.AsObject() != nullptr;
}

// The provider built from an automation object is cached and rebuilt only when AppServer returns a
// different object. Without an object, raises an error prefixed with the component's name when it
// has one.
IProviderServer& TCustomRemoteServer::ProviderServer() {
  if (direct_) return *direct_;
  const Variant v = AppServer();
  AutomationPtr obj = v.IsObject() ? v.AsObject() : nullptr;
  if (!obj) throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") + "Not connected to an application server");
  if (obj != cachedObject_) {
    cachedProvider_ = ProviderServerOf(v);
    cachedObject_ = obj;
  }
  return *cachedProvider_;
}

// ---------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet(TComponent* owner)
    : TDataSet(owner), layout_(std::make_unique<Layout>()), store_(std::make_unique<Store>()) {}

// Unregisters from the server so that it does not notify a destroyed dataset.
TClientDataSet::~TClientDataSet() {
  if (remoteServer_) remoteServer_->RemoveFreeNotification(this);
}

// Drops references to components being removed, and detaches the master link from a removed master
// source, before the base class handles the notice.
void TClientDataSet::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component == remoteServer_) remoteServer_ = nullptr;
    if (component == masterSource_) {
      masterSource_ = nullptr;
      if (masterLink_) masterLink_->SetDataSource(nullptr);
    }
  }
  TDataSet::Notification(component, operation);
}

// Changing the provider is allowed only while closed.
void TClientDataSet::SetProviderName(const std::string& value) {
  if (Active()) throw EDatabaseError(Prefix() + "Cannot perform this operation on an open dataset");
  providerName_ = value;
}

// Assigning the current server returns before the open-dataset check, so doing so on an open
// dataset does not raise.
void TClientDataSet::SetRemoteServer(TCustomRemoteServer* value) {
  if (value == remoteServer_) return;
  if (Active()) throw EDatabaseError(Prefix() + "Cannot perform this operation on an open dataset");
  if (remoteServer_) remoteServer_->RemoveFreeNotification(this);
  remoteServer_ = value;
  if (value) value->FreeNotification(this);
}

// Both a server and a provider name are required before any request is made.
IProviderServer& TClientDataSet::Server() {
  if (!remoteServer_) throw EDatabaseError(Prefix() + "No remote server");
  if (providerName_.empty()) throw EDatabaseError(Prefix() + "Missing data provider or data packet");
  return remoteServer_->ProviderServer();
}

Variant TClientDataSet::DataRequest(const Variant& data) { return Server().DataRequest(providerName_, data); }

// Values below -1 are rejected; GetNextPacket turns any value that is not positive into -1.
void TClientDataSet::SetPacketRecords(int value) {
  if (value < -1) throw EDatabaseError(Format("%d is not a valid packet size", value));
  packetRecords_ = value;
}

// Counts log entries, one per row, so several edits to the same row count once.
int TClientDataSet::ChangeCount() const { return static_cast<int>(store_->log.size()); }

// An estimate: the encoded row bytes plus vector capacities, plus the Change struct and a fixed 32
// bytes for each log entry. The nested-value pool is not counted.
size_t TClientDataSet::StoreBytes() const {
  const Store& s = *store_;
  return s.bytes + s.rows.capacity() * sizeof(uint8_t*) + s.status.capacity() + s.view.capacity() * 4 +
         s.posOf.capacity() * 4 + s.log.size() * (sizeof(Store::Change) + 32);
}

// Sources are tried in order: the parent's dataset field, a packet pending from SetData, an empty
// dataset for CreateDataSet, and finally the server, asked with grReset.
void TClientDataSet::OpenCursor() {
  TDataPacket packet;
  if (DataSetField()) {
    packet.Fields = DataSetField()->ChildFields();
    packet.Rows = DataSetField()->Value();
    if (!packet.Rows.IsArray()) packet.Rows = Variant::CreateArray(0, -1);
  } else if (!pendingData_.IsEmpty()) {
    packet = DecodeDataPacket(pendingData_);
  } else if (createEmpty_) {
    // An empty packet describes only the declared data fields; calculated and lookup fields are
    // not columns.
    for (int i = 0; i < FieldCount(); ++i) {
      TField* f = Fields(i);
      if (f->FieldKind() != fkData) continue;
      TPacketField pf = PacketField(f->FieldName(), f->DataType(), f->Size(),
                                    (f->Required() ? pfRequired : 0) | (f->ReadOnly() ? pfReadOnly : 0));
      if (auto* ds = dynamic_cast<TDataSetField*>(f)) pf.Children = ds->ChildFields();
      packet.Fields.push_back(pf);
    }
    packet.Rows = Variant::CreateArray(0, -1);
  } else {
    packet = DecodeDataPacket(Server().GetRecords(providerName_, packetRecords_, grReset));
  }
  // Without declared data fields the packet's columns become fields (freed
  // at close), beside any calculated ones declared.
  bool declared = false;
  // Stops at the first field of kind fkData.
  for (int i = 0; i < FieldCount() && !declared; ++i) declared = Fields(i)->FieldKind() == fkData;
  if (!declared) {
    CreateFieldsFrom(packet.Fields);
    defaultFields_ = true;
  } else {
    CheckFieldsAgainst(packet.Fields);
  }
  // Fields are bound before the layout is built, because OpenFromPacket reads each field's
  // BufferIndex.
  BindFields();
  OpenFromPacket(packet);
}

// Deliberately empty; OpenCursor does the whole open.
void TClientDataSet::InternalOpen() {}

// Packet columns come first, in packet order, followed by internal-calculated fields; so column c
// and packet index c coincide for the packet columns.
void TClientDataSet::OpenFromPacket(const TDataPacket& packet) {
  Layout& L = *layout_;
  L = Layout();
  L.meta = packet.Fields;
  L.colOfBuffer.assign(FieldCount(), -1);
  for (size_t i = 0; i < packet.Fields.size(); ++i) {
    Layout::Col c;
    c.kind = KindOf(packet.Fields[i].DataType);
    c.packetIndex = static_cast<int>(i);
    // A packet column gets a buffer only when a data field of the same name exists; otherwise its
    // values are kept but never shown.
    if (TField* f = FindField(packet.Fields[i].Name); f && f->FieldKind() == fkData) {
      c.bufferIndex = f->BufferIndex();
    }
    L.cols.push_back(c);
  }
  for (int i = 0; i < FieldCount(); ++i) {
    TField* f = Fields(i);
    if (f->FieldKind() != fkInternalCalc) continue;
    Layout::Col c;
    c.kind = KindOf(f->DataType());
    c.name = f->FieldName();
    c.bufferIndex = f->BufferIndex();
    L.cols.push_back(c);
  }
  // Inverse map from field buffer to column, used by the matcher and by index keys.
  for (size_t c = 0; c < L.cols.size(); ++c)
    if (L.cols[c].bufferIndex >= 0) L.colOfBuffer[L.cols[c].bufferIndex] = static_cast<int>(c);
  L.Finish();
  // The store is cleared only after the new layout is finished, since rows are encoded against it.
  store_->Clear();
  more_ = packet.More;
  AppendRows(packet);
  RebuildView();
  // A master source assigned before opening gets its link here.
  if (masterSource_ && !masterLink_) {
    masterLink_ = std::make_unique<MasterLink>(this);
    masterLink_->SetDataSource(masterSource_);
  }
}

// idBase_ moves past every row number used so far, so StoreFind rejects old bookmarks. Example:
// base 0 and 5 rows give bookmarks 1 to 5; the new base is 6, and the next open starts at 7.
void TClientDataSet::InternalClose() {
  // Row identities are never reused, not even after reopening.
  idBase_ += static_cast<TRowId>(store_->rows.size()) + 1;
  store_->Clear();
  more_ = false;
  pendingData_ = Variant();
  createEmpty_ = false;
  // Only fields created from the packet are freed; declared fields stay.
  if (defaultFields_) {
    defaultFields_ = false;
    std::vector<TField*> owned;
    for (int i = 0; i < FieldCount(); ++i)
      if (Fields(i)->Owner() == this) owned.push_back(Fields(i));
    for (TField* f : owned) f->Free();
  }
}

namespace {

// Packet columns take their name from the metadata, internal-calculated ones from their field.
std::string ColumnName(const TClientDataSet::Layout& L, size_t c) {
  const auto& col = L.cols[c];
  return col.packetIndex >= 0 ? L.meta[col.packetIndex].Name : col.name;
}

}  // namespace

// Builds the packed form of one row. valueOf(c) gives column c's value;
// values of the wrong kind raise EDataPacketError naming the field.
template <class ValueOf>
uint8_t* EncodeRow(const TClientDataSet::Layout& L, std::vector<Variant>& pool, const ValueOf& valueOf,
                   size_t& bytes) {
  // Pass one gathers the texts and their total length; pass two counts the present values per
  // group; pass three writes the block.
  size_t textBytes = 0;
  const size_t n = L.cols.size();
  // Texts are read where they are; a value of another type is written as
  // its text, kept in converted until the row is built.
  std::vector<std::string_view> texts;
  std::vector<std::string> converted;
  texts.reserve(n);
  for (size_t c = 0; c < n; ++c)
    if (L.cols[c].kind == Kind::Text) {
      const Variant& v = valueOf(c);
      if (v.IsText()) {
        texts.push_back(v.TextView());
      } else if (!v.IsNull() && !v.IsEmpty()) {
        // Reserving n before each push means the vector never reallocates, so the views already
        // taken into it keep pointing at valid strings.
        converted.reserve(n);  // the views into it stay valid
        converted.push_back(VarToStr(v));
        texts.push_back(converted.back());
      } else {
        // A null text still takes an entry so that `t` stays in step with the text columns.
        texts.emplace_back();
      }
      textBytes += texts.back().size();
    }
  // Slots of the columns that are not null, by group.
  uint32_t present[4] = {0, 0, 0, 0};
  // Null and Empty both count as null.
  for (size_t c = 0; c < n; ++c) {
    const Variant& v = valueOf(c);
    if (!v.IsNull() && !v.IsEmpty()) ++present[L.cols[c].group];
  }
  // Example: fixedOffset 6, two 8-byte, one 4-byte and one Boolean value give 6 + 16 + 4 + 1 = 27.
  const size_t fixedEnd = L.fixedOffset + 8 * size_t{present[0]} + 4 * size_t{present[1]} + present[2];
  size_t total = fixedEnd + 2 * size_t{present[3]} + textBytes;
  // Narrow entries are tried first; if the row would then pass 65535 bytes, each entry gains 2
  // bytes. Example: 3 texts and 70000 bytes narrow become 70006 bytes wide. A narrow row stays at
  // or below 65535, so every end offset fits in 16 bits.
  const bool wide = total > UINT16_MAX;
  if (wide) total += 2 * size_t{present[3]};
  // A size that reaches the top bit could not be told apart from the wide-text flag.
  if (total >= TClientDataSet::Layout::kWideTexts) throw EDataPacketError("A row is too large");
  // calloc leaves every null bit clear and every slot zeroed.
  uint8_t* row = static_cast<uint8_t*>(std::calloc(1, total));
  if (!row) throw std::bad_alloc();
  // The size word carries the wide flag in its top bit.
  Put<uint32_t>(row, static_cast<uint32_t>(total) | (wide ? TClientDataSet::Layout::kWideTexts : 0));
  // Write cursors for groups 0, 1 and 2, which lie back to back after fixedOffset.
  size_t at[3] = {L.fixedOffset, L.fixedOffset + 8 * size_t{present[0]},
                  L.fixedOffset + 8 * size_t{present[0]} + 4 * size_t{present[1]}};
  const size_t table = fixedEnd;
  // Text bytes are written right after the end-offset table.
  size_t textEnd = table + (wide ? 4 : 2) * size_t{present[3]};
  uint32_t k = 0;
  size_t t = 0;
  try {
    for (size_t c = 0; c < n; ++c) {
      const auto& col = L.cols[c];
      const Variant& v = valueOf(c);
      if (col.kind == Kind::Text) {
        const std::string_view s = texts[t++];
        if (v.IsNull() || v.IsEmpty()) {
          // A null text writes no table entry; later texts count only the present ones, as Text
          // does.
          row[L.nullOffset + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
          continue;
        }
        std::memcpy(row + textEnd, s.data(), s.size());
        textEnd += s.size();
        if (wide)
          Put<uint32_t>(row + table + 4 * k++, static_cast<uint32_t>(textEnd));
        else
          Put<uint16_t>(row + table + 2 * k++, static_cast<uint16_t>(textEnd));
        continue;
      }
      if (v.IsNull() || v.IsEmpty()) {
        row[L.nullOffset + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
        continue;
      }
      // Slots are filled in column order within each group, matching how Slot counts the present
      // earlier columns.
      uint8_t* slot = row + at[col.group];
      at[col.group] += TClientDataSet::Layout::kGroupSize[col.group];
      // Example: 3.5 or 2147483648.0 for an Int column raises, while -2147483648.0 is accepted.
      // For Large, the bound of 9.2e18 lies inside the int64 range, so the cast that follows is
      // defined.
      if ((col.kind == Kind::Int || col.kind == Kind::Large) && v.Type() == VarType::Double) {
        // A float field over a whole-number column: never round silently.
        const double d = v.AsDouble();
        const double limit = col.kind == Kind::Int ? 2147483647.0 : 9.2e18;
        if (!(d <= limit && d >= -limit - 1) || d != static_cast<double>(static_cast<int64_t>(d)))
          throw EDatabaseError(Format("Field '%s' takes whole numbers only, not %s", ColumnName(L, c).c_str(),
                                      FloatToStr(d).c_str()));
      }
      try {
        switch (col.kind) {
          case Kind::Text: break;
          case Kind::Int: Put<int32_t>(slot, v.AsInteger()); break;
          case Kind::Large: Put<int64_t>(slot, v.AsInt64()); break;
          case Kind::Dbl: Put<double>(slot, v.AsDouble()); break;
          // Currency is stored as its scaled integer, which lets CompareCols order it as int64.
          case Kind::Cur: Put<int64_t>(slot, v.AsCurrency().scaled); break;
          case Kind::Bool: *slot = v.AsBoolean() ? 1 : 0; break;
          case Kind::Date: Put<double>(slot, v.AsDateTime()); break;
          case Kind::Nested:
            // Every encode appends a new pool entry, even when the value equals one already
            // stored.
            pool.push_back(v);
            Put<uint32_t>(slot, static_cast<uint32_t>(pool.size() - 1));
            break;
        }
      } catch (const EVariantError& e) {
        throw EDatabaseError("Field '" + ColumnName(L, c) + "': " + e.Message());
      }
    }
  } catch (...) {
    std::free(row);
    throw;
  }
  bytes += total;
  return row;
}

namespace {

// A pool index outside the pool decodes as null.
Variant DecodeValue(const TClientDataSet::Layout& L, const std::vector<Variant>& pool, const uint8_t* row,
                    size_t c) {
  if (L.IsNull(row, c)) return Variant::Null();
  const auto& col = L.cols[c];
  if (col.kind == Kind::Text) return Variant(L.Text(row, c));
  const uint8_t* slot = L.Slot(row, c);
  switch (col.kind) {
    case Kind::Text: break;
    case Kind::Int: return Variant(Load<int32_t>(slot));
    case Kind::Large: return Variant(Load<int64_t>(slot));
    case Kind::Dbl: return Variant(Load<double>(slot));
    case Kind::Cur: return Variant(Currency{Load<int64_t>(slot)});
    case Kind::Bool: return Variant(*slot != 0);
    case Kind::Date: return Variant::FromDateTime(Load<double>(slot));
    case Kind::Nested: {
      const uint32_t i = Load<uint32_t>(slot);
      return i < pool.size() ? pool[i] : Variant::Null();
    }
  }
  return Variant::Null();
}

// Checks a packet value against its column's type before storing it.
void CheckPacketValue(const TPacketField& f, Kind kind, const Variant& v) {
  // Null and Empty pass any column.
  if (v.IsNull() || v.IsEmpty()) return;
  bool ok = false;
  switch (kind) {
    case Kind::Text: ok = v.IsText(); break;
    case Kind::Int: case Kind::Large: case Kind::Dbl: case Kind::Cur: case Kind::Date:
      // Every numeric kind accepts a number or a date value.
      ok = v.IsNumeric() || v.Type() == VarType::Date;
      break;
    case Kind::Bool: ok = v.Type() == VarType::Boolean || v.IsNumeric(); break;
    case Kind::Nested: ok = v.IsArray(); break;
  }
  // The conversion is called only to raise its own error, which names the field.
  if (!ok) PacketValueAs(f, v);  // raises with the field's name
  // Converting to the field's type checks that the value fits the integer column.
  if (kind == Kind::Int) PacketValueAs(f, v);  // range of the integer type
}

}  // namespace

// Appends each packet row with status usUnmodified, leaving the view to the caller.
// Internal-calculated columns keep pointing at the shared null, so they are stored as null.
void TClientDataSet::AppendRows(const TDataPacket& packet) {
  Layout& L = *layout_;
  Store& S = *store_;
  const Variant& rows = packet.Rows;
  if (!rows.IsArray()) return;
  const int lo = rows.LowBound(), hi = rows.HighBound();
  static const Variant null = Variant::Null();
  // Each row's values, looked up once per row.
  std::vector<const Variant*> values(L.cols.size(), &null);
  for (int r = lo; r <= hi; ++r) {
    const Variant& row = rows.At(r);
    // Rows can use any low bound; the column's packet index is added to it.
    const int rlo = row.LowBound();
    for (size_t c = 0; c < L.cols.size(); ++c)
      if (L.cols[c].packetIndex >= 0) {
        // The pointer array is reused across rows; only packet columns are refreshed.
        values[c] = &row.At(rlo + L.cols[c].packetIndex);
        CheckPacketValue(L.meta[L.cols[c].packetIndex], L.cols[c].kind, *values[c]);
      }
    uint8_t* data = EncodeRow(L, S.nested, [&](size_t c) -> const Variant& { return *values[c]; }, S.bytes);
    S.rows.push_back(data);
    S.status.push_back(usUnmodified);
  }
}

// A non-positive PacketRecords asks for all remaining rows at once.
int TClientDataSet::GetNextPacket() { return FetchPacket(packetRecords_ > 0 ? packetRecords_ : -1); }

// Nothing is fetched once the server has reported no more rows. The next packet must have the same
// columns, compared by name without case and by type, or the stored layout would misread the new
// rows.
int TClientDataSet::FetchPacket(int count) {
  CheckActive();
  if (!more_) return 0;
  TDataPacket packet = DecodeDataPacket(Server().GetRecords(providerName_, count, 0));
  const Layout& L = *layout_;
  bool same = packet.Fields.size() == L.meta.size();
  for (size_t i = 0; same && i < L.meta.size(); ++i)
    same = SameText(packet.Fields[i].Name, L.meta[i].Name) && packet.Fields[i].DataType == L.meta[i].DataType;
  if (!same) throw EDatabaseError(Prefix() + "The next packet does not match the dataset's fields");
  // Taken before the append, so the cursor can be restored after the order changes.
  const TBookmark bm = CurrentRowBookmark();
  const size_t before = store_->rows.size();
  AppendRows(packet);
  more_ = packet.More;
  const int added = static_cast<int>(store_->rows.size() - before);
  if (added == 0) return 0;
  // New rows join the order; the cursor stays on its row.
  std::vector<uint32_t>& view = store_->view;
  // With a master, new rows must pass the filter, so the whole view is rebuilt.
  if (masterSource_) {
    RebuildView();
  } else {
    const size_t old = view.size();
    for (size_t r = before; r < store_->rows.size(); ++r) view.push_back(static_cast<uint32_t>(r));
    // The new rows are sorted on their own and then merged, instead of sorting the whole view
    // again.
    if (auto less = IndexLess()) {
      std::sort(view.begin() + old, view.end(), less);
      std::inplace_merge(view.begin(), view.begin() + old, view.end(), less);
    }
  }
  // When the view is ordered or filtered, the current row may have moved and is found again by
  // bookmark; otherwise the new rows went to the end and positions are unchanged.
  if (bm != 0 && (masterSource_ || !IndexFieldNames().empty() || !IndexName().empty())) {
    const int p = StoreFind(bm);
    if (p >= 0) SetCurrentPos(p);
  } else if (CurrentPos() < 0 && State() == dsBrowse) {
    SetCurrentPos(0);
    LoadCurrent();
  }
  // With rows now after the cursor, Eof is cleared; Bof stays only if it was set and the cursor is
  // at position 0.
  if (CurrentPos() >= 0 && CurrentPos() < StoreCount() - 1) SetBofEof(Bof() && CurrentPos() == 0, false);
  DataEvent(deDataSetChange);
  return added;
}

// Stops when the server reports no more rows or a packet adds none.
void TClientDataSet::FetchAll() {
  CheckActive();
  // Every row is wanted: the packets grow (up to a bound that keeps each
  // frame small), so that a large result costs few round trips.
  constexpr int kLargestPacket = 8192;
  // Example: 100 rows per packet grows to 200, 400 and so on, until capped at 8192. With -1 a
  // single request fetches everything and the count never grows.
  int count = packetRecords_ > 0 ? packetRecords_ : -1;
  while (more_ && FetchPacket(count) > 0)
    if (count > 0 && count < kLargestPacket) count = std::min(kLargestPacket, count * 2);
}

// Counts the visible rows, not the deleted ones or those outside the master filter.
int TClientDataSet::StoreCount() const { return static_cast<int>(store_->view.size()); }

// `pos` is a view position. Columns without a field, or with a buffer index past the buffer, are
// not copied.
void TClientDataSet::StoreRead(int pos, std::vector<Variant>& buffer) const {
  const Layout& L = *layout_;
  const uint8_t* row = store_->rows[store_->view[pos]];
  for (size_t c = 0; c < L.cols.size(); ++c) {
    const int b = L.cols[c].bufferIndex;
    if (b >= 0 && b < static_cast<int>(buffer.size())) buffer[b] = DecodeValue(L, store_->nested, row, c);
  }
}

// With pos >= 0 the row at that view position is replaced; otherwise a new row is inserted before
// insertBefore. Returns the row's view position after any reordering.
int TClientDataSet::StoreWrite(int pos, int insertBefore, const std::vector<Variant>& buffer) {
  Layout& L = *layout_;
  Store& S = *store_;
  static const Variant null = Variant::Null();
  uint32_t row = 0;
  if (pos >= 0) {
    row = S.view[pos];
    const uint8_t* old = S.rows[row];
    // Columns without a field keep their stored values.
    std::vector<Variant> keep(L.cols.size());
    for (size_t c = 0; c < L.cols.size(); ++c)
      if (L.cols[c].bufferIndex < 0) keep[c] = DecodeValue(L, S.nested, old, c);
    uint8_t* data = EncodeRow(L, S.nested,
                              [&](size_t c) -> const Variant& {
                                const int b = L.cols[c].bufferIndex;
                                return b >= 0 ? buffer[b] : keep[c];
                              },
                              S.bytes);
    // Only the first edit of an unmodified row logs the row as read. Later edits of modified or
    // inserted rows free the intermediate block, so the log always holds the original.
    if (S.status[row] == usUnmodified) {
      S.log[row] = Store::Change{S.rows[row], ukModify, S.seq++, 0};
      S.status[row] = usModified;
    } else {
      S.Free(S.rows[row]);
    }
    S.rows[row] = data;
  } else {
    uint8_t* data = EncodeRow(L, S.nested,
                              [&](size_t c) -> const Variant& {
                                const int b = L.cols[c].bufferIndex;
                                return b >= 0 ? buffer[b] : null;
                              },
                              S.bytes);
    // An inserted row takes the next row number; its bookmark is new and never reused.
    row = static_cast<uint32_t>(S.rows.size());
    S.rows.push_back(data);
    S.status.push_back(usInserted);
    S.log[row] = Store::Change{nullptr, ukInsert, S.seq++, 0};
    // insertBefore is clamped into 0..size, so any value lands inside the view.
    const int at = std::clamp(insertBefore, 0, static_cast<int>(S.view.size()));
    S.view.insert(S.view.begin() + at, row);
    pos = at;
  }
  if (auto less = IndexLess()) {
    // Most changes leave the row where it is in the order: then nothing moves.
    const size_t p = static_cast<size_t>(pos);
    // The comparator breaks ties by row number, so it is strict for distinct rows. A row that is
    // still greater than its left neighbour and less than its right one is left where it is.
    const bool inOrder =
        (p == 0 || less(S.view[p - 1], row)) && (p + 1 >= S.view.size() || less(row, S.view[p + 1]));
    if (!inOrder) {
      S.view.erase(S.view.begin() + pos);
      // Otherwise the row is removed from the view and inserted again at its sorted place.
      pos = PlaceRow(row);
    }
  }
  return pos;
}

// Inserted rows vanish with their log entry, since there is nothing to send. Modified rows keep
// their original, and the entry becomes a delete that keeps its seq. Unmodified rows move their
// block into a new log entry. In every case the row number stays, marked deleted.
void TClientDataSet::StoreDelete(int pos) {
  Store& S = *store_;
  const uint32_t row = S.view[pos];
  S.view.erase(S.view.begin() + pos);
  if (S.status[row] == usInserted) {
    S.Free(S.rows[row]);
    S.log.erase(row);
  } else if (S.status[row] == usModified) {
    S.Free(S.rows[row]);
    S.log[row].kind = ukDelete;
  } else {
    S.log[row] = Store::Change{S.rows[row], ukDelete, S.seq++, 0};
    S.rows[row] = nullptr;
  }
  S.status[row] = usDeleted;
}

// The +1 keeps 0 free to mean no row.
TBookmark TClientDataSet::StoreBookmark(int pos) const {
  return idBase_ + static_cast<TRowId>(store_->view[pos]) + 1;
}

// Bookmarks from before the last close, or for gone rows, return -1.
int TClientDataSet::StoreFind(TBookmark bookmark) const {
  const TRowId r = bookmark - idBase_ - 1;
  if (r < 0 || r >= static_cast<TRowId>(store_->rows.size())) return -1;
  return PosOfRow(static_cast<uint32_t>(r));
}

// Returns 0 in insert state, because the row being inserted has no row number yet.
TBookmark TClientDataSet::CurrentRowBookmark() const {
  const int p = CurrentPos();
  if (!Active() || p < 0 || p >= StoreCount() || State() == dsInsert) return 0;
  return StoreBookmark(p);
}

// An unknown or zero bookmark leaves the cursor at the first position with Bof set, and Eof set
// too if the view is empty.
void TClientDataSet::ReturnToRow(TBookmark bookmark) {
  const int p = bookmark ? StoreFind(bookmark) : -1;
  ResetCursor(p >= 0 ? p : 0);
  if (p < 0) SetBofEof(true, StoreCount() == 0);
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------
// Matching and ordering on packed rows

namespace {

// Null sorts before any value and equals another null. Nested columns always compare equal, and
// Booleans compare as 0 and 1.
int CompareCols(const TClientDataSet::Layout& L, const uint8_t* a, const uint8_t* b, size_t c, bool ci) {
  const bool na = L.IsNull(a, c), nb = L.IsNull(b, c);
  if (na || nb) return na == nb ? 0 : na ? -1 : 1;
  const auto& col = L.cols[c];
  switch (col.kind) {
    case Kind::Text: {
      const std::string_view x = L.Text(a, c), y = L.Text(b, c);
      // Case-insensitive only when the key part asks for it; otherwise bytes are compared.
      if (ci) return CompareText(x, y);
      const int r = x.compare(y);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case Kind::Int: {
      const int32_t x = Load<int32_t>(L.Slot(a, c)), y = Load<int32_t>(L.Slot(b, c));
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case Kind::Large: case Kind::Cur: {
      const int64_t x = Load<int64_t>(L.Slot(a, c)), y = Load<int64_t>(L.Slot(b, c));
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case Kind::Dbl: case Kind::Date: {
      const double x = Load<double>(L.Slot(a, c)), y = Load<double>(L.Slot(b, c));
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case Kind::Bool: return static_cast<int>(*L.Slot(a, c)) - static_cast<int>(*L.Slot(b, c));
    case Kind::Nested: return 0;
  }
  return 0;
}

// One key field of an index: its column, its direction and its case rule.
struct KeyPart {
  size_t col;
  bool desc, ci;
};

}  // namespace

// A search prepared once for many rows: the column and the wanted text of
// each field are worked out before the rows are compared.
struct TClientDataSet::RowMatcher {
  struct Part {
    int col;  // -1: the field has no column (never matches)
    const TField* field;
    const Variant* wanted;
    bool wantNull, text;
    bool textReady;  // false: the wanted value does not read as text; tried per row
    std::string wantedText;
  };
  const Layout& L;
  const std::vector<Variant>& nested;
  std::vector<Part> parts;
  bool ci, partial;
  TLocateOptions options;

  // Maps each field to its column through its buffer index. For text columns the wanted value is
  // converted once; if the conversion raises, textReady stays false and the conversion is tried
  // again in each Matches call.
  RowMatcher(const Layout& layout, const std::vector<Variant>& pool, const std::vector<TField*>& fields,
             const std::vector<Variant>& values, TLocateOptions opts)
      : L(layout), nested(pool), ci(opts.Contains(loCaseInsensitive)), partial(opts.Contains(loPartialKey)),
        options(opts) {
    parts.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const int b = fields[i]->BufferIndex();
      Part part{b >= 0 && b < static_cast<int>(L.colOfBuffer.size()) ? L.colOfBuffer[b] : -1, fields[i],
                &values[i], values[i].IsNull() || values[i].IsEmpty(), false, false, {}};
      if (part.col >= 0 && !part.wantNull && L.cols[part.col].kind == Kind::Text) {
        part.text = true;
        try {
          part.wantedText = WantedText(values[i]);
          part.textReady = true;
        } catch (const Exception&) {
        }
      }
      parts.push_back(std::move(part));
    }
  }

  // Non-text values are converted the same way as values stored in text columns.
  static std::string WantedText(const Variant& v) { return v.IsText() ? v.AsString() : VarToStr(v); }

  // Every part must match. A null wanted value matches only a null column, and a field without a
  // column never matches.
  bool Matches(const uint8_t* row) const {
    for (const Part& p : parts) {
      if (p.col < 0) return false;
      if (p.wantNull) {
        if (!L.IsNull(row, p.col)) return false;
        continue;
      }
      if (L.IsNull(row, p.col)) return false;
      if (p.text) {
        const std::string_view s = L.Text(row, p.col);
        const std::string fallback = p.textReady ? std::string() : WantedText(*p.wanted);
        const std::string& wanted = p.textReady ? p.wantedText : fallback;
        bool ok;
        // With loPartialKey the stored text must start with the wanted one; for example "Sm"
        // matches "Smith".
        if (partial)
          ok = ci ? StartsText(wanted, s) : s.substr(0, wanted.size()) == wanted;
        else
          ok = ci ? SameText(s, wanted) : s == wanted;
        if (!ok) return false;
      } else if (!ValueMatches(p.field, DecodeValue(L, nested, row, p.col), *p.wanted, options)) {
        return false;
      }
    }
    return true;
  }
};

// Builds a new matcher for each call; use StoreFindMatch to scan many rows.
bool TClientDataSet::StoreMatches(int pos, const std::vector<TField*>& fields, const std::vector<Variant>& values,
                                  TLocateOptions options) const {
  return RowMatcher(*layout_, store_->nested, fields, values, options).Matches(store_->rows[store_->view[pos]]);
}

// Scans in view order and returns the first matching position, or -1.
int TClientDataSet::StoreFindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                                   TLocateOptions options) const {
  const RowMatcher m(*layout_, store_->nested, fields, values, options);
  const Store& S = *store_;
  for (size_t p = 0; p < S.view.size(); ++p)
    if (m.Matches(S.rows[S.view[p]])) return static_cast<int>(p);
  return -1;
}

namespace {

// Names are separated by semicolons, trimmed, and blank ones skipped. A field without a stored
// column raises. A name marked descending or case-insensitive in its list, or covered by the
// all-fields flag, gets that rule.
std::vector<KeyPart> KeyParts(const TClientDataSet& ds, const TClientDataSet::Layout& L, const std::string& fields,
                              const std::string& desc, const std::string& ci, bool allDesc, bool allCi) {
  std::vector<KeyPart> parts;
  auto inList = [](const std::string& list, const std::string& name) {
    for (const std::string& p : SplitString(list, ';'))
      if (SameText(Trim(p), name)) return true;
    return false;
  };
  for (const std::string& raw : SplitString(fields, ';')) {
    const std::string name = Trim(raw);
    if (name.empty()) continue;
    TField* f = ds.FieldByName(name);
    const int b = f->BufferIndex();
    const int c = b >= 0 && b < static_cast<int>(L.colOfBuffer.size()) ? L.colOfBuffer[b] : -1;
    if (c < 0) throw EDatabaseError(ds.Prefix() + "Field '" + name + "' cannot be used in an index");
    parts.push_back({static_cast<size_t>(c), allDesc || inList(desc, name), allCi || inList(ci, name)});
  }
  return parts;
}

}  // namespace

// Returns null when no order is set. The comparator holds references to the layout and the rows
// vector, so it reads the rows as they are at the moment of each comparison.
std::function<bool(uint32_t, uint32_t)> TClientDataSet::IndexLess() const {
  if (indexFieldNames_.empty() && indexName_.empty()) return nullptr;
  const Layout& L = *layout_;
  std::vector<KeyPart> parts;
  if (!indexFieldNames_.empty()) {
    parts = KeyParts(*this, L, indexFieldNames_, "", "", false, false);
  } else {
    // Find is reached through a const_cast because this method is const.
    const TIndexDef* def = const_cast<TIndexDefs&>(indexDefs_).Find(indexName_);
    if (!def) throw EDatabaseError(Prefix() + "Index '" + indexName_ + "' not found");
    parts = KeyParts(*this, L, def->Fields, def->DescFields, def->CaseInsFields,
                     def->Options.Contains(ixDescending), def->Options.Contains(ixCaseInsensitive));
  }
  const auto* rows = &store_->rows;
  // Equal keys keep the order the rows arrived in, so the order is total.
  return [&L, rows, parts](uint32_t x, uint32_t y) {
    for (const KeyPart& k : parts) {
      int r = CompareCols(L, (*rows)[x], (*rows)[y], k.col, k.ci);
      if (k.desc) r = -r;
      if (r != 0) return r < 0;
    }
    // Example: two rows with equal keys, numbers 3 and 7, order as 3 before 7.
    return x < y;
  };
}

void TClientDataSet::SortView() {
  if (auto less = IndexLess()) std::sort(store_->view.begin(), store_->view.end(), less);
}

// Binary search needs the view sorted by the same comparator; without an index the row goes to the
// end.
int TClientDataSet::PlaceRow(uint32_t row) {
  auto& view = store_->view;
  auto less = IndexLess();
  auto it = less ? std::lower_bound(view.begin(), view.end(), row, less) : view.end();
  return static_cast<int>(view.insert(it, row) - view.begin());
}

// Returns -1 for unknown or gone rows. With an index, the row is found by binary search on its
// current key.
int TClientDataSet::PosOfRow(uint32_t row) const {
  const auto& view = store_->view;
  if (row >= store_->rows.size() || !store_->rows[row]) return -1;
  if (auto less = IndexLess()) {
    auto it = std::lower_bound(view.begin(), view.end(), row, less);
    return it != view.end() && *it == row ? static_cast<int>(it - view.begin()) : -1;
  }
  // Without an index the order only changes where rows are inserted or
  // removed, so the position last seen is usually still right.
  std::vector<int32_t>& posOf = store_->posOf;
  // The hint counts only if the view really holds this row at that position.
  auto seen = [&]() {
    const int32_t p = row < posOf.size() ? posOf[row] : -1;
    return p >= 0 && static_cast<size_t>(p) < view.size() && view[p] == row ? p : -1;
  };
  int p = seen();
  // On a miss the whole map is rebuilt from the view in one pass, so later lookups hit.
  if (p < 0) {
    posOf.assign(store_->rows.size(), -1);
    for (size_t i = 0; i < view.size(); ++i) posOf[view[i]] = static_cast<int32_t>(i);
    p = seen();
  }
  return p;
}

// Lists the present rows in row-number order, keeps those that match the master, then sorts. The
// first index fields pair with the master fields by position; with an inactive or empty master the
// view stays empty.
void TClientDataSet::RebuildView() {
  Store& S = *store_;
  S.view.clear();
  std::vector<TField*> masterKeys;
  std::vector<Variant> masterValues;
  bool filter = false;
  if (masterSource_ && !masterFields_.empty()) {
    filter = true;
    TDataSet* master = masterSource_->DataSet();
    if (!master || !master->Active() || master->IsEmpty()) return;
    std::vector<TField*> mf;
    for (const std::string& n : SplitString(masterFields_, ';'))
      if (!Trim(n).empty()) mf.push_back(master->FieldByName(Trim(n)));
    std::vector<TField*> detail;
    for (const std::string& n : SplitString(indexFieldNames_, ';'))
      if (!Trim(n).empty()) detail.push_back(FieldByName(Trim(n)));
    // Each master field needs a detail field at the same index position.
    if (detail.size() < mf.size())
      throw EDatabaseError(Prefix() + "The master fields need as many index fields");
    for (size_t i = 0; i < mf.size(); ++i) {
      masterKeys.push_back(detail[i]);
      masterValues.push_back(mf[i]->Value());
    }
  }
  // With no parts the matcher is not consulted, since `filter` is false.
  const RowMatcher master(*layout_, S.nested, masterKeys, masterValues, {});
  for (uint32_t r = 0; r < S.rows.size(); ++r)
    if (S.rows[r] && (!filter || master.Matches(S.rows[r]))) S.view.push_back(r);
  SortView();
}

// Setting field names clears the index name. If rebuilding raises, for instance on a field that
// cannot be indexed, both old settings and the old view come back before the error is passed on.
void TClientDataSet::SetIndexFieldNames(const std::string& value) {
  const std::string old = indexFieldNames_, oldName = indexName_;
  indexFieldNames_ = value;
  indexName_.clear();
  if (!Active()) return;
  CheckBrowseMode();
  const TBookmark bm = CurrentRowBookmark();
  try {
    RebuildView();
  } catch (...) {
    indexFieldNames_ = old;
    indexName_ = oldName;
    RebuildView();
    throw;
  }
  ReturnToRow(bm);
}

// The name is checked only while the dataset is open; setting it clears the field-name order.
void TClientDataSet::SetIndexName(const std::string& value) {
  if (Active() && !value.empty() && !indexDefs_.Find(value))
    throw EDatabaseError(Prefix() + "Index '" + value + "' not found");
  const std::string oldFields = indexFieldNames_;
  indexName_ = value;
  indexFieldNames_.clear();
  if (!Active()) return;
  CheckBrowseMode();
  const TBookmark bm = CurrentRowBookmark();
  RebuildView();
  ReturnToRow(bm);
}

// Creates the link even while closed; UpdateMasterLink does nothing until the dataset is open and
// browsing.
void TClientDataSet::SetMasterSource(TDataSource* value) {
  if (value == masterSource_) return;
  if (masterSource_) masterSource_->RemoveFreeNotification(this);
  masterSource_ = value;
  if (value) value->FreeNotification(this);
  if (!masterLink_) masterLink_ = std::make_unique<MasterLink>(this);
  masterLink_->SetDataSource(value);
  UpdateMasterLink();
}

void TClientDataSet::SetMasterFields(const std::string& value) {
  masterFields_ = value;
  UpdateMasterLink();
}

// Pairs master fields with the leading index fields, as RebuildView does, so a new row passes the
// detail filter. Master fields beyond the index fields are ignored.
void TClientDataSet::InitNewRecord() {
  // A new detail row belongs to the master's current row.
  if (!masterSource_ || masterFields_.empty()) return;
  TDataSet* master = masterSource_->DataSet();
  if (!master || !master->Active() || master->IsEmpty()) return;
  std::vector<std::string> detail;
  for (const std::string& n : SplitString(indexFieldNames_, ';'))
    if (!Trim(n).empty()) detail.push_back(Trim(n));
  size_t i = 0;
  for (const std::string& n : SplitString(masterFields_, ';')) {
    if (Trim(n).empty()) continue;
    if (i >= detail.size()) break;
    TField* f = FieldByName(detail[i++]);
    buffer_[f->BufferIndex()] = master->FieldByName(Trim(n))->Value();
  }
}

// Re-filters only in browse state, so a record being edited is not disturbed; the cursor moves to
// the first row.
void TClientDataSet::UpdateMasterLink() {
  if (!Active() || State() != dsBrowse) return;
  RebuildView();
  ResetCursor(0);
  SetBofEof(true, StoreCount() == 0);
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------
// Change log

// Row arrays are made from a finished list of values: an array written
// element by element is copied whole whenever it is copied later.
Variant TClientDataSet::RowValues(const uint8_t* data) const {
  // The array follows packet column order; internal-calculated columns are left out.
  const Layout& L = *layout_;
  std::vector<Variant> values(L.meta.size());
  for (size_t c = 0; c < L.cols.size(); ++c)
    if (L.cols[c].packetIndex >= 0) values[L.cols[c].packetIndex] = DecodeValue(L, store_->nested, data, c);
  return Variant::ArrayOf(values);
}

// Replaces a row's packet values without touching the log. Internal-calculated values are kept
// from the old row, or stay null when the row is gone.
void TClientDataSet::SetRowFromValues(uint32_t row, const Variant& values) {
  Layout& L = *layout_;
  Store& S = *store_;
  if (!values.IsArray() || values.HighBound() - values.LowBound() + 1 != static_cast<int>(L.meta.size()))
    throw EDataPacketError(Prefix() + "Row values do not match the dataset's fields");
  const uint8_t* old = S.rows[row];
  std::vector<Variant> keep(L.cols.size());
  for (size_t c = 0; c < L.cols.size(); ++c) {
    if (L.cols[c].packetIndex >= 0) {
      keep[c] = values.At(values.LowBound() + L.cols[c].packetIndex);
      CheckPacketValue(L.meta[L.cols[c].packetIndex], L.cols[c].kind, keep[c]);
    } else if (old) {
      keep[c] = DecodeValue(L, S.nested, old, c);
    }
  }
  uint8_t* data = EncodeRow(L, S.nested, [&](size_t c) -> const Variant& { return keep[c]; }, S.bytes);
  S.Free(S.rows[row]);
  S.rows[row] = data;
}

// Changes are sent in the order first made: seq is fixed when an entry is created, so a row edited
// and then deleted keeps its place. Row ids use bookmark numbering, so server errors map back to
// rows.
Variant TClientDataSet::Delta() const {
  const Layout& L = *layout_;
  const Store& S = *store_;
  TDelta delta;
  delta.Fields = L.meta;
  std::vector<std::pair<uint64_t, uint32_t>> order;
  for (const auto& [row, c] : S.log) order.emplace_back(c.seq, row);
  std::sort(order.begin(), order.end());
  delta.Changes.reserve(order.size());
  for (const auto& [seq, row] : order) {
    const Store::Change& c = S.log.at(row);
    TDeltaChange d;
    d.RowId = idBase_ + row + 1;
    d.Kind = c.kind;
    // Inserts have no old values, and deletes have no new values.
    if (c.original) d.OldValues = RowValues(c.original);
    if (c.kind == ukInsert) {
      d.NewValues = RowValues(S.rows[row]);
    } else if (c.kind == ukModify) {
      // Only the changed columns carry a value; the others stay Empty.
      const uint8_t* cur = S.rows[row];
      std::vector<Variant> changed(L.meta.size());
      for (size_t col = 0; col < L.cols.size(); ++col) {
        const int pi = L.cols[col].packetIndex;
        if (pi < 0) continue;
        bool same;
        // Every encode adds a new pool entry, so a nested value written again counts as changed
        // even when it is equal.
        if (L.cols[col].kind == Kind::Nested)  // nested rows: the same stored value or both null
          same = L.IsNull(cur, col) == L.IsNull(c.original, col) &&
                 (L.IsNull(cur, col) || Load<uint32_t>(L.Slot(cur, col)) == Load<uint32_t>(L.Slot(c.original, col)));
        else
          same = CompareCols(L, cur, c.original, col, false) == 0;
        if (!same) changed[pi] = DecodeValue(L, S.nested, cur, col);
      }
      d.NewValues = Variant::ArrayOf(changed);
    }
    delta.Changes.push_back(std::move(d));
  }
  return EncodeDelta(delta);
}

// Copies the entry before erasing it. An insert frees the row, a modify restores the original, and
// a delete puts the original back at the end of the view, where the caller's rebuild or resort
// places it.
void TClientDataSet::CancelChange(uint32_t row, bool updateView) {
  Store& S = *store_;
  auto it = S.log.find(row);
  if (it == S.log.end()) return;
  Store::Change c = it->second;
  S.log.erase(it);
  switch (c.kind) {
    case ukInsert:
      S.Free(S.rows[row]);
      S.status[row] = usDeleted;
      if (updateView) S.view.erase(std::remove(S.view.begin(), S.view.end(), row), S.view.end());
      break;
    case ukModify:
      S.Free(S.rows[row]);
      S.rows[row] = c.original;
      S.status[row] = usUnmodified;
      break;
    case ukDelete:
      S.rows[row] = c.original;
      S.status[row] = usUnmodified;
      if (updateView) S.view.push_back(row);
      break;
  }
}

// Row numbers are collected first, since CancelChange erases from the log; the view is rebuilt
// once at the end.
void TClientDataSet::CancelUpdates() {
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) Cancel();
  const TBookmark bm = CurrentRowBookmark();
  std::vector<uint32_t> rows;
  for (const auto& [row, c] : store_->log) rows.push_back(row);
  for (uint32_t r : rows) CancelChange(r, false);
  RebuildView();
  ReturnToRow(bm);
}

// A cursor on no row, or on a row being inserted, leaves nothing to revert.
void TClientDataSet::RevertRecord() {
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) Cancel();
  const TBookmark bm = CurrentRowBookmark();
  if (bm == 0) return;
  CancelChange(static_cast<uint32_t>(bm - idBase_ - 1));
  RebuildView();
  ReturnToRow(bm);
}

// The current rows become the new baseline. Deleted rows stay gone, and their originals are freed.
void TClientDataSet::MergeChangeLog() {
  CheckActive();
  CheckBrowseMode();
  Store& S = *store_;
  for (auto& [row, c] : S.log) {
    S.Free(c.original);
    if (S.status[row] != usDeleted) S.status[row] = usUnmodified;
  }
  S.log.clear();
}

TUpdateStatus TClientDataSet::UpdateStatus() const {
  if (State() == dsInsert) return usInserted;
  const TBookmark bm = CurrentRowBookmark();
  if (bm == 0) return usUnmodified;
  return static_cast<TUpdateStatus>(store_->status[bm - idBase_ - 1]);
}

// The rows sent are listed before the call. If the server commits, failed rows keep their entries,
// the values it refreshed overwrite the other present rows, and all other sent entries are
// dropped. If it does not commit, the log is untouched; Reconcile runs either way.
int TClientDataSet::ApplyUpdates(int maxErrors) {
  CheckActive();
  CheckBrowseMode();
  Store& S = *store_;
  if (S.log.empty()) return 0;
  std::vector<uint32_t> sent;
  for (const auto& [row, c] : S.log) sent.push_back(row);
  const TBookmark bm = CurrentRowBookmark();
  const Variant answer = Server().ApplyUpdates(providerName_, Delta(), maxErrors);
  const TApplyResult result = DecodeApplyResult(answer);
  if (result.Committed) {
    std::unordered_map<uint32_t, bool> failed;
    // Error row ids are mapped back to row numbers as in StoreFind.
    for (const TApplyError& e : result.Errors) failed[static_cast<uint32_t>(e.RowId - idBase_ - 1)] = true;
    for (const auto& [id, values] : result.Refreshed) {
      const TRowId r = id - idBase_ - 1;
      if (r >= 0 && r < static_cast<TRowId>(S.rows.size()) && S.rows[r] && !failed.count(static_cast<uint32_t>(r)))
        SetRowFromValues(static_cast<uint32_t>(r), values);
    }
    for (uint32_t row : sent) {
      if (failed.count(row)) continue;
      auto it = S.log.find(row);
      if (it == S.log.end()) continue;
      S.Free(it->second.original);
      if (S.status[row] != usDeleted) S.status[row] = usUnmodified;
      S.log.erase(it);
    }
  }
  if (!result.Refreshed.empty()) RebuildView();
  Reconcile(result, bm);
  return result.ErrorCount;
}

// Each error records its code on the log entry and, until an abort, is passed to the handler with
// the cursor on its row. An exception still restores the view and cursor before it is passed on.
void TClientDataSet::Reconcile(const TApplyResult& result, TBookmark bm) {
  Store& S = *store_;
  Layout& L = *layout_;
  bool aborted = false;
  bool reorder = false;
  try {
    for (const TApplyError& e : result.Errors) {
      const TRowId r = e.RowId - idBase_ - 1;
      if (r < 0 || r >= static_cast<TRowId>(S.rows.size())) continue;
      const uint32_t row = static_cast<uint32_t>(r);
      auto it = S.log.find(row);
      if (it == S.log.end()) continue;
      const int previous = it->second.lastError;
      it->second.lastError = e.ErrorCode;
      // After raAbort the remaining errors only record their codes.
      if (aborted) continue;
      const TUpdateKind kind = it->second.kind;
      TReconcileAction action = raSkip;
      if (OnReconcileError) {
        EReconcileError err(e.Message, e.Context, e.ErrorCode, previous);
        const int p = StoreFind(e.RowId);
        if (p >= 0) {
          SetCurrentPos(p);
          LoadCurrent();
        }
        OnReconcileError(this, err, kind, action);
        // The handler can change the log, so the entry is looked up again.
        it = S.log.find(row);
        if (it == S.log.end()) continue;
      }
      switch (action) {
        case raSkip: case raCorrect: break;
        case raAbort: aborted = true; break;
        case raMerge:
          // Merge needs a current row with exactly one value per packet column.
          if (e.CurrentValues.IsArray() && e.CurrentValues.HighBound() - e.CurrentValues.LowBound() + 1 ==
                                               static_cast<int>(L.meta.size())) {
            // The server's row becomes the original; the user's row stays.
            const TUpdateKind k = it->second.kind;
            std::vector<Variant> vals(L.cols.size());
            for (size_t c = 0; c < L.cols.size(); ++c)
              if (L.cols[c].packetIndex >= 0)
                vals[c] = e.CurrentValues.At(e.CurrentValues.LowBound() + L.cols[c].packetIndex);
            // Internal-calculated columns of the new original are null.
            uint8_t* original =
                EncodeRow(L, S.nested, [&](size_t c) -> const Variant& { return vals[c]; }, S.bytes);
            S.Free(it->second.original);
            it->second.original = original;
            if (k == ukInsert) {
              it->second.kind = ukModify;
              S.status[row] = usModified;
            }
          }
          break;
        case raCancel:
          CancelChange(row);
          reorder = true;
          break;
        // Refresh first undoes the change; a modified or deleted row then takes the server's
        // values, or is dropped when none were sent. An inserted row simply disappears.
        case raRefresh: {
          const TUpdateKind k = it->second.kind;
          CancelChange(row);
          reorder = true;
          if (k != ukInsert) {
            if (e.CurrentValues.IsArray()) {
              SetRowFromValues(row, e.CurrentValues);
            } else {
              S.Free(S.rows[row]);
              S.status[row] = usDeleted;
            }
          }
          break;
        }
      }
    }
  } catch (...) {
    if (reorder) RebuildView();
    ReturnToRow(bm);
    throw;
  }
  if (reorder) RebuildView();
  ReturnToRow(bm);
}

// ---------------------------------------------------------------------------
// Local data

Variant TClientDataSet::Data() const {
  // Encodes the visible rows in their current order; deleted rows, rows outside the master filter
  // and the change log are left out.
  if (!Active()) return Variant();
  const Store& S = *store_;
  Variant rows = Variant::CreateArray(0, static_cast<int>(S.view.size()) - 1);
  for (size_t i = 0; i < S.view.size(); ++i) rows.At(static_cast<int>(i)) = RowValues(S.rows[S.view[i]]);
  return EncodeDataPacket(layout_->meta, rows, false);
}

// Decoding first means a bad packet raises while the old data is still open. The pending packet is
// cleared whether opening works or not.
void TClientDataSet::SetData(const Variant& packet) {
  DecodeDataPacket(packet);  // refuse a bad packet before closing
  Close();
  pendingData_ = packet;
  try {
    Open();
  } catch (...) {
    pendingData_ = Variant();
    throw;
  }
  pendingData_ = Variant();
}

// Opens an empty store shaped by the declared fields; the flag is cleared on both paths.
void TClientDataSet::CreateDataSet() {
  if (FieldCount() == 0) throw EDatabaseError(Prefix() + "No fields defined; cannot create dataset");
  Close();
  createEmpty_ = true;
  try {
    Open();
  } catch (...) {
    createEmpty_ = false;
    throw;
  }
  createEmpty_ = false;
}

// Drops rows and log alike, so nothing is logged as deleted.
void TClientDataSet::EmptyDataSet() {
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) Cancel();
  store_->Clear();
  ResetCursor(0);
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------
// Nested datasets

void TClientDataSet::MasterRecordChanged() {
  // Reloads the rows from the parent's field and discards any local log.
  if (!Active() || !DataSetField()) return;
  if (State() == dsEdit || State() == dsInsert) Cancel();
  TDataPacket packet;
  packet.Fields = layout_->meta;
  packet.Rows = DataSetField()->Value();
  store_->Clear();
  if (packet.Rows.IsArray()) AppendRows(packet);
  RebuildView();
  ResetCursor(0);
  SetBofEof(true, StoreCount() == 0);
  DataEvent(deDataSetChange);
}

// Writes every visible row back into the parent's field, putting a browsing parent into edit. The
// local log is then cleared, because the parent's row now carries the changes.
void TClientDataSet::RecordPosted() {
  TDataSetField* field = DataSetField();
  if (!field || !field->DataSet()) return;
  TDataSet* master = field->DataSet();
  const Store& S = *store_;
  Variant rows = Variant::CreateArray(0, static_cast<int>(S.view.size()) - 1);
  for (size_t i = 0; i < S.view.size(); ++i) rows.At(static_cast<int>(i)) = RowValues(S.rows[S.view[i]]);
  if (master->State() == dsBrowse) master->Edit();
  master->SetFieldValue(field, rows);
  // The master's row now carries these rows: its change log holds them.
  for (auto& [row, c] : store_->log) {
    store_->Free(c.original);
    if (store_->status[row] != usDeleted) store_->status[row] = usUnmodified;
  }
  store_->log.clear();
}

// ---------------------------------------------------------------------------

PMV21_PUBLISHED(TCustomRemoteServer) {}

// Registers the published properties; ChangeCount is given without a setter.
PMV21_PUBLISHED(TClientDataSet) {
  b.Property("ProviderName", &TClientDataSet::ProviderName, &TClientDataSet::SetProviderName);
  b.Property("RemoteServer", &TClientDataSet::RemoteServer, &TClientDataSet::SetRemoteServer);
  b.Property("PacketRecords", &TClientDataSet::PacketRecords, &TClientDataSet::SetPacketRecords);
  b.Property("FetchOnDemand", &TClientDataSet::FetchOnDemand);
  b.Property("IndexFieldNames", &TClientDataSet::IndexFieldNames, &TClientDataSet::SetIndexFieldNames);
  b.Property("IndexName", &TClientDataSet::IndexName, &TClientDataSet::SetIndexName);
  b.Property("MasterSource", &TClientDataSet::MasterSource, &TClientDataSet::SetMasterSource);
  b.Property("MasterFields", &TClientDataSet::MasterFields, &TClientDataSet::SetMasterFields);
  b.Property("ChangeCount", &TClientDataSet::ChangeCount);
  b.Event("OnReconcileError", &TClientDataSet::OnReconcileError);
}
