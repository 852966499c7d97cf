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

# Optimised builds are linked with interprocedural optimisation where the toolchain has it
# (-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF turns it off); the sanitizer builds go without.
if(NOT DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION AND NOT PELM_SANITIZE)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT PELM_IPO OUTPUT ipo_output LANGUAGES C CXX)
  if(PELM_IPO)
    # GoogleTest's CMake predates the policy; with its default set, CMakeLists.txt turns the
    # property off there without a warning.
    set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON)
  else()
    message(STATUS "No interprocedural optimisation: ${ipo_output}")
  endif()
endif()

set(PELM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wno-sign-conversion
    -Wdouble-promotion -Wformat=2 -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O2/-O3 reports overlaps inside std::string copies that are not there.
  list(APPEND PELM_WARNINGS -Wno-restrict)
endif()

function(pelm_compile_flags target)
  target_compile_options(${target} PRIVATE ${PELM_WARNINGS} -ffp-contract=off)
  target_compile_options(${target} PUBLIC -ffp-contract=off)
  # With interprocedural optimisation the code is generated at the link, which must see the
  # same floating-point contraction and warnings.
  target_link_options(${target} PRIVATE ${PELM_WARNINGS})
  target_link_options(${target} PUBLIC -ffp-contract=off)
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

# Include roots. No target sees the repository root: each one gets a folder of the build tree,
# include/<target>/, holding links to its own source folders under their repository paths, so
# an include still names the library it comes from ("solver/src/mna/device.h") but resolves
# only when the including target links that library. A header that includes another library's
# header makes that library a PUBLIC dependency; a source file alone, a PRIVATE one.

# pelm_include_root(TARGET SCOPE DIR...): links DIRs (paths from the repository root) into
# TARGET's include root and adds the root to TARGET's include directories with SCOPE; a DIR
# that does not exist is passed over. Links to folders no longer listed are removed, so a
# folder that leaves a target leaves its root.
function(pelm_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  set(wanted "")
  foreach(d IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${d})
      continue()
    endif()
    set(link ${root}/${d})
    list(APPEND wanted ${link})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
      if(current STREQUAL "${PROJECT_SOURCE_DIR}/${d}")
        continue()
      endif()
      file(REMOVE ${link})
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${d} ${link} SYMBOLIC)
  endforeach()
  # Links are not followed, so the listing holds the root's own folders and links only.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  foreach(e IN LISTS entries)
    if(IS_SYMLINK ${e} AND NOT e IN_LIST wanted)
      file(REMOVE ${e})
    endif()
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# The path of the current source folder from the repository root ("solver", "plugins/pelm-v91").
function(pelm_folder_path out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# pelm_library(NAME DIRS dir... [PUBLIC lib...] [PRIVATE lib...]): a static library made of the
# .cpp files directly in each of DIRS (folders of this CMakeLists; list a subfolder to take its
# files too). Its include root holds DIRS only; PUBLIC libraries are those its headers include.
# Without sources it is an interface library and every dependency is an interface one.
function(pelm_library name)
  cmake_parse_arguments(A "" "" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  pelm_folder_path(folder)
  set(srcs "")
  set(roots "")
  foreach(d IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
    # A folder inside another listed one is reached through that one's link.
    set(inside FALSE)
    foreach(o IN LISTS A_DIRS)
      string(FIND "${d}/" "${o}/" at)
      if(NOT o STREQUAL d AND at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      list(APPEND roots ${folder}/${d})
    endif()
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    pelm_include_root(${name} INTERFACE ${roots})
    target_include_directories(${name} SYSTEM INTERFACE ${PELM_EXT_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC} ${A_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  pelm_include_root(${name} PUBLIC ${roots})
  target_include_directories(${name} SYSTEM PUBLIC ${PELM_EXT_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  pelm_compile_flags(${name})
endfunction()

# pelm_tests(NAME [DIR folder] [DEPS lib...]): one GoogleTest executable NAME_tests from
# DIR/test_*.cpp (DIR defaults to tests), each test registered with CTest. It sees the include
# roots of DEPS and this folder's tests/ (its fixtures). Runs under the cross-compiling emulator
# (Wine) too.
function(pelm_tests name)
  if(NOT PELM_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR tests)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/test_*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${srcs})
  pelm_folder_path(folder)
  pelm_include_root(${exe} PRIVATE ${folder}/tests)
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

# pelm_test_program(NAME DIR [DEPS lib...]): a GoogleTest program that CTest does not run, made of DIR/*.cpp,
# with the include roots of DEPS and this folder's tests/ (the window tests that need a display).
function(pelm_test_program name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${srcs})
  pelm_folder_path(folder)
  pelm_include_root(${name} PRIVATE ${folder}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} pelm_testsupport GTest::gtest GTest::gtest_main)
  pelm_compile_flags(${name})
  target_compile_options(${name} PRIVATE -Wno-conversion -Wno-double-promotion)
endfunction()

# pelm_bench(NAME [DEPS lib...]): one Google Benchmark executable NAME_bench from bench/*.cpp,
# with the include roots of DEPS and this folder's tests/ (the fixtures benchmarks share).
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
  pelm_folder_path(folder)
  pelm_include_root(${name}_bench PRIVATE ${folder}/tests)
  target_link_libraries(${name}_bench PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  pelm_compile_flags(${name}_bench)
  target_compile_options(${name}_bench PRIVATE -Wno-conversion -Wno-double-promotion)
endfunction()
