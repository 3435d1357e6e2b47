// The OCR status and extract routes under "/api/v1/ocr": a receipt read into
// a booking proposal, with the learned supplier rule and a matching relation.
#include "modules/documents/handlers.hpp"

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "modules/documents/ocr_engines.hpp"
#include "modules/documents/pdf_text.hpp"
#include "modules/documents/receipt_parser.hpp"
#include "modules/documents/records.hpp"
#include "modules/documents/supplier_match.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kLog = "morvinta::ocr";

// OCR settings are installation-wide.
std::string ocr_setting(storage::Pool& pool, std::string_view key, std::string_view fallback) {
  // The fixed "default" key means the company of the request has no influence on which OCR
  // settings apply.
  return storage::get_setting(pool, "default", key, fallback);
}

// The file name stays "upload.png" when the parts read carry none.
struct Upload {
  std::string filename = "upload.png";
  std::string bytes;
};

// Returns the first part that has content, whatever its field name, and leaves the parts after it
// unread. Empty parts are skipped.
Upload read_upload(RequestContext& ctx) {
  MultipartReader form(ctx.request, kExtractBodyLimit);
  Upload up;
  for (;;) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("upload error: ") + e.what());
    }
    if (!part) break;
    if (part->filename) up.filename = *part->filename;
    std::string_view content;
    try {
      content = form.content();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("read error: ") + e.what());
    }
    if (!content.empty()) {
      up.bytes = std::string(content);
      return up;
    }
  }
  throw ApiError::import_error("No file uploaded");
}

// All fields empty means no rule was found; extract_document_text then sends each one as null.
struct RuleProposal {
  std::optional<std::string> account_id;
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> relation_id;
  std::optional<std::string> pattern;
  std::optional<std::int64_t> times_used;
  std::optional<std::string> kind;
  std::optional<std::string> confidence;
};

// The company's active rule for the supplier: an exact pattern first, else
// the first (most used) rule whose pattern overlaps the name.
RuleProposal propose_rule(storage::Pool& pool, const std::string& company, const std::string& supplier) {
  // The supplier name must already be normalized, as extract_document_text does, because the exact
  // test compares it with the stored pattern byte for byte.
  RuleProposal out;
  struct Row {
    std::string pattern, account;
    std::optional<std::uint8_t> vat;
    std::optional<std::string> relation;
    std::optional<std::int64_t> times;
  };
  // Rows are copied out so that the matching below runs after the connection has gone out of
  // scope.
  std::vector<Row> rows;
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn,
                           "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used "
                           "FROM ocr_supplier_rules WHERE company_id = ?1 AND dismissed_at IS NULL "
                           "ORDER BY times_used DESC, last_used_at DESC");
    q->bind(1, company);
    while (q->executeStep()) {
      Row r;
      r.pattern = q->getColumn(0).getString();
      r.account = q->getColumn(1).getString();
      const auto vat = q->getColumn(2);
      // The rate must fit one byte before the cast: 21 is kept, while 300, a negative number or a
      // non-integer leaves the rate empty instead of wrapping to another value. The rule itself
      // still counts.
      if (vat.isInteger() && vat.getInt64() >= 0 && vat.getInt64() <= 255) r.vat = static_cast<std::uint8_t>(vat.getInt64());
      if (!q->getColumn(3).isNull()) r.relation = q->getColumn(3).getString();
      if (q->getColumn(4).isInteger()) r.times = q->getColumn(4).getInt64();
      rows.push_back(std::move(r));
    }
  });
  // Points into rows, which must not grow or move from here until the fields have been copied out.
  const Row* taken = nullptr;
  std::string kind;
  // A full pass for an exact pattern goes first, so an exact rule used once beats an overlapping
  // rule used forty times.
  for (const auto& r : rows) {
    if (r.pattern == supplier) {
      taken = &r;
      kind = "exact";
      break;
    }
  }
  // Relies on the query's order: the first overlap found is the most used one, and among equals
  // the most recently used.
  if (taken == nullptr) {
    for (const auto& r : rows) {
      if (supplier_pattern_overlaps(supplier, r.pattern)) {
        taken = &r;
        kind = "substring";
        break;
      }
    }
  }
  if (taken == nullptr) return out;
  out.account_id = taken->account;
  out.vat_rate = taken->vat;
  out.relation_id = taken->relation;
  out.pattern = taken->pattern;
  out.times_used = taken->times;
  out.kind = kind;
  // An exact rule used 5 times is "high" and one used 4 times "medium"; an overlapping rule is
  // "low" however often it was used. A rule without a usable count gets no confidence.
  if (out.times_used) out.confidence = kind == "substring" ? "low" : (*out.times_used >= 5 ? "high" : "medium");
  return out;
}

template <class T>
Json optional_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Decimals travel as strings, so a JSON reader cannot round them through a floating-point number.
Json optional_decimal(const std::optional<core::Decimal>& d) { return d ? Json(d->to_string()) : Json(nullptr); }

}  // namespace

// Answers even when OCR is switched off, so the installation can be checked before enabling it. A
// permitted program is really started to ask its version, so the call can take as long as that
// probe does.
Response get_ocr_status(RequestContext& ctx) {
  auto& pool = *ctx.app().pool;
  const bool enabled = ocr_setting(pool, "ocr_enabled", "false") == "true";
  const std::string program = tesseract_program(ocr_setting(pool, "ocr_binary_path", ""));
  const std::string languages = ocr_setting(pool, "ocr_languages", "nld+eng");
  const auto probe = probe_tesseract_version(program);
  // Points into probe, which therefore has to outlive the reply's use of it. Null means the probe
  // gave an error, and its text is not passed on.
  const auto* version = std::get_if<std::string>(&probe);
  Json reply;
  reply["enabled"] = enabled;
  reply["binary"] = program;
  reply["languages"] = languages;
  reply["installed"] = version != nullptr;
  reply["version"] = version ? Json(*version) : Json(nullptr);
  return Response::json(reply);
}

Response extract_document_text(RequestContext& ctx) {
  const auto& app = ctx.app();
  auto& pool = *app.pool;
  // Tested before the limiter, so calls made while OCR is off do not count towards the client's
  // limit.
  if (ocr_setting(pool, "ocr_enabled", "false") != "true") throw ApiError::validation("error.ocr.disabled");
  app.action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "ocr_extract",
      "error.ocr.rate_limited");
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = ctx.company();
  const std::string program = tesseract_program(ocr_setting(pool, "ocr_binary_path", ""));
  const std::string languages = ocr_setting(pool, "ocr_languages", "nld+eng");
  const Upload up = read_upload(ctx);

  std::string text;
  std::string source;
  std::vector<OcrLine> lines;
  std::optional<PdfText> pdf;
  // The kind of file is decided by its first five bytes, not by its name or declared type; a PDF
  // called "bon.jpg" still goes to the text extractor.
  if (up.bytes.size() >= 5 && up.bytes.compare(0, 5, "%PDF-") == 0) {
    pdf = extract_pdf_text(up.bytes, ocr_setting(pool, "kestrum_service_url", kDefaultKestrumUrl));
  }
  // Shared by the two branches that end in the local program. It fills text and source but not
  // lines, so the parser then works without positions.
  const auto tesseract = [&]() {
    auto run = run_tesseract_ocr(program, up.bytes, up.filename, languages);
    if (auto* e = std::get_if<OcrError>(&run)) throw ApiError::import_error("OCR failed: " + e->text);
    text = std::get<std::string>(run);
    source = "tesseract";
  };
  // Once pdf holds a result, neither OCR engine is called and the "ocr_engine" setting is not
  // read.
  if (pdf) {
    text = std::move(pdf->text);
    source = pdf->source;
  } else {
    const std::string engine = ocr_setting(pool, "ocr_engine", "auto");
    const std::string url = ocr_setting(pool, "kestrum_service_url", kDefaultKestrumUrl);
    // "tesseract" uses only the local program and "kestrum" only the service. Any other value,
    // "auto" included, tries the service first and falls back to the program.
    if (engine == "tesseract") {
      // Probing first turns an unusable program into a validation error with its reason; without
      // it the same trouble would surface as a general "OCR failed" import error.
      if (auto probe = probe_tesseract_version(program); auto* e = std::get_if<OcrError>(&probe)) {
        throw ApiError::validation("error.ocr.binary_missing|reason=" + error_param(e->text));
      }
      tesseract();
    } else {
      auto service = recognize_image_via_kestrum(url, up.bytes, up.filename);
      if (auto* result = std::get_if<KestrumOcrResult>(&service)) {
        text = std::move(result->text);
        lines = std::move(result->lines);
        source = "kestrum";
      } else if (engine == "kestrum") {
        throw ApiError::import_error("kestrum failed: " + std::get<OcrError>(service).text);
      } else {
        // Kept because, if the local program is unusable too, the error must give the reasons of
        // both engines.
        const std::string service_error = std::get<OcrError>(service).text;
        core::log::info(kLog, "kestrum unavailable (" + service_error + "), falling back to Tesseract");
        if (auto probe = probe_tesseract_version(program); auto* e = std::get_if<OcrError>(&probe)) {
          throw ApiError::validation("error.ocr.no_engine_available|kestrum=" + error_param(service_error) +
                                     "&tesseract=" + error_param(e->text));
        }
        tesseract();
      }
    }
  }

  const ParsedReceipt parsed = parse_receipt_text(text, lines);
  RuleProposal rule;
  // On unless the setting is exactly "false", the reverse of "ocr_enabled", which is off unless
  // exactly "true".
  if (ocr_setting(pool, "account_suggestions_enabled", "true") != "false" && parsed.supplier_guess) {
    const std::string supplier = normalize_supplier_text(*parsed.supplier_guess);
    // Normalizing can leave nothing of the guess, and an empty name is not looked up.
    if (!supplier.empty()) rule = propose_rule(pool, company, supplier);
  }
  std::optional<SupplierMatch> match;
  // The match is an extra: when the relations cannot be listed, the failure is logged and the
  // reply still goes out with a null supplier_match. Only ApiError is handled this way; other
  // exceptions pass through.
  try {
    storage::Pagination page;
    page.page = 1;
    // One page is fetched, so at most 1000 relations take part in the matching.
    page.per_page = 1000;
    const auto relations = storage::list_relations(pool, company, std::nullopt, page).items;
    std::optional<SupplierMatch> by_name;
    if (parsed.supplier_guess) by_name = match_ocr_supplier(*parsed.supplier_guess, relations);
    auto by_text = score_ocr_supplier_candidates(parsed.raw_text, relations);
    match = by_name;
    // The full text wins only with a strictly higher score; on a tie the match on the guessed name
    // stays.
    if (by_text && (!by_name || by_text->score > by_name->score)) match = by_text;
  } catch (const ApiError& e) {
    core::log::warn(kLog, "relations list voor fuzzy match faalde: " + e.display());
  }

  // Values that were not found are sent as null rather than left out, so the reply has the same
  // keys for each receipt.
  Json reply;
  reply["filename"] = up.filename;
  reply["source"] = source;
  reply["date"] = optional_json(parsed.date);
  reply["total"] = optional_decimal(parsed.total);
  reply["vat_amount"] = optional_decimal(parsed.vat_amount);
  reply["vat_rate"] = optional_json(parsed.vat_rate);
  Json vat_lines = Json::array();
  for (const auto& l : parsed.vat_lines) vat_lines.push_back(serialize_vat_line(l));
  reply["vat_lines"] = std::move(vat_lines);
  reply["subtotal"] = optional_decimal(parsed.subtotal);
  reply["supplier_guess"] = optional_json(parsed.supplier_guess);
  reply["supplier_match"] = match ? serialize_supplier_match(*match) : Json(nullptr);
  reply["validation"] = serialize_receipt_validation(parsed.validation);
  reply["raw_text"] = parsed.raw_text;
  reply["suggested_account_id"] = optional_json(rule.account_id);
  reply["suggested_vat_rate"] = optional_json(rule.vat_rate);
  reply["suggested_relation_id"] = optional_json(rule.relation_id);
  reply["matched_pattern"] = optional_json(rule.pattern);
  reply["match_times_used"] = optional_json(rule.times_used);
  reply["match_kind"] = optional_json(rule.kind);
  reply["confidence"] = optional_json(rule.confidence);
  return Response::json(reply);
}

}  // namespace morvinta::documents
