#include "modules/checks/check_rules.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "core/unicode_case.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::checks {

// The VAT and amount checks read the relation's earlier lines from the
// index of the lines by relation, which holds them by account, side and
// booking date with every column the checks read: the lines of one account
// and side of a span of days are one range of it, and the relation's
// accounts are found in it a seek each. Those of one invoice are sought by
// the index of relation and invoice, then CROSS JOIN to their bookings,
// whatever the planner's statistics say.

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

// The relation's bookings of a span of days, and its credit lines of that
// span on the accounts ?5 names (a JSON array): ?1 the company, ?2 and ?3
// the span's first and last day, ?4 the relation. The relation's accounts
// are found by a seek each into the index of the lines by relation, and
// each account's lines of the span are one range of it.
const std::string kRelationAccounts =
    "WITH RECURSIVE accounts(id) AS (SELECT (SELECT MIN(account_id) FROM transaction_lines INDEXED BY "
    "idx_transaction_lines_relation WHERE company_id = ?1 AND relation_id = ?4) UNION ALL SELECT (SELECT "
    "MIN(account_id) FROM transaction_lines INDEXED BY idx_transaction_lines_relation WHERE company_id = ?1 AND "
    "relation_id = ?4 AND account_id > accounts.id) FROM accounts WHERE accounts.id IS NOT NULL) ";
const std::string kRelationLinesOfSpan =
    " FROM accounts a CROSS JOIN transaction_lines l INDEXED BY idx_transaction_lines_relation ON l.company_id = "
    "?1 AND l.relation_id = ?4 AND l.account_id = a.id AND l.booking_date BETWEEN ?2 AND ?3";
const std::string kRelationBookingsOfSpan = kRelationAccounts + "SELECT COUNT(DISTINCT l.transaction_id)" +
                                            kRelationLinesOfSpan +
                                            " AND l.debit_credit IN ('Credit', 'Debit') WHERE a.id IS NOT NULL";
const std::string kRelationCreditsOfSpan = kRelationAccounts + "SELECT l.rowid, l.account_id, CAST(l.amount AS REAL)" +
                                           kRelationLinesOfSpan +
                                           " AND l.debit_credit = 'Credit' WHERE a.id IS NOT NULL AND a.id IN (SELECT "
                                           "value FROM json_each(?5))";

// The relation's lines of one account and side (?5, ?6) of a span of days,
// by date: one range of the index of the lines by relation.
const std::string kRelationLinesOfAccountAndSide =
    "SELECT booking_date, rowid, amount FROM transaction_lines INDEXED BY idx_transaction_lines_relation WHERE "
    "company_id = ?1 AND relation_id = ?4 AND account_id = ?5 AND debit_credit = ?6 AND booking_date BETWEEN ?2 AND "
    "?3 ORDER BY booking_date";

void bind_span(SQLite::Statement& q, const CheckContext& c, const std::string& relation,
               const std::pair<std::string, std::string>& span) {
  q.bind(1, c.company_id);
  q.bind(2, span.first);
  q.bind(3, span.second);
  q.bind(4, relation);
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
    // The relation's credit lines of the half year before, their VAT and
    // turnover summed in the order of the lines' rows (the order every such
    // read had through the index of the relation alone).
    Json summed = Json::array();
    for (const auto& id : vat_on_chart) summed.push_back(id);
    for (const auto& id : revenue_accounts) {
      if (!vat_accounts.contains(id)) summed.push_back(id);
    }
    if (summed.empty()) return {};  // no turnover to compare with
    std::vector<std::tuple<std::int64_t, std::string, double>> credits;  // row, account, amount
    const bool read = try_read(c.conn, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn, kRelationCreditsOfSpan);
      bind_span(*q, c, relation, *span);
      q->bind(5, summed.dump());
      while (q->executeStep()) {
        credits.emplace_back(q->getColumn(0).getInt64(), q->getColumn(1).getString(), q->getColumn(2).getDouble());
      }
    });
    if (!read) return {};
    std::sort(credits.begin(), credits.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    double hist_vat = 0;
    double hist_revenue = 0;
    for (const auto& [row, account, amount] : credits) {
      if (vat_on_chart.contains(account)) {
        hist_vat += amount;
      } else {
        hist_revenue += amount;
      }
    }
    if (!(hist_revenue > 0)) return {};
    const double pct = std::round(hist_vat / hist_revenue * 100.0);
    const std::int64_t history_pct = std::isnan(pct) ? 0
                                     : pct >= 9.2e18  ? std::numeric_limits<std::int64_t>::max()
                                     : pct <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                                      : static_cast<std::int64_t>(pct);
    if (std::llabs(current - history_pct) < 5) return {};
    // The relation's bookings of the half year before, counted only now
    // that a finding depends on them (the finding needs three or more of
    // them and the difference alike); a failed read counts none.
    std::int64_t history = 0;
    try_read(c.conn, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn, kRelationBookingsOfSpan);
      bind_span(*q, c, relation, *span);
      if (q->executeStep()) history = q->getColumn(0).getInt64();
    });
    if (history < 3) return {};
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
      // The relation's lines of the year before on this account and side,
      // by date and, of one date, in the order of their rows (as every such
      // read gave them): of equal amounts written apart the median shows
      // the one so found. The index gives them by date; only the lines of
      // one date are put in the order of their rows.
      std::vector<std::pair<std::int64_t, std::optional<Decimal>>> of_date;  // row, amount
      std::string date;
      const auto take_date = [&] {
        std::sort(of_date.begin(), of_date.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [row, value] : of_date) {
          ++rows;
          if (value && !value->is_zero()) samples.push_back(*value);
        }
        of_date.clear();
      };
      const bool read = try_read(c.conn, [&](storage::Lease& conn) {
        storage::CachedQuery q(conn, kRelationLinesOfAccountAndSide);
        bind_span(*q, c, *line.relation_id, *span);
        q->bind(5, line.account_id);
        q->bind(6, line.debit_credit == core::DebitCredit::Debit ? "Debit" : "Credit");
        while (q->executeStep()) {
          const std::string_view day = storage::column_text(q->getColumn(0));
          if (day != date) {
            take_date();
            date.assign(day);
          }
          of_date.emplace_back(q->getColumn(1).getInt64(), Decimal::try_parse(storage::column_text(q->getColumn(2))));
        }
        take_date();
      });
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
