/* The dependent-type visitor: depth first over every type an identifier
 * refers to, handing each identifier with its TypeObject (from the caller's
 * lookup) to the caller's callback.
 *
 * The walk keeps three things on the side: the chain of TypeObjects being
 * walked (one met again on it reaches itself: the walk fails), the hashes
 * of the types whose dependencies were already walked (a type shared by
 * several members is still reported each time it is reached, but its own
 * dependencies are walked once, so a graph of shared types costs work in
 * proportion to its edges), and the guard's depth limit and step budget. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2_impl.h"

using namespace zeph::xcdr::detail;

namespace {

/* Open-addressing set of 15-byte keys (discriminator and hash) of the types
 * whose dependencies were walked; grows by doubling, on the heap. */
struct WalkedSet {
    struct Key {
        uint8_t used;
        uint8_t d;
        uint8_t hash[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
    };
    Key *slots = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;

    ~WalkedSet()
    {
        if (slots != nullptr) {
            ORXOsapiHeap_freeArray(slots);
        }
    }

    static uint32_t hashOf(const DDS_XTypes_TypeIdentifier *id) noexcept
    {
        uint32_t h = id->_d;
        memcpy(&h, id->_u.equivalence_hash, sizeof(h));
        return h ^ id->_d;
    }

    Key *find(const DDS_XTypes_TypeIdentifier *id) const noexcept
    {
        if (capacity == 0) {
            return nullptr;
        }
        for (uint32_t i = hashOf(id) & (capacity - 1u), n = 0; n < capacity; i = (i + 1u) & (capacity - 1u), ++n) {
            Key &k = slots[i];
            if (!k.used) {
                return nullptr;
            }
            if (k.d == id->_d && memcmp(k.hash, id->_u.equivalence_hash, sizeof(k.hash)) == 0) {
                return &k;
            }
        }
        return nullptr;
    }

    bool contains(const DDS_XTypes_TypeIdentifier *id) const noexcept { return find(id) != nullptr; }

    void place(const uint8_t d, const uint8_t *hash) noexcept
    {
        uint32_t h = 0;
        memcpy(&h, hash, sizeof(h));
        h ^= d;
        for (uint32_t i = h & (capacity - 1u);; i = (i + 1u) & (capacity - 1u)) {
            if (!slots[i].used) {
                slots[i].used = 1;
                slots[i].d = d;
                memcpy(slots[i].hash, hash, sizeof(slots[i].hash));
                return;
            }
        }
    }

    bool insert(const DDS_XTypes_TypeIdentifier *id) noexcept
    {
        if (2u * (count + 1u) > capacity) {
            const uint32_t newCapacity = capacity == 0 ? 64u : 2u * capacity;
            Key *old = slots;
            const uint32_t oldCapacity = capacity;
            Key *fresh = nullptr;
            if (!ORXOsapiHeap_allocateArray(&fresh, newCapacity, Key)) {
                return false;
            }
            memset((void *)fresh, 0, sizeof(Key) * newCapacity);
            slots = fresh;
            capacity = newCapacity;
            for (uint32_t i = 0; i < oldCapacity; ++i) {
                if (old[i].used) {
                    place(old[i].d, old[i].hash);
                }
            }
            if (old != nullptr) {
                ORXOsapiHeap_freeArray(old);
            }
        }
        place(id->_d, id->_u.equivalence_hash);
        ++count;
        return true;
    }
};

struct VisitWalk {
    WalkGuard guard;
    ORXXCdrTypeObjectV2LookupFnc lookup;
    void *context;
    ORXXCdrTypeObjectV2VisitFnc visit;
    void *userData;
    WalkedSet walked;
};

bool visitIdentifier(VisitWalk &walk, const InProgress *chain, const DDS_XTypes_TypeIdentifier *id) noexcept;
bool visitDependencies(VisitWalk &walk, const InProgress *chain, const DDS_XTypes_TypeIdentifier *id,
                       const DDS_XTypes_TypeObject *to) noexcept;

const char *const kVisitorMethod = "ORXXCdrTypeIdentifier_dependentTypeVisitor";

bool visitOne(VisitWalk &walk, const InProgress *chain, const DDS_XTypes_TypeIdentifier &id, const char *what) noexcept
{
    if (!visitIdentifier(walk, chain, &id)) {
        ORX_TOV2_LOG_S(kVisitorMethod, ORX_XCDR_LOG_MSG_GET_FAILURE_s, what);
        return false;
    }
    return true;
}

template <class StructType, class Seq, class Member>
bool visitStruct(VisitWalk &walk, const InProgress *chain, const StructType &s, int32_t (*length)(Seq *),
                 Member *(*at)(Seq *, int32_t)) noexcept
{
    if (s.header.base_type._d != 0 &&
        !visitOne(walk, chain, s.header.base_type, "dependent type visitor for struct base type")) {
        return false;
    }
    Seq *seq = (Seq *)&s.member_seq;
    const int32_t n = length(seq);
    for (int32_t i = 0; i < n; ++i) {
        if (!visitOne(walk, chain, at(seq, i)->common.member_type_id, "dependent type visitor for struct member")) {
            return false;
        }
    }
    return true;
}

template <class UnionType, class Seq, class Member>
bool visitUnion(VisitWalk &walk, const InProgress *chain, const UnionType &u, int32_t (*length)(Seq *),
                Member *(*at)(Seq *, int32_t)) noexcept
{
    if (!visitOne(walk, chain, u.discriminator.common.type_id, "dependent type visitor for union discriminator")) {
        return false;
    }
    Seq *seq = (Seq *)&u.member_seq;
    const int32_t n = length(seq);
    for (int32_t i = 0; i < n; ++i) {
        if (!visitOne(walk, chain, at(seq, i)->common.type_id, "dependent type visitor for union member")) {
            return false;
        }
    }
    return true;
}

bool visitDependencies(VisitWalk &walk, const InProgress *chain, const DDS_XTypes_TypeIdentifier *id,
                       const DDS_XTypes_TypeObject *to) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_dependentTypeVisitor";
    if (to == nullptr) {
        return true;
    }
    const uint32_t kind = enterTypeObject(walk.guard, chain, to, METHOD);
    if (kind == 0) {
        return false;
    }
    const InProgress node{chain, to};
    const bool complete = id != nullptr && id->_d == DDS_XTypes_EK_COMPLETE;
    bool ok = true;
    if (complete) {
        const DDS_XTypes_CompleteTypeObject &c = to->_u.complete;
        switch (kind) {
        case ORX_CDR_TK_STRUCT:
        case ORX_CDR_TK_VALUE:
            ok = visitStruct(walk, &node, c._u.struct_type, DDS_XTypes_CompleteStructMemberSeq_get_length,
                             DDS_XTypes_CompleteStructMemberSeq_get_reference);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for struct/value");
            break;
        case ORX_CDR_TK_UNION:
            ok = visitUnion(walk, &node, c._u.union_type, DDS_XTypes_CompleteUnionMemberSeq_get_length,
                            DDS_XTypes_CompleteUnionMemberSeq_get_reference);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for union");
            break;
        case ORX_CDR_TK_ALIAS:
            ok = visitOne(walk, &node, c._u.alias_type.body.common.related_type, "dependent type visitor for alias");
            break;
        default: break;
        }
        if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for complete type");
    } else {
        const DDS_XTypes_MinimalTypeObject &m = to->_u.minimal;
        switch (kind) {
        case ORX_CDR_TK_STRUCT:
        case ORX_CDR_TK_VALUE:
            ok = visitStruct(walk, &node, m._u.struct_type, DDS_XTypes_MinimalStructMemberSeq_get_length,
                             DDS_XTypes_MinimalStructMemberSeq_get_reference);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for struct/value");
            break;
        case ORX_CDR_TK_UNION:
            ok = visitUnion(walk, &node, m._u.union_type, DDS_XTypes_MinimalUnionMemberSeq_get_length,
                            DDS_XTypes_MinimalUnionMemberSeq_get_reference);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for union");
            break;
        case ORX_CDR_TK_ALIAS:
            ok = visitOne(walk, &node, m._u.alias_type.body.common.related_type, "dependent type visitor for alias");
            break;
        default: break;
        }
        if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor for minimal type");
    }
    leaveLevel(walk.guard);
    return ok;
}

bool visitIdentifier(VisitWalk &walk, const InProgress *chain, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    if (id == nullptr) {
        return false;
    }
    const uint8_t d = id->_d;
    if (d <= 0x0D || d == 0x10 || d == 0x11 ||
        (d >= DDS_XTypes_TI_STRING8_SMALL && d <= DDS_XTypes_TI_STRING16_LARGE)) {
        return true;
    }
    if (!enterLevel(walk.guard, __FILE__, __LINE__, kVisitorMethod)) {
        return false;
    }
    bool ok = true;
    const DDS_XTypes_TypeIdentifier *element = nullptr;
    const char *what = nullptr;
    switch (d) {
    case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        element = id->_u.seq_sdefn.element_identifier;
        what = "dependent type visitor for small sequence";
        break;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        element = id->_u.seq_ldefn.element_identifier;
        what = "dependent type visitor for large sequence";
        break;
    case DDS_XTypes_TI_PLAIN_ARRAY_SMALL:
        element = id->_u.array_sdefn.element_identifier;
        what = "dependent type visitor for small array";
        break;
    case DDS_XTypes_TI_PLAIN_ARRAY_LARGE:
        element = id->_u.array_ldefn.element_identifier;
        what = "dependent type visitor for large array";
        break;
    default: break;
    }
    if (what != nullptr && (element == nullptr || !visitIdentifier(walk, chain, element))) {
        ORX_TOV2_LOG_S(kVisitorMethod, ORX_XCDR_LOG_MSG_GET_FAILURE_s, what);
        ok = false;
    }
    if (ok) {
        const DDS_XTypes_TypeObject *to = walk.lookup != nullptr ? walk.lookup(id, walk.context) : nullptr;
        ok = walk.visit(id, to, walk.userData) != 0;
        if (ok && to != nullptr) {
            /* Dependencies of a hash type are walked once; a plain collection
             * has no hash of its own and its TypeObject (if any) is walked. */
            const bool hashed = isHashIdentifier(d);
            if (!hashed || !walk.walked.contains(id)) {
                ok = visitDependencies(walk, chain, id, to);
                if (ok && hashed && !walk.walked.insert(id)) {
                    ORX_TOV2_LOG_DD(kVisitorMethod, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd,
                                    (int32_t)walk.walked.count + 1, (int32_t)sizeof(WalkedSet::Key));
                    ok = false;
                }
            }
        }
        if (!ok) {
            ORX_TOV2_LOG_S(kVisitorMethod, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "dependent type visitor");
        }
    }
    leaveLevel(walk.guard);
    return ok;
}

} // namespace

uint8_t ORXXCdrTypeIdentifier_dependentTypeVisitor(const DDS_XTypes_TypeIdentifier *identifier,
                                                   ORXXCdrTypeObjectV2LookupFnc lookup, void *context,
                                                   ORXXCdrTypeObjectV2VisitFnc visit, void *userData) noexcept
{
    if (visit == nullptr) {
        return 0;
    }
    VisitWalk walk{newWalkGuard(), lookup, context, visit, userData, WalkedSet()};
    return visitIdentifier(walk, nullptr, identifier) ? 1 : 0;
}

uint8_t ORXXCdrTypeObjectV2_dependentTypeVisitor(const DDS_XTypes_TypeIdentifier *identifier,
                                                 const DDS_XTypes_TypeObject *typeObject,
                                                 ORXXCdrTypeObjectV2LookupFnc lookup, void *context,
                                                 ORXXCdrTypeObjectV2VisitFnc visit, void *userData) noexcept
{
    if (visit == nullptr) {
        return 0;
    }
    VisitWalk walk{newWalkGuard(), lookup, context, visit, userData, WalkedSet()};
    return visitDependencies(walk, nullptr, identifier, typeObject) ? 1 : 0;
}
