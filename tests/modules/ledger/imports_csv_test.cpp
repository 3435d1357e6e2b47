// CSV master-data imports through a real server: the dialect (CRLF, byte
// order mark, quoted separators, header case), missing columns, the dry run,
// the counters, the rights per table, and the rows each table writes.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "modules/ledger/imports_csv.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/vat_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Goes into both the multipart body and the content-type header, and the two must match for the
// server to find the parts. Delimiters in the body carry two extra leading dashes, and the CSV
// text itself must not contain such a delimiter.
constexpr const char* kBoundary = "grens7MA4YWxk";

// Builds a two-part form: a "note" field holding "ignored", then the CSV part. With the note
// first, a server that simply took the first part would read the wrong text. Passing another
// part_name produces an upload whose file part has an unexpected name.
std::string form(const std::string& content, const std::string& part_name = "file") {
  // The line break before the closing delimiter belongs to the delimiter, not to the content, so a
  // CSV without a final newline arrives without one.
  std::string body = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nignored\r\n--" + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"" + part_name +
                     "\"; filename=\"data.csv\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--" + kBoundary +
                     "--\r\n";
  return body;
}

// Each test builds its own world, and the cases that reuse an id build one per case. Within one
// world the rows of earlier uploads stay, so later counts in a test depend on the uploads before
// them.
struct ImportsCsvWorld {
  ApiHarness api;
  std::string admin, clerk;
  // The company is added before the users because the clerk's group and access refer to "acme".
  // The admin's group is in "default", which is what sets the two apart in the rights tests.
  ImportsCsvWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  }
  // Posts one file with a fresh session. An empty who means the clerk, since a default argument
  // cannot name a non-static member. The query is appended unescaped, so tests can repeat
  // parameters or send none at all.
  HttpResult upload(const std::string& route, const std::string& content, const std::string& query = "company_id=acme",
                    const std::string& who = "", const std::string& part_name = "file") {
    HeaderList h{{"x-session-id", api.add_session(who.empty() ? clerk : who)},
                 {"content-type", std::string("multipart/form-data; boundary=") + kBoundary}};
    return api.client().request("POST", "/api/v1/imports/csv/" + route + "?" + query, form(content, part_name), h);
  }
  // Meant for queries that always give a row, such as COUNT(*): the result of the step is not
  // looked at before the column is read.
  std::int64_t count(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
};

// Every data row ends as exactly one of imported, skipped or an error.
void expect_counts(const HttpResult& r, int imported, int skipped, std::size_t errors, int data_rows) {
  // ASSERT_EQ leaves only this helper when it fails; the calling test carries on. It keeps a
  // refused request from being read as counters.
  ASSERT_EQ(r.status, 200) << r.body;
  const Json j = r.json();
  EXPECT_EQ(j["imported"], imported) << r.body;
  EXPECT_EQ(j["skipped"], skipped) << r.body;
  EXPECT_EQ(j["errors"].size(), errors) << r.body;
  // Ties the counters to the number of data rows the caller states, so a row that was dropped
  // silently or counted twice shows up even if the caller's own numbers look plausible.
  EXPECT_EQ(j["imported"].get<int>() + j["skipped"].get<int>() + static_cast<int>(j["errors"].size()), data_rows);
}

// Five data rows: R1, R2 and R4 can be imported, the row without an id is skipped, and R3 has only
// blanks for a name and is an error. R1 has one cell more than the header and R2 has fewer;
// neither is refused. The header mixes upper and lower case.
const std::string kRelations =
    "\xEF\xBB\xBFID;Naam;Straat;Plaats;EMAIL;btw_land;extra\r\n"
    "R1;Jansen BV; Dorpsstraat 1 ;Utrecht; info@jansen.test ;;x;y\r\n"
    "R2;\"Smit; Zonen\";\"Kade \"\"12\"\"\";Delft\r\n"
    ";Naam zonder id\r\n"
    "R3;   \r\n"
    "R4;\"Twee\nregels\"\r\n";

}  // namespace

TEST(CsvImport, RelationsDialectDryRunAndCounters) {
  ImportsCsvWorld w;
  // The dry run goes first, while the table is still empty, so the zero count below proves that it
  // kept nothing.
  const auto dry = w.upload("relations", kRelations, "company_id=acme&dry_run=true");
  expect_counts(dry, 3, 1, 1, 5);
  EXPECT_EQ(dry.json()["dry_run"], true);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 0);

  const auto real = w.upload("relations", kRelations);
  expect_counts(real, 3, 1, 1, 5);
  // Compares the raw text, which also fixes the order of the members and the absence of others.
  // Row numbers count the header as row 1: R1 is 2, R2 is 3, the row without an id is 4, so R3 is
  // 5.
  EXPECT_EQ(real.body, R"({"imported":3,"skipped":1,"errors":[{"row":5,"message":"relatie R3: naam is verplicht"}],)"
                       R"("dry_run":false})");
  const auto r1 = storage::get_relation(w.api.pool(), "acme", "R1");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->name, "Jansen BV");
  EXPECT_EQ(r1->street_address.street, " Dorpsstraat 1 ");  // kept as written
  EXPECT_EQ(r1->street_address.city, "Utrecht");
  // The file has no postal code column; the field comes back empty rather than failing the row.
  EXPECT_EQ(r1->street_address.postal_code, "");
  // The email cell has blanks around it in the file and is stored trimmed, unlike the street.
  EXPECT_EQ(r1->email, std::optional<std::string>("info@jansen.test"));
  // A file that names no country means the Netherlands, for both.
  EXPECT_EQ(r1->tax_registration_country, "NL");
  EXPECT_EQ(r1->street_address.country, "NL");
  EXPECT_FALSE(r1->contact);
  const auto r2 = storage::get_relation(w.api.pool(), "acme", "R2");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->name, "Smit; Zonen");
  EXPECT_EQ(r2->street_address.street, "Kade \"12\"");
  EXPECT_EQ(storage::get_relation(w.api.pool(), "acme", "R4")->name, "Twee\nregels");

  // A second import updates the imported columns only.
  w.api.exec("UPDATE relations SET fax = '030-1', postal_address_street = 'Postbus 1' WHERE id = 'R1'");
  // Together with the fax and postal address set above, this gives R1 data that the next file does
  // not carry. It must survive, so an import may not replace the relation by deleting and
  // inserting it.
  w.api.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('acme', 'R1', 'NL1')");
  // Both rows name R1 and both count as imported, although one relation results.
  expect_counts(w.upload("relations", "id;naam;plaats\nR1;Jansen Holding;Zeist\nR1;Jansen Groep;Zeist\n"), 2, 0, 0, 2);
  const auto again = storage::get_relation(w.api.pool(), "acme", "R1");
  EXPECT_EQ(again->name, "Jansen Groep");  // the later row wins
  EXPECT_EQ(again->fax, std::optional<std::string>("030-1"));
  EXPECT_TRUE(again->postal_address);
  EXPECT_EQ(again->bank_accounts.size(), 1u);
  // This file has no email column, yet the earlier address is cleared. A column the importer knows
  // but the file omits is therefore written as empty, while the fax is left alone.
  EXPECT_FALSE(again->email);
}

TEST(CsvImport, RequestLevelRefusals) {
  ImportsCsvWorld w;
  // An empty cols means that the case does not look at the error parameters.
  struct Case {
    std::string content;
    std::string key;
    std::string cols;
  };
  // The whole file is refused here, not single rows. A comma does not separate, so "id,naam" is
  // one unknown column; a header cell is not trimmed, so " id" is not "id"; nor is a quoted "id"
  // right behind a byte order mark recognised. The parameter lists every required column, not only
  // the absent one: "id;name" lacks just naam but answers "id naam".
  const std::vector<Case> cases{
      {"", "error.csv_no_data_rows", ""},
      {"id;naam\r\n", "error.csv_no_data_rows", ""},
      {"id;name\nR1;x\n", "error.csv_missing_required_columns", "id naam"},
      {"id,naam\nR1,x\n", "error.csv_missing_required_columns", "id naam"},
      {" id;naam\nR1;x\n", "error.csv_missing_required_columns", "id naam"},
      {"\xEF\xBB\xBF\"id\";naam\nR1;x\n", "error.csv_missing_required_columns", "id naam"},
  };
  // The cases can share one world because each is refused before it writes a row.
  for (const auto& c : cases) {
    const auto r = w.upload("relations", c.content);
    EXPECT_EQ(r.status, 400) << c.content;
    EXPECT_EQ(r.json()["error_key"], c.key) << r.body;
    if (!c.cols.empty()) { EXPECT_EQ(r.json()["error_params"]["cols"], c.cols); }
  }
  EXPECT_EQ(w.upload("vat-codes", "code;omschrijving\nX;y\n").json()["error_params"]["cols"],
            "code omschrijving percentage");
  // This header also lacks koers, yet the answer is about the missing data rows: that check comes
  // before the one on columns. With a data row added, the next expectation gets the column error.
  EXPECT_EQ(w.upload("exchange-rates", "datum;van;naar\n", "", w.admin).json()["error_key"], "error.csv_no_data_rows");
  EXPECT_EQ(w.upload("exchange-rates", "datum;van;naar\nx;y;z\n", "", w.admin).json()["error_params"]["cols"],
            "datum van naar koers");
  EXPECT_EQ(w.upload("currencies", "code;name\nX;y\n", "", w.admin).json()["error_params"]["cols"], "code naam");
  // A header line and one empty line: one skipped row.
  expect_counts(w.upload("relations", "id;naam\n\n"), 0, 1, 0, 1);

  // The part is called "File" here, so the name of the part is matched with its case.
  const auto no_file = w.upload("relations", "id;naam\nR1;x\n", "company_id=acme", "", "File");
  EXPECT_EQ(no_file.status, 400);
  EXPECT_EQ(no_file.json()["error_key"], "error.no_csv_uploaded");
  // Sent without the helper, because the helper always supplies a multipart content type with a
  // boundary.
  const auto not_multipart = w.api.client().request(
      "POST", "/api/v1/imports/csv/relations?company_id=acme", "id;naam\n",
      {{"x-session-id", w.api.add_session(w.clerk)}, {"content-type", "text/csv"}});
  EXPECT_EQ(not_multipart.status, 400);
  // This refusal is plain text and not JSON, so the body is compared as it stands.
  EXPECT_EQ(not_multipart.body, "Invalid `boundary` for `multipart/form-data` request");
  // dry_run takes "true" but not "TRUE", and giving it twice is refused even when both values
  // agree. Refusing matters: an unclear flag read as false would write the file.
  EXPECT_EQ(w.upload("relations", "id;naam\nR1;x\n", "company_id=acme&dry_run=TRUE").status, 400);
  EXPECT_EQ(w.upload("relations", "id;naam\nR1;x\n", "company_id=acme&dry_run=true&dry_run=true").status, 400);
  // Covers every upload of this test, including the valid files sent with a bad dry_run.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 0);
}

TEST(CsvImport, RightsPerTable) {
  // The clerk has no access to "default", which answers 403. A company the clerk can reach but
  // lacks the right in answers 400 with error.permission_denied, as further down.
  ImportsCsvWorld w;
  // The company's own rights for its relations and VAT codes.
  EXPECT_EQ(w.upload("relations", "id;naam\nR1;x\n", "company_id=default").status, 403);
  // Takes the rights from every group of acme, so the clerk stays a member and only the permission
  // is gone.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key IN ('relations.manage', "
             "'ledger.manage')");
  for (const std::string route : {"relations", "vat-codes"}) {
    // The same file goes to both routes. It lacks the columns of a VAT code file, so
    // permission_denied for that route also shows that rights are checked before columns.
    const auto r = w.upload(route, "id;naam\nR1;x\n");
    EXPECT_EQ(r.status, 400) << route;
    EXPECT_EQ(r.json()["error_key"], "error.permission_denied") << route;
  }
  // Exchange rates and currencies are the installation's: a bookkeeper of a
  // company may not change them, whatever company the query names.
  for (const std::string route : {"exchange-rates", "currencies"}) {
    // For currencies this file has the wrong columns, and again the right is what gets reported.
    const auto r = w.upload(route, "datum;van;naar;koers\n2025-01-01;USD;EUR;0.92\n");
    EXPECT_EQ(r.status, 400) << route;
    EXPECT_EQ(r.json()["error_key"], "error.permission_denied");
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 0);
  // The administrator of "default" may, and the query's company plays no part.
  expect_counts(w.upload("exchange-rates", "datum;van;naar;koers\n2025-01-01;USD;EUR;0.92\n", "company_id=ghost",
                         w.admin),
                1, 0, 0, 1);
}

TEST(CsvImport, VatCodesRefuseARateThatIsNoNumberOrAnAccountOutsideTheChart) {
  ImportsCsvWorld w;
  // Only these two accounts are in acme's chart for this test; 15998 and 15011 in the file are
  // deliberately absent.
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', '15010', 'Af te dragen btw', 'Balance'), ('acme', '15200', 'Voorbelasting', 'Balance')");
  // Code 21 exists beforehand with rate 19 and one rate period, so its row in the file takes the
  // path of an update, while "0" is new.
  core::VatCode high{"acme", "21", "Oud", core::Decimal::parse("19"), {}, {}};
  storage::insert_vat_code(w.api.pool(), high);
  w.api.exec("INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES ('acme', '21', '19', "
             "'2001-01-01')");
  const auto r = w.upload("vat-codes",
                          "Code;Omschrijving;Percentage;rekening_te_betalen;rekening_te_vorderen\n"
                          "21;Hoog; 21.00 ;15010;15200\n"
                          "9;Laag;9,5\n"
                          "X;Raar;abc\n"
                          "0;Nul;0\n"
                          "E;;\n"
                          "L;Leeg;\n"
                          ";Geen code;21\n"
                          "V;Verlegd;21;15010;15998\n"
                          "0;Nul weer;0;15011\n");
  // Codes 21 and 0 are imported and the row without a code is skipped. Errors are 9, X, E, L, V
  // and the second 0, which makes 2 + 1 + 6 = 9.
  expect_counts(r, 2, 1, 6, 9);
  const Json errors = r.json()["errors"];
  EXPECT_EQ(errors[0], (Json{{"row", 3}, {"message", "BTW-code 9: percentage '9,5' is geen getal"}}));
  EXPECT_EQ(errors[1]["message"], "BTW-code X: percentage 'abc' is geen getal");
  // Row E lacks both description and percentage but yields one error, for the description.
  EXPECT_EQ(errors[2]["message"], "BTW-code E: omschrijving leeg");
  EXPECT_EQ(errors[3]["message"], "BTW-code L: percentage leeg");
  // A code naming an account the chart lacks is neither made nor changed.
  EXPECT_EQ(errors[4]["row"], 9);
  EXPECT_NE(errors[4]["message"].get<std::string>().find("15998"), std::string::npos) << errors[4];
  EXPECT_NE(errors[5]["message"].get<std::string>().find("15011"), std::string::npos) << errors[5];
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_codes WHERE id = 'V'"), 0);
  // The second row for "0" names account 15011 and is refused as a whole. Its description "Nul
  // weer" is not stored, and the first row stays in force.
  EXPECT_EQ(w.text("SELECT description FROM vat_codes WHERE id = '0'"), "Nul");
  // The blanks around the rate are trimmed but its two decimals are kept: " 21.00 " becomes
  // "21.00", not "21".
  EXPECT_EQ(w.text("SELECT rate FROM vat_codes WHERE company_id = 'acme' AND id = '21'"), "21.00");
  EXPECT_EQ(w.text("SELECT to_claim_account_id FROM vat_codes WHERE id = '21'"), "15200");
  // The first "0" row ends after the percentage; an account cell that is not there is stored as
  // NULL.
  EXPECT_EQ(w.text("SELECT to_pay_account_id FROM vat_codes WHERE id = '0'"), "<null>");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_codes WHERE id IN ('9', 'X', 'E', 'L')"), 0);
  // The rate went from 19 to 21.00, yet no period was added for it.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_rate_periods WHERE vat_code_id = '21'"), 1);
  // Every stored code still reads.
  EXPECT_EQ(storage::list_vat_codes(w.api.pool(), "acme").size(), 2u);
}

TEST(CsvImport, ExchangeRatesAndCurrencies) {
  ImportsCsvWorld w;
  // The two rows for 2025-01-01 share date and currencies and both count as imported. The row
  // without date and source currency is skipped, whereas an empty rate alone is an error.
  const auto rates = w.upload("exchange-rates",
                              "datum;van;naar;koers\n"
                              "2025-01-01;usd;EUR;0.92\n"
                              ";;EUR;1\n"
                              "2025-01-02;USD;EUR;\n"
                              "2025-01-01;usd;EUR;0.93\n"
                              "2025-01-03;USD;EUR;0,94\n"
                              "2025-01-03;USD;EUR;0\n"
                              "3-1-2025;USD;EUR;0.94\n",
                              "", w.admin);
  expect_counts(rates, 2, 1, 4, 7);
  EXPECT_EQ(rates.json()["errors"][0], (Json{{"row", 4}, {"message", "datum/van/naar/koers leeg"}}));
  // Every rate passes the one checked write: a decimal above zero and a
  // "%Y-%m-%d" date.
  EXPECT_EQ(rates.json()["errors"][1], (Json{{"row", 6}, {"message", "error.currency.invalid_rate"}}));
  EXPECT_EQ(rates.json()["errors"][2], (Json{{"row", 7}, {"message", "error.currency.invalid_rate"}}));
  EXPECT_EQ(rates.json()["errors"][3], (Json{{"row", 8}, {"message", "error.currency.invalid_date"}}));
  // The repeated key updates one stored rate instead of adding a second; the later 0.93 replaces
  // 0.92.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 1);
  // The currency code is stored in the case of the file, "usd", and not converted to upper case.
  EXPECT_EQ(w.text("SELECT rate FROM exchange_rates WHERE from_currency = 'usd'"), "0.93");

  const auto currencies = w.upload("currencies",
                                   "code;naam;symbool;decimalen;actief\n"
                                   "XBT;Bitcoin; ₿ ;+8;JA\n"
                                   "EUR;Euro;€;2.5;nee\n"
                                   "NEG;Negatief;;-1;\n"
                                   "ABC;Letters;;x;False\n"
                                   "NUL;;;;\n",
                                   "", w.admin);
  // Odd decimals or flags do not refuse a currency; only the missing name of NUL does.
  expect_counts(currencies, 4, 0, 1, 5);
  EXPECT_EQ(currencies.json()["errors"][0]["message"], "valuta NUL: naam leeg");
  // In SQL, joining with a NULL gives NULL, so a match also shows that none of the three columns
  // is NULL. "+8" is read as 8, "JA" as active, and the symbol keeps its blanks.
  EXPECT_EQ(w.text("SELECT symbol || '|' || decimals || '|' || active FROM currencies WHERE code = 'XBT'"),
            " ₿ |8|1");
  EXPECT_EQ(w.text("SELECT name || '|' || decimals || '|' || active FROM currencies WHERE code = 'EUR'"), "Euro|2|0");
  // A negative number of decimals is stored as given, and an empty actief cell means active.
  EXPECT_EQ(w.text("SELECT decimals || '|' || active FROM currencies WHERE code = 'NEG'"), "-1|1");
  // "x" is no number and falls back to 2 decimals; "False" is accepted as not active despite its
  // capital.
  EXPECT_EQ(w.text("SELECT decimals || '|' || active FROM currencies WHERE code = 'ABC'"), "2|0");
}

TEST(CsvImport, SemicolonDialectCases) {
  using ledger::CsvRows;
  using ledger::parse_semicolon_csv;
  // Calls the parser directly, without a server. A final line break ends the last row and adds no
  // empty one, but a lone line break is a row with one empty cell, and empty text gives no rows.
  const std::vector<std::pair<std::string, CsvRows>> cases{
      {"a;b\nc;d", {{"a", "b"}, {"c", "d"}}},
      {"a;b\r\nc;d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a\r;b\n", {{"a", "b"}}},                       // CR dropped wherever it stands outside quotes
      {"\"x\"\"y\";z\n", {{"x\"y", "z"}}},             // a doubled quote is one quote
      {"\"ab\"cd;e\n", {{"abcd", "e"}}},                // text after the closing quote joins the cell
      {"ab\"cd;e\n", {{"ab\"cd", "e"}}},                // a quote inside an unquoted cell stays
      {"\"\";x\n", {{"", "x"}}},                        // an empty quoted cell
      {"\"a;b\r\nc\";d\n", {{"a;b\r\nc", "d"}}},        // separators and line breaks inside quotes
      {"\"open;to\nthe end", {{"open;to\nthe end"}}},   // an unclosed quote runs to the end
      {"a,b\tc\n", {{"a,b\tc"}}},                       // only ";" separates
      {"\n", {{""}}},
      {"", {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFid;x\n", {{"id", "x"}}},  // every leading mark goes
  };
  for (const auto& [text, rows] : cases) EXPECT_EQ(parse_semicolon_csv(text), rows) << text;
  using core::utf8_lossy;
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, "b" would become part of the escape. The same goes for "A" below.
  EXPECT_EQ(utf8_lossy("a\xE9" "b"), "a\xEF\xBF\xBD" "b");
  // The two bytes are the start of a three-byte character that never ends. They become one U+FFFD
  // together, and the "A" after them is kept.
  EXPECT_EQ(utf8_lossy("\xE2\x82" "A"), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(utf8_lossy("\xC3"), "\xEF\xBF\xBD");
  // These bytes would encode U+D800. A0 may not follow ED in valid UTF-8, so each of the three
  // bytes is replaced on its own.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // no surrogates
}

TEST(CsvImport, InstallationTablesNeedTheInstallationsSettingsRight) {
  ImportsCsvWorld w;
  // The administrator of one company holds every right there, "admin.settings"
  // included, but the exchange rates and currencies are everyone's.
  const std::string owner = w.api.add_user("owner", {{"acme", "Admin"}}, {"acme"});
  // Works whether or not USD is already present: either way the name is "Dollar" afterwards, which
  // the check for an unchanged table relies on.
  w.api.exec("INSERT INTO currencies (code, name, symbol, decimals, active) VALUES ('USD', 'Dollar', '$', 2, 1) "
             "ON CONFLICT(code) DO UPDATE SET name = 'Dollar'");
  struct Case {
    std::string route;
    std::string content;
  };
  // Both files are complete and valid, so the missing right is the only reason left to refuse
  // them.
  const std::vector<Case> cases{{"exchange-rates", "datum;van;naar;koers\n2025-01-01;USD;EUR;0.92\n"},
                                {"currencies", "code;naam\nUSD;Overschreven\n"}};
  for (const auto& c : cases) {
    // The dry run is refused as well, although it would write nothing.
    for (const std::string query : {"company_id=acme", "company_id=acme&dry_run=true"}) {
      const auto r = w.upload(c.route, c.content, query, owner);
      EXPECT_EQ(r.status, 400) << c.route << " " << r.body;
      EXPECT_EQ(r.json()["error_key"], "error.permission_denied") << c.route;
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM exchange_rates"), 0);
  EXPECT_EQ(w.text("SELECT name FROM currencies WHERE code = 'USD'"), "Dollar");
  // Its own company's master data it may import.
  expect_counts(w.upload("relations", "id;naam\nR1;x\n", "company_id=acme", owner), 1, 0, 0, 1);
  expect_counts(w.upload("vat-codes", "code;omschrijving;percentage\n21;Hoog;21\n", "company_id=acme", owner), 1, 0, 0,
                1);
  // The installation administrator may change the shared tables.
  expect_counts(w.upload("currencies", "code;naam\nUSD;Amerikaanse dollar\n", "", w.admin), 1, 0, 0, 1);
  EXPECT_EQ(w.text("SELECT name FROM currencies WHERE code = 'USD'"), "Amerikaanse dollar");
}

TEST(CsvImport, DryRunChecksVatRatesAndWritesNothing) {
  ImportsCsvWorld w;
  // One row for each outcome: 21 is imported, "9%" is not a number, and the last row has no code.
  const std::string csv =
      "code;omschrijving;percentage\r\n"
      "21;Hoog;21\r\n"
      "9;Laag;9%\r\n"
      ";Zonder code;0\r\n";
  const auto dry = w.upload("vat-codes", csv, "company_id=acme&dry_run=true");
  expect_counts(dry, 1, 1, 1, 3);
  EXPECT_EQ(dry.json()["errors"][0], (Json{{"row", 3}, {"message", "BTW-code 9: percentage '9%' is geen getal"}}));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_codes WHERE company_id = 'acme'"), 0);
  const auto real = w.upload("vat-codes", csv);
  // Cuts the answer off before the errors and compares only the leading counters, which match
  // those of the dry run.
  EXPECT_EQ(real.body.substr(0, real.body.find("\"errors\"")), R"({"imported":1,"skipped":1,)");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM vat_codes WHERE company_id = 'acme'"), 1);
}

// A dry run answers what the import of the same file would, row for row,
// and leaves every table as it was; the import then does what it said.
TEST(CsvImport, DryRunAnswersWhatTheImportWouldAndKeepsNothing) {
  struct Case {
    std::string name, route, csv;
    std::string table;  // what the import changes, read whole
  };
  // The queries turn a whole table into one string, ordered by id so that two readings can be
  // compared. COALESCE is needed because a NULL account would make the joined row NULL, and
  // group_concat leaves NULLs out. With no rows at all the reading is "<null>".
  const std::vector<Case> cases{
      {"VAT codes on accounts the chart lacks", "vat-codes",
       "code;omschrijving;percentage;rekening_te_betalen;rekening_te_vorderen\n"
       "21;Hoog;21;15010;15200\n"
       "V;Verlegd;21;15010;15998\n"
       "0;Nul gewijzigd;0;15011\n"
       "9;Laag;9,5\n",
       "SELECT group_concat(id || '|' || description || '|' || rate || '|' || COALESCE(to_pay_account_id, '-') || "
       "'|' || COALESCE(to_claim_account_id, '-'), ';') FROM (SELECT * FROM vat_codes WHERE company_id = 'acme' "
       "ORDER BY id)"},
      {"relations", "relations", "id;naam\nR1;Een\n;Geen id\nR2;\n",
       "SELECT group_concat(id || '|' || name, ';') FROM (SELECT * FROM relations WHERE company_id = 'acme' ORDER BY "
       "id)"},
  };
  for (const auto& c : cases) {
    // A new world per case keeps the rows of one case out of the next.
    ImportsCsvWorld w;
    w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('acme', '15010', 'Af te dragen btw', 'Balance'), ('acme', '15200', 'Voorbelasting', 'Balance')");
    // Makes the file's row for "0" a change to an existing code, refused for account 15011; V is
    // the same refusal for a new code.
    storage::insert_vat_code(w.api.pool(), core::VatCode{"acme", "0", "Nul", core::Decimal::parse("0"), {}, {}});
    const std::string before = w.text(c.table);
    const auto dry = w.upload(c.route, c.csv, "company_id=acme&dry_run=true");
    ASSERT_EQ(dry.status, 200) << c.name << " " << dry.body;
    EXPECT_EQ(w.text(c.table), before) << c.name;
    const auto real = w.upload(c.route, c.csv);
    ASSERT_EQ(real.status, 200) << c.name << " " << real.body;
    Json answered = dry.json();
    EXPECT_EQ(answered["dry_run"], true) << c.name;
    // The flag is the one permitted difference; once it is levelled, counters, row numbers and
    // messages must all agree.
    answered["dry_run"] = false;
    EXPECT_EQ(answered, real.json()) << c.name;
    // These last two checks keep the case meaningful: it must contain a refused row and must also
    // change the table, or the comparison would prove little.
    EXPECT_FALSE(real.json()["errors"].empty()) << c.name;
    EXPECT_NE(w.text(c.table), before) << c.name;
  }
}

TEST(CsvImport, DatabaseRefusalsAreRowErrorsWithTheirKey) {
  ImportsCsvWorld w;
  const std::string csv = "id;naam\nR1;Een\nR2;Twee\n";
  // A company that does not exist: every row is reported with the error
  // key and no database text, by the dry run as by the real run.
  const auto dry = w.upload("relations", csv, "company_id=ghost&dry_run=true", w.admin);
  expect_counts(dry, 0, 0, 2, 2);
  const auto r = w.upload("relations", csv, "company_id=ghost", w.admin);
  expect_counts(r, 0, 0, 2, 2);
  EXPECT_EQ(dry.json()["errors"], r.json()["errors"]);
  EXPECT_EQ(r.json()["errors"][1], (Json{{"row", 3}, {"message", "error.invalid_company_id"}}));
  // Looks for a piece of the database's own message, which must not reach the answer.
  EXPECT_EQ(r.body.find("company_id does not reference"), std::string::npos) << r.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 0);
}

TEST(CsvImport, DamagedEncodings) {
  ImportsCsvWorld w;
  // A stray Latin-1 byte becomes U+FFFD and the import goes on.
  expect_counts(w.upload("relations", "id;naam\nR1;Caf\xE9 Centraal\n"), 1, 0, 0, 1);
  EXPECT_EQ(storage::get_relation(w.api.pool(), "acme", "R1")->name, "Caf\xEF\xBF\xBD Centraal");
  // UTF-16 holds NUL bytes: refused as any text holding a NUL character is.
  std::string utf16 = "\xFF\xFE";
  // Writes each ASCII character as two bytes, low byte first, behind the matching byte order mark.
  // The braces make a string of exactly these two characters, so the NUL is kept.
  for (const char c : std::string("id;naam\nR2;x\n")) utf16 += std::string{c, '\0'};
  const auto r = w.upload("relations", utf16);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], core::kNulRefusal);
  // The one relation is R1 from the first upload; nothing of the UTF-16 file was stored.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 1);
}

// The relations a file brings in are stored as the relation routes store
// them: countries as their codes, or the row refused naming its line and
// value, so that a relation imported can later be changed by its route.
TEST(CsvImport, RelationsAreStoredAsTheRoutesStoreThem) {
  ImportsCsvWorld w;
  // R1, R2, R5 and R6 pass; R3 gives a country name instead of a code and R4 has a control
  // character in its name. Greece shows that the two columns differ: EL is its VAT prefix, GR its
  // country code. XI is likewise a VAT prefix, for Northern Ireland.
  const std::string file =
      "id;naam;btw_land;land\r\n"
      "R1;Jansen BV;nl;be\r\n"
      "R2;Papadopoulos;EL;GR\r\n"
      "R3;Smit;NL;Nederland\r\n"
      "R4;\"Bakker\x01\";NL;NL\r\n"
      "R5;Larkin;xi;GB\r\n"
      "R6;Leeg; ; \r\n";
  const auto r = w.upload("relations", file);
  expect_counts(r, 4, 0, 2, 6);
  EXPECT_EQ(r.json()["errors"][0]["row"], 4);
  // The message names the field as street_address.country, not by the file's column "land".
  EXPECT_EQ(r.json()["errors"][0]["message"],
            "relatie R3: street_address.country 'Nederland' is not an ISO 3166-1 alpha-2 country code");
  EXPECT_EQ(r.json()["errors"][1]["row"], 5);
  // The control character is shown in escaped form, so the answer does not carry the raw byte.
  EXPECT_EQ(r.json()["errors"][1]["message"], "relatie R4: Relation name 'Bakker\\u{1}' holds a control character");
  EXPECT_EQ(w.text("SELECT group_concat(id || ' ' || tax_registration_country || ' ' || street_address_country, ', ') "
                   "FROM (SELECT * FROM relations ORDER BY id)"),
            "R1 NL BE, R2 EL GR, R5 XI GB, R6 NL NL");
  // The route stores blank values as absent; the file's blank countries are
  // the Netherlands, the rest is stored alike.
  HeaderList h{{"x-session-id", w.api.add_session(w.clerk)}, {"content-type", "application/json"}};
  const Json blank{{"company_id", "acme"},
                   {"id", "R7"},
                   {"name", "Leeg"},
                   {"email", " "},
                   {"tax_registration_country", " "},
                   {"street_address", {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", " "}}},
                   {"postal_address", nullptr},
                   {"bank_accounts", Json::array()}};
  const auto created = w.api.client().request("POST", "/api/v1/relations/?company_id=acme", blank.dump(), h);
  ASSERT_EQ(created.status, 200) << created.body;
  // quote() writes NULL as the word NULL and text within quotes, so an empty string and an absent
  // value look different in the result.
  const std::string stored_as =
      "SELECT quote(tax_registration_country) || quote(street_address_country) || quote(email) || quote(contact) "
      "FROM relations WHERE id = ";
  EXPECT_EQ(w.text(stored_as + "'R6'"), "'NL''NL'NULLNULL");
  // Through the route the blank countries end up as two empty strings, while email and contact are
  // NULL as they are for R6.
  EXPECT_EQ(w.text(stored_as + "'R7'"), "''''NULLNULL");
  // Changing the name alone is taken.
  auto stored = storage::get_relation(w.api.pool(), "acme", "R1");
  ASSERT_TRUE(stored);
  // Sends the countries back exactly as the import stored them. Had the import kept a value the
  // route does not accept, this change of name would fail.
  const Json body{{"company_id", "acme"},
            {"id", "R1"},
            {"name", "Jansen en Zonen BV"},
            {"tax_registration_country", stored->tax_registration_country},
            {"street_address",
             {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", stored->street_address.country}}},
            {"postal_address", nullptr},
            {"bank_accounts", Json::array()}};
  const auto changed = w.api.client().request("PUT", "/api/v1/relations/update?company_id=acme", body.dump(), h);
  EXPECT_EQ(changed.status, 200) << changed.body;
}

// A file that names no country means the Netherlands, for the VAT country
// and the address alike, whether the column is missing or its cell blank;
// the value after that default passes the routes' one check.
TEST(CsvImport, ACountryTheFileLeavesEmptyIsTheNetherlands) {
  struct Case {
    std::string name, file, stored;
  };
  // The stored pair is VAT country first, then address country. The last two cases fill one column
  // each, which shows that the default works per column and that a given code is put in upper
  // case.
  const std::vector<Case> cases{
      {"only id and naam", "id;naam\r\nR1;Jansen\r\n", "NL NL"},
      {"empty cells", "id;naam;btw_land;land\r\nR1;Jansen;;\r\n", "NL NL"},
      {"blank cells", "id;naam;btw_land;land\r\nR1;Jansen; ; \r\n", "NL NL"},
      {"one of the two given", "id;naam;btw_land;land\r\nR1;Jansen;;be\r\n", "NL BE"},
      {"the other given", "id;naam;btw_land;land\r\nR1;Jansen;de;\r\n", "DE NL"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, which would otherwise point at the shared helper or loop only.
    SCOPED_TRACE(c.name);
    // Every case imports R1, so each needs an empty table to show the default on a new relation.
    ImportsCsvWorld w;
    expect_counts(w.upload("relations", c.file), 1, 0, 0, 1);
    EXPECT_EQ(w.text("SELECT tax_registration_country || ' ' || street_address_country FROM relations WHERE id = 'R1'"),
              c.stored);
  }
}
