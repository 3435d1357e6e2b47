// The older CLAIR-generation "auditfile" form.
#include "core/api_error.hpp"
#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf {

ParsedAuditFile parse_clair_auditfile(std::string_view, const TransactionSink&) {
  throw core::ApiError::import_error("CLAIR parse error: not supported yet");
}

}  // namespace morvinta::xaf
