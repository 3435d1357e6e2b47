#pragma once
// The permission catalogue, the five system groups of every company and
// their default grants.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace morvinta::storage {
class Pool;
}

namespace morvinta::access {

struct Permission {
  std::string_view key;
  std::string_view namespace_name;  // the area the user interface lists it under
  std::string_view description;
};

inline constexpr std::array<Permission, 27> ALL_PERMISSIONS = {{
    {"booking.create", "booking", "Nieuwe boekingen maken"},
    {"booking.update", "booking", "Bestaande boekingen wijzigen"},
    {"booking.delete", "booking", "Boekingen verwijderen"},
    {"booking.reverse", "booking", "Storno-boekingen aanmaken"},
    {"booking.review", "booking", "Boekingen reviewen / afvinken"},
    {"booking.approve", "booking", "Approval-requests beslissen"},
    {"report.view", "report", "Rapportages bekijken"},
    {"report.export", "report", "Rapporten exporteren (CSV/HTML/PDF)"},
    {"report.custom", "report", "Eigen rapporten ontwerpen (rapport-bouwer)"},
    {"ledger.manage", "data", "Grootboekrekeningen beheren"},
    {"journal.manage", "data", "Dagboeken beheren"},
    {"relations.manage", "data", "Relaties (debiteuren/crediteuren) beheren"},
    {"analysis.manage", "data", "Analyse-dimensies + waardes beheren"},
    {"integration.manage", "integration", "Koppelingen (Mollie/Stripe/PSD2/...) instellen"},
    {"integration.confirm", "integration", "Integratie-drafts bevestigen"},
    {"bank.import", "integration", "Bankafschriften importeren"},
    {"mailbox.read", "integration", "Mailbox-inbox lezen"},
    {"approval.manage_rules", "workflow", "Approval-regels aanmaken/wijzigen"},
    {"admin.users", "admin", "Gebruikers beheren"},
    {"admin.groups", "admin", "Groepen + permissions beheren"},
    {"admin.companies", "admin", "Companies beheren"},
    {"admin.api_keys", "admin", "API-keys beheren"},
    {"admin.settings", "admin", "Systeem-instellingen wijzigen"},
    {"admin.audit", "admin", "Audit-log inzien"},
    {"client.view", "client", "Eigen administratie bekijken (read-only)"},
    {"client.upload", "client", "Documenten uploaden naar de inbox"},
    {"client.tag_private", "client", "Boekingen als privé markeren"},
}};

struct SystemGroup {
  std::string_view name;
  std::string_view description;  // given to a newly created group
};

inline constexpr std::array<SystemGroup, 5> SYSTEM_GROUPS = {{
    {"Admin", "Volledig systeembeheer en alle boekhoud-acties."},
    {"Boekhouder", "Boekingen, rapportages en stamdata — geen user-beheer."},
    {"Readonly", "Alleen lezen: rapportages bekijken en exporteren."},
    {"Api", "Machine-to-machine integraties (webshops, payment-providers)."},
    {"Klant",
     "End-klant van een accountantskantoor — read-only eigen administratie, documenten uploaden, privé-tag."},
}};

// The default grants of a system group, in catalogue order for "Admin" and
// "Boekhouder"; names compare exactly; any other name gets none.
std::vector<std::string_view> system_group_permissions(std::string_view group_name);

// Rewrites the catalogue (insert, or update what differs) and gives every
// company its five system groups with their default grants, reset at every
// call; rows already as they should be are left untouched; then the users
// from before groups that the migrations marked join their role's group
// (storage::finish_role_group_backfill). One transaction;
// the first database error is thrown and ends the routine, keeping what was
// written before it.
void seed_permissions_and_groups(storage::Pool& pool);

// Gives one company its five system groups (created when missing) with their
// default grants. REQUIRES: inside the caller's transaction on `db` when the
// groups must appear together with the company. Throws the database error.
void seed_company_groups(SQLite::Database& db, const std::string& company);

// Exactly one of the catalogue keys, byte for byte.
bool is_known_permission_key(std::string_view key) noexcept;

}  // namespace morvinta::access
