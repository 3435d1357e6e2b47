// The anomaly list: the bookings of quarters not yet filed that differ from
// the company's filed history or look like duplicates, computed afresh from
// the books on every request; dismissed anomaly types are left out.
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

// An account as the first of its lines shows it.
struct AccountFacts {
  books::AnomalyLineKind kind = books::AnomalyLineKind::OtherAccount;
  std::string description;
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

}  // namespace

std::vector<Json> collect_anomaly_items(storage::Pool& pool, std::string_view company_id, const core::Date& today) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    const std::string company(company_id);
    std::unordered_set<std::string> vat_accounts;
    {
      storage::CachedQuery q(lease, "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) {
        for (int i = 0; i < 2; ++i) {
          if (q->getColumn(i).isText()) vat_accounts.insert(q->getColumn(i).getString());
        }
      }
    }
    // The periods whose bookings a filed quarterly return covers: the
    // stored periods in the calendar quarter its return names, as the
    // returns themselves count them (books/return_days.hpp). A booking of
    // any other period is one of a quarter not yet filed; the opening
    // stands with its year's first period.
    std::set<std::pair<std::int64_t, std::int64_t>> filed;
    {
      std::vector<std::pair<std::int32_t, unsigned>> quarters;
      storage::CachedQuery q(lease,
                             "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 "
                             "AND period_type = 'quarter'");
      q->bind(1, company);
      while (q->executeStep()) {
        const std::int64_t number = q->getColumn(1).getInt64();
        if (number >= 1 && number <= 4) quarters.emplace_back(q->getColumn(0).getInt(), static_cast<unsigned>(number));
      }
      for (const auto& [year, number] : quarters) {
        for (const auto& slot :
             books::stored_periods_of_return(lease, company, {year, books::ReturnKind::Quarter, number})) {
          filed.emplace(slot.fiscal_year, slot.period_number);
        }
      }
    }
    // Accounts and relations are few beside the lines: read once here
    // rather than joined to every line.
    std::unordered_map<std::string, AccountFacts> accounts;
    {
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
    }
    std::unordered_map<std::string, std::string> relation_names;
    {
      storage::CachedQuery q(lease, "SELECT id, name FROM relations WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) {
        if (q->getColumn(1).isText()) relation_names.emplace(q->getColumn(0).getString(), q->getColumn(1).getString());
      }
    }
    // The lines come booking by booking (the key's order) and are tallied
    // as they come: only one booking's lines are held at a time. The CROSS
    // JOIN keeps the lines the outer loop whatever the statistics say, so
    // that the order comes from an index and never from a sort of them all.
    books::AnomalyTally tally;
    {
      storage::CachedQuery q(
          lease,
          "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, COALESCE(tl.base_amount, "
          "tl.amount) AS amount, t.date, t.fiscal_year, t.period_number "
          "FROM transaction_lines tl CROSS JOIN transactions t ON t.company_id = tl.company_id AND "
          "t.id = tl.transaction_id WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 AND t.reverses_id IS NULL AND "
          "t.id NOT IN (SELECT reverses_id FROM transactions WHERE company_id = ?1 AND reverses_id IS NOT NULL) "
          "ORDER BY tl.transaction_id, tl.line_nr");
      q->bind(1, company);
      q->bind(2, today.year() - 4);
      const auto read_text = [&](int i, std::optional<std::string>& into) {
        const auto column = q->getColumn(i);
        if (!column.isText()) {
          into.reset();
        } else {
          into.emplace(column.getText(), static_cast<std::size_t>(column.getBytes()));
        }
      };
      static const core::Date kEpoch = core::Date::parse("1970-01-01");
      // The lines of the booking being read; their texts' room is reused.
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
              !filed.contains({q->getColumn(6).getInt64(), std::max<std::int64_t>(q->getColumn(7).getInt64(), 1)});
        }
        if (used == booking_lines.size()) booking_lines.emplace_back();
        auto& line = booking_lines[used++];
        line.transaction_id = id;
        line.account_id.assign(q->getColumn(1).getText(), static_cast<std::size_t>(q->getColumn(1).getBytes()));
        read_text(2, line.relation_id);
        read_text(3, line.invoice_ref);
        line.amount = core::Decimal::try_parse(q->getColumn(4).getText()).value_or(core::Decimal());
        line.date = booking_date;
        const auto known = accounts.find(line.account_id);
        if (known != accounts.end()) line.kind = known->second.kind;
        else if (vat_accounts.contains(line.account_id)) line.kind = books::AnomalyLineKind::VatAccount;
        else line.kind = books::AnomalyLineKind::OtherAccount;
      }
      flush();
    }
    const auto findings = tally.finish();
    std::set<std::pair<std::int64_t, std::string>> dismissed;
    {
      storage::CachedQuery q(lease, "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) dismissed.emplace(q->getColumn(0).getInt64(), q->getColumn(1).getString());
    }
    std::map<std::int64_t, Json> groups;
    for (const auto& anomaly : findings) {
      const std::int64_t id = books::anomaly_transaction_id(anomaly);
      const std::string type(books::anomaly_type_name(anomaly));
      if (dismissed.contains({id, type})) continue;
      Json out = Json::object();
      out["type"] = type;
      std::visit(
          [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, books::AmountOutlier>) {
              out["account_id"] = a.account_id;
              out["account_description"] = lookup(accounts, a.account_id);
              out["amount"] = a.amount.to_string();
              out["typical_low"] = a.typical_low.to_string();
              out["typical_high"] = a.typical_high.to_string();
            } else if constexpr (std::is_same_v<A, books::AccountVatCombo>) {
              out["account_id"] = a.account_id;
              out["account_description"] = lookup(accounts, a.account_id);
              out["vat_accounts"] = text_list(a.vat_accounts);
              out["usual_vat_accounts"] = text_list(a.usual_vat_accounts);
            } else if constexpr (std::is_same_v<A, books::DuplicateInvoice>) {
              out["relation_id"] = a.relation_id;
              out["relation_name"] = lookup(relation_names, a.relation_id);
              out["invoice_ref"] = a.invoice_ref;
              out["other_transaction_id"] = a.other_transaction_id;
            } else {
              out["relation_id"] = a.relation_id;
              out["relation_name"] = lookup(relation_names, a.relation_id);
              out["amount"] = a.amount.to_string();
              out["other_transaction_id"] = a.other_transaction_id;
              out["days_apart"] = a.days_apart;
            }
          },
          anomaly);
      auto& group = groups[id];
      if (group.is_null()) group = Json::array();
      group.push_back(std::move(out));
    }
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
  });
}

}  // namespace morvinta::checks
