/* Read-only queries on the remote participant records
 * (RemoteParticipantRecord.h): the names of the record enumerations, the
 * positioning on a security record, the vendor id and product version of a
 * remote participant, the bootstrap queries that discovery and the service
 * ask (the record's read-write area, its metatraffic locators, whether its
 * configuration arrived), the participant name, and the decoding of a
 * directed-write GUID, whose encoding depends on the sender's product.
 *
 * Every query uses the calling worker's cursors, finishes every cursor it
 * started on every path and takes no participant lock: only the table's
 * and the record's own protection.
 */
#ifndef pres_participant_RemoteParticipantQueries_h
#define pres_participant_RemoteParticipantQueries_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/ReturnCode.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct PRESLocatorQosPolicy;
struct PRESParticipant;
struct PRESRemoteParticipantRW;
struct VRAKCursor;
struct VRAKWorker;

/* Directed-write GUIDs: always the standard encoding, always the
 * stream's byte order, or decided per sender (any other value). */
#define PRES_DIRECTED_WRITE_SERIALIZATION_STANDARD 1
#define PRES_DIRECTED_WRITE_SERIALIZATION_NATIVE 2

/* Reads "dds.participant.directed_write_serialization_kind" (0 when
 * absent) into the participant at creation; 0 (logged) for a value other
 * than 0, 1 or 2. */
ORXDllExport int32_t PRESParticipant_readDirectedWriteSerializationKind(struct PRESParticipant *participant)
    ORX_NOEXCEPT;

/* "REAUTHENTICATION", "MAIN", "PENDING_FOR_REMOVAL" or "INVALID". */
ORXDllExport const char *PRESRemoteParticipantSecurityKind_toString(uint32_t kind) ORX_NOEXCEPT;
/* "AUTHENTICATION_UNINITIATED" ... "AUTHORIZATION_COMPLETED", or
 * "INVALID". */
ORXDllExport const char *PRESRemoteParticipantAuthenticationState_toString(int32_t state) ORX_NOEXCEPT;

/* Moves a started cursor of "remoteParticipantSecurity" to (prefix,
 * kind). 1 when that record exists; otherwise, with exactOnly 0, 1 when
 * the cursor now stands on a record of a higher kind of the same prefix.
 * 0 else and whenever the move fails (the cursor must then not be used
 * for record operations). */
ORXDllExport int32_t PRESParticipant_gotoRemoteParticipant(struct VRAKCursor *cursor,
                                                           const struct MIGRtpsGuidPrefix *prefix, uint32_t kind,
                                                           int32_t exactOnly) ORX_NOEXCEPT;

/* The announced vendor id of the remote participant prefix: 1 with
 * *vendorId set; 0 with *vendorId 0 and *failReason (may be null)
 * PRES_RETURN_NOT_FOUND when there is no record (logged at REMOTE level
 * unless prefix is the local participant's own); 0 on a failure
 * (logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantVendorId(struct PRESParticipant *participant,
                                                                  uint16_t *vendorId, PRESReturnCode_t *failReason,
                                                                  const struct MIGRtpsGuidPrefix *prefix,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The product version of the remote participant prefix (the local one
 * for the local prefix): from its main security record (or a later kind
 * of the same prefix) when authentication is enabled, else from its
 * record. 1 with *version set, all zero when unknown or when the
 * participant's directed-write setting is not per sender (the version is
 * then not needed); 0 on a failure (logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantProductVersion(struct PRESParticipant *participant,
                                                                        struct PRESProductVersion *version,
                                                                        const struct MIGRtpsGuidPrefix *prefix,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The read-write area of the record of prefix (its leading members are
 * the announced data): 1 with *rw set, valid while the record exists and
 * is not changed; 0 when not found or on a failure (logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantImmutableBootstrapRW(struct PRESParticipant *participant,
                                                                              struct PRESRemoteParticipantRW **rw,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies the metatraffic multicast and unicast locators of the record of
 * prefix into the lists given (either may be null: with both null it
 * only tests that the record exists). 1 copied, 0 not found or failed
 * (logged). */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantMetatrafficLocators(struct PRESParticipant *participant,
                                                                             struct PRESLocatorQosPolicy *multicast,
                                                                             struct PRESLocatorQosPolicy *unicast,
                                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The record's configReceived with *failReason PRES_RETURN_OK; 0 with
 * PRES_RETURN_NOT_FOUND (not logged) when there is no record, or with
 * PRES_RETURN_ERROR on a failure (logged). */
ORXDllExport int32_t PRESParticipant_isRemoteParticipantConfigComplete(struct PRESParticipant *participant,
                                                                       PRESReturnCode_t *failReason,
                                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The entity name of the remote participant prefix. Without buffer,
 * *length receives the bytes the name needs (0 when it has none). With a
 * buffer of *length bytes, the name (or "" when it has none) and a NUL.
 * A name that does not fit: with allowTruncation the buffer keeps the
 * truncated name and the result is PRES_RETURN_OK; without it *length
 * receives the bytes needed and the result is PRES_RETURN_BAD_PARAMETER.
 * PRES_RETURN_NOT_FOUND without a record or before its configuration
 * arrived; PRES_RETURN_ERROR on a failure (logged). */
ORXDllExport PRESReturnCode_t PRESParticipant_getRemoteParticipantName(struct PRESParticipant *participant,
                                                                       char *buffer, uint32_t *length,
                                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                                       int32_t allowTruncation,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The authenticated subject name of the remote participant prefix, with
 * the buffer rules of the name getter (no truncation). Authentication
 * disabled: its entity name. PRES_RETURN_NOT_FOUND without a record;
 * PRES_RETURN_PENDING_AUTHORIZATION while it has no security record or
 * no identity handle; PRES_RETURN_ERROR when the security plug-ins give
 * no subject name or on a failure (logged). The security plug-ins are
 * asked with both records held. */
ORXDllExport PRESReturnCode_t PRESParticipant_getRemoteParticipantSubjectName(struct PRESParticipant *participant,
                                                                              char *buffer, uint32_t *length,
                                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Reads the value of a directed-write inline QoS parameter from stream
 * into guid. The encoding: as the participant's directed-write setting
 * fixes it; else standard for the local participant's writers; else, for
 * a message of another vendor below protocol 2.4, no GUID is read (guid
 * all zero, stream not advanced, result 1); else by the writer's product
 * version: native byte order below 6.1.0.0, standard at or above it or
 * when unknown. messageProtocolVersion holds the major version in its
 * high byte. 1 read, 0 failed (logged). */
ORXDllExport int32_t PRESParticipant_deserializeDirectedWriteGuid(struct MIGRtpsGuid *guid, struct ORXCdrStream *stream,
                                                                  uint16_t messageProtocolVersion,
                                                                  uint16_t messageVendorId,
                                                                  struct PRESParticipant *participant,
                                                                  const struct MIGRtpsGuidPrefix *writerPrefix,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantQueries_h */
