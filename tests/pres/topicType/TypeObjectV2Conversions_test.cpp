/*
 * Tests conversions that start from a registered COMPLETE TypeObject: to a TypeCode, to a v1
 * TypeObject and to its MINIMAL form, and the choice of a TypeCode for a TypeInformation. SetUp
 * registers Outer, which depends on Inner, and fetches the COMPLETE TypeObject from the table; the
 * tests hand that pointer back together with the table and the type's hash. holder_ goes on
 * supplying identifiers, sizes and libraries after its TypeObjects have moved out. One test takes
 * Inner's record away to make the conversions fail, and the last one swaps the identifiers in
 * info_ step by step.
 */
#include "pres/topicType/TypeObjectV2Conversions.h"

#include <gtest/gtest.h>

#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "support/LogCapture.h"
#include "xcdr/typeObject/TypeObject.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

// Uses EXPECT because gtest's ASSERT needs a void function, so a failed read is reported and the
// caller still gets a value.
uint32_t kindOf(const ORXCdrTypeCode *tc)
{
    ORXCdrTCKind kind = {};
    EXPECT_TRUE(ORXCdrTypeCode_get_kindFunc(tc, &kind));
    return (uint32_t)kind;
}

/* Outer { Inner a; long b; }, registered as a local type of the table. */
class ConversionsTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the registration below works on the table and
        // worker inherited from it.
        TypeObjectV2TableFixture::SetUp();
        outer_ = structOf("Outer", {{"a", structOf("Inner", {{"v", longType()}})}, {"b", longType()}});
        holder_ = registerType(outer_, &completeWR_, &minimalWR_);
        ASSERT_NE(holder_, nullptr);
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(&info_));
        /* The holder's TypeObjects moved into the records. */
        complete_ = PRESParticipant_getTypeObjectV2FromWR(&table_, nullptr, &completeWR_, nullptr, worker_);
        ASSERT_NE(complete_, nullptr);
    }
    // Undoes SetUp before the base fixture ends. complete_ is not deleted here, since the record
    // owns that TypeObject and holder_ gave it up at registration.
    void TearDown() override
    {
        DDS_XTypes_TypeInformation_finalize(&info_);
        ORXXCdrTypeObjectV2_delete(holder_);
        ORXXCdrTypeCode_destroyTypeCode(outer_);
        TypeObjectV2TableFixture::TearDown();
    }
    // Both the comparison call and its result must be true; equal starts at 0, so a call that
    // fails without writing it cannot count as a match.
    bool equalsOuter(const ORXCdrTypeCode *tc)
    {
        uint8_t equal = 0;
        return ORXCdrTypeCode_equal(tc, outer_, &equal) && equal;
    }
    // Replaces the type identifier alone; the size and dependent count in the half stay as they
    // were. An equivalence hash lies inside the identifier, so the plain struct copy shares no
    // memory with the source.
    void setHalf(DDS_XTypes_TypeIdentifierWithDependencies *half, const DDS_XTypes_TypeIdentifier &id)
    {
        half->typeid_with_size.type_id = id;
    }
    // Gives a hash of 0xAB followed by zero bytes, which stands for a type that was not
    // registered. The last test also turns it into an unknown MINIMAL identifier by changing the
    // discriminator.
    DDS_XTypes_TypeIdentifier unknownComplete() const
    {
        DDS_XTypes_TypeIdentifier id;
        memset(&id, 0, sizeof(id));
        id._d = DDS_XTypes_EK_COMPLETE;
        id._u.equivalence_hash[0] = 0xAB;
        return id;
    }

    ORXCdrTypeCode *outer_ = nullptr;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    VRAKWeakReference completeWR_ = {};
    VRAKWeakReference minimalWR_ = {};
    DDS_XTypes_TypeInformation info_;
    // Borrowed from the table's record, so it is usable as long as that record stays.
    const DDS_XTypes_TypeObject *complete_ = nullptr;
};

TEST_F(ConversionsTest, aCompleteTypeObjectConvertsToItsTypeCodeAndToATypeObjectV1WithItsDependencies)
{
    ORXCdrTypeCode *tc = nullptr;
    ASSERT_EQ(PRESParticipant_convertTypeObjectV2ToTypeCode(
                  &table_, &tc, nullptr, complete_, holder_->complete.typeIdentifier._u.equivalence_hash, worker_),
              1)
        << logtest::allLogged();
    // Takes ownership before the comparison, so the TypeCode is released even when a later check
    // fails.
    TypeCodeOwner owner(tc);
    EXPECT_TRUE(equalsOuter(tc));

    ORXCdrTypeObject *v1 = nullptr;
    ASSERT_EQ(PRESParticipant_convertTypeObjectV2ToTypeObjectV1(
                  &table_, &v1, complete_, holder_->complete.typeIdentifier._u.equivalence_hash, worker_),
              1);
    ASSERT_NE(v1, nullptr);
    ORXCdrTypeObject_delete(v1);
}

TEST_F(ConversionsTest, aTypeObjectWhoseDependencyTheTableLacksDoesNotConvert)
{
    // Inner is the one type Outer depends on, so element 0 of the COMPLETE library is Inner's
    // identifier.
    const ORXXCdrLibraryElement *inner = ORXXCdrLibraryElementSeq_get_reference(holder_->completeLibrary, 0);
    ASSERT_NE(inner, nullptr);
    VRAKWeakReference innerWR = {};
    ASSERT_EQ(PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(&table_, &innerWR, &inner->typeIdentifier, worker_),
              1);
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &innerWR, worker_), 1);
    cleanup();
    // Drops messages logged up to here, so the check at the end sees what the two conversions log.
    logtest::clearCaptured();
    // A non-null start value makes the null check below meaningful: the failing conversion itself
    // has to clear the output.
    ORXCdrTypeCode *tc = reinterpret_cast<ORXCdrTypeCode *>(&innerWR); /* overwritten */
    EXPECT_EQ(PRESParticipant_convertTypeObjectV2ToTypeCode(
                  &table_, &tc, nullptr, complete_, holder_->complete.typeIdentifier._u.equivalence_hash, worker_),
              0);
    EXPECT_EQ(tc, nullptr);
    ORXCdrTypeObject *v1 = nullptr;
    EXPECT_EQ(PRESParticipant_convertTypeObjectV2ToTypeObjectV1(
                  &table_, &v1, complete_, holder_->complete.typeIdentifier._u.equivalence_hash, worker_),
              0);
    EXPECT_EQ(v1, nullptr);
    EXPECT_TRUE(logtest::logged("TypeObject V2 to TypeCode")) << logtest::allLogged();
}

TEST_F(ConversionsTest, theMinimalFormOfACompleteTypeObjectIsTheOneRegisteredForIt)
{
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    ASSERT_NE(library, nullptr);
    PRESTypeObjectV2Pair minimal;
    memset(&minimal, 0, sizeof(minimal));
    ASSERT_EQ(PRESParticipant_createMinimalTypeObjectV2FromCompleteTypeObjectV2(
                  &table_, nullptr, complete_, &holder_->complete.typeIdentifier, &minimal, library, worker_),
              1);
    EXPECT_EQ(minimal.typeIdentifier._d, DDS_XTypes_EK_MINIMAL);
    // The hash is computed over the serialized MINIMAL form, so equal hashes and sizes mean that
    // the derived form matches the one built from the TypeCode at registration.
    EXPECT_EQ(memcmp(minimal.typeIdentifier._u.equivalence_hash, holder_->minimal.typeIdentifier._u.equivalence_hash,
                     PRES_TYPE_OBJECT_V2_HASH_LENGTH),
              0);
    EXPECT_EQ(minimal.serializedSize, holder_->minimal.serializedSize);
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(library), 1) << "Inner's MINIMAL form";
    // minimal lives on the stack, so this releases what the pair holds; the library with Inner's
    // form is deleted separately.
    ORXXCdrTypeObjectV2_deleteLibraryElement(&minimal);
    ORXXCdrTypeObjectV2TypeLibrary_delete(library);
}

TEST_F(ConversionsTest, typeInformationGivesTheResolvedCompleteTypeElseTheMinimalOneUnlessTheTopicWaitsForComplete)
{
    int32_t code = 0;
    /* No identifiers at all. */
    EXPECT_EQ(PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, "T", nullptr, 0, nullptr, worker_),
              nullptr);
    // A TypeInformation without usable identifiers is reported as not found, with no TypeCode
    // returned.
    EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND);

    /* The resolved COMPLETE type. */
    setHalf(&info_.complete, holder_->complete.typeIdentifier);
    // With both halves resolvable, the result must equal Outer, which shows that the COMPLETE half
    // is preferred.
    setHalf(&info_.minimal, holder_->minimal.typeIdentifier);
    ORXCdrTypeCode *tc =
        PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, "T", nullptr, 0, nullptr, worker_);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    EXPECT_TRUE(equalsOuter(tc));
    ORXXCdrTypeCode_destroyTypeCode(tc);

    /* A COMPLETE type the table does not have: the MINIMAL one serves... */
    setHalf(&info_.complete, unknownComplete());
    tc = PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, "T", nullptr, 0, nullptr, worker_);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    // Compares just the kind, because a MINIMAL type carries hashes of member names instead of the
    // names, so equality with Outer is not expected.
    EXPECT_EQ(kindOf(tc), ORX_CDR_TK_STRUCT);
    ORXXCdrTypeCode_destroyTypeCode(tc);

    /* ...except for a topic the pattern names, by its name or another. */
    static const char kOthers[] = "Alias\0Sensors/Temperature";
    // "Sensors/Pressure" matches the pattern itself, while "Plain" matches through the second
    // entry of kOthers. That list is 26 bytes long with NULs between names, so the search must go
    // on past the first NUL.
    for (const char *topic : {"Sensors/Pressure", "Plain"}) {
        // Reset for each topic, so that NOT_FOUND left from the topic before cannot satisfy the
        // check.
        code = 0;
        EXPECT_EQ(PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, topic, kOthers,
                                                                 (int32_t)sizeof(kOthers), "Sensors/*", worker_),
                  nullptr)
            << topic;
        EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND) << topic;
    }
    tc = PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, "Plain", "Alias", 6, "Sensors/*",
                                                        worker_);
    EXPECT_NE(tc, nullptr);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    ORXXCdrTypeCode_destroyTypeCode(tc);

    /* A MINIMAL type that is not there either. */
    DDS_XTypes_TypeIdentifier noMinimal = unknownComplete();
    // With both halves now unknown, the fallback has nothing to give either, even though no
    // pattern is passed.
    noMinimal._d = DDS_XTypes_EK_MINIMAL;
    setHalf(&info_.minimal, noMinimal);
    EXPECT_EQ(PRESParticipant_getTypeCodeFromTypeInformation(&table_, &code, &info_, "T", nullptr, 0, nullptr, worker_),
              nullptr);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND);
}

} // namespace
