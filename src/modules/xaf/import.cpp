#include "modules/xaf/import.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "books/base_amounts.hpp"
#include "books/booking_dates.hpp"
#include "books/exchange_rates.hpp"
#include "books/booking_amounts.hpp"
#include "books/journal_service.hpp"
#include "books/posting.hpp"
#include "books/year_marks.hpp"
#include "core/code_fields.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/audit_values.hpp"
#include "modules/xaf/booking_feed.hpp"
#include "modules/xaf/export.hpp"
#include "modules/xaf/import_lines.hpp"
#include "modules/xaf/import_placement.hpp"
#include "modules/xaf/import_years.hpp"
#include "modules/xaf/import_plan.hpp"
#include "modules/xaf/import_record.hpp"
#include "modules/xaf/opening_items.hpp"
#include "modules/xaf/repeat_import.hpp"
#include "modules/xaf/used_accounts.hpp"
#include "storage-sqlite/company_creation.hpp"
#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/vat_repo.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;

constexpr std::string_view kTarget = "morvinta_modules_xaf::import";

// A relation's country: the two leading ASCII letters of its tax identifier
// when they are a country's VAT prefix (BE0123456789 is Belgian), else "NL".
std::string relation_country(const ParsedRelation& r) {
  if (r.tax_registration_country) return *r.tax_registration_country;
  if (r.tax_ident && r.tax_ident->size() >= 2) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const char a = (*r.tax_ident)[0];
    const char b = (*r.tax_ident)[1];
    if (letter(a) && letter(b)) {
      const auto upper = [](char c) { return static_cast<char>(c >= 'a' ? c - 32 : c); };
      std::string prefix{upper(a), upper(b)};
      if (core::iso_country_of_tax_country(prefix)) return prefix;
    }
  }
  return "NL";
}

core::Relation to_relation(const std::string& company_id, const ParsedRelation& r) {
  core::Relation out;
  out.company_id = company_id;
  out.id = r.id;
  out.name = r.name;
  out.contact = r.contact;
  out.telephone = r.telephone;
  out.fax = r.fax;
  out.email = r.email;
  out.website = r.website;
  out.commerce_nr = r.commerce_nr;
  out.tax_registration_country = relation_country(r);
  out.tax_ident = r.tax_ident;
  out.street_address = r.street_address;
  out.postal_address = r.postal_address;
  out.bank_accounts = r.bank_accounts;
  return out;
}

// The booking in the file's currency, each line with its amount in the
// base currency at the rate of the booking's date; a rounding difference
// between the sides goes to the largest line, so that the base amounts
// balance as the amounts do.
void convert(core::Transaction& booking, const Conversion& conversion) {
  const auto rate = conversion.rates.at(booking.date);
  // An opening converts account by account: an account's items sum to its
  // converted opening.
  if (booking.period_number == 0) return convert_by_account(booking, rate, conversion.currency);
  booking.currency = conversion.currency;
  booking.exchange_rate = rate;
  core::Decimal debit;
  core::Decimal credit;
  core::TransactionLine* largest = nullptr;
  for (auto& line : booking.lines) {
    line.base_amount = journal::base_amount_of(line.amount, rate);
    if (!line.base_amount) {
      throw ApiError::import_error(fmt::format("The amount {} {} cannot be converted at the rate {}",
                                               line.amount.to_string(), core::excerpt(conversion.currency),
                                               rate.to_string()));
    }
    auto& total = line.debit_credit == core::DebitCredit::Credit ? credit : debit;
    total = total + *line.base_amount;
    if (largest == nullptr || line.amount.abs() > largest->amount.abs()) largest = &line;
  }
  const auto difference = debit - credit;
  if (largest == nullptr || difference.is_zero()) return;
  largest->base_amount = largest->debit_credit == core::DebitCredit::Credit ? *largest->base_amount + difference
                                                                             : *largest->base_amount - difference;
}

// A file in the base currency may write its amounts without cents ("2178",
// "12.5"); they are kept in cents, as every amount of the base currency is,
// and an amount with more decimals keeps them. One too large to carry two
// more digits stays as read: exact, only without the cents shown.
void keep_in_cents(core::Transaction& booking) {
  for (auto& line : booking.lines) {
    if (line.amount.scale() >= 2) continue;
    try {
      line.amount = line.amount.with_scale(2);
    } catch (const core::DecimalError&) {
    }
  }
}

core::Transaction to_booking(const std::string& company_id, const Booked& booked, ParsedTransaction&& t) {
  core::Transaction b;
  b.company_id = company_id;
  b.fiscal_year = booked.fiscal_year(t);
  b.period_number = booked.period(t);
  b.journal_id = std::move(t.journal_id);
  b.description = std::move(t.description);
  b.date = t.date;
  b.lines.reserve(t.lines.size());
  for (auto& l : t.lines) {
    core::TransactionLine line;
    line.line_nr = l.line_nr;
    line.account_id = std::move(l.account_id);
    line.doc_ref = std::move(l.doc_ref);
    line.effective_date = l.effective_date;
    line.description = std::move(l.description);
    line.amount = l.amount;
    line.debit_credit = l.side;
    line.relation_id = std::move(l.relation_id);
    line.invoice_ref = std::move(l.invoice_ref);
    b.lines.push_back(std::move(line));
  }
  return b;
}

// Files this program exported before its export left the year-end closing
// booking out still carry it. Known by the file's software and the close's
// own description, it is marked as the year's closing booking again, so
// that every reader leaves it out as in the source, and closing the year
// here reuses it.
bool is_own_closing(const ParsedAuditFile& file, const core::Transaction& booking) {
  return written_by_this_program(file.header) && booking.period_number == 12 &&
         booking.description == periods::closing_description(booking.fiscal_year);
}

// The year-end mark an imported booking takes: this program's own closing
// booking (above), so that every reader leaves it out and closing the year
// here reuses it. An opening, whatever its text, is the user's: the close
// reuses it and the reopen keeps it, so it takes no mark. A year already
// marked keeps its mark, unless the marked booking is one the import
// replaces: the mark then moves to the booking replacing it, since the one
// it names goes once the import stands. The marks set are noted in
// `written`, with the booking a moved mark named before, so that taking
// the import back restores it.
void mark_year_end_booking(storage::Lease& lease, const std::string& company, const ParsedAuditFile& file,
                           const core::Transaction& booking, std::int64_t id,
                           const std::set<std::int64_t>& replaced, Written& written) {
  if (!is_own_closing(file, booking)) return;
  const std::string mark = periods::closing_mark(booking.fiscal_year);
  const auto marked = periods::marked_booking(lease, company, mark, booking.fiscal_year);
  if (!marked) {
    periods::set_mark(lease, company, mark, id);
    written.closing_marks.push_back(booking.fiscal_year);
  } else if (replaced.count(*marked) != 0 && periods::move_mark(lease, company, mark, *marked, id)) {
    written.moved_marks.push_back(MovedMark{mark, *marked, id});
  }
}

// The period numbers of a year the company has.
std::set<std::int64_t> period_numbers(storage::Lease& lease, const std::string& company, std::int32_t year) {
  std::set<std::int64_t> out;
  storage::CachedQuery q(lease, "SELECT period_number FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2");
  q->bind(1, company);
  q->bind(2, year);
  while (q->executeStep()) out.insert(q->getColumn(0).getInt64());
  return out;
}

// The periods of the years that the company lacks, noted in `written`.
void make_years(storage::Lease& lease, const std::string& company_id, const std::set<std::int32_t>& years,
                unsigned start_month, Written& written) {
  for (const auto year : years) {
    const auto had = period_numbers(lease, company_id, year);
    storage::ensure_fiscal_periods(lease, company_id, year, start_month);
    for (const auto number : period_numbers(lease, company_id, year)) {
      if (had.count(number) == 0) written.periods.emplace_back(year, number);
    }
  }
}

// The company row, when the company is new, noted in `written`.
void write_company_row(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file,
                       Written& written) {
  storage::CachedQuery q(lease, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)");
  q->bind(1, company_id);
  q->bind(2, file.company_name);
  written.company = q->exec() > 0;
  // Closed to other writers until the import ends, so that taking it back
  // may remove the company whole.
  if (written.company) storage::begin_company_creation(lease, company_id);
}

// The periods of the years booked and the master data the company lacks,
// noted in `written`.
void write_master_data(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file,
                       const std::set<std::int32_t>& years, unsigned start_month,
                       const std::map<std::string, core::Decimal>& vat_rates, ImportSummary& s, Written& written) {
  make_years(lease, company_id, years, start_month, written);
  for (const auto& r : file.relations) {
    if (storage::relation_exists(lease, company_id, r.id)) continue;
    // The checks of the relation routes, so that what the file brings in
    // can be changed and written again like any other relation.
    auto relation = to_relation(company_id, r);
    storage::settle_relation(relation);
    storage::insert_relation(lease, relation);
    written.relations.push_back(r.id);
    ++s.relations;
  }
  for (const auto& a : file.accounts) {
    if (storage::ledger_account_exists(lease, company_id, a.id)) continue;
    storage::insert_ledger_account(
        lease, core::LedgerAccount{company_id, a.id, a.description, a.account_type, a.category, a.rgs_code});
    written.accounts.push_back(a.id);
    ++s.ledger_accounts;
  }
  for (const auto& v : file.vat_codes) {
    if (storage::get_vat_code(lease, company_id, v.id)) continue;
    // The file's code list has no place for a rate: it is the rate the
    // booking lines give the code.
    const auto rate = vat_rates.find(v.id);
    storage::insert_vat_code(lease, core::VatCode{company_id, v.id, v.description,
                                                  rate == vat_rates.end() ? core::Decimal{} : rate->second,
                                                  v.to_pay_account_id, v.to_claim_account_id});
    written.vat_codes.push_back(v.id);
    ++s.vat_codes;
  }
  for (const auto& j : file.journals) {
    if (storage::get_journal(lease, company_id, j.id)) continue;
    storage::insert_journal(lease, core::Journal{company_id, j.id, j.description, j.journal_type});
    written.journals.push_back(j.id);
    ++s.journals;
  }
}

// The journal that opening bookings go to (setting "opening_journal"),
// made when the company lacks it.
std::string ensure_opening_journal(storage::Lease& lease, const std::string& company_id, ImportSummary& s,
                                   Written& written) {
  auto journal_id = storage::get_setting(lease, company_id, "opening_journal", "BEGIN");
  if (!storage::get_journal(lease, company_id, journal_id)) {
    storage::insert_journal(lease, core::Journal{company_id, journal_id, "Opening balance", core::JournalType::Opening});
    written.journals.push_back(journal_id);
    ++s.journals;
  }
  return journal_id;
}

// The company's tax identity from the file where the company has none.
void take_over_tax_identity(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file) {
  const auto ident = core::trim_unicode(file.tax_reg_ident);
  if (ident.empty()) return;
  storage::CachedQuery q(lease,
                         "UPDATE companies SET tax_ident = ?2 WHERE id = ?1 AND (tax_ident IS NULL OR tax_ident = '')");
  q->bind(1, company_id);
  q->bind(2, ident);
  q->exec();
  const auto country = core::trim_unicode(file.tax_registration_country);
  if (country.empty()) return;
  storage::CachedQuery c(lease, "UPDATE companies SET tax_registration_country = ?2 WHERE id = ?1 AND tax_ident = ?3");
  c->bind(1, company_id);
  c->bind(2, country);
  c->bind(3, ident);
  c->exec();
}

}  // namespace

void check_parsed_balance(const ParsedTransaction& booking) {
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : booking.lines) {
    auto& total = line.side == core::DebitCredit::Credit ? credit : debit;
    total = total + line.amount;
  }
  if (debit != credit) throw ApiError::not_balanced(debit.to_string(), credit.to_string());
}

ImportSummary import_audit_file(storage::Pool& pool, std::string_view bytes, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete,
                                const ImportOptions& options) {
  const auto file = spool_bytes(bytes);
  return import_audit_file(pool, core::whole_file(file->path()), company_id, mode, before_delete, options);
}

namespace {

// Thrown by the first transaction of an import that finds another import
// into the company under way, or the company's imports changed since the
// file was planned: the import is planned again once the other has ended.
struct AnotherImport {};

// The period lock over what the import replaces, judged once per period
// and day.
void refuse_closed_replaced(storage::Lease& lease, const std::vector<core::Transaction>& replaced) {
  std::set<std::tuple<std::int32_t, int, core::Date>> judged;
  for (const auto& t : replaced) {
    if (judged.emplace(t.fiscal_year, t.period_number, t.date).second) journal::refuse_closed_booking_periods(lease, t);
  }
}

bool import_under_way(storage::Lease& lease, const std::string& company_id) {
  storage::CachedQuery q(lease, "SELECT 1 FROM unfinished_long_writes WHERE kind = ?1 AND company = ?2 LIMIT 1");
  q->bind(1, std::string(kImportWrite));
  q->bind(2, company_id);
  return q->executeStep();
}

// The repeat check once more, in the import's first write transaction: the
// check and the import's record of what it writes are one step, so that of
// two imports of one file at once the second waits for the first and is
// then refused as a repeat.
void check_alone(storage::Lease& lease, const std::string& company_id, const core::FileRange& bytes,
                 const ImportPlan& plan) {
  if (import_under_way(lease, company_id)) throw AnotherImport{};
  // An account of the company the file relies on may have gone meanwhile.
  plan.accounts.refuse_unknown(lease, company_id, plan.file);
  const auto earlier = earlier_imports(lease, company_id, plan.keys, bytes);
  if (earlier.import_ids != plan.earlier.import_ids || earlier.legacy_range != plan.earlier.legacy_range) {
    throw AnotherImport{};
  }
}

// The writing of a planned import, in short transactions, so that other
// writers are served meanwhile; a failure takes back what the earlier ones
// stored, and so does the next start after a kill. The steps, in order:
// the master data and the company's years, the opening, the bookings as
// the file's second reading hands them on, the import's standing, and last
// the deletion of what the file replaces, in short transactions as well,
// once the import stands (import_record.hpp). Not shared between threads.
class ImportWriter {
 public:
  ImportWriter(const core::FileRange& bytes, const std::string& company_id, ImportPlan& plan, ImportSummary& s)
      : bytes_(bytes), company_id_(company_id), plan_(plan), s_(s), import_id_(new_import_id()) {
    for (const auto& t : plan_.replaced) replaced_ids_.insert(t.id);
  }

  void run(storage::Pool& pool);

 private:
  enum class Stage { MasterData, Opening, Bookings, Stand, Replaced, Done };

  // The step of the transaction under way; false when the import is done.
  bool write_next(storage::Lease& lease);
  void write_master_data_and_years(storage::Lease& lease);
  void make_years_placed_by_date(storage::Lease& lease);
  void write_opening(storage::Lease& lease);
  void write_next_booking(storage::Lease& lease);
  bool stand(storage::Lease& lease);
  bool delete_replaced(storage::Lease& lease);
  // One booking of the file as the company's, its lines counted.
  std::int64_t write_booking(storage::Lease& lease, ParsedTransaction&& t);
  // The record's piece of the transaction under way.
  std::string recorded_piece();

  const core::FileRange& bytes_;
  const std::string& company_id_;
  ImportPlan& plan_;
  ImportSummary& s_;
  const std::string import_id_;
  Written written_;  // by the transaction under way, besides its bookings
  bool noted_ = false;  // the import's id is in the record
  std::optional<std::string> standing_;  // the piece that says the import stands, until committed
  bool stands_on_commit_ = false;  // the transaction under way writes it
  bool stood_ = false;  // committed: the import is no longer taken back
  std::optional<BookingFeed> feed_;
  Stage stage_ = Stage::MasterData;
  std::size_t replaced_next_ = 0;  // of plan_.replaced
  std::vector<BookingKey> keys_;  // of the bookings written
  std::set<std::int64_t> replaced_ids_;
  CompanyPeriods company_periods_;
  std::optional<std::int32_t> opening_year_;  // the section's, where it goes to another year than booked
};

std::int64_t ImportWriter::write_booking(storage::Lease& lease, ParsedTransaction&& t) {
  const std::string file_nr = std::move(t.file_nr);
  const std::string name = t.journal_id.empty() ? file_nr : t.journal_id + " " + file_nr;
  const std::int32_t file_period = t.period_number;
  // A file's amnt are its books' figures in the file's currency: every
  // booking's base amounts are those, converted where the file's currency
  // is not the base, whatever currency its lines state. A booking whose
  // lines state another currency, at amounts the store can hold, keeps
  // them as its own; one whose lines all state the base is a booking of the
  // base; any other is booked in the file's currency at its amounts.
  const std::string& base = plan_.base_currency;
  const bool stated_in_base = plan_.file_currency != base && states_currency(t, base);
  const auto currency = kept_currency(t, plan_.file_currency, base);
  std::vector<core::Decimal> own_amounts;
  if (currency) {
    for (const auto& line : t.lines) own_amounts.push_back(*line.cur_amount);
  }
  auto booking = to_booking(company_id_, plan_.booked, std::move(t));
  place_in_company_periods(lease, plan_.file, company_periods_, booking, file_period, name);
  if (opening_year_ && booking.period_number == 0) booking.fiscal_year = *std::exchange(opening_year_, std::nullopt);
  if (plan_.conversion) {
    convert(booking, *plan_.conversion);
  } else {
    keep_in_cents(booking);
  }
  if (stated_in_base) {
    booking.currency.reset();
    booking.exchange_rate.reset();
    for (auto& line : booking.lines) line.amount = *std::exchange(line.base_amount, std::nullopt);
  } else if (currency && !plan_.conversion &&
             std::equal(own_amounts.begin(), own_amounts.end(), booking.lines.begin(), booking.lines.end(),
                        [](const core::Decimal& own, const core::TransactionLine& l) { return own == l.amount; })) {
    // Its own amounts are the file's, in a file of the base: a booking of
    // the base under the name it was booked in (one from before its base
    // changed), as it stands.
    booking.currency = *currency;
  } else if (currency) {
    // In its own currency: the file's amounts, converted, are its base
    // amounts.
    booking.currency = *currency;
    for (std::size_t i = 0; i < booking.lines.size(); ++i) {
      if (!booking.lines[i].base_amount) booking.lines[i].base_amount = booking.lines[i].amount;
      booking.lines[i].amount = own_amounts[i];
    }
    booking.exchange_rate = rate_giving(lease, booking, base);
  }
  // The checks of the booking routes (the file's own balance check has
  // run; its negative amounts keep their sign): what the file brings in
  // can be exported, invoiced, reversed and corrected like any other
  // booking.
  books::refuse_unfit_currency_amounts(booking);
  journal::refuse_closed_booking_periods(lease, booking);
  books::refuse_unknown_references(lease, booking);
  const auto id = storage::insert_transaction(lease, booking);
  remember_booking(lease, company_id_, id, import_id_, file_nr);
  mark_year_end_booking(lease, company_id_, plan_.file, booking, id, replaced_ids_, written_);
  return static_cast<std::int64_t>(booking.lines.size());
}

void ImportWriter::write_master_data_and_years(storage::Lease& lease) {
  check_alone(lease, company_id_, bytes_, plan_);
  refuse_closed_replaced(lease, plan_.replaced);
  write_company_row(lease, company_id_, plan_.file, written_);
  lay_file_year(lease, company_id_, plan_.file, plan_.booked.start_month, written_);
  // And the company's own years of the dates none of its periods holds, so
  // that a booking the file places by its date is placed in the year of
  // that date (a late booking the file dates after its period stays in the
  // file's year, as in the file).
  auto years = plan_.years;
  const auto more = books::fiscal_years_of_unheld_days(lease, company_id_, plan_.days_in_their_periods,
                                                       plan_.booked.start_month);
  years.insert(more.begin(), more.end());
  write_master_data(lease, company_id_, plan_.file, years, plan_.booked.start_month, plan_.vat_rates, s_, written_);
  make_years_placed_by_date(lease);
}

// The days of the bookings the file's periods do not place (their period's
// days are not the company's period of that number) are placed by their
// dates: the company's years of those no stored period holds are made. A
// day those years leave unheld lies after a stored year of its number that
// ends before it (the start month changed since): in the year after, made
// as the periods route makes it.
void ImportWriter::make_years_placed_by_date(storage::Lease& lease) {
  CompanyPeriods planned;
  std::set<core::Date> by_date;
  // And the file's own first and last day, so that the company holds the
  // file's year to its end, as the file states it.
  if (!plan_.booked.by_dates) {
    for (const auto* text : {&plan_.file.header.start_date, &plan_.file.header.end_date}) {
      if (const auto d = core::Date::try_parse(core::trim_unicode(*text))) by_date.insert(*d);
    }
  }
  for (const auto& [date, number] : plan_.dated) {
    if (number == 0) continue;
    const auto year =
        plan_.booked.by_dates ? fiscal_year_of(date, plan_.booked.start_month) : plan_.booked.header_year;
    if (!keeps_file_period(lease, plan_.file, planned, company_id_, year, number)) by_date.insert(date);
  }
  make_years(lease, company_id_,
             books::fiscal_years_of_unheld_days(lease, company_id_, by_date, plan_.booked.start_month),
             plan_.booked.start_month, written_);
  std::set<std::int32_t> after;
  for (const auto& day : by_date) {
    if (!books::stored_period_holding(lease, company_id_, day)) {
      after.insert(fiscal_year_of(day, plan_.booked.start_month) + 1);
    }
  }
  make_years(lease, company_id_, after, plan_.booked.start_month, written_);
}

// The opening stands before the year's bookings, as in the file.
void ImportWriter::write_opening(storage::Lease& lease) {
  if (plan_.opening && plan_.skip_openings) {
    ++s_.skipped;
  } else if (plan_.opening) {
    plan_.opening->journal_id = ensure_opening_journal(lease, company_id_, s_, written_);
    // Dated by the file on a day a company year holds: in that year, on
    // that day (a file whose year is of another shape).
    if (const auto within = opening_within_file_year(plan_)) {
      core::Transaction probe;
      probe.company_id = company_id_;
      probe.date = *within;
      if (const auto holding = books::stored_period_holding(lease, company_id_, probe.date)) {
        probe.fiscal_year = holding->fiscal_year;
        refuse_opening_inside_a_year(lease, plan_.file, probe, replaced_ids_);
        // Its carried items keep their invoices' dates.
        for (auto& line : plan_.opening->lines) {
          if (line.effective_date == plan_.opening->date) line.effective_date = probe.date;
        }
        plan_.opening->date = probe.date;
        opening_year_ = holding->fiscal_year;
      }
    }
    s_.opening_balance_lines = write_booking(lease, std::move(*plan_.opening));
  }
  feed_.emplace(bytes_);
}

void ImportWriter::write_next_booking(storage::Lease& lease) {
  auto next = feed_->next();
  if (!next) {
    stage_ = Stage::Stand;
  } else if (plan_.skip_openings && is_opening(next->first, next->second)) {
    ++s_.skipped;
  } else {
    keys_.push_back(booking_key(plan_.file.company_ident, plan_.booked.header_year, booking_digest(next->second)));
    s_.transaction_lines += write_booking(lease, std::move(next->second));
    ++s_.transactions;
  }
}

// The bookings become the company's: the import is remembered in place of
// those it replaces, and stands from this commit on. False when nothing is
// left to do.
bool ImportWriter::stand(storage::Lease& lease) {
  refuse_closed_replaced(lease, plan_.replaced);
  forget_imports(lease, company_id_, plan_.earlier);
  std::sort(keys_.begin(), keys_.end());
  if (!keys_.empty()) remember_import(lease, company_id_, import_id_, keys_);
  take_over_tax_identity(lease, company_id_, plan_.file);
  storage::end_company_creation(lease, company_id_);
  // The request's audit row stands with the import: a kill while the
  // replaced bookings are deleted leaves the import to be finished, never
  // taken back.
  storage::append_request_audit(lease);
  stage_ = Stage::Replaced;
  if (plan_.replaced.empty()) return false;
  standing_ = replacing_piece(import_id_, Replaced{plan_.earlier.import_ids, plan_.earlier.legacy_range,
                                                   plan_.replaced_openings});
  return true;
}

// A few of the replaced bookings at a time, each with its lines. False
// once they are all gone.
bool ImportWriter::delete_replaced(storage::Lease& lease) {
  constexpr std::size_t kStep = 50;
  const auto end = std::min(plan_.replaced.size(), replaced_next_ + kStep);
  for (; replaced_next_ < end; ++replaced_next_) {
    storage::delete_transaction(lease, company_id_, plan_.replaced[replaced_next_].id);
  }
  if (replaced_next_ < plan_.replaced.size()) return true;
  stage_ = Stage::Done;
  return false;
}

bool ImportWriter::write_next(storage::Lease& lease) {
  switch (stage_) {
    case Stage::MasterData:
      write_master_data_and_years(lease);
      stage_ = Stage::Opening;
      return true;
    case Stage::Opening:
      write_opening(lease);
      stage_ = Stage::Bookings;
      return true;
    case Stage::Bookings:
      write_next_booking(lease);
      return true;
    case Stage::Stand:
      return stand(lease);
    case Stage::Replaced:
      return delete_replaced(lease);
    case Stage::Done:
      break;
  }
  return false;
}

std::string ImportWriter::recorded_piece() {
  if (standing_) {
    noted_ = true;
    stands_on_commit_ = true;
    return *std::exchange(standing_, std::nullopt);
  }
  if (noted_ && written_.empty()) return {};
  noted_ = true;
  return written_piece(import_id_, std::exchange(written_, Written{}));
}

void ImportWriter::run(storage::Pool& pool) {
  // The file is read a second time as the writing asks for its bookings.
  storage::LongWrite work;
  work.write_next = [this](storage::Lease& lease) { return write_next(lease); };
  storage::RecordedWrite recorded;
  recorded.kind = std::string(kImportWrite);
  recorded.company_id = company_id_;
  recorded.stored = [this] { return recorded_piece(); };
  recorded.undo = take_back_interrupted_import;
  work.recorded = std::move(recorded);
  work.committed = [this] { stood_ = stood_ || stands_on_commit_; };
  // Each commit waits for the disk: a longer slice than the default keeps
  // the import near the pace of one transaction, and a booking beside it
  // still waits a fraction of a second at most.
  storage::LongWritePace pace;
  pace.slice = std::chrono::milliseconds(250);
  try {
    storage::with_storage_errors([&] { storage::write_in_short_transactions(pool, work, pace); });
  } catch (const std::exception& e) {
    // Once the import stands, its undo finishes deleting what it replaces:
    // when that is done, the import is done.
    const bool done = stood_ && !storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      return import_under_way(lease, company_id_);
    });
    if (!done) throw;
    core::log::warnf(kTarget, "The audit-file import into company {} stands; deleting the bookings it replaces "
                     "failed once ({}) and was finished", company_id_, e.what());
  }
}

void write_import(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id, ImportPlan& plan,
                  ImportSummary& s) {
  ImportWriter(bytes, company_id, plan, s).run(pool);
}

// Waits until no other import into the company is under way, for at most
// a quarter of an hour.
void wait_for_other_import(storage::Pool& pool, const std::string& company_id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  while (storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return import_under_way(lease, company_id);
  })) {
    if (std::chrono::steady_clock::now() >= until) {
      throw ApiError::import_error(fmt::format(
          "Another audit-file import into company '{}' has not ended; import this file once it has",
          core::excerpt(company_id)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

ImportSummary import_audit_file(storage::Pool& pool, const core::FileRange& bytes, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete,
                                const ImportOptions& options) {
  for (;;) {
    ImportSummary s;
    auto plan = plan_import(pool, bytes, company_id, mode, options, s);
    if (!plan.replaced.empty() && before_delete) before_delete();
    try {
      write_import(pool, bytes, company_id, plan, s);
    } catch (const AnotherImport&) {
      // Planned anew once the other has ended: a file it imported meanwhile
      // is then a repeat.
      wait_for_other_import(pool, company_id);
      continue;
    }
    pool.wrote_rows(static_cast<std::size_t>(s.transactions));
    return s;
  }
}

}  // namespace morvinta::xaf
