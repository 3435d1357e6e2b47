#include "http/request_identity.hpp"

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
