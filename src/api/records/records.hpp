#pragma once
// Everything a route module needs to declare its records and read and write
// them: field tables, the shared enumerations, body and query reading, the
// writer. Row mapping (SQLite) is in rows.hpp.
#include "api/records/body.hpp"
#include "api/records/enumerations.hpp"
#include "api/records/field.hpp"
#include "api/records/query.hpp"
#include "api/records/reader.hpp"
#include "api/records/writer.hpp"
