#pragma once
// A thin RAII layer over SQLite's prepared statements. Failures throw StorageError.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ruvo::rooms::sql {

[[noreturn]] void raise(sqlite3* db, std::string_view what);

// Runs statements without parameters (schema changes, pragmas, transaction control).
void exec(sqlite3* db, const char* text);

class Statement {
public:
    Statement(sqlite3* db, std::string_view text);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_blob(int index, std::string_view bytes);

    // True while a row is available; false when the statement is done.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    std::string text(int column) const;
    std::string blob(int column) const;
    std::int64_t integer(int column) const;
    bool is_null(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Commits on commit(); rolls back when left without it.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    void commit();

private:
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace ruvo::rooms::sql
