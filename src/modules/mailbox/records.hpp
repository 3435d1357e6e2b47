/*
 * Declares the bodies of the poll and filter requests and the row of the message list, each with a
 * table that pairs field names with member pointers. MailboxMessageRow carries its table inside
 * itself, while the two bodies get theirs from RecordSpec specializations at the end. A new member
 * therefore needs a line in the matching table as well as its declaration.
 */
#pragma once
// The records of the mailbox routes ("/api/v1/mailbox"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::mailbox {
namespace rec = morvinta::http::records;

using CompanyQuery = http::records::CompanyQuery;
// The message list; an absent status lists the pending messages.
using CompanyStatusQuery = http::records::CompanyStatusQuery;

struct PollNowBody {
  // When absent, mailbox_company still receives the empty optional and settles which company is
  // meant.
  std::optional<std::string> company_id;
};

struct FilterBody {
  std::optional<std::string> company_id;
  std::string name;
  // The initialisers of enabled, require_attachment and sort_order repeat the defaults_to values
  // in the RecordSpec below; change both together.
  bool enabled = true;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment = "any";
  std::int64_t sort_order = 0;
};

// One stored message of the list. Every column has a value when it cannot be
// read, so one damaged row never hides the intake screen.
struct MailboxMessageRow {
  std::int64_t id = 0;
  std::int64_t imap_uid = 0;
  std::string folder;
  std::string sender;
  std::string subject;
  std::string received_at;
  std::int64_t attachment_count = 0;
  std::string status;
  // An unreadable value becomes none, so it looks the same as a message without an error.
  std::optional<std::string> error_message;
  std::string created_at;

  static constexpr std::string_view record_name = "MailboxMessageRow";
  static constexpr auto record_fields() {
    using R = MailboxMessageRow;
    // Typed as std::int64_t to match the numeric members; a row whose id cannot be read is listed
    // with id 0.
    constexpr auto zero = rec::on_read_failure(std::int64_t{0});
    constexpr auto empty = rec::on_read_failure("");
    return std::make_tuple(rec::field("id", &R::id, zero), rec::field("imap_uid", &R::imap_uid, zero),
                           rec::field("folder", &R::folder, empty), rec::field("sender", &R::sender, empty),
                           rec::field("subject", &R::subject, empty),
                           rec::field("received_at", &R::received_at, empty),
                           rec::field("attachment_count", &R::attachment_count, zero),
                           rec::field("status", &R::status, empty),
                           rec::field("error_message", &R::error_message, rec::on_read_failure(std::nullopt)),
                           rec::field("created_at", &R::created_at, empty));
  }
};

}  // namespace morvinta::mailbox

namespace morvinta::http::records {

// A specialization must sit in a namespace that encloses its primary template, so namespace
// mailbox is closed before this point.
template <>
struct RecordSpec<mailbox::PollNowBody> {
  static constexpr std::string_view name = "PollNowBody";
  static constexpr auto fields = std::make_tuple(field("company_id", &mailbox::PollNowBody::company_id));
};

template <>
struct RecordSpec<mailbox::FilterBody> {
  using B = mailbox::FilterBody;
  static constexpr std::string_view name = "FilterBody";
  // Only name has neither a default nor an optional type.
  static constexpr auto fields = std::make_tuple(
      field("company_id", &B::company_id), field("name", &B::name), field("enabled", &B::enabled, defaults_to(true)),
      field("sender_pattern", &B::sender_pattern), field("subject_pattern", &B::subject_pattern),
      field("require_attachment", &B::require_attachment, defaults_to("any")),
      field("sort_order", &B::sort_order, defaults_to(std::int64_t{0})));
};

}  // namespace morvinta::http::records
