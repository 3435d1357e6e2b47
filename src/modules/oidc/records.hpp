#pragma once
// The request and response records of the routes under "/api/v1/oauth",
// declared once.
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::oidc {

namespace rec = morvinta::http::records;

// The body of saving a provider. The secret arrives as text; "__KEEP__"
// keeps the stored one.
struct SaveProviderBody {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> scopes;
  std::optional<bool> auto_create_users;
  std::optional<std::string> default_role;

  static constexpr std::string_view record_name = "SaveProviderBody";
  static constexpr auto record_fields() {
    using R = SaveProviderBody;
    return std::make_tuple(rec::field("id", &R::id), rec::field("name", &R::name), rec::field("enabled", &R::enabled),
                           rec::field("issuer_url", &R::issuer_url), rec::field("client_id", &R::client_id),
                           rec::field("client_secret", &R::client_secret), rec::field("scopes", &R::scopes),
                           rec::field("auto_create_users", &R::auto_create_users),
                           rec::field("default_role", &R::default_role));
  }
};

// Deleting a provider: an absent id is the empty text.
// Deleting a provider: an absent id is the empty text.
using ProviderIdQuery = http::records::IdQuery;

struct OauthLoginQuery {
  std::string provider;
  std::optional<std::string> redirect_uri;

  static constexpr std::string_view query_name = "OauthLoginQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("provider", &OauthLoginQuery::provider),
                           rec::field("redirect_uri", &OauthLoginQuery::redirect_uri));
  }
};

// The provider's redirect back; its "error" and "error_description" are
// not declared, so an error redirect lacks the required code.
struct OauthCallbackQuery {
  std::string code;
  std::optional<std::string> state;

  static constexpr std::string_view query_name = "OauthCallbackQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(rec::field("code", &OauthCallbackQuery::code),
                           rec::field("state", &OauthCallbackQuery::state));
  }
};

// One listed provider; the client secret is never part of it.
struct OauthProviderRow {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;

  static constexpr std::string_view record_name = "OauthProviderRow";
  static constexpr auto record_fields() {
    using R = OauthProviderRow;
    return std::make_tuple(rec::field("id", &R::id), rec::field("name", &R::name), rec::field("enabled", &R::enabled),
                           rec::field("issuer_url", &R::issuer_url), rec::field("client_id", &R::client_id),
                           rec::field("scopes", &R::scopes), rec::field("auto_create_users", &R::auto_create_users),
                           rec::field("default_role", &R::default_role));
  }
};

}  // namespace morvinta::oidc
