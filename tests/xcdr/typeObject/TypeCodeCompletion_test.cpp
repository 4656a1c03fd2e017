/* The static TypeCodes are completed once while many threads ask for them
 * at once, in different orders, the first calls of the process included
 * (this binary runs nothing else before): the identifier family and the
 * type descriptions above it. Run under ThreadSanitizer. */
#include "xcdr/typeObject/TypeIdentifier.h"
#include "xcdr/typeObject/TypeObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "xcdr/typeCode/TypeCode.h"

namespace {

using Getter = ORXCdrTypeCode *(*)();

const Getter GETTERS[] = {
    DDS_XTypes_TypeIdentifier_get_typecode,
    DDS_XTypes_PlainSequenceSElemDefn_get_typecode,
    DDS_XTypes_PlainMapLTypeDefn_get_typecode,
    DDS_XTypes_PlainArraySElemDefn_get_typecode,
    DDS_XTypes_StronglyConnectedComponentId_get_typecode,
    DDS_XTypes_BitsetTypeFlag_get_typecode,
    DDS_XTypes_EquivalenceHash_get_typecode,
    DDS_XTypes_PlainSequenceLElemDefn_get_typecode,
    /* The type descriptions reach the identifier from above. */
    DDS_XTypes_TypeObject_get_typecode,
    DDS_XTypes_CompleteStructMember_get_typecode,
    DDS_XTypes_TypeInformation_get_typecode,
    DDS_XTypes_AppliedAnnotation_get_typecode,
    DDS_XTypes_MinimalEnumeratedType_get_typecode,
    DDS_XTypes_CompleteUnionType_get_typecode,
};
constexpr size_t COUNT = sizeof(GETTERS) / sizeof(GETTERS[0]);

/* Walks a completed TypeCode: every member has its type, recursively. */
bool complete(const ORXCdrTypeCode *tc, int depth)
{
    if (tc == nullptr) return false;
    if (depth > 4) return true;
    if (tc->name != nullptr && (tc->sampleAccessInfo == nullptr || tc->typePluginInfo == nullptr)) return false;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        if (tc->members[i].type == nullptr || !complete(tc->members[i].type, depth + 1)) return false;
    }
    return ORXXCdrTypeCode_kindOf(tc) != ORX_CDR_TK_ALIAS || tc->contentType != nullptr;
}

TEST(TypeCodeCompletion, ManyThreadsSeeOneCompleteTypeCode)
{
    constexpr int THREADS = 8;
    std::atomic<int> ready{0};
    std::vector<std::vector<ORXCdrTypeCode *>> seen(THREADS, std::vector<ORXCdrTypeCode *>(COUNT));
    std::vector<int> completeCount(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < THREADS) {}
            for (size_t k = 0; k < COUNT; ++k) {
                const size_t i = (k + (size_t)t) % COUNT;
                seen[t][i] = GETTERS[i]();
                completeCount[t] += complete(seen[t][i], 0) ? 1 : 0;
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(completeCount[t], (int)COUNT) << "thread " << t;
        for (size_t i = 0; i < COUNT; ++i) EXPECT_EQ(seen[t][i], seen[0][i]);
    }
    EXPECT_EQ(DDS_XTypes_PlainSequenceSElemDefn_get_typecode()->members[2].type,
              DDS_XTypes_TypeIdentifier_get_typecode());
}

} // namespace
