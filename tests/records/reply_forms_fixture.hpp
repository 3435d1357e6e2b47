#pragma once
// The world of the stored-text, query and reply-form tables: acme and beta
// on the general chart behind a real server, the twelve periods of 2025 in
// acme with journal MEM and accounts 1000, 4300 and 8000, and short ways to call routes as the installation administrator and
// to read or damage what the routes stored.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/chart_world.hpp"

namespace morvinta::reply_forms_test {

using Json = nlohmann::ordered_json;
using harness::HttpResult;

class ReplyFormsWorld : public harness::ChartWorld {
 public:
  ReplyFormsWorld();

  // As the administrator; a path without company_id is called for acme.
  HttpResult admin_get(const std::string& path) { return get(path, admin); }
  HttpResult admin_send(const std::string& method, const std::string& path, const Json& body = Json()) {
    return send(method, path, body, admin);
  }
  HttpResult admin_post(const std::string& path, const Json& body) { return send("POST", path, body, admin); }

  void exec(const std::string& sql) { api.exec(sql); }

  // The id of acme's Admin group (an approver of rules).
  std::string admin_group() { return text("SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Admin'"); }

  // A posted booking of acme in journal MEM on 2025-03-14: 1000 debited,
  // 8000 credited with `amount`; its id.
  std::int64_t book(const std::string& amount);
};

// Beside that, a Mollie integration of acme booking into MEM, for drafts.
class StoredTextsWorld : public ReplyFormsWorld {
 public:
  StoredTextsWorld();
  // A draft awaiting review with the given stored suggestion (an SQL literal or NULL).
  void add_draft(const std::string& id, const std::string& suggestion_sql);

  std::string integration;
};

// `text` as an SQL string literal.
std::string sql_text(const std::string& text);

// A booking body of acme in journal MEM on 2025-03-14: 1000 debited and 8000
// credited with `amount`.
Json booking_body(const std::string& amount);
// A line of a booking body, as the booking routes read it.
Json booking_line(std::int64_t nr, const std::string& account, const std::string& amount, const std::string& side);

// The keys of an object, in their order.
std::string keys_of(const Json& object);

}  // namespace morvinta::reply_forms_test
