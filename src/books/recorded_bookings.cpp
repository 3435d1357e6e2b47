#include "books/recorded_bookings.hpp"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "books/booking_lookups.hpp"
#include "books/posting.hpp"
#include "storage-sqlite/company_incarnations.hpp"

namespace morvinta::books {

namespace {

// A piece is the numbers of the bookings one transaction stored, in order,
// separated by commas.
std::vector<std::int64_t> booking_numbers(const std::string& piece) {
  std::vector<std::int64_t> out;
  const char* at = piece.data();
  const char* const end = at + piece.size();
  while (at < end) {
    std::int64_t id = 0;
    const auto read = std::from_chars(at, end, id);
    if (read.ec != std::errc()) break;
    out.push_back(id);
    at = read.ptr + 1;  // past the comma
  }
  return out;
}

}  // namespace

void book_units_in_short_transactions(storage::Pool& pool, std::string_view kind, const std::string& company_id,
                                      std::size_t count, const BookUnit& book) {
  if (count == 0) return;
  std::size_t next = 0;
  std::string piece;  // of the transaction under way
  std::optional<BookingLookups> known;  // of the transaction under way
  storage::LongWrite work;
  work.before_transaction = [&](storage::Lease& conn) { known.emplace(conn, company_id); };
  work.write_next = [&](storage::Lease& conn) {
    if (next == count) return false;
    if (const auto id = book(conn, *known, next); id != 0) {
      if (!piece.empty()) piece += ',';
      piece += std::to_string(id);
    }
    return ++next < count;
  };
  storage::RecordedWrite recorded;
  recorded.kind = std::string(kind);
  recorded.company_id = company_id;
  recorded.stored = [&] { return std::exchange(piece, std::string()); };
  recorded.undo = take_back_recorded_bookings;
  work.recorded = std::move(recorded);
  storage::write_in_short_transactions(pool, work);
}

bool take_back_recorded_bookings(storage::Lease& conn, const storage::UnfinishedWrite& write,
                                 std::size_t& taken_back) {
  // The pieces name bookings by number, which a company made again under
  // the id gives again from 1: once the company the write booked into is
  // gone, its bookings went with it, and nothing here is the write's.
  if (storage::company_gone_since(conn, write)) {
    for (const auto& piece : storage::stored_pieces(conn, write.id)) storage::forget_piece(conn, piece.id);
    return false;
  }
  const auto piece = storage::newest_piece(conn, write.id);
  if (!piece) return false;
  const auto ids = booking_numbers(piece->stored);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) journal::take_back_booking(conn, write.company_id, *id);
  taken_back += ids.size();
  storage::forget_piece(conn, piece->id);
  return storage::newest_piece(conn, write.id).has_value();
}

}  // namespace morvinta::books
