// What the authentication layer spends on a JSON body of the largest size
// a route takes (2 MB: a book-batch of some 12,000 rows), beside the one
// reading that the handler's record makes of it. Before: the layer parsed
// the body into a document to find the companies it names; after: one pass
// that keeps only those texts. CPU time per request; numbers, not a gate.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "booking_requests.hpp"
#include "http/auth_middleware.hpp"
#include "http/records/body.hpp"
#include "modules/journal/journal_records.hpp"

namespace {

using namespace morvinta;

// A book-batch body just under the JSON body limit, naming its company.
const http::Request& large_booking() {
  static const http::Request request = [] {
    http::Request r;
    r.method = "POST";
    r.headers.set("content-type", "application/json");
    int rows = 1000;
    for (;;) {
      auto body = bench::batch_body(rows);
      body["company_id"] = "default";
      std::string text = body.dump();
      if (text.size() > http::records::kJsonBodyLimit - 200'000) {
        r.body = std::move(text);
        break;
      }
      rows += 1000;
    }
    return r;
  }();
  return request;
}

// The layer before: a document of the whole body, then its company fields.
void BM_CompaniesFromDocument(benchmark::State& state) {
  const auto& request = large_booking();
  for (auto _ : state) {
    const auto doc = nlohmann::json::parse(request.body, nullptr, false);
    benchmark::DoNotOptimize(doc.find("company_id"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.body.size()));
}
BENCHMARK(BM_CompaniesFromDocument)->Unit(benchmark::kMillisecond);

// The layer now.
void BM_CompaniesInOnePass(benchmark::State& state) {
  const auto& request = large_booking();
  for (auto _ : state) benchmark::DoNotOptimize(http::body_companies(request));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.body.size()));
}
BENCHMARK(BM_CompaniesInOnePass)->Unit(benchmark::kMillisecond);

// The handler's own reading of the record: the baseline both are set against.
void BM_HandlerRecord(benchmark::State& state) {
  const auto& request = large_booking();
  for (auto _ : state) benchmark::DoNotOptimize(http::records::read_json_body<journal::BatchBody>(request));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.body.size()));
}
BENCHMARK(BM_HandlerRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
