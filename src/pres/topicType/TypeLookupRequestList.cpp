/* The type-lookup request list. See TypeLookupRequestList.h. */
#include "pres/topicType/TypeLookupRequestList.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicType_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

// Marks an entry whose request has not gone out yet. addRequest stores it, markSent replaces it,
// and a null sequenceNumber passed to findRequest or processResponse stands for it. A real request
// must therefore never carry this number.
const VRAKSequenceNumber kUnsent = {-1, 0xFFFFFFFFu};

/* The sort key of an entry: kind, hash, operation, prefix. */
struct RequestKey {
    int32_t operationHash;
    MIGRtpsGuidPrefix prefix;
    uint8_t kind;
    // Points into the caller's TypeIdentifier, unlike the prefix, which is copied. A key must not
    // outlive the identifier it was built from.
    const uint8_t *hash;
};

// Reads equivalence_hash without looking at the kind and dereferences both pointers, so neither
// may be null.
RequestKey keyOf(int32_t operationHash, const MIGRtpsGuidPrefix *prefix,
                 const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    return RequestKey{operationHash, *prefix, identifier->_d, identifier->_u.equivalence_hash};
}

// Compares instead of subtracting, since a 32-bit difference does not fit an int: 0xFFFFFFFF minus
// 1, read as an int, is -2 and would sort the larger word first.
int compareWords(uint32_t a, uint32_t b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

// The leading part of the sort order. Because kind and hash come first, all entries of one type
// lie next to each other, and removeAllForTypeIdentifier relies on that to stop early.
int compareType(const PRESTypeLookupRequest *r, uint8_t kind, const uint8_t *hash) noexcept
{
    if (r->typeIdentifierKind != kind) {
        return r->typeIdentifierKind < kind ? -1 : 1;
    }
    return memcmp(r->equivalenceHash, hash, PRES_TYPE_LOOKUP_EQUIVALENCE_HASH_LENGTH);
}

// The trailing part of the sort order, also used alone by searches that do not know the type.
// Entries that match only this part can lie anywhere in the list, so those searches have to scan
// all of it.
int compareOperationAndPrefix(const PRESTypeLookupRequest *r, int32_t operationHash,
                              const MIGRtpsGuidPrefix *prefix) noexcept
{
    if (r->operationHash != operationHash) {
        return r->operationHash < operationHash ? -1 : 1;
    }
    int c = compareWords(r->remoteGuidPrefix.hostId, prefix->hostId);
    if (c == 0) {
        c = compareWords(r->remoteGuidPrefix.appId, prefix->appId);
    }
    return c != 0 ? c : compareWords(r->remoteGuidPrefix.instanceId, prefix->instanceId);
}

// The sequence number is not part of the order. Duplicates of a request therefore compare equal
// and lie side by side, and markSent can change the number without moving the entry.
int compareKey(const PRESTypeLookupRequest *r, const RequestKey &key) noexcept
{
    const int c = compareType(r, key.kind, key.hash);
    return c != 0 ? c : compareOperationAndPrefix(r, key.operationHash, &key.prefix);
}

bool sameSequenceNumber(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return a.high == b.high && a.low == b.low;
}

// The cast holds only while node is the first member of PRESTypeLookupRequest; moving it would
// make every walk over the list read wrong addresses.
PRESTypeLookupRequest *requestOf(VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<PRESTypeLookupRequest *>(node);
}

// Null counts as not hashed, so callers can pass an optional identifier straight in and use its
// hash once this returns true.
bool isHashedIdentifier(const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    return identifier != nullptr &&
           (identifier->_d == DDS_XTypes_EK_MINIMAL || identifier->_d == DDS_XTypes_EK_COMPLETE);
}

/* Holds the list's lock for one scope. */
class ListLock {
public:
    // Taking the lock may fail, and the constructor cannot report it. Each user has to ask held()
    // before touching the list.
    explicit ListLock(PRESTypeLookupRequestList *list) noexcept
        : list_(list), held_(ORXOsapiSemaphore_take(list->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK)
    {}
    ~ListLock()
    {
        // Given back only if it was taken; otherwise the scope would release a mutex it does not
        // own.
        if (held_) {
            (void)ORXOsapiSemaphore_give(list_->mutex);
        }
    }
    // A copy would give the same mutex back a second time.
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    bool held() const noexcept { return held_; }

private:
    PRESTypeLookupRequestList *list_;
    bool held_;
};

/* The first entry with key whose sequence number is sn, walking the sorted
 * run; *insertBefore (optional) receives the first entry above the key
 * (null: the end). */
PRESTypeLookupRequest *findInRun(PRESTypeLookupRequestList *self, const RequestKey &key, const VRAKSequenceNumber &sn,
                                 VRAKInlineListNode **insertBefore) noexcept
{
    // The caller holds the lock. For entries K1, K2, K2, K4 and key K2 the walk stops at K4, which
    // becomes *insertBefore, and match is the first K2 with the wanted sequence number. The walk
    // does not stop at the match, because the insert position lies behind the whole run.
    PRESTypeLookupRequest *match = nullptr;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->list);
    for (; node != nullptr; node = VRAKInlineListNode_getNext(node)) {
        const int c = compareKey(requestOf(node), key);
        // The list is sorted, so nothing behind the first larger entry can match.
        if (c > 0) {
            break;
        }
        // Only the first match is kept. New duplicates are inserted behind the existing ones, so
        // this is the oldest, and duplicates are marked sent or removed in the order they were
        // added.
        if (c == 0 && match == nullptr && sameSequenceNumber(requestOf(node)->sequenceNumber, sn)) {
            match = requestOf(node);
        }
    }
    if (insertBefore != nullptr) {
        *insertBefore = node;
    }
    return match;
}

void removeEntry(PRESTypeLookupRequestList *self, PRESTypeLookupRequest *request) noexcept
{
    // Unlinked first, because the pool may hand the buffer out again once it is returned. The
    // caller must not read the entry afterwards, not even to get the next node.
    VRAKInlineList_removeNodeEA(&self->list, &request->node);
    VRAKFastBufferPool_returnBuffer(self->requestPool, request);
}

/* Removes every entry for which matches(entry) holds; returns the count. */
template <typename Predicate>
int32_t removeWhere(PRESTypeLookupRequestList *self, Predicate matches) noexcept
{
    int32_t removed = 0;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->list);
    while (node != nullptr) {
        // The successor is read before the predicate runs, as removeEntry gives the buffer holding
        // this node back to the pool.
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        if (matches(requestOf(node))) {
            removeEntry(self, requestOf(node));
            ++removed;
        }
        node = next;
    }
    return removed;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" struct PRESTypeLookupRequestList *PRESTypeLookupRequestList_new(struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeLookupRequestList_new";
    PRESTypeLookupRequestList *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, PRESTypeLookupRequestList)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "TypeLookup request list");
        return nullptr;
    }
    *self = PRESTypeLookupRequestList{};
    // The structure was reset just before, so requestPool and mutex are null until they are
    // created, which the cleanup below depends on.
    VRAKInlineList_init(&self->list);
    const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    self->requestPool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(PRESTypeLookupRequest), 8, nullptr, nullptr,
                                                         nullptr, nullptr, &property, "PRESTypeLookupRequest", 0);
    self->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    // Both parts are created before either is checked. That works because
    // PRESTypeLookupRequestList_delete accepts a list in which one or both are missing.
    if (self->requestPool == nullptr || self->mutex == nullptr) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   self->requestPool == nullptr ? "PRESTypeLookupRequest pool"
                                                                : "TypeLookup request list lock");
        PRESTypeLookupRequestList_delete(self);
        return nullptr;
    }
    return self;
}

// Takes no lock, so no other thread may still be using the list. Null is accepted and does
// nothing.
extern "C" void PRESTypeLookupRequestList_delete(struct PRESTypeLookupRequestList *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    // Entries come only from this pool, so without it the list is empty and there is nothing to
    // remove. With it, the buffers go back before the pool is deleted.
    if (self->requestPool != nullptr) {
        (void)removeWhere(self, [](const PRESTypeLookupRequest *) { return true; });
        VRAKFastBufferPool_delete(self->requestPool);
    }
    if (self->mutex != nullptr) {
        ORXOsapiSemaphore_delete(self->mutex);
    }
    ORXOsapiHeap_freeStructure(self);
}

// Looks for one exact sequence number, or for an unsent entry when sequenceNumber is null. A null
// typeIdentifier widens the search to all types asked of that participant with that operation. A
// lock that cannot be taken also gives 0, so 0 does not prove that there is no such request.
extern "C" int32_t PRESTypeLookupRequestList_findRequest(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                                         const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                         const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                         const struct VRAKSequenceNumber *sequenceNumber) noexcept
{
    ListLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    const VRAKSequenceNumber sn = sequenceNumber != nullptr ? *sequenceNumber : kUnsent;
    // With the type known the full sort key is available and the walk can stop early.
    if (typeIdentifier != nullptr) {
        return findInRun(self, keyOf(operationHash, remoteGuidPrefix, typeIdentifier), sn, nullptr) != nullptr;
    }
    // Without the type the leading part of the key is missing and the order is of no help, so
    // every entry is compared until one matches.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&self->list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        if (compareOperationAndPrefix(requestOf(n), operationHash, remoteGuidPrefix) == 0 &&
            sameSequenceNumber(requestOf(n)->sequenceNumber, sn)) {
            return 1;
        }
    }
    return 0;
}

// Unlike findRequest this ignores the sequence number, so an entry counts whether it was sent or
// not.
extern "C" int32_t PRESTypeLookupRequestList_hasRequest(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                                        const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                        const DDS_XTypes_TypeIdentifier *typeIdentifier) noexcept
{
    ListLock lock(self);
    // The identifier has to be tested before keyOf, which would dereference null.
    if (!lock.held() || !isHashedIdentifier(typeIdentifier)) {
        return 0;
    }
    const RequestKey key = keyOf(operationHash, remoteGuidPrefix, typeIdentifier);
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&self->list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const int c = compareKey(requestOf(n), key);
        // The first entry that is not below the key decides: if it is equal the request exists, if
        // it is larger the key would already have been passed.
        if (c >= 0) {
            return c == 0;
        }
    }
    return 0;
}

// The return value and *added answer different questions. 1 with *added 1 means a new entry, 1
// with *added 0 means an unsent one was already there, and 0 is a failure, with *added 0 as well.
extern "C" int32_t PRESTypeLookupRequestList_addRequest(struct PRESTypeLookupRequestList *self, int32_t *added,
                                                        int32_t allowDuplicate, int32_t operationHash,
                                                        const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                        const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeLookupRequestList_addRequest";
    *added = 0;
    // Needs nothing from the list, so it is done before the lock is taken.
    if (!isHashedIdentifier(typeIdentifier)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                   "TypeIdentifier kind of a TypeLookup request");
        return 0;
    }
    ListLock lock(self);
    if (!lock.held()) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "TypeLookup request list");
        return 0;
    }
    const RequestKey key = keyOf(operationHash, remoteGuidPrefix, typeIdentifier);
    VRAKInlineListNode *before = nullptr;
    // The search runs even when duplicates are allowed, because it also yields the insert
    // position. Only an unsent entry counts as a duplicate; one already sent with the same key
    // does not keep a new request out.
    if (findInRun(self, key, kUnsent, &before) != nullptr && !allowDuplicate) {
        return 1;
    }
    auto *request = static_cast<PRESTypeLookupRequest *>(VRAKFastBufferPool_getBuffer(self->requestPool));
    if (request == nullptr) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "PRESTypeLookupRequest from pool");
        return 0;
    }
    // A pool buffer may still hold the values of an earlier entry. Clearing it also resets the
    // list node and the secure flag, which are not assigned here.
    memset(request, 0, sizeof(*request));
    request->operationHash = operationHash;
    request->remoteGuidPrefix = *remoteGuidPrefix;
    request->typeIdentifierKind = key.kind;
    // The hash is copied into the entry because key.hash points into the caller's identifier,
    // which need not live as long as the request.
    memcpy(request->equivalenceHash, key.hash, PRES_TYPE_LOOKUP_EQUIVALENCE_HASH_LENGTH);
    request->sequenceNumber = kUnsent;
    // before is the first entry with a larger key, so inserting in front of it keeps the list
    // sorted and puts a duplicate behind its equals. Null means that no key is larger, and the
    // entry goes to the end.
    if (before != nullptr) {
        VRAKInlineList_addNodeBeforeEA(&self->list, &request->node, before);
    } else {
        VRAKInlineList_addNodeToBackEA(&self->list, &request->node);
    }
    *added = 1;
    return 1;
}

// Turns the oldest unsent entry of the key into a sent one, so that processResponse can find it by
// its number. sequenceNumber must not be null here. Returns 0 when there is no unsent entry to
// mark.
extern "C" int32_t PRESTypeLookupRequestList_markSent(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                                      const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                      const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                      const struct VRAKSequenceNumber *sequenceNumber,
                                                      int32_t secure) noexcept
{
    ListLock lock(self);
    if (!lock.held() || !isHashedIdentifier(typeIdentifier)) {
        return 0;
    }
    PRESTypeLookupRequest *request =
        findInRun(self, keyOf(operationHash, remoteGuidPrefix, typeIdentifier), kUnsent, nullptr);
    if (request == nullptr) {
        return 0;
    }
    // Changed in place: the number has no part in the sort order.
    request->sequenceNumber = *sequenceNumber;
    // Reduced to 0 or 1 because processResponse compares the flag for equality; a caller passing 4
    // would otherwise never match one passing 1.
    request->secure = secure ? 1 : 0;
    return 1;
}

// The caller knows the operation, sender and number of a response but not the type it is about.
// The matching entry supplies it: its kind and hash are written to typeIdentifier and the entry is
// removed, so a second response with the same number finds it gone. Without a match typeIdentifier
// is left as it was.
extern "C" int32_t PRESTypeLookupRequestList_processResponse(
    struct PRESTypeLookupRequestList *self, int32_t operationHash, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    DDS_XTypes_TypeIdentifier *typeIdentifier, const struct VRAKSequenceNumber *sequenceNumber, int32_t secure,
    int32_t *returnCode, struct VRAKWorker *worker) noexcept
{
    const VRAKSequenceNumber sn = sequenceNumber != nullptr ? *sequenceNumber : kUnsent;
    // Stays PRES_RETURN_ERROR if the lock cannot be taken; once it is held, the code becomes
    // PRES_RETURN_NOT_FOUND until an entry matches.
    int32_t code = (int32_t)PRES_RETURN_ERROR;
    {
        // The inner scope gives the lock back before the log line below is written.
        ListLock lock(self);
        if (lock.held()) {
            code = (int32_t)PRES_RETURN_NOT_FOUND;
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&self->list); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                PRESTypeLookupRequest *r = requestOf(n);
                // The channel must match as well. A response that came over the other channel
                // leaves the request outstanding, even if its sequence number is the same.
                if (compareOperationAndPrefix(r, operationHash, remoteGuidPrefix) == 0 &&
                    sameSequenceNumber(r->sequenceNumber, sn) && r->secure == (secure ? 1 : 0)) {
                    // Copied out before removeEntry, after which the entry belongs to the pool
                    // again.
                    typeIdentifier->_d = r->typeIdentifierKind;
                    memcpy(typeIdentifier->_u.equivalence_hash, r->equivalenceHash,
                           PRES_TYPE_LOOKUP_EQUIVALENCE_HASH_LENGTH);
                    removeEntry(self, r);
                    code = (int32_t)PRES_RETURN_OK;
                    // The loop must end here, since its step would read the next pointer from the
                    // removed entry.
                    break;
                }
            }
        }
    }
    // Only a missing entry is logged; a lock failure is reported through the code alone.
    if (code == (int32_t)PRES_RETURN_NOT_FOUND) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, "PRESTypeLookupRequestList_processResponse",
                                   ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                   "TypeLookup request from remote participant 0x%08X,0x%08X,0x%08X",
                                   remoteGuidPrefix->hostId, remoteGuidPrefix->appId, remoteGuidPrefix->instanceId);
    }
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return code == (int32_t)PRES_RETURN_OK;
}

// Withdraws a request that has not gone out. Entries already sent are not touched, and each call
// takes one entry, the oldest: with two unsent duplicates one is left.
extern "C" int32_t
PRESTypeLookupRequestList_removeUnsentRequest(struct PRESTypeLookupRequestList *self, int32_t operationHash,
                                              const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                              const DDS_XTypes_TypeIdentifier *typeIdentifier) noexcept
{
    ListLock lock(self);
    if (!lock.held() || !isHashedIdentifier(typeIdentifier)) {
        return 0;
    }
    PRESTypeLookupRequest *request =
        findInRun(self, keyOf(operationHash, remoteGuidPrefix, typeIdentifier), kUnsent, nullptr);
    if (request == nullptr) {
        return 0;
    }
    removeEntry(self, request);
    return 1;
}

// Removes the sent and unsent entries of the key together, duplicates included, and returns how
// many there were. 0 can also mean a failed lock or an identifier without a hash.
extern "C" int32_t PRESTypeLookupRequestList_removeRequests(struct PRESTypeLookupRequestList *self,
                                                            int32_t operationHash,
                                                            const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                            const DDS_XTypes_TypeIdentifier *typeIdentifier) noexcept
{
    ListLock lock(self);
    if (!lock.held() || !isHashedIdentifier(typeIdentifier)) {
        return 0;
    }
    const RequestKey key = keyOf(operationHash, remoteGuidPrefix, typeIdentifier);
    return removeWhere(self, [&key](const PRESTypeLookupRequest *r) { return compareKey(r, key) == 0; });
}

extern "C" int32_t
PRESTypeLookupRequestList_removeAllForRemoteParticipant(struct PRESTypeLookupRequestList *self,
                                                        const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                        struct VRAKWorker *worker) noexcept
{
    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_DEBUG, worker, "PRESTypeLookupRequestList_removeAllForRemoteParticipant",
                               ORX_LOG_REMOVE_TEMPLATE,
                               "removing all outstanding TypeLookup requests for remote participant (GUID prefix: "
                               "0x%08X,0x%08X,0x%08X)",
                               remoteGuidPrefix->hostId, remoteGuidPrefix->appId, remoteGuidPrefix->instanceId);
    ListLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    // A local copy, so the comparison does not depend on the caller's memory during the walk. If
    // the argument pointed into an entry of this list, it would be gone after that entry was
    // removed.
    const MIGRtpsGuidPrefix prefix = *remoteGuidPrefix;
    // The prefix comes last in the sort order, so entries of one participant are scattered and the
    // whole list is walked.
    return removeWhere(self, [&prefix](const PRESTypeLookupRequest *r) {
        return r->remoteGuidPrefix.hostId == prefix.hostId && r->remoteGuidPrefix.appId == prefix.appId &&
               r->remoteGuidPrefix.instanceId == prefix.instanceId;
    });
}

extern "C" int32_t PRESTypeLookupRequestList_removeAllForTypeIdentifier(struct PRESTypeLookupRequestList *self,
                                                                        const DDS_XTypes_TypeIdentifier *typeIdentifier,
                                                                        struct VRAKWorker *worker) noexcept
{
    // Done first because the log line below prints the hash.
    if (!isHashedIdentifier(typeIdentifier)) {
        return 0;
    }
    const uint8_t *h = typeIdentifier->_u.equivalence_hash;
    PRESTypeLookupLog_paramMsg(
        ORX_LOG_BIT_DEBUG, worker, "PRESTypeLookupRequestList_removeAllForTypeIdentifier", ORX_LOG_REMOVE_TEMPLATE,
        "removing all outstanding TypeLookup requests for %s TypeIdentifier (equivalenceHash: " PRES_HASH_FORMAT ")",
        typeIdentifier->_d == DDS_XTypes_EK_COMPLETE ? "COMPLETE" : "MINIMAL", PRES_HASH_ARGS(h));
    ListLock lock(self);
    if (!lock.held()) {
        return 0;
    }
    const uint8_t kind = typeIdentifier->_d;
    int32_t removed = 0;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&self->list);
    while (node != nullptr) {
        // Read before the entry can be removed, as in removeWhere. That helper is not used here
        // because it has no early stop.
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        // Only kind and hash are compared, so requests of every operation and participant for this
        // type match. With entries of types T1, T2, T2 and T3 and T2 given, T1 is passed over,
        // both T2 are removed, T3 ends the loop and 2 is returned.
        const int c = compareType(requestOf(node), kind, h);
        if (c > 0) {
            break;
        }
        if (c == 0) {
            removeEntry(self, requestOf(node));
            ++removed;
        }
        node = next;
    }
    return removed;
}

// Counts sent and unsent entries alike. The number is a snapshot, as other threads may change the
// list once the lock is given back, and 0 is also the answer for a null list or a failed lock.
extern "C" int32_t PRESTypeLookupRequestList_getCount(struct PRESTypeLookupRequestList *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    ListLock lock(self);
    return lock.held() ? VRAKInlineList_getSize(&self->list) : 0;
}
