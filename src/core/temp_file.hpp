#pragma once
// The server's work files: private temporary files removed when the last
// owner lets go, named so that the start-up sweep can tell the files of a
// killed run from those of a server still running.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::core {

// Every work file names the run of the process that made it in a tag
// "<pid>.<run>": the process id, and eight hexadecimal digits drawn once per
// run (a restart execs the program anew under the same id, so the id alone
// would not tell a file of the earlier run from one of this run).
struct WorkFileOwner {
  pid_t pid = 0;
  std::string run;
};
std::string work_file_tag();  // this run's tag
// This run's tag is the owner.
bool is_this_run(const WorkFileOwner& owner);
// Its process is gone, or it is this process but an earlier run (a restart
// execs anew under the same id).
bool run_ended(const WorkFileOwner& owner);
// The owner named by a tag at the start of `text`, followed by "-"; none
// when `text` does not start with one.
std::optional<WorkFileOwner> work_file_owner(std::string_view text);

// Work files (and work folders) in the temporary folder are named
// kWorkFilePrefix, the tag, "-", what the file is for ("upload", "snapshot",
// "zip", ...), "-" and six random characters; SQLite's journal of one adds
// "-journal".
inline constexpr std::string_view kWorkFilePrefix = "morvinta-work-";
// That name up to the random characters: for mkstemp and mkdtemp.
std::string work_file_stem(std::string_view kind);

class TempFile {
 public:
  // Creates an empty file readable by this user only (0600) in the system's
  // temporary folder, named as above for `kind`. Throws std::runtime_error.
  explicit TempFile(std::string_view kind);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace morvinta::core
