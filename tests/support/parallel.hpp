#pragma once
// Requests sent at the same moment from many threads, to show what happens
// when a server's check and its change are not one step.
#include <cstddef>
#include <functional>
#include <vector>

#include "support/test_server.hpp"

namespace morvinta::harness {

// Runs `send(i)` for i in [0, n) on n threads released together; the results
// in index order. A request that fails to connect rethrows here.
std::vector<HttpResult> in_parallel(std::size_t n, const std::function<HttpResult(std::size_t)>& send);

// How many results have the status.
std::size_t count_status(const std::vector<HttpResult>& results, int status);

}  // namespace morvinta::harness
