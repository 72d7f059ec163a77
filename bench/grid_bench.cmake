roz_bench(grid_bench ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp DEPS platform_ui)
