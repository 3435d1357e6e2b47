// The JSON request-body reader's record layer over any body: the text read
// as each of a few of the routes' own request records, chosen to take in
// every form the layer reads (nested records and lists, optional and
// defaulted fields, decimals kept as text, small integers, enumerations,
// records tagged by a key and records set aside until their tag is read).
// A body either gives a record or is refused as the routes refuse it; it
// never crashes, hangs or runs out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/records/body.hpp"
#include "modules/bulk/records.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/reports/custom_records.hpp"

namespace {

namespace records = morvinta::http::records;

template <class T>
void read_as(std::string_view body) {
  try {
    (void)records::read_request_record<T>(body);
  } catch (const records::RequestReadError& failure) {
    // The refusal the route would answer, with its message built.
    (void)records::body_rejection(failure);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  read_as<morvinta::journal::BatchBody>(body);
  read_as<morvinta::journal::ImportEntriesBody>(body);
  read_as<morvinta::bulk::BulkRequest>(body);
  read_as<morvinta::reports::CreatePayload>(body);
  read_as<morvinta::reports::RunPayload>(body);
  return 0;
}
