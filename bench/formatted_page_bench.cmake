# bench/formatted_page_bench [formula|answer|plain]: time and peak memory of the formatted view
# showing a 1 MB display formula, an 8 MB formula answer or 8 MB of plain prose.
add_executable(formatted_page_bench ${CMAKE_CURRENT_LIST_DIR}/formatted_page_bench.cpp)
target_link_libraries(formatted_page_bench PRIVATE quillon::ui)
