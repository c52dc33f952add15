# Build settings of the resources subsystem: the package and the expansion file
# are zip archives read in place with libzip, the version files are JSON
# (RapidJSON, header only), and the safe replace names its temporary files
# with random GUIDs from libuuid.
target_link_libraries(libtarn PUBLIC PkgConfig::LIBZIP PkgConfig::UUID)
target_include_directories(libtarn SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIRS})
