#pragma once
#include <string>

namespace morvinta::server {

// Makes a prepared "pending_restore.db" beside the database the live file,
// keeping the previous file as "pre_restore_<local time>.db". Failures are
// logged; start-up goes on with whatever file is live.
void activate_pending_restore(const std::string& database_file_path);

}  // namespace morvinta::server
