/* Assignability and equality of TypeObjects.
 *
 * A Check carries one call's settings and its limits: the type ids each side
 * is inside of (a linked path on the stack), the nesting depth, and a work
 * budget counted per element visited. Meeting a type id again on its own
 * side's path, going deeper than ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX or
 * running out of budget makes the answer false: received graphs may be
 * cyclic, deep or wide, and the checks must end quickly on all of them.
 *
 * Both TypeObjects are only read; nothing is allocated except the member
 * collection of a structure with more than ten levels of inheritance.
 */
#include "cdr/typeObject/TypeObjectAssignability.h"

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"

extern "C" {
// The suffix of each message name mirrors the arguments its format takes, in order: s for a
// string, d for an int. A caller has to pass exactly that list, because nothing in these tables
// checks it. One-element arrays let the name be passed directly as a pointer.
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_s[1] = {
    {0x2070006, "types are not assignable: %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_ss[1] = {
    {0x2070002, "types are not assignable: %s: %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss[1] = {
    {0x2070003, "types are not assignable: %s: %s, %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_ASSIGNABLE_ssd[1] = {
    {0x2070003, "members are not assignable: %s: %s (ID=%d)\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_COLLECTION_BOUNDS_NOT_ASSIGNABLE_dd[1] = {
    {0x2070007, "collection bounds are not assignable: %d, %d\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s[1] = {{0x207000B, "types are not equal: %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_ss[1] = {{0x207000B, "types are not equal: %s, %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_EQUAL_ssd[1] = {
    {0x207000A, "members are not equal: %s: %s (ID=%d)\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUIVALENT_ss[1] = {
    {0x2070002, "types are not equivalent: %s, %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_UNION_LABEL_NOT_ASSIGNABLE_dss[1] = {
    {0x2070006, "members selected by the same label (%d) have different IDs: %s, %s\n"}};
const struct ORXLogMessage ORX_CDR_LOG_TYPE_OBJECT_ERROR_ds[1] = {{0x207000A, "TypeObject error (type ID: %d): %s\n"}};
}

namespace zeph::cdr::detail {

// The id is a tagged union: kind decides which arm of value holds the number. Reading the arm that
// does not match kind would compare the wrong bits, so code that needs the number goes through
// here. Both arms fit the 64-bit result.
uint64_t typeIdValue(const ORXCdrTypeObjectTypeId &t) noexcept
{
    return ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(t.kind) ? t.value.primitive_type_id : t.value.constructed_type_id;
}

/* ---- Lookup (type id -> element) --------------------------------------------- */

const ORXCdrTypeObjectTypeLibraryElement *findElement(const ORXCdrTypeObjectTypeLibrary *lib,
                                                      const ORXCdrTypeObjectTypeId &id, uint32_t depth,
                                                      uint64_t *budget) noexcept
{
    // A missing library, or a module nested past the limit, is treated as holding nothing. The
    // caller gets the same null as for an unknown id.
    if (lib == nullptr || depth > ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX) {
        return nullptr;
    }
    // Without the magic number the sequence was never initialized and its length means nothing, so
    // it counts as empty.
    const uint32_t n = lib->element.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? lib->element.length : 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Running out of budget also returns null. A caller that must tell this from an unknown id
        // has to look at the budget afterwards, as Check::resolve does.
        if (*budget == 0) {
            return nullptr;
        }
        // The counter is shared through the pointer with the nested calls and with the whole
        // check, so every visited element is paid for once per visit, in whichever module it lies.
        --*budget;
        const ORXCdrTypeObjectTypeLibraryElement *e = &lib->element.contiguous_buffer[i];
        if (e->kind == ORX_CDR_TYPE_OBJECT_MODULE) {
            // Modules are searched depth first at the place where they stand, so the first match
            // in library order wins.
            if (const ORXCdrTypeObjectTypeLibraryElement *hit =
                    findElement(e->_u.module.library, id, depth + 1, budget)) {
                return hit;
            }
        } else if (e->kind >= ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE && e->kind <= ORX_CDR_TYPE_OBJECT_ANNOTATION_TYPE) {
            // The accessor takes a non-const element; the cast is only there to call it, and the
            // result is bound to a const reference and read.
            const ORXCdrTypeObjectTypeId &own =
                ORXCdrTypeObjectTypeLibraryElement_getType(const_cast<ORXCdrTypeObjectTypeLibraryElement *>(e))
                    ->property.type_id;
            // The kind is part of a type's identity: two ids with equal numbers but different
            // kinds are different types.
            if (own.kind == id.kind && typeIdValue(own) == typeIdValue(id)) {
                return e;
            }
        }
    }
    return nullptr;
}

} // namespace zeph::cdr::detail

using namespace zeph::cdr::detail;

namespace {

// Short names for the library types. TypeId also appears in the signatures of the extern "C"
// functions at the end.
typedef ORXCdrTypeObjectTypeLibraryElement Element;
typedef ORXCdrTypeObjectTypeId TypeId;
typedef ORXCdrTypeObjectMember Member;

// Steps allowed for one whole call, shared by both sides. In a flat library of 1,000 elements,
// finding the last one costs 1,000 steps, so about 2,000 such lookups use up the budget.
constexpr uint64_t ASSIGN_WORK_BUDGET = 2000000;
// Size in bytes of a type name in a message, terminator included. Longer names are cut, and two
// such buffers are put on the stack for one warning.
constexpr uint32_t ASSIGN_NAME_BUFFER = 256;

#define W1(METHOD, TEXT) ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_s, TEXT)
// M is expanded twice, so the argument must be an expression without side effects. Passing
// sm.at(i) is fine: it merely walks to the member twice.
#define WM(METHOD, TEXT, M)                                                                                            \
    ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_ASSIGNABLE_ssd, TEXT, name(M),              \
                                (int)(M)->property.member_id)

// A null name reads as the empty string, so the result can go straight to strcmp or a %s. Two
// unnamed members therefore count as having the same name.
const char *name(const Member *m) noexcept { return m->property.name != nullptr ? m->property.name : ""; }

uint64_t idValue(const TypeId &t) noexcept { return typeIdValue(t); }

bool isOctetKind(uint16_t k) noexcept
{
    return k == ORX_CDR_TYPE_OBJECT_BYTE_TYPE || k == ORX_CDR_TYPE_OBJECT_INT_8_TYPE ||
           k == ORX_CDR_TYPE_OBJECT_UINT_8_TYPE;
}

// Compares ids as they stand, without following aliases; callers that want aliases seen through
// resolve first. With octetEquivalent set, a byte matches an int8 or a uint8 whatever the id
// numbers are. Equal kind and number are taken as the same type although the ids come from two
// different libraries, and that is what lets identical types be accepted without walking them.
bool sameId(const TypeId &a, const TypeId &b, bool octetEquivalent) noexcept
{
    if (octetEquivalent && isOctetKind(a.kind) && isOctetKind(b.kind)) {
        return true;
    }
    return a.kind == b.kind && idValue(a) == idValue(b);
}

const ORXCdrTypeObjectType *head(const Element *e) noexcept
{
    return ORXCdrTypeObjectTypeLibraryElement_getType(const_cast<Element *>(e));
}

// Zero means neither flag is set, which the checks below treat as the appendable case. Both bits
// are kept, so comparing two results also tells apart a type with one flag from a type with both.
uint16_t extensibility(const Element *e) noexcept
{
    return head(e)->property.flag & (ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL | ORX_CDR_TYPE_OBJECT_TYPE_FLAG_MUTABLE);
}
bool isFinal(const Element *e) noexcept { return (head(e)->property.flag & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL) != 0; }
// Final takes precedence: a type carrying both flags is final and not mutable.
bool isMutable(const Element *e) noexcept
{
    return !isFinal(e) && (head(e)->property.flag & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_MUTABLE) != 0;
}

/* Length of a sequence as read: 0 for one never initialized or without
 * storage. */
template <class Seq>
uint32_t lengthOf(const Seq &s) noexcept
{
    // Loops bounded by this value never index a null buffer, even where a received sequence claims
    // a length greater than zero. Code that reads s.length directly relies on an earlier call
    // having returned more than zero.
    return s.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER && (s.contiguous_buffer != nullptr || s.length == 0)
               ? s.length
               : 0;
}
#define LEN(S) lengthOf(S)

bool isKey(const Member *m) noexcept { return (m->property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY) != 0; }
bool isOptional(const Member *m) noexcept { return (m->property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL) != 0; }
// Being a key member counts the same as the must_understand flag. Optional wins over both, so an
// optional key is not required by this test.
bool isRequiredMustUnderstand(const Member *m) noexcept
{
    return (m->property.flag &
            (ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY | ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND)) != 0 &&
           !isOptional(m);
}

/* The path of type ids one side is inside of. */
struct AssignPathNode {
    // Links to the node of the enclosing type. The nodes live inside Enter objects on the stack,
    // so the path may be followed only while those objects exist.
    const AssignPathNode *previous;
    uint64_t value;
    uint16_t kind;
};

// Walks from the innermost type outwards. The path is no longer than the nesting limit, which
// keeps this linear scan cheap.
bool onPath(const AssignPathNode *p, const TypeId &id) noexcept
{
    for (; p != nullptr; p = p->previous) {
        if (p->kind == id.kind && p->value == idValue(id)) {
            return true;
        }
    }
    return false;
}

// Holds the state of one call. Control goes from the ById methods, which resolve ids, to the
// element methods, which enter a pair of types and choose the rule for its kind, then to members
// and back to the ById methods for their types. The entry points initialize p, dst and src by
// position, so these three must stay first and in this order; the remaining fields start from
// their defaults.
struct Check {
    ORXCdrTypeObjectAssignabilityProperty p;
    const ORXCdrTypeObject *dst; /* also the first side of an equality */
    // Ids of the first argument of a method belong to dst and ids of the second to src. Swapping
    // them would look an id up in the wrong library and also reverse the direction of the bound
    // checks.
    const ORXCdrTypeObject *src;
    uint64_t budget = ASSIGN_WORK_BUDGET;
    // Raised and lowered both by Enter and by delimited(), so the two kinds of recursion share one
    // limit.
    uint32_t depth = 0;
    const AssignPathNode *dstPath = nullptr;
    const AssignPathNode *srcPath = nullptr;
    bool limitHit = false;

    // Pays for one step. The budget is never refilled, so once it is empty every later call fails
    // too and the recursion unwinds quickly.
    bool spend() noexcept
    {
        if (budget == 0) {
            limitHit = true;
            return false;
        }
        --budget;
        return true;
    }

    /* R1: resolve through aliases; *e null for a primitive. */
    bool resolve(const ORXCdrTypeObject *to, TypeId id, TypeId *out, const Element **e) noexcept
    {
        // Follows one alias per turn. For A, an alias of B, which is an alias of a primitive: turn
        // 0 finds A, turn 1 finds B, and turn 2 sees a primitive kind and returns with *e null. On
        // failure neither *out nor *e is written, so callers must not read them then. The hop
        // limit is what ends a loop of aliases.
        for (uint32_t hops = 0; hops <= ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX; ++hops) {
            if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(id.kind)) {
                *out = id;
                *e = nullptr;
                return true;
            }
            // Each hop searches the library from its start and draws on the shared budget, so long
            // alias chains in large libraries are costly.
            const Element *found = to != nullptr ? findElement(to->library, id, 0, &budget) : nullptr;
            if (found == nullptr) {
                // findElement returns null for two reasons; an empty budget marks the limit case,
                // and anything else is reported as an id that is not in the library.
                if (budget == 0) {
                    limitHit = true;
                } else {
                    ORXCdrTypeObject_logError("ORXCdrTypeObject_find_type_resolving_alias", ORX_LOG_ANY_FAILURE_s,
                                              "type ID does not exist");
                }
                return false;
            }
            if (found->kind != ORX_CDR_TYPE_OBJECT_ALIAS_TYPE) {
                *out = id;
                *e = found;
                return true;
            }
            id = found->_u.alias_type.base_type;
        }
        limitHit = true; /* an alias chain that loops */
        return false;
    }

    /* The name of a type for messages: fully qualified, else its own. */
    void typeName(const ORXCdrTypeObject *to, const Element *e, char *buffer) noexcept
    {
        // The function called next appends to what the buffer already holds, so the buffer must be
        // an empty string first.
        buffer[0] = '\0';
        if (!ORXCdrTypeObject_get_type_fully_qualified_name(to, &head(e)->property.type_id, nullptr, buffer,
                                                            ASSIGN_NAME_BUFFER)) {
            const char *own = head(e)->property.name;
            strncpy(buffer, own != nullptr ? own : "", ASSIGN_NAME_BUFFER - 1);
            // strncpy leaves out the terminator when the name fills the whole space; a name of 300
            // characters is cut to 255 here.
            buffer[ASSIGN_NAME_BUFFER - 1] = '\0';
        }
    }
    void warnNames(const char *method, const char *text, const Element *d, const Element *s) noexcept
    {
        // Building the two names walks both libraries, so the log mask is tested first and the
        // work is skipped when the warning would not be shown.
        if (ORXLog_isOn(ORXCdrLog_g_instrumentationMask, ORXCdrLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                        ORX_CDR_SUBMODULE_MASK_TYPEOBJECT, nullptr)) {
            char a[ASSIGN_NAME_BUFFER];
            char b[ASSIGN_NAME_BUFFER];
            typeName(dst, d, a);
            typeName(src, s, b);
            ORXCdrTypeObject_logWarning(method, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss, text, a, b);
        }
    }

    // The weaker of the two questions: can a value of s be read as d where it stands by itself or
    // is matched by member id? Used for the root, union cases and members of mutable structures.
    // key tells that the type is reached through a key member.
    bool assignableById(const TypeId &d, const TypeId &s, bool key) noexcept;
    // The stricter question, for types embedded in arrays, sequences and maps and for members
    // matched by position: some kinds must in addition be delimited on the source side, or else
    // equal.
    bool strongById(const TypeId &d, const TypeId &s, bool key) noexcept;
    bool elementAssignable(const Element *d, const TypeId &dId, const Element *s, const TypeId &sId, bool key) noexcept;
    bool boundAssignable(uint16_t kind, uint32_t d, uint32_t s, bool log) noexcept;
    bool delimited(const ORXCdrTypeObject *to, const Element *e) noexcept;
    bool enumAssignable(const Element *d, const Element *s) noexcept;
    bool unionAssignable(const Element *d, const Element *s) noexcept;
    bool labelsAssignable(const Element *d, const Element *s) noexcept;
    template <class Visit>
    bool eachLabelSelecting(const ORXCdrTypeObjectUnionMember *c, const Element *other, bool final, const char *lacking,
                            Visit visit) noexcept;
    bool structAssignable(const Element *d, const Element *s, bool key) noexcept;
    bool memberProperties(const Member *d, const Member *s, bool log) noexcept;
    bool memberAssignable(const Member *d, const Member *s, bool key) noexcept;
    bool memberStrong(const Member *d, const Member *s, bool key) noexcept;
    /* Equality. */
    bool equalsById(const TypeId &a, const TypeId &b, bool log) noexcept;
    bool elementEquals(const Element *a, const TypeId &aId, const Element *b, const TypeId &bId, bool log) noexcept;
    bool elementEqualsBody(const Element *a, const Element *b, bool log) noexcept;
    bool memberEquals(const Member *a, const Member *b, bool ignoreOptional, bool log) noexcept;
    // Several callers have already found the two kinds different and call this just for its
    // warning, ignoring the result.
    bool sameExtensibility(const Element *d, const Element *s) noexcept
    {
        if (extensibility(d) != extensibility(s)) {
            W1("ORXCdrTypeObjectType_sameExtensibilityKind", "types have different extensibility kind");
            return false;
        }
        return true;
    }
};

/* Enters one pair of types: refuses a type already on its side's path, and
 * the depth and work limits. */
struct Enter {
    // A scope guard: construct it before looking into a pair and test ok. While it lives, both
    // types are on their paths and the depth is one higher; the end of the scope undoes this on
    // every return path.
    Check &c;
    // The path pointers of Check point into this object, so an Enter must stay a local variable
    // and must not be copied or outlive its scope.
    AssignPathNode d;
    AssignPathNode s;
    bool ok;
    Enter(Check &check, const TypeId &dId, const TypeId &sId) noexcept
        : c(check), d{check.dstPath, idValue(dId), dId.kind}, s{check.srcPath, idValue(sId), sId.kind}
    {
        // Each side is tested against its own path only, because the same number may occur on both
        // sides. A recursive type compared with one of the same id does not get this far on its
        // second meeting, since the ById methods answer equal ids first; a recursive pair with
        // different ids is refused when it comes round again.
        ok = c.spend() && c.depth < ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX && !onPath(c.dstPath, dId) &&
             !onPath(c.srcPath, sId);
        if (!ok) {
            c.limitHit = true;
            return;
        }
        c.depth++;
        c.dstPath = &d;
        c.srcPath = &s;
    }
    ~Enter()
    {
        // A refused Enter changed neither depth nor paths, so it must not restore anything. Guards
        // end in the reverse order of their creation, which keeps the paths consistent.
        if (ok) {
            c.depth--;
            c.dstPath = d.previous;
            c.srcPath = s.previous;
        }
    }
};

/* ---- Member collections of structures (base members first) ----------------- */

struct Members {
    // Up to this many levels of inheritance the list of sequences fits in the object itself and no
    // heap is used.
    static constexpr uint32_t INLINE = 10;
    // Points at the member sequences inside the TypeObject; members are not copied, so the
    // collection is valid only as long as the TypeObject.
    const ORXCdrTypeObjectMemberSeq *inlineSeqs[INLINE];
    // Refers to the object's own array at first. A copied Members would point into the original,
    // or free the heap array twice, so it is passed by pointer or reference only.
    const ORXCdrTypeObjectMemberSeq **seqs = inlineSeqs;
    // Number of sequences stored. Empty ones are left out by gather(), so this can be lower than
    // the number of inheritance levels.
    uint32_t count = 0;
    // Number of members over all stored sequences, the valid range for at() being 0 to total - 1.
    uint32_t total = 0;
    ~Members()
    {
        if (seqs != inlineSeqs) {
            ORXOsapiHeap_freeArray(seqs);
        }
    }
    // Treats the sequences as one list. With 2 base members and 3 own ones, at(3) skips the base,
    // leaving index 1, and returns the second own member. Past the end it returns null. The
    // lengths are read directly, which is sound because gather() stores only sequences that passed
    // lengthOf with more than zero.
    const Member *at(uint32_t i) const noexcept
    {
        for (uint32_t k = 0; k < count; ++k) {
            if (i < seqs[k]->length) {
                return &seqs[k]->contiguous_buffer[i];
            }
            i -= seqs[k]->length;
        }
        return nullptr;
    }
    // Returns the first match in base-first order, so if an id occurs twice the member of the
    // outermost base is found.
    const Member *byId(uint32_t id) const noexcept
    {
        for (uint32_t i = 0; i < total; ++i) {
            if (at(i)->property.member_id == id) {
                return at(i);
            }
        }
        return nullptr;
    }
    // n must not be null; callers pass the result of name(). An unnamed member is found by the
    // empty string.
    const Member *byName(const char *n) const noexcept
    {
        for (uint32_t i = 0; i < total; ++i) {
            if (strcmp(name(at(i)), n) == 0) {
                return at(i);
            }
        }
        return nullptr;
    }
    // Counts members flagged as keys. Zero has a special meaning for the callers: inside a key, a
    // structure without key members has all its members taken as keys.
    uint32_t keys() const noexcept
    {
        uint32_t k = 0;
        for (uint32_t i = 0; i < total; ++i) {
            k += isKey(at(i)) ? 1 : 0;
        }
        return k;
    }
};

/* The structure's base chain, then its own members. Fails (never a
 * partial list) on a missing or non-structure base, or a chain past the
 * depth limit. */
bool gather(Check &c, const ORXCdrTypeObject *to, const Element *e, Members *out) noexcept
{
    // The caller must pass a structure element and a fresh Members. Each level's base id is
    // resolved through aliases, and the chain is then written out in reverse.
    static const char *const METHOD = "ORXCdrTypeObjectStructureType_getAllMembersAlloc";
    const Element *chain[ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX];
    uint32_t levels = 0;
    for (const Element *cur = e; cur != nullptr;) {
        // The level test comes before the store below, so chain, which has exactly that many
        // slots, is never written past its end.
        if (levels == ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX || !c.spend()) {
            c.limitHit = true;
            return false;
        }
        // Comparing element pointers is enough to find a loop: the lookup returns a pointer into
        // the library itself, so coming back to a type gives the same address.
        for (uint32_t k = 0; k < levels; ++k) {
            if (chain[k] == cur) {
                c.limitHit = true; /* a base chain that loops */
                return false;
            }
        }
        chain[levels++] = cur;
        const TypeId &base = cur->_u.structure_type.base_type;
        // The top of the hierarchy; its element is already in the chain.
        if (base.kind == ORX_CDR_TYPE_OBJECT_NO_TYPE) {
            break;
        }
        TypeId resolved;
        const Element *next = nullptr;
        if (!c.resolve(to, base, &resolved, &next)) {
            ORXCdrTypeObject_logError("ORXCdrTypeObjectStructureType_getBaseClassCount", ORX_LOG_ANY_FAILURE_s,
                                      "Nonexistent base type id");
            return false;
        }
        // Later code reads the structure_type arm of the union, which is only valid for this kind.
        // A primitive base arrives here as null.
        if (next == nullptr || next->kind != ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE) {
            ORXCdrTypeObject_logError("ORXCdrTypeObjectStructureType_getBaseClassCount", ORX_LOG_ANY_FAILURE_s,
                                      "Struct base type is not a struct");
            return false;
        }
        cur = next;
    }
    // The number of levels is an upper bound for the sequences to store, so the array is large
    // enough even when none of them is empty.
    if (levels > Members::INLINE) {
        const ORXCdrTypeObjectMemberSeq **array = nullptr;
        if (!ORXOsapiHeap_allocateArray(&array, levels, const ORXCdrTypeObjectMemberSeq *)) {
            ORXCdrTypeObject_logError("ORXCdrTypeObjectMemberCollection_createAllocatingBuffer", ORX_LOG_ANY_FAILURE_s,
                                      "allocate array");
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_INIT_FAILURE_s, "member collection");
            return false;
        }
        // From here on the destructor of out frees the array. It is assigned only after the
        // allocation succeeded, so a failure leaves the inline array in place and nothing to free.
        out->seqs = array;
    }
    // The chain was collected from the derived type upwards. For C derived from B derived from A
    // it holds C, B, A, and walking it backwards puts the members of A first. Testing before
    // decrementing keeps the unsigned index from wrapping.
    for (uint32_t k = levels; k-- > 0;) {
        const ORXCdrTypeObjectMemberSeq &seq = chain[k]->_u.structure_type.member;
        if (LEN(seq) > 0) {
            out->seqs[out->count++] = &seq;
            out->total += seq.length;
        }
    }
    return true;
}

/* ---- R3 .. R7 ------------------------------------------------------------------ */

bool Check::assignableById(const TypeId &d, const TypeId &s, bool key) noexcept
{
    // Aliases are removed on both sides first, so an alias of a primitive is assignable from that
    // primitive.
    static const char *const METHOD = "ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id";
    TypeId rd;
    TypeId rs;
    const Element *ed;
    const Element *es;
    if (!resolve(dst, d, &rd, &ed) || !resolve(src, s, &rs, &es)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "resolve type");
        return false;
    }
    // Identical types end here, before anything is entered or walked. This is also what lets
    // recursive types with the same ids pass.
    if (sameId(rd, rs, p.octet_kinds_equivalent)) {
        return true;
    }
    if (ed != nullptr && es != nullptr) {
        return elementAssignable(ed, rd, es, rs, key);
    }
    // Reached when at least one side is primitive and the ids differ: two different primitives, or
    // a primitive against a constructed type.
    W1(METHOD, "types have different kinds");
    return false;
}

// Decides whether a collection of bound s fits in one of bound d. The equality entry point sets
// exact_bounds, which is tested first and so overrides all the lenient settings below.
bool Check::boundAssignable(uint16_t kind, uint32_t d, uint32_t s, bool log) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectCollectionType_isBoundAssignable";
    if (p.exact_bounds) {
        if (d == s) {
            return true;
        }
        if (log) {
            ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s,
                                        kind == ORX_CDR_TYPE_OBJECT_STRING_TYPE ? "different string bound"
                                                                                : "different sequence bound");
        }
        return false;
    }
    // Each ignore setting covers only its own kind. Kinds other than string and sequence have no
    // bound rule here and pass.
    if ((kind == ORX_CDR_TYPE_OBJECT_STRING_TYPE && p.ignore_string_bounds) ||
        (kind == ORX_CDR_TYPE_OBJECT_SEQUENCE_TYPE && p.ignore_sequence_bounds) ||
        (kind != ORX_CDR_TYPE_OBJECT_STRING_TYPE && kind != ORX_CDR_TYPE_OBJECT_SEQUENCE_TYPE)) {
        return true;
    }
    // With this setting 0 stands for unbounded on either side, so d = 0 accepts s = 100. Without
    // it 0 is an ordinary number: d = 0 against s = 100 fails, and d = 100 against s = 0 passes.
    if (p.zero_bound_is_unbounded) {
        const uint32_t unbounded = ORXXCdrInterpreter_getUnboundedSize();
        d = d == 0 ? unbounded : d;
        s = s == 0 ? unbounded : s;
    }
    if (d >= s) {
        return true;
    }
    ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_COLLECTION_BOUNDS_NOT_ASSIGNABLE_dd, (int)d, (int)s);
    return false;
}

// Tells whether every part of a type is delimited, looking through collections into their
// elements. strongById asks this about the source type. A null element is a primitive and counts
// as delimited.
bool Check::delimited(const ORXCdrTypeObject *to, const Element *e) noexcept
{
    if (e == nullptr) {
        return true;
    }
    // This recursion does not use Enter, so it has to charge the budget and watch the depth
    // itself. Without that, collections that contain each other would recurse without end.
    if (!spend() || depth >= ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX) {
        limitHit = true;
        return false;
    }
    // Resolves an element id in the same TypeObject and asks the question again one level deeper.
    // An id that cannot be resolved counts as not delimited.
    auto of = [&](const TypeId &id) noexcept {
        TypeId r;
        const Element *x;
        if (!resolve(to, id, &r, &x)) {
            ORXCdrTypeObject_logError("ORXCdrTypeObjectTypeLibraryElement_isDelimited", ORX_LOG_ANY_FAILURE_s,
                                      "resolve type");
            return false;
        }
        // Catches only a type that is directly its own element. Longer cycles run into the depth
        // or work limit above.
        if (x == e) {
            return false; /* refers to itself */
        }
        depth++;
        const bool result = delimited(to, x);
        depth--;
        return result;
    };
    // The bare kind numbers here and in the other switches match the union arms read for them: 14
    // enumeration, 15 bitset, 16 alias, 17 array, 18 sequence, 19 string, 20 map, 21 union, 22
    // structure. A collection is as delimited as its elements, so a sequence of final structures
    // is not.
    switch (e->kind) {
    case 14:
    case 15:
    case 19: return true;
    case 17: return of(e->_u.array_type.parent.element_type);
    case 18: return of(e->_u.sequence_type.parent.element_type);
    // A map needs both its value type and its key type to be delimited.
    case 20: return of(e->_u.map_type.parent.element_type) && of(e->_u.map_type.key_element_type);
    case 21:
    case 22:
    // Final types never are, mutable ones always are, and for appendable ones the caller's
    // property decides.
    case 23: return isFinal(e) ? false : isMutable(e) ? true : p.appendable_is_delimited != 0;
    default: return false;
    }
}

// Goes from cheap to costly: ids as given, then resolved primitives, then kinds for which plain
// assignability is enough, then delimited sources, and finally full equality.
bool Check::strongById(const TypeId &d, const TypeId &s, bool key) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectTypeLibraryElement_is_strongly_assignable_by_type_id";
    // Tested before resolving, so identical ids cost no library search.
    if (sameId(d, s, p.octet_kinds_equivalent)) {
        return true;
    }
    TypeId rd;
    TypeId rs;
    const Element *ed;
    const Element *es;
    if (!resolve(dst, d, &rd, &ed) || !resolve(src, s, &rs, &es)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "resolve type");
        return false;
    }
    if (ed == nullptr) {
        if (es != nullptr) {
            W1(METHOD, "types have different kinds");
            return false;
        }
        // Aliases may have hidden that the primitives are the same, hence the second comparison on
        // the resolved ids.
        if (sameId(rd, rs, p.octet_kinds_equivalent)) {
            return true;
        }
        W1(METHOD, "different primitive types");
        return false;
    }
    if (es == nullptr) {
        W1(METHOD, "types have different kinds");
        return false;
    }
    const uint16_t k = ed->kind;
    // For sequences, strings, maps, mutable types and appendable enumerations the plain rule is
    // enough. What remains is arrays, bitsets, final enumerations, and structures and unions that
    // are not mutable.
    if (k == 18 || k == 19 || k == 20 || ((k == 14 || k == 21 || k == 22 || k == 23) && isMutable(ed)) ||
        (k == 14 && extensibility(ed) == 0)) {
        return elementAssignable(ed, rd, es, rs, key);
    }
    // Take an appendable structure as a sequence element whose source version has one more member.
    // With appendable_is_delimited set it counts as delimited and the ordinary structure rules may
    // accept it; without the setting it falls through to the equality test, which refuses it.
    if (delimited(src, es)) {
        if (elementAssignable(ed, rd, es, rs, key)) {
            return true;
        }
        W1(METHOD, "delimited but not assignable");
        return false;
    }
    // This equality runs with the property of the assignability call, so bounds are compared
    // exactly only if the caller asked for it.
    if (elementEquals(ed, rd, es, rs, true)) {
        return true;
    }
    W1(METHOD, "different appendable types need to be delimited");
    return false;
}

// Expects elements already resolved through aliases; an alias would end in the default branch.
// After entering the pair it requires equal kinds and hands over to the rule for that kind.
bool Check::elementAssignable(const Element *d, const TypeId &dId, const Element *s, const TypeId &sId,
                              bool key) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectTypeLibraryElement_is_assignable";
    // Must stay a named local for the whole function, so that both ids are on their paths while
    // the nested types are checked.
    const Enter enter(*this, dId, sId);
    if (!enter.ok) {
        return false;
    }
    if (d->kind != s->kind) {
        W1(METHOD, "different type kinds");
        return false;
    }
    switch (d->kind) {
    case 14: return enumAssignable(d, s);
    // Bitsets have no looser rule: they must be equal. The body is called directly because this
    // pair has already been entered.
    case 15: return elementEqualsBody(d, s, true);
    case 17: {
        const auto &a = d->_u.array_type.bound;
        const auto &b = s->_u.array_type.bound;
        // Requires at least one dimension and the same bounds in the same order. [2][3] against
        // [3][2] is refused although both hold 6 elements. When same starts out true, a.length has
        // been validated and can be used directly in the loop.
        bool same = LEN(a) > 0 && LEN(a) == LEN(b);
        for (uint32_t i = 0; same && i < a.length; ++i) {
            same = a.contiguous_buffer[i] == b.contiguous_buffer[i];
        }
        if (!same) {
            W1("ORXCdrTypeObjectArrayType_isAssignable", "array bounds are not equal");
            return false;
        }
        return strongById(d->_u.array_type.parent.element_type, s->_u.array_type.parent.element_type, key);
    }
    case 18:
        // The bound comes first: if it fails, the element types are not walked.
        return boundAssignable(18, d->_u.sequence_type.bound, s->_u.sequence_type.bound, true) &&
               strongById(d->_u.sequence_type.parent.element_type, s->_u.sequence_type.parent.element_type, key);
    case 19:
        // The character types are compared by id alone, without resolving aliases.
        return boundAssignable(19, d->_u.string_type.bound, s->_u.string_type.bound, true) &&
               sameId(d->_u.string_type.parent.element_type, s->_u.string_type.parent.element_type,
                      p.octet_kinds_equivalent);
    case 20:
        // Map bounds are governed by ignore_sequence_bounds; there is no separate setting for
        // maps.
        if (!p.ignore_sequence_bounds && d->_u.map_type.bound < s->_u.map_type.bound) {
            ORXCdrTypeObject_logWarning("ORXCdrTypeObjectMapType_isAssignable",
                                        ORX_CDR_LOG_TYPE_OBJECT_COLLECTION_BOUNDS_NOT_ASSIGNABLE_dd,
                                        (int)d->_u.map_type.bound, (int)s->_u.map_type.bound);
            return false;
        }
        return strongById(d->_u.map_type.key_element_type, s->_u.map_type.key_element_type, key) &&
               strongById(d->_u.map_type.parent.element_type, s->_u.map_type.parent.element_type, key);
    case 21: return unionAssignable(d, s);
    case 22: return structAssignable(d, s, key);
    // Two different types of this kind are never assignable. Equal ids have been accepted before
    // control reaches the switch.
    case 23: return false;
    default:
        ORXCdrTypeObject_logError(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_s, "unexpected LibraryElementKind");
        return false;
    }
}

/* ---- R8 enumerations ---------------------------------------------------------- */

bool Check::enumAssignable(const Element *d, const Element *s) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectEnumerationType_is_assignable";
    // Equal enumerations pass even when final. The log flag is off because a difference found here
    // is not yet a refusal.
    if (elementEqualsBody(d, s, false)) {
        return true;
    }
    bool ok = false;
    if (extensibility(d) != extensibility(s)) {
        sameExtensibility(d, s);
        W1(METHOD, "types have different extensibility kinds");
    } else if (isFinal(d)) {
        W1(METHOD, "types have final extensibility but are different");
    } else {
        // Constants present on one side only are allowed; just the common ones must agree. The
        // first loop matches by name and demands equal values, the second matches by value and
        // demands equal names.
        const auto &dc = d->_u.enumeration_type.constant;
        const auto &sc = s->_u.enumeration_type.constant;
        ok = true;
        for (uint32_t i = 0; ok && i < LEN(dc); ++i) {
            const auto &x = dc.contiguous_buffer[i];
            for (uint32_t j = 0; j < LEN(sc); ++j) {
                const auto &y = sc.contiguous_buffer[j];
                if (strcmp(x.name != nullptr ? x.name : "", y.name != nullptr ? y.name : "") == 0) {
                    if (x.value != y.value) {
                        ORXCdrTypeObject_logWarning("ORXCdrTypeObjectEnumerationType_areCommonLiteralsEqual",
                                                    ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_ss,
                                                    "constants have same name but different values", x.name);
                        ok = false;
                    }
                    break;
                }
            }
        }
        // With destination RED=0, BLUE=1 and source RED=0, GREEN=1 the first loop passes, since
        // BLUE has no partner by name. This loop finds value 1 under two names and refuses, unless
        // ignore_enum_literal_names is set.
        for (uint32_t i = 0; ok && !p.ignore_enum_literal_names && i < LEN(dc); ++i) {
            const auto &x = dc.contiguous_buffer[i];
            for (uint32_t j = 0; j < LEN(sc); ++j) {
                const auto &y = sc.contiguous_buffer[j];
                if (x.value == y.value) {
                    if (strcmp(x.name != nullptr ? x.name : "", y.name != nullptr ? y.name : "") != 0) {
                        ORXCdrTypeObject_logWarning("ORXCdrTypeObjectEnumerationType_areCommonLiteralsEqual",
                                                    ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss,
                                                    "constants have same value but different names", x.name, y.name);
                        ok = false;
                    }
                    break;
                }
            }
        }
    }
    if (!ok) {
        warnNames(METHOD, "enumerations are not assignable", d, s);
    }
    return ok;
}

/* ---- R12 unions ------------------------------------------------------------------ */

const ORXCdrTypeObjectUnionMember *caseAt(const Element *u, uint32_t i) noexcept
{
    // No range check: i must be below the length that lengthOf gave for the member sequence. Entry
    // 0 is the discriminator and the cases start at 1.
    return &u->_u.union_type.member.contiguous_buffer[i];
}
bool hasDefault(const ORXCdrTypeObjectUnionMember *m) noexcept
{
    return (m->parent.property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_UNION_DEFAULT) != 0;
}
/* The case selected by label v: the first case holding it, else the last
 * default case, else none. */
const ORXCdrTypeObjectUnionMember *selected(const Element *u, int32_t v) noexcept
{
    const uint32_t n = LEN(u->_u.union_type.member);
    const ORXCdrTypeObjectUnionMember *fallback = nullptr;
    // Starts at 1 to leave out the discriminator.
    for (uint32_t i = 1; i < n; ++i) {
        const auto *m = caseAt(u, i);
        for (uint32_t l = 0; l < LEN(m->label); ++l) {
            if (m->label.contiguous_buffer[l] == v) {
                return m;
            }
        }
        // The search must go on after a default case, because a later case may hold the label
        // explicitly. If the default comes first and a later case has label 5, value 5 selects the
        // later case and value 9 the default.
        if (hasDefault(m)) {
            fallback = m;
        }
    }
    return fallback;
}

/* Each label of case c, with the case of the other union that it selects:
 * visit(selectedCase) decides (false stops the walk). A label the other
 * union does not have stops the walk when the unions are final (lacking is
 * the text logged) and is passed over otherwise. Both directions of the
 * label check walk this way. */
const char *const kLabelsMethod = "ORXCdrTypeObjectUnionType_areLabelsAssignable";

template <class Visit>
bool Check::eachLabelSelecting(const ORXCdrTypeObjectUnionMember *c, const Element *other, bool final,
                               const char *lacking, Visit visit) noexcept
{
    // Every label costs one step, and the walk fails when the budget is gone, so true means that
    // each label was looked at.
    for (uint32_t l = 0; l < LEN(c->label); ++l) {
        if (!spend()) {
            return false;
        }
        const auto *o = selected(other, c->label.contiguous_buffer[l]);
        // A case reached by the other union's default counts as selected, so this branch means the
        // other union has neither the label nor a default.
        if (o == nullptr) {
            if (final) {
                ORXCdrTypeObject_logWarning(kLabelsMethod, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_ss, lacking,
                                            name(&c->parent));
                return false;
            }
            // Unions that are not final may have labels of their own; such a label puts no demand
            // on the types.
            continue;
        }
        if (!visit(o)) {
            return false;
        }
    }
    return true;
}

// Two walks over the labels. The first takes each source case to the destination case it would be
// read into, the second covers destination labels that only the source default can produce. In
// both walks the destination member stays the first argument of assignableById.
bool Check::labelsAssignable(const Element *d, const Element *s) noexcept
{
    const char *const METHOD = kLabelsMethod;
    const bool final = isFinal(d);
    bool commonNonDefault = false;
    const uint32_t sn = LEN(s->_u.union_type.member);
    for (uint32_t i = 0; i < sn; ++i) {
        const auto *sm = caseAt(s, i);
        const bool labelsOk = eachLabelSelecting(
            sm, d, final, "source member has a label that the destination union doesn't have, and the unions are final",
            [&](const ORXCdrTypeObjectUnionMember *dm) {
                if (!assignableById(dm->parent.property.type_id, sm->parent.property.type_id, false)) {
                    ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss,
                                                "members selected by non-default label are not assignable",
                                                name(&dm->parent), name(&sm->parent));
                    return false;
                }
                // Looks at the flag of the selected case, not at how it was selected. A
                // destination case that has the default flag does not count as common even if it
                // also lists the label itself.
                commonNonDefault = commonNonDefault || !hasDefault(dm);
                return true;
            });
        if (!labelsOk) {
            return false;
        }
        // Values without a label of their own travel from default to default, so the source
        // default is checked against the first default case of the destination. If the destination
        // has no default, nothing is demanded here.
        if (hasDefault(sm)) {
            for (uint32_t j = 1; j < LEN(d->_u.union_type.member); ++j) {
                const auto *dm = caseAt(d, j);
                if (hasDefault(dm)) {
                    if (!assignableById(dm->parent.property.type_id, sm->parent.property.type_id, false)) {
                        ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss,
                                                    "members selected by default label are not assignable",
                                                    name(&dm->parent), name(&sm->parent));
                        return false;
                    }
                    break;
                }
            }
        }
    }
    // Without at least one shared label outside the destination's default, the unions are taken as
    // unrelated, even if every type compared so far was assignable.
    if (!commonNonDefault) {
        W1(METHOD, "unions without a common non-default label are not assignable");
        return false;
    }
    const uint32_t dn = LEN(d->_u.union_type.member);
    for (uint32_t i = 0; i < dn; ++i) {
        const auto *dm = caseAt(d, i);
        const bool labelsOk = eachLabelSelecting(
            dm, s, final, "destination member has a label that the source union doesn't have, and the unions are final",
            [&](const ORXCdrTypeObjectUnionMember *q) {
                // Say the destination has label 3 and the source does not, but has a default. A
                // source value with discriminator 3 then carries the default member and is read
                // into the destination's case 3, so those two types must fit. Labels the source
                // lists itself on a case without the default flag were settled by the first walk.
                if (hasDefault(q) && !assignableById(dm->parent.property.type_id, q->parent.property.type_id, false)) {
                    ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss,
                                                "destination member of label that selects default source member "
                                                "is not assignable from default source member",
                                                name(&dm->parent), name(&q->parent));
                    return false;
                }
                return true;
            });
        if (!labelsOk) {
            return false;
        }
    }
    return true;
}

// The tests run from cheap to costly: extensibility, number of entries, discriminator, names
// against ids, and only then the labels, which recurse into the member types.
bool Check::unionAssignable(const Element *d, const Element *s) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectUnionType_is_assignable";
    const uint32_t dn = LEN(d->_u.union_type.member);
    const uint32_t sn = LEN(s->_u.union_type.member);
    bool ok = false;
    if (extensibility(d) != extensibility(s)) {
        sameExtensibility(d, s);
    } else if (dn < 2) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "destination union has no members");
    } else if (sn < 2) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "source union has no members");
    } else if (isFinal(d) && dn != sn) {
        W1(METHOD, "final structures have different number of members");
    } else if (memberAssignable(&caseAt(d, 0)->parent, &caseAt(s, 0)->parent, false)) {
        ok = true;
        // Names and ids must pair up the same way in both unions: this loop takes members with the
        // same name and demands the same id, the next one takes the same id and demands the same
        // name. Members found on one side only pass. Neither loop runs when member names are
        // ignored.
        for (uint32_t i = 1; ok && !p.ignore_member_names && i < dn; ++i) {
            const Member *x = &caseAt(d, i)->parent;
            for (uint32_t j = 1; j < sn; ++j) {
                const Member *y = &caseAt(s, j)->parent;
                if (strcmp(name(x), name(y)) == 0) {
                    if (x->property.member_id != y->property.member_id) {
                        WM("ORXCdrTypeObjectMemberCollection_areCommonMembersIdentical",
                           "member has same name but different ID", y);
                        ok = false;
                    }
                    break;
                }
            }
        }
        for (uint32_t i = 1; ok && !p.ignore_member_names && i < dn; ++i) {
            const Member *x = &caseAt(d, i)->parent;
            for (uint32_t j = 1; j < sn; ++j) {
                const Member *y = &caseAt(s, j)->parent;
                if (x->property.member_id == y->property.member_id) {
                    if (strcmp(name(x), name(y)) != 0) {
                        WM("ORXCdrTypeObjectMemberCollection_areCommonMembersIdentical",
                           "member has same ID but different name", y);
                        ok = false;
                    }
                    break;
                }
            }
        }
        ok = ok && labelsAssignable(d, s);
    }
    if (!ok) {
        warnNames(METHOD, "unions are not assignable", d, s);
    }
    return ok;
}

/* ---- R10 / R11 structures and members ------------------------------------------ */

bool Check::memberProperties(const Member *d, const Member *s, bool log) noexcept
{
    // The part that plain assignability, strong assignability and equality of members have in
    // common: name unless ignored, id, and key flag. The type is left to the caller.
    static const char *const METHOD = "ORXCdrTypeObjectMember_assignableProperty";
    if (!p.ignore_member_names && strcmp(name(d), name(s)) != 0) {
        if (log) {
            ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_ASSIGNABLE_sss,
                                        "members have different name", name(d), name(s));
        }
        return false;
    }
    if (d->property.member_id != s->property.member_id) {
        if (log) {
            WM(METHOD, "member types have different ID", d);
        }
        return false;
    }
    if (isKey(d) != isKey(s)) {
        if (log) {
            WM(METHOD, "member is part of the key in one type but not in the other one", d);
        }
        return false;
    }
    return true;
}

// The rule for members of mutable structures and for union discriminators. Unlike memberStrong it
// does not compare the optional flags.
bool Check::memberAssignable(const Member *d, const Member *s, bool key) noexcept
{
    if (!memberProperties(d, s, true)) {
        return false;
    }
    // Once inside a key, everything below is in key context too. This matters for nested
    // structures without key members, whose members then all count as keys.
    if (!assignableById(d->property.type_id, s->property.type_id, key || isKey(d))) {
        WM("ORXCdrTypeObjectMember_isAssignable", "member types are not assignable", d);
        return false;
    }
    return true;
}

// The rule for members matched by position, where both sides must agree on optional and the type
// must pass the strong check.
bool Check::memberStrong(const Member *d, const Member *s, bool key) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectMember_isStronglyAssignable";
    if (!memberProperties(d, s, true)) {
        return false;
    }
    if (isOptional(d) != isOptional(s)) {
        WM(METHOD, "one member is optional but the other one isn't", d);
        return false;
    }
    if (!strongById(d->property.type_id, s->property.type_id, key || isKey(d))) {
        WM(METHOD, "member types are not strongly assignable", d);
        return false;
    }
    return true;
}

/* Common members of non-mutable types, by position: the same ids and
 * names in the same order, key flags alike, types strongly assignable. */
bool positional(Check &c, const Members &d, const Members &s, bool allKeys) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectStructureType_areCommonMembersStronglyAssignable";
    uint32_t i = 0;
    // With destination a, b, c and source a, b this compares a with a and b with b and stops at i
    // = 2. Because memberStrong demands equal ids, a member inserted in the middle shifts the rest
    // and makes the check fail.
    for (; i < d.total && i < s.total; ++i) {
        if (!c.memberStrong(d.at(i), s.at(i), allKeys || isKey(d.at(i)))) {
            return false;
        }
    }
    // Destination members left over at the end; c in the example above. At most one of this loop
    // and the source loop below has anything to do, since i reached the shorter length.
    for (uint32_t k = i; k < d.total; ++k) {
        const Member *m = d.at(k);
        // Tests the flags alone, so an unmatched key or must_understand member is refused here
        // even when it is optional, unlike in the rules for mutable types.
        if (isKey(m) || (m->property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND)) {
            WM(METHOD, "unmatched must_understand member", m);
            return false;
        }
        // The setting only concerns destination members the source cannot supply; extra source
        // members are not widening.
        if (c.p.prevent_type_widening && !isOptional(m)) {
            WM(METHOD,
               "prevent_type_widening is true and the destination has this non-optional member that is not in the "
               "source",
               m);
            return false;
        }
    }
    for (uint32_t k = i; k < s.total; ++k) {
        const Member *m = s.at(k);
        if (isKey(m) || (m->property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND)) {
            WM(METHOD, "unmatched must_understand member", m);
            return false;
        }
    }
    return true;
}

/* Follows first (or last) members into nested structures; the member whose
 * type is not a structure, or null. */
const Member *edgeMember(Check &c, const ORXCdrTypeObject *to, const Member *m, bool last,
                         const Element **type) noexcept
{
    // For a member whose type is a structure P with the single member q, where q is a structure
    // starting with a long x, the walk goes from q to x and returns x. An alias on the way is
    // resolved. *type is written only on success and is null when the member found is primitive.
    // The hop limit ends structures that contain each other.
    for (uint32_t hops = 0; m != nullptr && hops < ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX; ++hops) {
        TypeId r;
        const Element *e;
        if (!c.resolve(to, m->property.type_id, &r, &e)) {
            ORXCdrTypeObject_logError(last ? "ORXCdrTypeObjectStructureType_getLastNonStructMember"
                                           : "ORXCdrTypeObjectMember_getFirstNonStructMember",
                                      ORX_LOG_GET_FAILURE_s, "type");
            return nullptr;
        }
        if (e == nullptr || e->kind != ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE) {
            *type = e;
            return m;
        }
        const auto &seq = e->_u.structure_type.member;
        if (LEN(seq) == 0) {
            return nullptr; /* an empty structure has no member to read */
        }
        m = &seq.contiguous_buffer[last ? seq.length - 1 : 0];
    }
    return nullptr;
}

bool smallDiscriminatorKind(uint16_t k) noexcept
{
    return k == 1 || k == 2 || k == 3 || k == 4 || k == 12 || k == 24 || k == 25;
}

/* Whether deserializing the source into the destination would meet an
 * issue: true when one exists (and was logged). */
bool deserializationIssue(Check &c, const Members &d, const Members &s, const Element *srcStruct) noexcept
{
    // Called after positional() has accepted the pair, so the first s.total members correspond and
    // only a longer destination can have a problem.
    if (s.total >= d.total) {
        return false;
    }
    // The first member the source lacks: with 2 source and 3 destination members, index 2.
    const Member *x = d.at(s.total);
    const Element *xt = nullptr;
    const Member *xe = edgeMember(c, c.dst, x, false, &xt);
    if (xe == nullptr) {
        return false;
    }
    // Only a leading union with a discriminator of one of the listed kinds matters; any other
    // start of the extension ends the check.
    if (xt == nullptr || xt->kind != ORX_CDR_TYPE_OBJECT_UNION_TYPE || LEN(xt->_u.union_type.member) == 0 ||
        !smallDiscriminatorKind(caseAt(xt, 0)->parent.property.type_id.kind)) {
        return false;
    }
    const auto &own = srcStruct->_u.structure_type.member;
    // The last common member is taken from the structure's own members; a source structure that
    // declares none itself is not examined further.
    if (LEN(own) == 0) {
        return false;
    }
    const Element *lt = nullptr;
    const Member *l = edgeMember(c, c.src, &own.contiguous_buffer[own.length - 1], true, &lt);
    if (l == nullptr) {
        return false;
    }
    bool issue;
    // edgeMember hands back the member but not its resolved id, so the id is resolved again to
    // learn which primitive hides behind an alias.
    if (lt == nullptr) {
        TypeId r;
        const Element *e;
        if (!c.resolve(c.src, l->property.type_id, &r, &e)) {
            return false;
        }
        issue = smallDiscriminatorKind(r.kind);
    } else {
        issue = lt->kind == ORX_CDR_TYPE_OBJECT_STRING_TYPE || lt->kind == ORX_CDR_TYPE_OBJECT_UNION_TYPE;
    }
    if (issue) {
        static const char *const METHOD = "ORXCdrTypeObjectStructureType_warnPossibilityOfDeserializationIssue";
        W1(METHOD, "the types of the last common member and the first extended memberin the DataReader may present a "
                   "data de-serialization issue");
        WM(METHOD, "last common member in both types", l);
        WM(METHOD, "first extended member in the DataReader", x);
    }
    return issue;
}

// Picks one of three rules by extensibility, which must be the same on both sides. Members are
// first flattened over the inheritance chain, so a base with a plus a derived type with b is
// compared like one structure with a and b.
bool Check::structAssignable(const Element *d, const Element *s, bool key) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectStructureType_is_assignable";
    bool ok = false;
    Members dm;
    Members sm;
    if (extensibility(d) != extensibility(s)) {
        sameExtensibility(d, s);
    } else if (!gather(*this, dst, d, &dm)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "destination struct members");
    } else if (!gather(*this, src, s, &sm)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "source struct members");
    } else if (isMutable(d)) {
        // True when only flagged members count as keys. It is false just for a structure in key
        // context without any key flag, where all members are keys. Example: in key context with 3
        // unflagged members on each side, both counts are 3 and every destination member must be
        // found in the source.
        const bool dKeys = dm.keys() > 0 || !key;
        const uint32_t dCount = dKeys ? dm.keys() : dm.total;
        const bool srcAllKeys = sm.keys() == 0 && key;
        const uint32_t sCount = srcAllKeys ? sm.total : sm.keys();
        // Equal counts together with the loop below, which finds a key in the source for each
        // destination key, rule out a source key that the destination does not have.
        if (dCount != sCount) {
            W1("ORXCdrTypeObjectStructureType_is_mutable_assignable", "types have different number of key members");
        } else {
            ok = true;
            for (uint32_t i = 0; ok && i < dm.total; ++i) {
                const Member *m = dm.at(i);
                if (dKeys && !isKey(m)) {
                    continue;
                }
                const Member *o = sm.byId(m->property.member_id);
                if (o == nullptr) {
                    WM("ORXCdrTypeObjectStructureType_is_mutable_assignable",
                       "key member in destination type does not exist in source", m);
                    ok = false;
                } else if (!isKey(o) && !srcAllKeys) {
                    WM("ORXCdrTypeObjectStructureType_is_mutable_assignable",
                       "member is part of the key in the destination type but not in the source", m);
                    ok = false;
                }
            }
            /* Members of mutable types, matched by id (or by name unless names
             * are ignored): every common one assignable. */
            static const char *const IDS = "ORXCdrTypeObjectMemberCollection_areMembersAssignable";
            bool common = false;
            for (uint32_t i = 0; ok && i < dm.total; ++i) {
                const Member *m = dm.at(i);
                if (const Member *o = sm.byId(m->property.member_id)) {
                    ok = memberAssignable(m, o, srcAllKeys);
                    common = true;
                } else if (!p.ignore_member_names) {
                    // The same name under another id means the two versions number their members
                    // differently, which is an error and not just a missing member.
                    if (const Member *n = sm.byName(name(m))) {
                        WM(IDS, "member has same name but different ID", n);
                        ok = false;
                    } else if (isRequiredMustUnderstand(m)) {
                        WM(IDS, "missing required must_understand member", m);
                        ok = false;
                    }
                }
            }
            // Sharing no member id at all is refused even if nothing else was wrong. Two
            // structures without members therefore fail here too.
            if (ok && !common) {
                W1(IDS, "types don't have any common members");
                ok = false;
            }
            // The opposite direction: the source may send members unknown to the destination, but
            // not ones that the destination would be obliged to understand.
            for (uint32_t i = 0; ok && i < sm.total; ++i) {
                if (isRequiredMustUnderstand(sm.at(i)) && dm.byId(sm.at(i)->property.member_id) == nullptr) {
                    WM(IDS, "missing required must_understand member", sm.at(i));
                    ok = false;
                }
            }
            for (uint32_t i = 0; ok && p.prevent_type_widening && i < dm.total; ++i) {
                if (!isOptional(dm.at(i)) && sm.byId(dm.at(i)->property.member_id) == nullptr) {
                    WM(IDS,
                       "prevent_type_widening is true and the destination has this non-optional member that is not in "
                       "the source",
                       dm.at(i));
                    ok = false;
                }
            }
        }
    } else if (isFinal(d)) {
        // With equal totals positional() has no leftovers on either side, so every member is
        // compared strongly.
        if (dm.total != sm.total) {
            W1("ORXCdrTypeObjectStructureType_is_final_assignable",
               "final structures have different number of members");
        } else {
            ok = positional(*this, dm, sm, dm.keys() == 0 && key);
        }
        if (!ok) {
            W1(METHOD, "types have final extensibility but are different");
        }
    } else {
        bool allKeys = false;
        uint32_t dk = dm.keys();
        uint32_t sk = sm.keys();
        // In key context a structure without key flags counts all its members. Key flags absent on
        // both sides, with 2 destination and 3 source members, give 2 against 3 and a refusal,
        // whereas outside a key the same pair gives 0 against 0 and goes on to positional().
        if (key && dk == 0) {
            dk = dm.total;
            allKeys = true;
        }
        if (key && sk == 0) {
            sk = sm.total;
        }
        if (dk != sk) {
            W1("ORXCdrTypeObjectStructureType_is_extensible_assignable", "types have different number of key members");
        } else {
            // The order matters: the second test assumes that the members up to the shorter length
            // already correspond. A possible reading problem found there makes the structures not
            // assignable, not merely logged.
            ok = positional(*this, dm, sm, allKeys) && !deserializationIssue(*this, dm, sm, s);
        }
    }
    if (!ok) {
        warnNames(METHOD, "structures are not assignable", d, s);
    }
    return ok;
}

/* ---- Equality -------------------------------------------------------------------- */

bool Check::equalsById(const TypeId &a, const TypeId &b, bool log) noexcept
{
    TypeId ra;
    TypeId rb;
    const Element *ea;
    const Element *eb;
    if (!resolve(dst, a, &ra, &ea) || !resolve(src, b, &rb, &eb)) {
        ORXCdrTypeObject_logError("ORXCdrTypeObjectTypeLibraryElement_equals_by_type_id", ORX_LOG_ANY_FAILURE_s,
                                  "resolve type");
        return false;
    }
    // Equal ids are accepted without comparing the contents of the two libraries, which also ends
    // the recursion for recursive types that have the same ids.
    if (sameId(ra, rb, p.octet_kinds_equivalent)) {
        return true;
    }
    // A primitive against anything with another id. Nothing is logged here; memberEquals reports
    // the member concerned.
    if (ea == nullptr || eb == nullptr) {
        return false;
    }
    return elementEquals(ea, ra, eb, rb, log);
}

// Name, id and key flag are checked first, then the complete flag word, then the types. The names
// can be ignored only when equality is asked from within an assignability check with that setting.
bool Check::memberEquals(const Member *a, const Member *b, bool ignoreOptional, bool log) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectMember_equals";
    if (!memberProperties(a, b, log)) {
        return false;
    }
    // Unions pass ignoreOptional as true, which clears this one bit on both sides before
    // comparing; structures pass false and need every flag bit to agree.
    const uint16_t mask = ignoreOptional ? (uint16_t)~ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL : (uint16_t)0xFFFF;
    if ((a->property.flag & mask) != (b->property.flag & mask)) {
        if (log) {
            ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_EQUAL_ssd,
                                        "members have different flags", name(b), (int)b->property.member_id);
        }
        return false;
    }
    if (!equalsById(a->property.type_id, b->property.type_id, log)) {
        if (log) {
            ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_MEMBER_NOT_EQUAL_ssd,
                                        "member types are not equal", name(b), (int)b->property.member_id);
        }
        return false;
    }
    return true;
}

// For pairs not yet entered. A caller that already holds an Enter for the same pair has to use
// elementEqualsBody instead, because entering again would find both ids on their paths and answer
// false.
bool Check::elementEquals(const Element *a, const TypeId &aId, const Element *b, const TypeId &bId, bool log) noexcept
{
    const Enter enter(*this, aId, bId);
    if (!enter.ok) {
        return false;
    }
    return elementEqualsBody(a, b, log);
}

bool Check::elementEqualsBody(const Element *a, const Element *b, bool log) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectTypeLibraryElement_equals";
    // An alias is allowed to differ in kind because it is replaced by its base type further down.
    if (a->kind != b->kind && a->kind != ORX_CDR_TYPE_OBJECT_ALIAS_TYPE && b->kind != ORX_CDR_TYPE_OBJECT_ALIAS_TYPE) {
        if (log) {
            ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s, "types have different kind");
        }
        return false;
    }
    // Only these kinds have a header and union arm that the code below knows how to read.
    if (a->kind < 14 || a->kind > 23 || b->kind < 14 || b->kind > 23) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "Incorrect type kind");
        return false;
    }
    // The root of an equality call is looked up without resolving, so an alias can arrive here. It
    // is replaced by its base id and the other side keeps its own: an alias of S against S becomes
    // S against S and is settled by the ids.
    if (a->kind == ORX_CDR_TYPE_OBJECT_ALIAS_TYPE || b->kind == ORX_CDR_TYPE_OBJECT_ALIAS_TYPE) {
        const TypeId &x = a->kind == 16 ? a->_u.alias_type.base_type : head(a)->property.type_id;
        const TypeId &y = b->kind == 16 ? b->_u.alias_type.base_type : head(b)->property.type_id;
        return equalsById(x, y, log);
    }
    bool ok = true;
    const auto &ua = a->_u;
    const auto &ub = b->_u;
    switch (a->kind) {
    case 14: {
        if (extensibility(a) != extensibility(b)) {
            sameExtensibility(a, b);
            ok = false;
            break;
        }
        const auto &x = ua.enumeration_type.constant;
        const auto &y = ub.enumeration_type.constant;
        // Constants are compared position by position. A=0, B=1 and B=1, A=0 are therefore not
        // equal, although enumAssignable accepts them when the type is not final.
        ok = ua.enumeration_type.bit_bound == ub.enumeration_type.bit_bound && LEN(x) == LEN(y);
        for (uint32_t i = 0; ok && i < LEN(x); ++i) {
            ok = x.contiguous_buffer[i].value == y.contiguous_buffer[i].value &&
                 strcmp(x.contiguous_buffer[i].name ? x.contiguous_buffer[i].name : "",
                        y.contiguous_buffer[i].name ? y.contiguous_buffer[i].name : "") == 0;
        }
        break;
    }
    case 15: {
        const auto &x = ua.bitset_type.bit;
        const auto &y = ub.bitset_type.bit;
        // As for enumerations, the order of the bits counts: index and name must agree at each
        // position.
        ok = ua.bitset_type.bit_bound == ub.bitset_type.bit_bound && LEN(x) == LEN(y);
        for (uint32_t i = 0; ok && i < LEN(x); ++i) {
            ok = x.contiguous_buffer[i].index == y.contiguous_buffer[i].index &&
                 strcmp(x.contiguous_buffer[i].name ? x.contiguous_buffer[i].name : "",
                        y.contiguous_buffer[i].name ? y.contiguous_buffer[i].name : "") == 0;
        }
        break;
    }
    case 17: {
        const auto &x = ua.array_type.bound;
        const auto &y = ub.array_type.bound;
        // The same rule as for assignability: at least one dimension, and identical bounds in
        // identical order.
        ok = LEN(x) > 0 && LEN(x) == LEN(y);
        for (uint32_t i = 0; ok && i < LEN(x); ++i) {
            ok = x.contiguous_buffer[i] == y.contiguous_buffer[i];
        }
        if (!ok) {
            if (log) {
                ORXCdrTypeObject_logWarning("ORXCdrTypeObjectArrayType_equals", ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s,
                                            "different array bounds");
            }
            break;
        }
        ok = equalsById(ua.array_type.parent.element_type, ub.array_type.parent.element_type, log);
        break;
    }
    case 18:
        // With exact_bounds this is plain equality of the bounds. When strongById asks without
        // that setting, the directional rule applies, so a destination bound of 10 goes with a
        // source bound of 5.
        ok = boundAssignable(18, ua.sequence_type.bound, ub.sequence_type.bound, log) &&
             equalsById(ua.sequence_type.parent.element_type, ub.sequence_type.parent.element_type, log);
        break;
    case 19:
        ok = (p.exact_bounds ? ua.string_type.bound == ub.string_type.bound
                             : boundAssignable(19, ua.string_type.bound, ub.string_type.bound, log)) &&
             sameId(ua.string_type.parent.element_type, ub.string_type.parent.element_type, p.octet_kinds_equivalent);
        break;
    case 20:
        // Map bounds must match exactly here, whatever the bound settings say.
        if (ua.map_type.bound != ub.map_type.bound) {
            if (log) {
                ORXCdrTypeObject_logWarning("ORXCdrTypeObjectMapType_equals", ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s,
                                            "different map bounds");
            }
            ok = false;
            break;
        }
        ok = equalsById(ua.map_type.key_element_type, ub.map_type.key_element_type, log) &&
             equalsById(ua.map_type.parent.element_type, ub.map_type.parent.element_type, log);
        break;
    case 21: {
        if (extensibility(a) != extensibility(b)) {
            sameExtensibility(a, b);
            ok = false;
            break;
        }
        const auto &x = ua.union_type.member;
        const auto &y = ub.union_type.member;
        // All entries are compared in order, the discriminator at position 0 included, and the
        // labels of each case must also be the same in the same order.
        ok = LEN(x) == LEN(y);
        for (uint32_t i = 0; ok && i < LEN(x); ++i) {
            const auto &mx = x.contiguous_buffer[i];
            const auto &my = y.contiguous_buffer[i];
            ok = memberEquals(&mx.parent, &my.parent, true, log) && LEN(mx.label) == LEN(my.label);
            for (uint32_t l = 0; ok && l < LEN(mx.label); ++l) {
                ok = mx.label.contiguous_buffer[l] == my.label.contiguous_buffer[l];
            }
        }
        break;
    }
    case 22: {
        if (extensibility(a) != extensibility(b)) {
            sameExtensibility(a, b);
            ok = false;
            break;
        }
        const auto &x = ua.structure_type.member;
        const auto &y = ub.structure_type.member;
        // Counts only the members declared by the structure itself. Unlike assignability, equality
        // does not flatten inheritance: a structure with a and b is not equal to one with b and a
        // base holding a.
        if (LEN(x) != LEN(y)) {
            if (log) {
                ORXCdrTypeObject_logWarning("ORXCdrTypeObjectStructureType_equals", ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_s,
                                            "different number of members");
            }
            ok = false;
            break;
        }
        // The bases are compared as types of their own, which covers the inherited members level
        // by level.
        ok = equalsById(ua.structure_type.base_type, ub.structure_type.base_type, log);
        for (uint32_t i = 0; ok && i < LEN(x); ++i) {
            ok = memberEquals(&x.contiguous_buffer[i], &y.contiguous_buffer[i], false, log);
        }
        break;
    }
    default: ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "Incorrect type kind"); return false;
    }
    // Names the pair after a more specific message, if there was one. In nested types this gives
    // one line per level, from the inside outwards.
    if (!ok && log && head(a)->property.name != nullptr && head(b)->property.name != nullptr) {
        ORXCdrTypeObject_logWarning(METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUAL_ss, head(a)->property.name,
                                    head(b)->property.name);
    }
    return ok;
}

// Everything is zero except octet equivalence. So member and literal names are checked, bounds are
// enforced with 0 as an ordinary number, widening is allowed, and appendable types do not count as
// delimited.
ORXCdrTypeObjectAssignabilityProperty defaultProperty() noexcept
{
    ORXCdrTypeObjectAssignabilityProperty p;
    memset(&p, 0, sizeof(p));
    p.octet_kinds_equivalent = 1;
    return p;
}

/* R13 over a library: appends to buffer (holding `used` bytes). */
int fqName(const ORXCdrTypeObjectTypeLibrary *lib, const TypeId &id, char *buffer, size_t used, size_t size,
           uint32_t depth) noexcept
{
    // Returns 1 when the name was written, 0 when the type is not in this library, and -1 when the
    // buffer is too small.
    if (lib == nullptr || depth > ORX_CDR_TYPE_OBJECT_MODULE_DEPTH_MAX) {
        return 0;
    }
    for (uint32_t i = 0; i < LEN(lib->element); ++i) {
        const Element *e = &lib->element.contiguous_buffer[i];
        if (e->kind == ORX_CDR_TYPE_OBJECT_MODULE) {
            const char *n = e->_u.module.name != nullptr ? e->_u.module.name : "";
            const size_t len = strlen(n);
            // The two extra bytes are for the separator, and >= keeps one more for the terminator.
            // Module M in an empty buffer of 4 bytes fits, as M:: plus terminator; with 3 bytes it
            // does not.
            if (used + len + 2 >= size) {
                return -1;
            }
            memcpy(buffer + used, n, len);
            // Copies three bytes, so the terminator comes along and the buffer is a valid string
            // before the nested call.
            memcpy(buffer + used + len, "::", 3);
            const int r = fqName(e->_u.module.library, id, buffer, used + len + 2, size, depth + 1);
            if (r != 0) {
                return r;
            }
            // The type was not in this module, so its prefix is cut off again before the next
            // element is tried. Otherwise the names of modules searched in vain would stay in
            // front of the result.
            buffer[used] = '\0';
        } else if (e->kind >= 14 && e->kind <= 23) {
            const TypeId &own = head(e)->property.type_id;
            if (own.kind == id.kind && idValue(own) == idValue(id)) {
                const char *n = head(e)->property.name != nullptr ? head(e)->property.name : "";
                const size_t len = strlen(n);
                if (used + len >= size) {
                    return -1;
                }
                // One byte more than the length, to include the terminator. For type T in module N
                // in module M the buffer now reads M::N::T.
                memcpy(buffer + used, n, len + 1);
                return 1;
            }
        } else {
            return 0;
        }
    }
    return 0;
}

} // namespace

// Appends to the string already in buffer, so the caller must pass a terminated one, empty if no
// prefix is wanted. overflow may be null; if given, it tells a buffer that is too small from a
// type that was not found.
extern "C" uint8_t ORXCdrTypeObject_get_type_fully_qualified_name(const ORXCdrTypeObject *self, const TypeId *typeId,
                                                                  uint8_t *overflow, char *buffer, size_t size) noexcept
{
    if (overflow != nullptr) {
        *overflow = 0;
    }
    if (self == nullptr || typeId == nullptr || buffer == nullptr || size == 0) {
        return 0;
    }
    const size_t used = strnlen(buffer, size);
    // No terminator within size bytes: there is no defined place to append, and the buffer is left
    // as it is.
    if (used >= size) {
        return 0;
    }
    const int r = fqName(self->library, *typeId, buffer, used, size, 0);
    if (r < 0 && overflow != nullptr) {
        *overflow = 1;
    }
    // On failure the partial module path is cut off and the caller gets back the string it passed
    // in.
    if (r <= 0) {
        buffer[used] = '\0';
    }
    return r > 0;
}

extern "C" uint8_t ORXCdrTypeObject_getFullyQualifiedName(const ORXCdrTypeObject *self, char *buffer,
                                                          size_t size) noexcept
{
    if (buffer == nullptr || size == 0 || self == nullptr) {
        return 0;
    }
    // Emptied because the function below appends; whatever the buffer held on entry is discarded.
    buffer[0] = '\0';
    return ORXCdrTypeObject_get_type_fully_qualified_name(self, &self->the_type, nullptr, buffer, size);
}

// Entry point for a pair of types inside the two objects, not necessarily their roots. A null
// argument gives 0, the same answer as for types that are not assignable.
extern "C" uint8_t ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id(
    const ORXCdrTypeObject *destination, const TypeId *destinationId, const ORXCdrTypeObject *source,
    const TypeId *sourceId, uint8_t keyContext, const ORXCdrTypeObjectAssignabilityProperty *property) noexcept
{
    if (destination == nullptr || source == nullptr || destinationId == nullptr || sourceId == nullptr ||
        property == nullptr) {
        return 0;
    }
    // The property is copied, and each call starts with a full budget and empty paths, so nothing
    // carries over from one call to the next.
    Check c{*property, destination, source};
    return c.assignableById(*destinationId, *sourceId, keyContext != 0) ? 1 : 0;
}

extern "C" uint8_t
ORXCdrTypeObject_is_assignable_w_property(const ORXCdrTypeObject *destination, const ORXCdrTypeObject *source,
                                          const ORXCdrTypeObjectAssignabilityProperty *property) noexcept
{
    // Must come before the call below, which takes the address of the_type in both objects. A null
    // property is handled by the function called.
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    // The root is not inside any key, hence the 0 for keyContext.
    return ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id(destination, &destination->the_type, source,
                                                                       &source->the_type, 0, property);
}

extern "C" uint8_t ORXCdrTypeObject_is_assignable(const ORXCdrTypeObject *destination,
                                                  const ORXCdrTypeObject *source) noexcept
{
    const ORXCdrTypeObjectAssignabilityProperty p = defaultProperty();
    return ORXCdrTypeObject_is_assignable_w_property(destination, source, &p);
}

// Runs on the same Check as assignability, with a in the place of dst and b in that of src.
extern "C" uint8_t ORXCdrTypeObject_equals_w_property(const ORXCdrTypeObject *a, const ORXCdrTypeObject *b,
                                                      const ORXCdrTypeObjectEqualsProperty *property) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObject_equals_w_property";
    if (a == nullptr || b == nullptr || property == nullptr) {
        return 0;
    }
    ORXCdrTypeObjectAssignabilityProperty p;
    // Only octet equivalence comes from the caller. The zeros mean that names are compared, and
    // exact_bounds makes different bounds unequal in both directions.
    memset(&p, 0, sizeof(p));
    p.octet_kinds_equivalent = property->octet_kinds_equivalent;
    p.exact_bounds = 1;
    Check c{p, a, b};
    /* A primitive root has no element: compare the ids. */
    const bool aPrimitive = ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(a->the_type.kind);
    const bool bPrimitive = ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(b->the_type.kind);
    // If just one side is primitive the answer is false without any lookup. If both are, the
    // library has nothing to add to the ids.
    if (aPrimitive || bPrimitive) {
        return aPrimitive && bPrimitive && sameId(a->the_type, b->the_type, p.octet_kinds_equivalent);
    }
    // Both lookups draw on the same budget as the comparison that follows. The roots are taken as
    // found, without following aliases; elementEqualsBody deals with an alias.
    const Element *ea = findElement(a->library, a->the_type, 0, &c.budget);
    const Element *eb = findElement(b->library, b->the_type, 0, &c.budget);
    if (ea == nullptr || eb == nullptr) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "find TypeObject library element");
        return 0;
    }
    // The contents of the two roots are compared even if their ids are equal. Only the types
    // nested in them are settled by equal ids.
    return c.elementEquals(ea, a->the_type, eb, b->the_type, property->print_differences != 0) ? 1 : 0;
}

extern "C" uint8_t ORXCdrTypeObject_equals(const ORXCdrTypeObject *a, const ORXCdrTypeObject *b) noexcept
{
    // Initialized by position, so it depends on the order of the fields in the property type.
    const ORXCdrTypeObjectEqualsProperty p = {1, 0};
    return ORXCdrTypeObject_equals_w_property(a, b, &p);
}
