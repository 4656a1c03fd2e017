# The interoperability step of a list of generated types with the Cyclone
# DDS peer (a peer for tests only; skipped without cyclonedds-dev):
#
# zeph_cyclone_peer_types(NAME <name> HEADER <header under src/> LIST <X-macro list>
#                         DEPS <modules>)
#   Builds <name>_idl_printer, a program that prints IDL from the TypeCodes
#   of the types of LIST (X(SHAPE, type), SHAPE one of STRUCT, UNION, ALIAS,
#   ENUM) with the TypeCode printer (support/PeerIdlPrinter.h), and runs it
#   at build time; hands the IDL to the peer's idlc; and builds the static
#   library <name>_peer of the peer's generated types, the table
#   zeph_peer_types of every structure's descriptor, and the peer's codec
#   (support/CyclonePeerCodec.h). No IDL is kept in the sources. Sets
#   <name>_PEER_FOUND in the caller's scope.
#   RENAME_MODULE <from> <to>: the peer's IDL names the top-level module
#   <from> as <to> (and its C names <to>_...), for a list that holds two
#   modules whose names differ only in case (dds and DDS), which IDL
#   identifiers do not tell apart. The wire form does not carry module names.
#   SUBSCRIBER <program>: also builds <program>, the peer's subscriber of
#   these types (support/CycloneSubscriber.c says how to run it).
#   PROGRAMS <program> <source> [<program> <source> ...]: peer programs of
#   the caller's, each built from its source over the peer's types, the
#   table and ZephPeer::RawBody (support/CycloneRawBody.idl).
#   Peer programs are programs of the outside implementation, built without
#   our sanitizers; a test finds one with $<TARGET_FILE:<program>>.
include_guard(GLOBAL)

function(zeph_cyclone_peer_types)
  cmake_parse_arguments(P "" "NAME;HEADER;LIST;SUBSCRIBER" "DEPS;RENAME_MODULE;PROGRAMS" ${ARGN})
  # Found in every calling folder: the package's results (and its imported
  # targets) belong to the folder that looked for it, and the guard above
  # reads this file once for all of them.
  find_package(CycloneDDS QUIET)
  if(NOT CycloneDDS_FOUND)
    set(${P_NAME}_PEER_FOUND FALSE PARENT_SCOPE)
    return()
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(_main ${_dir}/${P_NAME}_idl_printer.cpp)
  file(CONFIGURE OUTPUT ${_main} CONTENT
"/* generated: prints the peer's IDL and descriptor table of ${P_LIST} */
#include \"${P_HEADER}\"
#include \"support/PeerIdlPrinter.h\"

#define ZEPH_PEER_TYPE_ENTRY(SHAPE, T) {zephtest::PeerShape::SHAPE, #T, &T##_get_typecode},
static const zephtest::PeerTypeEntry types[] = {${P_LIST}(ZEPH_PEER_TYPE_ENTRY)};

int main(int argc, char **argv)
{
    if (argc != 4) return 2;
    return zephtest::printPeerFiles(types, sizeof(types) / sizeof(types[0]), argv[1], argv[2], argv[3]);
}
")
  add_executable(${P_NAME}_idl_printer ${_main} ${ZEPH_TEST_SUPPORT_DIR}/PeerIdlPrinter.cpp)
  target_include_directories(${P_NAME}_idl_printer PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  foreach(_d IN LISTS P_DEPS cdr_print)
    target_link_libraries(${P_NAME}_idl_printer PRIVATE zeph_${_d})
  endforeach()
  set(_idl ${_dir}/${P_NAME}.idl)
  set(_table ${_dir}/${P_NAME}_table.c)
  set(_rename)
  if(P_RENAME_MODULE)
    list(GET P_RENAME_MODULE 0 _from)
    list(GET P_RENAME_MODULE 1 _to)
    set(_rename COMMAND sed -i -e "s/\\<module ${_from}\\>/module ${_to}/" -e "s/\\<${_from}::/${_to}::/g" ${_idl}
                COMMAND sed -i -e "s/&${_from}_/\\&${_to}_/" ${_table})
  endif()
  add_custom_command(OUTPUT ${_idl} ${_table}
                     COMMAND $<TARGET_FILE:${P_NAME}_idl_printer> ${_idl} ${_table} ${P_NAME}.h
                     ${_rename}
                     DEPENDS ${P_NAME}_idl_printer
                     COMMENT "Printing the IDL of ${P_LIST} from its TypeCodes" VERBATIM)
  idlc_generate(TARGET ${P_NAME}_peer_generated FILES ${_idl} NO_TYPE_INFO)
  add_library(${P_NAME}_peer STATIC ${_table} ${ZEPH_TEST_SUPPORT_DIR}/CyclonePeerCodec.c)
  target_include_directories(${P_NAME}_peer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${P_NAME}_peer PRIVATE ${P_NAME}_peer_generated)
  target_link_libraries(${P_NAME}_peer PUBLIC CycloneDDS::ddsc)
  if(P_SUBSCRIBER)
    list(APPEND P_PROGRAMS ${P_SUBSCRIBER} ${ZEPH_TEST_SUPPORT_DIR}/CycloneSubscriber.c)
  endif()
  if(P_PROGRAMS)
    idlc_generate(TARGET ${P_NAME}_raw_body FILES ${ZEPH_TEST_SUPPORT_DIR}/CycloneRawBody.idl NO_TYPE_INFO)
  endif()
  while(P_PROGRAMS)
    list(POP_FRONT P_PROGRAMS _program _source)
    add_executable(${_program} ${_source} ${_table})
    target_include_directories(${_program} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${_program} PRIVATE ${P_NAME}_peer_generated ${P_NAME}_raw_body CycloneDDS::ddsc)
    # libddsc is not instrumented: a sanitizer of ours would report inside it.
    set_property(TARGET ${_program} PROPERTY COMPILE_OPTIONS -Wall -Wextra)
    set_property(TARGET ${_program} PROPERTY LINK_OPTIONS "")
  endwhile()
  set(${P_NAME}_PEER_FOUND TRUE PARENT_SCOPE)
endfunction()
