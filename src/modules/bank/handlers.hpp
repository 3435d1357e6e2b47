#pragma once
#include <cstddef>
// The handlers of the bank routes; routes.cpp says where each is mounted.
#include "http/router.hpp"

namespace morvinta::bank {

// Request bodies of the upload routes (the multipart reader reports past them).
inline constexpr std::size_t kStatementUploadLimit = 25 * 1024 * 1024;

http::Response parse_bank_statement_upload(http::RequestContext& ctx);
http::Response book_statement_lines(http::RequestContext& ctx);
http::Response list_bank_profiles(http::RequestContext& ctx);
http::Response save_bank_profile(http::RequestContext& ctx);
http::Response delete_bank_profile(http::RequestContext& ctx);
http::Response get_open_items(http::RequestContext& ctx);
http::Response get_open_items_summary(http::RequestContext& ctx);
http::Response list_staging_lines(http::RequestContext& ctx);
http::Response count_staging_lines(http::RequestContext& ctx);
http::Response dismiss_staging_lines(http::RequestContext& ctx);

http::Response list_bank_match_rules(http::RequestContext& ctx);
http::Response create_bank_match_rule(http::RequestContext& ctx);
http::Response update_bank_match_rule(http::RequestContext& ctx);
http::Response delete_bank_match_rule(http::RequestContext& ctx);
http::Response toggle_bank_match_rule(http::RequestContext& ctx);

}  // namespace morvinta::bank
