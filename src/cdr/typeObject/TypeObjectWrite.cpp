/* Writing TypeObjects: the parameter-list wire form and its size.
 *
 * One Writer both writes (with a buffer) and counts (without one). Counting
 * is done in the form that is never shorter than what is written: every
 * member header in the extended form (except the two members that are always
 * short), the list end of a base record that an extending record leaves
 * out, and 4 bytes of slack per map.
 *
 * List state (one per top-level call): `stateSet` is cleared on entry; the
 * first list record sets it and chooses the extended header form;
 * `omitListEnd` is set while an extending record writes its base's members,
 * so the two form one flat list with one list end.
 */
#include <string.h>

#include "cdr/stream/Stream.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "xcdr/stream/Stream.h"

namespace zeph::cdr::detail {

// The table is indexed by distance from the first element kind, so entries must stay in kind
// order: 17 gives IDS[3] = 3, and 22 gives IDS[8] = 9. The result 0 stands for "not an element
// kind", and writeElement fails on it.
uint32_t branchParameterId(uint16_t kind) noexcept
{
    static const uint32_t IDS[] = {5, 4, 1, 3, 7, 8, 6, 10, 9, 2, 100}; /* kinds 14 .. 24 */
    return isElementKind(kind) ? IDS[kind - ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE] : 0;
}

} // namespace zeph::cdr::detail

using namespace zeph::cdr::detail;

namespace {

// Positions are offsets from `base`, so the same arithmetic serves a real buffer and a bare count.
// While a buffer is set, `pos` must not pass `cap`: the room tests compute `cap - pos` unsigned
// and would wrap to a huge value otherwise. A false result means no room, and callers pass it
// straight up without undoing what was already written.
struct Writer {
    char *base = nullptr; /* null: count only */
    uint64_t pos = 0;
    uint64_t origin = 0; /* alignment origin (offset; may wrap below 0) */
    uint64_t cap = 0;
    bool swap = false;
    bool zeroOnAlign = false;
    bool sizing = false;
    bool stateSet = false;
    bool extended = true;
    bool omitListEnd = false;
    // Set from the caller's options when writing and left false when counting; writeTypeId reads
    // it.
    bool octetCompatible = false;

    bool align(uint32_t n, bool zero) noexcept
    {
        // Gives the bytes needed to reach the next multiple of n, which must be a power of two.
        // With pos 10, origin 4 and n 4, the distance is 6 and the pad is 2. Unsigned wraparound
        // keeps the distance right even when the origin lies before the buffer.
        const uint64_t pad = (uint64_t)(-(int64_t)(pos - origin)) & (n - 1);
        if (base != nullptr) {
            if (pad > cap - pos) {
                return false;
            }
            // Padding ahead of headers and at the end of values is cleared because those callers
            // ask for it; padding between plain values is cleared only if the stream wants it.
            if (zero || zeroOnAlign) {
                memset(base + pos, 0, pad);
            }
        }
        pos += pad;
        return true;
    }
    bool raw(const void *bytes, uint64_t n) noexcept
    {
        if (base != nullptr) {
            if (n > cap - pos) {
                return false;
            }
            memcpy(base + pos, bytes, n);
        }
        pos += n;
        return true;
    }
    // Aligns to the value's own size unless told otherwise, then swaps the local copy if the
    // target byte order differs from the native one.
    template <class U>
    bool put(U v, uint32_t alignment = sizeof(U)) noexcept
    {
        if (!align(alignment, false)) {
            return false;
        }
        v = swap ? byteSwapped(v) : v;
        return raw(&v, sizeof(U));
    }
};

// What beginParam must hand to endParam: where the length field waits to be filled in, where the
// value began, and the origin to put back afterwards.
struct Param {
    uint64_t lengthPos;
    uint64_t savedOrigin;
    uint64_t valueStart;
    bool extended;
};

// Writes a member header with a zero length, since the value's size is not known yet. The short
// header takes 4 bytes (id, length). The extended one takes 12: the extended marker, the number 8
// for the two fields that follow, then a 32-bit id and a 32-bit length.
bool beginParam(Writer &w, Param &p, uint32_t id, bool shortForm) noexcept
{
    p.extended = !shortForm && (w.sizing || w.extended);
    if (!w.align(4, true)) {
        return false;
    }
    bool ok;
    if (p.extended) {
        ok = w.put<uint16_t>(ORX_CDR_TYPE_OBJECT_PID_EXTENDED | ORX_CDR_PID_MUST_UNDERSTAND_FLAG) &&
             w.put<uint16_t>(8) && w.put<uint32_t>(id);
        // The position is taken before the zero is written. It is exact because the header starts
        // on a multiple of 4 and 8 bytes precede this field, so the next put adds no padding.
        p.lengthPos = w.pos;
        ok = ok && w.put<uint32_t>(0);
    } else {
        ok = w.put<uint16_t>((uint16_t)id);
        p.lengthPos = w.pos;
        ok = ok && w.put<uint16_t>(0);
    }
    p.savedOrigin = w.origin;
    p.valueStart = w.pos;
    // A value aligns from its own first byte, not from the enclosing record. A constructed type id
    // therefore has the same layout in any member: 2 bytes of kind, 6 of padding, 8 of id, giving
    // length 16.
    w.origin = w.pos;
    return ok;
}

// Pads the value to a multiple of 4 and stores the length, padding included: a 1-byte value is
// recorded with length 4.
bool endParam(Writer &w, const Param &p) noexcept
{
    // The origin has to be set again here because a list inside the value moves it to the end of
    // that list.
    w.origin = p.valueStart; /* the padding counts from the value's first byte */
    if (!w.align(4, true)) {
        return false;
    }
    const uint64_t length = w.pos - p.valueStart;
    // The next header must align as part of the enclosing record, so its origin comes back before
    // any return that reports success.
    w.origin = p.savedOrigin;
    if (w.base == nullptr) {
        return true;
    }
    // The length is copied in bytewise rather than through a pointer, as the buffer address need
    // not be aligned, and it is swapped by hand because put can write only at the current
    // position.
    if (p.extended) {
        uint32_t v = (uint32_t)length;
        v = w.swap ? __builtin_bswap32(v) : v;
        memcpy(w.base + p.lengthPos, &v, 4);
    } else {
        // A short header has 16 bits for the length, so a longer value fails instead of being cut.
        if (length > 0xFFFFu) {
            return false;
        }
        uint16_t v = (uint16_t)length;
        v = w.swap ? __builtin_bswap16(v) : v;
        memcpy(w.base + p.lengthPos, &v, 2);
    }
    return true;
}

// Runs header, value and length patch in that order and stops at the first failure. A failed value
// leaves the origin moved, so the caller must give up the whole write, as the callers here do.
template <class F>
bool param(Writer &w, uint32_t id, F value, bool shortForm = false) noexcept
{
    Param p;
    return beginParam(w, p, id, shortForm) && value() && endParam(w, p);
}

bool listEnd(Writer &w) noexcept
{
    const bool ok = w.align(4, true) &&
                    w.put<uint16_t>(ORX_CDR_TYPE_OBJECT_PID_LIST_END | ORX_CDR_PID_MUST_UNDERSTAND_FLAG) &&
                    w.put<uint16_t>(0);
    // Alignment starts afresh after a list end. Whoever wraps the list in a member relies on
    // endParam to restore the earlier origin.
    w.origin = w.pos;
    return ok;
}

/* A list record: `base` writes the members of the record it extends (or
 * nothing), `own` its own members. */
template <class B, class O>
bool list(Writer &w, B base, O own) noexcept
{
    if (!w.stateSet) {
        w.stateSet = true;
        w.extended = true;
    }
    // The flag is saved per call because records extend records. For an array, the type record and
    // the collection record both enter with it set and write no list end; the outermost record
    // enters with it clear and closes the flat run 0, 1, 100, 101, 200 once.
    const bool entryOmit = w.omitListEnd;
    w.omitListEnd = true;
    bool ok = base();
    // Cleared before the record's own members: lists nested in their values, such as the member
    // records of a structure, are complete lists and need their own ends.
    w.omitListEnd = false;
    // While counting, the end is added even where writing would skip it, which makes the count 4
    // bytes larger per base record.
    ok = ok && own() && (entryOmit && !w.sizing ? true : listEnd(w));
    w.omitListEnd = entryOmit;
    return ok;
}
// Passed by records that extend nothing, so that list needs no separate case.
auto noBase = []() noexcept { return true; };

// The length counts the terminator: "ab" is written as 3 followed by 'a', 'b' and a zero byte. A
// null string is written as length 0 with no bytes, which differs from an empty string, written as
// length 1 and a zero byte.
bool writeString(Writer &w, const char *s) noexcept
{
    if (s == nullptr) {
        return w.put<uint32_t>(0);
    }
    // The scan stops one past the limit, so an overlong or unterminated string is detected without
    // reading on.
    const size_t n = strnlen(s, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1);
    if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX) {
        ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, nullptr,
                   "ORXCdrTypeObject_serialize", ORX_CDR_LOG_SERIALIZE_FAILURE_s,
                   "Increase the bound of the string field.");
        return false;
    }
    return w.put<uint32_t>((uint32_t)n + 1) && w.raw(s, n + 1);
}

// Writes the kind, then either a 16-bit primitive id or a 64-bit constructed id. The constructed
// id is aligned to 8 from the current origin, so its padding depends on where the type id stands.
bool writeTypeId(Writer &w, const ORXCdrTypeObjectTypeId &t) noexcept
{
    uint16_t kind = t.kind;
    // In octet-compatible mode both 8-bit integer kinds are replaced by the byte kind, in the kind
    // field and in the id field alike, so a reader cannot tell them from a byte.
    if (w.octetCompatible && (kind == ORX_CDR_TYPE_OBJECT_INT_8_TYPE || kind == ORX_CDR_TYPE_OBJECT_UINT_8_TYPE)) {
        return w.put<uint16_t>(ORX_CDR_TYPE_OBJECT_BYTE_TYPE) && w.put<uint16_t>(ORX_CDR_TYPE_OBJECT_BYTE_TYPE);
    }
    if (!w.put<uint16_t>(kind)) {
        return false;
    }
    return ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(kind) ? w.put<uint16_t>(t.value.primitive_type_id)
                                                       : w.put<uint64_t>(t.value.constructed_type_id);
}

// Writes a 32-bit element count and then each element through the callback. A sequence without the
// initialization mark is treated as empty, so its other fields are not read. A length over the
// limit is logged and fails before anything is written.
template <class Seq, class T, class F>
bool writeSeq(Writer &w, const Seq &seq, F element) noexcept
{
    const uint32_t n = seq.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? seq.length : 0;
    if (n > ORX_CDR_TYPE_OBJECT_SEQUENCE_MAX) {
        ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, nullptr,
                   "ORXCdrTypeObject_serialize", ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)n,
                   (int)ORX_CDR_TYPE_OBJECT_SEQUENCE_MAX);
        return false;
    }
    if (!w.put<uint32_t>(n)) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Elements lie either in one array or behind an array of pointers; the contiguous buffer
        // wins when it is set.
        const T *e = seq.contiguous_buffer != nullptr ? &seq.contiguous_buffer[i] : seq.discontiguous_buffer[i];
        if (!element(*e)) {
            return false;
        }
    }
    return true;
}

// Writes the 16-bit kind and then the value in the form the kind calls for. The kinds handled in
// the first switch are those whose wire form does not follow from a plain width.
bool writeAnnotationValue(Writer &w, const ORXCdrTypeObjectAnnotationMemberValue &v) noexcept
{
    if (!w.put<uint16_t>(v.kind)) {
        return false;
    }
    switch (v.kind) {
    // Held in 16 bits but written in 32, so 0x0041 takes 4 bytes.
    case 13: return w.put<uint32_t>(v.value.u16);
    // The 16-byte value is aligned to 8, so it cannot go through put with its default alignment.
    case 11: return w.align(8, false) && w.raw(v.value.f128, 16);
    // Each wide character takes 4 bytes and the terminator is written too: two characters give the
    // count 3 and 12 bytes after it. Unlike writeString, a null pointer fails here.
    case 19: {
        if (v.string_value == nullptr) {
            return false;
        }
        const size_t n = wideLength(v.string_value);
        if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX || !w.put<uint32_t>((uint32_t)n + 1)) {
            return false;
        }
        for (size_t i = 0; i <= n; ++i) {
            if (!w.put<uint32_t>(v.string_value[i])) {
                return false;
            }
        }
        return true;
    }
    default: break;
    }
    // The remaining kinds are grouped by width; a kind with no known width fails the whole write.
    switch (annotationValueWidth(v.kind)) {
    case 1: return w.put<uint8_t>(v.value.u8);
    case 2: return w.put<uint16_t>(v.value.u16);
    case 4: return w.put<uint32_t>(v.value.u32);
    case 8: return w.put<uint64_t>(v.value.u64);
    default: return false;
    }
}

// Annotation usages and their members are plain values in nested sequences, with no member headers
// or list ends of their own.
bool writeAnnotations(Writer &w, const ORXCdrTypeObjectAnnotationUsageSeq &seq) noexcept
{
    return writeSeq<ORXCdrTypeObjectAnnotationUsageSeq, ORXCdrTypeObjectAnnotationUsage>(
        w, seq, [&](const ORXCdrTypeObjectAnnotationUsage &u) noexcept {
            return writeTypeId(w, u.type_id) &&
                   writeSeq<ORXCdrTypeObjectAnnotationUsageMemberSeq, ORXCdrTypeObjectAnnotationUsageMember>(
                       w, u.member, [&](const ORXCdrTypeObjectAnnotationUsageMember &m) noexcept {
                           return w.put<uint32_t>(m.member_id) && writeAnnotationValue(w, m.value);
                       });
        });
}

/* Members 0 and 1 of every type description. */
bool writeTypeMembers(Writer &w, const ORXCdrTypeObjectType &t) noexcept
{
    return param(w, 0,
                 [&]() noexcept {
                     return w.put<uint16_t>(t.property.flag) && writeTypeId(w, t.property.type_id) &&
                            writeString(w, t.property.name);
                 }) &&
           param(w, 1, [&]() noexcept { return writeAnnotations(w, t.annotation); });
}
// The type head as a list of its own. When called as the base part of another record, its list end
// is left out and the members of that record follow directly.
bool writeType(Writer &w, const ORXCdrTypeObjectType &t) noexcept
{
    return list(w, noBase, [&]() noexcept { return writeTypeMembers(w, t); });
}

// One member record. It is a complete list inside a structure's sequence, and the base part of a
// union member or an annotation member.
bool writeMember(Writer &w, const ORXCdrTypeObjectMember &m) noexcept
{
    return list(w, noBase, [&]() noexcept {
        return param(w, 0,
                     [&]() noexcept {
                         return w.put<uint16_t>(m.property.flag) && w.put<uint32_t>(m.property.member_id) &&
                                writeTypeId(w, m.property.type_id) && writeString(w, m.property.name);
                     }) &&
               param(w, 1, [&]() noexcept { return writeAnnotations(w, m.annotation); });
    });
}

// Common part of arrays, sequences and maps. It extends the type head and is itself extended, so
// member ids grow by level: 0 and 1, then 100 and 101, then 200 and up in the callers.
bool writeCollection(Writer &w, const ORXCdrTypeObjectCollectionType &c) noexcept
{
    return list(
        w, [&]() noexcept { return writeType(w, c.parent); },
        [&]() noexcept {
            return param(w, 100, [&]() noexcept { return writeTypeId(w, c.element_type); }) &&
                   param(
                       w, 101, [&]() noexcept { return w.put<uint8_t>(c.element_shared); }, true);
        });
}

// Shared by enumerations and bitsets, which differ only in the sequence that seqWriter puts into
// member 101.
template <class R, class F>
bool writeNamedValues(Writer &w, const R &seqOwner, uint32_t bitBound, F seqWriter) noexcept
{
    return list(
        w, [&]() noexcept { return writeType(w, seqOwner.parent); },
        [&]() noexcept {
            return param(w, 100, [&]() noexcept { return w.put<uint32_t>(bitBound); }) && param(w, 101, seqWriter);
        });
}

// Declared ahead because the calls form a cycle: a library writes elements, an element its branch,
// and a module branch another library.
bool writeLibrary(Writer &w, const ORXCdrTypeObjectTypeLibrary *lib, uint32_t depth) noexcept;

// Writes the value for the element's kind without the member header around it, which writeElement
// adds. The kind selects the union arm that is read, so it must match the arm that was filled in.
// An unknown kind fails.
bool writeBranch(Writer &w, const ORXCdrTypeObjectTypeLibraryElement &e, uint32_t depth) noexcept
{
    const auto &u = e._u;
    switch (e.kind) {
    case 14:
        return writeNamedValues(w, u.enumeration_type, u.enumeration_type.bit_bound, [&]() noexcept {
            return writeSeq<ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant>(
                w, u.enumeration_type.constant, [&](const ORXCdrTypeObjectEnumeratedConstant &c) noexcept {
                    return w.put<int32_t>(c.value) && writeString(w, c.name);
                });
        });
    case 15:
        return writeNamedValues(w, u.bitset_type, u.bitset_type.bit_bound, [&]() noexcept {
            return writeSeq<ORXCdrTypeObjectBitSeq, ORXCdrTypeObjectBit>(
                w, u.bitset_type.bit, [&](const ORXCdrTypeObjectBit &b) noexcept {
                    return w.put<int32_t>(b.index) && writeString(w, b.name);
                });
        });
    case 16:
        return list(
            w, [&]() noexcept { return writeType(w, u.alias_type.parent); },
            [&]() noexcept {
                return param(w, 100, [&]() noexcept { return writeTypeId(w, u.alias_type.base_type); });
            });
    case 17:
        return list(
            w, [&]() noexcept { return writeCollection(w, u.array_type.parent); },
            [&]() noexcept {
                return param(w, 200, [&]() noexcept {
                    return writeSeq<ORXCdrTypeObjectBoundSeq, uint32_t>(
                        w, u.array_type.bound, [&](uint32_t b) noexcept { return w.put<uint32_t>(b); });
                });
            });
    // Both kinds are read through `sequence_type` and differ on the wire only in the kind and
    // branch id that writeElement puts in front.
    case 18:
    case 19:
        return list(
            w, [&]() noexcept { return writeCollection(w, u.sequence_type.parent); },
            [&]() noexcept {
                return param(w, 200, [&]() noexcept { return w.put<uint32_t>(u.sequence_type.bound); });
            });
    case 20:
        return list(
            w, [&]() noexcept { return writeCollection(w, u.map_type.parent); },
            [&]() noexcept {
                // Being a multiple of 4, the slack leaves the padding before the next header
                // unchanged.
                if (w.sizing) {
                    w.pos += 4; /* slack */
                }
                return param(w, 200, [&]() noexcept { return writeTypeId(w, u.map_type.key_element_type); }) &&
                       param(w, 201, [&]() noexcept { return w.put<uint32_t>(u.map_type.bound); });
            });
    case 21:
        return list(
            w, [&]() noexcept { return writeType(w, u.union_type.parent); },
            [&]() noexcept {
                return param(w, 100, [&]() noexcept {
                    // A union member is a member record extended by its labels, so its ids run 0,
                    // 1, 100 and end with one list end.
                    return writeSeq<ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember>(
                        w, u.union_type.member, [&](const ORXCdrTypeObjectUnionMember &m) noexcept {
                            return list(
                                w, [&]() noexcept { return writeMember(w, m.parent); },
                                [&]() noexcept {
                                    return param(w, 100, [&]() noexcept {
                                        return writeSeq<ORXCdrTypeObjectLongSeq, int32_t>(
                                            w, m.label, [&](int32_t l) noexcept { return w.put<int32_t>(l); });
                                    });
                                });
                        });
                });
            });
    case 22:
    case 23: {
        /* Structures and annotations share their shape but not their member records. */
        const ORXCdrTypeObjectType &head = e.kind == 22 ? u.structure_type.parent : u.annotation_type.parent;
        const ORXCdrTypeObjectTypeId &baseType =
            e.kind == 22 ? u.structure_type.base_type : u.annotation_type.base_type;
        return list(
            w, [&]() noexcept { return writeType(w, head); },
            [&]() noexcept {
                return param(w, 100, [&]() noexcept { return writeTypeId(w, baseType); }) &&
                       param(w, 101, [&]() noexcept {
                           if (e.kind == 22) {
                               return writeSeq<ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember>(
                                   w, u.structure_type.member,
                                   [&](const ORXCdrTypeObjectMember &m) noexcept { return writeMember(w, m); });
                           }
                           return writeSeq<ORXCdrTypeObjectAnnotationMemberSeq, ORXCdrTypeObjectAnnotationMember>(
                               w, u.annotation_type.member, [&](const ORXCdrTypeObjectAnnotationMember &m) noexcept {
                                   return list(
                                       w, [&]() noexcept { return writeMember(w, m.parent); },
                                       [&]() noexcept {
                                           return param(w, 100, [&]() noexcept {
                                               return writeAnnotationValue(w, m.default_value);
                                           });
                                       });
                               });
                       });
            });
    }
    // A module is no list: its name is followed directly by the nested library, one level deeper.
    case 24:
        if (u.module.library == nullptr) {
            return false;
        }
        return writeString(w, u.module.name) && writeLibrary(w, u.module.library, depth + 1);
    default: return false;
    }
}

// An element is a list of two members: the kind in short form, then the branch under the id that
// belongs to the kind. For kind 22 that is id 9.
bool writeElement(Writer &w, const ORXCdrTypeObjectTypeLibraryElement &e, uint32_t depth) noexcept
{
    const uint32_t branchId = branchParameterId(e.kind);
    if (branchId == 0) {
        return false;
    }
    return list(w, noBase, [&]() noexcept {
        return param(
                   w, 0, [&]() noexcept { return w.put<uint16_t>(e.kind); }, true) &&
               param(w, branchId, [&]() noexcept { return writeBranch(w, e, depth); });
    });
}

// The depth limit bounds the recursion through nested modules, so a library that contains itself
// ends in failure instead of exhausting the stack. The outermost library has depth 0.
bool writeLibrary(Writer &w, const ORXCdrTypeObjectTypeLibrary *lib, uint32_t depth) noexcept
{
    if (lib == nullptr || depth > ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX) {
        return false;
    }
    return writeSeq<ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement>(
        w, lib->element,
        [&](const ORXCdrTypeObjectTypeLibraryElement &e) noexcept { return writeElement(w, e, depth); });
}

// The library goes out as member 0 and the id of the main type as member 1; a missing library
// fails before anything is written.
bool writeTypeObject(Writer &w, const ORXCdrTypeObject &t) noexcept
{
    if (t.library == nullptr) {
        return false;
    }
    return list(w, noBase, [&]() noexcept {
        return param(w, 0, [&]() noexcept { return writeLibrary(w, t.library, 0); }) &&
               param(w, 1, [&]() noexcept { return writeTypeId(w, t.the_type); });
    });
}

/* The PL form of a requested encapsulation id, or -1. */
int32_t listEncapsulationId(uint16_t id) noexcept
{
    // Plain ids map to the parameter-list id of the same byte order and version, as this writer
    // produces lists; ids that are accepted as they stand pass through.
    switch (id) {
    case ORX_CDR_ENCAPSULATION_ID_CDR_BE: return ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE;
    case ORX_CDR_ENCAPSULATION_ID_CDR_LE: return ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE;
    case ORX_CDR_ENCAPSULATION_ID_CDR2_BE: return ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE;
    case ORX_CDR_ENCAPSULATION_ID_CDR2_LE: return ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE;
    case 2:
    case 3:
    case 8:
    case 9:
    case 10:
    case 11: return id;
    default: return -1;
    }
}

/* Runs body on a writer over the stream, writing the encapsulation header
 * first when asked; the stream's cursor ends after what was written. */
template <class F>
bool writeOnStream(ORXCdrStream *s, uint8_t withHeader, uint16_t encapsulationId, void *options, F body) noexcept
{
    // The writer works with offsets from the buffer start, so a cursor before it cannot be
    // expressed and is refused.
    if (s == nullptr || s->cursor < s->bufferStart) {
        return false;
    }
    Writer w;
    w.base = s->bufferStart;
    w.cap = s->length;
    w.pos = (uint64_t)(s->cursor - s->bufferStart);
    w.origin = (uint64_t)(s->alignmentOrigin - s->bufferStart);
    w.zeroOnAlign = s->zeroOnAlign != 0;
    w.octetCompatible =
        options != nullptr && static_cast<ORXCdrTypeObjectSerializationOptions *>(options)->octetCompatible;
    // Establishes the rule that `pos` stays within `cap`, on which the unsigned room tests in
    // Writer depend.
    if (w.pos > w.cap) {
        return false;
    }
    if (withHeader) {
        const int32_t id = listEncapsulationId(encapsulationId);
        if (id < 0) {
            return false;
        }
        // The id and the options are stored high byte first whatever the byte order of the body.
        // Id 3 gives the bytes 0, 3.
        const uint8_t header[4] = {(uint8_t)(id >> 8), (uint8_t)id, (uint8_t)(s->encapsulationOptions >> 8),
                                   (uint8_t)s->encapsulationOptions};
        if (!w.raw(header, 4)) {
            return false;
        }
        s->encapsulationId = (uint16_t)id;
        // The low bit of the id selects the byte order: odd is little endian, even is big endian.
        s->endianness = (id & 1) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s->needByteSwap = ORXCdrStream_needByteSwapFor(s->endianness, s->nativeEndianness);
        // The body aligns from the first byte after the header.
        w.origin = w.pos;
    }
    // Read after the header step, which may have changed the stream's swap flag. Without a header
    // the stream keeps its byte order and the requested id is ignored.
    w.swap = s->needByteSwap != 0;
    const bool ok = body(w);
    // On failure the cursor stays where it was, though part of the body may already be in the
    // buffer and a header may have updated the stream's encapsulation fields.
    if (ok) {
        s->cursor = s->bufferStart + w.pos;
    }
    return ok;
}

/* Counted size of body from currentAlignment. */
template <class F>
uint32_t countSize(uint8_t withHeader, uint16_t encapsulationId, uint32_t currentAlignment, F body) noexcept
{
    Writer w;
    w.sizing = true;
    // Starting at the caller's offset counts the leading padding too. An empty library at offset 6
    // takes 2 bytes of padding and a 4-byte count, so the result is 6.
    w.pos = currentAlignment;
    uint64_t header = 0;
    if (withHeader) {
        // These ids return 1, whereas a body that fails returns 0, so neither value is a real
        // size.
        if (encapsulationId == 4 || encapsulationId == 5 || encapsulationId > 11) {
            return 1;
        }
        header = 4;
        // A header restarts alignment, so the caller's offset no longer matters and the 4 header
        // bytes are added at the end. An empty library then gives 8.
        w.pos = 0;
    }
    if (!body(w)) {
        return 0;
    }
    const uint64_t total = w.pos - (withHeader ? 0 : currentAlignment) + header;
    // The sum is kept in 64 bits and clamped, so a huge object does not wrap to a small size.
    return total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
}

} // namespace

extern "C" uint8_t ORXCdrTypeObjectPlugin_serialize(void *, const ORXCdrTypeObject *self, ORXCdrStream *stream,
                                                    uint8_t serializeEncapsulation, uint16_t encapsulationId,
                                                    uint8_t serializeSample, void *options) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    // With serializeSample zero the body succeeds without writing, leaving at most the
    // encapsulation header.
    return writeOnStream(stream, serializeEncapsulation, encapsulationId, options,
                         [&](Writer &w) noexcept { return !serializeSample || writeTypeObject(w, *self); });
}

extern "C" uint32_t ORXCdrTypeObjectPlugin_getSerializedSampleSize(void *, uint8_t includeEncapsulation,
                                                                   uint16_t encapsulationId, uint32_t currentAlignment,
                                                                   const ORXCdrTypeObject *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    return countSize(includeEncapsulation, encapsulationId, currentAlignment,
                     [&](Writer &w) noexcept { return writeTypeObject(w, *self); });
}

extern "C" uint8_t ORXCdrTypeObjectTypeLibraryPlugin_serialize(void *, const ORXCdrTypeObjectTypeLibrary *self,
                                                               ORXCdrStream *stream, uint8_t serializeEncapsulation,
                                                               uint16_t encapsulationId, uint8_t serializeSample,
                                                               void *options) noexcept
{
    // There is no null test here: writeLibrary refuses a null library, while a header-only call
    // never looks at it.
    return writeOnStream(stream, serializeEncapsulation, encapsulationId, options,
                         [&](Writer &w) noexcept { return !serializeSample || writeLibrary(w, self, 0); });
}

extern "C" uint32_t
ORXCdrTypeObjectTypeLibraryPlugin_getSerializedSampleSize(void *, uint8_t includeEncapsulation,
                                                          uint16_t encapsulationId, uint32_t currentAlignment,
                                                          const ORXCdrTypeObjectTypeLibrary *self) noexcept
{
    // A null library makes the body fail, which is reported as size 0.
    return countSize(includeEncapsulation, encapsulationId, currentAlignment,
                     [&](Writer &w) noexcept { return writeLibrary(w, self, 0); });
}

extern "C" uint8_t ORXCdrTypeObjectTypeIdPlugin_serialize(void *, const ORXCdrTypeObjectTypeId *self,
                                                          ORXCdrStream *stream, uint8_t serializeEncapsulation,
                                                          uint16_t encapsulationId, uint8_t serializeSample,
                                                          void *options) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    // A bare type id is a plain value, so no member header or list end surrounds it.
    return writeOnStream(stream, serializeEncapsulation, encapsulationId, options,
                         [&](Writer &w) noexcept { return !serializeSample || writeTypeId(w, *self); });
}

extern "C" uint8_t ORXCdrTypeObjectTypeLibraryElement_serializeBranch(const ORXCdrTypeObjectTypeLibraryElement *self,
                                                                      ORXCdrStream *stream) noexcept
{
    // Modules are turned away along with unknown kinds, so what is written here is one list closed
    // by its own list end.
    if (self == nullptr || self->kind == ORX_CDR_TYPE_OBJECT_MODULE || !isElementKind(self->kind)) {
        return 0;
    }
    // No header is written; byte order and alignment come from the stream as it stands.
    return writeOnStream(stream, 0, 0, nullptr, [&](Writer &w) noexcept { return writeBranch(w, *self, 0); });
}

extern "C" uint32_t
ORXCdrTypeObjectTypeLibraryElement_getBranchSerializedSize(const ORXCdrTypeObjectTypeLibraryElement *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    // Counted from offset 0 without the member header that writeElement would put around the
    // branch. A kind that writeBranch does not know gives 0.
    return countSize(0, 0, 0, [&](Writer &w) noexcept { return writeBranch(w, *self, 0); });
}
