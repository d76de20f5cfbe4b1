# Helpers shared by every module's CMakeLists.txt.
#
#   qm_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   qm_test(<name> SOURCES ... [DEPS ...])        GoogleTest binary, run by ctest
#   qm_bench(<name> SOURCES ... [DEPS ...])       Google Benchmark binary, not run by ctest
#   qm_compile_resources(<name> <qrc> [<file the qrc lists> ...])
#                                                 static library of a Qt resource bundle;
#                                                 Q_INIT_RESOURCE(<name>) registers it
#   qm_fuzz(<name> SOURCES ... [DEPS ...] [CORPUS dir])
#                                                 libFuzzer target, run for QM_FUZZ_SECONDS
#                                                 by `ctest -L fuzz` in a QM_FUZZ build
#
# Include paths are rooted at the repository: #include "core/System/String/String.h".

set(QM_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# GCC 12's optimiser reports overlapping copies inside std::string's own inserts and appends that
# cannot happen (GCC bug 105651): its -Wrestrict is left out of the optimised builds, where the
# false reports come from.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QM_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

# The crash reports and the stack crawl walk the frame-pointer chain, so every build keeps frame
# pointers, the optimised ones included (the cost is a register, about 1% in the benchmarks). The
# sanitizer builds below ask for them themselves.
if(NOT QM_SANITIZE AND NOT QM_FUZZ)
  add_compile_options(-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer)
endif()

# Every test program links the libraries it uses statically, debug information included: the
# programs keep it compressed (the debuggers and the sanitizers' symbolizers read it so), which
# makes a test build a third of its size.
add_link_options(LINKER:--compress-debug-sections=zlib)
if(QM_WERROR)
  list(APPEND QM_WARNINGS -Werror)
endif()

if(QM_SANITIZE)
  set(_qm_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_qm_san})
  add_link_options(-fsanitize=address,undefined)
endif()

if(QM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang: CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(_qm_common target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QM_WARNINGS})
endfunction()

function(qm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _qm_common(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(qm_compile_resources name qrc)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND Qt5::rcc --name ${name} --output ${out} ${qrc}
    DEPENDS ${qrc} ${ARGN}
    COMMENT "Compiling the resource bundle ${name}"
    VERBATIM)
  add_library(${name} STATIC ${out})
  target_link_libraries(${name} PUBLIC Qt5::Core)
endfunction()

# Every test program's main (tools/testing/TestMain.cc): GoogleTest's, with a home folder of the
# program's own.
function(_qm_test_main)
  if(NOT TARGET quillmar_test_main)
    add_library(quillmar_test_main STATIC ${PROJECT_SOURCE_DIR}/tools/testing/TestMain.cc)
    _qm_common(quillmar_test_main)
    target_link_libraries(quillmar_test_main PUBLIC GTest::gtest)
  endif()
endfunction()

function(qm_test name)
  if(NOT QM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _qm_test_main()
  add_executable(${name} ${ARG_SOURCES})
  _qm_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock quillmar_test_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Tests, by their GoogleTest names, that never run beside each other because they use one
# resource of the machine (a fixed port): RESOURCE_LOCK `lock` on each. Call after the qm_test
# that makes them; their properties are set once the tests are discovered.
function(qm_test_lock lock)
  if(NOT QM_TESTS)
    return()
  endif()
  set(text "")
  foreach(test IN LISTS ARGN)
    string(APPEND text "set_tests_properties(\"${test}\" PROPERTIES RESOURCE_LOCK ${lock})\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${lock}_lock.cmake)
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(qm_bench name)
  if(NOT QM_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _qm_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

function(qm_fuzz name)
  if(NOT QM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _qm_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds)
  if(ARG_CORPUS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${QM_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                   -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
