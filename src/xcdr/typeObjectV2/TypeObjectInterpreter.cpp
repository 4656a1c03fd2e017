/* The holder, the type library, the equivalence hash, the three
 * process-wide program sets, heap TypeObjects, equality and accessors.
 *
 * Records: a library is an owned ORXXCdrLibraryElementSeq whose elements
 * own their TypeObject and name; a holder owns two elements and two
 * libraries. The program-set pointers are written by create/delete only,
 * before and after every other use (no lock). */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <stdio.h>
#include <string.h>

#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/SequenceTemplate.h"
#include "xcdr/typeObjectV2/TypeObjectV2_impl.h"

using namespace zeph::xcdr::detail;

/* ---- Shared helpers ------------------------------------------------------------ */

namespace zeph::xcdr::detail {

// The two helpers below take file and line as arguments so that the log entry names the place that
// reported the failure and not this function. This one fits message ids that take two strings,
// such as those ending in _ss; the count of 2 passed on has to match the array.
void logSs(const char *file, int32_t line, const char *method, uint32_t messageId, const char *a,
           const char *b) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = a;
    p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[1].stringValue = b;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

// Counterpart of logSs for message ids that take two signed integers. Callers with an unsigned
// size cast it first, as the heap buffer failure in the hash code does.
void logDd(const char *file, int32_t line, const char *method, uint32_t messageId, int32_t a, int32_t b) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = ORX_XCDR_LOG_PARAM_INT32;
    p[0].int32Value = a;
    p[1].kind = ORX_XCDR_LOG_PARAM_INT32;
    p[1].int32Value = b;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

// Admits one more node into a walk over a type graph. Two limits apply: depth bounds recursion,
// and stepsLeft bounds the total work, since a shallow graph with many shared branches can still
// be visited a huge number of times. A true return has raised depth by one and spent one step; a
// false return has changed neither, so only an admitted node has a level to leave again.
bool enterLevel(WalkGuard &guard, const char *file, int32_t line, const char *method) noexcept
{
    // Once a limit has been hit, each later call fails here without logging, so a walk that
    // unwinds through many callers reports the limit a single time.
    if (guard.exhausted) {
        return false;
    }
    // The test runs before the increment, so depth can reach the maximum but not pass it: with
    // depth one below the limit the node is admitted, and the next nested one is refused.
    if (guard.depth >= ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH) {
        guard.exhausted = true;
        zeph::xcdr::detail::logErrorSu(file, line, method, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su,
                                       "type nesting deeper than", ORX_XCDR_TYPE_OBJECT_V2_MAX_DEPTH);
        return false;
    }
    if (guard.stepsLeft == 0u) {
        guard.exhausted = true;
        zeph::xcdr::detail::logErrorSu(file, line, method, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su,
                                       "type graph larger than", ORX_XCDR_TYPE_OBJECT_V2_NODE_BUDGET);
        return false;
    }
    // The step is spent for good: nothing here gives it back, while depth is a level that rises
    // and falls with the walk.
    --guard.stepsLeft;
    ++guard.depth;
    return true;
}

// Gate for a walk that is about to descend into a TypeObject. It returns the type code kind of the
// object, or 0 when the walk must not enter it, so 0 serves as the error value and needs no
// separate flag. The chain holds the objects currently being visited.
uint32_t enterTypeObject(WalkGuard &guard, const InProgress *chain, const DDS_XTypes_TypeObject *typeObject,
                         const char *method) noexcept
{
    const uint32_t kind = ORXXCdrTypeObjectV2_getTypeCodeKindFromTypeObject(typeObject);
    if (kind == 0) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "type object to type code conversion");
        return 0;
    }
    // A type that contains itself through its members would otherwise recurse until the depth
    // limit. Only objects still open on the chain count, so the same TypeObject may be visited
    // twice on separate branches.
    if (isInProgress(chain, typeObject)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "TypeObject that reaches itself");
        return 0;
    }
    // The budget is charged last, so an object turned down for its kind or for a cycle costs no
    // step and leaves guard untouched.
    return enterLevel(guard, __FILE__, __LINE__, method) ? kind : 0;
}

} // namespace zeph::xcdr::detail

/* ---- Library elements ------------------------------------------------------------- */

namespace {

const TypeDeallocationParams kDeepDeallocation = {1, 1};

} // namespace

extern "C" {

// Puts raw memory into the empty state: no TypeObject, no name, size 0 and an initialised
// identifier. The allocation parameters passed in are ignored and kPlainAllocation is used in
// their place.
int32_t ORXXCdrLibraryElement_initialize_w_params(ORXXCdrLibraryElement *element,
                                                  const struct TypeAllocationParams *) noexcept
{
    memset((void *)element, 0, sizeof(*element));
    return DDS_XTypes_TypeIdentifier_initialize_w_params(&element->typeIdentifier, &kPlainAllocation);
}

// Deep copy: the destination ends up with its own identifier, name and TypeObject, so either
// element can be finalized without touching the other. The destination must already be
// initialised, because its old contents are released or replaced on the way.
int32_t ORXXCdrLibraryElement_copy(ORXXCdrLibraryElement *destination, const ORXXCdrLibraryElement *source) noexcept
{
    if (!DDS_XTypes_TypeIdentifier_copy(&destination->typeIdentifier, &source->typeIdentifier) ||
        ORXXCdrString_replace(&destination->typeName, source->typeName) == nullptr) {
        if (source->typeName != nullptr) {
            return 0;
        }
    }
    // The old object is freed and the pointer cleared before duplicating. If the duplication
    // fails, the destination then holds null and not a dangling pointer, and finalizing it later
    // still works.
    DDS_XTypes_TypeObject_delete(destination->typeObject);
    destination->typeObject = nullptr;
    if (source->typeObject != nullptr) {
        destination->typeObject = DDS_XTypes_TypeObject_dup(source->typeObject);
        if (destination->typeObject == nullptr) {
            return 0;
        }
    }
    destination->serializedSize = source->serializedSize;
    return 1;
}

// Releases the contents through the same routine the holder uses for its two elements; the
// deallocation parameters are ignored, so a finalized element gives up all it owns.
void ORXXCdrLibraryElement_finalize_w_params(ORXXCdrLibraryElement *element,
                                             const struct TypeDeallocationParams *) noexcept
{
    ORXXCdrTypeObjectV2_deleteLibraryElement(element);
}

} // extern "C"

// Defines the sequence functions that serve as the library operations below, among them
// get_length, get_reference, ensure_length, set_length and set_maximum.
ORX_XCDR_SEQUENCE_DEFINE(ORXXCdrLibraryElementSeq, ORXXCdrLibraryElement, RECORD)

void ORXXCdrTypeObjectV2_deleteLibraryElement(ORXXCdrLibraryElement *element) noexcept
{
    // Frees what the element owns but not the element itself, whose memory belongs to a sequence
    // buffer or to a holder. The TypeObject and name pointers are cleared after being freed, so a
    // second call does not free them twice.
    if (element == nullptr) {
        return;
    }
    DDS_XTypes_TypeObject_delete(element->typeObject);
    element->typeObject = nullptr;
    DDS_XTypes_TypeIdentifier_finalize_ex(&element->typeIdentifier, 1);
    ORXXCdrString_free(element->typeName);
    element->typeName = nullptr;
}

/* ---- Libraries --------------------------------------------------------------------------- */

ORXXCdrTypeObjectV2TypeLibrary *ORXXCdrTypeObjectV2TypeLibrary_new(void) noexcept
{
    // The library is the sequence itself, with no wrapper around it, which is why the pointer goes
    // straight into the sequence functions. The result is empty but has room reserved, so the
    // first additions need no growth.
    static const char *const METHOD = "ORXXCdrTypeObjectV2TypeLibrary_new";
    ORXXCdrTypeObjectV2TypeLibrary *library = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&library, ORXXCdrTypeObjectV2TypeLibrary)) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "ORXXCdrTypeObjectV2TypeLibrary",
                        (uint32_t)sizeof(*library));
        return nullptr;
    }
    memset((void *)library, 0, sizeof(*library));
    ORXXCdrLibraryElementSeq_initialize(library);
    if (!ORXXCdrLibraryElementSeq_set_maximum(library, ORX_XCDR_TYPE_OBJECT_V2_LIBRARY_INITIAL_MAXIMUM)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "DDS_XTypes_TypeIdentifierTypeObjectPairSeq");
        // The structure was allocated separately from the element buffer, so both have to be
        // released, the sequence contents first.
        ORXXCdrLibraryElementSeq_finalize(library);
        ORXOsapiHeap_freeStructure(library);
        return nullptr;
    }
    return library;
}

void ORXXCdrTypeObjectV2TypeLibrary_delete(ORXXCdrTypeObjectV2TypeLibrary *library) noexcept
{
    // Null is accepted, which lets the holder's delete run on a holder whose libraries were never
    // created.
    if (library == nullptr) {
        return;
    }
    ORXXCdrLibraryElementSeq_finalize(library);
    ORXOsapiHeap_freeStructure(library);
}

ORXXCdrLibraryElement *ORXXCdrTypeObjectV2TypeLibrary_findElementByName(ORXXCdrTypeObjectV2TypeLibrary *library,
                                                                        const char *name) noexcept
{
    // Returns a pointer to an element that stays the property of the library, or null when there
    // is no match. Elements filed without a name are skipped.
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    // The search runs from the end, so the latest element with a given name wins. Names can repeat
    // because additions are checked for duplicates by hash and not by name: if A is filed at index
    // 0 and a different type also called A at index 3, index 3 is returned.
    for (int32_t i = ORXXCdrLibraryElementSeq_get_length(library) - 1; i >= 0; --i) {
        ORXXCdrLibraryElement *e = ORXXCdrLibraryElementSeq_get_reference(library, i);
        if (e != nullptr && e->typeName != nullptr && strcmp(e->typeName, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

DDS_XTypes_TypeObject *
ORXXCdrTypeObjectV2TypeLibrary_findTypeObject(ORXXCdrTypeObjectV2TypeLibrary *library,
                                              const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    // Linear search by equivalence hash, so a lookup costs time in proportion to the library size.
    // The TypeObject returned still belongs to the library and must not be deleted by the caller.
    if (library == nullptr || identifier == nullptr) {
        return nullptr;
    }
    const int32_t length = ORXXCdrLibraryElementSeq_get_length(library);
    for (int32_t i = 0; i < length; ++i) {
        ORXXCdrLibraryElement *e = ORXXCdrLibraryElementSeq_get_reference(library, i);
        // Only the 14 hash bytes are compared and the discriminator is not looked at. The caller
        // therefore has to pass an identifier that holds a hash and pick the library that goes
        // with it, complete or minimal.
        if (e != nullptr && memcmp(e->typeIdentifier._u.equivalence_hash, identifier->_u.equivalence_hash,
                                   DDS_XTypes_EQUIVALENCE_HASH_LENGTH) == 0) {
            return e->typeObject;
        }
    }
    return nullptr;
}

// Lookup with the library passed as an untyped pointer; it must really be an
// ORXXCdrTypeObjectV2TypeLibrary.
DDS_XTypes_TypeObject *ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject(const DDS_XTypes_TypeIdentifier *identifier,
                                                                       void *library) noexcept
{
    // An identifier of another kind, such as one for a primitive type, carries no hash, so its
    // bytes must not be compared with the filed hashes. Such a type has no entry to find and the
    // answer is null.
    if (identifier == nullptr || !isHashIdentifier(identifier->_d)) {
        return nullptr;
    }
    return ORXXCdrTypeObjectV2TypeLibrary_findTypeObject((ORXXCdrTypeObjectV2TypeLibrary *)library, identifier);
}

// Files a TypeObject under its identifier unless that hash is already present. It takes ownership
// of typeObject on every path: the object is stored, or deleted on failure or as a duplicate.
// After the call the caller must no longer delete it, and should look it up again if it needs the
// filed one.
uint8_t ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(ORXXCdrTypeObjectV2TypeLibrary *library,
                                                      DDS_XTypes_TypeObject *typeObject,
                                                      const DDS_XTypes_TypeIdentifier *identifier,
                                                      uint32_t serializedSize, const char *typeName) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_assertTypeObjectInLibrary";
    if (library == nullptr || identifier == nullptr) {
        DDS_XTypes_TypeObject_delete(typeObject);
        return 0;
    }
    DDS_XTypes_TypeObject *filed = ORXXCdrTypeObjectV2TypeLibrary_findTypeObject(library, identifier);
    // A duplicate counts as success. The element already filed stays as it is, so the size and
    // name given with this call are dropped.
    if (filed != nullptr) {
        // The same pointer may be filed a second time. Deleting it then would leave the library
        // with a dangling entry, so only a distinct copy is released.
        if (filed != typeObject) {
            DDS_XTypes_TypeObject_delete(typeObject);
        }
        return 1;
    }
    const int32_t length = ORXXCdrLibraryElementSeq_get_length(library);
    // Stops while length + 1 and length + 2 still fit a signed 32-bit integer, as both are
    // computed below. The conditional in the log call avoids the same overflow when length is
    // already 0x7FFFFFFF.
    if (length >= 0x7FFFFFFE) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_EXCEED_SEQ_MAX_LENGTH_dd, length == 0x7FFFFFFE ? length + 1 : length,
                        0x7FFFFFFF);
        DDS_XTypes_TypeObject_delete(typeObject);
        return 0;
    }
    int32_t maximum = ORXXCdrLibraryElementSeq_get_maximum(library);
    // Growth doubles the needed length, so repeated additions do not reallocate each time: a full
    // library of 10 elements asks for room for 22. Past 0x3FFFFFFF doubling would overflow, so it
    // then asks for just one spare element. With room left, the maximum stays the same.
    if (length + 1 > maximum) {
        maximum = length + 1 <= 0x3FFFFFFF ? 2 * (length + 1) : length + 2;
    }
    if (!ORXXCdrLibraryElementSeq_ensure_length(library, length + 1, maximum)) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, length + 1,
                        (int32_t)sizeof(ORXXCdrLibraryElement));
        DDS_XTypes_TypeObject_delete(typeObject);
        return 0;
    }
    // The sequence already counts the new slot at index length, so each failure from here on sets
    // the length back. Otherwise later searches would meet a half-filled element.
    ORXXCdrLibraryElement *e = ORXXCdrLibraryElementSeq_get_reference(library, length);
    if (!DDS_XTypes_TypeIdentifier_copy(&e->typeIdentifier, identifier)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeIdentifier", "Library");
        DDS_XTypes_TypeObject_delete(typeObject);
        ORXXCdrLibraryElementSeq_set_length(library, length);
        return 0;
    }
    if (typeName != nullptr) {
        // The name is duplicated because the element frees its own name when deleted, and the
        // caller keeps the string it passed. A null typeName leaves the element unnamed and
        // findable by hash only.
        e->typeName = ORXXCdrString_duplicate(typeName);
        if (e->typeName == nullptr) {
            DDS_XTypes_TypeObject_delete(typeObject);
            ORXXCdrLibraryElementSeq_set_length(library, length);
            return 0;
        }
    }
    e->serializedSize = serializedSize;
    // The TypeObject is stored last, after every step that can fail. The failure paths above
    // delete it themselves, and if the slot already pointed to it, it would be left there
    // dangling.
    e->typeObject = typeObject;
    return 1;
}

/* ---- Holder ----------------------------------------------------------------------------- */

ORXXCdrTypeObjectV2 *ORXXCdrTypeObjectV2_new(void) noexcept
{
    // Builds a holder with an empty complete and an empty minimal TypeObject and a library for
    // each form. The result is all or nothing: any failure releases what was built and returns
    // null.
    static const char *const METHOD = "ORXXCdrTypeObjectV2_new";
    ORXXCdrTypeObjectV2 *holder = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&holder, ORXXCdrTypeObjectV2)) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "ORXXCdrTypeObjectV2",
                        (uint32_t)sizeof(*holder));
        return nullptr;
    }
    // Zeroing comes first because the fail path hands the holder to delete at any stage. Members
    // not reached yet are then null, and the deletes called on them do nothing.
    memset((void *)holder, 0, sizeof(*holder));
    holder->complete.typeObject = DDS_XTypes_TypeObject_new();
    if (holder->complete.typeObject == nullptr) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "complete DDS_XTypes_TypeObject",
                        (uint32_t)sizeof(DDS_XTypes_TypeObject));
        goto fail;
    }
    if (!DDS_XTypes_TypeIdentifier_initialize_w_params(&holder->complete.typeIdentifier, &kPlainAllocation)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "complete TypeIdentifier");
        goto fail;
    }
    holder->minimal.typeObject = DDS_XTypes_TypeObject_new();
    if (holder->minimal.typeObject == nullptr) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "minimal DDS_XTypes_TypeObject",
                        (uint32_t)sizeof(DDS_XTypes_TypeObject));
        goto fail;
    }
    if (!DDS_XTypes_TypeIdentifier_initialize_w_params(&holder->minimal.typeIdentifier, &kPlainAllocation)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "minimal TypeIdentifier");
        goto fail;
    }
    holder->completeLibrary = ORXXCdrTypeObjectV2TypeLibrary_new();
    if (holder->completeLibrary == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "library for COMPLETE TypeObjectV2");
        goto fail;
    }
    holder->minimalLibrary = ORXXCdrTypeObjectV2TypeLibrary_new();
    if (holder->minimalLibrary == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "library for MINIMAL TypeObjectV2");
        goto fail;
    }
    return holder;
fail:
    ORXXCdrTypeObjectV2_delete(holder);
    return nullptr;
}

void ORXXCdrTypeObjectV2_delete(ORXXCdrTypeObjectV2 *holder) noexcept
{
    if (holder == nullptr) {
        return;
    }
    // The holder's own two elements are embedded in it, so only their contents are freed here,
    // while the two libraries are separate heap structures and are deleted whole.
    ORXXCdrTypeObjectV2_deleteLibraryElement(&holder->complete);
    ORXXCdrTypeObjectV2_deleteLibraryElement(&holder->minimal);
    ORXXCdrTypeObjectV2TypeLibrary_delete(holder->completeLibrary);
    ORXXCdrTypeObjectV2TypeLibrary_delete(holder->minimalLibrary);
    ORXOsapiHeap_freeStructure(holder);
}

/* ---- Program sets ----------------------------------------------------------------------- */

namespace {

// Each pointer is null until its programs are created and null again after deletion. The null
// state is what create checks to decide whether there is work to do.
ORXXCdrInterpreterPrograms *g_typeObjectPrograms = nullptr;
ORXXCdrInterpreterPrograms *g_typeInformationPrograms = nullptr;
ORXXCdrInterpreterPrograms *g_pairContainerPrograms = nullptr;

// Both serializing and computing the serialized size are needed by the equivalence hash, which
// sizes its heap buffer exactly before filling it.
const uint32_t kProgramKinds = ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                               ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE | ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE;
/* XTypes 1.3 form: a DHEADER before every sequence of non-primitive
 * elements (bit 0x1), so that the hashes agree with other implementations. */
const uint32_t kTypeObjectComplianceMask = 0xA9u;

ORXXCdrInterpreterProgramsGenProperty typeObjectProperties(bool bigEndian) noexcept
{
    // All options start at zero, so anything not listed below is off. Changing one that affects
    // the encoding changes the bytes that are hashed, and with them the identifiers of all types.
    ORXXCdrInterpreterProgramsGenProperty p;
    memset(&p, 0, sizeof(p));
    // XCDR2 and little endian are enabled for every set, since the hash is taken over the
    // delimited CDR2 little-endian form. Big endian is added only where the caller asks for it.
    p.wantXcdr2 = 1;
    p.wantLittleEndian = 1;
    p.wantBigEndian = bigEndian ? 1 : 0;
    p.wantFullSample = 1;
    p.resolveAliases = 1;
    p.enumsAsPrimitives = 1;
    p.flattenPlainTypes = 1;
    p.flattenInSequences = 1;
    p.pointerStride = 8;
    p.unboundedSize = 0x7FFFFFFFu;
    p.complianceMask = kTypeObjectComplianceMask;
    return p;
}

} // namespace

uint8_t ORXXCdrTypeObjectV2_createTypeObjectV2Programs(void) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_createTypeObjectV2Programs";
    // One row per program set: where to store it, how to get its type code, and whether it also
    // needs big-endian programs. Holding the address of the global lets one loop fill all three.
    struct Slot {
        ORXXCdrInterpreterPrograms **set;
        ORXCdrTypeCode *(*typeCode)(void);
        bool bigEndian;
        const char *what;
    };
    // Only TypeInformation gets big-endian programs as well; the other two sets can be used in
    // little-endian form only.
    const Slot slots[3] = {
        {&g_typeObjectPrograms, DDS_XTypes_TypeObject_get_typecode, false,
         "DDS_XTypes_TypeObject interpreter programs"},
        {&g_typeInformationPrograms, DDS_XTypes_TypeInformation_get_typecode, true,
         "DDS_XTypes_TypeInformation interpreter programs"},
        {&g_pairContainerPrograms, DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_get_typecode, false,
         "DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer interpreter programs"},
    };
    for (const Slot &s : slots) {
        // An existing set is kept, so calling create again is harmless and does not replace
        // programs that others may hold a pointer to. There is no use count, though: a single
        // delete removes the sets however often create was called.
        if (*s.set != nullptr) {
            continue;
        }
        const ORXXCdrInterpreterProgramsGenProperty p = typeObjectProperties(s.bigEndian);
        *s.set = ORXXCdrInterpreterPrograms_new(s.typeCode(), &p, kProgramKinds);
        if (*s.set == nullptr) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, s.what);
            // A partial result is not left behind. The delete drops every set, including any that
            // an earlier call had built, so after a failure all three pointers are null.
            ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs();
            return 0;
        }
    }
    return 1;
}

// Common body of the three getters: it passes the pointer through and logs when the set has not
// been created. The caller receives null in that case and does not own the programs otherwise.
static ORXXCdrInterpreterPrograms *programsOrLog(ORXXCdrInterpreterPrograms *set, const char *what,
                                                 const char *method) noexcept
{
    if (set == nullptr) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_GET_FAILURE_s, what);
    }
    return set;
}

ORXXCdrInterpreterPrograms *ORXXCdrTypeObjectV2_getTypeObjectV2Programs(void) noexcept
{
    return programsOrLog(g_typeObjectPrograms, "DDS_XTypes_TypeObjectV2 programs",
                         "ORXXCdrTypeObjectV2_getTypeObjectV2Programs");
}

ORXXCdrInterpreterPrograms *ORXXCdrTypeObjectV2_getTypeInformationPrograms(void) noexcept
{
    return programsOrLog(g_typeInformationPrograms, "DDS_XTypes_TypeInformation programs",
                         "ORXXCdrTypeObjectV2_getTypeInformationPrograms");
}

ORXXCdrInterpreterPrograms *ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms(void) noexcept
{
    return programsOrLog(g_pairContainerPrograms, "DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer programs",
                         "ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms");
}

void ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(void) noexcept
{
    // Clearing each pointer after the delete makes a repeated call do nothing and lets create
    // build the sets again. It also copes with a partly created state, which the failure path of
    // create relies on.
    ORXXCdrInterpreterPrograms **sets[3] = {&g_typeObjectPrograms, &g_typeInformationPrograms,
                                            &g_pairContainerPrograms};
    for (ORXXCdrInterpreterPrograms **s : sets) {
        if (*s != nullptr) {
            ORXXCdrInterpreterPrograms_delete(*s);
            *s = nullptr;
        }
    }
}

/* ---- Equivalence hash ------------------------------------------------------------------- */

namespace {

// Sets a stream up so that writing starts at the first byte of the buffer and alignment is counted
// from there. The cursor minus the buffer start afterwards gives the number of bytes written. With
// zeroOnAlign the stream clears the padding it skips, which matters when the buffer holds old
// data.
void streamOver(ORXCdrStream *stream, char *buffer, uint32_t size, bool zeroOnAlign) noexcept
{
    ORXXCdrStream_initWithBuffer(stream, buffer, size);
    stream->bufferStart = buffer;
    stream->alignmentOrigin = buffer;
    stream->cursor = buffer;
    stream->length = size;
    stream->zeroOnAlign = zeroOnAlign ? 1 : 0;
}

void hashBody(uint8_t hash[14], const char *bytes, uint32_t size) noexcept
{
    // MD5 yields 16 bytes, of which the first 14 form the equivalence hash; the last two are
    // dropped.
    uint8_t digest[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5_computeMD5(digest, bytes, size);
    memcpy(hash, digest, DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
}

} // namespace

// Serializes the TypeObject to its canonical little-endian form and hashes the result. Without an
// allocator it measures the size, then uses one heap buffer; with one it borrows pooled buffers
// and grows them until the object fits. Both paths hash the same kind of bytes, so they agree. The
// outputs are written only on success, and the program sets must have been created beforehand.
uint8_t ORXXCdrTypeObjectV2_computeEquivalenceHash(uint8_t hash[14], uint32_t *serializedSize,
                                                   const DDS_XTypes_TypeObject *typeObject,
                                                   ORXXCdrPluggableMemoryAllocator *allocator) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_computeEquivalenceHash";
    const uint16_t id = ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE;
    // The global is read directly and not through its getter, so that a missing set is reported
    // once, as a serialization failure.
    ORXXCdrInterpreterPrograms *programs = g_typeObjectPrograms;
    if (hash == nullptr || typeObject == nullptr) {
        return 0;
    }
    // An allocator structure without an inner allocator is treated like none at all and also takes
    // the heap path.
    if (allocator == nullptr || allocator->allocator == nullptr) {
        uint32_t size = 0;
        // A size under 4 could not even hold the encapsulation header that is skipped further
        // down.
        if (programs == nullptr ||
            !ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(&size, typeObject, programs, id) || size < 4u) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, "sample to CdrBuffer");
            return 0;
        }
        char *buffer = nullptr;
        if (!ORXOsapiHeap_allocateBufferNotAligned(&buffer, size)) {
            ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, (int32_t)size, 0);
            return 0;
        }
        // Padding bytes are part of what gets hashed, so they must be the same on each run. This
        // path clears the whole buffer up front and can therefore leave zeroOnAlign off.
        memset(buffer, 0, size);
        ORXCdrStream stream;
        streamOver(&stream, buffer, size, false);
        // No room flag is requested here: the buffer has the computed size, so any failure is
        // final and there is nothing to retry.
        const bool ok =
            ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, typeObject, &stream, id, nullptr) != 0;
        if (ok) {
            const uint32_t written = (uint32_t)(stream.cursor - buffer);
            // The first 4 bytes are the encapsulation header, which takes no part in the hash or
            // the reported size. If the cursor ends at 104, then 100 bytes are hashed and
            // serializedSize becomes 100.
            hashBody(hash, buffer + 4, written - 4u);
            if (serializedSize != nullptr) {
                *serializedSize = written - 4u;
            }
        } else {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, "sample to CdrBuffer");
        }
        ORXOsapiHeap_freeBufferNotAligned(buffer);
        return ok ? 1 : 0;
    }
    // Starting from the size the pool has already reached saves retries once it has served a large
    // type. If it reports nothing usable, the first attempt uses 1024 bytes.
    int32_t size = VRAKPluggableMemoryAllocator_getCurrentMaxAllocatedBufferSize(allocator->allocator);
    if (size < 1) {
        size = 1024;
    }
    // Each round borrows a buffer, tries to serialize and gives the buffer back before leaving or
    // trying again, so at most one is held at a time. An object of 5000 bytes starting from 1024
    // goes through 1024, 2048 and 4096 and succeeds at 8192.
    for (;;) {
        if ((uint32_t)size > ORX_XCDR_MAX_SERIALIZED_SIZE || programs == nullptr) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, "TypeObjectV2 to CdrBuffer");
            return 0;
        }
        char *buffer = (char *)VRAKPluggableMemoryAllocator_getBuffer(allocator->allocator, size);
        if (buffer == nullptr) {
            ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, size, 0);
            return 0;
        }
        ORXCdrStream stream;
        // A pooled buffer may still hold data from an earlier use, and it is not cleared here.
        // Zeroing the padding while writing keeps those leftovers out of the hash.
        streamOver(&stream, buffer, (uint32_t)size, true);
        uint8_t roomOnly = 0;
        if (ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, typeObject, &stream, id, &roomOnly)) {
            const uint32_t written = (uint32_t)(stream.cursor - buffer);
            // The hash is computed before the buffer goes back to the pool, since its contents may
            // not be read after that.
            hashBody(hash, buffer + 4, written - 4u);
            if (serializedSize != nullptr) {
                *serializedSize = written - 4u;
            }
            VRAKPluggableMemoryAllocator_returnBuffer(buffer);
            return 1;
        }
        VRAKPluggableMemoryAllocator_returnBuffer(buffer);
        // Only a lack of room is worth another round. Any other failure would repeat itself at
        // every size, so it ends the call at once.
        if (!roomOnly) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, "TypeObjectV2 to CdrBuffer");
            return 0;
        }
        // Doubling is allowed only below half of 0x7FFFFC00, so the result stays under that value
        // and cannot overflow the signed size. Above that point one last attempt is made with the
        // largest permitted size, and if that was too small already the call fails.
        if ((uint32_t)size < 0x7FFFFC00u / 2u) {
            size *= 2;
        } else if ((uint32_t)size < ORX_XCDR_MAX_SERIALIZED_SIZE) {
            size = (int32_t)ORX_XCDR_MAX_SERIALIZED_SIZE;
        } else {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SERIALIZE_FAILURE_s, "TypeObjectV2 to CdrBuffer");
            return 0;
        }
    }
}

uint8_t ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(const DDS_XTypes_TypeObject *typeObject,
                                                            ORXXCdrPluggableMemoryAllocator *allocator,
                                                            uint32_t *serializedSize,
                                                            DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    if (typeObject == nullptr || identifier == nullptr) {
        return 0;
    }
    // The identifier takes over the discriminator of the TypeObject, so a complete object gives a
    // complete hash identifier and a minimal one a minimal hash identifier. It is set before
    // hashing, so after a failure the identifier is only partly written and should not be used.
    identifier->_d = typeObject->_d;
    if (!ORXXCdrTypeObjectV2_computeEquivalenceHash(identifier->_u.equivalence_hash, serializedSize, typeObject,
                                                    allocator)) {
        ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject", ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                       "equivalence hash");
        return 0;
    }
    return 1;
}

ORXXCdrPluggableMemoryAllocator *ORXXCdrTypeObjectV2_createSerializationBufferAllocator(void) noexcept
{
    // The result is meant for the allocator argument of the hash functions above, where it lets
    // many TypeObjects in a row reuse buffers and spares the separate sizing pass.
    return ORXXCdrUnboundedBufferPool_newPluggableMemoryAllocator(1, 1024);
}

/* ---- Heap TypeObjects --------------------------------------------------------------------- */

DDS_XTypes_TypeObject *DDS_XTypes_TypeObject_new(void) noexcept
{
    static const char *const METHOD = "DDS_XTypes_TypeObject_new";
    DDS_XTypes_TypeObject *to = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&to, DDS_XTypes_TypeObject)) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "DDS_XTypes_TypeObject",
                        (uint32_t)sizeof(DDS_XTypes_TypeObject));
        return nullptr;
    }
    // Clearing the memory first means that if the first initialisation fails, delete finds zeros
    // in the untouched branch and not random pointers.
    memset((void *)to, 0, sizeof(*to));
    // Both branches are initialised whatever the object will later hold, because delete finalizes
    // both without looking at the discriminator.
    if (!DDS_XTypes_CompleteTypeObject_initialize_w_params(&to->_u.complete, &kPlainAllocation) ||
        !DDS_XTypes_MinimalTypeObject_initialize_w_params(&to->_u.minimal, &kPlainAllocation)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "DDS_XTypes_TypeObject");
        DDS_XTypes_TypeObject_delete(to);
        return nullptr;
    }
    // A discriminator of 0 selects neither the complete nor the minimal branch; whoever fills the
    // object has to set it.
    to->_d = 0;
    return to;
}

void DDS_XTypes_TypeObject_delete(DDS_XTypes_TypeObject *typeObject) noexcept
{
    if (typeObject == nullptr) {
        return;
    }
    // Both branches are finalized with deep deallocation regardless of the discriminator, so
    // nothing is lost if an object was switched from one form to the other.
    DDS_XTypes_CompleteTypeObject_finalize_w_params(&typeObject->_u.complete, &kDeepDeallocation);
    DDS_XTypes_MinimalTypeObject_finalize_w_params(&typeObject->_u.minimal, &kDeepDeallocation);
    ORXOsapiHeap_freeStructure(typeObject);
}

DDS_XTypes_TypeObject *DDS_XTypes_TypeObject_dup(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    static const char *const METHOD = "DDS_XTypes_TypeObject_dup";
    if (typeObject == nullptr) {
        return nullptr;
    }
    // The copy function needs an initialised target, so a new object is made first and filled
    // afterwards. The caller owns the result. Null in gives null out without a log entry, so a
    // caller that must tell this from a failure has to check its input.
    DDS_XTypes_TypeObject *copy = DDS_XTypes_TypeObject_new();
    if (copy == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "DDS_XTypes_TypeObject");
        return nullptr;
    }
    if (!DDS_XTypes_TypeObject_copy(copy, typeObject)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "DDS_XTypes_TypeObject", "new DDS_XTypes_TypeObject");
        DDS_XTypes_TypeObject_delete(copy);
        return nullptr;
    }
    return copy;
}

DDS_XTypes_TypeIdentifier *DDS_XTypes_TypeIdentifier_new(void) noexcept
{
    static const char *const METHOD = "DDS_XTypes_TypeIdentifier_new";
    DDS_XTypes_TypeIdentifier *ti = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&ti, DDS_XTypes_TypeIdentifier)) {
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "DDS_XTypes_TypeIdentifier",
                        (uint32_t)sizeof(DDS_XTypes_TypeIdentifier));
        return nullptr;
    }
    // As with TypeObjects, zeroing first lets the failure path below finalize an identifier that
    // was only partly initialised.
    memset((void *)ti, 0, sizeof(*ti));
    if (!DDS_XTypes_TypeIdentifier_initialize_w_params(ti, &kPlainAllocation)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "DDS_XTypes_TypeIdentifier");
        DDS_XTypes_TypeIdentifier_finalize_ex(ti, 1);
        ORXOsapiHeap_freeStructure(ti);
        return nullptr;
    }
    return ti;
}

/* ---- Equality ---------------------------------------------------------------------------- */

uint8_t DDS_XTypes_TypeIdentifier_equals(const DDS_XTypes_TypeIdentifier *a,
                                         const DDS_XTypes_TypeIdentifier *b) noexcept
{
    // Two null pointers count as equal, and null never equals an existing identifier.
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    if (a->_d != b->_d) {
        return 0;
    }
    // With equal discriminators of 0 there is no content to compare, so the bytes are ignored and
    // the two are equal.
    return a->_d == 0 || memcmp(a->_u.equivalence_hash, b->_u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH) == 0
               ? 1
               : 0;
}

uint8_t DDS_XTypes_TypeIdentifierWithSizeSeq_equals(const DDS_XTypes_TypeIdentifierWithSizeSeq *a,
                                                    const DDS_XTypes_TypeIdentifierWithSizeSeq *b) noexcept
{
    // The sequence accessors take non-const pointers, hence the casts; the sequences are only
    // read. Elements are compared index by index, so the same entries in another order count as
    // different.
    DDS_XTypes_TypeIdentifierWithSizeSeq *l = (DDS_XTypes_TypeIdentifierWithSizeSeq *)a;
    DDS_XTypes_TypeIdentifierWithSizeSeq *r = (DDS_XTypes_TypeIdentifierWithSizeSeq *)b;
    const int32_t length = DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(l);
    if (length != DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(r)) {
        return 0;
    }
    for (int32_t i = 0; i < length; ++i) {
        const DDS_XTypes_TypeIdentifierWithSize *x = DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(l, i);
        const DDS_XTypes_TypeIdentifierWithSize *y = DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(r, i);
        if (x == nullptr || y == nullptr || x->typeobject_serialized_size != y->typeobject_serialized_size ||
            !DDS_XTypes_TypeIdentifier_equals(&x->type_id, &y->type_id)) {
            return 0;
        }
    }
    return 1;
}

uint8_t DDS_XTypes_TypeIdentifierTypeObjectPair_equals(const DDS_XTypes_TypeIdentifierTypeObjectPair *a,
                                                       const DDS_XTypes_TypeIdentifierTypeObjectPair *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    // The identifiers are compared first because that is cheap, while comparing the TypeObjects
    // serializes and hashes both. When the identifiers differ, that work is skipped.
    return DDS_XTypes_TypeIdentifier_equals(&a->type_identifier, &b->type_identifier) &&
                   ORXXCdrTypeObjectV2_typeObjectEquals(&a->type_object, &b->type_object)
               ? 1
               : 0;
}

int DDS_XTypes_TypeIdentifierTypeObjectPair_compare(const DDS_XTypes_TypeIdentifierTypeObjectPair *a,
                                                    const DDS_XTypes_TypeIdentifierTypeObjectPair *b) noexcept
{
    // Three-way order over the hash bytes alone, as needed for sorting or searching pairs by hash.
    // A result of 0 says nothing about the discriminators or TypeObjects, so it is weaker than the
    // equality function above, and null is not accepted here.
    return memcmp(a->type_identifier._u.equivalence_hash, b->type_identifier._u.equivalence_hash,
                  DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
}

static bool withDependenciesEqual(const DDS_XTypes_TypeIdentifierWithDependencies *a,
                                  const DDS_XTypes_TypeIdentifierWithDependencies *b) noexcept
{
    // The count is compared apart from the list because the two can disagree: a count of -1 goes
    // with a list that does not name the dependencies.
    return a->dependent_typeid_count == b->dependent_typeid_count &&
           DDS_XTypes_TypeIdentifierWithSizeSeq_equals(&a->dependent_typeids, &b->dependent_typeids) &&
           a->typeid_with_size.typeobject_serialized_size == b->typeid_with_size.typeobject_serialized_size &&
           DDS_XTypes_TypeIdentifier_equals(&a->typeid_with_size.type_id, &b->typeid_with_size.type_id);
}

uint8_t DDS_XTypes_TypeInformation_equals(const DDS_XTypes_TypeInformation *a,
                                          const DDS_XTypes_TypeInformation *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    return withDependenciesEqual(&a->complete, &b->complete) && withDependenciesEqual(&a->minimal, &b->minimal) ? 1 : 0;
}

// Compares two TypeObjects by their serialized form and not member by member, so differences that
// do not reach the encoding do not count. Unlike the other equality functions, two null pointers
// are not equal here, because no hash can be computed for them.
uint8_t ORXXCdrTypeObjectV2_typeObjectEquals(const DDS_XTypes_TypeObject *a, const DDS_XTypes_TypeObject *b) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeObjectEquals";
    uint8_t ha[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
    uint8_t hb[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
    uint32_t sa = 0;
    uint32_t sb = 0;
    // No allocator is passed, so each side is sized and serialized in its own heap buffer. The
    // result 0 can therefore also mean that hashing failed, for instance because the programs were
    // not created.
    if (!ORXXCdrTypeObjectV2_computeEquivalenceHash(ha, &sa, a, nullptr)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "typeObject1 equivalence hash");
        return 0;
    }
    if (!ORXXCdrTypeObjectV2_computeEquivalenceHash(hb, &sb, b, nullptr)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "typeObject2 equivalence hash");
        return 0;
    }
    // Differing sizes already prove a difference. Either mismatch writes a log message besides
    // returning 0, so comparing objects that are expected to differ is noisy.
    if (sa != sb) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s, "TypeObjects have different serialized sizes");
        return 0;
    }
    if (memcmp(ha, hb, sizeof(ha)) != 0) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s, "Equivalence hashes are different");
        return 0;
    }
    return 1;
}

/* ---- Accessors ---------------------------------------------------------------------------- */

uint8_t ORXXCdrTypeObjectV2_libraryElementToTypeIdentifierWithDependencies(
    const ORXXCdrLibraryElement *element, const ORXXCdrTypeObjectV2TypeLibrary *library,
    DDS_XTypes_TypeIdentifierWithDependencies *withDependencies) noexcept
{
    // A null library counts as empty. The cast is needed because the length accessor takes a
    // non-const pointer.
    const int32_t length =
        library == nullptr ? 0 : ORXXCdrLibraryElementSeq_get_length((ORXXCdrLibraryElementSeq *)library);
    // The dependencies are not listed by this function. A library with 3 types gives -1, meaning
    // that dependencies exist but their number is not stated, while an empty one gives 0. The
    // dependent_typeids sequence is left as the caller passed it.
    withDependencies->dependent_typeid_count = length > 0 ? -1 : 0;
    withDependencies->typeid_with_size.typeobject_serialized_size = element->serializedSize;
    if (!DDS_XTypes_TypeIdentifier_copy(&withDependencies->typeid_with_size.type_id, &element->typeIdentifier)) {
        ORX_TOV2_LOG_SS("ORXXCdrTypeObjectV2_libraryElementToTypeIdentifierWithDependencies",
                        ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "Library", "TypeIdentifier");
        return 0;
    }
    return 1;
}

uint8_t ORXXCdrTypeObjectV2_typeObjectToTypeInformation(const ORXXCdrTypeObjectV2 *holder,
                                                        DDS_XTypes_TypeInformation *typeInformation) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeObjectToTypeInformation";
    if (holder == nullptr || typeInformation == nullptr) {
        return 0;
    }
    // The complete half is written before the minimal half, so a failure in the second leaves
    // typeInformation partly filled. The target must be initialised, since identifiers are copied
    // into it.
    if (!ORXXCdrTypeObjectV2_libraryElementToTypeIdentifierWithDependencies(&holder->complete, holder->completeLibrary,
                                                                            &typeInformation->complete)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "CompleteType", "TypeIdentifierWithDependencies");
        return 0;
    }
    if (!ORXXCdrTypeObjectV2_libraryElementToTypeIdentifierWithDependencies(&holder->minimal, holder->minimalLibrary,
                                                                            &typeInformation->minimal)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "MinimalType", "TypeIdentifierWithDependencies");
        return 0;
    }
    return 1;
}

uint16_t ORXXCdrTypeObjectV2_getTypeFlags(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    // A result of 0 is ambiguous: it stands for a null object, a kind that is not listed, or a
    // type whose flags are all clear.
    if (typeObject == nullptr) {
        return 0;
    }
    if (typeObject->_d == DDS_XTypes_EK_COMPLETE) {
        const DDS_XTypes_CompleteTypeObject &c = typeObject->_u.complete;
        switch (c._d) {
        case DDS_XTypes_TK_ALIAS: return c._u.alias_type.alias_flags;
        case DDS_XTypes_TK_ENUM: return c._u.enumerated_type.enum_flags;
        case DDS_XTypes_TK_STRUCTURE: return c._u.struct_type.struct_flags;
        case DDS_XTypes_TK_UNION: return c._u.union_type.union_flags;
        case DDS_XTypes_TK_UNION64: return c._u.union64_type.union_flags;
        case DDS_XTypes_TK_SEQUENCE: return c._u.sequence_type.collection_flag;
        case DDS_XTypes_TK_ARRAY: return c._u.array_type.collection_flag;
        default: return 0;
        }
    }
    // Any discriminator other than complete is read through the minimal branch. A freshly created
    // object with discriminator 0 therefore ends up here too.
    const DDS_XTypes_MinimalTypeObject &m = typeObject->_u.minimal;
    switch (m._d) {
    case DDS_XTypes_TK_ALIAS: return m._u.alias_type.alias_flags;
    case DDS_XTypes_TK_ENUM: return m._u.enumerated_type.enum_flags;
    case DDS_XTypes_TK_STRUCTURE: return m._u.struct_type.struct_flags;
    case DDS_XTypes_TK_UNION: return m._u.union_type.union_flags;
    case DDS_XTypes_TK_UNION64: return m._u.union64_type.union_flags;
    case DDS_XTypes_TK_SEQUENCE: return m._u.sequence_type.collection_flag;
    case DDS_XTypes_TK_ARRAY: return m._u.array_type.collection_flag;
    default: return 0;
    }
}

const char *ORXXCdrTypeObjectV2_getTypeName(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    // Only complete TypeObjects carry names, so a minimal one gives null. The string returned
    // belongs to the TypeObject and is valid only as long as that object lives unchanged.
    if (typeObject == nullptr || typeObject->_d != DDS_XTypes_EK_COMPLETE) {
        return nullptr;
    }
    const DDS_XTypes_CompleteTypeObject &c = typeObject->_u.complete;
    switch (c._d) {
    case DDS_XTypes_TK_ALIAS: return c._u.alias_type.header.detail.type_name;
    case DDS_XTypes_TK_ENUM: return c._u.enumerated_type.header.detail.type_name;
    case DDS_XTypes_TK_STRUCTURE: return c._u.struct_type.header.detail.type_name;
    case DDS_XTypes_TK_UNION: return c._u.union_type.header.detail.type_name;
    case DDS_XTypes_TK_UNION64: return c._u.union64_type.header.detail.type_name;
    case DDS_XTypes_TK_ARRAY: return c._u.array_type.header.detail.type_name;
    case DDS_XTypes_TK_SEQUENCE:
        // In a sequence the detail part is optional and held by pointer, unlike the embedded one
        // of the other kinds, so an anonymous sequence has no name to return.
        return c._u.sequence_type.header.detail != nullptr ? c._u.sequence_type.header.detail->type_name : nullptr;
    default: return nullptr;
    }
}

uint8_t ORXXCdrTypeObjectV2_hasDependentTypes(void) noexcept { return 0; }
