// The anomaly list: the bookings of quarters not yet filed that differ from
// the company's filed history or look like duplicates, computed afresh from
// the books on every request; dismissed anomaly types are left out.
//
// In steps: what the lines are read against (VAT accounts, filed periods,
// accounts, relations), the lines tallied booking by booking, the findings
// that are not dismissed grouped per booking, and those bookings as listed.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "books/return_days.hpp"
#include "modules/checks/anomaly.hpp"
#include "modules/checks/insights.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::checks {

namespace {

using Json = nlohmann::ordered_json;
using PeriodKey = std::pair<std::int64_t, std::int64_t>;  // fiscal year, period number

// An account as the first of its lines shows it.
struct AccountFacts {
  books::AnomalyLineKind kind = books::AnomalyLineKind::OtherAccount;
  std::string description;
};

// What the lines are read against. Accounts and relations are few beside
// the lines: read once here rather than joined to every line.
struct ReadAgainst {
  std::unordered_set<std::string> vat_accounts;
  std::set<PeriodKey> filed;
  std::unordered_map<std::string, AccountFacts> accounts;
  std::unordered_map<std::string, std::string> relation_names;
};

Json text_list(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

std::string lookup(const std::unordered_map<std::string, std::string>& names, const std::string& key) {
  const auto it = names.find(key);
  return it == names.end() ? "" : it->second;
}

std::string lookup(const std::unordered_map<std::string, AccountFacts>& accounts, const std::string& key) {
  const auto it = accounts.find(key);
  return it == accounts.end() ? "" : it->second.description;
}

// The payable and claimable accounts of the company's VAT codes.
std::unordered_set<std::string> read_vat_accounts(storage::Lease& lease, const std::string& company) {
  std::unordered_set<std::string> out;
  storage::CachedQuery q(lease, "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1");
  q->bind(1, company);
  while (q->executeStep()) {
    for (int i = 0; i < 2; ++i) {
      if (q->getColumn(i).isText()) out.insert(q->getColumn(i).getString());
    }
  }
  return out;
}

// The periods whose bookings a filed quarterly return covers: the stored
// periods in the calendar quarter its return names, as the returns
// themselves count them (books/return_days.hpp). A booking of any other
// period is one of a quarter not yet filed.
std::set<PeriodKey> read_filed_periods(storage::Lease& lease, const std::string& company) {
  std::vector<std::pair<std::int32_t, unsigned>> quarters;
  {
    storage::CachedQuery q(lease,
                           "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 "
                           "AND period_type = 'quarter'");
    q->bind(1, company);
    while (q->executeStep()) {
      const std::int64_t number = q->getColumn(1).getInt64();
      if (number >= 1 && number <= 4) quarters.emplace_back(q->getColumn(0).getInt(), static_cast<unsigned>(number));
    }
  }
  std::set<PeriodKey> filed;
  for (const auto& [year, number] : quarters) {
    for (const auto& slot :
         books::stored_periods_of_return(lease, company, {year, books::ReturnKind::Quarter, number})) {
      filed.emplace(slot.fiscal_year, slot.period_number);
    }
  }
  return filed;
}

std::unordered_map<std::string, AccountFacts> read_accounts(storage::Lease& lease, const std::string& company,
                                                            const std::unordered_set<std::string>& vat_accounts) {
  std::unordered_map<std::string, AccountFacts> accounts;
  storage::CachedQuery q(lease, "SELECT id, account_type, description FROM ledger_accounts WHERE company_id = ?1");
  q->bind(1, company);
  while (q->executeStep()) {
    AccountFacts facts;
    const std::string id = q->getColumn(0).getString();
    if (vat_accounts.contains(id)) {
      facts.kind = books::AnomalyLineKind::VatAccount;
    } else if (std::string_view(q->getColumn(1).getText()) == "ProfitLoss") {
      facts.kind = books::AnomalyLineKind::ProfitLossAccount;
    }
    if (q->getColumn(2).isText()) facts.description = q->getColumn(2).getString();
    accounts.emplace(id, std::move(facts));
  }
  return accounts;
}

std::unordered_map<std::string, std::string> read_relation_names(storage::Lease& lease, const std::string& company) {
  std::unordered_map<std::string, std::string> names;
  storage::CachedQuery q(lease, "SELECT id, name FROM relations WHERE company_id = ?1");
  q->bind(1, company);
  while (q->executeStep()) {
    if (q->getColumn(1).isText()) names.emplace(q->getColumn(0).getString(), q->getColumn(1).getString());
  }
  return names;
}

ReadAgainst read_against(storage::Lease& lease, const std::string& company) {
  ReadAgainst ref;
  ref.vat_accounts = read_vat_accounts(lease, company);
  ref.filed = read_filed_periods(lease, company);
  ref.accounts = read_accounts(lease, company, ref.vat_accounts);
  ref.relation_names = read_relation_names(lease, company);
  return ref;
}

// The lines of the years looked back on, of bookings that neither reverse
// nor are reversed, booking by booking (the key's order). The CROSS JOIN
// keeps the lines the outer loop whatever the statistics say, so that the
// order comes from an index and never from a sort of them all.
constexpr const char* kLinesSql =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, COALESCE(tl.base_amount, "
    "tl.amount) AS amount, t.date, t.fiscal_year, t.period_number "
    "FROM transaction_lines tl CROSS JOIN transactions t ON t.company_id = tl.company_id AND "
    "t.id = tl.transaction_id WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 AND t.reverses_id IS NULL AND "
    "t.id NOT IN (SELECT reverses_id FROM transactions WHERE company_id = ?1 AND reverses_id IS NOT NULL) "
    "ORDER BY tl.transaction_id, tl.line_nr";

void read_text(SQLite::Statement& q, int i, std::optional<std::string>& into) {
  const auto column = q.getColumn(i);
  if (!column.isText()) {
    into.reset();
  } else {
    into.emplace(column.getText(), static_cast<std::size_t>(column.getBytes()));
  }
}

// The row's line into `line` (its texts' room reused), dated `date`.
void read_line(SQLite::Statement& q, const ReadAgainst& ref, const core::Date& date, books::AnomalyLine& line) {
  line.transaction_id = q.getColumn(0).getInt64();
  line.account_id.assign(q.getColumn(1).getText(), static_cast<std::size_t>(q.getColumn(1).getBytes()));
  read_text(q, 2, line.relation_id);
  read_text(q, 3, line.invoice_ref);
  line.amount = core::Decimal::try_parse(q.getColumn(4).getText()).value_or(core::Decimal());
  line.date = date;
  const auto known = ref.accounts.find(line.account_id);
  if (known != ref.accounts.end()) line.kind = known->second.kind;
  else if (ref.vat_accounts.contains(line.account_id)) line.kind = books::AnomalyLineKind::VatAccount;
  else line.kind = books::AnomalyLineKind::OtherAccount;
}

// The lines tallied as they come: only one booking's lines are held at a
// time. A booking is a candidate unless its period is filed; the opening
// stands with its year's first period.
std::vector<books::Anomaly> tally_lines(storage::Lease& lease, const std::string& company, const core::Date& today,
                                        const ReadAgainst& ref) {
  static const core::Date kEpoch = core::Date::parse("1970-01-01");
  books::AnomalyTally tally;
  storage::CachedQuery q(lease, kLinesSql);
  q->bind(1, company);
  q->bind(2, today.year() - 4);
  std::vector<books::AnomalyLine> booking_lines;
  std::size_t used = 0;
  std::int64_t booking = 0;
  bool candidate = false;
  core::Date booking_date;
  const auto flush = [&] {
    if (used > 0) tally.add_booking(std::span(booking_lines.data(), used), candidate);
    used = 0;
  };
  while (q->executeStep()) {
    const std::int64_t id = q->getColumn(0).getInt64();
    if (used == 0 || id != booking) {
      flush();
      booking = id;
      booking_date = core::Date::try_parse(q->getColumn(5).getText()).value_or(kEpoch);
      candidate =
          !ref.filed.contains({q->getColumn(6).getInt64(), std::max<std::int64_t>(q->getColumn(7).getInt64(), 1)});
    }
    if (used == booking_lines.size()) booking_lines.emplace_back();
    read_line(*q, ref, booking_date, booking_lines[used++]);
  }
  flush();
  return tally.finish();
}

std::set<std::pair<std::int64_t, std::string>> read_dismissed(storage::Lease& lease, const std::string& company) {
  std::set<std::pair<std::int64_t, std::string>> dismissed;
  storage::CachedQuery q(lease, "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1");
  q->bind(1, company);
  while (q->executeStep()) dismissed.emplace(q->getColumn(0).getInt64(), q->getColumn(1).getString());
  return dismissed;
}

// One finding as listed, with the names of its account or relation.
Json anomaly_json(const books::Anomaly& anomaly, std::string type, const ReadAgainst& ref) {
  Json out = Json::object();
  out["type"] = std::move(type);
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, books::AmountOutlier>) {
          out["account_id"] = a.account_id;
          out["account_description"] = lookup(ref.accounts, a.account_id);
          out["amount"] = a.amount.to_string();
          out["typical_low"] = a.typical_low.to_string();
          out["typical_high"] = a.typical_high.to_string();
        } else if constexpr (std::is_same_v<A, books::AccountVatCombo>) {
          out["account_id"] = a.account_id;
          out["account_description"] = lookup(ref.accounts, a.account_id);
          out["vat_accounts"] = text_list(a.vat_accounts);
          out["usual_vat_accounts"] = text_list(a.usual_vat_accounts);
        } else if constexpr (std::is_same_v<A, books::DuplicateInvoice>) {
          out["relation_id"] = a.relation_id;
          out["relation_name"] = lookup(ref.relation_names, a.relation_id);
          out["invoice_ref"] = a.invoice_ref;
          out["other_transaction_id"] = a.other_transaction_id;
        } else {
          out["relation_id"] = a.relation_id;
          out["relation_name"] = lookup(ref.relation_names, a.relation_id);
          out["amount"] = a.amount.to_string();
          out["other_transaction_id"] = a.other_transaction_id;
          out["days_apart"] = a.days_apart;
        }
      },
      anomaly);
  return out;
}

// The findings not dismissed, per booking, in the order they were found.
std::map<std::int64_t, Json> group_by_booking(const std::vector<books::Anomaly>& findings,
                                              const std::set<std::pair<std::int64_t, std::string>>& dismissed,
                                              const ReadAgainst& ref) {
  std::map<std::int64_t, Json> groups;
  for (const auto& anomaly : findings) {
    const std::int64_t id = books::anomaly_transaction_id(anomaly);
    std::string type(books::anomaly_type_name(anomaly));
    if (dismissed.contains({id, type})) continue;
    auto& group = groups[id];
    if (group.is_null()) group = Json::array();
    group.push_back(anomaly_json(anomaly, std::move(type), ref));
  }
  return groups;
}

// Each booking with its findings, newest first.
std::vector<Json> booking_items(storage::Lease& lease, const std::string& company,
                                std::map<std::int64_t, Json>& groups) {
  std::vector<Json> items;
  storage::CachedQuery booking_query(lease,
                                     "SELECT date, description, journal_id FROM transactions WHERE company_id = ?1 "
                                     "AND id = ?2");
  for (auto& [id, anomalies] : groups) {
    booking_query->reset();
    booking_query->bind(1, company);
    booking_query->bind(2, id);
    if (!booking_query->executeStep()) continue;
    Json item = Json::object();
    item["transaction_id"] = id;
    item["date"] = booking_query->getColumn(0).getString();
    item["description"] = booking_query->getColumn(1).getString();
    item["journal_id"] = booking_query->getColumn(2).getString();
    item["anomalies"] = std::move(anomalies);
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    const auto& da = a["date"].get_ref<const std::string&>();
    const auto& db = b["date"].get_ref<const std::string&>();
    if (da != db) return da > db;
    return a["transaction_id"].get<std::int64_t>() > b["transaction_id"].get<std::int64_t>();
  });
  return items;
}

}  // namespace

std::vector<Json> collect_anomaly_items(storage::Pool& pool, std::string_view company_id, const core::Date& today) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    const std::string company(company_id);
    const ReadAgainst ref = read_against(lease, company);
    const auto findings = tally_lines(lease, company, today, ref);
    auto groups = group_by_booking(findings, read_dismissed(lease, company), ref);
    return booking_items(lease, company, groups);
  });
}

}  // namespace morvinta::checks
