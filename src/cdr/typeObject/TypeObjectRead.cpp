/* Reading received TypeObjects into one buffer.
 *
 * One walker serves both passes. In SIZE mode it records nothing and adds to
 * `size` what the records would need; in LOAD mode it carves that storage
 * from the ORXCdrDesBuffer (the same requests, in the same order) and fills
 * the records. Because both passes run the same code over the same bytes,
 * the size pass cannot count less than the carve takes.
 *
 * Every count and length read from the data is checked before it sizes or
 * carves anything: a sequence holds at most 10,000 elements and its count
 * times the smallest encoding of one element must fit in the bytes that
 * remain; a name holds at most 256 characters; nested modules are bounded.
 * So a small input can never ask for a large buffer.
 *
 * Duplicating a TypeObject (carving shaped like an in-memory source and
 * copying into it) is the last part of this file.
 */
#include <string.h>

#include "cdr/stream/Stream.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::cdr::detail;

// The offset is aligned, not the address, so bufferStart must itself already sit on the largest
// alignment asked for. The mask works only when alignment is a power of two. With 5 bytes used,
// alignment 8 and n = 16, start becomes 8 and nextFree moves to offset 24.
extern "C" void *ORXCdrDesBuffer_carve(ORXCdrDesBuffer *self, uint64_t n, uint32_t alignment) noexcept
{
    const uint64_t used = (uint64_t)(self->nextFree - self->bufferStart);
    const uint64_t start = (used + alignment - 1) & ~(uint64_t)(alignment - 1);
    // start < used catches a round-up that wraps past 64 bits. The room left is found by
    // subtraction once start is known to lie within bufferSize, so a huge n cannot wrap a sum. A
    // request that does not fit leaves nextFree where it was and is counted.
    if (start < used || start > self->bufferSize || n > self->bufferSize - start) {
        self->misfitCount++;
        return nullptr;
    }
    self->nextFree = self->bufferStart + start + n;
    return self->bufferStart + start;
}

namespace {

enum class Mode { SIZE, LOAD };
// UNKNOWN says that nobody recognised the id, which readList accepts unless the parameter is
// marked must-understand. FAIL ends the walk whatever that flag says.
enum class Verdict { OK, UNKNOWN, FAIL };

/* Smallest wire encoding of one sequence element: a list record needs at
 * least its list end, plain records their first 32-bit (or 16-bit) field. */
constexpr uint32_t MIN_LIST_ELEMENT = 4;

// pos, end and origin are offsets from base, and pos stays at or below end so that left() cannot
// wrap. readList narrows end and moves origin while one parameter value is read, then puts both
// back.
struct Reader {
    const uint8_t *base;
    uint64_t pos;
    uint64_t end;
    // Alignment is counted from this offset rather than from base: the start of the current
    // parameter value, or the byte after the last list end.
    uint64_t origin;
    bool swap;
    Mode mode;
    uint64_t size;           /* SIZE: storage counted so far */
    ORXCdrDesBuffer *buffer; /* LOAD */
    // Number of modules open around the cursor; readModule raises and lowers it.
    uint32_t depth;

    uint64_t left() const noexcept { return end - pos; }
    bool align(uint32_t n) noexcept
    {
        // The negated offset masked with n - 1 is the distance to the next multiple of n, given
        // that n is a power of two. Offset 6 with n = 4 gives a pad of 2, offset 8 gives 0.
        const uint64_t pad = (uint64_t)(-(int64_t)(pos - origin)) & (n - 1);
        if (pad > left()) {
            return false;
        }
        pos += pad;
        return true;
    }
    // Reads one scalar in the stream's byte order, aligned to its own size unless told otherwise.
    // On failure *out is untouched, but the cursor may already be past the padding, so a caller
    // must give up on false rather than try another read.
    template <class U>
    bool get(U *out, uint32_t alignment = sizeof(U)) noexcept
    {
        if (!align(alignment) || left() < sizeof(U)) {
            return false;
        }
        U v;
        // Alignment holds relative to origin, not to the address in memory, so the bytes are
        // copied out instead of being read through a U pointer.
        memcpy(&v, base + pos, sizeof(U));
        pos += sizeof(U);
        *out = swap ? byteSwapped(v) : v;
        return true;
    }
    /* SIZE: count n bytes aligned; LOAD: carve them. Null in SIZE mode and on
     * failure; `ok` tells them apart. */
    void *reserve(uint64_t n, uint32_t alignment, bool *ok) noexcept
    {
        if (mode == Mode::SIZE) {
            // Same arithmetic as ORXCdrDesBuffer_carve, with size standing for the bytes used, so
            // both modes pad alike. At size 13, a request for 16 bytes aligned to 8 starts at 16
            // and leaves size at 32.
            size = ((size + alignment - 1) & ~(uint64_t)(alignment - 1)) + n;
            *ok = size <= UINT32_MAX;
            return nullptr;
        }
        void *p = ORXCdrDesBuffer_carve(buffer, n, alignment);
        *ok = p != nullptr;
        return p;
    }
    bool load() const noexcept { return mode == Mode::LOAD; }
};

/* The parameter loop: onParam(id) reads the value of a parameter narrowed
 * to its declared length; afterwards the cursor moves to the parameter's end
 * whatever the member consumed. */
template <class F>
bool readList(Reader &r, F onParam) noexcept
{
    // Running out of bytes between two parameters ends the list just as a list end does, so an
    // empty range is a valid empty list. A record that needs some parameter must check for it on
    // its own, as readElement does with `seen`.
    while (r.pos < r.end) {
        uint16_t pid;
        uint16_t shortLength;
        // The alignment of 4 belongs to the whole header, not to the 16-bit pid, because the value
        // before it may have any length. A header at offset 0 with a 5-byte value ends at 9, and
        // the next header is read at 12.
        if (!r.get<uint16_t>(&pid, 4) || !r.get<uint16_t>(&shortLength)) {
            return false;
        }
        uint32_t id = pid & ORX_CDR_PID_ID_MASK;
        bool mustUnderstand = (pid & ORX_CDR_PID_MUST_UNDERSTAND_FLAG) != 0;
        uint64_t length = shortLength;
        if (id == ORX_CDR_TYPE_OBJECT_PID_LIST_END) {
            // Records in a sequence follow one another with no length of their own. Moving origin
            // here makes the next record align from its own first byte, so its header follows
            // without padding.
            r.origin = r.pos;
            return true;
        }
        if (id == ORX_CDR_TYPE_OBJECT_PID_EXTENDED) {
            uint32_t word;
            uint32_t extLength;
            // In the extended form the short length covers the two words that follow, so it must
            // be at least 8. Anything beyond them is skipped: with 12, the two words are read and
            // 4 more bytes are passed over before the value starts.
            if (shortLength < 8 || !r.get<uint32_t>(&word) || !r.get<uint32_t>(&extLength) ||
                shortLength - 8u > r.left()) {
                return false;
            }
            r.pos += shortLength - 8u;
            // The low 28 bits are the id, and bit 30 of this word replaces the must-understand
            // flag taken from the short header.
            id = word & 0x0FFFFFFFu;
            mustUnderstand = (word & 0x40000000u) != 0;
            length = extLength;
        } else if (id == ORX_CDR_TYPE_OBJECT_PID_IGNORE) {
            if (length > r.left()) {
                return false;
            }
            r.pos += length;
            continue;
        }
        // This test comes before start + length is formed, so the new end stays inside the old one
        // and the sum cannot wrap.
        if (length > r.left()) {
            return false;
        }
        const uint64_t start = r.pos;
        const uint64_t savedEnd = r.end;
        const uint64_t savedOrigin = r.origin;
        r.end = start + length;
        r.origin = start;
        // The member sees the end of its own value as the end of all data. This is what lets
        // plainFields and nested lists take "no bytes left" as a normal stop.
        const Verdict v = onParam(id);
        r.end = savedEnd;
        r.origin = savedOrigin;
        // Counting from start, not from where the member stopped, skips fields it does not know.
        // If a value is 20 bytes long and the member reads 12, the next header is still looked for
        // after byte 20.
        r.pos = start + length;
        if (v == Verdict::FAIL || (v == Verdict::UNKNOWN && mustUnderstand)) {
            return false;
        }
    }
    return true;
}

inline Verdict verdict(bool ok) noexcept { return ok ? Verdict::OK : Verdict::FAIL; }

/* Reads a U into *out, or only skips it when out is null (the size pass). */
template <class U>
bool getInto(Reader &r, U *out) noexcept
{
    U v;
    if (!r.get<U>(&v)) {
        return false;
    }
    if (out != nullptr) {
        *out = v;
    }
    return true;
}

/* Fields of a plain record, in order: each field reads only when bytes
 * remain, and data that ends before a field leaves the rest at their reset
 * values. */
inline bool plainFields(Reader &) noexcept { return true; }
// Takes one field off the pack per step and runs it before the rest, so the order of the lambdas
// at a call is the order on the wire. Having no bytes left is success; a field that starts and
// cannot finish is a failure.
template <class F, class... Rest>
bool plainFields(Reader &r, F field, Rest... rest) noexcept
{
    // end belongs to the enclosing parameter, not to this record. In a sequence of plain records,
    // bytes of the following records count as remaining, so a short record is recognised only at
    // the end of the parameter.
    if (r.pos >= r.end) {
        return true;
    }
    return field() && plainFields(r, rest...);
}

/* Gives a record's name slot its 1-byte empty string when it has none yet. */
bool prepareName(Reader &r, char **name) noexcept
{
    // SIZE mode has no slot to look at, so each call counts a byte, even for a name that LOAD mode
    // would find in place. That can make the count larger than the carve, but not smaller.
    if (r.load() && *name != nullptr) {
        return true;
    }
    bool ok;
    char *p = static_cast<char *>(r.reserve(1, 1, &ok));
    if (ok && p != nullptr) {
        *p = '\0';
        *name = p;
    }
    return ok;
}

// The length on the wire includes the terminator, so "abc" arrives as length 4 followed by 4
// bytes. In LOAD mode the slot must already point to at least one writable byte, which prepareName
// provides.
bool readString(Reader &r, char **name) noexcept
{
    uint32_t length;
    if (!r.get<uint32_t>(&length)) {
        return false;
    }
    if (length == 0) {
        // A zero length empties the current name in place and reserves nothing in either mode.
        // This write is why prepareName has to run before the fields of a named record.
        if (r.load()) {
            (*name)[0] = '\0';
        }
        return true;
    }
    // The order matters: the length is tested against the remaining bytes before the last byte is
    // looked at, and it is at least 1 here, so the index stays in range. With the limit of 256
    // characters, the largest accepted length is 257.
    if (length > ORX_CDR_TYPE_OBJECT_NAME_MAX + 1 || length > r.left() || r.base[r.pos + length - 1] != 0) {
        return false;
    }
    bool ok;
    // SIZE mode counts one byte more than LOAD mode carves: a length of 4 counts 5 and carves 4.
    // The surplus only makes the measured size larger.
    char *p = static_cast<char *>(r.reserve(length + (r.load() ? 0 : 1), 1, &ok));
    if (!ok) {
        return false;
    }
    if (p != nullptr) {
        memcpy(p, r.base + r.pos, length);
        *name = p;
    }
    r.pos += length;
    return true;
}

// The kind decides the width of the id: 16 bits after a primitive kind, 64 bits after the others.
// Starting at offset 0 the first form ends at 4, while the second pads 6 bytes to put the id at 8
// and ends at 16.
bool readTypeId(Reader &r, ORXCdrTypeObjectTypeId *t) noexcept
{
    uint16_t kind;
    if (!r.get<uint16_t>(&kind)) {
        return false;
    }
    if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(kind)) {
        uint16_t v;
        if (!r.get<uint16_t>(&v)) {
            return false;
        }
        if (t != nullptr) {
            t->kind = kind;
            // The wide id is cleared first so that no stale bits remain beside the 16-bit id.
            // Swapping these two lines could wipe the id just stored.
            t->value.constructed_type_id = 0;
            t->value.primitive_type_id = v;
        }
        return true;
    }
    uint64_t v;
    if (!r.get<uint64_t>(&v)) {
        return false;
    }
    if (t != nullptr) {
        t->kind = kind;
        t->value.constructed_type_id = v;
    }
    return true;
}

/* A sequence: count, bound and fit checks, storage for the element records,
 * then each element. */
template <class Seq, class T, auto Loan, class F>
bool readSeq(Reader &r, Seq *seq, uint32_t minElementSize, F element) noexcept
{
    uint32_t n;
    if (!r.get<uint32_t>(&n)) {
        return false;
    }
    // The product is formed in 64 bits, so it cannot wrap. A count of 100 with a minimum of 4
    // needs 400 bytes left, or the sequence is refused before any storage is reserved.
    if (n > ORX_CDR_TYPE_OBJECT_SEQUENCE_MAX || (uint64_t)n * minElementSize > r.left()) {
        return false;
    }
    T *array = nullptr;
    if (n > 0) {
        bool ok;
        // The element records lie side by side and are reserved before anything they own, such as
        // names and nested sequences. Both modes depend on this order, because alignment padding
        // changes with it.
        array = static_cast<T *>(r.reserve((uint64_t)n * sizeof(T), 8, &ok));
        if (!ok) {
            return false;
        }
    }
    if (r.load()) {
        /* A repeated parameter gets fresh storage: the earlier one stays
         * behind in the buffer, unused. */
        memset((void *)seq, 0, sizeof(*seq));
        if (n > 0) {
            memset((void *)array, 0, (size_t)n * sizeof(T));
            // The sequence refers to the array before its elements are read, and they are then
            // filled in place. If a later element fails, half-filled records stay behind, but the
            // failure travels up and no object is handed out.
            if (!Loan(seq, array, (int32_t)n, (int32_t)n)) {
                return false;
            }
        } else {
            seq->init_magic = 0; /* the first operation completes it as empty */
        }
    }
    // In SIZE mode the callback still runs n times, with null, so that the cursor moves over each
    // element and nested storage is counted.
    for (uint32_t i = 0; i < n; ++i) {
        if (!element(array != nullptr ? &array[i] : nullptr)) {
            return false;
        }
    }
    return true;
}
// The loan function's name is pasted together from SEQ, so a new sequence type needs a function
// ending in _loan_contiguous. Within F, commas must stand inside parentheses: braces do not stop
// the preprocessor from splitting the argument there.
#define ORX_TO_READ_SEQ(SEQ, T, R, S, MIN, F) readSeq<SEQ, T, &SEQ##_loan_contiguous>((R), (S), (MIN), (F))

// Reads a 16-bit kind, then a value in the encoding that kind calls for. Kinds 11, 13 and 19 have
// layouts of their own; the others are read by their width, and a width not listed in the last
// switch fails the read.
bool readAnnotationValue(Reader &r, ORXCdrTypeObjectAnnotationMemberValue *v) noexcept
{
    uint16_t kind;
    if (!r.get<uint16_t>(&kind)) {
        return false;
    }
    if (v != nullptr) {
        v->kind = kind;
    }
    // In SIZE mode scalar values land here and are dropped. They still have to be read, because
    // reading is what moves the cursor.
    ORXCdrTypeObjectAnnotationMemberValue scratch;
    auto &value = v != nullptr ? v->value : scratch.value;
    switch (kind) {
    case 13: {
        uint32_t c;
        if (!r.get<uint32_t>(&c)) {
            return false;
        }
        // This kind takes 32 bits on the wire and 16 in memory, so the low half is kept:
        // 0x00000041 becomes 0x0041.
        value.u16 = (uint16_t)c;
        return true;
    }
    case 11:
        // The 16-byte value is aligned to 8, not to its own size. With the kind at offset 0 it
        // starts at 8 and ends at 24.
        if (!r.align(8) || r.left() < 16) {
            return false;
        }
        memcpy(value.f128, r.base + r.pos, 16);
        r.pos += 16;
        return true;
    case 19: {
        uint32_t count;
        // The count includes the terminator, and each character takes 4 bytes on the wire: three
        // characters arrive as count 4 and 16 bytes.
        if (!r.get<uint32_t>(&count) || count > ORX_CDR_TYPE_OBJECT_NAME_MAX + 1 || (uint64_t)count * 4 > r.left()) {
            return false;
        }
        bool ok;
        const uint32_t units = count > 0 ? count : 1;
        // Storage is sized at 4 bytes per character although the stored units have 16 bits;
        // cloneValue carves by the same rule. An empty string still gets one unit for its
        // terminator.
        uint16_t *s = static_cast<uint16_t *>(r.reserve((uint64_t)units * 4, 4, &ok));
        if (!ok) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t c;
            if (!r.get<uint32_t>(&c)) {
                return false;
            }
            if (s != nullptr) {
                s[i] = (uint16_t)c;
            }
        }
        // s is non-null only in LOAD mode, where the callers pass a real v, so v needs no test of
        // its own here.
        if (s != nullptr) {
            // The terminator can be tested only on stored characters, so LOAD mode may refuse a
            // string that the size pass accepted.
            if (count > 0 && s[count - 1] != 0) {
                return false;
            }
            s[units - 1] = 0;
            v->string_value = s;
        }
        return true;
    }
    default: break;
    }
    switch (annotationValueWidth(kind)) {
    case 1: return r.get<uint8_t>(&value.u8);
    case 2: return r.get<uint16_t>(&value.u16);
    case 4: return r.get<uint32_t>(&value.u32);
    case 8: return r.get<uint64_t>(&value.u64);
    default: return false;
    }
}

// Each usage is a type id followed by a sequence of members, and each member is an id followed by
// a value. When a record is null, the lambdas pass null on to the readers of its fields, so SIZE
// mode runs the same calls without writing a record.
bool readAnnotations(Reader &r, ORXCdrTypeObjectAnnotationUsageSeq *seq) noexcept
{
    return ORX_TO_READ_SEQ(
        ORXCdrTypeObjectAnnotationUsageSeq, ORXCdrTypeObjectAnnotationUsage, r, seq, 2,
        [&](ORXCdrTypeObjectAnnotationUsage *u) noexcept {
            if (u != nullptr) {
                ORXCdrTypeObjectAnnotationUsage_initialize(u, 0, 0);
            }
            return plainFields(
                r, [&]() noexcept { return readTypeId(r, u != nullptr ? &u->type_id : nullptr); },
                [&]() noexcept {
                    return ORX_TO_READ_SEQ(
                        ORXCdrTypeObjectAnnotationUsageMemberSeq, ORXCdrTypeObjectAnnotationUsageMember, r,
                        u != nullptr ? &u->member : nullptr, 4, [&](ORXCdrTypeObjectAnnotationUsageMember *m) noexcept {
                            if (m != nullptr) {
                                ORXCdrTypeObjectAnnotationUsageMember_initialize(m, 0, 0);
                            }
                            return plainFields(
                                r,
                                [&]() noexcept { return getInto<uint32_t>(r, m != nullptr ? &m->member_id : nullptr); },
                                [&]() noexcept { return readAnnotationValue(r, m != nullptr ? &m->value : nullptr); });
                        });
                });
        });
}

/* Parameters 0 and 1 of every type description. */
Verdict readTypeParam(Reader &r, uint32_t id, ORXCdrTypeObjectType *t) noexcept
{
    // UNKNOWN is not yet a refusal: readBranch takes it as the sign to try the ids that belong to
    // the kind.
    switch (id) {
    case 0: {
        auto *prop = t != nullptr ? &t->property : nullptr;
        return verdict(plainFields(
            r, [&]() noexcept { return getInto<uint16_t>(r, prop ? &prop->flag : nullptr); },
            [&]() noexcept { return readTypeId(r, prop ? &prop->type_id : nullptr); },
            [&]() noexcept { return readString(r, prop ? &prop->name : nullptr); }));
    }
    case 1: return verdict(readAnnotations(r, t != nullptr ? &t->annotation : nullptr));
    default: return Verdict::UNKNOWN;
    }
}

/* A member list record; `own` reads the ids of an extending member record. */
template <class F>
bool readMemberList(Reader &r, ORXCdrTypeObjectMember *m, F own) noexcept
{
    if (m != nullptr) {
        ORXCdrTypeObjectMember_initialize(m, 0, 0);
    }
    // The name must be there even if the list is empty or has no parameter 0, and readString needs
    // a byte to clear when it meets an empty name.
    if (!prepareName(r, m != nullptr ? &m->property.name : nullptr)) {
        return false;
    }
    // A member inside a sequence has no length, so its list end is what separates it from the next
    // one. Without a list end, this member takes all bytes up to the end of the enclosing
    // parameter.
    return readList(r, [&](uint32_t id) noexcept {
        switch (id) {
        case 0: {
            auto *prop = m != nullptr ? &m->property : nullptr;
            return verdict(plainFields(
                r, [&]() noexcept { return getInto<uint16_t>(r, prop ? &prop->flag : nullptr); },
                [&]() noexcept { return getInto<uint32_t>(r, prop ? &prop->member_id : nullptr); },
                [&]() noexcept { return readTypeId(r, prop ? &prop->type_id : nullptr); },
                [&]() noexcept { return readString(r, prop ? &prop->name : nullptr); }));
        }
        case 1: return verdict(readAnnotations(r, m != nullptr ? &m->annotation : nullptr));
        // Ids 0 and 1 are taken by the part that all members share, so `own` is not called for
        // them. It must answer UNKNOWN for ids it does not handle, or must-understand has no
        // effect.
        default: return own(id);
        }
    });
}
// For members that add nothing to the shared ids.
auto noOwnIds = [](uint32_t) noexcept { return Verdict::UNKNOWN; };

// Turns a reference into a target that may be null. In SIZE mode ref lies in a scratch record, and
// the null makes readers skip it instead of filling it.
template <class T>
T *field(ORXCdrTypeObjectTypeLibraryElement *e, T &ref) noexcept
{
    return e != nullptr ? &ref : nullptr;
}

// Declared ahead because the readers are recursive: library elements lead to an element, its
// branch, a module, and back to library elements.
bool readLibraryElements(Reader &r, ORXCdrTypeObjectTypeLibrary *lib) noexcept;

bool readModule(Reader &r, ORXCdrTypeObjectModule *m) noexcept
{
    // depth counts the modules already open, so the check passes for as many nested levels as the
    // limit and fails on the next. This bounds the recursion, and with it the stack.
    if (r.depth >= ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX) {
        return false;
    }
    if (!prepareName(r, m != nullptr ? &m->name : nullptr)) {
        return false;
    }
    /* Every module read gets a library record, even when the data ends
     * before it, so no reader of the result meets a module without one. */
    ORXCdrTypeObjectTypeLibrary *lib = m != nullptr ? m->library : nullptr;
    // In LOAD mode a later visit finds the library carved by the first, empty visit and keeps it.
    // In SIZE mode there is no module record to ask, so each visit counts a library and the total
    // may exceed what is carved.
    if (lib == nullptr) {
        bool ok;
        lib = static_cast<ORXCdrTypeObjectTypeLibrary *>(r.reserve(sizeof(ORXCdrTypeObjectTypeLibrary), 8, &ok));
        if (!ok) {
            return false;
        }
        if (m != nullptr) {
            m->library = lib;
        }
    }
    // The empty visit made by readElement stops here, with the name and library in place. With
    // data, the name comes next, then the nested elements.
    if (r.pos >= r.end) {
        return true;
    }
    if (!readString(r, m != nullptr ? &m->name : nullptr)) {
        return false;
    }
    // The result is held in `ok` so that depth goes back down on failure as well as on success;
    // modules beside this one then start from the same depth.
    r.depth++;
    const bool ok = readLibraryElements(r, lib);
    r.depth--;
    return ok;
}

// Reads the current range as the branch of the given kind. readElement calls this first with no
// data and then once for each later parameter, and in LOAD mode each call for a non-module kind
// initializes the branch record again before reading.
bool readBranch(Reader &r, uint16_t kind, ORXCdrTypeObjectTypeLibraryElement *e) noexcept
{
    if (kind == ORX_CDR_TYPE_OBJECT_MODULE) {
        return readModule(r, e != nullptr ? &e->_u.module : nullptr);
    }
    ORXCdrTypeObjectType *head = nullptr;
    if (e != nullptr) {
        auto &u = e->_u;
        switch (kind) {
        case 14: ORXCdrTypeObjectEnumerationType_initialize(&u.enumeration_type, 0, 0); break;
        case 15: ORXCdrTypeObjectBitSetType_initialize(&u.bitset_type, 0, 0); break;
        case 16: ORXCdrTypeObjectAliasType_initialize(&u.alias_type, 0, 0); break;
        case 17: ORXCdrTypeObjectArrayType_initialize(&u.array_type, 0, 0); break;
        case 18:
        case 19: ORXCdrTypeObjectSequenceType_initialize(&u.sequence_type, 0, 0); break;
        case 20: ORXCdrTypeObjectMapType_initialize(&u.map_type, 0, 0); break;
        case 21: ORXCdrTypeObjectUnionType_initialize(&u.union_type, 0, 0); break;
        case 22: ORXCdrTypeObjectStructureType_initialize(&u.structure_type, 0, 0); break;
        case 23: ORXCdrTypeObjectAnnotationType_initialize(&u.annotation_type, 0, 0); break;
        default: return false;
        }
        // ORXCdrTypeObjectTypeLibraryElement_getType has only the element to go by, so readElement
        // must store e->kind before this call. head is the property and annotation part that
        // readTypeParam fills.
        head = ORXCdrTypeObjectTypeLibraryElement_getType(e);
    }
    if (!prepareName(r, head != nullptr ? &head->property.name : nullptr)) {
        return false;
    }
    // Gives u something to refer to in SIZE mode, so the same lambdas serve both modes. Nothing
    // read into it is used afterwards.
    ORXCdrTypeObjectTypeLibraryElement scratch;
    auto &u = e != nullptr ? e->_u : scratch._u;
    auto typeId = [&](ORXCdrTypeObjectTypeId &t) noexcept { return verdict(readTypeId(r, field(e, t))); };
    auto u32 = [&](uint32_t &v) noexcept { return verdict(r.get<uint32_t>(&v)); };
    return readList(r, [&](uint32_t id) noexcept {
        // The shared ids are tried first. Only UNKNOWN goes on to the ids of the kind, so a
        // malformed property or annotation is not read a second time as something else.
        const Verdict base = readTypeParam(r, id, head);
        if (base != Verdict::UNKNOWN) {
            return base;
        }
        const bool collection = kind >= 17 && kind <= 20;
        // Arrays and maps are reached through sequence_type too, which relies on the collection
        // head lying at the same place in all of these records. Changing the layout of one of them
        // breaks this and the next case.
        if (collection && id == 100) {
            return typeId(u.sequence_type.parent.element_type); /* one head for every collection */
        }
        if (collection && id == 101) {
            return verdict(r.get<uint8_t>(&u.sequence_type.parent.element_shared));
        }
        switch (kind * 1000u + id) {
        case 14100: return u32(u.enumeration_type.bit_bound);
        case 14101:
            return verdict(ORX_TO_READ_SEQ(
                ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant, r,
                field(e, u.enumeration_type.constant), 4, [&](ORXCdrTypeObjectEnumeratedConstant *c) noexcept {
                    if (c != nullptr) {
                        ORXCdrTypeObjectEnumeratedConstant_initialize(c, 0, 0);
                    }
                    if (!prepareName(r, c != nullptr ? &c->name : nullptr)) {
                        return false;
                    }
                    // A constant is a plain record with no list end. Starting at offset 0, a value
                    // and the name "AB" take 4 + 4 + 3 = 11 bytes, and the next constant's value
                    // is aligned to offset 12.
                    return plainFields(
                        r, [&]() noexcept { return getInto<int32_t>(r, c != nullptr ? &c->value : nullptr); },
                        [&]() noexcept { return readString(r, c != nullptr ? &c->name : nullptr); });
                }));
        case 15100: return u32(u.bitset_type.bit_bound);
        case 15101:
            return verdict(ORX_TO_READ_SEQ(
                ORXCdrTypeObjectBitSeq, ORXCdrTypeObjectBit, r, field(e, u.bitset_type.bit), 4,
                [&](ORXCdrTypeObjectBit *b) noexcept {
                    if (b != nullptr) {
                        ORXCdrTypeObjectBit_initialize(b, 0, 0);
                    }
                    if (!prepareName(r, b != nullptr ? &b->name : nullptr)) {
                        return false;
                    }
                    return plainFields(
                        r, [&]() noexcept { return getInto<int32_t>(r, b != nullptr ? &b->index : nullptr); },
                        [&]() noexcept { return readString(r, b != nullptr ? &b->name : nullptr); });
                }));
        case 16100: return typeId(u.alias_type.base_type);
        case 17200:
            return verdict(ORX_TO_READ_SEQ(ORXCdrTypeObjectBoundSeq, uint32_t, r, field(e, u.array_type.bound), 4,
                                           [&](uint32_t *b) noexcept {
                                               uint32_t v;
                                               if (!r.get<uint32_t>(&v)) {
                                                   return false;
                                               }
                                               if (b != nullptr) {
                                                   *b = v;
                                               }
                                               return true;
                                           }));
        // Kinds 18 and 19 use the same record, as they do in the initialization above and in
        // cloneElement.
        case 18200:
        case 19200: return u32(u.sequence_type.bound);
        case 20200: return typeId(u.map_type.key_element_type);
        case 20201: return u32(u.map_type.bound);
        case 21100:
            return verdict(ORX_TO_READ_SEQ(
                ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember, r, field(e, u.union_type.member),
                MIN_LIST_ELEMENT, [&](ORXCdrTypeObjectUnionMember *m) noexcept {
                    if (m != nullptr) {
                        ORXCdrTypeObjectUnionMember_initialize(m, 0, 0);
                    }
                    return readMemberList(r, m != nullptr ? &m->parent : nullptr, [&](uint32_t own) noexcept {
                        // Labels are the one parameter a union member adds; readMemberList has
                        // already dealt with ids 0 and 1.
                        if (own != 100) {
                            return Verdict::UNKNOWN;
                        }
                        return verdict(ORX_TO_READ_SEQ(ORXCdrTypeObjectLongSeq, int32_t, r,
                                                       m != nullptr ? &m->label : nullptr, 4, [&](int32_t *l) noexcept {
                                                           int32_t v;
                                                           if (!r.get<int32_t>(&v)) {
                                                               return false;
                                                           }
                                                           if (l != nullptr) {
                                                               *l = v;
                                                           }
                                                           return true;
                                                       }));
                    });
                }));
        case 22100: return typeId(u.structure_type.base_type);
        case 22101:
            return verdict(ORX_TO_READ_SEQ(
                ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember, r, field(e, u.structure_type.member),
                MIN_LIST_ELEMENT, [&](ORXCdrTypeObjectMember *m) noexcept { return readMemberList(r, m, noOwnIds); }));
        case 23100: return typeId(u.annotation_type.base_type);
        case 23101:
            return verdict(ORX_TO_READ_SEQ(
                ORXCdrTypeObjectAnnotationMemberSeq, ORXCdrTypeObjectAnnotationMember, r,
                field(e, u.annotation_type.member), MIN_LIST_ELEMENT,
                [&](ORXCdrTypeObjectAnnotationMember *m) noexcept {
                    if (m != nullptr) {
                        ORXCdrTypeObjectAnnotationMember_initialize(m, 0, 0);
                    }
                    return readMemberList(r, m != nullptr ? &m->parent : nullptr, [&](uint32_t own) noexcept {
                        // A member without this parameter keeps the default value its
                        // initialization gave it.
                        return own == 100 ? verdict(readAnnotationValue(r, m != nullptr ? &m->default_value : nullptr))
                                          : Verdict::UNKNOWN;
                    });
                }));
        default: return Verdict::UNKNOWN;
        }
    });
}

/* A library element: the discriminator must come first and only once (a
 * second one would re-type a branch whose storage is already carved); every
 * later parameter is read as the branch of that kind, whatever its id. */
bool readElement(Reader &r, ORXCdrTypeObjectTypeLibraryElement *e) noexcept
{
    // These live outside the lambda because readList calls it once per parameter, and the kind
    // read from the first one decides how the later ones are read.
    bool seen = false;
    uint16_t kind = 0;
    const bool ok = readList(r, [&](uint32_t id) noexcept {
        if (!seen) {
            // The kind is checked here because readBranch refuses an unlisted kind only when it
            // has a record to fill. Without this test the size pass could accept a kind that the
            // load pass rejects.
            if (id != 0 || !r.get<uint16_t>(&kind) || !isElementKind(kind)) {
                return Verdict::FAIL;
            }
            seen = true;
            if (e != nullptr) {
                e->kind = kind;
            }
            /* Visit the branch once with no data, so an element whose branch
             * parameter is missing still has its names and records. */
            const uint64_t savedEnd = r.end;
            // With end at the cursor, readList and plainFields see an empty range and return
            // success at once, so only the storage steps of readBranch take effect.
            r.end = r.pos;
            const bool visited = readBranch(r, kind, e);
            r.end = savedEnd;
            return verdict(visited);
        }
        if (id == 0) {
            return Verdict::FAIL;
        }
        return verdict(readBranch(r, kind, e));
    });
    /* An element without its discriminator has no valid branch. */
    return ok && seen;
}

bool readLibraryElements(Reader &r, ORXCdrTypeObjectTypeLibrary *lib) noexcept
{
    // With no bytes the element sequence is left as it is. In a library record just carved, that
    // is zeroed storage, which counts as an empty sequence.
    if (r.pos >= r.end) {
        return true;
    }
    return ORX_TO_READ_SEQ(ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement, r,
                           lib != nullptr ? &lib->element : nullptr, MIN_LIST_ELEMENT,
                           [&](ORXCdrTypeObjectTypeLibraryElement *e) noexcept { return readElement(r, e); });
}

/* The TypeObject's own level: records first, then the body's list. */
bool readTypeObject(Reader &r, ORXCdrTypeObject **out) noexcept
{
    // Both records are reserved before any parameter is read, so the object has a library even if
    // parameter 0 is absent. ok2 starts as false, so one test covers a failure of either request.
    bool ok1;
    bool ok2 = false;
    auto *t = static_cast<ORXCdrTypeObject *>(r.reserve(sizeof(ORXCdrTypeObject), 8, &ok1));
    auto *lib =
        ok1 ? static_cast<ORXCdrTypeObjectTypeLibrary *>(r.reserve(sizeof(ORXCdrTypeObjectTypeLibrary), 8, &ok2))
            : nullptr;
    if (!ok2) {
        return false;
    }
    if (t != nullptr) {
        t->library = lib;
        ORXCdrTypeObject_initialize(t, 0, 0);
    }
    const bool ok = readList(r, [&](uint32_t id) noexcept {
        switch (id) {
        case 0: return verdict(readLibraryElements(r, lib));
        case 1: return verdict(readTypeId(r, t != nullptr ? &t->the_type : nullptr));
        default: return Verdict::UNKNOWN;
        }
    });
    // The result is published only after the whole list has been read; the size pass hands in a
    // null out.
    if (ok && out != nullptr) {
        *out = t;
    }
    return ok;
}

// Sets a Reader at the stream's cursor without moving the stream. Alignment counts from that
// cursor, wherever it lies in the buffer. The caller must set mode afterwards, and buffer too in
// LOAD mode.
bool readerOnStream(Reader &r, ORXCdrStream *s) noexcept
{
    // The cursor is compared with bufferStart before the two are subtracted, so the unsigned
    // difference cannot wrap. A cursor exactly at the end passes and then reads as an empty list.
    if (s == nullptr || s->cursor < s->bufferStart || (uint64_t)(s->cursor - s->bufferStart) > s->length) {
        return false;
    }
    r.base = reinterpret_cast<const uint8_t *>(s->bufferStart);
    r.pos = (uint64_t)(s->cursor - s->bufferStart);
    r.end = s->length;
    r.origin = r.pos;
    r.swap = s->needByteSwap != 0;
    r.size = 0;
    r.buffer = nullptr;
    r.depth = 0;
    return true;
}

} // namespace

// Measures the storage that deserialize needs from the current cursor. The stream is not advanced,
// so it can be passed straight on to deserialize. When the result is 0, *size has not been
// written.
extern "C" uint8_t ORXCdrTypeObjectPlugin_getDeserializedSampleSize(ORXCdrStream *stream, uint64_t *size) noexcept
{
    Reader r;
    if (size == nullptr || !readerOnStream(r, stream)) {
        return 0;
    }
    r.mode = Mode::SIZE;
    if (!readTypeObject(r, nullptr)) {
        return 0;
    }
    *size = r.size;
    return 1;
}

// The object and all it refers to lie inside the buffer, so it lasts only as long as that memory.
// On failure *typeObject and the stream's cursor are unchanged, but the buffer's earlier contents
// are gone and partial records may remain in it.
extern "C" uint8_t ORXCdrTypeObjectPlugin_deserialize(void *, ORXCdrTypeObject **typeObject, ORXCdrStream *stream,
                                                      ORXCdrDesBuffer *buffer) noexcept
{
    Reader r;
    if (typeObject == nullptr || buffer == nullptr || buffer->bufferStart == nullptr || !readerOnStream(r, stream)) {
        return 0;
    }
    // The readers depend on zeroed storage: prepareName and readModule take a null pointer to mean
    // "not carved yet", and library records are used without an initialize call of their own.
    // Carving then starts again from the front.
    memset(buffer->bufferStart, 0, buffer->bufferSize);
    buffer->nextFree = buffer->bufferStart;
    r.mode = Mode::LOAD;
    // Has to come after readerOnStream, which sets buffer to null.
    r.buffer = buffer;
    if (!readTypeObject(r, typeObject)) {
        return 0;
    }
    // The cursor moves just past the list end, or to the end of the stream's data if there was
    // none.
    stream->cursor = stream->bufferStart + r.pos;
    return 1;
}

/* ---- Duplicate: carve shaped like an in-memory source, then copy ---------- */

namespace {

// Carries the target buffer and the module depth through the copy. Name length and nesting are
// held to the same limits as in the reader, so a source that exceeds them makes the copy fail.
struct Cloner {
    ORXCdrDesBuffer *buffer;
    uint32_t depth;

    template <class T>
    T *carve(uint64_t count, uint32_t alignment) noexcept
    {
        // The division keeps count * sizeof(T) within 32 bits without forming the product first.
        // For an 8-byte T, the largest count let through is 536870911.
        if (count > UINT32_MAX / sizeof(T)) {
            return nullptr;
        }
        return static_cast<T *>(ORXCdrDesBuffer_carve(buffer, count * sizeof(T), alignment));
    }
    bool name(char **dst, const char *src) noexcept
    {
        // The scan stops one character past the limit, so a result above the limit means "too
        // long" without looking further. A null source is copied as an empty name.
        const size_t n = src != nullptr ? strnlen(src, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1) : 0;
        if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX) {
            return false;
        }
        char *p = carve<char>(n + 1, 1);
        if (p == nullptr) {
            return false;
        }
        memcpy(p, src != nullptr ? src : "", n);
        p[n] = '\0';
        *dst = p;
        return true;
    }
    template <class Seq, class T, auto Loan, class F>
    bool seq(Seq *dst, const Seq *src, F element) noexcept
    {
        // The length is used only when the magic number shows an initialized sequence. readSeq
        // leaves init_magic at 0 for an empty one, and that comes out as zero elements here.
        const uint32_t n = src->init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? src->length : 0;
        // dst is cleared while src's buffers are still to be read, so the two must be different
        // records. If src is empty, dst stays in this zeroed state.
        memset((void *)dst, 0, sizeof(*dst));
        if (n == 0) {
            return true;
        }
        T *array = carve<T>(n, 8);
        if (array == nullptr) {
            return false;
        }
        memset((void *)array, 0, (size_t)n * sizeof(T));
        if (!Loan(dst, array, (int32_t)n, (int32_t)n)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // The source may hold its elements in one array or through an array of pointers. The
            // copy has one contiguous array in either case.
            const T *e = src->contiguous_buffer != nullptr ? &src->contiguous_buffer[i] : src->discontiguous_buffer[i];
            if (!element(&array[i], e)) {
                return false;
            }
        }
        return true;
    }
};
#define ORX_TO_CLONE_SEQ(C, SEQ, T, D, S, F) (C).seq<SEQ, T, &SEQ##_loan_contiguous>((D), (S), (F))

bool cloneValue(Cloner &c, ORXCdrTypeObjectAnnotationMemberValue *d,
                const ORXCdrTypeObjectAnnotationMemberValue *s) noexcept
{
    d->kind = s->kind;
    if (s->kind == ORX_CDR_TYPE_OBJECT_STRING_TYPE) {
        // A string value must have characters to copy; unlike a null name, a null here is refused.
        if (s->string_value == nullptr) {
            return false;
        }
        const size_t n = wideLength(s->string_value);
        if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX) {
            return false;
        }
        // The storage is put in place before the copy call, so the copy has a destination. Three
        // characters carve (3 + 1) * 4 = 16 bytes, the size the reader reserves for the same
        // string.
        d->string_value = static_cast<uint16_t *>(ORXCdrDesBuffer_carve(c.buffer, (n + 1) * 4, 4));
        return d->string_value != nullptr && ORXCdrTypeObjectAnnotationMemberValue_copy(d, s);
    }
    // A kind for which annotationValueWidth gives 0 is refused before anything is copied.
    return annotationValueWidth(s->kind) != 0 && ORXCdrTypeObjectAnnotationMemberValue_copy(d, s);
}

bool cloneAnnotations(Cloner &c, ORXCdrTypeObjectAnnotationUsageSeq *d,
                      const ORXCdrTypeObjectAnnotationUsageSeq *s) noexcept
{
    return ORX_TO_CLONE_SEQ(
        c, ORXCdrTypeObjectAnnotationUsageSeq, ORXCdrTypeObjectAnnotationUsage, d, s,
        [&](ORXCdrTypeObjectAnnotationUsage *du, const ORXCdrTypeObjectAnnotationUsage *su) noexcept {
            du->type_id = su->type_id;
            return ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectAnnotationUsageMemberSeq, ORXCdrTypeObjectAnnotationUsageMember,
                                    &du->member, &su->member,
                                    [&](ORXCdrTypeObjectAnnotationUsageMember *dm,
                                        const ORXCdrTypeObjectAnnotationUsageMember *sm) noexcept {
                                        dm->member_id = sm->member_id;
                                        return cloneValue(c, &dm->value, &sm->value);
                                    });
        });
}

// Plain values are assigned field by field, while the name and annotations get storage of their
// own from the buffer. Assigning the whole record would leave the copy pointing into the source
// until those were replaced.
bool cloneType(Cloner &c, ORXCdrTypeObjectType *d, const ORXCdrTypeObjectType *s) noexcept
{
    d->property.flag = s->property.flag;
    d->property.type_id = s->property.type_id;
    return c.name(&d->property.name, s->property.name) && cloneAnnotations(c, &d->annotation, &s->annotation);
}

bool cloneMember(Cloner &c, ORXCdrTypeObjectMember *d, const ORXCdrTypeObjectMember *s) noexcept
{
    d->property.flag = s->property.flag;
    d->property.member_id = s->property.member_id;
    d->property.type_id = s->property.type_id;
    return c.name(&d->property.name, s->property.name) && cloneAnnotations(c, &d->annotation, &s->annotation);
}

// Copies the element description shared by arrays, sequences and maps, then leaves the name, flags
// and annotations to cloneType.
bool cloneCollection(Cloner &c, ORXCdrTypeObjectCollectionType *d, const ORXCdrTypeObjectCollectionType *s) noexcept
{
    d->element_type = s->element_type;
    d->element_shared = s->element_shared;
    return cloneType(c, &d->parent, &s->parent);
}

// Gives plain values the callback shape that Cloner::seq expects; such elements own nothing that
// needs carving.
template <class T>
bool copyValue(T *d, const T *s) noexcept
{
    *d = *s;
    return true;
}

// Declared ahead because cloneElement calls it for a nested module, and it calls cloneElement for
// each element.
bool cloneLibrary(Cloner &c, ORXCdrTypeObjectTypeLibrary *d, const ORXCdrTypeObjectTypeLibrary *s) noexcept;

// Copies the scalars of the kind, then the shared head, then the sequences. The && chains stop at
// the first failure and leave d partly filled, so a false result must make the caller drop the
// whole copy.
bool cloneElement(Cloner &c, ORXCdrTypeObjectTypeLibraryElement *d,
                  const ORXCdrTypeObjectTypeLibraryElement *s) noexcept
{
    d->kind = s->kind;
    auto &du = d->_u;
    const auto &su = s->_u;
    switch (s->kind) {
    case 14:
        du.enumeration_type.bit_bound = su.enumeration_type.bit_bound;
        return cloneType(c, &du.enumeration_type.parent, &su.enumeration_type.parent) &&
               ORX_TO_CLONE_SEQ(
                   c, ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant,
                   &du.enumeration_type.constant, &su.enumeration_type.constant,
                   [&](ORXCdrTypeObjectEnumeratedConstant *dc, const ORXCdrTypeObjectEnumeratedConstant *sc) noexcept {
                       dc->value = sc->value;
                       return c.name(&dc->name, sc->name);
                   });
    case 15:
        du.bitset_type.bit_bound = su.bitset_type.bit_bound;
        return cloneType(c, &du.bitset_type.parent, &su.bitset_type.parent) &&
               ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectBitSeq, ORXCdrTypeObjectBit, &du.bitset_type.bit,
                                &su.bitset_type.bit,
                                [&](ORXCdrTypeObjectBit *db, const ORXCdrTypeObjectBit *sb) noexcept {
                                    db->index = sb->index;
                                    return c.name(&db->name, sb->name);
                                });
    case 16:
        du.alias_type.base_type = su.alias_type.base_type;
        return cloneType(c, &du.alias_type.parent, &su.alias_type.parent);
    case 17:
        return cloneCollection(c, &du.array_type.parent, &su.array_type.parent) &&
               ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectBoundSeq, uint32_t, &du.array_type.bound, &su.array_type.bound,
                                copyValue<uint32_t>);
    case 18:
    case 19:
        du.sequence_type.bound = su.sequence_type.bound;
        return cloneCollection(c, &du.sequence_type.parent, &su.sequence_type.parent);
    case 20:
        du.map_type.bound = su.map_type.bound;
        du.map_type.key_element_type = su.map_type.key_element_type;
        return cloneCollection(c, &du.map_type.parent, &su.map_type.parent);
    case 21:
        return cloneType(c, &du.union_type.parent, &su.union_type.parent) &&
               ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember, &du.union_type.member,
                                &su.union_type.member,
                                [&](ORXCdrTypeObjectUnionMember *dm, const ORXCdrTypeObjectUnionMember *sm) noexcept {
                                    // The shared member part goes first, then the labels, which
                                    // are plain 32-bit values and need no more than copyValue.
                                    return cloneMember(c, &dm->parent, &sm->parent) &&
                                           ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectLongSeq, int32_t, &dm->label, &sm->label,
                                                            copyValue<int32_t>);
                                });
    case 22:
        du.structure_type.base_type = su.structure_type.base_type;
        return cloneType(c, &du.structure_type.parent, &su.structure_type.parent) &&
               ORX_TO_CLONE_SEQ(c, ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember, &du.structure_type.member,
                                &su.structure_type.member,
                                [&](ORXCdrTypeObjectMember *dm, const ORXCdrTypeObjectMember *sm) noexcept {
                                    return cloneMember(c, dm, sm);
                                });
    case 23:
        du.annotation_type.base_type = su.annotation_type.base_type;
        return cloneType(c, &du.annotation_type.parent, &su.annotation_type.parent) &&
               ORX_TO_CLONE_SEQ(
                   c, ORXCdrTypeObjectAnnotationMemberSeq, ORXCdrTypeObjectAnnotationMember, &du.annotation_type.member,
                   &su.annotation_type.member,
                   [&](ORXCdrTypeObjectAnnotationMember *dm, const ORXCdrTypeObjectAnnotationMember *sm) noexcept {
                       return cloneMember(c, &dm->parent, &sm->parent) &&
                              cloneValue(c, &dm->default_value, &sm->default_value);
                   });
    case 24: {
        // A module without a library is refused. readModule gives one to each module it reads, so
        // this concerns sources built in some other way. The depth limit bounds the recursion as
        // it does when reading.
        if (su.module.library == nullptr || c.depth >= ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX) {
            return false;
        }
        if (!c.name(&du.module.name, su.module.name)) {
            return false;
        }
        // The new library is not cleared here, because cloneLibrary begins by clearing its element
        // sequence.
        du.module.library = c.carve<ORXCdrTypeObjectTypeLibrary>(1, 8);
        if (du.module.library == nullptr) {
            return false;
        }
        c.depth++;
        const bool ok = cloneLibrary(c, du.module.library, su.module.library);
        c.depth--;
        return ok;
    }
    // One element of an unlisted kind fails the whole copy; it is not left out of the result.
    default: return false;
    }
}

bool cloneLibrary(Cloner &c, ORXCdrTypeObjectTypeLibrary *d, const ORXCdrTypeObjectTypeLibrary *s) noexcept
{
    return ORX_TO_CLONE_SEQ(
        c, ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement, &d->element, &s->element,
        [&](ORXCdrTypeObjectTypeLibraryElement *de, const ORXCdrTypeObjectTypeLibraryElement *se) noexcept {
            return cloneElement(c, de, se);
        });
}

} // namespace

// dst belongs to the caller; only what it refers to is carved. Unlike deserialize, this does not
// rewind the buffer, so carving goes on from nextFree and earlier contents stay. On 0, dst may be
// partly filled and the space already taken is not given back.
extern "C" uint8_t ORXCdrTypeObjectTypeLibrary_copyIntoDesBuffer(ORXCdrTypeObjectTypeLibrary *dst,
                                                                 ORXCdrDesBuffer *buffer,
                                                                 const ORXCdrTypeObjectTypeLibrary *src) noexcept
{
    if (dst == nullptr || buffer == nullptr || src == nullptr) {
        return 0;
    }
    Cloner c{buffer, 0};
    return cloneLibrary(c, dst, src);
}
