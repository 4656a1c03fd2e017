/* Filling the endpoint descriptions of the compatibility checks
 * (PRESPsCompatibilityEndpoint, PsCompatibility.h) from the service's rows.
 *
 * Local side: a "pres psWriter" or "pres psReader" row (its RO identity and
 * its RW area with the settings taken from the endpoint property) and the
 * presentation of its group. Remote side: a "pres psRemoteWriter" or
 * "pres psRemoteReader" row, through the common parts both rows start with.
 *
 * Names: the topic and type names are the texts of the participant's
 * string table that the rows reference; the description points into the
 * table, so it is valid only while the rows (which hold a use of each name)
 * exist, i.e. while the caller holds them under its cursors.
 *
 * Data representation: each side's is its row's (a remote endpoint's as
 * announced; an empty list is XCDR).
 *
 * Partition: the local fills leave it null (the default partition); a
 * local endpoint's group partition is added with
 * PRESPsService_fillCompatibilityEndpointPartition, into a buffer of the
 * caller's. A remote row's is the text it announced (empty: null).
 *
 * What the rows do not keep is left at a neutral value the caller may
 * overwrite before the check:
 * - a local endpoint's symmetric-cipher words of the security view: 0 (no
 *   cipher named);
 * - a remote endpoint's durability direct-communication flag: 1, the
 *   setting's default (the announcement does not carry it), so that the
 *   durability-service rule applies to local durable readers only.
 * Local endpoints: the security attribute words are the endpoint security
 * attributes of the property, the older attributes mask converted from
 * them; remote endpoints: the announced older mask, attribute words and
 * cipher words (0, not valid, when not announced).
 *
 * A local row's own reliability kind (and, for a reader, its durability
 * and acknowledgment kinds) win over the copies in its settings: those
 * members are the ones the endpoint operations keep current.
 *
 * Pure reads of the records handed over: the caller holds their areas.
 * Any thread.
 */
#ifndef pres_psService_PsCompatibilityFill_h
#define pres_psService_PsCompatibilityFill_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWeakReference;
struct VRAKWorker;

/* A local writer. presentation: its publisher's (null: the writer row's
 * access scope, neither coherent nor ordered). 1, or 0 (logged, out
 * cleared) when a name reference is stale. */
ORXDllExport int32_t PRESPsService_fillCompatibilityEndpointFromLocalWriter(
    struct PRESPsCompatibilityEndpoint *out, struct PRESParticipant *participant,
    const struct PRESPsServiceWriterRO *writerRO, const struct PRESPsServiceWriterRW *writerRW,
    const struct PRESPsGroupPresentation *presentation, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A local reader of GUID guid (the reader row keeps it in its entity).
 * presentation: its subscriber's (null: instance scope, neither coherent
 * nor ordered). 1, or 0 (logged, out cleared). */
ORXDllExport int32_t PRESPsService_fillCompatibilityEndpointFromLocalReader(
    struct PRESPsCompatibilityEndpoint *out, struct PRESParticipant *participant, const struct MIGRtpsGuid *guid,
    const struct PRESPsServiceEndpointRO *readerRO, const struct PRESPsServiceReaderRW *readerRW,
    const struct PRESPsGroupPresentation *presentation, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A remote writer or reader of GUID guid (the row's key), from the common
 * parts of its RO and RW areas. 1, or 0 (logged, out cleared). */
ORXDllExport int32_t PRESPsService_fillCompatibilityEndpointFromRemote(
    struct PRESPsCompatibilityEndpoint *out, struct PRESParticipant *participant, const struct MIGRtpsGuid *guid,
    const struct PRESPsServiceRemoteEndpointRO *remoteRO, const struct PRESPsServiceRemoteEndpointRW *remoteRW,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Points out->partition at the text of the partition record partition
 * (the QoS table's; null or empty reference, or an empty text: null, the
 * default partition), copied into buffer (size bytes). 1, or 0 (logged,
 * out->partition untouched) when the text does not fit or the record is
 * gone. The description then points into buffer. */
ORXDllExport int32_t PRESPsService_fillCompatibilityEndpointPartition(struct PRESPsCompatibilityEndpoint *out,
                                                                      struct PRESParticipant *participant,
                                                                      const struct VRAKWeakReference *partition,
                                                                      char *buffer, uint32_t size,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsCompatibilityFill_h */
