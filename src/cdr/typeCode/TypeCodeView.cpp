/* Views of a TypeCode of either form (see TypeCode_impl.h).
 *
 * A serialized TypeCode is walked with a stream whose window is the
 * TypeCode's own length + 6 bytes; the stream zeroes the padding it steps
 * over (the serialized form gives padding no meaning, and writing zeros keeps
 * two copies of one type byte-identical). Every read checks the window first.
 */
#include <string.h>

#include "cdr/stream/Stream_impl.h"
#include "cdr/typeCode/TypeCode_impl.h"

using namespace zeph::cdr::detail;

namespace zeph::cdr::detail {

// Only the pointer is atomic. The count behind it is updated with a plain addition, so one thread
// at a time may walk serialized TypeCodes while it is set.
std::atomic<uint64_t *> serializedStepCounter{nullptr};

namespace {

// The shift is done in int after promotion, so the cast back drops the bits above 16: 0x1234 gives
// 0x123412 before the cast and 0x3412 after it.
uint16_t swap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

/* Sets up the walking stream; false when tc is not serialized. */
bool openWalk(const ORXCdrTypeCode *tc, ORXCdrStream *s, bool *swapOut, uint32_t *wordOut)
{
    uint32_t word;
    memcpy(&word, tc, 4);
    bool swap;
    if ((word & ORX_CDR_TYPECODE_SERIALIZED_MARK) != 0u) {
        // The mark is tested in native order first, so a word that shows it in both orders is
        // taken as native. readNested relies on this precedence.
        swap = false;
    } else if ((word & 0x80u) != 0u) {
        // Bit 0x80 of the lowest byte becomes bit 31 once the word is swapped, which is how a
        // TypeCode written in the opposite byte order shows itself.
        swap = true;
        word = swap32(word);
    } else {
        return false;
    }
    uint16_t length;
    memcpy(&length, (const char *)tc + 4, 2);
    if (swap) {
        length = swap16(length);
    }
    memset(s, 0, sizeof(*s));
    // Const is cast away because aligning this stream writes zeros into padding, so even a
    // read-only walk can store into the TypeCode's bytes.
    char *const start = (char *)tc;
    s->bufferStart = start;
    s->alignmentOrigin = start;
    s->cursor = start;
    // The stored length leaves out the 4-byte kind word and the 2-byte length itself. A stored
    // length of 10 therefore gives a window of 16 bytes.
    s->length = (uint32_t)length + 6u;
    s->needByteSwap = swap ? 1 : 0;
    s->endianness = swap ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s->encapsulationId = swap ? 0 : 1;
    s->zeroOnAlign = 1;
    *swapOut = swap;
    *wordOut = word & ~ORX_CDR_TYPECODE_SERIALIZED_MARK;
    return true;
}

bool skip(ORXCdrStream *s, int32_t align, uint64_t n)
{
    // Alignment comes before the bounds check because the padding also uses up window. The cursor
    // moves over the n bytes only when all of them fit.
    if (!ORXCdrStream_align(s, align) || !fits(s, n)) {
        return false;
    }
    s->cursor += n;
    return true;
}

bool readU8(ORXCdrStream *s, uint8_t *v)
{
    if (!fits(s, 1)) {
        return false;
    }
    *v = (uint8_t)*s->cursor++;
    return true;
}

bool readU16(ORXCdrStream *s, uint16_t *v)
{
    if (!ORXCdrStream_align(s, 2) || !fits(s, 2)) {
        return false;
    }
    *v = getU16(s);
    return true;
}

bool readU32(ORXCdrStream *s, uint32_t *v) { return readLengthWord(s, v); }

// Steps over the kind word and the length, which openWalk has already decoded, and leaves the
// cursor at offset 6. A u32 that follows is aligned up to offset 8.
bool skipHeader(ORXCdrStream *s) { return skip(s, 4, 4) && skip(s, 2, 2); }

/* A name: u32 count including the NUL, then the text. The text must end
 * with its NUL inside the window, so callers may use it as a C string. */
bool readName(ORXCdrStream *s, const char **name)
{
    uint32_t count;
    // The order of the tests matters: a zero count must be refused before count - 1 is used as an
    // index, and the window checked before that byte is read. "Foo" has count 4 and its NUL at
    // cursor[3].
    if (!readU32(s, &count) || count == 0u || !fits(s, count) || s->cursor[count - 1u] != '\0') {
        return false;
    }
    *name = s->cursor;
    s->cursor += count;
    return true;
}

/* A nested TypeCode: it must carry the parent's byte order (its mark read in
 * that order) and lie wholly inside the window. */
bool readNested(ORXCdrStream *s, const ORXCdrTypeCode **nested)
{
    // The six bytes are the child's kind word and length, and both must be present before either
    // is read.
    if (!ORXCdrStream_align(s, 4) || !fits(s, 6)) {
        return false;
    }
    char *const start = s->cursor;
    uint32_t raw;
    memcpy(&raw, start, 4);
    const uint32_t word = getU32(s);
    if ((word & ORX_CDR_TYPECODE_SERIALIZED_MARK) == 0u) {
        return false;
    }
    /* A swapped parent's child whose word also shows the mark natively would
     * be read in native order on its own (openWalk tests the mark first), and
     * its length would then differ from the one checked here. */
    if (s->needByteSwap && (raw & ORX_CDR_TYPECODE_SERIALIZED_MARK) != 0u) {
        return false;
    }
    const uint16_t length = getU16(s);
    // The cursor is already past the child's 6-byte header, so only the stored length remains to
    // be checked. The child's own fields are not examined here; that happens when a view of it is
    // read.
    if (!fits(s, length)) {
        return false;
    }
    s->cursor += length;
    *nested = (const ORXCdrTypeCode *)start;
    return true;
}

bool readSerializedView(const ORXCdrTypeCode *tc, TcView *v)
{
    ORXCdrStream s;
    bool swap;
    uint32_t word;
    if (!openWalk(tc, &s, &swap, &word)) {
        return false;
    }
    memset(v, 0, sizeof(*v));
    v->serialized = true;
    v->swap = swap;
    v->word = word;
    v->kind = word & ORX_CDR_TYPECODE_KIND_MASK;
    // Zero is a valid member index, so a kind without a default index needs -1 rather than the
    // value left by memset.
    v->defaultIndex = -1;
    if (!skipHeader(&s)) {
        return false;
    }
    switch (v->kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_VALUE: {
        if (!readName(&s, &v->name)) {
            return false;
        }
        // A union has its default index and discriminator between the name and the member count,
        // and a value type has its modifier and base there. Structs and enums go straight to the
        // count.
        if (v->kind == ORX_CDR_TK_UNION) {
            uint32_t index;
            if (!readU32(&s, &index) || !readNested(&s, &v->content)) {
                return false;
            }
            v->defaultIndex = (int32_t)index;
        } else if (v->kind == ORX_CDR_TK_VALUE) {
            uint16_t modifier;
            if (!readU16(&s, &modifier) || !readNested(&s, &v->content)) {
                return false;
            }
            v->typeModifier = (int16_t)modifier;
        }
        if (!readU32(&s, &v->memberCount)) {
            return false;
        }
        v->hasMembers = true;
        // The offset is taken right after the member count. The count is not compared with the
        // window here, because each member is bounds-checked when it is read.
        v->membersOffset = (uint32_t)(s.cursor - s.bufferStart);
        return true;
    }
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: v->hasLength = true; return readU32(&s, &v->length);
    case ORX_CDR_TK_SEQUENCE: v->hasLength = true; return readU32(&s, &v->length) && readNested(&s, &v->content);
    case ORX_CDR_TK_ARRAY: {
        // The product is formed in 64 bits: 0x40000000 dimensions need 2^32 bytes, which would
        // wrap to 0 in 32 bits and pass the check.
        if (!readU32(&s, &v->dimensionCount) || !fits(&s, (uint64_t)v->dimensionCount * 4u)) {
            return false;
        }
        // These bytes stay in the TypeCode's own order, so whoever reads further dimensions must
        // apply view.swap. Only the first one is decoded here, into length.
        v->dimensions = s.cursor;
        if (v->dimensionCount > 0u) {
            v->hasLength = true;
            loadValue(&s, &v->length, s.cursor, 4);
        }
        s.cursor += (size_t)v->dimensionCount * 4u;
        return readNested(&s, &v->content);
    }
    case ORX_CDR_TK_ALIAS: return readName(&s, &v->name) && readU8(&s, &v->isPointer) && readNested(&s, &v->content);
    // Other kinds have no further fields to read, so the view succeeds with just its word and kind
    // filled in.
    default: return true;
    }
}

bool readMemoryView(const ORXCdrTypeCode *tc, TcView *v)
{
    // Copies the record's fields whatever the kind, with hasLength and hasMembers always true, so
    // for this form the kind decides which fields mean anything. The dimensions pointer stays
    // null, as it serves only the serialized form.
    memset(v, 0, sizeof(*v));
    v->word = tc->kind;
    v->kind = tc->kind & ORX_CDR_TYPECODE_KIND_MASK;
    v->name = tc->name;
    v->defaultIndex = tc->defaultIndex;
    v->content = tc->contentType;
    v->typeModifier = tc->typeModifier;
    v->length = tc->length;
    v->hasLength = true;
    v->dimensionCount = tc->dimensionCount;
    v->isPointer = tc->isPointer;
    v->memberCount = tc->memberCount;
    v->hasMembers = true;
    return true;
}

/* Member at the stream's cursor (its u16 length first); *next receives the
 * offset just after it. */
bool readMemberHere(ORXCdrStream *stream, const TcView &view, MemberView *m, uint32_t *next)
{
    ORXCdrStream &s = *stream;
    uint16_t memberLength;
    if (!readU16(&s, &memberLength) || !fits(&s, memberLength)) {
        return false;
    }
    /* The member's fields must lie within its own length. */
    s.length = (uint32_t)(s.cursor - s.bufferStart) + memberLength;
    if (next != nullptr) {
        *next = s.length;
    }
    if (!readName(&s, &m->name)) {
        return false;
    }
    // Set before the switch because union and enum members store no bit-field width, and 0 would
    // look like a real one.
    m->bits = -1;
    switch (view.kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: {
        uint16_t bits;
        uint8_t key;
        // The fields must be read in this order. The u16 between the two single bytes is aligned
        // to 2, so a padding byte may come before it.
        if (!readU8(&s, &m->isPointer) || !readU16(&s, &bits) || !readU8(&s, &key)) {
            return false;
        }
        m->bits = (int16_t)bits;
        m->flags = (key != 0u) ? (uint8_t)ORX_CDR_MEMBER_FLAG_KEY : (uint8_t)ORX_CDR_MEMBER_FLAG_REQUIRED;
        m->visibility = ORX_CDR_VISIBILITY_PUBLIC;
        if (view.kind == ORX_CDR_TK_VALUE) {
            uint16_t visibility;
            if (!readU16(&s, &visibility)) {
                return false;
            }
            m->visibility = (int16_t)visibility;
        }
        return readNested(&s, &m->type);
    }
    case ORX_CDR_TK_UNION: {
        // As with array dimensions, the label count is multiplied in 64 bits so that a huge count
        // cannot wrap past the check.
        if (!readU8(&s, &m->isPointer) || !readU32(&s, &m->labelCount) || !fits(&s, (uint64_t)m->labelCount * 4u)) {
            return false;
        }
        m->labelBytes = s.cursor;
        s.cursor += (size_t)m->labelCount * 4u;
        return readNested(&s, &m->type);
    }
    case ORX_CDR_TK_ENUM: {
        uint32_t ordinal;
        if (!readU32(&s, &ordinal)) {
            return false;
        }
        m->ordinal = (int32_t)ordinal;
        return true;
    }
    default: return false;
    }
}

} // namespace

uint32_t visitedDepth(const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    uint32_t depth = 0;
    for (; visited != nullptr; visited = visited->previous) {
        ++depth;
    }
    return depth;
}

bool isVisited(const void *resource, const ORXXCdrTypeCodeVisitedNode *visited, const void **word) noexcept
{
    // The search runs from the newest node back through previous and stops at the first match.
    // When nothing matches, *word is left untouched.
    for (; visited != nullptr; visited = visited->previous) {
        if (visited->resource == resource) {
            if (word != nullptr) {
                *word = visited->word;
            }
            return true;
        }
    }
    return false;
}

// Picks the reader by form and counts one step for the serialized one. After a false return the
// view may be unset or only partly filled, so its fields must not be used.
bool readView(const ORXCdrTypeCode *tc, TcView *view) noexcept
{
    if (tc == nullptr) {
        return false;
    }
    if (ORXCdrTypeCode_isSerializedForm(tc)) {
        countSerializedSteps(1);
        return readSerializedView(tc, view);
    }
    return readMemoryView(tc, view);
}

// The view must have been read from this same tc, since its form, member count and members offset
// are applied to tc's bytes. A serialized member is found by stepping over all earlier ones.
bool readMember(const ORXCdrTypeCode *tc, const TcView &view, uint32_t index, MemberView *m) noexcept
{
    if (!view.hasMembers || index >= view.memberCount) {
        return false;
    }
    memset(m, 0, sizeof(*m));
    if (!view.serialized) {
        // A record can state a member count and still have no member array, so the index check
        // above is not enough.
        if (tc->members == nullptr) {
            return false;
        }
        const ORXCdrTypeCodeMember *r = &tc->members[index];
        m->record = r;
        m->name = r->name;
        m->id = r->id;
        m->isPointer = r->isPointer;
        m->bits = r->bits;
        m->flags = r->flags;
        m->visibility = r->visibility;
        m->labelCount = r->labelCount;
        m->label = r->label;
        m->labels = r->labels;
        m->ordinal = r->ordinal;
        m->type = r->type;
        return true;
    }
    ORXCdrStream s;
    bool swap;
    uint32_t word;
    if (!openWalk(tc, &s, &swap, &word)) {
        return false;
    }
    s.cursor = s.bufferStart + view.membersOffset;
    uint32_t skipped = 0;
    for (; skipped < index; ++skipped) {
        uint16_t length;
        // Alignment 1 adds no padding: the length counts bytes directly after the u16, and the
        // next readU16 does its own aligning.
        if (!readU16(&s, &length) || !skip(&s, 1, length)) {
            break;
        }
    }
    // Steps are counted even when the loop broke off early. Reading index 3 of an intact TypeCode
    // counts 4: three members skipped and one read.
    countSerializedSteps((uint64_t)skipped + 1u);
    return skipped == index && readMemberHere(&s, view, m, nullptr);
}

bool readNextMember(const ORXCdrTypeCode *tc, const TcView &view, MemberCursor *cursor, MemberView *m) noexcept
{
    if (!view.serialized) {
        // In memory the index moves on even if the read fails, while the serialized path below
        // leaves the cursor unchanged on failure.
        return readMember(tc, view, cursor->index++, m);
    }
    if (!view.hasMembers || cursor->index >= view.memberCount) {
        return false;
    }
    ORXCdrStream s;
    bool swap;
    uint32_t word;
    if (!openWalk(tc, &s, &swap, &word)) {
        return false;
    }
    // At index 0 the stored offset is ignored, which is why a walk can start from {0, 0}. Later
    // offsets are relative to the start of this TypeCode, so a cursor must stay with the tc and
    // view it began with.
    s.cursor = s.bufferStart + (cursor->index == 0u ? view.membersOffset : cursor->offset);
    countSerializedSteps(1);
    memset(m, 0, sizeof(*m));
    uint32_t next;
    if (!readMemberHere(&s, view, m, &next)) {
        return false;
    }
    ++cursor->index;
    cursor->offset = next;
    return true;
}

bool memberLabel(const TcView &view, const MemberView &m, uint32_t j, int32_t *label) noexcept
{
    if (!view.serialized) {
        // A single label is kept inline in the record, so labels is not consulted and j is not
        // checked in this case.
        if (m.labelCount == 1u) {
            *label = m.label;
            return true;
        }
        if (m.labels == nullptr || j >= m.labelCount) {
            return false;
        }
        *label = m.labels[j];
        return true;
    }
    if (j >= m.labelCount) {
        return false;
    }
    uint32_t v;
    // Copied with memcpy because labelBytes is a raw byte pointer into the TypeCode, still in its
    // stored byte order.
    memcpy(&v, m.labelBytes + (size_t)j * 4u, 4);
    if (view.swap) {
        v = swap32(v);
    }
    *label = (int32_t)v;
    return true;
}

} // namespace zeph::cdr::detail
