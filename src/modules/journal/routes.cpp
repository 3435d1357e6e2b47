// The one place that lists the module's paths.
#include "modules/journal/handlers.hpp"

#include "http/multipart.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

Router build_journals_router() {
  Router r;
  r.get("/", list_journals_handler);
  r.post("/", create_journal_handler);
  r.put("/update", update_journal_handler);
  r.del("/delete", delete_journal_handler);
  r.post("/book", book_transaction);
  r.post("/book-batch", book_batch);
  r.post("/import-entries", import_entries);
  r.upload("POST", "/parse-saldibalans", kMultipartBodyLimit, parse_saldibalans);
  return r;
}

Router build_transactions_router() {
  Router r;
  r.get("/", list_transactions_handler);
  r.get("/years", transaction_years_handler);
  r.get("/get", get_transaction_handler);
  r.get("/pdf", booking_sheet_pdf);
  r.put("/update", update_booking);
  r.del("/delete", delete_booking);
  r.post("/reverse", reverse_transaction);
  r.post("/review", review_transaction);
  r.post("/bulk", bulk_transaction_action);
  r.post("/quick-book", quick_book);
  return r;
}

}  // namespace morvinta::journal
