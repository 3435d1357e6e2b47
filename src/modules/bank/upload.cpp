// POST /api/v1/bank/parse: read a statement file, propose a booking for
// every line and keep the lines in the staging inbox. Nothing is booked.
//
// A line is matched, spooled for staging and written into the reply as soon
// as it is read, so that a large file is never held in several copies; the
// lines are staged once the whole file has been read, and the reply is
// streamed from its spool.
#include <algorithm>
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
#include "modules/bank/staged_joins.hpp"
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

using Kind = StatementKind;

struct ChosenReader {
  Kind kind = Kind::Csv;
  CsvProfile profile;
  std::string text_encoding;
};

// The reader for the content (refusing an empty file, and text that is
// neither UTF-8 nor Windows-1252 where the reader needs it), with the CSV
// profile it takes.
ChosenReader choose_reader(storage::Lease& conn, const StatementParseQuery& q, Upload& upload) {
  PreparedStatement prepared;
  prepare_statement_upload(upload.content, q.format, upload.filename, prepared);
  if (prepared.text.data() != upload.content.data()) {
    upload.joined = std::move(prepared.decoded);
    upload.content = upload.joined;
  }
  ChosenReader chosen;
  chosen.kind = prepared.kind;
  chosen.text_encoding = prepared.text_encoding;
  if (chosen.kind == Kind::Csv) chosen.profile = load_profile(conn, prepared.profile_id);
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
  // `text_encoding`: what the file's text was read from, unless its reader
  // tells otherwise.
  UploadSink(storage::Lease& conn, std::string_view company, MatchContext& matcher, StagingBatch& batch,
             StatementChecks& checks, StatementReply& reply, std::string text_encoding)
      : conn_(conn),
        company_(company),
        staged_joins_(conn, std::string(company)),
        matcher_(matcher),
        open_items_(conn, std::string(company)),
        batch_(batch),
        checks_(checks),
        reply_(reply) {
    read_as(text_encoding);
  }

  void read_as(std::string_view encoding) override {
    text_encoding_ = encoding;
    batch_.set_text_encoding(encoding.empty() ? std::nullopt : std::optional<std::string>(encoding));
  }

  bool may_be_staged(const OwnAccount& own, const BankEntry& e) override { return staged_joins_.holds(own.text(), e); }

  void line(std::size_t run, const OwnAccount& own, BankEntry&& e) override {
    const std::string& own_iban = own.text();
    matcher_.match_statement_entry(e, own);
    open_items_.load_for(e, matcher_);
    const std::string identity = staged_identity(own_iban, e);
    open_items_.uploaded(identity, matcher_);
    matcher_.settle_open_item(e);
    checks_.line(run, e);
    batch_.add(own_iban, e, identity);
    reply_.line(run, e);
  }

 private:
  // The identity `e` is staged under. A line the reader describes otherwise
  // than it did, or gives another reference, is known by the identity an
  // earlier reading gave it when it was staged under that: not staged again.
  // Where its text is the same but for where its line ends put a blank, or
  // its bytes were read in another encoding, or it was staged at another
  // place among identical lines, the staged row itself shows it. A staged
  // row stands for one line of an upload.
  std::string staged_identity(const std::string& own_iban, const BankEntry& e) {
    std::string identity = batch_.identity(own_iban, e);
    // (Identical lines: where a line before this one took the row of this
    // identity, this line is the next of them.)
    const bool rows_of_its_day = staged_joins_.holds(own_iban, e);
    while (rows_of_its_day && staged_joins_.claimed(identity)) {
      identity = batch_.identity(own_iban, e);
    }
    bool staged = rows_of_its_day && staged_joins_.staged(e, identity);
    if (!e.former_descriptions.empty() || !e.former_references.empty() || rows_of_its_day) {
      // Each description and reference once: a former identity counts its
      // place among identical lines as the build that gave it counted, once
      // a line (a former reading that gives the line's own description, or
      // two that give one, would count it twice and take a neighbour's).
      std::vector<std::string_view> descriptions{e.description};
      for (const auto& description : e.former_descriptions) {
        if (std::find(descriptions.begin(), descriptions.end(), description) == descriptions.end()) {
          descriptions.push_back(description);
        }
      }
      std::vector<const std::optional<std::string>*> references{&e.reference};
      for (const auto& reference : e.former_references) {
        if (std::none_of(references.begin(), references.end(), [&](const auto* r) { return *r == reference; })) {
          references.push_back(&reference);
        }
      }
      bool found = false;
      for (std::size_t r = 0; r < references.size() && !found; ++r) {
        for (std::size_t d = r == 0 ? 1 : 0; d < descriptions.size() && !found; ++d) {
          std::string former = batch_.former_identity(own_iban, e, descriptions[d], *references[r]);
          if (is_staged(former)) {
            identity = std::move(former);
            found = staged = true;
          }
        }
      }
      if (!found && rows_of_its_day && !staged) {
        if (auto row = staged_joins_.find(own_iban, e, text_encoding_, references)) {
          identity = std::move(*row);
          staged = true;
        }
      }
    }
    if (rows_of_its_day && staged) staged_joins_.claim(identity);
    return identity;
  }

  bool is_staged(const std::string& identity) {
    storage::CachedQuery q(conn_, "SELECT 1 FROM bank_staging_lines WHERE company_id = ?1 AND dedup_hash = ?2");
    q->bind(1, company_);
    q->bind(2, identity);
    return q->executeStep();
  }

  storage::Lease& conn_;
  std::string company_;
  std::string text_encoding_;
  StagedJoins staged_joins_;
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
      UploadSink sink(lease, company, matcher, batch, checks, reply, reader.text_encoding);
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
