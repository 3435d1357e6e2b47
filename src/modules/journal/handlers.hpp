#pragma once
// The handlers of the module's routers (routes.cpp), defined in the files by
// topic.
#include <nlohmann/json.hpp>

#include "books/approval_hooks.hpp"
#include "http/router.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

Response list_journals_handler(RequestContext& ctx);
Response create_journal_handler(RequestContext& ctx);
Response update_journal_handler(RequestContext& ctx);
Response delete_journal_handler(RequestContext& ctx);
Response book_transaction(RequestContext& ctx);
// {"count", "hard_locked"}: the approval outcome of a booking in a reply.
nlohmann::ordered_json approval_json(const books::ApprovalResult& outcome);
Response book_batch(RequestContext& ctx);
Response import_entries(RequestContext& ctx);
Response parse_saldibalans(RequestContext& ctx);
Response list_transactions_handler(RequestContext& ctx);
Response transaction_years_handler(RequestContext& ctx);
Response get_transaction_handler(RequestContext& ctx);
Response booking_sheet_pdf(RequestContext& ctx);
Response update_booking(RequestContext& ctx);
Response delete_booking(RequestContext& ctx);
Response reverse_transaction(RequestContext& ctx);
Response review_transaction(RequestContext& ctx);
Response bulk_transaction_action(RequestContext& ctx);
Response quick_book(RequestContext& ctx);

}  // namespace morvinta::journal
