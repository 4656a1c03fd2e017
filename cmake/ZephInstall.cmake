# What `cmake --install` puts under the prefix: the deliverable shared
# libraries (versioned, with their soname links), their public headers, the
# CMake package zeph (find_package(zeph CONFIG): one imported target
# zeph::<library> per library) and one pkg-config file per library.
#
# zeph_install_library(NAME <library> INCLUDE <folder> [MODULES <deliverable>]
#                      [HEADERS <files>...] [DEPENDS <libraries>...])
#   Installs the deliverable <library>, also known as zeph::<library> in
#   the build. Its users compile against include/<folder>. MODULES names
#   the deliverable's module list (ZEPH_CORE_MODULES, ...): every public
#   header (not *_impl.h) of each top folder of src/ its modules live in is
#   installed there, under the folder's name. HEADERS are files under src/
#   installed one by one, under their paths there. DEPENDS are the targets
#   the library's own headers need (this project's libraries, which also
#   become pkg-config requirements, or imported ones such as
#   Threads::Threads): their include folders and link line come with it.
#   Adding a library to the package is one call after its
#   zeph_add_deliverable(), e.g. for a library over the core:
#     zeph_install_library(NAME orxmonitoring2 INCLUDE zeph/core
#                          MODULES ZEPH_MONITORING_MODULES DEPENDS zephcore)
#
# zeph_install_package()
#   Writes the package's configuration and version files; called once,
#   after the last zeph_install_library().

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEPH_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeph)

function(_zeph_module_top_folders out prop)
  get_property(_mods GLOBAL PROPERTY ${prop})
  set(_tops)
  foreach(_m IN LISTS _mods)
    get_target_property(_dir ${_m} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_dir})
    string(REGEX REPLACE "/.*" "" _top ${_rel})
    list(APPEND _tops ${_top})
  endforeach()
  list(REMOVE_DUPLICATES _tops)
  set(${out} ${_tops} PARENT_SCOPE)
endfunction()

function(_zeph_install_headers destination)
  cmake_parse_arguments(H "" "" "FOLDERS;FILES" ${ARGN})
  foreach(_top IN LISTS H_FOLDERS)
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_top}/*.h)
    list(FILTER _headers EXCLUDE REGEX "_impl\\.h$")
    list(APPEND H_FILES ${_headers})
  endforeach()
  foreach(_h IN LISTS H_FILES)
    if(NOT IS_ABSOLUTE ${_h})
      set(_h ${CMAKE_SOURCE_DIR}/src/${_h})
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_h})
    get_filename_component(_sub ${_rel} DIRECTORY)
    install(FILES ${_h} DESTINATION ${destination}/${_sub} COMPONENT development)
  endforeach()
endfunction()

function(zeph_install_library)
  cmake_parse_arguments(L "" "NAME;INCLUDE;MODULES" "HEADERS;DEPENDS" ${ARGN})
  if(NOT TARGET ${L_NAME})
    return()
  endif()
  # The package's name for it, for code built with the project (examples/)
  # as for code built against the installed package.
  add_library(zeph::${L_NAME} ALIAS ${L_NAME})
  set(_include ${CMAKE_INSTALL_INCLUDEDIR}/${L_INCLUDE})
  target_include_directories(${L_NAME} INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/src>
                                                 $<INSTALL_INTERFACE:${_include}>)
  foreach(_d IN LISTS L_DEPENDS)
    target_link_libraries(${L_NAME} PUBLIC ${_d})
  endforeach()
  # An installed library finds the project's other libraries beside it.
  set_target_properties(${L_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN" EXPORT_NAME ${L_NAME})
  install(TARGETS ${L_NAME} EXPORT zephTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  set(_folders)
  if(L_MODULES)
    _zeph_module_top_folders(_folders ${L_MODULES})
  endif()
  _zeph_install_headers(${_include} FOLDERS ${_folders} FILES ${L_HEADERS})

  # pkg-config: the same include folder and library; the project's
  # libraries the headers need come as required packages. The libraries
  # are shared ones alone, so the ones a library links privately are not
  # named (their include folders would join the compile line).
  set(ZEPH_PC_NAME ${L_NAME})
  set(ZEPH_PC_INCLUDE ${L_INCLUDE})
  set(ZEPH_PC_REQUIRES ${L_DEPENDS})
  list(FILTER ZEPH_PC_REQUIRES EXCLUDE REGEX "::")
  string(REPLACE ";" ", " ZEPH_PC_REQUIRES "${ZEPH_PC_REQUIRES}")
  # The prefix is found from the file's own folder, so that the files hold
  # wherever the package is installed (cmake --install --prefix).
  file(RELATIVE_PATH ZEPH_PC_PREFIX /_/${CMAKE_INSTALL_LIBDIR}/pkgconfig /_)
  string(REGEX REPLACE "/$" "" ZEPH_PC_PREFIX ${ZEPH_PC_PREFIX})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zeph.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${L_NAME}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${L_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endfunction()

function(zeph_install_package)
  install(EXPORT zephTargets NAMESPACE zeph:: DESTINATION ${ZEPH_INSTALL_CMAKEDIR} COMPONENT development)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zephConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/cmake/zephConfig.cmake INSTALL_DESTINATION ${ZEPH_INSTALL_CMAKEDIR})
  # 0.x: a minor version may change the interface.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/zephConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/zephConfig.cmake ${CMAKE_BINARY_DIR}/cmake/zephConfigVersion.cmake
          DESTINATION ${ZEPH_INSTALL_CMAKEDIR} COMPONENT development)
endfunction()
