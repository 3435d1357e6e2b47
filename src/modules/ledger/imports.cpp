// The "/api/v1/imports" router: master data from CSV files. Relations and
// VAT codes go into one company; exchange rates and currencies are shared by
// the whole installation and so need the installation's settings right.
// A bad row never stops an import: it is skipped or reported, and every row
// that passes is written by its own statement. A dry run answers the same
// and keeps nothing.
#include "modules/ledger/handlers.hpp"

#include <functional>

#include <SQLiteCpp/Exception.h>

#include "books/exchange_rates.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/ledger/imports_csv.hpp"
#include "modules/ledger/import_records.hpp"
#include "http/route_helpers.hpp"
#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "formats/csv_writer.hpp"
#include "core/unicode_case.hpp"
#include "core/code_fields.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

namespace {

using core::ApiError;

// The cells of one data row by column name; a missing column or cell reads
// as the empty text.
class Cells {
 public:
  Cells(const CsvRow& row, const std::vector<std::optional<std::size_t>>& positions)
      : row_(row), positions_(positions) {}
  // The cell as the exports wrote it, without their formula guard.
  std::string raw(std::size_t column) const { return formats::formula_unguarded(cell(column)); }
  // Trimmed, except the text behind a formula guard: that is exactly the
  // exported text, white space at its ends included ("'\t=1+1").
  std::string trimmed(std::size_t column) const {
    const std::string& written = cell(column);
    std::string plain = formats::formula_unguarded(written);
    return plain.size() != written.size() ? plain : trim(written);
  }
  static std::string trim(const std::string& s) {
    return core::is_valid_utf8(s) ? core::trim_unicode(s) : core::trim_ascii(s);
  }

 private:
  const std::string& cell(std::size_t column) const {
    static const std::string kMissing;
    const auto& at = positions_[column];
    return at && *at < row_.size() ? row_[*at] : kMissing;
  }

  const CsvRow& row_;
  const std::vector<std::optional<std::size_t>>& positions_;
};

// What one data row comes to: left out, refused with a message, or written
// by the table's statement with these bindings.
struct RowPlan {
  enum class Kind { Skip, Fail, Write };
  Kind kind = Kind::Skip;
  std::string message;
  std::function<void(SQLite::Statement&)> bind;
  // A table whose rows have a checked write of their own uses it instead
  // of its statement.
  std::function<void(storage::Lease&)> store;

  static RowPlan skip() { return {}; }
  static RowPlan fail(std::string text) { return {Kind::Fail, std::move(text), {}, {}}; }
  static RowPlan write(std::function<void(SQLite::Statement&)> b) { return {Kind::Write, {}, std::move(b), {}}; }
  static RowPlan write_with(std::function<void(storage::Lease&)> s) { return {Kind::Write, {}, {}, std::move(s)}; }
};

struct Table {
  std::vector<std::string_view> columns;  // every known header name, in lookup order
  std::vector<std::size_t> required;      // indexes into columns
  std::string sql;
  std::function<RowPlan(const Cells&)> plan;
};

void bind_or_null(SQLite::Statement& s, int index, const std::string& text) {
  if (text.empty()) {
    s.bind(index);
  } else {
    s.bind(index, text);
  }
}

CsvImportResult run_import(storage::Pool& pool, const Request& request, const Table& table, bool dry_run) {
  const CsvRows rows = read_csv_upload(request);
  if (rows.size() < 2) throw ApiError::validation("error.csv_no_data_rows");
  std::vector<std::optional<std::size_t>> positions;
  for (const auto name : table.columns) positions.push_back(find_column(rows.front(), name));
  for (const std::size_t index : table.required) {
    if (positions[index]) continue;
    std::string names;
    for (const std::size_t r : table.required) names += (names.empty() ? "" : " ") + std::string(table.columns[r]);
    throw ApiError::refusal("error.csv_missing_required_columns", {{"cols", names}});
  }

  CsvImportResult result;
  result.dry_run = dry_run;
  std::optional<storage::Lease> lease;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::uint64_t row_number = i + 1;
    const RowPlan plan = table.plan(Cells(rows[i], positions));
    if (plan.kind == RowPlan::Kind::Skip) {
      ++result.skipped;
      continue;
    }
    if (plan.kind == RowPlan::Kind::Fail) {
      result.errors.push_back({row_number, plan.message});
      continue;
    }
    try {
      if (!lease) lease.emplace(pool.acquire());
      // Each row stands on its own. A dry run writes it as the import does
      // and takes it back, so that it answers what the import would, the
      // database's own refusals included; no row of these tables depends
      // on the rows before it.
      storage::WriteTransaction tx(*lease);
      if (plan.store) {
        plan.store(*lease);
      } else {
        storage::CachedQuery q(*lease, table.sql);
        plan.bind(*q);
        q->exec();
      }
      if (!dry_run) tx.commit();
      ++result.imported;
    } catch (const ApiError& e) {
      result.errors.push_back({row_number, failure_text(e)});
    } catch (const SQLite::Exception& e) {
      // The row shows the error key; the database's own words go to the log.
      result.errors.push_back({row_number, failure_text(storage::database_error(e))});
    } catch (const storage::PoolError& e) {
      result.errors.push_back({row_number, failure_text(storage::database_error(e))});
    }
  }
  return result;
}

Table relation_table(const std::string& company) {
  Table t;
  t.columns = {"id",    "naam",       "contact", "telefoon", "email",    "website", "kvk",
               "btw_land", "btw_nummer", "straat",  "postcode", "plaats", "land"};
  t.required = {0, 1};
  t.sql =
      "INSERT INTO relations (company_id, id, name, contact, telephone, email, website, commerce_nr, "
      "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, "
      "street_address_city, street_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14) ON CONFLICT(company_id, id) DO UPDATE SET name = excluded.name, contact = excluded.contact, "
      "telephone = excluded.telephone, email = excluded.email, website = excluded.website, "
      "commerce_nr = excluded.commerce_nr, tax_registration_country = excluded.tax_registration_country, "
      "tax_ident = excluded.tax_ident, street_address_street = excluded.street_address_street, "
      "street_address_postal_code = excluded.street_address_postal_code, "
      "street_address_city = excluded.street_address_city, street_address_country = excluded.street_address_country, "
      "updated_at = datetime('now')";
  t.plan = [company](const Cells& c) {
    const std::string id = c.trimmed(0);
    if (id.empty()) return RowPlan::skip();
    const std::string name = c.trimmed(1);
    if (name.empty()) return RowPlan::fail("relatie " + id + ": naam is verplicht");
    // The relation as the relation routes take it, through their one check:
    // countries as codes, blank optional texts as absent, ids and names a
    // reader can tell apart. A file that names no country means the
    // Netherlands, for both countries; the check sees the value after that
    // default. Street, postal code and place are kept exactly as written.
    core::Relation checked;
    checked.company_id = company;
    checked.id = id;
    checked.name = name;
    const auto optional_text = [&](std::size_t col) -> std::optional<std::string> { return c.trimmed(col); };
    checked.contact = optional_text(2);
    checked.telephone = optional_text(3);
    checked.email = optional_text(4);
    checked.website = optional_text(5);
    checked.commerce_nr = optional_text(6);
    const auto country_or_nl = [&](std::size_t col) {
      std::string country = c.trimmed(col);
      return country.empty() ? std::string("NL") : country;
    };
    checked.tax_registration_country = country_or_nl(7);
    checked.tax_ident = optional_text(8);
    checked.street_address = core::Address{c.raw(9), c.raw(11), c.raw(10), country_or_nl(12)};
    try {
      core::refuse_unfit_identifier("Relation ID", id);
      storage::settle_relation(checked);
    } catch (const ApiError& e) {
      return RowPlan::fail("relatie " + core::excerpt(id) + ": " + e.text());
    }
    return RowPlan::write([=](SQLite::Statement& s) {
      const auto bind_text = [&](int at, const std::optional<std::string>& value) {
        if (value) {
          s.bind(at, *value);
        } else {
          s.bind(at);
        }
      };
      s.bind(1, checked.company_id);
      s.bind(2, checked.id);
      s.bind(3, checked.name);
      bind_text(4, checked.contact);
      bind_text(5, checked.telephone);
      bind_text(6, checked.email);
      bind_text(7, checked.website);
      bind_text(8, checked.commerce_nr);
      s.bind(9, checked.tax_registration_country);
      bind_text(10, checked.tax_ident);
      s.bind(11, checked.street_address.street);
      s.bind(12, checked.street_address.postal_code);
      s.bind(13, checked.street_address.city);
      s.bind(14, checked.street_address.country);
    });
  };
  return t;
}

constexpr const char* kVatCodeUpsert =
    "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(company_id, id) DO UPDATE SET description = excluded.description, "
    "rate = excluded.rate, to_pay_account_id = excluded.to_pay_account_id, "
    "to_claim_account_id = excluded.to_claim_account_id";

Table vat_code_table(const std::string& company) {
  Table t;
  t.columns = {"code", "omschrijving", "percentage", "rekening_te_betalen", "rekening_te_vorderen"};
  t.required = {0, 1, 2};
  t.plan = [company](const Cells& c) {
    const std::string code = c.trimmed(0);
    if (code.empty()) return RowPlan::skip();
    const std::string description = c.trimmed(1);
    const std::string rate = c.trimmed(2);
    if (description.empty()) return RowPlan::fail("BTW-code " + code + ": omschrijving leeg");
    if (rate.empty()) return RowPlan::fail("BTW-code " + code + ": percentage leeg");
    // A rate that is not a number would break every later read of the code.
    if (!core::Decimal::try_parse(rate)) {
      return RowPlan::fail("BTW-code " + code + ": percentage '" + rate + "' is geen getal");
    }
    const std::string to_pay = c.trimmed(3), to_claim = c.trimmed(4);
    return RowPlan::write_with([=](storage::Lease& lease) {
      storage::CachedQuery q(lease, kVatCodeUpsert);
      q->bind(1, company);
      q->bind(2, code);
      q->bind(3, description);
      q->bind(4, rate);
      bind_or_null(*q, 5, to_pay);
      bind_or_null(*q, 6, to_claim);
      q->exec();
      // A bulk change of VAT code moves lines onto these accounts: like a
      // code made through its route, an imported one names only accounts of
      // the chart, and the row is refused (rolled back) otherwise.
      for (const auto& account : {to_pay, to_claim}) {
        if (!account.empty() && !storage::ledger_account_exists(lease, company, account)) {
          throw ApiError::not_found("LedgerAccount", account);
        }
      }
    });
  };
  return t;
}

// Rates go through the books' one checked write: a rate that is not a
// decimal above zero, or a date that is not "%Y-%m-%d", is a row error with
// that key, also in a dry run.
Table exchange_rate_table() {
  Table t;
  t.columns = {"datum", "van", "naar", "koers"};
  t.required = {0, 1, 2, 3};
  t.plan = [](const Cells& c) {
    const std::string date = c.trimmed(0), from = c.trimmed(1), to = c.trimmed(2), rate = c.trimmed(3);
    if (!date.empty() && !from.empty() && !to.empty() && !rate.empty()) {
      if (const auto fault = books::exchange_rate_fault(rate, date)) return RowPlan::fail(*fault);
      return RowPlan::write_with([=](storage::Lease& lease) {
        books::save_exchange_rate(lease, from, to, rate, date, books::RateReplace::InPlace);
      });
    }
    if (date.empty() && from.empty()) return RowPlan::skip();
    return RowPlan::fail("datum/van/naar/koers leeg");
  };
  return t;
}

// "+"/"-" and digits within 64 bits; anything else gives 2.
std::int64_t decimals_of(const std::string& text) {
  if (text.empty()) return 2;
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size()) return 2;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return 2;
  }
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 2;
  }
}

Table currency_table() {
  Table t;
  t.columns = {"code", "naam", "symbool", "decimalen", "actief"};
  t.required = {0, 1};
  t.sql = "INSERT OR REPLACE INTO currencies (code, name, symbol, decimals, active) VALUES (?1, ?2, ?3, ?4, ?5)";
  t.plan = [](const Cells& c) {
    const std::string code = c.trimmed(0);
    if (code.empty()) return RowPlan::skip();
    const std::string name = c.trimmed(1);
    if (name.empty()) return RowPlan::fail("valuta " + code + ": naam leeg");
    const std::string symbol = c.raw(2);
    const std::int64_t decimals = decimals_of(c.trimmed(3));
    const std::string flag = core::unicode_lower(c.trimmed(4));
    const int active = flag.empty() || flag == "1" || flag == "ja" || flag == "yes" || flag == "true" ? 1 : 0;
    return RowPlan::write([=](SQLite::Statement& s) {
      s.bind(1, code);
      s.bind(2, name);
      s.bind(3, symbol);
      s.bind(4, decimals);
      s.bind(5, active);
    });
  };
  return t;
}

Response answer(const CsvImportResult& result) { return Response::json(records::to_json(result)); }

}  // namespace

Response import_relations_csv(RequestContext& ctx) {
  const auto q = ctx.query<CsvImportQuery>();
  const std::string company = query_company(ctx);
  return answer(run_import(*ctx.app().pool, ctx.request, relation_table(company), q.dry_run));
}

Response import_vat_codes_csv(RequestContext& ctx) {
  const auto q = ctx.query<CsvImportQuery>();
  const std::string company = query_company(ctx);
  return answer(run_import(*ctx.app().pool, ctx.request, vat_code_table(company), q.dry_run));
}

namespace {


}  // namespace

Response import_exchange_rates_csv(RequestContext& ctx) {
  const auto q = ctx.query<CsvImportQuery>();
  return answer(run_import(*ctx.app().pool, ctx.request, exchange_rate_table(), q.dry_run));
}

Response import_currencies_csv(RequestContext& ctx) {
  const auto q = ctx.query<CsvImportQuery>();
  return answer(run_import(*ctx.app().pool, ctx.request, currency_table(), q.dry_run));
}

}  // namespace morvinta::ledger
