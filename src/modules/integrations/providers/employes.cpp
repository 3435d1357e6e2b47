// Employes: the totals of a company's pay run of one month.
#include <fmt/format.h>

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/payroll.hpp"

namespace morvinta::integrations {

namespace {

// The names are positional strings, so their order has to follow the order PayrollTotalsKeys
// expects. Swapping two of them still compiles and files one total under the meaning of the other.
constexpr PayrollTotalsKeys kEmployesKeys{"employeeCount",         "grossWages", "employerContributions",
                                          "employerPension",       "holidayPayReservation",
                                          "payrollTax",            "pensionTotal", "netPayable"};

// Config "company_id missing" unless the configuration names the company.
std::string employes_company(const Json& config) {
  // An empty text counts as missing too. Let through, it would turn the address into
  // "/companies//payruns/...", which names no company.
  const auto company = read_payroll_service_config(config, "company_id").identifier;
  if (!company || company->empty()) fail(ErrorKind::Config, "company_id missing");
  return *company;
}

class EmployesProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "employes"; }
  std::string_view api_version() const override { return "v4"; }
  std::string_view docs_url() const override { return "https://developer.employes.nl/"; }
  std::vector<ProviderField> credential_fields() const override {
    return {form_field("api_key", "integrations.field.api_key", FieldKind::Password,
                       "integrations.help.employes_api_key")};
  }
  std::vector<ProviderField> config_fields() const override { return payroll_config_fields(kind()); }
  bool supports_sandbox() const override { return false; }

  void test_connection(const SyncContext& context) const override {
    const std::string api_key = payroll_api_key(context.credentials);
    // The key and the company are both read before the request, so an incomplete configuration
    // fails here without any network traffic.
    const std::string company = employes_company(context.config);
    const auto response =
        payroll_get(context, employes_base_url(context.config) + "/companies/" + url_encode(company), api_key);
    check_payroll_test_answer(response, "Employes API-key afgewezen (401)", "Employes /companies");
  }

  // One call handles one month: next_payroll_period derives it from the stored cursor and today's
  // UTC date, and a single request fetches its totals.
  SyncOutcome sync(const SyncContext& context) const override {
    const std::string api_key = payroll_api_key(context.credentials);
    const std::string company = employes_company(context.config);
    const std::string base = employes_base_url(context.config);
    const PayrollPeriod period = next_payroll_period(context.cursor, core::utc_date(core::now()));
    // The month is padded to two digits, so year 2025 and month 3 give "/payruns/2025-03/totals".
    // The company is encoded because it is configured text, and a slash in it would otherwise
    // split the path.
    const std::string url =
        fmt::format("{}/companies/{}/payruns/{}-{:02}/totals", base, url_encode(company), period.year, period.month);
    const auto response = payroll_get(context, url, api_key);
    // The response is handed over whatever its status, since nothing here has looked at it. The
    // period and company go along so that the answer is recorded against exactly what was asked
    // for.
    return record_payroll_answer(context, response, "Employes /payruns", kEmployesKeys, period, company, kind());
  }
};

}  // namespace

std::shared_ptr<const IntegrationProvider> make_employes_provider() { return std::make_shared<EmployesProvider>(); }

}  // namespace morvinta::integrations
