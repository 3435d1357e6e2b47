/*
 * Pairs plain structs with compile-time tables of field names and member pointers, through which
 * the record reader fills them. TemplateLine serves twice: a template's stored lines text is read
 * back through it too, so renaming a field also affects templates already saved. Sides, amounts
 * and dates stay text here and are checked when a booking is built or a run reads them.
 */
#pragma once
// The records of the booking-template routes ("/api/v1/templates").
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/records.hpp"
#include "modules/ledger/records.hpp"

namespace morvinta::templates {
namespace records = morvinta::http::records;

struct TemplateLine {
  std::string account_id;
  std::string description;
  // Decimal text; an absent amount is booked as 0.
  std::optional<std::string> amount;
  // Exactly "Debit" or "Credit", case included; building the booking refuses other text.
  std::string debit_credit;
  std::optional<std::string> relation_id;

  static constexpr std::string_view record_name = "TemplateLine";
  static constexpr auto record_fields() {
    using R = TemplateLine;
    return std::make_tuple(records::field("account_id", &R::account_id), records::field("description", &R::description),
                           records::field("amount", &R::amount), records::field("debit_credit", &R::debit_credit),
                           records::field("relation_id", &R::relation_id));
  }
};

struct BookingTemplate {
  std::optional<std::string> id;
  std::string company_id;
  std::string name;
  std::optional<std::string> description;
  std::string journal_id;
  std::vector<TemplateLine> lines;
  std::optional<std::string> relation_id;
  std::optional<std::string> match_iban;
  std::optional<std::string> match_name_contains;
  // A run selects the template only when this is set and next_run_date is present and not after
  // today.
  std::optional<bool> is_recurring;
  // Null counts as monthly in a run.
  std::optional<std::string> recurrence_interval;
  // Ignored for weekly; 31 keeps a monthly template at month ends, as 28 February, then 31 March.
  std::optional<std::int32_t> recurring_day;
  std::optional<std::string> next_run_date;
  // The day of the run, not the due date booked: due 1 March and run 3 March stores 3 March.
  std::optional<std::string> last_run_date;

  static constexpr std::string_view record_name = "BookingTemplate";
  static constexpr auto record_fields() {
    using R = BookingTemplate;
    return std::make_tuple(
        records::field("id", &R::id), records::field("company_id", &R::company_id),
        records::field("name", &R::name), records::field("description", &R::description),
        records::field("journal_id", &R::journal_id), records::field("lines", &R::lines),
        records::field("relation_id", &R::relation_id),
        records::field("match_iban", &R::match_iban),
        records::field("match_name_contains", &R::match_name_contains),
        records::field("is_recurring", &R::is_recurring),
        records::field("recurrence_interval", &R::recurrence_interval),
        records::field("recurring_day", &R::recurring_day),
        records::field("next_run_date", &R::next_run_date),
        records::field("last_run_date", &R::last_run_date));
  }
};

struct RunOneBody {
  std::optional<std::string> company_id;
  std::string id;

  static constexpr std::string_view record_name = "RunOneBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &RunOneBody::company_id),
                           records::field("id", &RunOneBody::id));
  }
};

struct RunBody {
  std::optional<std::string> company_id;

  static constexpr std::string_view record_name = "RunBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("company_id", &RunBody::company_id));
  }
};

// The get and delete routes name a template as the ledger routes name an account.
using ledger::IdCompanyQuery;

}  // namespace morvinta::templates
