# Compile settings for the project's own targets: warnings as errors, reproducible float maths,
# and the optional sanitizer build. Third-party code never goes through these helpers.

set(ORVEL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

set(ORVEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wimplicit-fallthrough -Werror)

if(ORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR ORVEL_SANITIZE)
    message(FATAL_ERROR "ORVEL_FUZZ needs clang with libFuzzer (-DCMAKE_CXX_COMPILER=clang++-14 "
                        "-DCMAKE_C_COMPILER=clang-14) and brings its own sanitizers")
  endif()
  # Every library the targets link is instrumented for coverage; only the targets get
  # libFuzzer's main (orvel_add_fuzz_target). Any finding of a sanitizer ends the run.
  set(ORVEL_FUZZ_SANITIZERS address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=fuzzer-no-link,${ORVEL_FUZZ_SANITIZERS}
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ORVEL_FUZZ_SANITIZERS})
endif()

# GCC's "undefined" set leaves out float-to-integer conversions that overflow; they are named
# on their own.
if(ORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Results of float maths must not depend on whether the compiler fused a multiply and an add.
add_compile_options(-ffp-contract=off)

function(orvel_configure_target target)
  target_compile_options(${target} PRIVATE ${ORVEL_WARNINGS})
endfunction()

# orvel_add_library(name [STATIC|SHARED] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(orvel_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  orvel_configure_target(${name})
endfunction()

# orvel_add_gtest(name LABEL area SOURCES ... LIBS ...): one test program, each case its own CTest test.
function(orvel_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orvel_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  orvel_configure_target(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# orvel_add_compile_fail_check(NAME name TARGET target SOURCE file EXPECT regex LABEL area), or
# with PROBES file regex [file regex ...] in place of SOURCE and EXPECT: a test that compiles each
# file with the include paths and usage requirements of target's own sources and passes only when
# the compiler refuses every one with a message matching its regex. It shows that a layering rule
# (which headers a layer may include) is kept by the targets' include paths.
function(orvel_add_compile_fail_check)
  cmake_parse_arguments(ARG "" "NAME;TARGET;SOURCE;EXPECT;LABEL" "PROBES" ${ARGN})
  if(ARG_SOURCE)
    list(APPEND ARG_PROBES ${ARG_SOURCE} ${ARG_EXPECT})
  endif()
  set(probes)
  set(expects)
  set(index 0)
  while(ARG_PROBES)
    list(POP_FRONT ARG_PROBES source expect)
    set(probe ${ARG_NAME}_probe${index})
    math(EXPR index "${index} + 1")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
    target_include_directories(${probe} PRIVATE
      $<TARGET_PROPERTY:${ARG_TARGET},INCLUDE_DIRECTORIES>)
    target_link_libraries(${probe} PRIVATE $<TARGET_PROPERTY:${ARG_TARGET},LINK_LIBRARIES>)
    orvel_configure_target(${probe})
    list(APPEND probes ${probe})
    list(APPEND expects "${expect}")
  endwhile()
  add_test(NAME ${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} "-DPROBES=${probes}"
                   "-DEXPECTS=${expects}" -P ${ORVEL_CMAKE_DIR}/CompileFailCheck.cmake)
  # Builds in one tree must not overlap: the checks take turns.
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS ${ARG_LABEL}
    RESOURCE_LOCK orvel_build_tree)
endfunction()
