// A large audit file through the real server: spooled, checked in one pass
// and written in a second, with the same answers as a small one; written in
// short transactions that single bookings get in between, and taken back
// whole when it fails part-way. Two imports of one file at once book it
// once, and an import that replaces an earlier one deletes its bookings in
// short transactions too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "golden.hpp"
#include "support/parallel.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {
namespace {

TEST(XafImport, ALargeFileGivesTheSameAnswers) {
  XafWorld w;
  const int count = 12000;
  const std::string file = repeated_golden(count);
  ASSERT_GT(file.size(), 8u << 20);  // well past the reader's window and the JSON body limit

  // A booking near the end that does not balance refuses the whole file
  // before anything is written.
  const auto refused = w.upload("/api/v1/xaf/import?company_id=demo", repeated_golden(count, "120.00"));
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(w.books_state("demo"), "companies=0;fiscal_periods=0;relations=0;relation_bank_accounts=0;"
                                   "ledger_accounts=0;vat_codes=0;journals=0;transactions=0;transaction_lines=0;");

  const auto r = w.upload("/api/v1/xaf/import?company_id=demo", file);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, fmt::format(R"({{"status":"imported","company_id":"demo","company_name":"Demo & Zn",)"
                                R"("fiscal_year":2024,"opening_balance_mode_applied":"keep_existing",)"
                                R"("opening_balance_overlap_detected":false,"opening_balance_rows_skipped":0,)"
                                R"("relations":1,"ledger_accounts":2,"vat_codes":0,"journals":1,)"
                                R"("transactions":{},"transaction_lines":{},"total_debit":"{}.00",)"
                                R"("total_credit":"{}.00"}})",
                                count, 2 * count, 121 * count, 121 * count));
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo'"), count);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'demo' AND amount = '121.00'"),
            2 * count);

  const auto peek = w.upload("/api/v1/xaf/peek", file);
  ASSERT_EQ(peek.status, 200) << peek.body;
  EXPECT_EQ(peek.body, fmt::format(R"({{"fiscal_year":2024,"company_name":"Demo & Zn","start_date":"2024-01-01",)"
                                   R"("end_date":"2024-12-31","transactions":{},"ledger_accounts":2,"relations":1,)"
                                   R"("xaf_version":"3.2"}})",
                                   count));
}

// acme's books from a small file: the sales journal, the accounts 1300 and
// 8000 and the periods of 2024.
void small_books(XafWorld& w) {
  const auto file =
      replaced(other_copy(kGoldenText, 1), "<desc>Factuur 2024-001</desc>", "<desc>Eerste</desc>");
  const auto r = w.upload("/api/v1/xaf/import?company_id=acme", file);
  ASSERT_EQ(r.status, 200) << r.body;
}

// A single booking of `amount` into acme's February.
harness::HttpResult book_single(XafWorld& w, const harness::HttpClient& client, int amount) {
  const auto text = fmt::format("{}.00", amount);
  Json lines = Json::array();
  for (const auto& [nr, account, side] : {std::tuple{1, "1300", "Debit"}, std::tuple{2, "8000", "Credit"}}) {
    lines.push_back({{"line_nr", nr}, {"account_id", account}, {"doc_ref", nullptr}, {"effective_date", "2024-02-10"},
                     {"description", "Los"}, {"amount", text}, {"debit_credit", side}, {"relation_id", nullptr},
                     {"invoice_ref", nullptr}});
  }
  const Json body{{"company_id", "acme"}, {"id", 0}, {"journal_id", "VK"}, {"description", "Los " + text},
                  {"period_number", 2}, {"fiscal_year", 2024}, {"date", "2024-02-10"}, {"lines", lines}};
  return client.post_json("/api/v1/journals/book?force=true", body, w.admin_session);
}

// Single bookings one after the other while `done` is false: the numbers
// of those answered, the refusals, and the longest wait for an answer.
struct Singles {
  std::vector<std::int64_t> ids;
  std::vector<std::string> refusals;
  std::chrono::steady_clock::duration longest{};
};
Singles book_singles_until(XafWorld& w, const std::atomic<bool>& done) {
  Singles out;
  auto client = w.api.client();
  for (int i = 1; i <= 3000 && !done; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = book_single(w, client, i);
    out.longest = std::max(out.longest, std::chrono::steady_clock::now() - start);
    if (r.status == 200) {
      out.ids.push_back(r.json()["id"].get<std::int64_t>());
    } else {
      out.refusals.push_back(r.body);
    }
  }
  return out;
}

TEST(XafImport, ALongImportLetsSingleBookingsInBetween) {
  XafWorld w;
  small_books(w);
  const std::string file = repeated_golden(6000);
  std::atomic<bool> done{false};
  harness::HttpResult imported;
  std::thread import([&] {
    imported = w.upload("/api/v1/xaf/import?company_id=acme", file);
    done = true;
  });
  auto [singles, refusals, longest] = book_singles_until(w, done);
  import.join();
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.json()["transactions"], 6000);
  EXPECT_TRUE(refusals.empty()) << refusals.size() << " refused, the first: " << refusals.front();
  // Singles were answered while the import ran: their numbers lie between
  // the import's first and last booking.
  const auto first = w.api.count("SELECT MIN(id) FROM transactions WHERE company_id = 'acme' AND "
                                 "description = 'Factuur 2024-001'");
  const auto last = w.api.count("SELECT MAX(id) FROM transactions WHERE company_id = 'acme' AND "
                                "description = 'Factuur 2024-001'");
  std::size_t between = 0;
  for (const auto id : singles) between += id > first && id < last ? 1 : 0;
  EXPECT_GT(between, 0u) << singles.size() << " singles, the import's bookings " << first << " to " << last;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND description LIKE 'Los %'"),
            static_cast<std::int64_t>(singles.size()));
}

TEST(XafImport, ALongImportThatFailsPartWayLeavesNothing) {
  XafWorld w;
  small_books(w);
  const auto closed = w.api.client().request("POST", "/api/v1/periods/close?company_id=acme&year=2024&period=12", "",
                                             w.admin_session);
  ASSERT_EQ(closed.status, 200) << closed.body;
  const auto before = w.books_state("acme");
  const auto kept = w.api.count("SELECT COUNT(*) FROM xaf_imported_bookings WHERE company_id = 'acme'");
  // Its last booking falls in the closed December, after thousands written;
  // it brings a relation and an account of its own.
  std::string file = repeated_golden(3000, "121.00", "2024-12-15");
  file = replaced(file, "<ledgerAccount>",
                  "<ledgerAccount><accID>4000</accID><accDesc>Kosten</accDesc><accTp>P</accTp></ledgerAccount>"
                  "<ledgerAccount>");
  file = replaced(file, "<customerSupplier>",
                  "<customerSupplier><custSupID>C9</custSupID><custSupName>Nieuw</custSupName></customerSupplier>"
                  "<customerSupplier>");
  const auto r = w.upload("/api/v1/xaf/import?company_id=acme", file);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(r.json().value("error_key", ""), "error.period_closed");
  EXPECT_EQ(w.books_state("acme"), before);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM xaf_imported_bookings WHERE company_id = 'acme'"), kept);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
}

TEST(XafImport, AnImportThatReplacesAnotherDeletesItsBookingsInShortTransactions) {
  XafWorld w;
  small_books(w);
  const int count = 6000;
  const std::string file = repeated_golden(count);
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=acme", file).status, 200);
  const auto old_last = w.api.count("SELECT MAX(id) FROM transactions WHERE company_id = 'acme'");

  // The same file once more, replacing the first; single bookings beside it.
  std::atomic<bool> done{false};
  harness::HttpResult replaced_reply;
  std::thread import([&] {
    replaced_reply = w.upload("/api/v1/xaf/import?company_id=acme&opening_balance_mode=overwrite", file);
    done = true;
  });
  const auto singles = book_singles_until(w, done);
  import.join();
  ASSERT_EQ(replaced_reply.status, 200) << replaced_reply.body;
  EXPECT_EQ(replaced_reply.json()["transactions"], count);
  EXPECT_TRUE(singles.refusals.empty()) << singles.refusals.size() << " refused, the first: " << singles.refusals.front();
  EXPECT_LT(singles.longest, std::chrono::seconds(5));
  EXPECT_GT(singles.ids.size(), 0u);

  // The first import's bookings are gone, the second's and every single
  // booking are there, and the company remembers the second import alone
  // beside the small one.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND description = "
                        "'Factuur 2024-001' AND id <= " + std::to_string(old_last)),
            0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND description = "
                        "'Factuur 2024-001'"),
            count);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND description LIKE 'Los %'"),
            static_cast<std::int64_t>(singles.ids.size()));
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM xaf_imports WHERE company_id = 'acme'"), 2);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM unfinished_long_write_pieces"), 0);
}

TEST(XafImport, TwoImportsOfOneFileAtOnceBookItOnce) {
  // Into a company that has books, and into one the import makes.
  for (const std::string company : {"acme", "demo"}) {
    SCOPED_TRACE(company);
    XafWorld w;
    if (company == "acme") small_books(w);
    const auto before = w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "'");
    const int count = 3000;
    const std::string file = repeated_golden(count);
    const auto replies = harness::in_parallel(2, [&](std::size_t) {
      return w.upload("/api/v1/xaf/import?company_id=" + company, file);
    });
    ASSERT_EQ(harness::count_status(replies, 200), 1u) << replies[0].body << replies[1].body;
    const auto& other = replies[0].status == 200 ? replies[1] : replies[0];
    // The second waited for the first and was refused as a repeat; when
    // the first was making the company, it may be refused as busy before.
    if (other.status == 503) {
      EXPECT_EQ(company, "demo") << other.body;
      EXPECT_EQ(other.json().value("error_key", ""), "error.storage_busy") << other.body;
    } else {
      EXPECT_EQ(other.status, 400) << other.body;
      EXPECT_NE(other.body.find("has already been imported"), std::string::npos) << other.body;
    }
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "'"), before + count);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM xaf_imports WHERE company_id = '" + company + "'"),
              company == "acme" ? 2 : 1);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM companies_in_creation"), 0);
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
