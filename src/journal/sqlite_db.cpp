/*
 * Carries SQL to SQLite's C calls and turns their result codes into bools, empty optionals and a
 * stored message. A Database owns the connection; prepare() hands out Statements that own their
 * compiled SQL but point back at that Database object, so it must neither move nor die while one
 * is in use. The order is bind, step, read columns while step() returns true, then failed() to
 * tell the end of the rows from an error. Transaction sends its BEGIN, COMMIT and ROLLBACK through
 * the same exec().
 */
#include "journal/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace melotir::sql {

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), error_(std::move(other.error_)), errorCode_(other.errorCode_) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        error_ = std::move(other.error_);
        errorCode_ = other.errorCode_;
    }
    return *this;
}

bool Database::open(const std::string& path, bool create) {
    close();
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. NOMUTEX
    // leaves out SQLite's lock on the connection, so two threads must not use it at once.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so the message is copied
        // from it before close() releases it; with no handle the text comes from the code alone.
        error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        errorCode_ = rc;
        close();
        return false;
    }
    // From here on error codes carry detail above the low byte: 517 is 5 (SQLITE_BUSY) plus 2 *
    // 256, so the basic kind is errorCode() & 0xFF.
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

void Database::close() {
    if (db_) {
        // Statements are owned by their Statement objects, which must be gone
        // by now; close_v2 waits for any that is not.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::noteError(int code) {
    errorCode_ = code;
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
}

bool Database::exec(std::string_view sqlText) {
    if (!db_) return false;
    // sqlite3_exec reads up to a terminating zero, which a string_view need not have.
    const std::string text(sqlText);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        errorCode_ = rc;
        error_ = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement Database::prepare(std::string_view sqlText) {
    if (!db_) return {};
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sqlText.data(), static_cast<int>(sqlText.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        noteError(rc);
        sqlite3_finalize(statement);
        return {};
    }
    return Statement(*this, statement);
}

std::optional<std::int64_t> Database::queryInt(std::string_view sqlText) {
    Statement statement = prepare(sqlText);
    // An SQL error, no row and a NULL all give nullopt here; queryText below returns an empty
    // string for a NULL.
    if (!statement.valid() || !statement.step() || statement.isNull(0)) return std::nullopt;
    return statement.integer(0);
}

std::optional<std::string> Database::queryText(std::string_view sqlText) {
    Statement statement = prepare(sqlText);
    if (!statement.valid() || !statement.step()) return std::nullopt;
    return statement.text(0);
}

bool Database::readOnly() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

std::int64_t Database::lastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

// ---------------------------------------------------------------------------

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      failed_(other.failed_),
      bindFailed_(other.bindFailed_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        failed_ = other.failed_;
        bindFailed_ = other.bindFailed_;
    }
    return *this;
}

namespace {
bool bound(int rc) { return rc == SQLITE_OK; }
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
    // A failed bind is only remembered, so calls can be chained and the error comes out at step().
    if (stmt_ && !bound(sqlite3_bind_int64(stmt_, index, value))) bindFailed_ = true;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (stmt_ && !bound(sqlite3_bind_double(stmt_, index, value))) bindFailed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may be gone
    // before step() runs.
    if (stmt_ && !bound(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)))
        bindFailed_ = true;
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt_ && !bound(sqlite3_bind_null(stmt_, index))) bindFailed_ = true;
    return *this;
}

bool Statement::step() {
    if (!stmt_ || bindFailed_) {
        failed_ = true;
        if (db_ && stmt_) db_->noteError(SQLITE_RANGE);
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        failed_ = true;
        if (db_) db_->noteError(rc);
    }
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    // failed_ stays set until reset(), so an earlier failure also gives false here. An empty
    // statement gives false too, since its first step() sets the flag.
    return !failed_;
}

void Statement::reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    failed_ = false;
    bindFailed_ = false;
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_, column);
    // Asked after sqlite3_column_text, which may first convert the value to UTF-8; the count then
    // fits that text and keeps any embedded zeros.
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<double> Statement::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) { begun_ = db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (begun_ && !done_) db_.exec("ROLLBACK");
}

bool Transaction::commit() {
    if (!begun_ || done_) return false;
    // A failed COMMIT leaves done_ false, so commit() can be tried again, and otherwise the
    // destructor rolls back.
    if (!db_.exec("COMMIT")) return false;
    done_ = true;
    return true;
}

}  // namespace melotir::sql
