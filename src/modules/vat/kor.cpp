/*
 * Measures a year's turnover on the class 8 accounts against a threshold kept in the company's
 * settings, and switches the scheme by writing those settings. The status path reads the settings,
 * sums the account totals into a revenue and hands both to a pure calculation, whose result
 * becomes JSON with its amounts as text. Each switch writes its setting rows and an audit row in
 * one write transaction, so they are stored together or not at all.
 */
#include "modules/vat/kor.hpp"

#include <SQLiteCpp/Transaction.h>

#include "books/account_totals.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

}  // namespace

// With a revenue of 17000 and a threshold of 20000 the percentage is 17000 × 100 / 20000 = 85, the
// level "warning" and the remainder 3000. The bands compare the percentage after rounding to one
// decimal, and with the scheme off the level stays "none" while the other figures are still filled
// in.
KorProgress kor_progress(const Decimal& revenue, const Decimal& threshold, bool enabled) {
  KorProgress p;
  p.revenue = revenue;
  p.percentage = Decimal(0);
  // A threshold of zero or less skips the division and leaves the percentage at 0, so the level is
  // then "none" as well.
  if (threshold.is_positive()) {
    const auto scaled = revenue.checked_mul(Decimal(100));
    const auto quotient = scaled ? scaled->checked_div(threshold) : std::nullopt;
    if (!quotient) throw core::ApiError::validation("error.kor.amount_out_of_range");
    p.percentage = quotient->round_dp(1, core::RoundingMode::HalfEven);
  }
  p.warning_level = "none";
  if (enabled) {
    if (p.percentage >= Decimal(100)) {
      p.warning_level = "exceeded";
    } else if (p.percentage >= Decimal(80)) {
      p.warning_level = "warning";
    } else if (p.percentage >= Decimal(50)) {
      p.warning_level = "notice";
    }
  }
  const auto left = threshold.checked_sub(revenue);
  if (!left) throw core::ApiError::validation("error.kor.amount_out_of_range");
  // Turnover past the threshold gives a negative difference, which is cut to 0: 25000 against
  // 20000 leaves 0, not -5000.
  p.remaining = left->is_positive() ? *left : Decimal(0);
  return p;
}

Decimal kor_year_revenue(storage::Pool& pool, std::string_view company_id, std::int32_t year) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    const std::string company(company_id);
    books::TotalsFilter filter = books::TotalsFilter::year(year);
    // Class 8 holds the turnover in the built-in charts; every account there
    // counts, whatever its name.
    Decimal revenue;
    for (const auto& total : books::account_totals(lease, company, filter)) {
      // The search is pinned to position 0, so this is a starts-with test: "80003" counts, "18000"
      // does not. Debits are subtracted, so a correction debited to a turnover account lowers the
      // revenue.
      if (total.account_id.rfind('8', 0) == 0) revenue += total.credit - total.debit;
    }
    return revenue;
  });
}

Json kor_status(storage::Pool& pool, std::string_view company_id, std::int32_t year) {
  const std::string company(company_id);
  // Just the exact text "true" switches the scheme on; a setting that is absent or holds another
  // text reads as off.
  const bool enabled = storage::get_setting(pool, company, "kor_enabled", "false") == "true";
  const std::string start = storage::get_setting(pool, company, "kor_start_date", "");
  // A stored threshold that does not parse falls back to the default, so the status can still be
  // shown.
  const Decimal threshold = Decimal::try_parse(storage::get_setting(pool, company, "kor_threshold", kKorDefaultThreshold))
                                .value_or(Decimal::parse(kKorDefaultThreshold));
  const auto p = kor_progress(kor_year_revenue(pool, company, year), threshold, enabled);
  Json out;
  out["enabled"] = enabled;
  // The start date is only reported. It does not narrow the revenue, which covers the whole year.
  out["start_date"] = start.empty() ? Json(nullptr) : Json(start);
  out["threshold"] = threshold.to_string();
  out["year"] = year;
  out["ytd_revenue"] = p.revenue.to_string();
  out["pct_of_threshold"] = p.percentage.to_string();
  out["remaining"] = p.remaining.is_zero() ? std::string("0") : p.remaining.to_string();
  out["warning_level"] = p.warning_level;
  return out;
}

void enable_kor_scheme(storage::Pool& pool, std::string_view company_id, const std::string& start_date,
                       const std::string& threshold) {
  if (!core::Date::try_parse_strict(start_date)) throw core::ApiError::validation("error.kor.invalid_date");
  if (!Decimal::try_parse(threshold)) throw core::ApiError::validation("error.kor.invalid_threshold");
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::upsert_setting(lease, company_id, "kor_enabled", "true");
    storage::upsert_setting(lease, company_id, "kor_start_date", start_date);
    storage::upsert_setting(lease, company_id, "kor_threshold", threshold);
    storage::append_audit_log_in(lease, company_id, std::nullopt, "kor_enable", "settings", "kor",
                                 "start=" + start_date + " threshold=" + threshold);
    tx.commit();
  });
}

// Just the flag is rewritten. The start date and threshold rows stay, so the status keeps
// reporting them while the scheme is off.
void disable_kor_scheme(storage::Pool& pool, std::string_view company_id, const std::optional<std::string>& reason) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::upsert_setting(lease, company_id, "kor_enabled", "false");
    storage::append_audit_log_in(lease, company_id, std::nullopt, "kor_disable", "settings", "kor", reason);
    tx.commit();
  });
}

}  // namespace morvinta::vat
