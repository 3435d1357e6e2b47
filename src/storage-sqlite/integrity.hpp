#pragma once
// Start-up integrity report over the tenant tables.
#include <array>
#include <cstdint>
#include <string_view>

namespace morvinta::storage {

class Pool;

// SQLite's refusal of a line whose account is not in its company's chart:
// the schema's triggers on transaction_lines (insert, and a change of the
// account or company) abort with this text, whatever wrote the line.
inline constexpr std::string_view kOffChartRefusal = "account_id is not an account in the chart of its company";
inline bool is_off_chart_refusal(std::string_view error_text) {
  return error_text.find(kOffChartRefusal) != std::string_view::npos;
}

// The tenant tables that the report checks: each has a company_id and a
// company-reference trigger "trg_<table>_company_fk". Only these names are
// ever put into the text of a statement.
inline constexpr std::array<std::string_view, 52> TENANT_TABLES = {
    "transactions", "transaction_lines", "relations", "ledger_accounts", "journals", "fiscal_periods",
    "fiscal_years", "vat_codes", "booking_templates", "budgets", "documents", "annual_report_sections",
    "annual_report_section_accounts", "annual_report_texts", "api_keys", "fixed_assets", "mailbox_messages",
    "margin_goods", "margin_period_totals", "ocr_supplier_rules", "partner_profit_shares",
    "relation_bank_accounts", "stakeholders", "mailbox_filters", "anomaly_dismissals", "year_end_checklist",
    "mobile_captures", "time_entries", "integrations", "integration_events", "integration_runs",
    "relation_external_mappings", "psd2_consents", "analysis_dimensions", "analysis_values",
    "transaction_line_analysis", "saved_reports", "approval_rules", "approval_requests", "groups",
    "group_permissions", "user_groups", "pending_changes", "user_invites", "transaction_questions",
    "transaction_question_threads", "bank_match_rules", "settings", "sequences", "user_companies",
    "vat_return_mappings", "ob_rubriek_mapping",
};

// Logs a warning for each tenant table without its company-reference trigger.
void check_tenant_triggers(Pool& pool);
// Logs tenant rows whose company no longer exists; returns their total.
// Then runs check_line_accounts, whose lines are not in that total.
std::int64_t check_company_integrity(Pool& pool);

// How many lines of one report are named each; the rest are counted.
inline constexpr std::int64_t kNamedOffChartLines = 50;

// Logs the booking lines of existing companies that stand on an account
// their company's chart lacks (stored before the schema refused such
// lines): one warning with their number, then one naming each of the first
// kNamedOffChartLines by company, booking and line. Returns their number;
// a failing query counts 0. Changes nothing. Reads only the lines that the
// migration bringing the refusal found (table lines_off_chart), never all
// lines: the start stays as quick however many lines the books hold.
std::int64_t check_line_accounts(Pool& pool);

}  // namespace morvinta::storage
