#include "modules/templates/recurring.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "books/journal_service.hpp"
#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "http/records/body.hpp"
#include "modules/templates/recurrence.hpp"
#include "modules/templates/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::templates {

namespace {

using core::ApiError;
using Json = nlohmann::json;

constexpr std::string_view kTarget = "morvinta::templates";

// The stored lines by the same rules as the template save's body, without a
// body path: the reader's message with its line and column.
std::vector<TemplateLine> read_lines(const std::string& text) {
  try {
    return http::records::read_json_document<std::vector<TemplateLine>>(text);
  } catch (const http::records::RequestReadError& e) {
    std::string why = e.message();
    if (e.has_position()) why += fmt::format(" at line {} column {}", e.line(), e.column());
    throw ApiError::storage("template lines invalid: " + why);
  }
}

}  // namespace

namespace {

core::Transaction template_booking(std::string_view company_id, std::string_view template_id,
                                   const std::string& journal_id, const std::vector<TemplateLine>& lines,
                                   const core::Date& date) {
  core::Transaction booking;
  booking.company_id = std::string(company_id);
  booking.journal_id = journal_id;
  booking.description = fmt::format("Vaste boeking \u2014 {}", template_id);
  booking.date = date;
  for (const auto& line : lines) {
    core::DebitCredit side;
    if (line.debit_credit == "Debit") {
      side = core::DebitCredit::Debit;
    } else if (line.debit_credit == "Credit") {
      side = core::DebitCredit::Credit;
    } else {
      throw ApiError::validation(fmt::format("invalid debit_credit '{}' in template {}", line.debit_credit, template_id));
    }
    core::Decimal amount;
    try {
      amount = core::Decimal::parse(line.amount.value_or("0"));
    } catch (const std::exception& e) {
      throw ApiError::validation(fmt::format("invalid amount in template {}: {}", template_id, e.what()));
    }
    auto& added = journal::add_booking_line(booking, line.account_id, line.description, amount, side);
    added.relation_id = line.relation_id;
  }
  return booking;
}

}  // namespace

void refuse_unbookable_template(storage::Lease& conn, std::string_view company_id, std::string_view template_id,
                                const std::string& journal_id, const std::string& lines_text,
                                const std::optional<std::string>& relation_id) {
  const auto booking =
      template_booking(company_id, template_id, journal_id, read_lines(lines_text), core::local_date(core::now()));
  books::validate_transaction(booking);
  books::refuse_unknown_references(conn, booking);
  if (relation_id && !relation_id->empty()) {
    storage::with_storage_errors([&] {
      storage::CachedQuery q(conn, "SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2");
      q->bind(1, booking.company_id);
      q->bind(2, *relation_id);
      if (!q->executeStep()) throw ApiError::not_found("Relation", *relation_id);
    });
  }
}

std::int64_t book_template(storage::Pool& pool, std::string_view company_id, std::string_view template_id,
                           const std::string& journal_id, const std::string& lines_text, const core::Date& date,
                           const std::function<void(storage::Lease&)>& inside) {
  auto booking = template_booking(company_id, template_id, journal_id, read_lines(lines_text), date);
  journal::InsideWrite hook;
  if (inside) hook = [&](storage::Lease& conn, core::Transaction&) { inside(conn); };
  // The approval rules run inside the posting's own write transaction.
  return journal::post_dated_booking(pool, booking, hook);
}

namespace {

// A template's own data that no run could book, whatever the day: lines
// that do not read, a wrong side or amount, lines that do not balance, a
// journal, account or relation the company lacks. Thrown as DataFault, so
// that the run tells it from a refusal of the day it is due (a closed
// period, a year that refuses the date), which a later run may book.
struct DataFault {
  ApiError error;
};

void refuse_faulty_template_data(storage::Pool& pool, std::string_view company_id, std::string_view template_id,
                                 const std::string& journal_id, const std::string& lines_text,
                                 const core::Date& date) {
  try {
    storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      const auto booking = template_booking(company_id, template_id, journal_id, read_lines(lines_text), date);
      books::validate_transaction(booking);
      books::refuse_unknown_references(lease, booking);
    });
  } catch (const ApiError& e) {
    // A failing database says nothing of the template; its own lines do.
    if (e.kind() == core::ApiErrorKind::Storage && !e.text().starts_with("template lines invalid")) throw;
    throw DataFault{e};
  }
}

// Stops the recurring runs of a template, its due date kept: caught up from
// there once it is mended and switched on again.
void pause_template(storage::Pool& pool, std::string_view company_id, const std::string& id) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "UPDATE booking_templates SET is_recurring = 0 WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, id);
    q->exec();
    tx.commit();
  });
}

}  // namespace

RecurringRun run_recurring_for_company(storage::Pool& pool, std::string_view company_id, const core::Date& today,
                                       RefusedTemplates refused) {
  struct Due {
    std::string id, journal_id, lines, interval, next_run_date;
    std::optional<std::int32_t> recurring_day;
  };
  const std::string today_text = today.to_string();
  const std::vector<Due> due = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, journal_id, lines, recurrence_interval, recurring_day, next_run_date "
                           "FROM booking_templates WHERE company_id = ?1 AND is_recurring = 1 "
                           "AND next_run_date IS NOT NULL AND next_run_date <= ?2 ORDER BY name, id");
    q->bind(1, std::string(company_id));
    q->bind(2, today_text);
    std::vector<Due> out;
    while (q->executeStep()) {
      Due d{q->getColumn(0).getString(), q->getColumn(1).getString(), q->getColumn(2).getString(),
            q->getColumn(3).isNull() ? "monthly" : q->getColumn(3).getString(), q->getColumn(5).getString(), {}};
      if (!q->getColumn(4).isNull()) d.recurring_day = q->getColumn(4).getInt();
      out.push_back(std::move(d));
    }
    return out;
  });

  // Moves the stored date from `from` to `to` inside a write transaction;
  // false when another run moved it first.
  auto step = [&](storage::Lease& conn, const std::string& id, const std::string& from, const std::string& to) {
    storage::CachedQuery q(conn,
                           "UPDATE booking_templates SET next_run_date = ?4, last_run_date = ?5 "
                           "WHERE company_id = ?1 AND id = ?2 AND next_run_date = ?3");
    q->bind(1, std::string(company_id));
    q->bind(2, id);
    q->bind(3, from);
    q->bind(4, to);
    q->bind(5, today_text);
    return q->exec() == 1;
  };
  struct AlreadyRun {};

  RecurringRun run;
  auto& items = run.items;
  const auto failed = [&](const std::string& id, ApiError error, bool its_data) {
    bool paused = false;
    if (refused == RefusedTemplates::Pause && its_data) {
      try {
        pause_template(pool, company_id, id);
        paused = true;
      } catch (const ApiError& e) {
        core::log::errorf(kTarget, "recurring template {} of company {} could not be paused: {}", id, company_id,
                          e.debug());
      }
    }
    if (paused) {
      core::log::errorf(kTarget, "recurring template {} of company {} refused and paused until mended: {}", id,
                        company_id, error.debug());
    } else {
      core::log::warnf(kTarget, "recurring template {} of company {} skipped: {}", id, company_id, error.debug());
    }
    run.failures.push_back({id, std::move(error), paused});
  };
  for (const auto& t : due) {
    RecurringRunItem item{t.id, {}, t.next_run_date};
    try {
      core::Date run_date;
      try {
        run_date = core::Date::parse_strict(t.next_run_date);
      } catch (const core::DateError& e) {
        throw ApiError::storage(std::string("bad next_run_date: ") + e.what());
      }
      std::string stored = t.next_run_date;
      if (run_date <= today) refuse_faulty_template_data(pool, company_id, t.id, t.journal_id, t.lines, run_date);
      while (run_date <= today) {
        const core::Date next = advance_recurrence_date(run_date, t.interval, t.recurring_day);
        const std::string next_text = next.to_string();
        const std::int64_t id = book_template(pool, company_id, t.id, t.journal_id, t.lines, run_date,
                                              [&](storage::Lease& conn) {
                                                if (!step(conn, t.id, stored, next_text)) throw AlreadyRun{};
                                              });
        item.created_transaction_ids.push_back(id);
        stored = next_text;
        item.next_run_date = next_text;  // as stored, should a later due date fail
        run_date = next;
      }
      if (item.created_transaction_ids.empty()) {
        // Due by its text but not by its date: only the dates are written.
        storage::with_storage_errors([&] {
          auto lease = pool.acquire();
          step(lease, t.id, stored, run_date.to_string());
        });
      }
      item.next_run_date = run_date.to_string();
      items.push_back(std::move(item));
    } catch (const AlreadyRun&) {
      // Another run booked this due date meanwhile; it carries on from here.
      if (!item.created_transaction_ids.empty()) items.push_back(std::move(item));
    } catch (const DataFault& fault) {
      if (!item.created_transaction_ids.empty()) items.push_back(std::move(item));
      failed(t.id, fault.error, true);
    } catch (const ApiError& e) {
      if (!item.created_transaction_ids.empty()) items.push_back(std::move(item));
      // An unreadable due date is the template's own; any other refusal is
      // of the day it is due or of the database, and leaves it due.
      failed(t.id, e, e.kind() == core::ApiErrorKind::Storage && e.text().starts_with("bad next_run_date"));
    } catch (const core::DateError& e) {
      if (!item.created_transaction_ids.empty()) items.push_back(std::move(item));
      failed(t.id, ApiError::storage(std::string("bad next_run_date: ") + e.what()), true);
    }
  }
  return run;
}

}  // namespace morvinta::templates
