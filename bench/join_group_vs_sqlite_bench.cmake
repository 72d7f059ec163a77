# Joins, GROUP BY, UNION and IN (subquery) against SQLite on tables made by
# the generators of "probe data fill"; SQLite is linked into this program
# only, and the program has its own main to print the comparison lines.
find_package(SQLite3 REQUIRED)
add_executable(join_group_vs_sqlite_bench ${CMAKE_CURRENT_LIST_DIR}/join_group_vs_sqlite_bench.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp)
target_link_libraries(join_group_vs_sqlite_bench PRIVATE engine_sql data_fill benchmark::benchmark SQLite::SQLite3)
target_include_directories(join_group_vs_sqlite_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(join_group_vs_sqlite_bench)
add_dependencies(release_only join_group_vs_sqlite_bench)
