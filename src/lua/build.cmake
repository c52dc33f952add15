# The Lua host's native libraries and the configuration table reader's SQLite.
#
# The Lua libraries are the Debian static archives built for the Lua 5.1 API:
# they link against LuaJIT's symbols, so the process has one Lua VM and no
# second liblua. The binding layer opens them (luabind/Libraries.cpp).
foreach(lib cjson lpeg socket)
  find_library(TARN_LUA51_${lib} NAMES liblua5.1-${lib}.a REQUIRED)
  target_link_libraries(tarn_luabind PRIVATE ${TARN_LUA51_${lib}})
endforeach()

target_link_libraries(libtarn PUBLIC SQLite::SQLite3)
