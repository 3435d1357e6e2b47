// Booking one transaction: base-currency amounts, the warning about a
// booking that looks like one made days before, the posting, the booking
// checks and the approval rules.
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/journal/booking_warnings.hpp"
#include "modules/journal/duplicate_check.hpp"
#include "modules/journal/handlers.hpp"
#include "modules/journal/journal_records.hpp"
#include "books/base_amounts.hpp"
#include "books/posting.hpp"
#include "core/log.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

constexpr int kWindowDays = 3;
constexpr std::size_t kMaxCandidates = 3;

// Up to three earlier bookings of the company within three days of the
// date, with the same account and amount text on a Debit line as the
// booking's largest Debit line and the same Debit total.
std::vector<DuplicateCandidate> duplicate_candidates(storage::Pool& pool, const core::Transaction& booking) {
  Decimal debit_total;
  const core::TransactionLine* reference = nullptr;
  for (const auto& line : booking.lines) {
    if (line.debit_credit != core::DebitCredit::Debit) continue;
    const auto sum = debit_total.checked_add(line.amount);
    if (!sum) return {};  // the journal service refuses such totals anyway
    debit_total = *sum;
    // The last of equal largest amounts is the reference.
    if (reference == nullptr || line.amount >= reference->amount) reference = &line;
  }
  if (debit_total.is_zero() || reference == nullptr) return {};

  std::string first_day;
  std::string last_day;
  try {
    first_day = booking.date.add_days(-kWindowDays).to_string();
    last_day = booking.date.add_days(kWindowDays).to_string();
  } catch (const core::DateError&) {
    return {};  // at the very ends of the calendar there is nothing to compare with
  }

  // The ten newest bookings that share the reference line, each with all
  // its Debit amounts, in one read.
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, kDuplicateCandidatesSql);
    q->bind(1, booking.company_id);
    q->bind(2, first_day);
    q->bind(3, last_day);
    q->bind(4, reference->account_id);
    q->bind(5, reference->amount.to_string());

    std::vector<DuplicateCandidate> found;
    std::optional<DuplicateCandidate> current;
    Decimal total;
    bool in_range = true;
    const auto settle = [&] {
      if (current && in_range && total == debit_total) {
        current->amount = debit_total.to_string();
        found.push_back(std::move(*current));
      }
    };
    while (found.size() < kMaxCandidates && q->executeStep()) {
      const std::int64_t id = q->getColumn(0).getInt64();
      if (!current || current->id != id) {
        settle();
        current = DuplicateCandidate{id, q->getColumn(1).getString(), q->getColumn(2).getString(),
                                     q->getColumn(3).getString(), {}};
        total = Decimal();
        in_range = true;
      }
      if (!in_range) continue;
      const auto sum = total.checked_add(Decimal::try_parse(q->getColumn(4).getString()).value_or(Decimal()));
      if (sum) {
        total = *sum;
      } else {
        in_range = false;
      }
    }
    if (found.size() < kMaxCandidates) settle();
    return found;
  });
}

}  // namespace

Json approval_json(const books::ApprovalResult& outcome) {
  Json out = Json::object();
  out["count"] = outcome.count;
  out["hard_locked"] = outcome.hard_locked;
  return out;
}

Response book_transaction(RequestContext& ctx) {
  const auto query = ctx.query<BookQuery>();
  auto booking = ctx.body<core::Transaction>();
  auto& pool = *ctx.app().pool;
  booking.company_id = ctx.company();
  fill_base_amounts(pool, booking);

  if (!query.force) {
    const auto candidates = duplicate_candidates(pool, booking);
    if (!candidates.empty()) {
      storage::discard_request_audit();  // answered without storing anything
      Json out = Json::object();
      out["status"] = "duplicate_warning";
      out["candidates"] = records::to_json(candidates);
      out["message"] = "Lijkt op een eerdere boeking \xE2\x80\x94 bevestig om toch op te slaan";
      return Response::json(out);
    }
  }

  books::ApprovalResult outcome;
  const std::int64_t id = post_booking(pool, booking, {}, {acting_user(ctx), &outcome});
  booking.id = id;
  const auto warnings = stored_booking_warnings(pool, booking, id);

  Json out = Json::object();
  out["status"] = "created";
  out["id"] = id;
  out["warnings"] = records::to_json(warnings);
  out["approval"] = approval_json(outcome);
  return Response::json(out);
}

}  // namespace morvinta::journal
