#pragma once
// The small HTTP types every handler and layer sees; the server that fills
// them (Boost.Beast) stays behind http_server.hpp.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/temp_file.hpp"

namespace morvinta::http {

// May `value` stand in a header as it is: no control character but tab.
bool is_header_value(std::string_view value);
// Visible ASCII and tabs only (what a header must hold to be read at all).
bool is_visible_ascii(std::string_view value);
// `s` without the blanks (spaces and tabs) around it.
std::string_view trim_blanks(std::string_view s);
// True when a comma-separated header value lists `token` (ASCII case-insensitive).
bool lists_token(std::string_view value, std::string_view token);

struct Header {
  std::string name;  // lower case
  std::string value;
};

// Header list with case-insensitive names; order of insertion is kept.
class Headers {
 public:
  const std::string* find(std::string_view name) const;
  std::string get(std::string_view name) const;  // "" when absent
  bool has(std::string_view name) const { return find(name) != nullptr; }
  void set(std::string_view name, std::string value);  // replaces every earlier value
  void set_if_absent(std::string_view name, std::string value);
  void add(std::string_view name, std::string value);
  void remove(std::string_view name);
  std::vector<std::string> get_all(std::string_view name) const;
  const std::vector<Header>& items() const { return items_; }

 private:
  std::vector<Header> items_;
};

// The header a local reverse proxy names its client in (see client_address):
// the operator's setting. Either: the last X-Forwarded-For entry, else the
// last X-Real-IP; each of the others: that header alone, the other ignored.
enum class ForwardedBy { Either, XForwardedFor, XRealIp };

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the raw request target
  std::string path;    // the raw path of the target (still percent-encoded)
  std::string query;   // the raw query string, without "?"
  Headers headers;
  std::string body;
  // A spooled upload's body (then `body` stays empty): a private temporary
  // file removed when the last holder lets go.
  std::shared_ptr<const core::TempFile> body_file;
  std::string peer_ip;  // the socket peer
  ForwardedBy forwarded_by = ForwardedBy::Either;  // as the server is set
  // Where its admission began waiting at the database's readers' gate: the
  // end of the request's wait there in all, which its handler shares.
  std::optional<std::chrono::steady_clock::time_point> reads_wait_until;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is streamed from this file instead (`body` unused).
  std::optional<std::filesystem::path> file;
  std::uint64_t file_size = 0;
  // Kept alive until the response is done with, e.g. a temporary file that
  // removes itself (the server has the file open by then).
  std::shared_ptr<const void> owner;

  static Response json(const nlohmann::ordered_json& value, int status = 200);
  static Response text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static Response empty(int status);
};

}  // namespace morvinta::http
