#pragma once
// The integrations framework's error, its keys and its way to the client.
#include <string>

#include "core/api_error.hpp"
#include "storage-sqlite/integration_error.hpp"

namespace morvinta::integrations {

using storage::IntegrationError;
using ErrorKind = storage::IntegrationError::Kind;

inline constexpr std::string_view kLogTarget = "integrations";

[[noreturn]] void fail(ErrorKind kind, std::string text);

// "error.integrations.network": what is stored for a failed sync and answered.
std::string error_key(ErrorKind kind);
// "network error: " + text: what the log shows.
std::string display(const IntegrationError& e);

// Logs the display text (warn) and answers Validation with the variant's key
// (status 400); the error's own text reaches only the log.
core::ApiError to_api_error(const IntegrationError& e);

// Runs `body`; a database failure inside becomes Storage with its text.
template <class Body>
decltype(auto) storage_step(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const IntegrationError&) {
    throw;
  } catch (const core::ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw IntegrationError(ErrorKind::Storage, e.what());
  }
}

}  // namespace morvinta::integrations
