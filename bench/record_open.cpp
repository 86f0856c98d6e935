// The record data module over a 1,000,000-row CSTME in SQLite, in process:
//   build/bin/bench_record_open
// BM_RequestAndOpen: a condition and the key order up to the first packet
// shown, beside BM_FirstRowsStraightFromSqlite, the raw statement that
// returns the same first 40 rows. BM_PageWithHandlers / BM_PageWithoutHandlers:
// walking 100,000 records packet by packet, reading the display text of a
// money and a quantity field, with and without the get-text handlers.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "BigDatabase.h"
#include "appserver/ServerObjects.h"
#include "appserver/SqlText.h"
#include "framework/BaseCD.h"
#include "framework/KnlBase.h"
#include "platform/sys/CodePages.h"
#include "server/Brokers.h"

using namespace appserver;

namespace {

constexpr const char* kCondition = "CSTME.ME001 >= 'B020000'";
constexpr const char* kOrder = "CSTME.ME001,CSTME.ME002";

class TBenchDm : public TdmBase {
 public:
  explicit TBenchDm(TComponent* owner) : TdmBase(owner) { cdsMain()->SetProviderName("pvdMain"); }
  using TdmBase::SetServerObject;
};

// A record data module connected to an in-process server over the big database.
struct TConnected {
  TConnected() {
    auto object = std::make_shared<TAppServerObject>(bench::BigDatabase());
    server = Variant(AutomationPtr(object));
    OleCall(server, "Connect", {Variant::ArrayOf({kProgramId, kDemoUserFull, kDemoCompany, "DEMO", true, true})});
    broker = new TBrokers(&owner);
    broker->SetSysParam("SYS003", "RMB");
    broker->SetSysParam("sys068", "3");
    dm = new TBenchDm(&owner);
    dm->SetBroker(broker);
    dm->MIDAS()->SetAppServer(server);
    dm->SetServerObject(server);
    dm->cdsMain()->SetPacketRecords(40);
  }
  ~TConnected() { owner.DestroyComponents(); }
  TComponent owner{nullptr};
  Variant server;
  TBrokers* broker = nullptr;
  TBenchDm* dm = nullptr;
};

void BM_RequestAndOpen(benchmark::State& state) {
  ScopedAnsiCodePage codePage(936);
  TConnected c;
  for (auto _ : state) {
    RequestAndOpen(c.dm->cdsMain(), kCondition, kOrder);
    benchmark::DoNotOptimize(c.dm->cdsMain()->FieldByName("ME001")->DisplayText());
  }
  if (c.dm->cdsMain()->RecordCount() != 40) state.SkipWithError("not a packet of 40");
}

// The parts of BM_RequestAndOpen on the server: the first packet alone, and
// the record count the data module asks for after opening.
void BM_ServerFirstPacket(benchmark::State& state) {
  TConnected c;
  for (auto _ : state) {
    OleCall(c.server, "ProviderDataRequest", {"pvdMain", EncodeDataRequest(kCondition, kOrder)});
    Variant packet = OleCall(c.server, "ProviderGetRecords", {"pvdMain", 40, 1});
    benchmark::DoNotOptimize(packet);
  }
}

void BM_ServerRecordCount(benchmark::State& state) {
  TConnected c;
  OleCall(c.server, "ProviderDataRequest", {"pvdMain", EncodeDataRequest(kCondition, kOrder)});
  for (auto _ : state) benchmark::DoNotOptimize(OleCall(c.server, "GetRecCount").AsInt64());
}

// The count straight from SQLite: the select with its join, as the provider
// counts, and the table alone.
void CountStraightFromSqlite(benchmark::State& state, const char* from) {
  auto storage = OpenStorage(bench::BigDatabase());
  const std::string sql =
      std::string("SELECT COUNT(*) FROM ") + from + " WHERE (CSTME.COMPANY = ?) AND CSTME.ME001 >= 'B020000'";
  for (auto _ : state) benchmark::DoNotOptimize(storage->QueryReadOnly(sql, {kDemoCompany}).rows.at(0).at(0).AsInt64());
}
void BM_CountWithJoinStraightFromSqlite(benchmark::State& state) {
  CountStraightFromSqlite(state, "CSTME LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 AND INVMB.COMPANY = CSTME.COMPANY");
}
void BM_CountStraightFromSqlite(benchmark::State& state) { CountStraightFromSqlite(state, "CSTME"); }

void BM_FirstRowsStraightFromSqlite(benchmark::State& state) {
  auto storage = OpenStorage(bench::BigDatabase());
  const std::string sql = TranslateSql(
      "SELECT CSTME.*, INVMB.MB002 ME001C, INVMB.MB003 ME001C1, INVMB.MB004 ME001C2 FROM CSTME "
      "LEFT JOIN INVMB ON INVMB.MB001 = CSTME.ME001 WHERE (CSTME.COMPANY = ?) AND CSTME.ME001 >= 'B020000' "
      "ORDER BY CSTME.ME001, CSTME.ME002 LIMIT 40",
      SqlDialect::SQLite);
  for (auto _ : state) {
    QueryResult result = storage->QueryReadOnly(sql, {kDemoCompany});
    if (result.rows.size() != 40) state.SkipWithError("not 40 rows");
    benchmark::DoNotOptimize(result.rows.data());
  }
}

void Page(benchmark::State& state, bool handlers) {
  ScopedAnsiCodePage codePage(936);
  TConnected c;
  if (handlers) {
    c.dm->SetCurrencyGroup(nullptr, cdtUnitCost, "cdsMain:ME007");
    c.dm->SetQuantityFields("cdsMain:ME003");
  }
  int64_t records = 0;
  for (auto _ : state) {
    RequestAndOpen(c.dm->cdsMain(), "", kOrder);
    if (handlers) c.dm->ApplyNumberFormats("cdsMain:ME007", 4, true);
    TClientDataSet* cds = c.dm->cdsMain();
    TField* money = cds->FieldByName("ME007");
    TField* quantity = cds->FieldByName("ME003");
    for (int i = 0; i < 100000 && !cds->Eof(); ++i) {
      benchmark::DoNotOptimize(money->DisplayText());
      benchmark::DoNotOptimize(quantity->DisplayText());
      // As the window's Next: a move that reaches the end moves again, which
      // fetches the next packet.
      cds->Next();
      if (cds->Eof()) cds->Next();
      ++records;
    }
  }
  if (records != 100000 * static_cast<int64_t>(state.iterations())) state.SkipWithError("short walk");
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_PageWithHandlers(benchmark::State& state) { Page(state, true); }
void BM_PageWithoutHandlers(benchmark::State& state) { Page(state, false); }

}  // namespace

BENCHMARK(BM_FirstRowsStraightFromSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RequestAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerFirstPacket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerRecordCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountWithJoinStraightFromSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountStraightFromSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageWithoutHandlers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageWithHandlers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveBigDatabase();
  return 0;
}
