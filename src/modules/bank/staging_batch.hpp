#pragma once
// The staging rows of one upload, gathered line by line as the file is read
// and written when it has been read whole: a file that fails half-way
// stages nothing, the rows wait in a spool (not in memory when many), and
// the write lock is held only while the new rows are inserted.
#include <cstdint>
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

  // The line as matched; its identity is staging_dedup_hash with its
  // occurrence among identical lines of this batch.
  void add(const std::string& own_iban, const BankEntry& e);
  std::size_t size() const { return rows_; }

  // Inserts every row (INSERT OR IGNORE); the number added.
  // REQUIRES: inside a write transaction.
  std::size_t insert(storage::Lease& conn);
  // Looks first which rows are new, then inserts only those in one IMMEDIATE
  // transaction of its own, none when the company has them all already (an
  // upload of the same file again). The number added.
  std::size_t write(storage::Lease& conn);

 private:
  struct Row;
  template <class F>
  void each_row(F&& f) const;
  std::size_t insert_rows(storage::Lease& conn, const std::vector<bool>* only);

  std::string company_id_;
  core::Spool spool_;
  std::size_t rows_ = 0;
  // Identical lines so far, by the leading bytes of their identity without
  // occurrence (a collision would only number a line as a repeat).
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

}  // namespace morvinta::bank
