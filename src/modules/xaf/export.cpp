#include "modules/xaf/export.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "books/booking_dates.hpp"
#include "books/capital_account.hpp"
#include "books/open_items.hpp"
#include "books/vat_rounding.hpp"
#include "books/year_marks.hpp"
#include "books/year_opening.hpp"
#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/text.hpp"

#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::xaf {

namespace {

void load_company(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  f.company_ident = std::string(company_id);
  f.company_name = std::string(company_id);
  f.tax_registration_country = "NL";
  f.company_address.country = "NL";
  storage::CachedQuery q(conn,
                         "SELECT name, tax_registration_country, tax_ident, street, city, postal_code, country "
                         "FROM companies WHERE id = ?1");
  q->bind(1, std::string(company_id));
  if (!q->executeStep()) return;
  const auto col = [&](int i) { return q->getColumn(i).isNull() ? std::string() : q->getColumn(i).getString(); };
  f.company_name = col(0);
  f.tax_registration_country = col(1);
  f.tax_reg_ident = col(2);
  f.company_address = core::Address{col(3), col(4), col(5), col(6)};
}

void load_relations(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  {
    storage::CachedQuery q(conn, "SELECT * FROM relations WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto r = storage::row_to_relation(*q);
      if (auto carried = carried_id(r.id)) r.id = std::move(*carried);
      f.customers_suppliers.push_back({std::move(r.id), std::move(r.name), std::move(r.contact),
                                       std::move(r.telephone), std::move(r.fax), std::move(r.email),
                                       std::move(r.website), std::move(r.commerce_nr),
                                       std::move(r.tax_registration_country), std::move(r.tax_ident),
                                       std::move(r.street_address), std::move(r.postal_address), {}});
    }
  }
  // All bank accounts in one query, each given to its relation by the id
  // as written (a carried id need not sort where the stored one does).
  std::map<std::string, std::size_t, std::less<>> at_of;
  for (std::size_t i = 0; i < f.customers_suppliers.size(); ++i) at_of.emplace(f.customers_suppliers[i].id, i);
  storage::CachedQuery q(conn,
                         "SELECT relation_id, account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 "
                         "ORDER BY relation_id, rowid");
  q->bind(1, std::string(company_id));
  while (q->executeStep()) {
    std::string owner = q->getColumn(0).getString();
    if (auto carried = carried_id(owner)) owner = std::move(*carried);
    const auto at = at_of.find(owner);
    if (at == at_of.end()) continue;
    core::BankAccount bank{q->getColumn(1).getString(), std::nullopt};
    if (!q->getColumn(2).isNull()) bank.bank_id = q->getColumn(2).getString();
    f.customers_suppliers[at->second].bank_accounts.push_back(std::move(bank));
  }
}

void load_master_data(storage::Lease& conn, std::string_view company_id, std::int32_t year, XafExportFile& f) {
  {
    storage::CachedQuery q(conn, "SELECT * FROM ledger_accounts WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto a = storage::row_to_ledger_account(*q);
      if (auto carried = carried_id(a.id)) {
        a.description = fmt::format("{} (account '{}' in the books)", a.description, a.id);
        a.id = std::move(*carried);
      }
      f.ledger_accounts.push_back({std::move(a.id), std::move(a.description), a.account_type});
    }
  }
  {
    storage::CachedQuery q(conn, "SELECT * FROM vat_codes WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      auto v = storage::row_to_vat_code(*q);
      if (auto carried = carried_id(v.id)) {
        v.description = fmt::format("{} (VAT code '{}' in the books)", v.description, v.id);
        v.id = std::move(*carried);
      }
      for (auto* account : {&v.to_pay_account_id, &v.to_claim_account_id}) {
        if (!*account) continue;
        if (auto carried = carried_id(**account)) *account = std::move(*carried);
      }
      f.vat_codes.push_back({std::move(v.id), std::move(v.description), std::move(v.to_pay_account_id),
                             std::move(v.to_claim_account_id), v.rate});
    }
  }
  storage::CachedQuery q(conn,
                         "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number");
  q->bind(1, std::string(company_id));
  q->bind(2, year);
  while (q->executeStep()) {
    auto p = storage::row_to_fiscal_period(*q);
    f.periods.push_back({p.period_number, std::move(p.description), p.start_date, p.end_date});
  }
}

// Whether any line of the company names a relation it does not have: each
// relation the lines name looked up once, found by a seek per relation in
// the index of the lines by relation.
bool lines_name_a_relation_not_kept(storage::Lease& conn, std::string_view company_id) {
  storage::CachedQuery q(conn,
                         "WITH RECURSIVE named(id) AS (SELECT MIN(relation_id) FROM transaction_lines INDEXED BY "
                         "idx_transaction_lines_relation WHERE company_id = ?1 AND relation_id IS NOT NULL UNION ALL "
                         "SELECT (SELECT MIN(relation_id) FROM transaction_lines INDEXED BY "
                         "idx_transaction_lines_relation WHERE company_id = ?1 AND relation_id > named.id) FROM named "
                         "WHERE named.id IS NOT NULL) SELECT 1 FROM named WHERE named.id IS NOT NULL AND NOT EXISTS "
                         "(SELECT 1 FROM relations r WHERE r.company_id = ?1 AND r.id = named.id) LIMIT 1");
  q->bind(1, std::string(company_id));
  return q->executeStep();
}

// Relations the year's lines name that the company no longer has (stored
// by an earlier build): written as relations of that id, so that the lines
// keep them and the file its references. The year's lines are read for
// them only where some line names one at all.
void list_relations_not_kept(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                             XafExportFile& f) {
  if (!lines_name_a_relation_not_kept(conn, company_id)) return;
  storage::CachedQuery q(conn,
                         "SELECT DISTINCT l.relation_id FROM transaction_lines l JOIN transactions t ON "
                         "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = ?1 AND "
                         "t.fiscal_year = ?2 AND t.is_posted = 1 AND l.relation_id IS NOT NULL AND NOT EXISTS "
                         "(SELECT 1 FROM relations r WHERE r.company_id = l.company_id AND r.id = l.relation_id)");
  q->bind(1, std::string(company_id));
  q->bind(2, year);
  while (q->executeStep()) {
    const std::string id = q->getColumn(0).getString();
    XafExportCustomerSupplier gone;
    gone.id = carried_id(id).value_or(id);
    gone.name = fmt::format("Unknown relation {}", id);
    f.customers_suppliers.push_back(std::move(gone));
  }
}

// A booking named by another currency than the file's (the books' base, in
// which the file's amounts are): its lines state their own currency. Every
// booking names its currency (books/booking_currency.hpp).
bool in_other_currency(const SQLite::Column& currency, const std::string& file_currency) {
  return !currency.isNull() && currency.getBytes() > 0 && currency.getString() != file_currency;
}

// A LIKE pattern of the settings (ASCII letters alike in either case, as
// SQLite compares them) matched against an account id.
bool like(std::string_view text, std::string_view pattern) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '%') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (like(text.substr(i), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != '_' && lower(pattern.front()) != lower(text.front())) return false;
  return like(text.substr(1), pattern.substr(1));
}

// An amount with a part of a cent in the year's start (stored so by an
// earlier build) is no amount the file carries: refused, naming the
// account and the route that corrects it.
void refuse_part_of_a_cent_at_start(const core::Decimal& amount, const std::string& account, bool carried) {
  if (amount.normalized().scale() <= 2) return;
  const std::string what =
      fmt::format("The audit file cannot carry amnt '{}': more than two decimals", amount.to_string());
  if (carried) {
    throw core::ApiError::export_error(fmt::format(
        "{}. It is the balance of account {} carried from the years before into the year's opening: correct the "
        "earlier bookings on that account that hold a part of a cent to cents with PUT /api/v1/transactions/update "
        "(the audit file of their year names each)",
        what, core::excerpt(account)));
  }
  throw core::ApiError::export_error(fmt::format(
      "{}. It is the balance of account {} in the year's opening: correct the opening's lines on that account (or "
      "the earlier bookings on it, for an item open at the start) to cents with PUT /api/v1/transactions/update",
      what, core::excerpt(account)));
}

// The year's start as the file's opening-balance section, whether the year
// has a posted opening or carries its start from the years before (by the
// one rule of a year's start, so that the file read on its own, or
// imported, starts the year where the trial balance does), with the items
// open at that start by relation and invoice as the open-items keeper
// gives them: so that an import starts its debtors and creditors where
// these books do. None when the year starts from nothing.
//
// The items are written into the subledgers' spools as they are read, in
// the file's order (by account, relation and invoice), and never held: a
// year may carry a hundred thousand. The relations they name that `listed`
// lacks go to `unlisted`, debtors' first, each once, in the file's order.
std::optional<XafExportOpening> opening_section(storage::Lease& conn, std::string_view company_id,
                                                const XafExportFile& head, const std::set<std::string>& listed,
                                                std::vector<std::string>& unlisted) {
  const std::string company(company_id);
  const auto own = books::opening_year(conn, company, head.fiscal_year);
  const bool carried = !(own && *own == head.fiscal_year);
  XafExportOpening o;
  o.date = head.start_date;
  o.description = periods::opening_description(head.fiscal_year);
  {
    // By the year's period-0 bookings, the few sorted: the index by date,
    // which the planner takes for the order, reads every booking of a year
    // without an opening to find none.
    storage::CachedQuery q(conn,
                           "SELECT description, date FROM transactions INDEXED BY idx_transactions_period WHERE "
                           "company_id = ?1 AND fiscal_year = ?2 AND period_number = 0 AND is_posted = 1 ORDER BY "
                           "date, id LIMIT 1");
    q->bind(1, company);
    q->bind(2, head.fiscal_year);
    if (q->executeStep()) {
      if (!q->getColumn(0).getString().empty()) o.description = q->getColumn(0).getString();
      if (const auto d = core::Date::try_parse(q->getColumn(1).getString())) o.date = *d;
    }
  }
  // A line per account and side, as the start stands in the trial balance.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> line_of;  // account: debit line, credit line
  std::int64_t nr = 0;
  const auto add_line = [&](const std::string& account, const core::Decimal& amount, core::DebitCredit side) {
    refuse_part_of_a_cent_at_start(amount, account, carried);
    o.lines.push_back({++nr, carried_id(account).value_or(account), amount, side});
    auto& lines = line_of[account];
    (side == core::DebitCredit::Credit ? lines.second : lines.first) = nr;
  };
  std::map<std::string, core::Decimal> start_of;  // account: debit minus credit at the start
  for (const auto& row : books::year_start_totals(conn, company, head.fiscal_year)) {
    if (!row.debit.is_zero()) add_line(row.account_id, row.debit, core::DebitCredit::Debit);
    if (!row.credit.is_zero()) add_line(row.account_id, row.credit, core::DebitCredit::Credit);
    start_of[row.account_id] += row.debit - row.credit;
  }
  // The items open at the start: the lines up to the year's own bookings
  // (those of the years before and the year's opening), by account,
  // relation and invoice; of balance-sheet accounts only, as a result
  // account starts every year at zero.
  std::set<std::string> balance_accounts;
  {
    storage::CachedQuery q(conn, "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'Balance'");
    q->bind(1, company);
    while (q->executeStep()) balance_accounts.insert(q->getColumn(0).getString());
  }
  // Where the year has an opening of its own the items start there: its
  // lines, none of its other bookings (dated up to no day). Else they are
  // those of the years before as they stand at the end of the year before
  // (read as such, so the year's own bookings are not read at all): the
  // openings a close booked name no relation.
  // Only the accounts whose items the debtors and creditors reports read
  // carry items: on any other a line naming a relation (a payment on the
  // bank) is part of the account's one balance, as the trial balance
  // starts the year.
  const std::string debtors = storage::get_setting(conn, company_id, "debtor_account_pattern", "130%");
  const std::string creditors = storage::get_setting(conn, company_id, "creditor_account_pattern", "160%");
  const auto start = books::open_items_start_year(conn, company, head.fiscal_year);
  books::OpenItemsAsked asked;
  asked.account_patterns = {debtors, creditors};
  asked.with_aged_from = true;
  asked.by_invoice = true;
  asked.with_relation_names = false;
  asked.in_order = true;
  books::OpenItemsMoment moment{start, std::nullopt};
  asked.moment = &moment;
  if (start && *start == head.fiscal_year) {
    asked.fiscal_year = head.fiscal_year;
    asked.as_of = core::Date::from_ymd(1, 1, 1);
  } else {
    asked.fiscal_year = head.fiscal_year - 1;
  }
  XafExportSubledger customers{"CU", "Debtors", {}}, suppliers{"SU", "Creditors", {}};
  std::shared_ptr<XafItemSpool> customer_items, supplier_items;
  std::vector<std::string> unlisted_customers, unlisted_suppliers;
  std::set<std::string> unlisted_seen[2];
  std::int64_t item_nr = 0;
  // An item goes on its account's line of its own side where the account
  // has one, else on the other.
  const auto line_for = [&](const std::string& account, core::DebitCredit side) {
    const auto& [debit_line, credit_line] = line_of[account];
    return side == core::DebitCredit::Credit ? (credit_line ? credit_line : debit_line)
                                             : (debit_line ? debit_line : credit_line);
  };
  // The items of an account make up its whole start, as a receiver checks
  // them against it: what its lines on no relation leave (a booking on the
  // debtors' account without a customer) is an item on no relation.
  std::optional<std::string> items_account;
  core::Decimal items_sum;
  const auto rest_of_account = [&] {
    if (!items_account) return;
    const core::Decimal rest = start_of[*items_account] - items_sum;
    if (!rest.is_zero()) {
      const auto side = rest.is_negative() ? core::DebitCredit::Credit : core::DebitCredit::Debit;
      const bool debtor = like(*items_account, debtors);
      (debtor ? customer_items : supplier_items)
          ->add({++item_nr, line_for(*items_account, side), o.description, rest.abs(), side, "", std::nullopt,
                 std::nullopt, std::nullopt});
    }
    items_account.reset();
    items_sum = core::Decimal();
  };
  books::read_open_items(conn, company, asked, [&](const books::OpenItem& item) {
    const core::Decimal net = item.balance();
    if (net.is_zero() || !item.relation_id || balance_accounts.count(item.account_id) == 0) return;
    refuse_part_of_a_cent_at_start(net, item.account_id, carried);
    const auto side = net.is_negative() ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    if (line_of.find(item.account_id) == line_of.end()) add_line(item.account_id, core::Decimal::parse("0.00"), side);
    if (items_account != item.account_id) rest_of_account();
    items_account = item.account_id;
    items_sum += net;
    const std::int64_t on = line_for(item.account_id, side);
    const bool debtor = like(item.account_id, debtors);
    auto& spool = debtor ? customer_items : supplier_items;
    if (!spool) spool = std::make_shared<XafItemSpool>();
    // The item ages from the day the books age it from: its earliest
    // line's booking's date (an opening's line its own date), as the
    // ageing reads its lines.
    std::optional<core::Date> dated;
    if (item.aged_from) dated = core::Date::try_parse(*item.aged_from);
    XafExportOpeningItem line{++item_nr, on, o.description, net.abs(), side,
                              carried_id(*item.relation_id).value_or(*item.relation_id), item.invoice_ref, dated,
                              dated ? std::optional(dated->add_days(kPaymentDays)) : std::nullopt};
    if (!listed.contains(line.relation_id) && unlisted_seen[debtor ? 0 : 1].insert(line.relation_id).second) {
      (debtor ? unlisted_customers : unlisted_suppliers).push_back(line.relation_id);
    }
    spool->add(line);
  });
  rest_of_account();
  customers.spooled = std::move(customer_items);
  suppliers.spooled = std::move(supplier_items);
  for (auto* ledger : {&customers, &suppliers}) {
    if (ledger->spooled) o.subledgers.push_back(std::move(*ledger));
  }
  unlisted = std::move(unlisted_customers);
  unlisted.insert(unlisted.end(), unlisted_suppliers.begin(), unlisted_suppliers.end());
  if (o.lines.empty()) return std::nullopt;
  return o;
}

// Each VAT line's code and rate, for the file's lines to carry them (its
// code list has no place for a rate): the code on the line's account, or of
// several codes there the one whose rate gives the VAT booked against the
// booking's profit-and-loss lines of that side, as invoices find it.
class VatOfLines {
 public:
  explicit VatOfLines(const XafExportFile& head) {
    for (const auto& a : head.ledger_accounts) {
      if (a.account_type == core::AccountType::ProfitLoss) profit_loss_.insert(a.id);
    }
    for (const auto& v : head.vat_codes) {
      if (!v.rate) continue;
      for (const auto* account : {&v.to_pay_account_id, &v.to_claim_account_id}) {
        if (*account) codes_[**account].emplace_back(v.id, v.rate->normalized());
      }
    }
  }

  void mark(XafExportTransaction& t) const {
    if (codes_.empty()) return;
    for (auto& line : t.lines) {
      const auto found = codes_.find(line.account_id);
      if (found == codes_.end() || profit_loss_.count(line.account_id) != 0) continue;
      const auto& candidates = found->second;
      const std::pair<std::string, core::Decimal>* code = &candidates.front();
      if (candidates.size() > 1) {
        code = nullptr;
        core::Decimal vat;
        core::Decimal taxable;
        std::size_t taxable_lines = 0;
        for (const auto& other : t.lines) {
          if (other.debit_credit != line.debit_credit) continue;
          if (other.account_id == line.account_id) {
            vat += other.amount;
          } else if (profit_loss_.count(other.account_id) != 0) {
            taxable += other.amount;
            ++taxable_lines;
          }
        }
        std::set<core::Decimal> rates;
        for (const auto& c : candidates) rates.insert(c.second);
        if (const auto rate = books::rate_of_vat(vat, taxable, rates, taxable_lines)) {
          for (const auto& c : candidates) {
            if (c.second == *rate) {
              code = &c;
              break;
            }
          }
        }
      }
      if (code) line.vat = XafExportLineVat{code->first, code->second, line.amount, line.debit_credit};
    }
  }

 private:
  std::set<std::string> profit_loss_;
  std::map<std::string, std::vector<std::pair<std::string, core::Decimal>>> codes_;
};

}  // namespace

std::optional<std::string> carried_id(std::string_view id) {
  // Nearly every id is short printable ASCII without a space at either
  // end: it fits as it is, told without the Unicode checks below.
  const auto printable = [](char c) { return c >= 0x20 && c < 0x7F; };
  if (id.size() <= core::kMaxIdentifierLength && std::all_of(id.begin(), id.end(), printable) &&
      (id.empty() || (id.front() != ' ' && id.back() != ' '))) {
    return std::nullopt;
  }
  if (core::utf8_length(id) <= core::kMaxIdentifierLength && !core::holds_control_character(id) &&
      core::trim_unicode(id) == id) {
    return std::nullopt;
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // Every control character goes, C1 ones (two bytes, 0xC2 0x80-0x9F)
  // included: the import refuses an id that holds one.
  const std::string prefix = core::utf8_prefix(id, 26);
  std::string shortened;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto byte = static_cast<unsigned char>(prefix[i]);
    const bool c1 = byte == 0xC2 && i + 1 < prefix.size() && static_cast<unsigned char>(prefix[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(prefix[i + 1]) <= 0x9F;
    if (c1) ++i;
    shortened += byte < 0x20 || byte == 0x7F || c1 ? '_' : prefix[i];
  }
  return fmt::format("{}~{:08x}", core::trim_unicode(shortened), hash);
}

namespace {

// The journal as the file can carry it. A booking whose journal the company
// no longer has (stored by an earlier build) goes in a journal of that id
// that says so; an id longer than the file's 35 characters, or holding a
// control character, is written as its first 26 characters, "~" and eight
// hexadecimal digits of the whole, the stored id named in the description.
XafExportJournal file_journal(std::string id, std::string description, core::JournalType type, bool listed) {
  if (!listed) description = fmt::format("Journal '{}', which is not among the company's journals", id);
  if (auto carried = carried_id(id)) {
    description = fmt::format("{} (journal '{}' in the books)", description, id);
    id = std::move(*carried);
  }
  return {std::move(id), std::move(description), type, {}};
}

// An amount with a part of a cent (stored so by an earlier build) is no
// amount the file carries, and a file with it rounded would not be the
// books: the export is refused, naming the booking and the route that
// corrects it. A booking in a closed period is changed once its year is
// reopened. A reversal would not do: it mirrors the stored amounts.
void refuse_part_of_a_cent(storage::Lease& conn, std::string_view company_id, const std::string& journal_id,
                           const XafExportTransaction& booking, const XafExportLine& line,
                           std::int32_t fiscal_year) {
  if (line.amount.normalized().scale() <= 2) return;
  const std::string what =
      fmt::format("The audit file cannot carry amnt '{}': more than two decimals", line.amount.to_string());
  const std::string where =
      fmt::format("{}. It is line {} of booking {} in journal {}, dated {}", what, line.line_nr, booking.id,
                  core::excerpt(journal_id), booking.date.to_string());
  const std::string change =
      fmt::format("correct its amounts to cents with PUT /api/v1/transactions/update (booking id {})", booking.id);
  const bool closed = storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT 1 FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                           "period_number = ?3 AND status = 'Closed'");
    q->bind(1, std::string(company_id));
    q->bind(2, fiscal_year);
    q->bind(3, static_cast<int>(booking.period_number));
    return q->executeStep();
  });
  if (closed) {
    throw core::ApiError::export_error(
        fmt::format("{}: its period {} of {} is closed, so reopen the year with POST /api/v1/yearend/{}/reopen, "
                    "then {}",
                    where, static_cast<int>(booking.period_number), fiscal_year, fiscal_year, change));
  }
  throw core::ApiError::export_error(fmt::format("{}: {}", where, change));
}

// A date stored as "YYYY-MM-DD", read without the pattern reader; none
// for any other form, which the pattern reader then reads or refuses.
std::optional<core::Date> plain_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  unsigned fields[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, widths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < widths[f]; ++k) {
      const char c = text[static_cast<std::size_t>(starts[f] + k)];
      if (c < '0' || c > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return core::Date::from_ymd(static_cast<std::int32_t>(fields[0]), fields[1], fields[2]);
}

// One booking line of the export's reading, at column `first` (the columns
// of storage::transaction_line_columns), read into `line` in place so that
// its texts keep their buffers from booking to booking, with its stored
// amount and base amount beside it. False, with `line` half read, where a
// column is not as a line is stored; the strict row reader then names it.
bool read_line_in_place(SQLite::Statement& q, int first, XafExportLine& line, core::Decimal& stored,
                        std::optional<core::Decimal>& base) {
  std::string_view text;
  const auto text_at = [&](int k) {
    const SQLite::Column c = q.getColumn(first + k);
    if (c.getType() != SQLite::TEXT) return false;
    const char* at = c.getText();
    text = std::string_view(at, static_cast<std::size_t>(c.getBytes()));
    return true;
  };
  // 0 for a NULL, 1 for a text (in `text`), -1 for anything else.
  const auto optional_at = [&](int k) {
    const SQLite::Column c = q.getColumn(first + k);
    const int type = c.getType();
    if (type == SQLite::Null) return 0;
    if (type != SQLite::TEXT) return -1;
    const char* at = c.getText();
    text = std::string_view(at, static_cast<std::size_t>(c.getBytes()));
    return 1;
  };
  const auto optional_into = [&](int k, std::optional<std::string>& out) {
    const int found = optional_at(k);
    if (found == 0) out.reset();
    if (found != 1) return found == 0;
    if (out) {
      out->assign(text);
    } else {
      out.emplace(text);
    }
    return true;
  };
  if (!text_at(0)) return false;
  const auto amount = core::Decimal::try_parse(text);
  if (!amount) return false;
  stored = *amount;
  if (!text_at(1)) return false;
  const auto side = core::debit_credit_from_text(text);
  if (!side) return false;
  line.debit_credit = *side;
  base.reset();
  if (optional_at(2) == 1) base = core::Decimal::try_parse(text);
  if (!text_at(3)) return false;
  auto date = plain_date(text);
  if (!date) date = core::Date::try_parse(text);
  if (!date) return false;
  line.effective_date = *date;
  {
    const SQLite::Column nr = q.getColumn(first + 4);
    if (nr.getType() != SQLite::INTEGER) return false;
    line.line_nr = nr.getInt64();
  }
  if (!text_at(5)) return false;
  line.account_id.assign(text);
  if (!optional_into(6, line.doc_ref)) return false;
  if (!text_at(7)) return false;
  line.description.assign(text);
  return optional_into(8, line.relation_id) && optional_into(9, line.invoice_ref);
}

// The bookings the file carries, as a condition on `t` with the company
// (?1), the year (?2) and the year-end close's own booking left out (?3, or
// NULL): posted and outside the opening period. Their totals and the
// bookings themselves are read by it alike; bind_bookings_written binds it.
constexpr const char* kBookingsWritten =
    "t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number <> 0 AND (?3 IS NULL OR "
    "t.id <> ?3)";

void bind_bookings_written(SQLite::Statement& q, std::string_view company_id, std::int32_t year,
                           const std::optional<std::int64_t>& closing) {
  q.bind(1, std::string(company_id));
  q.bind(2, year);
  if (closing) {
    q.bind(3, *closing);
  } else {
    q.bind(3);
  }
}

// The totals of the lines stream_bookings writes: the same bookings' lines,
// each with the amount the file shows (a foreign booking's base amount
// where it has one), the year's bookings first and each one's lines
// through the index by booking (the planner may else walk every line of
// the company and seek its booking, four times the lines of a year of
// four). None where a line's
// amount, side or base amount is not as stored lines are: the stream reads
// such a line its own way (or names it), and where the sums cannot be
// carried (or overflow), so its totals are then counted as it passes.
std::optional<XafBookingTotals> totals_of_bookings(storage::Lease& conn, std::string_view company_id,
                                                   const XafExportFile& head,
                                                   const std::optional<std::int64_t>& closing) {
  storage::CachedQuery q(conn,
                         std::string("SELECT l.amount, l.debit_credit, l.base_amount FROM transactions t "
                                     "CROSS JOIN transaction_lines l ON l.company_id = t.company_id AND "
                                     "l.transaction_id = t.id WHERE ") +
                             kBookingsWritten);
  bind_bookings_written(*q, company_id, head.fiscal_year, closing);
  XafBookingTotals totals;
  while (q->executeStep()) {
    const SQLite::Column amount = q->getColumn(0);
    const SQLite::Column side = q->getColumn(1);
    const SQLite::Column base = q->getColumn(2);
    if (amount.getType() != SQLite::TEXT || side.getType() != SQLite::TEXT) return std::nullopt;
    const auto stored = core::Decimal::try_parse(storage::column_text(amount));
    const auto parsed_side = core::debit_credit_from_text(storage::column_text(side));
    if (!stored || !parsed_side) return std::nullopt;
    std::optional<core::Decimal> base_amount;
    if (base.getType() == SQLite::TEXT) {
      base_amount = core::Decimal::try_parse(storage::column_text(base));
      if (!base_amount) return std::nullopt;
    } else if (!base.isNull()) {
      return std::nullopt;
    }
    // As every reader counts a line: its base amount where it has one.
    const core::Decimal& shown = base_amount ? *base_amount : *stored;
    auto& total = *parsed_side == core::DebitCredit::Credit ? totals.total_credit : totals.total_debit;
    auto sum = total.checked_add(shown);
    if (!sum) return std::nullopt;
    total = *sum;
    ++totals.lines_count;
  }
  // Totals the file cannot carry come from a line it cannot carry either
  // (or from many): counted as the lines pass, that line is named first.
  if (!amount_fits(totals.total_debit) || !amount_fits(totals.total_credit)) return std::nullopt;
  return totals;
}

// Journal by journal, bookings newest number first. The bookings are put in
// order in a subquery of their own (the LIMIT keeps it from being merged
// into the join), so the database sorts bookings, not lines, and hands
// each booking's lines as they come; those are put in order here.
void stream_bookings(storage::Lease& conn, std::string_view company_id, const XafExportFile& head,
                     const std::optional<std::int64_t>& closing, XafBookingWriter& out) {
  std::vector<core::Journal> journals;
  {
    storage::CachedQuery q(conn, "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) journals.push_back(storage::row_to_journal(*q));
  }
  // Journals the year's bookings name that the company lacks: their
  // bookings are written all the same, never left out without a word.
  std::set<std::string> unlisted;
  {
    storage::CachedQuery q(conn,
                           "SELECT DISTINCT t.journal_id FROM transactions t WHERE t.company_id = ?1 AND "
                           "t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number <> 0 AND NOT EXISTS "
                           "(SELECT 1 FROM journals j "
                           "WHERE j.company_id = t.company_id AND j.id = t.journal_id)");
    q->bind(1, std::string(company_id));
    q->bind(2, head.fiscal_year);
    while (q->executeStep()) unlisted.insert(q->getColumn(0).getString());
  }
  if (!unlisted.empty()) {
    for (const auto& id : unlisted) journals.push_back({std::string(company_id), id, "", core::JournalType::Memorial});
    std::sort(journals.begin(), journals.end(),
              [](const core::Journal& a, const core::Journal& b) { return a.id < b.id; });
  }
  const VatOfLines vat_of_lines(head);
  storage::CachedQuery q(
      conn, fmt::format("SELECT b.journal_id, b.id, b.description, b.period_number, b.date, b.currency, "
                        "l.line_nr IS NULL, {} FROM (SELECT t.company_id, t.journal_id, t.id, t.description, "
                        "t.period_number, t.date, t.currency FROM transactions t WHERE {} ORDER BY t.journal_id, "
                        "t.id DESC LIMIT -1) b "
                        "LEFT JOIN transaction_lines l "
                        "ON l.company_id = b.company_id AND l.transaction_id = b.id",
                        storage::transaction_line_columns("l"), kBookingsWritten));
  bind_bookings_written(*q, company_id, head.fiscal_year, closing);
  std::size_t journal_at = 0;
  bool journal_open = false;
  bool foreign = false;
  std::string currency;
  std::optional<XafExportTransaction> booking;
  // The booking's lines in use: the slots past them keep their buffers for
  // the next booking's lines.
  std::size_t used = 0;
  const auto finish_booking = [&] {
    if (!booking) return;
    booking->lines.resize(used);
    std::sort(booking->lines.begin(), booking->lines.end(),
              [](const XafExportLine& a, const XafExportLine& b) { return a.line_nr < b.line_nr; });
    for (const auto& line : booking->lines) {
      refuse_part_of_a_cent(conn, company_id, journals[journal_at].id, *booking, line, head.fiscal_year);
    }
    // An opening's lines carry no VAT: they restate balances, and a
    // receiver summing VAT per code would count last year's again.
    if (journals[journal_at].journal_type != core::JournalType::Opening) vat_of_lines.mark(*booking);
    // The booking's own currency goes with each line, where the file can
    // carry its amounts (two decimals at most).
    const bool carried = foreign && std::all_of(booking->lines.begin(), booking->lines.end(), [](const auto& l) {
      return l.currency && l.currency->amount.normalized().scale() <= 2;
    });
    if (!carried) {
      for (auto& line : booking->lines) line.currency.reset();
    }
    out.transaction(*booking);
  };
  while (q->executeStep()) {
    const SQLite::Column journal_column = q->getColumn(0);
    const char* journal_text = journal_column.getText();
    const std::string_view journal_id(journal_text, static_cast<std::size_t>(journal_column.getBytes()));
    const std::int64_t id = q->getColumn(1).getInt64();
    const bool same_journal = journal_open && journals[journal_at].id == journal_id;
    if (!same_journal || !booking || booking->id != id) {
      // Each booking once, in the order promised; anything else would
      // write a wrong file, so it fails instead.
      if (booking && !(same_journal ? id < booking->id : journals[journal_at].id < journal_id)) {
        throw core::ApiError::storage("Bookings of the audit file read out of order");
      }
      finish_booking();
      if (!same_journal) {
        while (journal_at < journals.size() && journals[journal_at].id != journal_id) ++journal_at;
        if (journal_at == journals.size()) {
          throw core::ApiError::storage("Journal of a booking not found: " + std::string(journal_id));
        }
        const auto& j = journals[journal_at];
        out.journal(file_journal(j.id, j.description, j.journal_type, unlisted.count(j.id) == 0));
        journal_open = true;
      }
      if (!booking) booking.emplace();
      booking->id = id;
      booking->description = q->getColumn(2).getString();
      booking->period_number = static_cast<std::uint8_t>(q->getColumn(3).getInt());
      booking->date = core::Date::parse(q->getColumn(4).getString());
      used = 0;
      foreign = in_other_currency(q->getColumn(5), head.cur_code);
      currency = foreign ? q->getColumn(5).getString() : head.cur_code;
    }
    if (q->getColumn(6).getInt() != 0) continue;  // a booking without lines
    if (used == booking->lines.size()) booking->lines.emplace_back();
    XafExportLine& line = booking->lines[used++];
    core::Decimal stored;
    std::optional<core::Decimal> base;
    if (!read_line_in_place(*q, 7, line, stored, base)) {
      // Throws, naming the column, where the line is not as stored lines are.
      auto read = storage::row_to_transaction_line_at(*q, 7);
      line.line_nr = read.line_nr;
      line.account_id = std::move(read.account_id);
      line.doc_ref = std::move(read.doc_ref);
      line.effective_date = read.effective_date;
      line.description = std::move(read.description);
      line.debit_credit = read.debit_credit;
      line.relation_id = std::move(read.relation_id);
      line.invoice_ref = std::move(read.invoice_ref);
      stored = read.amount;
      base = read.base_amount;
    }
    // The amount the file shows is the one the books count: the base
    // amount of a converted line, else the amount; a booking in another
    // currency states its own amounts beside.
    line.amount = base ? *base : stored;
    line.vat.reset();
    line.currency.reset();
    if (line.relation_id) {
      if (auto carried = carried_id(*line.relation_id)) line.relation_id = std::move(*carried);
    }
    if (auto carried = carried_id(line.account_id)) line.account_id = std::move(*carried);
    if (foreign) line.currency = XafExportLineCurrency{currency, stored};
  }
  finish_booking();
}

// The year's start goes in the opening-balance section. The opening
// carried from the years before books their result on the capital account
// (setting "capital_account"), which the chart need not hold, and an item
// open at the start may name a relation the company no longer has: the
// file lists both then, as its keys require of every account and relation
// its lines name, or its import would refuse the line.
void list_account_of_opening(XafExportFile& f, const XafExportOpening& opening, const std::string& capital);

void list_what_the_opening_names(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  std::set<std::string> listed;
  for (const auto& c : f.customers_suppliers) listed.insert(c.id);
  std::vector<std::string> unlisted;
  f.opening_balance = opening_section(conn, company_id, f, listed, unlisted);
  if (!f.opening_balance) return;
  for (const auto& id : unlisted) {
    if (!listed.insert(id).second) continue;
    XafExportCustomerSupplier gone;
    gone.id = id;
    gone.name = fmt::format("Unknown relation {}", id);
    f.customers_suppliers.push_back(std::move(gone));
  }
  const std::string stored = books::capital_account(conn, company_id).account;
  const std::string capital = carried_id(stored).value_or(stored);
  const auto is_capital = [&](const XafExportLedgerAccount& a) { return a.id == capital; };
  if (std::any_of(f.ledger_accounts.begin(), f.ledger_accounts.end(), is_capital)) return;
  list_account_of_opening(f, *f.opening_balance, capital);
}

// The periods the year's bookings name that the company does not hold. A
// year is made by its plan whatever numbers its bookings name, so the file
// states the year's own days: its stored periods, else those making it now
// would give (bookings stored before their year was made); a number the
// year has no period of is stated as a period of that number on the year's
// last day, so no day of another year is claimed.
void list_periods_of_bookings(storage::Lease& conn, std::string_view company_id, XafExportFile& f) {
  std::set<std::int64_t> listed;
  for (const auto& p : f.periods) listed.insert(p.period_number);
  std::set<std::int64_t> named;
  {
    storage::CachedQuery q(conn,
                           "SELECT DISTINCT period_number FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 "
                           "AND is_posted = 1 AND period_number BETWEEN 1 AND 255");
    q->bind(1, std::string(company_id));
    q->bind(2, f.fiscal_year);
    while (q->executeStep()) {
      if (!listed.contains(q->getColumn(0).getInt64())) named.insert(q->getColumn(0).getInt64());
    }
  }
  if (named.empty()) return;
  std::vector<XafExportPeriod> year = f.periods;
  if (year.empty()) {
    for (const auto& p : books::PeriodPlacement(conn, company_id).of_year(f.fiscal_year)) {
      if (p.slot.period_number < 1 || p.slot.period_number > 255) continue;
      year.push_back({static_cast<std::uint8_t>(p.slot.period_number),
                      fmt::format("Periode {}", p.slot.period_number), p.first, p.last});
    }
  }
  if (year.empty()) return;
  core::Date last_day = year.front().end_date;
  for (const auto& p : year) last_day = std::max(last_day, p.end_date);
  for (const auto number : named) {
    const auto own = std::find_if(year.begin(), year.end(),
                                  [&](const XafExportPeriod& p) { return p.period_number == number; });
    if (own != year.end()) {
      f.periods.push_back(*own);
    } else {
      f.periods.push_back({static_cast<std::uint8_t>(number), fmt::format("Periode {}", number), last_day, last_day});
    }
  }
  std::sort(f.periods.begin(), f.periods.end(),
            [](const XafExportPeriod& a, const XafExportPeriod& b) { return a.period_number < b.period_number; });
}

void list_account_of_opening(XafExportFile& f, const XafExportOpening& opening, const std::string& capital) {
  for (const auto& line : opening.lines) {
    if (line.account_id != capital) continue;
    const auto at = std::lower_bound(f.ledger_accounts.begin(), f.ledger_accounts.end(), capital,
                                     [](const XafExportLedgerAccount& a, const std::string& id) { return a.id < id; });
    f.ledger_accounts.insert(at, {capital, "Equity account (result of previous fiscal years)",
                                  core::AccountType::Balance});
    return;
  }
}

}  // namespace

void refuse_unknown_company(storage::Lease& conn, std::string_view company_id) {
  const bool found = storage::with_storage_errors([&] {
    storage::CachedQuery q(conn, "SELECT 1 FROM companies WHERE id = ?1 AND id <> 'system'");
    q->bind(1, std::string(company_id));
    return q->executeStep();
  });
  if (!found) throw core::ApiError::not_found("Company", std::string(company_id));
}

XafExportRead::XafExportRead(storage::Lease& conn) : conn_(conn) {
  storage::with_storage_errors([&] {
    conn_.db().exec("PRAGMA temp_store = FILE");
    read_ = std::make_unique<SQLite::Transaction>(conn_.db());
  });
}

XafExportRead::~XafExportRead() {
  read_.reset();
  try {
    // As the pool keeps every connection: its writes' statement journals
    // in memory.
    conn_.db().exec("PRAGMA temp_store = MEMORY");
  } catch (...) {
  }
}

XafExportFile gather_xaf_export_head(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                                     const core::Date& today) {
  XafExportFile f;
  f.fiscal_year = year;
  // The file's amounts are the books' base-currency amounts, so its header
  // names the company's base currency; its default currency (what its
  // invoices are made out in) says nothing of them.
  f.cur_code = storage::company_base_currency(conn, company_id);
  f.date_created = today;
  f.software_desc = std::string(kSoftwareDesc);
  f.software_version = std::string(kSoftwareVersion);
  storage::with_storage_errors([&] {
    load_company(conn, company_id, f);
    load_relations(conn, company_id, f);
    load_master_data(conn, company_id, year, f);
    list_relations_not_kept(conn, company_id, year, f);
    list_periods_of_bookings(conn, company_id, f);
  });
  if (!f.periods.empty()) {
    f.start_date = f.periods.front().start_date;
    f.end_date = f.periods.front().end_date;
    for (const auto& p : f.periods) {
      f.start_date = std::min(f.start_date, p.start_date);
      f.end_date = std::max(f.end_date, p.end_date);
    }
  } else {
    f.start_date = core::checked_date_from_ymd(year, 1, 1);
    f.end_date = core::checked_date_from_ymd(year, 12, 31);
  }
  list_what_the_opening_names(conn, company_id, f);
  return f;
}

void write_xaf_export(storage::Lease& conn, std::string_view company_id, const XafExportFile& head, ByteSink& sink) {
  std::optional<std::int64_t> closing;
  std::optional<XafBookingTotals> totals;
  storage::with_storage_errors([&] {
    // The year-end close's own booking, which carries the result into
    // equity, is left out as every reader of the year's figures leaves it
    // out: the file shows the year's result, and a package reading it (this
    // one too) closes the year itself.
    closing = periods::marked_booking(conn, std::string(company_id), periods::closing_mark(head.fiscal_year),
                                      head.fiscal_year);
    totals = totals_of_bookings(conn, company_id, head, closing);
  });
  const auto bookings = [&](XafBookingWriter& out) {
    storage::with_storage_errors([&] { stream_bookings(conn, company_id, head, closing, out); });
  };
  if (totals) {
    write_xaf32_auditfile(sink, head, *totals, bookings);
  } else {
    write_xaf32_auditfile(sink, head, bookings);
  }
}

}  // namespace morvinta::xaf
