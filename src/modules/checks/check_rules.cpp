#include "modules/checks/check_rules.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "core/unicode_case.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::checks {

// The lines the VAT and amount checks compare with are read from the
// index of the lines by relation, which holds each line's booking date and
// every column read: one range of it per run, the relation's lines of the
// half year before the booking's date and, of the half year before that,
// those on an account and side of the booking's own lines; each check
// takes its own of them. Those of one invoice are sought by the index of
// relation and invoice, then CROSS JOIN to their bookings, whatever the
// planner's statistics say.

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// Runs one read on the run's connection; a failure counts as finding
// nothing.
bool try_read(storage::Lease& conn, const std::function<void(storage::Lease&)>& body) {
  try {
    body(conn);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::pair<std::string, std::string>> window(const core::Date& date, int before, int after) {
  try {
    return std::pair{date.add_days(-before).to_string(), date.add_days(after).to_string()};
  } catch (const std::exception&) {
    return std::nullopt;  // at the ends of the calendar there is nothing to compare with
  }
}

Warning finding(std::string_view check, Severity severity, std::string_view reason, Json params) {
  return Warning{std::string(check), severity, "check." + std::string(check) + "." + std::string(reason),
                 std::move(params)};
}

}  // namespace

// One line of the relation's earlier bookings: its booking, the booking's
// date, and the line's account, side and amount (as text, and for a credit
// as SQL's CAST to REAL gives it, so that a sum in C++ over the rows in
// their order is the sum SQL gives).
struct RelationLine {
  std::int64_t row = 0;  // the line's row number: the order of the reads
  std::int64_t booking = 0;
  std::string date, account, side, amount;
  double real = 0;
};

struct RelationLinesRead {
  std::string relation;
  bool read = false;  // false: the read failed, and counts as finding nothing
  std::vector<RelationLine> lines;
};

namespace {

// The relation's lines the checks of the run compare with (above), in the
// order of their rows (the order every such read had through the index of
// the relation alone), of the run's one read where it was of this
// relation, else read now and kept. REQUIRES: the booking's date has a
// half year before it (near the calendar's first day the year before is cut
// to what there is).
const RelationLinesRead& relation_lines(const CheckContext& c, const std::string& relation) {
  const auto& kept = c.relation_lines;
  if (kept && kept->relation == relation) return *kept;
  auto read = std::make_shared<RelationLinesRead>();
  read->relation = relation;
  read->read = try_read(c.conn, [&](storage::Lease& conn) {
    const auto half = window(c.booking.date, 180, -1);
    const auto year = window(c.booking.date, 365, -1).value_or(*half);
    nlohmann::json sides = nlohmann::json::array();
    for (const auto& line : c.booking.lines) {
      sides.push_back({line.account_id, line.debit_credit == core::DebitCredit::Debit ? "Debit" : "Credit"});
    }
    storage::CachedQuery q(conn,
                           "SELECT rowid, transaction_id, booking_date, account_id, debit_credit, amount, CASE WHEN "
                           "debit_credit = 'Credit' THEN CAST(amount AS REAL) ELSE 0 END FROM transaction_lines "
                           "INDEXED BY idx_transaction_lines_relation WHERE company_id = ?1 AND relation_id = ?4 AND "
                           "booking_date BETWEEN ?2 AND ?3 AND (booking_date >= ?5 OR (account_id, debit_credit) IN "
                           "(SELECT value ->> 0, value ->> 1 FROM json_each(?6)))");
    q->bind(1, c.company_id);
    q->bind(2, year.first);
    q->bind(3, year.second);
    q->bind(4, relation);
    q->bind(5, half->first);
    q->bind(6, sides.dump());
    // Each column's reader made once, at the first row, and read again at
    // every row: at every booking this runs over hundreds of rows, and a
    // column reader per value costs more than the read.
    std::vector<RelationLine> found;
    found.reserve(256);
    if (q->executeStep()) {
      const auto row = q->getColumn(0), booking = q->getColumn(1), date = q->getColumn(2), account = q->getColumn(3),
                 side = q->getColumn(4), amount = q->getColumn(5), real = q->getColumn(6);
      const auto text = [](const SQLite::Column& column) {
        const char* bytes = column.getText();  // before its length, as SQLite asks
        return std::string(bytes, static_cast<std::size_t>(column.getBytes()));
      };
      do {
        found.push_back({row.getInt64(), booking.getInt64(), text(date), text(account), text(side), text(amount),
                         real.getDouble()});
      } while (q->executeStep());
    }
    // Into the order of their row numbers, each line moved once.
    std::vector<std::uint32_t> order(found.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return found[a].row < found[b].row; });
    read->lines.reserve(found.size());
    for (const auto i : order) read->lines.push_back(std::move(found[i]));
  });
  if (!read->read) read->lines.clear();
  c.relation_lines = read;
  return *read;
}

bool within(const std::string& day, const std::pair<std::string, std::string>& span) {
  return day >= span.first && day <= span.second;
}

class DuplicateInvoiceCheck final : public Check {
 public:
  std::string_view name() const override { return "duplicate_invoice"; }
  std::vector<Warning> run(const CheckContext& c) const override {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& line : c.booking.lines) {
      if (!line.relation_id || !line.invoice_ref || line.relation_id->empty() || line.invoice_ref->empty()) continue;
      std::pair key{*line.relation_id, *line.invoice_ref};
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    std::vector<Warning> out;
    const auto span = window(c.booking.date, 365, 365);
    if (keys.empty() || !span) return out;
    for (const auto& [relation, reference] : keys) {
      Json matches = Json::array();
      try_read(c.conn, [&](storage::Lease& conn) {
        storage::CachedQuery q(conn,
                               "SELECT DISTINCT t.id, t.date FROM transaction_lines l INDEXED BY "
                               "idx_tl_relation_invoice CROSS JOIN transactions t ON t.company_id = "
                               "l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 "
                               "AND t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4 "
                               "AND l.invoice_ref = ?5 LIMIT 5");
        q->bind(1, c.company_id);
        q->bind(2, span->first);
        q->bind(3, span->second);
        q->bind(4, relation);
        q->bind(5, reference);
        while (q->executeStep()) {
          if (q->getColumn(0).getInt64() != c.transaction_id) matches.push_back(q->getColumn(0).getInt64());
        }
      });
      if (matches.empty()) continue;
      out.push_back(finding(name(), Severity::Warning, "match",
                            Json{{"invoice_ref", reference}, {"relation_id", relation}, {"matches", matches}}));
    }
    return out;
  }
};

constexpr std::string_view kPrivateWords[] = {"priv\xC3\xA9", "prive", "personal", "private"};
constexpr std::string_view kCategoryWords[] = {"boodschappen", "supermarkt", "albert heijn", "jumbo",  "lidl",
                                               "aldi",         "kleding",    "schoenen",     "h&m",    "zara",
                                               "vakantie",     "hotel",      "booking.com",  "restaurant", "diner"};

template <std::size_t N>
std::optional<std::string_view> first_in(const std::string& lowered, const std::string_view (&words)[N]) {
  for (const auto word : words) {
    if (lowered.find(word) != std::string::npos) return word;
  }
  return std::nullopt;
}

class PrivateAccountCheck final : public Check {
 public:
  std::string_view name() const override { return "private_account"; }
  std::vector<Warning> run(const CheckContext& c) const override {
    std::vector<Warning> out;
    const std::string description = core::unicode_lower(c.booking.description);
    const auto explicit_word = first_in(description, kPrivateWords);
    if (explicit_word) {
      out.push_back(finding(name(), Severity::Critical, "explicit", Json{{"keyword", *explicit_word}}));
    }
    if (!c.booking.lines.empty()) {
      Json ids = Json::array();
      for (const auto& line : c.booking.lines) ids.push_back(line.account_id);
      try_read(c.conn, [&](storage::Lease& conn) {
        storage::CachedQuery q(conn,
                               "SELECT id, description FROM ledger_accounts WHERE company_id = ?1 "
                               "AND id IN (SELECT value FROM json_each(?2))");
        q->bind(1, c.company_id);
        q->bind(2, ids.dump());
        while (q->executeStep()) {
          const std::string id = q->getColumn(0).getString();
          const std::string stored = q->getColumn(1).isText() ? q->getColumn(1).getString() : "";
          if (first_in(core::unicode_lower(stored), kPrivateWords)) {
            out.push_back(finding(name(), Severity::Info, "account_named_private",
                                  Json{{"account_id", id}, {"account_description", stored}}));
          }
        }
      });
    }
    if (!explicit_word) {
      if (const auto category = first_in(description, kCategoryWords)) {
        out.push_back(finding(name(), Severity::Warning, "suspicious_category", Json{{"category", *category}}));
      }
    }
    return out;
  }
};

class VatRateConsistencyCheck final : public Check {
 public:
  std::string_view name() const override { return "vat_rate_consistency"; }
  std::vector<Warning> run(const CheckContext& c) const override {
    std::string relation;
    for (const auto& line : c.booking.lines) {
      if (line.relation_id) {
        relation = *line.relation_id;
        break;
      }
    }
    if (relation.empty()) return {};
    // The VAT accounts (each with whether the chart holds it) and the
    // revenue accounts, in one read.
    std::set<std::string> vat_accounts;
    std::set<std::string> revenue_accounts;
    std::set<std::string> vat_on_chart;
    const bool accounts_read = try_read(c.conn, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn,
                             "SELECT 0, v.to_pay_account_id, EXISTS (SELECT 1 FROM ledger_accounts a WHERE "
                             "a.company_id = ?1 AND a.id = v.to_pay_account_id) FROM vat_codes v WHERE v.company_id = "
                             "?1 AND v.to_pay_account_id IS NOT NULL UNION ALL SELECT 1, id, 0 FROM ledger_accounts "
                             "WHERE company_id = ?1 AND account_type = 'ProfitLoss'");
      q->bind(1, c.company_id);
      while (q->executeStep()) {
        const std::string id = q->getColumn(1).getString();
        if (q->getColumn(0).getInt() == 1) {
          revenue_accounts.insert(id);
        } else {
          if (q->getColumn(2).getInt() != 0) vat_on_chart.insert(id);
          vat_accounts.insert(id);
        }
      }
    });
    if (!accounts_read) return {};  // no revenue accounts: no revenue to compare
    Decimal vat;
    Decimal revenue;
    try {
      for (const auto& line : c.booking.lines) {
        if (line.debit_credit != core::DebitCredit::Credit) continue;
        if (vat_accounts.contains(line.account_id)) {
          vat = vat + line.amount;
        } else if (revenue_accounts.contains(line.account_id)) {
          revenue = revenue + line.amount;
        }
      }
    } catch (const std::exception&) {
      return {};
    }
    if (revenue.is_zero()) return {};
    const auto ratio = vat.checked_mul(Decimal(100));
    const auto quotient = ratio ? ratio->checked_div(revenue) : std::nullopt;
    if (!quotient) return {};
    const auto current_text = quotient->round_dp(0).to_string();
    const std::int64_t current = std::strtoll(current_text.c_str(), nullptr, 10);
    const auto span = window(c.booking.date, 180, -1);
    if (!span) return {};
    // The relation's bookings of the half year before, and their lines'
    // VAT and turnover, summed in the order their index gives them.
    const auto& earlier = relation_lines(c, relation);
    std::set<std::int64_t> bookings;
    for (const auto& line : earlier.lines) {
      if (within(line.date, *span)) bookings.insert(line.booking);
    }
    const auto history = static_cast<std::int64_t>(bookings.size());
    if (history < 3) return {};
    const bool read = earlier.read;
    double hist_vat = 0;
    double hist_revenue = 0;
    for (const auto& line : earlier.lines) {
      if (!within(line.date, *span) || line.side != "Credit") continue;
      if (vat_on_chart.contains(line.account)) hist_vat += line.real;
      if (revenue_accounts.contains(line.account) && !vat_accounts.contains(line.account)) hist_revenue += line.real;
    }
    if (!read || !(hist_revenue > 0)) return {};
    const double pct = std::round(hist_vat / hist_revenue * 100.0);
    const std::int64_t history_pct = std::isnan(pct) ? 0
                                     : pct >= 9.2e18  ? std::numeric_limits<std::int64_t>::max()
                                     : pct <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                                      : static_cast<std::int64_t>(pct);
    if (std::llabs(current - history_pct) < 5) return {};
    return {finding(name(), Severity::Warning, "diff",
                    Json{{"relation_id", relation}, {"current_pct", current}, {"history_pct", history_pct},
                         {"history_txs", history}})};
  }
};

class OutlierAmountCheck final : public Check {
 public:
  std::string_view name() const override { return "outlier_amount"; }
  std::vector<Warning> run(const CheckContext& c) const override {
    std::vector<Warning> out;
    const auto span = window(c.booking.date, 365, -1);
    if (!span) return out;
    for (const auto& line : c.booking.lines) {
      if (!line.relation_id || line.relation_id->empty() || line.amount.is_zero()) continue;
      std::vector<Decimal> samples;
      std::size_t rows = 0;
      // The relation's lines of the year before on this account and side.
      const auto& earlier = relation_lines(c, *line.relation_id);
      const bool read = earlier.read;
      const std::string side = line.debit_credit == core::DebitCredit::Debit ? "Debit" : "Credit";
      std::vector<const RelationLine*> dated;
      for (const auto& seen : earlier.lines) {
        if (within(seen.date, *span) && seen.account == line.account_id && seen.side == side) dated.push_back(&seen);
      }
      // By date, as they were read sorted (equal dates in the index's order):
      // of equal amounts written apart the median shows the one so found.
      std::stable_sort(dated.begin(), dated.end(),
                       [](const RelationLine* a, const RelationLine* b) { return a->date < b->date; });
      for (const auto* seen : dated) {
        ++rows;
        const auto value = Decimal::try_parse(seen->amount);
        if (value && !value->is_zero()) samples.push_back(*value);
      }
      if (!read || rows < 5 || samples.size() < 5) continue;
      std::sort(samples.begin(), samples.end());
      const Decimal median = samples[samples.size() / 2];
      if (median.is_zero()) continue;
      const auto median10 = median.checked_mul(Decimal(10));
      const auto amount10 = line.amount.checked_mul(Decimal(10));
      if (!median10 || !amount10) continue;
      const bool too_high = line.amount >= *median10;
      const bool too_low = !too_high && *amount10 <= median;
      if (!too_high && !too_low) continue;
      const auto suggested = too_high ? line.amount.checked_div(Decimal(10)) : amount10;
      if (!suggested) continue;
      out.push_back(finding(name(), Severity::Warning, too_high ? "too_high" : "too_low",
                            Json{{"account_id", line.account_id},
                                 {"relation_id", *line.relation_id},
                                 {"amount", line.amount.to_string()},
                                 {"median", median.to_string()},
                                 {"samples", samples.size()},
                                 {"suggested_amount", suggested->round_dp(2).to_string()}}));
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<const Check> make_check(std::string_view name) {
  if (name == "duplicate_invoice") return std::make_shared<DuplicateInvoiceCheck>();
  if (name == "private_account") return std::make_shared<PrivateAccountCheck>();
  if (name == "vat_rate_consistency") return std::make_shared<VatRateConsistencyCheck>();
  return std::make_shared<OutlierAmountCheck>();
}

}  // namespace morvinta::checks
