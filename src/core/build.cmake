# The worker pool is standalone Asio (header only); Lua comes with the binding layer.
target_compile_definitions(libtarn PUBLIC ASIO_STANDALONE)
