roz_bench(report_bench ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp DEPS platform_report)
