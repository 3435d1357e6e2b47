#pragma once
#include <cstddef>
// The handlers of the settings and monitor routers (routes.cpp), defined in
// the files by topic.
#include "http/restart_signal.hpp"
#include "http/router.hpp"

namespace morvinta::settings {
using namespace morvinta::http;

// Request bodies of the upload routes (the multipart reader reports past them).
inline constexpr std::size_t kRestoreUploadLimit = std::size_t{1} << 30;

// settings_handlers.cpp
Response list_settings(RequestContext& ctx);
Response get_single_setting(RequestContext& ctx);
Response save_setting(RequestContext& ctx);
Response get_version(RequestContext& ctx);
Response get_country_profile(RequestContext& ctx);
Response send_test_email(RequestContext& ctx);
Response version_check(RequestContext& ctx);

// backup_handlers.cpp
Response backup_now(RequestContext& ctx);
Response list_backups(RequestContext& ctx);
Response download_backup(RequestContext& ctx);
Response delete_backup(RequestContext& ctx);
Response restore_backup_upload(RequestContext& ctx);
Response restore_backup_from_list(RequestContext& ctx);

// backup_review_handlers.cpp
Response preview_backup(RequestContext& ctx);
Response restore_backup_as_scenario(RequestContext& ctx);

// restart_handler.cpp
Response restart_app(RequestContext& ctx, RestartSignal& restart);

}  // namespace morvinta::settings
