#pragma once
// A refusal of a request body or query: the status and the plain text the
// router answers with, without the API's JSON error object.
#include <exception>
#include <string>
#include <utility>

namespace morvinta::http::records {

struct Rejection : std::exception {
  int status = 400;
  std::string text;

  Rejection(int status_code, std::string body) : status(status_code), text(std::move(body)) {}
  const char* what() const noexcept override { return text.c_str(); }
};

}  // namespace morvinta::http::records
