#pragma once
// The reminder mail to the installation's administrator that the deadline of
// a quarterly VAT return is near, once per quarter. No HTTP types.
#include <string>

#include "core/dates.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

struct QuarterDeadline {
  int year = 0;          // the quarter's own year
  unsigned quarter = 0;  // 1..4
  core::Date deadline;
};

// The quarter whose return is due first on or after `today`: its deadline
// is the earliest of 31 January (the previous year's fourth quarter),
// 30 April, 31 July, 31 October and the next 31 January not before today.
QuarterDeadline next_vat_deadline(const core::Date& today);

// Mails notification_email of company "default" when the deadline of
// next_vat_deadline(today) lies 0 to 30 days ahead and the quarter's flag
// "ob_deadline_notified_<year>_Q<q>" is not "true"; a sent reminder sets the
// flag. Nothing happens while notification_email or smtp_host is empty. A
// failed mail is logged and tried again at the next pass.
void send_vat_deadline_reminder(storage::Pool& pool, const core::Date& today);

}  // namespace morvinta::vat
