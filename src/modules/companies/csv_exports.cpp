// Six CSV files of master data: semicolon-separated, UTF-8 with a
// byte-order mark, one query each. Text cells carry the formula guard (the
// CSV import drops it again, so a file loads back unchanged); counts and
// yes/no cells are written as they are.
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/csv_writer.hpp"
#include "http/app_state.hpp"
#include "modules/companies/export_handlers.hpp"
#include "modules/companies/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

using Field = std::function<std::string(SQLite::Statement&)>;

// The returned function holds only the column number and reads the cell from whichever row the
// statement stands on. A cell that is not stored as text, NULL and numbers included, gives an
// empty string, so a numeric column needs integer() instead.
Field text(int column) {
  return [column](SQLite::Statement& q) {
    const auto c = q.getColumn(column);
    return c.isText() ? formats::formula_guarded(c.getString()) : std::string();
  };
}
// The fallback is written for NULL and for any other value not stored as an integer.
Field integer(int column, std::int64_t fallback) {
  return [column, fallback](SQLite::Statement& q) {
    const auto c = q.getColumn(column);
    return std::to_string(c.isInteger() ? c.getInt64() : fallback);
  };
}
// Only a stored non-zero integer gives "ja"; NULL, 0 and the text "1" all give "nee".
Field yes_no(int column) {
  return [column](SQLite::Statement& q) {
    const auto c = q.getColumn(column);
    return c.isInteger() && c.getInt64() != 0 ? std::string("ja") : std::string("nee");
  };
}
// Writes how many elements a JSON column holds, so an array of three lines gives "3". NULL, a JSON
// object and unreadable JSON give "0".
Field json_array_size(int column) {
  return [column](SQLite::Statement& q) {
    const auto c = q.getColumn(column);
    if (!c.isText()) return std::string("0");
    // The last argument turns parse exceptions off: bad JSON becomes a discarded value that is no
    // array, so one broken row cannot stop the export.
    const auto doc = nlohmann::json::parse(c.getString(), nullptr, false);
    return std::to_string(doc.is_array() ? doc.size() : 0);
  };
}

// Header, SELECT list and fields describe the same columns three times and nothing compares them,
// so a new column has to be added to all three at the same position.
struct CsvExport {
  const char* prefix;  // of a failure's text
  const char* file_name;
  const char* header;
  const char* sql;
  std::vector<Field> fields;
};

// The name goes between the quotes unescaped, so it must not contain a quote itself; the callers
// here pass fixed names.
Response csv_response(const std::string& file_name, std::string content) {
  Response r = Response::text(200, std::string(formats::kUtf8Bom) + content, "text/csv; charset=utf-8");
  r.headers.set("content-disposition", "attachment; filename=\"" + file_name + "\"");
  return r;
}

// Builds the whole file in memory before making a response, so a failure halfway through the rows
// becomes an error and not a cut-off download.
Response run_export(RequestContext& ctx, const CsvExport& e, const std::optional<std::string>& company) {
  std::string out = std::string(e.header) + "\n";
  try {
    auto lease = ctx.app().pool->acquire();
    SQLite::Statement q(lease.db(), e.sql);
    // A company must be passed exactly when the SQL contains ?1. Left unbound, the parameter is
    // NULL and matches no row, giving a header alone; bound without a ?1 in the SQL, it raises an
    // error.
    if (company) q.bind(1, *company);
    while (q.executeStep()) {
      for (std::size_t i = 0; i < e.fields.size(); ++i) {
        if (i > 0) out += ';';
        // Escaping comes last, on the finished cell, so it also covers what the formula guard
        // added.
        out += formats::csv_escape(e.fields[i](q));
      }
      out += '\n';
    }
  } catch (const std::exception& ex) {
    throw core::ApiError::storage(std::string(e.prefix) + ": " + ex.what());
  }
  return csv_response(e.file_name, std::move(out));
}

std::string company_of(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  return ctx.company();
}

}  // namespace

Response export_relations_csv(RequestContext& ctx) {
  // Built on the first call and shared by later requests; the statement is passed to the fields
  // per row, so no request state stays in it.
  static const CsvExport e{
      "relations", "relaties.csv", "id;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land",
      "SELECT id, name, contact, telephone, email, website, commerce_nr, tax_registration_country, tax_ident, "
      "street_address_street, street_address_postal_code, street_address_city, street_address_country FROM relations "
      "WHERE company_id = ?1 ORDER BY id",
      {text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8), text(9), text(10), text(11),
       text(12)}};
  return run_export(ctx, e, company_of(ctx));
}

Response export_vat_codes_csv(RequestContext& ctx) {
  static const CsvExport e{"vat_codes", "btw-codes.csv", "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen",
                           "SELECT id, description, rate, to_pay_account_id, to_claim_account_id FROM vat_codes WHERE "
                           "company_id = ?1 ORDER BY id",
                           {text(0), text(1), text(2), text(3), text(4)}};
  return run_export(ctx, e, company_of(ctx));
}

Response export_templates_csv(RequestContext& ctx) {
  // The fifth column selects the template's JSON lines, but the cell shows only their number.
  static const CsvExport e{
      "templates", "sjablonen.csv", "id;naam;omschrijving;dagboek;aantal_regels;terugkerend;interval;laatste_gebruik",
      "SELECT id, name, description, journal_id, lines, is_recurring, recurrence_interval, last_used FROM "
      "booking_templates WHERE company_id = ?1 ORDER BY name",
      {text(0), text(1), text(2), text(3), json_array_size(4), yes_no(5), text(6), text(7)}};
  return run_export(ctx, e, company_of(ctx));
}

Response export_exchange_rates_csv(RequestContext& ctx) {
  // The query has no company filter, hence the nullopt below.
  static const CsvExport e{"exchange_rates", "wisselkoersen.csv", "datum;van;naar;koers",
                           "SELECT date, from_currency, to_currency, rate FROM exchange_rates ORDER BY date DESC, "
                           "from_currency",
                           {text(0), text(1), text(2), text(3)}};
  return run_export(ctx, e, std::nullopt);
}

Response export_currencies_csv(RequestContext& ctx) {
  // A currency without a stored integer in decimals is written with 2.
  static const CsvExport e{"currencies", "valuta.csv", "code;naam;symbool;decimalen;actief",
                           "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code",
                           {text(0), text(1), text(2), integer(3, 2), yes_no(4)}};
  return run_export(ctx, e, std::nullopt);
}

Response export_periods_csv(RequestContext& ctx) {
  // Newest year first, but the periods within a year ascend.
  static const CsvExport e{"periods", "periodes.csv", "boekjaar;periode;omschrijving;begindatum;einddatum;status",
                           "SELECT fiscal_year, period_number, description, start_date, end_date, status FROM "
                           "fiscal_periods WHERE company_id = ?1 ORDER BY fiscal_year DESC, period_number",
                           {integer(0, 0), integer(1, 0), text(2), text(3), text(4), text(5)}};
  return run_export(ctx, e, company_of(ctx));
}

}  // namespace morvinta::companies
