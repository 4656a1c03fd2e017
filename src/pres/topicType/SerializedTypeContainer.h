/* The serialized TypeObject v2 container: a type together with the
 * TypeObjects of the types it depends on, as one sequence of
 * TypeIdentifier/TypeObject pairs (DDS_XTypes_TypeIdentifierTypeObjectPairSeq,
 * the pair_seq of DDS::XTypes::TypeIdentifierTypeObjectPairSeqContainer), and
 * that sequence as one self-contained byte buffer.
 *
 * Pair 0 is the top-level type; pairs 1 to N its dependencies, each once.
 * From a table record they are the dependencies whose TypeObject the
 * "typeObjectV2" table knows, sorted by equivalence hash then kind; from a
 * TypeObject v2 holder, the elements of the holder's library of the same
 * representation as its top level, in their own order.
 *
 * Byte format: the XCDR2 little-endian encoding of the container, with no
 * encapsulation header and alignment counted from byte 0: the u32 DHEADER
 * of pair_seq, the u32 number of pairs, then the pairs. The buffer is
 * exactly that long and is one aligned heap buffer that the caller frees
 * with ORXOsapiHeap_freeBufferAligned.
 *
 * A container read back from bytes is outside input: the deserialization
 * checks every length against the buffer, and
 * PRESTypeObjectV2_verifyContainer recomputes each pair's equivalence hash
 * (the first 14 bytes of the MD5 of the TypeObject's XCDR2 encoding) and
 * refuses a pair whose identifier does not match its TypeObject.
 *
 * The TypeObject v2 program sets (ORXXCdrTypeObjectV2_createTypeObjectV2Programs)
 * must exist. No shared state: calls may run at the same time.
 */
#ifndef pres_topicType_SerializedTypeContainer_h
#define pres_topicType_SerializedTypeContainer_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/table/WeakReference.h"
#include "xcdr/typeObject/TypeObject.h"

struct ORXXCdrTypeObjectV2;
struct VRAKWorker;

ORX_EXTERN_C_BEGIN

/* Fills container (initialized by the caller; its content is replaced)
 * with the type of the record and its known dependencies. 0 (logged) when
 * the record is gone or has no TypeObject, with container left empty. */
ORXDllExport int32_t PRESParticipant_getTypeObjectV2Container(struct PRESTypeObjectV2Table *table,
                                                              const struct VRAKWeakReference *typeObjectWR,
                                                              DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The bytes of container in a new buffer; on failure *buffer is null and
 * *length 0. */
ORXDllExport int32_t PRESTypeObjectV2_serializeContainer(const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                         uint8_t **buffer, uint32_t *length) ORX_NOEXCEPT;
/* The same for the record of typeObjectWR. */
ORXDllExport int32_t PRESTypeObjectV2_serializeFromWeakReference(struct PRESTypeObjectV2Table *table,
                                                                 const struct VRAKWeakReference *typeObjectWR,
                                                                 uint8_t **buffer, uint32_t *length,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a holder: its COMPLETE representation with the complete
 * library when it has a COMPLETE TypeObject, else its MINIMAL one. */
ORXDllExport int32_t PRESTypeObjectV2_serializeFromTypeObjectV2(const struct ORXXCdrTypeObjectV2 *holder,
                                                                uint8_t **buffer, uint32_t *length) ORX_NOEXCEPT;
/* Reads length bytes into container (initialized by the caller; one in
 * use is read into again, what its pairs held released or reused). 0
 * (logged) for bytes that are not a whole container; container is then
 * left empty, and an owned buffer is freed with what the pairs read
 * before the fault held (maximum 0). */
ORXDllExport int32_t PRESTypeObjectV2_deserializeContainer(DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                           uint32_t length, const uint8_t *buffer) ORX_NOEXCEPT;
/* 1 when every pair's identifier is EK_MINIMAL or EK_COMPLETE with the
 * hash its TypeObject really has (and of the TypeObject's own kind); else
 * 0 and *badIndex (optional) the first bad pair. */
ORXDllExport int32_t PRESTypeObjectV2_verifyContainer(const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                      int32_t *badIndex) ORX_NOEXCEPT;
/* The 14 hash bytes of the record's key. */
ORXDllExport int32_t PRESParticipant_getTypeObjectV2EquivalenceHashFromWR(struct PRESTypeObjectV2Table *table,
                                                                          uint8_t *equivalenceHash,
                                                                          const struct VRAKWeakReference *typeObjectWR,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_SerializedTypeContainer_h */
