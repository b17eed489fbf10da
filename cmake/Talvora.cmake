# Shared build rules: warnings, sanitizers, and one helper per kind of target.

# Float results must not depend on the machine the build targets: a fused multiply-add
# (allowed by contraction, and used by -march=native builds) changes the rounding of the
# playback, shape and camera values, which are specified to the last bit. So contraction
# is off for every target of the tree, and the fast-math modes are refused outright.
foreach(_flags IN ITEMS CMAKE_C_FLAGS CMAKE_CXX_FLAGS "CMAKE_C_FLAGS_${CMAKE_BUILD_TYPE}" "CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}")
  string(TOUPPER "${_flags}" _flags)
  if("${${_flags}}" MATCHES "(^| )(-ffast-math|-Ofast|-funsafe-math-optimizations)( |$)")
    message(FATAL_ERROR "${_flags} holds ${CMAKE_MATCH_2}: float results would change with the target machine")
  endif()
endforeach()
add_compile_options(-ffp-contract=off)

add_library(talvora_options INTERFACE)
# One Asio configuration for every file: the devserver and the tests used to include Asio
# without it while the async layer had it, two definitions of the same inline templates in
# one program (clang's build picked the wrong one for the acceptor's operation).
target_compile_definitions(talvora_options INTERFACE BOOST_ASIO_NO_DEPRECATED)
# clang 14 over libstdc++ 12 has no std::source_location (see the header).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <source_location>
int main() { return static_cast<int>(std::source_location::current().line()); }" TALVORA_HAVE_SOURCE_LOCATION)
if(NOT TALVORA_HAVE_SOURCE_LOCATION)
  # C++ only: the generated protocol code of the window is C.
  target_compile_options(talvora_options INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/source_location_compat.hpp>")
endif()
target_compile_options(talvora_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<AND:$<BOOL:${TALVORA_WERROR}>,$<NOT:$<BOOL:${TALVORA_TSAN}>>>:-Werror>)
# The sanitizer and fuzz presets keep line tables only (-g1): their reports need files and
# lines, and full debug info cost up to a third of each compile and most of each link.
if(TALVORA_SANITIZE)
  target_compile_options(talvora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # clang 14 cannot instrument coroutine frames with -fsanitize=function.
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
  target_link_options(talvora_options INTERFACE -fsanitize=address,undefined)
endif()
if(TALVORA_TSAN)
  # Optimised (-O1) for speed under the sanitizer, but with the affinity checks of a Debug build.
  # Warnings are not errors here: the default and asan builds hold them, and the
  # instrumented code gives g++ 12's flow warnings false positives (maybe-uninitialized on
  # variants; mismatched-new-delete on Asio's coroutine frames, whose operator new pairs
  # with the free() inside its aligned delete, silenced as it fires in most files).
  target_compile_options(talvora_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-mismatched-new-delete)
  # ThreadSanitizer does not model standalone fences (g++ refuses them under it); Asio's
  # handler fences are redundant with the locks of its queues, which it does model.
  target_compile_definitions(talvora_options INTERFACE TALVORA_CHECK_AFFINITY BOOST_ASIO_DISABLE_FENCED_BLOCK)
  target_link_options(talvora_options INTERFACE -fsanitize=thread)
endif()
# The fuzz targets are built in a sanitizer tree (the asan preset's, so the libraries compile
# once for the tests and the fuzzers): the libraries they link carry libFuzzer's coverage
# (fuzz/CMakeLists.txt), which the tests' programs link too (the sanitizer runtime holds its
# no-op hooks).
if(TALVORA_FUZZ AND NOT (TALVORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  message(FATAL_ERROR "TALVORA_FUZZ needs clang and TALVORA_SANITIZE (the asan or fuzz preset)")
endif()

# Precompiled headers, for the sanitizer trees whose compiles are most of CI's time: a
# target of several sources precompiles the headers (its own, the root's or the system's)
# that at least a third of its sources include. The default tree keeps them off, so its build
# still finds a source that leaves out an include it needs.
# Not marked as system headers (CMake's default for clang): the warnings of our own headers
# are errors there as anywhere, reported when the precompiled header is built.
set(CMAKE_PCH_PROLOGUE "")
if(TALVORA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # No timestamps of the headers in the precompiled file: ccache can then cache the
  # compiles that use it (with the sloppiness scripts/test sets).
  target_compile_options(talvora_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()
function(_talvora_precompile target)
  if(NOT TALVORA_PCH)
    return()
  endif()
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # The sources that would use it, and the compiles they make: a unity build makes one of
  # each batch and one of each source kept apart.
  set(using "")
  set(apart 0)
  set(batched 0)
  foreach(src IN LISTS sources)
    get_source_file_property(skip "${src}" SKIP_PRECOMPILE_HEADERS)
    if(skip)
      continue()
    endif()
    list(APPEND using "${src}")
    get_source_file_property(alone "${src}" SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      math(EXPR apart "${apart} + 1")
    else()
      math(EXPR batched "${batched} + 1")
    endif()
  endforeach()
  set(sources ${using})
  list(LENGTH sources count)
  set(compiles ${count})
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
    if(NOT batch)
      set(batch 8)
    endif()
    math(EXPR compiles "${apart} + (${batched} + ${batch} - 1) / ${batch}")
  endif()
  # Parsing the headers once for the precompiled file pays from a few compiles on.
  if(compiles LESS 3)
    return()
  endif()
  set(all "")
  foreach(src IN LISTS sources)
    get_filename_component(path "${src}" ABSOLUTE)
    if(NOT EXISTS "${path}")
      continue()
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    file(STRINGS "${path}" lines REGEX "^#include [<\"]")
    set(mine "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include (<[^>]+>|\"[^\"]+/[^\"]+\\.h(pp)?\")")
        list(APPEND mine "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^#include \"([^\"/]+\\.hpp)\"" AND EXISTS "${dir}/${CMAKE_MATCH_1}")
        # A header beside the source: by its whole path.
        list(APPEND mine "${dir}/${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES mine)
    list(APPEND all ${mine})
  endforeach()
  set(common "")
  set(unique ${all})
  list(REMOVE_DUPLICATES unique)
  # A header some sources include is parsed once instead of in each; a third of them pays.
  math(EXPR least "(${count} + 2) / 3")
  if(least LESS 2)
    set(least 2)
  endif()
  foreach(h IN LISTS unique)
    set(n 0)
    foreach(x IN LISTS all)
      if(x STREQUAL h)
        math(EXPR n "${n} + 1")
      endif()
    endforeach()
    # Not Xlib's: its macros (None, Status, Bool) would break the headers after it.
    set(path "${h}")
    if(path MATCHES "^\"(.*)\"$")
      set(path "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
    endif()
    if(h MATCHES "^<(X11/|SDL_syswm)")
      continue()
    elseif(EXISTS "${path}")
      file(STRINGS "${path}" xlib REGEX "^#include <(X11/|SDL_syswm)")
      if(xlib)
        continue()
      endif()
    endif()
    if(n GREATER_EQUAL least)
      # C++ only (some targets have C sources); a closing angle bracket would end the
      # expression.
      string(REPLACE ">" "$<ANGLE-R>" h "${h}")
      list(APPEND common "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endif()
  endforeach()
  if(common)
    target_precompile_headers(${target} PRIVATE ${common})
  endif()
endfunction()

# At the end of the folder, once its sources kept apart or optimised are marked.
function(_talvora_precompile_later target)
  if(TALVORA_PCH)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _talvora_precompile [==[${target}]==] [==[${ARGN}]==])")
  endif()
endfunction()

# Unity builds (the sanitizer presets) compile a target's sources a batch at a time, each
# batch one translation unit. A source that includes Xlib, itself or through one of our
# headers, is compiled on its own: Xlib's macros (None, Status, Bool) and its Window would
# break the sources after it in the batch. So are the sources given, which keep helpers of the
# same names as another source of their target (talvora_compile_apart).
function(_talvora_unity_apart)
  foreach(src IN LISTS ARGN)
    get_filename_component(path "${src}" ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^#include [<\"]")
    set(apart OFF)
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include <(X11/|SDL_syswm)")
        set(apart ON)
      elseif(line MATCHES "^#include \"([^\"]+/[^\"]+\\.hpp)\"")
        # The match is read once the condition is evaluated, so in an if of its own.
        set(header "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
        if(EXISTS "${header}")
          file(STRINGS "${header}" xlib REGEX "^#include <(X11/|SDL_syswm)")
          if(xlib)
            set(apart ON)
          endif()
        endif()
      endif()
    endforeach()
    if(apart)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# talvora_compile_apart(<source>...)
# Sources of this folder's targets that a unity build compiles on their own.
function(talvora_compile_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# talvora_compile_optimised(<source>...)
# Sources of this folder's targets whose loops the tests run millions of times (decoders,
# scanners): optimised in every tree, so a Debug sanitizer tree runs them in seconds, not
# minutes. Compiled on their own, without the precompiled header (built without -O2).
function(talvora_compile_optimised)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O2
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Every module and the modules it declares, for the include check (tests/layers).
function(_talvora_record_module name)
  cmake_parse_arguments(R "" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(source_dirs "")
  foreach(source IN LISTS R_SOURCES)
    if(NOT IS_ABSOLUTE "${source}")
      get_filename_component(sub "${dir}/${source}" DIRECTORY)
      list(APPEND source_dirs "${sub}")
    endif()
  endforeach()
  set(headers "")
  foreach(header IN LISTS R_HEADERS)
    list(APPEND headers "${dir}/${header}")
  endforeach()
  if(NOT headers)
    list(APPEND source_dirs "${dir}")
  endif()
  list(REMOVE_DUPLICATES source_dirs)
  set(deps ${R_DEPS})
  set(private_deps ${R_PRIVATE_DEPS})
  list(FILTER deps INCLUDE REGEX "^talvora_")
  list(FILTER private_deps INCLUDE REGEX "^talvora_")
  string(REPLACE ";" "," source_dirs "${source_dirs}")
  string(REPLACE ";" "," headers "${headers}")
  string(REPLACE ";" "," deps "${deps}")
  string(REPLACE ";" "," private_deps "${private_deps}")
  set_property(GLOBAL APPEND PROPERTY TALVORA_MODULE_RECORDS
    "${name}|${dir}|${source_dirs}|${headers}|${deps}|${private_deps}")
endfunction()

# talvora_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per module folder; its headers are included as "<folder>/<file>.hpp"
# from the repository root.
function(talvora_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC talvora_options ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  _talvora_precompile_later(${name} ${M_SOURCES})
  _talvora_unity_apart(${M_SOURCES})
  _talvora_record_module(${name} SOURCES ${M_SOURCES} DEPS ${M_DEPS} PRIVATE_DEPS ${M_PRIVATE_DEPS})
endfunction()

# talvora_interface(<name> HEADERS ... [DEPS ...])
# Headers of a module folder that others may use without the rest of the module.
function(talvora_interface name)
  cmake_parse_arguments(M "" "" "HEADERS;DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE talvora_options ${M_DEPS})
  _talvora_record_module(${name} HEADERS ${M_HEADERS} DEPS ${M_DEPS})
endfunction()

# Writes the recorded modules for the include check; called once, after every module.
function(talvora_write_module_records file)
  get_property(records GLOBAL PROPERTY TALVORA_MODULE_RECORDS)
  string(REPLACE ";" "\n" text "${records}")
  file(WRITE ${file} "${text}\n")
endfunction()

# talvora_test(<name> SOURCES ... DEPS ... [RELEASE] [PROPERTIES ...])
# RELEASE: also built into talvora_release and labelled "release", for the program whose
# behaviour changes without the assertions (NDEBUG): CI runs it on the default preset too.
function(talvora_test name)
  cmake_parse_arguments(T "RELEASE" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE talvora_options ${T_DEPS} talvora_test_main GTest::gmock GTest::gtest)
  _talvora_precompile_later(${name} ${T_SOURCES})
  _talvora_unity_apart(${T_SOURCES})
  if(T_RELEASE)
    if("LABELS" IN_LIST T_PROPERTIES)
      message(FATAL_ERROR "${name}: RELEASE sets the tests' labels")
    endif()
    list(APPEND T_PROPERTIES LABELS release)
    set_property(GLOBAL APPEND PROPERTY TALVORA_RELEASE_TESTS ${name})
  endif()
  _talvora_test_suites(${name} ${T_PROPERTIES})
endfunction()

# The program's suites, listed when ctest runs (cmake/TalvoraTestSuites.cmake): one ctest test
# per suite, with the properties given.
function(_talvora_test_suites name)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT
"set(_exe [==[$<TARGET_FILE:${name}>]==])
set(_name [==[${name}]==])
set(_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(_props [==[${ARGN}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TalvoraTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# talvora_loads_on_demand(<name> <library file prefix> [PROGRAMS <target>...])
# Checks that the app programs (labelled "release") and the programs given (as <name>_in_tests)
# name no library of that prefix as needed at exec: they load it on demand.
function(talvora_loads_on_demand name prefix)
  cmake_parse_arguments(L "" "" "PROGRAMS" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-needed-libraries "${prefix}"
      $<TARGET_FILE:talvora-reader> $<TARGET_FILE:talvora-creator>)
  set_tests_properties(${name} PROPERTIES LABELS release)
  if(L_PROGRAMS)
    set(files "")
    foreach(program IN LISTS L_PROGRAMS)
      list(APPEND files $<TARGET_FILE:${program}>)
    endforeach()
    add_test(NAME ${name}_in_tests
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-needed-libraries "${prefix}" ${files})
  endif()
endfunction()

# talvora_release_target(<name>)
# Every library, program and benchmark of the tree but the test programs (and what only
# they build, under tests/ and fuzz/), with the test programs marked RELEASE: what a user
# builds and runs, which CI builds on the default preset. Called once, after every folder.
function(talvora_release_target name)
  set(found "")
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|fuzz)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  get_property(tests GLOBAL PROPERTY TALVORA_RELEASE_TESTS)
  add_custom_target(${name})
  add_dependencies(${name} ${found} ${tests})
endfunction()

# talvora_bench(<name> SOURCES ... DEPS ...)
function(talvora_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE talvora_options ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# talvora_fuzz(<name> SOURCES ... DEPS ...)
function(talvora_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE talvora_options ${F_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TALVORA_FUZZ_TARGETS ${name})
endfunction()

# Adds every listed sub folder that has a CMakeLists.txt (helpers add theirs independently).
function(talvora_add_existing_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# talvora_dependency(<Name::name> SHARED <targets> STATIC <archives>)
# An outside library as one imported target: the shared form for every target, the static
# archives (lib<archive>.a, in link order) for the programs marked by
# talvora_link_in_dependencies. Without the archives every target links the shared form.
function(talvora_dependency name)
  cmake_parse_arguments(D "" "" "SHARED;STATIC" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(archives "")
  foreach(archive IN LISTS D_STATIC)
    find_library(TALVORA_ARCHIVE_${archive} NAMES lib${archive}.a)
    if(NOT TALVORA_ARCHIVE_${archive})
      message(STATUS "${name}: no lib${archive}.a, the app programs link it shared")
      set_property(GLOBAL PROPERTY TALVORA_DEPENDENCY_LEFT_SHARED ON)
      target_link_libraries(${name} INTERFACE ${D_SHARED})
      return()
    endif()
    list(APPEND archives ${TALVORA_ARCHIVE_${archive}})
  endforeach()
  # Evaluated for the target being built: a module's compile, or the program's link.
  set(linked_in "$<BOOL:$<TARGET_PROPERTY:TALVORA_LINK_IN_DEPENDENCIES>>")
  foreach(item IN LISTS D_SHARED)
    target_link_libraries(${name} INTERFACE "$<$<NOT:${linked_in}>:${item}>")
  endforeach()
  foreach(item IN LISTS archives)
    target_link_libraries(${name} INTERFACE "$<${linked_in}:${item}>")
  endforeach()
endfunction()

# talvora_link_in_dependencies(<program>...)
# Every shared library a program needs at exec costs its start a mapping, relocation, a
# read-only remap and page faults, before main. The app programs link the archives of the
# outside libraries that nothing else they load needs (talvora_dependency) and with them
# the C++ runtime, which was only needed for those; sanitizer builds keep them shared (the
# sanitizer runtimes replace the C++ runtime's allocation and exception functions).
function(talvora_link_in_dependencies)
  if(TALVORA_SANITIZE OR TALVORA_TSAN OR TALVORA_FUZZ)
    return()
  endif()
  # A library left shared may bring the shared C++ runtime along: one runtime then.
  get_property(left_shared GLOBAL PROPERTY TALVORA_DEPENDENCY_LEFT_SHARED)
  foreach(program IN LISTS ARGN)
    set_target_properties(${program} PROPERTIES TALVORA_LINK_IN_DEPENDENCIES ON)
    if(NOT left_shared)
      target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endforeach()
endfunction()
