# Helpers shared by every module's CMakeLists.txt.

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(kavo_add_subdirectories dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/${child} AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# kavo_test(NAME name SOURCES ... LIBS ... [LABELS unit|gtk] [ENV VAR=value ...])
# One GoogleTest executable; each case becomes one ctest test.
function(kavo_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    KAVO_WPT_DATA_DIR="${WPT_DATA_DIR}"
    KAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KAVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()

# kavo_fuzz_target(NAME name SOURCES ... INSTRUMENTED library... [LIBS ...] [COMPILE_OPTIONS ...])
# One libFuzzer program (only with KAVO_FUZZ). The sources of the INSTRUMENTED libraries are compiled into the
# program itself, so that they carry the fuzzer's coverage instrumentation without changing how those
# libraries are built for everybody else.
function(kavo_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;INSTRUMENTED;LIBS;COMPILE_OPTIONS" ${ARGN})
  set(sources ${F_SOURCES})
  foreach(library IN LISTS F_INSTRUMENTED)
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(library_dir ${library} SOURCE_DIR)
    list(TRANSFORM library_sources PREPEND "${library_dir}/")
    list(APPEND sources ${library_sources})
  endforeach()
  add_executable(${F_NAME} ${sources})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined ${F_COMPILE_OPTIONS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
endfunction()
