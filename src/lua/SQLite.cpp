// The connection, its single statement, and the registry of open connections.
#include "lua/SQLite.h"

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/EngineScoped.h"
#include "core/LogUtil.h"
#include "resources/FileUtils.h"

namespace TarnCore {

std::vector<std::shared_ptr<SQLite>> SQLite::s_allSQLite;
std::map<std::string, std::shared_ptr<SQLite>> SQLite::s_allMapSQLite;

std::shared_ptr<SQLite> SQLite::Registered(const std::string& name) {
  auto it = s_allMapSQLite.find(name);
  return it == s_allMapSQLite.end() ? nullptr : it->second;
}

namespace {
bool g_resetRegistered = false;
}

std::shared_ptr<SQLite> SQLite::Create(const std::string& pathOrName) {
  // The registry lives for one engine, like the locator it resolves names with.
  ResetWithEngine(g_resetRegistered, [] { CloseAll(); });
  if (auto found = Registered(pathOrName)) return found;
  auto db = std::make_shared<SQLite>();
  db->self_ = db;
  if (!db->Init(pathOrName)) return nullptr;
  return db;
}

SQLite::~SQLite() { Dispose(); }

bool SQLite::Init(const std::string& pathOrName) {
  m_pathOrName = pathOrName;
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
  m_sqlite = db;
  auto self = self_.lock();
  if (self) {
    if (std::find(s_allSQLite.begin(), s_allSQLite.end(), self) == s_allSQLite.end()) s_allSQLite.push_back(self);
    s_allMapSQLite.emplace(pathOrName, self);
  }
  return true;
}

void SQLite::Finalized() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
}

void SQLite::Dispose() {
  Finalized();
  if (m_sqlite) {
    int rc = sqlite3_close(m_sqlite);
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
  s_allSQLite.erase(std::remove_if(s_allSQLite.begin(), s_allSQLite.end(),
                                   [this](const std::shared_ptr<SQLite>& s) { return s.get() == this; }),
                    s_allSQLite.end());
  for (auto it = s_allMapSQLite.begin(); it != s_allMapSQLite.end();) {
    if (it->second.get() == this) it = s_allMapSQLite.erase(it);
    else ++it;
  }
}

int SQLite::Prepare(const std::string& szSQL) {
  if (!m_sqlite) return SQLITE_MISUSE;
  return sqlite3_prepare_v2(m_sqlite, szSQL.data(), static_cast<int>(szSQL.size()), &m_stmt, nullptr);
}

int SQLite::BindText(int index, const std::string& text) {
  if (!m_stmt) return SQLITE_MISUSE;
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
  if (m_isPause && m_openFlag == SQLITE_OPEN_READONLY) Init(m_pathOrName);
  m_isPause = false;
}

void SQLite::PauseAll() {
  for (auto& db : s_allSQLite) db->Pause();
}

void SQLite::ResumAll() {
  auto all = s_allSQLite;  // Init may add to the registry
  for (auto& db : all) db->Resume();
}

void SQLite::CloseAll() {
  auto all = s_allSQLite;
  for (auto& db : all) db->Dispose();
  s_allSQLite.clear();
  s_allMapSQLite.clear();
}

}  // namespace TarnCore
