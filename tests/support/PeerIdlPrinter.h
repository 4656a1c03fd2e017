/* The build-time printer of the interoperability step with the Cyclone DDS
 * peer (CyclonePeerTypes.cmake): from the TypeCodes of a list of generated
 * types, IDL for the peer's idlc and a C table that names each structure's
 * descriptor.
 *
 * The IDL is the TypeCode printer's (cdr/print/TypeCodePrint.h), one type
 * after the other in list order, changed only where the peer's idlc reads
 * IDL otherwise than the printer writes it: appendable structures and
 * unions are marked @appendable (the printer leaves the default
 * unmarked, the peer's default is final), a pointer alias is a plain alias
 * (the pointer is how our records hold it; the wire carries the record),
 * and a member that is never serialized (member setting 0) is left out,
 * since it is not part of the wire form the peer is to read and write.
 */
#ifndef tests_support_PeerIdlPrinter_h
#define tests_support_PeerIdlPrinter_h

#include <stddef.h>

struct ORXCdrTypeCode;

namespace zephtest {

enum class PeerShape { STRUCT, UNION, ALIAS, ENUM };

struct PeerTypeEntry {
    PeerShape shape;
    /* The C name: the peer's descriptor is <cName>_desc. */
    const char *cName;
    ORXCdrTypeCode *(*getTypeCode)();
};

/* Writes idlPath and tablePath (the table includes idlHeader, the peer's
 * generated header); 0 on success, 1 with a message on stderr otherwise. */
int printPeerFiles(const PeerTypeEntry *types, size_t count, const char *idlPath, const char *tablePath,
                   const char *idlHeader);

} // namespace zephtest

#endif /* tests_support_PeerIdlPrinter_h */
