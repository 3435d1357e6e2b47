#pragma once
// The sentences a person reads for the refusals that carry an error key with
// parameters ("error.x.y|name=value&..."). The error mapping puts the sentence
// in "error", the key in "error_key" and the parameters in "error_params", so
// every place that throws such a refusal gets its wording here, without
// wording of its own. Thread-safe: a fixed table, read only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::http {

using RefusalParams = std::map<std::string, std::string, std::less<>>;

// The sentence for `key` with its parameters filled in, naming the values and
// what to do; none for a key whose text goes out as it stands. A parameter
// that is absent or empty is read as not known, and the sentence says no more
// than what is known.
std::optional<std::string> refusal_sentence(std::string_view key, const RefusalParams& params);

}  // namespace morvinta::http
