/*
 * Moves a finished spool into a reply, as text or as a file.
 */
#include "http/spooled_response.hpp"

namespace morvinta::http {

Response spooled_response(core::Spool& spool, std::string content_type, int status) {
  Response r;
  r.status = status;
  r.headers.set("content-type", std::move(content_type));
  if (!spool.in_file()) {
    r.body = spool.take_text();
    return r;
  }
  const std::uint64_t size = spool.size();
  auto file = spool.take_file();
  r.file = file->path();
  r.file_size = size;
  // The reply holds the file object for as long as it refers to its path.
  r.owner = std::move(file);
  return r;
}

}  // namespace morvinta::http
