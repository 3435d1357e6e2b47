// Import of complete journal entries: everything is checked first (lines,
// balances, every account, journal and relation in one look-up each, the
// currency's places, the period of each date), and only a list without a
// single problem is booked, entry by entry in short write transactions.
#include <map>
#include <set>

#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/journal/handlers.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/long_writes.hpp"
#include "books/booking_amounts.hpp"
#include "books/posting.hpp"
#include "books/recorded_bookings.hpp"
#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// Far below SQLite's own limit on bound values in one statement.
constexpr std::size_t kAccountsPerQuery = 500;

struct ValidEntry {
  std::size_t index = 0;
  core::Transaction booking;
};

std::optional<ValidEntry> validate_entry(const std::string& company_id, std::size_t index, const ImportEntry& entry,
                                         std::vector<ImportError>& errors) {
  const auto error = [&](std::string message, std::optional<std::uint64_t> line = std::nullopt) {
    errors.push_back({index, line, std::move(message)});
  };
  core::Date date;
  try {
    date = core::Date::parse(entry.date);
  } catch (const core::DateError& e) {
    error(fmt::format("invalid date '{}': {}", entry.date, e.what()));
    return std::nullopt;
  }
  const std::string journal =
      entry.journal_id && !core::trim_unicode(*entry.journal_id).empty() ? *entry.journal_id : "MEMO";
  if (entry.lines.empty()) {
    error("entry has no lines");
    return std::nullopt;
  }

  core::Transaction booking;
  booking.company_id = company_id;
  booking.journal_id = journal;
  booking.description = entry.description;
  booking.date = date;
  Decimal debit_total;
  Decimal credit_total;
  bool line_problem = false;
  for (std::size_t j = 0; j < entry.lines.size(); ++j) {
    const ImportLine& in = entry.lines[j];
    const std::string account = core::trim_unicode(in.account_id);
    if (account.empty()) {
      error("account_id required", j);
      line_problem = true;
      continue;
    }
    const std::string debit_text = in.debit.value_or("0");
    const std::string credit_text = in.credit.value_or("0");
    Decimal debit;
    Decimal credit;
    try {
      debit = Decimal::parse(debit_text);
    } catch (const core::DecimalError& e) {
      error(fmt::format("invalid debit '{}': {}", debit_text, e.what()), j);
      line_problem = true;
      continue;
    }
    try {
      credit = Decimal::parse(credit_text);
    } catch (const core::DecimalError& e) {
      error(fmt::format("invalid credit '{}': {}", credit_text, e.what()), j);
      line_problem = true;
      continue;
    }
    if (debit.is_positive() == credit.is_positive()) {
      error("exactly one of debit/credit must be positive", j);
      line_problem = true;
      continue;
    }
    const bool is_debit = debit.is_positive();
    const Decimal amount = is_debit ? debit : credit;
    auto& total = is_debit ? debit_total : credit_total;
    const auto sum = total.checked_add(amount);
    if (!sum) {
      error("amounts exceed the supported range", j);
      line_problem = true;
      continue;
    }
    total = *sum;
    // Lines are numbered in the order sent; an entry with a problem line is
    // never booked, so its numbering does not matter.
    auto& line = add_booking_line(
        booking, account,
        in.description && !core::trim_unicode(*in.description).empty() ? *in.description : entry.description, amount,
        is_debit ? core::DebitCredit::Debit : core::DebitCredit::Credit);
    line.relation_id = in.relation_id;
    line.invoice_ref = in.invoice_ref;
  }
  if (line_problem) return std::nullopt;
  if (debit_total != credit_total) {
    error(fmt::format("entry does not balance: debit {} \xE2\x89\xA0 credit {}", debit_total.to_string(),
                      credit_total.to_string()));
    return std::nullopt;
  }
  return ValidEntry{index, std::move(booking)};
}

// Which of `ids` are ledger accounts of the company (exact ids).
std::set<std::string> known_accounts(storage::Pool& pool, const std::string& company_id,
                                     const std::set<std::string>& ids) {
  std::set<std::string> known;
  std::vector<std::string> wanted(ids.begin(), ids.end());
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    for (std::size_t start = 0; start < wanted.size(); start += kAccountsPerQuery) {
      const std::size_t end = std::min(wanted.size(), start + kAccountsPerQuery);
      std::string placeholders;
      for (std::size_t k = start; k < end; ++k) {
        placeholders += (k == start ? "" : ",") + fmt::format("?{}", k - start + 2);
      }
      SQLite::Statement q(lease.db(),
                          "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id IN (" + placeholders + ")");
      q.bind(1, company_id);
      for (std::size_t k = start; k < end; ++k) q.bind(static_cast<int>(k - start + 2), wanted[k]);
      while (q.executeStep()) known.insert(q.getColumn(0).getString());
    }
  });
  return known;
}

// Which of `ids` the company holds in `sql`'s table: one query over all of
// them. `sql` is one of this file's own.
std::set<std::string> held_ids(storage::Lease& conn, const char* sql, const std::string& company_id,
                               const std::set<std::string>& ids) {
  std::set<std::string> held;
  if (ids.empty()) return held;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& id : ids) list.push_back(id);
  storage::CachedQuery q(conn, sql);
  q->bind(1, company_id);
  q->bind(2, list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  while (q->executeStep()) held.insert(q->getColumn(0).getString());
  return held;
}

// What posting would refuse that can be known before it, beyond the lines
// and accounts: the currency's places, the journal and the relations, a date
// no fiscal year of the company can take. One read; the journals and
// relations in one query each, the periods once per date. A closed period
// stays for posting to find, entry by entry.
void check_before_posting(storage::Pool& pool, const std::string& company_id, const std::vector<ValidEntry>& valid,
                          const std::set<std::size_t>& failed, std::vector<ImportError>& errors) {
  std::set<std::string> journals;
  std::set<std::string> relations;
  for (const auto& entry : valid) {
    journals.insert(entry.booking.journal_id);
    for (const auto& line : entry.booking.lines) {
      if (line.relation_id) relations.insert(*line.relation_id);
    }
  }
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    const auto held_journals = held_ids(lease,
                                        "SELECT j.value FROM json_each(?2) j WHERE EXISTS (SELECT 1 FROM journals "
                                        "WHERE company_id = ?1 AND id = j.value)",
                                        company_id, journals);
    const auto held_relations = held_ids(lease,
                                         "SELECT j.value FROM json_each(?2) j WHERE EXISTS (SELECT 1 FROM relations "
                                         "WHERE company_id = ?1 AND id = j.value)",
                                         company_id, relations);
    std::map<core::Date, std::optional<std::string>> dated;  // the refusal of a date, if any
    for (const auto& entry : valid) {
      if (failed.contains(entry.index)) continue;
      const auto refuse = [&](const core::ApiError& e, std::optional<std::uint64_t> line = std::nullopt) {
        errors.push_back({entry.index, line, failure_text(e)});
      };
      try {
        books::refuse_unfit_currency_amounts(entry.booking);
      } catch (const core::ApiError& e) {
        refuse(e);
      }
      if (!held_journals.contains(entry.booking.journal_id)) {
        refuse(core::ApiError::not_found("Journal", entry.booking.journal_id));
      }
      for (std::size_t j = 0; j < entry.booking.lines.size(); ++j) {
        const auto& relation = entry.booking.lines[j].relation_id;
        if (relation && !held_relations.contains(*relation)) refuse(core::ApiError::not_found("Relation", *relation), j);
      }
      auto it = dated.find(entry.booking.date);
      if (it == dated.end()) {
        std::optional<std::string> refusal;
        try {
          booking_period_of(lease, company_id, entry.booking.date);
        } catch (const core::ApiError& e) {
          refusal = failure_text(e);
        }
        it = dated.emplace(entry.booking.date, std::move(refusal)).first;
      }
      if (it->second) errors.push_back({entry.index, std::nullopt, *it->second});
    }
  });
}

}  // namespace

Response import_entries(RequestContext& ctx) {
  const auto body = ctx.body<ImportEntriesBody>();
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();

  std::vector<ImportError> errors;
  if (body.entries.empty()) errors.push_back({0, std::nullopt, "no entries provided"});
  std::vector<ValidEntry> valid;
  for (std::size_t i = 0; i < body.entries.size(); ++i) {
    if (auto entry = validate_entry(company, i, body.entries[i], errors)) valid.push_back(std::move(*entry));
  }
  if (!valid.empty()) {
    std::set<std::string> accounts;
    for (const auto& entry : valid) {
      for (const auto& line : entry.booking.lines) accounts.insert(line.account_id);
    }
    const auto known = known_accounts(pool, company, accounts);
    std::set<std::size_t> unknown_account;
    for (const auto& entry : valid) {
      for (std::size_t j = 0; j < entry.booking.lines.size(); ++j) {
        const auto& account = entry.booking.lines[j].account_id;
        if (known.count(account) == 0) {
          errors.push_back({entry.index, j, fmt::format("account '{}' does not exist", account)});
          unknown_account.insert(entry.index);
        }
      }
    }
    // Only a list that would post whole is booked: what posting would
    // refuse is found here as well.
    check_before_posting(pool, company, valid, unknown_account, errors);
  }
  if (!errors.empty()) {
    return Response::json(Json{{"status", "validation_error"}, {"errors", records::to_json(errors)}});
  }

  // Short write transactions, other writers served between them, and a
  // savepoint per entry: an entry refused now leaves nothing and the others
  // go on. When the database fails part-way, or the process is killed, what
  // the earlier transactions stored is taken back (at once, or at the next
  // start).
  const ApprovalContext approval{acting_user(ctx)};
  std::vector<books::AfterCommit> mails;
  std::vector<std::int64_t> stored(valid.size(), 0);
  std::vector<std::optional<ImportError>> refused(valid.size());
  const auto book_entry = [&](storage::Lease& conn, books::BookingLookups& known, std::size_t k) -> std::int64_t {
    try {
      stored[k] = post_dated_booking_alone(pool, conn, valid[k].booking, approval, mails, &known);
    } catch (const core::ApiError& e) {
      refused[k] = ImportError{valid[k].index, std::nullopt, failure_text(e)};
    }
    return stored[k];
  };
  storage::with_storage_errors(
      [&] { books::book_units_in_short_transactions(pool, kEntryImportWrite, company, valid.size(), book_entry); });
  for (const auto& mail : mails) mail();
  std::vector<std::int64_t> ids;
  for (std::size_t k = 0; k < valid.size(); ++k) {
    if (stored[k] != 0) ids.push_back(stored[k]);
    if (refused[k]) errors.push_back(std::move(*refused[k]));
  }
  pool.wrote_rows(ids.size());
  if (errors.empty()) {
    return Response::json(Json{{"status", "created"}, {"count", ids.size()}, {"ids", ids}});
  }
  return Response::json(Json{{"status", "partial_success"}, {"ids", ids}, {"errors", records::to_json(errors)}});
}

}  // namespace morvinta::journal
