/*
 * Checks an audit file held as a string in two stages, reporting each fault as a test failure
 * under the caller's label. The first stage cuts named sections out of the text with plain
 * searches, collects element values by regex and compares them as sets, so it needs no outside
 * program. The second writes the text to a temporary file and runs xmllint over it with the
 * schema. It runs only when both schema and program are found; otherwise a printed note takes its
 * place.
 */
#include "schema_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>

#include "core/child_process.hpp"
#include "support/process.hpp"

namespace morvinta::xaf_test {
namespace {

// Beside the project, in a clone as in CI: ../shared/schemas; a work tree
// one folder further down finds it one level up.
std::filesystem::path schema_path() {
  const std::filesystem::path project(MORVINTA_PROJECT_DIR);
  const auto relative = std::filesystem::path("shared") / "schemas" / "XmlAuditfileFinancieel3.2.xsd";
  for (const auto& base : {project.parent_path(), project.parent_path().parent_path()}) {
    if (std::filesystem::exists(base / relative)) return base / relative;
  }
  // Neither place has the schema: the first candidate is returned all the same, so the caller's
  // exists test fails and its message can name a path.
  return project.parent_path() / relative;
}

bool has_xmllint() {
  try {
    return core::run_program({"xmllint", "--version"}, std::chrono::seconds(30)).exit_code == 0;
  } catch (const core::ProgramLaunchError&) {
    return false;
  }
}

// The part of the file between the first start and end tag of `element`.
std::string section(const std::string& xml, const std::string& element) {
  // Matches a start tag without attributes. The result keeps the start tag but not the end tag,
  // and is empty when either is missing or the first end tag comes before the first start tag.
  const auto from = xml.find("<" + element + ">");
  const auto to = xml.find("</" + element + ">");
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  return xml.substr(from, to - from);
}

std::vector<std::string> values(const std::string& text, const std::string& element) {
  std::vector<std::string> out;
  // Takes elements holding text alone, in document order with duplicates kept. Entities stay
  // escaped, which does no harm while both sides of a comparison come from the same file.
  const std::regex pattern("<" + element + ">([^<]*)</" + element + ">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

void expect_references(const std::string& xml, const std::string& what) {
  const auto listed = [](const std::vector<std::string>& v) { return std::set<std::string>(v.begin(), v.end()); };
  const auto ledger = values(section(xml, "generalLedger"), "accID");
  const auto relations = values(section(xml, "customersSuppliers"), "custSupID");
  const auto periods = values(section(xml, "periods"), "periodNumber");
  const auto journals = values(section(xml, "transactions"), "jrnID");
  // Each key once, as the schema's keys require.
  for (const auto* keys : {&ledger, &relations, &periods, &journals}) {
    // The set drops repeats: keys 1300, 1300 and 8000 give a set of 2 against a list of 3, and the
    // test fails.
    EXPECT_EQ(listed(*keys).size(), keys->size()) << what << ": a key listed twice";
  }
  const auto accounts = listed(ledger), customers = listed(relations), numbers = listed(periods);
  const std::string bookings = section(xml, "transactions");
  for (const auto& id : values(bookings, "accID")) EXPECT_TRUE(accounts.count(id)) << what << ": line account " << id;
  for (const auto& id : values(bookings, "custSupID")) {
    EXPECT_TRUE(customers.count(id)) << what << ": line relation " << id;
  }
  for (const auto& n : values(bookings, "periodNumber")) EXPECT_TRUE(numbers.count(n)) << what << ": period " << n;
  // The opening's lines name accounts, its items relations and a line of
  // the opening by its nr.
  const std::string opening = section(xml, "openingBalance");
  const std::string items = section(opening, "obSubledgers");
  // Items carry an nr of their own, so they are cut off before line numbers are collected;
  // otherwise an item's nr could pass for an opening line's. Without subledgers find gives npos,
  // and substr then keeps the whole opening.
  const std::string opening_lines = opening.substr(0, opening.find("<obSubledgers>"));
  for (const auto& id : values(opening_lines, "accID")) EXPECT_TRUE(accounts.count(id)) << what << ": opening account " << id;
  for (const auto& id : values(items, "custSupID")) EXPECT_TRUE(customers.count(id)) << what << ": opening relation " << id;
  const auto line_nrs = listed(values(opening_lines, "nr"));
  for (const auto& nr : values(items, "obLineNr")) EXPECT_TRUE(line_nrs.count(nr)) << what << ": opening line " << nr;
  const std::string vat = section(xml, "vatCodes");
  for (const char* element : {"vatToPayAccID", "vatToClaimAccID"}) {
    for (const auto& id : values(vat, element)) EXPECT_TRUE(accounts.count(id)) << what << ": VAT account " << id;
  }
}

}  // namespace

std::optional<std::string> schema_check_unavailable() {
  // The schema is looked for first, so no process is started when it is missing.
  if (!std::filesystem::exists(schema_path())) return "no XAF 3.2 schema at " + schema_path().string();
  if (!has_xmllint()) return "xmllint is not installed (Debian package libxml2-utils)";
  return std::nullopt;
}

void expect_valid_audit_file(const std::string& xml, const std::string& what) {
  expect_references(xml, what);
  if (const auto why = schema_check_unavailable()) {
    std::cout << "[ NOTE ] " << what << ": schema not checked, " << *why << "\n";
    return;
  }
  harness::TempDir dir;
  const auto file = dir / "auditfile.xaf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it. Binary mode keeps line feeds as the exporter wrote them.
  std::ofstream(file, std::ios::binary) << xml;
  const auto r = core::run_program({"xmllint", "--noout", "--schema", schema_path().string(), file.string()},
                                   std::chrono::seconds(300));
  EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
}

}  // namespace morvinta::xaf_test
