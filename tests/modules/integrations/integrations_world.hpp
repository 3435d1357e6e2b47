#pragma once
// Companies "acme" and "beta" behind the real API router: an installation
// administrator, a bookkeeper of acme, a read-only user of acme, and short
// ways to create integrations and write drafts straight into the database.
#include <string>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::integrations_test {

using harness::HttpResult;
using Json = nlohmann::ordered_json;

class IntegrationsWorld {
 public:
  explicit IntegrationsWorld(harness::ApiHarnessOptions options = {});

  harness::ApiHarness api;
  std::string admin;
  std::string booker;  // Boekhouder of acme
  std::string reader;  // Readonly of acme: refused every write
  std::string client;  // Klant of acme: writes, without the integration rights

  HttpResult get(const std::string& path, const std::string& user = {});
  HttpResult post(const std::string& path, const Json& body, const std::string& user = {});

  // Creates through the route (asserts 200); the integration's id.
  std::string create(const Json& body, const std::string& company = "acme");
  // A pending draft of the integration with a debit and a credit line.
  void add_draft(const std::string& id, const std::string& integration_id, const std::string& date = "2025-03-15",
                 const std::string& confidence = "high", const std::string& status = "pending_review",
                 const std::string& company = "acme");
  void set_suggestion(const std::string& draft_id, const std::string& suggestion_json);

  std::string text(const std::string& sql);  // "<null>" for NULL, "<none>" for no row
  std::int64_t count(const std::string& sql) { return api.count(sql); }
  // Everything the integrations write, to show a refusal changed nothing.
  std::string state();
};

std::string error_key(const HttpResult& r);
Json body_of(const HttpResult& r);
// A suggestion debiting `debit` and crediting `credit` with `amount`.
std::string suggestion(const std::string& date, const std::string& amount = "100", const std::string& debit = "1100",
                       const std::string& credit = "8000");

}  // namespace morvinta::integrations_test
