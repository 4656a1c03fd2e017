/* The instance-state response's CDR form and samples; see
 * InstanceStateResponse.h. */
#include "zephc/InstanceStateResponse.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/InterParticipantData.h"
#include "xcdr/stream/Stream.h"
#include "zephc/CdrBody.h"

namespace zephc {
namespace {

using Response = ZEPH_WriterHistory_InstanceStateDataResponse;
using Seq = ZEPH_WriterHistory_InstanceUpdateDataSeq;
using Update = ZEPH_WriterHistory_InstanceUpdateData;

constexpr uint32_t GUID_SIZE = 16;
// Both writing and reading copy this many octets of the key hash value, so a change to that struct
// changes the wire form too.
constexpr uint32_t KEY_HASH_SIZE = sizeof(ZEPH_WriterHistory_KeyHashValue);
/* The least bytes of a listed instance: its presence octet, padding and
 * its four words. */
constexpr uint32_t MIN_UPDATE_SIZE = 20;
constexpr int LIST_COUNT = 3;

// The order here is the wire order, and writing, reading, sizing and emptying all take it from
// this one place. An entry may be null. The lists are reached through pointers, so readBody fills
// them through this const reference.
void listsOf(const Response &r, Seq *out[LIST_COUNT]) noexcept
{
    out[0] = r.aliveInstances;
    out[1] = r.disposedInstances;
    out[2] = r.unregisteredInstances;
}

// A null list counts as an empty one, so writing and sizing need no null test of their own.
int32_t lengthOf(Seq *list) noexcept
{
    return list == nullptr ? 0 : ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(list);
}

/* ---- writing ---- */

bool writeOctets(ORXCdrStream *stream, const void *bytes, uint32_t n) noexcept
{
    return ORXCdrStream_serializePrimitiveArray(stream, bytes, n, ORX_CDR_PRIMITIVE_TYPE_OCTET) != 0;
}

bool writeFlag(ORXCdrStream *stream, bool flag) noexcept
{
    const uint8_t octet = flag ? 1 : 0;
    return writeOctets(stream, &octet, 1);
}

bool writeU32(ORXCdrStream *stream, uint32_t value) noexcept
{
    return ORXCdrStream_serializePrimitiveArray(stream, &value, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG) != 0;
}

// The key hash goes out only when its presence octet is 1. The signed halves travel as their
// unsigned bit patterns, so -1 is sent as 0xFFFFFFFF and readUpdate casts it back.
bool writeUpdate(ORXCdrStream *stream, const Update &u) noexcept
{
    if (!writeFlag(stream, u.keyHash != nullptr)) return false;
    if (u.keyHash != nullptr && !writeOctets(stream, u.keyHash->value, KEY_HASH_SIZE)) return false;
    return writeU32(stream, (uint32_t)u.snHigh) && writeU32(stream, u.snLow) &&
           writeU32(stream, (uint32_t)u.timeSeconds) && writeU32(stream, u.timeFraction);
}

// An empty or null list is a single 0 octet with no count. One keyless instance at offset 0 takes
// the flag at 0, the count at 4 to 7, its presence octet at 8 and its words at 12 to 27, 28 bytes
// in all.
bool writeList(ORXCdrStream *stream, Seq *list) noexcept
{
    const int32_t n = lengthOf(list);
    if (!writeFlag(stream, n > 0)) return false;
    if (n == 0) return true;
    if (!writeU32(stream, (uint32_t)n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const Update *u = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(list, i);
        // A missing element fails the whole write, because the count already sent promises it.
        if (u == nullptr || !writeUpdate(stream, *u)) return false;
    }
    return true;
}

bool writeBody(ORXCdrStream *stream, const Response &r) noexcept
{
    Seq *lists[LIST_COUNT];
    listsOf(r, lists);
    for (Seq *list : lists) {
        if (!writeList(stream, list)) return false;
    }
    uint8_t writer[GUID_SIZE];
    // The two values are copied as raw memory, not as numbers, so the octets keep their order
    // whatever the stream's byte order. dispatchResponse joins them the same way and reads the
    // result as a GUID in network order.
    memcpy(writer, &r.driverValue1, 8);
    memcpy(writer + 8, &r.driverValue2, 8);
    return writeOctets(stream, writer, GUID_SIZE) && writeOctets(stream, r.driverValue128, GUID_SIZE) &&
           writeU32(stream, (uint32_t)r.driverValue32) && writeFlag(stream, r.fullResponse != 0);
}

/* ---- reading ---- */

bool readOctets(ORXCdrStream *stream, void *bytes, uint32_t n) noexcept
{
    return ORXCdrStream_xcdrFits(stream, n) &&
           ORXCdrStream_deserializePrimitiveArray(stream, bytes, n, ORX_CDR_PRIMITIVE_TYPE_OCTET) != 0;
}

/* A presence or boolean octet: 0 or 1, anything else is refused. */
bool readFlag(ORXCdrStream *stream, bool *flag) noexcept
{
    uint8_t octet = 0;
    if (!readOctets(stream, &octet, 1) || octet > 1) return false;
    *flag = octet == 1;
    return true;
}

// Padding is skipped before the room is checked, so the four bytes are counted from where the word
// really starts: after a flag at offset 0 the position is 1 and the word begins at 4.
bool readU32(ORXCdrStream *stream, uint32_t *value) noexcept
{
    return ORXCdrStream_align(stream, 4) && ORXCdrStream_xcdrFits(stream, 4) &&
           ORXCdrStream_deserializePrimitiveArray(stream, value, 1, ORX_CDR_PRIMITIVE_TYPE_ULONG) != 0;
}

/* A listed instance, read in full before the list's element takes it. */
bool readUpdate(ORXCdrStream *stream, Update *out) noexcept
{
    bool hasKey = false;
    ZEPH_WriterHistory_KeyHashValue key;
    uint32_t words[4] = {0, 0, 0, 0};
    if (!readFlag(stream, &hasKey) || (hasKey && !readOctets(stream, key.value, KEY_HASH_SIZE))) return false;
    for (uint32_t &w : words) {
        if (!readU32(stream, &w)) return false;
    }
    Update read;
    // The record only borrows key, a local of this call, so nothing here may finalize or free it.
    // Without a key hash, key stays unset and is never looked at.
    read.keyHash = hasKey ? &key : nullptr;
    read.snHigh = (int32_t)words[0];
    read.snLow = words[1];
    read.timeSeconds = (int32_t)words[2];
    read.timeFraction = words[3];
    return ZEPH_WriterHistory_InstanceUpdateData_copy(out, &read) != 0;
}

bool readList(ORXCdrStream *stream, Seq *list) noexcept
{
    bool present = false;
    if (!readFlag(stream, &present)) return false;
    if (!present) return true;
    uint32_t count = 0;
    if (!readU32(stream, &count)) return false;
    // The product needs 64 bits: a count of 214748365 times 20 is 4294967300, which would wrap to
    // 4 in 32 bits and pass as a tiny list.
    const uint64_t least = (uint64_t)count * MIN_UPDATE_SIZE;
    if (least > CDR_SIZE_CAP || !ORXCdrStream_xcdrFits(stream, (uint32_t)least)) return false;
    // A list marked present with a count of 0 is accepted, though writeList never sends one. It
    // needs no storage, so even a null list passes here.
    if (count == 0) return true;
    if (list == nullptr ||
        !ZEPH_WriterHistory_InstanceUpdateDataSeq_ensure_length(list, (int32_t)count, (int32_t)count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Update *u = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(list, (int32_t)i);
        // Failing midway leaves earlier elements filled; deserializeInstanceStateResponse empties
        // the lists again.
        if (u == nullptr || !readUpdate(stream, u)) return false;
    }
    return true;
}

bool readBody(ORXCdrStream *stream, Response *r) noexcept
{
    Seq *lists[LIST_COUNT];
    listsOf(*r, lists);
    for (Seq *list : lists) {
        if (!readList(stream, list)) return false;
    }
    uint8_t writer[GUID_SIZE];
    uint32_t groupId = 0;
    bool complete = false;
    if (!readOctets(stream, writer, GUID_SIZE) || !readOctets(stream, r->driverValue128, GUID_SIZE) ||
        !readU32(stream, &groupId) || !readFlag(stream, &complete)) {
        return false;
    }
    // These fields are stored only once every read has succeeded, while the lists and
    // driverValue128 are filled as they are read.
    memcpy(&r->driverValue1, writer, 8);
    memcpy(&r->driverValue2, writer + 8, 8);
    r->driverValue32 = (int32_t)groupId;
    r->fullResponse = complete ? 1 : 0;
    return true;
}

/* Lists of no element and zero ids; the lists keep their storage. */
void empty(Response *r) noexcept
{
    Seq *lists[LIST_COUNT];
    listsOf(*r, lists);
    for (Seq *list : lists) {
        if (list != nullptr) (void)ZEPH_WriterHistory_InstanceUpdateDataSeq_set_length(list, 0);
    }
    r->driverValue1 = 0;
    r->driverValue2 = 0;
    memset(r->driverValue128, 0, sizeof(r->driverValue128));
    r->driverValue32 = 0;
    r->fullResponse = 0;
}

} // namespace

ZEPH_WriterHistory_InstanceStateDataResponse *newInstanceStateResponse() noexcept
{
    Response *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, ZEPH_WriterHistory_InstanceStateDataResponse)) return nullptr;
    // Zeroed before initialization, since a failed one passes the record to
    // deleteInstanceStateResponse, whose finalizer must not meet leftover heap contents.
    memset(r, 0, sizeof(*r));
    /* Lists present; their elements carry a key hash each. */
    static const TypeAllocationParams ALLOCATE_ALL = {1, 1, 1};
    if (!ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(r, &ALLOCATE_ALL)) {
        deleteInstanceStateResponse(r);
        return nullptr;
    }
    return r;
}

void deleteInstanceStateResponse(ZEPH_WriterHistory_InstanceStateDataResponse *response) noexcept
{
    if (response == nullptr) return;
    static const TypeDeallocationParams DELETE_ALL = {1, 1};
    // The finalizer reaches the members through the record, so it has to run before the record is
    // freed.
    ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(response, &DELETE_ALL);
    ORXOsapiHeap_freeStructure(response);
}

int32_t serializeInstanceStateResponse(const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                                       ORXCdrStream *stream, int32_t serializeEncapsulation, uint16_t encapsulationId,
                                       int32_t serializeSample) noexcept
{
    if (!writeBodyEncapsulation(stream, serializeEncapsulation, encapsulationId)) return 0;
    // A call for the header alone ends here as a success.
    if (!serializeSample) return 1;
    // Placed after the header so that the body's padding counts from the body's own first byte, as
    // the size calculation assumes.
    BodyOrigin origin(stream);
    return writeBody(stream, response) ? 1 : 0;
}

int32_t deserializeInstanceStateResponse(ZEPH_WriterHistory_InstanceStateDataResponse *response, ORXCdrStream *stream,
                                         int32_t deserializeEncapsulation, int32_t deserializeSample) noexcept
{
    // Emptied before the header is read, so a refused header also leaves no data of an earlier
    // sample in a reused response. A header-only call leaves the response untouched.
    if (deserializeSample) empty(response);
    if (!readBodyEncapsulation(stream, deserializeEncapsulation)) return 0;
    if (!deserializeSample) return 1;
    BodyOrigin origin(stream);
    if (readBody(stream, response)) return 1;
    empty(response);
    return 0;
}

// Repeats the layout of writeBody step by step without a stream, so the two must change together.
// With three empty lists the flags end at 3, the two GUIDs at 35, padding leads to 36, and the
// last word and flag end at 41. currentAlignment affects only the header's size.
uint32_t instanceStateResponseSerializedSize(const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                                             int32_t includeEncapsulation, uint32_t currentAlignment) noexcept
{
    /* The body aligns from its own first byte (BodyOrigin). */
    uint64_t at = 0;
    Seq *lists[LIST_COUNT];
    listsOf(response, lists);
    for (Seq *list : lists) {
        const int32_t n = lengthOf(list);
        at += 1;
        if (n == 0) continue;
        at = ((at + 3) & ~3ull) + 4;
        for (int32_t i = 0; i < n; ++i) {
            const Update *u = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(list, i);
            // From 8, a keyless element's octet ends at 9, padding leads to 12 and its words end
            // at 28. Each element thus starts on a multiple of 4.
            at += 1 + (u != nullptr && u->keyHash != nullptr ? KEY_HASH_SIZE : 0);
            at = ((at + 3) & ~3ull) + 16;
        }
    }
    at += 2 * GUID_SIZE;
    at = ((at + 3) & ~3ull) + 4 + 1;
    const uint64_t total =
        (includeEncapsulation ? PRESBuiltinChannelEncapsulation_getHeaderSize(currentAlignment) : 0) + at;
    // The sum is kept in 64 bits so that an oversized response yields the cap instead of a small
    // wrapped number.
    return total > CDR_SIZE_CAP ? (uint32_t)CDR_SIZE_CAP : (uint32_t)total;
}

} // namespace zephc
