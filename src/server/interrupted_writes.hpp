#pragma once
// The long writes that a killed earlier run of the server left unfinished (a
// journal batch, an entry import, an audit-file import, a scenario copy):
// each is taken back whole at start-up, by the undo its kind uses in the
// process, so that a request cut short by a kill leaves nothing, as one that
// failed does. A company purge, which cannot be taken back, is finished, and
// so is an audit-file import cut short once it stood (deleting the bookings
// it replaces); each stood with its audit rows from the transaction that
// made it stand.

namespace morvinta::storage {
class Pool;
}

namespace morvinta::server {

// Takes back, in short transactions, every recorded long write of another
// run than this one (this server holds the database alone), and logs each. One that cannot be taken back, or whose kind is
// unknown, is logged as an error and stays in the record for the next
// start; never throws. Runs at start-up right after the migrations: before
// the seeds, the server and the background loops.
void take_back_interrupted_writes(storage::Pool& pool);

}  // namespace morvinta::server
