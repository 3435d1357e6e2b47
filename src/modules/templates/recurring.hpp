#pragma once
// Booking templates as bookings: one template once, and the recurring run
// of one company, which the templates route and the hourly background loop
// both call. No HTTP types.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::templates {

// Refuses a template that no run could book, as posting its lines would
// be refused: a side that is not "Debit" or "Credit", an amount that does
// not read, no lines, a negative amount, lines that do not balance, a part
// of a cent, and (NotFound) a journal, account or relation the company
// lacks, `relation_id` (the template's own) included. An absent amount is
// 0. Reads only, on `conn`.
void refuse_unbookable_template(storage::Lease& conn, std::string_view company_id, std::string_view template_id,
                                const std::string& journal_id, const std::string& lines_text,
                                const std::optional<std::string>& relation_id);

// Books the stored `lines` of a template on `date` (fiscal year and period
// of that date) in `journal_id`, then hands the booking to the approval
// rules. Returns its number. `inside` runs in the booking's write
// transaction (see journal::post_dated_booking).
std::int64_t book_template(storage::Pool& pool, std::string_view company_id, std::string_view template_id,
                           const std::string& journal_id, const std::string& lines_text, const core::Date& date,
                           const std::function<void(storage::Lease&)>& inside = {});

struct RecurringRunItem {
  std::string template_id;
  std::vector<std::int64_t> created_transaction_ids;
  std::string next_run_date;
};

// A due template that could not be booked, with the refusal that stopped it.
struct RecurringRunFailure {
  std::string template_id;
  core::ApiError error;
  bool paused = false;  // its recurring runs were switched off
};

// What a run does with a template refused for its own data (lines that do
// not read, a wrong side or amount, no lines, lines that do not balance, a
// journal, account or relation the company lacks, a due date that does not
// read: what every later run would refuse the same way): Keep leaves it
// due, for the caller to answer; Pause, for the unattended hourly run,
// switches its recurring runs off (is_recurring 0, its due date kept, so it
// catches up once mended and switched on again) and logs the refusal as an
// error, instead of failing on it every hour unseen. A refusal of the day
// it is due (a closed period, a year that refuses the date) or of a failing
// database pauses nothing: the template stays recurring and due, and is
// reported as failed on every run until the day can be booked.
enum class RefusedTemplates { Keep, Pause };

struct RecurringRun {
  // One per template that booked or moved on in this run: a template that
  // failed after some of its due dates were booked is here with those.
  std::vector<RecurringRunItem> items;
  std::vector<RecurringRunFailure> failures;
};

// Books every due date up to `today` of the company's recurring templates.
// Each booking and the step of its template's next_run_date are one write
// transaction, and the step only happens while the stored date is still the
// one being booked, so overlapping runs never book a due date twice and a
// failure never leaves a booking without its step. A template that fails
// keeps its due date, is logged and reported in `failures`; the others
// still run.
RecurringRun run_recurring_for_company(storage::Pool& pool, std::string_view company_id, const core::Date& today,
                                       RefusedTemplates refused = RefusedTemplates::Keep);

}  // namespace morvinta::templates
