/* The serialized TypeObject v2 container. See SerializedTypeContainer.h. */
#include "pres/topicType/SerializedTypeContainer.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/topicType/TopicType_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

/* A container record is its pair sequence and nothing else. */
static_assert(sizeof(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer) ==
                  sizeof(DDS_XTypes_TypeIdentifierTypeObjectPairSeq),
              "the container holds only its pair sequence");

const char *const kContainerName = "TypeIdentifier TypeObjectV2 Pair Sequence Container";
/* The 4-byte header the interpreter reads and writes in front of the
 * bytes of a container (XCDR2 little endian, final type). */
const uint16_t kContainerEncapsulation = ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
// Serializing cuts these bytes off the front of the result, and deserializing puts them back
// before the interpreter reads.
const uint32_t kHeaderLength = 4;

// For the functions that have no worker parameter: the worker passed on to the log is null.
#define PRESContainerLog(LEVEL, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESTopicTypeLog_paramMsg((LEVEL), nullptr, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

// Only these two kinds carry an equivalence hash in the identifier's union, so this must hold
// before equivalence_hash is read.
bool isHashed(const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    return identifier->_d == DDS_XTypes_EK_MINIMAL || identifier->_d == DDS_XTypes_EK_COMPLETE;
}

/* Appends a copy of (identifier, typeObject) at index (the list grows by one
 * at the back first, then the new pair moves down to index). */
int32_t insertPairAt(DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs, int32_t index,
                     const DDS_XTypes_TypeIdentifier *identifier, const DDS_XTypes_TypeObject *typeObject) noexcept
{
    const int32_t length = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(pairs);
    // At INT32_MAX the sum length + 1 would overflow, so the list is refused before it is
    // computed.
    if (length == INT32_MAX ||
        !DDS_XTypes_TypeIdentifierTypeObjectPairSeq_ensure_length(pairs, length + 1, length + 1)) {
        return 0;
    }
    // The element at the old length exists only after the growth, so its reference is taken here
    // and not earlier.
    DDS_XTypes_TypeIdentifierTypeObjectPair *added =
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, length);
    // If either copy fails, the length goes back to its old value, so that a half-filled pair is
    // never counted as part of the list.
    if (!DDS_XTypes_TypeIdentifier_copy(&added->type_identifier, identifier) ||
        !DDS_XTypes_TypeObject_copy(&added->type_object, typeObject)) {
        (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(pairs, length);
        return 0;
    }
    // Swapping neighbours from the back keeps the order of the pairs that are passed. With length
    // 4 and index 2 the swaps are 3 with 4, then 2 with 3; the new pair ends at 2 and the former
    // pairs 2 and 3 are now 3 and 4. With index equal to length nothing is swapped.
    for (int32_t i = length; i > index; --i) {
        swapRecords(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, i - 1),
                    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, i));
    }
    return 1;
}

/* The visitor's context: the lookup and the list of dependencies, which
 * starts after the top-level pair at index 0. */
struct PairListContext {
    // Handed to the table's lookup callback during the visit. Its worker is also the one used for
    // logging in the list callback.
    PRESTypeObjectV2LookupContext lookup;
    // The caller's container. Pair 0 must already be there when the visit starts, because the list
    // callback counts dependencies as length minus 1.
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs;
    int32_t failed;
};

// Adds one visited type to the sorted dependency list. It returns 1 both when the pair is added
// and when it is skipped, and 0 only when the insertion fails, so a skipped type does not count as
// an error.
uint8_t listPairCallback(const DDS_XTypes_TypeIdentifier *identifier, const DDS_XTypes_TypeObject *typeObject,
                         void *context) noexcept
{
    auto *c = static_cast<PairListContext *>(context);
    if (typeObject == nullptr || !isHashed(identifier)) {
        return 1; /* only dependencies whose TypeObject the table knows */
    }
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs = c->pairs;
    // Dependency i is pair i + 1, since the top-level pair is left out of the sorted range. With 4
    // pairs there are 3 dependencies; a slot of 2 among them means pair index 3, hence the slot +
    // 1 at the insertion.
    const int32_t dependencies = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(pairs) - 1;
    bool found = false;
    const int32_t slot = sortedSlot(
        dependencies, identifier,
        [pairs](int32_t i) {
            return &DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, i + 1)->type_identifier;
        },
        &found);
    // A type that is reached along several paths is listed once. The slot search only works if
    // each insertion goes to the slot it returned, as the list has to stay sorted between
    // callbacks.
    if (found) {
        return 1;
    }
    if (!insertPairAt(pairs, slot + 1, identifier, typeObject)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->lookup.worker,
                                  "PRESTypeObjectV2_assertPairToListVisitorCallback", ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "%s", "node in monitoring dependencies list");
        c->failed = 1;
        return 0;
    }
    return 1;
}

/* Reads the record's TypeObject and top-level identifier. */
int32_t readTopLevel(VRAKCursor *cursor, const VRAKWeakReference *typeObjectWR, DDS_XTypes_TypeIdentifier *identifier,
                     DDS_XTypes_TypeObject **typeObject, const char *method, VRAKWorker *worker) noexcept
{
    // A weak reference can outlive its record; this is where a record that is gone is noticed. The
    // key and the read-write area below belong to the record the cursor now stands on.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                  "TypeObject V2");
        return 0;
    }
    const auto *key = static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                  "TypeObjectV2 key");
        return 0;
    }
    // The identifier is rebuilt from the key, not taken from the TypeObject, and is written to the
    // caller's own variable so that it can be used after the cursor is finished.
    PRESTypeObjectV2Table_keyToTypeIdentifier(identifier, key);
    int32_t reason = 0;
    // The area is opened only to read the TypeObject pointer; nothing in the record is changed.
    // Once this succeeds, the area must be finished on every path.
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                  "TypeObject V2");
        return 0;
    }
    *typeObject = rw->typeObject; /* a record keeps its TypeObject until the table goes */
    VRAKCursor_finishReadWriteArea(cursor);
    // The test comes after the area is finished, so a record without a TypeObject does not leave
    // the area open.
    if (*typeObject == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                  "TypeObject from TypeIdentifier");
        return 0;
    }
    return 1;
}

/* The bytes of container behind a 4-byte header, in a buffer of
 * *length bytes (header included). */
char *serializeWithHeader(const DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer *container,
                          uint32_t *length) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_serializeContainer";
    ORXXCdrInterpreterPrograms *programs = ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms();
    if (programs == nullptr) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                         "interpreter programs (size/ser)");
        return nullptr;
    }
    uint32_t size = 0;
    // The size is computed with the same programs and encapsulation as the serialization below, so
    // the two agree. It includes the header; refusing less than 4 bytes keeps the caller's
    // subtraction of the header length from wrapping around.
    if (!ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(&size, container, programs, kContainerEncapsulation) ||
        size < kHeaderLength) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                         "serialized sample size (no encapsulation)");
        return nullptr;
    }
    char *buffer = nullptr;
    if (!ORXOsapiHeap_allocateBufferNotAligned(&buffer, size)) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "serialization buffer");
        return nullptr;
    }
    // Bytes that the serializer may leave unwritten, such as alignment gaps, are then zero and not
    // old heap content.
    memset(buffer, 0, size);
    // The serializer takes the room by address, so size itself stays unchanged for *length.
    uint32_t room = size;
    if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(buffer, &room, programs, container, kContainerEncapsulation)) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", kContainerName);
        ORXOsapiHeap_freeBufferNotAligned(buffer);
        return nullptr;
    }
    *length = size;
    return buffer;
}

/* A refused read leaves pairs read before the fault in the container's
 * elements: an owned buffer is finalized whole, so that what those pairs
 * hold goes back to the heap now (a later read or finalize of the caller's
 * would not know of them once the length is 0). A loaned buffer is not
 * ours to free: it only becomes empty. */
void emptyRefusedContainer(DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container) noexcept
{
    // Setting the maximum to 0 releases an owned buffer. When the buffer is loaned, or the maximum
    // cannot be set, the length alone is set to 0.
    if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_has_ownership(container) ||
        !DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_maximum(container, 0)) {
        (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(container, 0);
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Works in two passes: the first reads the record and stores it as pair 0, the second visits its
// dependent types and lets the list callback insert them behind it. Each pass uses its own cursor
// of the table, and a failure in either one empties the container.
extern "C" int32_t PRESParticipant_getTypeObjectV2Container(struct PRESTypeObjectV2Table *table,
                                                            const struct VRAKWeakReference *typeObjectWR,
                                                            DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV2Container";
    // The old content is dropped before anything can fail, so an early return does not leave the
    // pairs of a previous type behind.
    if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(container, 0)) {
        return 0;
    }
    VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    DDS_XTypes_TypeIdentifier top;
    memset(&top, 0, sizeof(top));
    DDS_XTypes_TypeObject *typeObject = nullptr;
    int32_t ok = readTopLevel(cursor, typeObjectWR, &top, &typeObject, METHOD, worker);
    // The cursor is finished before the result is looked at, which covers success and failure
    // alike. The TypeObject pointer is still used afterwards, which relies on the record keeping
    // it until the table goes.
    VRAKCursor_finish(cursor);
    // The container is empty here, so this becomes pair 0. It must be inserted before the visit,
    // because the list callback searches from pair 1 on.
    if (ok && !insertPairAt(container, 0, &top, typeObject)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                  "TypeObject (top-level)");
        ok = 0;
    }
    if (ok) {
        VRAKCursor *depCursor =
            startTableCursor(table->dependenciesCursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
        PairListContext context = {{table, depCursor, worker, 0}, container, 0};
        // Without a cursor the visit is skipped by the short circuit, and the null cursor in the
        // context is never used. The visitor finds TypeObjects through the table lookup and
        // reports them to listPairCallback.
        ok = depCursor != nullptr &&
             ORXXCdrTypeObjectV2_dependentTypeVisitor(&top, typeObject, PRESTypeObjectV2Table_lookupTypeObjectCallback,
                                                      &context.lookup, listPairCallback, &context) != 0;
        if (depCursor != nullptr) {
            VRAKCursor_finish(depCursor);
        }
        if (!ok) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                      "visiting dependent types (single top-level)");
        }
    }
    if (!ok) {
        (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(container, 0);
    }
    return ok;
}

// Serializes with the header first, then copies what follows the header into a second buffer. The
// copy puts the DHEADER at byte 0 of an aligned buffer, which a pointer 4 bytes into the first
// buffer could not be freed as.
extern "C" int32_t PRESTypeObjectV2_serializeContainer(const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                       uint8_t **buffer, uint32_t *length) noexcept
{
    *buffer = nullptr;
    *length = 0;
    uint32_t withHeader = 0;
    // The cast is valid because the container record holds its pair sequence and nothing else,
    // which the static_assert at the top checks by size.
    char *bytes = serializeWithHeader(
        reinterpret_cast<const DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer *>(container), &withHeader);
    if (bytes == nullptr) {
        return 0;
    }
    // An empty sequence takes 12 bytes with the header, which leaves 8 here: the DHEADER and the
    // number of pairs.
    const uint32_t size = withHeader - kHeaderLength;
    uint8_t *out = nullptr;
    // At least one byte is requested, so that a success gives the caller a real buffer to free
    // even when size is 0.
    if (!ORXOsapiHeap_allocateBufferAligned(&out, size > 0 ? size : 1, 8)) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, "PRESTypeObjectV2_serializeContainer", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                         "%s", "serialization buffer");
        ORXOsapiHeap_freeBufferNotAligned(bytes);
        return 0;
    }
    if (size > 0) {
        memcpy(out, bytes + kHeaderLength, size);
    }
    // The temporary buffer goes on success as well. The outputs are set only after this, so until
    // then they keep the null and 0 given at the start.
    ORXOsapiHeap_freeBufferNotAligned(bytes);
    *buffer = out;
    *length = size;
    return 1;
}

// Joins the two steps above through a local container: the pairs are copied out of the table,
// serialized, and released again. Only the byte buffer goes to the caller.
extern "C" int32_t PRESTypeObjectV2_serializeFromWeakReference(struct PRESTypeObjectV2Table *table,
                                                               const struct VRAKWeakReference *typeObjectWR,
                                                               uint8_t **buffer, uint32_t *length,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_serializeFromWeakReference";
    *buffer = nullptr;
    *length = 0;
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq container;
    if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&container)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                  kContainerName);
        return 0;
    }
    // From here on the container is initialized, so both outcomes run down to the finalize instead
    // of returning early.
    int32_t ok = PRESParticipant_getTypeObjectV2Container(table, typeObjectWR, &container, worker);
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                  "TypeObjectV2 container");
    } else if (!(ok = PRESTypeObjectV2_serializeContainer(&container, buffer, length))) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                                  "TypeObjectV2 container");
    }
    (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&container);
    return ok;
}

// Builds the container from a holder in memory, with no table and no cursor. The top-level element
// becomes pair 0 and the library elements follow.
extern "C" int32_t PRESTypeObjectV2_serializeFromTypeObjectV2(const struct ORXXCdrTypeObjectV2 *holder,
                                                              uint8_t **buffer, uint32_t *length) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_serializeFromTypeObjectV2";
    *buffer = nullptr;
    *length = 0;
    // The choice is made once and used for both the top level and the library, so complete and
    // minimal pairs do not get mixed.
    const bool complete = holder->complete.typeObject != nullptr;
    const ORXXCdrLibraryElement *top = complete ? &holder->complete : &holder->minimal;
    ORXXCdrTypeObjectV2TypeLibrary *library = complete ? holder->completeLibrary : holder->minimalLibrary;
    // Reached with a null TypeObject only when the holder has neither a COMPLETE nor a MINIMAL
    // one, since minimal is the fallback.
    if (top->typeObject == nullptr) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "TypeObject of the holder");
        return 0;
    }
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq container;
    if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&container)) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", kContainerName);
        return 0;
    }
    int32_t ok = insertPairAt(&container, 0, &top->typeIdentifier, top->typeObject);
    // A holder without a library is valid: the container then has just the top-level pair.
    const int32_t n = library != nullptr ? ORXXCdrLibraryElementSeq_get_length(library) : 0;
    for (int32_t i = 0; ok && i < n; ++i) {
        const ORXXCdrLibraryElement *e = ORXXCdrLibraryElementSeq_get_reference(library, i);
        // An element with only an identifier is left out. For a library of 3 elements of which one
        // has no TypeObject, the container ends with 3 pairs: the top level and two dependencies.
        if (e->typeObject != nullptr) {
            // Inserting at the current length appends without any swap and so keeps the library's
            // order. Unlike the table path, nothing is sorted or searched for duplicates here.
            ok = insertPairAt(&container, DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&container),
                              &e->typeIdentifier, e->typeObject);
        }
    }
    if (!ok) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "TypeObjectV2");
    } else if (!(ok = PRESTypeObjectV2_serializeContainer(&container, buffer, length))) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", kContainerName);
    }
    (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&container);
    return ok;
}

// The interpreter expects an encapsulation header that the stored bytes do not have, so the input
// is copied behind a rebuilt one. The caller's buffer is only read. Matching hashes are not
// checked here; that is the job of PRESTypeObjectV2_verifyContainer.
extern "C" int32_t PRESTypeObjectV2_deserializeContainer(DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                         uint32_t length, const uint8_t *buffer) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_deserializeContainer";
    ORXXCdrInterpreterPrograms *programs = ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms();
    char *bytes = nullptr;
    // The limit on length keeps length + 4 within 32 bits: 4294967292 + 4 would wrap to 0 and give
    // a buffer far too small for the copy. It is tested before the allocation, which uses that
    // sum. A null buffer is accepted only with length 0.
    if (programs == nullptr || (length > 0 && buffer == nullptr) || length > UINT32_MAX - kHeaderLength ||
        !ORXOsapiHeap_allocateBufferNotAligned(&bytes, length + kHeaderLength)) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", kContainerName);
        return 0;
    }
    // The encapsulation identifier is written high byte first, whatever the byte order of the data
    // behind it. The last two header bytes, the options, are 0.
    bytes[0] = (char)(kContainerEncapsulation >> 8);
    bytes[1] = (char)(kContainerEncapsulation & 0xFF);
    bytes[2] = 0;
    bytes[3] = 0;
    // With length 0 the buffer may be null, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (length > 0) {
        memcpy(bytes + kHeaderLength, buffer, length);
    }
    const int32_t ok = ORXXCdrInterpreter_deserializeFromCdrBuffer(
                           programs, reinterpret_cast<DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer *>(container),
                           bytes, length + kHeaderLength) != 0;
    // Released before the result is tested, so that a refused read does not leak the copy.
    ORXOsapiHeap_freeBufferNotAligned(bytes);
    if (!ok) {
        PRESContainerLog(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", kContainerName);
        emptyRefusedContainer(container);
    }
    return ok;
}

// Checks the pairs in order and stops at the first bad one. An empty container passes, and
// *badIndex is written only on failure.
extern "C" int32_t PRESTypeObjectV2_verifyContainer(const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *container,
                                                    int32_t *badIndex) noexcept
{
    // The sequence access needs a pointer that is not const; the pairs are only read.
    auto *pairs = const_cast<DDS_XTypes_TypeIdentifierTypeObjectPairSeq *>(container);
    const int32_t n = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(pairs);
    for (int32_t i = 0; i < n; ++i) {
        const DDS_XTypes_TypeIdentifierTypeObjectPair *p =
            DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, i);
        uint8_t hash[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
        // The order of the tests matters. The kind is checked first, because the identifier's hash
        // may be read only for a hashed kind; then the TypeObject must be of that same kind; and
        // the hash is computed before memcmp reads it. A hash that cannot be computed counts as a
        // bad pair.
        if (!isHashed(&p->type_identifier) || p->type_object._d != p->type_identifier._d ||
            !ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, nullptr, &p->type_object, nullptr) ||
            memcmp(hash, p->type_identifier._u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH) != 0) {
            if (badIndex != nullptr) {
                *badIndex = i;
            }
            return 0;
        }
    }
    return 1;
}

// Takes the hash from the record's key alone, so it also works for a record whose TypeObject is
// not set. equivalenceHash must have room for PRES_TYPE_OBJECT_V2_HASH_LENGTH bytes and is not
// written on failure.
extern "C" int32_t PRESParticipant_getTypeObjectV2EquivalenceHashFromWR(struct PRESTypeObjectV2Table *table,
                                                                        uint8_t *equivalenceHash,
                                                                        const struct VRAKWeakReference *typeObjectWR,
                                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV2EquivalenceHashFromWR";
    // This is the cursor that the dependency visit uses too, not table->cursor.
    VRAKCursor *cursor = startTableCursor(table->dependenciesCursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                  "TypeObjectV2 WR");
    } else {
        const auto *key = static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "TypeObjectV2 key");
        } else {
            // The bytes are copied while the cursor still stands on the record, because the key
            // pointer came from the cursor and should not be used once it is finished.
            memcpy(equivalenceHash, key->equivalenceHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH);
            ok = 1;
        }
    }
    // Both failures above and the success come through here, so a cursor that was started is
    // finished in each case.
    VRAKCursor_finish(cursor);
    return ok;
}
