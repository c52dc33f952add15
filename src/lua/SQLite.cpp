// The connection, its single statement, and the registry of open connections.
#include "lua/SQLite.h"

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/EngineLocal.h"
#include "core/LogUtil.h"
#include "resources/FileUtils.h"

namespace TarnCore {

namespace {
// The open connections, in the order they opened, and by the name they were
// opened with. The registry lives for one engine, like the locator it
// resolves names with: a fresh engine closes every connection it left.
struct OpenConnections {
  // Strong references: a connection stays alive here until Close or CloseAll removes it, even when
  // no reader holds it.
  std::vector<std::shared_ptr<SQLite>> all;
  std::map<std::string, std::shared_ptr<SQLite>> byName;
  ~OpenConnections() {
    // Handles held elsewhere outlive the registry, but as closed connections.
    for (auto& db : all) db->Dispose();
  }
};
EngineLocal<OpenConnections> g_open;
}  // namespace

const std::vector<std::shared_ptr<SQLite>>& SQLite::AllOpen() { return g_open->all; }

// Matches the exact string given to Init, before any path resolution, so two spellings of one file
// count as two connections.
std::shared_ptr<SQLite> SQLite::Registered(const std::string& name) {
  auto& byName = g_open->byName;
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::shared_ptr<SQLite> SQLite::Create(const std::string& pathOrName) {
  if (auto found = Registered(pathOrName)) return found;
  auto db = std::make_shared<SQLite>();
  // Must be set before Init, which registers the connection through it; an object built without
  // Create is never registered.
  db->self_ = db;
  if (!db->Init(pathOrName)) return nullptr;
  return db;
}

SQLite::~SQLite() { Dispose(); }

bool SQLite::Init(const std::string& pathOrName) {
  m_pathOrName = pathOrName;
  // Set before anything can fail, since Resume reads this flag and the name to reopen the file.
  m_openFlag = SQLITE_OPEN_READONLY;
  std::string path = FileUtils::Instance().FullPathForFilename(pathOrName);
  if (path.empty()) return false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, m_openFlag, nullptr);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_close(db);  // a failed open still hands out a handle to free
    LogUtil::LogWarning(fmt::format("SQLite can not open {0}", pathOrName));
    return false;
  }
  // An unknown double-quoted name is an error, never a text literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  m_sqlite = db;
  auto self = self_.lock();
  if (self) {
    OpenConnections& open = *g_open;
    // Resume runs Init again on a connection that is already listed; the search keeps it from
    // being listed twice, and emplace leaves an existing name entry alone.
    if (std::find(open.all.begin(), open.all.end(), self) == open.all.end()) open.all.push_back(self);
    open.byName.emplace(pathOrName, self);
  }
  return true;
}

void SQLite::Finalized() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
}

// Releases the native handles but leaves the registry, the name and the flags untouched, which is
// what lets Resume reopen the same object. A second call does nothing.
void SQLite::Dispose() {
  Finalized();
  if (m_sqlite) {
    int rc = sqlite3_close(m_sqlite);
    // SQLite refuses to close while statements are unfinalized, so each pass takes the first one
    // left, finalizes it and tries the close again.
    while (rc == SQLITE_BUSY) {
      sqlite3_stmt* stmt = sqlite3_next_stmt(m_sqlite, nullptr);
      if (!stmt) break;
      int f = sqlite3_finalize(stmt);
      if (f == SQLITE_OK) rc = sqlite3_close(m_sqlite);
      else if (f != SQLITE_BUSY) break;
    }
  }
  m_sqlite = nullptr;
}

void SQLite::Close() {
  Dispose();
  auto keepAlive = self_.lock();  // the registry may hold the last reference
  OpenConnections& open = *g_open;
  open.all.erase(std::remove_if(open.all.begin(), open.all.end(),
                                [this](const std::shared_ptr<SQLite>& s) { return s.get() == this; }),
                 open.all.end());
  // Searched by object and not by name, because Init with another name files the same connection
  // under a further entry.
  for (auto it = open.byName.begin(); it != open.byName.end();) {
    if (it->second.get() == this) it = open.byName.erase(it);
    else ++it;
  }
}

// Overwrites m_stmt, so a statement still held must go through Finalized first or its handle is
// lost. Only the first statement in the text is compiled. On an SQL error m_stmt becomes null, and
// the calls below then return their fallbacks.
int SQLite::Prepare(const std::string& szSQL) {
  if (!m_sqlite) return SQLITE_MISUSE;
  return sqlite3_prepare_v2(m_sqlite, szSQL.data(), static_cast<int>(szSQL.size()), &m_stmt, nullptr);
}

int SQLite::BindText(int index, const std::string& text) {
  if (!m_stmt) return SQLITE_MISUSE;
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before Step.
  return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

int SQLite::Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
int SQLite::ColumnCount() { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }
int32_t SQLite::ColumnInt(int index) { return m_stmt ? sqlite3_column_int(m_stmt, index) : 0; }
double SQLite::ColumnDouble(int index) { return m_stmt ? sqlite3_column_double(m_stmt, index) : 0.0; }
int64_t SQLite::ColumnLong(int index) { return m_stmt ? sqlite3_column_int64(m_stmt, index) : 0; }

std::optional<std::string> SQLite::ColumnText(int index) {
  if (!m_stmt) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(m_stmt, index);
  if (!text) return std::nullopt;
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its size. Using it keeps embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, index)));
}

std::string SQLite::ColumnTextOrEmpty(int index) {
  if (!m_stmt) return std::string();
  const unsigned char* text = sqlite3_column_text(m_stmt, index);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, index)));
}

void SQLite::Pause() {
  Dispose();
  m_isPause = true;
}

void SQLite::Resume() {
  // Without the pause check an open connection would get a second handle over its first. The
  // statement is not restored: callers prepare again.
  if (m_isPause && m_openFlag == SQLITE_OPEN_READONLY) Init(m_pathOrName);
  m_isPause = false;
}

void SQLite::PauseAll() {
  // Pause leaves the registry as it is, so no copy of the list is needed here.
  for (auto& db : g_open->all) db->Pause();
}

void SQLite::ResumAll() {
  auto all = g_open->all;  // Init may add to the registry
  for (auto& db : all) db->Resume();
}

void SQLite::CloseAll() {
  OpenConnections& open = *g_open;
  auto all = open.all;
  // Readers may still hold these objects; afterwards their Prepare returns SQLITE_MISUSE.
  for (auto& db : all) db->Dispose();
  open.all.clear();
  open.byName.clear();
}

}  // namespace TarnCore
