// SQLite: one read-only connection to a configuration database, over the
// SQLite C interface, with a registry of every open connection so that the
// application can close them all when it pauses and reopen them when it
// resumes (GameManager drives PauseAll, ResumAll and CloseAll).
//
// A connection holds one current prepared statement; every caller finalizes
// before preparing, and readers of one database share it (see
// SQLiteStaticReader). Main thread only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace TarnCore {

class SQLite {
 public:
  // The native library the connection is served by, by name.
  static constexpr const char* Sqlite3secureDLL = "sqlite3secure";

  // The open flags and result codes, with the values of the SQLite C
  // interface. sqlite3.h defines macros of the same names: a file that
  // includes it must include this header first and then use the macros.
  static constexpr int SQLITE_OPEN_READONLY = 0x00000001;
  static constexpr int SQLITE_OPEN_READWRITE = 0x00000002;
  static constexpr int SQLITE_OPEN_CREATE = 0x00000004;
  static constexpr int SQLITE_OPEN_URI = 0x00000040;
  static constexpr int SQLITE_OPEN_MEMORY = 0x00000080;
  static constexpr int SQLITE_OPEN_NOMUTEX = 0x00008000;
  static constexpr int SQLITE_OPEN_FULLMUTEX = 0x00010000;
  static constexpr int SQLITE_OPEN_SHAREDCACHE = 0x00020000;
  static constexpr int SQLITE_OPEN_PRIVATECACHE = 0x00040000;
  static constexpr int SQLITE_OPEN_WAL = 0x00080000;
  static constexpr int SQLITE_OK = 0;
  static constexpr int SQLITE_ERROR = 1;
  static constexpr int SQLITE_INTERNAL = 2;
  static constexpr int SQLITE_PERM = 3;
  static constexpr int SQLITE_ABORT = 4;
  static constexpr int SQLITE_BUSY = 5;
  static constexpr int SQLITE_LOCKED = 6;
  static constexpr int SQLITE_NOMEM = 7;
  static constexpr int SQLITE_READONLY = 8;
  static constexpr int SQLITE_INTERRUPT = 9;
  static constexpr int SQLITE_IOERR = 10;
  static constexpr int SQLITE_CORRUPT = 11;
  static constexpr int SQLITE_NOTFOUND = 12;
  static constexpr int SQLITE_FULL = 13;
  static constexpr int SQLITE_CANTOPEN = 14;
  static constexpr int SQLITE_PROTOCOL = 15;
  static constexpr int SQLITE_EMPTY = 16;
  static constexpr int SQLITE_SCHEMA = 17;
  static constexpr int SQLITE_TOOBIG = 18;
  static constexpr int SQLITE_CONSTRAINT = 19;
  static constexpr int SQLITE_MISMATCH = 20;
  static constexpr int SQLITE_MISUSE = 21;
  static constexpr int SQLITE_NOLFS = 22;
  static constexpr int SQLITE_AUTH = 23;
  static constexpr int SQLITE_FORMAT = 24;
  static constexpr int SQLITE_RANGE = 25;
  static constexpr int SQLITE_NOTADB = 26;
  static constexpr int SQLITE_ROW = 100;
  static constexpr int SQLITE_DONE = 101;

  // The registered connection of that name, else a new one opened with Init;
  // null when the open fails.
  static std::shared_ptr<SQLite> Create(const std::string& pathOrName);

  SQLite() = default;
  ~SQLite();
  SQLite(const SQLite&) = delete;
  SQLite& operator=(const SQLite&) = delete;

  // Resolves the name with the file locator and opens the file read-only.
  bool Init(const std::string& pathOrName);
  void Close();
  void Dispose();
  void Finalized();

  int Prepare(const std::string& szSQL);
  // Binds text to parameter index (1-based) of the current statement.
  int BindText(int index, const std::string& text);
  int Step();
  int ColumnCount();
  int32_t ColumnInt(int index);
  double ColumnDouble(int index);
  int64_t ColumnLong(int index);
  std::optional<std::string> ColumnText(int index);
  // The text, "" for SQL NULL or no statement: the reader's row loop.
  std::string ColumnTextOrEmpty(int index);

  void Pause();
  void Resume();
  static void PauseAll();
  static void ResumAll();
  static void CloseAll();

  bool IsOpen() const { return m_sqlite != nullptr; }
  bool HasStatement() const { return m_stmt != nullptr; }
  const std::string& pathOrName() const { return m_pathOrName; }
  bool isPause() const { return m_isPause; }
  // The open connections, in the order they opened.
  static const std::vector<std::shared_ptr<SQLite>>& AllOpen();
  static std::shared_ptr<SQLite> Registered(const std::string& name);

 private:
  sqlite3* m_sqlite = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  int m_openFlag = 0;
  bool m_isPause = false;
  std::string m_pathOrName;

  std::weak_ptr<SQLite> self_;
};

}  // namespace TarnCore
