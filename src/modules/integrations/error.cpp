#include "modules/integrations/error.hpp"

#include "core/log.hpp"

namespace morvinta::integrations {

void fail(ErrorKind kind, std::string text) { throw IntegrationError(kind, std::move(text)); }

std::string error_key(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::UnknownProvider: return "error.integrations.unknown_provider";
    case ErrorKind::NotFound: return "error.integrations.not_found";
    case ErrorKind::InvalidCredentials: return "error.integrations.invalid_credentials";
    case ErrorKind::Crypto: return "error.integrations.crypto";
    case ErrorKind::Network: return "error.integrations.network";
    case ErrorKind::Provider: return "error.integrations.provider";
    case ErrorKind::Config: return "error.integrations.config";
    case ErrorKind::Storage: return "error.integrations.storage";
  }
  return "error.integrations.config";
}

std::string display(const IntegrationError& e) {
  const char* prefix = "config invalid: ";
  switch (e.kind) {
    case ErrorKind::UnknownProvider: prefix = "unknown provider: "; break;
    case ErrorKind::NotFound: prefix = "integration not found: "; break;
    case ErrorKind::InvalidCredentials: prefix = "credentials invalid: "; break;
    case ErrorKind::Crypto: prefix = "encryption failed: "; break;
    case ErrorKind::Network: prefix = "network error: "; break;
    case ErrorKind::Provider: prefix = "provider returned error: "; break;
    case ErrorKind::Config: prefix = "config invalid: "; break;
    case ErrorKind::Storage: prefix = "storage error: "; break;
  }
  return prefix + e.text;
}

core::ApiError to_api_error(const IntegrationError& e) {
  core::log::warnf(kLogTarget, "{}", display(e));
  return core::ApiError::validation(error_key(e.kind));
}

}  // namespace morvinta::integrations
