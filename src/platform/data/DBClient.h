#pragma once
// The client dataset: rows fetched from a provider of an application server
// in packets, kept in memory, changed locally with a change log, and sent
// back as a delta (formats in DataPacket.h).
//
// Fetching: Open asks the provider for the first PacketRecords rows
// (-1: all). Navigation never fetches by itself, whatever FetchOnDemand
// says: GetNextPacket fetches the next packet explicitly and appends it
// without moving the cursor; MorePackets tells whether the provider has
// more. FetchAll fetches until none is left, in packets that grow from
// PacketRecords rows (fewer round trips for a large result).
//
// The change log is keyed by each row's identity (TRowId), not by its
// position: every changed row keeps the values it was read with until it is
// applied, cancelled or merged. ApplyUpdates sends the delta; rows the
// server applied leave the log, rows it refused stay in it with what the
// user typed, and OnReconcileError decides per refused row what happens.
//
// Rows are stored packed (one allocation per row holding a null map, fixed
// slots for numbers and the bytes of texts), so that a large result costs
// little more than its raw values.

#include <functional>
#include <memory>

#include "platform/data/DB.h"

class TClientDataSet;

// The error of one row refused by the server while applying.
class EReconcileError : public EDatabaseError {
 public:
  EReconcileError(std::string message, std::string context, int errorCode, int previousError)
      : EDatabaseError(std::move(message)),
        context_(std::move(context)),
        errorCode_(errorCode),
        previousError_(previousError) {}
  const char* ClassName() const override { return "EReconcileError"; }
  const std::string& Context() const { return context_; }
  int ErrorCode() const { return errorCode_; }
  // The error code of the same row's previous failed apply (0 the first time).
  int PreviousError() const { return previousError_; }

 private:
  std::string context_;
  int errorCode_;
  int previousError_;
};

// What happens to a refused row:
//   raSkip     it stays in the change log as the user left it (the default)
//   raAbort    as raSkip, and no further row is reconciled (they stay too)
//   raMerge    the server's current values become the row's original values
//              and the user's changes stay on top: a later apply can succeed
//   raCorrect  it stays in the log with the values the handler gave the
//              record (the cursor is on the row while the handler runs)
//   raCancel   the row's changes are undone (its original values come back)
//   raRefresh  the row's changes are undone and it takes the server's
//              current values (it disappears when the server has none)
PMV21_ENUM(TReconcileAction, raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh);
PMV21_EVENT(TReconcileErrorEvent, void(TClientDataSet* DataSet, EReconcileError& E,
                                       TUpdateKind UpdateKind, TReconcileAction& Action));

// The connection to an application server: it holds the server object
// (an automation object) whose providers the client datasets use. A
// connection class (a socket connection) derives from it and overrides
// AppServer; the providers are reached through ProviderServerOf (directly
// when the object implements IProviderServer, else by member names).
class TCustomRemoteServer : public TComponent {
  PMV21_CLASS(TCustomRemoteServer, TComponent)
 public:
  explicit TCustomRemoteServer(TComponent* owner);
  // The application server object (Empty when not connected).
  virtual Variant AppServer() const { return appServer_; }
  virtual void SetAppServer(const Variant& server);
  virtual bool Connected() const;
  // A provider server given directly (tests, in-process servers); it wins
  // over AppServer until SetAppServer is called.
  void SetProviderServer(std::shared_ptr<IProviderServer> server);
  // The providers' interface; EDatabaseError when there is no server.
  IProviderServer& ProviderServer();

 private:
  Variant appServer_;
  std::shared_ptr<IProviderServer> direct_;
  AutomationPtr cachedObject_;
  std::shared_ptr<IProviderServer> cachedProvider_;
};

class TClientDataSet : public TDataSet {
  PMV21_CLASS(TClientDataSet, TDataSet)
 public:
  explicit TClientDataSet(TComponent* owner);
  ~TClientDataSet() override;

  // The provider.
  const std::string& ProviderName() const { return providerName_; }
  void SetProviderName(const std::string& value);
  TCustomRemoteServer* RemoteServer() const { return remoteServer_; }
  void SetRemoteServer(TCustomRemoteServer* value);
  // Sends the provider its query parameters (see DataPacket.h) and answers
  // its answer; the next Open runs the query with them.
  Variant DataRequest(const Variant& data);

  // Fetching.
  int PacketRecords() const { return packetRecords_; }
  void SetPacketRecords(int value);  // -1 all, 0 metadata only, > 0 rows per packet
  bool FetchOnDemand = true;         // kept for settings; navigation never fetches
  // Fetches and appends the next packet; answers the number of rows added.
  int GetNextPacket();
  void FetchAll();
  bool MorePackets() const { return more_; }

  // A dataset of its own: the data as a data packet (Data; setting it opens
  // the dataset on that packet), an empty dataset from the persistent fields
  // (CreateDataSet). EmptyDataSet drops every row and the change log.
  Variant Data() const;
  void SetData(const Variant& packet);
  void CreateDataSet();
  void EmptyDataSet();

  // The change log.
  int ChangeCount() const;
  Variant Delta() const;
  // Applies the change log; answers the number of refused rows.
  int ApplyUpdates(int maxErrors);
  void CancelUpdates();
  void MergeChangeLog();
  void RevertRecord();
  TUpdateStatus UpdateStatus() const;

  TReconcileErrorEvent OnReconcileError;

  // Indexes.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& value);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& value);
  TIndexDefs& IndexDefs() { return indexDefs_; }

  // Master link: only the rows whose first IndexFieldNames fields equal the
  // values of MasterFields ("A;B") in the master's current record are shown;
  // new rows take those values.
  TDataSource* MasterSource() const { return masterSource_; }
  void SetMasterSource(TDataSource* value);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& value);

  // Memory held by the rows, change log and order, in bytes (for measuring).
  size_t StoreBytes() const;

 protected:
  int StoreCount() const override;
  void StoreRead(int pos, std::vector<Variant>& buffer) const override;
  int StoreWrite(int pos, int insertBefore, const std::vector<Variant>& buffer) override;
  void StoreDelete(int pos) override;
  TBookmark StoreBookmark(int pos) const override;
  int StoreFind(TBookmark bookmark) const override;
  bool StoreMatches(int pos, const std::vector<TField*>& fields, const std::vector<Variant>& values,
                    TLocateOptions options) const override;
  int StoreFindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                     TLocateOptions options) const override;
  void InternalOpen() override;
  void InternalClose() override;
  void OpenCursor() override;
  void RecordPosted() override;
  void InitNewRecord() override;
  void MasterRecordChanged() override;
  void Notification(TComponent* component, TOperation operation) override;

 public:
  // Internal: the packed row layout and the row store.
  struct Layout;
  struct Store;

 private:
  class MasterLink;
  struct RowMatcher;

  IProviderServer& Server();
  void OpenFromPacket(const TDataPacket& packet);
  void AppendRows(const TDataPacket& packet);
  void RebuildView();
  void SortView();
  std::function<bool(uint32_t, uint32_t)> IndexLess() const;  // empty without an index
  int FetchPacket(int count);  // GetNextPacket of count rows (-1: all)
  int PlaceRow(uint32_t row);                                  // inserts in order; its position
  int PosOfRow(uint32_t row) const;                            // -1 when not shown
  TBookmark CurrentRowBookmark() const;
  void ReturnToRow(TBookmark bookmark);
  // Undoes a row's change; updateView false leaves the order to a
  // RebuildView that follows.
  void CancelChange(uint32_t row, bool updateView = true);
  void Reconcile(const TApplyResult& result, TBookmark returnTo);
  Variant RowValues(const uint8_t* data) const;
  void SetRowFromValues(uint32_t row, const Variant& values);
  void UpdateMasterLink();

  std::string providerName_;
  TCustomRemoteServer* remoteServer_ = nullptr;
  int packetRecords_ = -1;
  bool more_ = false;
  std::string indexFieldNames_, indexName_;
  TIndexDefs indexDefs_;
  TDataSource* masterSource_ = nullptr;
  std::string masterFields_;
  std::unique_ptr<MasterLink> masterLink_;
  Variant pendingData_;  // data given by SetData while closed
  bool createEmpty_ = false;

  std::unique_ptr<Layout> layout_;
  std::unique_ptr<Store> store_;
  TRowId idBase_ = 0;
  bool defaultFields_ = false;
};
