#pragma once
// A small owner of an SQLite connection and its statements: every handle is
// closed by its destructor, every value goes in through a bound parameter,
// and a transaction that is not committed is rolled back when it goes out of
// scope. Errors come back as false with the library's message, never as
// exceptions: the journal is an aid, and a job must run whatever it says.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace melotir::sql {

class Statement;

class Database {
public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when `create`) the file; false with error() set.
    bool open(const std::string& path, bool create = true);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs statements without parameters (schema, pragmas); false with error() set.
    bool exec(std::string_view sqlText);
    // A statement to bind and step; an empty one (valid() false) on error.
    Statement prepare(std::string_view sqlText);
    // The value of a one-row, one-column query, e.g. "PRAGMA user_version".
    std::optional<std::int64_t> queryInt(std::string_view sqlText);
    std::optional<std::string> queryText(std::string_view sqlText);

    // The file was opened for reading only (its permissions allow no more).
    bool readOnly() const;
    std::int64_t lastInsertId() const;
    int changes() const;
    // The last error: the library's message and its result code.
    const std::string& error() const { return error_; }
    int errorCode() const { return errorCode_; }
    sqlite3* handle() const { return db_; }

    // Records the connection's current error (used by Statement).
    void noteError(int code);

private:
    sqlite3* db_ = nullptr;
    std::string error_;
    int errorCode_ = 0;
};

class Statement {
public:
    Statement() = default;
    Statement(Database& db, sqlite3_stmt* statement) : db_(&db), stmt_(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in the SQL text's ?1, ?2 ...
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bindNull(int index);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // One step: true with a row to read; false when done or on error (then
    // failed() holds and the database has the message).
    bool step();
    // Runs a statement that returns no rows; false on error.
    bool run();
    bool failed() const { return failed_; }
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<double> optionalReal(int column) const;

private:
    Database* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
    bool bindFailed_ = false;
};

// BEGIN IMMEDIATE ... COMMIT: the write lock is taken at the start, so a
// second writer waits (up to the busy timeout) before it has read anything.
// Rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begun() const { return begun_; }
    bool commit();

private:
    Database& db_;
    bool begun_ = false;
    bool done_ = false;
};

}  // namespace melotir::sql
