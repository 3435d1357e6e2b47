#pragma once
// A reply written as it is produced: the handler appends its body to a
// core::Spool and answers with it; a body that stayed small goes out as a
// string, a large one is streamed from the spool's file (removed when sent).
#include <string>

#include "core/spool.hpp"
#include "http/http.hpp"

namespace morvinta::http {

// Empties `spool`.
Response spooled_response(core::Spool& spool, std::string content_type = "application/json", int status = 200);

}  // namespace morvinta::http
