#pragma once
// What became of a request body: the body reader's refusal texts as the
// reader writes them, and telling its refusals from what a handler answered.
#include <cstddef>
#include <string>

#include "support/api_harness.hpp"

namespace morvinta::body_outcomes {

// The heads of the readers' refusals: a body that is JSON but does not fit
// its record, a body that is not JSON at all, and a query string that does
// not fit its query record.
inline const std::string kUnfit = "Failed to deserialize the JSON body into the target type: ";
inline const std::string kSyntax = "Failed to parse the request body as JSON: ";
inline const std::string kQueryUnfit = "Failed to deserialize query string: ";

// "missing field `name`"
inline std::string missing(const std::string& field) { return "missing field `" + field + "`"; }

// "invalid length P, expected struct R with N elements" ("1 element").
inline std::string too_short(std::size_t position, const std::string& record, std::size_t fields) {
  return "invalid length " + std::to_string(position) + ", expected struct " + record + " with " +
         std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// The message of a refusal text without its " at line N column M" suffix.
inline std::string without_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

// True when the reply is a refusal of the body reader (the handler never ran).
inline bool refused_by_reader(const harness::HttpResult& r) {
  return r.status == 413 || r.status == 415 || r.status == 422 || r.body.rfind("Failed to ", 0) == 0 ||
         r.body.rfind("Expected request with", 0) == 0;
}

// What became of one body: "accepted" when it reached its handler (whatever
// the handler answered), else the reader's message without the fixed head
// and the position, with "syntax: " in front of a syntax refusal.
struct BodyOutcome {
  int status = 0;
  std::string text;
  std::string raw;
};

inline BodyOutcome outcome_of(const harness::HttpResult& r) {
  BodyOutcome out{r.status, "accepted", r.body};
  if (r.body.starts_with(kUnfit)) {
    out.text = without_position(r.body.substr(kUnfit.size()));
  } else if (r.body.starts_with(kSyntax)) {
    out.text = "syntax: " + without_position(r.body.substr(kSyntax.size()));
  } else if (r.status == 415) {
    out.text = "unsupported media type";
  }
  return out;
}

// Whether a reply came from the handler rather than from the reading of the
// request: neither a refusal of the body or the query, nor the empty answer
// of a path or method without a route.
inline bool reached_handler(const harness::HttpResult& reply) {
  if (refused_by_reader(reply)) return false;
  if (reply.status == 405) return false;
  return reply.status != 404 || reply.body.find("error") != std::string::npos;
}

}  // namespace morvinta::body_outcomes
