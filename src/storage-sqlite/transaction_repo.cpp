#include "storage-sqlite/transaction_repo.hpp"

#include <unordered_map>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "storage-sqlite/integrity.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/sequence_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/where_clause.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Fixed columns only: the caller's text never reaches the SQL.
const char* sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "date") return "t.date";
  if (sort_by == "journal_id") return "t.journal_id";
  if (sort_by == "description") return "t.description";
  return "t.id";
}

// Only the filters given; `t.` is the list's table.
WhereClause selection(std::string_view company_id, const TransactionFilter& f) {
  WhereClause where;
  where.add("t.company_id = {}", std::string(company_id));
  if (f.journal_id) where.add("t.journal_id = {}", *f.journal_id);
  if (f.fiscal_year) where.add("t.fiscal_year = {}", std::int64_t{*f.fiscal_year});
  if (f.period_number) where.add("t.period_number = {}", std::int64_t{*f.period_number});
  if (f.search) where.add("t.description LIKE {} ESCAPE '\\'", like_contains(*f.search));
  if (f.date_from) where.add("t.date >= {}", f.date_from->to_string());
  if (f.date_to) where.add("t.date <= {}", f.date_to->to_string());
  if (f.posted_only) where.add("t.is_posted = 1");
  return where;
}

// One period of one year is a few thousand bookings at most, found through
// the period index and sorted; ordered by number, the planner would rather
// walk the primary key from the newest booking until it has found a page,
// which for an older year reads nearly every booking.
const char* rows_index(const TransactionFilter& f) {
  return f.fiscal_year && f.period_number ? " INDEXED BY idx_transactions_period" : "";
}

void insert_lines(Lease& conn, const core::Transaction& t, std::int64_t id) {
  const std::string booking_date = t.date.to_string();
  CachedQuery q(conn,
                "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, "
                "effective_date, description, amount, debit_credit, relation_id, invoice_ref, base_amount, "
                "booking_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  for (const auto& line : t.lines) {
    // The texts that live until the line is stored are bound without a
    // copy; the bindings are cleared before they go.
    const std::string effective = line.effective_date.to_string(), amount = line.amount.to_string();
    q->bindNoCopy(1, t.company_id);
    q->bind(2, id);
    q->bind(3, line.line_nr);
    q->bindNoCopy(4, line.account_id);
    bind_optional(*q, 5, line.doc_ref);
    q->bindNoCopy(6, effective);
    q->bindNoCopy(7, line.description);
    q->bindNoCopy(8, amount);
    q->bind(9, std::string(core::to_text(line.debit_credit)));
    bind_optional(*q, 10, line.relation_id);
    bind_optional(*q, 11, line.invoice_ref);
    bind_optional(*q, 12, line.base_amount);
    q->bindNoCopy(13, booking_date);  // the copy of its booking's date the schema keeps on each line
    try {
      q->exec();
    } catch (const SQLite::Exception& e) {
      q->clearBindings();
      // The schema refuses a line on an account its company's chart lacks.
      // The postings check the chart first; this answers a writer that did
      // not in the postings' own words: the account is not found.
      if (is_off_chart_refusal(e.what())) throw core::ApiError::not_found("LedgerAccount", line.account_id);
      throw;
    }
    q->reset();
  }
  q->clearBindings();
}

}  // namespace

std::vector<core::TransactionLine> get_transaction_lines(Lease& conn, std::string_view company_id,
                                                         std::int64_t transaction_id) {
  return with_storage_errors([&] {
    CachedQuery q(conn, "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr");
    q->bind(1, std::string(company_id));
    q->bind(2, transaction_id);
    return read_all(*q, row_to_transaction_line);
  });
}

std::vector<core::TransactionLine> get_transaction_lines(Pool& pool, std::string_view company_id,
                                                         std::int64_t transaction_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return get_transaction_lines(lease, company_id, transaction_id);
  });
}

std::optional<core::Transaction> get_transaction(Lease& conn, std::string_view company_id, std::int64_t id) {
  return with_storage_errors([&]() -> std::optional<core::Transaction> {
    std::optional<core::Transaction> booking;
    {
      CachedQuery q(conn, "SELECT * FROM transactions WHERE company_id = ?1 AND id = ?2");
      q->bind(1, std::string(company_id));
      q->bind(2, id);
      if (!q->executeStep()) return std::nullopt;
      booking = row_to_transaction(*q);
    }
    booking->lines = get_transaction_lines(conn, company_id, id);
    return booking;
  });
}

std::optional<core::Transaction> get_transaction(Pool& pool, std::string_view company_id, std::int64_t id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return get_transaction(lease, company_id, id);
  });
}

std::string transaction_page_sql(std::string_view company_id, const TransactionFilter& filter, const Pagination& page) {
  const auto where = selection(company_id, filter);
  const int limit = where.next_parameter();
  return fmt::format("SELECT t.* FROM transactions t{} WHERE {} ORDER BY {} {} LIMIT ?{} OFFSET ?{}", rows_index(filter),
                     where.sql(), sort_column(page.sort_by), page.sort_dir == "asc" ? "ASC" : "DESC", limit,
                     limit + 1);
}

PaginatedResult<core::Transaction> list_transactions(Pool& pool, std::string_view company_id,
                                                     const TransactionFilter& filter, const Pagination& page) {
  return with_storage_errors([&] {
    PaginatedResult<core::Transaction> result;
    result.page = page.page;
    result.per_page = page.per_page;
    auto lease = pool.acquire();
    const auto where = selection(company_id, filter);
    {
      CachedQuery count(lease, "SELECT COUNT(*) FROM transactions t WHERE " + where.sql());
      where.bind(*count);
      count->executeStep();
      result.total = count->getColumn(0).getInt64();
    }
    {
      const int limit = where.next_parameter();
      CachedQuery rows(lease, transaction_page_sql(company_id, filter, page));
      where.bind(*rows);
      rows->bind(limit, static_cast<std::int64_t>(page.per_page));
      rows->bind(limit + 1, page_offset(page));
      result.items = read_all(*rows, row_to_transaction);
    }
    if (result.items.empty()) return result;
    // The lines of the whole page in one query.
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, core::Transaction*> by_id;
    for (auto& booking : result.items) {
      ids.push_back(booking.id);
      by_id.emplace(booking.id, &booking);
    }
    CachedQuery lines(lease,
                      "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id IN "
                      "(SELECT value FROM json_each(?2)) ORDER BY transaction_id, line_nr");
    lines->bind(1, std::string(company_id));
    lines->bind(2, json_key_list(ids));
    while (lines->executeStep()) {
      by_id.at(lines->getColumn("transaction_id").getInt64())->lines.push_back(row_to_transaction_line(*lines));
    }
    return result;
  });
}

namespace {

// The currency ?8 names, else the base currency of the booking's company
// (?1) as it stands now (company_base_currency): read by the statement that
// stores the booking, so that no write looks it up apart.
const std::string kBookingCurrency = "COALESCE(NULLIF(?8, ''), " + company_base_currency_sql(1) + ")";

// The same for a booking changed (?2): one of the base that names no
// currency keeps the name it was stored under, whatever base is set since;
// a converted booking that becomes one of the base takes the base's name.
const std::string kChangedBookingCurrency =
    "COALESCE(NULLIF(?8, ''), CASE WHEN COALESCE(exchange_rate, '') = '' AND NOT EXISTS (SELECT 1 FROM "
    "transaction_lines l WHERE l.company_id = ?1 AND l.transaction_id = ?2 AND l.base_amount IS NOT NULL) THEN "
    "NULLIF(currency, '') END, " + company_base_currency_sql(1) + ")";

// ?1 to ?9 of both the insert and the update of a booking's header.
void bind_header(SQLite::Statement& stmt, const core::Transaction& booking, std::int64_t id) {
  stmt.bind(1, booking.company_id);
  stmt.bind(2, id);
  stmt.bind(3, booking.journal_id);
  stmt.bind(4, booking.description);
  stmt.bind(5, static_cast<int>(booking.period_number));
  stmt.bind(6, booking.fiscal_year);
  stmt.bind(7, booking.date.to_string());
  // A booking without a currency of its own is in the base currency,
  // stored by that name (kBookingCurrency, kChangedBookingCurrency).
  bind_optional(stmt, 8, booking.currency);
  bind_optional(stmt, 9, booking.exchange_rate);
}

void insert_booking_rows(Lease& conn, const core::Transaction& booking, std::int64_t id,
                         PeriodChosenBy chosen = PeriodChosenBy::Writer) {
  {
    static const std::string insert =
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
        "currency, exchange_rate, reverses_id, period_placed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, " +
        kBookingCurrency + ", ?9, ?10, ?11)";
    CachedQuery q(conn, insert);
    bind_header(*q, booking, id);
    bind_optional(*q, 10, booking.reverses_id);
    q->bind(11, chosen == PeriodChosenBy::Plan ? 1 : 0);
    q->exec();
  }
  insert_lines(conn, booking, id);
}

}  // namespace

std::int64_t insert_transaction(Pool& pool, const core::Transaction& booking, const WriteGuard& guard) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    if (guard) guard(lease);
    const auto id = next_sequence_value(lease, booking.company_id);
    insert_booking_rows(lease, booking, id);
    tx.commit();
    return id;
  });
}

std::int64_t insert_transaction(Lease& conn, const core::Transaction& booking, PeriodChosenBy chosen) {
  return with_storage_errors([&] {
    const auto id = next_sequence_value(conn, booking.company_id);
    insert_booking_rows(conn, booking, id, chosen);
    return id;
  });
}

void update_transaction(Pool& pool, const core::Transaction& booking, const WriteGuard& guard) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    if (guard) guard(lease);
    update_transaction(lease, booking);
    tx.commit();
  });
}

void update_transaction(Lease& lease, const core::Transaction& booking) {
  with_storage_errors([&] {
    {
      static const std::string update =
          "UPDATE transactions SET journal_id = ?3, description = ?4, period_number = ?5, fiscal_year = ?6, "
          "date = ?7, currency = " + kChangedBookingCurrency + ", exchange_rate = ?9, updated_at = datetime('now') "
          "WHERE company_id = ?1 AND id = ?2";
      CachedQuery q(lease, update);
      bind_header(*q, booking, booking.id);
      q->exec();
    }
    {
      CachedQuery q(lease, "DELETE FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2");
      q->bind(1, booking.company_id);
      q->bind(2, booking.id);
      q->exec();
    }
    insert_lines(lease, booking, booking.id);
  });
}

void delete_transaction(Lease& conn, std::string_view company_id, std::int64_t id) {
  with_storage_errors([&] {
    CachedQuery q(conn, "DELETE FROM transactions WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, id);
    q->exec();
  });
}

void delete_transaction(Pool& pool, std::string_view company_id, std::int64_t id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    delete_transaction(lease, company_id, id);
    tx.commit();
  });
}

}  // namespace morvinta::storage
