roz_bench(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp DEPS engine_core)
