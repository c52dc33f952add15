// The configuration table reader on real database files found through the
// file locator: row addressing, column cursors, keys bound as text, quoted
// names, shared connections, pause and resume, and the scripts' view.
#include <filesystem>

#include <lua.hpp>

#include "EngineTest.h"
#include "TestArchives.h"
#include "core/InstanceManager.h"
#include "engine/Application.h"
#include "lua/LuaManager.h"
#include "lua/SQLite.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/LuaState.h"
#include "resources/FileUtils.h"

// After lua/SQLite.h, whose class constants share the names of its macros.
#include <sqlite3.h>

using namespace TarnCore;
namespace fs = std::filesystem;

namespace {

// Each test works on a small database written into an update directory that the file locator
// searches, so readers find it by its bare name. Files are written through plain SQLite handles
// that are closed again before a reader opens its own connection. Connections are shared by name,
// so the destructor closes them before another test uses config.db.
class SQLiteReaderTest : public tarn_test::EngineTest {
 protected:
  SQLiteReaderTest() {
    dir = engine_->deviceDir() / "files" / "QZ" / "update";
    // SQLite creates a missing file but not a missing directory.
    fs::create_directories(dir);
    FileUtils::Instance().AddSearchPath(dir.string(), false);
    Make("config.db", R"(
      create table item (id integer, name text, price real, big integer);
      create table empty (a integer);
      create table "wé ird" ("quote""d" text, `tick``ed` text);
      insert into "wé ird" values ('x', 'y');
    )");
    // One transaction for the inserts spares a separate commit for each row.
    std::string rows = "begin;";
    // Row i has id i * 10, name n followed by i, price i.5 and a big value of i * 10^12, which
    // does not fit in 32 bits. With the two special rows below, the table has 22 rows, rowids 1 to
    // 22.
    for (int i = 1; i <= 20; ++i)
      rows += "insert into item values (" + std::to_string(i * 10) + ", 'n" + std::to_string(i) + "', " +
              std::to_string(i) + ".5, " + std::to_string(i) + "000000000000);";
    rows += "insert into item values (999, 'O''Brien', 0, 0);";
    rows += "insert into item values (1000, null, null, null);";
    rows += "commit;";
    Exec("config.db", rows);
  }
  ~SQLiteReaderTest() override { SQLite::CloseAll(); }

  void Make(const std::string& name, const std::string& sql) { Exec(name, sql); }
  // Runs one or more statements on the named file, creating it if needed. The message is copied
  // before sqlite3_free releases it, and the handle is closed before the result is checked, so a
  // failing statement does not leave the file open.
  void Exec(const std::string& name, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / name).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
  fs::path dir;
};

TEST_F(SQLiteReaderTest, RowsAreAddressedByIndexAndReadColumnByColumn) {
  auto r = SQLiteStaticReader::Create("config.db");
  ASSERT_NE(r->connection(), nullptr);
  // Indexes start at 0 and rowids at 1, so index 0 is rowid 1.
  ASSERT_TRUE(r->ReadAtIndex("item", 0));
  // The rowid is the first column of the result, and GetRow moves the cursor past it. Scripts and
  // tests call it before the first Next call for this reason, even when they drop its value.
  EXPECT_EQ(r->GetRow(), 1);
  EXPECT_EQ(r->GetRow(), -1);  // after a column read
  EXPECT_EQ(r->NextIntColumn(), 10);
  EXPECT_EQ(r->NextTextColumn(), "n1");
  EXPECT_DOUBLE_EQ(r->NextDoubleColumn(), 1.5);
  EXPECT_EQ(r->NextLongColumn(), 1000000000000LL);
  // Five columns (rowid + four): the cursor stops at the end.
  EXPECT_EQ(r->NextIntColumn(), 0);
  EXPECT_EQ(r->NextTextColumn(), "");
  EXPECT_EQ(r->ColumnCount(), 5);
  // With 22 rows the last index is 21.
  EXPECT_FALSE(r->ReadAtIndex("item", 22));
  EXPECT_FALSE(r->ReadAtIndex("missing_table", 0));

  ASSERT_TRUE(r->ReadAtIndex("item", 21));  // SQL NULL reads as empty or zero
  r->GetRow();
  r->NextIntColumn();
  EXPECT_EQ(r->NextTextColumn(), "");
  EXPECT_EQ(r->NextDoubleColumn(), 0.0);
}

TEST_F(SQLiteReaderTest, PreReadFetchesARunWithBothEndsIncluded) {
  auto r = SQLiteStaticReader::Create("config.db");
  // A start of 10 and a count of 5 cover indexes 10 to 15, which is six rows with rowids 11 to 16.
  ASSERT_TRUE(r->PreReadAtIndex("item", 10, 5));
  std::vector<int> rowids;
  while (r->ReadNextRow()) rowids.push_back(r->GetRow());
  EXPECT_EQ(rowids, (std::vector<int>{11, 12, 13, 14, 15, 16}));
}

TEST_F(SQLiteReaderTest, RowCountNeedsOpenTable) {
  auto r = SQLiteStaticReader::Create("config.db");
  // Zero stands for no open table as well as for an empty one, so the count alone cannot tell them
  // apart.
  EXPECT_EQ(r->GetTableRowCount(), 0);
  ASSERT_TRUE(r->OpenTable("item"));
  EXPECT_EQ(r->GetTableRowCount(), 22);
  ASSERT_TRUE(r->OpenTable("empty"));
  EXPECT_EQ(r->GetTableRowCount(), 0);
}

TEST_F(SQLiteReaderTest, KeysAreBoundAndNamesAreQuotedIdentifiers) {
  auto r = SQLiteStaticReader::Create("config.db");
  // The apostrophe needs no escaping by the caller because the key is bound as a value. ReadByKey
  // already stands on the row, so GetRow can follow directly.
  ASSERT_TRUE(r->ReadByKey("item", "name", "O'Brien"));
  r->GetRow();
  EXPECT_EQ(r->NextIntColumn(), 999);
  EXPECT_TRUE(r->ReadByKey("item", "id", "120"));  // text against an integer column: SQLite's affinity
  EXPECT_EQ(r->GetRow(), 12);
  // Bound as a value, this is simply a name that no row has.
  EXPECT_FALSE(r->ReadByKey("item", "name", "' or '1'='1"));
  // A name cannot change the statement: it is one identifier or nothing.
  EXPECT_FALSE(r->ReadByKey("item", "name = name or 1 = 1 --", "x"));
  EXPECT_FALSE(r->ReadAtIndex("item where 1 = 1; --", 0));
  // A misspelt column is a failed prepare, not a text that equals itself.
  EXPECT_FALSE(r->ReadByKey("item", "nmae", "nmae"));
  // Nor on the connection itself, for any query.
  r->connection()->Finalized();
  // By default SQLite reads an unknown name in double quotes as a string literal, which would let
  // a misspelt column through; this connection must refuse it.
  EXPECT_NE(r->connection()->Prepare("select \"nmae\" from item;"), SQLITE_OK);
  // Quote characters and letters outside ASCII inside names.
  ASSERT_TRUE(r->ReadByKey("wé ird", "quote\"d", "x"));
  EXPECT_EQ(r->GetRow(), 1);
  r->AddComboKey("tick`ed", "y");
  // Unlike ReadByKey, this only starts the query, and ReadNextRow has to fetch the first row.
  EXPECT_TRUE(r->ReadByComboKeyEnd("wé ird"));
  EXPECT_TRUE(r->ReadNextRow());
}

TEST_F(SQLiteReaderTest, ComboKeysJoinWithAndAndAreEmptiedEvenOnFailure) {
  auto r = SQLiteStaticReader::Create("config.db");
  // Row 5 has id 50 and name n5, so it meets both conditions once the second value for name has
  // replaced the first.
  r->AddComboKey("id", "50");
  r->AddComboKey("name", "wrong");
  r->AddComboKey("name", "n5");  // the later value wins
  ASSERT_TRUE(r->ReadByComboKeyEnd("item"));
  ASSERT_TRUE(r->ReadNextRow());
  EXPECT_EQ(r->GetRow(), 5);
  EXPECT_FALSE(r->ReadNextRow());
  EXPECT_FALSE(r->ReadByComboKeyEnd("item"));  // emptied: no conditions, no query
  r->AddComboKey("no_such_column", "1");
  EXPECT_FALSE(r->ReadByComboKeyEnd("item"));
  EXPECT_FALSE(r->ReadByComboKeyEnd("item"));
  // The map form needs no AddComboKey calls. The text "3.5" matches the real column through
  // SQLite's affinity and finds row 3.
  EXPECT_TRUE(r->ReadByComboKey("item", {{"price", "3.5"}}));
  EXPECT_TRUE(r->ReadNextRow());
  EXPECT_EQ(r->GetRow(), 3);
}

TEST_F(SQLiteReaderTest, ReadersOfOneNameShareOneConnection) {
  auto a = SQLiteStaticReader::Create("config.db");
  auto b = SQLiteStaticReader::Create("config.db");
  EXPECT_EQ(a->connection(), b->connection());
  EXPECT_EQ(SQLite::AllOpen().size(), 1u);
  ASSERT_TRUE(a->PreReadAtIndex("item", 0, 3));
  // A connection holds one current query, so any read through b replaces the one a was stepping
  // through.
  ASSERT_TRUE(b->ReadAtIndex("item", 5));  // ends a's iteration
  EXPECT_FALSE(a->ReadNextRow());
  // Closing through one reader closes the connection for the others too: b stays usable as an
  // object, but its reads fail and its count is 0.
  a->Close();
  EXPECT_FALSE(b->ReadAtIndex("item", 0));
  EXPECT_EQ(b->GetTableRowCount(), 0);
  EXPECT_TRUE(SQLite::AllOpen().empty());
  auto c = SQLiteStaticReader::Create("config.db");  // opens afresh
  EXPECT_TRUE(c->ReadAtIndex("item", 0));
}

TEST_F(SQLiteReaderTest, PauseEndsTheCurrentQueryAndResumeReopens) {
  auto r = SQLiteStaticReader::Create("config.db");
  ASSERT_TRUE(r->PreReadAtIndex("item", 0, 3));
  ASSERT_TRUE(r->ReadNextRow());
  SQLite::PauseAll();
  EXPECT_TRUE(r->connection()->isPause());
  EXPECT_FALSE(r->ReadAtIndex("item", 0));  // closed while paused
  SQLite::ResumAll();
  // The connection is open again but the interrupted iteration is gone; the reader has to start a
  // new query.
  EXPECT_FALSE(r->ReadNextRow());
  EXPECT_TRUE(r->ReadAtIndex("item", 1));
  EXPECT_EQ(r->GetRow(), 2);
}

TEST_F(SQLiteReaderTest, AMissingOrUnreadableFileFailsQuietlyExceptForTheOpenWarning) {
  auto missing = SQLiteStaticReader::Create("nothing.db");
  // Create still returns a reader without a connection, and its calls answer false or empty, so
  // callers need no null check on the reader itself.
  EXPECT_EQ(missing->connection(), nullptr);
  EXPECT_FALSE(missing->OpenTable("item"));
  EXPECT_EQ(missing->NextTextColumn(), "");
  EXPECT_FALSE(log_.Contains("SQLite can not open nothing.db"));  // not found: no line

  // Found, but only inside the package: the engine opens plain files only.
  tarn_test::WriteZip((engine_->deviceDir() / "base.apk").string(),
                      {{"assets/pkg/packaged.db", "not opened from here"}});
  FileUtils::Instance().AddSearchPath(engine::Application::StreamingAssetsPath() + "/pkg", false);
  // Shows that the locator does find the file, so the failure below comes from opening it, which
  // is logged.
  ASSERT_NE(FileUtils::Instance().FullPathForFilename("packaged.db"), "");
  auto packaged = SQLiteStaticReader::Create("packaged.db");
  EXPECT_EQ(packaged->connection(), nullptr);
  EXPECT_TRUE(log_.Contains("SQLite can not open packaged.db"));
}

TEST_F(SQLiteReaderTest, ScriptsReadTablesThroughTheApi) {
  auto* lua = InstanceManager::Lua();
  // A start of 0 and a count of 2 give three rows. In the loop GetRow and NextIntColumn step over
  // rowid and id so that the next column is name. The O'Brien row is the 21st inserted, hence the
  // 21 after the semicolon.
  lua->lua()->DoString(R"(
    local r = TarnCore.SQLiteStaticReader.Create("config.db")
    local names = {}
    if r:PreReadAtIndex("item", 0, 2) then
      while r:ReadNextRow() do
        r:GetRow()
        r:NextIntColumn()
        names[#names + 1] = r:NextTextColumn()
      end
    end
    r:ReadByComboKey("item", { name = "O'Brien" })
    r:ReadNextRow()
    joined = table.concat(names, ",") .. ";" .. r:GetRow()
  )", "t");
  lua_State* L = lua->lua()->L();
  lua_getglobal(L, "joined");
  // The text belongs to the Lua string on the stack, so it is compared before the pop.
  EXPECT_STREQ(lua_tostring(L, -1), "n1,n2,n3;21");
  lua_pop(L, 1);
}

}  // namespace
