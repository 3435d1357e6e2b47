// POST /api/v1/bank/parse: read a statement file, propose a booking for
// every line and keep the lines in the staging inbox. Nothing is booked.
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/match_inputs.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/staging.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;

// Statement files of a year of a busy account stay well below this.

struct Upload {
  std::string content;
  std::string filename;
};

Upload read_upload(const Request& request) {
  Upload upload;
  try {
    MultipartReader form(request, kStatementUploadLimit);
    while (true) {
      std::optional<PartHead> part;
      try {
        part = form.next_part();
      } catch (const MultipartError& e) {
        throw ApiError::import_error(std::string("Upload error: ") + e.what());
      }
      if (!part) break;
      upload.filename = part->filename.value_or("");
      try {
        upload.content.append(form.content());
      } catch (const MultipartError& e) {
        throw ApiError::import_error(std::string("Read error: ") + e.what());
      }
    }
  } catch (const MultipartError& e) {
    throw ApiError::import_error(std::string("Upload error: ") + e.what());
  }
  return upload;
}

void require_utf8(std::string_view content) {
  if (!core::is_valid_utf8(content)) {
    throw ApiError::import_error("Invalid UTF-8: invalid utf-8 sequence in the uploaded file");
  }
}

std::optional<std::int64_t> column_index(SQLite::Statement& q, const char* name) {
  const auto col = q.getColumn(name);
  if (col.isNull() || col.getInt64() < 0) return std::nullopt;
  return col.getInt64();
}

CsvProfile load_profile(storage::Lease& conn, const std::string& id) {
  try {
    storage::CachedQuery q(conn, "SELECT * FROM bank_profiles WHERE id = ?1");
    q->bind(1, id);
    if (!q->executeStep()) return default_csv_profile();
    CsvProfile p;
    const std::string delimiter = q->getColumn("delimiter").getString();
    p.delimiter = delimiter.empty() ? ',' : delimiter.front();
    p.has_header = q->getColumn("has_header").getInt() != 0;
    p.date_column = static_cast<std::size_t>(std::max<std::int64_t>(0, q->getColumn("date_column").getInt64()));
    p.date_format = q->getColumn("date_format").getString();
    p.amount_column = static_cast<std::size_t>(std::max<std::int64_t>(0, q->getColumn("amount_column").getInt64()));
    p.description_column =
        static_cast<std::size_t>(std::max<std::int64_t>(0, q->getColumn("description_column").getInt64()));
    auto optional = [&](const char* name) -> std::optional<std::size_t> {
      if (const auto v = column_index(*q, name)) return static_cast<std::size_t>(*v);
      return std::nullopt;
    };
    p.counterparty_name_column = optional("counterparty_name_column");
    p.counterparty_iban_column = optional("counterparty_iban_column");
    p.reference_column = optional("reference_column");
    p.amount_is_signed = q->getColumn("amount_is_signed").getInt() != 0;
    p.credit_debit_column = optional("credit_debit_column");
    return p;
  } catch (const SQLite::Exception&) {
    return default_csv_profile();
  }
}

BankStatementFile parse_content(storage::Lease& conn, const StatementParseQuery& q, const Upload& upload,
                                const core::Date& today) {
  if (upload.content.empty()) throw ApiError::import_error("No file uploaded");
  enum class Kind { Camt, Mt940, Csv } kind = Kind::Csv;
  std::string profile = "csv";
  const std::string_view content = upload.content;
  const std::string_view name = upload.filename;
  if (q.format) {
    if (*q.format == "mt940") {
      kind = Kind::Mt940;
    } else if (*q.format == "camt053") {
      kind = Kind::Camt;
    } else {
      profile = q.format->starts_with("csv_") ? q.format->substr(4) : *q.format;
    }
  } else if (name.ends_with(".xml") || content.starts_with("<?xml")) {
    kind = Kind::Camt;
  } else if (name.ends_with(".sta") || name.ends_with(".mt940") || content.starts_with("{1:") ||
             content.starts_with(":20:") || looks_like_mt940(content)) {
    kind = Kind::Mt940;
  }
  switch (kind) {
    case Kind::Camt:
      return parse_camt053_statement(content, today);
    case Kind::Mt940:
      require_utf8(content);
      return parse_mt940_statement(content);
    case Kind::Csv:
      break;
  }
  require_utf8(content);
  return parse_csv_bank_statement(content, load_profile(conn, profile), q.account_iban.value_or(""));
}

}  // namespace

Response parse_bank_statement_upload(RequestContext& ctx) {
  const auto q = ctx.query<StatementParseQuery>();
  const std::string company = resolve_company_access(ctx.app(), ctx.request.headers, q.company_id);
  require_permission(ctx, company, "bank.import");
  const Upload upload = read_upload(ctx.request);
  auto& pool = *ctx.app().pool;
  const std::string debit_fallback = storage::get_setting(pool, company, "default_debit_account", "47990");
  const std::string credit_fallback = storage::get_setting(pool, company, "default_credit_account", "80002");

  BankStatementFile file = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    BankStatementFile parsed = parse_content(lease, q, upload, core::local_date(core::now()));
    const MatchContext matcher = load_match_context(lease, company, debit_fallback, credit_fallback);
    for (auto& statement : parsed.statements) {
      matcher.match_statement_entries(statement.entries);
      matcher.match_open_items(statement.entries);
    }
    // One transaction for the whole file: a re-upload adds nothing, and a
    // file is never half staged.
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    stage_statement_lines(lease, company, parsed);
    tx.commit();
    return parsed;
  });
  return Response::json(to_json(file));
}

}  // namespace morvinta::bank
