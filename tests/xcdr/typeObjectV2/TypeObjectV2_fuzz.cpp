/* Fuzz target: type graphs received from peers turned into TypeCodes. The
 * input is a type-lookup pair container (identifier and TypeObject pairs)
 * with its encapsulation header. It goes through the three ways received
 * types are used:
 *   - createTypeCodeFromPairSeq (each pair's hash checked first);
 *   - typeIdentifierToTypeCode and the dependent-type visitor with a lookup
 *     that answers by the identifiers the pairs claim, unchecked, as a table
 *     of remote TypeObjects may (forged cycles, shared types, deep chains);
 *   - a TypeCode that came out is converted back to TypeObjects.
 * Nothing may recurse without end, take unbounded time, read outside the
 * input or leak.
 *
 * Seeds: with ZEPH_TOV2_FUZZ_WRITE_SEEDS=<dir> in the environment the target
 * writes the pair containers of a few converted types there (the checked-in
 * corpus was made so). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

// Feeds arbitrary bytes to the code that turns serialized identifier and TypeObject pairs into
// TypeCodes. Each input is deserialized into a container, which is then converted once as a pair
// sequence and once from its first identifier, with claimedLookup resolving references inside that
// container. Resulting TypeCodes are converted back and destroyed, and the dependent types are
// visited last. The container must outlive all of this, since the root identifier and the lookup
// results point into it. The program sets are created once at start-up, before seeds are written
// or inputs are run.
DDS_XTypes_TypeObject *claimedLookup(const DDS_XTypes_TypeIdentifier *id, void *context)
{
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs = (DDS_XTypes_TypeIdentifierTypeObjectPairSeq *)context;
    const int32_t n = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(pairs);
    // A linear search in which the first match wins, so later pairs with the same identifier are
    // never returned. The result points into the sequence and belongs to it. Nothing checks that
    // the object fits the identifier, so an object may lead back to itself through its references.
    for (int32_t i = 0; i < n; ++i) {
        DDS_XTypes_TypeIdentifierTypeObjectPair *p = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(pairs, i);
        if (DDS_XTypes_TypeIdentifier_equals(&p->type_identifier, id)) {
            return &p->type_object;
        }
    }
    return nullptr;
}

uint8_t countVisit(const DDS_XTypes_TypeIdentifier *, const DDS_XTypes_TypeObject *, void *user)
{
    // The user pointer must refer to a uint64_t. Returning 1 every time means this callback gives
    // the same answer for each type visited.
    ++*(uint64_t *)user;
    return 1;
}

void convertBack(const ORXCdrTypeCode *tc)
{
    // Null and primitive TypeCodes are skipped, so only constructed types are converted.
    if (tc == nullptr || ORXXCdrTCKind_isPrimitive(ORXXCdrTypeCode_kindOf(tc))) {
        return;
    }
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    ORXXCdrTypeObjectV2_delete(holder);
}

void destroyUnlessShared(ORXCdrTypeCode *tc)
{
    // Primitive TypeCodes are not destroyed here, as they are shared and do not belong to the
    // caller.
    if (tc != nullptr && !ORXXCdrTCKind_isPrimitive(ORXXCdrTypeCode_kindOf(tc))) {
        ORXXCdrTypeCode_destroyTypeCode(tc);
    }
}

/* Seeds: the pair container of a type and the types it depends on. */
void writeSeed(const char *dir, const char *name, const ORXCdrTypeCode *tc)
{
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    if (holder == nullptr) return;
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer c;
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_initialize(&c);
    const int32_t deps = ORXXCdrLibraryElementSeq_get_length(holder->completeLibrary);
    // One slot more than there are dependencies: with three library elements the container holds
    // four pairs. Slot 0 is the type itself and slot i is library element i - 1. The type must
    // come first because the fuzz entry point takes pair 0 as its root.
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_ensure_length(&c.pair_seq, deps + 1, deps + 1);
    for (int32_t i = 0; i <= deps; ++i) {
        const ORXXCdrLibraryElement *e =
            i == 0 ? &holder->complete : ORXXCdrLibraryElementSeq_get_reference(holder->completeLibrary, i - 1);
        DDS_XTypes_TypeIdentifierTypeObjectPair *p =
            DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&c.pair_seq, i);
        DDS_XTypes_TypeIdentifier_copy(&p->type_identifier, &e->typeIdentifier);
        DDS_XTypes_TypeObject_copy(&p->type_object, e->typeObject);
    }
    uint32_t size = 0;
    ORXXCdrInterpreterPrograms *set = ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms();
    // The call with a null buffer yields the size and the second one fills the buffer. If either
    // fails, no file is written, but the container and the holder are still released below.
    if (ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &size, set, &c, ORX_CDR_ENCAPSULATION_ID_CDR2_LE)) {
        std::vector<char> bytes(size);
        if (ORXXCdrInterpreter_serializeSampleToCdrBuffer(bytes.data(), &size, set, &c,
                                                          ORX_CDR_ENCAPSULATION_ID_CDR2_LE)) {
            const std::string path = std::string(dir) + "/" + name;
            FILE *f = fopen(path.c_str(), "wb");
            if (f != nullptr) {
                fwrite(bytes.data(), 1, size, f);
                fclose(f);
            }
        }
    }
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_finalize(&c);
    ORXXCdrTypeObjectV2_delete(holder);
}

void writeSeeds(const char *dir)
{
    using sampletype::Builder;
    Builder b;
    ORXCdrTypeCode *point = b.structType(
        "M::Point", 0, ORX_CDR_EXTENSIBILITY_FINAL,
        {b.member("x", Builder::prim(ORX_CDR_TK_LONG), 0), b.member("y", Builder::prim(ORX_CDR_TK_LONG), 0)});
    ORXCdrTypeCode *color = b.enumeration("Color", {0, 1, 5});
    // Member "a" is chosen by 1 or 2, and "b" by 5 or by any value without a label of its own. The
    // point type is used again here, so the seed holds a type reached from several places.
    ORXCdrTypeCode *u = b.unionType("U", 0, Builder::prim(ORX_CDR_TK_LONG), 0, ORX_CDR_EXTENSIBILITY_MUTABLE,
                                    {b.member("a", point, 0).caseLabels({1, 2}),
                                     b.member("b", b.string(10), 0).caseLabels({5, ORX_CDR_UNION_DEFAULT_LABEL})});
    ORXCdrTypeCode *alias = b.alias("Points", b.sequence(point, 7));
    // Combines a base type, a key, an optional member, an alias of a bounded sequence, an array
    // and a wide string in one seed. The dimension 300 does not fit in one octet, while 2 does.
    ORXCdrTypeCode *all =
        b.valueType("All", 0, point, ORX_CDR_EXTENSIBILITY_APPENDABLE,
                    {b.member("c", color, 0).key(), b.member("u", u, 0).optional(), b.member("ps", alias, 0),
                     b.member("grid", b.array(point, {2, 300}), 0), b.member("w", b.wstring(9), 0)});
    ORXCdrTypeCode *next =
        b.structType("D4", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("v", Builder::prim(ORX_CDR_TK_LONG), 0)});
    // Each struct holds the previous one twice, so the number of paths doubles at every level: D0
    // reaches D4 by 16 paths although there are only five types. Code that walks paths rather than
    // types slows down on this shape.
    for (const char *n : {"D3", "D2", "D1", "D0"}) {
        next = b.structType(n, 0, ORX_CDR_EXTENSIBILITY_FINAL, {b.member("a", next, 0), b.member("b", next, 0)});
    }
    writeSeed(dir, "point", point);
    writeSeed(dir, "union", u);
    writeSeed(dir, "all", all);
    writeSeed(dir, "diamond", next);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    if (!ORXXCdrTypeObjectV2_createTypeObjectV2Programs()) {
        abort();
    }
    // Registered only after the sets exist, so the exit handler has something to delete.
    atexit(ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs);
    if (const char *dir = getenv("ZEPH_TOV2_FUZZ_WRITE_SEEDS")) {
        writeSeeds(dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs above 65536 bytes are ignored, which bounds the work per run and keeps the later cast
    // to uint32_t exact.
    if (size > 1u << 16) {
        return 0;
    }
    // The deserializer gets a writable heap copy of exactly the input's length, so a read past the
    // end leaves the allocation, where a memory checker can notice it.
    std::vector<char> copy(data, data + size);
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer c;
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_initialize(&c);
    ORXXCdrInterpreterPrograms *set = ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms();
    if (ORXXCdrInterpreter_deserializeFromCdrBuffer(set, &c, copy.data(), (uint32_t)copy.size())) {
        ORXCdrTypeCode *tc = nullptr;
        if (ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq(&tc, &c.pair_seq)) {
            convertBack(tc);
            destroyUnlessShared(tc);
        }
        // An empty sequence has no pair 0 to take a root from.
        if (DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(&c.pair_seq) > 0) {
            const DDS_XTypes_TypeIdentifier *root =
                &DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(&c.pair_seq, 0)->type_identifier;
            // The first conversion may have left a pointer to a TypeCode that is already
            // destroyed, so it is cleared before reuse.
            tc = nullptr;
            if (ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(&tc, claimedLookup, &c.pair_seq, root)) {
                convertBack(tc);
                destroyUnlessShared(tc);
            }
            uint64_t visits = 0;
            ORXXCdrTypeIdentifier_dependentTypeVisitor(root, claimedLookup, &c.pair_seq, countVisit, &visits);
        }
    }
    // Runs after a failed deserialization too, so that members filled before the failure are
    // released.
    DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_finalize(&c);
    return 0;
}
