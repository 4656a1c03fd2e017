/*
 * Tests the table that keeps TypeObject v2 records keyed by type identifier: how records are
 * created, filled in, found, counted and removed. The helpers of TypeObjectV2TableTest start a
 * cursor, use it for one operation and finish it before returning, so a test can mix them with
 * calls that take the table itself. Two parameterized suites cover the hashes of types built from
 * TypeCodes and the rules for discriminators; the other tests mostly use handmade identifiers to
 * provoke conflicts. References filled by one call are passed to area(), which exposes the
 * record's fields, while record counts and captured messages show what a failed call undid.
 */
#include "pres/topicType/TypeObjectV2Table.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "osapi/hash/Hash.h"
#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using topictypetest::structOf;
using topictypetest::TypeCodeOwner;

using tcb::longType;

// Sets the first and the last of the 14 hash bytes. Different first bytes give different keys, and
// the fixed last byte keeps the hash from being all zero, which the identifier assertion treats as
// "no COMPLETE form".
DDS_XTypes_TypeIdentifier identifierOf(uint8_t discriminator, uint8_t firstHashByte)
{
    DDS_XTypes_TypeIdentifier id;
    memset(&id, 0, sizeof(id));
    id._d = discriminator;
    id._u.equivalence_hash[0] = firstHashByte;
    id._u.equivalence_hash[13] = 0x5A;
    return id;
}

/* The first 14 bytes of the MD5 of the TypeObject's XCDR2 little-endian
 * serialization (the 4-byte encapsulation header not hashed), computed
 * here independently of the table and of the identifier builder. */
std::vector<uint8_t> expectedHash(const DDS_XTypes_TypeObject *typeObject)
{
    ORXXCdrInterpreterPrograms *programs = ORXXCdrTypeObjectV2_getTypeObjectV2Programs();
    uint32_t size = 0;
    EXPECT_TRUE(ORXXCdrInterpreter_getSerSampleSizeWithEncapsulation(&size, typeObject, programs,
                                                                     ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE));
    // The 8 extra bytes are slack beyond the computed size; they never enter the hash, because the
    // length hashed comes from the stream's cursor.
    std::vector<char> buffer(size + 8, 0);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer.data(), (uint32_t)buffer.size());
    EXPECT_TRUE(ORXXCdrInterpreter_serializeSampleWithEncapsulationEx(programs, typeObject, &stream,
                                                                      ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE, nullptr));
    const size_t written = (size_t)(stream.cursor - buffer.data());
    EXPECT_GT(written, 4u);
    uint8_t md5[16];
    // Skips the 4 header bytes in both the start and the length: if 60 bytes were written, bytes 4
    // to 59 are hashed.
    ORXOsapiMD5_computeMD5(md5, buffer.data() + 4, (uint32_t)(written - 4));
    return std::vector<uint8_t>(md5, md5 + 14);
}

class TypeObjectV2TableTest : public topictypetest::TypeObjectV2TableFixture {
protected:
    /* One assertion of a bare identifier under the plain cursor. */
    int32_t assertRecord(VRAKWeakReference *wr, int32_t *existed, const DDS_XTypes_TypeIdentifier &id, uint32_t size,
                         int32_t count, PRESTypeObjectV2Pair *pair = nullptr, int32_t *haveAll = nullptr)
    {
        // The table is locked before the assertion, and the cursor is finished whether or not the
        // assertion succeeds. Callers pass size 0 or count -1 for a value they do not know.
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
        EXPECT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        const int32_t ok = PRESTypeObjectV2Table_assertTypeObjectRecord(&table_, wr, existed, nullptr, haveAll, cursor,
                                                                        &id, pair, size, count, worker_);
        VRAKCursor_finish(cursor);
        return ok;
    }
    // Looks a TypeObject up by identifier through the dependencies cursor, without locking the
    // table here. The pointer returned belongs to the record, so callers compare it but do not
    // delete it. With requireResolved set, a record that is not resolved counts as not found.
    DDS_XTypes_TypeObject *lookup(const DDS_XTypes_TypeIdentifier &id, int32_t *code, int32_t requireResolved = 0)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.dependenciesCursor, &cursor, nullptr, worker_));
        DDS_XTypes_TypeObject *t = PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor(
            &id, code, nullptr, cursor, requireResolved, worker_);
        VRAKCursor_finish(cursor);
        return t;
    }
};

/* ---- Records of a type made from a TypeCode ---- */

struct SimpleStruct {
    // Serves as the gtest case name and as the expected typeName of the COMPLETE record, so it
    // must equal the struct's name and be a valid test name.
    const char *label;
    // Returns a new TypeCode that the caller owns. It is a plain function pointer, so the lambdas
    // given below cannot capture anything.
    ORXCdrTypeCode *(*make)();
};

class TypeObjectV2HashTest : public TypeObjectV2TableTest, public ::testing::WithParamInterface<SimpleStruct> {};

TEST_P(TypeObjectV2HashTest, RecordsAreKeyedByTheMd5OfTheSerializedTypeObject)
{
    TypeCodeOwner tc(GetParam().make());
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->complete.typeObject, nullptr);
    ASSERT_NE(holder->minimal.typeObject, nullptr);
    // The hashes must be computed before the assertion, because that call moves both TypeObjects
    // into the records and leaves null pointers in the holder.
    const std::vector<uint8_t> completeHash = expectedHash(holder->complete.typeObject);
    const std::vector<uint8_t> minimalHash = expectedHash(holder->minimal.typeObject);
    EXPECT_NE(completeHash, minimalHash);
    // Kept to show later that the record holds this very object and not a copy.
    DDS_XTypes_TypeObject *completeObject = holder->complete.typeObject;

    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&table_, &completeWR, &minimalWR, holder, worker_), 1);
    EXPECT_EQ(holder->complete.typeObject, nullptr) << "the TypeObject moved into the record";
    EXPECT_EQ(holder->minimal.typeObject, nullptr);

    // Lets the same checks run on both records. The hash member is a reference, so the vectors
    // above must outlive the array.
    struct {
        VRAKWeakReference wr;
        uint8_t discriminator;
        const std::vector<uint8_t> &hash;
    } const records[] = {{completeWR, DDS_XTypes_EK_COMPLETE, completeHash},
                         {minimalWR, DDS_XTypes_EK_MINIMAL, minimalHash}};
    for (const auto &r : records) {
        DDS_XTypes_TypeIdentifier id;
        memset(&id, 0, sizeof(id));
        ASSERT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&table_, &id, &r.wr, nullptr, worker_), 1);
        EXPECT_EQ(id._d, r.discriminator);
        EXPECT_EQ(std::vector<uint8_t>(id._u.equivalence_hash, id._u.equivalence_hash + 14), r.hash);
        // Goes the other way, from the identifier just read back to a reference; the same slot
        // proves that the key leads to the same record.
        VRAKWeakReference again;
        ASSERT_EQ(PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(&table_, &again, &id, worker_), 1);
        EXPECT_EQ(again.slot, r.wr.slot);
        // No case here nests another struct, so the dependent count is known to be 0 and the
        // dependencies are complete from the start.
        EXPECT_EQ(area(r.wr).numDependentTypeIds, 0);
        EXPECT_EQ(area(r.wr).haveAllDependentTypeIds, 1);
        EXPECT_EQ(area(r.wr).usedByNonSecureTopics, 1);
    }
    EXPECT_EQ(area(completeWR).typeObject, completeObject);
    EXPECT_STREQ(area(completeWR).typeName, GetParam().label);
    // One COMPLETE and one MINIMAL record.
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 2);
    /* A local holder's records are resolved at once. */
    EXPECT_EQ(PRESParticipant_getTypeObjectV2FromWR(&table_, nullptr, &completeWR, nullptr, worker_), completeObject);
    // The moved TypeObjects are no longer reachable from the holder, so deleting it leaves the
    // records intact.
    ORXXCdrTypeObjectV2_delete(holder);
    EXPECT_EQ(logtest::allLogged(), "");
}

// The cases vary the member kinds: primitives, a string, a sequence, an array and no members at
// all. A case with a nested struct would not fit, because the test expects a dependent count of 0
// and two records.
INSTANTIATE_TEST_SUITE_P(
    SimpleStructs, TypeObjectV2HashTest,
    ::testing::Values(SimpleStruct{"Point",
                                   [] {
                                       return structOf("Point", {{"x", longType()}, {"y", longType()}});
                                   }},
                      SimpleStruct{"Named",
                                   [] {
                                       return structOf("Named", {{"name", tcb::stringType(16)}});
                                   }},
                      SimpleStruct{"Samples",
                                   [] {
                                       return structOf("Samples", {{"v", tcb::sequenceType(longType(), 8)}});
                                   }},
                      SimpleStruct{"Empty", [] { return structOf("Empty", {}); }},
                      SimpleStruct{"Grid",
                                   [] {
                                       return structOf("Grid", {{"g", tcb::arrayType(longType(), {2, 3})}});
                                   }}),
    [](const ::testing::TestParamInfo<SimpleStruct> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(TypeObjectV2TableTest, ATypeWithDependenciesAssertsItsLibraryAndAnnouncesAnUnknownDependentCount)
{
    TypeCodeOwner tc(structOf("Outer", {{"inner", structOf("Inner", {{"v", longType()}})}, {"w", longType()}}));
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(ORXXCdrLibraryElementSeq_get_length(holder->completeLibrary), 1);
    ASSERT_EQ(ORXXCdrLibraryElementSeq_get_length(holder->minimalLibrary), 1);
    // Copied by value, so the lookups below do not depend on the library element staying in place.
    const DDS_XTypes_TypeIdentifier innerComplete =
        ORXXCdrLibraryElementSeq_get_reference(holder->completeLibrary, 0)->typeIdentifier;
    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&table_, &completeWR, &minimalWR, holder, worker_), 1);
    // Outer and Inner each have a COMPLETE and a MINIMAL record: 2 x 2 = 4.
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 4);
    EXPECT_EQ(area(completeWR).numDependentTypeIds, 1);
    EXPECT_EQ(area(completeWR).haveAllDependentTypeIds, 1) << "set when the local type is resolved";
    EXPECT_EQ(area(completeWR).isResolved, 1);

    VRAKWeakReference innerWR;
    ASSERT_EQ(PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(&table_, &innerWR, &innerComplete, worker_), 1);
    // Inner comes in as a library element, which brings no count of its own, so the record says
    // unknown (-1) although Inner has no dependencies. Outer's count, 1, is known from its
    // library.
    EXPECT_EQ(area(innerWR).numDependentTypeIds, -1);
    EXPECT_NE(area(innerWR).typeObject, nullptr);
    EXPECT_STREQ(area(innerWR).typeName, "Inner");

    /* The dependency is found through the lookup the library calls back. */
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.dependenciesCursor, &cursor, nullptr, worker_));
    // The last field starts at 0 and is written by the callback, which reports the serialized size
    // beside the pointer it returns.
    PRESTypeObjectV2LookupContext context = {&table_, cursor, worker_, 0};
    EXPECT_EQ(PRESTypeObjectV2Table_lookupTypeObjectCallback(&innerComplete, &context), area(innerWR).typeObject);
    EXPECT_EQ(context.serializedSize, area(innerWR).serializedSize);
    DDS_XTypes_TypeIdentifier primitive;
    memset(&primitive, 0, sizeof(primitive));
    // A discriminator that is neither EK_COMPLETE nor EK_MINIMAL names no record, so the callback
    // answers null.
    primitive._d = 0x04;
    EXPECT_EQ(PRESTypeObjectV2Table_lookupTypeObjectCallback(&primitive, &context), nullptr);
    VRAKCursor_finish(cursor);

    /* TypeInformation: the outer type has dependencies (-1), the inner none
     * known (0); the halves whose reference is invalid stay as given. */
    DDS_XTypes_TypeInformation info;
    memset(&info, 0, sizeof(info));
    // An arbitrary marker: it must survive the first call, which gets no valid reference for the
    // MINIMAL half.
    info.minimal.dependent_typeid_count = 77;
    const VRAKWeakReference none = {nullptr, VRAK_WEAK_REFERENCE_SLOT_NONE, 0};
    ASSERT_EQ(PRESParticipant_getTypeInformationFromTypeObjectV2(&table_, &info, &completeWR, &none, worker_), 1);
    // The count in the record is not copied as it is: Outer's 1 comes out as -1, and Inner's
    // unknown -1 comes out as 0 further down.
    EXPECT_EQ(info.complete.dependent_typeid_count, -1);
    EXPECT_EQ(info.complete.typeid_with_size.type_id._d, DDS_XTypes_EK_COMPLETE);
    EXPECT_EQ(info.complete.typeid_with_size.typeobject_serialized_size, area(completeWR).serializedSize);
    EXPECT_NE(info.complete.typeid_with_size.typeobject_serialized_size, 0u);
    EXPECT_EQ(info.minimal.dependent_typeid_count, 77);
    // innerWR refers to Inner's COMPLETE record, but here it is passed in the MINIMAL position;
    // what matters is the dependent count written to that half.
    ASSERT_EQ(PRESParticipant_getTypeInformationFromTypeObjectV2(&table_, &info, &none, &innerWR, worker_), 1);
    EXPECT_EQ(info.minimal.dependent_typeid_count, 0);
    ORXXCdrTypeObjectV2_delete(holder);
}

/* ---- Assertion rules ---- */

TEST_F(TypeObjectV2TableTest, ReassertingFindsTheSameRecordAndFillsOnlyWhatIsStillUnknown)
{
    const DDS_XTypes_TypeIdentifier id = identifierOf(DDS_XTypes_EK_MINIMAL, 1);
    VRAKWeakReference first, second;
    // Both start at -1, a value the checks never expect, so an output that is not written shows
    // up.
    int32_t existed = -1, haveAll = -1;
    ASSERT_EQ(assertRecord(&first, &existed, id, 0, -1, nullptr, &haveAll), 1);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(haveAll, 0);
    EXPECT_EQ(area(first).numDependentTypeIds, -1);
    EXPECT_EQ(area(first).serializedSize, 0u);

    /* Unknown count and size become known; a later count does not replace it. */
    ASSERT_EQ(assertRecord(&second, &existed, id, 40, 3), 1);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(second.slot, first.slot);
    EXPECT_EQ(area(first).numDependentTypeIds, 3);
    EXPECT_EQ(area(first).serializedSize, 40u);
    // Size 0 means unknown, so it does not clash with the stored 40. The count 5 is ignored
    // because 3 is already known.
    ASSERT_EQ(assertRecord(&second, &existed, id, 0, 5), 1);
    EXPECT_EQ(area(first).numDependentTypeIds, 3);

    /* A different size is refused and leaves the record as it was. */
    EXPECT_EQ(assertRecord(&second, &existed, id, 41, -1), 0);
    // A refused assertion gives back an empty reference, even though second named the record after
    // the call before.
    EXPECT_EQ(second.manager, nullptr);
    EXPECT_TRUE(logtest::logged("TypeObjectV2 serializedSize mismatch (current: 40, new: 41)"));
    EXPECT_EQ(area(first).serializedSize, 40u);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 1);

    /* A count of 0 means every dependency is known at once. */
    const DDS_XTypes_TypeIdentifier leaf = identifierOf(DDS_XTypes_EK_MINIMAL, 2);
    // Nothing is left to wait for when the count is 0, unlike the first record, whose count of -1
    // left haveAll at 0.
    ASSERT_EQ(assertRecord(&second, &existed, leaf, 0, 0, nullptr, &haveAll), 1);
    EXPECT_EQ(haveAll, 1);
}

TEST_F(TypeObjectV2TableTest, ATypeObjectIsTakenOnlyByARecordThatHasNone)
{
    const DDS_XTypes_TypeIdentifier id = identifierOf(DDS_XTypes_EK_COMPLETE, 3);
    PRESTypeObjectV2Pair pair;
    memset(&pair, 0, sizeof(pair));
    // The pair owns this object until a record takes it; a null pointer afterwards is the sign
    // that ownership has moved.
    pair.typeObject = DDS_XTypes_TypeObject_new();
    ASSERT_NE(pair.typeObject, nullptr);
    DDS_XTypes_TypeObject *firstObject = pair.typeObject;
    VRAKWeakReference wr;
    int32_t existed = 0;
    ASSERT_EQ(assertRecord(&wr, &existed, id, 0, -1, &pair), 1);
    EXPECT_EQ(pair.typeObject, nullptr);
    EXPECT_EQ(area(wr).typeObject, firstObject);

    pair.typeObject = DDS_XTypes_TypeObject_new();
    // The call succeeds although the object is not taken, so callers must look at pair.typeObject,
    // not at the return value, to know whether they still have to delete it.
    ASSERT_EQ(assertRecord(&wr, &existed, id, 0, -1, &pair), 1);
    EXPECT_NE(pair.typeObject, nullptr) << "the second TypeObject stays the caller's";
    EXPECT_EQ(area(wr).typeObject, firstObject);
    DDS_XTypes_TypeObject_delete(pair.typeObject);

    int32_t code = 0;
    EXPECT_EQ(lookup(id, &code), firstObject);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_OK);
    // The record has its TypeObject but was never marked resolved, so the same identifier is found
    // by the plain lookup and not by the strict one.
    EXPECT_EQ(lookup(id, &code, 1), nullptr) << "not resolved";
    EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(lookup(identifierOf(DDS_XTypes_EK_COMPLETE, 4), &code), nullptr);
    EXPECT_EQ(code, (int32_t)PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(logtest::allLogged(), "") << "an unknown key is a normal outcome";
}

TEST_F(TypeObjectV2TableTest, ARemoteRecordTakesTheLocalTypeObjectAndCountWhenTheTypeIsRegistered)
{
    TypeCodeOwner tc(structOf("Shared", {{"v", longType()}}));
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc.tc, nullptr);
    ASSERT_NE(holder, nullptr);
    // Size 0 and count -1 assert bare identifiers, which leaves records without a TypeObject, size
    // or dependent count for the later registration to fill.
    PRESTypeObjectV2IdentifierAssertion minimal = {&holder->minimal.typeIdentifier, 0, -1, {}, 0, 0};
    PRESTypeObjectV2IdentifierAssertion complete = {&holder->complete.typeIdentifier, 0, -1, {}, 0, 0};
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, &complete, worker_), 1);
    EXPECT_EQ(area(complete.typeObjectWR).typeObject, nullptr);
    EXPECT_EQ(area(complete.typeObjectWR).numDependentTypeIds, -1);

    // Saved before the registration, which sets the holder's pointer to null.
    DDS_XTypes_TypeObject *local = holder->complete.typeObject;
    VRAKWeakReference completeWR, minimalWR;
    ASSERT_EQ(PRESParticipant_assertTypeObjectV2(&table_, &completeWR, &minimalWR, holder, worker_), 1);
    // The same hash leads to the record made from the bare identifier, so the registration
    // completes it in place and the count stays at 2.
    EXPECT_EQ(completeWR.slot, complete.typeObjectWR.slot);
    EXPECT_EQ(area(completeWR).typeObject, local);
    EXPECT_EQ(area(completeWR).numDependentTypeIds, 0);
    EXPECT_EQ(area(completeWR).serializedSize, holder->complete.serializedSize);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 2);
    ORXXCdrTypeObjectV2_delete(holder);
}

// One call of assertTypeIdentifiersI: the two discriminators passed in, the expected return value,
// the number of records left in an initially empty table, and the message to look for, or null
// when no message is checked.
struct IdentifierCase {
    const char *label;
    uint8_t minimalDiscriminator;
    uint8_t completeDiscriminator;
    // Clears the whole COMPLETE hash, the form in which a caller says that there is no COMPLETE
    // type.
    bool completeHashZero;
    int32_t ok;
    int32_t recordsAfter;
    const char *message;
};

class AssertIdentifiersTest : public TypeObjectV2TableTest, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(AssertIdentifiersTest, ChecksTheDiscriminatorsAndUndoesWhatTheCallCreated)
{
    const IdentifierCase &c = GetParam();
    const DDS_XTypes_TypeIdentifier min = identifierOf(c.minimalDiscriminator, 10);
    DDS_XTypes_TypeIdentifier com = identifierOf(c.completeDiscriminator, 11);
    // identifierOf sets two bytes of the hash, so the whole array has to be cleared.
    if (c.completeHashZero) {
        memset(com._u.equivalence_hash, 0, sizeof(com._u.equivalence_hash));
    }
    PRESTypeObjectV2IdentifierAssertion minimal = {&min, 12, 0, {}, 0, 0};
    PRESTypeObjectV2IdentifierAssertion complete = {&com, 14, 0, {}, 0, 0};
    EXPECT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, &complete, worker_), c.ok);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), c.recordsAfter);
    // After a failure both references must be empty, including the MINIMAL one whose record may
    // already have been created and then removed.
    if (!c.ok) {
        EXPECT_EQ(minimal.typeObjectWR.manager, nullptr);
        EXPECT_EQ(complete.typeObjectWR.manager, nullptr);
    }
    if (c.message != nullptr) {
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    }
}

// A zero COMPLETE hash skips that half before its discriminator is looked at, so even 0x07 passes
// and one record remains. In badCompleteUndoesMinimal the MINIMAL half is valid, yet the count is
// 0 because its record is taken back. The numbers in the messages are the decimal discriminators:
// 242 for EK_COMPLETE, 241 for EK_MINIMAL.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssertIdentifiersTest,
    ::testing::Values(
        IdentifierCase{"both", DDS_XTypes_EK_MINIMAL, DDS_XTypes_EK_COMPLETE, false, 1, 2, nullptr},
        IdentifierCase{"noCompleteForm", DDS_XTypes_EK_MINIMAL, DDS_XTypes_EK_COMPLETE, true, 1, 1, nullptr},
        IdentifierCase{"zeroCompleteHashAnyDiscriminator", DDS_XTypes_EK_MINIMAL, 0x07, true, 1, 1, nullptr},
        IdentifierCase{"badMinimal", DDS_XTypes_EK_COMPLETE, DDS_XTypes_EK_COMPLETE, false, 0, 0,
                       "cannot assert MINIMAL TypeIdentifier with invalid discriminator: 242"},
        IdentifierCase{"badCompleteUndoesMinimal", DDS_XTypes_EK_MINIMAL, DDS_XTypes_EK_MINIMAL, false, 0, 0,
                       "cannot assert COMPLETE TypeIdentifier with invalid discriminator: 241"}),
    [](const ::testing::TestParamInfo<IdentifierCase> &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(TypeObjectV2TableTest, ANullCompleteAssertionIsSkippedAndANullMinimalFails)
{
    const DDS_XTypes_TypeIdentifier min = identifierOf(DDS_XTypes_EK_MINIMAL, 30);
    PRESTypeObjectV2IdentifierAssertion minimal = {&min, 12, 0, {}, 0, 0};
    EXPECT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, nullptr, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 1);
    PRESTypeObjectV2IdentifierAssertion complete = {&min, 12, 0, {}, 0, 0};
    // The MINIMAL half is mandatory: without it the call fails, adds no record and leaves the
    // COMPLETE reference empty. The count of 1 checked below is the record from the first call.
    EXPECT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, nullptr, &complete, worker_), 0);
    EXPECT_EQ(complete.typeObjectWR.manager, nullptr);
    EXPECT_TRUE(logtest::logged("no MINIMAL TypeIdentifier to assert")) << logtest::allLogged();
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 1);
}

TEST_F(TypeObjectV2TableTest, AFailedIdentifierAssertionKeepsRecordsThatExistedBefore)
{
    const DDS_XTypes_TypeIdentifier min = identifierOf(DDS_XTypes_EK_MINIMAL, 20);
    const DDS_XTypes_TypeIdentifier com = identifierOf(DDS_XTypes_EK_COMPLETE, 21);
    VRAKWeakReference existing;
    int32_t existed = 0;
    // existing is reused for both records because this test needs them in the table, not their
    // references.
    ASSERT_EQ(assertRecord(&existing, &existed, min, 8, -1), 1);
    ASSERT_EQ(assertRecord(&existing, &existed, com, 9, -1), 1);
    /* The COMPLETE size conflicts: the call fails, both old records stay. */
    PRESTypeObjectV2IdentifierAssertion minimal = {&min, 8, 0, {}, 0, 0};
    // The stored COMPLETE size is 9, so 99 conflicts, while the MINIMAL size 8 agrees and that
    // half succeeds first.
    PRESTypeObjectV2IdentifierAssertion complete = {&com, 99, 0, {}, 0, 0};
    EXPECT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &minimal, &complete, worker_), 0);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 2);
    // This flag tells a record that was found from one the call created, the difference on which
    // the undo depends.
    EXPECT_EQ(minimal.alreadyExisted, 1);
    EXPECT_TRUE(logtest::logged("COMPLETE TypeObjectV2 TypeIdentifier"));
}

TEST_F(TypeObjectV2TableTest, AFailingDependencyRemovesTheNewTopLevelRecordButKeepsEarlierDependencies)
{
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(ORXXCdrLibraryElementSeq_ensure_length(library, 3, 3));
    for (int32_t i = 0; i < 3; ++i) {
        ORXXCdrLibraryElement *e = ORXXCdrLibraryElementSeq_get_reference(library, i);
        // Gives the elements first hash bytes 30, 31 and 32, all with size 10. The last one meets
        // the record asserted below with size 11.
        e->typeIdentifier = identifierOf(DDS_XTypes_EK_COMPLETE, (uint8_t)(30 + i));
        e->serializedSize = 10;
    }
    /* The third dependency is known with another size. */
    VRAKWeakReference third;
    int32_t existed = 0;
    ASSERT_EQ(assertRecord(&third, &existed, identifierOf(DDS_XTypes_EK_COMPLETE, 32), 11, -1), 1);

    PRESTypeObjectV2Pair top;
    memset(&top, 0, sizeof(top));
    top.typeIdentifier = identifierOf(DDS_XTypes_EK_COMPLETE, 40);
    top.serializedSize = 50;
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(table_.cursor, &cursor, nullptr, worker_));
    // The function under test works on the caller's cursor, so the caller locks the table first
    // and finishes the cursor afterwards, also on failure.
    ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
    VRAKWeakReference topWR;
    EXPECT_EQ(PRESParticipant_assertTopLevelTypeObjectV2WDependencies(&table_, &topWR, cursor, &top, library, worker_),
              0);
    VRAKCursor_finish(cursor);
    EXPECT_EQ(topWR.manager, nullptr);
    EXPECT_TRUE(logtest::logged("Dependent TypeObjectV2"));
    EXPECT_TRUE(logtest::logged("TypeObjectV2 dependencies"));
    /* The two earlier dependencies and the pre-existing third remain. */
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 3);
    VRAKWeakReference found;
    // Cleared so that the message checked next can come from the failed lookup alone.
    logtest::clearCaptured();
    const DDS_XTypes_TypeIdentifier topId = top.typeIdentifier;
    EXPECT_EQ(PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(&table_, &found, &topId, worker_), 0);
    EXPECT_TRUE(logtest::logged("type object v2 wr from identifier"));
    // The library stays the caller's after the failed call and is deleted here.
    ORXXCdrTypeObjectV2TypeLibrary_delete(library);
}

TEST_F(TypeObjectV2TableTest, RecordsHeldByTwoAssertionsGoOnlyWithTheLastRemoval)
{
    const DDS_XTypes_TypeIdentifier min = identifierOf(DDS_XTypes_EK_MINIMAL, 60);
    const DDS_XTypes_TypeIdentifier com = identifierOf(DDS_XTypes_EK_COMPLETE, 61);
    PRESTypeObjectV2IdentifierAssertion m1 = {&min, 12, 0, {}, 0, 0}, c1 = {&com, 14, 0, {}, 0, 0};
    // Copied before any assertion, so the second pair starts with empty references and gets its
    // own from the second call.
    PRESTypeObjectV2IdentifierAssertion m2 = m1, c2 = c1;
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &m1, &c1, worker_), 1);
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &m2, &c2, worker_), 1);
    // Asserting the same identifiers twice makes no new records; it raises the use count of each
    // from 1 to 2.
    EXPECT_EQ(area(m1.typeObjectWR).useCount, 2);
    EXPECT_EQ(area(c1.typeObjectWR).useCount, 2);

    /* The first holder goes: the second still finds both records. */
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &m1.typeObjectWR, worker_), 1);
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &c1.typeObjectWR, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 2);
    DDS_XTypes_TypeIdentifier id;
    // The second holder's reference must still lead to the record after the first holder has let
    // go.
    EXPECT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&table_, &id, &m2.typeObjectWR, nullptr, worker_), 1);
    EXPECT_EQ(area(c2.typeObjectWR).useCount, 1);

    // These removals take the use counts from 1 to 0, and with that the records leave the table.
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &m2.typeObjectWR, worker_), 1);
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &c2.typeObjectWR, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 0);
}

TEST_F(TypeObjectV2TableTest, AFailedAssertionGivesBackTheUseItCountedOnAnExistingRecord)
{
    const DDS_XTypes_TypeIdentifier min = identifierOf(DDS_XTypes_EK_MINIMAL, 62);
    const DDS_XTypes_TypeIdentifier bad = identifierOf(DDS_XTypes_EK_MINIMAL, 63);
    PRESTypeObjectV2IdentifierAssertion held = {&min, 12, 0, {}, 0, 0};
    ASSERT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &held, nullptr, worker_), 1);
    /* A second holder whose COMPLETE identifier is refused. */
    PRESTypeObjectV2IdentifierAssertion again = {&min, 12, 0, {}, 0, 0};
    // An EK_MINIMAL identifier in the COMPLETE position is refused, but only after the MINIMAL
    // half has counted its use. The count on the held record thus goes from 1 to 2 and back to 1.
    PRESTypeObjectV2IdentifierAssertion wrong = {&bad, 12, 0, {}, 0, 0};
    EXPECT_EQ(PRESTypeObjectV2Table_assertTypeIdentifiersI(&table_, &again, &wrong, worker_), 0);
    EXPECT_EQ(area(held.typeObjectWR).useCount, 1) << "the refused holder counts no use";
    // A use left over from the refused call would keep the record alive here; the count of 0 below
    // rules that out.
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &held.typeObjectWR, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 0);
}

TEST_F(TypeObjectV2TableTest, RemovalMakesTheReferenceStaleAndAnAbsentTableCountsZero)
{
    VRAKWeakReference wr;
    int32_t existed = 0;
    ASSERT_EQ(assertRecord(&wr, &existed, identifierOf(DDS_XTypes_EK_MINIMAL, 50), 4, 0), 1);
    ASSERT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &wr, worker_), 1);
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&table_, worker_), 0);
    DDS_XTypes_TypeIdentifier id;
    // wr still names the removed record; the table must refuse it instead of reading a freed or
    // reused slot.
    EXPECT_EQ(PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(&table_, &id, &wr, nullptr, worker_), 0);
    EXPECT_TRUE(logtest::logged("TypeObjectV2 WR in \"typeObjectV2\" table"));
    logtest::clearCaptured();
    // Removing the same record twice fails with a message and is not treated as already done.
    EXPECT_EQ(PRESParticipant_removeTypeObjectV2(&table_, &wr, worker_), 0);
    EXPECT_TRUE(logtest::logged("TypeObjectV2 from \"typeObjectV2\" table"));

    // A zero-initialized table has no cursors and stands for a participant without this table.
    // Counting gives 0, and asserting succeeds without looking at the null holder.
    PRESTypeObjectV2Table disabled = {};
    EXPECT_EQ(PRESParticipant_getTypeObjectV2Count(&disabled, worker_), 0);
    // Left uninitialized on purpose of the check below: the call itself has to write an empty
    // reference even when there is no table.
    VRAKWeakReference c, m;
    EXPECT_EQ(PRESParticipant_assertTypeObjectV2(&disabled, &c, &m, nullptr, worker_), 1);
    EXPECT_EQ(c.manager, nullptr);
}

} // namespace
