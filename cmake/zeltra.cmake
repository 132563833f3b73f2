# Helpers shared by every folder's CMakeLists.

# Warnings on our own code only (not on third-party headers). They are errors where the code is
# checked (make test, CI: ZELTRA_WERROR=ON), not in a user's build: another compiler or
# optimisation level (GCC 12 at -O3 reports uninitialised reads that cannot happen) must not
# turn correct code into a failed build.
option(ZELTRA_WERROR "Treat compiler warnings as errors (make test and CI)" OFF)
set(ZELTRA_WARNINGS -Wall -Wextra)
if(ZELTRA_WERROR)
  list(APPEND ZELTRA_WARNINGS -Werror)
endif()
# GCC 12 reports impossible overlaps inside std::string's own copying at -O3 (a known false
# positive of its -Wrestrict); it would turn an optimised build of correct code into an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZELTRA_WARNINGS -Wno-restrict)
endif()

# zeltra_library(<name> [DEPS <targets>...])
# One static library per subsystem folder, made of every .cpp in the folder. Headers are
# included as "<folder>/<header>.h" from src/.
function(zeltra_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZELTRA_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# zeltra_test(<name> SOURCES <files>... [LIBS <targets>...])
# A GoogleTest program whose cases are registered one by one with CTest. Tests run in their
# own build folder; ZELTRA_SOURCE_DIR and ZELTRA_BINARY_DIR point at the trees.
function(zeltra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_options.cpp)
  target_compile_options(${name} PRIVATE ${ZELTRA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ZELTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZELTRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zeltra_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ZELTRA_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# zeltra_fuzzer(<name> SOURCES <files>... LIBS <targets>...)
# A libFuzzer target; its seed corpus is fuzz/corpus/<name>/.
function(zeltra_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZELTRA_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# zeltra_simd_kernels(<target> BASE <file> AVX2 <file> AVX512 <file> DISPATCH <file>)
# Per-file instruction sets for a kernel built once per set: the AVX2 file with AVX2 and FMA,
# the AVX-512 file with AVX-512F/DQ (and the AVX2 set under it), all three at -O3 whatever the
# build type, -O1 in the sanitizer build (GCC 12 takes over ten minutes for the fully unrolled
# butterflies with the sanitizers' checks at -O2 and above; -O1 takes seconds). The file that
# chooses among them at run time learns which were built from ZELTRA_CFT_AVX2 /
# ZELTRA_CFT_AVX512.
function(zeltra_simd_kernels target)
  cmake_parse_arguments(ARG "" "BASE;AVX2;AVX512;DISPATCH" "" ${ARGN})
  set(opt -O3)
  if(ZELTRA_SANITIZE)
    set(opt -O1)
  endif()
  set_property(SOURCE ${ARG_BASE} APPEND PROPERTY COMPILE_OPTIONS ${opt})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64" AND
     CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_property(SOURCE ${ARG_AVX2} APPEND PROPERTY COMPILE_OPTIONS ${opt} -mavx2 -mfma)
    # GCC 12 reports the deliberately undefined vectors inside its own AVX-512 header as
    # uninitialised (a known false positive once the intrinsics are inlined).
    set_property(SOURCE ${ARG_AVX512} APPEND PROPERTY COMPILE_OPTIONS
                 ${opt} -mavx2 -mfma -mavx512f -mavx512dq
                 $<$<CXX_COMPILER_ID:GNU>:-Wno-uninitialized -Wno-maybe-uninitialized>)
    set_property(SOURCE ${ARG_DISPATCH} APPEND PROPERTY COMPILE_DEFINITIONS
                 ZELTRA_CFT_AVX2 ZELTRA_CFT_AVX512)
  else()
    set_property(SOURCE ${ARG_AVX2} ${ARG_AVX512} APPEND PROPERTY COMPILE_OPTIONS ${opt})
  endif()
endfunction()

# zeltra_loop_sources(<file>...)
# Files whose loops run over every bin of a run or a spectrum (the build of the time spectrum,
# the window, the statistics, the peak search): optimised builds take them at -O3, where GCC
# vectorises loops with divisions and square roots (from -O2 on it does not). The results are
# the same: the build keeps ISO floating point (no contraction, no reassociation), and a
# vector division or square root rounds as the scalar one does. The square roots do not set
# errno (-fno-math-errno; the program never reads it after arithmetic), which would otherwise
# keep each one a branch to the library, and floating point raises no traps (the program
# enables none): a value computed for every bin and then kept or replaced by 0 is then a
# vector select, not a branch (-fno-trapping-math; it changes no value).
function(zeltra_loop_sources)
  set(optimised $<CONFIG:Release,RelWithDebInfo>)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
               $<${optimised}:-O3> $<${optimised}:-fno-math-errno> $<${optimised}:-fno-trapping-math>)
endfunction()

# zeltra_soname(<variable> <library file>)
# The name the dynamic loader knows a shared library by (its SONAME, e.g. libcpgplot.so.0), for
# code that opens the library only when it is first needed: the installed program then finds it
# in the system's library path like a linked one. Read from the library file CMake found; the
# file's own name when it carries none.
function(zeltra_soname variable library)
  get_filename_component(real "${library}" REALPATH)
  get_filename_component(name "${library}" NAME)
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump ERROR_QUIET
                    RESULT_VARIABLE failed)
    if(NOT failed AND dump MATCHES "SONAME +([^ \t\r\n]+)")
      set(name "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${variable} "${name}" PARENT_SCOPE)
endfunction()
