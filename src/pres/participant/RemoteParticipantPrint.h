/* Printers and comparisons of the remote participant records
 * (RemoteParticipantRecord.h), as the participant's table definitions use
 * them. A printer given the logging layer's compact sentinel as its label
 * prints one line without indentation; otherwise the indentation, "label:
 * " when a label is given, then its fields. Also the copy of a record's
 * signature slot. */
#ifndef pres_participant_RemoteParticipantPrint_h
#define pres_participant_RemoteParticipantPrint_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESRemoteParticipantRemovedIdentityInfo;
struct PRESRemoteParticipantRW;
struct PRESRemoteParticipantSignatureSlot;
struct PRESRemoteParticipantSecurityRW;

/* "0x%08X,0x%08X,0x%08X" compact, else "id = " and the three words. */
ORXDllExport void PRESParticipant_printRemoteParticipantKey(const void *key, const char *label,
                                                            int32_t indent) ORX_NOEXCEPT;
/* The prefix and the kind name compact, else the words and the kind. */
ORXDllExport void PRESParticipant_printRemoteParticipantSecurityKey(const void *key, const char *label,
                                                                    int32_t indent) ORX_NOEXCEPT;
/* The product version bytes and the vendor id. */
ORXDllExport void PRESParticipant_printRemoteParticipantSecurityRO(const void *ro, const char *label,
                                                                   int32_t indent) ORX_NOEXCEPT;
/* The status name. */
ORXDllExport void PRESParticipant_printRemoteParticipantSecurityRW(const void *rw, const char *label,
                                                                   int32_t indent) ORX_NOEXCEPT;
/* The announced data of a remote participant record: the domain id
 * compact, one line per member otherwise. */
ORXDllExport void PRESParticipant_printRemoteParticipantImmutableBootstrapRW(const void *rw, const char *label,
                                                                             int32_t indent) ORX_NOEXCEPT;
/* The announced data, then unregistered (compact), or also lastSn and the
 * liveliness stamps (full). */
ORXDllExport void PRESParticipant_printRemoteParticipantRW(const void *rw, const char *label,
                                                           int32_t indent) ORX_NOEXCEPT;

/* The handles (unsigned), status, start time (seconds signed, fraction
 * unsigned), samples and handshake handle (unsigned), last result and
 * resend flag, then the credential event reference; negative, 0 or
 * positive. */
ORXDllExport int PRESRemoteParticipantSecurityRW_compare(const void *a, const void *b) ORX_NOEXCEPT;
/* The read-only areas of two security records by their product versions
 * (PRESProductVersion_compare); the vendor id and the record reference
 * take no part. */
ORXDllExport int PRESRemoteParticipantSecurityRO_compare(const void *a, const void *b) ORX_NOEXCEPT;
/* Copies the first discovery-sample signature slot of rw (epoch, nonce,
 * and the hash: its digest bytes up to its length, the length, the flag)
 * into destination; a length beyond the digest array is cut to it. */
ORXDllExport void
PRESParticipant_copyRemoteParticipantSecurityHandshakeInfo(struct PRESRemoteParticipantSignatureSlot *destination,
                                                           const struct PRESRemoteParticipantRW *rw) ORX_NOEXCEPT;
/* The three prefix words, unsigned, in order. */
ORXDllExport int
PRESRemoteParticipantRemovedIdentityInfo_compare(const struct PRESRemoteParticipantRemovedIdentityInfo *a,
                                                 const struct PRESRemoteParticipantRemovedIdentityInfo *b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantPrint_h */
