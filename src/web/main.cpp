/*
 * Hands the process to run_process and returns its exit status.
 */
#include "web/startup.hpp"

int main() { return morvinta::web::run_process(); }
