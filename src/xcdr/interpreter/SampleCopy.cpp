/* Sample copy: making a destination sample equal to a source sample,
 * storage included, with the allocated-members program.
 *
 * A copy runs in three passes over the destination so that it never
 * shares a block with the source, even when it stops half way:
 *   1. (whole-sample copies) the destination's own storage is released
 *      (finalisation) and the source's bytes are copied over it;
 *   2. every member that holds storage is detached from the source's
 *      storage that came with the bytes: pointers set to null, sequence
 *      records emptied (finalizeMember with release flag 0 when the member
 *      type has one), nothing released;
 *   3. each such member is rebuilt: new blocks for strings, optional and
 *      external members, sequences sized through their callbacks, and the
 *      nested members of each element copied the same way.
 * After pass 2 the destination owns nothing of the source's, and pass 3
 * stores each block as soon as it exists, so a failure leaves a
 * destination that finalisation releases completely.
 */
#include <string.h>

#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"

namespace zeph::xcdr::detail {

namespace {

const char *const COPY_METHOD = "ORXXCdrSampleInterpreter_copySample";

struct CopyRun {
    char *dst;
    const char *src;
    const ORXCdrTypeCode *tc;
    const ORXXCdrProgram *p;
    ORXXCdrSampleInterpreterState *ss;
    ORXXCdrSampleInterpreterState *ds;
};

bool copyFailure(const CopyRun &r, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    reportMember(ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, r.tc, in, COPY_METHOD, line);
    return false;
}

bool copyAllocationFailure(const CopyRun &r, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    r.ds->allocationFailed = 1;
    return copyFailure(r, in, line);
}

/* finalizeMember of a type with the given release flag; false when the type
 * has none. */
bool callFinalize(const ORXCdrTypeCode *type, void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member,
                  uint8_t release, const ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(type);
    if (sai == nullptr || sai->finalizeMember == nullptr) return false;
    sai->finalizeMember(sample, offset, member, release, state->userData);
    return true;
}

/* ---- Pass 2: detaching ---------------------------------------------------------- */

void detachElement(char *sample, const ORXXCdrProgram *p, ORXXCdrSampleInterpreterState *state) noexcept;

void nullSlots(char *place, const ORXXCdrProgram *p, uint32_t count) noexcept
{
    for (uint32_t k = 0; k < count; ++k) storePointer(place + (size_t)k * strideOf(p), nullptr);
}

void detachInstruction(char *sample, const ORXXCdrProgram *p, const ORXXCdrInstruction *in,
                       ORXXCdrSampleInterpreterState *state) noexcept
{
    char *place = placeOf(in, sample, state);
    const uint32_t offset = (uint32_t)(place - sample);
    ORXCdrTypeCodeMember substitute;
    const ORXCdrTypeCodeMember *member = callbackMember(in, state, &substitute);
    const bool external = in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL;
    const bool optional = in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL;
    switch (in->opcode) {
    case ORX_XCDR_OP_ALLOCATED_COMPLEX:
    case ORX_XCDR_OP_ALLOCATED_ARRAY: {
        if (external) {
            if (p->memberPointerResolver == nullptr) nullSlots(place, p, in->elementCount);
            return;
        }
        if (optional) {
            if (!callFinalize(in->memberType, sample, offset, member, 0, state)) storePointer(place, nullptr);
            return;
        }
        if (in->viaSequenceCallbacks) {
            (void)callFinalize(in->memberType, sample, offset, member, 0, state);
            return;
        }
        const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
        if (nested == nullptr || nested->instructionCount == 0) return;
        const bool array = in->opcode == ORX_XCDR_OP_ALLOCATED_ARRAY;
        char *element = place;
        const uint8_t savedBinding = state->bindingKind;
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            if (k > 0) {
                element =
                    array ? nextArrayElement(element, in, state) : nextElement(element, in->memberType, nested, state);
            }
            detachElement(element, nested, state);
            state->bindingKind = savedBinding;
        }
        return;
    }
    case ORX_XCDR_OP_ALLOCATED_STRING:
    case ORX_XCDR_OP_ALLOCATED_WSTRING: {
        if (external) {
            if (p->memberPointerResolver == nullptr) nullSlots(place, p, in->elementCount);
            return;
        }
        if (optional) {
            storePointer(place, nullptr);
            return;
        }
        const uint32_t stride = stringStride(in);
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *slot = place + (size_t)k * stride;
            if (!callFinalize(in->memberType, slot, 0, member, 0, state)) storePointer(slot, nullptr);
        }
        return;
    }
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE:
        if (optional) {
            if (!callFinalize(in->memberType, sample, offset, member, 0, state)) storePointer(place, nullptr);
        } else if (external && p->memberPointerResolver == nullptr) {
            nullSlots(place, p, in->elementCount);
        }
        return;
    case ORX_XCDR_OP_ALLOCATED_SEQ: {
        if (external) {
            if (p->memberPointerResolver == nullptr) nullSlots(place, p, in->elementCount);
            return;
        }
        if (optional) {
            if (!callFinalize(in->memberType, sample, offset, member, 0, state)) storePointer(place, nullptr);
            return;
        }
        const uint32_t recordSize = typeSizeAt(in->memberType, nullptr, state);
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            const uint32_t at = offset + k * recordSize;
            if (!callFinalize(in->memberType, sample, at, member, 0, state)) memset(sample + at, 0, recordSize);
        }
        return;
    }
    case ORX_XCDR_OP_ALLOCATED_COMPLEX_SEQ:
    case ORX_XCDR_OP_ALLOCATED_WSTRING_SEQ:
    case ORX_XCDR_OP_ALLOCATED_STRING_SEQ:
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE_SEQ:
        /* A sample that is itself a sequence record. */
        if (!callFinalize(in->memberType, sample, offset, member, 0, state)) {
            if (state->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
                storePointer(place, nullptr);
            } else {
                memset(place, 0, typeSizeAt(in->memberType, nullptr, state));
            }
        }
        return;
    default: return;
    }
}

/* Detaches every storage-holding member of a sample whose bytes came from
 * another sample (all members of a plain union). Never fails. */
void detachElement(char *sample, const ORXXCdrProgram *p, ORXXCdrSampleInterpreterState *state) noexcept
{
    takeBinding(p->typeCode, state);
    uint32_t first;
    uint32_t end;
    if (!sampleInstructionRange(p, sample, nullptr, true, state, &first, &end)) {
        /* An unreadable discriminator: every member is detached. */
        first = 1;
        end = p->instructions != nullptr ? p->instructionCount : 0u;
    }
    for (uint32_t i = first; i < end; ++i) detachInstruction(sample, p, &p->instructions[i], state);
}

/* ---- Pass 3: rebuilding --------------------------------------------------------- */

bool copyElement(const CopyRun &r) noexcept;

bool copyNested(const CopyRun &r, const ORXXCdrInstruction *in, char *dst, const char *src,
                const ORXXCdrProgram *nested) noexcept
{
    if (nested == nullptr) return copyFailure(r, in, __LINE__);
    const uint8_t savedSource = r.ss->bindingKind;
    const uint8_t savedDestination = r.ds->bindingKind;
    CopyRun sub = {dst, src, nested->typeCode, nested, r.ss, r.ds};
    const bool ok = copyElement(sub);
    r.ss->bindingKind = savedSource;
    r.ds->bindingKind = savedDestination;
    return ok || copyFailure(r, in, __LINE__);
}

/* A new (zeroed) destination block for a source element: its bytes, then
 * its members rebuilt. */
bool copyFresh(const CopyRun &r, const ORXXCdrInstruction *in, char *dst, const char *src, uint64_t size,
               const ORXXCdrProgram *nested) noexcept
{
    memcpy(dst, src, (size_t)size);
    if (nested != nullptr) {
        const uint8_t saved = r.ds->bindingKind;
        detachElement(dst, nested, r.ds);
        r.ds->bindingKind = saved;
    }
    return copyNested(r, in, dst, src, nested);
}

/* A destination element that may hold storage of its own: released first. */
bool copyOver(const CopyRun &r, const ORXXCdrInstruction *in, char *dst, const char *src, uint64_t size,
              const ORXXCdrProgram *nested) noexcept
{
    if (nested == nullptr) return copyFailure(r, in, __LINE__);
    const uint8_t saved = r.ds->bindingKind;
    const bool released = finalizeElement(dst, nested->typeCode, nested, nullptr, false, r.ds);
    r.ds->bindingKind = saved;
    if (!released) return copyFailure(r, in, __LINE__);
    return copyFresh(r, in, dst, src, size, nested);
}

/* A new destination block of size bytes stored in slot. */
char *newSlotBlock(const CopyRun &r, const ORXXCdrInstruction *in, char *slot, uint64_t size) noexcept
{
    char *block = newBlock(size);
    if (block == nullptr) {
        (void)copyAllocationFailure(r, in, __LINE__);
        return nullptr;
    }
    storePointer(slot, block);
    return block;
}

bool copyComplex(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    const bool array = in->opcode == ORX_XCDR_OP_ALLOCATED_ARRAY;
    const uint64_t size = array ? in->u.sample.optionalArraySize : typeSizeAt(in->memberType, nullptr, r.ds);
    char *dplace = placeOf(in, r.dst, r.ds);
    const char *splace = placeOf(in, r.src, r.ss);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            const char *s = externalElement(r.p, in, (char *)splace, k);
            if (s == nullptr) continue;
            if (r.p->memberPointerResolver != nullptr) {
                char *d = externalElement(r.p, in, dplace, k);
                if (d == nullptr) return copyFailure(r, in, __LINE__);
                if (!copyOver(r, in, d, s, size, nested)) return false;
                continue;
            }
            char *d = newSlotBlock(r, in, dplace + (size_t)k * strideOf(r.p), size);
            if (d == nullptr || !copyFresh(r, in, d, s, size, nested)) return false;
        }
        return true;
    }
    if (in->viaSequenceCallbacks) {
        const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
        ORXCdrTypeCodeMember substitute;
        ORXXCdrSequenceBufferResult sres;
        memset(&sres, 0, sizeof(sres));
        uint32_t length = 0;
        sai->getSequenceBuffer(&sres, (void *)r.src, &length, (uint32_t)(splace - r.src), 0, in->memberType,
                               callbackMember(in, r.ss, &substitute), 0, r.ss->userData);
        if (sres.isNull || sres.data.buffer == nullptr) return true;
        ORXXCdrSequenceBufferResult dres;
        memset(&dres, 0, sizeof(dres));
        sai->getSequenceBuffer(&dres, r.dst, &length, (uint32_t)(dplace - r.dst), 0, in->memberType,
                               callbackMember(in, r.ds, &substitute), 1, r.ds->userData);
        if (dres.isNull || dres.data.buffer == nullptr) return copyAllocationFailure(r, in, __LINE__);
        return copyOver(r, in, (char *)dres.data.buffer, (const char *)sres.data.buffer,
                        typeSizeAt(in->memberType, dres.data.buffer, r.ds), nested);
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        const char *s = loadPointer(splace);
        if (s == nullptr) return true;
        char *d = newSlotBlock(r, in, dplace, size);
        return d != nullptr && copyFresh(r, in, d, s, size, nested);
    }
    char *d = dplace;
    const char *s = splace;
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (k > 0) {
            d = array ? nextArrayElement(d, in, r.ds) : nextElement(d, in->memberType, nested, r.ds);
            s = array ? nextArrayElement((char *)s, in, r.ss) : nextElement((char *)s, in->memberType, nested, r.ss);
        }
        if (!copyNested(r, in, d, s, nested)) return false;
    }
    return true;
}

/* Copies the string of one source slot into a destination slot that holds
 * no string of the source's. */
bool copyOneString(const CopyRun &r, const ORXXCdrInstruction *in, char *dslot, const char *sslot) noexcept
{
    const ORXCdrTypeCode *st = stringTypeOf(in);
    const ORXXCdrSampleAccessInfo *sai = saiOf(st);
    const uint8_t charSize = in->u.string.charSize;
    ORXCdrTypeCodeMember substitute;
    const char *chars;
    uint64_t units; /* terminator included */
    if (sai != nullptr && sai->getSequenceBuffer != nullptr) {
        ORXXCdrSequenceBufferResult sres;
        memset(&sres, 0, sizeof(sres));
        uint32_t length = 0;
        sai->getSequenceBuffer(&sres, (void *)sslot, &length, 0, 0, st, callbackMember(in, r.ss, &substitute), 0,
                               r.ss->userData);
        if (sres.isNull || sres.data.buffer == nullptr) return true;
        chars = (const char *)sres.data.buffer;
        units = length != 0 ? length : 1u;
        if (units > in->u.string.charMaxCount) return copyFailure(r, in, __LINE__);
    } else {
        chars = loadPointer(sslot);
        if (chars == nullptr) {
            releaseStringSlot(dslot, charSize);
            return true;
        }
        const uint32_t max = in->u.string.charMaxCount;
        uint64_t n = 0;
        if (charSize == 1) {
            n = strnlen(chars, max);
        } else {
            const ORXXCdrWchar *w = (const ORXXCdrWchar *)chars;
            while (n < max && w[n] != 0) ++n;
        }
        if (n >= max) return copyFailure(r, in, __LINE__); /* longer than its bound */
        units = n + 1u;
    }
    char *buffer;
    if (sai != nullptr && sai->setSequenceLength != nullptr) {
        ORXXCdrSequenceBufferResult dres;
        memset(&dres, 0, sizeof(dres));
        uint8_t failed = 0;
        sai->setSequenceLength(&dres, &failed, dslot, (uint32_t)units, 0, st, callbackMember(in, r.ds, &substitute), 1,
                               1, 0, r.ds->userData);
        buffer = (char *)dres.data.buffer;
        if (failed || buffer == nullptr) return copyAllocationFailure(r, in, __LINE__);
    } else {
        releaseStringSlot(dslot, charSize);
        /* A bounded string gets a block of its bound, which is what the
         * deserializer reuses; an unbounded one what it holds. */
        uint64_t capacity = units;
        if (isBoundedString(r.p, st) && (uint64_t)st->length + 1u > capacity) capacity = (uint64_t)st->length + 1u;
        if (capacity * charSize > 0x7fffffffu) return copyAllocationFailure(r, in, __LINE__);
        buffer = (char *)ORXXCdrHeap_allocateWithAllocKind((uint32_t)(capacity * charSize), stringAllocKind(charSize));
        if (buffer == nullptr) return copyAllocationFailure(r, in, __LINE__);
        storePointer(dslot, buffer);
    }
    memcpy(buffer, chars, (size_t)(units - 1u) * charSize);
    memset(buffer + (size_t)(units - 1u) * charSize, 0, charSize);
    return true;
}

bool copyStrings(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    char *dplace = placeOf(in, r.dst, r.ds);
    const char *splace = placeOf(in, r.src, r.ss);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            const char *sh = externalElement(r.p, in, (char *)splace, k);
            if (sh == nullptr) continue;
            char *dh;
            if (r.p->memberPointerResolver != nullptr) {
                dh = externalElement(r.p, in, dplace, k);
                if (dh == nullptr) return copyFailure(r, in, __LINE__);
            } else {
                dh = newSlotBlock(r, in, dplace + (size_t)k * strideOf(r.p), 8);
                if (dh == nullptr) return false;
            }
            if (!copyOneString(r, in, dh, sh)) return false;
        }
        return true;
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        const char *sh = loadPointer(splace);
        if (sh == nullptr) return true;
        char *dh = newSlotBlock(r, in, dplace, 8ull * in->elementCount);
        if (dh == nullptr) return false;
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            if (!copyOneString(r, in, dh + 8u * k, sh + 8u * k)) return false;
        }
        return true;
    }
    const uint32_t stride = stringStride(in);
    for (uint32_t k = 0; k < in->elementCount; ++k) {
        if (!copyOneString(r, in, dplace + (size_t)k * stride, splace + (size_t)k * stride)) return false;
    }
    return true;
}

bool copyPrimitive(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    const uint32_t size = in->u.primitive.primitiveSize;
    char *dplace = placeOf(in, r.dst, r.ds);
    const char *splace = placeOf(in, r.src, r.ss);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        const char *s = loadPointer(splace);
        if (s == nullptr) return true;
        const uint64_t bytes = (uint64_t)size * in->elementCount;
        char *d = newSlotBlock(r, in, dplace, bytes);
        if (d == nullptr) return false;
        memcpy(d, s, (size_t)bytes);
        return true;
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            const char *s = externalElement(r.p, in, (char *)splace, k);
            if (s == nullptr) continue;
            char *d;
            if (r.p->memberPointerResolver != nullptr) {
                d = externalElement(r.p, in, dplace, k);
                if (d == nullptr) return copyFailure(r, in, __LINE__);
            } else {
                d = newSlotBlock(r, in, dplace + (size_t)k * strideOf(r.p), size);
                if (d == nullptr) return false;
            }
            memcpy(d, s, size);
        }
    }
    return true;
}

bool copySequenceMember(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    const uint8_t savedSource = r.ss->sequenceAccessKind;
    const uint8_t savedDestination = r.ds->sequenceAccessKind;
    r.ss->sequenceAccessKind = in->accessKind;
    r.ds->sequenceAccessKind = in->accessKind;
    char *dplace = placeOf(in, r.dst, r.ds);
    const char *splace = placeOf(in, r.src, r.ss);
    const uint32_t recordSize = typeSizeAt(in->memberType, nullptr, r.ds);
    bool ok = true;
    for (uint32_t k = 0; ok && k < in->elementCount; ++k) {
        char *d;
        const char *s;
        if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
            s = externalElement(r.p, in, (char *)splace, k);
            if (s == nullptr) continue;
            if (r.p->memberPointerResolver != nullptr) {
                d = externalElement(r.p, in, dplace, k);
                if (d == nullptr) {
                    ok = copyFailure(r, in, __LINE__);
                    break;
                }
            } else {
                d = newSlotBlock(r, in, dplace + (size_t)k * strideOf(r.p), recordSize);
                if (d == nullptr) {
                    ok = false;
                    break;
                }
            }
        } else {
            d = dplace + (size_t)k * recordSize;
            s = splace + (size_t)k * recordSize;
        }
        ok = copyNested(r, in, d, s, in->u.sample.sampleProgram);
    }
    r.ss->sequenceAccessKind = savedSource;
    r.ds->sequenceAccessKind = savedDestination;
    return ok;
}

/* The source sequence (absent: false in *present) and a destination
 * sequence of the same length. */
struct SeqPair {
    bool present;
    uint32_t length;
    const char *sbuf;
    bool spointers;
    char *dbuf;
    bool dpointers;
};

bool openSequences(const CopyRun &r, const ORXXCdrInstruction *in, SeqPair *pair) noexcept
{
    memset(pair, 0, sizeof(*pair));
    const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
    if (sai == nullptr || sai->getSequenceBuffer == nullptr || sai->setSequenceLength == nullptr) {
        return copyFailure(r, in, __LINE__);
    }
    ORXCdrTypeCodeMember substitute;
    ORXXCdrSequenceBufferResult sres;
    memset(&sres, 0, sizeof(sres));
    uint32_t length = 0;
    const char *splace = placeOf(in, r.src, r.ss);
    sai->getSequenceBuffer(&sres, (void *)r.src, &length, (uint32_t)(splace - r.src), 0, in->memberType,
                           callbackMember(in, r.ss, &substitute), 0, r.ss->userData);
    if (sres.isNull) return true;
    if (sres.data.buffer == nullptr) length = 0;
    pair->present = true;
    pair->length = length;
    pair->sbuf = (const char *)sres.data.buffer;
    pair->spointers = sres.elementsArePointers != 0;
    const bool o = r.ds->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && sai->typeSizes[0] != 0;
    ORXXCdrSequenceBufferResult dres;
    memset(&dres, 0, sizeof(dres));
    uint8_t failed = 0;
    char *dplace = placeOf(in, r.dst, r.ds);
    sai->setSequenceLength(&dres, &failed, r.dst, length, (uint32_t)(dplace - r.dst), in->memberType,
                           callbackMember(in, r.ds, &substitute), o ? 1 : 0, o ? 1 : 0, 1, r.ds->userData);
    if (failed || (length != 0 && dres.data.buffer == nullptr)) return copyAllocationFailure(r, in, __LINE__);
    pair->dbuf = (char *)dres.data.buffer;
    pair->dpointers = dres.elementsArePointers != 0;
    return true;
}

inline char *elementAt(char *buffer, bool pointers, uint32_t i, uint32_t size) noexcept
{
    return pointers ? loadPointer(buffer + 8u * i) : buffer + (size_t)i * size;
}

bool copyComplexSeq(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    SeqPair q;
    if (!openSequences(r, in, &q)) return false;
    if (!q.present || q.length == 0) return true;
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    const uint32_t size = zeph::xcdr::detail::typeSizeOf(in->elementType);
    if (nested == nullptr || size == 0) return copyFailure(r, in, __LINE__);
    const uint8_t savedSource = r.ss->sequenceAccessKind;
    const uint8_t savedDestination = r.ds->sequenceAccessKind;
    r.ss->sequenceAccessKind = 0;
    r.ds->sequenceAccessKind = 0;
    bool ok = true;
    /* Every element's bytes first, each detached at once, so that no
     * element shares storage with the source whatever fails next. */
    for (uint32_t i = 0; ok && i < q.length; ++i) {
        char *d = elementAt(q.dbuf, q.dpointers, i, size);
        const char *s = elementAt((char *)q.sbuf, q.spointers, i, size);
        if (d == nullptr || s == nullptr) {
            ok = copyFailure(r, in, __LINE__);
            break;
        }
        const uint8_t saved = r.ds->bindingKind;
        ok = finalizeElement(d, nested->typeCode, nested, nullptr, false, r.ds);
        if (ok) {
            memcpy(d, s, size);
            detachElement(d, nested, r.ds);
        }
        r.ds->bindingKind = saved;
        if (!ok) ok = copyFailure(r, in, __LINE__);
    }
    for (uint32_t i = 0; ok && i < q.length; ++i) {
        ok = copyNested(r, in, elementAt(q.dbuf, q.dpointers, i, size), elementAt((char *)q.sbuf, q.spointers, i, size),
                        nested);
    }
    r.ss->sequenceAccessKind = savedSource;
    r.ds->sequenceAccessKind = savedDestination;
    return ok;
}

bool copyStringSeq(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    SeqPair q;
    if (!openSequences(r, in, &q)) return false;
    if (!q.present) return true;
    const uint32_t stride = stringStride(in);
    const ORXCdrTypeCode *elementType = in->elementType;
    ORXCdrTypeCodeMember substitute;
    const uint8_t savedSource = r.ss->sequenceAccessKind;
    const uint8_t savedDestination = r.ds->sequenceAccessKind;
    r.ss->sequenceAccessKind = 0;
    r.ds->sequenceAccessKind = 0;
    bool ok = true;
    for (uint32_t i = 0; ok && i < q.length; ++i) {
        char *d = elementAt(q.dbuf, q.dpointers, i, stride);
        const char *s = elementAt((char *)q.sbuf, q.spointers, i, stride);
        if (d == nullptr || s == nullptr) {
            ok = copyFailure(r, in, __LINE__);
            break;
        }
        /* An element the destination kept from before is its own. */
        if (!callFinalize(elementType, d, 0, callbackMember(in, r.ds, &substitute), 1, r.ds)) {
            releaseStringSlot(d, in->u.string.charSize);
        }
        ok = copyOneString(r, in, d, s);
    }
    r.ss->sequenceAccessKind = savedSource;
    r.ds->sequenceAccessKind = savedDestination;
    return ok;
}

bool copyPrimitiveSeq(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    SeqPair q;
    if (!openSequences(r, in, &q)) return false;
    if (!q.present || q.length == 0) return true;
    const uint32_t size = in->u.primitive.primitiveSize;
    if (!q.dpointers && !q.spointers) {
        memcpy(q.dbuf, q.sbuf, (size_t)q.length * size);
        return true;
    }
    for (uint32_t i = 0; i < q.length; ++i) {
        char *d = elementAt(q.dbuf, q.dpointers, i, size);
        const char *s = elementAt((char *)q.sbuf, q.spointers, i, size);
        if (d == nullptr || s == nullptr) return copyFailure(r, in, __LINE__);
        memcpy(d, s, size);
    }
    return true;
}

bool copyInstruction(const CopyRun &r, const ORXXCdrInstruction *in) noexcept
{
    switch (in->opcode) {
    case ORX_XCDR_OP_ALLOCATED_COMPLEX:
    case ORX_XCDR_OP_ALLOCATED_ARRAY: return copyComplex(r, in);
    case ORX_XCDR_OP_ALLOCATED_STRING:
    case ORX_XCDR_OP_ALLOCATED_WSTRING: return copyStrings(r, in);
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE: return copyPrimitive(r, in);
    case ORX_XCDR_OP_ALLOCATED_SEQ: return copySequenceMember(r, in);
    case ORX_XCDR_OP_ALLOCATED_COMPLEX_SEQ: return copyComplexSeq(r, in);
    case ORX_XCDR_OP_ALLOCATED_WSTRING_SEQ:
    case ORX_XCDR_OP_ALLOCATED_STRING_SEQ: return copyStringSeq(r, in);
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE_SEQ: return copyPrimitiveSeq(r, in);
    default: return copyFailure(r, in, __LINE__);
    }
}

/* Rebuilds the storage-holding members of a detached destination (a
 * union's member selected by the source's discriminator only). */
bool copyElement(const CopyRun &r) noexcept
{
    takeBinding(r.tc, r.ss);
    takeBinding(r.tc, r.ds);
    uint32_t first;
    uint32_t end;
    if (!sampleInstructionRange(r.p, r.src, nullptr, false, r.ss, &first, &end)) {
        return copyFailure(r, r.p->instructions, __LINE__);
    }
    for (uint32_t i = first; i < end; ++i) {
        if (!copyInstruction(r, &r.p->instructions[i])) return false;
    }
    return true;
}

} // namespace


/* The bodies of the exported operations. */
namespace {

uint8_t copySampleImpl(void *destination, const void *source, const struct ORXCdrTypeCode *typeCode,
                       const struct ORXXCdrProgram *program, struct ORXXCdrSampleInterpreterState *sourceState,
                       struct ORXXCdrSampleInterpreterState *destinationState) noexcept
{
    if (destination == nullptr || source == nullptr || program == nullptr || sourceState == nullptr ||
        destinationState == nullptr) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, COPY_METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       destination == nullptr ? "destination"
                                       : source == nullptr    ? "source"
                                                              : "program or state");
        return 0;
    }
    if (destination == source) return 1;
    const ORXCdrTypeCode *tc = typeCode != nullptr ? typeCode : program->typeCode;
    CopyRun r = {(char *)destination, (const char *)source, tc, program, sourceState, destinationState};
    takeBinding(tc, sourceState);
    takeBinding(tc, destinationState);
    if (sourceState->wholeSamplePending) {
        if (!finalizeElement(r.dst, tc, program, nullptr, false, destinationState)) {
            return copyFailure(r, nullptr, __LINE__) ? 1 : 0;
        }
        takeBinding(tc, destinationState);
        memcpy(r.dst, r.src, typeSizeAt(tc, r.src, sourceState));
        sourceState->wholeSamplePending = 0;
        destinationState->wholeSamplePending = 0;
    }
    detachElement(r.dst, program, destinationState);
    takeBinding(tc, destinationState);
    if (!copyElement(r)) {
        return copyFailure(r, nullptr, __LINE__) ? 1 : 0;
    }
    return 1;
}

} // namespace

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrSampleInterpreter_copySample(void *destination, const void *source,
                                            const struct ORXCdrTypeCode *typeCode, const struct ORXXCdrProgram *program,
                                            struct ORXXCdrSampleInterpreterState *sourceState,
                                            struct ORXXCdrSampleInterpreterState *destinationState) noexcept
{
    return zeph::xcdr::detail::copySampleImpl(destination, source, typeCode, program, sourceState, destinationState);
}

} // extern "C"
