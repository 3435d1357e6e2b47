#include "core/outbound_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace morvinta::core {

namespace {

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

OutboundResponse send_outbound(const OutboundRequest& request) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw OutboundError("could not create an HTTP client");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& line : request.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
  char error_text[CURL_ERROR_SIZE] = {0};
  OutboundResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) throw OutboundError(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kPhrases[] = {
      {200, "OK"},           {201, "Created"},         {204, "No Content"},          {301, "Moved Permanently"},
      {302, "Found"},        {304, "Not Modified"},    {400, "Bad Request"},         {401, "Unauthorized"},
      {403, "Forbidden"},    {404, "Not Found"},       {405, "Method Not Allowed"},  {408, "Request Timeout"},
      {409, "Conflict"},     {410, "Gone"},            {429, "Too Many Requests"},   {500, "Internal Server Error"},
      {502, "Bad Gateway"},  {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + phrase;
  }
  return std::to_string(status);
}

}  // namespace morvinta::core
