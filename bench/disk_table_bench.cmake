roz_bench(disk_table_bench ${CMAKE_CURRENT_LIST_DIR}/disk_table_bench.cpp DEPS engine_storage storage_test_engine)
