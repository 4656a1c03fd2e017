/* The type-lookup requests that a participant has scheduled or sent to
 * remote participants (XTypes TypeLookup getTypes and getTypeDependencies).
 *
 * One entry per request: the operation, the remote participant, the kind
 * and equivalence hash of the top-level type the request is about, the
 * channel (plain or secure) it goes out on and, once written, the sequence
 * number it was sent with ((-1, 0xFFFFFFFF) while it is only scheduled).
 * Entries are kept sorted by kind, hash (unsigned bytes), operation
 * (signed), then the three prefix words (unsigned); entries equal in all of
 * these lie next to each other and differ in sequence number or channel.
 *
 * An entry enters unsent when a request is scheduled, gets its sequence
 * number and channel when it is written, and leaves when its reply is
 * processed, when the event that was to send it sends nothing, when its
 * remote participant or its type goes, or when the retry chain of its
 * request ends after the last attempt (so that a later match can ask
 * again).
 *
 * A reply ends an entry only when it arrives on the channel its request
 * was written on: a reply on the plain channel never ends a request sent on
 * the secure one, nor the other way round.
 *
 * Concurrency: the list has one lock of its own, taken by every operation
 * here (also the test-only counts), and held only inside these calls; no
 * entry address is handed out. Callers may hold any other lock (the
 * participant's or the service table's exclusive area, the typeObjectV2
 * table's lock) when they call in; nothing here calls out.
 */
#ifndef pres_topicType_TypeLookupRequestList_h
#define pres_topicType_TypeLookupRequestList_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "xcdr/typeObject/TypeIdentifier.h"

struct ORXOsapiSemaphore;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* Operation hash ids of the XTypes TypeLookup service. */
#define PRES_TYPE_LOOKUP_GET_TYPES_HASH ((int32_t)0x018252d3)
#define PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH ((int32_t)0x05aafb31)
#define PRES_TYPE_LOOKUP_EQUIVALENCE_HASH_LENGTH 14

ORX_EXTERN_C_BEGIN

struct PRESTypeLookupRequest {
    struct VRAKInlineListNode node;
    int32_t operationHash;
    struct MIGRtpsGuidPrefix remoteGuidPrefix; /* host order */
    uint8_t equivalenceHash[PRES_TYPE_LOOKUP_EQUIVALENCE_HASH_LENGTH];
    uint8_t typeIdentifierKind; /* DDS_XTypes_EK_MINIMAL or DDS_XTypes_EK_COMPLETE */
    int32_t secure;             /* 1: written on the secure channel */
    struct VRAKSequenceNumber sequenceNumber;
};

struct PRESTypeLookupRequestList {
    struct VRAKInlineList list;
    struct VRAKFastBufferPool *requestPool;
    struct ORXOsapiSemaphore *mutex;
};

/* A new empty list, or null (logged) with nothing left behind. */
ORXDllExport struct PRESTypeLookupRequestList *PRESTypeLookupRequestList_new(struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees every entry, the pool, the lock and the list; nothing for null. */
ORXDllExport void PRESTypeLookupRequestList_delete(struct PRESTypeLookupRequestList *self) ORX_NOEXCEPT;

/* 1 when an entry with this operation, prefix and type exists whose
 * sequence number is *sequenceNumber, or, with sequenceNumber null, that is
 * still unsent. A null typeIdentifier matches every type. */
ORXDllExport int32_t PRESTypeLookupRequestList_findRequest(
    struct PRESTypeLookupRequestList *self, int32_t operationHash, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const DDS_XTypes_TypeIdentifier *typeIdentifier, const struct VRAKSequenceNumber *sequenceNumber) ORX_NOEXCEPT;
/* 1 when any entry (sent or not) has this operation, prefix and type. */
ORXDllExport int32_t PRESTypeLookupRequestList_hasRequest(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                                          const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                          const DDS_XTypes_TypeIdentifier *typeIdentifier) ORX_NOEXCEPT;
/* Adds an unsent entry. Without allowDuplicate an existing unsent equal
 * entry makes the call succeed with *added = 0; else *added = 1. 0
 * (logged) when no entry can be had, or when the identifier is not
 * EK_MINIMAL or EK_COMPLETE. */
ORXDllExport int32_t PRESTypeLookupRequestList_addRequest(struct PRESTypeLookupRequestList *self, int32_t *added,
                                                          int32_t allowDuplicate, int32_t operationHash,
                                                          const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                          const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first unsent equal entry becomes sent with sequenceNumber on the
 * given channel; 0 when there is none. */
ORXDllExport int32_t PRESTypeLookupRequestList_markSent(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                                        const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                        const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                        const struct VRAKSequenceNumber *sequenceNumber,
                                                        int32_t secure) ORX_NOEXCEPT;
/* Ends the request that a reply answers: the first entry with the
 * operation and prefix, whose sequence number is *sequenceNumber (or that
 * is unsent when null) and that was written on the reply's channel
 * (secure). Found: its kind and hash are written into *typeIdentifier (the
 * rest is left as the caller prepared it), the entry is removed,
 * PRES_RETURN_OK and 1. None: PRES_RETURN_NOT_FOUND (REMOTE-level line), 0,
 * list unchanged. */
ORXDllExport int32_t PRESTypeLookupRequestList_processResponse(
    struct PRESTypeLookupRequestList *self, int32_t operationHash, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    DDS_XTypes_TypeIdentifier *typeIdentifier, const struct VRAKSequenceNumber *sequenceNumber, int32_t secure,
    int32_t *returnCode, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the first unsent equal entry; 1 when one was removed. */
ORXDllExport int32_t PRESTypeLookupRequestList_removeUnsentRequest(
    struct PRESTypeLookupRequestList *self, int32_t operationHash, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const DDS_XTypes_TypeIdentifier *typeIdentifier) ORX_NOEXCEPT;
/* Removes every entry (sent or not) with this operation, prefix and type:
 * the end of a retry chain. Returns the number removed. */
ORXDllExport int32_t PRESTypeLookupRequestList_removeRequests(
    struct PRESTypeLookupRequestList *self, int32_t operationHash, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const DDS_XTypes_TypeIdentifier *typeIdentifier) ORX_NOEXCEPT;
/* Removes every entry of the remote participant; returns the number. */
ORXDllExport int32_t PRESTypeLookupRequestList_removeAllForRemoteParticipant(
    struct PRESTypeLookupRequestList *self, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes every entry of the type (same kind and hash), whatever its
 * operation, participant or sequence number; returns the number. */
ORXDllExport int32_t PRESTypeLookupRequestList_removeAllForTypeIdentifier(
    struct PRESTypeLookupRequestList *self, const DDS_XTypes_TypeIdentifier *typeIdentifier,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Number of entries (0 for null). */
ORXDllExport int32_t PRESTypeLookupRequestList_getCount(struct PRESTypeLookupRequestList *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_TypeLookupRequestList_h */
