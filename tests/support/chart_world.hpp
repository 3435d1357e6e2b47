#pragma once
// Companies "acme" and "beta" on the general chart (template algemeen)
// behind a real server, the installation administrator and a bookkeeper of
// acme, and short ways to call routes and look into the database. A path
// without a company in its query is called for acme, the company the
// bookkeeper may act on.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::harness {

class ChartWorld {
 public:
  using Json = nlohmann::ordered_json;

  ChartWorld();

  ApiHarness api;
  std::string admin, keeper;

  static std::string in_acme(const std::string& path);
  HttpResult get(const std::string& path, const std::string& who = "");
  // A null body sends none; another goes out as JSON.
  HttpResult send(const std::string& method, const std::string& path, const Json& body = Json(),
                  const std::string& who = "");
  HttpResult post(const std::string& path, const Json& body, const std::string& who = "") {
    return send("POST", path, body, who);
  }
  // The first column of the first row; "<null>" for NULL, "<none>" for no row.
  std::string text(const std::string& sql);
  std::int64_t count(const std::string& sql) { return api.count(sql); }
};

inline nlohmann::ordered_json body_of(const HttpResult& r) { return nlohmann::ordered_json::parse(r.body); }

}  // namespace morvinta::harness
