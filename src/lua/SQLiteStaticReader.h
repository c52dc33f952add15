// SQLiteStaticReader: the scripts' cursor over a configuration database.
//
// Readers of one database name share one read-only connection (SQLite) and
// its single statement, so a query by one reader ends another's iteration.
// Every row query selects the rowid first, then the table's columns in
// declared order; rows are addressed by index = rowid - 1. Columns are read
// one by one with the Next...Column calls, straight from the engine.
//
// Table and column names are written into the statements as quoted
// identifiers (the quote character doubled inside), so a name can only ever
// name a table or column; row numbers are written as decimal integers and
// text values are bound, never written in. Ordinary failures (no file, no
// table, bad column, end of rows) come back as false, 0 or "".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lua/SQLite.h"

namespace TarnCore {

class SQLiteStaticReader {
 public:
  // A new reader, returned also when the open failed.
  static std::shared_ptr<SQLiteStaticReader> Create(const std::string& pathOrName);

  bool Init(const std::string& pathOrName);
  void Close();
  bool OpenTable(const std::string& tableName);
  int32_t GetTableRowCount();
  bool ReadAtIndex(const std::string& tableName, int32_t index);
  // Rowids index + 1 to index + 1 + num, both ends included.
  bool PreReadAtIndex(const std::string& tableName, int32_t index, int32_t num);
  bool ReadByKey(const std::string& tableName, const std::string& keyName, const std::string& keyValue);
  void AddComboKey(const std::string& key, const std::string& value);
  bool ReadByComboKeyEnd(const std::string& tableName);
  bool ReadByComboKey(const std::string& tableName, const std::map<std::string, std::string>& comboKey);
  bool ReadNextRow();
  int32_t GetRow();
  int32_t NextIntColumn();
  double NextDoubleColumn();
  int64_t NextLongColumn();
  std::string NextTextColumn();
  int32_t ColumnCount();

  // "name" with '"' doubled: an SQL identifier that is exactly name.
  static std::string QuoteIdentifier(const std::string& name, char quote = '"');

  const std::shared_ptr<SQLite>& connection() const { return m_sqlite; }

 private:
  bool PrepareRows(const std::string& sql);

  std::shared_ptr<SQLite> m_sqlite;
  int32_t m_columnIndex = 0;
  int32_t m_columnCount = 0;
  std::string m_curTableName;
  std::map<std::string, std::string> m_comboKey;
};

}  // namespace TarnCore
