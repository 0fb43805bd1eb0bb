# km_library(NAME SOURCES ... LINKS ...): a static library of the project.
function(km_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC km_options ${ARG_LINKS})
  else()
    # Not built yet: an interface target, so that its users already name it.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE km_options ${ARG_LINKS})
  endif()
endfunction()

# km_program(NAME SOURCES ... LINKS ...): a program built into build/bin.
function(km_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE km_options ${ARG_LINKS})
endfunction()

# km_test(NAME SOURCES ... LINKS ... [GUI]): one GoogleTest executable; every case becomes a ctest test.
# GUI tests get a QApplication (offscreen in CI); the others a QCoreApplication.
include(GoogleTest)
function(km_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE km_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE km_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE km_options ${ARG_LINKS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()
