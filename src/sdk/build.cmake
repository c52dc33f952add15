# Build needs of the SDK bridge: dlopen for the native library, libuuid for
# advertisement GUIDs, PCRE2 for the crash reporter's patterns.
target_link_libraries(libtarn PUBLIC ${CMAKE_DL_LIBS} PkgConfig::UUID PkgConfig::PCRE2)

# The bridge opens libvantcore.so at run time; it looks first where this build
# put it (TARN_VANTCORE_LIBRARY in the environment overrides), so the library
# must be built whenever libtarn is.
if(TARGET vantcore)
  add_dependencies(libtarn vantcore)
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/sdk/SDKHelper.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS "TARN_VANTCORE_BUILT_LIBRARY=\"$<TARGET_FILE:vantcore>\"")
endif()
