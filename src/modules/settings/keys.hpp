#pragma once
// Which settings keys a caller may write, and who.
#include <string_view>

namespace morvinta::settings {

// Keys that govern the installation (mail and mailbox servers, backups,
// storage and program paths, outside services, locking, sessions, update
// checks, notices): saving them needs "admin.settings". Byte comparisons,
// begins-with, case-sensitive.
bool is_admin_setting_key(std::string_view key);

// Keys only the server itself writes (the master key, monitor figures,
// integrity results, mail bookkeeping): no route may store them.
bool is_reserved_setting_key(std::string_view key);

}  // namespace morvinta::settings
