/* The holder, the type library, the equivalence hash and the equality
 * rules. The hash is checked against the worked-out vectors of
 * tests/xcdr/typeObject/typeobject_vectors.py (an independent encoder and
 * hashlib's MD5), in the XTypes 1.3 form the program set uses. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <gtest/gtest.h>

#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/typeObject/TypeObjectVectors.h"
#include "xcdr/typeObjectV2/TypeObjectV2TestSupport.h"

namespace {

using namespace tov2test;

// Tests here expect the program set to be present when they start, so a test that deletes it has
// to create it again before it ends.
class TypeObjectV2Library : public ProgramsFixture {};

TEST_F(TypeObjectV2Library, HashOfPointMatchesTheIndependentVectorsInBothForms)
{
    // The same two members are hashed in both forms. Each form has its own expected digest and
    // byte count, so a mix-up of the two encodings fails on the hash as well as on the size.
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "minimal");
        DDS_XTypes_TypeObject *to = newStructObject(complete, "Point", {"x", "y"});
        ASSERT_NE(to, nullptr);
        uint8_t hash[14];
        uint32_t size = 0;
        ASSERT_TRUE(ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, &size, to, nullptr));
        const char *md5 = complete ? kPointCompleteMd5 : kPointMinimalMd5;
        // The equivalence hash is the first 14 bytes of the 16-byte MD5, so 28 of the digest's 32
        // hex digits are compared.
        EXPECT_EQ(hexOf(hash, 14), std::string(md5).substr(0, 28));
        EXPECT_EQ(size, complete ? sizeof(kPointComplete) : sizeof(kPointMinimal));
        DDS_XTypes_TypeObject_delete(to);
    }
}

TEST_F(TypeObjectV2Library, HashWithAllocatorEqualsHashWithoutEvenWhenTheFirstBufferIsTooSmall)
{
    // Eight members make the serialized form longer than the 16-byte buffer prepared below.
    DDS_XTypes_TypeObject *to = newStructObject(true, "Wide", {"a", "b", "c", "d", "e", "f", "g", "h"});
    ASSERT_NE(to, nullptr);
    ORXXCdrPluggableMemoryAllocator *allocator = ORXXCdrTypeObjectV2_createSerializationBufferAllocator();
    ASSERT_NE(allocator, nullptr);
    /* Make the allocator's largest buffer so far 16 bytes: the first try. */
    void *small = VRAKPluggableMemoryAllocator_getBuffer(allocator->allocator, 16);
    ASSERT_NE(small, nullptr);
    // The buffer goes back before hashing starts, so the allocator has no loan outstanding when
    // the hash asks for its own buffer.
    VRAKPluggableMemoryAllocator_returnBuffer(small);
    uint8_t with[14];
    uint8_t without[14];
    uint32_t sizeWith = 0;
    uint32_t sizeWithout = 0;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_computeEquivalenceHash(with, &sizeWith, to, allocator));
    ASSERT_TRUE(ORXXCdrTypeObjectV2_computeEquivalenceHash(without, &sizeWithout, to, nullptr));
    EXPECT_EQ(hexOf(with, 14), hexOf(without, 14));
    EXPECT_EQ(sizeWith, sizeWithout);
    // This guards the test itself: if the object fitted in 16 bytes, the first try would succeed
    // and the too-small case would go untested.
    EXPECT_GT(sizeWith, 16u);
    ORXXCdrPluggableMemoryAllocator_delete(allocator);
    DDS_XTypes_TypeObject_delete(to);
}

TEST_F(TypeObjectV2Library, WithoutProgramSetsTheHashFails)
{
    ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs();
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeObjectV2Programs(), nullptr);
    DDS_XTypes_TypeObject *to = newStructObject(true, "P", {"x"});
    uint8_t hash[14];
    // The size pointer is null and the hash array is never filled beforehand, so only the return
    // value may be examined here.
    EXPECT_FALSE(ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, nullptr, to, nullptr));
    DDS_XTypes_TypeObject_delete(to);
    ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs());
    ORXXCdrInterpreterPrograms *set = ORXXCdrTypeObjectV2_getTypeObjectV2Programs();
    ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()) << "a second call creates nothing";
    // Pointer equality shows that the second call kept the existing set. A replaced set would
    // leave earlier holders of the pointer with a stale one.
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeObjectV2Programs(), set);
    EXPECT_NE(ORXXCdrTypeObjectV2_getTypeInformationPrograms(), nullptr);
    EXPECT_NE(ORXXCdrTypeObjectV2_getTypeIdentifierTypeObjectPairSeqContainerPrograms(), nullptr);
}

/* Filing: the same pointer twice and a different TypeObject of the same
 * hash leave one element (the first TypeObject; the second is deleted,
 * which ASan checks); growth past 100 doubles; the later name wins. */
TEST_F(TypeObjectV2Library, FilingKeepsOneElementPerHashAndGrowsByDoubling)
{
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_maximum(library), 100);
    DDS_XTypes_TypeObject *first = newStructObject(true, "P", {"x"});
    DDS_XTypes_TypeIdentifier id;
    // The identifier is zeroed first so that no byte of the union is indeterminate when the whole
    // struct is copied into another identifier further down.
    memset(&id, 0, sizeof(id));
    identifierOf(&id, first);
    // The library takes over the TypeObject. The test keeps using the pointer for comparisons but
    // must not delete it.
    ASSERT_TRUE(ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, first, &id, 10, "P"));
    ASSERT_TRUE(ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, first, &id, 10, "P"));
    ASSERT_TRUE(
        ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, newStructObject(true, "P", {"x"}), &id, 10, "P"));
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(library), 1);
    EXPECT_EQ(ORXXCdrTypeObjectV2TypeLibrary_findTypeObject(library, &id), first);
    EXPECT_EQ(ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject(&id, library), first);
    // This copy keeps the hash bytes of a filed element and changes only the discriminator. The
    // lookup must then give null, so matching hash bytes alone do not make a hit.
    DDS_XTypes_TypeIdentifier plain = id;
    plain._d = DDS_XTypes_TK_INT32;
    EXPECT_EQ(ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject(&plain, library), nullptr);

    // The loop files 100 more identifiers, 1 to 100, beside the one already there. The 101st
    // element is the first that does not fit in the initial maximum of 100.
    for (int i = 1; i < 101; ++i) {
        DDS_XTypes_TypeIdentifier other = hashIdentifier(DDS_XTypes_EK_COMPLETE, (uint8_t)i);
        // Each TypeObject is a blank new one, yet each gets its own element: filing goes by the
        // identifier passed in, not by a hash worked out from the object.
        ASSERT_TRUE(ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, DDS_XTypes_TypeObject_new(), &other, 0,
                                                                  i == 100 ? "P" : nullptr));
    }
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_length(library), 101);
    // The new maximum is twice the length needed, 2 x 101 = 202, not twice the old maximum, which
    // would be 200.
    EXPECT_EQ(ORXXCdrLibraryElementSeq_get_maximum(library), 202);
    // Two elements now carry the name "P": the first one filed and the one with i == 100. The hash
    // byte 100 tells which of them was found.
    const ORXXCdrLibraryElement *named = ORXXCdrTypeObjectV2TypeLibrary_findElementByName(library, "P");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->typeIdentifier._u.equivalence_hash[0], 100) << "the most recently filed name wins";
    EXPECT_EQ(ORXXCdrTypeObjectV2TypeLibrary_findElementByName(library, "Q"), nullptr);
    ORXXCdrTypeObjectV2TypeLibrary_delete(library);
}

// One row of the equality table. The name is printed on failure to identify the row, and equal is
// the expected result.
struct IdentifierEquality {
    const char *name;
    DDS_XTypes_TypeIdentifier a, b;
    bool equal;
};

TEST_F(TypeObjectV2Library, IdentifierEqualityComparesDiscriminatorAndHashOnly)
{
    DDS_XTypes_TypeIdentifier s10 = hashIdentifier(DDS_XTypes_TI_STRING8_SMALL, 0);
    s10._u.string_sdefn.bound = 10;
    DDS_XTypes_TypeIdentifier s20 = s10;
    s20._u.string_sdefn.bound = 20;
    // The first two rows differ only inside the union and still count as equal: bounds 10 and 20
    // are ignored, and so are the hash bytes under discriminator 0. For the EK kinds both the
    // discriminator and the hash must match.
    const IdentifierEquality cases[] = {
        {"strings of different bounds", s10, s20, true},
        {"two TK_NONE", hashIdentifier(0, 1), hashIdentifier(0, 2), true},
        {"complete and minimal of one hash", hashIdentifier(DDS_XTypes_EK_COMPLETE, 7),
         hashIdentifier(DDS_XTypes_EK_MINIMAL, 7), false},
        {"different hashes", hashIdentifier(DDS_XTypes_EK_COMPLETE, 7), hashIdentifier(DDS_XTypes_EK_COMPLETE, 8),
         false},
    };
    for (const IdentifierEquality &c : cases) {
        EXPECT_EQ(DDS_XTypes_TypeIdentifier_equals(&c.a, &c.b) != 0, c.equal) << c.name;
    }
}

TEST_F(TypeObjectV2Library, TypeInformationCountsDependenciesAndComparesNullSafely)
{
    EXPECT_TRUE(DDS_XTypes_TypeInformation_equals(nullptr, nullptr));
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_new();
    ASSERT_NE(holder, nullptr);
    // A new holder already owns a TypeObject, which would leak if the pointer were simply
    // overwritten.
    DDS_XTypes_TypeObject_delete(holder->complete.typeObject);
    holder->complete.typeObject = newStructObject(true, "P", {"x"});
    // The identifier is derived again from the replacement so that the holder's object and
    // identifier stay in step.
    identifierOf(&holder->complete.typeIdentifier, holder->complete.typeObject);
    DDS_XTypes_TypeInformation *a = nullptr;
    DDS_XTypes_TypeInformation *b = nullptr;
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&a, DDS_XTypes_TypeInformation));
    ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&b, DDS_XTypes_TypeInformation));
    DDS_XTypes_TypeInformation_initialize(a);
    DDS_XTypes_TypeInformation_initialize(b);
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder, a));
    EXPECT_EQ(a->complete.dependent_typeid_count, 0);
    EXPECT_FALSE(DDS_XTypes_TypeInformation_equals(a, nullptr));
    DDS_XTypes_TypeIdentifier dep = hashIdentifier(DDS_XTypes_EK_COMPLETE, 3);
    ASSERT_TRUE(ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(holder->completeLibrary, DDS_XTypes_TypeObject_new(),
                                                              &dep, 0, nullptr));
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder, b));
    // One filed dependency is reported as -1, not as 1, while an empty library gave 0 above.
    EXPECT_EQ(b->complete.dependent_typeid_count, -1);
    EXPECT_FALSE(DDS_XTypes_TypeInformation_equals(a, b));
    // Both structures were filled from the same holder, so evening out the count shows that it was
    // the sole cause of the inequality.
    b->complete.dependent_typeid_count = 0;
    EXPECT_TRUE(DDS_XTypes_TypeInformation_equals(a, b));
    // Finalize comes before the free, because freeing the structure releases only the structure
    // itself.
    DDS_XTypes_TypeInformation_finalize(a);
    DDS_XTypes_TypeInformation_finalize(b);
    ORXOsapiHeap_freeStructure(a);
    ORXOsapiHeap_freeStructure(b);
    ORXXCdrTypeObjectV2_delete(holder);
}

TEST_F(TypeObjectV2Library, TypeObjectEqualityAndAccessors)
{
    DDS_XTypes_TypeObject *a = newStructObject(true, "P", {"x"});
    // The duplicate is a separate object with its own lifetime, which is why the closing loop
    // deletes both a and b.
    DDS_XTypes_TypeObject *b = DDS_XTypes_TypeObject_dup(a);
    DDS_XTypes_TypeObject *c = newStructObject(true, "P", {"y"});
    DDS_XTypes_TypeObject *m = newStructObject(false, "P", {"x"});
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(ORXXCdrTypeObjectV2_typeObjectEquals(a, b));
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeObjectEquals(a, c));
    EXPECT_STREQ(ORXXCdrTypeObjectV2_getTypeName(a), "P");
    // The minimal form yields no type name, so callers must be ready for null. The flags are
    // available from both forms.
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeName(m), nullptr);
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeFlags(a), DDS_XTypes_TYPE_FLAG_IS_FINAL);
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeFlags(m), DDS_XTypes_TYPE_FLAG_IS_FINAL);
    DDS_XTypes_TypeObject *seq = DDS_XTypes_TypeObject_new();
    // Both discriminators are set by hand, the outer one for the complete form and the inner one
    // for the sequence kind, since the name lookup depends on them to choose the union branch.
    seq->_d = DDS_XTypes_EK_COMPLETE;
    seq->_u.complete._d = DDS_XTypes_TK_SEQUENCE;
    EXPECT_EQ(ORXXCdrTypeObjectV2_getTypeName(seq), nullptr) << "a sequence without detail has no name";
    for (DDS_XTypes_TypeObject *to : {a, b, c, m, seq}) {
        DDS_XTypes_TypeObject_delete(to);
    }
}

} // namespace
