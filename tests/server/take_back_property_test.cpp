// The take-back's invariant over random runs of a real server process: a
// long write (a journal batch, an entry import, an audit-file import, a bank
// booking) refused part-way (a row the database refuses late in it), cut by
// a purge of its company (perhaps made again under the same id and booked
// into meanwhile, by single bookings or a second long write) or cut by a
// kill (taken back at the next start) removes only what it stored itself. Every booking answered with its number stays
// with its lines, no number is given twice in one company, nothing of a
// refused or killed write remains, nothing of a purged company remains, and
// the record of unfinished long writes is empty whenever nothing runs.
//
// Each seed draws its own run over a few company ids, which purges free for
// new companies of the same id; a failure names the seed and the steps that
// led to it. MORVINTA_TAKE_BACK_SEEDS ("7" or "1-40") and
// MORVINTA_TAKE_BACK_STEPS run other seeds or longer runs.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/xaf/golden.hpp"
#include "support/multipart_form.hpp"
#include "support/sanitizer.hpp"
#include "support/test_server.hpp"

using namespace morvinta::harness;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kCompanies = {"ka", "kb", "kc"};
// A booking of this description is refused by the database (a trigger the
// test adds), which ends the transaction that writes it: the write fails
// after its earlier transactions committed.
constexpr const char* kRefusedDescription = "Geweigerd door de database";
// Long enough that a write takes several of its transactions: held after
// its first commit (the pause folder), it has stored part of itself.
constexpr int kLongRows = 1000;
constexpr int kLongAuditFileBookings = 3000;
constexpr std::uint64_t kDefaultSteps = 20;

std::uint64_t steps_per_seed() {
  if (const char* s = std::getenv("MORVINTA_TAKE_BACK_STEPS"); s != nullptr && *s != '\0') return std::stoull(s);
  return kDefaultSteps;
}

std::vector<std::uint64_t> seeds() {
  const char* s = std::getenv("MORVINTA_TAKE_BACK_SEEDS");
  if (s == nullptr || *s == '\0') return {9, 13, 31};
  const std::string text(s);
  std::vector<std::uint64_t> out;
  if (const auto dash = text.find('-'); dash != std::string::npos) {
    for (auto i = std::stoull(text.substr(0, dash)); i <= std::stoull(text.substr(dash + 1)); ++i) out.push_back(i);
  } else {
    out.push_back(std::stoull(text));
  }
  return out;
}

struct Line {
  std::string account;
  std::string amount;
  std::string side;
  bool operator==(const Line&) const = default;
};

struct Booking {
  std::string journal;
  std::string description;
  std::string date;
  std::vector<Line> lines;
  bool operator==(const Booking&) const = default;
};

// An answer's body as a failure shows it.
std::string excerpt(const std::string& body) { return body.size() <= 400 ? body : body.substr(0, 400) + "..."; }

std::string show(const Booking& b) {
  std::string out = fmt::format("{} {} '{}'", b.journal, b.date, b.description);
  for (const auto& l : b.lines) out += fmt::format(" [{} {} {}]", l.account, l.side, l.amount);
  return out;
}

// What must be in one company: what it was made with, what answered writes
// added, and nothing else.
struct Company {
  std::map<std::int64_t, Booking> bookings;
  std::int64_t highest = 0;  // the highest number answered in it
  std::set<std::string> accounts{"1100", "4000"};
  std::set<std::string> journals{"BANK", "MEMO"};
  std::set<std::string> relations;
  std::int64_t audit_file_imports = 0;  // answered
  std::int64_t audit_file_bookings = 0;
};

// The kinds of long write the test drives. A bank booking is no recorded
// write: cut by a kill, what it booked stays, each line listed as booked
// when the statement is sent again; it is not killed here.
enum class Kind { Batch, Import, AuditFile, Bank };
constexpr int kKinds = 4;
const char* name_of(Kind k) {
  switch (k) {
    case Kind::Batch: return "journal batch";
    case Kind::Import: return "entry import";
    case Kind::AuditFile: return "audit-file import";
    case Kind::Bank: return "bank booking";
  }
  return "?";
}

// How a long write held after its first commit ends.
enum class Ending {
  RefusedLate,        // released; a row near its end is refused
  Purged,             // its company purged, then released
  PurgedAndMadeAgain, // purged, made again under the id and booked into, then released
  Killed,             // the server killed and started again
  KilledAfterPurgeAndMadeAgain,
};
const char* name_of(Ending e) {
  switch (e) {
    case Ending::RefusedLate: return "refused late";
    case Ending::Purged: return "purged";
    case Ending::PurgedAndMadeAgain: return "purged and made again";
    case Ending::Killed: return "killed";
    case Ending::KilledAfterPurgeAndMadeAgain: return "killed after its company was purged and made again";
  }
  return "?";
}

// A long write's body, with the bookings its answer stands for.
struct LongBody {
  Kind kind;
  std::string company;
  Json json;          // batch, import and bank booking
  std::string file;   // audit file
  std::vector<Booking> bookings;  // in the order of the body
};

class RandomRun {
 public:
  explicit RandomRun(std::uint64_t seed) : seed_(seed), rng_(seed) {
    options_.env["MORVINTA_SINGLE_USER"] = "1";
    options_.test_hooks = true;
    options_.env["MORVINTA_TEST_PAUSE_FOLDER"] = pauses_.path().string();
    server_.emplace(options_);
    {
      SQLite::Database db(server_->db_path().string(), SQLite::OPEN_READWRITE);
      db.setBusyTimeout(30000);
      db.exec(fmt::format("CREATE TRIGGER test_refuse_booking BEFORE INSERT ON transactions WHEN NEW.description = "
                          "'{}' BEGIN SELECT RAISE(ROLLBACK, 'refused by the test'); END",
                          kRefusedDescription));
    }
    db_.emplace(server_->db_path().string(), SQLite::OPEN_READONLY);
    db_->setBusyTimeout(30000);
    sign_in();
    for (const auto& id : kCompanies) model_[id] = std::nullopt;
  }

  // Draws and takes `steps` steps, checking the books after each.
  void go(std::uint64_t steps) {
    for (step_ = 1; step_ <= steps; ++step_) {
      const std::size_t before = done_.size();
      draw_step();
      check();
      if (::testing::Test::HasFailure()) {
        std::string steps_taken;
        for (std::size_t i = 0; i < done_.size(); ++i) {
          steps_taken += fmt::format("\n  {}{}", i < before ? "" : "> ", done_[i]);
        }
        ADD_FAILURE() << "seed " << seed_ << " failed at step " << step_ << "; the steps:" << steps_taken;
        return;
      }
    }
    if (const char* v = std::getenv("MORVINTA_TAKE_BACK_VERBOSE"); v != nullptr && *v != '\0') {
      for (const auto& d : done_) std::cout << "seed " << seed_ << " step " << d << "\n";
    }
  }

 private:
  // --- drawing ---
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  const std::string& any_company() { return kCompanies[below(kCompanies.size())]; }
  bool exists(const std::string& id) const { return model_.at(id).has_value(); }
  std::vector<std::string> existing(const std::string& but = {}) const {
    std::vector<std::string> out;
    for (const auto& id : kCompanies) {
      if (id != but && exists(id)) out.push_back(id);
    }
    return out;
  }
  std::string amount() { return fmt::format("{}.{:02}", 1 + below(900), below(100)); }
  std::string date_2025() { return fmt::format("2025-{:02}-{:02}", 1 + below(12), 1 + below(28)); }
  std::string tag() { return fmt::format("{}-{}", seed_, ++serial_); }

  void note(std::string what) { done_.push_back(fmt::format("{}: {}", step_, std::move(what))); }

  void draw_step() {
    const auto existing_ids = existing();
    const auto roll = below(100);
    if (existing_ids.empty() || roll < 8) {
      const auto& id = any_company();
      if (!exists(id)) return make_company(id);
    }
    if (roll < 16) return purge(existing_ids[below(existing_ids.size())]);
    if (roll < 34) return single_booking(chance(0.9) ? existing_ids[below(existing_ids.size())] : any_company());
    if (roll < 44) return small_write(existing_ids[below(existing_ids.size())]);
    if (roll < 48) return restart_idle();
    return long_write(existing_ids[below(existing_ids.size())]);
  }

  // --- the server ---
  void sign_in() {
    client_.emplace(server_->client());
    const auto login = client_->post_json("/api/v1/auth/auto-login", Json::object());
    ASSERT_EQ(login.status, 200) << login.body;
    session_ = {{"x-session-id", login.json().value("session_id", "")}};
  }
  HttpResult post(const std::string& path, const Json& body) { return client_->post_json(path, body, session_); }
  HttpResult upload(const std::string& company, const std::string& file) {
    HeaderList form = session_;
    form.emplace("Content-Type", multipart_content_type());
    return client_->request("POST", "/api/v1/xaf/import?company_id=" + company,
                            multipart_body({{"file", file, std::string("boeken.xaf"), std::nullopt}}), form);
  }
  void restart() {
    server_->restart();
    sign_in();
  }

  // --- steps ---
  void make_company(const std::string& id) {
    note("make company " + id);
    const auto made = post("/api/v1/companies", {{"id", id}, {"name", "Bedrijf " + id}});
    ASSERT_EQ(made.status, 200) << made.body;
    for (const auto& [account, type] : {std::pair{"4000", "ProfitLoss"}, std::pair{"1100", "Balance"}}) {
      const auto r = post("/api/v1/ledger/",
                          {{"company_id", id}, {"id", account}, {"description", "Rekening"}, {"account_type", type}});
      ASSERT_EQ(r.status, 200) << excerpt(r.body);
    }
    const auto journal = post("/api/v1/journals/", {{"company_id", id},
                                                    {"id", "MEMO"},
                                                    {"description", "Memoriaal"},
                                                    {"journal_type", "Memorial"}});
    ASSERT_EQ(journal.status, 200) << journal.body;
    const auto bank = post("/api/v1/journals/",
                           {{"company_id", id}, {"id", "BANK"}, {"description", "Bank"}, {"journal_type", "Bank"}});
    ASSERT_EQ(bank.status, 200) << bank.body;
    const auto periods = client_->request("POST", "/api/v1/periods/?company_id=" + id + "&year=2025", "", session_);
    ASSERT_EQ(periods.status, 200) << periods.body;
    model_[id] = Company{};
  }

  void purge(const std::string& id) {
    note("purge " + id);
    const auto purged =
        client_->request("POST", "/api/v1/companies/purge?company_id=" + id + "&confirm=YES", "", session_);
    ASSERT_EQ(purged.status, 200) << purged.body;
    model_[id] = std::nullopt;
  }

  // An answered booking of `company`: its number is new, and while no long
  // write runs (whose numbers are answered at its end), above every number
  // answered in the company before.
  void answered(const std::string& company, std::int64_t id, const Booking& booking) {
    auto& c = *model_[company];
    if (in_flight_ == 0) {
      EXPECT_GT(id, c.highest) << company << ": number " << id << " answered after " << c.highest << " for "
                               << show(booking);
    }
    EXPECT_EQ(c.bookings.count(id), 0u) << company << ": number " << id << " given twice";
    c.highest = std::max(c.highest, id);
    c.bookings[id] = booking;
    for (const auto& l : booking.lines) c.accounts.insert(l.account);
  }

  // One booking through /journals/book, on the chart the company was made
  // with or (`accounts`) another pair.
  void single_booking(const std::string& company, std::pair<std::string, std::string> accounts = {"4000", "1100"}) {
    const std::string date = date_2025();
    const std::string value = amount();
    Booking b{"MEMO", "Los " + tag(), date,
              {{accounts.first, value, "Debit"}, {accounts.second, value, "Credit"}}};
    note(fmt::format("book into {}: {}", company, show(b)));
    Json lines = Json::array();
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
      lines.push_back({{"line_nr", i + 1},
                       {"account_id", b.lines[i].account},
                       {"doc_ref", nullptr},
                       {"effective_date", date},
                       {"description", b.description},
                       {"amount", b.lines[i].amount},
                       {"debit_credit", b.lines[i].side},
                       {"relation_id", nullptr},
                       {"invoice_ref", nullptr}});
    }
    const Json body{{"company_id", company}, {"id", 0},
                    {"journal_id", "MEMO"},  {"description", b.description},
                    {"period_number", std::stoi(date.substr(5, 2))},
                    {"fiscal_year", 2025},   {"date", date},
                    {"lines", lines}};
    const auto r = post("/api/v1/journals/book?force=true", body);
    if (!exists(company)) {
      EXPECT_EQ(r.status, 404) << excerpt(r.body);
      return;
    }
    if (accounts.first != "4000" && r.status != 200) {
      // On accounts the company may lack: refused, and nothing stored.
      EXPECT_TRUE(r.status >= 400 && r.status < 500) << excerpt(r.body);
      return;
    }
    ASSERT_EQ(r.status, 200) << excerpt(r.body);
    answered(company, r.json().value("id", std::int64_t{0}), b);
  }

  Booking batch_booking(const std::string& description, const std::string& date, const std::string& value) {
    return Booking{"MEMO", description, date, {{"4000", value, "Debit"}, {"1100", value, "Credit"}}};
  }

  LongBody batch_or_import(Kind kind, const std::string& company, int rows, bool refused_late) {
    LongBody out{kind, company, {}, {}, {}};
    Json items = Json::array();
    const int refused_row = refused_late ? rows - 1 - static_cast<int>(below(std::min(rows, 20))) : -1;
    for (int i = 0; i < rows; ++i) {
      const bool refused = i == refused_row;
      const std::string description = refused ? kRefusedDescription : "Lang " + tag();
      const std::string date = rows > 50 ? "2025-03-14" : date_2025();
      const std::string value = rows > 50 ? "12.50" : amount();
      out.bookings.push_back(batch_booking(description, date, value));
      if (kind == Kind::Batch) {
        items.push_back({{"date", date},
                         {"journal_id", "MEMO"},
                         {"description", description},
                         {"expense_account_id", "4000"},
                         {"counter_account_id", "1100"},
                         {"amount", value}});
      } else {
        items.push_back({{"date", date},
                         {"description", description},
                         {"lines", Json::array({{{"account_id", "4000"}, {"debit", value}},
                                                {{"account_id", "1100"}, {"credit", value}}})}});
      }
    }
    out.json = {{"company_id", company}, {kind == Kind::Batch ? "items" : "entries", std::move(items)}};
    return out;
  }

  // Statement lines booked against the bank account 1100, money in and out.
  LongBody bank_booking(const std::string& company, int entries, bool refused_late) {
    LongBody out{Kind::Bank, company, {}, {}, {}};
    Json items = Json::array();
    const int refused_entry = refused_late ? entries - 1 - static_cast<int>(below(std::min(entries, 20))) : -1;
    for (int i = 0; i < entries; ++i) {
      const std::string description = i == refused_entry ? kRefusedDescription : "Bank " + tag();
      const std::string date = entries > 50 ? "2025-06-10" : date_2025();
      const std::string value = amount();
      const bool in = chance(0.5);
      out.bookings.push_back(Booking{"BANK",
                                     description,
                                     date,
                                     {{"1100", value, in ? "Debit" : "Credit"}, {"4000", value, in ? "Credit" : "Debit"}}});
      items.push_back({{"date", date},
                       {"amount", value},
                       {"credit_debit", in ? "Credit" : "Debit"},
                       {"description", description},
                       {"counter_account_id", "4000"}});
    }
    out.json = {{"company_id", company},
                {"journal_id", "BANK"},
                {"bank_account_id", "1100"},
                {"fiscal_year", 2025},
                {"entries", std::move(items)}};
    return out;
  }

  // The repeated golden audit file with descriptions of its own (so that it
  // is no repeat of an earlier import), one of them refused when asked.
  LongBody audit_file(const std::string& company, int bookings, bool refused_late) {
    LongBody out{Kind::AuditFile, company, {}, {}, {}};
    std::string file = morvinta::xaf_test::repeated_golden(bookings);
    const std::string golden = "Factuur 2024-001";
    const int refused = refused_late ? bookings - 1 - static_cast<int>(below(std::min(bookings, 20))) : -1;
    std::string rebuilt;
    std::size_t from = 0;
    int booking = -1;
    // Each booking names its description for itself and for each line.
    for (auto at = file.find("<transaction>"); at != std::string::npos; at = file.find("<transaction>", from)) {
      const auto end = file.find("</transaction>", at);
      std::string piece = file.substr(at, end - at);
      ++booking;
      const std::string description = booking == refused ? kRefusedDescription : "Factuur " + tag();
      // A number of its own: an import is a repeat of another when its
      // bookings' numbers, dates and lines are.
      const auto nr = piece.find("<nr>");
      piece.replace(nr, piece.find("</nr>", nr) - nr, fmt::format("<nr>{}", ++serial_));
      for (auto p = piece.find("<desc>" + golden); p != std::string::npos; p = piece.find("<desc>" + golden)) {
        piece.replace(p + 6, golden.size(), description);
      }
      rebuilt += file.substr(from, at - from) + piece;
      from = end;
      out.bookings.push_back(Booking{
          "VK", description, "2024-01-15", {{"1300", "121.00", "Debit"}, {"8000", "121.00", "Credit"}}});
    }
    rebuilt += file.substr(from);
    out.file = std::move(rebuilt);
    return out;
  }

  HttpResult send(const LongBody& body) {
    switch (body.kind) {
      case Kind::Batch: return post("/api/v1/journals/book-batch", body.json);
      case Kind::Import: return post("/api/v1/journals/import-entries", body.json);
      case Kind::AuditFile: return upload(body.company, body.file);
      case Kind::Bank: return post("/api/v1/bank/book", body.json);
    }
    return {};
  }

  // The model after a long write was answered.
  void take_answer(const LongBody& body, const HttpResult& r) {
    if (body.kind == Kind::Batch) {
      ASSERT_EQ(r.status, 200) << excerpt(r.body);
      const auto json = r.json();
      for (const auto& item : json["items"]) {
        if (item.value("status", "") != "ok") continue;
        answered(body.company, item["id"].get<std::int64_t>(), body.bookings.at(item["index"].get<std::size_t>()));
      }
      return;
    }
    if (body.kind == Kind::Import) {
      ASSERT_EQ(r.status, 200) << excerpt(r.body);
      const auto json = r.json();
      ASSERT_EQ(json.value("status", ""), "created") << excerpt(r.body);
      const auto& ids = json["ids"];
      ASSERT_EQ(ids.size(), body.bookings.size()) << excerpt(r.body);
      for (std::size_t i = 0; i < ids.size(); ++i) answered(body.company, ids[i].get<std::int64_t>(), body.bookings[i]);
      return;
    }
    // The answers of an audit-file import and a bank booking count their
    // bookings: found by their descriptions, each its own.
    ASSERT_EQ(r.status, 200) << excerpt(r.body);
    if (body.kind == Kind::Bank) EXPECT_EQ(r.json().value("count", 0u), body.bookings.size()) << excerpt(r.body);
    SQLite::Statement q(*db_, "SELECT id FROM transactions WHERE company_id = ?1 AND description = ?2");
    for (const auto& booking : body.bookings) {
      q.reset();
      q.bind(1, body.company);
      q.bind(2, booking.description);
      std::vector<std::int64_t> ids;
      while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
      ASSERT_EQ(ids.size(), 1u) << "answered, stored " << ids.size() << " times: " << show(booking);
      answered(body.company, ids.front(), booking);
    }
    if (body.kind == Kind::AuditFile) {
      auto& c = *model_[body.company];
      c.journals.insert("VK");
      c.relations.insert("D1001");
      ++c.audit_file_imports;
      c.audit_file_bookings += static_cast<std::int64_t>(body.bookings.size());
    }
  }

  void small_write(const std::string& company) {
    const auto kind = static_cast<Kind>(below(kKinds));
    if (kind == Kind::Bank) {
      auto body = bank_booking(company, 1 + static_cast<int>(below(6)), false);
      note(fmt::format("{} of {} lines into {}", name_of(kind), body.bookings.size(), company));
      take_answer(body, send(body));
      return;
    }
    if (kind == Kind::AuditFile) {
      auto body = audit_file(company, 1 + static_cast<int>(below(3)), false);
      note(fmt::format("{} of {} bookings into {}", name_of(kind), body.bookings.size(), company));
      take_answer(body, send(body));
      return;
    }
    auto body = batch_or_import(kind, company, 1 + static_cast<int>(below(6)), false);
    note(fmt::format("{} of {} rows into {}", name_of(kind), body.bookings.size(), company));
    take_answer(body, send(body));
  }

  void restart_idle() {
    note("kill the idle server and start it again");
    server_->terminate(SIGKILL);
    restart();
  }

  // A long write on a thread of its own.
  struct InFlight {
    LongBody body;
    bool refused_late = false;
    bool purged = false;  // its company was purged after it began
    std::optional<HttpResult> answer;
    std::atomic<bool> over{false};
    bool cut = false;  // the connection died with the server
    std::jthread thread;
  };

  LongBody long_body(Kind kind, const std::string& company, bool refused_late) {
    if (kind == Kind::AuditFile) return audit_file(company, kLongAuditFileBookings, refused_late);
    if (kind == Kind::Bank) return bank_booking(company, kLongRows, refused_late);
    return batch_or_import(kind, company, kLongRows, refused_late);
  }

  // Starts `write` and waits until it is held after its first commit
  // (true), or has ended in one transaction, as it may on a fast machine.
  // `records`: the recorded writes under way once it is held.
  bool start_held(InFlight& write, std::int64_t records_then) {
    const fs::path reached = pauses_.path() / "long-write-committed.reached";
    fs::remove(reached);
    write.thread = std::jthread([this, &write] {
      try {
        write.answer = send(write.body);
      } catch (const std::exception&) {
        write.cut = true;
      }
      write.over = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300 * kSanitizerSlowdown);
    for (;;) {
      // A recorded write's record is made by its first commit.
      if (fs::exists(reached) && records() == records_then) break;
      if (write.over) {
        write.thread.join();
        note("  it ended in one transaction");
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the long write neither paused nor ended";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SQLite::Statement q(*db_, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND description = ?2");
    q.bind(1, write.body.company);
    q.bind(2, write.body.bookings.front().description);
    q.executeStep();
    EXPECT_EQ(q.getColumn(0).getInt64(), 1) << "held before it stored its first booking";
    return true;
  }

  std::int64_t records() { return db_->execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64(); }

  // What the answer of a write that ran to its end says.
  void ended(const InFlight& write) {
    if (!write.answer) {
      ADD_FAILURE() << "the request's connection broke";
      return;
    }
    const auto& answer = *write.answer;
    if (write.purged) {
      EXPECT_EQ(answer.status, 404) << excerpt(answer.body);
      EXPECT_NE(answer.body.find("Company '" + write.body.company + "' not found"), std::string::npos)
          << excerpt(answer.body);
    } else if (write.refused_late) {
      EXPECT_EQ(answer.status, 500) << excerpt(answer.body);
    } else {
      take_answer(write.body, answer);
    }
  }

  // A long write held after its first commit (the server's pause folder),
  // other requests meanwhile (perhaps a second long write, held as well),
  // and its end.
  void long_write(const std::string& company) {
    const auto kind = static_cast<Kind>(below(kKinds));
    // A bank booking is never killed (see Kind).
    const auto ending = static_cast<Ending>(below(kind == Kind::Bank ? 3 : 5));
    const bool refused_late = ending == Ending::RefusedLate || chance(0.3);
    std::list<InFlight> writes;
    auto& first = writes.emplace_back();
    first.body = long_body(kind, company, refused_late);
    first.refused_late = refused_late;
    note(fmt::format("{} of {} into {}{}, held, {}", name_of(kind), first.body.bookings.size(), company,
                     refused_late ? " with a refused row late in it" : "", name_of(ending)));

    const fs::path hold = pauses_.path() / "long-write-committed";
    const fs::path reached = pauses_.path() / "long-write-committed.reached";
    std::ofstream(hold) << "held\n";
    const auto release = [&] {
      fs::remove(hold);
      fs::remove(reached);
    };
    // Every thread joined before anything else goes, also when an
    // assertion fails.
    struct Ends {
      std::function<void()> end;
      ~Ends() { end(); }
    } ends{[&] {
      release();
      for (auto& w : writes) {
        if (w.thread.joinable()) w.thread.join();
      }
    }};
    ++in_flight_;
    held_.insert(company);
    struct Landed {
      RandomRun& run;
      ~Landed() {
        --run.in_flight_;
        run.held_.clear();
      }
    } landed{*this};
    const bool killed = ending == Ending::Killed || ending == Ending::KilledAfterPurgeAndMadeAgain;
    if (!start_held(first, kind == Kind::Bank ? 0 : 1)) {
      ended(first);
      if (killed) restart_idle();
      return;
    }
    const bool purged = ending == Ending::Purged || ending == Ending::PurgedAndMadeAgain ||
                        ending == Ending::KilledAfterPurgeAndMadeAgain;
    if (purged) {
      purge(company);
      first.purged = true;
    }
    if (ending == Ending::PurgedAndMadeAgain || ending == Ending::KilledAfterPurgeAndMadeAgain) make_company(company);
    besides(company, kind);

    // A second long write, held beside the first: into the company made
    // again under the first one's id (its numbers are the first one's), or
    // into another. Two audit-file imports into one company id take turns.
    if (chance(0.5)) {
      const auto others = existing();
      if (!others.empty()) {
        const auto& into = exists(company) && chance(0.6) ? company : others[below(others.size())];
        auto second_kind = static_cast<Kind>(below(killed ? kKinds - 1 : kKinds));
        if (second_kind == Kind::AuditFile && kind == Kind::AuditFile && into == company) second_kind = Kind::Batch;
        const bool second_refused = chance(0.4);
        auto& second = writes.emplace_back();
        second.body = long_body(second_kind, into, second_refused);
        second.refused_late = second_refused;
        held_.insert(into);
        note(fmt::format("  beside it: {} of {} into {}{}, held", name_of(second_kind), second.body.bookings.size(),
                         into, second_refused ? " with a refused row late in it" : ""));
        if (!start_held(second, (kind == Kind::Bank ? 0 : 1) + (second_kind == Kind::Bank ? 0 : 1))) {
          ended(second);
        } else {
          besides(into, second_kind);
        }
      }
    }

    if (killed) {
      note("  kill the server and start it again");
      server_->terminate(SIGKILL);
      for (auto& w : writes) {
        if (w.thread.joinable()) w.thread.join();
        EXPECT_TRUE(w.cut || !w.answer) << excerpt(w.answer->body);
      }
      release();
      restart();
      return;
    }
    release();
    for (auto& w : writes) {
      if (!w.thread.joinable()) continue;  // ended before
      w.thread.join();
      ended(w);
    }
  }

  // Requests while a long write of `kind` into `company` is held.
  void besides(const std::string& company, Kind kind) {
    const auto n = below(4);
    // Mostly a booking into the write's company (or the one made again
    // under its id) first: the numbers it is given are those of the write's
    // own bookings in a company made again.
    if (exists(company) && chance(0.7)) single_booking(company);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto roll = below(10);
      if (roll < 4 && exists(company)) {
        // Into the write's company: on what an audit-file import added
        // when it began, else on the company's own chart.
        if (kind == Kind::AuditFile && chance(0.5)) {
          single_booking(company, {"1300", "8000"});
        } else {
          single_booking(company);
        }
        continue;
      }
      const auto& other = any_company();
      // A company with a held write is booked into singly and nothing else:
      // a purge would change the write's answer, and an audit-file import
      // into it would wait for the held one.
      if (other == company || held_.count(other) != 0) continue;
      if (roll < 7) {
        if (exists(other)) {
          single_booking(other);
        } else {
          make_company(other);
        }
      } else if (roll < 8 && exists(other)) {
        purge(other);
      } else if (exists(other)) {
        small_write(other);
      }
    }
  }

  // --- the check ---
  // A company that is not there (taken back whole) is not found.
  std::set<std::string> ids_of(const std::string& path, bool there, const char* key = "id") {
    const auto r = client_->get(path, session_);
    EXPECT_EQ(r.status, there ? 200 : 404) << path << ": " << excerpt(r.body);
    std::set<std::string> out;
    if (r.status != 200) return out;
    auto json = r.json();
    const auto& items = json.is_array() ? json : json["items"];
    for (const auto& item : items) out.insert(item.value(key, ""));
    return out;
  }

  void check() {
    for (const auto& id : kCompanies) {
      SCOPED_TRACE("company " + id);
      const auto& model = model_.at(id);
      const auto r = client_->get("/api/v1/transactions/?company_id=" + id + "&per_page=100000", session_);
      ASSERT_EQ(r.status, model ? 200 : 404) << excerpt(r.body);
      std::map<std::int64_t, Booking> stored;
      std::size_t lines = 0;
      const auto listed = model ? r.json() : decltype(r.json()){{"items", decltype(r.json())::array()}};
      for (const auto& t : listed["items"]) {
        Booking b{t.value("journal_id", ""), t.value("description", ""), t.value("date", ""), {}};
        for (const auto& l : t["lines"]) {
          b.lines.push_back({l.value("account_id", ""), l.value("amount", ""), l.value("debit_credit", "")});
        }
        lines += b.lines.size();
        stored[t["id"].get<std::int64_t>()] = std::move(b);
      }
      const std::map<std::int64_t, Booking> none;
      const auto& expected = model ? model->bookings : none;
      for (const auto& [number, booking] : expected) {
        const auto it = stored.find(number);
        if (it == stored.end()) {
          ADD_FAILURE() << "answered booking " << number << " is gone: " << show(booking);
        } else if (!(it->second == booking)) {
          ADD_FAILURE() << "booking " << number << " is " << show(it->second) << ", answered as " << show(booking);
        }
      }
      for (const auto& [number, booking] : stored) {
        if (expected.count(number) == 0) ADD_FAILURE() << "booking " << number << " was never answered: " << show(booking);
      }
      // No line without its booking.
      SQLite::Statement all_lines(*db_, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1");
      all_lines.bind(1, id);
      all_lines.executeStep();
      EXPECT_EQ(static_cast<std::size_t>(all_lines.getColumn(0).getInt64()), lines);

      // The imports remembered, with their bookings, are the answered ones.
      for (const auto& [table, expected_rows] :
           {std::pair{"xaf_imports", model ? model->audit_file_imports : 0},
            std::pair{"xaf_imported_bookings", model ? model->audit_file_bookings : 0}}) {
        SQLite::Statement q(*db_, fmt::format("SELECT COUNT(*) FROM {} WHERE company_id = ?1", table));
        q.bind(1, id);
        q.executeStep();
        EXPECT_EQ(q.getColumn(0).getInt64(), expected_rows) << table;
      }
      const std::set<std::string> nothing;
      const bool there = model.has_value();
      EXPECT_EQ(ids_of("/api/v1/ledger/?company_id=" + id + "&per_page=1000", there), model ? model->accounts : nothing);
      EXPECT_EQ(ids_of("/api/v1/journals/?company_id=" + id, there), model ? model->journals : nothing);
      EXPECT_EQ(ids_of("/api/v1/relations/?company_id=" + id + "&per_page=1000", there),
                model ? model->relations : nothing);
      if (!model) {
        // Nothing of it in any table that names a company.
        SQLite::Statement tables(*db_,
                                 "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'audit_log' "
                                 "AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')");
        while (tables.executeStep()) {
          const std::string table = tables.getColumn(0).getString();
          SQLite::Statement rows(*db_, "SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = ?1");
          rows.bind(1, id);
          rows.executeStep();
          EXPECT_EQ(rows.getColumn(0).getInt64(), 0) << table;
        }
        SQLite::Statement company(*db_, "SELECT COUNT(*) FROM companies WHERE id = ?1");
        company.bind(1, id);
        company.executeStep();
        EXPECT_EQ(company.getColumn(0).getInt64(), 0);
      }
    }
    EXPECT_EQ(db_->execAndGet("SELECT COUNT(*) FROM unfinished_long_writes").getInt64(), 0);
    EXPECT_EQ(db_->execAndGet("SELECT COUNT(*) FROM unfinished_long_write_pieces").getInt64(), 0);
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  TempDir pauses_;
  TestServerOptions options_;
  std::optional<TestServer> server_;
  std::optional<SQLite::Database> db_;
  std::optional<HttpClient> client_;
  HeaderList session_;
  std::map<std::string, std::optional<Company>> model_;
  std::vector<std::string> done_;
  std::uint64_t step_ = 0;
  int serial_ = 0;
  int in_flight_ = 0;  // long writes under way
  std::set<std::string> held_;  // their companies
};

class TakeBackProperty : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(TakeBackProperty, ATakeBackRemovesOnlyWhatItsOwnWriteStored) {
  RandomRun run(GetParam());
  if (HasFailure()) return;
  run.go(steps_per_seed());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TakeBackProperty, ::testing::ValuesIn(seeds()),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

}  // namespace
