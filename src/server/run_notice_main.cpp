// Prints the run notice; `make run` calls it just before the server.
#include <cstdio>

#include "server/run_notice.hpp"

int main() {
  std::fputs(morvinta::server::run_notice().c_str(), stdout);
  return 0;
}
