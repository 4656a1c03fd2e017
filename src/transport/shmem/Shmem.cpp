/* The shared-memory transport.
 *
 * Records:
 * - Shmem (the plug-in record at its head, then the property copy, the
 *   monotonic clock or none, the automatic-port counter, the invalid flag).
 *   Read-only after creation apart from the two atomics.
 * - RecvResource: one per receive port, owned by the caller; touched by the
 *   one receiving thread, except `unblocked`, which unblock sets from any
 *   thread. Its `receiveCopy` (below) is that thread's alone.
 * - SendResource: one per destination port, shared by every sending thread
 *   of the process; its attachment state and send count are guarded by the
 *   local send mutex.
 *
 * Port in shared memory (little-endian, after the OS layer's 16-byte header):
 * the 40-byte PortHeader below, then the concurrent queue. The receiver
 * creates (or takes over) all three named objects and deletes them; writers
 * only attach. The generation word ends old attachments: the owner bumps it
 * when it destroys or rejects the port and each writer re-attaches once none
 * of its own sends is in progress.
 *
 * Sending a message: under the port's cross-process mutex reserve queue space
 * (writer id = own process id), copy outside it, then commit under the mutex
 * again. The receiver discards an open write whose writer died or stayed
 * longer than maxAllowedWriterDurationMillisec, also under the mutex. So a
 * commit and a discard never interleave, and the committing writer can tell
 * whether its write was discarded: the port generation is unchanged, its
 * descriptor still holds its open length and process id, and the reader has
 * not released past the end of its message (a discarded write is released at
 * once; an open one can never be passed, as the reader stops at it). A writer
 * that finds its write discarded drops the message instead of committing into
 * space that may by now belong to another message.
 *
 * Loans: a receive lends the message straight out of the segment until
 * return_loan_rEA, except where the queue could not take a largest message
 * beside the one on loan (one message, or bytes for one largest). A receive
 * thread answers while it holds what it received (an ACKNACK to a HEARTBEAT,
 * a repair to a NACK), and where reader and writer share the port (one
 * participant) the answer goes into this same queue: it would be refused for
 * as long as the exchange lasts. Such a port gets receiveCopy,
 * message_size_max bytes: receive copies the message into it and finishes
 * the queue read at once, so the loan holds no queue space.
 */
#include "transport/shmem/Shmem.h"

#include <atomic>
#include <limits.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "osapi/sharedMemory/SharedMemory.h"
#include "osapi/utility/Time.h"
#include "transport/common/TransportLog.h"
#include "transport/common/Address.h"
#include "transport/shmem/Shmem_impl.h"
#include "transport/udpv4/Udpv4.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

// The ## before __VA_ARGS__ drops the comma left over when a message has no further arguments, so
// a call may end at its template.
#define SHM_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    ZEPH_TransportLog_msg((LEVEL), ZEPH_TRANSPORT_SUBMODULE_MASK_SHMEM, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
// Takes a printf-style format besides the template; the arguments after it must match that format,
// hence the casts to int, unsigned and long long at the calls.
#define SHM_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                            \
    ZEPH_TransportLog_paramMsg((LEVEL), ZEPH_TRANSPORT_SUBMODULE_MASK_SHMEM, (WORKER), (METHOD), (TMPL), (FORMAT),     \
                               ##__VA_ARGS__)

namespace {

// The two kinds are not interchangeable: a port's mutex is attached, taken, given and deleted as
// kMutex, and its wake-up semaphore as kBinary.
constexpr int32_t kMutex = ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX;
constexpr int32_t kBinary = ORX_OSAPI_SHM_SEMMUTEX_KIND_BINARY_SEMAPHORE;
// Bounds the loop in Shmem_createRecv that creates and takes the port mutex, so that a mutex which
// keeps vanishing between the two steps cannot hold the caller for ever.
constexpr int kTakeRetries = 20;
/* Most buffers a send may carry while messages are mirrored over UDP. */
constexpr int32_t UDP_DEBUGGING_GATHER_MAX = 16;

/* The port header at offset 0 of the segment's user area. */
struct PortHeader {
    // Compared before the other fields are looked at; a segment with another value here is refused
    // as not belonging to this transport.
    uint32_t cookie;
    // Must equal the reader's own major version exactly; the minor version only appears in the log
    // line about a mismatch.
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t queueOffset; /* always 40 */
    // Compared with the value a writer saved when it attached; any difference means that
    // attachment has ended. Writers read it without the port mutex, so access goes through loadU32
    // and bumpGeneration.
    uint32_t generation;  /* atomic */
    // Counts from the start of this header, not from the start of the mapping, so the OS layer's
    // own header is not included.
    uint32_t size;        /* 40 + queue bytes */
    // Lets a process that only probes the port decide whether it is on the same host; rewritten
    // when a new owner takes the port over.
    unsigned char hostAddress[16];
    // Fills the header up to 40 bytes: 4 + 2 + 2 + 4 + 4 + 4 + 16 + 4.
    uint32_t zero;
};
// Separately built processes map the same bytes, so a changed size or field position would make
// them misread each other; these checks turn that into a build error.
static_assert(sizeof(PortHeader) == ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE, "port header is 40 bytes");
static_assert(offsetof(PortHeader, generation) == 12 && offsetof(PortHeader, hostAddress) == 20, "port header layout");

// Built by placement new in heap memory and value-initialised, so pointers start null and counters
// at 0. Shmem_delete relies on that to undo a record that is only partly set up.
struct Shmem {
    struct ZEPH_Transport_Plugin parent; /* first: the plug-in is the record */
    // Its parent part is a deep copy that the record owns and finalizes on deletion; the plug-in's
    // property pointer leads here, so the record must not be moved.
    struct ZEPH_Transport_Shmem_Property property;
    // Without it a stuck writer is recognised only by its process being gone or its process id
    // being 0, not by how long its write has been open.
    struct ORXClock *clock; /* monotonic, or null */
    // Raised only when a caller asks for port 0; starting from 0, the first automatic port is 1.
    std::atomic<uint32_t> portCounter;
    // Set when a receive segment cannot be made for a reason other than being in use, or in the
    // no-receive mode. Nothing clears it, and ZEPH_Transport_Shmem_is_valid reports it.
    std::atomic<int32_t> invalid;
    /* The UDPv4 transport every message is mirrored through, and its send
     * resource to the debugging address; null without enable_udp_debugging. */
    struct ZEPH_Transport_Plugin *udpDebug;
    // Set back to null when its creation fails, so that Shmem_delete does not try to destroy it.
    ZEPH_Transport_SendResource udpDebugResource;
};

// The record is value-initialised, and freeing it releases only heap memory: the named objects
// have to be deleted or detached first, by Shmem_destroyRecv or by the failing step of
// Shmem_createRecv.
struct RecvResource {
    uint32_t port;
    // Serialises reservations, commits, discards and attachments across processes. An ordinary
    // read does not take it; the receiver needs it only to discard a stuck write.
    struct ORXOsapiSharedMemorySemMutex mutex;
    // Given by writers after a send and by unblock; the receiving thread sleeps on it. Being
    // binary, several signals may merge into one wake, so the receiver reads the queue again
    // before it blocks again.
    struct ORXOsapiSharedMemorySemMutex semaphore;
    struct ORXOsapiSharedMemorySegment segment;
    // Stays null until the segment has been created or accepted; Shmem_destroyRecv bumps the
    // generation only when it is set.
    PortHeader *header;
    struct VRAKConcurrentQueueHandle queue;
    // Not cleared once set: from then on a receive that finds the queue empty returns at once
    // instead of blocking.
    std::atomic<int32_t> unblocked;
    int32_t semaphoreRemovalReported;
    // Recorded as the segment's owner, passed to the queue as the reader's cookie, and shown as
    // the destination in capture information.
    uint32_t ownerPid;
    int32_t rejectReported; /* a refused descriptor was logged (one line per resource) */
    /* message_size_max bytes, null unless the queue cannot take a message
     * beside a loan; with it the source tag is a copy of the cookie too. */
    char *receiveCopy;
    // The writer's process id for the message in receiveCopy; it is kept here because the queue
    // slot may be reused as soon as the read is finished.
    int32_t receiveCopyCookie;
};

// A resource may exist unattached, with null handles, when its reader has not started yet;
// Shmem_send then tries to attach it.
struct SendResource {
    uint32_t port;
    struct ORXOsapiSharedMemorySemMutex mutex;
    struct ORXOsapiSharedMemorySemMutex semaphore;
    struct ORXOsapiSharedMemorySegment segment;
    PortHeader *header;
    struct VRAKConcurrentQueueHandle queue;
    // Compared with the header's word before each send; a difference means the port was destroyed
    // or rejected since, and the attachment must be renewed.
    uint32_t generation; /* seen at attach time */
    // While it is above zero the mapping must stay, because those threads may be copying into it
    // outside any lock.
    int32_t sendsInProgress;
    // Atomic because Shmem_sendCapture reads it without the send mutex.
    std::atomic<int32_t> attached;
    // Local to the process and separate from the port mutex. Where both are held, this one is
    // taken first (Shmem_send around attachWriter), so do not take it while holding the port
    // mutex.
    struct ORXOsapiSemaphore *sendMutex;
};

// Called by Shmem_send between reserving space and copying, with no lock held, which gives a test
// a point at which the write is open.
std::atomic<zeph::transport::detail::WriteHook> g_writeHook{nullptr};
// The three counters cover all shared-memory transports of the process: stuck writes discarded,
// messages refused by the receiver, and messages dropped by their own writer.
std::atomic<uint64_t> g_discardedStuck{0};
std::atomic<uint64_t> g_droppedRejected{0};
std::atomic<uint64_t> g_droppedByWriter{0};

// Valid only for a plug-in made by ZEPH_Transport_Shmem_newI, where the plug-in record and the
// Shmem record start at the same address.
Shmem *asShmem(struct ZEPH_Transport_Plugin *self) noexcept { return reinterpret_cast<Shmem *>(self); }

// The acquire load pairs with the release half of the increment in bumpGeneration. atomic_ref is
// used because the word lives in plain shared memory, not in a std::atomic object.
uint32_t loadU32(uint32_t *word) noexcept { return std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire); }
void bumpGeneration(PortHeader *header) noexcept
{
    std::atomic_ref<uint32_t>(header->generation).fetch_add(1, std::memory_order_acq_rel);
}
// Word 0 of a descriptor is the message size, negated while the write is open, and word 1 is the
// writer's process id. The stride comes from the queue itself, so descriptors larger than two
// words are stepped over correctly.
int32_t *descriptor(const VRAKConcurrentQueueHandle *q, int32_t slot) noexcept
{
    return reinterpret_cast<int32_t *>(q->descriptors + (size_t)slot * (size_t)q->descriptorSize);
}
int32_t loadI32(int32_t *word) noexcept { return std::atomic_ref<int32_t>(*word).load(std::memory_order_acquire); }
void storeI32(int32_t *word, int32_t value) noexcept
{
    std::atomic_ref<int32_t>(*word).store(value, std::memory_order_release);
}

// Any value other than 0 and 1 reads as "mutex"; ZEPH_Transport_Shmem_computeKey has refused kinds
// outside 0 to 2 before it asks for the word.
const char *kindWord(int32_t kind) noexcept { return kind == 0 ? "segment" : kind == 1 ? "semaphore" : "mutex"; }

// Maps the segment protocol version to the layout version of the queue inside it: 1 gives 1, 2
// gives 2, and 3, 4 and 5 all give 4. The result 0 marks an unknown version, which
// Shmem_createRecv refuses.
int32_t queueMajorOf(uint16_t shmemMajor) noexcept
{
    switch (shmemMajor) {
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 4:
    case 5: return 4;
    default: return 0;
    }
}

/* Milliseconds between two monotonic times, rounded. */
int64_t elapsedMillis(const ORXNtpTime &from, const ORXNtpTime &to) noexcept
{
    const int64_t sec = to.sec - from.sec;
    // Both fractions are unsigned counts of 2^-32 seconds, so they are widened before subtracting;
    // the difference may be negative.
    const int64_t frac = (int64_t)to.frac - (int64_t)from.frac;
    // Half a unit with the sign of the fraction is added because integer division truncates toward
    // zero. From 1.75 s to 3.25 s: sec is 2 and frac is minus half a second, which becomes -500,
    // so the result is 2000 - 500 = 1500.
    return sec * 1000 + (frac * 1000 + (frac >= 0 ? 0x80000000LL : -0x80000000LL)) / 0x100000000LL;
}

// False both without a clock and when reading it fails; the caller must then not use the time.
bool nowOf(Shmem *me, ORXNtpTime *time) noexcept
{
    return me->clock != nullptr && me->clock->getTime(me->clock, time) != 0;
}

/* The participant GUID prefix as 12 bytes in network order. */
void guidPrefixBytes(const ZEPH_Transport_Shmem_Property *p, unsigned char out[12]) noexcept
{
    for (int i = 0; i < 3; ++i) {
        // Shifting the word gives the same bytes on any host: 0x01020304 becomes 01 02 03 04
        // whatever the machine's own byte order.
        const uint32_t w = p->parent.participant_guid_prefix[i];
        out[4 * i] = (unsigned char)(w >> 24);
        out[4 * i + 1] = (unsigned char)(w >> 16);
        out[4 * i + 2] = (unsigned char)(w >> 8);
        out[4 * i + 3] = (unsigned char)w;
    }
}

/* ---- Segment checks ---------------------------------------------------------- */

/* The header was written by another process: check it whole. mappedUser is
 * the size of the user area actually mapped. */
bool isSegmentCompatible(const PortHeader *header, size_t mappedUser, uint32_t neededSize, uint16_t ownMajor) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_is_segment_compatible";
    // The size test has to come first: with fewer than 40 mapped bytes even reading the cookie
    // could run past the mapping.
    if (mappedUser < sizeof(PortHeader) || header->cookie != ZEPH_TRANSPORT_SHMEM_SEGMENT_COOKIE) {
        SHM_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                "incompatible shared memory segment detected.");
        return false;
    }
    if (header->majorVersion != ownMajor) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                  "incompatible shared memory protocol detected.\n   Current version %d.%d not compatible with "
                  "%d.%d.\n",
                  (int)ownMajor, 0, (int)header->majorVersion, (int)header->minorVersion);
        return false;
    }
    // A writer passes 0, since it takes whatever size it finds; a receiver taking a port over
    // passes the segment size that its own settings call for.
    if (header->size < neededSize) {
        SHM_PARAM(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                  "incompatible shared memory segment found.\n   Found segment of size %d.  Needed %d.\n",
                  (int)header->size, (int)neededSize);
        return false;
    }
    // The queue is reached through these two words, so an offset other than 40 or a size beyond
    // the mapping would lead attachQueue outside the mapped bytes.
    if (header->queueOffset != ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE || header->size > mappedUser) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                  "shared memory segment header (queue offset %u, size %u) for a mapping of %zu bytes",
                  (unsigned)header->queueOffset, (unsigned)header->size, mappedUser);
        return false;
    }
    return true;
}

size_t mappedUserSize(const struct ORXOsapiSharedMemorySegment &segment) noexcept
{
    // The mapping includes the OS layer's header. The comparison keeps the unsigned subtraction
    // from wrapping to a huge size when the mapping is no larger than that header; with 16 bytes
    // of header, 4096 mapped bytes leave 4080.
    return segment.mappedSize > ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE
               ? segment.mappedSize - ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE
               : 0;
}

// Call it only after isSegmentCompatible has accepted the header, as it uses the offset and size
// found there. A header size of 1000 with the offset 40 gives the queue 960 bytes.
bool attachQueue(VRAKConcurrentQueueHandle *queue, PortHeader *header) noexcept
{
    return VRAKConcurrentQueue_attachWithSize(queue, reinterpret_cast<char *>(header) + header->queueOffset,
                                              (size_t)header->size - header->queueOffset) != 0;
}

/* ---- Stuck writes --------------------------------------------------------------- */

/* Completes and discards the open write at the read position when it is
 * still the one described by `seen`. Caller holds the port's mutex. */
bool discardOpenWrite(VRAKConcurrentQueueHandle *queue, const VRAKConcurrentQueueStateInfo &seen,
                      uint32_t readerCookie) noexcept
{
    VRAKConcurrentQueueStateInfo now;
    // The state in `seen` was read without the mutex, so it is read again here: the writer may
    // have committed in the meantime, or the read position may have moved on to another message.
    VRAKConcurrentQueue_getQueueStateInfoReadEA(queue, &now);
    if (!now.messageBeingWritten || now.readIndex != seen.readIndex || now.readCookie != seen.readCookie ||
        now.readMessageSize != seen.readMessageSize) {
        return false;
    }
    int32_t *d = descriptor(queue, now.readIndex);
    /* An open write holds its size negated; the word is anyone's with
     * access to the segment, so its range is checked before it is negated. */
    const int32_t word = loadI32(&d[0]);
    // A word of 0 or more is not an open write, and one below -messageSizeMax cannot be a real
    // size. Either marks the queue broken, which makes Shmem_receive return when it finds no
    // message instead of waiting on a damaged queue.
    if (word >= 0 || queue->messageSizeMax < 1 || word < -queue->messageSizeMax) {
        queue->broken = 1;
        return false;
    }
    const int32_t size = -word;
    // The writer's id is cleared before the size turns positive, because the positive size is what
    // makes the write look committed. An open write of 200 bytes holds -200 and becomes 200; its
    // writer, coming back later, no longer finds its own values and drops the message.
    storeI32(&d[1], 0);
    storeI32(&d[0], size);
    int32_t slot;
    char *data;
    // Reading the message and finishing the read at once releases its space without handing it to
    // anyone.
    if (VRAKConcurrentQueue_startReadEA(queue, &slot, &data, (int32_t)readerCookie) <= 0) {
        return false;
    }
    VRAKConcurrentQueue_finishReadEA(queue, slot);
    g_discardedStuck.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Replaces the take of the port mutex when it is not null, so that a failing take can be provoked;
// takeMutex falls back to the OS call otherwise.
std::atomic<zeph::transport::detail::MutexTake> g_mutexTake{nullptr};

/* status (may be null) says why a take failed. */
bool takeMutex(struct ORXOsapiSharedMemorySemMutex *mutex, int32_t *status = nullptr) noexcept
{
    const zeph::transport::detail::MutexTake take = g_mutexTake.load(std::memory_order_acquire);
    if (take != nullptr) return take(mutex, status, kMutex) != 0;
    return ORXOsapiSharedMemorySemMutex_take(mutex, status, kMutex) != 0;
}
// A failure is only logged, as the callers have nothing left to undo. Shmem_createRecv does not
// use this for its success path, because there a failed give must tear the new port down.
void giveMutex(struct ORXOsapiSharedMemorySemMutex *mutex, const char *method) noexcept
{
    if (!ORXOsapiSharedMemorySemMutex_give(mutex, nullptr, kMutex)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

/* A taken-over port: finish any read, discard every queued message and every
 * open write of a writer that is gone; stop at an open write of a live one. */
void drainTakenOver(VRAKConcurrentQueueHandle *queue, uint32_t readerCookie) noexcept
{
    // The bound makes the loop end even if the shared words keep changing: for 64 messages it runs
    // at most 131 rounds. The caller holds the port mutex throughout.
    for (int32_t round = 0; round <= 2 * (queue->messageCountMax + 1) && !queue->broken; ++round) {
        VRAKConcurrentQueue_flushReadEA(queue, (int32_t)readerCookie);
        VRAKConcurrentQueueStateInfo info;
        VRAKConcurrentQueue_getQueueStateInfoReadEA(queue, &info);
        // After the flush, no open write at the read position means there is nothing left to
        // clear.
        if (!info.messageBeingWritten) {
            return;
        }
        // A process id of 0 names no writer, so such a write is discarded like that of a dead
        // process. A living writer may still be copying, and its write is left for the receive
        // loop to judge.
        if (info.readCookie != 0 && ORXOsapiProcess_isAlive((uint32_t)info.readCookie)) {
            return;
        }
        if (!discardOpenWrite(queue, info, readerCookie)) {
            return;
        }
    }
}

/* ---- Writer attachment ------------------------------------------------------------- */

void detachWriter(SendResource *r) noexcept
{
    // Each handle is tested before use, so this also serves an attachment that stopped half-way
    // and a resource that was never attached. No send may be in progress, since its copy would go
    // to unmapped memory.
    if (r->queue.memory != nullptr) {
        VRAKConcurrentQueue_detach(&r->queue);
    }
    if (r->segment.segment != nullptr) {
        ORXOsapiSharedMemorySegment_detach(&r->segment);
    }
    if (r->semaphore.handle != nullptr) {
        ORXOsapiSharedMemorySemMutex_detach(&r->semaphore, kBinary);
    }
    if (r->mutex.handle != nullptr) {
        ORXOsapiSharedMemorySemMutex_detach(&r->mutex, kMutex);
    }
    // Shmem_send tests `attached` before it follows the header pointer, so both are reset
    // together.
    r->header = nullptr;
    r->attached.store(0, std::memory_order_release);
}

void logInitFailure(const char *method, const char *what, uint32_t key) noexcept
{
    SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_EMPTY_TEMPLATE,
              "failed to initialize shared memory resource %s for key 0x%x\n", what, (unsigned)key);
}

// Holds the port mutex from before the segment is opened until the semaphore is attached.
// Shmem_createRecv holds the same mutex while it sets the port up, so a writer does not see a
// header or queue that is only partly written. On failure everything attached so far is detached
// again and the resource can be tried later.
bool attachWriter(Shmem *me, SendResource *r) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_attach_writer";
    const ZEPH_Transport_Shmem_Property *p = &me->property;
    const uint32_t mutexKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX);
    const uint32_t segmentKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT);
    const uint32_t semKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE);
    if (mutexKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID || segmentKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID ||
        semKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID) {
        return false;
    }
    int32_t status = 0;
    if (!ORXOsapiSharedMemorySemMutex_attach(&r->mutex, &status, mutexKey, kMutex)) {
        // A missing mutex just means that no receiver has opened the port yet. That is ordinary at
        // start-up and would be logged on every send, so it stays silent; other failures are
        // reported.
        if (status != ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST) {
            logInitFailure(METHOD_NAME, "mutex", mutexKey);
        }
        return false;
    }
    if (!takeMutex(&r->mutex)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        detachWriter(r);
        return false;
    }
    bool ok = false;
    if (!ORXOsapiSharedMemorySegment_attach(&r->segment, &status, segmentKey)) {
        if (status != ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST) {
            logInitFailure(METHOD_NAME, "segment", segmentKey);
        }
    } else if (r->segment.userArea == nullptr) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "failed to initialize segment address");
    } else {
        PortHeader *header = static_cast<PortHeader *>(r->segment.userArea);
        // A size of 0 is asked for because the writer adapts to the receiver's segment; what it
        // needs is checked against the queue below.
        if (!isSegmentCompatible(header, mappedUserSize(r->segment), 0, p->shmem_major_version)) {
            SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                    "incompatible shared memory segment found.\n  All applications using ZEPH must use "
                    "compatible shared memory protocols.");
        } else if (!attachQueue(&r->queue, header)) {
            SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "failed to initialize unable to attach");
        } else if (r->queue.messageSizeMax < p->parent.message_size_max) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                      "incompatible shared memory segment found.\n   Found segment with max message size %d.  "
                      "Needed %d.\n",
                      (int)r->queue.messageSizeMax, (int)p->parent.message_size_max);
        } else {
            r->header = header;
            // Read under the mutex, under which the owner normally bumps it too, so the value
            // belongs to the segment just attached.
            r->generation = loadU32(&header->generation);
            if (!ORXOsapiSharedMemorySemMutex_attach(&r->semaphore, nullptr, semKey, kBinary)) {
                logInitFailure(METHOD_NAME, "semaphore", semKey);
            } else {
                ok = true;
            }
        }
    }
    // Given back before detachWriter runs, because detaching drops the handle that is needed to
    // give it.
    giveMutex(&r->mutex, METHOD_NAME);
    if (!ok) {
        detachWriter(r);
        return false;
    }
    // Stored last and with release order, so a thread that sees 1 also sees the segment pointers
    // set above.
    r->attached.store(1, std::memory_order_release);
    return true;
}

// On false the mutex is not held, and the caller must leave without touching the attachment state.
bool lockSend(SendResource *r, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(r->sendMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Taking the send mutex\n");
        return false;
    }
    return true;
}
bool unlockSend(SendResource *r, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(r->sendMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Giving the send mutex\n");
        return false;
    }
    return true;
}

// Each send that counted itself in has to come through here once, whichever way it leaves. A count
// that stayed above zero would keep the resource from re-attaching after its port is re-created.
bool decreaseSendCount(SendResource *r) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_SendResource_decrease_send_count";
    if (!lockSend(r, METHOD_NAME)) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                  "Decreasing the send resource count\n");
        return false;
    }
    --r->sendsInProgress;
    if (!unlockSend(r, METHOD_NAME)) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                  "Decreasing the send resource count\n");
        return false;
    }
    return true;
}

/* ---- Slots -------------------------------------------------------------------------- */

int32_t Shmem_send(struct ZEPH_Transport_Plugin *self, const ZEPH_Transport_SendResource *resource,
                   const struct ZEPH_Transport_Address *destination, uint32_t destinationPort, int32_t,
                   const struct VRAKBuffer *buffers, int32_t bufferCount, struct VRAKWorker *worker) noexcept
{
    // Runs in three stages: check the message, make sure of the attachment and count the send in
    // under the local mutex, then reserve, copy and commit under the port mutex. The result is 1
    // only if the message was committed and the later steps succeeded too.
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_send";
    Shmem *me = asShmem(self);
    const ZEPH_Transport_Shmem_Property *p = &me->property;
    SendResource *r = static_cast<SendResource *>(*resource);
    if (p->compatibility_mode == ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_GUID_PREFIX && destination != nullptr) {
        unsigned char prefix[12];
        guidPrefixBytes(p, prefix);
        if (memcmp(destination->network_ordered_value, prefix, sizeof(prefix)) != 0) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                      "Unreachable destination address\n");
        }
    }
    /* The total is summed wide: lengths come from the caller and must not
     * wrap into a small reservation. */
    if (buffers == nullptr || bufferCount < 1 || bufferCount > p->parent.gather_send_buffer_count_max) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                  "buffer count %d (1 to %d)", (int)bufferCount, (int)p->parent.gather_send_buffer_count_max);
        return 0;
    }
    int64_t total = 0;
    for (int32_t i = 0; i < bufferCount; ++i) {
        // An empty buffer may have a null pointer, as the copy loop passes over it; a null pointer
        // with a length is refused before anything is reserved.
        if (buffers[i].length < 0 || (buffers[i].length > 0 && buffers[i].pointer == nullptr)) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                      "buffer %d of length %d", (int)i, (int)buffers[i].length);
            return 0;
        }
        total += buffers[i].length;
    }
    // An empty message is refused because a size of 0 could not be told from "no message" on the
    // receiving side, where only sizes above 0 count as a message.
    if (total < 1 || total > p->parent.message_size_max) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                  "message of %lld bytes (1 to message_size_max %d)", (long long)total,
                  (int)p->parent.message_size_max);
        return 0;
    }
    // Mirroring is best effort: a failure is logged and the shared-memory send goes on. It comes
    // before the reservation, so a copy may go out over UDP even for a message that the queue then
    // has no room for.
    if (me->udpDebug != nullptr &&
        ZEPH_Transport_Plugin_send(me->udpDebug, &me->udpDebugResource, &p->udp_debugging_address,
                                   (uint32_t)p->udp_debugging_port, 0, buffers, bufferCount, worker) != 1) {
        char text[ZEPH_TRANSPORT_ADDRESS_STRING_SIZE] = "";
        ZEPH_Transport_v6Address_to_string(&p->udp_debugging_address, text, sizeof(text));
        SHM_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                  "UDP debugging address %s:%u\n", text, (unsigned)p->udp_debugging_port);
    }
    // The cast loses nothing, since the total was just held to message_size_max, itself a 32-bit
    // value.
    const int32_t size = (int32_t)total;

    /* Attach, or re-attach once the port was re-created and none of this
     * resource's sends is in progress; then count this send in. */
    if (!lockSend(r, METHOD_NAME)) {
        return 0;
    }
    // The relaxed load is enough because the send mutex is held. The order of the two tests
    // matters: the header is null while the resource is not attached.
    bool ready = r->attached.load(std::memory_order_relaxed) != 0 && loadU32(&r->header->generation) == r->generation;
    // With other sends still running on the old mapping this one fails instead of re-attaching,
    // because detaching would pull the memory from under them. A later send, once they are done,
    // renews the attachment.
    if (!ready && r->sendsInProgress == 0) {
        detachWriter(r);
        ready = attachWriter(me, r);
    }
    if (ready) {
        ++r->sendsInProgress;
    }
    if (!unlockSend(r, METHOD_NAME)) {
        if (ready) {
            decreaseSendCount(r);
        }
        return 0;
    }
    // Reached without a further log line when there is no reader yet or the old attachment is
    // still in use; the message is simply not sent.
    if (!ready) {
        return 0;
    }

    const int32_t pid = (int32_t)ORXOsapiProcess_getId();
    int32_t result = 0;
    int32_t slot = -1;
    char *data = nullptr;
    uint32_t myEnd = 0;
    uint32_t myGeneration = 0;
    if (!takeMutex(&r->mutex)) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Taking the send mutex\n");
        decreaseSendCount(r);
        return 0;
    }
    // The process id is stored as the write's cookie. It lets the receiver find out whether the
    // writer still lives, and this thread recognise its own write before the commit.
    const int32_t started = VRAKConcurrentQueue_startWriteEA(&r->queue, &slot, &data, size, pid);
    if (started) {
        // Read before the mutex is given back, so no other writer has reserved in between and the
        // value is the end of exactly this message.
        myEnd = (uint32_t)loadI32(&r->queue.state->bytesWritten);
        myGeneration = loadU32(&r->header->generation);
    }
    // The copy runs without the mutex, so a large message does not hold up other writers; the open
    // descriptor keeps the space reserved meanwhile.
    giveMutex(&r->mutex, METHOD_NAME);

    if (started) {
        const zeph::transport::detail::WriteHook hook = g_writeHook.load(std::memory_order_acquire);
        if (hook != nullptr) {
            hook();
        }
        char *out = data;
        for (int32_t i = 0; i < bufferCount; ++i) {
            // Skips empty buffers, whose pointer may be null and must not be given to memcpy.
            if (buffers[i].length > 0) {
                memcpy(out, buffers[i].pointer, (size_t)buffers[i].length);
                out += buffers[i].length;
            }
        }
        /* Commit only a write that is still ours (see the file comment). */
        if (!takeMutex(&r->mutex)) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                      "Taking the send mutex\n");
        } else {
            int32_t *d = descriptor(&r->queue, slot);
            const uint32_t released = (uint32_t)loadI32(&r->queue.state->bytesReleased);
            // The byte counters may wrap, so their difference is judged by its sign. With myEnd 5
            // and released 0xFFFFFFF0 the difference is -21: the reader has not passed this
            // message, although its counter is the larger number.
            const bool ours = loadU32(&r->header->generation) == myGeneration && loadI32(&d[0]) == -size &&
                              loadI32(&d[1]) == pid && (int32_t)(released - myEnd) < 0;
            if (ours) {
                VRAKConcurrentQueue_finishWriteEA(&r->queue, slot, size);
                result = 1;
            }
            giveMutex(&r->mutex, METHOD_NAME);
            if (!ours) {
                g_droppedByWriter.fetch_add(1, std::memory_order_relaxed);
                SHM_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                          "message of %d bytes to port %u dropped: the receiver discarded it as stuck\n", (int)size,
                          (unsigned)r->port);
            }
        }
    } else {
        // Only logged at the local level, since a full queue is an ordinary condition that the
        // caller learns from the result 0.
        SHM_PARAM(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                  "Shared memory queue for port %u is full (received_message_count_max=%d, receive_buffer_size=%d, "
                  "message_size_max=%d). Try to increase queue resource limits",
                  (unsigned)r->port, (int)r->queue.messageCountMax, (int)r->queue.byteBudget,
                  (int)r->queue.messageSizeMax);
    }
    // The signal goes out even when nothing was committed: each wake advances the receiver's pass
    // count, and that is how a receiver blocked behind a stuck write comes to examine it. A polled
    // receiver does not sleep, so it needs no signal.
    if ((p->parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) == 0) {
        SHM_PARAM(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_SENDING_TEMPLATE, "%s signalling port %#X\n", "send",
                  (unsigned)r->port);
        if (!ORXOsapiSharedMemorySemMutex_give(&r->semaphore, nullptr, kBinary)) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                      "Giving the send mutex\n");
            // A committed message is reported as failed here, as a sleeping receiver may not hear
            // of it; a result of 0 therefore does not prove that the message is absent from the
            // queue.
            result = 0;
        }
    }
    if (!decreaseSendCount(r)) {
        result = 0;
    }
    (void)destinationPort;
    return result;
}

/* Accepts a read only when its bytes lie inside the data area and its length
 * is within both the queue's and this transport's limits. */
bool acceptable(const Shmem *me, const VRAKConcurrentQueueHandle *q, const char *data, int32_t size) noexcept
{
    // Checked against both limits because the size comes from shared memory and, in the copying
    // case, decides how much goes into receiveCopy, which holds message_size_max bytes.
    if (size < 1 || size > me->property.parent.message_size_max || size > q->messageSizeMax) {
        return false;
    }
    // Has to precede the subtraction below: with the pointer past the end the difference would be
    // negative and turn into a huge size_t.
    if (data < q->data || data > q->data + q->dataSize) {
        return false;
    }
    // With a data area of 1000 bytes and a message starting at 900, only 100 bytes remain, so a
    // size of 200 is refused.
    return (size_t)(q->data + q->dataSize - data) >= (size_t)size;
}

// Returns 1 with a message, or 1 with length 0 when there is none and the port is unblocked,
// polled or broken; 0 is left for a failed semaphore wait. Callers must look at the length and not
// only at the result. Only the one receiving thread of the resource may call it.
int32_t Shmem_receive(struct ZEPH_Transport_Plugin *self, struct ZEPH_Transport_Message *message,
                      const struct VRAKBuffer *, const ZEPH_Transport_RecvResource *resource,
                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_receive_rEA";
    Shmem *me = asShmem(self);
    RecvResource *r = static_cast<RecvResource *>(*resource);
    // Cleared first, so that a return without a message leaves length 0, a null pointer and no
    // loan for return_loan_rEA to give back.
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    message->buffer.length = 0;
    message->buffer.pointer = nullptr;
    message->source_tag = nullptr;
    const bool polled = (me->property.parent.properties_bitmap & ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED) != 0;
    // Counts wakes that brought no message. Passes 0 and 1 just wait, pass 2 takes a snapshot of
    // the queue, and later passes compare with it to find a write that does not move.
    int32_t pass = 0;
    VRAKConcurrentQueueStateInfo previous{};
    ORXNtpTime openedAt{};
    bool haveOpenedAt = false;
    for (;;) {
        int32_t slot = -1;
        char *data = nullptr;
        const int32_t size = VRAKConcurrentQueue_startReadEA(&r->queue, &slot, &data, (int32_t)r->ownerPid);
        if (size > 0) {
            if (!acceptable(me, &r->queue, data, size)) {
                // The read must be finished even for a refused message, or the queue would offer
                // the same one again on the next turn.
                VRAKConcurrentQueue_finishReadEA(&r->queue, slot);
                g_droppedRejected.fetch_add(1, std::memory_order_relaxed);
                if (!r->rejectReported) {
                    r->rejectReported = 1;
                    SHM_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                              "message of %d bytes on port %u refused (limit %d or outside the queue)", (int)size,
                              (unsigned)r->port, (int)me->property.parent.message_size_max);
                }
                // Goes straight on to the next message without blocking and without raising the
                // pass count.
                continue;
            }
            message->buffer.length = size;
            int32_t *cookie = VRAKConcurrentQueue_getCookieFromHandle(&r->queue, &slot);
            if (r->receiveCopy != nullptr) {
                /* acceptable() held the size to message_size_max. */
                memcpy(r->receiveCopy, data, (size_t)size);
                // The copy of the data and of the cookie must both come before the read is
                // finished, since after that a writer may reuse the space. loan_handle stays at
                // none, so returning this message does nothing; its bytes last until the next
                // receive.
                r->receiveCopyCookie = cookie != nullptr ? *cookie : 0;
                VRAKConcurrentQueue_finishReadEA(&r->queue, slot);
                message->buffer.pointer = r->receiveCopy;
                message->source_tag = cookie != nullptr ? &r->receiveCopyCookie : nullptr;
            } else {
                message->buffer.pointer = data;
                // The slot is the loan: the queue space stays taken until Shmem_returnLoan
                // finishes the read with this number.
                message->loan_handle = slot;
                message->source_tag = cookie;
            }
            SHM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_ANY_s, "received");
            return 1;
        }
        // Two wakes in a row without a message hint at an open write that blocks the read
        // position; until then the state is not worth examining.
        if (pass >= 2) {
            VRAKConcurrentQueueStateInfo now;
            VRAKConcurrentQueue_getQueueStateInfoReadEA(&r->queue, &now);
            if (pass == 2) {
                // The first sight of the open write starts the clock. The time is that of this
                // snapshot, not of the reservation, so a write can stay open somewhat longer than
                // the limit before it is discarded.
                previous = now;
                haveOpenedAt = nowOf(me, &openedAt);
            } else if (!now.messageBeingWritten || now.bytesWritten != previous.bytesWritten ||
                       now.readIndex != previous.readIndex) {
                pass = 1;
                continue;
            } else {
                ORXNtpTime t;
                // One of three reasons is enough: no process id, a dead process, or too long open.
                // With a limit of 1000 ms, a snapshot at 10.0 s and a wake at 11.2 s give 1200,
                // and the write is discarded; without a time only the first two apply.
                const bool stuck =
                    now.readCookie == 0 || !ORXOsapiProcess_isAlive((uint32_t)now.readCookie) ||
                    (haveOpenedAt && nowOf(me, &t) &&
                     elapsedMillis(openedAt, t) > (int64_t)me->property.maxAllowedWriterDurationMillisec);
                if (stuck) {
                    if (takeMutex(&r->mutex)) {
                        // The result is not needed: if the writer committed just before the mutex
                        // was taken, nothing is discarded and the next turn reads its message.
                        discardOpenWrite(&r->queue, now, r->ownerPid);
                        giveMutex(&r->mutex, METHOD_NAME);
                    }
                    ++pass;
                    continue;
                }
            }
        }
        // Tested after the queue was read, so messages already waiting are still delivered after
        // an unblock. On a broken queue waiting would be pointless, as a wake could bring no
        // message.
        if (r->unblocked.load(std::memory_order_acquire) || polled || r->queue.broken) {
            return 1;
        }
        SHM_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, ORX_LOG_ANY_s, "blocking");
        // Taken without the port mutex, so writers can go on while the receiver sleeps.
        if (!ORXOsapiSharedMemorySemMutex_take(&r->semaphore, nullptr, kBinary)) {
            SHM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
            return 0;
        }
        // A wake that came from unblock returns here with an empty message and without reading the
        // queue again.
        if (r->unblocked.load(std::memory_order_acquire)) {
            return 1;
        }
        ++pass;
    }
}

void Shmem_returnLoan(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_RecvResource *resource,
                      struct ZEPH_Transport_Message *message, struct VRAKWorker *) noexcept
{
    // True for messages that were copied out, for a receive that brought nothing, and for a loan
    // already returned, because the handle is reset below; a second call with the same message
    // does nothing.
    if (message->loan_handle == ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        return;
    }
    RecvResource *r = static_cast<RecvResource *>(*resource);
    VRAKConcurrentQueue_finishReadEA(&r->queue, (int32_t)message->loan_handle);
    message->loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
}

int32_t Shmem_unblock(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_RecvResource *resource,
                      struct VRAKWorker *worker) noexcept
{
    RecvResource *r = static_cast<RecvResource *>(*resource);
    SHM_PARAM(ORX_LOG_BIT_LOCAL, worker, "ZEPH_Transport_Shmem_unblock_receive_rrEA", ORX_LOG_EMPTY_TEMPLATE,
              "%s signalling %#X\n", "unblock", (unsigned)r->port);
    // The flag has to be set before the signal: a receiver woken first could find it still 0, see
    // an empty queue and go back to sleep.
    r->unblocked.store(1, std::memory_order_release);
    return ORXOsapiSharedMemorySemMutex_give(&r->semaphore, nullptr, kBinary) ? 1 : 0;
}

// Call it only after the named objects have been deleted or detached, since their handles go with
// the record. receiveCopy came from the aligned allocator and has to go back through its
// counterpart.
void freeRecvResource(RecvResource *r) noexcept
{
    if (r->receiveCopy != nullptr) {
        ORXOsapiHeap_freeBufferAligned(r->receiveCopy);
    }
    // The record was built with placement new, so its destructor is run by hand before the raw
    // memory is freed.
    r->~RecvResource();
    ORXOsapiHeap_freeStructure(r);
}

// Opens a receive port: takes the port mutex, creates the segment or takes it over from an owner
// that ended, sets up header and queue, then the semaphore, and gives the mutex back last. On
// success the resource belongs to the caller, and *port holds the number actually used; on failure
// both are left alone or reset.
int32_t Shmem_createRecv(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_RecvResource *resourceOut, uint32_t *port,
                         const struct ZEPH_Transport_Address *multicastAddress, int32_t) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_create_recvresource_rrEA";
    Shmem *me = asShmem(self);
    const ZEPH_Transport_Shmem_Property *p = &me->property;
    if (multicastAddress != nullptr) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, "%s is not supported\n",
                  "Multicast over shared-memory");
        return 0;
    }
    RecvResource *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, RecvResource)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(RecvResource));
        return 0;
    }
    new (r) RecvResource{};
    r->ownerPid = ORXOsapiProcess_getId();
    // Explicit port numbers do not move the counter, so an automatic port may already be in use.
    // That call then fails, and the next one tries the following number.
    r->port = *port != 0 ? *port : me->portCounter.fetch_add(1) + 1;

    const uint32_t mutexKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX);
    if (mutexKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "SHMEM mutex key");
        freeRecvResource(r);
        return 0;
    }
    bool mutexCreated = false;
    bool taken = false;
    for (int attempt = 0; attempt < kTakeRetries && !taken; ++attempt) {
        int32_t status = 0;
        if (!ORXOsapiSharedMemorySemMutex_createOrAttach(&r->mutex, &status, mutexKey, kMutex)) {
            SHM_PARAM(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                      "failed to initialize shared memory resource %s for key 0x%x\n", "mutex", (unsigned)mutexKey);
            freeRecvResource(r);
            return 0;
        }
        // Remembered for the failure path, which may delete the mutex only if this call made it.
        mutexCreated = status == ORX_OSAPI_SHM_STATUS_CREATED;
        int32_t takeStatus = 0;
        // Held from here to the end of the set-up, which keeps writers and probing processes from
        // attaching to an unfinished port.
        if (takeMutex(&r->mutex, &takeStatus)) {
            taken = true;
        } else {
            ORXOsapiSharedMemorySemMutex_detach(&r->mutex, kMutex);
            /* Only a mutex removed between its creation and the take (its
             * owner gone) is worth creating again; any other failure of
             * the take would fail the same way each time. */
            if (takeStatus != ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST) break;
            SHM_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "take failed. Trying again...");
        }
    }
    if (!taken) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        freeRecvResource(r);
        return 0;
    }

    // Set when a living owner holds the segment; the mutex then belongs to that owner's port and
    // must not be deleted.
    bool segmentInUse = false;
    bool ok = false;
    bool logPort = true;
    const char *stepFailure = nullptr;
    // Runs once; each break leads to the shared failure path below, with the port mutex still
    // held. That path drops only the mutex and the record, so a step that fails has to release the
    // segment and semaphore itself before it breaks.
    do {
        const uint32_t segmentKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT);
        if (segmentKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "SHMEM segment key");
            break;
        }
        if (p->shmem_major_version == 3) {
            SHM_PARAM(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                      "The major shared memory version with value 3 is deprecated.");
        }
        VRAKConcurrentQueueVersion version = {(uint8_t)queueMajorOf(p->shmem_major_version), 0};
        if (version.major == 0) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                      "Value of the shared memory major version is not valid.");
            break;
        }
        const int64_t overhead =
            VRAKConcurrentQueue_getOverhead(p->parent.message_size_max, p->received_message_count_max, &version);
        // Added in 64 bits: receive_buffer_size alone may be close to the 32-bit limit, and the
        // total with header must still fit the signed 32-bit segment size.
        const int64_t queueBytes = (int64_t)p->receive_buffer_size + overhead;
        if (overhead == 0 || queueBytes + ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE > INT32_MAX) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                      "%s value (%zu) exceeds max. representable %s.\n", "concurrentQueueMemorySizeWithHeader",
                      (size_t)(queueBytes + ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE), "INT32");
            break;
        }
        const int32_t segmentSize = (int32_t)queueBytes + ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE;
        int32_t status = 0;
        // Has three useful outcomes: a new segment, one left by an owner that ended, or a refusal
        // because its owner still lives. The process id is what the next process will use to tell
        // these apart.
        if (!ORXOsapiSharedMemorySegment_createOrAttach(&r->segment, &status, segmentKey, segmentSize, r->ownerPid)) {
            if (status == ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS) {
                SHM_PARAM(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ATTACH_TEMPLATE,
                          "Segment related to port %u in use", (unsigned)r->port);
                // An occupied port is an ordinary result when ports are tried in turn, so it is
                // logged only at the local level and does not mark the transport invalid.
                segmentInUse = true;
                logPort = false;
            } else {
                logInitFailure(METHOD_NAME, "segment", segmentKey);
                me->invalid.store(1);
            }
            break;
        }
        PortHeader *header = static_cast<PortHeader *>(r->segment.userArea);
        // In this mode no receive port is opened: the segment is deleted again at once, the
        // transport is marked invalid, and the general error line is left out.
        if (p->compatibility_mode == ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_NO_RECEIVE) {
            me->invalid.store(1);
            logPort = false;
            ORXOsapiSharedMemorySegment_delete(&r->segment);
            break;
        }
        if (status == ORX_OSAPI_SHM_STATUS_CREATED) {
            // The order of these writes does not matter to others, since attaching writers wait
            // for the mutex that is held here.
            memset(header, 0, sizeof(*header));
            header->cookie = ZEPH_TRANSPORT_SHMEM_SEGMENT_COOKIE;
            header->majorVersion = p->shmem_major_version;
            header->minorVersion = 0;
            header->queueOffset = ZEPH_TRANSPORT_SHMEM_SEGMENT_HEADER_SIZE;
            header->size = (uint32_t)segmentSize;
            memcpy(header->hostAddress, p->host_address.network_ordered_value, 16);
            // The queue starts right behind the 40-byte header and gets queueBytes, that is the
            // receive buffer plus the queue's own overhead.
            if (!VRAKConcurrentQueue_createWithProperty(
                    &r->queue, p->received_message_count_max, p->parent.message_size_max,
                    reinterpret_cast<char *>(header) + header->queueOffset, (int32_t)queueBytes, &version)) {
                SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                          "failed to initialize %s for port 0x%x\n", "concurrent queue init", (unsigned)r->port);
                ORXOsapiSharedMemorySegment_delete(&r->segment);
                break;
            }
        } else {
            /* Taken over from an owner that ended. */
            const bool fits =
                isSegmentCompatible(header, mappedUserSize(r->segment), (uint32_t)segmentSize,
                                    p->shmem_major_version) &&
                attachQueue(&r->queue, header) &&
                (r->queue.messageSizeMax >= p->parent.message_size_max ||
                 r->queue.messageCountMax >= p->received_message_count_max || r->queue.dataSize >= queueBytes);
            if (!fits) {
                // The header may be too small to touch, which is one of the reasons for refusing
                // it; only a mapping of at least 40 bytes gets its generation bumped, so that
                // writers still attached to the old port let go of it.
                if (mappedUserSize(r->segment) >= sizeof(PortHeader)) {
                    bumpGeneration(header);
                }
                stepFailure = "recvResource";
                ORXOsapiSharedMemorySegment_detach(&r->segment);
                break;
            }
            // What the old owner left unread is dropped. The generation is not changed, so writers
            // still attached keep working with the same queue under the new owner.
            drainTakenOver(&r->queue, r->ownerPid);
            // The old owner may have recorded another host address, and probing processes compare
            // against this one.
            memcpy(header->hostAddress, p->host_address.network_ordered_value, 16);
        }
        r->header = header;
        const uint32_t semKey = ZEPH_Transport_Shmem_computeKey(p, r->port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEMAPHORE);
        if (semKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID) {
            SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "SHMEM semaphore key");
            ORXOsapiSharedMemorySegment_delete(&r->segment);
            break;
        }
        if (!ORXOsapiSharedMemorySemMutex_createOrAttach(&r->semaphore, nullptr, semKey, kBinary)) {
            logInitFailure(METHOD_NAME, "semaphore", semKey);
            ORXOsapiSharedMemorySegment_delete(&r->segment);
            break;
        }
        // The test uses the queue as it really is, which for a port taken over may have other
        // limits than this transport's settings.
        if (!VRAKConcurrentQueue_canWriteBesideRead(&r->queue)) {
            const int32_t copySize = p->parent.message_size_max;
            ORXOsapiHeap_allocateBufferAligned(&r->receiveCopy, copySize, 8);
            if (r->receiveCopy == nullptr) {
                SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)copySize);
                // Both named objects exist by now, so both are deleted here, and the failure path
                // takes care of the mutex.
                ORXOsapiSharedMemorySemMutex_delete(&r->semaphore, kBinary);
                ORXOsapiSharedMemorySegment_delete(&r->segment);
                break;
            }
        }
        ok = true;
    } while (false);

    if (ok) {
        *port = r->port;
        *resourceOut = r;
        // If the mutex cannot be given back, no writer could ever attach, so the finished port is
        // taken down again and the call fails.
        if (!ORXOsapiSharedMemorySemMutex_give(&r->mutex, nullptr, kMutex)) {
            SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
            ORXOsapiSharedMemorySemMutex_delete(&r->semaphore, kBinary);
            ORXOsapiSharedMemorySegment_delete(&r->segment);
            ORXOsapiSharedMemorySemMutex_detach(&r->mutex, kMutex);
            *resourceOut = nullptr;
            freeRecvResource(r);
            return 0;
        }
        return 1;
    }
    // Left out for a port in use and for the no-receive mode, which are not errors of this call.
    if (logPort) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                  "failed to initialize %s for port 0x%x\n", stepFailure != nullptr ? stepFailure : "recvResource",
                  (unsigned)r->port);
    }
    giveMutex(&r->mutex, METHOD_NAME);
    // A mutex that was already there may be in use by another process, and one beside a living
    // segment surely is; deleting it would leave two groups of processes locking different
    // objects.
    if (mutexCreated && !segmentInUse) {
        ORXOsapiSharedMemorySemMutex_delete(&r->mutex, kMutex);
    } else {
        ORXOsapiSharedMemorySemMutex_detach(&r->mutex, kMutex);
    }
    freeRecvResource(r);
    return 0;
}

// The receiving thread must have left Shmem_receive and returned its loan before this, because the
// mapping and the record both go away here.
void Shmem_destroyRecv(struct ZEPH_Transport_Plugin *, ZEPH_Transport_RecvResource *resource) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_destroy_recvresource_rrEA";
    RecvResource *r = static_cast<RecvResource *>(*resource);
    if (r == nullptr) {
        return;
    }
    // Waits for a commit or an attachment in progress. If the take fails, the port is removed all
    // the same, only without giving the mutex back.
    const bool taken = takeMutex(&r->mutex);
    if (!taken) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
    }
    if (r->header != nullptr) {
        // Bumped before the segment is deleted, while the word can still be reached; writers keep
        // their own mapping and notice the change at their next send.
        bumpGeneration(r->header);
    }
    VRAKConcurrentQueue_detach(&r->queue);
    ORXOsapiSharedMemorySegment_delete(&r->segment);
    ORXOsapiSharedMemorySemMutex_delete(&r->semaphore, kBinary);
    // Given back before it is deleted, so a writer waiting on it is not left behind with a mutex
    // nobody will release.
    if (taken) {
        giveMutex(&r->mutex, METHOD_NAME);
    }
    ORXOsapiSharedMemorySemMutex_delete(&r->mutex, kMutex);
    freeRecvResource(r);
    *resource = nullptr;
}

int32_t Shmem_shareRecv(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_RecvResource *resource, uint32_t port,
                        const struct ZEPH_Transport_Address *multicastAddress, int32_t) noexcept
{
    const RecvResource *r = static_cast<const RecvResource *>(*resource);
    // One resource serves one port, so it can be shared only for the same number and never for a
    // multicast address.
    return multicastAddress == nullptr && r->port == port ? 1 : 0;
}

// Fills the unshare slot; sharing keeps no count here, so there is nothing to undo.
int32_t Shmem_true(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_RecvResource *, uint32_t,
                   const struct ZEPH_Transport_Address *, int32_t) noexcept
{
    return 1;
}

// The mutex may be null when its own creation failed. Detach the writer first, as the handles are
// lost with the record.
void freeSendResource(SendResource *r) noexcept
{
    if (r->sendMutex != nullptr) {
        ORXOsapiSemaphore_delete(r->sendMutex);
    }
    r->~SendResource();
    ORXOsapiHeap_freeStructure(r);
}

// Succeeds even when no reader exists yet, so a result of 1 says nothing about whether messages
// can be delivered. Only memory or the local mutex can make it fail.
int32_t Shmem_createSend(struct ZEPH_Transport_Plugin *self, ZEPH_Transport_SendResource *resourceOut,
                         const struct ZEPH_Transport_Address *, uint32_t port, int32_t) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_create_sendresource_srEA";
    SendResource *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, SendResource)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(SendResource));
        return 0;
    }
    new (r) SendResource{};
    r->port = port;
    r->sendMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (r->sendMutex == nullptr) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "sendMutex");
        freeSendResource(r);
        return 0;
    }
    /* A writer may come before its reader: an unattached resource tries
     * again on every send. */
    (void)attachWriter(asShmem(self), r);
    *resourceOut = r;
    return 1;
}

// No send may be running on the resource: the count of sends in progress is not looked at here
// before the mapping is dropped.
void Shmem_destroySend(struct ZEPH_Transport_Plugin *, ZEPH_Transport_SendResource *resource) noexcept
{
    SendResource *r = static_cast<SendResource *>(*resource);
    if (r == nullptr) {
        return;
    }
    detachWriter(r);
    freeSendResource(r);
    *resource = nullptr;
}

int32_t Shmem_shareSend(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_SendResource *resource,
                        const struct ZEPH_Transport_Address *, uint32_t port, int32_t) noexcept
{
    // Only the port decides; the address plays no part, since the port alone selects the
    // shared-memory objects.
    return static_cast<const SendResource *>(*resource)->port == port ? 1 : 0;
}

int32_t Shmem_unshareSend(struct ZEPH_Transport_Plugin *, const ZEPH_Transport_SendResource *,
                          const struct ZEPH_Transport_Address *, uint32_t, int32_t) noexcept
{
    return 1;
}

const char *Shmem_className(struct ZEPH_Transport_Plugin *) noexcept { return ZEPH_TRANSPORT_SHMEM_CLASS_NAME; }

// Accepts no string and leaves the address untouched.
int32_t Shmem_stringToAddress(struct ZEPH_Transport_Plugin *, struct ZEPH_Transport_Address *, const char *) noexcept
{
    return 0;
}

int32_t Shmem_interfaces(struct ZEPH_Transport_Plugin *self, int32_t *overflow, int32_t *count,
                         struct ZEPH_Transport_Interface *interfaces, int32_t capacity) noexcept
{
    // Without room for the one entry only the overflow flag is set; count and list stay as they
    // were, and the call still returns 1.
    if (capacity < 1) {
        *overflow = 1;
        return 1;
    }
    *overflow = 0;
    *count = 1;
    memset(&interfaces[0], 0, sizeof(interfaces[0]));
    interfaces[0].transport_classid = ZEPH_TRANSPORT_CLASSID_SHMEM;
    interfaces[0].address = asShmem(self)->property.host_address;
    return 1;
}

// Builds the address that stands for a process in capture information. The text is exactly 12
// characters, so no terminator is copied, and the process id follows in network order: 4660
// (0x1234) ends in the bytes 00 00 12 34.
void processAddress(struct ZEPH_Transport_Address *out, uint32_t pid) noexcept
{
    memcpy(out->network_ordered_value, "shmem_prefix", 12);
    out->network_ordered_value[12] = (unsigned char)(pid >> 24);
    out->network_ordered_value[13] = (unsigned char)(pid >> 16);
    out->network_ordered_value[14] = (unsigned char)(pid >> 8);
    out->network_ordered_value[15] = (unsigned char)pid;
}

// For a message on loan the tag points into the queue, so call this before the loan is returned.
// Without a tag the source address stays all zero.
void Shmem_recvCapture(struct ZEPH_Transport_Plugin *, struct ZEPH_Transport_CaptureInfo *info,
                       const ZEPH_Transport_RecvResource *resource, const void *sourceTag) noexcept
{
    const RecvResource *r = static_cast<const RecvResource *>(*resource);
    memset(&info->source_address, 0, sizeof(info->source_address));
    if (sourceTag != nullptr) {
        int32_t pid;
        memcpy(&pid, sourceTag, sizeof(pid));
        processAddress(&info->source_address, (uint32_t)pid);
    }
    processAddress(&info->destination_address, r->ownerPid);
    info->source_port = 0;
    info->destination_port = r->port;
    info->extra = 0;
}

void Shmem_sendCapture(struct ZEPH_Transport_Plugin *, struct ZEPH_Transport_CaptureInfo *info,
                       const ZEPH_Transport_SendResource *resource, const struct ZEPH_Transport_Address *,
                       uint32_t destinationPort) noexcept
{
    const SendResource *r = static_cast<const SendResource *>(*resource);
    processAddress(&info->source_address, ORXOsapiProcess_getId());
    memset(&info->destination_address, 0, sizeof(info->destination_address));
    // The acquire load pairs with the store at the end of attachWriter, which makes the segment
    // pointer visible. An unattached resource reports a zero destination.
    if (r->attached.load(std::memory_order_acquire) && r->segment.segment != nullptr) {
        // The OS layer's header lies at the very start of the mapping, before the port header, and
        // its owner word gives the receiving process.
        const auto *osHeader = static_cast<const ORXOsapiSharedMemorySegmentHeader *>(r->segment.segment);
        processAddress(&info->destination_address, osHeader->ownerWord);
    }
    info->source_port = 0;
    info->destination_port = destinationPort;
    info->extra = 0;
}

// Accepts the listener without storing it, so it is not called from here.
int32_t Shmem_setListener(struct ZEPH_Transport_Plugin *, const struct ZEPH_Transport_NetworkListener *) noexcept
{
    return 1;
}

// Also used by ZEPH_Transport_Shmem_newI to undo a partly built record, so each member is tested
// before it is released. Send and receive resources are not tracked here and have to be destroyed
// first.
void Shmem_delete(struct ZEPH_Transport_Plugin *self, struct VRAKWorker *worker) noexcept
{
    Shmem *me = asShmem(self);
    if (me == nullptr) {
        return;
    }
    if (me->clock != nullptr) {
        ORXMonotonicClock_delete(me->clock);
    }
    if (me->udpDebug != nullptr) {
        // The send resource goes before the UDP transport that made it, because destroying it is a
        // call into that transport.
        if (me->udpDebugResource != nullptr) {
            ZEPH_Transport_Plugin_destroySendResource(me->udpDebug, &me->udpDebugResource);
        }
        ZEPH_Transport_Plugin_delete(me->udpDebug, worker);
        me->udpDebug = nullptr;
    }
    ZEPH_Transport_Property_finalize(&me->property.parent);
    me->~Shmem();
    ORXOsapiHeap_freeStructure(me);
}

// Copied into each new record, which then gets its own property pointer; the table itself stays
// constant and shared.
const struct ZEPH_Transport_Plugin SHMEM_SLOTS = {
    .property = nullptr,
    .send = Shmem_send,
    .receive_rEA = Shmem_receive,
    .return_loan_rEA = Shmem_returnLoan,
    .unblock_receive_rrEA = Shmem_unblock,
    .create_recvresource_rrEA = Shmem_createRecv,
    .destroy_recvresource_rrEA = Shmem_destroyRecv,
    .share_recvresource_rrEA = Shmem_shareRecv,
    .unshare_recvresource_rrEA = Shmem_true,
    .create_sendresource_srEA = Shmem_createSend,
    .destroy_sendresource_srEA = Shmem_destroySend,
    .share_sendresource_srEA = Shmem_shareSend,
    .unshare_sendresource_srEA = Shmem_unshareSend,
    .get_class_name_cEA = Shmem_className,
    .string_to_address_cEA = Shmem_stringToAddress,
    .get_receive_interfaces_cEA = Shmem_interfaces,
    .get_receive_resource_capture_info = Shmem_recvCapture,
    .get_send_resource_capture_info = Shmem_sendCapture,
    .are_addresses_equivalent = nullptr,
    .get_equivalent_initial_peer_address = nullptr,
    .is_valid_entry_port = nullptr,
    .update_destination = nullptr,
    .set_network_listener_cEA = Shmem_setListener,
    .delete_cEA = Shmem_delete,
    .multicastInterfaceAvailable = 0,
};

// Goes through all checks instead of stopping at the first failure, so one attempt logs each
// setting that is out of range.
bool verifyProperty(const ZEPH_Transport_Shmem_Property *p) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_Property_verify";
    bool ok = ZEPH_Transport_Property_verify(&p->parent) != 0;
    if (p->parent.classid != ZEPH_TRANSPORT_CLASSID_SHMEM && p->parent.classid != ZEPH_TRANSPORT_CLASSID_SHMEM_510) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "classid is incorrect");
        ok = false;
    }
    if (p->parent.address_bit_count != ZEPH_TRANSPORT_SHMEM_ADDRESS_BIT_COUNT) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                  "address_bit_count is incorrect. The accepted value is %d\n", ZEPH_TRANSPORT_SHMEM_ADDRESS_BIT_COUNT);
        ok = false;
    }
    if (p->received_message_count_max < 1) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "received_message_count_max < 1");
        ok = false;
    }
    if (p->parent.message_size_max < 1) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "message_size_max < 1");
        ok = false;
    }
    // The receive buffer must hold at least one message of the largest size, or such a message
    // could never be queued.
    if (p->receive_buffer_size < p->parent.message_size_max) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "receive_buffer_size < message_size_max");
        ok = false;
    }
    return ok;
}

/* Every interface may carry the debugging copies. */
int32_t allowEveryInterface(const struct ZEPH_Transport_InterfaceListener *, struct ZEPH_Transport_Plugin *,
                            int32_t *multicastAllowed, struct ZEPH_Transport_IP_Interface_t *, const char *) noexcept
{
    *multicastAllowed = 1;
    return 1;
}

// Lives as long as the process, so it outlasts any UDP transport that is given its address.
const struct ZEPH_Transport_InterfaceListener UDP_DEBUGGING_LISTENER = {allowEveryInterface};

/* The UDPv4 transport (its defaults) and the send resource to the
 * debugging address; the gather count drops to what UDP sends take. */
bool createUdpDebugging(Shmem *me) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_newI";
    ZEPH_Transport_Shmem_Property *p = &me->property;
    // On a later failure the new transport is left in the record, where the caller's Shmem_delete
    // releases it.
    me->udpDebug = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, &UDP_DEBUGGING_LISTENER);
    if (me->udpDebug == nullptr) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, "!create %s\n", "udpv4Xport");
        return false;
    }
    if (!ZEPH_Transport_Plugin_createSendResource(me->udpDebug, &me->udpDebugResource, &p->udp_debugging_address,
                                                  (uint32_t)p->udp_debugging_port, 0)) {
        me->udpDebugResource = nullptr;
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE, "!create %s\n",
                  "UDP debugging send resource");
        return false;
    }
    // Shmem_send hands the whole buffer list to UDP in one call, so the limit has to hold for
    // both: the default of 1024 drops to 16. Reading the limit from the property after creation
    // shows the lowered value.
    if (p->parent.gather_send_buffer_count_max > UDP_DEBUGGING_GATHER_MAX) {
        p->parent.gather_send_buffer_count_max = UDP_DEBUGGING_GATHER_MAX;
    }
    return true;
}

} // namespace

namespace zeph::transport::detail {

// A null hook switches the call off again. The hook is shared by all senders of the process.
void setWriteHook(WriteHook hook) noexcept { g_writeHook.store(hook, std::memory_order_release); }

void setMutexTake(MutexTake take) noexcept { g_mutexTake.store(take, std::memory_order_release); }

// The three values are loaded one after another, so while traffic runs they need not belong to the
// same moment.
Counters counters() noexcept
{
    return Counters{g_discardedStuck.load(), g_droppedRejected.load(), g_droppedByWriter.load()};
}

} // namespace zeph::transport::detail

extern "C" {

void ZEPH_Transport_Shmem_Property_setDefault(struct ZEPH_Transport_Shmem_Property *p) noexcept
{
    // Zeroing first leaves lists, strings and the debugging switch empty or off, so only values
    // other than zero are set below.
    memset(p, 0, sizeof(*p));
    p->parent.classid = ZEPH_TRANSPORT_CLASSID_SHMEM;
    p->parent.address_bit_count = ZEPH_TRANSPORT_SHMEM_ADDRESS_BIT_COUNT;
    p->parent.properties_bitmap = ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_LOANS_BUFFER;
    p->parent.gather_send_buffer_count_max = 1024;
    p->parent.message_size_max = 65536;
    p->parent.max_interface_count = ZEPH_TRANSPORT_PROPERTY_MAX_INTERFACE_COUNT_UNLIMITED;
    p->received_message_count_max = 64;
    // 1048576 bytes hold 16 messages of the largest size, 65536, while 64 smaller ones may be
    // queued: whichever limit is reached first applies.
    p->receive_buffer_size = 1048576;
    p->udp_debugging_address.network_ordered_value[12] = 239;
    p->udp_debugging_address.network_ordered_value[13] = 255;
    p->udp_debugging_address.network_ordered_value[14] = 1;
    p->udp_debugging_address.network_ordered_value[15] = 2;
    p->udp_debugging_port = 7399;
    // Each kind of object has its own key range. Port 7400 gives 4194304 + 7400 = 4201704 for the
    // segment, 8396008 for the semaphore and 11541736 for the mutex. Processes must use the same
    // values to meet at a port.
    p->segmentKeyOffset = 0x400000;
    p->segmentKeyFactor = 1;
    p->semaphoreKeyOffset = 0x800000;
    p->semaphoreKeyFactor = 1;
    p->mutexKeyOffset = 0xB00000;
    p->mutexKeyFactor = 1;
    // Time an open write may hold up the reader, counted from when the reader first noted it.
    p->maxAllowedWriterDurationMillisec = 1000;
    p->compatibility_mode = ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_NORMAL;
    p->shmem_major_version = 2;
}

// Gives the OS key of one object of a port as port * factor + offset, or the invalid key after
// logging why. Reader and writer find each other only because both compute the same key, so a
// changed formula cuts them off from processes that use the old one.
uint32_t ZEPH_Transport_Shmem_computeKey(const struct ZEPH_Transport_Shmem_Property *p, uint32_t port,
                                         int32_t kind) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_computeKey";
    if (port == 0) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                  "SHMEM key port (%d) is invalid", (int)port);
        return ZEPH_TRANSPORT_SHMEM_KEY_INVALID;
    }
    if (kind < 0 || kind > 2) {
        SHM_LOG(ORX_LOG_BIT_FATAL, nullptr, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "invalid kind");
        return ZEPH_TRANSPORT_SHMEM_KEY_INVALID;
    }
    // The order must follow the kind numbers: 0 segment, 1 semaphore, 2 mutex, the same as in
    // kindWord.
    const int64_t offsets[3] = {p->segmentKeyOffset, p->semaphoreKeyOffset, p->mutexKeyOffset};
    const int64_t factors[3] = {p->segmentKeyFactor, p->semaphoreKeyFactor, p->mutexKeyFactor};
    // Computed in 64 bits, so a large port shows up as a key out of range instead of wrapping into
    // a valid one.
    const int64_t key = (int64_t)port * factors[kind] + offsets[kind];
    if (key > INT32_MAX) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                  "SHMEM %s key. The computed value (%lld) does not fit in a 32-bit integer. This could happen if "
                  "the Domain ID of your participant is too large or due to an incorrect configuration of "
                  "wire_protocol.rtps_well_known_ports",
                  kindWord(kind), (long long)key);
        return ZEPH_TRANSPORT_SHMEM_KEY_INVALID;
    }
    // The key must stay below the next higher offset, or it would run into the range of another
    // kind. With the defaults a segment key has to be below 8388608, so port 4194303 is the last
    // one accepted; the mutex range has no offset above it and ends at INT32_MAX.
    int64_t limit = INT32_MAX;
    for (int i = 0; i < 3; ++i) {
        if (offsets[i] > offsets[kind] && offsets[i] < limit) {
            limit = offsets[i];
        }
    }
    // A negative key can come from a negative offset or factor and is refused as well.
    if (key >= limit || key < 0) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                  "SHMEM %s key. The computed key (%lld) is greater than the maximum allowed key (%d). This could "
                  "happen if the Domain ID of your participant is too large or due to an incorrect configuration of "
                  "wire_protocol.rtps_well_known_ports.",
                  kindWord(kind), (long long)key, (int)(limit - 1));
        return ZEPH_TRANSPORT_SHMEM_KEY_INVALID;
    }
    return (uint32_t)key;
}

// Returns null after a logged failure, with everything built so far released. A null property
// means the defaults; the caller's property is copied and may go away afterwards.
struct ZEPH_Transport_Plugin *ZEPH_Transport_Shmem_newI(const struct ZEPH_Transport_Shmem_Property *property) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_newI";
    Shmem *me = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&me, struct Shmem)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)sizeof(Shmem));
        return nullptr;
    }
    // Needed before the first failure exit: Shmem_delete looks at the clock and the UDP members,
    // which must be null by then.
    new (me) Shmem{};
    ZEPH_Transport_Shmem_Property defaults;
    ZEPH_Transport_Shmem_Property_setDefault(&defaults);
    const ZEPH_Transport_Shmem_Property *source = property != nullptr ? property : &defaults;
    me->property = *source;
    /* The copy below makes the lists and strings the record's own. */
    memset(&me->property.parent, 0, sizeof(me->property.parent));
    if (!ZEPH_Transport_Property_copy(&me->property.parent, &source->parent)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "property");
        Shmem_delete(&me->parent, nullptr);
        return nullptr;
    }
    if (!verifyProperty(&me->property)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "Invalid transport properties.");
        Shmem_delete(&me->parent, nullptr);
        return nullptr;
    }
    // The slots are filled in only after the property has been accepted; the failure exits call
    // Shmem_delete directly and do not depend on them.
    me->parent = SHMEM_SLOTS;
    me->parent.property = &me->property.parent;
    if (me->property.enable_udp_debugging != 0 && !createUdpDebugging(me)) {
        Shmem_delete(&me->parent, nullptr);
        return nullptr;
    }
    // A missing clock is not fatal: messages still flow, and only the time limit for open writes
    // is lost.
    me->clock = ORXMonotonicClock_new();
    if (me->clock == nullptr) {
        SHM_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                "no clock available: shmem will be unable to de-stuck locked writers");
    }
    return &me->parent;
}

void ZEPH_Transport_Shmem_check_locator_reachability(struct ZEPH_Transport_Plugin *self, int32_t *served,
                                                     int32_t *sameHost, const struct ZEPH_Transport_Address *address,
                                                     uint32_t port) noexcept
{
    static const char *const METHOD_NAME = "ZEPH_Transport_Shmem_check_locator_reachability";
    // Both results start at 0, so each early return means "not served, not the same host". Either
    // pointer may be null when its answer is not wanted.
    if (served != nullptr) {
        *served = 0;
    }
    if (sameHost != nullptr) {
        *sameHost = 0;
    }
    const ZEPH_Transport_Shmem_Property *p = &asShmem(self)->property;
    const uint32_t mutexKey = ZEPH_Transport_Shmem_computeKey(p, port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_MUTEX);
    // The semaphore key is not needed, since this only looks at the port and does not signal it.
    const uint32_t segmentKey = ZEPH_Transport_Shmem_computeKey(p, port, ZEPH_TRANSPORT_SHMEM_KEY_KIND_SEGMENT);
    if (mutexKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID || segmentKey == ZEPH_TRANSPORT_SHMEM_KEY_INVALID) {
        return;
    }
    struct ORXOsapiSharedMemorySemMutex mutex;
    int32_t status = 0;
    if (!ORXOsapiSharedMemorySemMutex_attach(&mutex, &status, mutexKey, kMutex)) {
        if (status != ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST) {
            logInitFailure(METHOD_NAME, "mutex", mutexKey);
        }
        return;
    }
    // Keeps the owner from creating or deleting the port while its header is read.
    if (!takeMutex(&mutex)) {
        SHM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
        ORXOsapiSharedMemorySemMutex_detach(&mutex, kMutex);
        return;
    }
    struct ORXOsapiSharedMemorySegment segment;
    // Any segment that can be attached counts as served, even one with an incompatible header;
    // only the same-host answer needs a readable header.
    if (ORXOsapiSharedMemorySegment_attach(&segment, &status, segmentKey)) {
        if (served != nullptr) {
            *served = 1;
        }
        const PortHeader *header = static_cast<const PortHeader *>(segment.userArea);
        if (header != nullptr && isSegmentCompatible(header, mappedUserSize(segment), 0, p->shmem_major_version)) {
            // The bit count is kept negative, so it is negated first: -96 would give 12 bytes. The
            // comparison uses at most 12, which is also as much as the GUID prefix fills of
            // `reference`.
            const size_t count = (size_t)(-p->parent.address_bit_count) / 8;
            unsigned char reference[16];
            if (p->compatibility_mode == ZEPH_TRANSPORT_SHMEM_COMPATIBILITY_GUID_PREFIX) {
                // In this mode an address holds a participant's prefix instead of a host address,
                // so it is compared with this transport's own prefix and not with the port header.
                guidPrefixBytes(p, reference);
            } else {
                memcpy(reference, header->hostAddress, 16);
            }
            if (sameHost != nullptr &&
                (count == 0 || memcmp(address->network_ordered_value, reference, count < 12 ? count : 12) == 0)) {
                *sameHost = 1;
            }
        }
        ORXOsapiSharedMemorySegment_detach(&segment);
    } else if (status != ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST) {
        logInitFailure(METHOD_NAME, "segment", segmentKey);
    }
    if (!ORXOsapiSharedMemorySemMutex_give(&mutex, nullptr, kMutex)) {
        SHM_LOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
    ORXOsapiSharedMemorySemMutex_detach(&mutex, kMutex);
}

// Reports 0 once a receive port could not be made for a lasting reason; a port that was merely in
// use does not count.
int32_t ZEPH_Transport_Shmem_is_valid(struct ZEPH_Transport_Plugin *self) noexcept
{
    return asShmem(self)->invalid.load() ? 0 : 1;
}

} // extern "C"
