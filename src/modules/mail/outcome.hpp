#pragma once
// What became of a notice mail that a route or a background pass asked for.
#include <string>

namespace morvinta::mail {

struct MailOutcome {
  enum class Status {
    Sent,     // text: the recipient
    Refused,  // the request itself cannot be served (no recipient, no such month); text: the reason
    NotSent,  // the mail server was not configured or did not take the mail; text: send_email's failure
    Failed,   // the figures could not be read; text: why
  };
  Status status = Status::Failed;
  std::string text;
  bool sent() const { return status == Status::Sent; }
};

}  // namespace morvinta::mail
