#pragma once
// Everything a route module needs to declare its records and read and write
// them: field tables, the shared enumerations, body and query reading, the
// writer. Row mapping (SQLite) is in rows.hpp.
#include "http/records/body.hpp"
#include "http/records/enumerations.hpp"
#include "http/records/field.hpp"
#include "http/records/query.hpp"
#include "http/records/reader.hpp"
#include "http/records/writer.hpp"
