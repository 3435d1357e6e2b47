/*
 * Packs matched bank entries into length-prefixed rows in a spool and later replays them into
 * bank_staging_lines. An entry's identity is worked out first, which counts repeats in seen_, and
 * add then frames the row and notes where each piece of kRowsPerInsert rows begins. The spool can
 * be replayed in two ways: insert sends every piece through the caller's connection, while write
 * first builds a list of new rows and then stores the pieces in short transactions. Rows are
 * matched to that list by position alone, so both passes must read the spool in the same order.
 */
#include "modules/bank/staging_batch.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "modules/bank/staging.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::bank {

namespace {

// A row in the spool: its length, then each field as its length (or
// kAbsent) and bytes.
constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
// Must agree with the put calls in add and with the columns after company_id in insert_sql. The
// company is not spooled, as all rows of a batch share it as ?1.
constexpr std::size_t kFields = 13;
// A full piece binds 1 + 50 * 13 = 651 parameters. SQLite caps the parameters of one statement, so
// raising this or kFields moves towards that cap.
constexpr std::size_t kRowsPerInsert = 50;
constexpr std::size_t kHashesPerCheck = 500;

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Copies the bytes because a length may stand at any offset, aligned or not. The caller must know
// that four bytes are there.
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

void put(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// An empty text is written as length 0 and an absent one as kAbsent, so the two stay apart when
// read back.
void put_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    put(out, *text);
  } else {
    put_u32(out, kAbsent);
  }
}

// The split a line is proposed with, as the booking takes it; none when
// the line pays no several invoices.
std::optional<std::string> splits_text(const std::vector<InvoiceSplit>& splits) {
  if (splits.empty()) return std::nullopt;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& split : splits) {
    // The amount goes in as text, so no digit is lost to a floating-point number.
    list.push_back({{"invoice_ref", split.invoice_ref}, {"amount", split.amount.to_string()}});
  }
  return list.dump();
}

// Takes up to 16 hexadecimal digits, four bits each, as the key for seen_: "1f" gives 1 * 16 + 15
// = 31. Letters must be lower case.
std::uint64_t leading_bits(const std::string& hex) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 16 && i < hex.size(); ++i) {
    const char c = hex[i];
    v = v << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return v;
}

}  // namespace

struct StagingBatch::Row {
  // The views point into the buffer of each_row and hold only during its callback; whoever keeps a
  // field must copy it.
  std::optional<std::string_view> fields[kFields];  // in the order of the insert's parameters 2..14
};

StagingBatch::StagingBatch(std::string company_id) : company_id_(std::move(company_id)) {}

// Hashes the line with occurrence 0 and uses that to count its repeats: three identical lines get
// occurrences 0, 1 and 2, hence three identities. Each call advances the count, so asking twice
// for one line makes it its own repeat.
std::string StagingBatch::identity_with(const std::string& own_iban, const BankEntry& e, std::string_view description,
                                        const std::optional<std::string>& line_reference) {
  const std::string date = e.date.to_string();
  const std::string amount = e.amount.to_string();
  const char* side = side_name(e.credit_debit);
  // The entry id wins over the reference, and with neither the text is empty. The choice yields a
  // temporary, which the const reference keeps alive until the method returns.
  const std::string& reference = e.entry_id ? *e.entry_id : line_reference ? *line_reference : std::string();
  const std::string base = staging_dedup_hash(company_id_, date, amount, side, description, own_iban, reference, 0);
  const std::uint32_t occurrence = seen_[leading_bits(base)]++;
  return occurrence == 0 ? base
                         : staging_dedup_hash(company_id_, date, amount, side, description, own_iban, reference,
                                              occurrence);
}

std::string StagingBatch::identity(const std::string& own_iban, const BankEntry& e) {
  return identity_with(own_iban, e, e.description, e.reference);
}

// Counts in the same seen_ as identity. An entry id still outranks the reference given here.
std::string StagingBatch::former_identity(const std::string& own_iban, const BankEntry& e,
                                          std::string_view description, const std::optional<std::string>& reference) {
  return identity_with(own_iban, e, description, reference);
}

// The fields must follow the column order of insert_sql, since nothing in a row names them.
void StagingBatch::add(const std::string& own_iban, const BankEntry& e, const std::string& hash) {
  const std::string date = e.date.to_string();
  const std::string amount = e.amount.to_string();
  const char* side = side_name(e.credit_debit);
  std::string row;
  row.reserve(128 + e.description.size());
  put(row, date);
  put(row, amount);
  put(row, std::string_view(side));
  put(row, e.description);
  put_optional(row, e.counterparty_name);
  put_optional(row, e.counterparty_iban);
  put(row, own_iban);
  put_optional(row, e.matched_account_id);
  put_optional(row, e.matched_relation_id);
  put_optional(row, e.matched_invoice_ref);
  put_optional(row, splits_text(e.matched_splits));
  put_optional(row, text_encoding_);
  // The identity stays last: write picks it out as field kFields - 1.
  put(row, hash);
  std::string framed;
  framed.reserve(row.size() + 4);
  put(framed, row);
  // Taken before the append, so it is the offset of this very row: rows 0, 50, 100 and so on start
  // a piece.
  if (rows_ % kRowsPerInsert == 0) piece_starts_.push_back(spool_.size());
  spool_.append(framed);
  ++rows_;
}

// The spool may cut a row anywhere, so bytes gather in carry until a row is whole.
template <class F>
void StagingBatch::each_row(std::uint64_t begin, std::uint64_t end, F&& f) const {
  std::string carry;
  spool_.read(begin, end, [&](std::string_view piece) {
    carry.append(piece);
    std::size_t at = 0;
    while (carry.size() - at >= 4) {
      const std::uint32_t length = get_u32(carry, at);
      // With a length of 200 and only 150 bytes after it, the row waits for the next piece.
      if (carry.size() - at - 4 < length) break;
      const std::string_view bytes = std::string_view(carry).substr(at + 4, length);
      Row row;
      std::size_t p = 0;
      for (auto& field : row.fields) {
        const std::uint32_t n = get_u32(bytes, p);
        p += 4;
        if (n == kAbsent) continue;
        field = bytes.substr(p, n);
        p += n;
      }
      f(row);
      at += 4 + length;
    }
    // Drops the finished rows in one go and keeps the unfinished tail at the front.
    carry.erase(0, at);
  });
}

void StagingBatch::insert_piece(storage::Lease& conn, std::size_t piece, const std::vector<bool>* only,
                                std::vector<std::int64_t>& added) {
  // Rows go in by kRowsPerInsert in one statement (the rest one by one):
  // a statement's fixed cost, most of it the company trigger's, is paid per
  // statement, not per row.
  const auto insert_sql = [](std::size_t rows) {
    std::string sql =
        "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
        "counterparty_name, counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
        "suggested_invoice_ref, suggested_splits, text_encoding, dedup_hash) VALUES ";
    // Row r starts at parameter 2 + 13 * r: the first row takes ?2 to ?14, the second ?15 to ?27.
    int parameter = 2;
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r == 0 ? "(?1" : ",(?1";
      for (std::size_t i = 0; i < kFields; ++i) sql += ",?" + std::to_string(parameter++);
      sql += ")";
    }
    return sql + " RETURNING id";
  };
  static const std::string many_sql = insert_sql(kRowsPerInsert);
  static const std::string one_sql = insert_sql(1);
  std::vector<std::array<std::optional<std::string>, kFields>> rows;
  rows.reserve(kRowsPerInsert);
  // The row's number in the whole batch, which is its place in `only`.
  std::size_t index = piece * kRowsPerInsert;
  const std::uint64_t end = piece + 1 < piece_starts_.size() ? piece_starts_[piece + 1] : spool_.size();
  each_row(piece_starts_[piece], end, [&](const Row& row) {
    if (only && !(*only)[index++]) return;
    auto& copy = rows.emplace_back();
    for (std::size_t i = 0; i < kFields; ++i) {
      if (row.fields[i]) copy[i].emplace(*row.fields[i]);
    }
  });
  const auto bind_row = [&](SQLite::Statement& q, int first, const auto& row) {
    for (const auto& field : row) storage::bind_optional(q, first++, field);
  };
  const auto run = [&](SQLite::Statement& q) {
    while (q.executeStep()) added.push_back(q.getColumn(0).getInt64());
  };
  // Only 50 remaining rows fit the long statement; a piece with 49 new ones goes in row by row.
  if (rows.size() == kRowsPerInsert) {
    storage::CachedQuery q(conn, many_sql);
    q->bind(1, company_id_);
    for (std::size_t r = 0; r < rows.size(); ++r) bind_row(*q, static_cast<int>(2 + r * kFields), rows[r]);
    run(*q);
  } else if (!rows.empty()) {
    storage::CachedQuery q(conn, one_sql);
    for (const auto& row : rows) {
      q->bind(1, company_id_);
      bind_row(*q, 2, row);
      run(*q);
      // SQLite takes no new bindings on a stepped statement until it is reset.
      q->reset();
    }
  }
}

std::size_t StagingBatch::insert(storage::Lease& conn) {
  std::vector<std::int64_t> added;
  for (std::size_t piece = 0; piece < piece_starts_.size(); ++piece) insert_piece(conn, piece, nullptr, added);
  return added.size();
}

std::size_t StagingBatch::write(storage::Pool& pool) {
  // The company's rows among the batch's, looked up kHashesPerCheck at a
  // time in one statement each.
  std::vector<bool> fresh;
  fresh.reserve(rows_);
  std::size_t count = 0;
  std::vector<std::string> hashes;
  hashes.reserve(kHashesPerCheck);
  {
    auto conn = pool.acquire();
    const auto check = [&] {
      // Happens at the closing call when the rows are a multiple of kHashesPerCheck, or none.
      if (hashes.empty()) return;
      std::string list = "[";
      for (const auto& hash : hashes) {
        if (list.size() > 1) list += ',';
        list += '"';
        list += hash;  // hexadecimal digits: nothing to escape
        list += '"';
      }
      list += ']';
      std::unordered_set<std::string> staged;
      // In SQLite, CROSS JOIN keeps the hash list as the outer loop, and INDEXED BY makes the
      // statement fail rather than scan the table if the index cannot serve.
      storage::CachedQuery q(conn,
                             "SELECT s.dedup_hash FROM json_each(?2) h CROSS JOIN bank_staging_lines s "
                             "INDEXED BY idx_bank_staging_dedup ON s.company_id = ?1 AND s.dedup_hash = h.value");
      q->bind(1, company_id_);
      q->bind(2, list);
      while (q->executeStep()) staged.insert(q->getColumn(0).getString());
      // Goes through the list, not the set, so that fresh keeps one entry per row in spool order.
      for (const auto& hash : hashes) {
        const bool exists = staged.contains(hash);
        fresh.push_back(!exists);
        if (!exists) ++count;
      }
      hashes.clear();
    };
    each_row(0, spool_.size(), [&](const Row& row) {
      hashes.emplace_back(*row.fields[kFields - 1]);
      if (hashes.size() == kHashesPerCheck) check();
    });
    // Looks up the remainder: 1200 rows make two lookups of 500 and this one of 200.
    check();
  }
  if (count == 0) return 0;
  // The ids each piece added, to take them back when a later one fails;
  // a line booked meanwhile stays.
  std::vector<std::vector<std::int64_t>> added(piece_starts_.size());
  storage::write_units_in_short_transactions(
      pool, piece_starts_.size(),
      [&](storage::Lease& conn, std::size_t piece) {
        // Ids from an earlier run of the same piece must not be counted or deleted.
        added[piece].clear();
        insert_piece(conn, piece, &fresh, added[piece]);
      },
      [&](storage::Lease& conn, std::size_t piece) {
        if (added[piece].empty()) return;
        std::string list = "[";
        for (const auto id : added[piece]) list += (list.size() > 1 ? "," : "") + std::to_string(id);
        list += ']';
        storage::CachedQuery q(conn,
                               "DELETE FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' "
                               "AND id IN (SELECT value FROM json_each(?2))");
        q->bind(1, company_id_);
        q->bind(2, list);
        q->exec();
      });
  std::size_t total = 0;
  // Counts the ids really stored, which can be fewer than `count`: a row staged since the lookup
  // is ignored by the insert.
  for (const auto& ids : added) total += ids.size();
  return total;
}

}  // namespace morvinta::bank
