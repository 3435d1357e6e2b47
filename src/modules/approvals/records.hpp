/*
 * Declares the shapes in which the approval endpoints receive their input, each struct listing its
 * JSON names and members in record_fields. The handlers obtain a filled struct through ctx.body or
 * ctx.query and work on it from there. Defaults given here decide what a handler sees for an
 * absent field, so they are part of the endpoint's behaviour. Checks on the content, such as a
 * blank name, come later in the handlers.
 */
#pragma once
// The request records of "/api/v1/approvals", declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/id_payload.hpp"
#include "http/records/records.hpp"
#include "modules/approvals/triggers.hpp"

namespace morvinta::approvals {

using CompanyQuery = http::records::CompanyQuery;
using CompanyTransactionIdQuery = http::records::CompanyTransactionIdQuery;

// The decision is plain text at this point; the record does not limit it to certain words. The id
// and the decision have no default, unlike the company and the reason.
struct DecidePayload {
  std::optional<std::string> company_id;
  std::string id;
  std::string decision;
  std::optional<std::string> reason;
  static constexpr std::string_view record_name = "DecidePayload";
  static constexpr auto record_fields() {
    using P = DecidePayload;
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none), rec::field("id", &P::id),
                           rec::field("decision", &P::decision),
                           rec::field("reason", &P::reason, rec::defaults_to_none));
  }
};

using IdPayload = http::records::IdPayload;

// An absent group or mode arrives as empty text. The group is then refused by
// validate_approval_rule with its own message key, while an empty mode is stored as "soft".
struct CreateRulePayload {
  std::optional<std::string> company_id;
  std::string name;
  RuleTrigger trigger;
  std::string approver_group_id;
  std::string mode;
  bool enabled = true;
  std::int64_t sort_order = 0;
  static constexpr std::string_view record_name = "CreateRulePayload";
  static constexpr auto record_fields() {
    using P = CreateRulePayload;
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none),
                           rec::field("name", &P::name), rec::field("trigger", &P::trigger),
                           rec::field("approver_group_id", &P::approver_group_id, rec::defaults_to_empty),
                           rec::field("mode", &P::mode, rec::defaults_to_empty),
                           rec::field("enabled", &P::enabled, rec::defaults_to(true)),
                           rec::field("sort_order", &P::sort_order, rec::defaults_to(std::int64_t{0})));
  }
};

// An absent field means "keep the stored value", which is why everything but the id is optional.
// Empty text is a value, not an absence: a name of "" replaces the stored one and is refused by
// the validation.
struct UpdateRulePayload {
  std::string id;
  std::optional<std::string> company_id;
  std::optional<std::string> name;
  // Replaces the stored trigger as a whole; its parts are not merged.
  std::optional<RuleTrigger> trigger;
  std::optional<std::string> approver_group_id;
  std::optional<std::string> mode;
  std::optional<bool> enabled;
  std::optional<std::int64_t> sort_order;
  static constexpr std::string_view record_name = "UpdateRulePayload";
  static constexpr auto record_fields() {
    using P = UpdateRulePayload;
    return std::make_tuple(rec::field("id", &P::id), rec::field("company_id", &P::company_id, rec::defaults_to_none),
                           rec::field("name", &P::name, rec::defaults_to_none),
                           rec::field("trigger", &P::trigger, rec::defaults_to_none),
                           rec::field("approver_group_id", &P::approver_group_id, rec::defaults_to_none),
                           rec::field("mode", &P::mode, rec::defaults_to_none),
                           rec::field("enabled", &P::enabled, rec::defaults_to_none),
                           rec::field("sort_order", &P::sort_order, rec::defaults_to_none));
  }
};

}  // namespace morvinta::approvals
