/*
 * Turns a company's stored switches into a list of checks and runs them over one posted booking.
 * One table ties each check's name to its setting key and its flag in the settings struct; reading
 * the settings, building the checks and choosing which to run all walk that table, so its order is
 * also the order of the findings. A run loads the settings afresh, so a changed switch counts from
 * the next booking.
 */
#include "modules/checks/booking_checks.hpp"

#include <iterator>
#include <optional>

#include "core/text.hpp"
#include "modules/checks/check_rules.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::checks {

namespace {

// Each check with its switch, in the order the checks run.
struct CheckSwitch {
  std::string_view name;
  std::string_view setting;
  // A pointer to member, so one loop can fill or test the flags without naming each field.
  bool CheckSettings::*enabled;
};
// A new check needs a row here, a flag in CheckSettings and a name that make_check compares; any
// other name yields the outlier check there.
constexpr CheckSwitch kSwitches[] = {
    {"duplicate_invoice", "checks_duplicate_invoice_enabled", &CheckSettings::duplicate_invoice},
    {"private_account", "checks_private_account_enabled", &CheckSettings::private_account},
    {"vat_rate_consistency", "checks_vat_rate_consistency_enabled", &CheckSettings::vat_rate_consistency},
    {"outlier_amount", "checks_outlier_amount_enabled", &CheckSettings::outlier_amount},
};

// One instance of each check, in kSwitches order.
const std::vector<std::shared_ptr<const Check>>& all_checks() {
  // Built once, on first use, and then shared by all runs, so checks must keep no state between
  // bookings.
  static const auto checks = [] {
    std::vector<std::shared_ptr<const Check>> out;
    for (const auto& s : kSwitches) out.push_back(make_check(s.name));
    return out;
  }();
  return checks;
}

template <typename Source>
bool is_setting_enabled(Source& source, std::string_view company_id, std::string_view key) {
  return parse_bool_setting(storage::get_setting(source, company_id, key, "true"), true);
}

template <typename Source>
CheckSettings read_check_settings(Source& source, std::string_view company_id) {
  CheckSettings s;
  s.checks_enabled = is_setting_enabled(source, company_id, "checks_enabled");
  // The single switches are read even when the master switch is off; enabled_checks applies the
  // master.
  for (const auto& sw : kSwitches) s.*sw.enabled = is_setting_enabled(source, company_id, sw.setting);
  return s;
}

}  // namespace

std::string_view to_text(Severity severity) noexcept {
  switch (severity) {
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Critical: return "critical";
  }
  return "info";
}

bool parse_bool_setting(std::string_view text, bool fallback) {
  // For example " Off " becomes "off" and gives false, while "maybe" or empty text gives the
  // fallback.
  const std::string value = core::ascii_lower(core::trim_unicode(text));
  if (value == "1" || value == "on" || value == "yes" || value == "true") return true;
  if (value == "0" || value == "off" || value == "no" || value == "false") return false;
  return fallback;
}

CheckSettings load_check_settings(storage::Lease& conn, std::string_view company_id) {
  return read_check_settings(conn, company_id);
}

CheckSettings load_check_settings(storage::Pool& pool, std::string_view company_id) {
  return read_check_settings(pool, company_id);
}

std::vector<std::shared_ptr<const Check>> enabled_checks(const CheckSettings& settings) {
  std::vector<std::shared_ptr<const Check>> out;
  if (!settings.checks_enabled) return out;
  for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
    // Index i must mean the same check in both lists, which holds because all_checks adds one
    // entry per table row.
    if (settings.*kSwitches[i].enabled) out.push_back(all_checks()[i]);
  }
  return out;
}

std::vector<Warning> run_booking_checks(storage::Lease& conn, std::string_view company_id, std::int64_t transaction_id,
                                        const core::Transaction& booking) {
  // The context refers to the connection and the booking without owning them, so both must outlive
  // the run.
  const CheckContext context{conn, std::string(company_id), transaction_id, booking};
  std::vector<Warning> warnings;
  for (const auto& check : enabled_checks(load_check_settings(conn, company_id))) {
    auto found = check->run(context);
    warnings.insert(warnings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return warnings;
}

std::vector<Warning> run_booking_checks(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id,
                                        const core::Transaction& booking) {
  // Declared outside the try so that the lease lives through the run, while only a failed acquire
  // is caught here.
  std::optional<storage::Lease> conn;
  try {
    conn.emplace(pool.acquire());
  } catch (const std::exception&) {
    return {};  // no connection: every read would have failed
  }
  return run_booking_checks(*conn, company_id, transaction_id, booking);
}

}  // namespace morvinta::checks
