roz_bench(record_ops_bench ${CMAKE_CURRENT_LIST_DIR}/record_ops_bench.cpp DEPS engine_storage storage_test_engine)
