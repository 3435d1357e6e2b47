#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

// Lets a request under "/api/v1/" reach its handler only with a valid
// session or API key that may act on the requested company. Refusals are
// bare statuses (401, 403, 500).
Middleware auth_middleware();

// The check of auth_middleware on its own: the refusal, or none when the
// request may go on (the caller, an API key's owner and the request's
// company then set on `ctx`). With `body_pending` (the head of a request
// whose JSON body is still to come) a request that names no company in its
// query or path has its credentials checked only: its body may name the
// company, and the whole check runs again once the body is read.
std::optional<Response> authentication_refusal(RequestContext& ctx, bool body_pending = false);

// The company `company` named by a body's record where the request named
// none elsewhere becomes the request's company once the route's rule holds
// there for the admitted caller; else the rule's refusal is thrown
// (RefusedRequest).
void adopt_record_company(RequestContext& ctx, const std::string& company);

// The companies of an EachCompany route's list (trimmed): first, for every
// one, the caller may act on it (else AccessDenied
// "error.access_denied.company", also when the request or the API key names
// another company) and holds the route's key there (else Validation
// "error.permission_denied"), a read-only caller's write refused 403; then
// none of them is closed (a purge begun, or an import still making it for a
// write: the 503 refusal, thrown as RefusedRequest). Throws Storage when a
// check cannot be made.
void check_listed_companies(RequestContext& ctx, const std::vector<std::string>& companies);

// None of `companies` is closed (a purge begun, or, for a write, an import
// still making it): else the 503 refusal, thrown as RefusedRequest. For
// routes that settle the caller's right over the listed companies
// themselves. Throws Storage when it cannot look.
void refuse_closed_companies(storage::Pool& pool, const std::vector<std::string>& companies, bool write);

// A user whose groups name "Readonly" and none of "Admin", "Boekhouder", "Api".
bool is_read_only_user(storage::Pool& pool, std::string_view user_id);

bool is_public_path(std::string_view path);

// The companies named by a JSON object body's company fields ("company_id",
// "target_company_id", "parent_company_id"), trimmed as the query's are;
// none for any other body (a body in the array form names its company by
// position, which its record reads).
std::vector<std::string> body_companies(const Request& request);

}  // namespace morvinta::http
