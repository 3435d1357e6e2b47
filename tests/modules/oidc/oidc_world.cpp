/*
 * Plays the browser between a test server and a fake identity provider. A test saves a provider
 * first; a sign-on then goes from the server's /login to the provider's authorization step and
 * back to /callback, carrying the browser cookie along. The steps can be run one by one or in a
 * single call, and the results of each are kept for checking. A counter shared by the starts gives
 * them different client addresses, and a row count shows whether a refusal left anything behind.
 */
#include "oidc_world.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "core/text.hpp"

namespace morvinta::harness {

// The base class is constructed before the members, so the environment variable is set by the time
// the server in auth_ starts.
OidcWorld::OidcWorld(bool loopback_option) : LoopbackOption(loopback_option) {
  auth_.admin();
  auth_.set_setting("public_base_url", kPublicBase);
}

// A null change removes the member from the request, except for scopes, auto_create_users and
// default_role, which are sent as JSON null. So a null client_secret is absent, while a null
// scopes arrives as null.
nlohmann::json OidcWorld::provider_body(const nlohmann::json& changes) const {
  nlohmann::json body = {{"id", "acme"},
                         {"name", "Acme ID"},
                         {"enabled", true},
                         {"issuer_url", idp_.issuer()},
                         {"client_id", "books-client"},
                         {"client_secret", "s3cret-value-Q7"},
                         {"auto_create_users", true}};
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null() && it.key() != "scopes" && it.key() != "auto_create_users" &&
        it.key() != "default_role") {
      body.erase(it.key());
    } else {
      body[it.key()] = it.value();
    }
  }
  return body;
}

HttpResult OidcWorld::save(const nlohmann::json& changes) {
  auto headers = auth_.admin_session();
  headers.emplace("Content-Type", "application/json");
  return client().request("POST", "/api/v1/oauth/providers", provider_body(changes).dump(), headers);
}

HttpResult OidcWorld::call(const std::string& method, const std::string& path, const std::string& body,
                           HeaderList headers) const {
  return client().request(method, "/api/v1/oauth" + path, body, headers);
}

HttpResult OidcWorld::start(const std::string& query, const std::string& client_ip) const {
  const int n = ++clients_;
  const std::string ip = client_ip.empty() ? "198.51." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1)
                                           : client_ip;
  return call("GET", "/login?" + query, {}, {{"X-Forwarded-For", ip}});
}

HttpResult OidcWorld::callback(const std::string& back, const std::string& cookie) const {
  const std::string prefix = kPublicBase;
  HeaderList headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  // Cuts the public address off, because the test server is reached on its local port. `back` must
  // begin with kPublicBase; nothing here checks it.
  return client().request("GET", back.substr(prefix.size()), {}, headers);
}

std::string OidcWorld::raw_start_location(const std::string& query) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(auth_.api().port());
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  // "Connection: close" makes the server end the connection, which is what ends the read loop
  // below. The client address is constant, so these calls share one rate limit.
  const std::string request = "GET /api/v1/oauth/login?" + query +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 192.0.2.1\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  // Header names ignore case, so the search runs on a lowered copy; the value is cut from the
  // original at the same offset, 12 being the length of the searched text.
  const std::string lower = core::ascii_lower(answer);
  const auto at = lower.find("\r\nlocation: ");
  if (at == std::string::npos) return {};
  const auto start = at + 12;
  return answer.substr(start, answer.find("\r\n", start) - start);
}

SignOnRun OidcWorld::sign_on(const std::string& query) const {
  SignOnRun run;
  run.start = start(query);
  if (run.start.status != 307) return run;
  const std::string set_cookie = run.start.header("set-cookie");
  run.cookie = set_cookie.substr(0, set_cookie.find(';'));
  run.back = idp_.authorize(run.start.header("location"));
  // Tests for a prefix: if the provider did not send the browser back to this server, there is no
  // callback to make.
  if (run.back.rfind(kPublicBase, 0) != 0) return run;
  run.callback = callback(run.back, run.cookie);
  return run;
}

std::int64_t OidcWorld::written_rows() {
  // The administrator's own sessions (one per save) do not count.
  return count(
      "SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM oauth_user_links) + (SELECT COUNT(*) FROM "
      "sessions s JOIN users u ON u.id = s.user_id WHERE u.username <> 'admin') + (SELECT COUNT(*) FROM audit_log "
      "WHERE action LIKE 'oauth_%')");
}

// An absent parameter and an empty one both give an empty string. A fragment after "#" is cut off
// first, so it cannot end up in the last value.
std::string query_param(const std::string& url, const std::string& name) {
  const auto q = url.find('?');
  if (q == std::string::npos) return {};
  const auto end = url.find('#', q);
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1),
                                    params);
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace morvinta::harness
