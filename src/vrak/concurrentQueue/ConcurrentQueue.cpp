/* Concurrent queue in caller memory, possibly shared between processes.
 *
 * Memory layout (offsets from the 4-aligned start): 56-byte header, state
 * (56), backup state (112), descriptor ring of messageCountMax + 1 slots
 * (168), data area (8-aligned offset). The writer side owns writerBusy,
 * bytesWritten, writePosition and emptyIndex; the reader side owns the rest
 * of the state. Each side only reads the other's fields.
 *
 * Ordering: every shared 32-bit word is accessed through std::atomic_ref.
 * The writer's commit (word 0 of the descriptor turning positive) is a
 * release store after the message bytes; the reader loads it with acquire
 * before touching the bytes. The reader publishes bytesReleased and
 * inUseIndex with release stores after it is done with the bytes, and the
 * writer acquires them before reusing the room.
 *
 * Trust: the other process may be faulty or hostile. attachWithSize checks
 * the header's offsets, data size and limits against the mapping size;
 * every index, position and message size read from shared memory is checked
 * before it is used to form an address, and a violation marks the handle
 * broken. The queue memory must be laid out by a process of the same byte
 * order (always the case between processes of one Linux host).
 */
#include <atomic>
#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "vrak/VrakLog.h"
#include "vrak/concurrentQueue/ConcurrentQueue.h"

// Passes messages from one writer to one reader in two steps per side, so message bytes are
// written and read in place. Starting a write reserves a slot and stores its size negated;
// finishing it makes the size positive, which lets the reader take it. Starting a read moves
// readIndex on; finishing negates the size again and moves inUseIndex over the slots that are
// done, which gives the writer its room back. Before changing its own fields each side saves them
// in the backup state and raises a busy word, so the next start call on that side can undo a step
// that was cut short. Limits and addresses are copied into the handle once, on attach.
#define CQLOG(LEVEL, METHOD, TMPL, ...)                                                                                \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_CONCURRENT_QUEUE, (METHOD), (TMPL), ##__VA_ARGS__)
#define CQLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_CONCURRENT_QUEUE, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

// An atomic_ref that is not lock-free would use a lock in process-private memory, which gives no
// exclusion against another process.
static_assert(std::atomic_ref<int32_t>::is_always_lock_free, "shared words need lock-free 32-bit atomics");

// Byte offsets of 32-bit header words. Bytes 0 to 3 hold the two signature letters, the major
// version and the flags.
constexpr int32_t kOffDataSize = 8;
constexpr int32_t kOffStateOffset = 12;
constexpr int32_t kOffBackupOffset = 16;
constexpr int32_t kOffDescOffset = 20;
constexpr int32_t kOffDataOffset = 24;
constexpr int32_t kOffIntSize = 28;
constexpr int32_t kOffByteBudget = 32;
constexpr int32_t kOffMsgSizeMax = 36;
constexpr int32_t kOffMsgCountMax = 40;
constexpr int32_t kOffByteOrder = 4;
// Covers the header, the state and the backup state, which must be present before any descriptor.
constexpr int32_t kMinMemory = VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET;

// The const_cast is there because atomic_ref takes a non-const object; nothing is written through
// it.
int32_t ld(const int32_t *p)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t *>(p)).load(std::memory_order_acquire);
}
// Each store is a release store, so a reader that sees the value also sees the stores made before
// it. The order of st calls in the functions below is therefore part of the protocol.
void st(int32_t *p, int32_t v) { std::atomic_ref<int32_t>(*p).store(v, std::memory_order_release); }
int32_t *hdr(char *memory, int32_t offset) { return reinterpret_cast<int32_t *>(memory + offset); }
// Does no range check; the slot must already be known to lie in 0 to messageCountMax.
int32_t *desc(const VRAKConcurrentQueueHandle *h, int32_t slot)
{
    return reinterpret_cast<int32_t *>(h->descriptors + (size_t)slot * (size_t)h->descriptorSize);
}
// A 12-byte descriptor has a third word that holds the writer's cookie. The size decides where the
// data area begins, so both sides must derive it from the same major version and flags.
int32_t descriptorSize(uint8_t major, uint8_t flags)
{
    return (major < 4 || (flags & VRAK_CONCURRENT_QUEUE_FLAG_SMALL_DESCRIPTORS) != 0) ? 8 : 12;
}
// Rounds 173 up to 176 and leaves 176 as it is. The flag is only ever set, so the caller has to
// start it at false.
int32_t roundUp8(int64_t v, bool *overflow)
{
    int64_t r = (v + 7) & ~int64_t(7);
    if (r > INT32_MAX || v < 0) {
        *overflow = true;
        return 0;
    }
    return (int32_t)r;
}

// The mark is kept in this handle, not in shared memory. Once it is set, starting a write and
// starting or finishing a read return at once, until the handle is attached again.
void reportBadState(VRAKConcurrentQueueHandle *h, const char *method, const char *what, int32_t value, int32_t limit)
{
    h->broken = 1;
    CQLOG_PARAM(ORX_LOG_BIT_ERROR, method, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                "bad queue state. %s is %d, but it should be greater than -1 and less than or equal to %d. "
                "The queue memory may have been tampered!",
                what, (int)value, (int)limit);
}

// The limit is inclusive. For slots it is messageCountMax, since the ring has one slot more than
// that; for positions it is dataSize, since a message may end exactly at the end of the data area.
bool inRange(VRAKConcurrentQueueHandle *h, const char *method, const char *what, int32_t value, int32_t limit)
{
    if (value < 0 || value > limit) {
        reportBadState(h, method, what, value, limit);
        return false;
    }
    return true;
}

/* Start of a message of size s placed at p, or -1 when it cannot fit in the
 * data area at all (only a corrupted state gets there). */
int32_t placeAt(const VRAKConcurrentQueueHandle *h, int32_t p, int32_t s)
{
    // With a dataSize of 64, a message of 20 bytes at 40 ends at 67 rounded down to 64 and stays
    // there. At 48 it would end at 72, so it starts over at 0.
    const int64_t end = ((int64_t)p + s + 7) & ~int64_t(7);
    // The wrap is not recorded anywhere: writing, reading and releasing each work it out again
    // from position and size, so all three must go through this one rule. Major version 1 compares
    // the unrounded end with byteBudget + messageSizeMax instead.
    bool wrap =
        h->majorVersion == 1 ? ((int64_t)p + s >= (int64_t)h->byteBudget + h->messageSizeMax) : end > h->dataSize;
    int32_t start = wrap ? 0 : p;
    // Checked again after the choice, because a message may be too large even at 0, and the
    // version 1 rule does not look at dataSize.
    if ((((int64_t)start + s + 7) & ~int64_t(7)) > h->dataSize) {
        return -1;
    }
    return start;
}
// Rounds the end up so that each message starts at a multiple of 8. The result fits 32 bits only
// because placeAt has accepted the same start and size.
int32_t nextPos(int32_t start, int32_t s) { return (int32_t)(((int64_t)start + s + 7) & ~int64_t(7)); }
/* The size a descriptor word stands for (committed: positive, released:
 * negated), saturated: the word may come from a hostile process and hold
 * INT32_MIN, which has no 32-bit negation. */
int32_t wordSize(int32_t word0)
{
    const int64_t size = word0 < 0 ? -(int64_t)word0 : word0;
    return size > INT32_MAX ? INT32_MAX : (int32_t)size;
}
// The ring has messageCountMax + 1 slots: with a maximum of 3 the slots run 0, 1, 2, 3 and back to
// 0.
int32_t nextSlot(const VRAKConcurrentQueueHandle *h, int32_t slot) { return slot == h->messageCountMax ? 0 : slot + 1; }

// Older major versions are accepted and newer ones refused. Detach and unlink run this check too,
// so both fail on a queue that has been unlinked.
int32_t checkSignature(const char *memory, const char *method)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(memory);
    if (b[0] == 'D' && b[1] == 'Q') {
        CQLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "attach. Queue has been unlinked.\n");
        return 0;
    }
    if (b[0] == 'C' && b[1] == 'Q') {
        if (b[2] > VRAK_CONCURRENT_QUEUE_MAJOR_VERSION) {
            char text[128];
            snprintf(text, sizeof(text), "attach. Incompatible major version. Expected <= %d, found %d.\n",
                     VRAK_CONCURRENT_QUEUE_MAJOR_VERSION, (int)b[2]);
            CQLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, text);
            return 0;
        }
        return 1;
    }
    CQLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "attach. Invalid signature detected.\n");
    return 0;
}

void headerFailure(const char *method, const char *what)
{
    CQLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, what);
}

// A memorySize of 0 means that the size is unknown; the checks against the mapping are then
// skipped, while the header must still agree with itself. Create ends here as well, so a new queue
// passes the same checks as an attached one.
int32_t attachInternal(VRAKConcurrentQueueHandle *handle, void *memoryPtr, size_t memorySize, const char *method)
{
    char *memory = static_cast<char *>(memoryPtr);
    if (memory == nullptr || ((uintptr_t)memory & 3u) != 0) {
        CQLOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE_s, "memAddress not aligned");
        return 0;
    }
    // Clears the handle before the remaining checks, and each failure after this point leaves its
    // memory pointer null, which the other functions treat as not attached.
    memset(handle, 0, sizeof(*handle));
    if (memorySize != 0 && memorySize < (size_t)kMinMemory) {
        headerFailure(method, "attach. Memory too small for the queue header.\n");
        return 0;
    }
    handle->memory = memory;
    if (!checkSignature(memory, method)) {
        handle->memory = nullptr;
        return 0;
    }
    const uint8_t major = (uint8_t)memory[2];
    const uint8_t flags = (uint8_t)memory[3];
    if (ld(hdr(memory, kOffByteOrder)) != 0) {
        /* A queue laid out in the opposite byte order cannot come from a
         * process of this host; treat the flag as a corrupted header. */
        char text[160];
        int32_t sz = ld(hdr(memory, kOffIntSize));
        snprintf(text, sizeof(text),
                 "attach. Incompatible integer representation. Queue uses %d bytes attaching program uses %d bytes\n",
                 (int)sz, (int)__builtin_bswap32((uint32_t)sz));
        headerFailure(method, text);
        handle->memory = nullptr;
        return 0;
    }
    const int32_t d = descriptorSize(major, flags);
    // Each limit is loaded once, checked, and then copied from the local into the handle. Loading
    // it again after the check could give a different value, as the other process can change the
    // header at any time.
    const int32_t dataSize = ld(hdr(memory, kOffDataSize));
    const int32_t dataOffset = ld(hdr(memory, kOffDataOffset));
    const int32_t byteBudget = ld(hdr(memory, kOffByteBudget));
    const int32_t sizeMax = ld(hdr(memory, kOffMsgSizeMax));
    const int32_t countMax = ld(hdr(memory, kOffMsgCountMax));
    const char *bad = nullptr;
    if (ld(hdr(memory, kOffIntSize)) != 4) {
        bad = "attach. Invalid integer size in queue header.\n";
    } else if (ld(hdr(memory, kOffStateOffset)) != VRAK_CONCURRENT_QUEUE_STATE_OFFSET ||
               ld(hdr(memory, kOffBackupOffset)) != VRAK_CONCURRENT_QUEUE_BACKUP_STATE_OFFSET ||
               ld(hdr(memory, kOffDescOffset)) != VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET) {
        bad = "attach. Invalid state or descriptor offset in queue header.\n";
    } else if (countMax <= 0 || countMax >= (INT32_MAX - kMinMemory) / 12 - 1 || sizeMax <= 0 || byteBudget <= 0 ||
               dataSize <= 0) {
        bad = "attach. Invalid limits in queue header.\n";
    } else {
        // With a countMax of 10 and 12-byte descriptors this is 168 + 132 = 300, and the data must
        // begin at 304. Demanding the exact offset rules out a data area that overlaps the
        // descriptors.
        const int64_t descEnd = (int64_t)kMinMemory + ((int64_t)countMax + 1) * d;
        const int64_t expectedData = (descEnd + 7) & ~int64_t(7);
        if (dataOffset != expectedData) {
            bad = "attach. Invalid data offset in queue header.\n";
        } else if (sizeMax > dataSize || byteBudget > dataSize) {
            bad = "attach. Message limits exceed the data area.\n";
        } else if (memorySize != 0 && (uint64_t)dataOffset + (uint64_t)dataSize > memorySize) {
            // The sum is formed in 64 bits, so two large positive offsets cannot wrap around and
            // pass the test.
            bad = "attach. Data area exceeds the queue memory.\n";
        }
    }
    if (bad != nullptr) {
        headerFailure(method, bad);
        handle->memory = nullptr;
        return 0;
    }
    handle->byteBudget = byteBudget;
    handle->messageSizeMax = sizeMax;
    handle->messageCountMax = countMax;
    handle->swapped = 0;
    // The state addresses come from the constants and not from the header words, which were only
    // compared with them.
    handle->state = reinterpret_cast<VRAKConcurrentQueueState *>(memory + VRAK_CONCURRENT_QUEUE_STATE_OFFSET);
    handle->backupState =
        reinterpret_cast<VRAKConcurrentQueueState *>(memory + VRAK_CONCURRENT_QUEUE_BACKUP_STATE_OFFSET);
    handle->descriptors = memory + VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET;
    handle->data = memory + dataOffset;
    handle->dataSize = dataSize;
    handle->broken = 0;
    handle->descriptorSize = d;
    handle->majorVersion = major;
    handle->memorySize = memorySize;
    return 1;
}

/* Full barrier before reading a backup: a sequentially consistent RMW on the
 * busy word (a plain fence is not modelled by the thread sanitizer). */
void fullFence(int32_t *busyWord) { std::atomic_ref<int32_t>(*busyWord).fetch_add(0, std::memory_order_seq_cst); }

// Puts back the three fields that a start of a write changes. The half-written descriptor needs no
// repair, because emptyIndex returns to that slot and the next write overwrites it.
void restoreWriter(VRAKConcurrentQueueHandle *h)
{
    fullFence(&h->state->writerBusy);
    VRAKConcurrentQueueState *s = h->state;
    VRAKConcurrentQueueState *b = h->backupState;
    st(&s->bytesWritten, ld(&b->bytesWritten));
    st(&s->writePosition, ld(&b->writePosition));
    st(&s->emptyIndex, ld(&b->emptyIndex));
    CQLOG_PARAM(ORX_LOG_BIT_WARNING, "VRAKConcurrentQueue_restoreWriteStateFromBackupWriteEA", ORX_LOG_EMPTY_TEMPLATE,
                "An inconsistent writer state was detected in the concurrent queue. This can happen if a writer "
                "crashes during a write operation. The writer state has been restored from a previous snapshot.");
    // Cleared last, so that a crash during the restore makes the next start run it again.
    st(&s->writerBusy, 0);
}

// A busy value of 1 stands for an interrupted start of a read and 2 for an interrupted finish;
// each undoes a different set of fields.
void restoreReader(VRAKConcurrentQueueHandle *h, int32_t busy)
{
    fullFence(&h->state->readerBusy);
    VRAKConcurrentQueueState *s = h->state;
    VRAKConcurrentQueueState *b = h->backupState;
    /* A finish that died after publishing the new inUseIndex has released
     * its messages: its read fields are current and are left alone, since
     * rolling readIndex back behind inUseIndex would re-read released slots. */
    const bool restoreFinish = busy == 2 && ld(&s->inUseIndex) == ld(&b->inUseIndex);
    if (busy == 1 || restoreFinish) {
        if (restoreFinish) {
            const int32_t slot = ld(&b->savedSlot);
            // The slot comes from shared memory and is used to form an address, so it is checked
            // first.
            if (slot >= 0 && slot <= h->messageCountMax) {
                st(&desc(h, slot)[0], ld(&b->savedWord0));
                st(&desc(h, slot)[1], ld(&b->savedWord1));
            }
            st(&s->releasePosition, ld(&b->releasePosition));
            st(&s->inUseIndex, ld(&b->inUseIndex));
            st(&s->bytesReleased, ld(&b->bytesReleased));
            st(&s->savedSlot, slot);
            st(&s->savedWord0, ld(&b->savedWord0));
            st(&s->savedWord1, ld(&b->savedWord1));
        }
        // Finishing a read does not save these fields, so here too they come from the backup taken
        // by the latest start of a read.
        st(&s->readPosition, ld(&b->readPosition));
        st(&s->readIndex, ld(&b->readIndex));
        st(&s->reserved, ld(&b->reserved));
    }
    CQLOG_PARAM(ORX_LOG_BIT_WARNING, "VRAKConcurrentQueue_restoreReadStateFromBackupReadEA", ORX_LOG_EMPTY_TEMPLATE,
                "An inconsistent reader state was detected in the concurrent queue. This can happen if a reader "
                "crashes during a read operation. The reader state has been restored from a previous snapshot.");
    st(&s->readerBusy, 0);
}

} // namespace

// Returns the bytes needed on top of the byte budget, or 0 for negative input or a result beyond
// INT32_MAX. A null version stands for the current major version without flags.
int32_t VRAKConcurrentQueue_getOverhead(int32_t messageSizeMax, int32_t messageCountMax,
                                        const struct VRAKConcurrentQueueVersion *version) noexcept
{
    uint8_t major = version != nullptr ? version->major : VRAK_CONCURRENT_QUEUE_MAJOR_VERSION;
    uint8_t flags = version != nullptr ? version->flags : 0;
    if (messageSizeMax < 0 || messageCountMax < 0) {
        return 0;
    }
    // For 8-byte descriptors, 168 + 8 * (count + 1) is the end of the ring; the rest is up to 7
    // bytes of rounding per message, 14 bytes of further slack, and one largest message for the
    // tail left unused on a wrap. With 12-byte descriptors, 10 messages of at most 100 bytes give
    // 194 + 190 + 100 = 484, cut to 480.
    uint64_t value = descriptorSize(major, flags) == 8
                         ? 190u + 15u * (uint64_t)messageCountMax + (uint64_t)messageSizeMax
                         : 194u + 19u * (uint64_t)messageCountMax + (uint64_t)messageSizeMax;
    value &= ~uint64_t(7);
    if (value >= 0x80000000ull) {
        CQLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                    "%s value (%zu) exceeds max. representable %s.\n", "size", (size_t)value, "INT32");
        return 0;
    }
    return (int32_t)value;
}

// The counterpart of create, which takes the overhead off again to get the budget. With an
// overhead of 480 and a budget of 1000 the answer is 1480. The result 0 means the request cannot
// be met.
int32_t VRAKConcurrentQueue_getSizeRequired(int32_t messageSizeMax, int32_t messageCountMax, int32_t byteBudget,
                                            const struct VRAKConcurrentQueueVersion *version) noexcept
{
    int32_t overhead = VRAKConcurrentQueue_getOverhead(messageSizeMax, messageCountMax, version);
    if (overhead == 0 || byteBudget < 0 || byteBudget > INT32_MAX - overhead) {
        return 0;
    }
    return byteBudget + overhead;
}

// Erases whatever the memory held, so no other process may be using it, and none should attach
// before this returns: the signature is written ahead of the rest of the header.
int32_t VRAKConcurrentQueue_createWithProperty(struct VRAKConcurrentQueueHandle *handle, int32_t messageCountMax,
                                               int32_t messageSizeMax, void *memoryPtr, int32_t memorySize,
                                               const struct VRAKConcurrentQueueVersion *version) noexcept
{
    static const char *const METHOD_NAME = "VRAKConcurrentQueue_createWithProperty";
    char *memory = static_cast<char *>(memoryPtr);
    if (messageCountMax <= 0) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "messageCountMax <= 0");
        return 0;
    }
    if (messageSizeMax <= 0) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "messageSizeMax <= 0");
        return 0;
    }
    if (memory == nullptr || ((uintptr_t)memory & 3u) != 0) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "memAddress not aligned");
        return 0;
    }
    const uint8_t major = version != nullptr ? version->major : VRAK_CONCURRENT_QUEUE_MAJOR_VERSION;
    const uint8_t flags = version != nullptr ? version->flags : 0;
    const int32_t overhead = VRAKConcurrentQueue_getOverhead(messageSizeMax, messageCountMax, version);
    // An overhead of 0 is the error result of getOverhead and must not pass as a small queue.
    if (memorySize <= overhead || overhead == 0 || memorySize < kMinMemory) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
              "memAddressNumBytes <= concurrentQueueOverhead");
        return 0;
    }
    memset(memory, 0, VRAK_CONCURRENT_QUEUE_HEADER_SIZE);
    memory[0] = 'C';
    memory[1] = 'Q';
    memory[2] = (char)major;
    memory[3] = (char)flags;
    const int32_t d = descriptorSize(major, flags);
    bool overflow = false;
    // Done in 64 bits, since the count times the descriptor size can exceed 32 bits.
    const int32_t dataOffset = roundUp8((int64_t)kMinMemory + ((int64_t)messageCountMax + 1) * d, &overflow);
    if (overflow || dataOffset >= memorySize) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
              "memAddressNumBytes <= concurrentQueueOverhead");
        return 0;
    }
    // The data area is larger than the budget on purpose. For 1480 bytes with 10 messages of at
    // most 100 bytes, the data begins at 304 and has 1176 bytes, while the budget is 1000. The 176
    // bytes between them absorb rounding (up to 70) and the tail skipped on a wrap.
    const int32_t dataSize = memorySize - dataOffset;
    const int32_t byteBudget = memorySize - overhead;
    if (messageSizeMax > dataSize || byteBudget > dataSize) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
              "memAddressNumBytes <= concurrentQueueOverhead");
        return 0;
    }
    st(hdr(memory, kOffByteOrder), 0);
    st(hdr(memory, kOffDataSize), dataSize);
    st(hdr(memory, kOffStateOffset), VRAK_CONCURRENT_QUEUE_STATE_OFFSET);
    st(hdr(memory, kOffBackupOffset), VRAK_CONCURRENT_QUEUE_BACKUP_STATE_OFFSET);
    st(hdr(memory, kOffDescOffset), VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET);
    st(hdr(memory, kOffDataOffset), dataOffset);
    st(hdr(memory, kOffIntSize), 4);
    st(hdr(memory, kOffByteBudget), byteBudget);
    st(hdr(memory, kOffMsgSizeMax), messageSizeMax);
    st(hdr(memory, kOffMsgCountMax), messageCountMax);
    // One call clears both states, which works because the backup state directly follows the
    // state.
    memset(memory + VRAK_CONCURRENT_QUEUE_STATE_OFFSET, 0, 2 * sizeof(VRAKConcurrentQueueState));
    // A size word of 0 is neither committed nor reserved, so a fresh slot can never be taken for a
    // message.
    memset(memory + VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET, 0, (size_t)(dataOffset - kMinMemory));
    return attachInternal(handle, memory, (size_t)memorySize, METHOD_NAME);
}

int32_t VRAKConcurrentQueue_create(struct VRAKConcurrentQueueHandle *handle, int32_t messageCountMax,
                                   int32_t messageSizeMax, void *memory, int32_t memorySize) noexcept
{
    struct VRAKConcurrentQueueVersion version = {VRAK_CONCURRENT_QUEUE_MAJOR_VERSION, 0};
    return VRAKConcurrentQueue_createWithProperty(handle, messageCountMax, messageSizeMax, memory, memorySize,
                                                  &version);
}

// Without a size, the data area given in the header cannot be compared with the memory that is
// really mapped; attachWithSize makes that comparison.
int32_t VRAKConcurrentQueue_attach(struct VRAKConcurrentQueueHandle *handle, void *memory) noexcept
{
    return attachInternal(handle, memory, 0, "VRAKConcurrentQueue_attach");
}

int32_t VRAKConcurrentQueue_attachWithSize(struct VRAKConcurrentQueueHandle *handle, void *memory,
                                           size_t memorySize) noexcept
{
    // Refused here because attachInternal takes 0 to mean an unknown size and would skip its size
    // checks.
    if (memorySize == 0) {
        headerFailure("VRAKConcurrentQueue_attach", "attach. Memory too small for the queue header.\n");
        return 0;
    }
    return attachInternal(handle, memory, memorySize, "VRAKConcurrentQueue_attach");
}

// Clears only the handle; the queue in shared memory stays as it is for others. Data pointers
// obtained earlier are not tracked.
int32_t VRAKConcurrentQueue_detach(struct VRAKConcurrentQueueHandle *handle) noexcept
{
    if (handle->memory == nullptr || !checkSignature(handle->memory, "VRAKConcurrentQueue_detach")) {
        return 0;
    }
    memset(handle, 0, sizeof(*handle));
    return 1;
}

// Changes only the signature, which stops later attaches. Handles that are already attached keep
// working, as reading and writing do not look at the signature, and this handle stays attached
// too.
int32_t VRAKConcurrentQueue_unlink(struct VRAKConcurrentQueueHandle *handle) noexcept
{
    if (handle->memory == nullptr || !checkSignature(handle->memory, "VRAKConcurrentQueue_unlink")) {
        return 0;
    }
    handle->memory[0] = 'D';
    handle->memory[1] = 'Q';
    return 1;
}

// Returns 1 with the slot and the address to fill, or 0 when the queue is full or an error was
// found. The slot must be passed to finishWriteEA afterwards; until then the reader cannot get
// past it.
int32_t VRAKConcurrentQueue_startWriteEA(struct VRAKConcurrentQueueHandle *h, int32_t *slot, char **data,
                                         int32_t messageSize, int32_t writerCookie) noexcept
{
    static const char *const METHOD_NAME = "VRAKConcurrentQueue_startWriteEA";
    if (h->broken || h->memory == nullptr) {
        return 0;
    }
    if (messageSize > h->messageSizeMax) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "msgSize > q->_desc._messageSizeMax");
        return 0;
    }
    /* A committed size of 0 never reads as committed: such a slot would
     * block the reader for good. */
    if (messageSize <= 0) {
        CQLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "msgSize <= 0");
        return 0;
    }
    VRAKConcurrentQueueState *s = h->state;
    // A raised busy word is taken as proof that an earlier writer died, not that another one is
    // active. Two writers at once would undo each other's work, so callers must make sure there is
    // only one at a time.
    if (ld(&s->writerBusy) != 0) {
        restoreWriter(h);
    }
    const int32_t emptyIndex = ld(&s->emptyIndex);
    if (!inRange(h, METHOD_NAME, "msgEmptyIndex", emptyIndex, h->messageCountMax)) {
        return 0;
    }
    const int32_t writePosition = ld(&s->writePosition);
    if (!inRange(h, METHOD_NAME, "bufferEmptyIndex", writePosition, h->dataSize)) {
        return 0;
    }
    // One slot always stays empty, so that equal indices can mean an empty queue. With a
    // messageCountMax of 3, inUseIndex 0 and emptyIndex 3, the next slot is 0 and the queue counts
    // as full with three messages.
    const int32_t next = nextSlot(h, emptyIndex);
    if (next == ld(&s->inUseIndex)) {
        return 0;
    }
    const int32_t bytesWritten = ld(&s->bytesWritten);
    // Both counters run on and wrap around; the unsigned difference stays right across the wrap.
    // Stored values of -2147483640 and 2147483640 give 16 bytes in use.
    const uint32_t used = (uint32_t)bytesWritten - (uint32_t)ld(&s->bytesReleased);
    const uint32_t budget = (uint32_t)h->byteBudget;
    // Capping used at the budget keeps the subtraction from going below zero if the counters are
    // corrupted. With a budget of 1000 and 950 in use, a message of 60 is refused.
    if (budget - (used < budget ? used : budget) < (uint32_t)messageSize) {
        return 0;
    }
    const int32_t start = placeAt(h, writePosition, messageSize);
    if (start < 0) {
        reportBadState(h, METHOD_NAME, "bufferEmptyIndex", writePosition, h->dataSize);
        return 0;
    }
    VRAKConcurrentQueueState *b = h->backupState;
    // The backup must be complete before writerBusy is raised. A crash earlier leaves the live
    // fields untouched, and a crash later finds a valid copy to return to.
    st(&b->bytesWritten, bytesWritten);
    st(&b->writePosition, writePosition);
    st(&b->emptyIndex, emptyIndex);
    st(&s->writerBusy, 1);
    st(&s->bytesWritten, (int32_t)((uint32_t)bytesWritten + (uint32_t)messageSize));
    int32_t *dsc = desc(h, emptyIndex);
    // The negated size marks the slot as reserved, and the reader stops at it until finishWriteEA
    // stores the positive one.
    st(&dsc[0], -messageSize);
    st(&dsc[1], writerCookie);
    // The second copy lasts through the read, because startReadEA replaces word 1 with the
    // reader's cookie.
    if (h->descriptorSize == 12) {
        st(&dsc[2], writerCookie);
    }
    st(&s->writePosition, nextPos(start, messageSize));
    // Stored after the descriptor, so a reader that sees the new index cannot find the slot's old
    // contents.
    st(&s->emptyIndex, next);
    st(&s->writerBusy, 0);
    *slot = emptyIndex;
    *data = h->data + start;
    return 1;
}

// The size must be the one given to startWriteEA, because the reader works out positions from the
// committed value. Reserving 20 bytes moves the writer to 24, but committing 30 would move the
// reader to 32. Several writes may be open and can be finished in any order; the reader still
// takes them in slot order.
void VRAKConcurrentQueue_finishWriteEA(struct VRAKConcurrentQueueHandle *h, int32_t slot, int32_t messageSize) noexcept
{
    if (h->memory == nullptr || slot < 0 || slot > h->messageCountMax) {
        return;
    }
    /* Release: the message bytes are visible before the positive size. */
    st(&desc(h, slot)[0], messageSize);
}

// Returns the message size, or 0 when nothing can be read or an error was found. Further reads may
// be started before earlier ones are finished, since readIndex moves on here while inUseIndex
// waits for finishReadEA.
int32_t VRAKConcurrentQueue_startReadEA(struct VRAKConcurrentQueueHandle *h, int32_t *slot, char **data,
                                        int32_t readerCookie) noexcept
{
    static const char *const METHOD_NAME = "VRAKConcurrentQueue_startReadEA";
    if (h->broken || h->memory == nullptr) {
        return 0;
    }
    VRAKConcurrentQueueState *s = h->state;
    // As on the writing side, a raised busy word is read as a crash, so only one reader may be
    // active at a time.
    const int32_t busy = ld(&s->readerBusy);
    if (busy != 0) {
        restoreReader(h, busy);
    }
    const int32_t readIndex = ld(&s->readIndex);
    if (!inRange(h, METHOD_NAME, "msgReadIndex", readIndex, h->messageCountMax)) {
        return 0;
    }
    const int32_t readPosition = ld(&s->readPosition);
    if (!inRange(h, METHOD_NAME, "bufferReadIndex", readPosition, h->dataSize)) {
        return 0;
    }
    if (readIndex == ld(&s->emptyIndex)) {
        return 0;
    }
    int32_t *dsc = desc(h, readIndex);
    const int32_t size = ld(&dsc[0]);
    // The slot is reserved but not yet committed. Messages committed behind it have to wait, which
    // keeps the order.
    if (size < 1) {
        return 0;
    }
    // The size was loaded once and comes from shared memory, so it is checked before being used
    // for placement or returned to the caller.
    if (size > h->messageSizeMax) {
        reportBadState(h, METHOD_NAME, "messageSize", size, h->messageSizeMax);
        return 0;
    }
    const int32_t start = placeAt(h, readPosition, size);
    if (start < 0) {
        reportBadState(h, METHOD_NAME, "bufferReadIndex", readPosition, h->dataSize);
        return 0;
    }
    VRAKConcurrentQueueState *b = h->backupState;
    // Saved before readerBusy is raised, for the same reason as in startWriteEA.
    st(&b->readPosition, readPosition);
    st(&b->readIndex, readIndex);
    st(&b->reserved, ld(&s->reserved));
    st(&s->readerBusy, 1);
    st(&dsc[1], readerCookie);
    st(&s->readPosition, nextPos(start, size));
    st(&s->readIndex, nextSlot(h, readIndex));
    st(&s->readerBusy, 0);
    *slot = readIndex;
    *data = h->data + start;
    return size;
}

// Messages may be finished in any order, but room is given back only from the oldest one on. With
// slots 0, 1 and 2 being read, finishing 1 only marks it; finishing 0 then releases both, and
// inUseIndex becomes 2.
void VRAKConcurrentQueue_finishReadEA(struct VRAKConcurrentQueueHandle *h, int32_t slot) noexcept
{
    static const char *const METHOD_NAME = "VRAKConcurrentQueue_finishReadEA";
    if (h->broken || h->memory == nullptr) {
        return;
    }
    VRAKConcurrentQueueState *s = h->state;
    VRAKConcurrentQueueState *b = h->backupState;
    int32_t inUse = ld(&s->inUseIndex);
    if (!inRange(h, METHOD_NAME, "msgInUseIndex", inUse, h->messageCountMax)) {
        return;
    }
    const int32_t readIndex = ld(&s->readIndex);
    if (!inRange(h, METHOD_NAME, "msgReadIndex", readIndex, h->messageCountMax) ||
        !inRange(h, METHOD_NAME, "slot", slot, h->messageCountMax)) {
        return;
    }
    int32_t releasePosition = ld(&s->releasePosition);
    if (!inRange(h, METHOD_NAME, "bufferReleaseIndex", releasePosition, h->dataSize)) {
        return;
    }
    int32_t bytesReleased = ld(&s->bytesReleased);
    int32_t *dsc = desc(h, slot);
    st(&b->releasePosition, releasePosition);
    st(&b->inUseIndex, inUse);
    st(&b->bytesReleased, bytesReleased);
    st(&b->savedSlot, slot);
    // Both size and cookie are kept, so that restoreReader can turn a slot marked as released back
    // into one that is in use.
    st(&b->savedWord0, ld(&dsc[0]));
    st(&b->savedWord1, ld(&dsc[1]));
    st(&s->savedSlot, slot);
    st(&s->savedWord0, ld(&dsc[0]));
    st(&s->savedWord1, ld(&dsc[1]));
    st(&s->readerBusy, 2);
    const int32_t w0 = ld(&dsc[0]);
    // A word that is already negative stays as it is, so finishing the same slot twice does not
    // turn it back into a committed message.
    st(&dsc[0], w0 > 0 ? -w0 : w0);
    if (h->descriptorSize == 12) {
        st(&dsc[2], 0);
    }
    // Stopping at readIndex is essential: a slot from there on may be reserved by the writer, and
    // its negative size looks just like a released one. The guard limits the loop to one pass over
    // the ring.
    for (int32_t guard = 0; inUse != readIndex && guard <= h->messageCountMax; ++guard) {
        const int32_t word0 = ld(&desc(h, inUse)[0]);
        // The oldest message is still being read, so nothing behind it can be released yet.
        if (word0 > 0) {
            break;
        }
        /* A released slot holds the negated size; negate in 64 bits (the
         * word may be INT32_MIN) and check the size before placing it. */
        const int64_t released = -(int64_t)word0;
        if (released < 1 || released > h->messageSizeMax) {
            reportBadState(h, METHOD_NAME, "messageSize", wordSize(word0), h->messageSizeMax);
            break;
        }
        const int32_t size = (int32_t)released;
        const int32_t start = placeAt(h, releasePosition, size);
        if (start < 0) {
            reportBadState(h, METHOD_NAME, "bufferReleaseIndex", releasePosition, h->dataSize);
            break;
        }
        releasePosition = nextPos(start, size);
        // Added as unsigned, because the counter is meant to wrap and signed overflow would be
        // undefined.
        bytesReleased = (int32_t)((uint32_t)bytesReleased + (uint32_t)size);
        inUse = nextSlot(h, inUse);
    }
    // The slots released before an error are still published. inUseIndex goes last: a writer that
    // sees the new index also sees the new byte count, and restoreReader takes a changed index as
    // the sign that the finish got through.
    st(&s->releasePosition, releasePosition);
    st(&s->bytesReleased, bytesReleased);
    st(&s->inUseIndex, inUse);
    st(&s->readerBusy, 0);
}

// Meant for the reading side, as it looks at the oldest slot in use and the next one to read. An
// index of -1 means that there is no such message. The words are loaded one after another, so a
// busy writer can change the picture in between.
void VRAKConcurrentQueue_getQueueStateInfoReadEA(struct VRAKConcurrentQueueHandle *h,
                                                 struct VRAKConcurrentQueueStateInfo *info) noexcept
{
    static const char *const METHOD_NAME = "VRAKConcurrentQueue_getQueueStateInfoReadEA";
    memset(info, 0, sizeof(*info));
    info->readIndex = -1;
    info->inUseIndex = -1;
    if (h->memory == nullptr) {
        return;
    }
    VRAKConcurrentQueueState *s = h->state;
    info->bytesWritten = ld(&s->bytesWritten);
    info->bytesReleased = ld(&s->bytesReleased);
    const int32_t readIndex = ld(&s->readIndex);
    const int32_t inUse = ld(&s->inUseIndex);
    if (!inRange(h, METHOD_NAME, "msgReadIndex", readIndex, h->messageCountMax) ||
        !inRange(h, METHOD_NAME, "msgInUseIndex", inUse, h->messageCountMax)) {
        return;
    }
    if (readIndex != ld(&s->emptyIndex)) {
        const int32_t w0 = ld(&desc(h, readIndex)[0]);
        info->messageAvailable = w0 > 0 ? 1 : 0;
        // A slot below emptyIndex without a positive size has been reserved but not committed.
        info->messageBeingWritten = w0 > 0 ? 0 : 1;
        info->readMessageSize = wordSize(w0);
        info->readIndex = readIndex;
        // Before the read starts, word 1 still holds the writer's cookie; for a slot in use it
        // holds the reader's, as startReadEA has replaced it.
        info->readCookie = ld(&desc(h, readIndex)[1]);
    }
    if (inUse != readIndex) {
        const int32_t w0 = ld(&desc(h, inUse)[0]);
        info->messageInUse = 1;
        info->inUseMessageSize = wordSize(w0);
        info->inUseIndex = inUse;
        info->inUseCookie = ld(&desc(h, inUse)[1]);
    }
}

void VRAKConcurrentQueue_flushReadEA(struct VRAKConcurrentQueueHandle *h, int32_t readerCookie) noexcept
{
    /* Each round releases a slot or stops; the ring bounds the rounds. */
    for (int32_t round = 0; round <= 2 * (h->messageCountMax + 1) && !h->broken; ++round) {
        struct VRAKConcurrentQueueStateInfo info;
        VRAKConcurrentQueue_getQueueStateInfoReadEA(h, &info);
        // Messages in use are released first, oldest first, including those the caller has started
        // but not finished. Their data pointers must not be used after a flush, as the writer may
        // reuse the room.
        if (info.messageInUse) {
            VRAKConcurrentQueue_finishReadEA(h, info.inUseIndex);
        } else if (info.messageAvailable) {
            int32_t slot;
            char *data;
            if (VRAKConcurrentQueue_startReadEA(h, &slot, &data, readerCookie) == 0) {
                return;
            }
            VRAKConcurrentQueue_finishReadEA(h, slot);
        } else {
            // Also reached when the next message is still being written; the flush does not wait
            // for it, so the queue may not be empty afterwards.
            return;
        }
    }
}

// Compares two snapshots the caller took some time apart. If the reader still waits for the same
// uncommitted slot and nothing was released in between, the answer is 1. A slow writer looks the
// same, so the time between the snapshots decides how much the answer means.
int32_t VRAKConcurrentQueue_isWriterPotentiallyStuck(const struct VRAKConcurrentQueueHandle *,
                                                     const struct VRAKConcurrentQueueStateInfo *earlier,
                                                     const struct VRAKConcurrentQueueStateInfo *later) noexcept
{
    return (later->messageBeingWritten && earlier->bytesReleased == later->bytesReleased &&
            earlier->readIndex == later->readIndex)
               ? 1
               : 0;
}

// Tells whether a message of the largest size can be written while another one is being read,
// which takes two usable slots and a budget for both. With a largest message of 100, a budget of
// 200 is enough and 199 is not. The doubling is done in 64 bits to avoid overflow.
int32_t VRAKConcurrentQueue_canWriteBesideRead(const struct VRAKConcurrentQueueHandle *h) noexcept
{
    return h != nullptr && h->messageCountMax >= 2 && (int64_t)h->byteBudget >= 2 * (int64_t)h->messageSizeMax ? 1 : 0;
}

// The same comparison for the reader, based on the oldest message in use. Finishing later messages
// does not count as progress, because neither inUseIndex nor bytesReleased moves until the oldest
// one is finished.
int32_t VRAKConcurrentQueue_isReaderPotentiallyStuck(const struct VRAKConcurrentQueueHandle *,
                                                     const struct VRAKConcurrentQueueStateInfo *earlier,
                                                     const struct VRAKConcurrentQueueStateInfo *later) noexcept
{
    return (later->messageInUse && earlier->bytesReleased == later->bytesReleased &&
            earlier->inUseIndex == later->inUseIndex)
               ? 1
               : 0;
}

// Points straight into the shared descriptor, at the word where the writer's cookie stays until
// finishReadEA clears it. Small descriptors have no such word and give null, as does a detached
// handle, whose descriptorSize is 0.
int32_t *VRAKConcurrentQueue_getCookieFromHandle(struct VRAKConcurrentQueueHandle *h, const int32_t *slot) noexcept
{
    if (slot == nullptr || *slot < 0 || *slot > h->messageCountMax || h->descriptorSize != 12) {
        return nullptr;
    }
    return &desc(h, *slot)[2];
}
