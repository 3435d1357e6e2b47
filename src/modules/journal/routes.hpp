#pragma once
// Journals and bookings: the routes under "/api/v1/journals" and "/api/v1/transactions".
#include "http/router.hpp"

namespace morvinta::journal {

http::Router build_journals_router();
http::Router build_transactions_router();

}  // namespace morvinta::journal
