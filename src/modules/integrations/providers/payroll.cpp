#include "modules/integrations/providers/payroll.hpp"

#include <limits>

#include <fmt/format.h>

#include "http/records/body.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/events.hpp"

namespace morvinta::integrations {

namespace {

// Two optional texts, read by the record rules under the identifier's key.
template <const char* Key, const char* Name>
struct PayrollServiceRecord {
  std::optional<std::string> identifier;
  std::optional<std::string> mock_base_url;
  static constexpr std::string_view record_name = Name;
  static constexpr auto record_fields() {
    using R = PayrollServiceRecord;
    return std::make_tuple(rec::field(Key, &R::identifier), rec::field("mock_base_url", &R::mock_base_url));
  }
};
constexpr char kCompanyIdKey[] = "company_id";
constexpr char kSalaryAdministrationKey[] = "salary_administration_id";
constexpr char kNmbrsConfigName[] = "NmbrsConfig";
constexpr char kLoketConfigName[] = "LoketConfig";
using NmbrsConfig = PayrollServiceRecord<kCompanyIdKey, kNmbrsConfigName>;
using EmployesConfig = NmbrsConfig;  // the same keys, read alike
using LoketConfig = PayrollServiceRecord<kSalaryAdministrationKey, kLoketConfigName>;

std::optional<PayrollPeriod> month_after(std::string_view cursor) {
  const auto dash = cursor.find('-');
  if (dash == std::string_view::npos || cursor.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  // The year may carry a "+"; no "-" can reach here, the split took it.
  const auto year = read_whole_number<std::int32_t>(cursor.substr(0, dash));
  const auto month = read_whole_number<std::uint8_t>(cursor.substr(dash + 1));
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  if (*month < 12) return PayrollPeriod{*year, static_cast<std::uint8_t>(*month + 1)};
  if (*year == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return PayrollPeriod{*year + 1, 1};
}

}  // namespace

PayrollBookingConfig read_payroll_booking_config(const Json& config) {
  return read_config_record<PayrollBookingConfig>(config).value_or(PayrollBookingConfig{});
}

PayrollServiceConfig read_payroll_service_config(const Json& config, std::string_view identifier_key) {
  PayrollServiceConfig out;
  if (identifier_key == kSalaryAdministrationKey) {
    if (auto r = read_config_record<LoketConfig>(config)) {
      out = {r->identifier, r->mock_base_url};
    }
  } else if (auto r = read_config_record<EmployesConfig>(config)) {
    out = {r->identifier, r->mock_base_url};
  }
  return out;
}

bool payroll_booking_config_fits(const Json& config) {
  return read_config_record<PayrollBookingConfig>(config).has_value();
}

bool payroll_service_config_fits(const Json& config, std::string_view identifier_key) {
  if (identifier_key == kSalaryAdministrationKey) {
    return read_config_record<LoketConfig>(config).has_value();
  }
  return read_config_record<EmployesConfig>(config).has_value();
}

PayrollPeriod next_payroll_period(const std::optional<std::string>& last_cursor, const core::Date& today) {
  if (last_cursor) {
    if (auto next = month_after(*last_cursor)) return *next;
  }
  if (today.month() == 1) return {today.year() - 1, 12};
  return {today.year(), static_cast<std::uint8_t>(today.month() - 1)};
}

std::string payroll_cursor(const PayrollPeriod& period) { return fmt::format("{}-{:02}", period.year, period.month); }

void push_payroll_line(std::vector<SuggestedLine>& lines, const std::string& account, const core::Decimal& debit,
                       const core::Decimal& credit, std::string description) {
  if (debit.is_zero() && credit.is_zero()) return;
  SuggestedLine line;
  line.account_id = account;
  line.debit = debit;
  line.credit = credit;
  line.description = std::move(description);
  lines.push_back(std::move(line));
}

SuggestedBooking build_payroll_booking(const PayrollTotals& t, const PayrollBookingConfig& c,
                                       std::string_view provider_label) {
  SuggestedBooking b;
  b.date = fmt::format("{:04}-{:02}-{:02}", t.year, t.month, core::days_in_month(t.year, t.month));
  b.description = fmt::format("Loonjournaal {} {:02}/{:04} ({} werknemers)", provider_label, t.month, t.year,
                              t.employee_count);
  const core::Decimal zero;
  push_payroll_line(b.lines, c.bruto_loon_account_id, t.gross_wages, zero, "Brutoloon");
  push_payroll_line(b.lines, c.sociale_lasten_kosten_account_id, t.employer_social_charges, zero,
                    "Sociale lasten werkgever");
  push_payroll_line(b.lines, c.pensioen_kosten_account_id, t.employer_pension, zero, "Pensioenpremie werkgever");
  push_payroll_line(b.lines, c.vakantiegeld_kosten_account_id, t.holiday_allowance, zero, "Reservering vakantiegeld");
  push_payroll_line(b.lines, c.loonheffing_account_id, zero, t.wage_tax, "Loonheffing");
  push_payroll_line(b.lines, c.pensioen_te_betalen_account_id, zero, t.pension_total, "Pensioen te betalen");
  push_payroll_line(b.lines, c.netto_te_betalen_account_id, zero, t.net_wages, "Netto loon te betalen");
  push_payroll_line(b.lines, c.vakantiegeld_reservering_account_id, zero, t.holiday_allowance,
                    "Vakantiegeld reservering");
  push_payroll_line(b.lines, c.sociale_lasten_te_betalen_account_id, zero, t.employer_social_charges,
                    "Sociale lasten te betalen");
  return b;
}

SyncOutcome record_payroll_month(const SyncContext& context, const std::string& identifier,
                                 const PayrollTotals& totals, const PayrollBookingConfig& config,
                                 std::string_view provider_kind, const std::string& payload) {
  const PayrollPeriod period{totals.year, totals.month};
  // The identifier as stored, not as sent: "123456-2025-03".
  EventRow row = draft_event(identifier + "-" + payroll_cursor(period), "payroll.monthly", payload,
                             build_payroll_booking(totals, config, provider_kind));
  EventRecorder recorder(context, std::string(provider_kind));
  recorder.record(row);
  SyncOutcome outcome;
  recorder.count_into(outcome);
  // A month recorded before moves the cursor on as well.
  outcome.new_cursor = payroll_cursor(period);
  return outcome;
}

SyncOutcome payroll_period_not_available(const SyncContext& context) {
  SyncOutcome outcome;
  outcome.new_cursor = context.cursor;
  outcome.note = "integrations.payroll.period_not_available";
  return outcome;
}

std::vector<ProviderField> payroll_config_fields(std::string_view kind) {
  const auto entry = find_catalog_entry(kind);
  return entry ? entry->config_fields : std::vector<ProviderField>{};
}

}  // namespace morvinta::integrations
