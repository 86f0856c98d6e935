// Saving a client dataset through the root data module: turning the FLAG
// marks of the changed records into values walks the dataset, so its cost
// grows with the rows held. Baseline: applying the same changes directly.
//   build/bin/bench_radical_save --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/RadicalCD.h"
#include "platform/data/MemoryProvider.h"
#include "server/Brokers.h"

namespace {

// Root data module that answers false to IsLocalServer; everything else is inherited from
// TdmRadical.
class TBenchDm : public TdmRadical {
 public:
  explicit TBenchDm(TComponent* owner) : TdmRadical(owner) {}
  bool IsLocalServer() override { return false; }
};

struct Fixture {
  // Builds the given number of rows in the in-memory provider and opens the client dataset on
  // them; the broker, the remote server and dm are created on owner, and the destructor destroys
  // what owner holds.
  explicit Fixture(int rows) {
    broker = new TBrokers(&owner);
    broker->SetUserID("KX");
    broker->SetCompanyID("C01");
    dm = CreateForm<TBenchDm>(&owner);
    dm->SetBroker(broker);
    std::vector<Variant> data;
    // Keys run I100000, I100001 and so on, so 10,000 rows end at I109999, seven characters within
    // ID's 20. MODIFIER and MODI_DATE start null, and FLAG is i % 1000.
    for (int i = 0; i < rows; ++i)
      data.push_back(Variant::ArrayOf({Variant("I" + std::to_string(100000 + i)), Variant(1.0 * i), Variant::Null(),
                                       Variant::Null(), Variant(i % 1000)}));
    memory->AddProvider("pvd", {PacketField("ID", ftString, 20, pfKey), PacketField("V", ftFloat),
                                PacketField("MODIFIER", ftString, 10), PacketField("MODI_DATE", ftString, 8),
                                PacketField("FLAG", ftInteger)},
                        std::move(data));
    remote = new TCustomRemoteServer(&owner);
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(dm);
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvd");
    cds->Open();
  }
  ~Fixture() { owner.DestroyComponents(); }

  // Edits every step-th record as the window does.
  void Change(int step) {
    // Counts from the first record: with step 100 over 10,000 rows it edits rows 0, 100, …, 9900,
    // which is 100 edits, and step 1 edits every row.
    cds->First();
    for (int i = 0; !cds->Eof(); ++i, cds->Next()) {
      if (i % step) continue;
      cds->Edit();
      cds->FieldByName("V")->SetAsFloat(i + 0.5);
      // Audit fields are filled while the record is still in edit, before Post, so they go into
      // the same change.
      dm->FillAuditFields(cds);
      cds->Post();
    }
  }

  TComponent owner{nullptr};
  TBrokers* broker = nullptr;
  TBenchDm* dm = nullptr;
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  TCustomRemoteServer* remote = nullptr;
  TClientDataSet* cds = nullptr;
};

// Arguments: rows held, every how many-th row changed.
void BM_SaveDataSet(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Editing is left out of the time. Each iteration edits again, so every timed save has changes
    // to apply.
    state.PauseTiming();
    f.Change(static_cast<int>(state.range(1)));
    state.ResumeTiming();
    if (!f.dm->SaveDataSet(f.cds)) state.SkipWithError("refused");
  }
}

void BM_ApplyUpdatesOnly(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    f.Change(static_cast<int>(state.range(1)));
    state.ResumeTiming();
    // Any nonzero answer from ApplyUpdates(0) counts as a refusal.
    if (f.cds->ApplyUpdates(0) != 0) state.SkipWithError("refused");
  }
}

}  // namespace

// Each pair is {rows, step}: 1,000 rows all changed, 10,000 rows with 100 changed, and 10,000 rows
// all changed.
BENCHMARK(BM_SaveDataSet)->Args({1000, 1})->Args({10000, 100})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyUpdatesOnly)->Args({1000, 1})->Args({10000, 100})->Args({10000, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
