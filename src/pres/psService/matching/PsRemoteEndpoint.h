/* Remote endpoints entering the service: the assertion of a remote writer
 * or reader that discovery announced (new row or refresh of its row), the
 * checks before it, the topic-type and type-object references of its row,
 * the scheduling of its linking with the local endpoints, and the query
 * whether a remote endpoint is matched with a local one.
 *
 * Everything asserted comes from a peer. The parameter is checked whole
 * (counts, lengths, names) before anything changes; an announcement that
 * fails a check changes nothing. A new row that fails after it was made is
 * removed again, with what it held.
 *
 * Threads: the assertion and the link step run inside the service's
 * exclusive area on the calling thread; link and modify events fire later
 * on the event generator's thread and find the row again through its weak
 * reference. The match query takes no service area.
 */
#ifndef pres_psService_PsRemoteEndpoint_h
#define pres_psService_PsRemoteEndpoint_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator;
struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

/* The positions of the link and modify events among the service's event
 * listener records. */
#define PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD 9
#define PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD 12

/* The payload of a link or modify event: the row's weak reference, eight
 * zero bytes and the remote object id; a modify event pending for the same
 * row is renewed (the first 16 bytes identify it). */
struct PRESPsServiceRemoteEndpointEventPayload {
    struct VRAKWeakReference recordRef;
    uint8_t zero[8];
    uint32_t objectId;
    uint32_t reserved; /* 0 */
};
#define PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH 16

/* Local configuration (the participant's property list) read by the link
 * step; announced properties of the same names are not read: a peer does
 * not steer the local timing. */
#define PRES_PS_PROPERTY_READER_LINK_EVENT_DELAY "dds.data_reader.test.endpoint_link_event_delay"
#define PRES_PS_PROPERTY_WRITER_LINK_EVENT_DELAY "dds.data_writer.test.endpoint_link_event_delay"
#define PRES_PS_PROPERTY_DISABLE_INLINE_MODIFY "dds.data_reader.test.disable_inline_modify_events"

/* Asserts the remote endpoint guid from parameter (a
 * PRESPsRemoteWriterParameter for a writer kind, a
 * PRESPsRemoteReaderParameter for a reader kind). linkByEvent 1: a new row
 * gets the link event, a known one the link step (modify event or inline);
 * 0: a new row is linked at once, a known one is left unlinked.
 * skipGroupCount 1 leaves a group endpoint's usage count alone.
 * 1 on success. On failure *failReason (may be null) is PRES_RETURN_IGNORED
 * for an ignored endpoint or topic type (nothing logged),
 * PRES_RETURN_BAD_PARAMETER for a parameter that fails its checks (nothing
 * changed), PRES_RETURN_OUT_OF_RESOURCES for a new user endpoint refused
 * because the service holds its maximum of remote user endpoints of the
 * role or the endpoint's participant its share of them
 * (PsRemoteParticipantShare.h: nothing taken, the refusal counted for the
 * participant, one rate-limited warning instead of error lines), else
 * PRES_RETURN_ERROR. A GUID of neither role is refused as a
 * failed precondition. A new endpoint that fails after its row was made
 * reports PRES_RETURN_ERROR and its row is removed again (the row does not
 * stay half made). A re-announcement with more sessions than the row was
 * made with is refused and the row keeps what it had. A re-announcement
 * recomputes the row's unicast locators from the row's previous ones: a
 * locator a reachability report made lost stays lost while the new list
 * holds it, until a report takes it back.
 * The endpoint's participant must be known (its compatibility is read; an
 * endpoint whose vendor disagrees with its participant's is refused).
 * With security plug-ins the endpoint's permissions are checked first; a
 * refused endpoint is entered in the participant's ignore table, loses its
 * row when it had one and gives PRES_RETURN_IGNORED. After success the
 * locator ping channel and then the endpoint configuration listener are
 * told (user endpoints only for the listener; a failed ping is logged and
 * skips the listener). An endpoint announcing instance-state consistency
 * also asserts its group's companion endpoint; a new row whose companion
 * fails is removed again. */
ORXDllExport int32_t PRESPsService_assertRemoteEndpointEx(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                          const struct MIGRtpsGuid *guid, const void *parameter,
                                                          int32_t linkByEvent, int32_t skipGroupCount,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The assertion of an endpoint discovery announced and shows to the
 * application (link by event, group counted). On success
 * *builtinSampleHeldBack (may be null) says who adds the endpoint's
 * builtin-topic sample, decided with the row in the service's area: 1
 * when the row waits for its TypeObject v2 type and the participant holds
 * builtin samples back (PRESParticipant_holdsBackBuiltinDiscSamples):
 * the type resolution shows it, once, through the endpoint configuration
 * listener's onAfterRemoteEndpointTypeResolved (it may have done so
 * already when this returns); 0: the caller adds it now. A re-announcement
 * of a row still waiting gives 1 again. 0 on failure. */
ORXDllExport int32_t PRESPsService_assertDiscoveredRemoteEndpoint(struct PRESPsService *service,
                                                                  PRESReturnCode_t *failReason,
                                                                  int32_t *builtinSampleHeldBack,
                                                                  const struct MIGRtpsGuid *guid, const void *parameter,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The function-table slot: link by event, group counted. */
ORXDllExport int32_t PRESPsService_assertRemoteEndpoint(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        const struct MIGRtpsGuid *guid, const void *parameter,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The topic-type and type-object references of a remote endpoint's RO.
 * Assert: counts one use of each in the participant's tables (released by
 * PRESPsService_releaseRemoteEndpointTypeReferences); *failReason becomes
 * PRES_RETURN_OK once the topic type is counted. A failure leaves no use
 * counted. Lookup: finds the references of a known endpoint, counting
 * nothing. */
ORXDllExport int32_t PRESPsService_assertRemoteEndpointTopicType(struct PRESPsService *service,
                                                                 PRESReturnCode_t *failReason,
                                                                 struct PRESPsServiceRemoteEndpointRO *ro,
                                                                 const struct PRESPsRemoteEndpointParameter *parameter,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_lookupRemoteEndpointTopicType(struct PRESPsService *service,
                                                                 struct PRESPsServiceRemoteEndpointRO *ro,
                                                                 const struct PRESPsRemoteEndpointParameter *parameter,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_releaseRemoteEndpointTypeReferences(struct PRESPsService *service,
                                                                    struct PRESPsServiceRemoteEndpointRO *ro,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the participant's "request_types_filter" pattern (shell style,
 * no flags) matches one of the RO's topic names; only when TypeObject v2
 * is on, the RO has a v2 identifier and no first-generation TypeObject.
 * 0 on a failed name read (logged), *request set otherwise. */
ORXDllExport int32_t PRESPsService_computeRequestTypeObject(struct PRESPsService *service, int32_t *request,
                                                            const struct PRESPsServiceRemoteEndpointRO *ro,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Remote endpoint events of the locator updates (PsRemoteReachability.h) ---- */
/* Posts the modify event of the row payload names, due at once; a modify
 * event pending for the same row is renewed. label describes it in the
 * activity context. 1, or 0 when it could not be posted. */
ORXDllExport int32_t PRESPsService_postModifyRemoteEndpointEvent(
    struct PRESPsService *service, const struct PRESPsServiceRemoteEndpointEventPayload *payload, const char *label,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end ---- */

/* Schedules the linking of the row recordRef: a new row (existed 0) gets
 * the link event; a known one is modified inline when inlineAllowed is 1
 * and the local configuration neither delays links nor disables inline
 * modification, else gets the modify event (renewing one already pending
 * for the row). Inline modification re-evaluates every match of the
 * remote reader at once (PRESPsService_modifyRemoteReaderInWrrTable,
 * PsLinkModify.h), so that the matched writers take what the
 * re-announcement changed (its locators among them) before the call
 * returns; it runs inside the caller's service area, with the caller's
 * cursor on the remote table still started. Delays come from the participant's property list
 * ("<link seconds>[<any one character><modify seconds>]"). */
ORXDllExport int32_t PRESPsService_linkRemoteEndpointToLocalEndpoints(struct PRESPsService *service,
                                                                      const struct MIGRtpsGuid *guid,
                                                                      const struct VRAKWeakReference *recordRef,
                                                                      int32_t existed, int32_t inlineAllowed,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- Security attributes of a remote endpoint ---- */
/* What the endpoint announced of its security, and its topic. */
struct PRESPsEndpointSecurityInput {
    struct DISCSecurityProtectionInfo protection;
    uint32_t attributes;
    struct DISCAlgorithmRequirements algorithm;
    const struct MIGRtpsGuid *guid;
    const char *topicName;
    const void *topicAliasNames; /* PRESSequenceString, may be null */
};
/* The protection masks, attributes and algorithm masks a remote endpoint
 * is held to: masks both announced valid are taken as they are; an older
 * peer's attribute bits stand for an endpoint mask; builtin endpoints
 * (other than the secure ones) and a participant without security have
 * none; otherwise the participant's governance says (a mask announced
 * valid wins). Algorithm masks: as announced for the secure builtin and
 * key-exchange endpoints and without security, none for other builtin
 * endpoints, the governance's for the local participant's own endpoints,
 * else the remote participant's symmetric cipher masks (the announced
 * supported word unless it is 0 or all ones; the announced masks when the
 * security plug-ins keep none). With security, a governance lookup that
 * is missing or cannot answer fails. 1; 0 (logged) with the outs
 * unchanged on failure. */
ORXDllExport int32_t PRESPsService_getEndpointSecAttributes(struct PRESPsService *service,
                                                            struct DISCSecurityProtectionInfo *protection,
                                                            uint32_t *attributes,
                                                            struct DISCAlgorithmRequirements *algorithm,
                                                            const struct PRESPsEndpointSecurityInput *input,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* ---- end ---- */

/* The participant's locator ping channel as the assertion and the removal
 * use it: after a remote endpoint was asserted, its destinations (its
 * unicast locators, previous ones for a known row, a reader's multicast
 * locator and the previous one) are handed to the channel; after its row
 * was removed (alone, with its participant or with its topic), the channel
 * forgets them. A failure is logged and fails neither. A null slot is not
 * called. */
struct PRESPsLocatorPingChannel {
    void *channel;
    int32_t (*assertRemoteEndpointDestinations)(void *channel, const struct MIGRtpsGuid *guid,
                                                const struct PRESPsRemoteEndpointParameter *endpoint,
                                                const struct PRESPsRemoteLocatorList *previous,
                                                const struct ORXNetioLocator *multicast,
                                                const struct ORXNetioLocator *previousMulticast,
                                                struct VRAKWorker *worker);
    int32_t (*removeRemoteEndpointDestinations)(void *channel, const struct MIGRtpsGuid *guid,
                                                struct VRAKWorker *worker);
};

/* Asks the participant's type lookup service for the TypeObject v2 of
 * typeObjectWR (a record of the participant's TypeObject v2 table) from
 * the participant of remoteGuid. 1 on success and when the participant
 * has no type lookup service (nothing to ask with); 0 logged. Runs inside
 * the service's exclusive area (the assertion and the type match). */
ORXDllExport int32_t PRESPsService_requestRemoteTypeObjectV2(struct PRESPsService *service,
                                                             const struct VRAKWeakReference *typeObjectWR,
                                                             const struct MIGRtpsGuid *remoteGuid,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The removal side: when no remote writer or reader of the participant
 * prefix is left in the service's tables, its outstanding type lookup
 * requests leave the request list. *removed (may be null) receives their
 * number. 1 on success. Called by the removal of remote endpoints inside
 * the service's exclusive area. */
ORXDllExport int32_t PRESPsService_removeTypeLookupRequestsIfParticipantGone(struct PRESPsService *service,
                                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                                             int32_t *removed,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Instance-state-consistency companion endpoints ---- */

/* Kinds of the main endpoint. */
#define PRES_PS_ISC_MAIN_REMOTE_READER 1
#define PRES_PS_ISC_MAIN_REMOTE_WRITER 2
#define PRES_PS_ISC_TOPIC_NAME "PRESInstanceStateDataResponse"
#define PRES_PS_ISC_TOPIC_NAME_SECURE "PRESInstanceStateDataResponseSecure"
#define PRES_PS_ISC_TYPE_NAME "DDS::InstanceStateDataResponse"

/* The companion GUID of a main endpoint: its prefix, and its group's
 * object id with the kind byte 0x8C (writer) or 0x8D (subscriber group:
 * low six bits 9), top byte 0xFF when secure. */
ORXDllExport void PRESPsService_getRemoteIscEndpointGuid(struct MIGRtpsGuid *out, const struct MIGRtpsGuid *mainGuid,
                                                         uint32_t groupOid, int32_t secure) ORX_NOEXCEPT;
/* Whether the main endpoint's security attributes protect submessages or
 * payloads (the companion then uses the secure topic). */
ORXDllExport int32_t PRESPsService_isRemoteIscEndpointSecure(uint32_t orxSecurityAttributes) ORX_NOEXCEPT;
/* Asserts the companion endpoint of the main endpoint mainGuid (kind: the
 * main endpoint's, PRES_PS_ISC_MAIN_*; parameter: its parameter). The
 * companion's usage count grows once per new main endpoint (mainExisted
 * 0), not on re-assertions. 1 on success. Runs inside the service's
 * exclusive area, after the main endpoint's cursors are finished. */
ORXDllExport int32_t PRESPsService_assertRemoteIscEndpoint(struct PRESPsService *service, int32_t kind,
                                                           const void *parameter, const struct MIGRtpsGuid *mainGuid,
                                                           int32_t mainExisted, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The removal side: decrements the usage count of the companion guid
 * (kind PRES_PS_ISC_MAIN_*); *stillUsed is 0 when it was the last use.
 * 1 when the count was decremented; 0 logged (unknown row among them). */
ORXDllExport int32_t PRESPsService_checkRemoteGroupBuiltinRemoval(struct PRESPsService *service, int32_t *stillUsed,
                                                                  int32_t kind, const struct MIGRtpsGuid *guid,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the match of (remoteGuid, localObjectId) exists and, with
 * checkCompatible, is compatible; 0 otherwise (an unknown kind is logged). */
ORXDllExport int32_t PRESPsService_isRemoteEndpointMatched(struct PRESPsService *service, uint32_t localObjectId,
                                                           const struct MIGRtpsGuid *remoteGuid,
                                                           int32_t checkCompatible,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpoint_h */
