#include "http/request_identity.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "http/records/query.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"

namespace morvinta::http {

std::optional<std::string> counted_header(const Headers& headers, std::string_view name) {
  const auto* value = headers.find(name);
  if (value == nullptr || !is_visible_ascii(*value)) return std::nullopt;
  return *value;
}

std::optional<std::string> bearer_token(const Headers& headers) {
  auto value = counted_header(headers, "authorization");
  if (!value || value->size() < 7 || value->compare(0, 7, "Bearer ") != 0) return std::nullopt;
  return value->substr(7);
}

std::optional<std::string> session_token_from_headers(const Headers& headers) {
  if (auto token = bearer_token(headers)) return token;
  return counted_header(headers, "x-session-id");
}

bool is_loopback_address(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string client_address(const Request& request) {
  if (is_loopback_address(request.peer_ip)) {
    const auto forwarded = request.headers.get_all("x-forwarded-for");
    const auto last = std::find_if(forwarded.rbegin(), forwarded.rend(), [](const auto& v) { return is_visible_ascii(v); });
    if (last != forwarded.rend()) {
      const auto comma = last->rfind(',');
      std::string added = core::trim_ascii(comma == std::string::npos ? std::string_view(*last)
                                                                       : std::string_view(*last).substr(comma + 1));
      if (!added.empty()) return added;
    }
    if (const auto real_ip = counted_header(request.headers, "x-real-ip")) {
      std::string trimmed = core::trim_ascii(*real_ip);
      if (!trimmed.empty()) return trimmed;
    }
  }
  return request.peer_ip.empty() ? std::string("unknown") : request.peer_ip;
}

std::vector<std::string> query_values(std::string_view raw_query, std::string_view name) {
  std::vector<std::string> out;
  for (auto& [key, value] : records::query_pairs(raw_query)) {
    if (key == name) out.push_back(std::move(value));
  }
  return out;
}

std::optional<std::string> requested_company(std::string_view raw_query) {
  const auto values = query_values(raw_query, "company_id");
  if (values.empty()) return std::nullopt;
  std::string company = core::trim_unicode(values.front());
  if (company.empty()) return std::nullopt;
  return company;
}

bool conflicting_company_ids(std::string_view raw_query) {
  const auto values = query_values(raw_query, "company_id");
  for (const auto& v : values) {
    if (v != values.front()) return true;
  }
  return false;
}

std::string now_rfc3339() { return core::format_rfc3339_utc(core::now()); }

}  // namespace morvinta::http
