# SELECT through the query component against SQLite on the same rows;
# SQLite is linked into this program only, and the program has its own main
# to print the comparison lines after Google Benchmark's output.
find_package(SQLite3 REQUIRED)
add_executable(select_vs_sqlite_bench ${CMAKE_CURRENT_LIST_DIR}/select_vs_sqlite_bench.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp)
target_link_libraries(select_vs_sqlite_bench PRIVATE engine_sql SQLite::SQLite3 benchmark::benchmark)
target_include_directories(select_vs_sqlite_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(select_vs_sqlite_bench)
add_dependencies(release_only select_vs_sqlite_bench)
