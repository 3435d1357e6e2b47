/*
 * Carries out one pending change on the database. apply_pending_change checks the entity and
 * operation, hands over to one function per entity and returns nullopt, or the reason for a
 * refusal as text. Those functions read the payload into a record and run their writes through
 * step, which turns errors into Refused. Nothing is committed here: the writes run on the caller's
 * lease, and the caller decides whether they stay. Deleting a company only begins a purge, which
 * is handed back through the last parameter.
 */
#include "modules/approvals/apply.hpp"

#include <functional>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/records/body.hpp"
#include "modules/companies/records.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/ledger/records.hpp"
#include "modules/ledger/service.hpp"
#include "modules/relations/records.hpp"
#include "modules/relations/service.hpp"
#include "storage-sqlite/company_repo.hpp"
#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::approvals {

namespace {

namespace rec = morvinta::http::records;

// A refusal of one step, with the text the decision stores.
struct Refused {
  // The struct does not derive from std::exception, so handlers of that type let it pass up to
  // apply_pending_change.
  std::string text;
};

// The company of the change replaces the one in the payload: a payload with company "b" in a
// change of company "a" is written to "a".
template <class T>
T read_payload(std::string_view payload, std::string_view company_id) {
  try {
    T record = rec::read_json_document<T>(payload);
    record.company_id = std::string(company_id);
    return record;
  } catch (const std::exception& e) {
    throw Refused{std::string("payload: ") + e.what()};
  }
}

// Runs one write step; a refusal of the validators, the repository or the
// database becomes the step's prefix and its reason.
void step(std::string_view prefix, const std::function<void()>& body) {
  // Only ApiError becomes a refusal. Any other exception that leaves the body also leaves
  // apply_pending_change, as an exception and not as a text.
  try {
    storage::with_storage_errors(body);
  } catch (const core::ApiError& e) {
    throw Refused{std::string(prefix) + e.display()};
  }
}

// A deletion needs only the id and never reads the payload. Creation and update share one path, in
// which the prefix, the existence test and the write depend on the operation.
void apply_ledger(storage::Lease& conn, std::string_view company, std::string_view operation, std::string_view payload,
                  const std::string& id) {
  if (operation == "delete") {
    step("delete ledger: ", [&] { storage::delete_ledger_account(conn, company, id); });
    return;
  }
  auto account = read_payload<core::LedgerAccount>(payload, company);
  // An update changes the entity named by the change, whatever id the payload carries; a creation
  // takes its id from the payload.
  if (operation == "update") account.id = id;
  const std::string_view prefix = operation == "create" ? "insert ledger: " : "update ledger: ";
  step(prefix, [&] {
    ledger::validate_ledger_account(account);
    // Asked before the write so that a duplicate or a missing account is refused with its id, and
    // not with a database error. It runs after the validation and on the same lease as the write.
    const bool exists = storage::ledger_account_exists(conn, company, account.id);
    if (operation == "create") {
      if (exists) throw core::ApiError::already_exists("LedgerAccount", account.id);
      storage::insert_ledger_account(conn, account);
    } else {
      if (!exists) throw core::ApiError::not_found("LedgerAccount", account.id);
      storage::update_ledger_account(conn, account);
    }
  });
}

// Follows the same steps as apply_ledger, with the relation's own validator and repository calls;
// a change to the order or the id rule there belongs here too.
void apply_relation(storage::Lease& conn, std::string_view company, std::string_view operation,
                    std::string_view payload, const std::string& id) {
  if (operation == "delete") {
    step("delete relation: ", [&] { storage::delete_relation(conn, company, id); });
    return;
  }
  auto relation = read_payload<core::Relation>(payload, company);
  if (operation == "update") relation.id = id;
  const std::string_view prefix = operation == "create" ? "insert relation: " : "update relation: ";
  step(prefix, [&] {
    relations::validate_relation(relation);
    const bool exists = storage::relation_exists(conn, company, relation.id);
    if (operation == "create") {
      if (exists) throw core::ApiError::already_exists("Relation", relation.id);
      storage::insert_relation(conn, relation);
    } else {
      if (!exists) throw core::ApiError::not_found("Relation", relation.id);
      storage::update_relation(conn, relation);
    }
  });
}

// Reached for "create" alone, so there is no id to force on the record. Unlike accounts and
// relations, a duplicate is not looked for first; an error from insert_journal becomes the
// refusal.
void apply_journal(storage::Lease& conn, std::string_view company, std::string_view payload) {
  const auto journal = read_payload<core::Journal>(payload, company);
  step("insert journal: ", [&] {
    if (core::trim_unicode(journal.id).empty()) throw core::ApiError::validation("Journal ID cannot be empty");
    storage::insert_journal(conn, journal);
  });
}

// The company's name and address fields; companies are created and changed
// under company "default".
void apply_company(storage::Lease& conn, std::string_view operation, std::string_view payload,
                   const std::optional<std::string>& entity_id, std::optional<storage::UnfinishedWrite>& purge) {
  if (operation == "delete") {
    // Company "default" holds the installation's settings and administrators.
    if (*entity_id == "default") throw Refused{"purge company: company \"default\" cannot be removed"};
    // Its rows go after the decision's commit, in short transactions.
    storage::UnfinishedWrite begun;
    step("purge company: ", [&] {
      if (!storage::begin_company_purge(conn, *entity_id, begun)) {
        throw core::ApiError::validation("a purge of the company has begun already");
      }
    });
    // Set only once the purge has begun; after a refusal the caller's value is left untouched.
    purge = begun;
    return;
  }
  // A creation stores only "id" and "name"; the other fields read as none.
  companies::CompanyPayload company;
  try {
    // Not read through read_payload, which would force a company_id on the record. Here the row's
    // key is the payload's id on creation and entity_id on update.
    company = rec::read_json_document<companies::CompanyPayload>(payload);
  } catch (const std::exception& e) {
    throw Refused{std::string("payload: ") + e.what()};
  }
  if (operation == "create") {
    step("insert company: ", [&] {
      storage::CachedQuery q(conn, "INSERT INTO companies (id, name) VALUES (?1, ?2)");
      q->bind(1, company.id);
      q->bind(2, company.name);
      q->exec();
    });
    return;
  }
  // Filled by position, so the order must follow the fields of CompanyDetailsChange; two swapped
  // texts of one type would still compile.
  const storage::CompanyDetailsChange change{company.name,   company.tax_ident, company.tax_registration_country,
                                             company.street, company.city,      company.postal_code,
                                             company.country, company.kvk_number};
  step("update company: ", [&] {
    if (!storage::update_company_details(conn, *entity_id, change)) {
      throw core::ApiError::not_found("Company", *entity_id);
    }
  });
}

}  // namespace

std::optional<std::string> apply_pending_change(storage::Lease& conn, std::string_view company_id,
                                                 std::string_view entity_type, std::string_view operation,
                                                 std::string_view payload, const std::optional<std::string>& entity_id,
                                                 std::optional<storage::UnfinishedWrite>& purge) {
  // Journals can only be created: "journal" with "delete" returns "unknown entity/operation:
  // journal/delete". This test also lets the functions above treat whatever is not "create" or
  // "delete" as an update.
  const bool known_operation = operation == "create" || operation == "update" || operation == "delete";
  const bool known = known_operation && (entity_type == "ledger_account" || entity_type == "relation" ||
                                         (entity_type == "journal" && operation == "create") ||
                                         entity_type == "company");
  if (!known) return "unknown entity/operation: " + std::string(entity_type) + "/" + std::string(operation);
  // Has to come before the dispatch, as apply_company reads entity_id without testing it.
  if (operation != "create" && !entity_id) return "missing entity_id";
  try {
    // Empty only for a creation without an id, where neither apply_ledger nor apply_relation uses
    // it.
    const std::string id = entity_id.value_or("");
    if (entity_type == "ledger_account") {
      apply_ledger(conn, company_id, operation, payload, id);
    } else if (entity_type == "relation") {
      apply_relation(conn, company_id, operation, payload, id);
    } else if (entity_type == "journal") {
      apply_journal(conn, company_id, payload);
    } else {
      // The company_id of the change is not passed on; the company acted on is named by entity_id
      // or the payload.
      apply_company(conn, operation, payload, entity_id, purge);
    }
  } catch (const Refused& refused) {
    return refused.text;
  }
  return std::nullopt;
}

}  // namespace morvinta::approvals
