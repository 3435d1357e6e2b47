#include "modules/approvals/engine.hpp"

namespace morvinta::approvals {
using namespace morvinta::http;

// No rule store yet: every booking passes unmatched.

CreateResult evaluate_transaction_approvals(storage::Pool&, std::string_view, std::int64_t, const core::Transaction&) {
  return {};
}

CreateResult reevaluate_transaction_approvals(storage::Pool&, std::string_view, std::int64_t,
                                              const core::Transaction&) {
  return {};
}

}  // namespace morvinta::approvals
