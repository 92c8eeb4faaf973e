/*
 * Wraps a SQLite connection's statements and transactions: failures of prepare, bind, step, exec
 * and commit throw StorageError with SQLite's message, each statement is finalized when its object
 * goes, and a transaction left without commit() is rolled back.
 */
#include "sqlite.h"

#include "storage.h"

namespace ruvo::rooms::sql {

void raise(sqlite3* db, std::string_view what) {
    throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* text) {
    // The SQL text itself becomes the prefix of the error message.
    if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK) raise(db, text);
}

Statement::Statement(sqlite3* db, std::string_view text) : db_(db) {
    // Only the first statement in `text` is compiled, so text holding several statements goes
    // through exec instead.
    if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK) {
        raise(db, "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite copy the bytes, so the view may end once bind returns.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        raise(db_, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) raise(db_, "bind");
    return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        raise(db_, "bind");
    }
    return *this;
}

bool Statement::step() {
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        // Any other code, a busy or constraint error among them, throws.
        default:
            raise(db_, "step");
    }
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length comes from sqlite3_column_bytes, so bytes after an embedded NUL are kept; a NULL
    // column gives the empty string.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::blob(int column) const {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Transaction::Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, so the transaction's later writes do not meet a
    // busy lock midway.
    exec(db, "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // Errors of the rollback are ignored, since a destructor must not throw.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    exec(db_, "COMMIT");
    // Set only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
    done_ = true;
}

}  // namespace ruvo::rooms::sql
