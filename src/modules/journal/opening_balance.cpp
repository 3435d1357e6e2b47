/*
 * Reads an uploaded balance sheet file and answers with its rows and a proposed opening balance,
 * without writing to the database itself. The form is first reduced to a file and an optional
 * config, then the sheet is parsed, and the proposal is built from both. A broken form or a
 * missing file throws a validation error, whereas a sheet or config that cannot be parsed gives an
 * ordinary reply with status "parse_error".
 */
#include "modules/journal/opening_balance.hpp"
#include "modules/journal/handlers.hpp"

#include <optional>
#include <string>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/records/records.hpp"
#include "modules/journal/opening_balance_proposal.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "modules/journal/bridge_sheet.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

// Returned rather than thrown, so clients must look at "status" to tell this from a successful
// parse.
Response parse_error(const std::string& text) {
  Json out = Json::object();
  out["status"] = "parse_error";
  out["error"] = text;
  return Response::json(out);
}

struct Upload {
  // None means no such part came; an empty file still counts as present and goes on to the sheet
  // parser.
  std::optional<std::string> file;
  std::optional<std::string> config;
};

// The parts "file" (the last one counts) and "config" (the last non-blank
// one counts); others are passed over. The reader stops at the upload limit.
Upload read_upload(MultipartReader& form) {
  Upload upload;
  while (true) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw core::ApiError::validation(std::string("multipart: ") + e.what());
    }
    // The end of the form is the only way out of the loop besides an exception, so parts may come
    // in either order.
    if (!part) return upload;
    if (!part->name) continue;
    if (*part->name == "file") {
      try {
        // Copied so that the upload owns its bytes while the reader moves on to later parts.
        upload.file = std::string(form.content());
      } catch (const MultipartError& e) {
        throw core::ApiError::validation(std::string("read file: ") + e.what());
      }
    } else if (*part->name == "config") {
      std::string text;
      try {
        text = form.text();
      } catch (const MultipartError& e) {
        throw core::ApiError::validation(std::string("read config: ") + e.what());
      }
      if (!core::trim_unicode(text).empty()) upload.config = std::move(text);
    }
  }
}

}  // namespace

Response parse_saldibalans(RequestContext& ctx) {
  MultipartReader form(ctx.request);  // a body that is no multipart form is refused first
  const Upload upload = read_upload(form);
  if (!upload.file) throw core::ApiError::validation("error.no_file_uploaded");

  formats::BridgeSheet sheet;
  try {
    sheet = formats::parse_bridge_sheet(*upload.file);
  } catch (const formats::BridgeSheetError& e) {
    return parse_error(e.what());
  }

  // The default needs the parsed sheet and the current local year, so it comes after parsing.
  ProposalConfig config = default_proposal_config(sheet, core::local_date(core::now()).year());
  if (upload.config) {
    try {
      // Replaces the default config as a whole; nothing derived from the sheet is merged into
      // fields the upload leaves out.
      config = records::read_json_document<ProposalConfig>(*upload.config);
    } catch (const records::RequestReadError& e) {
      return parse_error(std::string("invalid config json: ") + e.what());
    }
  }

  const Proposal proposal = build_opening_proposal(sheet, config);
  Json out = Json::object();
  out["status"] = "ok";
  out["fiscal_year"] = records::to_json_value(sheet.fiscal_year);
  out["columns"] = records::to_json_value(sheet.columns);
  out["rows"] = records::to_json_value(sheet.rows);
  out["proposal"] = records::to_json_value(proposal);
  out["warnings"] = records::to_json_value(sheet.warnings);
  // Sends back the config the proposal was built with, whether default or uploaded.
  out["config"] = records::to_json_value(echo_proposal_config(config));
  return Response::json(out);
}

}  // namespace morvinta::journal
