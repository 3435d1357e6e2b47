/*
 * Gives every annual-report handler one shape, a RequestContext in and a Response out, so that
 * code which registers routes needs only this header and not the files behind it. The two
 * using-declarations put the short names into the annual_report namespace, where the handler files
 * rely on them. A handler keeps no state between calls through this interface; what it needs
 * arrives with the context.
 */
#pragma once
// The handlers of the annual-report routes, grouped by topic in their files.
#include "http/router.hpp"

namespace morvinta::annual_report {

using http::RequestContext;
using http::Response;

// sections.cpp
Response list_sections(RequestContext& ctx);
Response add_section(RequestContext& ctx);
Response update_section(RequestContext& ctx);
Response delete_section(RequestContext& ctx);
Response reorder_sections(RequestContext& ctx);

// mappings.cpp
Response list_section_accounts(RequestContext& ctx);
Response add_section_account(RequestContext& ctx);
Response delete_section_account(RequestContext& ctx);
Response bulk_add_section_accounts(RequestContext& ctx);

// suggestions.cpp, reclassify.cpp, auto_assign.cpp
Response suggest_section_mappings(RequestContext& ctx);
Response get_reclassify_suggestions(RequestContext& ctx);
Response auto_assign_section_mappings(RequestContext& ctx);

// texts.cpp, templates.cpp
Response list_annual_report_texts(RequestContext& ctx);
Response upsert_annual_report_text(RequestContext& ctx);
Response get_text_defaults(RequestContext& ctx);
Response apply_annual_report_template(RequestContext& ctx);

// stakeholders.cpp
Response list_stakeholders(RequestContext& ctx);
Response create_stakeholder(RequestContext& ctx);
Response update_stakeholder(RequestContext& ctx);
Response delete_stakeholder(RequestContext& ctx);

// fixed_assets.cpp, depreciation_routes.cpp
Response list_fixed_assets(RequestContext& ctx);
Response create_fixed_asset(RequestContext& ctx);
Response update_fixed_asset(RequestContext& ctx);
Response delete_fixed_asset(RequestContext& ctx);
// Computes the schedule without storing it, so it can be called any number of times.
Response calculate_depreciation(RequestContext& ctx);
// Writes the booking for the year; a repeat returns the existing one.
Response post_depreciation(RequestContext& ctx);

// config_export.cpp, config_import.cpp, multi_year.cpp
Response export_annual_report_config(RequestContext& ctx);
Response import_annual_report_config(RequestContext& ctx);
Response get_multi_year_figures(RequestContext& ctx);

}  // namespace morvinta::annual_report
