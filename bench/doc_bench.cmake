# bench/doc_bench DIR: structure F1 and word agreement of offline recognition on real documents,
# from their text layers and from their page images; bench/make_doc_corpus.sh DIR makes the corpus.
pkg_check_modules(DOC_BENCH_MD4C REQUIRED IMPORTED_TARGET md4c)
add_executable(doc_bench ${CMAKE_CURRENT_LIST_DIR}/doc_bench.cpp)
target_link_libraries(doc_bench PRIVATE quillon::app Qt6::Gui PkgConfig::DOC_BENCH_MD4C)
# --poses writes phones' JPEGs with the tests' own EXIF writer.
target_include_directories(doc_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
