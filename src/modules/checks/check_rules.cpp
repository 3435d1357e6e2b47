#include "modules/checks/check_rules.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "core/unicode_case.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::checks {

// The reads about one relation's earlier bookings go from the relation's
// lines (INDEXED BY, then CROSS JOIN to their bookings), whatever the
// planner's statistics say: through the date index they would read every
// booking of the window instead.

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// Runs one read; a failure counts as finding nothing.
bool try_read(storage::Pool& pool, const std::function<void(storage::Lease&)>& body) {
  try {
    auto lease = pool.acquire();
    body(lease);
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
      try_read(c.pool, [&](storage::Lease& conn) {
        storage::CachedQuery q(conn,
                               "SELECT DISTINCT t.id, t.date FROM transaction_lines l INDEXED BY "
                               "idx_transaction_lines_relation CROSS JOIN transactions t ON t.company_id = "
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
      try_read(c.pool, [&](storage::Lease& conn) {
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
    std::set<std::string> vat_accounts;
    std::set<std::string> revenue_accounts;
    try_read(c.pool, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn,
                             "SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 "
                             "AND to_pay_account_id IS NOT NULL");
      q->bind(1, c.company_id);
      while (q->executeStep()) vat_accounts.insert(q->getColumn(0).getString());
    });
    try_read(c.pool, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn, "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'");
      q->bind(1, c.company_id);
      while (q->executeStep()) revenue_accounts.insert(q->getColumn(0).getString());
    });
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
    std::int64_t history = 0;
    try_read(c.pool, [&](storage::Lease& conn) {
      storage::CachedQuery q(conn,
                             "SELECT COUNT(DISTINCT t.id) FROM transaction_lines l INDEXED BY "
                             "idx_transaction_lines_relation CROSS JOIN transactions t ON t.company_id = "
                             "l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 "
                             "AND t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4");
      q->bind(1, c.company_id);
      q->bind(2, span->first);
      q->bind(3, span->second);
      q->bind(4, relation);
      if (q->executeStep()) history = q->getColumn(0).getInt64();
    });
    if (history < 3) return {};
    double hist_vat = 0;
    double hist_revenue = 0;
    const bool read = try_read(c.pool, [&](storage::Lease& conn) {
      storage::CachedQuery q(
          conn,
          "SELECT COALESCE(SUM(CASE WHEN l.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id "
          "IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL)) AND "
          "l.debit_credit = 'Credit' THEN CAST(l.amount AS REAL) ELSE 0 END), 0) AS hist_vat, COALESCE(SUM(CASE WHEN "
          "l.account_id IN (SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss') AND "
          "l.account_id NOT IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id "
          "IS NOT NULL) AND l.debit_credit = 'Credit' THEN CAST(l.amount AS REAL) ELSE 0 END), 0) AS hist_revenue "
          "FROM transaction_lines l INDEXED BY idx_transaction_lines_relation CROSS JOIN transactions t ON "
          "t.company_id = l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 AND t.company_id = ?1 "
          "AND t.date BETWEEN ?2 AND ?3 "
          "AND l.relation_id = ?4");
      q->bind(1, c.company_id);
      q->bind(2, span->first);
      q->bind(3, span->second);
      q->bind(4, relation);
      if (!q->executeStep()) throw std::runtime_error("no row");
      hist_vat = q->getColumn(0).getDouble();
      hist_revenue = q->getColumn(1).getDouble();
    });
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
      const bool read = try_read(c.pool, [&](storage::Lease& conn) {
        storage::CachedQuery q(conn,
                               "SELECT l.amount FROM transaction_lines l INDEXED BY "
                               "idx_transaction_lines_relation CROSS JOIN transactions t ON t.company_id = "
                               "l.company_id AND t.id = l.transaction_id WHERE l.company_id = ?1 AND "
                               "t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND +l.account_id = ?4 AND "
                               "l.relation_id = ?5 AND l.debit_credit = ?6 ORDER BY t.date ASC");
        q->bind(1, c.company_id);
        q->bind(2, span->first);
        q->bind(3, span->second);
        q->bind(4, line.account_id);
        q->bind(5, *line.relation_id);
        q->bind(6, line.debit_credit == core::DebitCredit::Debit ? "Debit" : "Credit");
        while (q->executeStep()) {
          ++rows;
          const auto value = Decimal::try_parse(q->getColumn(0).getString());
          if (value && !value->is_zero()) samples.push_back(*value);
        }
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
