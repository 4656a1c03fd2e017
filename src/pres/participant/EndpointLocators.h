/* The locators of endpoints derived from their participant's locators,
 * and the locator settings of endpoints: default encapsulations from the
 * data representation, the transport-encapsulation policy and the reduced
 * locator form.
 *
 * An endpoint counts as built-in when the kind octet of its object id (the
 * low 8 bits) has bit 0x80 and its low nibble is not 0xB, 0xC, 0xD or 0xE;
 * built-in endpoints use the participant's built-in lists, every other
 * endpoint the default lists.
 *
 * Locking: none of its own. The participant's lists are read through
 * PRESParticipant_getProperty (which takes the participant exclusive area)
 * unless the caller passes a property; remote parameters come from the
 * caller or the discovery hooks. Locators own a host name: output lists
 * are initialised by the caller and their old host names are replaced.
 */
#ifndef pres_participant_EndpointLocators_h
#define pres_participant_EndpointLocators_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "pres/common/QosPolicy.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantProperty.h"

/* Encapsulation ids of the representations XCDR (0) and XCDR2 (2). */
#define PRES_ENCAPSULATION_ID_XCDR 1
#define PRES_ENCAPSULATION_ID_XCDR2 7
/* Reachability of a locator, in its disabled member. */
#define PRES_LOCATOR_REACHABLE 0
#define PRES_LOCATOR_UNREACHABLE 1
/* Transport class of UDPv4 WAN locators. */
#define PRES_LOCATOR_KIND_UDPV4_WAN 0x01000001
/* Bit of a remote participant's vendor built-in endpoint mask that asks for
 * its endpoints' announced locators to be merged with its own. */
#define PRES_VENDOR_BUILTIN_ENDPOINT_MERGE_LOCATORS 0x40u
/* Room of the transport-encapsulation policy. */
#define PRES_TRANSPORT_ENCAPSULATION_ENTRY_MAX 8

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct PRESParticipant;
struct VRAKInlineList;
struct VRAKWorker;

/* Modes of PRESParticipant_fillLocalEndpointLocator. */
#define PRES_ENDPOINT_LOCATOR_MODE_LIST 0
#define PRES_ENDPOINT_LOCATOR_MODE_SINGLE 1

/* The unicast locators of a remote endpoint, derived (1) from its
 * participant's or as announced (0). */
struct PRESEndpointUnicastLocatorQos {
    int32_t derived;
    struct PRESLocatorQosPolicy list;
};
/* The multicast locator of a remote endpoint (kind -1: none). */
struct PRESEndpointMulticastLocatorQos {
    int32_t derived;
    struct ORXNetioLocator locator;
};

/* A transport selector compared by identity: a value, a pointer and a
 * 16-byte value compared as four words. */
struct PRESTransportSelector {
    int32_t value;
    const void *pointer;
    uint32_t words[4];
};
struct PRESTransportEncapsulationEntry {
    struct PRESTransportSelector selector;
    int32_t idCount;
    uint16_t ids[ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX];
};
struct PRESTransportEncapsulationQosPolicy {
    int32_t count;
    struct PRESTransportEncapsulationEntry entries[PRES_TRANSPORT_ENCAPSULATION_ENTRY_MAX];
};

/* The encapsulation settings of a transport as its owner keeps them: a
 * kind word, five 64-bit values and three 32-bit words that this layer
 * copies without reading, and a list of entries (a 16-byte value and a
 * 64-bit value each) in an array the record's owner provides. */
struct PRESTransportEncapsulationSettingsEntry {
    uint32_t words[4];
    uint64_t value;
};
struct PRESTransportEncapsulationSettingsList {
    uint32_t maximum; /* entries the array holds */
    uint32_t length;  /* entries in use */
    struct PRESTransportEncapsulationSettingsEntry *entries;
};
struct PRESTransportEncapsulationSettings {
    int32_t kind;
    uint64_t values[5];
    uint32_t words[3];
    struct PRESTransportEncapsulationSettingsList list;
};

/* A locator that may be absent. */
struct PRESReducedLocatorQosPolicy {
    int32_t present;
    struct ORXNetioLocator locator;
};

/* 1 for the object id of a built-in endpoint (see above). */
ORXDllExport int32_t PRESParticipant_isBuiltinEndpoint(uint32_t objectId) ORX_NOEXCEPT;

/* Every locator without encapsulation gets the ids derived from the
 * policy's representations (XCDR 1, XCDR2 7, others as they are; an empty
 * or null policy counts as XCDR), each once, in the policy's order. More
 * than four ids: 0 (logged), nothing changed; else 1. */
ORXDllExport int32_t PRESCommon_fillLocatorDefaultEncapsulations(
    struct ORXNetioLocator *locators, int32_t count, const struct PRESDataRepresentationQosPolicy *policy) ORX_NOEXCEPT;

/* 1 when reported, an inline list of ORXNetioLocatorInlineNode (may be
 * null: nothing), holds a locator equal to locator (kind, address and
 * port; not encapsulations or host name); else 0. Pure. */
ORXDllExport int32_t PRESCommon_isLocatorReported(const struct ORXNetioLocator *locator,
                                                  const struct VRAKInlineList *reported) ORX_NOEXCEPT;

/* Marks which locators a peer reports it can reach: a locator equal (kind,
 * address and port; not encapsulations or host name) to a locator of
 * reported, an inline list of ORXNetioLocatorInlineNode, becomes reachable,
 * every other one unreachable. *changed (may be null) is set to 1 when a
 * locator's reachability changed and left as it is otherwise, so that one
 * flag can gather the changes of several lists (a remote endpoint's
 * multicast and unicast locators). A null list reports
 * nothing reachable. Locators without a transport (kind -1) stand for "no
 * locator" and are left as they are. Always 1.
 *
 * Where the reachability lives: in the locator record's last member,
 * disabled, as the loss probability of the locator rounded to the two
 * values a report gives - 0 reachable, 1 unreachable. The record keeps its
 * 32-bit integer member and its layout: the member is no part of a
 * locator's wire or stored form (kind, port and address), and what skips
 * disabled locators (destination lists, writers' locator walks) then skips
 * unreachable ones. */
ORXDllExport int32_t PRESCommon_updateLocatorsReachability(struct ORXNetioLocator *locators, int32_t count,
                                                           int32_t *changed,
                                                           const struct VRAKInlineList *reported) ORX_NOEXCEPT;

/* The locators of a local endpoint (or of a remote endpoint of this
 * participant). Given locators (non-null, count > 0): mode 0 copies all of
 * them into locators (null locators: 0, logged), mode 1 the first. Else the
 * participant's lists (from property, or read with getProperty): mode 0
 * the built-in or default unicast list; mode 1 the first built-in
 * multicast locator (built-in endpoint with one), else the first default
 * multicast locator, else none. Then the encapsulations are filled in. Any
 * other mode: 0. *count (may be null) gets the number of locators.
 *
 * locators may be the same storage as givenLocators: the given locators
 * then stay where they are (nothing is copied over itself), the count is
 * the given count and their encapsulations are filled in. */
ORXDllExport int32_t PRESParticipant_fillLocalEndpointLocator(
    struct PRESParticipant *participant, int32_t *count, struct ORXNetioLocator *locators, int32_t givenCount,
    const struct ORXNetioLocator *givenLocators, const struct PRESDataRepresentationQosPolicy *encapsulations,
    uint32_t objectId, int32_t mode, const struct PRESParticipantProperty *property,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Merges a re-announced destination list into the current one: result
 * holds one entry per new locator - the new locator itself, or, for two
 * UDPv4 WAN locators the configurator finds equivalent, their combination.
 * *changed (may be null) is set to 1 when the counts differ, a locator is
 * new or a combination was made; it is never cleared. 0 (logged) when a
 * combination fails or a list's count is outside 0..16. */
ORXDllExport int32_t PRESParticipant_combineDestinations(struct PRESParticipant *participant, int32_t *changed,
                                                         struct PRESLocatorQosPolicy *result,
                                                         const struct PRESLocatorQosPolicy *current,
                                                         const struct PRESLocatorQosPolicy *proposed,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unicast locators of a remote endpoint that relies on its
 * participant's: the participant's built-in or default unicast list; when
 * the participant asks for merging (PRES_VENDOR_BUILTIN_ENDPOINT_MERGE_
 * LOCATORS), the announced list with each participant locator overwriting
 * the first equivalent entry or appended (beyond 16 entries: logged,
 * dropped). */
ORXDllExport void PRESParticipant_getDerivedRemoteEndpointUnicastLocators(
    struct PRESLocatorQosPolicy *result, struct ORXNetioConfigurator *configurator, const struct MIGRtpsGuid *endpoint,
    const struct PRESLocatorQosPolicy *announced, const struct PRESParticipantLocatorParameter *parameter,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The unicast locator QoS of a remote endpoint: an explicit list with
 * entries as it is; else, for an endpoint of this participant, its local
 * locators; else the derived list from the remote participant's parameter
 * (given, or read through the discovery hooks). Encapsulations filled in. 0
 * (logged) on failure.
 * Of another participant's endpoint, the UDP unicast locators on addresses
 * nothing of that participant was heard from are left out (logged,
 * rate-limited), even when that leaves none: data is sent only where the
 * participant's own traffic came from. The participant property
 * "dds.participant.discovery_config.accept_unheard_locators" set to true
 * turns this off (see pres/participant/HeardLocators.h). */
ORXDllExport int32_t PRESParticipant_fillRemoteEndpointUnicastLocatorQos(
    struct PRESParticipant *participant, struct PRESEndpointUnicastLocatorQos *qos,
    const struct PRESLocatorQosPolicy *announced, const struct PRESLocatorQosPolicy *explicitList,
    const struct PRESDataRepresentationQosPolicy *encapsulations, const struct MIGRtpsGuid *endpoint,
    const struct PRESParticipantLocatorParameter *parameter, const struct PRESParticipantProperty *localProperty,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The multicast locator QoS of a remote endpoint: none when the announced
 * locator is marked removed (disabled -1); the announced one when it has a
 * kind; else derived from this participant's lists (own endpoint) or the
 * remote participant's first built-in or default multicast locator. */
ORXDllExport int32_t PRESParticipant_fillRemoteEndpointMulticastLocatorQos(
    struct PRESParticipant *participant, struct PRESEndpointMulticastLocatorQos *qos,
    const struct ORXNetioLocator *announced, const struct PRESDataRepresentationQosPolicy *encapsulations,
    const struct MIGRtpsGuid *endpoint, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies src's settings and its list entries into dst's own entry array
 * (dst keeps its array and maximum; its length becomes src's). 1 on
 * success. 0 (logged) when dst's array cannot hold src's entries, or src
 * has entries but no array: dst is then left as it was. */
ORXDllExport int32_t PRESTransportEncapsulationSettings_copy(
    struct PRESTransportEncapsulationSettings *dst, const struct PRESTransportEncapsulationSettings *src) ORX_NOEXCEPT;

/* Empties the policy. */
ORXDllExport void
PRESTransportEncapsulationQosPolicy_reset_property(struct PRESTransportEncapsulationQosPolicy *policy) ORX_NOEXCEPT;
/* Adds ids to the entry of selector (merge: the first equal entry, else a
 * new one; without merge always a new one). An id present is skipped; a
 * fifth distinct id sets *overflow (may be null). 0 when a new entry is
 * needed and the policy is full; else 1. */
ORXDllExport int32_t PRESTransportEncapsulationQosPolicy_assert_property(
    struct PRESTransportEncapsulationQosPolicy *policy, const struct PRESTransportSelector *selector, int32_t idCount,
    const uint16_t *ids, int32_t merge, int32_t *overflow) ORX_NOEXCEPT;

/* The locator of a reduced locator: a copy when present, else the invalid
 * locator (kind -1, every other byte 0). 0 when the host name cannot be
 * copied. */
ORXDllExport int32_t PRESReducedLocatorQosPolicy_toLocator(const struct PRESReducedLocatorQosPolicy *reduced,
                                                           struct ORXNetioLocator *locator) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_EndpointLocators_h */
