# Helpers that every module and test folder uses.
#
# zeph_module(NAME <name> [DELIVERABLE <var>] SOURCES ... [DEPS ...] [LIBS ...])
#   Builds static, position-independent library zeph_<name> from the module's
#   sources. DEPS name other modules (without the zeph_ prefix); cycles between
#   modules of one layer are allowed (static libraries). LIBS are outside
#   libraries (zlib, ...). The library joins the deliverable named by
#   DELIVERABLE (default ZEPH_CORE_MODULES, the zephcore shared library).
#
# zeph_test(NAME <name> [THREADED] [SERIAL] [LABEL <label>] SOURCES ... [DEPS ...] [LIBS ...])
#   A GoogleTest executable linked against the modules' static libraries, so
#   tests reach internal functions that the shared library does not export.
#   THREADED marks a program that exercises code running on several threads:
#   its tests carry the CTest label "threaded", and the target zeph_threaded_tests
#   builds all such programs (the ThreadSanitizer leg of the test script).
#   LABEL gives its tests that CTest label instead of "unit" or "threaded"
#   (for instance "peer" for the long end-to-end tests between processes,
#   which a run leaves out with -LE peer); THREADED still adds the program
#   to zeph_threaded_tests.
#   SERIAL runs its tests with no other test beside them (CTest RUN_SERIAL),
#   for load tests whose rates and memory a busy machine would change.

function(zeph_add_subdirectories root)
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
  list(SORT _lists)
  foreach(_l IN LISTS _lists)
    get_filename_component(_d ${_l} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endfunction()

function(zeph_module)
  cmake_parse_arguments(M "" "NAME;DELIVERABLE" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT M_DELIVERABLE)
    set(M_DELIVERABLE ZEPH_CORE_MODULES)
  endif()
  set(_t zeph_${M_NAME})
  add_library(${_t} STATIC ${M_SOURCES})
  target_include_directories(${_t} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${_t} PRIVATE ZEPH_BUILDING_LIBRARY)
  set_target_properties(${_t} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  foreach(_d IN LISTS M_DEPS)
    target_link_libraries(${_t} PUBLIC zeph_${_d})
  endforeach()
  target_link_libraries(${_t} PUBLIC ${M_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ${M_DELIVERABLE} ${_t})
  set_property(GLOBAL APPEND PROPERTY ${M_DELIVERABLE}_LIBS ${M_LIBS})
endfunction()

function(zeph_add_deliverable name prop)
  get_property(_mods GLOBAL PROPERTY ${prop})
  if(NOT _mods)
    return()
  endif()
  # One empty source keeps CMake happy; everything comes from the archives.
  set(_stub ${CMAKE_BINARY_DIR}/${name}_stub.c)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "/* generated: the library's code comes from its module archives */\n")
  endif()
  add_library(${name} SHARED ${_stub})
  # The deliverable is made of the modules' object files (not their archives,
  # so that every exported function is kept), plus their outside libraries.
  foreach(_m IN LISTS _mods)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${_m}>)
  endforeach()
  get_property(_libs GLOBAL PROPERTY ${prop}_LIBS)
  target_link_libraries(${name} PRIVATE ${_libs} Threads::Threads)
  # Calls between the library's own exported functions bind inside the
  # library at link time: direct calls, no PLT entry to go through.
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic-functions)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(ZEPH_LINKER_LLD)
    _zeph_link_in_startup_order(${name})
  endif()
endfunction()

# Links the shared library target by lld with the functions of
# cmake/startup.order first (see "Startup code together" in CMakeLists.txt);
# names the file lists that the library lacks are skipped.
function(_zeph_link_in_startup_order target)
  set(_order ${CMAKE_SOURCE_DIR}/cmake/startup.order)
  if(NOT ZEPH_LLD_RELR)
    get_target_property(_opts ${target} LINK_OPTIONS)
    if(_opts)
      list(REMOVE_ITEM _opts "LINKER:-z,pack-relative-relocs")
      set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${_opts})
    endif()
  endif()
  target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--symbol-ordering-file=${_order}
                      LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_order})
endfunction()

# In the test script's builds (Ci, and any build under a sanitizer) the
# test programs' own code compiles without optimisation: the libraries keep
# the build type's flags, so the suite still tests them as the optimiser
# leaves them, and the sanitizers still check every access, but the test
# code (the bulk of what these builds compile) builds a third to two thirds
# faster.
function(zeph_test_code_optimisation target)
  if(NOT ZEPH_SANITIZE STREQUAL "" OR CMAKE_BUILD_TYPE STREQUAL "Ci")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The compile settings every GoogleTest program shares (and so does the
# precompiled header they all use: a precompiled header is only taken by a
# compile with the settings it was made with).
function(_zeph_test_compile_settings target)
  # Under the unity option the test files of a program compile a batch to
  # a unit, as the module libraries' files do: file-local names stay
  # distinct across the files of one test program.
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # g++ 12 at -O3 reports false -Wrestrict (std::string concatenation),
  # -Wmaybe-uninitialized, -Warray-bounds and -Wstringop-* (byte-vector
  # fixtures) in tests.
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-maybe-uninitialized -Wno-array-bounds
                               -Wno-stringop-overread -Wno-stringop-overflow>)
  zeph_test_code_optimisation(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
endfunction()

# The precompiled header of the GoogleTest programs: GoogleTest and the
# standard headers most test files include, parsed once for all of them
# (each test program reuses it). Called once, before the first test program.
function(zeph_add_test_precompiled_header)
  set(_src ${CMAKE_BINARY_DIR}/zeph_test_pch.cpp)
  # A program, not an object library, so that it compiles as position-
  # independent executable code as the test programs do (a precompiled
  # header made for a library's -fPIC is refused under -fPIE).
  _zeph_write_if_changed(${_src}
    "/* generated: builds the test programs' precompiled header */\nint main() { return 0; }\n")
  add_executable(zeph_test_pch ${_src})
  _zeph_test_compile_settings(zeph_test_pch)
  target_precompile_headers(zeph_test_pch PRIVATE
    <gtest/gtest.h> <string.h> <algorithm> <atomic> <chrono> <cstring> <functional>
    <map> <memory> <mutex> <set> <string> <thread> <vector>)
endfunction()

function(zeph_test)
  # TIMEOUT: seconds ctest gives each test of the program (default 300);
  # a program whose own deadlines run longer names one above them.
  cmake_parse_arguments(T "THREADED;SERIAL" "NAME;LABEL;TIMEOUT" "SOURCES;DEPS;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  _zeph_test_compile_settings(${T_NAME})
  target_precompile_headers(${T_NAME} REUSE_FROM zeph_test_pch)
  foreach(_d IN LISTS T_DEPS)
    target_link_libraries(${T_NAME} PRIVATE zeph_${_d})
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  set(_labels unit)
  if(T_THREADED)
    set(_labels threaded)
    set_property(GLOBAL APPEND PROPERTY ZEPH_THREADED_TESTS ${T_NAME})
  endif()
  if(T_LABEL)
    set(_labels ${T_LABEL})
  endif()
  # Names from the name generators (never the printed parameter bytes), so
  # that they stay the same from one build to the next.
  set(_serial FALSE)
  if(T_SERIAL)
    set(_serial TRUE)
  endif()
  set(_timeout 300)
  if(T_TIMEOUT)
    set(_timeout ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES
                       PROPERTIES TIMEOUT ${_timeout} LABELS ${_labels} RUN_SERIAL ${_serial})
endfunction()

# Compiles every public header on its own, as C++ and as strict C11 with the
# POSIX 2008 declarations, so that headers stay self-contained and usable from
# C. Internal headers (*_impl.h) are left out; a header that is C++ by nature
# (a template body included by .cpp files) says so with an #error line naming
# "C++ only" under #ifndef __cplusplus, and is left out of the C pass.
function(_zeph_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} _old)
  else()
    set(_old "")
  endif()
  if(NOT _old STREQUAL content)
    file(WRITE ${path} "${content}")
  endif()
endfunction()

function(zeph_add_header_check)
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
  set(_cxx_srcs)
  set(_c_srcs)
  foreach(_h IN LISTS _headers)
    if(_h MATCHES "_impl\\.h$")
      continue()
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_h})
    string(MAKE_C_IDENTIFIER ${_rel} _id)
    set(_content "#include \"${_rel}\"\n")
    _zeph_write_if_changed(${CMAKE_BINARY_DIR}/header_check/${_id}.cpp "${_content}")
    list(APPEND _cxx_srcs ${CMAKE_BINARY_DIR}/header_check/${_id}.cpp)
    file(STRINGS ${_h} _cxx_only REGEX "#error.*C\\+\\+ only")
    if(NOT _cxx_only)
      _zeph_write_if_changed(${CMAKE_BINARY_DIR}/header_check/${_id}.c "${_content}")
      list(APPEND _c_srcs ${CMAKE_BINARY_DIR}/header_check/${_id}.c)
    endif()
  endforeach()
  add_library(zeph_header_check OBJECT ${_cxx_srcs})
  target_include_directories(zeph_header_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(zeph_header_check PROPERTIES UNITY_BUILD OFF)
  add_library(zeph_header_check_c OBJECT ${_c_srcs})
  target_include_directories(zeph_header_check_c PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(zeph_header_check_c PRIVATE _POSIX_C_SOURCE=200809L)
  set_target_properties(zeph_header_check_c PROPERTIES UNITY_BUILD OFF C_STANDARD 11
                        C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
endfunction()
