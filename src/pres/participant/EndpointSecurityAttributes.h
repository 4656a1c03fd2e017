/* The participant's access-control queries for topics and local
 * endpoints: which protection a topic or an endpoint gets from the
 * security plug-ins, the hand-back of the plug-in's attribute record, and
 * the reduction of an endpoint's attributes to its protection masks and
 * algorithm information (the two values the service keeps).
 *
 * Without authentication (no security plug-ins loaded) every query
 * answers zeroed attributes - no protection - and nothing is called; a
 * hand-back then succeeds at once.
 *
 * The plug-in is called with the Security log category added to the
 * calling worker's logging context, restored before returning. No lock
 * is taken here.
 */
#ifndef pres_participant_EndpointSecurityAttributes_h
#define pres_participant_EndpointSecurityAttributes_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* The topic attributes the plug-in fills (four bytes; the third is read
 * by topic creation as a flag). */
#define PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE 4
/* The octet of a topic's attributes that is non-zero when its discovery
 * is protected. */
#define PRES_TOPIC_SECURITY_ATTRIBUTE_DISCOVERY_PROTECTED 2

/* The endpoint record the plug-in fills. The words marked for the plug-in
 * are neither read nor written here. */
struct PRESEndpointSecurityProtectionInfo {
    uint32_t bitmask;
    uint32_t pluginBitmask;
};
struct PRESEndpointSecurityAttributes {
    struct PRESEndpointSecurityProtectionInfo protectionInfo;
    uint32_t pluginWords[2];
    uint64_t algorithmInfo; /* symmetric-cipher algorithm masks */
    /* Input: the security block's user-endpoint word for a user endpoint
     * (PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo), else 0. */
    uint32_t userEndpointWord;
    uint32_t pluginWord;
};

/* Endpoint classes handed back with a record: by the low six bits of an
 * object id, 2, 3 and 12 are writers, 4, 7, 13, 60 and 61 readers. */
#define PRES_ENDPOINT_SECURITY_CLASS_UNKNOWN 0
#define PRES_ENDPOINT_SECURITY_CLASS_READER 1
#define PRES_ENDPOINT_SECURITY_CLASS_WRITER 2
ORXDllExport int32_t PRESParticipant_getEndpointSecurityClass(uint32_t objectId) ORX_NOEXCEPT;

/* Fills the four bytes of topic attributes for topicName (with the
 * endpoint's alias names, a PRESSequenceString, or null). 1 filled; 0
 * when the plug-in fails (logged). */
ORXDllExport int32_t PRESParticipant_getTopicSecAttributes(struct PRESParticipant *participant, void *attributesOut,
                                                           const char *topicName, const void *topicAliasNames,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills *attributes for the local endpoint objectId of topicName (its
 * userEndpointWord is the caller's input). On a plug-in failure the
 * record is handed back before 0 is returned (both logged). */
ORXDllExport int32_t PRESParticipant_getEndpointSecAttributes(struct PRESParticipant *participant,
                                                              struct PRESEndpointSecurityAttributes *attributes,
                                                              const char *topicName, const void *topicAliasNames,
                                                              uint32_t objectId,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands a filled record back to the plug-in (endpointClass: the
 * PRES_ENDPOINT_SECURITY_CLASS_* of its endpoint). 1 returned; 0 when the
 * plug-in fails (logged). */
ORXDllExport int32_t PRESParticipant_returnEndpointSecAttributes(struct PRESParticipant *participant,
                                                                 struct PRESEndpointSecurityAttributes *attributes,
                                                                 int32_t endpointClass,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The endpoint's protection masks (endpoint, plug-in) and algorithm
 * information, each written when its pointer is given; the record is
 * handed back before returning. For a user endpoint (the two top bits of
 * the object id's low byte clear, kind byte outside 0x3C-0x3F) the
 * security block's user-endpoint word goes to the plug-in. 1 done; 0 on
 * a failure (logged; a failed hand-back leaves the outputs written). The
 * service's security operations take it as their attribute query. */
ORXDllExport int32_t PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo(
    struct PRESParticipant *participant, uint32_t *endpointMask, uint32_t *pluginMask, uint64_t *algorithmInfo,
    const char *topicName, const void *topicAliasNames, uint32_t objectId, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_EndpointSecurityAttributes_h */
