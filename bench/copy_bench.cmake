# bench/copy_bench FILE: what a copy builds beside the plain text (HTML with MathML, TSV) and the
# Markdown the word-processor export hands to pandoc, per pass over one result.
add_executable(copy_bench ${CMAKE_CURRENT_LIST_DIR}/copy_bench.cpp)
target_link_libraries(copy_bench PRIVATE quillon::output)
