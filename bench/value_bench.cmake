roz_bench(value_bench ${CMAKE_CURRENT_LIST_DIR}/value_bench.cpp DEPS engine_core)
