// POST /api/v1/bank/parse: read a statement file, propose a booking for
// every line and keep the lines in the staging inbox. Nothing is booked.
//
// A line is matched, spooled for staging and written into the reply as soon
// as it is read, so that a large file is never held in several copies; the
// lines are staged once the whole file has been read, and the reply is
// streamed from its spool.
#include <unordered_map>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/spool.hpp"
#include "core/text.hpp"
#include "core/encoding.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/spooled_response.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/match_inputs.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/staging_batch.hpp"
#include "modules/bank/statement_checks.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;

// The upload's content: the bytes of its parts in order, read in place in
// the request's body when there is one part (`joined` holds it otherwise,
// or its UTF-8 form when it came in another encoding).
struct Upload {
  std::string joined;
  std::string_view content;
  std::string filename;
};

void read_upload(const Request& request, Upload& upload) {
  std::vector<std::string_view> parts;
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
        parts.push_back(form.content());
      } catch (const MultipartError& e) {
        throw ApiError::import_error(std::string("Read error: ") + e.what());
      }
    }
  } catch (const MultipartError& e) {
    throw ApiError::import_error(std::string("Upload error: ") + e.what());
  }
  if (parts.size() == 1) {
    upload.content = parts.front();
    return;
  }
  for (const auto part : parts) upload.joined.append(part);
  upload.content = upload.joined;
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

enum class Kind { Camt, Mt940, Csv };

struct ChosenReader {
  Kind kind = Kind::Csv;
  CsvProfile profile;
};

// The line, counted from 1, that the byte at `at` stands on, and that line.
std::pair<std::size_t, std::string_view> line_of(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  const auto before = text.find_last_of("\r\n", at);
  const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
  return {line, text.substr(begin, end - begin)};
}

// A statement file (MT940 or CSV) says nothing of its encoding: UTF-8 is
// read as it is; a file of UTF-8 text holding a character cut in two is
// refused naming its line, never read whole as another encoding; any other
// is Windows-1252, as the banks and spreadsheets write it (a capital letter
// before a no-break space or a curly quote is a valid UTF-8 pair by chance,
// and no reason to refuse the file).
void read_statement_encoding(Upload& upload) {
  const std::string_view text = upload.content;
  if (core::is_valid_utf8(text)) return;
  const core::Utf8Census census = core::utf8_census(text);
  if (core::guess_text_encoding(census) == core::TextEncoding::Utf8) {
    const auto [line, shown] = line_of(text, census.first_malformed.value_or(0));
    throw ApiError::import_error(fmt::format("Invalid UTF-8: invalid utf-8 sequence in the uploaded file on line {}: {}",
                                             line, core::excerpt(core::utf8_lossy(shown))));
  }
  upload.joined = core::cp1252_file_to_utf8(upload.content);
  upload.content = upload.joined;
}

// UTF-16, as some Windows programs save a statement: read as the UTF-8 it
// holds, before a format is chosen. UTF-32 is refused by name.
void read_utf16(Upload& upload) {
  std::optional<std::string> text;
  try {
    text = core::saved_text_as_utf8(upload.content);
  } catch (const core::UnreadUnicodeForm& e) {
    throw ApiError::import_error(e.what());
  }
  if (!text) return;
  upload.joined = std::move(*text);
  upload.content = upload.joined;
}

// The reader for the content (refusing an empty file, and text that is not
// UTF-8 where the reader needs it), with the CSV profile it takes.
ChosenReader choose_reader(storage::Lease& conn, const StatementParseQuery& q, Upload& upload) {
  if (upload.content.empty()) throw ApiError::import_error("No file uploaded");
  read_utf16(upload);
  // A NUL would be staged into a line that can then be neither booked nor
  // corrected: refused here, in every format, before anything is read.
  core::refuse_nul(upload.content);
  ChosenReader chosen;
  std::string profile = "csv";
  const std::string_view content = upload.content;
  const std::string_view name = upload.filename;
  if (q.format) {
    if (*q.format == "mt940") {
      chosen.kind = Kind::Mt940;
    } else if (*q.format == "camt053") {
      chosen.kind = Kind::Camt;
    } else {
      profile = q.format->starts_with("csv_") ? q.format->substr(4) : *q.format;
    }
  } else if (looks_like_xml_document(content)) {
    // The content decides before the name: an MT940 file saved as ".xml" is
    // MT940, an XML document called ".sta" is CAMT.053.
    chosen.kind = Kind::Camt;
  } else if (content.starts_with("{1:") || content.starts_with(":20:") || looks_like_mt940(content)) {
    chosen.kind = Kind::Mt940;
  } else if (name.ends_with(".xml")) {
    chosen.kind = Kind::Camt;
  } else if (name.ends_with(".sta") || name.ends_with(".mt940")) {
    chosen.kind = Kind::Mt940;
  }
  if (chosen.kind != Kind::Camt) read_statement_encoding(upload);
  if (chosen.kind == Kind::Csv) chosen.profile = load_profile(conn, profile);
  return chosen;
}

StatementHeads read_content(const ChosenReader& reader, const StatementParseQuery& q, const Upload& upload,
                            const core::Date& today, StatementSink& sink) {
  switch (reader.kind) {
    case Kind::Camt:
      return read_camt053_statement(upload.content, today, sink);
    case Kind::Mt940:
      return read_mt940_statement(upload.content, sink);
    case Kind::Csv:
      break;
  }
  return read_csv_bank_statement(upload.content, reader.profile, q.account_iban.value_or(""), sink);
}

// The reply, written as lines are matched: each line's JSON goes to a spool
// at once, and the statements are put around their lines at the end, in
// the form to_json(BankStatementFile) gives.
class StatementReply {
 public:
  void line(std::size_t run, const BankEntry& e) {
    if (!current_ || *current_ != run) {
      close_run();
      current_ = run;
      begin_ = lines_.size();
    } else {
      lines_.append(",");
    }
    lines_.append(to_json(e).dump());
  }

  Response finish(const StatementHeads& heads, const nlohmann::ordered_json& warnings) {
    close_run();
    core::Spool out;
    out.append("{\"statements\":[");
    for (std::size_t i = 0; i < heads.file.statements.size(); ++i) {
      if (i > 0) out.append(",");
      // The statement's object ends in its empty list of entries: "[]}".
      std::string head = to_json(heads.file.statements[i]).dump();
      head.resize(head.size() - 2);
      out.append(head);
      if (const auto run = heads.runs.at(i)) {
        if (const auto range = ranges_.find(*run); range != ranges_.end()) {
          lines_.read(range->second.first, range->second.second, [&](std::string_view piece) { out.append(piece); });
        }
      }
      out.append("]}");
    }
    out.append("],\"source_format\":");
    out.append(nlohmann::ordered_json(format_name(heads.file.source_format)).dump());
    out.append(",\"warnings\":");
    out.append(warnings.dump());
    out.append("}");
    return spooled_response(out);
  }

 private:
  void close_run() {
    if (current_) ranges_[*current_] = {begin_, lines_.size()};
  }

  core::Spool lines_;
  std::optional<std::size_t> current_;
  std::uint64_t begin_ = 0;
  std::unordered_map<std::size_t, std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

// Each line as it is read: matched (the open items of its relation looked
// up the first time a line names it), checked, spooled for staging, answered.
class UploadSink : public StatementSink {
 public:
  UploadSink(storage::Lease& conn, std::string_view company, MatchContext& matcher, StagingBatch& batch,
             StatementChecks& checks, StatementReply& reply)
      : conn_(conn),
        company_(company),
        matcher_(matcher),
        open_items_(conn, std::string(company)),
        batch_(batch),
        checks_(checks),
        reply_(reply) {}

  void line(std::size_t run, const OwnAccount& own, BankEntry&& e) override {
    const std::string& own_iban = own.text();
    matcher_.match_statement_entry(e, own);
    open_items_.load_for(e, matcher_);
    std::string identity = batch_.identity(own_iban, e);
    // A line the reader describes otherwise than it did, or gives another
    // reference, is known by the identity an earlier reading gave it when it
    // was staged under that: not staged again.
    if (!e.former_descriptions.empty() || !e.former_references.empty()) {
      std::vector<std::string_view> descriptions{e.description};
      descriptions.insert(descriptions.end(), e.former_descriptions.begin(), e.former_descriptions.end());
      std::vector<const std::optional<std::string>*> references{&e.reference};
      for (const auto& reference : e.former_references) references.push_back(&reference);
      bool found = false;
      for (std::size_t r = 0; r < references.size() && !found; ++r) {
        for (std::size_t d = r == 0 ? 1 : 0; d < descriptions.size() && !found; ++d) {
          std::string former = batch_.former_identity(own_iban, e, descriptions[d], *references[r]);
          if (is_staged(former)) {
            identity = std::move(former);
            found = true;
          }
        }
      }
    }
    open_items_.uploaded(identity, matcher_);
    matcher_.settle_open_item(e);
    checks_.line(run, e);
    batch_.add(own_iban, e, identity);
    reply_.line(run, e);
  }

 private:
  bool is_staged(const std::string& identity) {
    storage::CachedQuery q(conn_, "SELECT 1 FROM bank_staging_lines WHERE company_id = ?1 AND dedup_hash = ?2");
    q->bind(1, company_);
    q->bind(2, identity);
    return q->executeStep();
  }

  storage::Lease& conn_;
  std::string company_;
  MatchContext& matcher_;
  OpenItemLoader open_items_;
  StagingBatch& batch_;
  StatementChecks& checks_;
  StatementReply& reply_;
};

}  // namespace

Response parse_bank_statement_upload(RequestContext& ctx) {
  const auto q = ctx.query<StatementParseQuery>();
  const std::string company = ctx.company();
  Upload upload;
  read_upload(ctx.request, upload);
  auto& pool = *ctx.app().pool;
  const std::string debit_fallback = storage::get_setting(pool, company, "default_debit_account", "47990");
  const std::string credit_fallback = storage::get_setting(pool, company, "default_credit_account", "80002");
  const std::string currency = storage::get_setting(pool, company, "base_currency", "EUR");

  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    StagingBatch batch(company);
    StatementReply reply;
    StatementChecks checks;
    StatementHeads heads;
    {
      // The file is matched against one picture of the books, read in one
      // read transaction rather than one per look-up.
      SQLite::Transaction reading(lease.db(), SQLite::TransactionBehavior::DEFERRED);
      const ChosenReader reader = choose_reader(lease, q, upload);
      MatchContext matcher =
          load_match_context(lease, company, debit_fallback, credit_fallback, OpenItemLoading::PerRelation);
      UploadSink sink(lease, company, matcher, batch, checks, reply);
      heads = read_content(reader, q, upload, core::local_date(core::now()), sink);
      reading.commit();
    }
    // Staged only once the whole file has been read: a file that fails
    // half-way stages nothing, and a re-upload adds nothing.
    batch.write(pool);
    return reply.finish(heads, checks.warnings(heads, currency));
  });
}

}  // namespace morvinta::bank
