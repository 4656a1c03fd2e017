/* Destination list.
 *
 * Records: the list record lives in its owner; its nodes (locator nodes,
 * host-name nodes and change-list copies alike) are buffers of one fast
 * buffer pool, zeroed on get, each owning its locator's host name. A locator
 * node is in locatorList and searchList together or in neither; the search
 * list is a skiplist over the same nodes (key: the node's locator under the
 * default order: kind, address, port), through which a lookup costs a
 * search and an insertion finds its successor in locatorList.
 *
 * Locking: everything is guarded by the configurator's table area; the
 * operations without EA enter it through the caller's worker (re-entering is
 * allowed, so they may call one another's EA forms).
 *
 * Lifecycle: init, then assert / removeOrDisable / removeName / update /
 * enableDiscoveryPeer in any order, the owner reading and resetting the
 * change list in between; finalize.
 */
#include "netio/destinationList/DestinationList.h"

#include <string.h>

#include "netio/NetioLog.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

extern "C" {
// Keeps an ordered, reference-counted set of locators together with the host names they came from.
// An assertion first settles the host name, then adds references to the locator's node or creates
// it; removal takes references away and frees a node that runs out of them. An initial peer can
// also be disabled instead of removed, and its count follows that of an equivalent locator.
// Switching a locator on or off puts a copy in the change list, where the disabled flag tells
// removal from addition. Functions ending in EA expect the table area to be held already.
const struct ORXLogMessage ORX_NETIO_LOG_ADD_LOCATOR_WITH_NAME_ERROR_s[1] = {
    {0x2090040u,
     "Failed to add locator with hostname \"%s\" The resolved IP doesn't match the previously stored one\n"}};
}

namespace {

typedef ORXNetioDestinationListNode Node;

constexpr uint32_t kSubmodule = ORX_NETIO_SUBMODULE_MASK_COMMON;
// Locators of this kind get two special rules below: an initial peer is matched whatever its port,
// and an address whose last four bytes are zero counts as unresolved.
constexpr int32_t kWanClassId = 0x1000001;
/* The search list's levels suit 8192 nodes; its node pools start with room
 * for a few destinations and grow as nodes come (a participant's lists
 * hold a few locators per remote participant, so pools made for 8192
 * nodes up front kept about 0.8 MB per list that an idle participant
 * never used). */
constexpr uint8_t kSearchListLevels = 13;
constexpr uint32_t kSearchListInitialNodes = 16;

#define DL_LOG(METHOD, TMPL, ...) ORXNetioLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, (METHOD), (TMPL), ##__VA_ARGS__)
#define DL_PARAM_LOG(METHOD, TMPL, FORMAT, ...)                                                                        \
    ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, kSubmodule, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* Host name, kind and port: the order of hostNameList. */
const ORXNetioLocatorCompareOptions kByName = {0, 1, 0, 1};
/* Host name and kind only: all nodes of one name, whatever their port. */
const ORXNetioLocatorCompareOptions kByNameOnly = {0, 1, 0, 0};

// Never returns null, so the result can go straight to a %s in the log messages, even without a
// worker.
inline const char *workerName(const VRAKWorker *worker)
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

// The cast relies on the inline-list link being the first member of the node; moving it would
// break the walks over all three lists.
inline Node *asNode(VRAKInlineListNode *n) { return (Node *)n; }
inline Node *nextOf(const Node *n) { return asNode(n->node.next); }
inline int32_t isZero(const uint8_t *address)
{
    return ORXOsapiMemory_isZero(address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
}

// Both arguments are whole nodes, the search key included, which is why lookups wrap a bare
// locator with keyOf first.
int compareNodes(const void *nodeUserData, const void *key)
{
    return ORXNetioLocator_compare(&((const Node *)nodeUserData)->locator, &((const Node *)key)->locator);
}

/* A locator without its host name, as a search key (never finalized: it
 * owns nothing). */
Node keyOf(const ORXNetioLocator *locator)
{
    Node key;
    memset(&key, 0, sizeof(key));
    key.locator = *locator;
    key.locator.hostname = nullptr;
    return key;
}

// Returns the list's own node, not a copy, since the skiplist's user data is the node that
// assertEA inserted. It stays valid only until the node is removed, so callers use it while they
// hold the table area.
Node *findLocatorNode(const ORXNetioDestinationList *list, const ORXNetioLocator *locator)
{
    Node key = keyOf(locator);
    VRAKSkiplistNode *found = VRAKSkiplist_findNodeEA(&list->searchList, &key);
    return found != nullptr ? (Node *)found->userData : nullptr;
}

/* First node of hostNameList not below locator under options (null: none);
 * *exactOut tells whether it is equal. */
Node *findByName(const ORXNetioDestinationList *list, int32_t *exactOut, const ORXNetioLocator *locator,
                 const ORXNetioLocatorCompareOptions *options)
{
    *exactOut = 0;
    // A linear walk that stops at the first name not below the key, which works because insertions
    // keep the list sorted. With the names b and d stored, a search for c returns d with *exactOut
    // 0, and assertEA then inserts c before d.
    for (Node *n = asNode(VRAKInlineList_getFirst(&list->hostNameList)); n != nullptr; n = nextOf(n)) {
        const int c = ORXNetioLocator_compareWithCompareOptions(&n->locator, locator, options);
        if (c >= 0) {
            *exactOut = c == 0;
            return n;
        }
    }
    return nullptr;
}

// The caller must pass the list the node is linked in. The search list is not touched here, so a
// locator node has to leave that first, as removeNodeEA does.
void freeNode(ORXNetioDestinationList *list, VRAKInlineList *from, Node *node)
{
    VRAKInlineList_removeNodeEA(from, &node->node);
    ORXNetioLocator_finalize(&node->locator);
    VRAKFastBufferPool_returnBuffer(list->nodePool, node);
}

void freeAll(ORXNetioDestinationList *list, VRAKInlineList *from)
{
    Node *n = asNode(VRAKInlineList_getFirst(from));
    while (n != nullptr) {
        // The successor is read before the node goes back to the pool, as its link may not be used
        // afterwards.
        Node *next = nextOf(n);
        freeNode(list, from, n);
        n = next;
    }
}

// Puts a copy of the locator at the front of the change list, so the newest change comes first.
// Callers set the locator's disabled flag beforehand, as the copy has to carry it. *changedOut is
// only ever raised here, so one flag can collect the changes of a whole operation.
int32_t addChange(ORXNetioDestinationList *list, const ORXNetioLocator *locator, int32_t *changedOut)
{
    if (ORXNetioLocatorInlineList_addToFrontEA(&list->changeList, list->nodePool, locator) == nullptr) return 0;
    if (changedOut != nullptr) *changedOut = 1;
    return 1;
}

int32_t enter(ORXNetioDestinationList *list, VRAKWorker *worker, const char *method)
{
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, list->exclusiveArea)) return 1;
    DL_LOG(method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
    return 0;
}

// A failure to leave is logged but not returned, so the caller's result still tells how the
// operation itself went.
void leave(ORXNetioDestinationList *list, VRAKWorker *worker, const char *method)
{
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        DL_LOG(method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName(worker));
    }
}

inline void clearOut(int32_t *out)
{
    if (out != nullptr) *out = 0;
}

/* Removes a host-name node or a locator node (taking it out of the search
 * list and recording its removal unless it was disabled). 0 when the
 * removal could not be recorded; the node is then kept. */
int32_t removeNodeEA(ORXNetioDestinationList *list, Node *node, int32_t isHostNameNode, int32_t *changedOut)
{
    // Host names are in neither the search list nor the change list, so removing one cannot fail.
    // The epoch counts up with each removal.
    if (isHostNameNode) {
        ++list->hostNameListEpoch;
        freeNode(list, &list->hostNameList, node);
        return 1;
    }
    // A disabled node gets no second record: its removal was recorded when it was disabled, or it
    // was created disabled and never recorded as added.
    if (!node->locator.disabled) {
        // The flag is set before the copy is taken so that the change reads as a removal, and it
        // is put back if the copy cannot be made.
        node->locator.disabled = 1;
        if (!addChange(list, &node->locator, changedOut)) {
            node->locator.disabled = 0;
            DL_PARAM_LOG("ORXNetioDestinationList_removeNodeEA", ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                         "change destination node");
            return 0;
        }
    }
    // The search list has to let go of the node while its locator is still intact, because
    // compareNodes reads it during the search. Only then may freeNode return the buffer.
    VRAKSkiplistNode *skipNode = VRAKSkiplist_removeNodeEA(&list->searchList, node);
    if (skipNode != nullptr) VRAKSkiplist_deleteNode(&list->searchList, skipNode);
    freeNode(list, &list->locatorList, node);
    return 1;
}

/* An initial peer that only initial-peer references hold, with a remote
 * participant disabling it, becomes disabled. */
int32_t disableIfNeeded(ORXNetioDestinationList *list, Node *node, int32_t *changedOut)
{
    // With refCount 2, initialPeerRefCount 2 and one remote participant the peer is disabled; with
    // refCount 3 one other reference remains and it stays enabled. Having nothing to do counts as
    // success.
    if ((node->flags & ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER) == 0 || node->remoteParticipantRefCount <= 0 ||
        node->locator.disabled || node->initialPeerRefCount != node->refCount) {
        return 1;
    }
    node->locator.disabled = 1;
    if (!addChange(list, &node->locator, changedOut)) {
        node->locator.disabled = 0;
        DL_PARAM_LOG("ORXNetioDestinationList_disableDestinationIfNeeded", ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                     "change destination node");
        return 0;
    }
    return 1;
}

// Carries a reference change on a locator over to the initial peer whose address is its equivalent
// but different one. assertEA calls it to add one reference and removeOrDisableEA to take one
// away, so the two must stay paired or the peer's count drifts. With decrement 0 it cannot fail.
int32_t updateEquivalentInitialPeer(ORXNetioDestinationList *list, int32_t *changedOut, const Node *node,
                                    int32_t decrement, VRAKWorker *worker)
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_findAndUpdateEquivalentInitialPeer";
    Node *peer = ORXNetioDestinationList_findEquivalentInitialPeerEA(list, &node->locator, 1, worker);
    // A locator without such a peer, or one that is its own equivalent, needs no mirrored count.
    if (peer == nullptr || peer == node) return 1;
    if (!decrement) {
        ++peer->refCount;
        return 1;
    }
    // Losing a reference can leave the peer held by initial-peer references alone: refCount 2 with
    // initialPeerRefCount 1 becomes 1 and 1, and a remote participant then disables it.
    if (--peer->refCount > 0) {
        if (!disableIfNeeded(list, peer, changedOut)) {
            DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DISABLE_TEMPLATE, "destination node");
            return 0;
        }
        return 1;
    }
    // removeNodeEA frees the peer along with its host name, so a full copy is taken first for the
    // record added below. That record is written even when the peer was already disabled, a case
    // in which removeNodeEA itself records nothing.
    ORXNetioLocator copy;
    ORXNetioLocator_initialize(&copy);
    int32_t ok = ORXNetioLocator_copy(&copy, &peer->locator);
    if (ok && !removeNodeEA(list, peer, 0, changedOut)) {
        DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "destination node");
        ok = 0;
    }
    if (ok) {
        copy.disabled = 1;
        if (!addChange(list, &copy, changedOut)) {
            DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "change destination node");
            ok = 0;
        }
    }
    ORXNetioLocator_finalize(&copy);
    return ok;
}

// Works through the locators in order. A name whose stored address conflicts is skipped and makes
// the final result 0 while the rest are still handled; a failed allocation or insertion returns at
// once, and what was asserted before it stays.
int32_t assertEA(ORXNetioDestinationList *list, int32_t *changedOut, int32_t *hostNameAddedOut,
                 const ORXNetioLocator *locators, int32_t count, int32_t remoteParticipantRefCount,
                 int32_t extraRefCount, uint32_t flags, int32_t explicitRefCount, VRAKWorker *worker)
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_assertI";
    const int32_t initialPeer = (flags & ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER) != 0;
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i) {
        const ORXNetioLocator *locator = &locators[i];
        int32_t carried = 0;
        // share is what this assertion adds to initialPeerRefCount: the explicit count if one is
        // given, otherwise 1 for an initial peer and 0 for others.
        int32_t share = explicitRefCount != 0 ? explicitRefCount : (initialPeer ? 1 : 0);
        const int32_t unresolvedAddress = isZero(locator->address);
        if (locator->hostname != nullptr) {
            // The host-name entry is settled before the locator's node, because it decides whether
            // there is an address to use and how many earlier references must be moved along.
            int32_t exact = 0;
            Node *named = findByName(list, &exact, locator, &kByName);
            if (exact) {
                const int32_t unresolved = (named->flags & ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED) != 0;
                if (memcmp(named->locator.address, locator->address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH) != 0) {
                    /* A name not resolved yet holds no trusted address: the
                     * asserted one resolves it. A resolved name that moved
                     * is the tracker's to update, not an assertion's. */
                    if (!unresolved) {
                        DL_LOG(METHOD_NAME, ORX_NETIO_LOG_ADD_LOCATOR_WITH_NAME_ERROR_s, locator->hostname);
                        result = 0;
                        continue;
                    }
                    // A zero address never overwrites a stored one; the name is marked unresolved
                    // again further down.
                    if (!unresolvedAddress) {
                        memcpy(named->locator.address, locator->address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
                    }
                }
                // References taken while a name had no address are counted on the name alone and
                // move to the locator node now. If a name was asserted twice unresolved, carried
                // is 2, and the third assertion, with an address, creates a node with refCount 3
                // when extraRefCount is 0.
                if (unresolved) {
                    carried = named->refCount;
                    share += carried;
                    named->flags &= ~ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED;
                }
                ++named->refCount;
            } else {
                // findByName returned the first greater entry or null, so inserting before it, or
                // at the back, keeps hostNameList sorted as its search requires.
                ORXNetioLocatorInlineNode *added =
                    named != nullptr
                        ? ORXNetioLocatorInlineList_addNodeBeforeEA(&list->hostNameList, list->nodePool, locator,
                                                                    (ORXNetioLocatorInlineNode *)named)
                        : ORXNetioLocatorInlineList_addNodeToBackEA(&list->hostNameList, list->nodePool, locator);
                if (added == nullptr) {
                    DL_LOG(METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "node with name");
                    return 0;
                }
                named = (Node *)added;
                named->refCount = 1;
                if (hostNameAddedOut != nullptr) *hostNameAddedOut = 1;
            }
            // Without an address there is nothing to send to, so the name is kept with its count
            // and no locator node is made until a later assertion or update brings one.
            if (unresolvedAddress) {
                named->flags |= ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED;
                continue;
            }
        }

        Node *node = findLocatorNode(list, locator);
        if (node != nullptr) {
            node->flags |= flags;
            if (initialPeer) {
                node->initialPeerRefCount += share;
                // The count given by the caller replaces the stored one rather than adding to it,
                // and zero leaves the stored one as it is.
                if (remoteParticipantRefCount != 0) node->remoteParticipantRefCount = remoteParticipantRefCount;
            }
            // extraRefCount is not added here; it counts only when the node is first created.
            node->refCount += explicitRefCount != 0 ? explicitRefCount : carried + 1;
            // An assertion that reports no remote participants switches a disabled node back on.
            // The change is recorded as an addition, so the flag is cleared before the copy and
            // set again if the copy fails.
            if (node->locator.disabled && remoteParticipantRefCount == 0) {
                node->locator.disabled = 0;
                if (!addChange(list, &node->locator, changedOut)) {
                    node->locator.disabled = 1;
                    DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "change destination node");
                    return 0;
                }
            }
        } else {
            node = (Node *)ORXNetioLocatorInlineNode_initializeNodeFromPoolEA(list->nodePool, locator);
            if (node == nullptr) {
                DL_LOG(METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "node");
                return 0;
            }
            // The disabled flag of the asserted locator is not taken over; the node's state
            // follows from its counts.
            node->locator.disabled = 0;
            node->refCount = explicitRefCount != 0 ? explicitRefCount : carried + extraRefCount + 1;
            node->flags = flags;
            if (initialPeer) {
                node->initialPeerRefCount = share;
                node->remoteParticipantRefCount = remoteParticipantRefCount;
                // An initial peer starts disabled when a remote participant is known and no other
                // references exist. With extraRefCount 0, share and refCount are both 1 and it is
                // disabled; with extraRefCount 1, refCount is 2 and it starts enabled.
                node->locator.disabled = remoteParticipantRefCount != 0 && share == node->refCount;
            }
            // The value is not looked at, since findLocatorNode has just missed this locator under
            // the same area.
            int32_t existed = 0;
            VRAKSkiplistNode *skipNode = VRAKSkiplist_assertNodeEA(&list->searchList, &existed, node, 0, 0);
            if (skipNode == nullptr) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "skiplist node");
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "destination node to search list");
                // The node is not linked in locatorList yet, so freeNode, which unlinks first,
                // cannot be used here.
                ORXNetioLocator_finalize(&node->locator);
                VRAKFastBufferPool_returnBuffer(list->nodePool, node);
                return 0;
            }
            /* The skiplist's successor is the node's successor in the list. */
            VRAKSkiplistNode *successor = VRAKSkiplistNode_getNext(skipNode);
            if (successor != nullptr) {
                VRAKInlineList_addNodeBeforeEA(&list->locatorList, &node->node, &((Node *)successor->userData)->node);
            } else {
                VRAKInlineList_addNodeToBackEA(&list->locatorList, &node->node);
            }
            // A node that starts disabled is not recorded, as nothing became reachable through it.
            if (!node->locator.disabled && !addChange(list, &node->locator, changedOut)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "change destination node");
            }
        }
        // The result can be ignored because the adding form returns 1 on each of its paths.
        updateEquivalentInitialPeer(list, changedOut, node, 0, worker);
    }
    return result;
}

// Runs in one of two modes. With disable set it only counts a remote participant against the
// matching initial peer; otherwise it takes references away and removes the node once none are
// left, or at once with detach.
int32_t removeOrDisableEA(ORXNetioDestinationList *list, int32_t *changedOut, const ORXNetioLocator *locators,
                          int32_t count, int32_t disable, int32_t decrement, int32_t detach, VRAKWorker *worker)
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_removeOrDisable";
    for (int32_t i = 0; i < count; ++i) {
        ORXNetioLocator key = locators[i];
        key.hostname = nullptr;
        // In disable mode the lookup uses the equivalent initial-peer address, so the peer is
        // found even if the remote participant is known under another address.
        if (disable) {
            ORXNetioConfigurator_getEquivalentInitialPeerAddress(list->configurator, nullptr, nullptr, key.address,
                                                                 locators[i].address, key.kind, worker);
        }
        Node *node = findLocatorNode(list, &key);
        // A locator that is not in the list is skipped and does not count as an error.
        if (node == nullptr) continue;
        if (disable) {
            // Only initial peers react to this mode, and refCount is left alone.
            // enableDiscoveryPeer is the step that takes the remote participant off again.
            if ((node->flags & ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER) != 0) {
                ++node->remoteParticipantRefCount;
                if (!disableIfNeeded(list, node, changedOut)) {
                    DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DISABLE_TEMPLATE, "destination node");
                    return 0;
                }
            }
            continue;
        }
        // An explicit decrement moves both counts and leaves the equivalent peer alone; update
        // uses it to withdraw all of a name's references at once. Zero means one ordinary
        // reference, which also comes off the equivalent initial peer.
        if (decrement != 0) {
            node->refCount -= decrement;
            node->initialPeerRefCount -= decrement;
            // The locator may hold fewer initial-peer references than are withdrawn, so the count
            // is stopped at zero.
            if (node->initialPeerRefCount < 0) node->initialPeerRefCount = 0;
        } else {
            --node->refCount;
            if (!updateEquivalentInitialPeer(list, changedOut, node, 1, worker)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "initial peer node");
                return 0;
            }
        }
        if (!detach && node->refCount > 0) {
            // The references left may all be initial-peer ones now, which is the moment a peer
            // with a remote participant has to be disabled.
            if (!disableIfNeeded(list, node, changedOut)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DISABLE_TEMPLATE, "destination node");
                return 0;
            }
            continue;
        }
        ORXNetioLocator removed = key;
        if (!removeNodeEA(list, node, 0, changedOut)) {
            DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "destination node");
            return 0;
        }
        // The detached names no longer have a locator node, so they are marked unresolved. The
        // next assertion with an address then carries their references into a new node.
        if (detach) {
            for (Node *n = asNode(VRAKInlineList_getFirst(&list->hostNameList)); n != nullptr; n = nextOf(n)) {
                if (ORXNetioLocator_compare(&n->locator, &removed) == 0) {
                    n->flags |= ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED;
                }
            }
        }
    }
    return 1;
}

} // namespace

int32_t ORXNetioDestinationList_init(struct ORXNetioDestinationList *list, struct ORXNetioConfigurator *configurator,
                                     const struct ORXNetioDestinationListListener *listener) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_init";
    // Zeroing first lets finalize run after a partial setup, because it tells what exists from
    // null pointers and cleared flags.
    memset(list, 0, sizeof(*list));
    VRAKInlineList_init(&list->locatorList);
    VRAKInlineList_init(&list->hostNameList);
    VRAKInlineList_init(&list->changeList);
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 2;
    property.growth.maximal = VRAK_FAST_BUFFER_POOL_UNLIMITED;
    // Host-name nodes rely on zeroed buffers: their flags are never set to a start value, only
    // changed bit by bit.
    property.zeroBufferContent = 1;
    list->nodePool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(Node), 8, nullptr, nullptr, nullptr, nullptr,
                                                      &property, "struct ORXNetioDestinationListNode", 0);
    if (list->nodePool == nullptr) {
        DL_LOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "pool");
        return 0;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&list->searchListDescription, kSearchListLevels, kSearchListInitialNodes)) {
        DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "skiplist description");
        ORXNetioDestinationList_finalize(list);
        return 0;
    }
    if (!VRAKSkiplist_init(&list->searchList, &list->searchListDescription, compareNodes, nullptr, 0, 0)) {
        DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "skiplist");
        ORXNetioDestinationList_finalize(list);
        return 0;
    }
    list->searchListInitialized = 1;
    list->configurator = configurator;
    // The area is borrowed from the configurator, which therefore has to outlive the list;
    // finalize only forgets the pointer.
    list->exclusiveArea = ORXNetioConfigurator_getConcurrency(configurator)->tableEA;
    // The listener is copied, so the caller's structure need not stay around. Without its
    // function, update takes both counts as zero.
    if (listener != nullptr) {
        list->listener = *listener;
        list->hasListener = listener->getRemoteParticipantRefCount != nullptr;
    }
    return 1;
}

// Copes with a list that init set up only partly, and a second call finds nothing left to do. It
// does not enter the table area, so no other worker may be using the list.
void ORXNetioDestinationList_finalize(struct ORXNetioDestinationList *list) ORX_NOEXCEPT
{
    // Nodes are freed one by one before the pool is deleted, because each owns a host name that
    // lies outside its buffer.
    if (list->nodePool != nullptr) {
        freeAll(list, &list->locatorList);
        freeAll(list, &list->hostNameList);
        freeAll(list, &list->changeList);
    }
    if (list->searchListInitialized) {
        // The skiplist was initialized with the description, so it is finalized before the
        // description's allocator is deleted.
        VRAKSkiplist_finalize(&list->searchList);
        list->searchListInitialized = 0;
    }
    // A set createNodeFnc shows that the allocator was made; clearing the description afterwards
    // keeps it from being deleted twice.
    if (list->searchListDescription.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&list->searchListDescription);
        memset(&list->searchListDescription, 0, sizeof(list->searchListDescription));
    }
    if (list->nodePool != nullptr) {
        VRAKFastBufferPool_delete(list->nodePool);
        list->nodePool = nullptr;
    }
    list->exclusiveArea = nullptr;
}

int32_t ORXNetioDestinationList_assert(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                       int32_t *hostNameAddedOut, const struct ORXNetioLocator *locators, int32_t count,
                                       int32_t remoteParticipantRefCount, int32_t extraRefCount, uint32_t flags,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // The explicit count of 0 makes assertEA work out the references from the names, the extra
    // count and the flags.
    return ORXNetioDestinationList_assertI(list, changedOut, hostNameAddedOut, locators, count,
                                           remoteParticipantRefCount, extraRefCount, flags, 0, worker);
}

int32_t ORXNetioDestinationList_assertI(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                        int32_t *hostNameAddedOut, const struct ORXNetioLocator *locators,
                                        int32_t count, int32_t remoteParticipantRefCount, int32_t extraRefCount,
                                        uint32_t flags, int32_t explicitRefCount,
                                        struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_assertI";
    // The outputs are cleared before entering, so a failed entry also reports no change.
    clearOut(changedOut);
    clearOut(hostNameAddedOut);
    if (!enter(list, worker, METHOD_NAME)) return 0;
    const int32_t result = assertEA(list, changedOut, hostNameAddedOut, locators, count, remoteParticipantRefCount,
                                    extraRefCount, flags, explicitRefCount, worker);
    leave(list, worker, METHOD_NAME);
    return result;
}

int32_t ORXNetioDestinationList_removeOrDisable(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                                const struct ORXNetioLocator *locators, int32_t count, int32_t disable,
                                                int32_t decrement, int32_t detach,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_removeOrDisable";
    clearOut(changedOut);
    if (!enter(list, worker, METHOD_NAME)) return 0;
    const int32_t result = removeOrDisableEA(list, changedOut, locators, count, disable, decrement, detach, worker);
    leave(list, worker, METHOD_NAME);
    return result;
}

// Undoes assertions made by name: it drops references from the host-name entry and the same number
// from the locator the name stands for. Names that are not stored are skipped, and the loop ends
// at the first removal that fails.
int32_t ORXNetioDestinationList_removeName(struct ORXNetioDestinationList *list, int32_t *removedOut,
                                           int32_t *hostNameRemovedOut, const struct ORXNetioLocator *locators,
                                           int32_t count, int32_t removeAll, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_removeName";
    clearOut(removedOut);
    clearOut(hostNameRemovedOut);
    if (!enter(list, worker, METHOD_NAME)) return 0;
    int32_t result = 1;
    for (int32_t i = 0; i < count && result; ++i) {
        ORXNetioLocator key = locators[i];
        key.hostname = nullptr;
        int32_t drop = 1;
        if (locators[i].hostname != nullptr) {
            int32_t exact = 0;
            Node *named = findByName(list, &exact, &locators[i], &kByName);
            if (!exact) continue;
            // The full count is read before one reference is taken off. With refCount 3, removeAll
            // drops 3 references from the locator and frees the name; otherwise the name keeps 2
            // and drop is set back to 1.
            drop = named->refCount;
            --named->refCount;
            // The stored address is used because the name may have been resolved again since the
            // caller got its locator. It must be copied before the name's node is freed below.
            memcpy(key.address, named->locator.address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
            if (removeAll || named->refCount <= 0) {
                removeNodeEA(list, named, 1, nullptr);
                if (hostNameRemovedOut != nullptr) *hostNameRemovedOut = 1;
            } else {
                drop = 1;
            }
        }
        Node *node = findLocatorNode(list, &key);
        // A name that was never resolved has no locator node, so removing the name was all there
        // was to do.
        if (node == nullptr) continue;
        const int32_t former = node->refCount;
        node->refCount -= drop;
        node->initialPeerRefCount -= drop;
        if (node->initialPeerRefCount < 0) node->initialPeerRefCount = 0;
        // The locator goes only if the name held all its references. With 3 references and a drop
        // of 1 it stays, with 2 left.
        if (drop >= former) {
            // The removal is still recorded in the change list; passing null only means that
            // removedOut, not a change flag, reports it.
            if (!removeNodeEA(list, node, 0, nullptr)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "destination node");
                result = 0;
            } else if (removedOut != nullptr) {
                *removedOut = 1;
            }
        }
    }
    leave(list, worker, METHOD_NAME);
    return result;
}

// Moves a host name to a new address. For each entry of the name it withdraws the references from
// the old locator and asserts as many on the new one; a name that is not stored is no error. A
// failure stops the walk, and entries already moved stay moved.
int32_t ORXNetioDestinationList_update(struct ORXNetioDestinationList *list, const struct ORXNetioLocator *locator,
                                       const uint8_t *newAddress, int32_t *changedOut,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_update";
    clearOut(changedOut);
    if (!enter(list, worker, METHOD_NAME)) return 0;
    int32_t result = 1;
    int32_t exact = 0;
    Node *named = findByName(list, &exact, locator, &kByNameOnly);
    if (named != nullptr && named->locator.hostname != nullptr && locator->hostname != nullptr &&
        named->locator.kind == locator->kind && strcmp(named->locator.hostname, locator->hostname) == 0) {
        const char *name = locator->hostname;
        // Entries of one name are neighbours in the sorted list, so the walk ends at the first
        // other name. Walking on is possible because both helpers get locators without a host name
        // and no detach, and so leave hostNameList unlinked and unextended.
        for (Node *n = named; n != nullptr && result; n = nextOf(n)) {
            if (n->locator.hostname == nullptr || strcmp(n->locator.hostname, name) != 0) break;
            // Shallow copies: clearing their host names keeps them from sharing a string the entry
            // owns, and makes assertEA skip its name handling.
            ORXNetioLocator old = n->locator, fresh = n->locator;
            old.hostname = nullptr;
            fresh.hostname = nullptr;
            memcpy(fresh.address, newAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
            fresh.disabled = 0;
            memcpy(n->locator.address, newAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
            int32_t changed = 0;
            // All references the name holds are taken off the old locator at once. If it had 3 and
            // the name held 2, it stays with 1.
            if (!removeOrDisableEA(list, &changed, &old, 1, 0, n->refCount, 0, worker)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "old destination");
                result = 0;
                break;
            }
            if (changed && changedOut != nullptr) *changedOut = 1;
            const int32_t unresolvable =
                isZero(newAddress) || (n->locator.kind == kWanClassId && ORXOsapiMemory_isZero(newAddress + 12, 4));
            // The entry keeps its count and waits as unresolved, with no new locator asserted for
            // it.
            if (unresolvable) {
                n->flags |= ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED;
                continue;
            }
            int32_t remoteParticipants = 0, extra = 0;
            // The listener is asked about the new address while the table area is held, and its
            // counts decide whether the new peer starts disabled.
            if (list->hasListener && !list->listener.getRemoteParticipantRefCount(
                                         list->listener.param, &remoteParticipants, &extra, &fresh, worker)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "remote participant ref count");
                result = 0;
                break;
            }
            changed = 0;
            // Passing the entry's count as the explicit count gives the new locator the same
            // number of references that were just withdrawn.
            if (!assertEA(list, &changed, nullptr, &fresh, 1, remoteParticipants, extra,
                          ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER, n->refCount, worker)) {
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "new destination");
                result = 0;
                break;
            }
            if (changed && changedOut != nullptr) *changedOut = 1;
            n->flags &= ~ORX_NETIO_DESTINATION_LIST_FLAG_UNRESOLVED;
        }
    }
    leave(list, worker, METHOD_NAME);
    return result;
}

// Reverses the disable mode of removeOrDisable: one remote participant less stands against each
// matching initial peer, and a peer with none left is enabled again and recorded as added.
int32_t ORXNetioDestinationList_enableDiscoveryPeer(struct ORXNetioDestinationList *list, int32_t *changedOut,
                                                    const struct ORXNetioLocator *locators, int32_t count,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXNetioDestinationList_enableDiscoveryPeer";
    clearOut(changedOut);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s: destination ea", workerName(worker));
        return 0;
    }
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i) {
        // Unlike the reference mirroring, this accepts a peer whose address is the locator's own.
        Node *peer = ORXNetioDestinationList_findEquivalentInitialPeerEA(list, &locators[i], 0, worker);
        if (peer == nullptr) continue;
        // The count stops at zero, so an extra call does no harm to it, and a peer left disabled
        // at zero is still enabled below.
        if (peer->remoteParticipantRefCount > 0) --peer->remoteParticipantRefCount;
        if (peer->remoteParticipantRefCount == 0 && peer->locator.disabled) {
            peer->locator.disabled = 0;
            if (!addChange(list, &peer->locator, changedOut)) {
                peer->locator.disabled = 1;
                DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "change destination node");
                result = 0;
                break;
            }
        }
    }
    // A failure to leave makes the call return 0 here even though the peers were changed.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        DL_PARAM_LOG(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s: destination ea", workerName(worker));
        return 0;
    }
    return result;
}

// Maps the address to its initial-peer equivalent and looks that up. With requireDifferentAddress
// the search ends early unless the mapping changed the address. A locator that is stored but is
// not an initial peer gives null.
struct ORXNetioDestinationListNode *ORXNetioDestinationList_findEquivalentInitialPeerEA(
    struct ORXNetioDestinationList *list, const struct ORXNetioLocator *locator, int32_t requireDifferentAddress,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // A shallow copy that borrows nothing but plain values once the host name is cleared, so it
    // needs no finalizing.
    ORXNetioLocator key = *locator;
    key.hostname = nullptr;
    const int32_t wan = key.kind == kWanClassId;
    if (wan) {
        key.port = 0;
        key.encapsulationCount = 0;
    }
    int32_t changed = 0;
    ORXNetioConfigurator_getEquivalentInitialPeerAddress(list->configurator, nullptr, &changed, key.address,
                                                         locator->address, locator->kind, worker);
    if (requireDifferentAddress && !changed) return nullptr;
    Node *node = findLocatorNode(list, &key);
    if (node == nullptr && wan) {
        /* A WAN peer matches whatever its port: the first node of that kind
         * and address not below port 0 gives the port to look for. */
        for (Node *n = asNode(VRAKInlineList_getFirst(&list->locatorList)); n != nullptr; n = nextOf(n)) {
            // The list is sorted by kind, address and port. If the peer is stored with port 7400,
            // the lookup with port 0 misses, the walk stops at that node and the second lookup
            // finds it. If the walk stops at another address, the second lookup finds nothing.
            if (ORXNetioLocator_compare(&n->locator, &key) >= 0) {
                key.port = n->locator.port;
                node = findLocatorNode(list, &key);
                break;
            }
        }
    }
    return node != nullptr && (node->flags & ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER) != 0 ? node : nullptr;
}

// On success the area stays entered so that the nodes can be walked, and endIteration must follow
// with the same worker. That also holds for an empty list, whose head is null. On failure nothing
// is held and *headOut is not written.
int32_t ORXNetioDestinationList_startIteration(struct ORXNetioDestinationList *list,
                                               struct ORXNetioDestinationListNode **headOut, int32_t hostNames,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        DL_PARAM_LOG("ORXNetioDestinationList_startIteration", ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                     "Destination list in worker %s", workerName(worker));
        return 0;
    }
    *headOut = asNode(VRAKInlineList_getFirst(hostNames ? &list->hostNameList : &list->locatorList));
    return 1;
}

int32_t ORXNetioDestinationList_endIteration(struct ORXNetioDestinationList *list,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, list->exclusiveArea)) {
        DL_PARAM_LOG("ORXNetioDestinationList_endIteration", ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                     "Destination list in worker %s", workerName(worker));
        return 0;
    }
    return 1;
}

// Frees the recorded changes once the owner has read them; the locators themselves stay. It does
// not enter the table area, yet the nodes go back to the pool the other two lists share, so the
// caller has to hold the area.
void ORXNetioDestinationList_resetChangeList(struct ORXNetioDestinationList *list) ORX_NOEXCEPT
{
    freeAll(list, &list->changeList);
}
