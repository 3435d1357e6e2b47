#pragma once
// The prefixes of the two refusals of a request body: one that is no JSON,
// and JSON that does not fit the record.
#include <string>

namespace morvinta::records_test {

inline const std::string kSyntax = "Failed to parse the request body as JSON: ";
inline const std::string kData = "Failed to deserialize the JSON body into the target type: ";

}  // namespace morvinta::records_test
