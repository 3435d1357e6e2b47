#pragma once
// The handlers of the company, demo and export routes, and the small rules
// they share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dates.hpp"
#include "http/router.hpp"

namespace morvinta::companies {

http::Response list_companies(http::RequestContext& ctx);
http::Response create_company(http::RequestContext& ctx);
http::Response purge_company_handler(http::RequestContext& ctx);
http::Response download_database_file(http::RequestContext& ctx);
http::Response download_sql_dump(http::RequestContext& ctx);
http::Response company_dashboard(http::RequestContext& ctx);
http::Response set_workflow_status(http::RequestContext& ctx);
http::Response get_company(http::RequestContext& ctx);
http::Response update_company(http::RequestContext& ctx);

http::Response seed_demo(http::RequestContext& ctx);

// "system" in any letter case, untrimmed.
bool is_reserved_company_id(std::string_view id);
// [A-Za-z0-9._-]{1,64}, not starting with ".".
bool is_valid_company_id(std::string_view id);
// Days from `d` to the next quarterly VAT deadline (30 Apr, 31 Jul, 31 Oct,
// 31 Jan of the next year), 0 on the day itself.
std::optional<std::int64_t> next_vat_deadline_days(const core::Date& d);

}  // namespace morvinta::companies
