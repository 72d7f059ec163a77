roz_bench(bits_bench ${CMAKE_CURRENT_LIST_DIR}/bits_bench.cpp DEPS engine_core)
