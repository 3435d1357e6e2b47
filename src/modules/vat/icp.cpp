/*
 * Builds the quarterly listing of supplies to customers in other EU member states, as JSON and as
 * CSV. build_icp_listing reads the posted lines on the configured goods and services accounts,
 * tally_customers nets them per relation, and listed_items turns what remains into sorted rows.
 * Lines that cannot be placed go into a warnings array beside the items. Sums are kept exact until
 * they are written as text with two decimals, and add_totals then works from those texts, so it
 * has to run after the items are in the listing. icp_listing_csv reads only the finished JSON.
 */
#include "modules/vat/icp.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "books/booking_dates.hpp"
#include "books/return_days.hpp"
#include "books/account_totals.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "formats/csv_writer.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::vat {

namespace {

using Json = nlohmann::ordered_json;
using core::Decimal;

// The Netherlands is left out as the home country. Greece stands here as GR, although its VAT
// numbers begin with EL; tally_customers makes that switch.
constexpr std::array<std::string_view, 26> kOtherMemberStates = {
    "AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI", "FR", "DE", "GR", "HU",
    "IE", "IT", "LV", "LT", "LU", "MT", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};

// Changes a to z only and does not depend on the locale, so the bytes of accented UTF-8 letters
// pass through untouched.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Two fraction digits, further ones cut off.
std::string amount_text(const Decimal& d) { return d.with_scale(2, core::RoundingMode::TowardZero).to_string(); }

// Amounts in the listing are strings. A missing key, a JSON number or text that does not parse
// counts as 0 and raises no error.
Decimal text_amount(const Json& item, const char* key) {
  const auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return Decimal(0);
  return Decimal::try_parse(it->get<std::string>()).value_or(Decimal(0));
}

std::string text_field(const Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The two amounts hold the uncut sums; they are cut to cents only in listed_items. Goods and
// services stay apart because the listing reports them in separate columns.
struct RelationTotals {
  std::string country_code;
  std::string vat_number;
  std::string relation_name;
  Decimal amount_goods;
  Decimal amount_services;
};

// A line on one of the listing's accounts, with its relation's facts.
struct Line {
  std::string account_id;
  // Empty when the booking line names no relation; tally_customers turns that into a warning.
  std::optional<std::string> relation_id;
  std::string side;
  std::string amount;
  std::optional<std::string> relation_name;
  std::optional<std::string> country;
  std::optional<std::string> tax_ident;
};

// The customers in first appearance, for a stable item order.
struct Customers {
  // Each key in totals occurs once in order. The map alone has no fixed sequence, so listed_items
  // walks order and looks the sums up.
  std::unordered_map<std::string, RelationTotals> totals;
  std::vector<std::string> order;
};

// Expects a quarter from 1 to 4, which build_icp_listing has checked. Quarter 2 gives months 3*2-2
// = 4 to 3*2 = 6, so the period runs from 04-01 to 06-30.
Json quarter_header(std::int32_t year, std::uint8_t quarter) {
  const unsigned first_month = 3u * quarter - 2u;
  const unsigned last_month = 3u * quarter;
  Json listing;
  listing["year"] = year;
  listing["quarter"] = quarter;
  listing["period_from"] = fmt::format("{}-{:02}-01", year, first_month);
  listing["period_to"] = fmt::format("{}-{:02}-{:02}", year, last_month, core::days_in_month(year, last_month));
  return listing;
}

// The posted lines on the accounts of the periods that lie in the quarter's
// days, whatever month the fiscal year starts in: stored, or as a year not
// yet made lays them out. The year-end closing booking is left out.
std::vector<Line> read_lines(storage::Lease& lease, const std::string& company, std::int32_t year,
                             std::uint8_t quarter, const Json& accounts) {
  return storage::with_storage_errors([&] {
    const auto slots = books::stored_periods_of_return(lease, company, {year, books::ReturnKind::Quarter, quarter});
    // The LEFT JOIN keeps lines without a relation, so that they can be reported; an inner join
    // would drop them unseen. The amount in base currency goes before the line's own amount when
    // it is filled.
    storage::CachedQuery q(
        lease,
        "SELECT tl.account_id, tl.relation_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, "
        "r.name AS relation_name, r.tax_registration_country, r.tax_ident "
        "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
        "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
        "WHERE tl.company_id = ?1 AND t.is_posted = 1 "
        "AND " + books::in_period_slots_sql("t", "?2") + " "
        "AND tl.account_id IN (SELECT value FROM json_each(?3)) "
        "AND " + books::not_a_closing_booking_sql("t", "?1"));
    q->bind(1, company);
    q->bind(2, books::period_slots_json(slots));
    // The accounts travel as one JSON array that json_each unfolds, so the SQL text stays the same
    // however many accounts there are.
    q->bind(3, accounts.dump());
    std::vector<Line> out;
    auto opt = [&](int i) {
      return q->getColumn(i).isNull() ? std::nullopt : std::optional<std::string>(q->getColumn(i).getString());
    };
    while (q->executeStep()) {
      // Columns are read by position, so the order of the SELECT list and the order of the members
      // of Line have to change together.
      out.push_back(Line{q->getColumn(0).getString(), opt(1), q->getColumn(2).getString(),
                         q->getColumn(3).getString(), opt(4), opt(5), opt(6)});
    }
    return out;
  });
}

Json relation_warning(const std::string& relation_id, const char* issue) {
  Json w;
  w["relation_id"] = relation_id;
  w["issue"] = issue;
  return w;
}

// Expects the country in capitals; the caller has run it through ascii_upper.
bool other_member_state(const std::string& country) {
  return country.size() == 2 && country != "NL" &&
         std::find(kOtherMemberStates.begin(), kOtherMemberStates.end(), country) != kOtherMemberStates.end();
}

// The tax number without blanks, in capitals.
std::string vat_number_of(const Line& line) {
  // Only spaces are dropped: "de 123 456 789" becomes "DE123456789", while dots and hyphens stay.
  // No tax number gives empty text.
  std::string vat_number;
  for (const char c : line.tax_ident.value_or("")) {
    if (c != ' ') vat_number.push_back(c);
  }
  return ascii_upper(vat_number);
}

// Credit less debit per customer in another member state; a line that
// cannot be placed is a warning (one whose number lacks its country's
// prefix is a warning and still counts).
Customers tally_customers(const std::vector<Line>& lines, const std::vector<std::string>& goods, Json& warnings) {
  // An account that is not in this set counts as services, and one that stands in both settings
  // counts as goods.
  const std::set<std::string> goods_set(goods.begin(), goods.end());
  Customers customers;
  for (const auto& line : lines) {
    Decimal amount = Decimal::try_parse(line.amount).value_or(Decimal(0));
    // Sales stand on the credit side, so a credit note on debit lowers the sum: 1000.00 credit and
    // 200.00 debit leave 800.00.
    if (line.side != "Credit") amount = -amount;
    // Warnings are made per line, not per customer, so a relation with three faulty lines appears
    // three times.
    if (!line.relation_id) {
      Json w;
      w["account_id"] = line.account_id;
      w["issue"] = "no_relation";
      warnings.push_back(w);
      continue;
    }
    const std::string country = ascii_upper(line.country.value_or(""));
    if (country.empty()) {
      warnings.push_back(relation_warning(*line.relation_id, "missing_country"));
      continue;
    }
    // Domestic customers and those outside the EU are passed over without a warning. This comes
    // before the number is looked at, or each of them without a VAT number would be reported as
    // missing one.
    if (!other_member_state(country)) continue;
    // For Greece a number such as EL123456789 is right although the country reads GR; without this
    // switch it would be reported as a mismatch.
    const std::string prefix = country == "GR" ? "EL" : country;
    const std::string vat_number = vat_number_of(line);
    if (vat_number.empty()) {
      warnings.push_back(relation_warning(*line.relation_id, "missing_vat_number"));
      continue;
    }
    // rfind from position 0 tests only whether the number begins with the prefix; the digits after
    // it are not checked.
    if (vat_number.rfind(prefix, 0) != 0) {
      Json w = relation_warning(*line.relation_id, "vat_prefix_mismatch");
      w["expected"] = prefix;
      w["got"] = vat_number;
      warnings.push_back(w);
    }
    // try_emplace leaves an existing entry alone, so its sums go on growing and the id enters
    // order only the first time.
    auto [it, inserted] = customers.totals.try_emplace(*line.relation_id);
    if (inserted) customers.order.push_back(*line.relation_id);
    auto& entry = it->second;
    entry.country_code = country;
    entry.vat_number = vat_number;
    entry.relation_name = line.relation_name.value_or(*line.relation_id);
    (goods_set.count(line.account_id) ? entry.amount_goods : entry.amount_services) += amount;
  }
  return customers;
}

// The customers whose amounts do not cancel out, by country and name.
Json listed_items(const Customers& customers) {
  std::vector<Json> collected;
  for (const auto& id : customers.order) {
    const auto& e = customers.totals.at(id);
    // Both amounts have to be zero. Goods of 100.00 against services of -100.00 are still listed,
    // with a total of 0.00, as each column has its own figure to report.
    if (e.amount_goods.is_zero() && e.amount_services.is_zero()) continue;
    Json item;
    item["relation_id"] = id;
    item["relation_name"] = e.relation_name;
    item["country_code"] = e.country_code;
    item["vat_number"] = e.vat_number;
    item["amount_goods"] = amount_text(e.amount_goods);
    item["amount_services"] = amount_text(e.amount_services);
    item["total"] = amount_text(e.amount_goods + e.amount_services);
    collected.push_back(std::move(item));
  }
  // Compares country first and name second, byte by byte. Customers equal in both keep the order
  // in which they first appeared.
  std::stable_sort(collected.begin(), collected.end(), [](const Json& a, const Json& b) {
    return std::pair(text_field(a, "country_code"), text_field(a, "relation_name")) <
           std::pair(text_field(b, "country_code"), text_field(b, "relation_name"));
  });
  Json items = Json::array();
  for (auto& item : collected) items.push_back(std::move(item));
  return items;
}

// The totals add up the listed, already cut amounts.
void add_totals(Json& listing) {
  // Adding the cut texts makes the totals agree with the columns a reader can add up: two
  // customers of 10.009 each show 10.00 and total 20.00, where the exact sum would show 20.01.
  Decimal total_goods, total_services;
  for (const auto& item : listing["items"]) {
    total_goods += text_amount(item, "amount_goods");
    total_services += text_amount(item, "amount_services");
  }
  listing["total_goods"] = amount_text(total_goods);
  listing["total_services"] = amount_text(total_services);
  listing["grand_total"] = amount_text(total_goods + total_services);
}

}  // namespace

std::vector<std::string> split_account_list(std::string_view value) { return core::split_comma_list(value); }

// Both settings are comma-separated lists, so either kind of supply may be spread over several
// accounts.
IcpAccounts icp_accounts(storage::Lease& lease, std::string_view company_id) {
  return {split_account_list(storage::get_setting(lease, company_id, "icp_goods_accounts", "80003")),
          split_account_list(storage::get_setting(lease, company_id, "icp_services_accounts", ""))};
}

Json build_icp_listing(storage::Pool& pool, std::string_view company_id, std::int32_t year, std::uint8_t quarter) {
  // Checked before any month is worked out: quarter 0 would make the unsigned 3*0-2 in
  // quarter_header wrap around to a huge number.
  if (quarter < 1 || quarter > 4) {
    throw core::ApiError::validation(fmt::format("error.invalid_quarter|quarter={}", quarter));
  }
  const std::string company(company_id);
  auto lease = storage::with_storage_errors([&] { return pool.acquire(); });
  const auto [goods, services] = icp_accounts(lease, company);

  Json listing = quarter_header(year, quarter);
  Json items = Json::array();
  Json warnings = Json::array();
  // With no account configured the query is skipped, and the listing still has its period, empty
  // arrays and zero totals.
  if (!goods.empty() || !services.empty()) {
    Json accounts = Json::array();
    for (const auto& a : goods) accounts.push_back(a);
    for (const auto& a : services) accounts.push_back(a);
    const auto lines = read_lines(lease, company, year, quarter, accounts);
    // tally_customers fills warnings as a side effect, so this has to run before warnings is moved
    // into the listing.
    items = listed_items(tally_customers(lines, goods, warnings));
  }
  listing["items"] = std::move(items);
  listing["warnings"] = std::move(warnings);
  add_totals(listing);
  return listing;
}

std::string icp_listing_csv(const Json& listing) {
  // Writes a decimal comma: "1234.50" becomes "1234,50", and a missing amount becomes "0,00".
  auto comma_amount = [](const Json& item, const char* key) {
    std::string text = amount_text(text_amount(item, key));
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
  };
  // A name is quoted: ";" becomes "," and a double quote is doubled.
  auto quoted = [](std::string name) {
    // The order matters: the guard sees the name before the outer quotes are put round it, and
    // quotes are doubled last so that any in the name are covered.
    std::replace(name.begin(), name.end(), ';', ',');
    name = formats::formula_guarded(name);
    std::string out = "\"";
    for (const char c : name) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    return out;
  };
  std::string csv = "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n";
  // Without an items array the result is just the heading and the totals row.
  if (const auto it = listing.find("items"); it != listing.end() && it->is_array()) {
    for (const auto& item : *it) {
      csv += formats::formula_guarded(text_field(item, "country_code")) + ";" +
             formats::formula_guarded(text_field(item, "vat_number")) + ";" +
             quoted(text_field(item, "relation_name")) + ";" + comma_amount(item, "amount_goods") + ";" +
             comma_amount(item, "amount_services") + ";" + comma_amount(item, "total") + "\n";
    }
  }
  // The two empty columns after TOTAAL stand for number and name, so the sums fall under their own
  // headings. They come from the listing's totals and are not added up again here.
  csv += "TOTAAL;;;" + comma_amount(listing, "total_goods") + ";" + comma_amount(listing, "total_services") + ";" +
         comma_amount(listing, "grand_total") + "\n";
  return csv;
}

}  // namespace morvinta::vat
