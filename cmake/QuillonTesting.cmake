# One helper for every test executable: links GoogleTest and the given libraries,
# registers each test case with CTest and runs Qt parts off screen.
find_package(GTest REQUIRED)
include(GoogleTest)

set(QUILLON_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "QUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "QUILLON_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")

# quillon_add_test(NAME SOURCES a.cpp b.cpp LIBS quillon::output [GUI_MAIN|WIDGETS_MAIN] [ENV VAR=VALUE ...] [LABELS l])
# GUI_MAIN runs the tests inside a QGuiApplication instead of GoogleTest's plain main;
# WIDGETS_MAIN inside a QApplication, for tests that drive widgets.
function(quillon_add_test name)
  cmake_parse_arguments(T "GUI_MAIN;WIDGETS_MAIN" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(T_WIDGETS_MAIN)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/WidgetTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  elseif(T_GUI_MAIN)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Gui GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLON_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # Properties are set after discovery: list values passed through the discovery's PROPERTIES
  # lose their semicolons, so only the first variable would reach the tests.
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${QUILLON_TEST_ENV};${T_ENV}]==]\n"
    "    LABELS [==[${T_LABELS}]==]\n"
    "    TIMEOUT 300)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
