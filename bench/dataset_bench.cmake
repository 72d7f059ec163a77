# The dataset against the local cursor on a disk file; the program has its
# own main to print the comparison lines after Google Benchmark's output.
# It shares the SQLite benchmarks' support (folder, tables, names, clocks),
# so SQLite links in too, unused.
find_package(SQLite3 REQUIRED)
add_executable(dataset_bench ${CMAKE_CURRENT_LIST_DIR}/dataset_bench.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp)
target_link_libraries(dataset_bench PRIVATE engine_datasets test_table_dataset benchmark::benchmark SQLite::SQLite3)
target_include_directories(dataset_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(dataset_bench)
add_dependencies(release_only dataset_bench)
