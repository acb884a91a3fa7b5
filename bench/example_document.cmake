# The generator of the example document in examples/ (run by hand when the document changes).
add_executable(make_example_document ${PROJECT_SOURCE_DIR}/examples/make-example-document.cpp)
target_link_libraries(make_example_document PRIVATE Qt6::Gui)
