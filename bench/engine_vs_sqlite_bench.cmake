# The storage engine through the local cursor against SQLite; SQLite is
# linked into this program only, and the program has its own main to print
# the comparison lines.
find_package(SQLite3 REQUIRED)
add_executable(engine_vs_sqlite_bench ${CMAKE_CURRENT_LIST_DIR}/engine_vs_sqlite_bench.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp)
target_link_libraries(engine_vs_sqlite_bench PRIVATE engine_datasets SQLite::SQLite3)
target_include_directories(engine_vs_sqlite_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(engine_vs_sqlite_bench)
