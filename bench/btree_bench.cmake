roz_bench(btree_bench ${CMAKE_CURRENT_LIST_DIR}/btree_bench.cpp DEPS engine_storage storage_test_engine)
