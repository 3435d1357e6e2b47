#include "books/filed_returns.hpp"

#include <fmt/format.h>

#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

const char* kind_text(ReturnKind kind) {
  switch (kind) {
    case ReturnKind::Month:
      return "month";
    case ReturnKind::Quarter:
      return "quarter";
    case ReturnKind::Year:
      break;
  }
  return "year";
}

bool return_filed(storage::Lease& conn, const std::string& company, const ReturnPeriod& r) {
  storage::CachedQuery q(conn,
                         "SELECT 1 FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                         "period_type = ?3 AND (period_type = 'year' OR period_number = ?4) LIMIT 1");
  q->bind(1, company);
  q->bind(2, r.year);
  q->bind(3, kind_text(r.kind));
  q->bind(4, static_cast<std::int64_t>(r.number));
  return q->executeStep();
}

}  // namespace

std::optional<ReturnPeriod> filed_return_crossed(storage::Lease& conn, std::string_view company_id,
                                                 const std::optional<core::Date>& before,
                                                 const std::optional<core::Date>& after) {
  const std::string company(company_id);
  return storage::with_storage_errors([&]() -> std::optional<ReturnPeriod> {
    for (const auto kind : {ReturnKind::Month, ReturnKind::Quarter, ReturnKind::Year}) {
      const auto was = before ? std::optional(return_holding(*before, kind)) : std::nullopt;
      const auto is = after ? std::optional(return_holding(*after, kind)) : std::nullopt;
      if (was == is) continue;
      if (was && return_filed(conn, company, *was)) return was;
      if (is && return_filed(conn, company, *is)) return is;
    }
    return std::nullopt;
  });
}

std::string return_text(const ReturnPeriod& r) {
  if (r.kind == ReturnKind::Year) return fmt::format("{} year", r.year);
  return fmt::format("{} {} {}", r.year, kind_text(r.kind), r.number);
}

}  // namespace morvinta::books
