/*
 * Ties C++ members to JSON keys, query parameters and database columns through one constexpr tuple
 * per struct. Query structs offer query_name and query_fields, bodies and rows offer record_name
 * and record_fields, and a handler names the struct as a template argument, as in
 * ctx.query<TimeEntryQuery>(), ctx.body<CreateEntryBody>() and records::map_rows<TimeEntryRow>(q).
 * The outside names are the strings in the tuples: renaming a member leaves the interface alone,
 * while changing a string changes a key or breaks the match with the SQL. A member missing from
 * its tuple keeps its initial value.
 */
#pragma once
// The records of the client portal ("/api/v1/client"), time registration
// ("/api/v1/time-entries"), the workbench ("/api/v1/workbench") and the
// question threads (under "/api/v1"), declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"

namespace morvinta::workbench {
namespace rec = morvinta::http::records;

// ---- query strings ----------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;
// The question threads: "all", "resolved", or else the open ones.
using CompanyStatusQuery = http::records::CompanyStatusQuery;

// Every parameter is optional, so the handler can tell an absent one from a given one. The
// unsigned page and per_page cannot hold a negative number.
struct ClientTransactionListQuery {
  std::optional<std::string> company_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> filter;

  static constexpr std::string_view query_name = "ClientTransactionListQuery";
  static constexpr auto query_fields() {
    using Q = ClientTransactionListQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("page", &Q::page),
                           rec::field("per_page", &Q::per_page), rec::field("filter", &Q::filter));
  }
};

// Shared by the list and the summary of time entries. The list applies from, to, action and limit;
// the summary applies only from and to, so action and limit leave its sums unchanged.
struct TimeEntryQuery {
  std::optional<std::string> company_id;
  // Both bounds are inclusive and compared as text with entry_date: from 2024-01-01 to 2024-01-31
  // takes in both end days.
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> action;
  std::optional<std::int64_t> limit;

  static constexpr std::string_view query_name = "TimeEntryQuery";
  static constexpr auto query_fields() {
    using Q = TimeEntryQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("from", &Q::from),
                           rec::field("to", &Q::to), rec::field("action", &Q::action), rec::field("limit", &Q::limit));
  }
};

// ---- request bodies ---------------------------------------------------------

struct CreateEntryBody {
  // The company stored with the entry is ctx.company(), not this member read directly.
  std::optional<std::string> company_id;
  // Stored trimmed; text that is blank after trimming is refused.
  std::string action;
  // Valid from 0 to 1440, both included.
  std::int64_t minutes = 0;
  std::optional<std::string> note;
  // Absent means today's local date; a given value must pass the strict date parse.
  std::optional<std::string> entry_date;

  static constexpr std::string_view record_name = "CreateEntryBody";
  static constexpr auto record_fields() {
    using B = CreateEntryBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("action", &B::action),
                           rec::field("minutes", &B::minutes), rec::field("note", &B::note),
                           rec::field("entry_date", &B::entry_date));
  }
};

// The route's rule each_company("company_ids", ...) names this key as well, so the string in the
// tuple and the one in the route have to change together.
struct BulkWorkflowBody {
  std::vector<std::string> company_ids;
  std::string status;
  std::optional<std::string> note;

  static constexpr std::string_view record_name = "BulkWorkflowBody";
  static constexpr auto record_fields() {
    using B = BulkWorkflowBody;
    return std::make_tuple(rec::field("company_ids", &B::company_ids), rec::field("status", &B::status),
                           rec::field("note", &B::note));
  }
};

// Bound to its route by the key "company_ids" in the same way as BulkWorkflowBody.
struct BulkJaarrekeningBody {
  std::vector<std::string> company_ids;
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;

  static constexpr std::string_view record_name = "BulkJaarrekeningBody";
  static constexpr auto record_fields() {
    using B = BulkJaarrekeningBody;
    // Only the two flags are given a default, false; company_ids and fiscal_year have none.
    return std::make_tuple(rec::field("company_ids", &B::company_ids), rec::field("fiscal_year", &B::fiscal_year),
                           rec::field("post_result_destination", &B::post_result_destination, rec::defaults_to(false)),
                           rec::field("exclude_result_accounts", &B::exclude_result_accounts, rec::defaults_to(false)));
  }
};

// The booking whose thread gets the message comes from the path's :id, so the body holds just the
// text and, optionally, the company.
struct PostMessageBody {
  std::optional<std::string> company_id;
  std::string body;

  static constexpr std::string_view record_name = "PostMessageBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("company_id", &PostMessageBody::company_id),
                           rec::field("body", &PostMessageBody::body));
  }
};

// ---- rows -------------------------------------------------------------------

// One booking on the dashboard; the paged list adds its debit total.
struct ClientPortalTransactionRow {
  std::int64_t id = 0;
  std::string date;
  std::string journal_id;
  std::string description;
  bool is_private = false;

  static constexpr std::string_view record_name = "ClientPortalTransactionRow";
  static constexpr auto record_fields() {
    using R = ClientPortalTransactionRow;
    // The id is the one field without a fallback, since a booking shown under a made-up id could
    // not be opened or toggled; the other columns fall back to empty text or false.
    return std::make_tuple(rec::field("id", &R::id), rec::field("date", &R::date, rec::on_read_failure("")),
                           rec::field("journal_id", &R::journal_id, rec::on_read_failure("")),
                           rec::field("description", &R::description, rec::on_read_failure("")),
                           rec::field("is_private", &R::is_private, rec::on_read_failure(false)));
  }
};

// One booking of the paged list: the dashboard's keys, then the booking's
// debit total, which comes from the lines and not from the booking's row.
struct ClientPortalTransactionListRow : ClientPortalTransactionRow {
  // Written as a JSON number (121 as 121.0), as the portal has always shown it.
  double debit_total = 0.0;

  // Hides the base's record_name, which this row would otherwise carry.
  static constexpr std::string_view record_name = "ClientPortalTransactionListRow";
  static constexpr auto record_fields() {
    // Calls the base's function by its qualified name, because this one hides it. The base's
    // member pointers work on a derived object too, so a field added to the base also appears
    // here, ahead of debit_total.
    return std::tuple_cat(ClientPortalTransactionRow::record_fields(),
                          std::make_tuple(rec::field("debit_total", &ClientPortalTransactionListRow::debit_total)));
  }
};

struct TimeEntryRow {
  std::int64_t id = 0;
  std::string company_id;
  std::optional<std::string> user_id;
  // This and user_username come from a LEFT JOIN on users, so both are null when the entry has no
  // user or its user's row is gone.
  std::optional<std::string> user_display_name;
  std::optional<std::string> user_username;
  std::string action;
  std::int64_t minutes = 0;
  std::optional<std::string> note;
  std::string entry_date;
  // The insert in create_time_entry does not name this column, so the table's own default fills
  // it.
  std::string created_at;

  // Read from the row only; "user_name" is written in their place.
  static constexpr std::string_view record_name = "TimeEntryRow";
  static constexpr auto record_fields() {
    using R = TimeEntryRow;
    // Columns are found by name, not by position: the list's SELECT puts the two user names last,
    // while they stand fourth and fifth here. Its aliases must therefore match these strings. Each
    // field has a fallback, so one unreadable value does not cost the whole list; unreadable
    // minutes count as 0 in the total.
    return std::make_tuple(
        rec::field("id", &R::id, rec::on_read_failure(std::int64_t{0})),
        rec::field("company_id", &R::company_id, rec::on_read_failure("")),
        rec::field("user_id", &R::user_id, rec::on_read_failure(std::nullopt)),
        rec::field("user_display_name", &R::user_display_name, rec::on_read_failure(std::nullopt)),
        rec::field("user_username", &R::user_username, rec::on_read_failure(std::nullopt)),
        rec::field("action", &R::action, rec::on_read_failure("")),
        rec::field("minutes", &R::minutes, rec::on_read_failure(std::int64_t{0})),
        rec::field("note", &R::note, rec::on_read_failure(std::nullopt)),
        rec::field("entry_date", &R::entry_date, rec::on_read_failure("")),
        rec::field("created_at", &R::created_at, rec::on_read_failure("")));
  }
};

// One kind of work summed up: entries of 30 and 45 minutes under the same action give minutes 75
// and entries 2.
struct TimeEntryTotalRow {
  std::string action;
  std::int64_t minutes = 0;
  std::int64_t entries = 0;

  static constexpr std::string_view record_name = "TimeEntryTotalRow";
  static constexpr auto record_fields() {
    using R = TimeEntryTotalRow;
    // from_column gives the SQL alias where it differs from the key: total_minutes is read into
    // "minutes" and entry_count into "entries". Renaming an alias in the summary's SELECT without
    // changing it here would lose the match and leave the fallback 0.
    return std::make_tuple(rec::field("action", &R::action, rec::on_read_failure("")),
                           rec::field("minutes", &R::minutes, rec::from_column("total_minutes"),
                                      rec::on_read_failure(std::int64_t{0})),
                           rec::field("entries", &R::entries, rec::from_column("entry_count"),
                                      rec::on_read_failure(std::int64_t{0})));
  }
};

// A thread has no id of its own here; it is known by its booking's transaction_id, the :id of the
// question routes.
struct QuestionThreadRow {
  std::int64_t transaction_id = 0;
  std::string status;
  std::string last_message_at;
  std::optional<std::string> last_message_by_role;
  std::optional<std::string> resolved_at;
  // The booking's own date and description, read from the columns "date" and "description"; the
  // prefix keeps them apart from the thread's timestamps.
  std::optional<std::string> tx_date;
  std::optional<std::string> tx_description;
  std::optional<std::string> journal_id;
  std::int64_t msg_count = 0;

  static constexpr std::string_view record_name = "QuestionThreadRow";
  static constexpr auto record_fields() {
    using R = QuestionThreadRow;
    // The booking's id, the status and the last message's time have no fallback, as a thread means
    // little without them. The rest become null, or 0 for msg_count.
    return std::make_tuple(
        rec::field("transaction_id", &R::transaction_id), rec::field("status", &R::status),
        rec::field("last_message_at", &R::last_message_at),
        rec::field("last_message_by_role", &R::last_message_by_role, rec::on_read_failure(std::nullopt)),
        rec::field("resolved_at", &R::resolved_at, rec::on_read_failure(std::nullopt)),
        rec::field("tx_date", &R::tx_date, rec::from_column("date"), rec::on_read_failure(std::nullopt)),
        rec::field("tx_description", &R::tx_description, rec::from_column("description"), rec::on_read_failure(std::nullopt)),
        rec::field("journal_id", &R::journal_id, rec::on_read_failure(std::nullopt)),
        rec::field("msg_count", &R::msg_count, rec::on_read_failure(std::int64_t{0})));
  }
};

struct QuestionMessageRow {
  std::int64_t id = 0;
  std::string author_user_id;
  std::string author_display_name;
  std::string author_role;
  std::string body;
  std::string created_at;

  static constexpr std::string_view record_name = "QuestionMessageRow";
  static constexpr auto record_fields() {
    using R = QuestionMessageRow;
    // No field has a fallback, unlike in TimeEntryRow: a message is read whole or not at all.
    return std::make_tuple(rec::field("id", &R::id), rec::field("author_user_id", &R::author_user_id),
                           rec::field("author_display_name", &R::author_display_name),
                           rec::field("author_role", &R::author_role), rec::field("body", &R::body),
                           rec::field("created_at", &R::created_at));
  }
};

}  // namespace morvinta::workbench
