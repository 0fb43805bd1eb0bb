# Precompiled headers: four donor targets each build one precompiled header (cmake/pch/) that every
# target of its kind reuses, so the standard, Qt and GoogleTest headers are parsed once per build,
# not once per source. A target's kind: "gui" when it links Qt Widgets (directly or through a
# library of ours that does), "test"/"testgui" for the test programs, "core" otherwise. GCC takes a
# precompiled header only where every macro it was made with is defined alike, so a kind's donor
# links no more of Qt than its users do.
foreach(kind core gui test testgui)
  add_library(km_pch_${kind} STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/donor.cpp)
  target_link_libraries(km_pch_${kind} PRIVATE km_options Qt6::Core)
  target_precompile_headers(km_pch_${kind} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_CURRENT_LIST_DIR}/pch/${kind}.h>")
endforeach()
target_link_libraries(km_pch_gui PRIVATE Qt6::Widgets)
target_link_libraries(km_pch_testgui PRIVATE Qt6::Widgets GTest::gtest)
target_link_libraries(km_pch_test PRIVATE GTest::gtest)
# The tests' own code builds at -O1: a quarter faster to compile than -O2, and it drives the libraries,
# which keep the programs' -O2. A precompiled header serves only code built at its own -O level.
set(KM_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
target_compile_options(km_pch_test PRIVATE ${KM_TEST_OPTIMIZE})
target_compile_options(km_pch_testgui PRIVATE ${KM_TEST_OPTIMIZE})

# km_use_pch(NAME KIND): NAME reuses the precompiled header of KIND. A library that links Widgets
# passes "gui" on to the libraries of ours that link it.
function(km_use_pch name kind)
  set(gui_links Qt6::Widgets Qt6::PrintSupport)
  if(kind STREQUAL "core" OR kind STREQUAL "test")
    foreach(l IN LISTS ARGN)
      set(is_gui FALSE)
      if(l IN_LIST gui_links)
        set(is_gui TRUE)
      elseif(TARGET ${l})
        get_target_property(g ${l} KM_GUI)
        if(g)
          set(is_gui TRUE)
        endif()
      endif()
      if(is_gui)
        set(kind "${kind}gui")
        string(REPLACE "coregui" "gui" kind "${kind}")
        break()
      endif()
    endforeach()
  endif()
  if(kind STREQUAL "gui" OR kind STREQUAL "testgui")
    set_target_properties(${name} PROPERTIES KM_GUI TRUE)
  endif()
  target_precompile_headers(${name} REUSE_FROM km_pch_${kind})
endfunction()

# km_library(NAME SOURCES ... LINKS ...): a static library of the project.
function(km_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC km_options ${ARG_LINKS})
    km_use_pch(${name} core ${ARG_LINKS})
  else()
    # Not built yet: an interface target, so that its users already name it.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE km_options ${ARG_LINKS})
    foreach(l IN LISTS ARG_LINKS)
      if(l MATCHES "^Qt6::(Widgets|PrintSupport)$")
        set_target_properties(${name} PROPERTIES KM_GUI TRUE)
      endif()
    endforeach()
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
  target_compile_options(${name} PRIVATE ${KM_TEST_OPTIMIZE})
  if(ARG_GUI)
    km_use_pch(${name} testgui)
  else()
    km_use_pch(${name} test ${ARG_LINKS})
  endif()
  # A test program's sources compile a batch at a time: the precompiled header and the project's
  # headers are read once a batch instead of once a source, a third of the time of separate sources.
  # Helpers of one source are named apart from its neighbours' for it.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()
