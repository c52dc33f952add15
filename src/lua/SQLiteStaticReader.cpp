// The reader's queries over the shared connection.
#include "lua/SQLiteStaticReader.h"

#include <fmt/format.h>

namespace TarnCore {

// Reads table rows through a shared SQLite connection, found by row index, by one key or by a
// combination of keys. A query replaces the connection's single statement, so readers opened with
// the same name end each other's queries. ReadAtIndex and ReadByKey step to the first row
// themselves; after PreReadAtIndex and ReadByComboKey the caller must call ReadNextRow first. Each
// row starts with its rowid, which GetRow takes, and the Next calls then consume the columns from
// left to right.
std::shared_ptr<SQLiteStaticReader> SQLiteStaticReader::Create(const std::string& pathOrName) {
  auto reader = std::make_shared<SQLiteStaticReader>();
  // The result is not passed on: when the open fails the caller still gets a reader, whose calls
  // return false, zero or empty text.
  reader->Init(pathOrName);
  return reader;
}

// Doubling the quote character keeps it part of the name: a"b becomes "a""b".
std::string SQLiteStaticReader::QuoteIdentifier(const std::string& name, char quote) {
  std::string out(1, quote);
  for (char c : name) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

bool SQLiteStaticReader::Init(const std::string& pathOrName) {
  m_sqlite = SQLite::Create(pathOrName);
  return m_sqlite != nullptr;
}

void SQLiteStaticReader::Close() {
  if (!m_sqlite) return;
  // Closes the connection for every reader that shares it and takes it out of the registry.
  m_sqlite->Close();
  m_sqlite.reset();
}

bool SQLiteStaticReader::OpenTable(const std::string& tableName) {
  if (!m_sqlite) return false;
  m_sqlite->Finalized();
  // With a count of zero the Next calls return their defaults until another query is prepared. The
  // table name is only stored, not checked; GetTableRowCount uses it.
  m_columnCount = 0;
  m_curTableName = tableName;
  return true;
}

int32_t SQLiteStaticReader::GetTableRowCount() {
  if (!m_sqlite) return 0;
  m_sqlite->Finalized();
  // Text after the first statement is ignored by the engine.
  if (m_sqlite->Prepare(fmt::format("select count(*) from {0};abc", QuoteIdentifier(m_curTableName))) !=
      SQLite::SQLITE_OK)
    return 0;
  m_columnCount = m_sqlite->ColumnCount();
  m_columnIndex = 0;
  m_sqlite->Step();
  return NextIntColumn();
}

// Callers check m_sqlite and finalize the old statement first. The count includes rowid, so a
// table of three columns gives 4.
bool SQLiteStaticReader::PrepareRows(const std::string& sql) {
  if (m_sqlite->Prepare(sql) != SQLite::SQLITE_OK) return false;
  m_columnCount = m_sqlite->ColumnCount();
  return true;
}

bool SQLiteStaticReader::ReadAtIndex(const std::string& tableName, int32_t index) {
  if (!m_sqlite) return false;
  m_sqlite->Finalized();
  if (!PrepareRows(fmt::format("select rowid, * from {0} where rowid = {1};", QuoteIdentifier(tableName),
                               static_cast<int64_t>(index) + 1)))
    return false;
  return ReadNextRow();
}

bool SQLiteStaticReader::PreReadAtIndex(const std::string& tableName, int32_t index, int32_t num) {
  if (!m_sqlite) return false;
  m_sqlite->Finalized();
  int64_t first = static_cast<int64_t>(index) + 1;
  return PrepareRows(fmt::format("select rowid, * from {0} where rowid >= {1} and rowid <= {2};",
                                 QuoteIdentifier(tableName), first, first + num));
}

bool SQLiteStaticReader::ReadByKey(const std::string& tableName, const std::string& keyName,
                                   const std::string& keyValue) {
  if (!m_sqlite) return false;
  m_columnIndex = 0;
  m_sqlite->Finalized();
  // Backquotes, as the combination keys: a double-quoted name that is no
  // column would otherwise read as a text literal and match every row.
  if (!PrepareRows(fmt::format("select rowid, * from {0} where {1} = ?;", QuoteIdentifier(tableName),
                               QuoteIdentifier(keyName, '`'))))
    return false;
  // The value is bound as text, yet "7" still matches 7 in an integer column, because SQLite
  // applies the column's affinity to it.
  if (m_sqlite->BindText(1, keyValue) != SQLite::SQLITE_OK) return false;
  return ReadNextRow();
}

// Adding the same key again replaces its value.
void SQLiteStaticReader::AddComboKey(const std::string& key, const std::string& value) { m_comboKey[key] = value; }

bool SQLiteStaticReader::ReadByComboKeyEnd(const std::string& tableName) {
  bool ok = ReadByComboKey(tableName, m_comboKey);
  // Cleared on failure too, so these conditions can't slip into the next query.
  m_comboKey.clear();
  return ok;
}

bool SQLiteStaticReader::ReadByComboKey(const std::string& tableName,
                                        const std::map<std::string, std::string>& comboKey) {
  if (!m_sqlite) return false;
  m_columnIndex = 0;
  m_sqlite->Finalized();
  // Without conditions the text would end in a bare "where".
  if (comboKey.empty()) return false;
  std::string sql = fmt::format("select rowid, * from {0} where ", QuoteIdentifier(tableName));
  bool firstCondition = true;
  for (const auto& [column, value] : comboKey) {
    if (!firstCondition) sql += " and ";
    // Keys a and b give `a` = ? and `b` = ?, in the map's sorted order.
    sql += QuoteIdentifier(column, '`') + " = ?";
    firstCondition = false;
  }
  sql += ";";
  if (!PrepareRows(sql)) return false;
  int param = 1;
  // Walks the same map in the same order as above, so parameter 1 belongs to the first column
  // written.
  for (const auto& [column, value] : comboKey)
    if (m_sqlite->BindText(param++, value) != SQLite::SQLITE_OK) return false;
  return true;
}

bool SQLiteStaticReader::ReadNextRow() {
  if (!m_sqlite) return false;
  // Back to column 0, so a row whose columns were only partly read does not shift the next one.
  // False means the rows ran out or the step failed.
  m_columnIndex = 0;
  return m_sqlite->Step() == SQLite::SQLITE_ROW;
}

int32_t SQLiteStaticReader::GetRow() {
  // The rowid can only be taken before any other column of the row; later calls get -1. Skipping
  // GetRow makes the first Next call return the rowid.
  if (!m_sqlite || m_columnIndex != 0) return -1;
  return NextIntColumn();
}

int32_t SQLiteStaticReader::NextIntColumn() {
  // Past the last column the index stays put and the default comes back.
  if (!m_sqlite || m_columnIndex >= m_columnCount) return 0;
  return m_sqlite->ColumnInt(m_columnIndex++);
}

double SQLiteStaticReader::NextDoubleColumn() {
  if (!m_sqlite || m_columnIndex >= m_columnCount) return 0.0;
  return m_sqlite->ColumnDouble(m_columnIndex++);
}

int64_t SQLiteStaticReader::NextLongColumn() {
  if (!m_sqlite || m_columnIndex >= m_columnCount) return 0;
  return m_sqlite->ColumnLong(m_columnIndex++);
}

std::string SQLiteStaticReader::NextTextColumn() {
  if (!m_sqlite || m_columnIndex >= m_columnCount) return "";
  // SQL NULL also reads as "", and its column is still consumed.
  return m_sqlite->ColumnTextOrEmpty(m_columnIndex++);
}

// Asks the connection's current statement, not the count this reader stored, and includes rowid
// for row queries.
int32_t SQLiteStaticReader::ColumnCount() { return m_sqlite ? m_sqlite->ColumnCount() : 0; }

}  // namespace TarnCore
