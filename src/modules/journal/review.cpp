// The review flow with the accountant ("open", "question", "approved"),
// one booking at a time or many at once, and bulk deletion.
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/journal/handlers.hpp"
#include "modules/journal/access.hpp"
#include "books/posting.hpp"
#include "modules/journal/records.hpp"
#include "core/dates.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::ApiError;

// The ids are written one at a time, so this bounds the work of one request.
constexpr std::size_t kMaxBulkIds = 500;

// The values for the four review columns. Empty optionals are written too, and so clear what was
// stored.
struct ReviewWrite {
  std::string status;
  std::optional<std::string> note;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> reviewed_by;
};

// "open" clears reviewer and time; the other states name them.
ReviewWrite review_write(storage::Pool& pool, const Headers& headers, std::string status,
                         std::optional<std::string> note) {
  // `status` has been moved from after this line, hence the test on w.status below.
  ReviewWrite w{std::move(status), std::move(note), std::nullopt, std::nullopt};
  if (w.status != "open") {
    w.reviewed_by = session_user_or_system(pool, headers);
    w.reviewed_at = core::format_rfc3339_utc(core::now());
  }
  return w;
}

// Touches only the four review columns. False when the company has no such
// booking.
bool write_review(storage::Pool& pool, const std::string& company_id, std::int64_t id, const ReviewWrite& w) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "UPDATE transactions SET review_status = ?1, review_note = ?2, reviewed_at = ?3, "
                           "reviewed_by = ?4 WHERE company_id = ?5 AND id = ?6");
    q->bind(1, w.status);
    storage::bind_optional(*q, 2, w.note);
    storage::bind_optional(*q, 3, w.reviewed_at);
    storage::bind_optional(*q, 4, w.reviewed_by);
    q->bind(5, company_id);
    q->bind(6, id);
    // SQLite counts a matched row even when the new values equal the old, so repeating a review
    // still gives true. The result is returned after the commit, so true means that the change is
    // stored.
    auto result = q->exec() > 0;
    tx.commit();
    return result;
  });
}

// Null stands for "not a review action"; the caller still has to tell "delete" from an unknown
// word.
const char* review_status_of_action(const std::string& action) {
  if (action == "approve") return "approved";
  if (action == "question") return "question";
  if (action == "open") return "open";
  return nullptr;
}

}  // namespace

Response review_transaction(RequestContext& ctx) {
  const auto body = ctx.body<ReviewBody>();
  // Tested before the write, so an unknown word never reaches the status column.
  if (body.status != "open" && body.status != "question" && body.status != "approved") {
    throw ApiError::validation("error.review.invalid_status");
  }
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();
  const auto w = review_write(pool, ctx.request.headers, body.status, body.note);
  // The company is part of the WHERE clause, so a booking of another company also ends here as not
  // found.
  if (!write_review(pool, company, body.id, w)) throw ApiError::not_found("Transaction", std::to_string(body.id));
  return Response::json(nlohmann::ordered_json{{"status", "ok"}, {"review_status", body.status}});
}

// Handles the ids one by one: a failure is noted and the loop goes on, so a request can succeed in
// part. An empty or too long list and an unknown action throw before the first id.
Response bulk_transaction_action(RequestContext& ctx) {
  const auto body = ctx.body<BulkBody>();
  if (body.ids.empty()) throw ApiError::validation("error.bulk.no_ids");
  if (body.ids.size() > kMaxBulkIds) {
    throw ApiError::validation("error.bulk.too_many|max=" + std::to_string(kMaxBulkIds));
  }
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();
  const char* review_status = review_status_of_action(body.action);
  if (review_status == nullptr && body.action != "delete") throw ApiError::validation("error.bulk.invalid_action");

  BulkResult result;
  result.action = body.action;
  const auto fail = [&](std::int64_t id, std::string error) { result.failed.push_back({id, std::move(error)}); };
  if (review_status != nullptr) {
    // One reviewer and one moment for the whole request.
    const auto w = review_write(pool, ctx.request.headers, review_status, body.note);
    for (const auto id : body.ids) {
      try {
        if (write_review(pool, company, id, w)) {
          result.succeeded.push_back(id);
        } else {
          fail(id, "not_found");
        }
      } catch (const ApiError& e) {
        // Only ApiError is caught. Any other exception ends the request, while the reviews of
        // earlier ids are already committed.
        fail(id, failure_text(e));
      }
    }
  } else {
    // Deleting is the installation's right, in "default" and by a person;
    // the route's rule covers the review actions only.
    require_admin_permission(ctx, "booking.delete");
    // The permission call stands outside the try, so a refusal ends the whole request instead of
    // becoming a failure for each id.
    for (const auto id : body.ids) {
      try {
        remove_booking(pool, company, id);
        result.succeeded.push_back(id);
      } catch (const ApiError& e) {
        // A missing booking gives the same word as in the review branch, so clients need only one
        // test.
        fail(id, e.kind() == core::ApiErrorKind::NotFound ? std::string("not_found") : failure_text(e));
      }
    }
  }
  // Each id handled lands in exactly one list, so the counts add up to the number of ids sent: 3
  // ids of which 1 is unknown give 2 and 1.
  result.succeeded_count = result.succeeded.size();
  result.failed_count = result.failed.size();
  return Response::json(records::to_json(result));
}

}  // namespace morvinta::journal
