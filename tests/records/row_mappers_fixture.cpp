/*
 * Seeds rows by SQL, reads them back through a route and compares the JSON with an expected text.
 * Both expect functions walk their table in order on one world: seed, GET as the administrator,
 * compare. A seed therefore stays visible to later rows unless a FallbackRow takes it back through
 * undo.
 */
#include "records/row_mappers_fixture.hpp"

namespace morvinta::records_test {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // placeholder is not replaced again; from must not be empty.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string MapperWorld::fill(std::string text) const {
  replace_all(text, "{admin}", admin);
  replace_all(text, "{keeper}", keeper);
  return text;
}

void MapperWorld::seed(const std::vector<std::string>& statements) {
  for (const auto& sql : statements) api.exec(fill(sql));
}

harness::HttpResult MapperWorld::admin_get(const std::string& path) { return get(fill(path), admin); }

void expect_mapper_rows(MapperWorld& world, const std::vector<MapperRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    world.seed(row.seed);
    const auto r = world.admin_get(row.path);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json body = Json::parse(r.body);
    const Json::json_pointer at(row.list);
    ASSERT_TRUE(body.contains(at)) << r.body;
    const Json& list = body.at(at);
    ASSERT_TRUE(list.is_array()) << r.body;
    ASSERT_GT(list.size(), row.index) << r.body;
    // Parsing the expected text first drops its line breaks and indentation, while ordered_json
    // keeps the keys as written.
    EXPECT_EQ(list.at(row.index).dump(), Json::parse(world.fill(row.record)).dump());
  }
}

void expect_fallback_rows(MapperWorld& world, const std::vector<FallbackRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    world.seed(row.seed);
    const auto r = world.admin_get(row.path);
    if (row.expected.empty()) {
      EXPECT_EQ(r.status, 500) << r.body;
      EXPECT_EQ(Json::parse(r.body).value("error_key", ""), "error.storage") << r.body;
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
      const Json body = Json::parse(r.body);
      const Json::json_pointer at(row.pointer);
      ASSERT_TRUE(body.contains(at)) << r.body;
      EXPECT_EQ(body.at(at).dump(), Json::parse(row.expected).dump());
    }
    world.seed(row.undo);
  }
}

}  // namespace morvinta::records_test
