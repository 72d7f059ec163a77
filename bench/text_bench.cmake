roz_bench(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp DEPS platform_text)
