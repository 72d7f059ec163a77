roz_bench(like_bench ${CMAKE_CURRENT_LIST_DIR}/like_bench.cpp DEPS engine_core)
