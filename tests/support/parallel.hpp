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

// A long request sent on a thread of its own and, once `started()` says it
// has stored a first part (or once it has ended), `others` requests sent one
// after the other beside it: the long reply, the others' replies, and how
// many of them were sent while the long request still ran.
struct BesideLong {
  HttpResult long_reply;
  std::vector<HttpResult> others;
  std::size_t sent_while_running = 0;
};
BesideLong send_beside_long_request(const std::function<HttpResult()>& long_request,
                                    const std::function<bool()>& started, std::size_t others,
                                    const std::function<HttpResult(std::size_t)>& other);

// How many results have the status.
std::size_t count_status(const std::vector<HttpResult>& results, int status);

}  // namespace morvinta::harness
