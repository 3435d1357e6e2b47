#pragma once
// What became of a notice mail that a route or a background pass asked for.
#include <string>

namespace morvinta::mail {

struct MailOutcome {
  enum class Status {
    Sent,     // text: the recipient
    Refused,  // the request itself cannot be served (no recipient, no such month); text: the reason
    Failed,   // the figures or the mail failed; text: why
  };
  Status status = Status::Failed;
  std::string text;
  bool sent() const { return status == Status::Sent; }
};

}  // namespace morvinta::mail
