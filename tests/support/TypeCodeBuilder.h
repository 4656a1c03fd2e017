/* Hand-built run-time TypeCodes for tests: every record, name and array comes
 * from the heap under the kinds ORXXCdrTypeCode_destroyTypeCode releases, so
 * a tree built here is released by it with nothing left over.
 *
 *     ORXCdrTypeCode *s = tcb::structType("S", 2);
 *     tcb::member(s, 0, "a", &ORXCdr_g_tc_long);
 *     tcb::member(s, 1, "b", tcb::stringType(10));
 *     ...
 *     ORXXCdrTypeCode_destroyTypeCode(s);
 */
#ifndef tests_support_TypeCodeBuilder_h
#define tests_support_TypeCodeBuilder_h

#include <gtest/gtest.h>

#include <initializer_list>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"

namespace tcb {

inline ORXCdrTypeCode *newType(uint32_t kindWord, const char *name = nullptr)
{
    ORXCdrTypeCode *tc = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&tc, ORXXCdrTypeCode)) {
        ADD_FAILURE() << "TypeCode allocation failed";
        return nullptr;
    }
    memset(tc, 0, sizeof(*tc));
    tc->kind = kindWord;
    tc->defaultIndex = -1;
    tc->name = name != nullptr ? ORXXCdrString_duplicate(name) : nullptr;
    ORXXCdrTypeCodeAnnotations_initialize(&tc->annotations);
    return tc;
}

/* Gives tc count zeroed members: bits -1, required, initial annotations. */
inline void allocMembers(ORXCdrTypeCode *tc, uint32_t count)
{
    if (count == 0) {
        return;
    }
    ORXCdrTypeCodeMember *members = nullptr;
    if (!ORXOsapiHeap_allocateArray(&members, count, ORXXCdrTypeCodeMember)) {
        ADD_FAILURE() << "member allocation failed";
        return;
    }
    memset(members, 0, sizeof(*members) * count);
    for (uint32_t i = 0; i < count; ++i) {
        members[i].bits = -1;
        members[i].flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
        members[i].id = i;
        ORXXCdrTypeCodeAnnotations_initialize(&members[i].annotations);
    }
    tc->members = members;
    tc->memberCount = count;
}

inline ORXCdrTypeCodeMember *member(ORXCdrTypeCode *tc, uint32_t index, const char *name, ORXCdrTypeCode *type,
                                    uint8_t flags = ORX_CDR_MEMBER_FLAG_REQUIRED)
{
    ORXCdrTypeCodeMember *m = &tc->members[index];
    m->name = ORXXCdrString_duplicate(name);
    m->type = type;
    m->flags = flags;
    return m;
}

/* Constants are passed where a mutable pointer is stored; they are never
 * written or released. */
inline ORXCdrTypeCode *c(const ORXCdrTypeCode &constant) { return const_cast<ORXCdrTypeCode *>(&constant); }

/* The long type, the member type most tests build their structures of. */
inline ORXCdrTypeCode *longType() { return c(ORXCdr_g_tc_long); }

inline ORXCdrTypeCode *structType(const char *name, uint32_t members, uint32_t flags = 0)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_STRUCT | flags, name);
    allocMembers(tc, members);
    return tc;
}

inline ORXCdrTypeCode *valueType(const char *name, ORXCdrTypeCode *base, uint32_t members)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_VALUE, name);
    tc->contentType = base;
    allocMembers(tc, members);
    return tc;
}

inline ORXCdrTypeCode *stringType(uint32_t bound, bool wide = false)
{
    ORXCdrTypeCode *tc = newType(wide ? ORX_CDR_TK_WSTRING : ORX_CDR_TK_STRING);
    tc->length = bound;
    return tc;
}

inline ORXCdrTypeCode *sequenceType(ORXCdrTypeCode *element, uint32_t bound)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_SEQUENCE);
    tc->contentType = element;
    tc->length = bound;
    return tc;
}

inline ORXCdrTypeCode *arrayType(ORXCdrTypeCode *element, std::initializer_list<uint32_t> dims)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_ARRAY);
    tc->contentType = element;
    tc->dimensionCount = (uint32_t)dims.size();
    tc->length = dims.size() > 0 ? *dims.begin() : 0;
    if (dims.size() > 1) {
        uint32_t *d = nullptr;
        if (!ORXOsapiHeap_allocateArray(&d, dims.size(), uint32_t)) {
            ADD_FAILURE() << "dimension allocation failed";
            return tc;
        }
        uint32_t i = 0;
        for (uint32_t v : dims) {
            d[i++] = v;
        }
        tc->dimensions = d;
    }
    return tc;
}

inline ORXCdrTypeCode *aliasType(const char *name, ORXCdrTypeCode *target, bool pointer = false)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_ALIAS, name);
    tc->contentType = target;
    tc->isPointer = pointer ? 1 : 0;
    return tc;
}

inline ORXCdrTypeCode *enumType(const char *name, std::initializer_list<int32_t> ordinals)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_ENUM, name);
    allocMembers(tc, (uint32_t)ordinals.size());
    uint32_t i = 0;
    for (int32_t o : ordinals) {
        char text[16];
        snprintf(text, sizeof(text), "E%d", (int)o);
        tc->members[i].name = ORXXCdrString_duplicate(text);
        tc->members[i].flags = 0;
        tc->members[i].ordinal = o;
        ++i;
    }
    return tc;
}

/* A union over disc with one member per label list; defaultIndex stays -1
 * unless a list holds ORX_CDR_UNION_DEFAULT_LABEL. */
inline ORXCdrTypeCode *unionType(const char *name, ORXCdrTypeCode *disc,
                                 std::initializer_list<std::initializer_list<int32_t>> labels)
{
    ORXCdrTypeCode *tc = newType(ORX_CDR_TK_UNION, name);
    tc->contentType = disc;
    allocMembers(tc, (uint32_t)labels.size());
    uint32_t i = 0;
    for (const auto &list : labels) {
        ORXCdrTypeCodeMember *m = &tc->members[i];
        char text[16];
        snprintf(text, sizeof(text), "m%u", i);
        m->name = ORXXCdrString_duplicate(text);
        m->type = c(ORXCdr_g_tc_long);
        m->flags = 0;
        m->labelCount = (uint32_t)list.size();
        if (list.size() == 1) {
            m->label = *list.begin();
        } else if (list.size() > 1) {
            if (ORXOsapiHeap_allocateArray(&m->labels, list.size(), int32_t)) {
                uint32_t j = 0;
                for (int32_t l : list) {
                    m->labels[j++] = l;
                }
            }
        }
        for (int32_t l : list) {
            if (l == ORX_CDR_UNION_DEFAULT_LABEL) {
                tc->defaultIndex = (int32_t)i;
            }
        }
        ++i;
    }
    return tc;
}

} // namespace tcb

#endif /* tests_support_TypeCodeBuilder_h */
