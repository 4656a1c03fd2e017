/* The default writer and reader property images, member by member, and
 * the writer record's transport-encapsulation copy. */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace {

// Asks the module's own classifier instead of comparing fields, so the tests do not depend on how
// an infinite time is encoded.
bool isInfinite(const ORXNtpTime &t) { return PRESPsTime_classify(&t) == PRES_PS_TIME_INFINITE; }
// Compares both fields exactly, with no rounding allowance: a default of 0x19999999 in frac fails
// if it is off by a single unit.
bool isTime(const ORXNtpTime &t, int64_t sec, uint32_t frac) { return t.sec == sec && t.frac == frac; }

/* Every member of the common parameter, as a table of (name, holds). */
void checkCommonParameter(const DISCBuiltinEndpointParameter &p, const ORXNtpTime &tolerance)
{
    // Folds the whole locator array into one flag. The default count is 0, yet the slots behind it
    // must still carry kind -1, so the loop covers the array and ignores count.
    bool locatorsInvalid = true;
    for (const ORXNetioLocator &l : p.unicastLocator.locators) locatorsInvalid = locatorsInvalid && l.kind == -1;
    const PRESPersistentStorageSettings &st = p.durabilityQosPolicy.storageSettings;
    // Compared with memcmp against furtherSettings, so the order here must follow the order of the
    // words in that member. A failure reports the block as a whole, not which of the nine words
    // differs.
    const int32_t further[9] = {1, -2, -2, -1, 32, 32, -2, 1, 1};
    struct Row {
        const char *member;
        bool holds;
    } rows[] = {
        {"unicastLocator leading value", p.unicastLocator.isDefault == 1 && p.unicastLocator.count == 0},
        {"unicastLocator kinds", locatorsInvalid},
        {"topic, typeName", p.topic == nullptr && p.typeName == nullptr},
        {"durability kind", p.durabilityQosPolicy.kind == 0},
        {"durability direct communication", p.durabilityQosPolicy.directCommunication == 1},
        {"durability writer depth", p.durabilityQosPolicy.writerDepth == 0},
        {"storage enable and names", st.enable == 0 && st.fileName == nullptr && st.traceFileName == nullptr},
        {"storage journal", st.journalKind == 4},
        {"storage synchronization", st.synchronizationKind == 0},
        {"storage vacuum", st.vacuum == 1},
        {"storage further settings", memcmp(st.furtherSettings, further, sizeof(further)) == 0},
        {"reliability kind", p.reliabilityQosPolicy.kind == 1},
        {"reliability blocking time", isTime(p.reliabilityQosPolicy.maxBlockingTime, 0, 0x19999999u)},
        {"reliability rest",
         p.reliabilityQosPolicy.acknowledgmentKind == 0 && p.reliabilityQosPolicy.maxSendWindowSize == 0},
        {"liveliness lease", isInfinite(p.livelinessQosPolicy.leaseDuration)},
        {"liveliness kind", p.livelinessQosPolicy.kind == 0},
        {"liveliness assertions", p.livelinessQosPolicy.assertionsPerLeaseDuration == 3},
        {"ownership", p.ownershipKind == 0},
        {"presentation", p.presentationQosPolicy.accessScope == 0 && p.presentationQosPolicy.coherentAccess == 0 &&
                             p.presentationQosPolicy.orderedAccess == 0 && p.presentationDrainOnAccess == 1},
        {"destination order", p.destinationOrderQosPolicy.kind == 0 && p.destinationOrderQosPolicy.scope == 0},
        {"destination order tolerance",
         isTime(p.destinationOrderQosPolicy.sourceTimestampTolerance, tolerance.sec, tolerance.frac)},
        {"deadline", isInfinite(p.deadlinePeriod)},
        {"latency budget", isTime(p.latencyBudget, 0, 0)},
        {"data sequences empty", p.userDataQosPolicy.length == 0 && p.groupDataQosPolicy.buffer == nullptr &&
                                     p.topicDataQosPolicy.length == 0 && p.partitionQosPolicy.length == 0 &&
                                     p.propertyQosPolicy.value.length == 0 && p.dataTagQosPolicy.tags.length == 0},
        {"data representation", p.dataRepresentationQosPolicy.maximum == 4 &&
                                    p.dataRepresentationQosPolicy.length == 0 &&
                                    p.dataRepresentationQosPolicy.compressionIds == 0},
        {"compression settings", p.dataRepresentationQosPolicy.writerCompressionLevel == 10 &&
                                     p.dataRepresentationQosPolicy.writerCompressionThreshold == 8192},
        {"protocol version, vendor", p.protocolVersion == 0x0205 && p.vendorId == 0},
        {"security attributes", p.orxSecurityAttributes == 0x80000000u},
        {"type properties", p.typeProperties == 0},
    };
    // EXPECT rather than ASSERT keeps the loop going after a mismatch, so one run names each row
    // that does not hold. A new row needs only a label and a condition.
    for (const Row &r : rows) EXPECT_TRUE(r.holds) << r.member;
}

// Fills the storage with a pattern, runs the initializer over it and compares the result with
// literal defaults. A deliberate change to a writer default has to be repeated here, or in
// checkCommonParameter if the reader shares it.
TEST(PsEndpointPropertyImage, writerDefaultsMemberByMember)
{
    auto property = std::make_unique<PRESPsWriterProperty>();
    // make_unique hands back zeroed memory, which would hide a member the initializer forgot
    // whenever its default is 0. After this fill, a skipped 32-bit member reads 0xA5A5A5A5 and
    // fails its check.
    memset(property.get(), 0xA5, sizeof(PRESPsWriterProperty));
    // The checks read through the returned pointer, while the final byte comparison uses
    // property.get(); both are meant to reach the same object.
    const PRESPsWriterProperty &w = *PRESPsSrWriterProperty_initialize(property.get());
    const PRESPsProtocolHeaderBlock zeroHeader = {};
    const PRESPsEndpointSecurityAttributes zeroSecurity = {};
    EXPECT_EQ(memcmp(&w.protocolHeaderBlock, &zeroHeader, sizeof(zeroHeader)), 0);
    EXPECT_EQ(memcmp(&w.endpointSecurityAttributes, &zeroSecurity, sizeof(zeroSecurity)), 0);
    EXPECT_EQ(w.useAliasAsPrimaryName, 0);
    // The tolerance is passed in because it is the one common member whose expected default
    // differs between the two sides. As an NTP fraction, 0x19999999 / 2^32 is about 0.1 s; the
    // reader test passes 30 s.
    checkCommonParameter(w.parameter.common, ORXNtpTime{0, 0x19999999u});
    const PRESPsPublicationParameter &p = w.parameter;
    EXPECT_EQ(p.sendQueueSize, 1);
    EXPECT_EQ(p.expectsAck, 1);
    EXPECT_EQ(p.maxSampleSerializedSize, 0);
    EXPECT_EQ(p.strength, 0);
    EXPECT_TRUE(isTime(p.persistence, 0, 0));
    // Eight consecutive 32-bit words matched against the start of resourceLimits. Reordering or
    // inserting a field in that structure shifts the words and breaks this check even when the
    // values are right.
    const int32_t serviceLimits[8] = {2, -1, -1, 2, -1, -1, -1, 1};
    EXPECT_EQ(p.durabilityServiceQosPolicy.historyKind, 0);
    EXPECT_EQ(p.durabilityServiceQosPolicy.historyDepth, 1);
    EXPECT_EQ(memcmp(&p.durabilityServiceQosPolicy.resourceLimits, serviceLimits, sizeof(serviceLimits)), 0);
    EXPECT_TRUE(isInfinite(p.lifespan));
    EXPECT_EQ(p.locatorFilterQosProperty.length, 0u);
    EXPECT_EQ(p.topicQueryPublicationProperty.enable, 0);

    EXPECT_EQ(w.endpointKindMask, 1);
    EXPECT_EQ(w.historyQosPolicy.kind, 0);
    EXPECT_EQ(w.historyQosPolicy.depth, 1);
    // The reader test expects the same eight words, so a change to these limits on one side only
    // will show up as a failure in one of the two tests.
    const int32_t limits[8] = {1, 4, -1, 1, 4, -1, 4, 1};
    EXPECT_EQ(memcmp(&w.resourceLimitsQosPolicy, limits, sizeof(limits)), 0);
    EXPECT_EQ(w.writerResourceLimits.maxConcurrentBlockingThreads, 4);
    EXPECT_EQ(w.writerDataLifecycle.autodisposeUnregisteredInstances, 0);
    EXPECT_TRUE(isInfinite(w.writerDataLifecycle.autopurgeUnregisteredInstancesDelay));
    EXPECT_TRUE(isInfinite(w.writerDataLifecycle.autopurgeDisposedInstancesDelay));
    EXPECT_EQ(w.writerSettingA, 0);
    EXPECT_EQ(w.writerSettingB, 1);
    EXPECT_EQ(w.writerSettingC, -1);
    EXPECT_EQ(w.typeSupportQosPolicy.pluginData, nullptr);
    EXPECT_EQ(w.typeSupportQosPolicy.cdrPaddingKind, 2);
    EXPECT_EQ(w.flowController, nullptr);
    EXPECT_EQ(w.batchQosPolicy.enable, 0);
    EXPECT_EQ(w.batchQosPolicy.maxDataBytes, -1);
    EXPECT_EQ(w.batchQosPolicy.maxMetaDataBytes, -1);
    EXPECT_EQ(w.batchQosPolicy.maxSamples, 1024);
    EXPECT_TRUE(isInfinite(w.batchQosPolicy.maxFlushDelay));
    EXPECT_TRUE(isInfinite(w.batchQosPolicy.sourceTimestampResolution));
    EXPECT_EQ(w.batchQosPolicy.threadSafeWrite, 1);
    // Word 12 is the single non-zero default in this block. The index is streamed into the
    // message, so a failure tells which word moved.
    for (int32_t i = 0; i < PRES_PS_WRITER_UNCOPIED_WORDS; ++i) {
        EXPECT_EQ(w.uncopiedSettings[i], i == 12 ? 1 : 0) << "word " << i;
    }
    for (int32_t flag : w.writerFlags) EXPECT_EQ(flag, 0);
    EXPECT_EQ(w.transportEncapsulation.length, 0);
    EXPECT_EQ(w.transportEncapsulation.elements, nullptr);
    EXPECT_EQ(w.availabilityQosPolicy.enableRequiredSubscriptions, 0);
    EXPECT_EQ(w.writerSettingE, -1);
    EXPECT_EQ(w.writerSettingD, 0);
    EXPECT_EQ(w.topicQueryDispatchQosPolicy.enable, 0);
    EXPECT_TRUE(isTime(w.topicQueryDispatchQosPolicy.publicationPeriod, 1, 0));
    EXPECT_EQ(w.topicQueryDispatchQosPolicy.samplesPerPeriod, -1);
    // The expected block comes from the protocol initializer itself. This proves that the writer
    // image embeds those defaults, not what the individual values are. The local starts
    // uninitialized, so the byte comparison also relies on that initializer setting any padding.
    PRESPsWriterProtocolSettings protocol;
    PRESPsWriterProtocolSettings_initialize(&protocol);
    EXPECT_EQ(memcmp(&w.writerProtocol, &protocol, sizeof(protocol)), 0);

    /* Padding included: two default images are byte-wise equal. */
    auto other = std::make_unique<PRESPsWriterProperty>();
    // The second fill is the bitwise complement of the first. A byte the initializer never writes,
    // padding included, stays 0xA5 in one image and 0x5A in the other, so the memcmp below catches
    // it.
    memset(other.get(), 0x5A, sizeof(PRESPsWriterProperty));
    PRESPsSrWriterProperty_initialize(other.get());
    EXPECT_EQ(memcmp(property.get(), other.get(), sizeof(PRESPsWriterProperty)), 0);
}

// Same method as the writer test: patterned storage, one initializer call, then the common
// parameter followed by the reader's own members.
TEST(PsEndpointPropertyImage, readerDefaultsMemberByMember)
{
    auto property = std::make_unique<PRESPsReaderProperty>();
    memset(property.get(), 0xA5, sizeof(PRESPsReaderProperty));
    const PRESPsReaderProperty &r = *PRESPsSrReaderProperty_initialize(property.get());
    checkCommonParameter(r.parameter.common, ORXNtpTime{30, 0});
    const PRESPsSubscriptionParameter &p = r.parameter;
    EXPECT_EQ(p.recvQueueSize, 1);
    EXPECT_EQ(p.multicastLocator.kind, -1);
    EXPECT_EQ(p.multicastLocator.port, 0u);
    EXPECT_EQ(p.expectsInlineQos, 0);
    EXPECT_TRUE(isTime(p.minimumSeparation, 0, 0));
    EXPECT_EQ(p.expectsVirtualHB, 0);
    EXPECT_EQ(p.typeConsistency.kind, 1);
    EXPECT_EQ(p.typeConsistency.ignoreSequenceBounds, 1);
    EXPECT_EQ(p.typeConsistency.ignoreStringBounds, 1);
    EXPECT_EQ(p.typeConsistency.ignoreMemberNames, 0);
    EXPECT_EQ(p.typeConsistency.preventTypeWidening, 0);
    EXPECT_EQ(p.typeConsistency.forceTypeValidation, 0);
    EXPECT_EQ(p.typeConsistency.ignoreEnumLiteralNames, 0);
    EXPECT_EQ(p._propertyChangeEpoch, 0);

    EXPECT_EQ(r.endpointKindMask, 1);
    EXPECT_EQ(r.historyQosPolicy.depth, 1);
    const int32_t limits[8] = {1, 4, -1, 1, 4, -1, 4, 1};
    EXPECT_EQ(memcmp(&r.resourceLimitsQosPolicy, limits, sizeof(limits)), 0);
    PRESPsReaderResourceLimits readerLimits;
    // As with the protocol block, the reference is built by its own initializer. Here the module's
    // compare function decides equality, with 0 meaning equal, instead of memcmp.
    PRESPsReaderResourceLimits_initialize(&readerLimits);
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&r.readerResourceLimits, &readerLimits), 0);
    EXPECT_TRUE(isInfinite(r.readerDataLifecycle.autopurgeNoWriterSamplesDelay));
    EXPECT_TRUE(isInfinite(r.readerDataLifecycle.autopurgeDisposedSamplesDelay));
    EXPECT_TRUE(isInfinite(r.readerDataLifecycle.autopurgeDisposedInstancesDelay));
    // The exception among the four autopurge delays: this one defaults to zero while the three
    // above are infinite.
    EXPECT_TRUE(isTime(r.readerDataLifecycle.autopurgeNoWriterInstancesDelay, 0, 0));
    EXPECT_EQ(r.readerSettingA, 0);
    EXPECT_EQ(r.readerSettingB, 1);
    EXPECT_EQ(r.typeSupportQosPolicy.cdrPaddingKind, 2);
    // The OR is 0 only when all four operands are 0. A failure therefore shows the combined bits,
    // not which setting is wrong.
    EXPECT_EQ(r.readerSettingC | r.readerSettingD | r.readerSettingE | r.lifespanUseSourceTimestamp, 0);
    EXPECT_EQ(r.propagateDisposeOfUnregisteredInstances | r.propagateUnregisterOfDisposedInstances, 0);
    EXPECT_EQ(r.availabilityQosPolicy.requiredMatchedEndpointGroups.length, 0u);
    PRESPsReaderProtocolSettings protocol;
    PRESPsReaderProtocolSettings_initialize(&protocol);
    EXPECT_EQ(memcmp(&r.readerProtocol, &protocol, sizeof(protocol)), 0);
}

// Builds an element with one encapsulation whose id equals the class id, so entries made from
// different ids differ in content. The ids used here, 1 to 4, fit the 16-bit cast.
PRESTransportEncapsulationProperty entry(int32_t classId)
{
    PRESTransportEncapsulationProperty e;
    // Clears the unused encapsulation slots and any padding, so no indeterminate bytes reach the
    // sequences under test.
    memset(&e, 0, sizeof(e));
    e.transportClassId = classId;
    e.encapsulationCount = 1;
    e.encapsulations[0] = (uint16_t)classId;
    return e;
}

// Binds the shared log fixture to the PRES module's two masks; the refusal test below queries the
// logged text.
class PsTransportEncapsulation
    : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {};

TEST_F(PsTransportEncapsulation, growsToTheLengthAndRecordsWhatItAllocated)
{
    PRESTransportEncapsulationProperty three[3] = {entry(1), entry(2), entry(3)};
    /* A property whose maximum is above its length. */
    const PRESPsTransportEncapsulationSequence src = {10, 3, three};
    // The fields are maximum, length and elements. A zeroed record with a null array is the empty
    // starting state the copy accepts, and the copy then allocates an array owned by dst.
    PRESPsTransportEncapsulationSequence dst = {0, 0, nullptr};
    ASSERT_EQ(PRESPsTransportEncapsulationSequence_copy(&dst, &src), 1);
    // The source says maximum 10 but holds 3 elements, so the record must say 3. Taking over the
    // 10 would claim room for seven elements that were never allocated.
    EXPECT_EQ(dst.maximum, 3) << "the capacity actually allocated";
    EXPECT_EQ(dst.length, 3);
    EXPECT_EQ(PRESPsTransportEncapsulationSequence_compare(&dst, &src), 0);
    /* A shorter copy reuses the array; a longer one grows it again. */
    const PRESPsTransportEncapsulationSequence one = {1, 1, three};
    ASSERT_EQ(PRESPsTransportEncapsulationSequence_copy(&dst, &one), 1);
    EXPECT_EQ(dst.maximum, 3);
    EXPECT_EQ(dst.length, 1);
    // Now dst holds one element against three in src, so compare must return non-zero even though
    // the first element matches.
    EXPECT_NE(PRESPsTransportEncapsulationSequence_compare(&dst, &src), 0);
    // Length goes from 1 back to 3, which the retained maximum of 3 already covers.
    ASSERT_EQ(PRESPsTransportEncapsulationSequence_copy(&dst, &src), 1);
    EXPECT_EQ(dst.length, 3);
    PRESPsTransportEncapsulationSequence_finalize(&dst);
    EXPECT_EQ(dst.elements, nullptr);
}

// A refused copy must return 0 and leave maximum, length and the elements pointer as they were.
// The record is seeded first so that there is something to lose.
TEST_F(PsTransportEncapsulation, inconsistentSourcesAreRefusedWithTheRecordUnchanged)
{
    PRESTransportEncapsulationProperty two[2] = {entry(1), entry(2)};
    PRESPsTransportEncapsulationSequence dst = {0, 0, nullptr};
    const PRESPsTransportEncapsulationSequence seed = {2, 1, two};
    ASSERT_EQ(PRESPsTransportEncapsulationSequence_copy(&dst, &seed), 1);
    // A shallow snapshot: it shares the elements pointer with dst and must not be finalized.
    // Comparing against it detects a replaced array or changed counts, not edits to the elements
    // themselves.
    const PRESPsTransportEncapsulationSequence before = dst;
    // In order: a negative length, a length of 2 above a maximum of 1, and a length of 3 with no
    // array behind it.
    const PRESPsTransportEncapsulationSequence bad[] = {{2, -1, two}, {1, 2, two}, {4, 3, nullptr}};
    for (const PRESPsTransportEncapsulationSequence &src : bad) {
        EXPECT_EQ(PRESPsTransportEncapsulationSequence_copy(&dst, &src), 0);
        EXPECT_EQ(memcmp(&dst, &before, sizeof(dst)), 0);
    }
    // Asked once after the loop, so it does not show which of the three sources produced the
    // message.
    EXPECT_TRUE(logtest::logged("transport encapsulation length"));
    PRESPsTransportEncapsulationSequence_finalize(&dst);
}

TEST_F(PsTransportEncapsulation, allocationFailureLeavesTheRecordAsItWas)
{
    PRESTransportEncapsulationProperty four[4] = {entry(1), entry(2), entry(3), entry(4)};
    // The lambda returns false when a copy fails and true when both succeed. It builds its own dst
    // on each call, so one run leaves no state for another.
    const allocwalk::Result r = allocwalk::walk([&four] {
        PRESPsTransportEncapsulationSequence dst = {0, 0, nullptr};
        const PRESPsTransportEncapsulationSequence seed = {1, 1, four};
        // Leaves without finalizing, which relies on a failed copy into an empty record allocating
        // nothing that dst would have to release.
        if (!PRESPsTransportEncapsulationSequence_copy(&dst, &seed)) return false;
        const PRESPsTransportEncapsulationSequence before = dst;
        // Four elements exceed the capacity of one left by the seed, so this copy has to allocate
        // and can fail while dst already owns an array.
        const PRESPsTransportEncapsulationSequence src = {4, 4, four};
        const bool ok = PRESPsTransportEncapsulationSequence_copy(&dst, &src) != 0;
        if (!ok) {
            // The old pointer must still be in place after the failure; a copy that released the
            // array before getting the new one would not pass.
            EXPECT_EQ(memcmp(&dst, &before, sizeof(dst)), 0);
        }
        // Runs on success and on failure alike, because after a failed copy dst still owns the
        // seeded array.
        PRESPsTransportEncapsulationSequence_finalize(&dst);
        return ok;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace
