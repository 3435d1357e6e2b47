#pragma once
// Bookings: the routes under "/api/v1/transactions" (lists and detail,
// change, deletion, reversal, review, bulk actions, quick bookings).
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_transactions_router();

namespace bookings {

Response list_transactions_handler(RequestContext& ctx);
Response get_transaction_handler(RequestContext& ctx);
Response transaction_years_handler(RequestContext& ctx);
Response update_booking(RequestContext& ctx);
Response delete_booking(RequestContext& ctx);
Response reverse_transaction(RequestContext& ctx);
Response review_transaction(RequestContext& ctx);
Response bulk_transaction_action(RequestContext& ctx);
Response quick_book(RequestContext& ctx);

}  // namespace bookings

}  // namespace morvinta::api::routes
