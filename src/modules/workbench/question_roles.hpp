#pragma once
// Who speaks as the accountant in a company's question threads.
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::workbench {

// "accountant" for a member of a group named Admin, Boekhouder or Api of
// `company_id` itself (and for the installation administrator), else
// "client". A failed read counts as "client". Never fails.
std::string question_role_for_user(storage::Pool& pool, std::string_view user_id, std::string_view company_id);

}  // namespace morvinta::workbench
