# Build settings of the networking transports: HTTP requests on libcurl, the
# game-server connection on standalone Asio (header only; ASIO_STANDALONE is
# set for the whole library by the core) with gzip frames through zlib.
target_link_libraries(libtarn PUBLIC CURL::libcurl ZLIB::ZLIB)
# Asio's socket layer is header only but needs the platform's threads.
target_link_libraries(libtarn PUBLIC Threads::Threads)

# The HTTP tests and the request benchmark answer on loopback with
# cpp-httplib. Debian ships it as a compiled library whose header must see the
# same feature switches it was built with; pkg-config supplies both.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(tarn_http_test_server INTERFACE)
target_link_libraries(tarn_http_test_server INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
