#pragma once
// The approvers' mail: one plain-text message per active member of a rule's
// approver group, through the installation's mail settings. Best effort: a
// failure is logged and never reaches the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {

struct BookingSubject {
  std::int64_t transaction_id = 0;
  std::string journal_id;
  std::string description;
};
struct EntitySubject {
  std::string entity_type;
  std::string operation;
  std::optional<std::string> entity_id;
};
using ApprovalSubject = std::variant<BookingSubject, EntitySubject>;

// (subject, body) of the Dutch notice; pure.
std::pair<std::string, std::string> compose_approval_request_mail(std::string_view rule_name, std::string_view mode,
                                                                  const ApprovalSubject& subject);

// Mails the group's active members with an address when the company's
// "approval.notify.email" is exactly "true" or "1" and company "default"
// has an smtp_host. REQUIRES: called after the requests were committed.
void notify_approvers(storage::Pool& pool, std::string_view company_id, std::string_view group_id,
                      std::string_view rule_name, std::string_view mode, const ApprovalSubject& subject);

}  // namespace morvinta::approvals
