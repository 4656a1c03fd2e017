/* Helpers of the TypeObject v2 tests: a fixture that owns the process-wide
 * program sets for the test and captures the log, and small builders of
 * TypeObjects and hashes. */
#ifndef tests_xcdr_typeObjectV2_TypeObjectV2TestSupport_h
#define tests_xcdr_typeObjectV2_TypeObjectV2TestSupport_h

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "support/LogFixture.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace tov2test {

class ProgramsFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs());
    }
    void TearDown() override
    {
        ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs();
        logtest::LogFixture::TearDown();
    }
};

inline std::string hexOf(const uint8_t *bytes, size_t n, bool upper = false)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), upper ? "%02X" : "%02x", bytes[i]);
        s += b;
    }
    return s;
}

/* A heap TypeObject: a COMPLETE (or MINIMAL) final struct of int32 members
 * with the given names. */
inline DDS_XTypes_TypeObject *newStructObject(bool complete, const char *name,
                                              std::initializer_list<const char *> members)
{
    DDS_XTypes_TypeObject *to = DDS_XTypes_TypeObject_new();
    if (to == nullptr) return nullptr;
    const int32_t n = (int32_t)members.size();
    int32_t i = 0;
    if (complete) {
        to->_d = DDS_XTypes_EK_COMPLETE;
        to->_u.complete._d = DDS_XTypes_TK_STRUCTURE;
        DDS_XTypes_CompleteStructType &s = to->_u.complete._u.struct_type;
        s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
        ORXXCdrString_replace(&s.header.detail.type_name, name);
        DDS_XTypes_CompleteStructMemberSeq_ensure_length(&s.member_seq, n, n);
        for (const char *m : members) {
            DDS_XTypes_CompleteStructMember *e = DDS_XTypes_CompleteStructMemberSeq_get_reference(&s.member_seq, i);
            e->common.member_id = (uint32_t)i++;
            e->common.member_flags = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;
            e->common.member_type_id._d = DDS_XTypes_TK_INT32;
            ORXXCdrString_replace(&e->detail.name, m);
        }
    } else {
        to->_d = DDS_XTypes_EK_MINIMAL;
        to->_u.minimal._d = DDS_XTypes_TK_STRUCTURE;
        DDS_XTypes_MinimalStructType &s = to->_u.minimal._u.struct_type;
        s.struct_flags = DDS_XTypes_TYPE_FLAG_IS_FINAL;
        DDS_XTypes_MinimalStructMemberSeq_ensure_length(&s.member_seq, n, n);
        for (const char *m : members) {
            DDS_XTypes_MinimalStructMember *e = DDS_XTypes_MinimalStructMemberSeq_get_reference(&s.member_seq, i);
            e->common.member_id = (uint32_t)i++;
            e->common.member_flags = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;
            e->common.member_type_id._d = DDS_XTypes_TK_INT32;
            ORXXCdrTypeObjectV2_computeNameHash(e->detail.name_hash, m);
        }
    }
    return to;
}

/* The identifier of a TypeObject by its hash. */
inline void identifierOf(DDS_XTypes_TypeIdentifier *id, const DDS_XTypes_TypeObject *to)
{
    uint32_t size = 0;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(to, nullptr, &size, id));
}

/* An identifier with a hash made up from one byte. */
inline DDS_XTypes_TypeIdentifier hashIdentifier(uint8_t d, uint8_t fill)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = d;
    memset(id._u.equivalence_hash, fill, sizeof(id._u.equivalence_hash));
    return id;
}

/* Makes a test builder's TypeCode look like a generated one: members
 * public, enumeration and alias blocks and member blocks initialised for
 * their types (the builder leaves them empty). Inner types first, as member
 * blocks copy their type's block. */
inline void makeMembersPublic(ORXCdrTypeCode *tc, int depth = 0)
{
    if (tc == nullptr || depth > 20 || ORXXCdrTCKind_isPrimitive(ORXXCdrTypeCode_kindOf(tc))) return;
    makeMembersPublic(tc->contentType, depth + 1);
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    if (kind == ORX_CDR_TK_ENUM || kind == ORX_CDR_TK_ALIAS) {
        ORXXCdrTypeCode_initializeAnnotations(tc, kind);
    }
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        ORXCdrTypeCodeMember &m = tc->members[i];
        m.visibility = ORX_CDR_VISIBILITY_PUBLIC;
        if (kind == ORX_CDR_TK_ENUM) continue;
        makeMembersPublic(m.type, depth + 1);
        const uint32_t mustUnderstand = m.annotations.mustUnderstand;
        ORXXCdrTypeCodeMember_initializeAnnotations(&m);
        m.annotations.mustUnderstand = mustUnderstand;
    }
}

} // namespace tov2test

#endif /* tests_xcdr_typeObjectV2_TypeObjectV2TestSupport_h */
