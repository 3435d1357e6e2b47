#include "storage-sqlite/first_admin.hpp"

#include <cstdio>

#include <SQLiteCpp/Column.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

namespace {

constexpr std::string_view kTarget = "morvinta";

bool has_role_column(Pool& pool) {
  // Databases whose users table lost the legacy column get no role at all.
  try {
    auto conn = pool.acquire();
    auto stmt = conn.cached("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'");
    const bool present = stmt->executeStep() && stmt->getColumn(0).getInt64() > 0;
    stmt->reset();
    return present;
  } catch (const std::exception&) {
    return false;
  }
}

void best_effort(Pool& pool, const char* sql, const std::string& user_id) {
  // A missing membership is not fatal: the account exists and can be repaired.
  try {
    auto conn = pool.acquire();
    auto stmt = conn.cached(sql);
    stmt->bind(1, user_id);
    stmt->exec();
  } catch (const std::exception&) {
  }
}

// Whether the installation has no user yet; throws the database error.
bool without_users(Pool& pool) {
  auto conn = pool.acquire();
  auto count = conn.cached("SELECT COUNT(*) FROM users");
  const bool none = count->executeStep() && count->getColumn(0).getInt64() == 0;
  count->reset();
  return none;
}

// A password from the environment that breaks the password rule makes no
// administrator: the operator hears why, in the log and on stderr (which a
// service manager shows even where the log goes to a file).
void refuse_weak_admin_password() {
  const std::string text = fmt::format(
      "ADMIN_PASSWORD is not used: a password needs at least {} characters and not only white space. No "
      "administrator was created; set a stronger ADMIN_PASSWORD and restart, or create the administrator through "
      "the first-run setup.",
      core::kMinPasswordCharacters);
  core::log::error(kTarget, text);
  std::fprintf(stderr, "morvinta: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

bool ensure_admin_user(Pool& pool, std::string_view username, std::string_view password_hash) {
  {
    auto conn = pool.acquire();
    auto count = conn.cached("SELECT COUNT(*) FROM users");
    const std::int64_t users = count->executeStep() ? count->getColumn(0).getInt64() : 0;
    count->reset();
    if (users != 0) return false;  // an existing installation is never changed
  }
  const std::string id = core::random_uuid_v4();
  const bool with_role = has_role_column(pool);
  {
    auto conn = pool.acquire();
    auto insert = conn.cached(with_role ? "INSERT INTO users (id, username, password_hash, display_name, role) "
                                          "VALUES (?1, ?2, ?3, ?4, 'Admin')"
                                        : "INSERT INTO users (id, username, password_hash, display_name) "
                                          "VALUES (?1, ?2, ?3, ?4)");
    insert->bind(1, id);
    insert->bind(2, std::string(username));
    insert->bind(3, std::string(password_hash));
    insert->bind(4, std::string("Administrator"));
    insert->exec();
  }
  best_effort(pool, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')", id);
  best_effort(pool,
              "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
              "SELECT 'default', ?1, id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
              id);
  return true;
}

bool single_user_mode_on(const std::optional<std::string>& value) {
  if (!value || !core::is_valid_utf8(*value)) return false;
  const std::string word = core::trim_unicode(*value);
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

std::optional<FirstAdminFailure> bootstrap_first_admin(Pool& pool, const FirstAdminConfig& config) {
  bool password_given = config.admin_password && !config.admin_password->empty();
  const bool weak = password_given && !core::meets_password_rule(*config.admin_password);
  if (weak) {
    // Only a new installation would take it; an existing one never does.
    try {
      if (without_users(pool)) refuse_weak_admin_password();
    } catch (const std::exception& e) {
      return FirstAdminFailure{"Failed to create admin user", core::debug_quote(e.what())};
    }
    password_given = false;
  }
  if (!password_given && !config.single_user) {
    core::log::infof(kTarget, "Database initialized at {}", config.database_url);
    try {
      if (!weak && without_users(pool)) {
        core::log::info(kTarget,
                        "Geen ADMIN_PASSWORD gezet en geen users — de first-run setup-wizard verschijnt bij het "
                        "openen van de loginpagina");
      }
    } catch (const std::exception&) {
      // Only a hint for the operator; the sign-in page finds out by itself.
    }
    return std::nullopt;
  }

  std::string hash;
  try {
    // In single-user mode the password exists only while it is hashed.
    hash = core::hash_password(password_given ? *config.admin_password : core::random_uuid_v4());
  } catch (const core::ApiError& e) {
    return FirstAdminFailure{"Failed to hash admin password", e.debug()};
  } catch (const std::exception& e) {
    return FirstAdminFailure{"Failed to hash admin password",
                             core::ApiError::internal(std::string("Password hashing failed: ") + e.what()).debug()};
  }

  bool created = false;
  try {
    created = ensure_admin_user(pool, "admin", hash);
  } catch (const std::exception& e) {
    return FirstAdminFailure{"Failed to create admin user", core::debug_quote(e.what())};
  }
  core::log::infof(kTarget, "Database initialized at {}", config.database_url);
  if (created) {
    core::log::info(kTarget, password_given ? "Admin account aangemaakt met het opgegeven wachtwoord"
                                            : "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)");
  }
  return std::nullopt;
}

}  // namespace morvinta::storage
