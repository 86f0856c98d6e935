// Writing a result shaped like CSTME (25 columns: item and year-month, twelve
// quantities and costs, four computed costs, the audit texts and FLAG) into a
// spreadsheet file: through the spreadsheet filter with the texts an export
// hands it (numbers made into text by FloatToStr and read back), through the
// filter with the numbers as values, through spreadsheet automation with
// formats and fonts, and with plain libxlsxwriter writing the same cells
// from their values (the limit).
// Each run happens in a child process, so that its peak memory (peak_MiB) is
// its own; compare the 10,000 and 100,000 rows runs to see memory stay flat.
// Time is the child's processor time; wall_s is its wall-clock time.
//   build/bin/bench_xls_export
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "framework/ShowStatusCF.h"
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

BENCHMARK_MAIN();
