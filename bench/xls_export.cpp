// Writing a result shaped like CSTME (25 columns: item and year-month, twelve
// quantities and costs, four computed costs, the audit texts and FLAG) into a
// spreadsheet file: through the spreadsheet filter with the texts an export
// hands it (numbers made into text by FloatToStr and read back), through the
// filter with the numbers as values, through spreadsheet automation with
// formats and fonts, and with plain libxlsxwriter writing the same cells
// from their values (the limit); and the exports of the single-table data
// module (ExportToXls, ExportToExcel) over an opened result of those cells.
// Each run happens in a child process, so that its peak memory (peak_MiB) is
// its own; compare the 10,000 and 100,000 rows runs to see memory stay flat.
// Time is the child's processor time; wall_s is its wall-clock time.
//   build/bin/bench_xls_export
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/ShowStatusCF.h"
#include "framework/SingleCD.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/ui/Dialogs.h"
#include "output/OleExcel.h"
#include "output/WorkbookServer.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Graphics.h"

namespace {

constexpr int kColumns = 25;

// What a column holds.
enum TKind { kText, kFloat, kInteger };

TKind KindOf(int column) {
  if (column < 2) return kText;                    // ME001, ME002
  if (column < 18) return kFloat;                  // ME003..ME014, four computed costs
  return column == 24 ? kInteger : kText;          // COMPANY, CREATOR, ..., MODI_DATE; FLAG
}

std::string TextOf(int row, int column) {
  switch (column) {
    case 0: return Format("A-%07d", row);
    case 1: return Format("%04d%02d", 2020 + row % 5, 1 + row % 12);
    case 18: return "DEMO";
    case 19:
    case 22: return "MANAGER";
    case 20: return "ADMIN";
    default: return Format("2024%02d%02d 14:07:%02d", 1 + row % 12, 1 + row % 28, row % 60);
  }
}

double FloatOf(int row, int column) { return ((row * 37 + column * 11) % 1000003) / 100.0; }

// Runs the writer in a child process: answers its processor time (user and
// system; steadier than the wall clock on a busy machine) and wall time in
// seconds, and its peak resident memory in KiB.
bool RunChild(const std::function<void()>& work, double& cpuSeconds, double& seconds, long& peakKiB) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKiB = usage.ru_maxrss;
  const auto secondsOf = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Measure(benchmark::State& state, const std::function<void(const std::string&, int)>& write) {
  const int rows = static_cast<int>(state.range(0));
  const std::string file = TempFolder() + "bench_xls_export_" + std::to_string(getpid()) + ".xlsx";
  long peakKiB = 0;
  double seconds = 0;
  for (auto _ : state) {
    double cpuSeconds = 0;
    if (!RunChild([&] { write(file, rows); }, cpuSeconds, seconds, peakKiB)) {
      state.SkipWithError("the writer failed");
      break;
    }
    state.SetIterationTime(cpuSeconds);
  }
  DeleteFile(file);
  state.counters["wall_s"] = seconds;
  state.counters["peak_MiB"] = peakKiB / 1024.0;
  state.SetItemsProcessed(state.iterations() * rows);
}

// Through the filter: numbers as the texts an export makes from its fields
// cell by cell (FloatToStr, read back by the filter), or as values.
void WriteThroughFilter(const std::string& file, int rows, bool numbersAsValues) {
  TXLSExport filter(file);
  filter.CreateStream(file);
  for (int c = 0; c < kColumns; ++c) filter.WriteData(TXLSExport::kTextCell, 0, c, Format("COL%02d", c));
  for (int r = 1; r <= rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const TKind kind = KindOf(c);
      if (kind == kText) {
        filter.WriteData(TXLSExport::kTextCell, r, c, TextOf(r, c));
        continue;
      }
      const double value = kind == kFloat ? FloatOf(r, c) : r % 1000;
      if (numbersAsValues)
        filter.WriteNumber(r, c, value);
      else
        filter.WriteData(TXLSExport::kNumberCell, r, c, kind == kFloat ? FloatToStr(value) : IntToStr(r % 1000));
    }
  }
  filter.StorePage();
  filter.CloseStream();
}

void BM_XLSExport(benchmark::State& state) {
  Measure(state, [](const std::string& file, int rows) { WriteThroughFilter(file, rows, false); });
}

void BM_XLSExportNumbers(benchmark::State& state) {
  Measure(state, [](const std::string& file, int rows) { WriteThroughFilter(file, rows, true); });
}

// Through spreadsheet automation (the workbook server in process): texts as
// text cells, numbers with their number format and a font, as the export
// with formats writes them; the workbook is held until it is saved.
void BM_OleExcel(benchmark::State& state) {
  Measure(state, [](const std::string& file, int rows) {
    RegisterWorkbookServer();
    TOLEExcel excel(nullptr);
    excel.Decimals = 2;
    excel.SetConnected(true);
    excel.NewWorkbook();
    excel.SetSheetName("PMV21");
    TFont font;
    for (int c = 0; c < kColumns; ++c) excel.WriteText(1, c + 1, nullptr, false, Format("COL%02d", c));
    for (int r = 1; r <= rows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        switch (KindOf(c)) {
          case kText: excel.WriteText(r + 1, c + 1, nullptr, false, TextOf(r, c)); break;
          case kFloat: excel.WriteNumber(r + 1, c + 1, &font, true, FloatOf(r, c)); break;
          case kInteger: excel.WriteInteger(r + 1, c + 1, true, r % 1000); break;
        }
      }
    }
    excel.SaveWorkbook(file);
    excel.SetConnected(false);
  });
}

// The limit: libxlsxwriter writing the same cells from their values.
void BM_PlainWriter(benchmark::State& state) {
  Measure(state, [](const std::string& file, int rows) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (int c = 0; c < kColumns; ++c) worksheet_write_string(sheet, 0, c, Format("COL%02d", c).c_str(), nullptr);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        switch (KindOf(c)) {
          case kText: worksheet_write_string(sheet, r, c, TextOf(r, c).c_str(), nullptr); break;
          case kFloat: worksheet_write_number(sheet, r, c, FloatOf(r, c), nullptr); break;
          case kInteger: worksheet_write_number(sheet, r, c, r % 1000, nullptr); break;
        }
      }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("the workbook was not written");
  });
}

// ---- The exports of the single-table data module ------------------------------

TPacketMetaData ResultFields() {
  TPacketMetaData fields;
  for (int c = 0; c < kColumns; ++c) {
    const std::string name = Format("COL%02d", c);
    switch (KindOf(c)) {
      case kText: fields.push_back(PacketField(name, ftString, 20)); break;
      case kFloat: fields.push_back(PacketField(name, ftFloat)); break;
      case kInteger: fields.push_back(PacketField(name, ftInteger)); break;
    }
  }
  return fields;
}

// Answers the question to open the file with No.
class TNoDialogs : public TDialogService {
 public:
  TModalResult MessageDialog(const TMessageRequest&) override { return mrNo; }
  TModalResult RunModal(TCustomForm*) override { return mrCancel; }
  bool ChooseFile(TFileRequest&) override { return false; }
  bool ShellExecute(const std::string&, const std::string&) override { return false; }
};

// An opened result of the same cells, built before the child starts: the
// child's time is the export's alone; its peak memory includes the result,
// which BM_ResultOnly shows by itself.
struct TResult {
  explicit TResult(int rows) {
    std::vector<Variant> data;
    data.reserve(rows);
    for (int r = 1; r <= rows; ++r) {
      std::vector<Variant> row;
      for (int c = 0; c < kColumns; ++c) {
        switch (KindOf(c)) {
          case kText: row.emplace_back(TextOf(r, c)); break;
          case kFloat: row.emplace_back(FloatOf(r, c)); break;
          case kInteger: row.emplace_back(r % 1000); break;
        }
      }
      data.push_back(Variant::ArrayOf(row));
    }
    memory->AddProvider("pvdMain", ResultFields(), std::move(data));
    auto* remote = new TCustomRemoteServer(owner.get());
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(owner.get());
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdMain");
    cds->Open();
  }
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  TClientDataSet* cds = nullptr;
};

void MeasureExport(benchmark::State& state, const std::function<void(TdmSingle&, TDataSet*)>& exportResult) {
  const int rows = static_cast<int>(state.range(0));
  const std::string client = TempFolder() + "bench_xls_export_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(client);
  const std::string registry = client + "registry.ini";
  if (FILE* f = std::fopen(registry.c_str(), "w")) {
    std::fprintf(f, "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=%s\n", client.c_str());
    std::fclose(f);
  }
  setenv("PMV21_REGISTRY", registry.c_str(), 1);
  TResult result(rows);
  long peakKiB = 0;
  double seconds = 0;
  for (auto _ : state) {
    double cpuSeconds = 0;
    const bool done = RunChild(
        [&] {
          RegisterWorkbookServer();
          TNoDialogs dialogs;
          SetDialogService(&dialogs);
          TComponent owner(nullptr);
          auto* module = new TdmSingle(&owner);
          exportResult(*module, result.cds);
          // An export that ends early (no application) still answers true.
          std::error_code ec;
          if (rows > 0 && std::filesystem::is_empty(client + "c_data", ec) && !ec)
            throw std::runtime_error("no file was written");
        },
        cpuSeconds, seconds, peakKiB);
    if (!done) {
      state.SkipWithError("the export failed");
      break;
    }
    state.SetIterationTime(cpuSeconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(client, ec);
  unsetenv("PMV21_REGISTRY");
  malloc_trim(0);
  state.counters["wall_s"] = seconds;
  state.counters["peak_MiB"] = peakKiB / 1024.0;
  state.SetItemsProcessed(state.iterations() * rows);
}

// The result alone (its share of the exports' peak memory).
void BM_ResultOnly(benchmark::State& state) {
  MeasureExport(state, [](TdmSingle& module, TDataSet*) { module.ExportFolder(); });
}

void BM_ExportToXls(benchmark::State& state) {
  MeasureExport(state, [](TdmSingle& module, TDataSet* dataSet) {
    if (!module.ExportToXls(dataSet, nullptr)) throw std::runtime_error("ExportToXls failed");
  });
}

void BM_ExportToExcel(benchmark::State& state) {
  MeasureExport(state, [](TdmSingle& module, TDataSet* dataSet) {
    if (!module.ExportToExcel(dataSet, nullptr, true)) throw std::runtime_error("ExportToExcel failed");
  });
}

}  // namespace

BENCHMARK(BM_PlainWriter)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLSExport)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLSExportNumbers)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OleExcel)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// After the writers above, so that their peak memory is not the left-over
// heap of a result.
BENCHMARK(BM_ResultOnly)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportToXls)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportToExcel)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
