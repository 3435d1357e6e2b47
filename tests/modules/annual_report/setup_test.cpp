// Starting an annual report: the template per legal form, the sections
// administration, the explanatory texts, and the guards every route shares.
#include <gtest/gtest.h>

#include "support/parallel.hpp"
#include "world.hpp"

namespace morvinta::annual_report_test {
namespace {

// The first half runs on "acme" one request at a time, the second on "beta" in parallel, so "beta"
// must still be without sections when the threads start.
TEST(AnnualReportTemplate, AppliesOnceAndParallelAppliesWriteOneSet) {
  World w;
  // A text that exists before the template is applied does not block it; the "x" is gone
  // afterwards and the reply still counts 7 texts.
  w.api.exec("INSERT INTO annual_report_texts (company_id, key, value) VALUES ('acme', 'off_balance_obligations', 'x')");
  const auto first = w.call("POST", url("/apply-template?legal_form=vof&company_id=acme"));
  EXPECT_EQ(first.body, R"({"status":"applied","legal_form":"vof","sections_created":23,"texts_created":7})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'acme'"), 23);
  EXPECT_EQ(w.text("SELECT value FROM annual_report_texts WHERE company_id = 'acme' AND key = 'off_balance_obligations'"),
            "");
  // The four columns are glued together: calculated 1, show_detail 0, the formula, then sort_order
  // 10. The leading "10" is therefore two flags and not a number.
  EXPECT_EQ(w.text("SELECT calculated || show_detail || calculated_formula || sort_order FROM annual_report_sections "
                   "WHERE company_id = 'acme' AND label = 'Bruto-marge'"),
            "10pl_revenue - pl_cost_of_sales10");
  // Ordering by id shows that the eight expense sections were inserted in their display order, in
  // steps of 10.
  EXPECT_EQ(w.text("SELECT group_concat(sort_order) FROM (SELECT sort_order FROM annual_report_sections WHERE "
                   "company_id = 'acme' AND parent = 'pl_expenses' ORDER BY id)"),
            "10,20,30,40,50,60,70,80");

  // Another legal form is refused just the same, since the company already has its template. The
  // texts must still be those of the vof, which the next check reads back.
  const auto again = w.call("POST", url("/apply-template?legal_form=bv&company_id=acme"));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(w.ok(w.get(url("/texts?company_id=acme")))["legal_form"], "Vennootschap onder firma");

  // Legal forms are compared exactly, so capitals are refused. This goes to "beta" on purpose: had
  // it written anything, the parallel run below could not count one success and 23 sections.
  const auto bad = w.call("POST", url("/apply-template?legal_form=BV&company_id=beta"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(error_text(bad),
            "Invalid legal_form 'BV' (must be one of: eenmanszaak, vof, maatschap, cv, bv, nv, stichting, vereniging, "
            "cooperatie)");

  // Eight simultaneous applies must leave one winner. A check for existing sections that is not
  // atomic with the inserts could let two requests through and write 46 rows.
  const auto results = harness::in_parallel(8, [&](std::size_t) {
    return w.http.request("POST", url("/apply-template?legal_form=bv&company_id=beta"), {},
                          w.api.session_headers(w.admin));
  });
  EXPECT_EQ(harness::count_status(results, 200), 1u);
  EXPECT_EQ(harness::count_status(results, 409), 7u);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'beta'"), 23);
}

TEST(AnnualReportTemplate, TextDefaultsPerLegalForm) {
  World w;
  const auto stichting = w.ok(w.get(url("/text-defaults?legal_form=stichting&company_id=beta")));
  EXPECT_EQ(stichting["legal_form"], "Stichting");
  // Json is an ordered type, so the first key shows the order in which the server wrote the reply.
  EXPECT_EQ(stichting.begin().key(), "legal_form");
  EXPECT_EQ(stichting.size(), 7u);
  // rfind with position 0 can match at the start alone, which makes this a prefix test. The
  // opening words differ per legal form: a stichting has a "bestuur", a cooperatie a "directie".
  EXPECT_EQ(stichting["continuity_statement"].get<std::string>().rfind("Het bestuur verklaart dat de continuïteit van "
                                                                        "de stichting", 0),
            0u);
  const auto coop = w.ok(w.get(url("/text-defaults?legal_form=cooperatie")));
  EXPECT_EQ(coop["continuity_statement"].get<std::string>().rfind("De directie verklaart", 0), 0u);
  EXPECT_EQ(w.get(url("/text-defaults")).status, 400);
  const auto unknown = w.get(url("/text-defaults?legal_form=ltd"));
  EXPECT_EQ(unknown.status, 400);
  // This route names the bad value without the list of valid forms that apply-template adds.
  EXPECT_EQ(error_text(unknown), "Invalid legal_form 'ltd'");
}

// The steps build on one another: the section added first is listed, must survive the refused
// requests, is then moved to sort order 5 and finally sorts behind the second one.
TEST(AnnualReportSections, AdministrationAndItsChecks) {
  World w;
  const auto added = w.ok(w.send("POST", url("/sections"), Json{{"company_id", "acme"}, {"parent", "pl_expenses"},
                                                                {"label", " Huur "}}));
  const std::int64_t id = added["id"];
  const auto listed = w.ok(w.get(url("/sections?company_id=acme")));
  ASSERT_EQ(listed.size(), 1u);
  // Comparing the dumped text checks the key order as well as the values. The label keeps its
  // outer spaces, and the fields left out of the request come back with their defaults.
  EXPECT_EQ(listed[0].dump(), Json({{"id", id},
                                    {"company_id", "acme"},
                                    {"parent", "pl_expenses"},
                                    {"sort_order", 0},
                                    {"label", " Huur "},
                                    {"show_detail", true},
                                    {"calculated", false},
                                    {"calculated_formula", nullptr}})
                                  .dump());

  struct Case {
    const char* name;
    std::string method, path;
    Json body;
    int status;
    // Left empty when the status alone is checked.
    std::string error;
  };
  // A blank label is reported differently by the two routes: adding answers with a message key,
  // updating with plain text. Both expectations are deliberate and must not be merged.
  const Case cases[] = {
      {"parent in capitals", "POST", "/sections", Json{{"company_id", "acme"}, {"parent", "PL_EXPENSES"}, {"label", "x"}},
       400,
       "Invalid parent 'PL_EXPENSES' (must be one of: balance_assets, balance_liabilities, pl_revenue, "
       "pl_cost_of_sales, pl_expenses, pl_financial, pl_tax)"},
      {"blank label on add", "POST", "/sections", Json{{"company_id", "acme"}, {"parent", "pl_tax"}, {"label", "  "}},
       400, "error.annual_report.label_required"},
      {"blank label on update", "PUT", "/sections/update", Json{{"company_id", "acme"}, {"id", id}, {"label", " "}},
       400, "label is required"},
      {"update in another company", "PUT", "/sections/update", Json{{"company_id", "beta"}, {"id", id}}, 404,
       "AnnualReportSection '" + std::to_string(id) + "' not found"},
      {"read-only user", "POST", "/sections", Json{{"company_id", "acme"}, {"parent", "pl_tax"}, {"label", "x"}},
       403, ""},
  };
  for (const auto& c : cases) {
    // The case name selects the user, so renaming "read-only user" would send that request as the
    // administrator. For the other cases the empty string makes send() fall back to the
    // administrator.
    const auto r = w.send(c.method, url(c.path), c.body, std::string(c.name) == "read-only user" ? w.reader : "");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (!c.error.empty()) EXPECT_EQ(error_text(r), c.error) << c.name;
  }
  // The refused adds have left no row behind; the one counted is the section made at the start.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM annual_report_sections"), 1);

  // A null formula is accepted, and the label may be left out here although a blank one is
  // refused.
  const auto updated = w.ok(w.send("PUT", url("/sections/update"),
                                   Json{{"company_id", "acme"}, {"id", id}, {"calculated_formula", nullptr},
                                        {"sort_order", 5}}));
  EXPECT_EQ(updated.dump(), Json({{"status", "updated"}, {"id", id}}).dump());
  const std::int64_t second = w.section("acme", "pl_expenses", "Kantoor");
  // An unknown section refuses the whole order.
  const std::string second_order =
      "SELECT sort_order FROM annual_report_sections WHERE id = " + std::to_string(second);
  // The value is read beforehand, so the comparison does not depend on which sort order a new
  // section gets.
  const auto order_before = w.count(second_order);
  // The valid item comes first on purpose: if items were saved one by one without a rollback,
  // `second` would already have moved to 1 when 999999 is found to be unknown.
  EXPECT_EQ(w.send("POST", url("/sections/reorder"),
                   Json{{"company_id", "acme"}, {"items", Json::array({Json{{"id", second}, {"sort_order", 1}},
                                                                       Json{{"id", 999999}, {"sort_order", 2}}})}})
                .status,
            404);
  EXPECT_EQ(w.count(second_order), order_before);
  EXPECT_EQ(w.ok(w.send("POST", url("/sections/reorder"),
                        Json{{"company_id", "acme"}, {"items", Json::array({Json{{"id", second}, {"sort_order", 1}}})}}))
                .dump(),
            R"({"status":"reordered","count":1})");
  // `second` now has sort order 1 and the first section 5, so `second` must lead although its id
  // is newer.
  const auto order = w.ok(w.get(url("/sections?company_id=acme&parent=pl_expenses")));
  EXPECT_EQ(order[0]["id"], second);
  EXPECT_EQ(order[1]["sort_order"], 5);
  // The reader sees the list but changes nothing.
  EXPECT_EQ(w.get(url("/sections?company_id=acme"), w.reader).status, 200);
  EXPECT_EQ(w.call("DELETE", url("/sections/delete?company_id=acme&id=" + std::to_string(second)), w.reader).status,
            403);
  EXPECT_EQ(w.ok(w.call("DELETE", url("/sections/delete?company_id=acme&id=" + std::to_string(second)))).dump(),
            Json({{"status", "deleted"}, {"id", second}}).dump());
  // Deleting again reports 404, so a repeated delete is not silently accepted.
  EXPECT_EQ(w.call("DELETE", url("/sections/delete?company_id=acme&id=" + std::to_string(second))).status, 404);
}

// The second "business_activity" replaces the first. Byte order puts the space (0x20) before "Z"
// (0x5A) and "Z" before "b" (0x62), where an order that ignores case would put "Zeta" last. Keys
// are stored with their spaces, but one made of spaces alone is refused.
TEST(AnnualReportTexts, SavedPerKeyAndListedInByteOrder) {
  World w;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"business_activity", "eerst"}, {"business_activity", "daarna"}, {"Zeta", ""}, {" spaced ", "s"}}) {
    const auto r = w.ok(w.send("POST", url("/texts"), Json{{"company_id", "acme"}, {"key", key}, {"value", value}}));
    EXPECT_EQ(r.dump(), Json({{"status", "saved"}, {"key", key}}).dump());
  }
  EXPECT_EQ(w.ok(w.get(url("/texts?company_id=acme"))).dump(),
            R"({" spaced ":"s","Zeta":"","business_activity":"daarna"})");
  EXPECT_EQ(error_text(w.send("POST", url("/texts"), Json{{"company_id", "acme"}, {"key", "  "}, {"value", "v"}})),
            "key is required");
  // The query names a company the keeper belongs to and the body names another. The 403 shows that
  // the company in the body is checked too.
  EXPECT_EQ(w.send("POST", url("/texts?company_id=acme"), Json{{"company_id", "beta"}, {"key", "k"}, {"value", "v"}},
                   w.keeper)
                .status,
            403);
  EXPECT_EQ(w.send("PUT", url("/texts"), Json::object()).status, 405);
  // Without a company the administrator gets an empty object and no error.
  EXPECT_EQ(w.ok(w.get(url("/texts"))).dump(), "{}");
  EXPECT_EQ(w.send("POST", url("/texts"), Json{{"company_id", "nowhere"}, {"key", "k"}, {"value", "v"}}).status, 400);
}

TEST(AnnualReportRoutes, FrameOfEveryRoute) {
  World w;
  // Two company parameters are refused even for the administrator, so the request cannot be judged
  // on one company and carried out on another.
  EXPECT_EQ(w.get(url("/texts?company_id=acme&company_id=beta")).status, 403);
  EXPECT_NE(w.get(url("/texts/")).body, "{}");
  EXPECT_EQ(w.get(url("/sections/accounts?company_id=acme")).status, 400);
  const auto missing = w.get(url("/sections/accounts?company_id=acme"));
  // The reply is plain text and not a JSON error object, hence the comparison with the whole body.
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `section_id`");
  // Reading needs "report.view" in the company, writing "ledger.manage".
  const std::string client = w.api.add_user("client", {{"acme", "Klant"}}, {"acme"});
  // error_text() returns the body when there is no "error" field, so "[]" here means that the
  // reader got an empty list.
  EXPECT_EQ(error_text(w.get(url("/stakeholders?company_id=acme"), w.reader)), "[]");
  EXPECT_EQ(error_text(w.send("POST", url("/texts?company_id=acme"), Json{{"company_id", "acme"}, {"key", "k"},
                                                                          {"value", "v"}}, client)),
            "error.permission_denied");
}

}  // namespace
}  // namespace morvinta::annual_report_test
