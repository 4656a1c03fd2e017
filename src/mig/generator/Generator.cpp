/* The generator and its per-worker contexts: creation, message begin and
 * finish, the header extension and CRC32 submessage, flush and the sending
 * of one message. */
#include "mig/generator/Generator.h"

#include <string.h>

#include <atomic>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "mig/generator/Generator_impl.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/worker/Worker.h"

using namespace zeph::mig::detail;

extern "C" {
// The letters at the end of a message's name list the arguments its template takes, in order: dds
// stands for two ints and a string. A template and its call sites have to change together.
const struct ORXLogMessage MIG_LOG_GENERATOR_CHANGING_MESSAGE_SIZE_MAX_dds[1] = {
    {0x20A4000, "changing message_size_max from %d to %d %s\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_SUBMESSAGE_FAILURE[1] = {{0x20A4001, "!encode_submessage\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_RTPS_MESSAGE_FAILURE[1] = {{0x20A4002, "!encode_rtps_message\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_LENGTH_ZERO[1] = {
    {0x20A4003, "resulting encoded RTPS message must have a length larger than zero\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_LENGTH_TOO_LARGE_dd[1] = {
    {0x20A4004, "resulting encoded RTPS message is too large: it has a size of %d > message_size_max %d.\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ENCODE_EXCEEDED_CAPACITY_dd[1] = {
    {0x20A4005, "security encoder reported %d octets written into room for %d: encoding refused\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_SERIALIZE_ASSERT_SPACE_MESSAGE_SIZE_FAILURE_ddd[1] = {
    {0x20A4006, "!space assert.\n\t New message size (%d), current message size (%d), effective maximum message "
                "size (%d). Consider increasing 'message_size_max'\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_ADD_PARTICIPANT_DISCOVERY_DATA_FAILURE_dd[1] = {
    {0x20A4007, "add data failed. The most likely cause is that the message size max ('%d') (for at least one of "
                "the installed transports) is too small for propagating the participant discovery information, "
                "with message size (%d).\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_SERIALIZE_BUFFER_SIZE_FAILURE_dd[1] = {
    {0x20A4008, "serialize buffer too small. Message size (%d) > message size max (%d)\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_CHECKSUM_CORRUPTION_ENABLED_d[1] = {
    {0x20A4009, "checksum corruption is on: every checksum sent during the first %d s of sending is made wrong on "
                "purpose (test aid 'dds.participant.protocol.rtps_corruption_duration'); never set it in "
                "production\n"}};
const struct ORXLogMessage MIG_LOG_GENERATOR_DATA_TAINT_ENABLED[1] = {
    {0x20A400A, "data taint is on: one octet of every DATA sent to all readers is inverted on purpose (test aid "
                "'dds.data_writer.cryptography.taint_data'); never set it in production\n"}};
}

namespace {

const char *const CONTEXT_TEXT = "context";

/* The corruption window is read and ended by any thread: its two words go
 * through atomics. */
int32_t loadDuration(const MIGGenerator *g)
{
    // The acquire load pairs with the release store by which finish writes 0 once the window is
    // over, so other workers learn of the end through this field alone.
    return __atomic_load_n(&g->property.corruptionDuration, __ATOMIC_ACQUIRE);
}

// The warning carries the name of MIGGenerator_setProperty even when it is MIGGenerator_new that
// hands in the property, because both go through copyProperty.
void warnCorruption(int32_t duration)
{
    MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, "MIGGenerator_setProperty", MIG_LOG_GENERATOR_CHECKSUM_CORRUPTION_ENABLED_d,
                      (int)duration);
}

// Replaces the whole property, or takes the defaults for null, and then derives rtpsOverhead from
// the copy. Whatever overhead the caller put in the structure is overwritten, so it cannot
// disagree with the switches.
void copyProperty(MIGGenerator *g, const MIGGeneratorProperty *property)
{
    // Has to be read before the property is overwritten: the warning below is given only on the
    // change from off to on. MIGGenerator_new zeroes the generator first, so a duration in the
    // first property counts as such a change.
    const int32_t wasCorrupting = g->property.corruptionDuration;
    if (property != nullptr) {
        g->property = *property;
    } else {
        const MIGGeneratorProperty defaults = MIG_GENERATOR_PROPERTY_DEFAULT;
        g->property = defaults;
    }
    MIGGeneratorProperty &p = g->property;
    const bool lengthOn = p.enableMessageLengthHeaderExtension != 0;
    const bool timeOn = p.enableTimestampHeaderExtension != 0;
    // The range test relies on the kinds whose checksum travels in the header extension having
    // values from CRC32C to MD5. A new kind placed outside that range would not be counted here.
    const bool sumInExtension = p.checksumEnabled != 0 && p.checksumKind >= MIG_GENERATOR_CHECKSUM_KIND_CRC32C &&
                                p.checksumKind <= MIG_GENERATOR_CHECKSUM_KIND_MD5;
    if (lengthOn || timeOn || sumInExtension) {
        // The overhead is the base plus the fields that are switched on. With length, timestamp
        // and a CRC32C checksum that is base + 4 + 8 + 4, so base + 16; with MD5 instead it is
        // base + 28.
        int32_t o = MIG_GENERATOR_RTPS_OVERHEAD_HEADER_EXTENSION_BASE;
        if (lengthOn) o += 4;
        if (timeOn) o += 8;
        if (sumInExtension)
            o += p.checksumKind == MIG_GENERATOR_CHECKSUM_KIND_CRC32C     ? 4
                 : p.checksumKind == MIG_GENERATOR_CHECKSUM_KIND_8_OCTETS ? 8
                                                                          : 16;
        p.rtpsOverhead = o;
    } else if (p.checksumEnabled != 0 && p.checksumKind == MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE) {
        p.rtpsOverhead = MIG_GENERATOR_RTPS_OVERHEAD_CRC_SUBMESSAGE;
    } else {
        p.rtpsOverhead = MIG_GENERATOR_RTPS_OVERHEAD_BASE;
    }
    /* Mend: the test aid announces itself each time it is switched on. */
    if (p.corruptionDuration > 0 && wasCorrupting <= 0) warnCorruption(p.corruptionDuration);
}

// Fills the 20 octets of an RTPS header: 4 for the protocol name, 2 for the version, 2 for the
// vendor and, from offset 8, the 12 of the GUID prefix. The generator keeps one such header per
// protocol name, and the contexts point at them instead of copying.
void buildHeader(uint8_t *header, const char *protocol, const MIGRtpsGuidPrefix &prefix)
{
    memcpy(header, protocol, 4);
    header[4] = MIG_RTPS_PROTOCOL_VERSION_MAJOR;
    header[5] = MIG_RTPS_PROTOCOL_VERSION_MINOR;
    header[6] = MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN);
    header[7] = MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN);
    storePrefix((char *)header + 8, prefix);
}

/* Context reset: receiver state, scratch and gather list,
 * header extension or CRC submessage, reservations. 0 when the header
 * extension could not be written. In line in the flush that follows every
 * send. */
[[gnu::always_inline]] inline int32_t resetContext(MIGGeneratorContext *c, VRAKWorker *worker)
{
    // Major goes into the high octet and minor into the low one, so a version 2.3 would read
    // 0x0203.
    c->sourceVersion = (uint16_t)((MIG_RTPS_PROTOCOL_VERSION_MAJOR << 8) | MIG_RTPS_PROTOCOL_VERSION_MINOR);
    c->sourceVendorId = (uint16_t)MIG_RTPS_VENDOR_OWN;
    c->sourceGuidPrefix = c->guidPrefix;
    memset(&c->destinationGuidPrefix, 0, sizeof(c->destinationGuidPrefix));
    c->replyUnicastPort = 0;
    c->replyMulticastPort = 0;
    // Only octets 12 to 15 are cleared, where an RTPS locator address holds an IPv4 address. The
    // first 12 octets keep what they had.
    memset(c->replyUnicastAddress + 12, 0, 4);
    memset(c->replyMulticastAddress + 12, 0, 4);
    c->timestampSet = 0;

    // Writing starts again at the front of the scratch buffer and in gather entry 1, since entry 0
    // is the RTPS header. That is also why messageLength starts at the header's size and not at 0.
    c->cursor = c->scratchBuffer;
    c->currentGatherIndex = 1;
    c->gatherBuffers[1].length = 0;
    c->gatherBuffers[1].pointer = c->cursor;
    c->encodedBufferCount = 1;
    c->messageLength = MIG_RTPS_HEADER_SIZE;
    c->timestampField = nullptr;
    c->lengthFieldOffset = 0;
    c->checksumFieldOffset = 0;
    c->crcSubmessage = nullptr;
    // Index of the first gather entry that can hold an ordinary submessage. It is 1 here and
    // becomes 2 when a header extension or CRC submessage takes entry 1 for itself. messageIsEmpty
    // and encodedListInUse both compare with it.
    c->prefixGatherIndex = 1;
    c->swapBytes = c->littleEndian ? 0 : 1;

    c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    int32_t ok = 1;
    // At most one of the two prefixes is written, as both would occupy entry 1; the header
    // extension goes first in the choice.
    if (c->headerExtensionEnabled) {
        ok = MIGGeneratorContext_beginHeaderExtension(c, worker);
    } else if (c->crcSubmessageEnabled) {
        MIGGeneratorContext_addCrc(c);
    }
    // Worked out a second time because the prefix just written has made messageLength longer.
    c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    // sendProtectedMessage prefers the directed list whenever it has entries, so handles left over
    // from this message would narrow the receivers of the next one.
    if (protectsAnything(c->securityProperty)) {
        MIGGeneratorContextSecurityState_removeDirectedInterceptorHandles(&c->securityState, c->securityProperty);
    }
    c->lastObjectId = 0;
    c->encodedSubmessageLength = 0;
    // A position left behind would make the next send look for it among buffers that no longer
    // hold it and fail.
    c->taintPosition = nullptr;
    c->taintedDataLength = 0;
    return ok;
}

// A message that has only the RTPS header and its prefix counts as empty. The flush then sends
// nothing, although messageLength is not 0.
bool messageIsEmpty(const MIGGeneratorContext *c)
{
    return c->currentGatherIndex == c->prefixGatherIndex && c->gatherBuffers[c->prefixGatherIndex].length == 0;
}

/* Whether begin must reset the context again. Not when the flush of the
 * last finish reset it, nothing was written since and the reset would
 * write nothing: the message holds the header alone (a header extension
 * or CRC submessage, written in the byte order and within the size begin
 * gives, makes it longer) and nothing is protected (the reset empties the
 * property's directed lists). Then begin only sets what follows from its
 * own inputs (restartMessage). */
bool resetNeeded(const MIGGeneratorContext *c)
{
    return !c->resetByFinish || c->messageLength != MIG_RTPS_HEADER_SIZE || protectsAnything(c->securityProperty);
}

/* What resetContext derives from begin's security reservations, for a
 * context resetNeeded found reset. */
int32_t restartMessage(MIGGeneratorContext *c)
{
    // The last reset used the messageOverhead of the message before, and begin has set the
    // reservations anew since then. The estimate is the one derived value that depends on them.
    c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    return 1;
}

/* Octets of count buffers. */
int64_t totalLength(const VRAKBuffer *buffers, int32_t count)
{
    // The sum is kept in 64 bits because each length alone may use the full range of an int32_t.
    int64_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += buffers[i].length;
    return n;
}

/* The legacy CRC at flush: length and CRC-32 of the buffers that go out. */
void finishCrcSubmessage(MIGGeneratorContext *c, const VRAKBuffer *buffers, int32_t count, int32_t length)
{
    // The submessage lies inside the buffers that are summed up. Its length field therefore has to
    // be final, and its CRC field zero, before the first octet is read; the CRC is stored last.
    char *field = c->crcSubmessage;
    store32(field + 4, (uint32_t)length, c->littleEndian ? 0 : 1);
    memset(field + 8, 0, 4);
    uint32_t crc = 0;
    int64_t left = length;
    for (int32_t i = 0; i < count && left > 0; ++i) {
        // The last buffer is cut to what is left of length. With a length of 100 and two buffers
        // of 60 octets, the CRC covers 60 octets of the first and 40 of the second.
        const int32_t n = (int32_t)(buffers[i].length < left ? buffers[i].length : left);
        // The value so far goes into each call, so the CRC runs on across the buffers without
        // copying them together.
        crc = ORXOsapiUtility_crc32(buffers[i].pointer, (uint32_t)n, crc);
        left -= n;
    }
    if (c->corruptChecksum) crc += 1;
    store32(field + 8, crc, c->littleEndian ? 0 : 1);
}

/* Whether the encoded-buffer list holds processed submessages. */
bool encodedListInUse(const MIGGeneratorContext *c)
{
    // The list exists only with submessage protection. After a reset the count equals
    // prefixGatherIndex, 1 and 1 or, with a prefix, 2 and 2; a larger count means that at least
    // one processed submessage was appended behind the prefix.
    return c->encodedBuffers != nullptr && c->encodedBufferCount > c->prefixGatherIndex;
}

/* The gather list as it goes out: entries 0 to currentGatherIndex, the last
 * only when it is not empty. */
int32_t gatherCount(const MIGGeneratorContext *c)
{
    // With currentGatherIndex 3, an empty entry 3 gives a count of 3 (entries 0 to 2), and an
    // entry 3 with 12 octets gives 4.
    return c->gatherBuffers[c->currentGatherIndex].length > 0 ? c->currentGatherIndex + 1 : c->currentGatherIndex;
}

} // namespace

/* ---- Shared helpers -------------------------------------------------------------- */

namespace zeph::mig::detail {

void reportNoSpace(MIGGeneratorContext *c, int64_t size, int32_t scratchNeeded, int32_t extraEntries, bool messageFits,
                   int32_t *status, int32_t logFlag, const char *method)
{
    *status = MIG_GENERATOR_STATUS_NO_SPACE;
    // The status is set whether or not anything is logged, so a caller that only tries out whether
    // a submessage fits can pass logFlag 0 and still tell lack of space from other failures.
    if (logFlag) {
        // Two different limits can be hit, and each text names the setting to raise: the size of
        // the whole message, or the gather entries and scratch octets that are available to build
        // it.
        if (!messageFits) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                    "Message size. New submessage size: %d. Current message size: %d. Effective "
                                    "maximum message size: %d.\n\tIf this problem persists, consider increasing "
                                    "'message_size_max'.\n",
                                    (int)size, (int)c->messageLength, (int)c->messageSizeMax);
        } else {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                    "Gather send buffers and scratch buffer. New buffer size: %d. Current scratch "
                                    "buffer size: %d. Maximum scratch buffer size: %d. Extra gather buffer count: "
                                    "%d. Current gather buffer index: %d. Current encoded submessage gather buffer "
                                    "index: %d. Maximum gather buffer count: %d.\n\tIf this problem persists, "
                                    "consider increasing 'gather_send_buffer_count_max'.\n",
                                    (int)scratchNeeded, (int)scratchUsed(c), (int)c->scratchBufferSize,
                                    (int)extraEntries, (int)c->currentGatherIndex, (int)c->encodedBufferCount,
                                    (int)c->messageGatherBufferCountMax);
        }
    }
}

// Takes the message back to the state the mark recorded before the submessage. Entries above the
// marked index need no clearing, because gatherCount looks no further than currentGatherIndex;
// only the marked entry's length may have grown and is put back.
void rollBack(MIGGeneratorContext *c, const SubmessageMark *mark)
{
    c->cursor = mark->cursor;
    c->currentGatherIndex = mark->gatherIndex;
    c->gatherBuffers[mark->gatherIndex].length = mark->gatherLength;
    c->messageLength = mark->messageLength;
    c->estimatedMessageLength = mark->estimatedMessageLength;
    c->taintPosition = mark->taintPosition;
}

// Closes a submessage when more is needed than counting it: processing for protection or a
// listener, or a flush because of its size. On failure it returns 0 with the reason in status.
int32_t endSubmessageSlow(MIGGeneratorContext *c, const SubmessageMark *mark, int64_t size, bool dataSubmessage,
                          int32_t *status, VRAKWorker *worker, const char *method)
{
    int32_t ok = 1;
    if (c->processingOn) {
        if (!processSubmessage(c, mark, dataSubmessage, status, worker)) {
            /* Mend: the submessage leaves the message again, so a flush never
             * sends it unprocessed (unprotected). */
            rollBack(c, mark);
            // Lack of space is told to the caller by its status; here only the other failures are
            // logged.
            if (*status != MIG_GENERATOR_STATUS_NO_SPACE) {
                MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s,
                                  "process current submessage buffers");
            }
            ok = 0;
        }
    } else {
        // Without processing no octets are added to the submessage, so the estimate is just the
        // written length plus the reservation for the message.
        c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    }
    // Puts back the byte order that begin chose for the message, whichever order the submessage
    // ended with.
    c->swapBytes = c->littleEndian ? 0 : 1;
    // The length in an RTPS submessage header has 16 bits, and only the last submessage may
    // instead run to the end of the message. One above the limit therefore has to close the
    // message: it is flushed at once so that nothing can be appended behind it.
    if (ok && size > MIG_RTPS_SUBMESSAGE_SIZE_MAX) {
        if (!MIGGeneratorContext_flush(c, worker)) {
            *status = MIG_GENERATOR_STATUS_FLUSH_FAILED;
            ok = 0;
        }
    }
    return ok;
}

} // namespace zeph::mig::detail

/* ---- Generator ---------------------------------------------------------------------- */

struct MIGGenerator *MIGGenerator_new(const struct MIGRtpsGuidPrefix *guidPrefix, struct MIGGeneratorSendPort *sender,
                                      const struct MIGGeneratorProperty *property, struct ORXClock *clock,
                                      void *captureManager, struct VRAKWorkerFactory *workerFactory) ORX_NOEXCEPT
{
    // Returns null on failure and owns nothing then. The sender, clock, capture manager and worker
    // factory are kept as bare pointers that MIGGenerator_delete does not release, so they must
    // outlive the generator.
    MIGGenerator *g = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&g, MIGGenerator)) return nullptr;
    // The zeroes are needed by the next call: copyProperty reads the former corruptionDuration
    // before it overwrites it.
    memset(g, 0, sizeof(*g));
    copyProperty(g, property);
    g->guidPrefix = *guidPrefix;
    g->workerFactory = workerFactory;
    // Registers how a worker gets its own context: createContext and destroyContext, both with
    // this generator as parameter. createContext copies the clock and sender out of the generator,
    // so no context may be created until the assignments below are done.
    g->contextKind = VRAKWorkerFactory_createObjectPerWorker(
        workerFactory, "MIGGeneratorContext", MIGGenerator_createContext, g, MIGGenerator_destroyContext, g);
    if (g->contextKind == nullptr) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_CREATION_FAILURE_s, "worker-specific object");
        ORXOsapiHeap_freeStructure(g);
        return nullptr;
    }
    buildHeader(g->rtpsHeader, "RTPS", g->guidPrefix);
    buildHeader(g->rtpxHeader, "RTPX", g->guidPrefix);
    g->sender = sender;
    g->clock = clock;
    g->captureManager = captureManager;
    return g;
}

// Accepts null. The contexts go first, because their gather lists point at the headers stored in
// the generator and their listener pointer at its listener.
void MIGGenerator_delete(struct MIGGenerator *generator, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (generator == nullptr) return;
    if (generator->contextKind != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(generator->workerFactory, generator->contextKind, worker);
    }
    memset(generator, 0, sizeof(*generator));
    ORXOsapiHeap_freeStructure(generator);
}

void MIGGenerator_getGuidPrefix(const struct MIGGenerator *generator, struct MIGRtpsGuidPrefix *out) ORX_NOEXCEPT
{
    *out = generator->guidPrefix;
}

void MIGGenerator_getProperty(const struct MIGGenerator *generator, struct MIGGeneratorProperty *out) ORX_NOEXCEPT
{
    *out = generator->property;
    // The structure copy above reads the duration as plain memory, while a finish on another
    // worker may be setting it to 0. The atomic read replaces that value.
    out->corruptionDuration = loadDuration(generator);
}

// A context that already exists keeps the buffers, header extension and checksum settings it was
// created with. Begin takes only the gather limit and the security encoder from the property anew,
// so other changes reach contexts created later.
void MIGGenerator_setProperty(struct MIGGenerator *generator, const struct MIGGeneratorProperty *property) ORX_NOEXCEPT
{
    copyProperty(generator, property);
}

// Copies the slots, so the caller's structure need not live on, and null empties them. The
// contexts point at this copy and see a change at once, except that begin decides once per message
// whether onSubmessageProcessed makes its submessages go through processing.
void MIGGenerator_setListener(struct MIGGenerator *generator, const struct MIGGeneratorListener *listener) ORX_NOEXCEPT
{
    if (listener != nullptr) {
        generator->listener = *listener;
    } else {
        memset(&generator->listener, 0, sizeof(generator->listener));
    }
}

struct MIGGeneratorContext *MIGGenerator_getContext(struct MIGGenerator *generator,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // Each worker has its own context, which is why building a message takes no lock. A null
    // worker is not passed on but ends as a logged failure with a null result.
    MIGGeneratorContext *c = worker != nullptr && generator->contextKind != nullptr
                                 ? (MIGGeneratorContext *)VRAKWorker_assertObject(worker, generator->contextKind)
                                 : nullptr;
    if (c == nullptr) MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_GET_FAILURE_s, CONTEXT_TEXT);
    return c;
}

// The worker factory calls this with the generator as param. It allocates all that a message
// needs, so that begin and finish do not allocate here, and gives back either a complete context
// or null with everything released.
void *MIGGenerator_createContext(void *param, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    (void)worker;
    MIGGenerator *g = (MIGGenerator *)param;
    const MIGGeneratorProperty &p = g->property;
    MIGGeneratorContext *c = nullptr;
    // Two entries are the least that work: entry 0 for the RTPS header and entry 1 to write into.
    // The upper bound keeps the sizes calculated from the count below in check.
    if (p.gatherBufferCountMax < 2 || p.gatherBufferCountMax > (1 << 20)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE_s, "gather_send_buffer_count_max");
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&c, MIGGeneratorContext)) return nullptr;
    // destroyContext frees what is not null, so the zeroes are what lets it take apart a context
    // that was only half built.
    memset(c, 0, sizeof(*c));
    c->generator = g;
    c->clock = g->clock;
    bool ok = false;
    // The block runs once. Leaving it early by break keeps ok at 0 and leads to the cleanup at
    // done.
    do {
        // One entry more than the configured maximum leaves room for an open entry that is still
        // empty, which gatherCount does not count.
        c->gatherBufferCapacity = p.gatherBufferCountMax + 1;
        if (!ORXOsapiHeap_allocateArray(&c->gatherBuffers, c->gatherBufferCapacity, VRAKBuffer)) break;
        memset(c->gatherBuffers, 0, sizeof(VRAKBuffer) * (size_t)c->gatherBufferCapacity);
        // The scratch buffer grows with the number of gather entries; the configured size can
        // enlarge it but not make it smaller.
        c->scratchBufferSize = p.gatherBufferCountMax * MIG_GENERATOR_SCRATCH_PER_GATHER_BUFFER;
        if (p.scratchBufferSize > c->scratchBufferSize) c->scratchBufferSize = p.scratchBufferSize;
        if (!ORXOsapiHeap_allocateBufferAligned(&c->scratchBuffer, c->scratchBufferSize, 4)) break;

        /* Header extension and checksum. */
        if (p.enableMessageLengthHeaderExtension) c->headerExtensionFlags |= MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH;
        if (p.enableTimestampHeaderExtension) c->headerExtensionFlags |= MIG_RTPS_HEADER_EXTENSION_FLAG_TIMESTAMP;
        c->headerExtensionEnabled = c->headerExtensionFlags != 0;
        c->checksumEnabled = p.checksumEnabled != 0;
        c->checksumKind = p.checksumKind;
        // A checksum that travels in the header extension switches the extension on by itself,
        // even when neither length nor timestamp is wanted. It is also the only case that needs
        // the hash stream, as the CRC32 submessage is calculated with ORXOsapiUtility_crc32.
        if (c->checksumEnabled) {
            switch (p.checksumKind) {
            case MIG_GENERATOR_CHECKSUM_KIND_CRC32C:
                c->headerExtensionFlags |= MIG_RTPS_HEADER_EXTENSION_CHECKSUM_4;
                c->checksumLength = 4;
                c->headerExtensionEnabled = 1;
                break;
            case MIG_GENERATOR_CHECKSUM_KIND_8_OCTETS:
                c->headerExtensionFlags |= MIG_RTPS_HEADER_EXTENSION_CHECKSUM_8;
                c->checksumLength = 8;
                c->headerExtensionEnabled = 1;
                break;
            case MIG_GENERATOR_CHECKSUM_KIND_MD5:
                c->headerExtensionFlags |= MIG_RTPS_HEADER_EXTENSION_CHECKSUM_16;
                c->checksumLength = 16;
                c->headerExtensionEnabled = 1;
                break;
            case MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE:
                if (c->headerExtensionEnabled) {
                    MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE_s,
                                      "the CRC32 submessage cannot go with a header extension");
                    // Within the switch a break would only leave the switch and carry on with the
                    // setup, hence the goto.
                    goto done;
                }
                c->crcSubmessageEnabled = 1;
                break;
            default:
                MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE_s, "checksum kind");
                goto done;
            }
            if (c->headerExtensionEnabled) {
                const ORXOsapiHashAlgorithmKind kind =
                    p.checksumKind == MIG_GENERATOR_CHECKSUM_KIND_CRC32C ? ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C
                    : p.checksumKind == MIG_GENERATOR_CHECKSUM_KIND_MD5  ? ORX_OSAPI_HASH_ALGORITHM_KIND_MD5
                                                                         : (ORXOsapiHashAlgorithmKind)2;
                if (!ORXOsapiHashStream_initialize(&c->hashStream, kind)) {
                    MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                            "hash stream for generator context.\n");
                    // The switch has ended here, so this break does leave the outer block.
                    break;
                }
                // Recorded so that destroyContext finalizes the stream only when its
                // initialization succeeded.
                c->hashStreamInitialized = 1;
            }
        }
        // Each context holds its own flag, taken from the window's state at creation. finish
        // clears it when the window is over.
        c->corruptChecksum = p.corruptionDuration > 0 ? 1 : 0;
        // Entry 0 refers to the generator's header and is never part of the scratch buffer. finish
        // points it at the RTPS or the RTPX header just before sending.
        c->gatherBuffers[0].pointer = (char *)g->rtpsHeader;
        c->gatherBuffers[0].length = MIG_RTPS_HEADER_SIZE;
        c->submessageOverhead = 0;
        c->messageOverhead = 0;
        // Without an encoder that can encode, no encode buffers are allocated, even if protection
        // is enabled. encodedBuffers then stays null, which the rest of the code takes to mean
        // that submessages go out as written.
        if (p.securityEncoder != nullptr && p.securityEncoder->encode != nullptr) {
            if (p.messageProtectionEnabled) {
                if (!ORXOsapiHeap_allocateBufferAligned(&c->messageEncodeBuffer.pointer,
                                                        MIG_GENERATOR_ENCODE_BUFFER_SIZE, 4)) {
                    break;
                }
                c->messageEncodeBuffer.length = MIG_GENERATOR_ENCODE_BUFFER_SIZE;
            }
            if (p.submessageProtectionEnabled) {
                if (!ORXOsapiHeap_allocateBufferAligned(&c->submessageEncodeBuffer.pointer,
                                                        MIG_GENERATOR_ENCODE_BUFFER_SIZE, 4)) {
                    break;
                }
                c->submessageEncodeBuffer.length = MIG_GENERATOR_ENCODE_BUFFER_SIZE;
                if (!ORXOsapiHeap_allocateArray(&c->encodedBuffers, c->gatherBufferCapacity, VRAKBuffer)) break;
                memset(c->encodedBuffers, 0, sizeof(VRAKBuffer) * (size_t)c->gatherBufferCapacity);
                // The encoded list starts with the same header entry as the gather list, since it
                // replaces that list as a whole when it is sent.
                c->encodedBuffers[0].pointer = (char *)g->rtpsHeader;
                c->encodedBuffers[0].length = MIG_RTPS_HEADER_SIZE;
            }
        }
        c->securityEncoder = p.securityEncoder;
        c->guidPrefix = g->guidPrefix;
        c->sender = g->sender;
        // A pointer and not a copy, so MIGGenerator_setListener also reaches contexts that exist
        // already.
        c->listener = &g->listener;
        c->captureManager = nullptr;
        c->littleEndian = 1;
        ok = true;
    } while (false);
done:
    if (!ok) {
        MIGGenerator_destroyContext(c, g, worker);
        return nullptr;
    }
    return c;
}

// Releases a complete or a partly built context and accepts null. The gather entries themselves
// are not followed, because their octets belong to the scratch buffer, the generator or a caller.
void MIGGenerator_destroyContext(void *context, void *generator, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    (void)generator;
    (void)worker;
    MIGGeneratorContext *c = (MIGGeneratorContext *)context;
    if (c == nullptr) return;
    // The two encode buffers are separate allocations, made depending on the kind of protection,
    // so each is tested on its own.
    if (c->messageEncodeBuffer.pointer != nullptr) ORXOsapiHeap_freeBufferAligned(c->messageEncodeBuffer.pointer);
    if (c->submessageEncodeBuffer.pointer != nullptr) {
        ORXOsapiHeap_freeBufferAligned(c->submessageEncodeBuffer.pointer);
    }
    if (c->scratchBuffer != nullptr) ORXOsapiHeap_freeBufferAligned(c->scratchBuffer);
    if (c->encodedBuffers != nullptr) ORXOsapiHeap_freeArray(c->encodedBuffers);
    if (c->gatherBuffers != nullptr) ORXOsapiHeap_freeArray(c->gatherBuffers);
    if (c->hashStreamInitialized) ORXOsapiHashStream_finalize(&c->hashStream);
    memset(c, 0, sizeof(*c));
    ORXOsapiHeap_freeStructure(c);
}

/* ---- Message begin and finish --------------------------------------------------------- */

static void readCorruptionStart(MIGGenerator *g)
{
    /* The first begin of a window (any thread) records its start. */
    if (__atomic_load_n(&g->corruptionStart.sec, __ATOMIC_ACQUIRE) != 0 ||
        __atomic_load_n(&g->corruptionStart.frac, __ATOMIC_ACQUIRE) != 0) {
        return;
    }
    ORXNtpTime now = {0, 0};
    if (g->clock == nullptr || !ORXClock_getTime(g->clock, &now)) {
        // When the clock cannot be read the start stays at zero, and the next begin tries again;
        // the message itself goes on.
        MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, "MIGGenerator_beginMessage", ORX_LOG_ANY_FAILURE_s, "getTime");
        return;
    }
    // A clock that reads exactly 0.0 is stored as the smallest fraction above it, so that it is
    // not taken for a missing start.
    if (now.sec == 0 && now.frac == 0) now.frac = 1; /* zero means "not started" */
    // The fraction goes first and the seconds follow with release order. finish loads the seconds
    // with acquire order before the fraction, so whoever sees the new seconds also sees the
    // fraction that belongs to them.
    __atomic_store_n(&g->corruptionStart.frac, now.frac, __ATOMIC_RELAXED);
    __atomic_store_n(&g->corruptionStart.sec, now.sec, __ATOMIC_RELEASE);
}

// Asks the send port for limits that hold for all the destinations of a message. A caller may keep
// the answer and hand it to MIGGenerator_beginMessageContext for further messages to the same
// destinations, which spares a query per message. Without a port, or one that has this slot, the
// result is 0.
int32_t MIGGenerator_queryCapability(struct MIGGenerator *generator, struct MIGGeneratorCapability *capabilityOut,
                                     void *destinationGroup, const void *destinations, int32_t destinationCount,
                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorSendPort *port = generator->sender;
    if (port == nullptr || port->queryLeastCommonCapability == nullptr) return 0;
    return port->queryLeastCommonCapability(port, &capabilityOut->messageSizeMax, &capabilityOut->gatherBufferCountMax,
                                            destinationGroup, destinations, destinationCount, worker) != 0;
}

struct MIGGeneratorContext *MIGGenerator_beginMessageContext(struct MIGGenerator *generator, int32_t endianness,
                                                             void *destinationGroup, const void *destinations,
                                                             int32_t destinationCount, int32_t transportPriority,
                                                             struct MIGGeneratorSecurityProperty *securityProperty,
                                                             const struct MIGGeneratorCapability *capability,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD = "MIGGenerator_beginMessage";
    MIGGenerator *g = generator;
    // The window is counted from the first begin after the aid is on, not from the creation of the
    // generator, so an idle generator does not use it up.
    if (loadDuration(g) > 0) readCorruptionStart(g);
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return nullptr;

    int32_t messageSizeMax = 0, gatherCountMax = 0;
    // A destination group takes precedence: a list given along with it is dropped before the
    // capability query and the send can see it.
    if (destinationGroup != nullptr) {
        destinations = nullptr;
        destinationCount = 0;
    }
    MIGGeneratorCapability asked;
    if (capability == nullptr) {
        if (!MIGGenerator_queryCapability(g, &asked, destinationGroup, destinations, destinationCount, worker)) {
            return nullptr;
        }
        capability = &asked;
    }
    messageSizeMax = capability->messageSizeMax;
    gatherCountMax = capability->gatherBufferCountMax;
    // The lower limit applies only to messages that get some protection; others keep the full size
    // the transports allow.
    if (messageSizeMax > MIG_GENERATOR_SECURE_MESSAGE_SIZE_MAX && protectsAnything(securityProperty)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, METHOD, MIG_LOG_GENERATOR_CHANGING_MESSAGE_SIZE_MAX_dds,
                          (int)messageSizeMax, (int)MIG_GENERATOR_SECURE_MESSAGE_SIZE_MAX,
                          "due to a limitation of the Quorvan implementation. Consider reducing your "
                          "message_size_max in order to force fragmentation to happen and work around this "
                          "limitation.");
        messageSizeMax = MIG_GENERATOR_SECURE_MESSAGE_SIZE_MAX;
    }
    /* Mend: the data-taint test aid announces itself when an endpoint first
     * sends with it on (and again after it was switched off and on). */
    if (securityProperty != nullptr) {
        // The flag lives in the endpoint's property, not in the context, so the warning comes once
        // per endpoint whichever worker sends first.
        if (securityProperty->taintData && !securityProperty->taintWarningLogged) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, METHOD, MIG_LOG_GENERATOR_DATA_TAINT_ENABLED);
            securityProperty->taintWarningLogged = 1;
        } else if (!securityProperty->taintData) {
            securityProperty->taintWarningLogged = 0;
        }
    }
    // The context keeps the pointer until a later begin replaces it, and flush reads it again, so
    // the property has to stay alive beyond the finish.
    c->securityProperty = securityProperty;
    // The reservations must be in place before the reset or restart below, which build the
    // estimated message length from messageOverhead.
    setSecurityReservations(c, securityProperty, destinationCount);
    // Byte order, sizes and limits are likewise set before the reset, because the reset may
    // already write a header extension or CRC submessage with them.
    c->littleEndian = endianness == MIG_GENERATOR_ENDIANNESS_BIG ? 0 : 1;
    c->swapBytes = c->littleEndian ? 0 : 1;
    // The smaller limit holds: 16 entries from the transports and 64 from the property give 16.
    c->messageGatherBufferCountMax =
        gatherCountMax < g->property.gatherBufferCountMax ? gatherCountMax : g->property.gatherBufferCountMax;
    c->messageSizeMax = messageSizeMax;
    // Decided once for the message. When it is set, endSubmessageSlow passes each submessage it
    // closes to processSubmessage; a listener alone is enough, without any protection.
    c->processingOn = (securityProperty != nullptr && securityProperty->protectSubmessages) ||
                      c->listener->onSubmessageProcessed != nullptr;
    const int32_t ok = resetNeeded(c) ? resetContext(c, worker) : restartMessage(c);
    // Taken back at once, so that a message which is begun but never finished cannot make the next
    // begin skip the reset.
    c->resetByFinish = 0;
    c->destinationGroup = destinationGroup;
    c->destinations = destinations;
    c->destinationCount = destinationCount;
    c->transportPriority = transportPriority;
    // Fetched for each message, so an encoder set by MIGGenerator_setProperty takes effect at the
    // next begin.
    c->securityEncoder = g->property.securityEncoder;
    c->captureManager = g->captureManager;
    if (!ok) {
        MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_PREPARE_TEMPLATE, "generator context.\n");
        return nullptr;
    }
    return c;
}

int32_t MIGGenerator_beginMessage(struct MIGGenerator *generator, int32_t endianness, void *destinationGroup,
                                  const void *destinations, int32_t destinationCount, int32_t transportPriority,
                                  struct MIGGeneratorSecurityProperty *securityProperty,
                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // The null capability makes the begin ask the send port each time.
    return MIGGenerator_beginMessageContext(generator, endianness, destinationGroup, destinations, destinationCount,
                                            transportPriority, securityProperty, nullptr, worker) != nullptr
               ? 1
               : 0;
}

namespace {
// Declared ahead because finish, into which it is inlined, stands above its body.
[[gnu::always_inline]] inline int32_t flushContext(MIGGeneratorContext *c, VRAKWorker *worker);
} // namespace

/* The finish of every message; in line in the context's finish and the
 * extended one, so that finishing a message costs one call. */
[[gnu::always_inline]] static inline int32_t finish(MIGGeneratorContext *c, VRAKWorker *worker, bool ext)
{
    // First settles whether this message still gets a wrong checksum, then chooses the header,
    // then flushes. Extended messages take no part in the first step: they neither read the clock
    // nor end the window.
    MIGGenerator *g = c->generator;
    if (!ext && c->corruptChecksum && loadDuration(g) <= 0) {
        /* The window was ended (by any thread): this context stops now. */
        c->corruptChecksum = 0;
    } else if (!ext && (loadDuration(g) > 0 || c->corruptChecksum)) {
        // If the clock fails here, the flag stays as it is and the message is still sent.
        ORXNtpTime now = {0, 0};
        if (g->clock == nullptr || !ORXClock_getTime(g->clock, &now)) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, "MIGGenerator_finishMessage", ORX_LOG_ANY_FAILURE_s, "getTime");
        } else {
            const int64_t startSec = __atomic_load_n(&g->corruptionStart.sec, __ATOMIC_ACQUIRE);
            const uint32_t startFrac = __atomic_load_n(&g->corruptionStart.frac, __ATOMIC_RELAXED);
            // The difference is in whole seconds, rounded down by way of the fractions. From
            // 100.75 to 110.25 the seconds differ by 10, and as .25 is below .75 one is taken off,
            // which leaves 9 for the true 9.5.
            int64_t elapsed = now.sec - startSec;
            // The clamps keep a clock that jumped far ahead or back within a fixed range before
            // the comparison.
            if (elapsed > INT64_C(0xFFFFFFFF)) elapsed = INT64_C(0xFFFFFFFF);
            if (elapsed < -INT64_C(0xFFFFFFFF)) elapsed = -INT64_C(0xFFFFFFFF);
            if (now.frac < startFrac) elapsed -= 1;
            if (elapsed > loadDuration(g)) {
                // The flag goes off before the flush, so the message that finds the window over
                // already carries a right checksum. Setting the shared duration to 0 makes the
                // other contexts stop at their own next finish.
                c->corruptChecksum = 0;
                __atomic_store_n(&g->property.corruptionDuration, 0, __ATOMIC_RELEASE);
            }
        }
    }
    c->gatherBuffers[0].pointer = (char *)(ext ? g->rtpxHeader : g->rtpsHeader);
    c->gatherBuffers[0].length = MIG_RTPS_HEADER_SIZE;
    // Both lists need the chosen header, because only the flush decides which of them is sent.
    if (c->encodedBuffers != nullptr) c->encodedBuffers[0] = c->gatherBuffers[0];
    /* An empty message is not flushed, so only a sent one leaves the
     * context as its reset made it. */
    const bool sends = !messageIsEmpty(c);
    const int32_t ok = flushContext(c, worker) ? 1 : 0;
    // Only after a successful flush may the next begin rely on the reset that the flush did.
    c->resetByFinish = sends && ok ? 1 : 0;
    return ok;
}

int32_t MIGGeneratorContext_finishMessage(struct MIGGeneratorContext *context, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return finish(context, worker, false);
}

// Finds the message through the worker, so begin, the writing of submessages and finish must all
// use the same worker.
int32_t MIGGenerator_finishMessage(struct MIGGenerator *generator, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(generator, worker);
    return c != nullptr ? MIGGeneratorContext_finishMessage(c, worker) : 0;
}

// The same finish, but with the RTPX header in place of the RTPS one.
int32_t MIGGenerator_finishExtMessage(struct MIGGenerator *generator, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(generator, worker);
    return c != nullptr ? finish(c, worker, true) : 0;
}

/* ---- Header extension and CRC submessage ------------------------------------------------ */

int32_t MIGGeneratorContext_beginHeaderExtension(struct MIGGeneratorContext *c, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    (void)worker;
    // Writes the extension as the first submessage with its fields zeroed. Their values are known
    // only at the flush, so this method records where each one lies.
    const uint8_t flags = c->headerExtensionFlags;
    // The 4 octets of the submessage header plus the fields in use: with length, timestamp and an
    // MD5 checksum that is 4 + 4 + 8 + 16 = 32.
    const int32_t size = 4 + ((flags & MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH) ? 4 : 0) +
                         ((flags & MIG_RTPS_HEADER_EXTENSION_FLAG_TIMESTAMP) ? 8 : 0) + c->checksumLength;
    int32_t status = 0;
    if (!checkSpace(c, size, size, 0, &status, 1, "MIGGeneratorContext_beginHeaderExtension")) return 0;
    char *p = c->cursor;
    const int32_t swap = c->littleEndian ? 0 : 1;
    storeHeader(p, MIG_RTPS_HEADER_EXTENSION, (uint8_t)(flags | eFlag(c)), size, swap);
    // The order is length, timestamp, checksum. With all three, they start at offsets 4, 8 and 16;
    // with the checksum alone it starts at 4.
    int32_t at = 4;
    if (flags & MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH) {
        // Length and checksum are remembered as offsets, since they are filled in the buffers that
        // finally go out, and whole-message encoding puts those elsewhere. The timestamp is
        // written before the encoding, so a pointer into the scratch buffer is enough for it.
        c->lengthFieldOffset = (uint8_t)at;
        memset(p + at, 0, 4);
        at += 4;
    }
    if (flags & MIG_RTPS_HEADER_EXTENSION_FLAG_TIMESTAMP) {
        c->timestampField = p + at;
        memset(p + at, 0, 8);
        at += 8;
    }
    if (c->checksumLength != 0) {
        c->checksumFieldOffset = (uint8_t)at;
        memset(p + at, 0, c->checksumLength);
        at += c->checksumLength;
    }
    commitScratch(c, size);
    // Opening a new entry leaves entry 1 to the extension alone. finishHeaderExtension depends on
    // this when it looks for the extension at the start of buffers[1].
    openGather(c);
    c->prefixGatherIndex = 2;
    c->encodedBufferCount = 1;
    if (c->encodedBuffers != nullptr) c->encodedBuffers[1] = c->gatherBuffers[1];
    // The count is set to 2 even when there is no encoded list, so that it matches
    // prefixGatherIndex and encodedListInUse stays false until a submessage is processed.
    c->encodedBufferCount = 2;
    return 1;
}

// Fills in length and checksum once the outgoing buffers are final. A message changed after this
// call would no longer match its checksum.
int32_t MIGGeneratorContext_finishHeaderExtension(struct MIGGeneratorContext *c, struct VRAKBuffer *buffers,
                                                  int32_t bufferCount, int32_t messageLength) ORX_NOEXCEPT
{
    static const char *const METHOD = "MIGGeneratorContext_finishHeaderExtension";
    if (!c->headerExtensionEnabled) return 1;
    char *extension = nullptr;
    // A single buffer is a message that was encoded as a whole: the extension follows the 20
    // octets of the RTPS header, so fewer than 24 octets cannot hold it. In a list it has entry 1
    // to itself.
    if (bufferCount == 1) {
        if (buffers[0].length < MIG_RTPS_HEADER_SIZE + 4) return 0;
        extension = buffers[0].pointer + MIG_RTPS_HEADER_SIZE;
    } else if (bufferCount >= 2) {
        extension = buffers[1].pointer;
    } else {
        return 0;
    }
    // Checks that the extension is still where it was written, so that no fields are stored over
    // other content, for instance in the output of an encoder.
    if (extension[0] != (char)MIG_RTPS_HEADER_EXTENSION) return 0;
    // The byte order is taken from the extension's own E flag and not from the context, so the
    // stored length agrees with what a receiver reads.
    const int32_t swap = (extension[1] & MIG_RTPS_FLAG_E) ? 0 : 1;
    if (c->headerExtensionFlags & MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH) {
        store32(extension + c->lengthFieldOffset, (uint32_t)messageLength, swap);
    }
    if (c->checksumLength == 0) return 1;
    char *field = extension + c->checksumFieldOffset;
    // The checksum covers the whole message including its own field, which counts as zero, and the
    // length field stored above. Both must be set before the hashing starts.
    memset(field, 0, c->checksumLength);
    if (!ORXOsapiHashStream_hashStart(&c->hashStream)) {
        MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                "start a hash stream for an outbound message.\n");
        return 0;
    }
    int64_t left = messageLength;
    for (int32_t i = 0; i < bufferCount && left > 0; ++i) {
        // A buffer longer than the rest of the message is refused, unlike in finishCrcSubmessage,
        // which cuts it: here the lengths have to agree with messageLength.
        if (buffers[i].length < 0 || buffers[i].length > left) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                    "Invalid size of a gather buffer (%d). A value between 0 and "
                                    "%d(\"bytesToParse\")  is allowed.\n",
                                    (int)buffers[i].length, (int)left);
            return 0;
        }
        if (!ORXOsapiHashStream_hashUpdate(&c->hashStream, buffers[i].pointer, (size_t)buffers[i].length)) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "hash stream for an outbound message.\n");
            return 0;
        }
        left -= buffers[i].length;
    }
    if (!ORXOsapiHashStream_hashFinish(&c->hashStream)) {
        MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE,
                                "Hash stream for an outbound message.\n");
        return 0;
    }
    memcpy(field, c->hashStream.value.value, c->checksumLength);
    // Only the first octet is changed, to 0 or, if it was 0 already, to 1. That way the result
    // differs from the right checksum in every case.
    if (c->corruptChecksum) field[0] = field[0] == 0 ? (char)1 : (char)0;
    return 1;
}

// The submessage has a 4-octet header, then the message length and the CRC with 4 octets each,
// both zero until finishCrcSubmessage fills them at the flush. crcSubmessage keeps the place and
// doubles as the sign that the message has one.
void MIGGeneratorContext_addCrc(struct MIGGeneratorContext *c) ORX_NOEXCEPT
{
    char *p = c->cursor;
    storeHeader(p, MIG_RTPS_CRC32, eFlag(c), MIG_GENERATOR_CRC_SUBMESSAGE_SIZE, c->littleEndian ? 0 : 1);
    memset(p + 4, 0, 8);
    c->crcSubmessage = p;
    commitScratch(c, MIG_GENERATOR_CRC_SUBMESSAGE_SIZE);
    openGather(c);
    c->prefixGatherIndex = 2;
    // The reset has left the count at 1, so the copy lands in entry 1. The count rises even
    // without a list, to keep step with prefixGatherIndex.
    if (c->encodedBuffers != nullptr) c->encodedBuffers[c->encodedBufferCount] = c->gatherBuffers[1];
    ++c->encodedBufferCount;
}

/* ---- Flush and send ----------------------------------------------------------------------- */

namespace {

/* The send of one message (MIGGeneratorContext_flushOneMessage), in line in
 * the flush of an unprotected message, where receiverList is null. */
[[gnu::always_inline]] inline int32_t sendOneMessage(MIGGeneratorContext *c, int32_t *receiverIndex,
                                                     VRAKInlineList *receiverList, VRAKWorker *worker)
{
    static const char *const METHOD = "MIGGeneratorContext_flushOneMessage";
    VRAKBuffer *buffers = nullptr;
    int32_t count = 0;
    int32_t length = 0;
    VRAKBuffer encoded = {0, nullptr};
    const bool processed = encodedListInUse(c);
    // Works on a copy of the position, because encoding may move the octet while c->taintPosition
    // still tells that a taint was asked for.
    char *taint = c->taintPosition;

    if (receiverList != nullptr) {
        // The encoder gets the processed list only if submessages were really encoded in it;
        // otherwise it gets the gather list. The result is one contiguous buffer.
        VRAKBuffer *input = processed && c->encodedSubmessageLength > 0 ? c->encodedBuffers : c->gatherBuffers;
        const int32_t inputCount = input == c->encodedBuffers ? c->encodedBufferCount : gatherCount(c);
        if (!encodeMessage(c, input, inputCount, receiverIndex, receiverList, &encoded, worker)) return 0;
        if (taint != nullptr) {
            // The payload begins after the RTPS header and the prefix, if there is one. With a
            // prefix of 16 octets that is offset 36, and it is taken to be the same before and
            // after encoding.
            const int32_t payloadOffset = MIG_RTPS_HEADER_SIZE + (c->prefixGatherIndex == 2 ? input[1].length : 0);
            taint = relocateTaint(taint, input, inputCount, payloadOffset, encoded, payloadOffset);
        }
        buffers = &encoded;
        count = 1;
        length = encoded.length;
    } else if (processed) {
        buffers = c->encodedBuffers;
        count = c->encodedBufferCount;
        length = (int32_t)totalLength(buffers, count);
    } else {
        buffers = c->gatherBuffers;
        count = gatherCount(c);
        length = c->messageLength;
    }

    // Comes after the encoding, on the buffers that really go out, and before the taint, so that
    // the checksum is calculated over the octets as they were.
    if (c->headerExtensionEnabled && !MIGGeneratorContext_finishHeaderExtension(c, buffers, count, length)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "RTPS Header Extension");
        return 0;
    }
    const MIGGeneratorListener *listener = c->listener;
    /* The sender's GUID as the listener's slots see it, filled only for a
     * listener that has one of them. */
    MIGRtpsGuid info;
    if (listener->onBeforeSend != nullptr || listener->onAfterSend != nullptr) {
        info = {c->guidPrefix.hostId, c->guidPrefix.appId, c->guidPrefix.instanceId, c->lastObjectId};
    }
    if (listener->onBeforeSend != nullptr) listener->onBeforeSend(listener->userData, buffers, count, &info);

    /* Data taint: the position must lie in what is sent (mend: checked
     * against the buffers themselves, not by pointer order). */
    if (c->taintPosition != nullptr) {
        bool inside = false;
        if (taint != nullptr) {
            for (int32_t i = 0; i < count && !inside; ++i) {
                inside = taint >= buffers[i].pointer && taint < buffers[i].pointer + buffers[i].length;
            }
        }
        // Nothing has been inverted yet at this point, so the early return has nothing to restore.
        if (!inside) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s,
                              "tainting pointer is malformed");
            return 0;
        }
        *taint = (char)~*taint;
    }

    MIGGeneratorCaptureInfo capture;
    // A port that wants no capture gets a structure with zero counts and null pointers.
    memset(&capture, 0, sizeof(capture));
    MIGGeneratorSendPort *port = c->sender;
    if (c->captureManager != nullptr && port->capturesSent != nullptr && port->capturesSent(port, c->captureManager)) {
        capture.captureManager = c->captureManager;
        capture.sentCount = count;
        capture.sent = buffers;
        // The capture shows up to three stages of the message: as sent, with processed
        // submessages, and as first written. A stage that is the very list being sent is left out,
        // so an unprotected message is captured once.
        if (processed && buffers != c->encodedBuffers) {
            capture.encodedCount = c->encodedBufferCount;
            capture.encoded = c->encodedBuffers;
        }
        if (buffers != c->gatherBuffers) {
            capture.plainCount = gatherCount(c);
            capture.plain = c->gatherBuffers;
        }
    }
    const int32_t sent = port->send(port, c->destinationGroup, c->destinations, c->destinationCount, buffers, count,
                                    c->transportPriority, &capture, worker);
    /* Mend: the inverted octet is put back whatever the outcome (it may be
     * the caller's own data). */
    if (c->taintPosition != nullptr) *taint = (char)~*taint;
    // Called whether or not the send succeeded, and after the inverted octet is back in place.
    if (listener->onAfterSend != nullptr) listener->onAfterSend(listener->userData, buffers, count, &info);
    return sent ? 1 : 0;
}

/* The legacy CRC and the header extension's timestamp of a message about to
 * be sent; 0 when the timestamp could not be read. */
int32_t completeFields(MIGGeneratorContext *c, const char *method)
{
    // Both fields must be written before whole-message encoding, so that the encoder's output
    // already contains them.
    if (c->crcSubmessage != nullptr) {
        /* Our choice: the CRC covers the buffers
         * that go to the sender, or to the whole-message encoder: the
         * processed list when it is in use, else the gather list. */
        if (encodedListInUse(c)) {
            finishCrcSubmessage(c, c->encodedBuffers, c->encodedBufferCount,
                                (int32_t)totalLength(c->encodedBuffers, c->encodedBufferCount));
        } else {
            finishCrcSubmessage(c, c->gatherBuffers, gatherCount(c), c->messageLength);
        }
    }
    if (c->timestampField != nullptr) {
        ORXNtpTime now = {0, 0};
        if (c->clock == nullptr || !ORXClock_getTime(c->clock, &now)) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "Timestamp for RTPS Header Extension");
            return 0;
        }
        // The clock's time is converted to the two 32-bit words of an RTPS timestamp, seconds
        // first and then the fraction, in the message's byte order.
        uint32_t sec = 0, frac = 0;
        MIGRtps_timeToWire(&now, &sec, &frac);
        const int32_t swap = c->littleEndian ? 0 : 1;
        store32(c->timestampField, sec, swap);
        store32(c->timestampField + 4, frac, swap);
    }
    return 1;
}

/* A message under whole-message protection: encoded and sent once per run
 * of receivers the encoder serves at a time. */
int32_t sendProtectedMessage(MIGGeneratorContext *c, VRAKWorker *worker, const char *method)
{
    MIGGeneratorSecurityProperty *sp = c->securityProperty;
    // Directed receivers, when there are some, replace the full list of endpoints for this
    // message.
    VRAKInlineList *list = VRAKInlineList_getSize(&sp->directedMessageEndpoints) > 0 ? &sp->directedMessageEndpoints
                                                                                     : &sp->messageEndpoints;
    const int32_t n = VRAKInlineList_getSize(list);
    int32_t served = 0, index = 0;
    // The encoder moves index past the receivers it has served. With 10 receivers served 4 at a
    // time, index goes 4, 8, 10 and the message is sent three times, each with the codes of its
    // own run.
    for (;;) {
        if (!MIGGeneratorContext_flushOneMessage(c, &index, list, worker)) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                    "One RTPS-encoded message. Receiver-specific MAC index range: [%d, %d). "
                                    "Total number of destinations: %d.\n",
                                    (int)served, (int)index, (int)n);
            return 0;
        }
        if (index >= n) return 1;
        // An index that does not move on would repeat the same send forever, so it ends the loop
        // as a failure.
        if (index <= served) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                    "New receiver_crypto_list_index %d must be greater than old index %d.\n",
                                    (int)index, (int)served);
            return 0;
        }
        served = index;
    }
}

/* The flush (MIGGeneratorContext_flush), in line in the finish of a
 * message. */
[[gnu::always_inline]] inline int32_t flushContext(MIGGeneratorContext *c, VRAKWorker *worker)
{
    static const char *const METHOD = "MIGGeneratorContext_flush";
    c->resetByFinish = 0;
    // An empty message counts as success: nothing is sent, and no reset is done either.
    if (messageIsEmpty(c)) return 1;
    // This return comes before the reset and the message stays in the context. As resetByFinish is
    // 0, the next begin resets it.
    if ((c->crcSubmessage != nullptr || c->timestampField != nullptr) && !completeFields(c, METHOD)) return 0;
    const int32_t result = wholeMessageProtection(c) ? sendProtectedMessage(c, worker, METHOD)
                                                     : sendOneMessage(c, nullptr, nullptr, worker);
    // Done even when the send failed, so that the octets of this message cannot turn up in the
    // next one. A failed reset makes the flush fail although the message may have gone out.
    if (!resetContext(c, worker)) {
        MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "generator context\n");
        return 0;
    }
    return result;
}

} // namespace

int32_t MIGGeneratorContext_flush(struct MIGGeneratorContext *c, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return flushContext(c, worker);
}

// Sends the message once, encoded for the receivers from receiverIndex on, and leaves the context
// without a reset so that it can be called again for the next run. sendProtectedMessage does just
// that.
int32_t MIGGeneratorContext_flushOneMessage(struct MIGGeneratorContext *c, int32_t *receiverIndex,
                                            struct VRAKInlineList *receiverList, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return sendOneMessage(c, receiverIndex, receiverList, worker);
}

/* ---- Samples ---------------------------------------------------------------------------- */

int32_t MIGGeneratorSample_set(struct MIGGeneratorSample *s, const struct VRAKSequenceNumber *sn,
                               const uint8_t *identity, const struct VRAKSequenceNumber *secondSn,
                               int32_t batchLastSnOffset, const struct MIGRtpsKeyHash *keyHash,
                               const struct ORXNtpTime *sourceTimestamp, const uint8_t *extraValue, uint8_t flags,
                               uint16_t extraFlags, int32_t spare, const struct VRAKBuffer *dataBuffer,
                               const struct VRAKBuffer *inlineQos, const struct VRAKBuffer *batchSampleInfo,
                               struct MIGGeneratorSerializedData *serializedData) ORX_NOEXCEPT
{
    (void)spare;
    // A sample always needs a sequence number. The data buffer may be missing, but one that is
    // given must point at data. On failure the sample is left as it was.
    if (sn == nullptr || (dataBuffer != nullptr && dataBuffer->pointer == nullptr)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    MIGGeneratorSample_setChecked(s, sn, identity, secondSn, batchLastSnOffset, keyHash, sourceTimestamp, extraValue,
                                  flags, extraFlags, dataBuffer, inlineQos, batchSampleInfo, serializedData);
    return 1;
}
