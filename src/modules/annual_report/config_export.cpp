// The whole annual-report configuration of a company as one JSON document
// ("version" 1), read back by the configuration import.
#include <SQLiteCpp/Transaction.h>

#include "core/dates.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/config_records.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

// The rows of one query of the company as records of their table.
template <class Row>
Json rows_of(storage::Lease& lease, const std::string& sql, const std::string& company) {
  // Every statement passed in must contain ?1, because the company is bound without asking; the
  // global rule filter keeps it for that reason as well. The rows are turned into JSON before the
  // query goes out of scope.
  storage::CachedQuery q(lease, sql);
  q->bind(1, company);
  return config_rec::to_json(config_rec::map_rows<Row>(*q));
}

}  // namespace

Response export_annual_report_config(RequestContext& ctx) {
  const auto q = ctx.query<ConfigExportQuery>();
  const bool with_global = q.include_global_rules.value_or(false);
  const std::string company = reading_company(ctx);
  // The filter is pasted after WHERE without parentheses: a condition added behind it with AND
  // would bind to the company half of the OR alone. Only fixed text is joined here; the company
  // itself stays a bound value.
  const std::string rule_scope = with_global ? "scope = 'global' OR company_id = ?1" : "scope = 'company' AND company_id = ?1";
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // One read transaction: the arrays describe one moment, so every mapping
    // names a section of the same document.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    Json doc = Json::object();
    // The import's replace mode accepts only a document whose version is the integer 1, so this
    // value and is_version_one_document must change together.
    doc["version"] = 1;
    doc["exported_at"] = core::format_rfc3339_utc(core::now());
    // An import that names no company takes this one as its target.
    doc["source_company_id"] = company;
    doc["include_global_rules"] = with_global;
    doc["sections"] = rows_of<ConfigSectionRow>(
        lease,
        "SELECT id, parent, sort_order, label, show_detail, calculated, calculated_formula FROM "
        "annual_report_sections WHERE company_id = ?1 ORDER BY parent, sort_order, id",
        company);
    // A mapping carries its section's parent and label beside the id, because an id means nothing
    // in another company, while the names can be looked up there. The join also compares
    // company_id, so a mapping to a section of another company is left out.
    doc["section_accounts"] = rows_of<ConfigSectionAccountRow>(
        lease,
        "SELECT sa.section_id, s.parent, s.label, sa.account_id, sa.sub_label, sa.sort_order FROM "
        "annual_report_section_accounts sa JOIN annual_report_sections s ON s.id = sa.section_id AND s.company_id = "
        "sa.company_id WHERE sa.company_id = ?1 ORDER BY s.parent, s.sort_order, sa.sort_order, sa.account_id",
        company);
    doc["texts"] = rows_of<ConfigTextRow>(
        lease, "SELECT key, value FROM annual_report_texts WHERE company_id = ?1 ORDER BY key", company);
    // The ids go along so that the profit shares below can point at their stakeholder; the import
    // translates them into the target company's own ids.
    doc["stakeholders"] = rows_of<ConfigStakeholderRow>(
        lease,
        "SELECT id, name, role, share_pct, capital_account_id, current_account_id, interest_rate_pct, sort_order "
        "FROM stakeholders WHERE company_id = ?1 ORDER BY sort_order, name, id",
        company);
    doc["profit_shares"] = rows_of<ConfigProfitShareRow>(
        lease,
        "SELECT stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes FROM partner_profit_shares "
        "WHERE company_id = ?1 ORDER BY stakeholder_id, fiscal_year",
        company);
    doc["fixed_assets"] = rows_of<ConfigFixedAssetRow>(
        lease,
        "SELECT id, description, category, purchase_date, purchase_price, depreciation_method, depreciation_years, "
        "asset_account_id, accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
        "notes FROM fixed_assets WHERE company_id = ?1 ORDER BY purchase_date, id",
        company);
    doc["suggestion_rules"] = rows_of<ConfigSuggestionRuleRow>(
        lease,
        "SELECT scope, prefix, account_type, section_label, priority, notes FROM account_suggestion_rules WHERE " +
            rule_scope + " ORDER BY id",
        company);
    doc["exclusion_rules"] = rows_of<ConfigExclusionRuleRow>(
        lease,
        "SELECT scope, match_type, pattern, target_scope, notes FROM account_exclusion_rules WHERE " + rule_scope +
            " ORDER BY id",
        company);
    // Nothing was written, so the transaction is not committed; SQLiteCpp rolls it back when tx
    // goes out of scope, which is before the lease ends.
    return reply(doc);
  });
}

}  // namespace morvinta::annual_report
