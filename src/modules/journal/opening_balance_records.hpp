/*
 * Holds the data of a proposal from request to answer: the settings read with the sheet, the
 * entries and warnings made from it, and the settings echoed back. Each struct carries a record
 * name and a table that pairs outside names with member pointers. The sheet's own types get the
 * same kind of table from outside, through the RecordSpec specialisations at the end. A new member
 * needs its row in the table as well, or it stays out of the data exchanged.
 */
#pragma once
// Records of the opening-balance proposal: the configuration that comes with
// an uploaded bridge sheet, and what the answer writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "http/records/records.hpp"
#include "modules/journal/bridge_sheet.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

// The "config" part of the upload. Only the year is required, also in the
// array form.
struct ProposalConfig {
  // Also goes into the entry texts and the default dates: 2024 gives "Correctie beginbalans 2024"
  // on 2024-01-01.
  std::int32_t fiscal_year = 0;
  // Blank text counts as absent when the proposal is built: the journal becomes MEMO and the
  // counter accounts 99997 and 99998.
  std::optional<std::string> journal_id;
  std::optional<std::string> tegen_rek_correctie;
  std::optional<std::string> tegen_rek_vjp;
  // Kept as text. Absent or empty becomes the first day of the year here, and the last day for
  // date_vjp.
  std::optional<std::string> date_correctie;
  std::optional<std::string> date_vjp;
  // Takes the place of the column found in the sheet; without either, that entry is not proposed.
  std::optional<std::uint64_t> correctie_col_override;
  std::optional<std::uint64_t> vjp_col_override;
  // True here and again in the field table: this one serves default_proposal_config, which builds
  // the struct directly, the other serves reading. Change both together.
  bool include_correctie = true;
  bool include_vjp = true;

  static constexpr std::string_view record_name = "ProposalConfig";
  static constexpr auto record_fields() {
    using records::defaults_to;
    using records::defaults_to_none;
    using records::field;
    return std::make_tuple(field("fiscal_year", &ProposalConfig::fiscal_year),
                           field("journal_id", &ProposalConfig::journal_id, defaults_to_none),
                           field("tegen_rek_correctie", &ProposalConfig::tegen_rek_correctie, defaults_to_none),
                           field("tegen_rek_vjp", &ProposalConfig::tegen_rek_vjp, defaults_to_none),
                           field("date_correctie", &ProposalConfig::date_correctie, defaults_to_none),
                           field("date_vjp", &ProposalConfig::date_vjp, defaults_to_none),
                           field("correctie_col_override", &ProposalConfig::correctie_col_override, defaults_to_none),
                           field("vjp_col_override", &ProposalConfig::vjp_col_override, defaults_to_none),
                           field("include_correctie", &ProposalConfig::include_correctie, defaults_to(true)),
                           field("include_vjp", &ProposalConfig::include_vjp, defaults_to(true)));
  }
};

// One line of a proposed entry: exactly one of debit and credit, positive.
struct ProposedLine {
  std::string account_id;
  std::optional<std::string> debit;
  std::optional<std::string> credit;
  std::string description;

  static constexpr std::string_view record_name = "ProposedLine";
  static constexpr auto record_fields() {
    using records::field;
    return std::make_tuple(field("account_id", &ProposedLine::account_id), field("debit", &ProposedLine::debit),
                           field("credit", &ProposedLine::credit),
                           field("description", &ProposedLine::description));
  }
};

// Shaped like an entry of the import of journal entries.
struct ProposedEntry {
  // add_entry fills the first three by position. They are all strings, so reordering them would
  // compile and mix up journal, date and text.
  std::string journal_id;
  std::string date;
  std::string description;
  // Not empty in a built proposal, as add_entry drops an entry without lines.
  std::vector<ProposedLine> lines;

  static constexpr std::string_view record_name = "ProposedEntry";
  static constexpr auto record_fields() {
    using records::field;
    return std::make_tuple(field("journal_id", &ProposedEntry::journal_id), field("date", &ProposedEntry::date),
                           field("description", &ProposedEntry::description),
                           field("lines", &ProposedEntry::lines));
  }
};

struct Proposal {
  std::vector<ProposedEntry> entries;  // the correction before the accruals
  // Those of the sheet first, then those of each entry as it is built.
  std::vector<std::string> warnings;

  static constexpr std::string_view record_name = "Proposal";
  static constexpr auto record_fields() {
    using records::field;
    return std::make_tuple(field("entries", &Proposal::entries), field("warnings", &Proposal::warnings));
  }
};

// The configuration in use, as the answer echoes it.
struct ProposalConfigEcho {
  // Journal and column overrides are not part of the echo. echo_proposal_config fills the struct
  // by position, so the four texts below must keep their order.
  std::int32_t fiscal_year = 0;
  std::string tegen_rek_correctie;
  std::string tegen_rek_vjp;
  std::string date_correctie;
  std::string date_vjp;
  bool include_correctie = true;
  bool include_vjp = true;

  static constexpr std::string_view record_name = "ProposalConfigEcho";
  static constexpr auto record_fields() {
    using records::field;
    return std::make_tuple(field("fiscal_year", &ProposalConfigEcho::fiscal_year),
                           field("tegen_rek_correctie", &ProposalConfigEcho::tegen_rek_correctie),
                           field("tegen_rek_vjp", &ProposalConfigEcho::tegen_rek_vjp),
                           field("date_correctie", &ProposalConfigEcho::date_correctie),
                           field("date_vjp", &ProposalConfigEcho::date_vjp),
                           field("include_correctie", &ProposalConfigEcho::include_correctie),
                           field("include_vjp", &ProposalConfigEcho::include_vjp));
  }
};

}  // namespace morvinta::journal

namespace morvinta::http::records {

// Describes a type of the formats namespace from outside. The specialisation must be seen before
// any code that instantiates RecordSpec for this type, so such code has to include this header
// first.
template <>
struct RecordSpec<formats::ColumnMapping> {
  using T = formats::ColumnMapping;
  static constexpr std::string_view name = "ColumnMapping";
  static constexpr auto fields =
      std::make_tuple(field("account_col", &T::account_col), field("interne_col", &T::interne_col),
                      field("correctie_begin_col", &T::correctie_begin_col), field("vjp_col", &T::vjp_col),
                      field("jaarrekening_col", &T::jaarrekening_col), field("header_row", &T::header_row));
};

template <>
struct RecordSpec<formats::AccountRow> {
  using T = formats::AccountRow;
  static constexpr std::string_view name = "AccountRow";
  static constexpr auto fields = std::make_tuple(
      field("source_row", &T::source_row), field("account_id", &T::account_id), field("description", &T::description),
      field("interne", &T::interne), field("correctie_begin", &T::correctie_begin), field("vjp", &T::vjp),
      field("jaarrekening", &T::jaarrekening));
};

}  // namespace morvinta::http::records
