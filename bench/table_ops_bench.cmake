# The table component's structure operations; the program has its own main
# to print the figures lines after Google Benchmark's output.
add_executable(table_ops_bench ${CMAKE_CURRENT_LIST_DIR}/table_ops_bench.cpp)
target_link_libraries(table_ops_bench PRIVATE engine_datasets benchmark::benchmark)
target_include_directories(table_ops_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(table_ops_bench)
add_dependencies(release_only table_ops_bench)
