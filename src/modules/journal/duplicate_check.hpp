#pragma once
// The read behind the warning about a booking that looks like an earlier
// one, as text, so that its plan can be checked where the statements are.

namespace morvinta::journal {

// ?1 company, ?2 and ?3 the first and last day of the window, ?4 the
// account and ?5 the amount text of the reference Debit line. The bookings
// of the window are found through the date index and their lines through
// the booking's own key, whatever the planner's statistics say (the index
// by account would read every line the account ever had).
inline constexpr const char* kDuplicateCandidatesSql =
    "SELECT c.id, c.date, c.description, c.journal_id, d.amount FROM ("
    "SELECT DISTINCT t.id, t.date, t.description, t.journal_id FROM transactions t "
    "INDEXED BY idx_transactions_date CROSS JOIN transaction_lines l "
    "WHERE t.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.company_id = t.company_id "
    "AND l.transaction_id = t.id AND +l.account_id = ?4 AND +l.amount = ?5 AND +l.debit_credit = 'Debit' "
    "ORDER BY t.date DESC, t.id DESC LIMIT 10"
    ") c CROSS JOIN transaction_lines d WHERE d.company_id = ?1 AND d.transaction_id = c.id "
    "AND +d.debit_credit = 'Debit' ORDER BY c.date DESC, c.id DESC";

}  // namespace morvinta::journal
