// Payment provider events per second: a fake Mollie on 127.0.0.1 serving
// 10,000 paid payments in 40 pages of 250 (newest first), a ledger of 5,000
// Sales bookings of which a quarter is found by the invoice number in a
// payment's description. Measured: the first sync into drafts (matching and
// proposals included), the rerun from the stored cursor, a rerun without
// a cursor (every page read, nothing new), and the baseline of fetching and
// parsing the same pages plus a bare INSERT OR IGNORE of the same rows in one
// transaction. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <map>
#include <thread>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <httplib.h>

#include "bench_database.hpp"
#include "core/dates.hpp"
#include "core/random_id.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/payment_providers.hpp"
#include "storage-sqlite/statement.hpp"

namespace {

using namespace morvinta;
using integrations::Json;

// Builds a fake provider and a ledger to match against, then times syncing one into the other. The
// benchmarks share one World, made at the first call of world() and kept until the program ends,
// so stored events carry over from one benchmark to the next and each empties the events table
// before it relies on its contents. sync() runs the provider on World's config, whose
// mock_base_url points at FakeMollie, while the last benchmark asks that server directly and
// inserts the rows itself.
constexpr int kPayments = 10'000;
constexpr int kPageSize = 250;
constexpr int kBookings = 5'000;
// Booking j and payment 4j share invoice number 10000 + j, for j from 0 to 1249. Above kPayments /
// 4 some bookings would carry a number that no payment names.
constexpr int kFindable = kBookings / 4;

std::string payment_id(int i) { return fmt::format("tr_{:05}", i); }

// The 40 pages, keyed by the "from" that asks for them ("" for the newest).
std::map<std::string, std::string> build_pages() {
  // Integer division spreads the payments evenly backwards from this date: payment 0 is paid on 31
  // December, payment 9999 goes back 9999 * 360 / 10000 = 359 days to 6 January, so the dates stay
  // within 2025.
  const core::Date newest = core::Date::parse("2025-12-31");
  std::map<std::string, std::string> pages;
  for (int start = 0; start < kPayments; start += kPageSize) {
    Json payments = Json::array();
    for (int i = start; i < start + kPageSize; ++i) {
      const std::string paid_at = newest.add_days(-(i * 360 / kPayments)).to_string() + "T10:00:00+00:00";
      // Payment 8 reads "Bestelling 8 INV-10002", payment 9 just "Bestelling 9". Since i / 4 must
      // stay below 1250, the last payment with an invoice number is 4996, which puts them all in
      // the first 20 pages.
      const std::string description =
          i % 4 == 0 && i / 4 < kFindable ? fmt::format("Bestelling {} INV-{}", i, 10000 + i / 4)
                                          : fmt::format("Bestelling {}", i);
      // The settlement amount is 0.29 below the paid amount for each payment: payment 8 is 9.00
      // paid and 8.71 settled.
      payments.push_back(Json{{"id", payment_id(i)},
                              {"status", "paid"},
                              {"amount", {{"value", fmt::format("{}.00", i % 500 + 1)}, {"currency", "EUR"}}},
                              {"settlementAmount", {{"value", fmt::format("{}.71", i % 500)}, {"currency", "EUR"}}},
                              {"description", description},
                              {"createdAt", paid_at},
                              {"paidAt", paid_at}});
    }
    Json page = {{"count", kPageSize}, {"_embedded", {{"payments", payments}}}};
    const int next = start + kPageSize;
    // The link carries the id of the next page's first payment, which is also that page's key in
    // the map. The last page starts at 9750, so next reaches 10000 and the link is null, which
    // ends the paging.
    page["_links"] = {{"next", next < kPayments ? Json{{"href", "https://api.mollie.com/v2/payments?from=" +
                                                                     payment_id(next) + "&limit=250"}}
                                                : Json(nullptr)}};
    pages[start == 0 ? "" : payment_id(start)] = page.dump();
  }
  return pages;
}

// Answers from pages built before the server starts and not changed afterwards, so the handlers
// can read the map from the server's threads without a lock.
class FakeMollie {
 public:
  FakeMollie() : pages_(build_pages()) {
    server_.Get("/payments", [this](const httplib::Request& req, httplib::Response& res) {
      // A request without "from" gets the newest page; an id that starts no page gets an empty
      // object. The limit parameter is not looked at, so the page size is fixed by build_pages().
      const auto it = pages_.find(req.has_param("from") ? req.get_param_value("from") : "");
      res.set_content(it == pages_.end() ? "{}" : it->second, "application/json");
    });
    server_.Get("/settlements", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"_embedded":{"settlements":[]},"_links":{"next":null}})", "application/json");
    });
    // Binding comes before the thread starts, so the port is known to url() at once. The wait
    // below keeps the constructor from returning before the server is listening.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return, so that join() can finish. Destroying a thread that
  // is still joinable would end the program through std::terminate.
  ~FakeMollie() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::map<std::string, std::string>& pages() const { return pages_; }

 private:
  std::map<std::string, std::string> pages_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

struct World {
  bench::BenchDatabase db;
  FakeMollie fake;
  integrations::IntegrationsContext context;
  Json config;
  Json credentials = {{"api_key", "test_benchbenchbenchbenchbenchbench"}};
  std::string integration_id = "bench-mollie";
  std::string company_id = "bench";

  World() {
    setenv("MORVINTA_ALLOW_MOCK_BASE_URL", "1", 1);
    // shared_from_this() needs a pool that a shared_ptr already owns, and gives the context a
    // share in that ownership.
    context.pool = db.pool().shared_from_this();
    config = {{"mock_base_url", fake.url()}, {"bank_mollie_account_id", "1200"}, {"default_revenue_account_id", "8000"}};
    // The accounts of the invoices below and of the payments' bookings (the
    // fee's account is the provider's default).
    db.add_account(company_id, "1200", "Mollie", core::AccountType::Balance);
    db.add_account(company_id, "1300", "Debiteuren", core::AccountType::Balance);
    db.add_account(company_id, "4310", "Transactiekosten", core::AccountType::ProfitLoss);
    db.add_account(company_id, "8000", "Omzet", core::AccountType::ProfitLoss);
    auto lease = db.pool().acquire();
    // One transaction for the 5,000 bookings and their 10,000 lines, so that the setup does not
    // commit per row. Leaving before commit() rolls everything back.
    SQLite::Transaction tx(lease.db());
    lease.db().exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('bench', 'VRK', 'V', 'Sales')");
    // The doubled braces are fmt's escape and store an empty JSON object. sync() passes the config
    // and credentials held in World, not the values of this row.
    lease.db().exec(fmt::format("INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, credentials_encrypted, config_json, "
                                "created_at, updated_at) VALUES ('{}', 'bench', 'mollie', 'Mollie', 1, 1, X'00', '{{}}', "
                                "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                                integration_id));
    const core::Date first = core::Date::parse("2025-01-01");
    for (int j = 0; j < kBookings; ++j) {
      // Bookings run forward from 1 January to 31 December. Those with an invoice number end on 2
      // April, while the payments naming them are paid from 5 July on, so an invoice always
      // precedes its payment.
      const std::string date = first.add_days(j * 365 / kBookings).to_string();
      lease.db().exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                                  "fiscal_year, date) VALUES ('bench', {}, 'VRK', 'Factuur', 1, 2025, '{}')",
                                  j + 1, date));
      // The quotes are part of the value because NULL has to reach the SQL unquoted.
      const std::string ref = j < kFindable ? fmt::format("'INV-{}'", 10000 + j) : "NULL";
      lease.db().exec(fmt::format(
          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
          "amount, debit_credit, invoice_ref) VALUES ('bench', {0}, 1, '1300', '{1}', 'Debiteur', '{2}.00', 'Debit', "
          "{3}), ('bench', {0}, 2, '8000', '{1}', 'Omzet', '{2}.00', 'Credit', {3})",
          j + 1, date, (j * 7) % 500 + 1, ref));
    }
    tx.commit();
  }

  // Without a cursor the sync starts from nothing known; with the new_cursor of an earlier outcome
  // it continues from there. The provider is made once and reused by all calls.
  integrations::SyncOutcome sync(const std::optional<std::string>& cursor) {
    static const auto provider = integrations::make_mollie_provider();
    const integrations::SyncContext sync_context{context, integration_id, company_id, config, credentials, cursor,
                                                 true};
    return provider->sync(sync_context);
  }

  // Only the events go; the ledger and the integration's row stay. The lease ends with the
  // function, so the connection is back before a sync starts.
  void clear_events() {
    auto lease = db.pool().acquire();
    lease.db().exec("DELETE FROM integration_events");
  }
};

World& world() {
  static World w;
  return w;
}

void BM_FirstSyncIntoDrafts(benchmark::State& state) {
  auto& w = world();
  std::uint64_t drafts = 0;
  for (auto _ : state) {
    // Each iteration has to start without events, or the second would measure a rerun. The delete
    // is kept out of the timing.
    state.PauseTiming();
    w.clear_events();
    state.ResumeTiming();
    drafts = w.sync(std::nullopt).events_processed;
  }
  state.counters["drafts"] = static_cast<double>(drafts);
  state.SetItemsProcessed(state.iterations() * kPayments);
}
BENCHMARK(BM_FirstSyncIntoDrafts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The newest page is known: the sync stops after it.
void BM_RerunFromCursor(benchmark::State& state) {
  auto& w = world();
  w.clear_events();
  // This untimed full sync fills the table and yields the cursor for the loop.
  const auto first = w.sync(std::nullopt);
  std::uint64_t added = 0, skipped = 0;
  for (auto _ : state) {
    // Passes the first sync's cursor each time rather than the one just returned, so that every
    // iteration does the same work.
    const auto out = w.sync(first.new_cursor);
    added = out.events_processed;
    skipped = out.events_skipped;
  }
  state.counters["rows_added"] = static_cast<double>(added);
  state.counters["skipped"] = static_cast<double>(skipped);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(skipped));
}
// With no fixed iteration count the library may call the function several times to find one, and
// each call repeats the full sync above.
BENCHMARK(BM_RerunFromCursor)->Unit(benchmark::kMillisecond)->UseRealTime();

// No cursor: all 40 pages read, matched and found known.
void BM_RerunAllPages(benchmark::State& state) {
  auto& w = world();
  w.clear_events();
  (void)w.sync(std::nullopt);
  std::uint64_t added = 0;
  for (auto _ : state) added = w.sync(std::nullopt).events_processed;
  state.counters["rows_added"] = static_cast<double>(added);
  state.SetItemsProcessed(state.iterations() * kPayments);
}
BENCHMARK(BM_RerunAllPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: the same pages fetched and parsed, the rows inserted bare.
void BM_FetchParseBareInsert(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.clear_events();
    state.ResumeTiming();
    std::vector<integrations::PageItem> items;
    std::optional<std::string> from;
    // Follows next_cursor from the newest page to the last, 40 requests in all. The rows are
    // gathered first, so no transaction is open while waiting on HTTP.
    for (;;) {
      core::OutboundRequest request;
      request.url = w.fake.url() + "/payments?limit=250" + (from ? "&from=" + *from : "");
      request.headers = {"Authorization: Bearer test_bench"};
      const auto page = integrations::parse_mollie_payments_page(
          integrations::parse_answer(integrations::send_provider_request(request, std::chrono::seconds(15))));
      items.insert(items.end(), page.items.begin(), page.items.end());
      if (!page.next_cursor) break;
      from = page.next_cursor;
    }
    auto lease = w.db.pool().acquire();
    SQLite::Transaction tx(lease.db());
    for (const auto& item : items) {
      storage::CachedQuery q(lease,
                             "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
                             "external_id, event_type, payload_json, processed_at) VALUES (?1, ?2, 'bench', 'mollie', "
                             "?3, ?4, ?5, ?6)");
      q->bind(1, core::random_uuid_v4());
      q->bind(2, w.integration_id);
      q->bind(3, item.id);
      q->bind(4, "payment." + item.status);
      q->bind(5, item.raw);
      q->bind(6, "2025-01-01T00:00:00+00:00");
      q->exec();
    }
    // Part of the measured time, as the rows are only kept once this succeeds.
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kPayments);
}
BENCHMARK(BM_FetchParseBareInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
