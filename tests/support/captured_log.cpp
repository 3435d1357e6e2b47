/*
 * Points the process-wide log at a file in a private directory, then back at the default, so the
 * lifetimes of two instances must not overlap.
 */
#include "support/captured_log.hpp"

#include <cstdio>

#include "core/log.hpp"

namespace morvinta::harness {

CapturedLog::CapturedLog() {
  core::log::install(*core::log::Filter::parse("info"), std::fopen((dir_ / "log").c_str(), "a"), true);
}

CapturedLog::~CapturedLog() { core::log::install(core::log::Filter::default_filter(), nullptr, true); }

std::string CapturedLog::text() const { return read_file(dir_ / "log"); }

}  // namespace morvinta::harness
