// The payroll services that answer JSON over a bearer API key: Loket and
// Employes ask and read the same way, only their paths and keys differ.
#include <limits>

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/payroll.hpp"

namespace morvinta::integrations {

namespace {

// Loket and Employes are given twenty seconds per request.
constexpr std::chrono::seconds kTimeout{20};

std::uint32_t employee_count_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(n) : 0;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= 0 && n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(n) : 0;
  }
  return 0;
}

}  // namespace

std::string payroll_api_key(const Json& credentials) {
  return require_credential(credentials, "api_key");
}

PayrollTotals read_payroll_totals(const ExactNode& answer, const PayrollTotalsKeys& keys,
                                  const PayrollPeriod& period) {
  PayrollTotals t;
  t.year = period.year;
  t.month = period.month;
  if (!answer.json().is_object()) return t;
  t.employee_count = employee_count_of(answer.at(keys.employee_count).json());
  t.gross_wages = answer.at(keys.gross_wages).decimal_or_zero();
  t.employer_social_charges = answer.at(keys.employer_social_charges).decimal_or_zero();
  t.employer_pension = answer.at(keys.employer_pension).decimal_or_zero();
  t.holiday_allowance = answer.at(keys.holiday_allowance).decimal_or_zero();
  t.wage_tax = answer.at(keys.wage_tax).decimal_or_zero();
  t.pension_total = answer.at(keys.pension_total).decimal_or_zero();
  t.net_wages = answer.at(keys.net_wages).decimal_or_zero();
  return t;
}

core::OutboundResponse payroll_get(const SyncContext& context, const std::string& url, const std::string& api_key) {
  core::OutboundRequest request;
  request.url = url;
  request.headers = {"Authorization: Bearer " + api_key};
  return send_provider_request(std::move(request), kTimeout, &context);
}

void check_payroll_test_answer(const core::OutboundResponse& response, std::string_view rejected,
                               std::string_view what) {
  if (response.status >= 200 && response.status <= 299) return;
  if (response.status == 401) fail(ErrorKind::InvalidCredentials, std::string(rejected));
  fail_with_status(what, response);
}

SyncOutcome record_payroll_answer(const SyncContext& context, const core::OutboundResponse& response,
                                  std::string_view what, const PayrollTotalsKeys& keys, const PayrollPeriod& period,
                                  const std::string& identifier, std::string_view provider_kind) {
  if (response.status == 404) return payroll_period_not_available(context);
  if (response.status < 200 || response.status > 299) fail_with_status(what, response);
  const ExactAnswer answer = parse_exact_answer(response);
  const PayrollTotals totals = read_payroll_totals(answer.root(), keys, period);
  std::string payload;
  try {
    payload = answer.value.dump();
  } catch (const std::exception&) {
    payload = "{}";
  }
  return record_payroll_month(context, identifier, totals, read_payroll_booking_config(context.config), provider_kind,
                              payload);
}

}  // namespace morvinta::integrations
