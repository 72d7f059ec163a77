roz_bench(page_cache_bench ${CMAKE_CURRENT_LIST_DIR}/page_cache_bench.cpp DEPS engine_storage)
