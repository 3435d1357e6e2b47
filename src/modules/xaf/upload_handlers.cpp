// Import and peek: both take the audit file as a multipart upload.
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "core/file_range.hpp"
#include "core/temp_file.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/rate_limiter.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/handlers.hpp"
#include "modules/xaf/import.hpp"
#include "modules/xaf/records.hpp"
#include "modules/xaf/used_accounts.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Audit files are large; the server's own body limit applies first.

void refuse_over_limit(const http::RequestContext& ctx, std::string_view scope) {
  ctx.app().action_limiter->hit_or_refuse(http::rate_limit_client_key(ctx.request.headers), scope,
      "error.xaf.rate_limited");
}

// Every part's content, in arrival order, as one file: the part itself
// inside the spooled body when there is one, else the parts copied one
// after another into a temporary file.
struct Upload {
  http::SpooledMultipartReader form;
  std::shared_ptr<core::TempFile> joined;
  core::FileRange file;
};

void read_upload(Upload& upload) {
  std::vector<core::FileRange> parts;
  while (true) {
    std::optional<http::SpooledPart> part;
    try {
      part = upload.form.next_part();
    } catch (const http::MultipartError& e) {
      throw ApiError::import_error(fmt::format("Failed to read upload: {}", e.what()));
    }
    if (!part) break;
    if (part->content.length > 0) parts.push_back(part->content);
  }
  if (parts.empty()) throw ApiError::import_error("No file uploaded");
  try {
    upload.file = core::join_ranges(parts, upload.joined);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("join upload: ") + e.what());
  }
}

}  // namespace

http::Response import_xaf_upload(http::RequestContext& ctx) {
  const auto q = ctx.query<XafImportQuery>();
  refuse_over_limit(ctx, "xaf_import");
  const auto company = ctx.company();
  for (const auto key : {"booking.create", "ledger.manage", "relations.manage", "journal.manage"}) {
    http::require_permission(ctx, company, key);
  }
  Upload upload{http::SpooledMultipartReader(ctx.request, kUploadLimit), {}, {}};
  read_upload(upload);
  const auto s = import_audit_file(*ctx.app().pool, upload.file, company, q.opening_balance_mode.value_or("keep_existing"));
  Json out;
  out["status"] = "imported";
  out["company_id"] = s.company_id;
  out["company_name"] = s.company_name;
  out["fiscal_year"] = s.fiscal_year;
  out["opening_balance_mode_applied"] = s.mode_applied;
  out["opening_balance_overlap_detected"] = s.overlap;
  out["opening_balance_rows_skipped"] = s.skipped;
  out["relations"] = s.relations;
  out["ledger_accounts"] = s.ledger_accounts;
  out["vat_codes"] = s.vat_codes;
  out["journals"] = s.journals;
  out["transactions"] = s.transactions;
  out["transaction_lines"] = s.transaction_lines;
  out["total_debit"] = s.total_debit.to_string();
  out["total_credit"] = s.total_credit.to_string();
  // Only files that have them add these, so other answers keep their shape.
  if (s.opening_balance_lines) out["opening_balance_lines"] = *s.opening_balance_lines;
  if (!s.warnings.empty()) out["warnings"] = s.warnings;
  return http::Response::json(out);
}

http::Response peek_xaf_upload(http::RequestContext& ctx) {
  refuse_over_limit(ctx, "xaf_peek");
  Upload upload{http::SpooledMultipartReader(ctx.request, kUploadLimit), {}, {}};
  read_upload(upload);
  // Bookings are counted as they pass, never kept. The preview judges the
  // file as an import into the request's company would: a file booking on
  // an account, or naming a relation, that neither it nor that company has
  // is refused here too.
  UsedAccounts accounts;
  const auto file = parse_audit_file(
      upload.file, [&](const ParsedJournal& journal, ParsedTransaction&& t) { accounts.note(journal, t); });
  if (file.opening_balance) accounts.note(*file.opening_balance);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    accounts.refuse_unknown(lease, ctx.company(), file);
  });
  Json out;
  out["fiscal_year"] = file.header.fiscal_year;
  out["company_name"] = file.company_name;
  out["start_date"] = file.header.start_date;
  out["end_date"] = file.header.end_date;
  out["transactions"] = file.transaction_count;
  out["ledger_accounts"] = file.accounts.size();
  out["relations"] = file.relations.size();
  out["xaf_version"] = file.format_version;
  return http::Response::json(out);
}

}  // namespace morvinta::xaf
