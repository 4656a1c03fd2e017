/* Random valid types for the fuzz targets of the serialization interpreter
 * and the TypeObject conversions: the input drives every choice (structs
 * final, appendable or mutable, nested; unions with and without a default
 * member; enumerations, primitives of every kind, bounded and unbounded
 * strings and wide strings, sequences and arrays of any of these, optional,
 * external and key members), with the sample layout of SampleTypeBuilder.h
 * (offsets and sizes as a C compiler would lay the members out).
 *
 *     randomtype::Choices c{data, size};
 *     randomtype::TypeMaker maker(c);
 *     ORXCdrTypeCode *tc = maker.structure(0, true);
 */
#ifndef tests_support_RandomType_h
#define tests_support_RandomType_h

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/SampleTypeBuilder.h"

namespace randomtype {

using sampletype::Builder;
using sampletype::MemberSpec;

/* The choices, read from the input; 0 once it is used up. */
struct Choices {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    uint32_t next(uint32_t bound)
    {
        if (bound <= 1) return 0;
        uint32_t v = 0;
        for (uint32_t range = 1; range < bound && range < 0x1000000u; range <<= 8) {
            v = (v << 8) | (at < size ? data[at++] : 0u);
        }
        return v % bound;
    }
    bool flag(uint32_t oneIn) { return next(oneIn) == 0; }
};

inline const ORXCdrTCKind kPrimitives[] = {
    ORX_CDR_TK_SHORT,     ORX_CDR_TK_USHORT, ORX_CDR_TK_LONG,   ORX_CDR_TK_ULONG,      ORX_CDR_TK_LONGLONG,
    ORX_CDR_TK_ULONGLONG, ORX_CDR_TK_FLOAT,  ORX_CDR_TK_DOUBLE, ORX_CDR_TK_LONGDOUBLE, ORX_CDR_TK_BOOLEAN,
    ORX_CDR_TK_CHAR,      ORX_CDR_TK_WCHAR,  ORX_CDR_TK_OCTET,  ORX_CDR_TK_INT8,       ORX_CDR_TK_UINT8};

inline const ORXCdrExtensibilityKind kExtensibilities[] = {
    ORX_CDR_EXTENSIBILITY_FINAL, ORX_CDR_EXTENSIBILITY_APPENDABLE, ORX_CDR_EXTENSIBILITY_MUTABLE};

inline bool isArray(const ORXCdrTypeCode *t)
{
    return ORXXCdrTypeCode_kindOf(ORXXCdrTypeCode_resolveAlias(t)) == ORX_CDR_TK_ARRAY;
}

inline bool holdsSequence(const ORXCdrTypeCode *t)
{
    const ORXCdrTypeCode *r = ORXXCdrTypeCode_resolveAlias(t);
    while (ORXXCdrTypeCode_kindOf(r) == ORX_CDR_TK_ARRAY) r = ORXXCdrTypeCode_resolveAlias(r->contentType);
    return ORXXCdrTypeCode_kindOf(r) == ORX_CDR_TK_SEQUENCE;
}

inline uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

/* A random type and what its samples look like in memory. */
struct TypeMaker {
    Choices &c;
    Builder b;
    std::deque<std::string> names; /* stable addresses */
    std::map<const ORXCdrTypeCode *, uint32_t> alignments;
    uint32_t budget = 24; /* members and elements made, in all */

    explicit TypeMaker(Choices &choices) : c(choices) {}

    const char *name(const char *prefix)
    {
        names.push_back(prefix + std::to_string(names.size()));
        return names.back().c_str();
    }

    uint32_t alignOf(const ORXCdrTypeCode *t)
    {
        const ORXCdrTypeCode *r = ORXXCdrTypeCode_resolveAlias(t);
        switch (ORXXCdrTypeCode_kindOf(r)) {
        case ORX_CDR_TK_STRING:
        case ORX_CDR_TK_WSTRING:
        case ORX_CDR_TK_SEQUENCE: return 8;
        case ORX_CDR_TK_ARRAY: return alignOf(r->contentType);
        case ORX_CDR_TK_ENUM: return 4;
        case ORX_CDR_TK_STRUCT:
        case ORX_CDR_TK_UNION: return alignments[r];
        default: {
            const uint32_t s = sampletype::memorySizeOf(r);
            return s == 0 ? 1 : s;
        }
        }
    }

    ORXCdrTypeCode *enumeration()
    {
        const int32_t first = (int32_t)c.next(8) - 3;
        switch (c.next(3)) {
        case 0: return b.enumeration(name("E"), {first});
        case 1: return b.enumeration(name("E"), {first, first + 2});
        default: return b.enumeration(name("E"), {first, first + 1, first + 7, first + 100});
        }
    }

    uint32_t bound(uint32_t small) { return c.flag(3) ? 0x7fffffffu : 1 + c.next(small); }

    /* A member type; depth limits nesting. */
    ORXCdrTypeCode *memberType(int depth)
    {
        const uint32_t kinds = depth >= 3 || budget == 0 ? 4 : 8;
        if (budget > 0) --budget;
        switch (c.next(kinds)) {
        case 0: return Builder::prim(kPrimitives[c.next(sizeof(kPrimitives) / sizeof(kPrimitives[0]))]);
        case 1: return enumeration();
        case 2: return b.string(bound(8));
        case 3: return b.wstring(bound(8));
        case 4: return b.sequence(memberType(depth + 1), bound(4));
        case 5: {
            ORXCdrTypeCode *e = memberType(depth + 1);
            return c.flag(2) ? b.array(e, {1 + c.next(3)}) : b.array(e, {1 + c.next(2), 1 + c.next(3)});
        }
        case 6: return structure(depth + 1, false);
        default: return unionOf(depth + 1);
        }
    }

    ORXCdrTypeCode *structure(int depth, bool top)
    {
        const ORXCdrExtensibilityKind ext = kExtensibilities[c.next(3)];
        const uint32_t count = 1 + c.next(top ? 6 : 4);
        std::vector<MemberSpec> members;
        uint32_t offset = 0;
        uint32_t maxAlign = 1;
        for (uint32_t i = 0; i < count; ++i) {
            ORXCdrTypeCode *t = memberType(depth);
            uint32_t how = c.next(8); /* 0 optional, 1 external, 2 key */
            /* An external array is one pointer per element, which the
             * sample helpers do not lay out. */
            if (how == 1 && isArray(t)) how = 3;
            /* Nor are the sequences of an optional array reached through
             * its one pointer by the sequence callbacks here. */
            if (how == 0 && isArray(t) && holdsSequence(t)) how = 3;
            const bool pointer = how == 0 || how == 1;
            const uint32_t a = pointer ? 8u : alignOf(t);
            const uint32_t size = pointer ? 8u : sampletype::memorySizeOf(t);
            offset = alignUp(offset, a);
            MemberSpec m = b.member(name("m"), t, offset);
            if (how == 0) m.optional();
            if (how == 1) m.externalMember();
            if (how == 2 && top) m.key();
            members.push_back(m);
            offset += size;
            if (a > maxAlign) maxAlign = a;
        }
        return finishStruct(ext, members, offset, maxAlign);
    }

    ORXCdrTypeCode *finishStruct(ORXCdrExtensibilityKind ext, std::vector<MemberSpec> &members, uint32_t offset,
                                 uint32_t maxAlign)
    {
        const uint32_t size = alignUp(offset == 0 ? 1 : offset, maxAlign);
        ORXCdrTypeCode *tc = b.declareStruct(name("S"), size, ext);
        setMembers(tc, members, false, 0);
        alignments[tc] = maxAlign;
        return tc;
    }

    /* setMembers takes an initializer list: members one by one. */
    void setMembers(ORXCdrTypeCode *tc, std::vector<MemberSpec> &members, bool union_, uint32_t discOffset)
    {
        switch (members.size()) {
#define ZEPH_M(...)                                                                                                    \
    b.setMembers(tc, {__VA_ARGS__}, union_, discOffset);                                                               \
    break
        case 1: ZEPH_M(members[0]);
        case 2: ZEPH_M(members[0], members[1]);
        case 3: ZEPH_M(members[0], members[1], members[2]);
        case 4: ZEPH_M(members[0], members[1], members[2], members[3]);
        case 5: ZEPH_M(members[0], members[1], members[2], members[3], members[4]);
        default: ZEPH_M(members[0], members[1], members[2], members[3], members[4], members[5]);
#undef ZEPH_M
        }
    }

    ORXCdrTypeCode *unionOf(int depth)
    {
        const ORXCdrExtensibilityKind ext = kExtensibilities[c.next(3)];
        static const ORXCdrTCKind discKinds[] = {ORX_CDR_TK_LONG, ORX_CDR_TK_SHORT, ORX_CDR_TK_OCTET};
        ORXCdrTypeCode *disc = Builder::prim(discKinds[c.next(3)]);
        const uint32_t count = 1 + c.next(4);
        const uint32_t defaultAt = c.flag(2) ? c.next(count) : count; /* count: none */
        std::vector<MemberSpec> members;
        uint32_t offset = sampletype::memorySizeOf(disc);
        uint32_t maxAlign = offset;
        int32_t label = (int32_t)c.next(3);
        for (uint32_t i = 0; i < count; ++i) {
            ORXCdrTypeCode *t = memberType(depth);
            const bool external = c.flag(6) && !isArray(t);
            const uint32_t a = external ? 8u : alignOf(t);
            offset = alignUp(offset, a);
            MemberSpec m = b.member(name("u"), t, offset);
            if (external) m.externalMember();
            if (i == defaultAt) {
                m.caseLabels(c.flag(2) ? std::initializer_list<int32_t>{ORX_CDR_UNION_DEFAULT_LABEL}
                                       : std::initializer_list<int32_t>{label, ORX_CDR_UNION_DEFAULT_LABEL});
            } else if (c.flag(2)) {
                m.caseLabels({label});
            } else {
                m.caseLabels({label, label + 1});
                ++label;
            }
            ++label; /* every label names one member */
            members.push_back(m);
            offset += external ? 8u : sampletype::memorySizeOf(t);
            if (a > maxAlign) maxAlign = a;
        }
        ORXCdrTypeCode *tc = b.unionType(name("U"), alignUp(offset, maxAlign), disc, 0, ext, {});
        setMembers(tc, members, true, 0);
        alignments[tc] = maxAlign;
        return tc;
    }
};

} // namespace randomtype

#endif /* tests_support_RandomType_h */
