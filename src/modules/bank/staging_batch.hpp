#pragma once
// The staging rows of one upload, gathered line by line as the file is read
// and written when it has been read whole: a file that fails half-way
// stages nothing, the rows wait in a spool (not in memory when many), and
// the new rows go in by short write transactions, other writers served
// between them; a failure part-way takes back the rows stored before it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/spool.hpp"
#include "modules/bank/statement.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::bank {

class StagingBatch {
 public:
  explicit StagingBatch(std::string company_id);

  // The identity a line is staged under: staging_dedup_hash with its
  // occurrence among identical lines of this batch (each call counts one).
  std::string identity(const std::string& own_iban, const BankEntry& e);
  // The identity the line had under a former description and reference.
  std::string former_identity(const std::string& own_iban, const BankEntry& e, std::string_view description,
                              const std::optional<std::string>& reference);
  // The encoding the lines added from now on were read from (see
  // kUtf8, kWindows1252); none where it is not known.
  void set_text_encoding(std::optional<std::string> encoding) { text_encoding_ = std::move(encoding); }
  // The line as matched, under the identity it was given.
  void add(const std::string& own_iban, const BankEntry& e, const std::string& identity);
  void add(const std::string& own_iban, const BankEntry& e) { add(own_iban, e, identity(own_iban, e)); }
  std::size_t size() const { return rows_; }

  // Inserts every row (INSERT OR IGNORE); the number added.
  // REQUIRES: inside a write transaction.
  std::size_t insert(storage::Lease& conn);
  // Looks first which rows are new, then inserts only those, in short write
  // transactions of its own (none when the company has them all already: an
  // upload of the same file again). All or none of them: a failure takes
  // back what the earlier transactions stored and is thrown. The number
  // added. REQUIRES: no transaction of the caller's and not the writing
  // connection.
  std::size_t write(storage::Pool& pool);

 private:
  std::string identity_with(const std::string& own_iban, const BankEntry& e, std::string_view description,
                            const std::optional<std::string>& reference);
  struct Row;
  // The rows from the one at spool offset `begin` up to `end`.
  template <class F>
  void each_row(std::uint64_t begin, std::uint64_t end, F&& f) const;
  // Inserts the rows of piece `piece` (kRowsPerInsert rows each) for which
  // `only` is true, or all; the ids of the rows added go to `added`.
  void insert_piece(storage::Lease& conn, std::size_t piece, const std::vector<bool>* only,
                    std::vector<std::int64_t>& added);

  std::string company_id_;
  std::optional<std::string> text_encoding_;
  core::Spool spool_;
  std::size_t rows_ = 0;
  std::vector<std::uint64_t> piece_starts_;  // spool offset of every kRowsPerInsert-th row
  // Identical lines so far, by the leading bytes of their identity without
  // occurrence (a collision would only number a line as a repeat).
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

}  // namespace morvinta::bank
