// POST /api/v1/bank/book: reviewed statement lines become bookings. The
// whole batch is checked first and then posted in short write transactions
// (other writers get their turn between them); a refused entry leaves
// nothing booked, as what was stored before it is taken back. An entry
// finds its staged statement line by the line's id when it names one, else
// by its date, side, amount and description. A line whose staged statement
// line is booked already is not booked again but listed: a batch cut short
// (the server stopped half-way) is finished by sending it again. Each
// booking's audit row is stored with the booking, so that a batch cut short
// and never sent again leaves none without its row.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/journal_service.hpp"
#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/request_identity.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/staging.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/company_incarnations.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;

struct PlannedSplit {
  std::string invoice_ref;
  Decimal amount;  // as sent
  Decimal booked;  // in whole cents
};

struct PlannedEntry {
  core::Transaction booking;
  CreditDebit side = CreditDebit::Debit;
  Decimal amount;  // as the statement gives it, which finds its staged line
  Decimal booked;  // `amount` in whole cents, as every booking keeps euros
  std::vector<PlannedSplit> splits;
};

// Splits in whole cents, rounded as their line is: where the splits make
// the line's amount exactly, their cents make the line's booked cents, the
// cent that rounding each leaves over going to the largest split (so that
// 100.00 + 21.005 of a line of 121.005 book 100.00 + 21.00).
void round_splits(std::vector<PlannedSplit>& splits, const Decimal& sum, const Decimal& amount,
                  const Decimal& booked, std::uint32_t places) {
  Decimal rounded_sum;
  for (auto& split : splits) {
    split.booked = split.amount.round_dp(places);
    rounded_sum += split.booked;
  }
  if (splits.empty() || sum != amount || rounded_sum == booked) return;
  auto largest = splits.begin();
  for (auto it = splits.begin(); it != splits.end(); ++it) {
    if (it->amount.abs() > largest->amount.abs()) largest = it;
  }
  largest->booked += booked - rounded_sum;
}

PlannedEntry plan_entry(const std::string& company, const BookRequest& body, const BookEntry& entry) {
  PlannedEntry plan;
  core::Date date;
  try {
    date = core::Date::parse_strict(entry.date);
  } catch (const core::DateError& e) {
    throw ApiError::import_error(std::string("Invalid date: ") + e.what());
  }
  try {
    plan.amount = Decimal::parse(entry.amount);
  } catch (const std::exception& e) {
    throw ApiError::import_error(std::string("Invalid amount: ") + e.what());
  }
  // A statement line of 121.005 moves no such amount: it is booked at the
  // cents the euro has, and the reply shows the difference.
  const auto places = static_cast<std::uint32_t>(core::currency_minor_digits("EUR"));
  plan.booked = plan.amount.round_dp(places);
  plan.side = entry.credit_debit == "Credit" ? CreditDebit::Credit : CreditDebit::Debit;
  const auto own_side = plan.side == CreditDebit::Credit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  const auto bank_side = plan.side == CreditDebit::Credit ? core::DebitCredit::Debit : core::DebitCredit::Credit;

  auto& booking = plan.booking;
  booking.company_id = company;
  booking.journal_id = body.journal_id;
  booking.description = entry.description;
  booking.date = date;
  journal::add_booking_line(booking, body.bank_account_id, entry.description, plan.booked, bank_side);
  if (entry.splits) {
    std::vector<Decimal> amounts;
    Decimal sum;
    for (std::size_t k = 0; k < entry.splits->size(); ++k) {
      const auto& split = (*entry.splits)[k];
      try {
        amounts.push_back(Decimal::parse(split.amount));
      } catch (const std::exception& e) {
        throw ApiError::validation(fmt::format("Invalid split[{}].amount '{}': {}", k, core::excerpt(split.amount), e.what()));
      }
      sum += amounts.back();
    }
    if ((sum - plan.amount).abs() > Decimal::from_scaled(1, 2)) {
      throw ApiError::validation(fmt::format("Som van splits ({}) klopt niet met bank-regel bedrag ({})",
                                             sum.to_string(), plan.amount.to_string()));
    }
    for (std::size_t k = 0; k < entry.splits->size(); ++k) {
      plan.splits.push_back({(*entry.splits)[k].invoice_ref, amounts[k], amounts[k]});
    }
    round_splits(plan.splits, sum, plan.amount, plan.booked, places);
    for (std::size_t k = 0; k < entry.splits->size(); ++k) {
      const auto& split = (*entry.splits)[k];
      auto& line = journal::add_booking_line(booking, entry.counter_account_id,
                                             entry.description + " (factuur " + split.invoice_ref + ")",
                                             plan.splits[k].booked, own_side);
      line.doc_ref = split.invoice_ref;
      line.relation_id = entry.relation_id;
      line.invoice_ref = split.invoice_ref;
    }
  } else {
    auto& line = journal::add_booking_line(booking, entry.counter_account_id, entry.description, plan.booked, own_side);
    line.doc_ref = entry.invoice_ref;
    line.relation_id = entry.relation_id;
    line.invoice_ref = entry.invoice_ref;
  }
  return plan;
}

// Every journal, account and relation the batch names must be the company's.
void require_known(storage::Lease& conn, const std::string& company, const BookRequest& body) {
  auto exists = [&](const char* sql, const std::string& id) {
    storage::CachedQuery q(conn, sql);
    q->bind(1, company);
    q->bind(2, id);
    return q->executeStep();
  };
  if (!exists("SELECT 1 FROM journals WHERE company_id = ?1 AND id = ?2", body.journal_id)) {
    throw ApiError::not_found("Journal", body.journal_id);
  }
  auto account = [&](const std::string& id) {
    if (!exists("SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2", id)) {
      throw ApiError::not_found("LedgerAccount", id);
    }
  };
  account(body.bank_account_id);
  for (const auto& entry : body.entries) {
    account(entry.counter_account_id);
    if (entry.relation_id && !exists("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2", *entry.relation_id)) {
      throw ApiError::not_found("Relation", *entry.relation_id);
    }
  }
}

// What the staging table says of each entry: the staged line it settles,
// or the booking that settled it already, and the split the line was
// proposed with.
struct StagedFor {
  std::optional<std::int64_t> line_id;
  std::optional<std::int64_t> booked_by;
  std::optional<StagedLine> line;  // the unbooked line, as the upload staged it
};

// An entry that names its staged line (staging_id) finds that line, which
// must be the company's and carry the entry's side and amount; a line
// named twice is refused. The other entries are found by their text: among
// the entries of one date, side, description and amount, as many as there
// are booked lines count as booked (the first ones, as a batch books in
// order); the others take the unbooked lines in turn, and those beyond have
// no staged line. A line named by number is not found by text as well.
std::vector<StagedFor> staged_for_entries(storage::Lease& conn, const std::string& company, const BookRequest& body,
                                          const std::vector<PlannedEntry>& plans) {
  std::vector<StagedFor> out(plans.size());
  std::set<std::int64_t> named;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const auto& id = body.entries[i].staging_id;
    if (!id) continue;
    if (!named.insert(*id).second) {
      throw ApiError::validation(fmt::format("error.bank.staging_line_repeated|staging_id={}", *id));
    }
    const auto found = staged_line_named(conn, company, *id);
    if (!found) throw ApiError::not_found("BankStagingLine", std::to_string(*id));
    if (found->side != plans[i].side || !found->amount || *found->amount != plans[i].amount) {
      throw ApiError::validation(fmt::format("error.bank.staging_line_differs|staging_id={}", *id));
    }
    if (found->dismissed) continue;  // put aside: booked without marking it
    if (found->line.booked_transaction_id) {
      out[i].booked_by = found->line.booked_transaction_id;
    } else {
      out[i].line_id = *id;
      out[i].line = found->line;
    }
  }

  struct Seen {
    Decimal amount;
    std::vector<StagedLine> booked;
    std::vector<StagedLine> unbooked;
    std::size_t entries = 0;
  };
  std::map<std::string, std::vector<Seen>> groups;  // by date, side and description
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (body.entries[i].staging_id) continue;
    const auto& booking = plans[i].booking;
    auto& group = groups[booking.date.to_string() + '\0' + side_name(plans[i].side) + '\0' + booking.description];
    auto seen = std::find_if(group.begin(), group.end(), [&](const Seen& s) { return s.amount == plans[i].amount; });
    if (seen == group.end()) {
      seen = group.insert(group.end(), Seen{plans[i].amount, {}, {}, 0});
      for (auto& line : staged_lines_of(conn, company, booking.date, plans[i].side, booking.description,
                                        plans[i].amount)) {
        if (named.contains(line.id)) continue;
        (line.booked_transaction_id ? seen->booked : seen->unbooked).push_back(line);
      }
    }
    const std::size_t k = seen->entries++;
    if (k < seen->booked.size()) {
      out[i].booked_by = seen->booked[k].booked_transaction_id;
    } else if (k - seen->booked.size() < seen->unbooked.size()) {
      out[i].line = seen->unbooked[k - seen->booked.size()];
      out[i].line_id = out[i].line->id;
    }
  }
  return out;
}

// The entry as the upload proposed its staged line, with the line's split:
// an entry that books the proposed account and relation and names neither
// an invoice nor splits of its own settles the invoices the line pays (a
// client that lists the inbox without the splits books them all the same).
// None when the entry books something else.
std::optional<BookEntry> as_proposed_split(const BookEntry& entry, const StagedFor& staged) {
  if (!staged.line || staged.line->suggested_splits.empty()) return std::nullopt;
  const StagedLine& line = *staged.line;
  if (entry.splits || (entry.invoice_ref && !entry.invoice_ref->empty())) return std::nullopt;
  if (line.suggested_account_id != entry.counter_account_id || line.suggested_relation_id != entry.relation_id) {
    return std::nullopt;
  }
  BookEntry split = entry;
  split.invoice_ref.reset();
  split.splits.emplace();
  for (const auto& part : line.suggested_splits) split.splits->push_back({part.invoice_ref, part.amount.to_string()});
  return split;
}

// The audit row of a booking, written in the transaction that stores it, so
// that a booking cut short by a kill and never sent again has its row.
void audit_booking(storage::Lease& conn, const std::string& company, const std::string& actor, std::size_t index,
                   const std::optional<std::int64_t>& line_id, std::int64_t id, const std::string& description) {
  const std::string line = line_id ? fmt::format("afschriftregel #{}", *line_id) : std::string("geen afschriftregel");
  storage::append_audit_log_in(conn, company, actor, "bank_book", "transaction", std::to_string(id),
                               fmt::format("Regel {} van de bankboeking, {}: {}", index + 1, line,
                                           core::utf8_prefix(description, 120)));
}

}  // namespace

Response book_statement_lines(RequestContext& ctx) {
  const auto body = ctx.body<BookRequest>();
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;

  std::vector<PlannedEntry> plans;
  plans.reserve(body.entries.size());
  for (const auto& entry : body.entries) plans.push_back(plan_entry(company, body, entry));
  if (plans.empty()) return Response::json({{"status", "booked"}, {"count", 0}});

  // Everything is checked in one read, so that a refusal writes nothing.
  std::vector<StagedFor> staged;
  std::string actor;  // of the bookings' audit rows, as the request's own row names it
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    require_known(lease, company, body);
    // The fiscal year follows from the date; a request naming another year
    // would book into a period the date does not lie in.
    std::map<core::Date, journal::BookingPeriod> periods;
    for (const auto& plan : plans) {
      auto it = periods.find(plan.booking.date);
      if (it == periods.end()) {
        it = periods.emplace(plan.booking.date, journal::booking_period_of(lease, company, plan.booking.date)).first;
      }
      if (it->second.fiscal_year != body.fiscal_year) {
        throw ApiError::validation(fmt::format("error.bank.fiscal_year_mismatch|date={}&fiscal_year={}",
                                               plan.booking.date.to_string(), body.fiscal_year));
      }
    }
    staged = staged_for_entries(lease, company, body, plans);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (const auto split = as_proposed_split(body.entries[i], staged[i])) {
        plans[i] = plan_entry(company, body, *split);
      }
    }
    for (const auto& plan : plans) books::validate_transaction(plan.booking);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (!staged[i].booked_by) journal::date_booking_in(lease, plans[i].booking);
    }
    actor = storage::audit_actor(lease, counted_header(ctx.request.headers, "x-session-id").value_or(""));
    read.commit();
  });

  std::vector<std::size_t> to_book;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!staged[i].booked_by) to_book.push_back(i);
  }
  std::vector<std::int64_t> ids(plans.size(), 0);
  std::vector<books::AfterCommit> mails;
  // The company booked into; one made again under its id after a purge
  // holds none of these bookings, whose numbers it gives again.
  std::optional<std::optional<std::int64_t>> booked_into;
  storage::with_storage_errors([&] {
    storage::write_units_in_short_transactions(
        pool, to_book.size(),
        [&](storage::Lease& conn, std::size_t unit) {
          if (!booked_into) booked_into = storage::company_incarnation(conn, company);
          const std::size_t i = to_book[unit];
          std::optional<StagedLine> line;
          if (staged[i].line_id) {
            // Booked meanwhile by another request: listed, not booked twice.
            line = staged_line(conn, company, *staged[i].line_id);
            if (line && line->booked_transaction_id) {
              staged[i].booked_by = line->booked_transaction_id;
              return;
            }
          }
          auto booking = plans[i].booking;
          ids[i] = journal::post_dated_booking_alone(pool, conn, booking, {}, mails);
          if (line) mark_staged_line_booked(conn, company, line->id, ids[i]);
          audit_booking(conn, company, actor, i, staged[i].line_id, ids[i], booking.description);
        },
        [&](storage::Lease& conn, std::size_t unit) {
          const std::size_t i = to_book[unit];
          if (ids[i] == 0 || storage::company_incarnation(conn, company) != *booked_into) return;
          if (staged[i].line_id) unmark_staged_line_booked(conn, company, *staged[i].line_id, ids[i]);
          journal::take_back_booking(conn, company, ids[i]);
          // The trail keeps the booking's row, so it says the booking is
          // gone; a row that cannot be written does not keep the booking.
          try {
            storage::Savepoint step(conn, "bank_book_undo_audit");
            storage::append_audit_log_in(conn, company, actor, "bank_book_undo", "transaction",
                                         std::to_string(ids[i]), "Teruggenomen: de bankboeking liep niet tot het einde");
            step.release();
          } catch (const std::exception& e) {
            core::log::errorf("morvinta::bank", "the audit row of taken-back booking {} was not written: {}", ids[i],
                              e.what());
          }
        });
  });
  for (const auto& mail : mails) mail();

  std::size_t count = 0;
  nlohmann::ordered_json already = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (ids[i] != 0) ++count;
    if (staged[i].booked_by) already.push_back({{"index", i}, {"transaction_id", *staged[i].booked_by}});
  }
  pool.wrote_rows(count);
  nlohmann::ordered_json rounded = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (ids[i] == 0) continue;
    nlohmann::ordered_json splits = nlohmann::ordered_json::array();
    for (const auto& split : plans[i].splits) {
      if (split.booked == split.amount) continue;
      splits.push_back({{"invoice_ref", split.invoice_ref},
                        {"amount", split.amount.to_string()},
                        {"booked", split.booked.to_string()},
                        {"difference", (split.amount - split.booked).to_string()}});
    }
    if (plans[i].booked == plans[i].amount && splits.empty()) continue;
    nlohmann::ordered_json note{{"index", i},
                                {"amount", plans[i].amount.to_string()},
                                {"booked", plans[i].booked.to_string()},
                                {"difference", (plans[i].amount - plans[i].booked).to_string()}};
    if (!splits.empty()) note["splits"] = std::move(splits);
    rounded.push_back(std::move(note));
  }
  nlohmann::ordered_json out{{"status", "booked"}, {"count", count}};
  if (!already.empty()) out["already_booked"] = std::move(already);
  if (!rounded.empty()) out["rounded"] = std::move(rounded);
  return Response::json(out);
}

}  // namespace morvinta::bank
