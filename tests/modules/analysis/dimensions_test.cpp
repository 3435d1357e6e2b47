// Analysis dimensions, their values and their tags on booking lines,
// through a real server.
#include <gtest/gtest.h>

#include "analysis_world_test.hpp"

using namespace morvinta::analysis_test;

namespace {

const std::string kA = "/api/v1/analysis";

// Creates a dimension and returns its id. It uses EXPECT_ because the ASSERT_ macros cannot be
// used in a function that returns a value. The company goes into the query; the body need not name
// one.
std::string create_dimension(World& w, const Json& body, const std::string& company = "acme") {
  const auto r = w.post(kA + "/dimensions?company_id=" + company, body);
  EXPECT_EQ(r.status, 200) << r.body;
  return body_of(r)["id"].get<std::string>();
}

// The code doubles as the name, which is why the tag tests expect "WEB" for both. The dimension
// has to belong to "acme", the fixed company here.
std::string create_value(World& w, const std::string& dimension, const std::string& code) {
  const auto r = w.post(kA + "/values?company_id=acme", {{"dimension_id", dimension}, {"code", code}, {"name", code}});
  EXPECT_EQ(r.status, 200) << r.body;
  return body_of(r)["id"].get<std::string>();
}

}  // namespace

TEST(AnalysisDimensions, CreateTrimsAndRefusesDuplicates) {
  World w;
  const auto id = create_dimension(w, {{"code", " CC "}, {"name", "  Kostenplaats "}});
  // An id is "dim_" followed by 32 characters, 36 in all.
  EXPECT_EQ(id.rfind("dim_", 0), 0u);
  EXPECT_EQ(id.size(), 36u);
  // Code and name are stored without their surrounding blanks. Left out of the body, the sort
  // order becomes 0 and the dimension is active.
  EXPECT_EQ(w.text("SELECT code || '|' || name || '|' || sort_order || '|' || active FROM analysis_dimensions"),
            "CC|Kostenplaats|0|1");

  // The first code was sent as " CC ", so this clash shows that codes are compared after trimming.
  // A different name does not help, but another company may use the same code.
  const auto again = w.post(kA + "/dimensions?company_id=acme", {{"code", "CC"}, {"name", "Ander"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(error_key(again), "error.already_exists");
  EXPECT_EQ(w.post(kA + "/dimensions?company_id=beta", {{"code", "CC"}, {"name", "Ander"}}).status, 200);

  // A name of nothing but blanks is empty after trimming, and the dimension is refused even though
  // its code is fine.
  const auto blank = w.post(kA + "/dimensions?company_id=acme", {{"code", "X"}, {"name", "   "}});
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(error_key(blank), "error.analysis.dimension.code_or_name_empty");
  // One "CC" for each company; neither the duplicate nor the blank name left a row.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM analysis_dimensions"), 2);

  // Listed by sort order, then code.
  create_dimension(w, {{"code", "A"}, {"name", "a"}, {"sort_order", 2}});
  create_dimension(w, {{"code", "Z"}, {"name", "z"}, {"sort_order", 1}});
  create_dimension(w, {{"code", "B"}, {"name", "b"}, {"sort_order", 1}, {"active", false}});
  const auto list = body_of(w.get(kA + "/dimensions?company_id=acme"));
  std::vector<std::string> codes;
  for (const auto& d : list["items"]) codes.push_back(d["code"].get<std::string>());
  EXPECT_EQ(codes, (std::vector<std::string>{"CC", "B", "Z", "A"}));
  EXPECT_EQ(list["items"][1]["active"], false);
  EXPECT_EQ(list["items"][0]["icon"], nullptr);
}

TEST(AnalysisDimensions, UpdateTellsAbsentNullAndValueApart) {
  World w;
  const auto id = create_dimension(w, {{"code", "P"}, {"name", "Project"}, {"icon", "x"}, {"description", "d"}});
  // An update and the full row expected after it.
  struct Case {
    Json body;
    std::string state;  // code|name|description|icon
  };
  // The cases build on each other, as they change the same row. A null clears the icon but leaves
  // the name as it was, since a dimension keeps a name. A key that is absent changes nothing. An
  // empty string is a value and is stored, so it is treated as neither absent nor null.
  const std::vector<Case> cases{
      {{{"id", id}, {"icon", nullptr}}, "P|Project|d|<null>"},
      {{{"id", id}, {"name", nullptr}}, "P|Project|d|<null>"},
      {{{"id", id}, {"description", "nieuw"}}, "P|Project|nieuw|<null>"},
      {{{"id", id}}, "P|Project|nieuw|<null>"},
      {{{"id", id}, {"code", ""}}, "|Project|nieuw|<null>"},
  };
  for (const auto& c : cases) {
    const auto r = w.post(kA + "/dimensions/update?company_id=acme", c.body);
    EXPECT_EQ(r.body, R"({"status":"updated"})") << c.body.dump();
    EXPECT_EQ(w.text("SELECT code || '|' || name || '|' || IFNULL(description, '<null>') || '|' || "
                     "IFNULL(icon, '<null>') FROM analysis_dimensions"),
              c.state)
        << c.body.dump();
  }
  // The timestamp is stored with its UTC offset written out.
  EXPECT_NE(w.text("SELECT updated_at FROM analysis_dimensions").find("+00:00"), std::string::npos);
  // An unknown dimension is not "updated".
  const auto unknown = w.post(kA + "/dimensions/update?company_id=acme", {{"id", "dim_unknown"}, {"code", "Q"}});
  EXPECT_EQ(unknown.status, 404) << unknown.body;
  // Still the empty code from the last case: the update with the unknown id did not touch the
  // existing row.
  EXPECT_EQ(w.text("SELECT code FROM analysis_dimensions"), "");
}

TEST(AnalysisValues, ListFilterArchiveAndDelete) {
  World w;
  w.add_account("acme", "4000", "Kosten");
  const auto cc = create_dimension(w, {{"code", "CC"}, {"name", "Kostenplaats"}});
  const auto pr = create_dimension(w, {{"code", "PR"}, {"name", "Project"}});
  const auto sales = create_value(w, cc, "SALES");
  const auto web = create_value(w, pr, "WEB");
  EXPECT_EQ(sales.rfind("av_", 0), 0u);
  // As with dimensions, 32 characters follow the prefix: 3 + 32 = 35.
  EXPECT_EQ(sales.size(), 35u);

  // A dimension that does not exist is a faulty reference in the body and gives 400, not the 404
  // of an unknown record being changed.
  const auto missing = w.post(kA + "/values?company_id=acme", {{"dimension_id", "dim_x"}, {"code", "A"}, {"name", "a"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(error_key(missing), "error.invalid_reference");

  // Lists the codes for a query that is added to the company, so an extra filter has to start with
  // "&".
  auto codes = [&](const std::string& query) {
    std::vector<std::string> out;
    const auto list = body_of(w.get(kA + "/values?company_id=acme" + query));
    for (const auto& v : list["items"]) out.push_back(v["code"].get<std::string>());
    return out;
  };
  EXPECT_EQ(codes(""), (std::vector<std::string>{"SALES", "WEB"}));
  EXPECT_EQ(codes("&dimension_id=" + pr), (std::vector<std::string>{"WEB"}));
  // An empty dimension_id counts as no filter, not as a dimension without values.
  EXPECT_EQ(codes("&dimension_id="), (std::vector<std::string>{"SALES", "WEB"}));
  // Archiving hides a value from the ordinary list but does not delete it; include_archived brings
  // it back.
  ASSERT_EQ(w.post(kA + "/values/update?company_id=acme", {{"id", web}, {"status", "archived"}}).status, 200);
  EXPECT_EQ(codes(""), (std::vector<std::string>{"SALES"}));
  EXPECT_EQ(codes("&include_archived=true"), (std::vector<std::string>{"SALES", "WEB"}));
  // The flag is strict: "1" is refused and not read as true.
  EXPECT_EQ(w.get(kA + "/values?company_id=acme&include_archived=1").status, 400);
  const auto bad_status = w.post(kA + "/values/update?company_id=acme", {{"id", web}, {"status", "gone"}});
  EXPECT_EQ(error_key(bad_status), "error.check_constraint");

  // A tagged value is in use; untagged it can go, once.
  const auto tx = w.book("acme", 2025, 1, {{"4000", "10", "Debit"}, {"4000", "10", "Credit"}});
  ASSERT_EQ(w.post(kA + "/lines/tag?company_id=acme",
                   {{"transaction_id", tx}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", sales}})
                .status,
            200);
  // A used value has its own error key. Deleting its dimension is refused as well, but with the
  // general key for references.
  const auto in_use = w.post(kA + "/values/delete?company_id=acme", {{"id", sales}});
  EXPECT_EQ(in_use.status, 400);
  EXPECT_EQ(error_key(in_use), "error.analysis.value.in_use");
  const auto dim_in_use = w.post(kA + "/dimensions/delete?company_id=acme", {{"id", cc}});
  EXPECT_EQ(error_key(dim_in_use), "error.invalid_reference");
  // Both values are still there, so the refused deletion of the dimension did not take its values
  // along halfway.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM analysis_values"), 2);
  // Untagging names the line and the dimension but no value, because a line has at most one value
  // for each dimension.
  ASSERT_EQ(w.post(kA + "/lines/untag?company_id=acme",
                   {{"transaction_id", tx}, {"line_nr", 1}, {"dimension_id", cc}})
                .body,
            R"({"status":"untagged"})");
  EXPECT_EQ(w.post(kA + "/values/delete?company_id=acme", {{"id", sales}}).body, R"({"status":"deleted"})");
  // Deleting again is reported as not found, with the kind of record in the parameters.
  const auto twice = w.post(kA + "/values/delete?company_id=acme", {{"id", sales}});
  EXPECT_EQ(twice.status, 404);
  EXPECT_EQ(body_of(twice)["error_params"]["entity"], "AnalysisValue");
  // A dimension without tags goes with its values.
  EXPECT_EQ(w.post(kA + "/dimensions/delete?company_id=acme", {{"id", pr}}).body, R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM analysis_values WHERE dimension_id = '" + pr + "'"), 0);
}

TEST(AnalysisWrites, NeedTheCompanyAndTheManageKey) {
  World w;
  // One write by one user, with the status expected for it.
  struct Case {
    std::string user;
    std::string path;
    Json body;
    int status;
  };
  // In the second case the query names "acme" but the body "beta", and the body counts too. The
  // robot is refused even for an empty list of tags, which the default user may send in the tag
  // tests below, so the refusal is about the user and not the content.
  const std::vector<Case> cases{
      {w.keeper, kA + "/dimensions?company_id=acme", {{"company_id", "acme"}, {"code", "K"}, {"name", "k"}}, 200},
      {w.keeper, kA + "/dimensions?company_id=acme", {{"company_id", "beta"}, {"code", "K"}, {"name", "k"}}, 403},
      {w.robot, kA + "/dimensions?company_id=acme", {{"code", "R"}, {"name", "r"}}, 400},
      {w.robot, kA + "/lines/tag-batch?company_id=acme", {{"tags", Json::array()}}, 400},
  };
  for (const auto& c : cases) {
    const auto r = w.send("POST", c.path, c.body, c.user);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
  }
  // Only the first case wrote something.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM analysis_dimensions"), 1);
  EXPECT_EQ(w.text("SELECT company_id FROM analysis_dimensions"), "acme");
}

TEST(AnalysisTags, OnlyRealLinesAndValuesOfTheDimension) {
  World w;
  w.add_account("acme", "4000", "Kosten");
  // The sort orders run against the order of creation: PR has to come before CC in the lists of
  // tags below.
  const auto cc = create_dimension(w, {{"code", "CC"}, {"name", "Kostenplaats"}, {"sort_order", 2}});
  const auto pr = create_dimension(w, {{"code", "PR"}, {"name", "Project"}, {"sort_order", 1}, {"icon", "P"}});
  const auto sales = create_value(w, cc, "SALES");
  const auto ops = create_value(w, cc, "OPS");
  const auto web = create_value(w, pr, "WEB");
  const auto t1 = w.book("acme", 2025, 1, {{"4000", "10", "Debit"}, {"4000", "10", "Credit"}});
  const auto t2 = w.book("acme", 2025, 1, {{"4000", "5", "Debit"}, {"4000", "5", "Credit"}});

  struct Case {
    const char* what;
    Json tag;
  };
  // Each case breaks a single reference and keeps the others valid. WEB does exist, but under PR,
  // so looking up the value alone would not be enough to refuse the third.
  const std::vector<Case> refused{
      {"unknown booking", {{"transaction_id", 999}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", sales}}},
      {"missing line", {{"transaction_id", t1}, {"line_nr", 3}, {"dimension_id", cc}, {"value_id", sales}}},
      {"value of another dimension", {{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", web}}},
      {"unknown value", {{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", "av_x"}}},
  };
  for (const auto& c : refused) {
    const auto r = w.post(kA + "/lines/tag?company_id=acme", c.tag);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(error_key(r), "error.invalid_reference") << c.what;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_line_analysis"), 0);

  // A batch whose second item names an unknown value leaves nothing.
  const Json bad_batch = {{"tags",
                           {{{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", sales}},
                            {{"transaction_id", t1}, {"line_nr", 2}, {"dimension_id", cc}, {"value_id", "av_nope"}},
                            {{"transaction_id", t2}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", ops}}}}};
  const auto refused_batch = w.post(kA + "/lines/tag-batch?company_id=acme", bad_batch);
  EXPECT_EQ(refused_batch.status, 400);
  EXPECT_EQ(error_key(refused_batch), "error.invalid_reference");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_line_analysis"), 0);

  // The first two items tag the same line for the same dimension, and the later one, OPS, replaces
  // SALES. The reply therefore counts 5 items while 4 rows remain.
  const Json batch = {{"tags",
                       {{{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", sales}},
                        {{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", ops}},
                        {{"transaction_id", t1}, {"line_nr", 1}, {"dimension_id", pr}, {"value_id", web}},
                        {{"transaction_id", t1}, {"line_nr", 2}, {"dimension_id", cc}, {"value_id", ops}},
                        {{"transaction_id", t2}, {"line_nr", 1}, {"dimension_id", cc}, {"value_id", ops}}}}};
  EXPECT_EQ(w.post(kA + "/lines/tag-batch?company_id=acme", batch).body, R"({"status":"tagged","count":5})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_line_analysis"), 4);
  EXPECT_EQ(w.post(kA + "/lines/tag-batch?company_id=acme", {{"tags", Json::array()}}).body,
            R"({"status":"tagged","count":0})");

  const auto line = body_of(w.get(kA + "/lines?company_id=acme&transaction_id=" + std::to_string(t1) + "&line_nr=1"));
  ASSERT_EQ(line["items"].size(), 2u);
  EXPECT_EQ(line["items"][0].dump(), R"({"dimension_id":")" + pr + R"(","dimension_code":"PR","dimension_name":)"
                                         R"("Project","value_id":")" + web + R"(","value_code":"WEB","value_name":"WEB"})");
  // OPS, not SALES: the later tag of the batch won.
  EXPECT_EQ(line["items"][1]["value_code"], "OPS");
  const auto booking = body_of(w.get(kA + "/lines/by-transaction?company_id=acme&transaction_id=" + std::to_string(t1)));
  ASSERT_EQ(booking["items"].size(), 3u);
  EXPECT_EQ(booking["items"][0]["dimension_icon"], "P");
  EXPECT_EQ(booking["items"][1]["dimension_icon"], nullptr);
  EXPECT_EQ(booking["items"][2]["line_nr"], 2);
  EXPECT_EQ(w.get(kA + "/usage?company_id=acme&value_id=" + ops).body, R"({"transactions":2,"lines":3})");
  EXPECT_EQ(w.get(kA + "/usage?company_id=acme&value_id=av_none").body, R"({"transactions":0,"lines":0})");
  // The tags of a single line need its line number; a whole booking has its own route.
  EXPECT_EQ(w.get(kA + "/lines?company_id=acme&transaction_id=1").status, 400);

  // Deleting the booking takes its tags along.
  w.exec("DELETE FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(t1));
  EXPECT_EQ(w.get(kA + "/usage?company_id=acme&value_id=" + ops).body, R"({"transactions":1,"lines":1})");
}
