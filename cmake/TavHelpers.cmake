# Build helpers shared by every folder. Folders add their sources by globbing, so a new file or a
# new sub-folder with its own CMakeLists.txt needs no edit elsewhere.

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(tav_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()

# The sources of the current folder into OUT. Sub-folders that have a CMakeLists.txt of their own
# are left to it; the others are globbed with this folder.
#   tav_folder_sources(out [EXCLUDE file-name ...])
function(tav_folder_sources out)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  file(GLOB_RECURSE _lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_list IN LISTS _lists)
    get_filename_component(_dir ${_list} DIRECTORY)
    list(FILTER _all EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
  endforeach()
  foreach(_ex IN LISTS S_EXCLUDE)
    list(REMOVE_ITEM _all ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# Adds the sources of the current folder to TARGET.
#   tav_target_sources(target [EXCLUDE file-name ...])
function(tav_target_sources target)
  tav_folder_sources(_all ${ARGN})
  if(_all)
    target_sources(${target} PRIVATE ${_all})
  endif()
endfunction()

# Libraries, tests and benchmarks compile their C++ sources in batches of TAV_UNITY_BATCH files, one
# translation unit a batch: most of a file's compile time is parsing the same schema, library and
# GoogleTest headers, which a batch parses once (a test folder of 14 files took a fifth of the CPU;
# sixteen to a batch build a fresh clone on two cores in 16.7 min where eight took 18.1).
# A batch includes its files by their path in the checkout, so ccache, keyed relative to the checkout,
# serves a clone in another folder. Names at file scope (also in anonymous namespaces) must therefore
# differ between the files of one folder. 0 or 1 compiles each file alone.
set(TAV_UNITY_BATCH 16 CACHE STRING "source files per compiled batch (0 or 1: each file alone)")

#   tav_write_batches(out stem extension name ...)
# Writes the batch files STEM_<n>.EXTENSION, each including TAV_UNITY_BATCH of the names in turn, into OUT.
function(tav_write_batches out stem extension)
  set(_texts)
  foreach(_name IN LISTS ARGN)
    list(APPEND _texts "#include \"${_name}\"\n")
  endforeach()
  tav_write_batch_texts(_batches ${stem} ${extension} ${_texts})
  set(${out} ${_batches} PARENT_SCOPE)
endfunction()

#   tav_write_batch_texts(out stem extension text ...)
# As tav_write_batches, with each file's lines given whole (no semicolons in them).
function(tav_write_batch_texts out stem extension)
  set(_batches)
  set(_content "")
  set(_in_batch 0)
  list(LENGTH ARGN _left)
  foreach(_text IN LISTS ARGN)
    string(APPEND _content "${_text}")
    math(EXPR _in_batch "${_in_batch} + 1")
    math(EXPR _left "${_left} - 1")
    if(_in_batch EQUAL TAV_UNITY_BATCH OR _left EQUAL 0)
      list(LENGTH _batches _index)
      set(_file ${stem}_${_index}.${extension})
      # Rewritten only when its list changes, so a reconfigure rebuilds nothing.
      set(_old "")
      if(EXISTS ${_file})
        file(READ ${_file} _old)
      endif()
      if(NOT _old STREQUAL _content)
        file(WRITE ${_file} "${_content}")
      endif()
      list(APPEND _batches ${_file})
      set(_content "")
      set(_in_batch 0)
    endif()
  endforeach()
  set(${out} ${_batches} PARENT_SCOPE)
endfunction()

#   tav_unity_sources(target out source ...)
# OUT: the batch files in place of the C++ sources of the checkout, then everything else as given.
function(tav_unity_sources target out)
  set(_units)
  set(_rest)
  foreach(_src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH _src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE _abs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${_abs}" NORMALIZE _in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${_abs}" NORMALIZE _in_build)
    if(_abs MATCHES "\\.(cpp|cc)$" AND _in_tree AND NOT _in_build)
      list(APPEND _units ${_abs})
    else()
      list(APPEND _rest ${_src})
    endif()
  endforeach()
  list(LENGTH _units _count)
  if(TAV_UNITY_BATCH LESS 2 OR _count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  list(SORT _units)
  set(_names)
  foreach(_src IN LISTS _units)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
    list(APPEND _names ${_rel})
  endforeach()
  tav_write_batches(_batches ${CMAKE_CURRENT_BINARY_DIR}/unity/${target} cpp ${_names})
  set(${out} ${_batches} ${_rest} PARENT_SCOPE)
endfunction()

# Settings a target compiled in batches needs: its batch files name sources from the checkout's root,
# and GCC takes every included source for a header, whose types in anonymous namespaces it would warn
# about as soon as a test derives from one.
function(tav_unity_target target)
  if(TAV_UNITY_BATCH GREATER 1)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Puts every object of the static libraries LIBS into TARGET and links their dependencies.
function(tav_wrap_objects target)
  foreach(_lib IN LISTS ARGN)
    get_target_property(_type ${_lib} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_lib}>)
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# A GoogleTest executable from the current folder's sources (or SOURCES), discovered by ctest.
#   tav_test(NAME name [SOURCES ...] [LIBS ...] [TIMEOUT seconds] [SLOW gtest-filter SLOW_TIMEOUT seconds]
#            [LOADED])
# TIMEOUT bounds each test of the executable, so a test whose fault shows as a hang fails in seconds
# rather than at ctest's global limit; SLOW names the few tests (a gtest filter, ':' between
# patterns) that need SLOW_TIMEOUT instead. Sanitizer builds run slower and get four times as long.
# A fresh build has no record of how long its tests took, so ctest would start them in the order they
# were declared and a long one could begin near the end of the run: the slow tests' COST (their time-out,
# as a Python host's) makes ctest start them first, until it has timed a run of its own.
# LOADED labels the tests "loaded": the engine's threads race in them, and scripts/loaded-tests runs
# them on two busy cores.
function(tav_test)
  cmake_parse_arguments(T "LOADED" "NAME;TIMEOUT;SLOW;SLOW_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB_RECURSE T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  tav_unity_sources(${T_NAME} _compiled ${T_SOURCES})
  add_executable(${T_NAME} ${_compiled})
  tav_unity_target(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tav_test_support GTest::gmock GTest::gtest GTest::gtest_main)
  # A test may include what it links, like a layer: the include check reads the same table.
  list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set_target_properties(${T_NAME} PROPERTIES TAV_LAYER_FILES "${T_SOURCES}" TAV_LAYER_USES "${T_LIBS};tav_test_support")
  set_property(GLOBAL APPEND PROPERTY TAV_LAYERS ${T_NAME})
  # One value per property: gtest_discover_tests splits a list value into separate arguments, which
  # ctest then reads as property names (a second ENVIRONMENT entry never reached the tests).
  set(_sanitizer_env)
  if(TAV_SANITIZE STREQUAL "address")
    # GCC 12's runtime takes some blocks of dynamic TLS (Mesa's driver has them) for an old glibc's
    # and the leak check's tracer then reads past them and dies ("Tracer caught signal 11") at exit.
    set(_sanitizer_env ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")
  elseif(TAV_SANITIZE STREQUAL "thread")
    set(_sanitizer_env ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:${TAV_TSAN_OPTIONS}")
  endif()
  set(_scale 1)
  if(TAV_SANITIZE)
    set(_scale 4)
  endif()
  set(_timeout)
  if(T_TIMEOUT)
    math(EXPR _seconds "${T_TIMEOUT} * ${_scale}")
    set(_timeout TIMEOUT ${_seconds})
  endif()
  set(_labels)
  if(T_LOADED)
    set(_labels LABELS loaded)
  endif()
  set(_filter)
  if(T_SLOW)
    math(EXPR _seconds "${T_SLOW_TIMEOUT} * ${_scale}")
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SLOW}"
                         PROPERTIES ENVIRONMENT "TAV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${_sanitizer_env}
                                    TIMEOUT ${_seconds} COST ${T_SLOW_TIMEOUT} ${_labels})
    set(_filter TEST_FILTER "-${T_SLOW}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${_filter}
                       PROPERTIES ENVIRONMENT "TAV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${_sanitizer_env} ${_timeout}
                                  ${_labels})
endfunction()

# A Google Benchmark executable, out of the default build (a twelfth of the whole): `make bench` builds
# and runs it, `make test` builds it so that a change that breaks it fails there.
#   tav_benchmark(NAME name [SOURCES ...] [LIBS ...])
function(tav_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT B_SOURCES)
    file(GLOB_RECURSE B_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  tav_unity_sources(${B_NAME} _compiled ${B_SOURCES})
  add_executable(${B_NAME} EXCLUDE_FROM_ALL ${_compiled})
  tav_unity_target(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(tav_benchmarks ${B_NAME})
endfunction()

# The shared wrapper of static internal libraries: IMPL is a part declared with tav_part (its layers
# are taken once the tree is read, TavLayers.cmake) or a list of static libraries. Every object of
# every library goes in (the archives, which also link each other, then have nothing left to give),
# and the version script keeps everything but the entry points out of the dynamic symbol table
# (libstdc++'s template instantiations would otherwise leak with default visibility).
function(tav_shared_wrapper target impl map)
  add_library(${target} SHARED ${ARGN})
  get_property(_parts GLOBAL PROPERTY TAV_PARTS)
  if(impl IN_LIST _parts)
    set_target_properties(${target} PROPERTIES TAV_WRAPS ${impl} TAV_LAYER_USES ${impl})
    set_property(GLOBAL APPEND PROPERTY TAV_WRAPPERS ${target})
  else()
    tav_wrap_objects(${target} ${impl})
    set_target_properties(${target} PROPERTIES TAV_LAYER_USES "${impl}")
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map}
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
                        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

include(TavLayers)

# Every Python host's tests are named here. They carry the label "loaded" (scripts/loaded-tests runs them on
# two busy cores). In a sanitizer build they run under /usr/bin/python3 with its runtime: python3 is not built
# with the sanitizer, so its runtime has to be loaded before anything else, and the interpreter's own
# allocations are not ours to report as leaks. Call it after the tests' TIMEOUT is set. ASAN_OPTIONS adds
# options of the address sanitizer's for these tests alone (a test that bounds the process's memory limits
# the quarantine of freed blocks, which is the sanitizer's and would otherwise count as the process's growth).
function(tav_python_sanitizer_environment)
  cmake_parse_arguments(PARSE_ARGV 0 _py "" "ASAN_OPTIONS" "")
  set(_tests ${_py_UNPARSED_ARGUMENTS})
  set_property(TEST ${_tests} APPEND PROPERTY LABELS loaded)
  if(NOT TAV_SANITIZE)
    return()
  endif()
  set(_asan_options detect_leaks=0)
  if(_py_ASAN_OPTIONS)
    string(APPEND _asan_options ":${_py_ASAN_OPTIONS}")
  endif()
  set(_runtime asan)
  if(TAV_SANITIZE STREQUAL "thread")
    set(_runtime tsan)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${_runtime}.so
                  OUTPUT_VARIABLE _runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set_tests_properties(${_tests} PROPERTIES ENVIRONMENT
                       "LD_PRELOAD=${_runtime_path};ASAN_OPTIONS=${_asan_options};TSAN_OPTIONS=${TAV_TSAN_OPTIONS}")
  # Four times as long, as tav_test gives its tests: everything the script starts carries the runtime.
  foreach(_test IN LISTS _tests)
    get_test_property(${_test} TIMEOUT _seconds)
    if(_seconds)
      math(EXPR _seconds "${_seconds} * 4")
      set_tests_properties(${_test} PROPERTIES TIMEOUT ${_seconds})
    endif()
  endforeach()
endfunction()

# A test run by one of our Python scripts (a host speaking the wire format, or a checker) with its
# arguments: killed after TIMEOUT seconds, run alone when SERIAL, and carrying the sanitizer's runtime
# in a sanitizer build.
function(tav_python_test name)
  cmake_parse_arguments(PARSE_ARGV 1 _py "SERIAL" "TIMEOUT;SCRIPT" "ARGS")
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${_py_SCRIPT} ${_py_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${_py_TIMEOUT} COST ${_py_TIMEOUT})
  if(_py_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  tav_python_sanitizer_environment(${name})
endfunction()
