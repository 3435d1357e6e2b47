/*
 * Turns the rows of a bridge sheet into at most two proposed journal entries, by default a
 * correction on the first day of the year and accruals on the last. build_opening_proposal settles
 * the column, texts and counter account of each entry and hands them to add_entry, which collects
 * the lines, keeps a running total and closes a difference on the counter account. Both calls
 * append to the same Proposal, so the order of the calls is the order of the entries.
 */
#include "modules/journal/opening_balance_proposal.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/text.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using formats::AccountRow;
using formats::BridgeSheet;

bool is_blank(const std::optional<std::string>& text) { return !text || core::trim_unicode(*text).empty(); }

// Blank covers absent, empty and whitespace-only text. Other text is returned as given, untrimmed.
std::string or_default(const std::optional<std::string>& text, std::string_view fallback) {
  return is_blank(text) ? std::string(fallback) : *text;
}

// `day` is the month and day part: year 2024 with "01-01" gives "2024-01-01". A given text is
// passed on without being parsed as a date.
std::string date_or_default(const std::optional<std::string>& text, std::int32_t year, std::string_view day) {
  return (text && !text->empty()) ? *text : fmt::format("{}-{}", year, day);
}

// Filled by position in build_opening_proposal. Description, date and counter_account are all
// strings, so a changed order here would still compile and silently swap them.
struct EntryPlan {
  std::uint64_t column;
  std::string description;
  std::string date;
  std::string counter_account;
  std::string_view label;  // the column's name in warnings
};

// The amount a row holds in `column`, when that column is one of the
// detected value columns (tested in the order correctie, vjp, interne,
// jaarrekening).
const std::optional<std::string>* amount_of(const AccountRow& row, const formats::ColumnMapping& m,
                                            std::uint64_t column) {
  // A null result means that the column is none of the four; an empty optional behind the pointer
  // means that this row has no amount there. add_entry skips the row either way.
  if (m.correctie_begin_col == column) return &row.correctie_begin;
  if (m.vjp_col == column) return &row.vjp;
  if (m.interne_col == column) return &row.interne;
  if (m.jaarrekening_col == column) return &row.jaarrekening;
  return nullptr;
}

void add_entry(const BridgeSheet& sheet, const EntryPlan& plan, const std::string& journal, Proposal& proposal) {
  ProposedEntry entry{journal, plan.date, plan.description, {}};
  core::Decimal total;
  for (const auto& row : sheet.rows) {
    const auto* field = amount_of(row, sheet.columns, plan.column);
    if (field == nullptr || !*field) continue;
    const auto amount = core::Decimal::try_parse(**field);
    if (!amount || amount->is_zero()) continue;
    // The sum is tested before the line is made, so a row that would overflow leaves both total
    // and lines untouched, and the closing amount still fits the lines kept.
    const auto sum = total.checked_add(*amount);
    if (!sum) {
      proposal.warnings.push_back(fmt::format("Kolom '{}': het bedrag op rij {} past niet in het totaal en is overgeslagen.",
                                              plan.label, row.source_row));
      continue;
    }
    total = *sum;
    ProposedLine line{row.account_id, {}, {}, fmt::format("{} ({})", plan.description, row.description)};
    // The sign picks the side and the text is unsigned: -40 becomes credit 40, 100 becomes debit
    // 100.
    if (amount->is_negative()) {
      line.credit = amount->abs().to_string();
    } else {
      line.debit = amount->to_string();
    }
    entry.lines.push_back(std::move(line));
  }
  if (entry.lines.empty()) return;
  // The total is debits minus credits. Debit 100 and credit 40 leave 60, so the closing line
  // credits 60 and both sides come to 100.
  if (!total.is_zero()) {
    const bool counter_used = std::any_of(entry.lines.begin(), entry.lines.end(),
                                          [&](const ProposedLine& l) { return l.account_id == plan.counter_account; });
    // A counter account that already occurs among the rows gets no closing line; the difference
    // stays in the entry and is only reported.
    if (counter_used) {
      proposal.warnings.push_back(fmt::format(
          "Kolom '{}' is niet in balans (delta: {}) ondanks dat sluitrekening {} al voorkomt — controleer de bron.",
          plan.label, total.to_string(), plan.counter_account));
    } else {
      ProposedLine closing{plan.counter_account, {}, {}, fmt::format("{} (sluitpost)", plan.description)};
      if (total.is_negative()) {
        closing.debit = total.abs().to_string();
      } else {
        closing.credit = total.to_string();
      }
      entry.lines.push_back(std::move(closing));
      proposal.warnings.push_back(fmt::format("Kolom '{}' had een delta van {}; automatisch sluitpost toegevoegd op {}.",
                                              plan.label, total.to_string(), plan.counter_account));
    }
  }
  proposal.entries.push_back(std::move(entry));
}

}  // namespace

ProposalConfig default_proposal_config(const BridgeSheet& sheet, std::int32_t current_year) {
  ProposalConfig config;
  config.fiscal_year = sheet.fiscal_year.value_or(current_year - 1);
  return config;
}

Proposal build_opening_proposal(const BridgeSheet& sheet, const ProposalConfig& config) {
  Proposal proposal;
  proposal.warnings = sheet.warnings;
  const std::string journal = or_default(config.journal_id, kDefaultProposalJournal);
  const auto year = config.fiscal_year;

  // An override replaces the detected column, but amount_of still has to recognise it: a number
  // outside the detected four yields no lines and so no entry.
  const auto correctie_column =
      config.correctie_col_override ? config.correctie_col_override : sheet.columns.correctie_begin_col;
  if (config.include_correctie && correctie_column) {
    add_entry(sheet,
              {*correctie_column, fmt::format("Correctie beginbalans {}", year),
               date_or_default(config.date_correctie, year, "01-01"),
               or_default(config.tegen_rek_correctie, kDefaultCorrectieAccount), "correctie beginbalans"},
              journal, proposal);
  }
  const auto vjp_column = config.vjp_col_override ? config.vjp_col_override : sheet.columns.vjp_col;
  if (config.include_vjp && vjp_column) {
    add_entry(sheet,
              {*vjp_column, fmt::format("VJP's {}", year), date_or_default(config.date_vjp, year, "12-31"),
               or_default(config.tegen_rek_vjp, kDefaultVjpAccount), "vjp's"},
              journal, proposal);
  }
  return proposal;
}

ProposalConfigEcho echo_proposal_config(const ProposalConfig& config) {
  const auto year = config.fiscal_year;
  return ProposalConfigEcho{year,
                            config.tegen_rek_correctie.value_or(std::string(kDefaultCorrectieAccount)),
                            config.tegen_rek_vjp.value_or(std::string(kDefaultVjpAccount)),
                            config.date_correctie.value_or(fmt::format("{}-01-01", year)),
                            config.date_vjp.value_or(fmt::format("{}-12-31", year)),
                            config.include_correctie,
                            config.include_vjp};
}

}  // namespace morvinta::journal
