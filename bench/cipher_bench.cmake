roz_bench(cipher_bench ${CMAKE_CURRENT_LIST_DIR}/cipher_bench.cpp DEPS engine_core)
