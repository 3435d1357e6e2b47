#include "server/startup.hpp"

int main() { return morvinta::server::run_process(); }
