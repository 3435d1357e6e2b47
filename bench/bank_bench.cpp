// Statement lines per second: parsing a 10,000-line CAMT.053 and MT940
// file, parsing plus matching against 2,000 relations, 500 open items and
// 50 rules (half regex), the whole upload as the server does it (inputs
// loaded, each line matched as it is read, the new lines staged at the end),
// a re-upload, and the bare INSERT OR IGNORE loop of the same rows as the
// baseline for staging. Numbers, not a gate.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "modules/bank/match_inputs.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/staging.hpp"
#include "modules/bank/staging_batch.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/seeds.hpp"
#include "storage-sqlite/statement.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

// The seed statements and the bare insert's own-account literal do not read this constant: the SQL
// below spells 'bench' out, so a new name here must be changed in those strings too, or the
// matcher loads a company without data.
constexpr const char* kCompany = "bench";
constexpr int kLines = 10'000;
// Handed to the CAMT.053 reader as the current day. The generated booking dates end at 2025-06-28,
// so none of them lies after it.
const core::Date kToday = core::Date::parse("2025-06-30");

// A throwaway database, migrated and filled once and shared by the benchmarks that need one. Its
// books stay as seeded; only the staging table changes between rounds, through clear_staging().
class BenchDatabase {
 public:
  BenchDatabase() {
    std::string pattern = (fs::temp_directory_path() / "morvinta-bank-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer, and a
    // directory of its own keeps two runs at once apart.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    pool_ = storage::Pool::connect("sqlite:" + (dir_ / "bench.db").string());
    storage::migrate(*pool_);
    storage::ensure_company(*pool_, kCompany, "Benchmark BV");
    auto lease = pool_->acquire();
    // One transaction for the whole seed, since otherwise each of the thousands of inserts would
    // commit by itself. It is declared after the lease, so it ends before the connection goes
    // back.
    SQLite::Transaction tx(lease.db());
    for (int i = 0; i < 2000; ++i) {
      lease.db().exec(fmt::format("INSERT INTO relations (company_id, id, name) VALUES ('bench', 'R{}', 'Relatie {} BV')",
                                  i, i));
      // The generated files build their counterparty accounts by this same formula: relation 1234
      // has NL34BANK0000001234. The files run through i % 2500 while only 2,000 relations exist,
      // so numbers 2000 to 2499, a fifth of the lines, come from accounts that nobody here owns.
      lease.db().exec(fmt::format("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) "
                                  "VALUES ('bench', 'R{}', 'NL{:02}BANK{:010}')", i, i % 100, i));
    }
    lease.db().exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                    "VALUES ('bench', '1300', 'Debiteuren', 'Balance')");
    lease.db().exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('bench', 'VERK', 'V', 'Sales')");
    for (int i = 0; i < 500; ++i) {
      lease.db().exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                                  "fiscal_year, date) VALUES ('bench', {}, 'VERK', 'F', 3, 2025, '2025-03-01')", i + 1));
      lease.db().exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                                  "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                                  "('bench', {}, 1, '1300', '2025-03-01', 'F', '{}.00', 'Debit', 'R{}', 'F{}')",
                                  i + 1, 100 + i, i * 4, i));
    }
    for (int i = 0; i < 50; ++i) {
      // Even rules are regex and odd ones LIKE: rule 4 looks for ^abonnement-4\b, rule 5 for
      // %contributie 5%, which also fits contributie 50 to 59. No generated line holds the word
      // abonnement, so the regex half can only miss.
      const bool regex = i % 2 == 0;
      lease.db().exec(fmt::format(
          "INSERT INTO bank_match_rules (id, company_id, name, priority, description_pattern, target_account_id, "
          "match_mode) VALUES ('r{}', 'bench', 'regel {}', {}, '{}', '4{:03}', '{}')",
          i, i, i, regex ? fmt::format("^abonnement-{}\\b", i) : fmt::format("%contributie {}%", i), i,
          regex ? "regex" : "like"));
    }
    tx.commit();
  }
  ~BenchDatabase() {
    // The pool is let go before its files are deleted, and the error_code form of remove_all keeps
    // a failed removal from throwing out of a destructor.
    pool_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  storage::Pool& pool() { return *pool_; }
  // Deletes the rows of all companies. It takes a lease of its own and returns it at the end, so
  // the benchmarks call it before they acquire theirs.
  void clear_staging() {
    auto lease = pool_->acquire();
    lease.db().exec("DELETE FROM bank_staging_lines");
  }

 private:
  fs::path dir_;
  storage::PoolPtr pool_;
};

BenchDatabase& db() {
  // Built at first use, so a run filtered to the parse benchmarks never creates a database. The
  // first call in each of the other benchmarks stands before the loop or while timing is paused,
  // which keeps the seeding out of the figures.
  static BenchDatabase instance;
  return instance;
}

const std::string& camt_file() {
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt>"
        "<Stmt><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id></Acct>";
    for (int i = 0; i < kLines; ++i) {
      s += fmt::format(
          "<Ntry><Amt Ccy=\"EUR\">{}.{:02}</Amt><CdtDbtInd>{}</CdtDbtInd><BookgDt><Dt>2025-{:02}-{:02}</Dt></BookgDt>"
          "<AcctSvcrRef>A{}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Relatie {} BV</Nm></Dbtr><DbtrAcct>"
          "<Id><IBAN>NL{:02}BANK{:010}</IBAN></Id></DbtrAcct><Cdtr><Nm>Relatie {} BV</Nm></Cdtr></RltdPties>"
          "<RmtInf><Ustrd>Betaling F{} contributie {}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>",
          100 + i % 900, i % 100, i % 3 ? "CRDT" : "DBIT", 1 + i % 6, 1 + i % 28, i, i % 2500, (i % 2500) % 100,
          i % 2500, i % 2500, i % 500, i % 60);
    }
    return s + "</Stmt></BkToCstmrStmt></Document>";
  }();
  return text;
}

const std::string& mt940_file() {
  static const std::string text = [] {
    std::string s = ":20:STMT\n:25:NL02RABO0123456789EUR\n:60F:C250101EUR1000,00\n";
    for (int i = 0; i < kLines; ++i) {
      // Uses the same formulas as camt_file(), so line i has the same amount, side, date and payer
      // in both formats and their figures can be set side by side. Change the two together.
      s += fmt::format(":61:25{:02}{:02}{}{},{:02}NTRFNONREF//A{}\n/NAME/Relatie {} BV\n/IBAN/NL{:02}BANK{:010}\n"
                       ":86:Betaling F{} contributie {}\n",
                       1 + i % 6, 1 + i % 28, i % 3 ? "C" : "D", 100 + i % 900, i % 100, i, i % 2500,
                       (i % 2500) % 100, i % 2500, i % 500, i % 60);
    }
    return s + ":62F:C250630EUR1000,00\n";
  }();
  return text;
}

// The lease ends on return, so the context is used without a connection afterwards. Loading mode
// is left at its default here, whereas upload() asks for PerRelation.
bank::MatchContext load_context() {
  auto lease = db().pool().acquire();
  return bank::load_match_context(lease, kCompany, "47990", "80002");
}

void BM_ParseCamt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bank::parse_camt053_statement(camt_file(), kToday));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseCamt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseMt940(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bank::parse_mt940_statement(mt940_file()));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseMt940)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same lines with :86: fields cut at 65 over three lines, as most
// banks write them, every tenth one a standing order whose field recurs.
const std::string& wrapped_mt940_file() {
  static const std::string text = [] {
    std::string s = ":20:STMT\n:25:NL02RABO0123456789EUR\n:60F:C250101EUR1000,00\n";
    for (int i = 0; i < kLines; ++i) {
      const int field = i % 10 == 0 ? 0 : i;
      const std::string info = fmt::format(
          "/TRTP/SEPA OVERBOEKING/IBAN/NL{:02}BANK{:010}/BIC/BANKNL2A/NAME/Relatie {} BV/REMI/Betaling F{} "
          "contributie {} voor de vereniging en de bijdrage aan het clubhuis/EREF/NOTPROVIDED",
          (field % 2500) % 100, field % 2500, field % 2500, field % 500, field % 60);
      s += fmt::format(":61:25{:02}{:02}{}{},{:02}NTRFNONREF//A{}\n:86:", 1 + i % 6, 1 + i % 28, i % 3 ? "C" : "D",
                       100 + i % 900, i % 100, i);
      // Cuts by length alone, through words and tags. The texts are 176 to 182 characters, hence
      // pieces of 65, 65 and 46 to 52. The first cut falls just after "/NAME/", so the name itself
      // starts the second line.
      for (std::size_t at = 0; at < info.size(); at += 65) s += info.substr(at, 65) + "\n";
    }
    return s + ":62F:C250630EUR1000,00\n";
  }();
  return text;
}

void BM_ParseMt940Wrapped(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bank::parse_mt940_statement(wrapped_mt940_file()));
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseMt940Wrapped)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseAndMatchCamt(benchmark::State& state) {
  // Loaded before the loop, so the figure covers parsing and matching but not the database reads.
  const auto context = load_context();
  for (auto _ : state) {
    // Parsed anew each round, because the matcher is given the entries to change and a second pass
    // over the same ones would not start from fresh lines.
    auto file = bank::parse_camt053_statement(camt_file(), kToday);
    for (auto& s : file.statements) {
      context.match_statement_entries(s.entries);
      context.match_open_items(s.entries);
    }
    benchmark::DoNotOptimize(file);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseAndMatchCamt)->Unit(benchmark::kMillisecond)->UseRealTime();

// The upload's work after the HTTP layer, as the server does it: inputs
// loaded (open items per relation as lines name them), each line matched as
// it is read and spooled, the new lines staged at the end.
class UploadSink : public bank::StatementSink {
 public:
  // Keeps references to the matcher and the batch, so both must outlive the sink; upload()
  // declares them first.
  UploadSink(storage::Lease& conn, bank::MatchContext& matcher, bank::StagingBatch& batch)
      : matcher_(matcher), open_items_(conn, kCompany), batch_(batch) {}
  void line(std::size_t, const bank::OwnAccount& own, bank::BankEntry&& e) override {
    const std::string& own_iban = own.text();
    matcher_.match_statement_entry(e);
    // Has to precede match_open_item: the context was loaded with PerRelation, and this is the one
    // place in the upload that brings a relation's open items into it.
    open_items_.load_for(e, matcher_);
    matcher_.match_open_item(e);
    batch_.add(own_iban, e);
  }

 private:
  bank::MatchContext& matcher_;
  bank::OpenItemLoader open_items_;
  bank::StagingBatch& batch_;
};

void upload(const std::string& content, bool camt) {
  auto lease = db().pool().acquire();
  auto context = bank::load_match_context(lease, kCompany, "47990", "80002", bank::OpenItemLoading::PerRelation);
  bank::StagingBatch batch(kCompany);
  UploadSink sink(lease, context, batch);
  if (camt) {
    bank::read_camt053_statement(content, kToday, sink);
  } else {
    bank::read_mt940_statement(content, sink);
  }
  // The batch gets hold of the pool only here, after the reader has finished, so a reader that
  // throws leaves the staging table as it was.
  batch.write(db().pool());
}

void BM_WholeUpload(benchmark::State& state) {
  const bool camt = state.range(0) == 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied outside the timing, so that each round stages all lines as new ones; without it the
    // later rounds would measure a re-upload.
    db().clear_staging();
    state.ResumeTiming();
    upload(camt ? camt_file() : mt940_file(), camt);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(camt ? "CAMT.053" : "MT940");
}
BENCHMARK(BM_WholeUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReUpload(benchmark::State& state) {
  db().clear_staging();
  // This first upload stages the lines untimed; the loop then meets lines that are already there.
  upload(camt_file(), true);
  std::int64_t rows = 0;
  for (auto _ : state) upload(camt_file(), true);
  {
    auto lease = db().pool().acquire();
    rows = lease.db().execAndGet("SELECT COUNT(*) FROM bank_staging_lines").getInt64();
  }
  // A check on the figure: as long as repeats add nothing, this equals the count after the first
  // upload, however many rounds ran.
  state.counters["staged_rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Staging alone, against the bare loop of the same rows.
void BM_StageOnly(benchmark::State& state) {
  const auto file = bank::parse_camt053_statement(camt_file(), kToday);
  for (auto _ : state) {
    state.PauseTiming();
    db().clear_staging();
    state.ResumeTiming();
    auto lease = db().pool().acquire();
    // IMMEDIATE takes the write lock at the start instead of at the first insert. The commit below
    // is timed too, as it is in the bare loop, and both transaction and lease end with the round,
    // before the next clear_staging().
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    bank::stage_statement_lines(lease, kCompany, file);
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StageOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareInsertOrIgnore(benchmark::State& state) {
  const auto file = bank::parse_camt053_statement(camt_file(), kToday);
  for (auto _ : state) {
    state.PauseTiming();
    db().clear_staging();
    state.ResumeTiming();
    auto lease = db().pool().acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    storage::CachedQuery q(lease,
                           "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
                           "description, counterparty_name, counterparty_iban, bank_account_iban, dedup_hash) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    int n = 0;
    // camt_file() writes a single Stmt, so the first statement holds all the lines.
    for (const auto& e : file.statements[0].entries) {
      q->bind(1, kCompany);
      q->bind(2, e.date.to_string());
      q->bind(3, e.amount.to_string());
      q->bind(4, bank::side_name(e.credit_debit));
      q->bind(5, e.description);
      q->bind(6, e.counterparty_name.value_or(""));
      q->bind(7, e.counterparty_iban.value_or(""));
      q->bind(8, "NL02RABO0123456789");
      // A plain counter in place of a computed hash: rows 0 to 9999 each get a value of their own,
      // so none is ignored as a repeat. It restarts each round, which is why staging must be
      // emptied first.
      q->bind(9, std::to_string(n++));
      q->exec();
      // SQLite refuses new bindings on a statement that has been stepped but not reset.
      q->reset();
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareInsertOrIgnore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
