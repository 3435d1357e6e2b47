#pragma once
// Journals and the ways of booking into them: the routes under
// "/api/v1/journals" (journals, single bookings, batches, imports, the
// opening-balance proposal).
#include "api/router.hpp"

namespace morvinta::api::routes {

Router build_journals_router();

namespace bookings {

Response list_journals_handler(RequestContext& ctx);
Response create_journal_handler(RequestContext& ctx);
Response update_journal_handler(RequestContext& ctx);
Response delete_journal_handler(RequestContext& ctx);
Response book_transaction(RequestContext& ctx);
Response book_batch(RequestContext& ctx);
Response import_entries(RequestContext& ctx);

}  // namespace bookings

}  // namespace morvinta::api::routes
