/*
 * Chooses which checks a company has switched on and runs them over one booking.
 * run_booking_checks has load_check_settings read the switches, enabled_checks turns these into a
 * list of shared check objects, and each object gets the same context. The warnings come back as
 * one list in the order of the checks. The settings are loaded again for each run, while the check
 * objects are built once and shared by all runs.
 */
#include "checks/booking_checks.hpp"

#include "core/text.hpp"
#include "storage-sqlite/settings.hpp"

namespace morvinta::checks {

namespace {

// The four checks. Their rules arrive with the checks subsystem; until then
// each one is wired in, switchable, and finds nothing.
class NamedCheck final : public Check {
 public:
  // Keeps a view, not a copy: the text passed in must outlive the check. The string literals used
  // below live as long as the program.
  explicit NamedCheck(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  std::vector<Warning> run(const CheckContext&) const override { return {}; }

 private:
  std::string_view name_;
};

// The function-local static is built on the first call, and the language makes that safe when
// several threads call at once. Callers that copy the pointer share this one object.
const std::shared_ptr<const Check>& duplicate_invoice_check() {
  static const std::shared_ptr<const Check> check = std::make_shared<NamedCheck>("duplicate_invoice");
  return check;
}
const std::shared_ptr<const Check>& private_account_check() {
  static const std::shared_ptr<const Check> check = std::make_shared<NamedCheck>("private_account");
  return check;
}
const std::shared_ptr<const Check>& vat_rate_consistency_check() {
  static const std::shared_ptr<const Check> check = std::make_shared<NamedCheck>("vat_rate_consistency");
  return check;
}
const std::shared_ptr<const Check>& outlier_amount_check() {
  static const std::shared_ptr<const Check> check = std::make_shared<NamedCheck>("outlier_amount");
  return check;
}

bool is_setting_enabled(storage::Pool& pool, std::string_view company_id, std::string_view key) {
  // A stored text that parse_bool_setting does not know, such as "maybe", counts as on.
  return parse_bool_setting(storage::get_setting(pool, company_id, key, "true"), true);
}

}  // namespace

std::string_view to_text(Severity severity) noexcept {
  switch (severity) {
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Critical: return "critical";
  }
  // Reached only by a value that none of the cases names.
  return "info";
}

bool parse_bool_setting(std::string_view text, bool fallback) {
  // Trimmed and lowercased first, so " Yes " reads as true; an empty text or "2" matches neither
  // list and gives the fallback.
  const std::string value = core::ascii_lower(core::trim_ascii(text));
  if (value == "1" || value == "on" || value == "yes" || value == "true") return true;
  if (value == "0" || value == "off" || value == "no" || value == "false") return false;
  return fallback;
}

CheckSettings load_check_settings(storage::Pool& pool, std::string_view company_id) {
  CheckSettings s;
  s.checks_enabled = is_setting_enabled(pool, company_id, "checks_enabled");
  s.duplicate_invoice = is_setting_enabled(pool, company_id, "checks_duplicate_invoice_enabled");
  s.private_account = is_setting_enabled(pool, company_id, "checks_private_account_enabled");
  s.vat_rate_consistency = is_setting_enabled(pool, company_id, "checks_vat_rate_consistency_enabled");
  s.outlier_amount = is_setting_enabled(pool, company_id, "checks_outlier_amount_enabled");
  return s;
}

std::vector<std::shared_ptr<const Check>> enabled_checks(const CheckSettings& settings) {
  std::vector<std::shared_ptr<const Check>> out;
  // The main switch overrules the others: with it off the list is empty even where
  // duplicate_invoice is on.
  if (!settings.checks_enabled) return out;
  if (settings.duplicate_invoice) out.push_back(duplicate_invoice_check());
  if (settings.private_account) out.push_back(private_account_check());
  if (settings.vat_rate_consistency) out.push_back(vat_rate_consistency_check());
  if (settings.outlier_amount) out.push_back(outlier_amount_check());
  return out;
}

std::vector<Warning> run_booking_checks(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id,
                                        const core::Transaction& booking) {
  const CheckContext context{pool, std::string(company_id), transaction_id, booking};
  std::vector<Warning> warnings;
  // The settings object is a temporary that may be gone once the loop starts; the list stays valid
  // because it owns its pointers and keeps nothing of the settings.
  for (const auto& check : enabled_checks(load_check_settings(pool, company_id))) {
    auto found = check->run(context);
    // An exception from a check is not caught here: it ends the run, and the warnings gathered so
    // far are lost.
    warnings.insert(warnings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return warnings;
}

}  // namespace morvinta::checks
