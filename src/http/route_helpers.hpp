#pragma once
// Small pieces the route modules share: the default fiscal year, the
// paged-list reply, the company a change names, a path year, a download.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/temp_file.hpp"
#include "http/router.hpp"
#include "storage-sqlite/paging.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::http {

// The fiscal year a request means when it names none: the current calendar
// year of the server's clock.
std::int32_t current_year();

// A page of a list: the page number counted from 1; page 0 holds no rows.
// The offset never wraps round to an earlier page.
storage::Pagination list_page(std::uint32_t page, std::uint32_t per_page, std::optional<std::string> sort_by = {},
                              std::optional<std::string> sort_dir = {});

// {"items", "total", "page", "per_page"}.
nlohmann::ordered_json paginated_json(nlohmann::ordered_json items, std::int64_t total, std::uint32_t page,
                                      std::uint32_t per_page);

// The company a master-data change acts on: the request's company, which
// the authentication layer checked under the route's rule (and the body's
// record agreed with); `permission` is looked up only where the route's
// rule demands another key.
std::string change_company(RequestContext& ctx, const std::optional<std::string>& requested,
                           std::string_view permission);
// The same inside the caller's transaction on `conn`, which the look-up
// reads through.
std::string change_company(RequestContext& ctx, storage::Lease& conn, const std::optional<std::string>& requested,
                           std::string_view permission);

// {"status": "created", "id": ...}
Response created_reply(const std::string& id);

// A master-data change through the approval gate, by the acting user: the
// gate and `apply` (on the gate's connection) form one write transaction,
// and a gate that cannot decide refuses the change. The pending change's
// id when a hard rule holds it.
std::optional<std::string> gated_change(RequestContext& ctx, std::string company, std::string_view entity_type,
                                        std::string_view operation, std::optional<std::string> entity_id,
                                        std::string payload, const std::function<void(storage::Lease&)>& apply);

// {"status": "pending_approval", "pending_change_id": ...}
Response pending_approval_reply(const std::string& pending_change_id);

// A ":year" path segment as a signed 32-bit number; anything else is
// refused before the handler does any work (400, "Invalid URL: ...").
std::int32_t path_year(const RequestContext& ctx);
// A path segment such as ":id" as a signed 64-bit number; refused the same
// way (400, "Invalid URL: ...").
std::int64_t path_int64(const RequestContext& ctx, const std::string& name);

// Status 200 with the file as an attachment named `name` (already safe for
// the header); the file is streamed and removed once the response is done
// with.
Response file_download(std::shared_ptr<core::TempFile> file, const std::string& name, const std::string& type);

}  // namespace morvinta::http
