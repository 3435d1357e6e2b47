#pragma once
// The annual report's data set: company, texts, the balance sheet and the
// profit-and-loss account as configured sections with the figures of the
// year and the year before, the stakeholders' capital mutations and the
// fixed-asset schedule, as one JSON document. No HTTP types: the PDF and
// the workbench's bulk reports build it through the same call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::annual_report {

using Json = nlohmann::ordered_json;

// How a section kind signs its accounts' amounts (the books give debit
// minus credit): as booked, or negated.
enum class SectionSign { AssetSide, CreditSide, CostSide, FinancialSide };

struct ExclusionRule {
  std::string match_type;    // "prefix" or "keyword"
  std::string pattern;
  std::string target_scope;  // "pl_all", "balance_all" or "all"
};

// An amount as the data set writes it: rounded half to even to at most two
// places, never padded ("12.5", "0", "0.12"); a zero carries no sign.
std::string amount_text(const core::Decimal& d);
// An amount read back from the document: a decimal string, else zero.
core::Decimal amount_of(const Json& object, std::string_view key);
// A stored decimal text; one that does not read counts as zero.
core::Decimal decimal_or_zero(const std::string& text);

// The first rule that applies to the scope and matches the account.
bool is_excluded_account(const std::vector<ExclusionRule>& rules, std::string_view account_id,
                         std::string_view description, bool is_profit_loss);
// Drops the accounts the rules exclude from a profit-and-loss group and
// recomputes its totals from the remaining amount texts.
void strip_result_accounts(Json& group, const std::vector<ExclusionRule>& rules);
// Adds the year's result to the group's equity section ("eigen vermogen",
// ASCII case ignored): the first non-calculated one only, so the result is
// never counted twice; then recomputes the group totals.
void add_result_to_liabilities(Json& group, const core::Decimal& result_current, const core::Decimal& result_previous);

// The whole data set of a company's fiscal year, read in one read
// transaction. Throws ApiError: Validation "Invalid year: Y" outside
// 1..9999, NotFound ("LedgerAccount", id) for a mapped account the company's
// chart lacks, Storage for a database failure.
Json build_annual_report_data(storage::Pool& pool, const std::string& company_id, std::int32_t fiscal_year,
                              bool post_result_destination, bool exclude_result_accounts);
// The same on the caller's lease. REQUIRES: a read transaction on `lease`.
Json build_annual_report_data(storage::Lease& lease, const std::string& company_id, std::int32_t fiscal_year,
                              bool post_result_destination, bool exclude_result_accounts);

// Validation "Invalid year: Y" unless 1 <= year <= 9999.
void require_report_year(std::int32_t year);

}  // namespace morvinta::annual_report
