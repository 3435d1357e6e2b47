#pragma once
// JSON bodies of routes that take more than kJsonBodyLimit (an inline
// upload sent as base64): the same reading as read_json_body, under the
// route's own limit, which the server has already applied while reading.
#include <cstddef>

#include "http/records/body.hpp"

namespace morvinta::http::records {

// The content type and the length, against `limit`.
void check_json_body(const Request& request, std::size_t limit);

template <class T>
T read_large_json_body(const Request& request, std::size_t limit) {
  check_json_body(request, limit);
  try {
    return read_request_record<T>(request.body);
  } catch (const RequestReadError& failure) {
    throw body_rejection(failure);
  }
}

}  // namespace morvinta::http::records
