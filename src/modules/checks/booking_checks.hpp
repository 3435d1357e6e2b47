#pragma once
// The booking checks: small rules that look at a booking just after it was
// posted and report findings (a possible duplicate invoice, a private
// account, an unusual VAT rate, an outlier amount). A finding is advice for
// the person booking; it never blocks or undoes the booking. Each check is
// switched on or off per company in the settings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::checks {

enum class Severity { Info, Warning, Critical };

std::string_view to_text(Severity severity) noexcept;  // "info", "warning", "critical"

// One finding of one check; `params` are the values its message inserts.
struct Warning {
  std::string check_name{};
  Severity severity = Severity::Info;
  std::string message_key{};
  nlohmann::ordered_json params = nlohmann::ordered_json::object();

  friend bool operator==(const Warning&, const Warning&) = default;
};

// What a check sees: the booking as posted, with its new number as its id,
// and the one connection every read of the run goes through. Not shared
// between threads.
struct CheckContext {
  storage::Lease& conn;
  std::string company_id;
  std::int64_t transaction_id = 0;
  const core::Transaction& booking;
};

class Check {
 public:
  virtual ~Check() = default;
  virtual std::string_view name() const = 0;
  // Findings only; a check that cannot decide reports nothing rather than fail.
  virtual std::vector<Warning> run(const CheckContext& context) const = 0;
};

// "1", "on", "yes", "true" are true and "0", "off", "no", "false" false,
// after trimming Unicode white space and in any ASCII letter case; anything
// else is `fallback`.
bool parse_bool_setting(std::string_view text, bool fallback);

// The master switch, then one switch per check, in the order the checks run.
struct CheckSettings {
  bool checks_enabled = true;
  bool duplicate_invoice = true;
  bool private_account = true;
  bool vat_rate_consistency = true;
  bool outlier_amount = true;
};

// The switches of a company (else of company "default"); an absent or
// unreadable setting is on. Never fails.
CheckSettings load_check_settings(storage::Lease& conn, std::string_view company_id);
CheckSettings load_check_settings(storage::Pool& pool, std::string_view company_id);

// The checks to run, in the order duplicate_invoice, private_account,
// vat_rate_consistency, outlier_amount; none while the master switch is off.
std::vector<std::shared_ptr<const Check>> enabled_checks(const CheckSettings& settings);

// Runs every enabled check of the company over a posted booking and joins
// their findings in check order, every read on `conn` (the request's
// lease). Never fails: a read that fails finds nothing.
std::vector<Warning> run_booking_checks(storage::Lease& conn, std::string_view company_id, std::int64_t transaction_id,
                                        const core::Transaction& booking);
// The same on a lease of its own; none to be had finds nothing.
std::vector<Warning> run_booking_checks(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id,
                                        const core::Transaction& booking);

}  // namespace morvinta::checks
