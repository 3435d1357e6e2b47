#pragma once
// The records that list routes make from their query rows, checked through
// the real routes: a row seeded straight into the database, read back over
// HTTP and compared as compact JSON text, so key order, null against a
// missing key, decimals as strings and flags from integers all show.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/chart_world.hpp"

namespace morvinta::records_test {

using Json = nlohmann::ordered_json;

// Companies acme and beta on the general chart, the installation
// administrator and a bookkeeper of acme (harness::ChartWorld).
class MapperWorld : public harness::ChartWorld {
 public:
  // "{admin}" and "{keeper}" in a text become the two users' ids.
  std::string fill(std::string text) const;
  void seed(const std::vector<std::string>& statements);
  // GET as the administrator (company acme unless the path names one).
  harness::HttpResult admin_get(const std::string& path);
};

// One record read back through its route: after the seed statements, GET
// `path`; the list at JSON pointer `list` ("" for a bare array) holds
// `record` (compact JSON, keys in their order) at position `index`.
struct MapperRow {
  std::string name;
  std::vector<std::string> seed;
  std::string path;
  std::string list;
  std::string record;
  std::size_t index = 0;
};
void expect_mapper_rows(MapperWorld& world, const std::vector<MapperRow>& rows);

// A column that cannot be read: after the seed, GET `path` and find
// `expected` (compact JSON) at JSON pointer `pointer`; an empty `expected`
// means the request ends as a storage error (500, "error.storage"). `undo`
// puts the row right again for the rows after it.
struct FallbackRow {
  std::string name;
  std::vector<std::string> seed;
  std::string path;
  std::string pointer;
  std::string expected;
  std::vector<std::string> undo;
};
void expect_fallback_rows(MapperWorld& world, const std::vector<FallbackRow>& rows);

}  // namespace morvinta::records_test
