roz_bench(compression_bench ${CMAKE_CURRENT_SOURCE_DIR}/compression_bench.cpp DEPS engine_core)
