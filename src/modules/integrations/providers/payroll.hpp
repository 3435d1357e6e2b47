#pragma once
// What the payroll providers (Nmbrs, Loket, Employes) share: the nine booking
// accounts, the month a sync asks for, the month's totals, the journal entry
// proposed from them and the draft recorded per month. No HTTP types.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/outbound_http.hpp"
#include "http/records/records.hpp"
#include "modules/integrations/providers/json_numbers.hpp"
#include "modules/integrations/registry.hpp"
#include "modules/integrations/suggestion.hpp"

namespace morvinta::integrations {

struct PayrollBookingConfig {
  std::string bruto_loon_account_id = "4100";
  std::string sociale_lasten_kosten_account_id = "4110";
  std::string pensioen_kosten_account_id = "4120";
  std::string vakantiegeld_kosten_account_id = "4130";
  std::string loonheffing_account_id = "1820";
  std::string pensioen_te_betalen_account_id = "1830";
  std::string netto_te_betalen_account_id = "1840";
  std::string vakantiegeld_reservering_account_id = "1850";
  std::string sociale_lasten_te_betalen_account_id = "1860";
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;  // kept; payroll drafts always wait for review
  static constexpr std::string_view record_name = "PayrollBookingConfig";
  static constexpr auto record_fields() {
    using P = PayrollBookingConfig;
    return std::make_tuple(
        rec::field("bruto_loon_account_id", &P::bruto_loon_account_id, rec::defaults_to("4100")),
        rec::field("sociale_lasten_kosten_account_id", &P::sociale_lasten_kosten_account_id, rec::defaults_to("4110")),
        rec::field("pensioen_kosten_account_id", &P::pensioen_kosten_account_id, rec::defaults_to("4120")),
        rec::field("vakantiegeld_kosten_account_id", &P::vakantiegeld_kosten_account_id, rec::defaults_to("4130")),
        rec::field("loonheffing_account_id", &P::loonheffing_account_id, rec::defaults_to("1820")),
        rec::field("pensioen_te_betalen_account_id", &P::pensioen_te_betalen_account_id, rec::defaults_to("1830")),
        rec::field("netto_te_betalen_account_id", &P::netto_te_betalen_account_id, rec::defaults_to("1840")),
        rec::field("vakantiegeld_reservering_account_id", &P::vakantiegeld_reservering_account_id,
                   rec::defaults_to("1850")),
        rec::field("sociale_lasten_te_betalen_account_id", &P::sociale_lasten_te_betalen_account_id,
                   rec::defaults_to("1860")),
        rec::field("auto_confirm_mode", &P::auto_confirm_mode, rec::defaults_to(AutoConfirmMode::Never)));
  }
};

// The payroll service's own part of the configuration: its identifier of the
// company (Nmbrs, Employes) or salary administration (Loket), and the test
// double's address.
struct PayrollServiceConfig {
  std::optional<std::string> identifier;
  std::optional<std::string> mock_base_url;
};

// The configuration read as the booking record; the defaults when it does
// not read as one (a number where an account is expected, say).
PayrollBookingConfig read_payroll_booking_config(const Json& config);
// `identifier_key` ("company_id" or "salary_administration_id") and
// "mock_base_url"; both none when the configuration does not read.
PayrollServiceConfig read_payroll_service_config(const Json& config, std::string_view identifier_key);
// Whether the configuration reads as those records.
bool payroll_booking_config_fits(const Json& config);
bool payroll_service_config_fits(const Json& config, std::string_view identifier_key);

struct PayrollTotals {
  core::Decimal gross_wages;
  core::Decimal employer_social_charges;
  core::Decimal employer_pension;
  core::Decimal holiday_allowance;
  core::Decimal wage_tax;
  core::Decimal pension_total;
  core::Decimal net_wages;
  std::int32_t year = 0;
  std::uint32_t employee_count = 0;
  std::uint8_t month = 0;
};

struct PayrollPeriod {
  std::int32_t year = 0;
  std::uint8_t month = 0;
};

// The month after the cursor ("2025-03", "2025-3"); without a readable
// cursor the month before `today`'s month.
PayrollPeriod next_payroll_period(const std::optional<std::string>& last_cursor, const core::Date& today);
// "2025-03".
std::string payroll_cursor(const PayrollPeriod& period);

// Appends the line unless both amounts are zero.
void push_payroll_line(std::vector<SuggestedLine>& lines, const std::string& account, const core::Decimal& debit,
                       const core::Decimal& credit, std::string description);
// The nine-line journal entry on the last day of the month; neither balanced
// nor checked here (the confirmation books only a balanced entry).
SuggestedBooking build_payroll_booking(const PayrollTotals& totals, const PayrollBookingConfig& config,
                                       std::string_view provider_label);

// Writes the month's draft (once per integration and month) and answers the
// outcome: the month as the new cursor, processed 1 or skipped 1. Storage
// when the row cannot be written.
SyncOutcome record_payroll_month(const SyncContext& context, const std::string& identifier,
                                 const PayrollTotals& totals, const PayrollBookingConfig& config,
                                 std::string_view provider_kind, const std::string& payload);
// The month does not exist at the service yet: nothing written, the cursor kept.
SyncOutcome payroll_period_not_available(const SyncContext& context);

// The identifier field of a payroll form, then the nine account fields.
std::vector<ProviderField> payroll_config_fields(std::string_view kind);

// The JSON payroll services (Loket, Employes): an API key sent as bearer
// token, and an answer object whose keys give the month's totals.
struct PayrollTotalsKeys {
  const char* employee_count;
  const char* gross_wages;
  const char* employer_social_charges;
  const char* employer_pension;
  const char* holiday_allowance;
  const char* wage_tax;
  const char* pension_total;
  const char* net_wages;
};
// InvalidCredentials "api_key missing" unless a non-empty text.
std::string payroll_api_key(const Json& credentials);
// Amounts exactly as written (a decimal text or a JSON number); anything
// else 0. The count only from a JSON integer that fits, else 0.
PayrollTotals read_payroll_totals(const ExactNode& answer, const PayrollTotalsKeys& keys, const PayrollPeriod& period);
// One GET with "Authorization: Bearer <key>". Network when no answer came.
core::OutboundResponse payroll_get(const SyncContext& context, const std::string& url, const std::string& api_key);
// A connection test's answer: 2xx passes, 401 is InvalidCredentials
// `rejected`, anything else Provider "<what> returned <status>: <body>".
void check_payroll_test_answer(const core::OutboundResponse& response, std::string_view rejected,
                               std::string_view what);
// A sync's answer: 404 means the month does not exist yet; another status
// outside 2xx is Provider; else the totals are recorded with the answer as
// payload.
SyncOutcome record_payroll_answer(const SyncContext& context, const core::OutboundResponse& response,
                                  std::string_view what, const PayrollTotalsKeys& keys, const PayrollPeriod& period,
                                  const std::string& identifier, std::string_view provider_kind);

std::shared_ptr<const IntegrationProvider> make_nmbrs_provider();
std::shared_ptr<const IntegrationProvider> make_loket_provider();
std::shared_ptr<const IntegrationProvider> make_employes_provider();

// Nmbrs' SOAP request and answer, exposed for their tests.
std::string nmbrs_xml_escape(std::string_view text);
std::string build_nmbrs_envelope(std::string_view username, std::string_view token, std::string_view operation,
                                 std::string_view body);
// The month's totals from a Journal_GetByYearMonth answer (amounts of every
// journal entry added up); none when the answer holds no journal. Provider
// for malformed XML or a value that does not read.
std::optional<PayrollTotals> read_nmbrs_journal(std::string_view xml);

}  // namespace morvinta::integrations
