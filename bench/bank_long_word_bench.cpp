// An upload holding one long word: an MT940 and a CSV file whose one
// description is a word of N accented letters, in UTF-8 and in
// Windows-1252, read as the upload reads it (the encoding judged, the
// reader run). The time must grow with N, not with its square; the
// baseline is one UTF-8 check over the same bytes. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text.hpp"
#include "modules/bank/readers.hpp"

namespace {

using namespace morvinta;

std::string word(std::int64_t letters, bool utf8) {
  std::string out;
  for (std::int64_t i = 0; i < letters; ++i) out += utf8 ? "\xC3\xA9" : "\xE9";
  return out;
}

std::string mt940_with(const std::string& description) {
  return ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n"
         ":61:250305D10,00NTRFNONREF\r\n:86:Koffie " + description + " Noord\r\n:62F:C250331EUR990,00\r\n";
}

std::string csv_with(const std::string& description) {
  return "2025-03-05,-10.00,Koffie " + description + " Noord,Winkel,NL42RABO0114164838\r\n";
}

void read_upload(const std::string& content, bool mt940) {
  bank::PreparedStatement prepared;
  bank::prepare_statement_upload(content, mt940 ? std::optional<std::string>("mt940") : std::nullopt,
                                 mt940 ? "afschrift.sta" : "export.csv", prepared);
  if (mt940) {
    benchmark::DoNotOptimize(bank::parse_mt940_statement(prepared.text));
  } else {
    benchmark::DoNotOptimize(bank::parse_csv_bank_statement(prepared.text, bank::default_csv_profile(), ""));
  }
}

// Arguments: letters, UTF-8 (1) or Windows-1252 (0), MT940 (1) or CSV (0).
void BM_UploadOneLongWord(benchmark::State& state) {
  const bool utf8 = state.range(1) != 0, mt940 = state.range(2) != 0;
  const std::string description = word(state.range(0), utf8);
  const std::string content = mt940 ? mt940_with(description) : csv_with(description);
  for (auto _ : state) read_upload(content, mt940);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_UploadOneLongWord)
    ->ArgsProduct({{1'000, 4'000, 16'000, 64'000, 1'000'000}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Utf8CheckBaseline(benchmark::State& state) {
  const std::string content = mt940_with(word(state.range(0), true));
  for (auto _ : state) benchmark::DoNotOptimize(core::is_valid_utf8(content));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_Utf8CheckBaseline)->Arg(16'000)->Arg(64'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
