# bench/math_coverage [--list] FILE: the share of real formulas the formula check accepts, and
# the unknown commands by count. bench/make_math_corpus.sh builds FILE from Debian's packages.
add_executable(math_coverage ${CMAKE_CURRENT_LIST_DIR}/math_coverage.cpp)
target_link_libraries(math_coverage PRIVATE quillon::mathqt)
