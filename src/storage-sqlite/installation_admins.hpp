#pragma once
// The installation's administrators: the members of the Admin group of
// company "default". Only they act on every company, so the last active one
// must not lose that membership, be deactivated or be deleted.
#include <string>

#include <SQLiteCpp/Database.h>

namespace morvinta::storage {

// Member of the Admin group of "default". A failed query counts as no.
bool is_installation_admin_member(SQLite::Database& db, const std::string& user_id);

// True when the user is an installation administrator and no other active
// user is. REQUIRES: on the connection (and inside the transaction) of the
// change it guards, so that the answer holds when that change commits.
// Throws the database error.
bool is_last_installation_admin(SQLite::Database& db, const std::string& user_id);

}  // namespace morvinta::storage
