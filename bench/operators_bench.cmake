# Plan operators over a 100,000-row disk table; the program has its own
# main to print one line per case after Google Benchmark's output.
add_executable(operators_bench ${CMAKE_CURRENT_LIST_DIR}/operators_bench.cpp)
target_link_libraries(operators_bench PRIVATE engine_sql benchmark::benchmark)
target_include_directories(operators_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(operators_bench)
add_dependencies(release_only operators_bench)
