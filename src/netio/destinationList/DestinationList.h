/* Destination list: the reference-counted set of peer locators a participant
 * announces itself to (initial peers, some given by host name, and the
 * locators of discovered remote participants), with the change list from
 * which its owner adds and removes sender destinations, and a host-name list
 * that remembers which locators were given by name so that they can be
 * resolved again.
 *
 * Embedded in its owner and guarded by the configurator's table exclusive
 * area: every operation without the EA suffix enters that area through the
 * caller's worker; EA operations expect the caller to hold it.
 */
#ifndef netio_destinationList_DestinationList_h
#define netio_destinationList_DestinationList_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

/* Node flags; other bits are the asserting owner's. */
#define ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED 0x1u
#define ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER 0x2u

ORX_EXTERN_C_BEGIN

struct ORXLogMessage;
struct ORXNetioConfigurator;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* Links first and the locator right after them, as the locator inline list
 * operations expect. */
struct ORXNetioDestinationListNode {
    struct VRAKInlineListNode node;
    struct ORXNetioLocator locator; /* disabled = 1 while the destination is disabled */
    int32_t refCount;               /* references on this locator (or, by name, on this name) */
    uint32_t flags;
    int32_t remoteParticipantRefCount; /* initial peers: remote participants that disable it */
    int32_t initialPeerRefCount;       /* initial peers: the part of refCount held as initial peer */
};

/* The remote participants and extra references that already hold a
 * locator, asked when a name resolves to it. 1 on success. */
typedef int32_t (*ORXNetioDestinationListGetRemoteParticipantRefCountFnc)(void *param,
                                                                          int32_t *remoteParticipantRefCountOut,
                                                                          int32_t *extraRefCountOut,
                                                                          const struct ORXNetioLocator *locator,
                                                                          struct VRAKWorker *worker);

struct ORXNetioDestinationListListener {
    void *param;
    ORXNetioDestinationListGetRemoteParticipantRefCountFnc getRemoteParticipantRefCount;
};

struct ORXNetioDestinationList {
    struct VRAKInlineList locatorList;  /* of nodes, one per (kind, address, port), sorted */
    struct VRAKInlineList hostNameList; /* of nodes, one per (host name, kind, port), sorted */
    uint32_t hostNameListEpoch;         /* + 1 (wrapping) whenever a node leaves hostNameList */
    struct VRAKSkiplist searchList;     /* the nodes of locatorList */
    struct VRAKSkiplistDescription searchListDescription;
    struct VRAKInlineList changeList; /* locator copies, newest first; disabled 1: removed or disabled */
    struct VRAKFastBufferPool *nodePool;
    struct VRAKExclusiveArea *exclusiveArea; /* the configurator's table area */
    struct ORXNetioConfigurator *configurator;
    struct ORXNetioDestinationListListener listener;
    int32_t hasListener;
    int32_t searchListInitialized;
};

/* 1/0 (logged); a failed init is finalized. */
ORXDllExport int32_t ORXNetioDestinationList_init(struct ORXNetioDestinationList *list,
                                                  struct ORXNetioConfigurator *configurator,
                                                  const struct ORXNetioDestinationListListener *listener) ORX_NOEXCEPT;
/* Frees every node of the three lists; accepts a zero-filled record. */
ORXDllExport void ORXNetioDestinationList_finalize(struct ORXNetioDestinationList *list) ORX_NOEXCEPT;

/* One reference on each locator. A name asserted again while it is not
 * resolved (its stored address all zero) takes the asserted address and
 * carries the references it held onto that locator; a resolved name whose
 * address differs is refused (logged) and the call returns 0 while the other
 * locators are still handled. */
ORXDllExport int32_t ORXNetioDestinationList_assert(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                                    int32_t *hostNameAddedOut, const struct ORXNetioLocator *locators,
                                                    int32_t count, int32_t remoteParticipantRefCount,
                                                    int32_t extraRefCount, uint32_t flags,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_assertI(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                                     int32_t *hostNameAddedOut, const struct ORXNetioLocator *locators,
                                                     int32_t count, int32_t remoteParticipantRefCount,
                                                     int32_t extraRefCount, uint32_t flags, int32_t explicitRefCount,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_removeOrDisable(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                                             const struct ORXNetioLocator *locators, int32_t count,
                                                             int32_t disable, int32_t decrement, int32_t detach,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_removeName(struct ORXNetioDestinationList *list, int32_t *removedOut,
                                                        int32_t *hostNameRemovedOut,
                                                        const struct ORXNetioLocator *locators, int32_t count,
                                                        int32_t removeAll, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_update(struct ORXNetioDestinationList *list,
                                                    const struct ORXNetioLocator *locator, const uint8_t *newAddress,
                                                    int32_t *changedOut, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_enableDiscoveryPeer(struct ORXNetioDestinationList *list,
                                                                 int32_t *changedOut,
                                                                 const struct ORXNetioLocator *locators, int32_t count,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioDestinationListNode *ORXNetioDestinationList_findEquivalentInitialPeerEA(
    struct ORXNetioDestinationList *list, const struct ORXNetioLocator *locator, int32_t requireDifferentAddress,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enters the area and gives the first node of hostNameList (hostNames) or
 * of locatorList; endIteration leaves it. */
ORXDllExport int32_t ORXNetioDestinationList_startIteration(struct ORXNetioDestinationList *list,
                                                            struct ORXNetioDestinationListNode **headOut,
                                                            int32_t hostNames, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioDestinationList_endIteration(struct ORXNetioDestinationList *list,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The caller holds the area or is the only user. */
ORXDllExport void ORXNetioDestinationList_resetChangeList(struct ORXNetioDestinationList *list) ORX_NOEXCEPT;

/* "Failed to add locator with hostname \"%s\" The resolved IP doesn't match
 * the previously stored one\n" */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_ADD_LOCATOR_WITH_NAME_ERROR_s[1];

ORX_EXTERN_C_END

#endif /* netio_destinationList_DestinationList_h */
