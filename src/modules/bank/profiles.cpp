// Bank CSV profiles: shared by the whole installation, so saving and
// deleting one is an installation setting ("admin.settings").
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/row_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// A profile must describe a layout the CSV reader can use.
void validate_profile(const SaveProfileBody& b) {
  // Checks run in order and the first that fails is the one reported. An id or name of blanks
  // alone counts as missing.
  if (core::trim_unicode(b.id).empty()) throw ApiError::validation("error.bank_profile.id_required");
  if (core::trim_unicode(b.name).empty()) throw ApiError::validation("error.bank_profile.name_required");
  // The size is in bytes, because CsvProfile holds the delimiter in one char: ";" or a tab passes,
  // while "||" or a letter of two UTF-8 bytes is refused.
  if (b.delimiter.size() != 1) throw ApiError::validation("error.bank_profile.invalid_delimiter");
  // The three required columns are wrapped as optionals so that one loop checks all seven. Columns
  // count from 0, and an optional one left out passes. CsvProfile keeps them as std::size_t, where
  // -1 would become a huge number.
  for (const std::optional<std::int32_t> column :
       {std::optional<std::int32_t>(b.date_column), std::optional<std::int32_t>(b.amount_column),
        std::optional<std::int32_t>(b.description_column), b.counterparty_name_column, b.counterparty_iban_column,
        b.reference_column, b.credit_debit_column}) {
    if (column && *column < 0) throw ApiError::validation("error.bank_profile.invalid_column");
  }
  // An amount without a sign does not tell money in from money out, so a column must say it. A
  // signed amount may have that column as well.
  if (!b.amount_is_signed && !b.credit_debit_column) {
    throw ApiError::validation("error.bank_profile.indicator_required");
  }
}

}  // namespace

Response list_bank_profiles(RequestContext& ctx) {
  auto items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Built-in profiles carry a nonzero flag, so the descending order puts them first, each group
    // then by name.
    storage::CachedQuery q(lease, "SELECT * FROM bank_profiles ORDER BY is_builtin DESC, name");
    return records::map_rows<BankCsvProfileRow>(*q);
  });
  return Response::json({{"items", records::to_json(items)}});
}

Response save_bank_profile(RequestContext& ctx) {
  const auto b = ctx.body<SaveProfileBody>();
  // The permission is asked before the profile is validated, so a caller without it learns nothing
  // about the profile's faults.
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  validate_profile(b);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // REPLACE removes the row with the same key and inserts a new one: nothing of the old profile
    // survives, and an optional field left out becomes NULL. The fixed 0 for is_builtin keeps a
    // profile saved here deletable.
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO bank_profiles (id, name, description, delimiter, has_header, "
                           "date_column, date_format, amount_column, description_column, counterparty_name_column, "
                           "counterparty_iban_column, reference_column, amount_is_signed, credit_debit_column, "
                           "is_builtin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0)");
    // Binding an index without a value stores NULL, which keeps "no such column" apart from column
    // 0, the first one.
    auto opt_int = [&](int index, const std::optional<std::int32_t>& v) {
      if (v) {
        q->bind(index, *v);
      } else {
        q->bind(index);
      }
    };
    // The numbers follow the column list of the INSERT. A column added in the middle shifts every
    // later bind.
    q->bind(1, b.id);
    q->bind(2, b.name);
    if (b.description) {
      q->bind(3, *b.description);
    } else {
      q->bind(3);
    }
    q->bind(4, b.delimiter);
    q->bind(5, b.has_header ? 1 : 0);
    q->bind(6, b.date_column);
    q->bind(7, b.date_format);
    q->bind(8, b.amount_column);
    q->bind(9, b.description_column);
    opt_int(10, b.counterparty_name_column);
    opt_int(11, b.counterparty_iban_column);
    opt_int(12, b.reference_column);
    q->bind(13, b.amount_is_signed ? 1 : 0);
    opt_int(14, b.credit_debit_column);
    q->exec();
    tx.commit();
  });
  return Response::json({{"status", "saved"}, {"id", b.id}});
}

Response delete_bank_profile(RequestContext& ctx) {
  const auto query = ctx.query<IdQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  const std::string id = query.id.value_or("");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The check and the delete share one write transaction, so no other writer can change the row
    // between them.
    storage::WriteTransaction tx(lease);
    storage::CachedQuery check(lease, "SELECT is_builtin FROM bank_profiles WHERE id = ?1");
    check->bind(1, id);
    // An unknown id yields no row and passes this test; the DELETE then changes 0 rows, which is
    // reported as not found.
    if (check->executeStep() && check->getColumn(0).getInt() != 0) {
      throw ApiError::validation("error.bank.builtin_readonly");
    }
    storage::CachedQuery del(lease, "DELETE FROM bank_profiles WHERE id = ?1");
    del->bind(1, id);
    if (del->exec() == 0) throw ApiError::not_found("BankProfile", id);
    tx.commit();
  });
  return Response::json({{"status", "deleted"}});
}

}  // namespace morvinta::bank
