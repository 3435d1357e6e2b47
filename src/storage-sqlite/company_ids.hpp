#pragma once
// The ids the system makes for companies of its own (a scenario, a backup
// restored as a scenario) from a stem that carries the time, such as
// "acme__scn_20250102_030405". An id is never given twice in the
// installation's life: not to a company that exists, nor to one deleted or
// purged since, whose links, audit rows and retried requests must never
// reach a newer company. The record is company_ids_given, which the
// database fills with every company it stores.
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace morvinta::storage {

// Whether `id` was ever given to a company here.
bool company_id_given(SQLite::Database& db, std::string_view id);

// The stem when it was never given, else the stem with "_2", "_3", ...: the
// first of these never given.
// REQUIRES: the write transaction that stores the company under the id, so
// that no other writer takes it in between.
std::string unused_company_id(SQLite::Database& db, std::string_view stem);

}  // namespace morvinta::storage
