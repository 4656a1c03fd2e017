/* The security channel. See SecurityChannel.h.
 *
 * Records: PRESSecurityChannel (heap, calloc) owns its tracked-sample
 * mutex, its node pool and the list of nodes; the samples belong to the
 * forwarder from createSample to deleteSample, the channel holds only the
 * references of tracked ones. The writer and forwarder references are
 * borrowed from the participant's service.
 *
 * Sequence numbers: each counter is one atomic 64-bit value, high word in
 * the upper half; fetch_add(1) hands every caller a distinct value and the
 * low word wraps from 0xFFFFFFFF to 0 with the carry into the high word,
 * which is the sequence-number order the wire uses.
 */
#include "pres/securityChannel/SecurityChannel.h"
#include "pres/securityChannel/SecurityChannel_impl.h"

#include <atomic>
#include <new>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "pres/PresLog.h"
#include "pres/collator/Collator.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"

// One entry of the tracked-sample list. It keeps the service id next to the sample because the
// channel's deletion has to hand each sample back with the id it was created under, and no caller
// is there to supply it.
struct PRESSecurityChannelSampleNode {
    // Must stay the first member: the list hands out pointers to this link, and the code casts
    // them straight back to the whole node.
    struct VRAKInlineListNode node; /* first: the list links */
    void *sample;
    uint32_t serviceId;
};

// Allocated zeroed, so each pointer is null until its creation step has succeeded, and deletion
// relies on that to tell what there is to release. The forwarder is either null or has passed
// validation, and the participant is non-null from creation until detach.
struct PRESSecurityChannel {
    struct PRESSecurityChannelProperty property;
    struct PRESParticipant *participant;
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder;
    /* Next sequence number of each writer: (high << 32) | low; starts at 1. */
    std::atomic<uint64_t> statelessNextSn;
    std::atomic<uint64_t> volatileSecureNextSn;
    // Both writers stay null until enable finds them; write takes a null writer as a channel that
    // is not enabled.
    struct PRESPsWriter *statelessWriter;
    struct PRESPsWriter *volatileSecureWriter;
    // Guards the list and the node pool together, since the pool is created without locking of its
    // own.
    struct ORXOsapiSemaphore *trackedSampleMutex;
    struct VRAKFastBufferPool *trackedSampleNodePool;
    struct VRAKInlineList trackedSampleList; /* oldest first */
};

// Fixes the security submodule mask, so that call sites pass only the level, worker, method name,
// template and format arguments.
#define PRESSecurityChannelLog(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                               \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_SECURITY, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::pres::detail {

// Maps a service id to the writer that carries it. The three authentication ids are picked out
// first, so the range test in the default branch sees only the rest: id 3 or 11 gives
// VOLATILE_SECURE, while 0, 12 or 0xFFFFFFFF gives NONE.
SecurityChannelWriter writerOfWrite(uint32_t serviceId) noexcept
{
    switch (serviceId) {
    case PRES_SECURITY_SERVICE_AUTH:
    case PRES_SECURITY_SERVICE_AUTH_REQUEST_VENDOR:
    case PRES_SECURITY_SERVICE_AUTH_REQUEST: return SecurityChannelWriter::STATELESS;
    default:
        return serviceId >= 1 && serviceId <= 11 ? SecurityChannelWriter::VOLATILE_SECURE : SecurityChannelWriter::NONE;
    }
}

/* Identities are stamped only for the handshake, request and crypto-token
 * messages; the key revision and credential token messages are filled
 * whole by the plug-ins. */
SecurityChannelWriter writerOfIdentity(uint32_t serviceId) noexcept
{
    // Narrower than writerOfWrite: id 7 can be written on the volatile secure writer but gives
    // NONE here, so no header is stamped for it and no sequence number is used up. Ids 1 to 6
    // share the write mapping, which keeps the stamped source GUID in line with the writer that
    // sends the message.
    return serviceId >= 1 && serviceId <= 6 ? writerOfWrite(serviceId) : SecurityChannelWriter::NONE;
}

// Builds the instance key from the 16 GUID bytes in big-endian order, whatever the host's byte
// order. For example, object id 0x000201C4 fills keyHash[12] to keyHash[15] with 00 02 01 C4.
void keyHashOfDestination(PRESInstanceHandle *handle, const MIGRtpsGuid *destination) noexcept
{
    const uint32_t words[4] = {destination->hostId, destination->appId, destination->instanceId, destination->objectId};
    for (int i = 0; i < 4; ++i) {
        handle->keyHash[4 * i] = static_cast<uint8_t>(words[i] >> 24);
        handle->keyHash[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
        handle->keyHash[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
        handle->keyHash[4 * i + 3] = static_cast<uint8_t>(words[i]);
    }
    handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle->kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
}

} // namespace zeph::pres::detail

namespace {

/* The object id of a participant: the destination a message names. */
constexpr uint32_t PARTICIPANT_OBJECT_ID = 0x000001C1u;


using zeph::pres::detail::SecurityChannelWriter;

const char *const TYPE_LABEL = PRES_SECURITY_CHANNEL_TYPE_LABEL;

// Splits a counter word into the two-part sequence number. Word 1 becomes high 0, low 1; word
// 0x100000000, the one after low 0xFFFFFFFF, becomes high 1, low 0.
VRAKSequenceNumber sequenceNumberOfWord(uint64_t word) noexcept
{
    VRAKSequenceNumber sn;
    sn.high = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
    sn.low = static_cast<uint32_t>(word);
    return sn;
}

// Asks the participant's service for its forwarder. Null when the participant has no service, the
// service offers no such getter, or the service operations are not set; the caller does the
// logging.
const PRESPsServiceBuiltinChannelForwarder *forwarderOfParticipant(PRESParticipant *participant) noexcept
{
    const PRESService *service = participant->service;
    const PRESParticipantServiceOperations *operations = participant->serviceOperations;
    if (service == nullptr || service->getBuiltinChannelForwarder == nullptr || operations == nullptr) {
        return nullptr;
    }
    return service->getBuiltinChannelForwarder(static_cast<PRESPsService *>(operations->service));
}

// The single way by which this file releases a sample, so the type label and the channel argument
// are the same for tracked, untracked and held samples. It uses the forwarder without a check, so
// callers that may run on a half-built channel test it first.
void deleteSampleThroughForwarder(PRESSecurityChannel *channel, void *sample, uint32_t serviceId,
                                  VRAKWorker *worker) noexcept
{
    channel->forwarder->deleteSample(channel->forwarder, TYPE_LABEL, static_cast<int32_t>(serviceId), channel, sample,
                                     worker);
}

/* Step of creation that needs the participant's service; false (logged)
 * when its forwarder is missing or incomplete. */
bool attachForwarder(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    // Names the public function rather than this helper, because the step runs only as part of
    // creation and its log lines should point there.
    static const char *const METHOD = "PRESSecurityChannel_new";
    channel->forwarder = forwarderOfParticipant(channel->participant);
    if (channel->forwarder == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                               "Builtin channel forwarder.\n");
        return false;
    }
    if (!PRESPsServiceBuiltinChannelForwarder_isValid(channel->forwarder, worker)) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                               "Builtin channel forwarder is invalid.\n");
        // Cleared so that the deletion that follows a failed creation does not call deleteSample
        // through a forwarder that did not pass validation.
        channel->forwarder = nullptr;
        return false;
    }
    return true;
}

// Creates the mutex and then the node pool. A failure leaves whatever was already made in the
// channel, and PRESSecurityChannel_delete frees it.
bool createTrackedList(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESSecurityChannel_new";
    channel->trackedSampleMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (channel->trackedSampleMutex == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                               "Mutex for \"TrackedSampleList\".\n");
        return false;
    }
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // Starts with room for 2 nodes and doubles on demand without an upper bound, so the number of
    // tracked samples is limited by memory and not by this pool.
    property.growth.initial = 2;
    property.growth.maximal = VRAK_FAST_BUFFER_POOL_UNLIMITED;
    property.growth.increment = VRAK_FAST_BUFFER_POOL_GROWTH_DOUBLE;
    property.multiThreadedAccess = 0; /* the channel's mutex serialises the pool */
    channel->trackedSampleNodePool = VRAKFastBufferPool_newWithParams(
        static_cast<int32_t>(sizeof(PRESSecurityChannelSampleNode)),
        static_cast<int32_t>(alignof(PRESSecurityChannelSampleNode)), nullptr, nullptr, nullptr, nullptr, &property,
        "ORXOsapiAlignment_getAlignmentOf(PRESSecurityChannelSampleNode)", 0);
    if (channel->trackedSampleNodePool == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                               "A pool for \"TrackedSampleNode\".\n");
        return false;
    }
    return true;
}

// Empties the list without taking the mutex, which is sound only because deletion runs when no
// other thread uses the channel.
void releaseTrackedSamples(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&channel->trackedSampleList);
    while (node != nullptr) {
        // Read before the node is removed and returned to the pool, since its links may not be
        // used after that.
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        auto *tracked = reinterpret_cast<PRESSecurityChannelSampleNode *>(node);
        deleteSampleThroughForwarder(channel, tracked->sample, tracked->serviceId, worker);
        VRAKInlineList_removeNodeEA(&channel->trackedSampleList, node);
        VRAKFastBufferPool_returnBuffer(channel->trackedSampleNodePool, tracked);
        node = next;
    }
}

/* The participant's held messages, released with the channel that lent
 * them. */
void releaseHeldMessages(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    // Reads the messages through the participant, so this has to run before detach forgets it.
    PRESParticipantSecurity *security = &channel->participant->security;
    struct Held {
        void **message;
        uint32_t serviceId;
    };
    // Pairs the address of each held reference with its service id. The address is needed, not the
    // value, so that the loop can clear the participant's own field before it releases the
    // message.
    const Held held[] = {
        {&security->keyRevisionMessage, PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS},
        {&security->identityCredentialTokenMessage, PRES_SECURITY_SERVICE_IDENTITY_CREDENTIAL_TOKEN},
        {&security->identityStatusTokenMessage, PRES_SECURITY_SERVICE_IDENTITY_STATUS_TOKEN},
        {&security->permissionsCredentialTokenMessage, PRES_SECURITY_SERVICE_PERMISSIONS_CREDENTIAL_TOKEN},
    };
    for (const Held &h : held) {
        void *message = *h.message;
        if (message != nullptr) {
            *h.message = nullptr;
            deleteSampleThroughForwarder(channel, message, h.serviceId, worker);
        }
    }
}

// Looks up one builtin writer by GUID. The result is stored even when it is null, so a failed
// lookup leaves that writer marked as missing.
bool lookUpWriter(PRESSecurityChannel *channel, PRESPsWriter **writer, uint32_t objectId, const char *what,
                  VRAKWorker *worker) noexcept
{
    // A copy of the participant's GUID: only the object id is replaced, so the lookup stays within
    // this participant's prefix and the participant's own GUID is not changed.
    MIGRtpsGuid guid = channel->participant->guid;
    guid.objectId = objectId;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    *writer = static_cast<PRESPsWriter *>(PRESParticipant_lookupEntity(channel->participant, &reason, &guid, worker));
    if (*writer == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, "PRESSecurityChannel_enable", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "%s %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", what, "DW", guid.hostId, guid.appId,
                               guid.instanceId, guid.objectId);
        return false;
    }
    return true;
}

} // namespace

// Builds the channel in steps and, when one fails, passes the partial result to
// PRESSecurityChannel_delete, which copes with members that are still null. The participant must
// not be null, as its service is read without a check. The channel is not visible through the
// participant until enable.
PRESSecurityChannel *PRESSecurityChannel_new(PRESParticipant *participant, const PRESSecurityChannelProperty *property,
                                             VRAKWorker *worker) noexcept
{
    auto *channel = static_cast<PRESSecurityChannel *>(calloc(1, sizeof(PRESSecurityChannel)));
    if (channel == nullptr) {
        PRESSecurityChannelLog(
            ORX_LOG_BIT_ERROR, worker, "PRESSecurityChannel_new", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
            "Insufficient memory to allocate secure channel. Need %zu bytes.\n", sizeof(PRESSecurityChannel));
        return nullptr;
    }
    // calloc yields zeroed memory but no atomic objects, so both counters are constructed in
    // place. They start at 1, which makes 1 the first number stamped for each writer.
    new (&channel->statelessNextSn) std::atomic<uint64_t>(1);
    new (&channel->volatileSecureNextSn) std::atomic<uint64_t>(1);
    // Without a property the zeroed members remain, and the data-holder pool is then null.
    if (property != nullptr) {
        channel->property = *property;
    }
    channel->participant = participant;
    // Done before the steps that can fail: if the mutex or the pool cannot be created, the
    // forwarder is already set and deletion walks this list.
    VRAKInlineList_init(&channel->trackedSampleList);
    if (!attachForwarder(channel, worker) || !createTrackedList(channel, worker)) {
        PRESSecurityChannel_delete(channel, worker);
        return nullptr;
    }
    return channel;
}

// Looks up the stateless writer first and skips the second lookup when the first fails. The
// channel is published in the participant only after both are found, so whoever reaches it that
// way can write on either one.
int32_t PRESSecurityChannel_enable(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    if (channel->participant == nullptr) {
        return 0; /* detached */
    }
    if (!lookUpWriter(channel, &channel->statelessWriter, PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID, "Stateless",
                      worker) ||
        !lookUpWriter(channel, &channel->volatileSecureWriter, PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID,
                      "Secure volatile", worker)) {
        return 0;
    }
    channel->participant->securityChannel = channel;
    return 1;
}

// Safe to repeat: the first call sets the participant to null, and later calls, including the one
// made by deletion, return at once.
void PRESSecurityChannel_detach(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    if (channel == nullptr || channel->participant == nullptr) {
        return;
    }
    // Compared first because a channel that was never enabled is not the one stored here, and it
    // must not clear a reference to another channel.
    if (channel->participant->securityChannel == channel) {
        channel->participant->securityChannel = nullptr;
    }
    // Held messages can go back only while both the forwarder and the participant are known; a
    // channel whose creation failed for lack of a forwarder skips this.
    if (channel->forwarder != nullptr) {
        releaseHeldMessages(channel, worker);
    }
    channel->participant = nullptr;
}

// Order matters: tracked samples go back while the forwarder and the node pool still exist, then
// the channel is detached, and only then are the pool and the mutex destroyed. Each step tests its
// member, so this also cleans up after a failed creation.
void PRESSecurityChannel_delete(PRESSecurityChannel *channel, VRAKWorker *worker) noexcept
{
    if (channel == nullptr) {
        return;
    }
    if (channel->forwarder != nullptr) {
        releaseTrackedSamples(channel, worker);
    }
    PRESSecurityChannel_detach(channel, worker);
    if (channel->trackedSampleNodePool != nullptr) {
        VRAKFastBufferPool_delete(channel->trackedSampleNodePool);
    }
    if (channel->trackedSampleMutex != nullptr) {
        ORXOsapiSemaphore_delete(channel->trackedSampleMutex);
    }
    // Ends the lifetimes begun by placement new in PRESSecurityChannel_new; free runs no
    // destructors.
    channel->statelessNextSn.~atomic();
    channel->volatileSecureNextSn.~atomic();
    free(channel);
}

// Uses the same mapping as write, so the sending and receiving sides cannot disagree about which
// ids are stateless. An unknown id gives 0, just as a volatile secure one does.
int32_t PRESSecurityChannel_isStatelessService(uint32_t serviceId) noexcept
{
    return zeph::pres::detail::writerOfWrite(serviceId) == zeph::pres::detail::SecurityChannelWriter::STATELESS ? 1 : 0;
}

void *PRESSecurityChannel_getSample(PRESSecurityChannel *channel, uint32_t serviceId, const void *source,
                                    VRAKWorker *worker) noexcept
{
    // Lives on the stack and travels through the forwarder's prefix parameter by a cast, so it is
    // valid only until createSample returns.
    PRESSecurityChannelCreateContext context = {channel, source};
    return channel->forwarder->createSample(channel->forwarder, TYPE_LABEL, static_cast<int32_t>(serviceId),
                                            reinterpret_cast<const MIGRtpsGuidPrefix *>(&context), worker);
}

// Does not look at the tracked list. A sample from PRESSecurityChannel_getTrackedSample must go
// back through PRESSecurityChannel_returnTrackedSample instead: released here, its node would stay
// listed and deletion would release the sample a second time.
int32_t PRESSecurityChannel_returnSample(PRESSecurityChannel *channel, void *sample, uint32_t serviceId,
                                         VRAKWorker *worker) noexcept
{
    deleteSampleThroughForwarder(channel, sample, serviceId, worker);
    return 1;
}

// Creates the sample first and takes the mutex only to enter it in the list, so createSample does
// not run under the lock. A sample that cannot be entered is released again, because the caller
// would otherwise hold one that deletion does not know about.
void *PRESSecurityChannel_getTrackedSample(PRESSecurityChannel *channel, uint32_t serviceId, const void *source,
                                           VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESSecurityChannel_getTrackedSample";
    void *sample = PRESSecurityChannel_getSample(channel, serviceId, source, worker);
    if (sample == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Sample.\n");
        return nullptr;
    }
    if (ORXOsapiSemaphore_take(channel->trackedSampleMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                               "Taking semaphore.\n");
        deleteSampleThroughForwarder(channel, sample, serviceId, worker);
        return nullptr;
    }
    auto *node =
        static_cast<PRESSecurityChannelSampleNode *>(VRAKFastBufferPool_getBuffer(channel->trackedSampleNodePool));
    // Sets the sample to null after releasing it, so that the shared exit below still gives the
    // mutex back and then reports the failure by returning null.
    if (node == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                               "\"trackedSampleNode\" buffer.\n");
        deleteSampleThroughForwarder(channel, sample, serviceId, worker);
        sample = nullptr;
    } else {
        // Clears the links as well as the data, so nothing left in a reused pool buffer reaches
        // the list.
        memset(node, 0, sizeof(*node));
        node->sample = sample;
        node->serviceId = serviceId;
        // Adding at the back keeps the list oldest first, which is the order in which deletion
        // hands the samples back.
        VRAKInlineList_addNodeToBackEA(&channel->trackedSampleList, &node->node);
    }
    if (ORXOsapiSemaphore_give(channel->trackedSampleMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                               "Release semaphore.\n");
    }
    return sample;
}

// Finds the sample by pointer in a linear search. The release uses the caller's service id, not
// the one stored in the node, so the caller must pass the id it gave to
// PRESSecurityChannel_getTrackedSample.
int32_t PRESSecurityChannel_returnTrackedSample(PRESSecurityChannel *channel, void *sample, uint32_t serviceId,
                                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESSecurityChannel_returnTrackedSample";
    if (ORXOsapiSemaphore_take(channel->trackedSampleMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                               "Taking semaphore.\n");
        return 0;
    }
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&channel->trackedSampleList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        auto *tracked = reinterpret_cast<PRESSecurityChannelSampleNode *>(node);
        if (tracked->sample == sample) {
            VRAKInlineList_removeNodeEA(&channel->trackedSampleList, node);
            VRAKFastBufferPool_returnBuffer(channel->trackedSampleNodePool, tracked);
            // The loop has to stop here: the node is back in the pool, and the loop's step would
            // read its next link.
            break;
        }
    }
    if (ORXOsapiSemaphore_give(channel->trackedSampleMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                               "Release semaphore.\n");
        return 0;
    }
    // Called after the mutex is given back, so the forwarder's work does not hold up other threads
    // that track or return samples.
    deleteSampleThroughForwarder(channel, sample, serviceId, worker);
    return 1;
}

// Answers -1 when the mutex cannot be taken, so 0 means that the list really is empty. The count
// may be out of date as soon as the mutex is released.
int32_t PRESSecurityChannel_getTrackedSampleCount(PRESSecurityChannel *channel) noexcept
{
    if (ORXOsapiSemaphore_take(channel->trackedSampleMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        return -1;
    }
    const int32_t count = VRAKInlineList_getSize(&channel->trackedSampleList);
    (void)ORXOsapiSemaphore_give(channel->trackedSampleMutex);
    return count;
}

int32_t PRESSecurityChannel_generateSampleMetaData(PRESSecurityChannel *channel, uint32_t serviceId, void *sample,
                                                   const PRESSecurityChannelSampleIdentity *related,
                                                   const MIGRtpsGuidPrefix *destination, VRAKWorker *worker) noexcept
{
    // A detached channel is treated like an unsupported id, because the source GUID below is read
    // from the participant. Both cases leave before a counter is touched.
    const SecurityChannelWriter writer =
        channel->participant != nullptr ? zeph::pres::detail::writerOfIdentity(serviceId) : SecurityChannelWriter::NONE;
    if (writer == SecurityChannelWriter::NONE) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, "PRESSecurityChannel_generateSampleMetaData",
                               ORX_LOG_NOT_SUPPORTED_TEMPLATE, "Service ID %d (%s)\n", static_cast<int>(serviceId),
                               PRESParticipant_getSecurityServiceName(serviceId));
        return 0;
    }
    const bool stateless = writer == SecurityChannelWriter::STATELESS;
    PRESSecurityChannelSampleMetaData header;
    // Whatever is not set below goes out as zero: the endpoint GUIDs always, the related identity
    // and the destination when their arguments are null.
    memset(&header, 0, sizeof(header));
    header.sourceGuid = channel->participant->guid;
    // Replaces only the object id, so the source GUID is the participant's prefix plus the writer
    // that PRESSecurityChannel_write will choose for the same id.
    header.sourceGuid.objectId = stateless ? PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID
                                           : PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID;
    // Each writer numbers its messages independently: after one stateless message and one volatile
    // secure message, both have been stamped with 1 and both counters hold 2.
    std::atomic<uint64_t> &counter = stateless ? channel->statelessNextSn : channel->volatileSecureNextSn;
    // fetch_add returns the value before the increment, which is the number stamped. Relaxed order
    // is enough because callers need only distinct values, and no other data is published through
    // the counter.
    header.sequenceNumber = sequenceNumberOfWord(counter.fetch_add(1, std::memory_order_relaxed));
    if (related != nullptr) {
        header.relatedSourceGuid = related->guid;
        header.relatedSequenceNumber = related->sequenceNumber;
    }
    if (destination != nullptr) {
        header.destinationParticipantGuid = {destination->hostId, destination->appId, destination->instanceId,
                                             PARTICIPANT_OBJECT_ID};
    }
    // The number is already taken at this point, so a failed transform leaves a gap in the
    // sequence; the number is not reused.
    return channel->forwarder->transformSampleFromPres(channel->forwarder, TYPE_LABEL, static_cast<int32_t>(serviceId),
                                                       nullptr, sample, &header);
}

// Chooses the writer from the service id, addresses the matching reader of the destination
// participant and sends through the service's internal write. It does not stamp the header: for
// ids 1 to 6 that is the job of PRESSecurityChannel_generateSampleMetaData, called beforehand.
// destinationPrefix must not be null.
int32_t PRESSecurityChannel_write(PRESSecurityChannel *channel, VRAKSequenceNumber *sequenceNumber, uint32_t serviceId,
                                  const MIGRtpsGuidPrefix *destinationPrefix, const PRESWriteParams *writeParams,
                                  void *sample, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESSecurityChannel_write";
    const SecurityChannelWriter kind = zeph::pres::detail::writerOfWrite(serviceId);
    if (kind == SecurityChannelWriter::NONE) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                               "Service ID %d (%s)\n", static_cast<int>(serviceId),
                               PRESParticipant_getSecurityServiceName(serviceId));
        return 0;
    }
    const bool stateless = kind == SecurityChannelWriter::STATELESS;
    PRESPsWriter *writer = stateless ? channel->statelessWriter : channel->volatileSecureWriter;
    // Tested after the id, so an unsupported id is reported as such even on a channel that is not
    // enabled.
    if (writer == nullptr) {
        PRESSecurityChannelLog(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                               "Security channel not enabled.\n");
        return 0;
    }
    // Names the reader that matches the chosen writer, not the participant: the stateless writer
    // goes with 0x000201C4 and the volatile secure writer with 0xFF0202C4. The same GUID directs
    // the write and keys the instance.
    MIGRtpsGuid destination;
    destination.hostId = destinationPrefix->hostId;
    destination.appId = destinationPrefix->appId;
    destination.instanceId = destinationPrefix->instanceId;
    destination.objectId = stateless ? PRES_SECURITY_CHANNEL_STATELESS_READER_OBJECT_ID
                                     : PRES_SECURITY_CHANNEL_VOLATILE_SECURE_READER_OBJECT_ID;
    // A local copy, because the instance handle is replaced below and the caller's parameters are
    // const. Without parameters, all members start at zero.
    PRESWriteParams params;
    if (writeParams != nullptr) {
        params = *writeParams;
    } else {
        memset(&params, 0, sizeof(params));
    }
    PRESInstanceHandle instance;
    zeph::pres::detail::keyHashOfDestination(&instance, &destination);
    // Overrides any instance handle the caller supplied. It points to a local, so it is valid only
    // during the write call below.
    params.instanceHandle = &instance;
    // Receives the writer's number first, so that a failed write leaves the caller's variable as
    // it was. This number comes from the writer and is separate from the one stamped in the
    // message header by the channel's own counters.
    VRAKSequenceNumber sent = {-1, 0xFFFFFFFFu};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const int32_t written = PRESPsWriter_writeInternal(writer, sequenceNumber != nullptr ? &sent : nullptr, &reason,
                                                       &destination, nullptr, sample, &params, worker);
    if (sequenceNumber != nullptr && written) {
        *sequenceNumber = sent;
    }
    return written;
}

// Null once the channel is detached, so callers that may run during shutdown have to check the
// result.
PRESParticipant *PRESSecurityChannel_getParticipant(const PRESSecurityChannel *channel) noexcept
{
    return channel->participant;
}

// Comes from the channel's own copy of the property, so it still answers after detach. Null when
// the channel was created without a property.
void *PRESSecurityChannel_getDataHolderPool(const PRESSecurityChannel *channel) noexcept
{
    return channel->property.dataHolderPool;
}
