# The statements of a quotation program through SQL against SQLite on the
# same quotation-shaped data; SQLite is linked into this program only, and
# the program has its own main to print the comparison lines.
find_package(SQLite3 REQUIRED)
add_executable(sql_workload_vs_sqlite_bench ${CMAKE_CURRENT_LIST_DIR}/sql_workload_vs_sqlite_bench.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp)
target_link_libraries(sql_workload_vs_sqlite_bench PRIVATE engine_sql SQLite::SQLite3)
target_include_directories(sql_workload_vs_sqlite_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(sql_workload_vs_sqlite_bench)
add_dependencies(release_only sql_workload_vs_sqlite_bench)
