/*
 * Adds decimal texts exactly inside SQLite: step runs for each row and final once per group, both
 * sharing one SumState that SQLite keeps for the group. An overflow is only marked in step and
 * becomes the SQL error in final.
 */
#include "storage-sqlite/decimal_sum.hpp"

#include <new>
#include <string>
#include <string_view>

#include <SQLiteCpp/Exception.h>

#include "core/decimal.hpp"

namespace morvinta::storage {

namespace {

// SQLite hands out zeroed memory for the state; the sum is constructed in
// place on the first row and needs no destruction (it is trivially
// destructible).
struct SumState {
  bool started;
  bool overflow;
  alignas(core::Decimal) unsigned char sum[sizeof(core::Decimal)];
  core::Decimal& value() { return *std::launder(reinterpret_cast<core::Decimal*>(sum)); }
};
// SQLite frees the state without running a destructor, so a Decimal that needs one must not
// compile here.
static_assert(std::is_trivially_destructible_v<core::Decimal>);

void step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (state == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  if (!state->started) {
    new (state->sum) core::Decimal();
    state->started = true;
  }
  // Once out of range the sum stays failed, even if a later negative amount would bring it back.
  if (state->overflow || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  // The text is fetched before its byte count, as fetching may convert the value, such as an
  // integer, to text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (text == nullptr) return;
  const auto amount = core::Decimal::try_parse(std::string_view(text, sqlite3_value_bytes(argv[0])));
  if (!amount) return;
  if (auto sum = state->value().checked_add(*amount)) {
    state->value() = *sum;
  } else {
    state->overflow = true;
  }
}

void final(sqlite3_context* ctx) {
  // Size 0 allocates nothing: the state is null when no row was stepped, and the result is then
  // "0".
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (state != nullptr && state->overflow) {
    sqlite3_result_error(ctx, "decimal_sum: the sum exceeds the decimal range", -1);
    return;
  }
  const std::string text = state != nullptr && state->started ? state->value().to_string() : std::string("0");
  sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void register_decimal_sum(sqlite3* db) {
  const int rc = sqlite3_create_function_v2(db, "decimal_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, nullptr, step, final, nullptr);
  if (rc != SQLITE_OK) throw SQLite::Exception(db, rc);
}

}  // namespace morvinta::storage
