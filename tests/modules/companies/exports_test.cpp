// The exports through a real server: CSV files that load back, the full
// export and the accountant package as ZIP archives, and the package by mail.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/codec.hpp"
#include "support/api_harness.hpp"
#include "support/auth_world.hpp"
#include "support/fake_smtp.hpp"
#include "support/zip_read.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Every entry of an archive, by name.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  std::map<std::string, std::string> out;
  // Only the content is moved out; the name is needed as the key. If an archive held the same name
  // twice, the later entry would overwrite the earlier one, so checks on order or repeated names
  // belong with entry_names.
  for (auto& e : read_zip(bytes)) out[e.name] = std::move(e.content);
  return out;
}

// Entry names in archive order.
std::vector<std::string> entry_names(const std::string& bytes) {
  std::vector<std::string> out;
  for (const auto& e : read_zip(bytes)) out.push_back(e.name);
  return out;
}

// The decoded text of a mail's first (text/plain, base64) part, line ends as "\n".
std::string text_part(const std::string& data) {
  // Both headers must stand in exactly this order with the blank line behind them, because the
  // text is taken from the first byte after this match.
  const std::string head = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const auto start = data.find(head);
  // A readable marker makes the caller's comparison fail with a clear message instead of running
  // substr on a position that does not exist.
  if (start == std::string::npos) return "(no text part)";
  const auto from = start + head.size();
  std::string encoded;
  // The part ends at the next "\r\n--". The base64 alphabet has no hyphen, so the encoded text
  // cannot contain that itself. When no such line follows, the count becomes huge and substr
  // simply runs to the end. The loop drops the line wrapping, so the decoder gets one unbroken
  // string.
  for (const char c : data.substr(from, data.find("\r\n--", from) - from)) {
    if (c != '\r' && c != '\n') encoded += c;
  }
  const auto bytes = core::base64_decode(encoded);
  std::string out;
  for (const auto b : bytes) {
    if (b != '\r') out += static_cast<char>(b);
  }
  return out;
}

// A text as an SQL literal, for the test's own rows.
std::string sql_text(const std::string& text) {
  // An apostrophe is doubled so that it does not end the literal: '=already quoted becomes
  // '''=already quoted', with the outer pair as delimiters and the inner pair standing for one
  // character.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Used in the form body as well as in the content-type header, which must agree. It must not occur
// in the uploaded CSV, or the part would end early.
constexpr const char* kBoundary = "grens7MA4YWxk";

// Fresh state for one test: a server with company acme and an admin user. Each test builds its
// own, so rows, settings and fixed ids such as R1 or transaction 1 do not clash between tests.
struct ExportsWorld {
  ApiHarness api;
  std::string admin;
  ExportsWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  // Asks for session headers on every call. A test that needs several requests under one session
  // has to take the headers once and use the client directly.
  HttpResult get(const std::string& path) { return api.client().get(path, api.session_headers(admin)); }
  // Writes a balanced booking straight into the tables: the amount as debit on 1000 and as credit
  // on 2000, dated 10 January. The amount goes in as the given text, so a value such as "10.005"
  // reaches the exports unrounded. The id must be new for the company.
  void booking(std::int64_t id, int year, const char* amount) {
    api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'M', 'M', "
             "'Memorial')");
    // OR IGNORE lets a test book more than once, and keeps an account description that was changed
    // in between. The semicolon and the quotes in this one are there to exercise the trial
    // balance's text handling.
    api.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('acme', '1000', 'Huur; \"kantoor\"', 'ProfitLoss'), ('acme', '2000', 'Bank', 'Balance')");
    const std::string y = std::to_string(year), n = std::to_string(id);
    api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', " + n + ", 'M', 't', 1, " + y + ", '" + y + "-01-10')");
    api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
             "description, amount, debit_credit) VALUES ('acme', " + n + ", 1, '1000', '" + y + "-01-10', 'l', '" +
             amount + "', 'Debit'), ('acme', " + n + ", 2, '2000', '" + y + "-01-10', 'l', '" + amount +
             "', 'Credit')");
  }
};

TEST(CsvExports, FieldsLoadBackThroughTheImport) {
  ExportsWorld w;
  auto r = w.get("/api/v1/exports/csv/relations?company_id=acme");
  // Without relations the export is still a byte order mark and the header row. The escape \xBF
  // ends before "id" because i is not a hexadecimal digit; a header starting with a to f would be
  // swallowed by it.
  EXPECT_EQ(r.body, "\xEF\xBB\xBFid;naam;contact;telefoon;email;website;kvk;btw_land;btw_nummer;straat;postcode;plaats;land\n");
  w.api.exec("INSERT INTO relations (company_id, id, name, telephone, street_address_street) VALUES "
             "('acme', 'R1', 'Smit; Zn', '+31 20 123', 'Dam \"1\"')");
  r = w.get("/api/v1/exports/csv/relations?company_id=acme");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"relaties.csv\"");
  // Shows three treatments in one row: a semicolon forces quotes, inner quotes are doubled, and
  // the telephone gets an apostrophe because it starts with a plus but is not a plain number. Both
  // country columns read NL although the insert names no country.
  EXPECT_NE(r.body.find("R1;\"Smit; Zn\";;'+31 20 123;;;;NL;;\"Dam \"\"1\"\"\";;;NL\n"), std::string::npos) << r.body;

  // Empties the table so that the count further down can only be met by what the import writes.
  w.api.exec("DELETE FROM relations");
  // Skips the three bytes of the byte order mark, so the upload starts at the header row.
  const std::string csv = r.body.substr(3);
  // The line break before the closing boundary belongs to the delimiter and not to the CSV, whose
  // own final newline stays intact.
  const std::string form = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.csv\"\r\nContent-Type: "
                           "text/csv\r\n\r\n" + csv + "\r\n--" + kBoundary + "--\r\n";
  const auto imported = w.api.client().request(
      "POST", "/api/v1/imports/csv/relations?company_id=acme", form,
      {{"x-session-id", w.api.add_session(w.admin)}, {"content-type", std::string("multipart/form-data; boundary=") + kBoundary}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  // The telephone is compared without its apostrophe: the import has to take off the guard that
  // the export put on.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM relations WHERE name = 'Smit; Zn' AND telephone = '+31 20 123' AND "
                        "street_address_street = 'Dam \"1\"'"),
            1);

  for (const char* path : {"vat-codes", "templates", "exchange-rates", "currencies", "periods"}) {
    EXPECT_EQ(w.get(std::string("/api/v1/exports/csv/") + path + "?company_id=acme").status, 200) << path;
  }
}

// Text that a spreadsheet would run as a formula leaves every export behind
// an apostrophe; numbers and a lone "-" stay as they are.
TEST(CsvExports, TextCellsAreGuardedAgainstFormulas) {
  ExportsWorld w;
  // A stored name and the exact bytes expected for it, so CSV quoting is included in the cell as
  // well as the guard.
  struct Case {
    std::string name;
    std::string cell;  // as it stands in the file
  };
  // The cases fix one rule: look past any leading apostrophes, and add one more if the rest reads
  // as a formula. So ''+cmd gets a third, while ''+2 and 'plain stay unchanged. That keeps
  // guarding reversible, since a name that already looks guarded gains an apostrophe for the
  // import to remove. Quotes come on top for a carriage return or a double quote, but not for a
  // tab.
  const std::vector<Case> cases{
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"=HYPERLINK(\"http://x.test\")", "\"'=HYPERLINK(\"\"http://x.test\"\")\""},
      {"+1+cmd", "'+1+cmd"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\r=1", "\"'\r=1\""},
      {"\t=1+1", "'\t=1+1"},
      {"'=already quoted", "''=already quoted"},  // a name that reads like a guarded one
      {"''+cmd", "'''+cmd"},
      {"''+2", "''+2"},  // a number behind apostrophes is no formula
      {"'plain", "'plain"},
      {"-12.50", "-12.50"},
      {"-", "-"},
      {"Gewoon", "Gewoon"},
  };
  // The index becomes the relation id, R0 for the first case, and ties each name to its row in the
  // export and again after the import.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R" + std::to_string(i) + "', " +
               sql_text(cases[i].name) + ")");
  }
  const auto r = w.get("/api/v1/exports/csv/relations?company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The newline in front and the semicolons around the cell pin the whole value: R1 cannot match
    // R10, and a missing or extra apostrophe fails. The header row supplies the newline for
    // whichever relation comes first.
    EXPECT_NE(r.body.find("\nR" + std::to_string(i) + ";" + cases[i].cell + ";"), std::string::npos)
        << cases[i].name << "\n" << r.body;
  }

  // The guarded file loads back to exactly the names it was made from.
  w.api.exec("DELETE FROM relations");
  const std::string form = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.csv\"\r\nContent-Type: "
                           "text/csv\r\n\r\n" + r.body.substr(3) + "\r\n--" + kBoundary + "--\r\n";
  const auto imported = w.api.client().request(
      "POST", "/api/v1/imports/csv/relations?company_id=acme", form,
      {{"x-session-id", w.api.add_session(w.admin)}, {"content-type", std::string("multipart/form-data; boundary=") + kBoundary}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Matching on id and name together proves that each row got its own text back, not merely that
    // the text exists somewhere.
    EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM relations WHERE id = 'R" + std::to_string(i) +
                          "' AND name = " + sql_text(cases[i].name)),
              1)
        << cases[i].name;
  }

  // The accountant package's trial balance guards the account's text, not its amounts.
  w.booking(1, 2024, "12.50");
  // The doubled apostrophes are SQL escaping; the stored description is =cmd|' /C calc'!A0, the
  // same text as the first case above.
  w.api.exec("UPDATE ledger_accounts SET description = '=cmd|'' /C calc''!A0' WHERE id = '1000'");
  const auto entries = unzip(w.get("/api/v1/exports/accountant?company_id=acme&year=2024").body);
  // Saldo is debit minus credit, so account 2000 gives 0,00 - 12,50 = -12,50. That leading minus
  // must stay unguarded for the cell to remain a number.
  EXPECT_EQ(entries.at("proefbalans-2024.csv"),
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "1000;\"'=cmd|' /C calc'!A0\";W&V;12,50;0,00;12,50\n"
            "2000;\"Bank\";Balans;0,00;12,50;-12,50\n"
            "TOTAAL;;;12,50;12,50;0,00\n");
}

TEST(AccountantPackage, TrialBalanceCutsToCents) {
  ExportsWorld w;
  auto r = w.get("/api/v1/exports/accountant?company_id=acme&year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"accountant-bundle-acme-2024.zip\"");
  // Compared as a list because the order of the entries counts here, which the map from unzip
  // would lose.
  EXPECT_EQ(entry_names(r.body), (std::vector<std::string>{"xaf-2024.xml", "proefbalans-2024.csv", "README.txt"}));
  auto entries = unzip(r.body);
  // The header and the total row are there even when no account has a booking. Indexing the map
  // yields an empty string for a missing entry, so the comparison fails instead of throwing.
  EXPECT_EQ(entries["proefbalans-2024.csv"], "Rekening;Omschrijving;Type;Debet;Credit;Saldo\nTOTAAL;;;0,00;0,00;0,00\n");
  EXPECT_NE(entries["README.txt"].find("Boekingen:      0\n"), std::string::npos);
  EXPECT_NE(entries["README.txt"].find("Inhoud\n------\n- xaf-2024.xml       XAF 3.2 audit file (primaire bron)\n"
                                       "- proefbalans-2024.csv  Proefbalans (semicolon-separated, NL decimaal)\n"
                                       "- README.txt           Dit bestand\n\n"
                                       "De XAF is de authoritatieve bron voor de accountant.\n"
                                       "De CSV is bedoeld voor snelle controle in Excel.\n"),
            std::string::npos)
      << entries["README.txt"];
  // A year without bookings: an audit file of the calendar year without journals.
  const std::string& empty_xaf = entries["xaf-2024.xml"];
  for (const char* part : {"<fiscalYear>2024</fiscalYear>", "<startDate>2024-01-01</startDate>",
                           "<endDate>2024-12-31</endDate>", "<softwareVersion>0.95.38</softwareVersion>",
                           "<companyIdent>acme</companyIdent>", "<taxRegistrationCountry>NL</taxRegistrationCountry>"}) {
    EXPECT_NE(empty_xaf.find(part), std::string::npos) << part;
  }
  // The last use of empty_xaf, which refers into entries; it must be read before entries is
  // assigned a new archive below.
  EXPECT_EQ(empty_xaf.find("<jrnID>"), std::string::npos);

  w.booking(1, 2024, "10.005");
  // An amount kept with a part of a cent is no amount the audit file can
  // carry: the package is refused, naming it, rather than sent invalid.
  const auto refused = w.get("/api/v1/exports/accountant?company_id=acme&year=2024");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.body.find("amnt '10.005'"), std::string::npos) << refused.body;
  // Changes both lines of the transaction, so debit and credit stay equal once the amount fits in
  // whole cents.
  w.api.exec("UPDATE transaction_lines SET amount = '10.00' WHERE company_id = 'acme' AND transaction_id = 1");
  // Two attachments share a transaction and a file name, and the name holds both kinds of slash.
  // Their different bytes show which document ended up under which entry.
  w.api.exec("INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, size_bytes, data) VALUES "
             "('d1', 'acme', 1, 'a/b\\c.pdf', 'x', 1, X'01'), ('d2', 'acme', 1, 'a/b\\c.pdf', 'x', 2, X'0203')");
  entries = unzip(w.get("/api/v1/exports/accountant?company_id=acme&year=2024").body);
  // In this file a semicolon in the description becomes a comma and a double quote becomes two
  // apostrophes, unlike the relations export, which keeps both characters and doubles the quotes.
  EXPECT_EQ(entries["proefbalans-2024.csv"],
            "Rekening;Omschrijving;Type;Debet;Credit;Saldo\n"
            "1000;\"Huur, ''kantoor''\";W&V;10,00;0,00;10,00\n"
            "2000;\"Bank\";Balans;0,00;10,00;-10,00\n"
            "TOTAAL;;;10,00;10,00;0,00\n");
  EXPECT_NE(entries["xaf-2024.xml"].find("<jrnID>M</jrnID>"), std::string::npos);
  // The entry is named after the transaction id and the file name, with each slash or backslash
  // turned into an underscore.
  EXPECT_EQ(entries["documents/1__a_b_c.pdf"], "\x01");
  // The first name is already taken, so the second document's own id is put in between and neither
  // file replaces the other.
  EXPECT_EQ(entries["documents/1__d2_a_b_c.pdf"], "\x02\x03");
  // Leaves just the audit file, the trial balance and the README.
  EXPECT_EQ(unzip(w.get("/api/v1/exports/accountant?company_id=acme&year=2024&include_attachments=false").body).size(), 3u);
  EXPECT_EQ(w.get("/api/v1/exports/accountant?company_id=acme").status, 400);
}

TEST(AccountantPackage, ByMailNeedsARecipientAndSendsTheZip) {
  ExportsWorld w;
  FakeSmtpServer smtp;
  // The mail server is configured under "default" while the requests are for acme, so sending also
  // depends on acme falling back to these settings.
  w.api.set_setting("default", "smtp_host", "127.0.0.1");
  w.api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  w.api.set_setting("default", "smtp_tls", "none");
  const auto h = w.api.session_headers(w.admin);
  auto r = w.api.client().post_json("/api/v1/exports/accountant/email", {{"company_id", "acme"}, {"year", 2024}}, h);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.accountant_email_missing");
  // The missing recipient has to be noticed before the mail server is contacted at all.
  EXPECT_EQ(smtp.connections(), 0);

  w.api.set_setting("acme", "accountant_email", "boekhouder@example.test");
  r = w.api.client().post_json("/api/v1/exports/accountant/email", {{"company_id", "acme"}, {"year", 2024}}, h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["to"], "boekhouder@example.test");
  EXPECT_EQ(r.json()["filename"], "accountant-bundle-acme-2024.zip");
  const auto messages = smtp.messages();
  // Stops the test before messages[0] is read from an empty list, and shows that the refused
  // request left no mail behind.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"boekhouder@example.test"});
  EXPECT_NE(messages[0].data.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(messages[0].data.find("Content-Type: application/zip; name=\"accountant-bundle-acme-2024.zip\""),
            std::string::npos);
  EXPECT_EQ(messages[0].subject(), "Administratie 2024 \u2014 acme");
  // The standard text lists every file of the package, the audit file first.
  EXPECT_EQ(text_part(messages[0].data),
            "Beste,\n\nIn de bijlage vindt u de administratie over 2024 van acme.\n\nInhoud (ZIP):\n"
            "- xaf-2024.xml (XAF 3.2 auditfile \u2014 primaire bron)\n- proefbalans-2024.csv (Excel)\n"
            "- README.txt (metadata)\n\nMet vriendelijke groet,\nMorvinta (automatische verzending)\n");
  w.api.drain();
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'accountant_email' AND details = "
                        "'to=boekhouder@example.test year=2024'"),
            1);
}

TEST(FullExport, HoldsTheCompanyTablesWithoutSecretsAndIsLimited) {
  ExportsWorld w;
  w.booking(1, 2024, "5.00");
  w.api.set_setting("default", "smtp_password", "geheim");
  // This document has no transaction; its entry in the full export is named after its own id
  // instead, with the slash again replaced.
  w.api.exec("INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) VALUES ('d1', 'acme', 'x/y.pdf', 'x', 2, "
             "X'0102')");
  w.api.exec("INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data, storage_path) VALUES ('d2', 'acme', "
             "'p.txt', 'x', 0, X'', '/etc/passwd')");
  auto r = w.get("/api/v1/exports/full?company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  auto entries = unzip(r.body);
  EXPECT_EQ(entries.count("company.json"), 1u);
  EXPECT_EQ(entries.count("budgets.json"), 1u);
  // A table without rows for the company still gets its file, holding an empty array.
  EXPECT_EQ(entries["bank_profiles.json"], "[]");
  EXPECT_EQ(entries["documents/d1__x_y.pdf"], "\x01\x02");
  EXPECT_EQ(entries.count("documents/d2__p.txt"), 0u);  // outside the documents folder
  const auto lines = Json::parse(entries["transaction_lines.json"]);
  ASSERT_EQ(lines.size(), 2u);
  // The lines' copy of their booking's date is the schema's own: the date
  // comes once, with the booking.
  EXPECT_TRUE(lines[0].contains("effective_date"));
  EXPECT_FALSE(lines[0].contains("booking_date"));
  const auto docs = Json::parse(entries["documents.json"]);
  // The bytes travel as files under documents/, so the JSON rows carry only the other columns.
  EXPECT_FALSE(docs[0].contains("data"));
  const auto manifest = Json::parse(entries["manifest.json"]);
  // The two rows are the debit and the credit line of the single booking.
  EXPECT_EQ(manifest["row_counts"]["transaction_lines"], 2);
  // Only the two bytes of d1 count; d2 is not in the archive and adds nothing.
  EXPECT_EQ(manifest["attachments_total_bytes"], 2);

  // Without company_id the export includes the settings; the password's row may appear there, but
  // with an empty value.
  entries = unzip(w.get("/api/v1/exports/full").body);
  for (const auto& s : Json::parse(entries["settings.json"])) {
    if (s["key"] == "smtp_password") EXPECT_EQ(s["value"], "");
  }
  // The limit counts per caller (per session).
  const auto h = w.api.session_headers(w.admin);
  // One set of headers serves all these calls, so they count against the same session: twenty pass
  // and the next one is refused. The exports requested through get above asked for headers of
  // their own.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(w.api.client().get("/api/v1/exports/full?company_id=acme", h).status, 200);
  const auto limited = w.api.client().get("/api/v1/exports/full?company_id=acme", h);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["error"], "error.export.rate_limited");
}

}  // namespace
