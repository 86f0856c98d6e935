// The client dataset on a large result shaped like the cost table (25
// columns), served by a provider that makes its rows on the fly so that only
// the client's memory is measured:
//   build/bin/bench_data
// Reports rows per second, the bytes the rows take in the dataset and the
// resident memory per row, each next to the raw size of a row's values.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"

namespace {

// Every generated result has exactly this many rows; the provider stops at it, and the rate and
// per-row counters multiply or divide by it.
constexpr int kRows = 1000000;

// 25 fields in the order MakeRow fills them: five strings, twelve floats, five 10-character
// strings, two dates and the integer FLAG; only ME001 and ME002 are key fields.
TPacketMetaData CostFields() {
  TPacketMetaData f = {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
                       PacketField("ME001C", ftString, 60), PacketField("ME001C1", ftString, 60),
                       PacketField("ME001C2", ftString, 4)};
  for (const char* n : {"ME003", "ME004", "ME005", "ME006", "ME014", "ME007", "ME008", "ME009", "ME010", "ME011",
                        "ME012", "ME013"})
    f.push_back(PacketField(n, ftFloat));
  for (const char* n : {"COMPANY", "CREATOR", "USR_GROUP", "MODIFIER", "UDF01"}) f.push_back(PacketField(n, ftString, 10));
  f.push_back(PacketField("CREATE_DATE", ftString, 8));
  f.push_back(PacketField("MODI_DATE", ftString, 8));
  f.push_back(PacketField("FLAG", ftInteger));
  return f;
}

// Twelve consecutive row numbers share an item, and YearMonth gives them months 1 to 12, so each
// item and month pair belongs to one row only; row 25, for example, is item P00000002, month
// 200302.
std::string Item(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "P%08d", i / 12);
  return buf;
}
std::string YearMonth(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d%02d", 2003, i % 12 + 1);
  return buf;
}

// A row's values depend only on its number, so the provider can rebuild any row on demand and
// Locate can compute the key it searches for; MODIFIER and UDF01 are empty strings.
Variant MakeRow(int i) {
  std::vector<Variant> v;
  v.reserve(25);
  v.emplace_back(Item(i));
  v.emplace_back(YearMonth(i));
  v.emplace_back(std::string("成品名称") + std::to_string(i % 1000));
  v.emplace_back(std::string("规格 ") + std::to_string(i % 97) + "x200");
  v.emplace_back(std::string("PCS"));
  for (int k = 0; k < 12; ++k) v.emplace_back((i % 1000) * 1.25 + k);
  for (const char* s : {"DEMO", "U001", "G01", "", ""}) v.emplace_back(std::string(s));
  v.emplace_back(std::string("20030105"));
  v.emplace_back(std::string("20030301"));
  v.emplace_back(i % 1000);
  return Variant::ArrayOf(v);
}

// Bytes of a row's values: text bytes, 8 per float, 4 per integer.
double RawRowBytes() {
  double total = 0;
  // 1000 rows are sampled with a stride of 997, so the lengths of the texts built from i modulo
  // 1000 and modulo 97 vary across the sample; empty strings add nothing, and FLAG counts 4.
  const int sample = 1000;
  for (int i = 0; i < sample; ++i) {
    Variant row = MakeRow(i * 997);
    for (int c = 0; c <= row.HighBound(); ++c) {
      const Variant& v = row.At(c);
      total += v.IsText() ? v.AsString().size() : v.Type() == VarType::Double ? 8 : 4;
    }
  }
  return total / sample;
}

// Serves rows built by MakeRow from the cursor next_ and holds no table: grReset rewinds the
// cursor, a negative count takes every remaining row, and More turns false once kRows have been
// sent. DataRequest ignores its request, and ApplyUpdates returns a default result without
// applying anything.
class GeneratingProvider : public IProviderServer {
 public:
  std::vector<std::string> GetProviderNames() override { return {"pvdMain"}; }
  Variant DataRequest(const std::string&, const Variant&) override { return Variant(); }
  Variant GetRecords(const std::string&, int count, int options) override {
    if (options & grReset) next_ = 0;
    // Clamps the packet to the rows left, for example a count of 1000 at next_ 999500 gives 500
    // rows with More false.
    int n = kRows - next_;
    if (count >= 0 && count < n) n = count;
    Variant rows = Variant::CreateArray(0, n - 1);
    for (int i = 0; i < n; ++i) rows.At(i) = MakeRow(next_ + i);
    next_ += n;
    return EncodeDataPacket(fields_, rows, next_ < kRows);
  }
  Variant ApplyUpdates(const std::string&, const Variant&, int) override {
    TApplyResult r;
    return EncodeApplyResult(r);
  }

 private:
  TPacketMetaData fields_ = CostFields();
  int next_ = 0;
};

// Reads the resident page count, the second field of /proc/self/statm, and multiplies it by 4096
// bytes per page; returns 0 when the file cannot be read or parsed.
long ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

struct Fixture {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TClientDataSet* cds = nullptr;

  // The remote server and the dataset are created with owner as their owner; the dataset fetches
  // from the generating provider in packets of 1000 rows.
  Fixture() {
    auto* remote = new TCustomRemoteServer(owner.get());
    remote->SetProviderServer(std::make_shared<GeneratingProvider>());
    cds = new TClientDataSet(owner.get());
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdMain");
    cds->SetPacketRecords(1000);
  }
};

// What making the packets costs alone, to tell the dataset's share.
void BM_ProviderPacketsOnly(benchmark::State& state) {
  for (auto _ : state) {
    GeneratingProvider p;
    bool more = true;
    // Only the first call passes grReset; later calls continue where the provider stopped, until
    // More is false.
    int options = grReset;
    while (more) {
      TDataPacket packet = DecodeDataPacket(p.GetRecords("pvdMain", 1000, options));
      more = packet.More;
      options = 0;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProviderPacketsOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenAndFetchAll(benchmark::State& state) {
  const double raw = RawRowBytes();
  for (auto _ : state) {
    Fixture fx;
    // Resident memory is sampled around Open and FetchAll only, so building the fixture is left
    // out of the difference; the counters are set with the timing paused.
    const long before = ResidentBytes();
    fx.cds->Open();
    fx.cds->FetchAll();
    const long after = ResidentBytes();
    state.PauseTiming();
    state.counters["store_bytes_per_row"] = static_cast<double>(fx.cds->StoreBytes()) / kRows;
    state.counters["rss_bytes_per_row"] = static_cast<double>(after - before) / kRows;
    state.counters["raw_bytes_per_row"] = raw;
    fx.cds->Close();
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenAndFetchAll)->Unit(benchmark::kMillisecond)->Iterations(1);

// One fixture shared by the later benchmarks, opened and fully fetched on first use or whenever it
// is found closed; the benchmarks that edit it call CancelUpdates afterwards.
Fixture& Opened() {
  static Fixture fx;
  if (!fx.cds->Active()) {
    fx.cds->Open();
    fx.cds->FetchAll();
  }
  return fx;
}

void BM_LocateTwoFields(benchmark::State& state) {
  Fixture& fx = Opened();
  int i = 0;
  for (auto _ : state) {
    const int row = kRows - 1 - (i++ % 100) * 12;  // near the end: almost a full scan
    const bool found =
        fx.cds->Locate("ME001;ME002", Variant::ArrayOf({Variant(Item(row)), Variant(YearMonth(row))}), {});
    if (!found) state.SkipWithError("not found");
  }
  // Each Locate is counted as kRows rows scanned.
  state.counters["rows_scanned_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LocateTwoFields)->Unit(benchmark::kMillisecond);

constexpr int kEdits = 100000;

// Edits the first kEdits rows from the top; the values depend only on i, so every run writes the
// same changes, and the dataset must hold at least kEdits rows.
void EditRows(TClientDataSet* cds) {
  cds->First();
  TField* qty = cds->FieldByName("ME003");
  TField* cost = cds->FieldByName("ME007");
  for (int i = 0; i < kEdits; ++i) {
    cds->Edit();
    qty->SetAsFloat(i * 0.5);
    cost->SetAsFloat(i * 2.0);
    cds->Post();
    cds->Next();
  }
}

void BM_EditAndPost(benchmark::State& state) {
  Fixture& fx = Opened();
  for (auto _ : state) {
    EditRows(fx.cds);
    state.PauseTiming();
    // Undoing the edits is paused so that only editing is timed, and each round starts from the
    // same unchanged rows.
    fx.cds->CancelUpdates();
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kEdits) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditAndPost)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same edits with the rows ordered by the key: a changed figure leaves
// each row where it is in the order.
void BM_EditAndPostWithIndex(benchmark::State& state) {
  Fixture& fx = Opened();
  // Only ME003, which is not part of the index, is changed; the index is cleared at the end so
  // that later benchmarks see the fixture in its unindexed order.
  fx.cds->SetIndexFieldNames("ME001;ME002");
  constexpr int kIndexedEdits = 10000;
  TField* qty = fx.cds->FieldByName("ME003");
  for (auto _ : state) {
    fx.cds->First();
    for (int i = 0; i < kIndexedEdits; ++i) {
      fx.cds->Edit();
      qty->SetAsFloat(i * 0.5);
      fx.cds->Post();
      fx.cds->Next();
    }
    state.PauseTiming();
    fx.cds->CancelUpdates();
    state.ResumeTiming();
  }
  fx.cds->SetIndexFieldNames("");
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kIndexedEdits) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditAndPostWithIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildDelta(benchmark::State& state) {
  Fixture& fx = Opened();
  // The edits are made once, before the loop, so each round times only building the delta of
  // kEdits changes; CancelUpdates afterwards leaves the shared fixture with no pending changes.
  EditRows(fx.cds);
  for (auto _ : state) {
    Variant delta = fx.cds->Delta();
    benchmark::DoNotOptimize(delta);
  }
  fx.cds->CancelUpdates();
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kEdits) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildDelta)->Unit(benchmark::kMillisecond)->Iterations(3);

// Applying many changed rows against the in-memory provider: every row held
// is changed, then sent. The time per row should stay about the same as the
// rows grow (the delta, the provider's lookup by key and the cleanup of the
// change log are linear).
struct ApplyFixture {
  // The rows are held by an in-memory provider, and the dataset opens with no packet size set
  // here.
  explicit ApplyFixture(int rows) {
    std::vector<Variant> data;
    data.reserve(rows);
    for (int i = 0; i < rows; ++i) data.push_back(MakeRow(i));
    memory->AddProvider("pvdMain", CostFields(), std::move(data));
    auto* remote = new TCustomRemoteServer(owner.get());
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(owner.get());
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdMain");
    cds->Open();
  }
  void ChangeAll(int round) {
    TField* qty = cds->FieldByName("ME003");
    cds->First();
    // Every row is edited; the round number is part of each value, so consecutive rounds write
    // different quantities, for example 3.5 for row 3 in round 2.
    for (int i = 0; !cds->Eof(); ++i, cds->Next()) {
      cds->Edit();
      qty->SetAsFloat(round * 0.25 + i);
      cds->Post();
    }
  }

  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  TClientDataSet* cds = nullptr;
};

void BM_ApplyChangedRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ApplyFixture fx(rows);
  int round = 0;
  for (auto _ : state) {
    // Changing the rows is paused, so only ApplyUpdates is timed; the refused-rows benchmark below
    // takes its return as the number of refused rows, so any nonzero value here means something
    // was refused.
    state.PauseTiming();
    fx.ChangeAll(++round);
    state.ResumeTiming();
    if (fx.cds->ApplyUpdates(0) != 0) state.SkipWithError("refused");
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyChangedRows)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every row refused and reconciled (skipped, so they stay in the log): the
// handler is called on each refused row with the cursor on it.
void BM_ApplyRefusedRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ApplyFixture fx(rows);
  // Every change is refused with the same message, so each row reaches the handler, which skips
  // it.
  fx.memory->Table("pvdMain").Refuse = [](const TDeltaChange&) { return std::string("Locked"); };
  int calls = 0;
  fx.cds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& action) {
    ++calls;
    action = raSkip;
  };
  // The rows are changed only once: skipped rows stay in the change log, so every round resends
  // the same rows and gets them all refused again.
  fx.ChangeAll(1);
  for (auto _ : state) {
    if (fx.cds->ApplyUpdates(-1) != rows) state.SkipWithError("not all refused");
  }
  // The handler must run once per row in every round.
  if (calls != rows * static_cast<int>(state.iterations())) state.SkipWithError("handler not called per row");
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyRefusedRows)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
