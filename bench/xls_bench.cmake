roz_bench(xls_bench ${CMAKE_CURRENT_LIST_DIR}/xls_bench.cpp DEPS platform_xls)
