// Code-page decoding and simplified-to-traditional conversion through our
// functions, each beside the same work done with ICU directly, on the same
// input in the same run:
//   build/bin/bench_codepages --benchmark_min_time=0.5
#include <benchmark/benchmark.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/CodePages.h"

namespace {

// About 64 KB of text like the program's data: Chinese item names and
// remarks mixed with codes, dates and amounts.
std::string MakeMixedText() {
  static const char* const words[] = {
      "产品", "成本", "月份", "单位", "材料", "人工", "制造费用", "合计", "数量", "金额",
      "标准", "实际", "差异", "仓库", "料号", "品名", "规格", "备注", "审核", "确认",
      "简体中文", "发展", "后来", "头发", "电脑", "计算", "价格", "进货", "销售", "报表",
      "公司", "部门", "开始", "结束", "时间", "说明", "记录", "修改", "删除", "新增"};
  static const char* const ascii[] = {"A1001-23", "2024/05", "PCS", "KG", "123.45", "OK",
                                      "USD", "NO.7", "BOM", "ERP"};
  std::string text;
  // A linear congruential generator with a fixed seed makes the same text in every run, so our
  // functions and ICU always work on identical input; each draw returns bits 16 to 30 of the
  // state, a value from 0 to 32767.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  // The loop stops after the first append that reaches 64 KB, so the text runs slightly past 65536
  // bytes but never ends in the middle of a character.
  while (text.size() < 64 * 1024) {
    const uint32_t r = next();
    // The same draw r decides both the token kind and the punctuation below: about one token in
    // four is an ASCII code followed by a space, and the rest are multi-byte Chinese words, chosen
    // with a second draw.
    if (r % 4 == 0) {
      text += ascii[next() % (sizeof ascii / sizeof *ascii)];
      text += ' ';
    } else {
      text += words[next() % (sizeof words / sizeof *words)];
    }
    // A comma follows about one token in 17, and a full stop with a line break about one in 53;
    // both can follow the same token, for example when r is 901, a multiple of both 17 and 53.
    if (r % 17 == 0) text += "，";
    if (r % 53 == 0) text += "。\n";
  }
  return text;
}

// Function-local statics build each input once, on first use, which is the benchmark's call before
// its timed loop, so making the text is never timed.
const std::string& MixedText() {
  static const std::string text = MakeMixedText();
  return text;
}

const std::string& GbkBytes() {
  static const std::string bytes = EncodeCodePage(MixedText(), 936);
  return bytes;
}

const std::string& Big5Bytes() {
  // The code page 950 input is made from the traditional form of the text and uses the lossy
  // encoder, while the code page 936 input encodes the text as it is.
  static const std::string bytes =
      EncodeCodePageLossy(SimplifiedToTraditional(MixedText()), 950);
  return bytes;
}

// The input comes through a function pointer so that one body serves both code pages via
// BENCHMARK_CAPTURE; throughput counts input bytes, not UTF-8 output bytes.
void BM_DecodeCodePage(benchmark::State& state, int codePage, const std::string& (*input)()) {
  const std::string& bytes = input();
  for (auto _ : state) {
    std::string utf8 = DecodeCodePage(bytes, codePage);
    benchmark::DoNotOptimize(utf8.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// ICU directly: one converter opened outside the loop, ucnv_toUChars and
// u_strToUTF8 into buffers sized for the result.
void BM_IcuDecode(benchmark::State& state, const char* converterName,
                  const std::string& (*input)()) {
  const std::string& bytes = input();
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converterName, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ucnv_open failed");
    return;
  }
  // The UTF-16 buffer is allocated once, outside the loop, at twice the input size plus 16 units,
  // so its allocation is not timed.
  std::vector<UChar> utf16(bytes.size() * 2 + 16);
  for (auto _ : state) {
    // err must be reset each round, because ICU functions return at once when given an error code
    // that already holds a failure.
    err = U_ZERO_ERROR;
    const int32_t units = ucnv_toUChars(cnv, utf16.data(), static_cast<int32_t>(utf16.size()),
                                        bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    // Each UTF-16 unit needs at most 3 UTF-8 bytes (a surrogate pair's two units need 4 together),
    // so units times 3 always suffices; the string is then trimmed to the bytes actually written.
    std::string utf8(static_cast<size_t>(units) * 3, '\0');
    int32_t written = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &written, utf16.data(), units,
                &err);
    utf8.resize(static_cast<size_t>(written));
    benchmark::DoNotOptimize(utf8.data());
  }
  ucnv_close(cnv);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void BM_SimplifiedToTraditional(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    std::string out = SimplifiedToTraditional(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// ICU directly: one transliterator built outside the loop; UTF-8 in and out.
void BM_IcuTransliterator(benchmark::State& state) {
  const std::string& text = MixedText();
  UErrorCode err = U_ZERO_ERROR;
  // The transliterator is built once, outside the timing; a failed or null result skips this
  // benchmark rather than crashing it.
  std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8("Hans-Hant"), UTRANS_FORWARD, err));
  if (U_FAILURE(err) || !t) {
    state.SkipWithError("transliterator not available");
    return;
  }
  for (auto _ : state) {
    // Both sides take UTF-8 in and give UTF-8 out, so the ICU timing includes the conversion to
    // UTF-16 and back.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    t->transliterate(s);
    std::string out;
    s.toUTF8String(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Each code page's pair runs our decoder and ICU on the same bytes, and the shared gbk or big5
// suffix lines the two entries up in the report.
BENCHMARK_CAPTURE(BM_DecodeCodePage, gbk, 936, GbkBytes);
BENCHMARK_CAPTURE(BM_IcuDecode, gbk, "windows-936-2000", GbkBytes);
BENCHMARK_CAPTURE(BM_DecodeCodePage, big5, 950, Big5Bytes);
BENCHMARK_CAPTURE(BM_IcuDecode, big5, "windows-950-2000", Big5Bytes);
BENCHMARK(BM_SimplifiedToTraditional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuTransliterator)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
