#include "modules/bank/staged_joins.hpp"

#include "core/encoding.hpp"
#include "modules/bank/staging.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::bank {

namespace {

std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The bytes a text read as `encoding` came from; none where it cannot have
// come from that encoding.
std::optional<std::string> source_bytes(std::string_view text, std::string_view encoding) {
  if (encoding != kWindows1252) return std::string(text);
  // ASCII, its control characters (a tab a quoted field keeps) included,
  // is the same byte in either encoding.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto ch = core::decode_utf8_at(text, i);
    if (!ch) return std::nullopt;
    const std::string_view character = text.substr(i, ch->second);
    if (ch->first < 0x80) {
      bytes.append(character);
    } else {
      bytes += core::utf8_to_cp1252(character);
    }
    i += ch->second;
  }
  if (core::cp1252_to_utf8(bytes) != text) return std::nullopt;
  return bytes;
}

// Where a text's rows are filed: amount, account and the bytes of the text
// without blanks.
std::string text_key(std::string_view amount, std::string_view own_iban, std::string_view bytes) {
  std::string key;
  key.reserve(amount.size() + own_iban.size() + bytes.size() + 2);
  key.append(amount);
  key.push_back('\x1f');
  key.append(own_iban);
  key.push_back('\x1f');
  key.append(without_blanks(bytes));
  return key;
}

// Identical lines of one upload are numbered in their identity; a repeat
// further than this is not looked for.
constexpr std::size_t kOccurrences = 64;

}  // namespace

StagedJoins::Day& StagedJoins::day_of(const std::string& date, const char* side) {
  const auto key = std::make_pair(date, std::string(side));
  if (const auto found = days_.find(key); found != days_.end()) return found->second;
  Day& day = days_[key];
  storage::CachedQuery q(conn_,
                         "SELECT amount, bank_account_iban, description, dedup_hash, text_encoding "
                         "FROM bank_staging_lines WHERE company_id = ?1 AND statement_date = ?2 AND debit_credit = ?3");
  q->bind(1, company_id_);
  q->bind(2, date);
  q->bind(3, side);
  // One description once under each of its keys (alike rows share one).
  std::set<std::pair<std::string, std::string>> filed;
  const auto file = [&](const std::string& key, const std::string& description) {
    if (filed.emplace(key, description).second) day.descriptions[key].push_back(description);
  };
  while (q->executeStep()) {
    const std::string amount = q->getColumn(0).getString();
    const std::string own_iban = q->getColumn(1).getString();
    const std::string description = q->getColumn(2).getString();
    day.hashes.insert(q->getColumn(3).getString());
    day.accounts_amounts.emplace(own_iban, amount);
    // A row that says what its text was read from is filed under those
    // bytes; one staged before rows said so, under the bytes of either. (A
    // text its encoding cannot hold is filed as it stands, as a line's is.)
    std::vector<std::string_view> encodings;
    if (q->getColumn(4).isNull()) {
      encodings = {kUtf8, kWindows1252};
    } else {
      encodings = {q->getColumn(4).getText()};
    }
    for (const std::string_view encoding : encodings) {
      file(text_key(amount, own_iban, source_bytes(description, encoding).value_or(description)), description);
    }
  }
  return day;
}

bool StagedJoins::holds(const std::string& own_iban, const BankEntry& e) {
  const Day& day = day_of(e.date.to_string(), side_name(e.credit_debit));
  return day.accounts_amounts.contains({own_iban, e.amount.to_string()});
}

bool StagedJoins::staged(const BankEntry& e, const std::string& hash) {
  return day_of(e.date.to_string(), side_name(e.credit_debit)).hashes.contains(hash);
}

std::optional<std::string> StagedJoins::find(const std::string& own_iban, const BankEntry& e,
                                             std::string_view text_encoding,
                                             const std::vector<const std::optional<std::string>*>& references) {
  const std::string date = e.date.to_string();
  const char* side = side_name(e.credit_debit);
  const std::string amount = e.amount.to_string();
  // (A character its encoding lacks came from a reference to it, as XML
  // writes one: the text is taken as it stands.)
  const std::string bytes = source_bytes(e.description, text_encoding).value_or(e.description);
  Day& day = day_of(date, side);
  const auto filed = day.descriptions.find(text_key(amount, own_iban, bytes));
  if (filed == day.descriptions.end()) return std::nullopt;
  // A row's own identity says it was staged for this line: its reference
  // (which the row does not keep) and its place among identical lines.
  // Each try is one look-up among the day's identities, however many rows
  // share the text.
  for (const std::string& description : filed->second) {
    for (const std::optional<std::string>* reference : references) {
      const std::string& ref = e.entry_id ? *e.entry_id : *reference ? **reference : std::string();
      for (std::size_t occurrence = 0; occurrence < kOccurrences; ++occurrence) {
        std::string hash = staging_dedup_hash(company_id_, date, amount, side, description, own_iban, ref, occurrence);
        if (!day.hashes.contains(hash) || claimed(hash)) continue;
        claim(hash);
        return hash;
      }
    }
  }
  return std::nullopt;
}

}  // namespace morvinta::bank
