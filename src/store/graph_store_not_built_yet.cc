// GraphStore before its SQLite implementation exists.
#include "common/not_implemented.h"
#include "store/graph_store.h"

#include <sqlite3.h>

namespace veltra {

// sqlite3_close_v2 defers the close until statements still open on the connection are finalized.
void GraphStore::ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
GraphStore::GraphStore(GraphStore&&) noexcept = default;
GraphStore& GraphStore::operator=(GraphStore&&) noexcept = default;
GraphStore::~GraphStore() = default;
// Throws NotImplemented instead of returning an error Result.
Result<GraphStore> GraphStore::open(const std::string&) { throw NotImplemented(); }

}  // namespace veltra
