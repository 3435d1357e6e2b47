#include "modules/xaf/chunked_write.hpp"

namespace morvinta::xaf {

storage::Lease& ChunkedWrite::lease() {
  if (!tx_) {
    if (committed_before_) pool_.let_waiting_writers_in(kYield);
    if (!lease_) lease_.emplace(pool_.acquire());
    tx_.emplace(lease_->db(), SQLite::TransactionBehavior::IMMEDIATE);
    started_ = std::chrono::steady_clock::now();
    steps_ = 0;
  }
  return *lease_;
}

void ChunkedWrite::step() {
  if (!tx_) return;
  if (++steps_ < kSliceSteps && std::chrono::steady_clock::now() - started_ < kSlice) return;
  commit();
}

void ChunkedWrite::commit() {
  if (!tx_) return;
  tx_->commit();
  tx_.reset();
  // The connection goes back between transactions, as the writers let in
  // may need it.
  lease_.reset();
  committed_before_ = true;
}

}  // namespace morvinta::xaf
