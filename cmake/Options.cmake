# Warnings are errors in our own code; third-party headers come in as SYSTEM.
option(MV_WERROR "Treat warnings in our code as errors" ON)
set(MV_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

if(MV_SANITIZE)
  add_compile_options(-fsanitize=${MV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MV_SANITIZE})
endif()

find_program(MV_CCACHE ccache)
if(MV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${MV_CCACHE})
endif()

function(mv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
  if(MV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# mv_test(name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK name]): one
# GoogleTest executable registered with CTest. Tests of executables that share
# the lock's name never run at the same time (the sound server's volume).
function(mv_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  mv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MV_TEST_BIN_DIR})
  target_compile_definitions(${name} PRIVATE MV_BIN_DIR="${MV_BIN_DIR}" MV_TEST_BIN_DIR="${MV_TEST_BIN_DIR}" MV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props LABELS "${T_LABELS}")
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." WORKING_DIRECTORY ${MV_TEST_BIN_DIR} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ${props})
endfunction()
