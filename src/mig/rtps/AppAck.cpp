/* AppAck records, in memory and over received bodies.
 *
 * Ownership: the caller owns every record and list; the AppAck only links
 * them. A received AppAck points into the caller's message buffer, which
 * must outlive the iteration. Iteration state lives in the records, so one
 * record is iterated by one thread at a time. */
#include "mig/rtps/AppAck.h"

#include <string.h>

#include "log/common/Log.h"
#include "mig/MigLog.h"
#include "mig/rtps/Rtps_impl.h"

using namespace zeph::mig::detail;

namespace {

// An AppAck counts as received only while it has no list and its stream points at a body.
// setFromBody and MIGRtpsAppAck_setFromList each zero the whole record first, so reusing one for
// the other source leaves nothing stale to confuse this test.
inline bool isReceived(const MIGRtpsAppAck *a)
{
    return a->virtualWriters == nullptr && a->stream.bufferStart != nullptr;
}
// The entry's stream is set only by readEntry, and only for AppAck bodies. A confirmation entry
// keeps a null bufferStart and null interval pointers, so it yields no intervals.
inline bool isReceived(const MIGRtpsAppAckPerVirtualWriter *r) { return r->stream.bufferStart != nullptr; }

// The flag sticks: readEntry returns null from here on, until MIGRtpsAppAck_getFirstVirtualWriter
// clears it and starts again.
void invalidEntry(MIGRtpsAppAck *appAck, const char *method)
{
    appAck->iterationFailed = 1;
    MIGLog_msg(ORX_LOG_BIT_WARNING, MIG_SUBMODULE_MASK_RTPS, method, MIG_LOG_INVALID_APP_ACK_FAILURE);
}

// Returns the octets left for entries, or -1 for a body too short to hold the count, with the
// record and cursor untouched. Zero is therefore a success: length 48 gives 44, length 4 gives 0.
int32_t setFromBody(MIGRtpsAppAck *appAck, char **cursor, uint32_t length, uint8_t flags, int32_t isAppAck)
{
    if (length < 4) return -1;
    memset(appAck, 0, sizeof(*appAck));
    initReadStream(&appAck->stream, *cursor, length, (flags & MIG_RTPS_FLAG_E) != 0);
    // The count is taken as sent. readEntry checks the octets left before each entry, so a count
    // larger than the body ends in an invalid entry.
    appAck->virtualWriterCount = get32(&appAck->stream);
    /* The entries start after the count; alignment counts from there. */
    appAck->stream.bufferStart = appAck->stream.cursor;
    appAck->stream.alignmentOrigin = appAck->stream.cursor;
    // The length is measured from bufferStart, which has just moved past the count; without the
    // subtraction the stream would reach 4 octets beyond the body.
    appAck->stream.length = length - 4;
    appAck->isAppAck = isAppAck;
    *cursor += length;
    return (int32_t)(length - 4);
}

/* Reads the next received entry into appAck->current; null at the end or
 * on an invalid entry. */
MIGRtpsAppAckPerVirtualWriter *readEntry(MIGRtpsAppAck *appAck, const char *method)
{
    if (appAck->iterationFailed || appAck->iterationIndex >= appAck->virtualWriterCount) return nullptr;
    ORXCdrStream *s = &appAck->stream;
    MIGRtpsAppAckPerVirtualWriter *r = &appAck->current;
    // Measured before the cursor moves, because the later bound on toNext is relative to the start
    // of the entry.
    const uint32_t left = remaining(s);
    const uint32_t fixed = appAck->isAppAck ? MIG_RTPS_APP_ACK_ENTRY_HEADER_SIZE : MIG_RTPS_APP_ACK_CONF_ENTRY_SIZE;
    if (left < fixed) {
        invalidEntry(appAck, method);
        return nullptr;
    }
    // The same storage serves every received entry, so the record returned by the previous call,
    // its interval position included, is overwritten here.
    memset(r, 0, sizeof(*r));
    r->parent = appAck;
    loadGuidBE(&r->virtualGuid, s->cursor);
    s->cursor += 16;
    if (!appAck->isAppAck) {
        r->virtualWriterValue = get32(s);
        ++appAck->iterationIndex;
        return r;
    }
    r->intervalCount = get16(s);
    const uint32_t toNext = get16(s);
    // The 20 octets are the GUID and the two 16-bit fields already read. With 44 octets left
    // toNext may be at most 24: 20 for one interval without response data and 4 for the value.
    if (toNext < MIG_RTPS_APP_ACK_OCTETS_TO_NEXT_MIN || toNext > left - 20u) {
        invalidEntry(appAck, method);
        return nullptr;
    }
    /* The intervals: toNext - 4 octets; the value: the last 4 of the entry. */
    initReadStream(&r->stream, s->cursor, toNext - 4u, s->endianness == ORX_CDR_LITTLE_ENDIAN);
    // Skips the intervals whether or not the caller reads them, since they have a stream of their
    // own. Entries can thus be walked without touching any interval.
    s->cursor += toNext - 4u;
    r->virtualWriterValue = get32(s);
    ++appAck->iterationIndex;
    return r;
}

/* Reads the next received interval; null at the end or when invalid. */
MIGRtpsAppAckInterval *readInterval(MIGRtpsAppAckPerVirtualWriter *r, const char *method)
{
    if (r->iterationIndex >= r->intervalCount) return nullptr;
    ORXCdrStream *s = &r->stream;
    const uint32_t left = remaining(s);
    if (left < MIG_RTPS_APP_ACK_INTERVAL_HEADER_SIZE) {
        // A bad interval also fails the parent, so the walk over its virtual writers ends as well.
        if (r->parent != nullptr) invalidEntry(r->parent, method);
        // Moving the index to the count makes further calls return null instead of reading and
        // logging the same bad octets again.
        r->iterationIndex = r->intervalCount;
        return nullptr;
    }
    MIGRtpsAppAckInterval *out = &r->currentInterval;
    memset(out, 0, sizeof(*out));
    getSn(s, &out->interval.firstSn);
    getSn(s, &out->interval.lastSn);
    const uint8_t intervalFlags = (uint8_t)s->cursor[1]; /* the low octet of a big-endian 16-bit field */
    s->cursor += 2;
    const uint32_t responseLength = get16(s);
    out->interval.valid = 1;
    // With this flag set the length field is ignored and no octets are skipped; the next interval
    // follows at once.
    if (intervalFlags & MIG_RTPS_APP_ACK_INTERVAL_FLAG_NO_RESPONSE) {
        out->hasResponseData = 0;
    } else {
        out->hasResponseData = 1;
        // Response data is padded to a multiple of 4: 5 octets take 8, and 0 take none. The 16-bit
        // length cannot overflow here.
        const uint32_t padded = (responseLength + 3u) & ~3u;
        if (padded > left - MIG_RTPS_APP_ACK_INTERVAL_HEADER_SIZE) {
            if (r->parent != nullptr) invalidEntry(r->parent, method);
            r->iterationIndex = r->intervalCount;
            return nullptr;
        }
        out->interval.userData.length = (int32_t)responseLength;
        // The data stays in the message buffer and its length excludes the padding. An empty
        // response keeps hasResponseData at 1 with a null pointer.
        out->interval.userData.pointer = responseLength != 0 ? s->cursor : nullptr;
        s->cursor += padded;
    }
    ++r->iterationIndex;
    return out;
}

} // namespace

int32_t MIGRtpsAppAck_setFromBuffer(struct MIGRtpsAppAck *appAck, char **cursor, uint32_t length,
                                    uint8_t flags) ORX_NOEXCEPT
{
    return setFromBody(appAck, cursor, length, flags, 1);
}

int32_t MIGRtpsAppAck_setConfFromBuffer(struct MIGRtpsAppAck *appAck, char **cursor, uint32_t length,
                                        uint8_t flags) ORX_NOEXCEPT
{
    return setFromBody(appAck, cursor, length, flags, 0);
}

// A null list is accepted: iteration then yields nothing, the count is 0 and
// MIGRtpsAppAck_assertVirtualWriter returns 0.
void MIGRtpsAppAck_setFromList(struct MIGRtpsAppAck *appAck, struct VRAKInlineList *list) ORX_NOEXCEPT
{
    memset(appAck, 0, sizeof(*appAck));
    appAck->isAppAck = 1;
    appAck->virtualWriters = list;
}

struct MIGRtpsAppAckPerVirtualWriter *MIGRtpsAppAck_getFirstVirtualWriter(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT
{
    appAck->iterationIndex = 0;
    appAck->iterationFailed = 0;
    if (isReceived(appAck)) {
        appAck->stream.cursor = appAck->stream.bufferStart;
        return readEntry(appAck, __func__);
    }
    if (appAck->virtualWriters == nullptr) return nullptr;
    VRAKInlineListNode *first = VRAKInlineList_getFirst(appAck->virtualWriters);
    // The successor is saved before the record is handed out, so the walk does not need the
    // returned record again and the caller may unlink it.
    appAck->iterationNode = first != nullptr ? first->next : nullptr;
    if (first != nullptr) appAck->iterationIndex = 1;
    // The cast relies on the node being the first member of the record; a null first node stays
    // null.
    return (MIGRtpsAppAckPerVirtualWriter *)first;
}

struct MIGRtpsAppAckPerVirtualWriter *MIGRtpsAppAck_getNextVirtualWriter(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT
{
    if (isReceived(appAck)) return readEntry(appAck, __func__);
    VRAKInlineListNode *node = appAck->iterationNode;
    if (node == nullptr) return nullptr;
    appAck->iterationNode = node->next;
    ++appAck->iterationIndex;
    return (MIGRtpsAppAckPerVirtualWriter *)node;
}

int32_t MIGRtpsAppAck_assertVirtualWriter(struct MIGRtpsAppAck *appAck,
                                          struct MIGRtpsAppAckPerVirtualWriter *perVirtualWriter) ORX_NOEXCEPT
{
    if (appAck->virtualWriters == nullptr) return 0;
    perVirtualWriter->parent = appAck;
    // A node that already names a list is not linked a second time, yet the call still returns 1.
    if (perVirtualWriter->node.inlineList == nullptr) {
        VRAKInlineList_addNodeToBackEA(appAck->virtualWriters, &perVirtualWriter->node);
    }
    return 1;
}

// For a received AppAck this is the count the peer sent, which can exceed the entries that
// iteration yields.
uint32_t MIGRtpsAppAck_getVirtualWriterCount(const struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT
{
    if (appAck->virtualWriters != nullptr) return (uint32_t)VRAKInlineList_getSize(appAck->virtualWriters);
    return appAck->virtualWriterCount;
}

// The GUID is copied, but the list and the single interval are only pointed to and must outlive
// the record. When both are given, the list wins.
void MIGRtpsAppAckPerVirtualWriter_initialize(struct MIGRtpsAppAckPerVirtualWriter *record,
                                              const struct MIGRtpsGuid *virtualGuid, struct VRAKInlineList *intervals,
                                              struct MIGRtpsAppAckInterval *singleInterval, uint32_t value) ORX_NOEXCEPT
{
    memset(record, 0, sizeof(*record));
    record->virtualGuid = *virtualGuid;
    record->intervals = intervals;
    record->singleInterval = singleInterval;
    record->virtualWriterValue = value;
}

// Does nothing until MIGRtpsAppAck_assertVirtualWriter has once set the parent. Removal leaves the
// parent set, so this call can find it afterwards.
void MIGRtpsAppAckPerVirtualWriter_assertToParent(struct MIGRtpsAppAckPerVirtualWriter *record) ORX_NOEXCEPT
{
    if (record->parent != nullptr) MIGRtpsAppAck_assertVirtualWriter(record->parent, record);
}

void MIGRtpsAppAckPerVirtualWriter_removeFromParent(struct MIGRtpsAppAckPerVirtualWriter *record) ORX_NOEXCEPT
{
    VRAKInlineList *list = record->node.inlineList;
    if (list != nullptr) VRAKInlineList_removeNodeEA(list, &record->node);
}

struct MIGRtpsAppAckInterval *
MIGRtpsAppAckPerVirtualWriter_getFirstInterval(struct MIGRtpsAppAckPerVirtualWriter *record,
                                               struct VRAKWorker *) ORX_NOEXCEPT
{
    record->iterationIndex = 0;
    if (isReceived(record)) {
        record->stream.cursor = record->stream.bufferStart;
        return readInterval(record, __func__);
    }
    if (record->intervals != nullptr) {
        VRAKInlineListNode *first = VRAKInlineList_getFirst(record->intervals);
        record->iterationNode = first != nullptr ? first->next : nullptr;
        if (first != nullptr) record->iterationIndex = 1;
        return (MIGRtpsAppAckInterval *)first;
    }
    // The index is only bookkeeping here; the next call returns null because there is no list.
    if (record->singleInterval != nullptr) record->iterationIndex = 1;
    return record->singleInterval;
}

struct MIGRtpsAppAckInterval *
MIGRtpsAppAckPerVirtualWriter_getNextInterval(struct MIGRtpsAppAckPerVirtualWriter *record,
                                              struct VRAKWorker *) ORX_NOEXCEPT
{
    if (isReceived(record)) return readInterval(record, __func__);
    if (record->intervals == nullptr) return nullptr; /* a single interval is yielded once */
    VRAKInlineListNode *node = record->iterationNode;
    if (node == nullptr) return nullptr;
    record->iterationNode = node->next;
    ++record->iterationIndex;
    return (MIGRtpsAppAckInterval *)node;
}

// Uses the record's own iteration state, so calling it in the middle of a walk over the same
// AppAck loses the caller's place.
uint32_t MIGRtpsAppAck_getSerializedSize(struct MIGRtpsAppAck *appAck) ORX_NOEXCEPT
{
    uint64_t size = 16;
    for (MIGRtpsAppAckPerVirtualWriter *r = MIGRtpsAppAck_getFirstVirtualWriter(appAck); r != nullptr;
         r = MIGRtpsAppAck_getNextVirtualWriter(appAck)) {
        // The fixed part of an entry: 16 for the GUID, 2 and 2 for the interval count and toNext,
        // 4 for the value.
        size += 24;
        for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(r, nullptr); i != nullptr;
             i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(r, nullptr)) {
            const uint32_t length =
                i->hasResponseData && i->interval.userData.length > 0 ? (uint32_t)i->interval.userData.length : 0u;
            // One writer with one interval and 5 octets of response data gives 16 + 24 + 20 + 8 =
            // 68.
            size += 20u + ((length + 3u) & ~3u);
        }
    }
    // The sum is kept in 64 bits so that a huge total is capped rather than wrapped to a small
    // size.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
}
