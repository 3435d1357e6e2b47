// The "/api/v1/coa-templates" router: the catalogue of chart templates (the
// built-in ones and those an installation keeps in the folder "templates"
// beside its database), one template, and applying a template to a company.
// The catalogue is assembled afresh for every request, so a local file
// counts from the next request on.
#include "modules/ledger/chart_templates.hpp"
#include "modules/ledger/handlers.hpp"

#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "http/app_state.hpp"
#include "modules/ledger/chart_templates_builtin.hpp"
#include "modules/ledger/chart_template_records.hpp"
#include "http/route_helpers.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

namespace {

namespace fs = std::filesystem;
using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kTarget = "morvinta_api::templates";

// The match is exact, so "shop.JSON" is passed over. So is a file named just ".json", because
// std::filesystem sees that as a name without an extension.
bool is_json_name(const fs::path& name) { return name.extension() == ".json"; }

// The reader's text of a document that does not read as a template.
std::optional<std::string> read_template(std::string_view text, Template& out) {
  try {
    // Reading comes before the assignment, so a document that fails to parse leaves out as it was.
    // None means success, as in read_file below.
    out = records::read_json_document<Template>(text);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("could not open the file");
  std::ostringstream buffer;
  // An empty file is no read error: the failed insertion marks the buffer, not the input stream,
  // so the text is empty and is left for the JSON reader to judge.
  buffer << in.rdbuf();
  if (in.bad()) return std::string("could not read the file");
  out = buffer.str();
  // By now out already holds the bytes, so a caller must look at the returned text before using
  // it.
  if (!core::is_valid_utf8(out)) return std::string("stream did not contain valid UTF-8");
  return std::nullopt;
}

TemplateSummaryItem summary_item(const Template& t) {
  // Filled by position, so this list has to follow the member order of TemplateSummaryItem.
  return TemplateSummaryItem{t.id,
                             t.name,
                             t.description,
                             t.icon,
                             t.country,
                             t.tax_year_min,
                             t.branches,
                             static_cast<std::int64_t>(t.accounts.size()),
                             static_cast<std::int64_t>(t.journals.size())};
}

// The built-in templates in file order, read once: they are part of the
// program and cannot change while it runs.
const std::vector<Template>& builtin_templates() {
  // A local static is initialised once, even when several threads arrive together. A built-in
  // document that does not parse is therefore logged on first use, not on every request.
  static const std::vector<Template> templates = [] {
    std::vector<Template> out;
    for (const auto& file : builtin_template_files()) {
      const fs::path name(file.name);
      // A file with the stem "schema" is passed over before any attempt to read it as a template.
      if (!is_json_name(name) || name.stem() == "schema") continue;
      Template t;
      if (auto failure = read_template(file.content, t)) {
        core::log::warnf(kTarget, "built-in template {} parse error: {}", file.name, *failure);
        continue;
      }
      out.push_back(std::move(t));
    }
    return out;
  }();
  return templates;
}

// Every template of the catalogue: the built-in set, then the local folder,
// a later document replacing an earlier one with the same id.
std::vector<Template> load_all_templates(const std::optional<fs::path>& local_dir) {
  // The map does two jobs: it keeps one template per id and returns them sorted. By byte value
  // "Zeta" comes before "alpha".
  std::map<std::string, Template> by_id;  // std::string orders by byte value
  // Copied, not moved, because the built-in list is shared by all requests. This runs before the
  // folder is read, which is what lets a local file win over a built-in one.
  for (const auto& t : builtin_templates()) by_id[t.id] = t;
  if (local_dir) {
    std::error_code ec;
    // With an error code a missing or unreadable folder does not throw; the catalogue then simply
    // consists of the built-in templates.
    fs::directory_iterator it(*local_dir, ec);
    if (!ec) {
      // An error while advancing ends the walk, and the templates read up to then stay in the
      // catalogue.
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (!is_json_name(path.filename())) continue;
        std::string text;
        if (auto failure = read_file(path, text)) {
          core::log::warnf(kTarget, "local template {} read error: {}", path.string(), *failure);
          // A file that cannot be read costs only itself: it is logged and the walk goes on, as
          // with one that does not parse.
          continue;
        }
        Template t;
        if (auto failure = read_template(text, t)) {
          core::log::warnf(kTarget, "local template {} parse error: {}", path.string(), *failure);
          continue;
        }
        // The id is still intact as the key, since std::move only casts and the assignment runs
        // after the lookup. Between two local files with the same id the one visited later wins,
        // and the order of a directory walk is unspecified.
        by_id[t.id] = std::move(t);
      }
    }
  }
  std::vector<Template> out;
  for (auto& [id, t] : by_id) out.push_back(std::move(t));
  return out;
}

std::optional<Template> find_template(const std::optional<fs::path>& local_dir, std::string_view id) {
  for (auto& t : load_all_templates(local_dir)) {
    // The vector belongs to this call, so its element can be moved out. The explicit move is
    // needed because t is a reference and would otherwise be copied.
    if (t.id == id) return std::move(t);
  }
  return std::nullopt;
}

}  // namespace

Response list_coa_templates(RequestContext& ctx) {
  const auto q = ctx.query<CountryQuery>();
  std::vector<TemplateSummaryItem> items;
  for (const auto& t : load_all_templates(templates_dir(ctx.app().pool->url()))) {
    // "nl" finds templates marked "NL". Without a country nothing is filtered.
    if (q.country && !core::iequals_ascii(t.country, *q.country)) continue;
    items.push_back(summary_item(t));
  }
  return Response::json(Json{{"items", records::to_json(items)}});
}

Response get_coa_template(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
  const auto t = find_template(templates_dir(ctx.app().pool->url()), id);
  if (!t) throw ApiError::not_found("coa-template", id);
  return Response::json(records::to_json(*t));
}

namespace {

// The statement must take the company as ?1 and the id as ?2. Only the existence of a row matters,
// so no column is read.
bool row_exists(storage::Lease& lease, const std::string& sql, const std::string& company, const std::string& id) {
  storage::CachedQuery q(lease, sql);
  q->bind(1, company);
  q->bind(2, id);
  return q->executeStep();
}

}  // namespace

Response apply_coa_template(RequestContext& ctx) {
  const auto body = ctx.body<ApplyBody>();
  const std::string company = change_company(ctx, body.company_id, "ledger.manage");
  const auto t = find_template(templates_dir(ctx.app().pool->url()), body.template_id);
  if (!t) throw ApiError::not_found("coa-template", body.template_id);
  // None stands for every account, an empty set for none of them. Duplicate ids collapse in the
  // set, and an id the template does not have is ignored without being counted.
  std::optional<std::set<std::string>> selection;
  if (body.selected_account_ids) {
    selection.emplace(body.selected_account_ids->begin(), body.selected_account_ids->end());
  }

  // Declared outside the lambda because the reply needs them. If storage fails, the exception
  // leaves the handler before they are reported.
  std::uint64_t accounts_created = 0, accounts_skipped = 0, journals_created = 0, journals_skipped = 0;
  // All or nothing: a refused row rolls back every row of the template.
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Opened before the first existence check, so checks and inserts share one transaction.
    storage::WriteTransaction tx(lease);
    for (const auto& j : t->journals) {
      // An existing journal is left as it is, not updated. With three journals of which one
      // exists, two are created and one is skipped; applying again creates none and skips three.
      if (row_exists(lease, "SELECT id FROM journals WHERE company_id = ?1 AND id = ?2", company, j.id)) {
        ++journals_skipped;
        continue;
      }
      storage::CachedQuery insert(
          lease, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)");
      insert->bind(1, company);
      insert->bind(2, j.id);
      insert->bind(3, j.description);
      insert->bind(4, j.journal_type);
      insert->exec();
      ++journals_created;
    }
    for (const auto& a : t->accounts) {
      // An account that was not selected counts as neither created nor skipped. With five
      // accounts, two selected and one of those already present, the reply says one created and
      // one skipped. Journals have no such selection.
      if (selection && selection->count(a.id) == 0) continue;
      if (row_exists(lease, "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", company, a.id)) {
        ++accounts_skipped;
        continue;
      }
      storage::CachedQuery insert(lease,
                                  "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, "
                                  "rgs_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      insert->bind(1, company);
      insert->bind(2, a.id);
      // The table gets the Dutch text only; the translations stay in the template.
      insert->bind(3, a.description.nl);
      insert->bind(4, a.account_type);
      storage::bind_optional(*insert, 5, a.category);
      storage::bind_optional(*insert, 6, a.rgs_code);
      insert->exec();
      ++accounts_created;
    }
    // Must come last: the inserts are kept only once this is reached.
    tx.commit();
  });

  Json result;
  result["accounts_created"] = accounts_created;
  result["accounts_skipped_existing"] = accounts_skipped;
  result["journals_created"] = journals_created;
  result["journals_skipped_existing"] = journals_skipped;
  // Passed on for the caller to use.
  result["default_widgets"] = t->default_widgets;
  Json out;
  out["status"] = "applied";
  out["template_id"] = t->id;
  out["result"] = std::move(result);
  return Response::json(out);
}

std::optional<std::filesystem::path> templates_dir(std::string_view database_url) {
  const fs::path db(storage::database_file_path(database_url));
  // A path such as "/" equals its own root and has no file to sit beside. For a relative path the
  // root is empty, so the comparison does not match.
  if (db.empty() || db == db.root_path()) return std::nullopt;
  const fs::path parent = db.parent_path();
  // "data/books.db" gives "data/templates". A bare "books.db" has no parent and gives "templates",
  // relative to the working directory.
  return parent.empty() ? fs::path("templates") : parent / "templates";
}

}  // namespace morvinta::ledger
