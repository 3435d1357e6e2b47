#pragma once
// The entries that hand a handler its request record, and the refusals
// (status and plain text) that answer a body or query that does not fit.
//
//   const auto body = read_json_body<ReverseBody>(ctx.request);   // 415/413/400/422
//   const auto query = read_query<CompanyYearQuery>(ctx.request);  // 400
//
// A refusal is thrown as Rejection; the router answers it as plain text
// ("text/plain; charset=utf-8") without the API's JSON error object.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.hpp"
#include "http/records/reader.hpp"
#include "http/records/rejection.hpp"

namespace morvinta::http::records {

inline constexpr std::size_t kJsonBodyLimit = 2'097'152;

inline constexpr std::string_view kMissingJsonContentType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferPrefix = "Failed to buffer the request body: ";
inline constexpr std::string_view kSyntaxPrefix = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kDataPrefix = "Failed to deserialize the JSON body into the target type: ";

// A media type "application/json", or "application/<anything>+json", with
// any parameters; the header must hold visible ASCII and tabs only.
bool is_json_content_type(std::string_view header_value);

// Steps 1 and 2 of every JSON body: the content type and the length.
void check_json_body(const Request& request);

// The refusal of a failed reading: 422 for data faults, else 400.
Rejection body_rejection(const RequestReadError& failure);

// Reads the buffered body as record T; whatever follows the record's own
// value is not looked at. Throws RequestReadError.
template <class T>
T read_request_record(std::string_view body) {
  JsonReader reader(body);
  return read_value<T>(reader);
}

template <class T>
T read_json_body(const Request& request) {
  check_json_body(request);
  try {
    return read_request_record<T>(request.body);
  } catch (const RequestReadError& failure) {
    throw body_rejection(failure);
  }
}

// For the one route whose body may be absent: any refusal yields none.
template <class T>
std::optional<T> read_optional_json_body(const Request& request) {
  try {
    return read_json_body<T>(request);
  } catch (const Rejection&) {
    return std::nullopt;
  }
}

// A JSON text kept by the program itself (a database column, a file): one
// value followed only by blanks. Failures are thrown as RequestReadError, whose
// what() reads "<message> at line L column C" (with the path, if any).
template <class T>
T read_json_document(std::string_view text) {
  JsonReader reader(text);
  T value = read_value<T>(reader);
  if (reader.peek_ws() >= 0) reader.fail_peek(SyntaxCode::TrailingCharacters);
  return value;
}

// A stored JSON text read as a DOM value; none when it is not one
// well-formed value (with at most 127 levels of nesting) between blanks.
std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text);

}  // namespace morvinta::http::records
