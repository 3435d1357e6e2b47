#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic, and the company rule that their writes share.
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

// Changing dimensions, values and line tags.
inline constexpr std::string_view kManage = "analysis.manage";

// The company a write names: its body's company_id, else the query's, else
// "default". The caller must be allowed to act on it (AccessDenied
// "error.access_denied.company") and, when `permission` is given, hold it
// there. Nothing is read or written before this check.
std::string write_company(RequestContext& ctx, const std::optional<std::string>& body_company,
                          std::optional<std::string_view> permission);

Response list_dimensions(RequestContext& ctx);
Response create_dimension(RequestContext& ctx);
Response update_dimension(RequestContext& ctx);
Response delete_dimension(RequestContext& ctx);
Response list_values(RequestContext& ctx);
Response create_value(RequestContext& ctx);
Response update_value(RequestContext& ctx);
Response delete_value(RequestContext& ctx);

Response list_line_tags(RequestContext& ctx);
Response list_transaction_tags(RequestContext& ctx);
Response tag_line(RequestContext& ctx);
Response tag_lines_batch(RequestContext& ctx);
Response untag_line(RequestContext& ctx);
Response get_value_usage(RequestContext& ctx);

Response list_budgets(RequestContext& ctx);
Response upsert_budget(RequestContext& ctx);
Response bulk_save_budgets(RequestContext& ctx);
Response delete_budget(RequestContext& ctx);
Response copy_budgets(RequestContext& ctx);
Response budget_variance(RequestContext& ctx);
Response send_alerts(RequestContext& ctx);

Response list_scenarios(RequestContext& ctx);
Response create_scenario(RequestContext& ctx);
Response delete_scenario(RequestContext& ctx);
Response compare_scenario(RequestContext& ctx);

}  // namespace morvinta::analysis
