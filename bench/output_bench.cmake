# bench/output_bench FILE: normalization, block parsing, LaTeX and CSV conversion throughput.
add_executable(output_bench ${CMAKE_CURRENT_LIST_DIR}/output_bench.cpp)
target_link_libraries(output_bench PRIVATE quillon::output)
