#include "http/errors.hpp"

#include <optional>
#include <string>

#include <SQLiteCpp/Exception.h>

#include "http/records/body.hpp"
#include "http/refusal_texts.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/integrity.hpp"

namespace morvinta::http {

namespace {

constexpr std::string_view kTarget = "morvinta_api::routes";
// A refusal for now whose raiser did not say when it ends.
constexpr int kRetryAfterUnknown = 60;

struct Mapped {
  int status;
  std::string error;
  std::string key;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  std::optional<int> retry_after = std::nullopt;  // seconds, for an answer the client should simply try again
};

// The database stayed locked by other writers for longer than a request
// waits, or no connection came free in time: nothing was changed, and the
// same request a moment later will normally go through.
bool busy_database(const std::string& lower) {
  for (const char* needle : {"(code: 5)", "(code: 261)", "(code: 517)", "(code: 6)", "database is locked",
                             "database table is locked", "pool timed out"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

// The key and the parameters as given (core::read_refusal); the text as it
// reads with them, for a key that has no sentence of its own.
Mapped map_validation(const std::string& text) {
  Mapped m{400, text, "error.validation"};
  const auto refusal = core::read_refusal(text);
  if (!refusal) return m;
  m.key = refusal->key;
  m.error = refusal->shown;
  for (const auto& [name, value] : refusal->params) m.params[name] = value;
  return m;
}

// A refusal that has a sentence gives it in "error" in place of its key
// text, and leaves out the parameters that hold no value: the sentence says
// what is known, and a client reads no empty figure.
Mapped worded(Mapped m) {
  RefusalParams values;
  for (const auto& [name, value] : m.params.items()) values[name] = value.get<std::string>();
  auto sentence = refusal_sentence(m.key, values);
  if (!sentence) return m;
  m.error = std::move(*sentence);
  auto kept = nlohmann::ordered_json::object();
  for (const auto& [name, value] : m.params.items()) {
    if (!value.get<std::string>().empty()) kept[name] = value;
  }
  m.params = std::move(kept);
  return m;
}

Mapped map_storage(const std::string& text) {
  const std::string lower = core::ascii_lower(text);
  struct Class {
    const char* needle;
    int status;
    const char* key;
    const char* error;
    const char* log;
  };
  static const Class classes[] = {
      {"unique constraint failed", 409, "error.already_exists", "Record already exists", "unique"},
      {"does not reference an existing company", 400, "error.invalid_company_id", "Invalid company reference",
       "company_fk"},
      {storage::kOffChartRefusal.data(), 400, "error.account_not_in_chart",
       "Account is not in the company's chart of accounts", "chart"},
      {"foreign key constraint", 400, "error.invalid_reference", "Invalid reference to a related record", "fk"},
      {"check constraint failed", 400, "error.check_constraint", "Value not allowed", "check"},
  };
  if (busy_database(lower)) {
    core::log::warnf(kTarget, "Storage busy: {}", text);
    Mapped busy{503, "The books are busy; try again in a moment", "error.storage_busy"};
    busy.retry_after = 1;
    return busy;
  }
  for (const auto& c : classes) {
    if (lower.find(c.needle) != std::string::npos) {
      core::log::warnf(kTarget, "Storage constraint ({}): {}", c.log, text);
      return {c.status, c.error, c.key};
    }
  }
  core::log::errorf(kTarget, "Storage error: {}", text);
  return {500, "Internal storage error — see server logs", "error.storage"};
}

}  // namespace

Response api_error_into_response(const core::ApiError& e) {
  using K = core::ApiErrorKind;
  Mapped m{500, "", ""};
  switch (e.kind()) {
    case K::NotFound:
    case K::AlreadyExists: {
      const bool nf = e.kind() == K::NotFound;
      m = {nf ? 404 : 409, e.entity() + " '" + e.id() + "' " + (nf ? "not found" : "already exists"),
           nf ? "error.not_found" : "error.already_exists"};
      m.params["entity"] = e.entity();
      m.params["id"] = e.id();
      break;
    }
    case K::Validation: m = worded(map_validation(e.text())); break;
    case K::PeriodClosed:
      m = {403, fmt::format("Period {} of year {} is closed", e.period(), e.year()), "error.period_closed"};
      m.params["year"] = e.year();
      m.params["period"] = e.period();
      break;
    case K::NotBalanced:
      m = {400, e.display(), "error.not_balanced"};
      m.params["debit"] = e.debit();
      m.params["credit"] = e.credit();
      break;
    case K::AuthFailed:
      m = {401, e.text(), e.text().rfind("error.", 0) == 0 ? e.text() : "error.auth_failed"};
      break;
    case K::AccessDenied: m = {403, e.text(), "error.access_denied"}; break;
    case K::RateLimited: m = {429, e.text(), "error.rate_limited"}; break;
    case K::Storage: m = map_storage(e.text()); break;
    case K::Import: m = {400, e.text(), "error.import"}; break;
    case K::Export: m = {400, e.text(), "error.export"}; break;
    case K::Internal:
      core::log::errorf(kTarget, "Internal error: {}", e.text());
      m = {500, "Internal error — see server logs", "error.internal"};
      break;
  }
  if (e.retry_after()) m.retry_after = static_cast<int>(*e.retry_after());
  if (!m.retry_after && (m.status == 429 || m.status == 503)) m.retry_after = kRetryAfterUnknown;
  nlohmann::ordered_json body;
  body["error"] = m.error;
  body["error_key"] = m.key;
  body["error_params"] = m.params;
  auto response = Response::json(body, m.status);
  if (m.retry_after) response.headers.add("Retry-After", std::to_string(*m.retry_after));
  return response;
}

std::string failure_text(const core::ApiError& error) {
  if (error.kind() != core::ApiErrorKind::Storage) return error.display();
  return map_storage(error.text()).key;
}

Response gate_full_into_response(const core::GateFull& full) {
  nlohmann::ordered_json body;
  if (full.from_origin()) {
    body["error"] = "error.auth.rate_limited";
    body["error_key"] = "error.rate_limited";
  } else {
    body["error"] = "Too many sign-ins wait; try again in a moment";
    body["error_key"] = "error.busy";
  }
  body["error_params"] = nlohmann::ordered_json::object();
  auto response = Response::json(body, full.from_origin() ? 429 : 503);
  response.headers.add("Retry-After", "1");
  // Shed or refused to make room: its connection's place goes too.
  response.headers.add("Connection", "close");
  return response;
}

Response server_busy_response() {
  nlohmann::ordered_json body;
  body["error"] = "The server is busy; try again in a moment";
  body["error_key"] = "error.busy";
  body["error_params"] = nlohmann::ordered_json::object();
  auto response = Response::json(body, 503);
  response.headers.add("Retry-After", "1");
  response.headers.add("Connection", "close");
  return response;
}

Middleware error_layer() {
  return [](RequestContext& ctx, const Next& next) -> Response {
    try {
      return next(ctx);
    } catch (const RefusedRequest& e) {
      return e.response;
    } catch (const records::Rejection& e) {
      // Body and query refusals answer in plain text, not the JSON error object.
      return Response::text(e.status, e.text);
    } catch (const core::ApiError& e) {
      return api_error_into_response(e);
    } catch (const SQLite::Exception& e) {
      return api_error_into_response(storage::database_error(e));
    } catch (const storage::PoolError& e) {
      return api_error_into_response(storage::database_error(e));
    } catch (const core::GateFull& e) {
      return gate_full_into_response(e);
    } catch (const std::exception& e) {
      // Anything else is unexpected: logged, answered without details.
      return api_error_into_response(core::ApiError::internal(e.what()));
    }
  };
}

std::string error_param(std::string_view value) { return core::refusal_param(value); }

}  // namespace morvinta::http
