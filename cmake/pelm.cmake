# Shared build helpers: every project library, test suite and benchmark goes through these.

# Debian's header-only packages live in /usr/include, which a cross build must not search
# wholesale: expose only the folders we use through links in the build tree.
set(PELM_EXT_INCLUDE ${CMAKE_BINARY_DIR}/ext/include)
file(MAKE_DIRECTORY ${PELM_EXT_INCLUDE})
foreach(dep nlohmann stb)
  if(EXISTS /usr/include/${dep} AND NOT EXISTS ${PELM_EXT_INCLUDE}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${PELM_EXT_INCLUDE}/${dep} SYMBOLIC)
  endif()
endforeach()

set(PELM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wno-sign-conversion
    -Wdouble-promotion -Wformat=2 -Werror
    # GCC 12 at -O2/-O3 reports overlaps inside std::string copies that are not there.
    -Wno-restrict)

function(pelm_compile_flags target)
  target_compile_options(${target} PRIVATE ${PELM_WARNINGS} -ffp-contract=off)
  target_compile_options(${target} PUBLIC -ffp-contract=off)
  if(PELM_SANITIZE)
    # The sanitizers' instrumentation makes GCC 12 report uninitialised reads inside the
    # standard library that are not there.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(PELM_SANITIZE STREQUAL "address")
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(PELM_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# pelm_library(NAME [DEPS lib...]): a static library made of every .cpp under src/
# (src/**/win32/ and src/win/ only in the Windows build). Headers are included from the
# repository root, so an include names the library it comes from: "solver/src/mna/device.h".
function(pelm_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT WIN32)
    list(FILTER srcs EXCLUDE REGEX "/src/(win|gl)/|/win32/")
  endif()
  foreach(pat IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pat}")
  endforeach()
  if(NOT srcs)
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_include_directories(${name} SYSTEM INTERFACE ${PELM_EXT_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PUBLIC ${PELM_EXT_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  pelm_compile_flags(${name})
endfunction()

# pelm_tests(NAME [DEPS lib...] [EXCLUDE regex...]): one GoogleTest executable NAME_tests from
# tests/test_*.cpp, each test registered with CTest. Runs under the cross-compiling emulator (Wine) too.
function(pelm_tests name)
  if(NOT PELM_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(pat IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pat}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${A_DEPS} pelm_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE PELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  pelm_compile_flags(${exe})
  target_compile_options(${exe} PRIVATE -Wno-conversion -Wno-double-promotion)
  if(CMAKE_CROSSCOMPILING)
    # Under Wine each process start costs seconds: one CTest entry per program.
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "PELM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "PELM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# pelm_bench(NAME [DEPS lib...]): one Google Benchmark executable NAME_bench from bench/*.cpp.
function(pelm_bench name)
  if(NOT PELM_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_bench ${srcs})
  target_link_libraries(${name}_bench PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  pelm_compile_flags(${name}_bench)
  target_compile_options(${name}_bench PRIVATE -Wno-conversion -Wno-double-promotion)
endfunction()
