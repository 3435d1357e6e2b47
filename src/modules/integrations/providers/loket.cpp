// Loket: the monthly totals of one salary administration.
#include <fmt/format.h>

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/payroll.hpp"

namespace morvinta::integrations {

namespace {

// These are matched by position, from the employee count first to the net salary last. A name that
// differs from the one in the answer still compiles, so a mistake shows only when an answer is
// read.
constexpr PayrollTotalsKeys kLoketKeys{"employeeCount",           "grossSalary",
                                       "employerSocialContributions", "employerPensionContribution",
                                       "holidayAllowanceAccrual",   "wageTax",
                                       "totalPensionContribution",    "netSalary"};

class LoketProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "loket"; }
  std::string_view api_version() const override { return "v2-modelled"; }
  std::string_view docs_url() const override { return "https://developer.loket.nl/"; }
  std::vector<ProviderField> credential_fields() const override {
    return {form_field("api_key", "integrations.field.api_key", FieldKind::Password,
                       "integrations.help.loket_api_key")};
  }
  std::vector<ProviderField> config_fields() const override { return payroll_config_fields(kind()); }
  bool supports_sandbox() const override { return false; }

  // Asks only for "/me", which needs the key alone. The salary administration is not read here, so
  // a passed test says nothing about it.
  void test_connection(const SyncContext& context) const override {
    const std::string api_key = payroll_api_key(context.credentials);
    const auto response = payroll_get(context, loket_base_url(context.config) + "/me", api_key);
    check_payroll_test_answer(response, "Loket API-key afgewezen (401)", "Loket /me");
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const std::string api_key = payroll_api_key(context.credentials);
    const std::string base = loket_base_url(context.config);
    const auto administration = read_payroll_service_config(context.config, "salary_administration_id").identifier;
    // Checked before the request goes out. An empty identifier is refused like a missing one, as
    // it would produce "/salaryadministrations//monthly-totals".
    if (!administration || administration->empty()) fail(ErrorKind::Config, "salary_administration_id missing");
    // The cursor and the current UTC date together determine the single month this call asks for;
    // further months take further syncs.
    const PayrollPeriod period = next_payroll_period(context.cursor, core::utc_date(core::now()));
    // Year and month are separate parameters here, the month with two digits: March 2025 becomes
    // "?year=2025&month=03". The identifier is encoded to stay one path segment whatever it
    // contains.
    const std::string url = fmt::format("{}/salaryadministrations/{}/monthly-totals?year={}&month={:02}", base,
                                        url_encode(*administration), period.year, period.month);
    const auto response = payroll_get(context, url, api_key);
    // No status is examined before this point. The administration is passed on as the identifier
    // the totals belong to, next to the period that was requested.
    return record_payroll_answer(context, response, "Loket /monthly-totals", kLoketKeys, period, *administration,
                                 kind());
  }
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_loket_provider() { return std::make_shared<LoketProvider>(); }

}  // namespace morvinta::integrations
