// Nmbrs: the month's payroll journal over SOAP 1.1.
#include <fmt/format.h>

#include <array>
#include <limits>

#include "core/xml_reader.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/form_fields.hpp"
#include "modules/integrations/providers/payroll.hpp"

namespace morvinta::integrations {

namespace {

const std::string kNmbrsBase = "https://api.nmbrs.nl/soap/v3";
// The service's namespace: its API origin, whatever address is asked.
const std::string kNmbrsNamespace = "https://api.nmbrs.nl";
constexpr std::chrono::seconds kTimeout{30};

struct NmbrsCredentials {
  std::string username;
  std::string token;
};

NmbrsCredentials read_nmbrs_credentials(const Json& credentials) {
  NmbrsCredentials out;
  out.username = require_credential(credentials, "username");
  out.token = require_credential(credentials, "token");
  return out;
}

std::string nmbrs_base_url(const Json& config) {
  const auto mock = mock_base_url(config);
  return mock && !mock->empty() ? *mock : kNmbrsBase;
}

core::OutboundResponse post_operation(const SyncContext& context, const NmbrsCredentials& credentials,
                                      const std::string& operation, const std::string& body) {
  core::OutboundRequest request;
  request.method = "POST";
  request.url = nmbrs_base_url(context.config) + "/CompanyService.asmx";
  request.headers = {"Content-Type: text/xml; charset=utf-8",
                     "SOAPAction: \"" + kNmbrsNamespace + "/" + operation + "\""};
  request.body = build_nmbrs_envelope(credentials.username, credentials.token, operation, body);
  return send_provider_request(std::move(request), kTimeout, &context);
}

// The journal's elements and the fields they fill.
enum Field { Gross, SocialCharges, Pension, Holiday, WageTax, PensionTotal, Net, EmployeeCount, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kElements{"GrossWages",  "EmployerSocSec", "EmployerPension",
                                                              "HolidayAllowance", "WageTax", "PensionTotal",
                                                              "NetWages",    "EmployeeCount"};

int field_of(std::string_view local) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (kElements[i] == local) return i;
  }
  return -1;
}

// The reader's messages about references, which the answer reports apart.
bool is_reference_failure(const std::string& message) {
  return message.rfind("at ", 0) == 0 || message.rfind("Error while escaping", 0) == 0 ||
         message.rfind("invalid character reference", 0) == 0;
}

[[noreturn]] void unreadable(std::string_view element, std::string_view text) {
  fail(ErrorKind::Provider, fmt::format("Nmbrs {} unreadable: {}", element, outside_text(text)));
}

class NmbrsProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "nmbrs"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override { return "https://api.nmbrs.nl/soap/v3/"; }
  std::vector<ProviderField> credential_fields() const override {
    return {form_field("username", "integrations.field.username", FieldKind::Email, "integrations.help.nmbrs_username",
                       "naam@bedrijf.nl"),
            form_field("token", "integrations.field.token", FieldKind::Password, "integrations.help.nmbrs_token")};
  }
  std::vector<ProviderField> config_fields() const override { return payroll_config_fields(kind()); }
  bool supports_sandbox() const override { return false; }

  void test_connection(const SyncContext& context) const override {
    const NmbrsCredentials credentials = read_nmbrs_credentials(context.credentials);
    const auto response = post_operation(context, credentials, "Company_GetCurrent", "");
    if (response.status >= 200 && response.status <= 299) return;
    if (response.status == 401) fail(ErrorKind::InvalidCredentials, "Nmbrs username/token afgewezen (401)");
    fail_with_status("Nmbrs Company_GetCurrent", response);
  }

  SyncOutcome sync(const SyncContext& context) const override {
    const NmbrsCredentials credentials = read_nmbrs_credentials(context.credentials);
    const auto company = read_payroll_service_config(context.config, "company_id").identifier;
    if (!company || company->empty()) fail(ErrorKind::Config, "company_id missing");
    const PayrollPeriod period = next_payroll_period(context.cursor, core::utc_date(core::now()));
    const std::string body = "<CompanyId>" + nmbrs_xml_escape(*company) + "</CompanyId><Year>" +
                             std::to_string(period.year) + "</Year><Month>" + std::to_string(period.month) +
                             "</Month>";
    const auto response = post_operation(context, credentials, "Journal_GetByYearMonth", body);
    if (response.status < 200 || response.status > 299) fail_with_status("Nmbrs Journal_GetByYearMonth", response);
    auto totals = read_nmbrs_journal(response.body);
    if (!totals) return payroll_period_not_available(context);
    totals->year = period.year;
    totals->month = period.month;
    return record_payroll_month(context, *company, *totals, read_payroll_booking_config(context.config), kind(),
                                response.body);
  }
};

}  // namespace

std::string nmbrs_xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string build_nmbrs_envelope(std::string_view username, std::string_view token, std::string_view operation,
                                 std::string_view body) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <soap:Header>\n"
      "    <AuthHeader xmlns=\"{0}\">\n"
      "      <Username>{1}</Username>\n"
      "      <Token>{2}</Token>\n"
      "    </AuthHeader>\n"
      "  </soap:Header>\n"
      "  <soap:Body>\n"
      "    <{3} xmlns=\"{0}\">{4}</{3}>\n"
      "  </soap:Body>\n"
      "</soap:Envelope>",
      kNmbrsNamespace, nmbrs_xml_escape(username), nmbrs_xml_escape(token), operation, body);
}

std::optional<PayrollTotals> read_nmbrs_journal(std::string_view xml) {
  std::array<core::Decimal, 7> amounts{};
  std::uint64_t employees = 0;
  bool journal = false;
  std::optional<std::string> current;
  bool skip_end = false;  // the end an empty-element tag brings with it
  try {
    core::xml::Reader reader(xml, core::xml::Options{.trim_text = true});
    for (auto ev = reader.next(); ev.kind != core::xml::EventKind::Eof; ev = reader.next()) {
      if (ev.kind == core::xml::EventKind::Start) {
        if (ev.self_closing) {
          skip_end = true;
          continue;
        }
        const std::string_view local = core::xml::local_name(ev.name);
        if (local == "Journal" || local == "JournalEntry") journal = true;
        current = std::string(local);
      } else if (ev.kind == core::xml::EventKind::End) {
        if (skip_end) {
          skip_end = false;
          continue;
        }
        current.reset();
      } else if (ev.kind == core::xml::EventKind::Text && current) {
        const int field = field_of(*current);
        if (field < 0 || ev.text.empty()) continue;
        // Every journal entry adds to the month: a run with several entries
        // is the sum of them, never only its last.
        if (field == EmployeeCount) {
          const auto n = read_whole_number<std::uint32_t>(ev.text);
          if (!n) unreadable(kElements[field], ev.text);
          employees += *n;
          if (employees > std::numeric_limits<std::uint32_t>::max()) unreadable(kElements[field], ev.text);
          continue;
        }
        const auto value = core::Decimal::try_parse(ev.text);
        if (!value) unreadable(kElements[field], ev.text);
        const auto sum = amounts[field].checked_add(*value);
        if (!sum) unreadable(kElements[field], ev.text);
        amounts[field] = *sum;
      }
    }
  } catch (const core::xml::XmlError& e) {
    if (is_reference_failure(e.message())) fail(ErrorKind::Provider, "XML unescape: " + e.message());
    fail(ErrorKind::Provider, std::string("parse XML: ") + e.what());
  }
  if (!journal) return std::nullopt;
  PayrollTotals t;
  t.gross_wages = amounts[Gross];
  t.employer_social_charges = amounts[SocialCharges];
  t.employer_pension = amounts[Pension];
  t.holiday_allowance = amounts[Holiday];
  t.wage_tax = amounts[WageTax];
  t.pension_total = amounts[PensionTotal];
  t.net_wages = amounts[Net];
  t.employee_count = static_cast<std::uint32_t>(employees);
  return t;
}

std::shared_ptr<const IntegrationProvider> make_nmbrs_provider() { return std::make_shared<NmbrsProvider>(); }

}  // namespace morvinta::integrations
