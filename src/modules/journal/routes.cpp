// The one place that lists the module's paths.
#include "modules/journal/handlers.hpp"

#include "http/multipart.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

// Paths are relative to where the router is mounted. The list route asks for member(), and the
// other routes name a permission: journal.manage for the journals themselves, booking.create for
// what books, imports or parses.
Router build_journals_router() {
  Router r;
  r.get("/", list_journals_handler, member());
  r.post("/", create_journal_handler, needs("journal.manage"));
  r.put("/update", update_journal_handler, needs("journal.manage"));
  r.del("/delete", delete_journal_handler, needs("journal.manage"));
  r.post("/book", book_transaction, needs("booking.create"));
  r.post("/book-batch", book_batch, needs("booking.create"));
  r.post("/import-entries", import_entries, needs("booking.create"));
  // Registered through upload, which takes the verb as text and a body limit for this route,
  // kMultipartBodyLimit.
  r.upload("POST", "/parse-saldibalans", kMultipartBodyLimit, parse_saldibalans, needs("booking.create"));
  return r;
}

// The four reads ask for member(), and each change names its own booking permission, except that
// bulk shares booking.review with the single review.
Router build_transactions_router() {
  Router r;
  r.get("/", list_transactions_handler, member());
  r.get("/years", transaction_years_handler, member());
  r.get("/get", get_transaction_handler, member());
  r.get("/pdf", booking_sheet_pdf, member());
  r.put("/update", update_booking, needs("booking.update"));
  // Deletion is guarded by admin() where the other changes use needs().
  r.del("/delete", delete_booking, admin("booking.delete"));
  r.post("/reverse", reverse_transaction, needs("booking.reverse"));
  r.post("/review", review_transaction, needs("booking.review"));
  r.post("/bulk", bulk_transaction_action, needs("booking.review"));
  r.post("/quick-book", quick_book, needs("booking.create"));
  return r;
}

}  // namespace morvinta::journal
