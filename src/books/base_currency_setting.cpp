/*
 * Refuses a new base currency where it would change the unit of books that already hold bookings.
 * The base in force is worked out first and an equal value returns at once, so bookings are looked
 * for only on a real change. For "default" the search covers every company that falls back to it,
 * for another company its own bookings alone.
 */
#include "books/base_currency_setting.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement_cache.hpp"

namespace morvinta::books {

namespace {

bool holds_bookings(storage::Lease& conn, std::string_view company) {
  storage::CachedQuery q(conn, "SELECT 1 FROM transactions WHERE company_id = ?1 LIMIT 1");
  q->bind(1, std::string(company));
  return q->executeStep();
}

// The first company, by id, that takes the installation's base and holds
// bookings: "default" itself, and every company without a base of its own.
std::optional<std::string> first_on_installation_base_with_bookings(storage::Lease& conn) {
  // A base_currency stored as '' counts as none, so such a company still follows the installation.
  // 'default' skips that test because its own setting is the installation's.
  storage::CachedQuery q(conn,
                         "SELECT c.id FROM companies c WHERE (c.id = 'default' OR NOT EXISTS (SELECT 1 FROM settings s "
                         "WHERE s.company_id = c.id AND s.key = 'base_currency' AND s.value <> '')) AND EXISTS "
                         "(SELECT 1 FROM transactions t WHERE t.company_id = c.id) ORDER BY c.id LIMIT 1");
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getString();
}

[[noreturn]] void refuse(std::string_view company, std::string_view current, std::string_view base, bool installation) {
  std::string text = fmt::format(
      "Company {} {} base currency {} and holds bookings kept in it: a company's base currency is the unit of its "
      "books and cannot change to {} while it holds bookings",
      core::excerpt(company), installation ? "takes the installation's" : "keeps its books in the", core::excerpt(current),
      core::excerpt(base));
  // For a company other than "default", storing its present base as its own takes it out of the
  // query above.
  if (installation) text += fmt::format("; give such a company its own base_currency {} first", core::excerpt(current));
  throw core::ApiError::validation(text);
}

}  // namespace

void refuse_base_change_under_bookings(storage::Lease& conn, std::string_view company, std::string_view base) {
  if (company == "default") {
    const auto own = storage::get_own_setting(conn, "default", "base_currency");
    // With no value stored, or an empty one, the installation is in EUR, so setting "EUR" then
    // passes even over existing bookings.
    const std::string current = own && !own->empty() ? *own : std::string("EUR");
    if (current == base) return;
    if (const auto holding = first_on_installation_base_with_bookings(conn)) refuse(*holding, current, base, true);
    return;
  }
  const std::string current = storage::company_base_currency(conn, company);
  if (current == base) return;
  if (holds_bookings(conn, company)) refuse(company, current, base, false);
}

}  // namespace morvinta::books
