#include "modules/xaf/import_record.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "books/posting.hpp"
#include "books/year_marks.hpp"
#include "core/log.hpp"
#include "modules/xaf/import.hpp"
#include "modules/xaf/repeat_import.hpp"
#include "storage-sqlite/company_creation.hpp"
#include "storage-sqlite/company_incarnations.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::xaf {

namespace {

constexpr std::string_view kTarget = "morvinta_modules_xaf::import";

// Every piece of the record together.
struct Record {
  std::string import_id;
  Written written;
  std::optional<Replaced> replacing;
};

Record read_pieces(const std::vector<storage::StoredPiece>& pieces) {
  Record out;
  const auto append = [](auto& to, const nlohmann::json& from) {
    for (const auto& item : from) to.push_back(item.get<typename std::decay_t<decltype(to)>::value_type>());
  };
  for (const auto& stored : pieces) {
    const auto piece = nlohmann::json::parse(stored.stored);
    out.import_id = piece.at("import").get<std::string>();
    if (const auto r = piece.find("replaces"); r != piece.end()) {
      Replaced replaced;
      append(replaced.imports, r->at("imports"));
      append(replaced.ids, r->at("ids"));
      if (const auto& legacy = r->at("legacy"); legacy.is_array() && legacy.size() == 2) {
        replaced.legacy_range = std::pair{legacy[0].get<std::int64_t>(), legacy[1].get<std::int64_t>()};
      }
      out.replacing = std::move(replaced);
      continue;
    }
    auto& all = out.written;
    all.company = all.company || piece.at("company").get<bool>();
    append(all.closing_marks, piece.at("closing_marks"));
    if (piece.contains("opening_marks")) append(all.opening_marks, piece.at("opening_marks"));
    if (const auto moved = piece.find("moved_marks"); moved != piece.end()) {
      for (const auto& m : *moved) {
        all.moved_marks.push_back(
            MovedMark{m.at(0).get<std::string>(), m.at(1).get<std::int64_t>(), m.at(2).get<std::int64_t>()});
      }
    }
    append(all.periods, piece.at("periods"));
    // A record of an earlier build has none: nothing to lay again.
    if (const auto laid = piece.find("laid_over"); laid != piece.end()) {
      for (const auto& r : laid->at("former")) {
        all.former_periods.push_back(books::PeriodRow{r.at(0).get<std::int32_t>(), r.at(1).get<std::int64_t>(),
                                                      r.at(2).get<std::string>(), r.at(3).get<std::string>(),
                                                      r.at(4).get<std::string>(), r.at(5).get<std::string>()});
      }
      append(all.laid_years, laid->at("laid"));
    }
    append(all.relations, piece.at("relations"));
    append(all.accounts, piece.at("accounts"));
    append(all.vat_codes, piece.at("vat_codes"));
    append(all.journals, piece.at("journals"));
  }
  return out;
}

// The rows of `ids` that no booking refers to by `unless` (a condition on
// ?1 the company and ?2 the row's id; none: all of them): another writer
// may have booked on what the import added to a company it did not make.
void delete_rows(storage::Lease& lease, const char* table, const std::string& company,
                 const std::vector<std::string>& ids, const char* unless = nullptr) {
  storage::CachedQuery q(lease, fmt::format("DELETE FROM {} WHERE company_id = ?1 AND id = ?2{}{}", table,
                                            unless ? " AND NOT EXISTS " : "", unless ? unless : ""));
  for (const auto& id : ids) {
    q->reset();
    q->bind(1, company);
    q->bind(2, id);
    q->exec();
  }
}

// The years that held nothing where the file's year was laid lie again as
// they lay before: the years laid again beside it go (but the periods a
// booking names), then each year's former periods come back where no
// stored period holds their days. The file's own periods are gone by then.
void lay_former_years_again(storage::Lease& lease, const std::string& company, const Written& written) {
  storage::CachedQuery laid(lease,
                            "DELETE FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND NOT EXISTS "
                            "(SELECT 1 FROM transactions t WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND "
                            "t.period_number = fiscal_periods.period_number)");
  for (const auto year : written.laid_years) {
    laid->reset();
    laid->bind(1, company);
    laid->bind(2, year);
    laid->exec();
  }
  // Recorded year by year, by number.
  const auto& rows = written.former_periods;
  for (auto from = rows.begin(); from != rows.end();) {
    const auto to = std::find_if(from, rows.end(), [&](const books::PeriodRow& r) {
      return r.fiscal_year != from->fiscal_year;
    });
    books::restore_year_where_free(lease, company, std::vector<books::PeriodRow>(from, to));
    from = to;
  }
}

// What the import added to the company besides its bookings, but what
// others' bookings stand on.
void take_back_master_data(storage::Lease& lease, const std::string& company, const Written& written) {
  // A mark the import moved to its own booking names the replaced one
  // again (still there: the import never stood), unless another writer
  // has set it meanwhile.
  for (const auto& moved : written.moved_marks) periods::move_mark(lease, company, moved.mark, moved.now, moved.before);
  // A company the import made goes whole: it was closed to every other
  // writer until the import ended.
  if (written.company) {
    storage::purge_company_rows(lease.db(), company);
    storage::end_company_creation(lease, company);
    return;
  }
  delete_rows(lease, "relations", company, written.relations,
              "(SELECT 1 FROM transaction_lines WHERE company_id = ?1 AND relation_id = ?2)");
  delete_rows(lease, "ledger_accounts", company, written.accounts,
              "(SELECT 1 FROM transaction_lines WHERE company_id = ?1 AND account_id = ?2)");
  delete_rows(lease, "vat_codes", company, written.vat_codes);
  delete_rows(lease, "journals", company, written.journals,
              "(SELECT 1 FROM transactions WHERE company_id = ?1 AND journal_id = ?2)");
  storage::CachedQuery period(lease,
                              "DELETE FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                              "period_number = ?3 AND NOT EXISTS (SELECT 1 FROM transactions WHERE company_id = ?1 "
                              "AND fiscal_year = ?2 AND period_number = ?3)");
  for (const auto& [year, number] : written.periods) {
    period->reset();
    period->bind(1, company);
    period->bind(2, year);
    period->bind(3, number);
    period->exec();
  }
  lay_former_years_again(lease, company, written);
  for (const auto year : written.closing_marks) periods::drop_mark(lease, company, periods::closing_mark(year));
  for (const auto year : written.opening_marks) periods::drop_mark(lease, company, periods::opening_mark(year));
}

void forget_pieces(storage::Lease& lease, std::int64_t write_id) {
  for (const auto& piece : storage::stored_pieces(lease, write_id)) storage::forget_piece(lease, piece.id);
}

}  // namespace

std::string written_piece(const std::string& import_id, const Written& w) {
  nlohmann::json moved = nlohmann::json::array();
  for (const auto& m : w.moved_marks) moved.push_back({m.mark, m.before, m.now});
  nlohmann::json piece = {{"import", import_id},     {"company", w.company},
                                {"closing_marks", w.closing_marks}, {"opening_marks", w.opening_marks},
                                {"periods", w.periods},
                                {"relations", w.relations}, {"accounts", w.accounts},
                                {"vat_codes", w.vat_codes}, {"journals", w.journals}};
  // Only when there are any, so that a record reads as before otherwise.
  if (!moved.empty()) piece["moved_marks"] = std::move(moved);
  if (!w.former_periods.empty() || !w.laid_years.empty()) {
    nlohmann::json former = nlohmann::json::array();
    for (const auto& r : w.former_periods) {
      former.push_back({r.fiscal_year, r.number, r.description, r.first, r.last, r.status});
    }
    piece["laid_over"] = {{"former", std::move(former)}, {"laid", w.laid_years}};
  }
  return piece.dump();
}

std::string replacing_piece(const std::string& import_id, const Replaced& r) {
  nlohmann::json legacy = nullptr;
  if (r.legacy_range) legacy = {r.legacy_range->first, r.legacy_range->second};
  const nlohmann::json piece = {{"import", import_id},
                                {"replaces", {{"imports", r.imports}, {"legacy", legacy}, {"ids", r.ids}}}};
  return piece.dump();
}

std::size_t delete_replaced(storage::Lease& lease, const std::string& company, const Replaced& replaced,
                            std::size_t limit) {
  std::vector<std::int64_t> ids;
  for (const auto& import_id : replaced.imports) {
    if (ids.size() >= limit) break;
    for (const auto id : bookings_of_import(lease, company, import_id, limit - ids.size())) ids.push_back(id);
  }
  if (replaced.legacy_range && ids.size() < limit) {
    storage::CachedQuery q(lease, "SELECT id FROM transactions WHERE company_id = ?1 AND id BETWEEN ?2 AND ?3 LIMIT ?4");
    q->bind(1, company);
    q->bind(2, replaced.legacy_range->first);
    q->bind(3, replaced.legacy_range->second);
    q->bind(4, static_cast<std::int64_t>(limit - ids.size()));
    while (q->executeStep()) ids.push_back(q->getColumn(0).getInt64());
  }
  // The openings named by number: few, and deleting one gone is no error.
  if (ids.size() < limit) {
    for (const auto id : replaced.ids) storage::delete_transaction(lease, company, id);
  }
  for (const auto id : ids) storage::delete_transaction(lease, company, id);
  return ids.size();
}

bool interrupted_import_stands(storage::Pool& pool, const storage::UnfinishedWrite& write) {
  auto lease = pool.acquire();
  return read_pieces(storage::stored_pieces(lease, write.id)).replacing.has_value();
}

bool take_back_interrupted_import(storage::Lease& lease, const storage::UnfinishedWrite& write,
                                  std::size_t& taken_back) {
  constexpr std::size_t kPiece = 200;
  const auto& company = write.company_id;
  // The company the import wrote into is gone, and all it wrote with it: a
  // company made again under the id holds nothing of the import's.
  if (storage::company_gone_since(lease, write)) {
    forget_pieces(lease, write.id);
    return false;
  }
  const auto record = read_pieces(storage::stored_pieces(lease, write.id));
  if (record.replacing) {
    // The import stands: what it replaces goes, as it would have.
    const auto deleted = delete_replaced(lease, company, *record.replacing, kPiece);
    taken_back += deleted;
    if (deleted == kPiece) return true;
    storage::end_company_creation(lease, company);
    forget_pieces(lease, write.id);
    core::log::warnf(kTarget,
                     "An audit-file import of company {} (begun {}) was cut short after its bookings were all "
                     "stored; the bookings it replaces are now deleted and the import stands",
                     company, write.started_at);
    return false;
  }
  // Its bookings a few hundred at a time, newest first, then what it added
  // to the company.
  if (!record.import_id.empty()) {
    const auto ids = bookings_of_import(lease, company, record.import_id, kPiece);
    for (const auto id : ids) journal::take_back_booking(lease, company, id);
    taken_back += ids.size();
    if (ids.size() == kPiece) return true;
  }
  take_back_master_data(lease, company, record.written);
  forget_pieces(lease, write.id);
  return false;
}

}  // namespace morvinta::xaf
