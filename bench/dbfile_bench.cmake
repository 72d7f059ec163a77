roz_bench(dbfile_bench ${CMAKE_CURRENT_LIST_DIR}/dbfile_bench.cpp DEPS engine_storage)
