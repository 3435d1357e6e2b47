#pragma once
// Files written so that no reader ever sees half of one: a work file made
// exclusively (0600) beside its target, flushed to disk, then renamed over
// the target. Thread-safe: nothing is shared between calls.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvinta::core {

// A new, empty file that did not exist before (O_EXCL, mode 0600), named
// prefix + the tag of this run (core::work_file_tag) + "-" + 32 random hex
// digits + suffix in `dir`; removed when the object ends unless kept.
// Throws std::runtime_error with the system's text.
class WorkFile {
 public:
  WorkFile(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();
  const std::filesystem::path& path() const { return path_; }
  // Flushes the file to disk and renames it to `target` (replacing it), then
  // flushes the directory; the work file is gone afterwards.
  void commit_as(const std::filesystem::path& target);
  // The same, but never replacing: false, the work file kept, when
  // `target` exists already (decided by the file system, so that two
  // writers never take one name).
  bool commit_as_new(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// Writes `bytes` to the file whole (retrying short writes). Throws
// std::runtime_error with the system's text.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file; throws std::runtime_error with the system's text.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace morvinta::core
