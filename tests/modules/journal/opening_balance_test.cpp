// The opening-balance proposal from an uploaded bridge sheet, through a real
// server: the answer, the configuration part, and the refusals of broken,
// oversized and bomb-like uploads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "formats/xlsx_fixture.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using fixture::C;
using PlainJson = nlohmann::json;

namespace {

constexpr const char* kPath = "/api/v1/journals/parse-saldibalans";
// Must not occur inside the content of a part, because `form` does not look for it there. In the
// body it is preceded by two more dashes.
constexpr const char* kBoundary = "----MorvintaTestBoundary7MA4YWxk";

// One part of a multipart form. An empty `filename` or `content_type` means that the attribute or
// header is left out, not sent empty.
struct FormPart {
  std::string name;
  std::string content;
  std::string filename;
  std::string content_type;
};

// Writes each part as delimiter, headers, blank line and content, with CRLF line ends. The CRLF
// after the content belongs to the next delimiter, so the bytes of a workbook arrive unchanged.
// The last delimiter ends in two dashes, which marks the end of the form.
std::string form(const std::vector<FormPart>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// Name and type stay those of a workbook even when a test passes "garbage", so such a test varies
// nothing but the bytes.
FormPart file(std::string bytes) {
  return {"file", std::move(bytes), "brugstaat.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
}
FormPart config(std::string json) { return {"config", std::move(json), "", ""}; }

std::string sample_workbook() { return fixture::make_workbook({{"Brugstaat", fixture::sample_bridge_rows()}}); }

// A server with one user who administers "default" and one whose group and company are "acme". The
// uploads name no company, which is why the second user can serve to show a refusal.
struct OpeningBalanceWorld {
  ApiHarness api;
  std::string admin, member;
  OpeningBalanceWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    member = api.add_user("member", {{"acme", "Boekhouder"}}, {"acme"});
  }
  // An empty user stands for the administrator. The content type names the same boundary that
  // `form` writes; the two have to agree for the parts to be found.
  HttpResult upload(const std::vector<FormPart>& parts, std::string user = "") {
    return upload_raw(form(parts), std::string("multipart/form-data; boundary=") + kBoundary, std::move(user));
  }
  // Takes body and content type apart, so a test can send a pair that does not fit together or a
  // body that is cut short. Each call adds a session for the user first.
  HttpResult upload_raw(const std::string& body, const std::string& content_type, std::string user = "") {
    HeaderList headers{{"x-session-id", api.add_session(user.empty() ? admin : user)},
                       {"content-type", content_type}};
    return api.client().request("POST", kPath, body, headers);
  }
};

// A null pointer becomes a JSON null and not a missing key, as the reply lists both sides of a
// line and the comparison is exact.
PlainJson opening_line(const std::string& account, const char* debit, const char* credit, const std::string& description) {
  return PlainJson{{"account_id", account},
              {"debit", debit ? PlainJson(debit) : PlainJson(nullptr)},
              {"credit", credit ? PlainJson(credit) : PlainJson(nullptr)},
              {"description", description}};
}

}  // namespace

// The figures can be followed by hand. The begin corrections are 100.00 and -40.00, so debit
// exceeds credit by 60.00 and a closing line credits 99997 with it, with a warning. The accruals
// are 25.00 and -25.00, which cancel out, so that entry has neither closing line nor warning.
TEST(OpeningBalance, ProposalFromTheSampleSheet) {
  OpeningBalanceWorld w;
  const auto r = w.upload({file(sample_workbook())});
  ASSERT_EQ(r.status, 200) << r.body;
  const PlainJson expected = PlainJson::parse(R"J({
    "status": "ok",
    "fiscal_year": 2023,
    "columns": {"account_col": 0, "interne_col": 1, "correctie_begin_col": 2, "vjp_col": 3,
                "jaarrekening_col": 4, "header_row": 2},
    "rows": [
      {"source_row": 5, "account_id": "1000", "description": "Kas", "interne": "1500.00",
       "correctie_begin": "100.00", "vjp": null, "jaarrekening": "1600.00"},
      {"source_row": 6, "account_id": "1100", "description": "Bank", "interne": "2000.50",
       "correctie_begin": "-40.00", "vjp": "25.00", "jaarrekening": "1960.50"},
      {"source_row": 8, "account_id": "1600", "description": "Crediteuren", "interne": "-300.00",
       "correctie_begin": null, "vjp": "-25.00", "jaarrekening": "-325.00"}
    ],
    "proposal": {
      "entries": [
        {"journal_id": "MEMO", "date": "2023-01-01", "description": "Correctie beginbalans 2023", "lines": [
          {"account_id": "1000", "debit": "100.00", "credit": null, "description": "Correctie beginbalans 2023 (Kas)"},
          {"account_id": "1100", "debit": null, "credit": "40.00", "description": "Correctie beginbalans 2023 (Bank)"},
          {"account_id": "99997", "debit": null, "credit": "60.00", "description": "Correctie beginbalans 2023 (sluitpost)"}
        ]},
        {"journal_id": "MEMO", "date": "2023-12-31", "description": "VJP's 2023", "lines": [
          {"account_id": "1100", "debit": "25.00", "credit": null, "description": "VJP's 2023 (Bank)"},
          {"account_id": "1600", "debit": null, "credit": "25.00", "description": "VJP's 2023 (Crediteuren)"}
        ]}
      ],
      "warnings": ["Kolom 'correctie beginbalans' had een delta van 60.00; automatisch sluitpost toegevoegd op 99997."]
    },
    "warnings": [],
    "config": {"fiscal_year": 2023, "tegen_rek_correctie": "99997", "tegen_rek_vjp": "99998",
               "date_correctie": "2023-01-01", "date_vjp": "2023-12-31", "include_correctie": true, "include_vjp": true}
  })J");
  // `PlainJson` sorts its keys, so this comparison cannot notice a changed order. That is why the
  // raw text of the body is checked as well.
  EXPECT_EQ(r.json(), expected);
  // Keys in the documented order.
  EXPECT_EQ(r.body.rfind("{\"status\":\"ok\",\"fiscal_year\":2023,\"columns\":{\"account_col\":0,", 0), 0u) << r.body;
  EXPECT_NE(r.body.find("\"proposal\":{\"entries\":[{\"journal_id\":\"MEMO\",\"date\":\"2023-01-01\",\"description\""),
            std::string::npos);
}

TEST(OpeningBalance, TheConfigurationPart) {
  OpeningBalanceWorld w;
  const std::string book = sample_workbook();
  // Blank config parts count as none.
  EXPECT_EQ(w.upload({file(book), config(" \r\n\t ")}).json(), w.upload({file(book)}).json());

  // The sheet says 2023 and the configuration 2024, to show which one each part of the reply
  // follows. The blank date and the blank account test the fallback, and "sheet" is a key that has
  // to be passed over.
  auto r = w.upload({file(book), config(R"({"fiscal_year": 2024, "include_vjp": false, "journal_id": "OPEN",
                                            "date_correctie": "", "tegen_rek_correctie": "   ", "sheet": "x"})")});
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["fiscal_year"], 2023);  // the sheet's own year stays
  ASSERT_EQ(j["proposal"]["entries"].size(), 1u);
  const auto& entry = j["proposal"]["entries"][0];
  EXPECT_EQ(entry["journal_id"], "OPEN");
  EXPECT_EQ(entry["date"], "2024-01-01");
  EXPECT_EQ(entry["description"], "Correctie beginbalans 2024");
  // The third line is the closing line, after those of 1000 and 1100. It is booked on 99997
  // although the account was sent as blanks.
  EXPECT_EQ(entry["lines"][2], opening_line("99997", nullptr, "60.00", "Correctie beginbalans 2024 (sluitpost)"));
  // The configuration comes back as sent, blanks included, while the entry above uses the default
  // values. The date left out altogether is filled in from the year 2024.
  EXPECT_EQ(j["config"], PlainJson::parse(R"({"fiscal_year": 2024, "tegen_rek_correctie": "   ", "tegen_rek_vjp": "99998",
      "date_correctie": "", "date_vjp": "2024-12-31", "include_correctie": true, "include_vjp": false})"));

  // The counter account already among the lines: no closing line, a warning, the entry still proposed.
  j = w.upload({file(book), config(R"({"fiscal_year": 2023, "tegen_rek_correctie": "1100", "include_vjp": false})")})
          .json();
  ASSERT_EQ(j["proposal"]["entries"].size(), 1u);
  // Just the lines of 1000 and 1100: 100.00 debit against 40.00 credit leaves the 60.00 that the
  // warning names.
  EXPECT_EQ(j["proposal"]["entries"][0]["lines"].size(), 2u);
  EXPECT_EQ(j["proposal"]["warnings"],
            PlainJson::array({"Kolom 'correctie beginbalans' is niet in balans (delta: 60.00) ondanks dat sluitrekening 1100 "
                         "al voorkomt — controleer de bron."}));

  // An override picks another detected column; one without a kind gives no entry.
  j = w.upload({file(book), config(R"({"fiscal_year": 2023, "correctie_col_override": 4, "vjp_col_override": 9})")})
          .json();
  // Column 9 is not among the detected columns, so the accruals entry falls away, although
  // `include_vjp` is on by default.
  ASSERT_EQ(j["proposal"]["entries"].size(), 1u);
  const auto& jaar = j["proposal"]["entries"][0];
  EXPECT_EQ(jaar["description"], "Correctie beginbalans 2023");
  EXPECT_EQ(jaar["lines"][0], opening_line("1000", "1600.00", nullptr, "Correctie beginbalans 2023 (Kas)"));
  EXPECT_EQ(jaar["lines"][2], opening_line("1600", nullptr, "325.00", "Correctie beginbalans 2023 (Crediteuren)"));
  // Column 4 holds the annual account figures: 1600.00 + 1960.50 - 325.00 = 3235.50 too much
  // debit, which the closing line credits.
  EXPECT_EQ(jaar["lines"][3], opening_line("99997", nullptr, "3235.50", "Correctie beginbalans 2023 (sluitpost)"));

  // The array form: only the year is needed.
  j = w.upload({file(book), config("[2021]")}).json();
  // The year is the first element of the array. The elements left out take their defaults, so both
  // entries are proposed and the dates follow 2021.
  EXPECT_EQ(j["config"]["fiscal_year"], 2021);
  EXPECT_EQ(j["config"]["date_vjp"], "2021-12-31");
  EXPECT_EQ(j["proposal"]["entries"].size(), 2u);

  // A config in another charset.
  j = w.upload({file(book), {"config", "{\"fiscal_year\": 2022, \"journal_id\": \"M\xC9MO\"}", "",
                             "application/json; charset=ISO-8859-1"}})
          .json();
  // Byte C9 is É in ISO-8859-1 and becomes C3 89 in UTF-8. Read as UTF-8 without conversion, C9
  // followed by "M" would not be valid text.
  EXPECT_EQ(j["proposal"]["entries"][0]["journal_id"], "M\xC3\x89MO");
}

// A configuration that cannot be read is still answered with status 200; the failure stands in the
// `status` and `error` of the body.
TEST(OpeningBalance, ConfigParseErrors) {
  OpeningBalanceWorld w;
  const std::string book = sample_workbook();
  struct Case {
    std::string config;
    std::string fragment;
  };
  // Null differs from leaving a key out: without `include_vjp` the default applies, with null the
  // configuration is refused. The last case has an empty fragment, which is found in any text, so
  // there the prefix alone is tested.
  const std::vector<Case> cases{
      {"{}", "missing field `fiscal_year`"},
      {"[]", "struct ProposalConfig with 10 elements"},
      {R"({"fiscal_year": "2024"})", "invalid type"},
      {R"({"fiscal_year": 2024, "include_vjp": null})", "include_vjp"},
      {R"({"fiscal_year": 2024, "fiscal_year": 2025})", "duplicate field `fiscal_year`"},
      {R"({"fiscal_year": 2024, "vjp_col_override": -1})", "vjp_col_override"},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    const auto r = w.upload({file(book), config(c.config)});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = r.json();
    EXPECT_EQ(j["status"], "parse_error") << c.config;
    const std::string error = j["error"];
    EXPECT_EQ(error.rfind("invalid config json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
  // A deeply nested value under a key the record ignores is passed over without recursion.
  const auto deep = w.upload({file(book), config(R"({"fiscal_year": 2024, "skip": )" + std::string(100000, '[') +
                                                 std::string(100000, ']') + "}")});
  // The brackets take about 200 KB, well below the upload limit, so it is the depth that is
  // tested. A reader that called itself for each level would need 100000 nested calls.
  EXPECT_EQ(deep.json()["status"], "ok");
  // The workbook is read first: both broken gives the workbook's error.
  const auto both = w.upload({file("no zip"), config("{}")}).json();
  // An empty object alone gives "invalid config json", as the first case above shows, so the
  // workbook's message here proves the order.
  EXPECT_EQ(both["status"], "parse_error");
  EXPECT_EQ(std::string(both["error"]).rfind("kan xlsx niet openen: ", 0), 0u);
}

TEST(OpeningBalance, SheetsWithoutYearOrColumns) {
  OpeningBalanceWorld w;
  auto rows = fixture::sample_bridge_rows();
  // The title row is where the sample carries its year; the headings and figures below it stay, so
  // the columns are still found.
  rows[0] = {C::s("Brugstaat")};
  const auto j = w.upload({file(fixture::make_workbook({{"Blad1", rows}}))}).json();
  EXPECT_EQ(j["status"], "ok");
  EXPECT_TRUE(j["fiscal_year"].is_null());
  // Without a year in the sheet the configuration falls back to the year before the current local
  // date, while the `fiscal_year` of the sheet itself stays null.
  const int last_year = core::local_date(core::now()).year() - 1;
  EXPECT_EQ(j["config"]["fiscal_year"], last_year);
  EXPECT_EQ(j["proposal"]["entries"][0]["description"], "Correctie beginbalans " + std::to_string(last_year));

  // A vjp column with nothing in it: no accruals entry and no warning about it.
  auto empty_vjp = fixture::sample_bridge_rows();
  for (auto& row : empty_vjp) {
    // Only numbers are blanked: the heading is text and has to stay, or the column would not be
    // detected at all. The size check comes first because rows may be shorter than four cells.
    if (row.size() > 3 && row[3].kind == C::Kind::Number) row[3] = C::blank();
  }
  const auto k = w.upload({file(fixture::make_workbook({{"Blad1", empty_vjp}}))}).json();
  EXPECT_EQ(k["proposal"]["entries"].size(), 1u);
  // The one warning left is that of the begin corrections, which still need their closing line of
  // 60.00.
  EXPECT_EQ(k["proposal"]["warnings"].size(), 1u);

  const auto none = w.upload({file(fixture::make_workbook({{"Blad1", {{C::s("Omzet")}, {C::n(5)}}}}))}).json();
  EXPECT_EQ(none, PlainJson::parse(R"({"status": "parse_error",
      "error": "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?"})"));
}

TEST(OpeningBalance, UploadParts) {
  OpeningBalanceWorld w;
  // Of two file parts the last one counts; parts with other names are passed over.
  auto r = w.upload({file("garbage"), {"other", "x", "", ""}, file(sample_workbook())});
  EXPECT_EQ(r.json()["status"], "ok") << r.body;
  r = w.upload({file(sample_workbook()), file("garbage")});
  EXPECT_EQ(r.json()["status"], "parse_error");

  r = w.upload({config(R"({"fiscal_year": 2024})")});
  EXPECT_EQ(r.status, 400);
  // A missing file is a fault of the request and gets 400, while a file that is there but
  // unreadable gets a `parse_error`.
  EXPECT_EQ(r.json()["error_key"], "error.no_file_uploaded");

  r = w.upload_raw("{}", "application/json");
  EXPECT_EQ(r.status, 400);
  // This refusal is plain text and not JSON, so the body is compared as it stands.
  EXPECT_EQ(r.body, "Invalid `boundary` for `multipart/form-data` request");

  // The part opens as it should, but the body stops after "abc" without a closing delimiter. The
  // next request has no delimiter at all and gets another message.
  r = w.upload_raw("--x\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc", "multipart/form-data; boundary=x");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "read file: the body ends inside a part: its closing boundary is missing");
  r = w.upload_raw("garbage", "multipart/form-data; boundary=x");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "multipart: no boundary found in the body");

  // A user who may not act on "default" is refused before the upload is read.
  EXPECT_EQ(w.upload({file(sample_workbook())}, w.member).status, 403);
}

TEST(OpeningBalance, OversizedAndBombUploads) {
  OpeningBalanceWorld w;
  // Past the 2 MiB multipart limit: refused while the file part is read.
  const std::string big(2 * 1024 * 1024 + 10, 'P');
  // The limit is 2 * 1024 * 1024 = 2097152 bytes, and the content alone passes it by 10, before
  // the form's own headers are counted.
  auto r = w.upload({file(big)});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "read file: the request body is larger than the upload limit of 2097152 bytes");

  // A small archive that would unpack to more than 128 MiB.
  auto entries = fixture::workbook_entries({{"Brugstaat", fixture::sample_bridge_rows()}});
  // 129 MiB is 135266304 bytes, just over the 134217728 that the error names. The sheet itself is
  // the ordinary sample, so the added entry is what causes the refusal.
  entries.push_back({"xl/media/image1.png", {}, 129ull * 1024 * 1024});
  const std::string bomb = fixture::make_zip(entries);
  // The archive has to fit within the upload limit. Otherwise it would be refused for its own size
  // and the unpacking limit would never be reached.
  ASSERT_LT(bomb.size(), 2u * 1024 * 1024);
  r = w.upload({file(bomb)});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), PlainJson::parse(R"({"status": "parse_error",
      "error": "kan xlsx niet openen: the archive would unpack to more than 134217728 bytes"})"));
}
