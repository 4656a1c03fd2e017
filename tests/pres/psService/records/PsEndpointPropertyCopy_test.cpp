/* Copies between a writer property and its record: round trips, the
 * changes an enabled writer refuses (record left byte-identical), the
 * changeable members, and an allocation-failure walk. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "pres/PresLog.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace {

// The records come from calloc, so they have to go back through free; the default deleter would
// use delete. It releases just the struct, and anything the struct points to must be finalized
// before.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Returns a record with all of its bytes zero, padding included, which gives the byte-wise
// comparisons in this file defined contents to work on. No constructor runs, so it suits plain C
// structs only.
template <typename T>
std::unique_ptr<T, FreeDeleter> zeroed()
{
    return std::unique_ptr<T, FreeDeleter>(static_cast<T *>(calloc(1, sizeof(T))));
}

// Holds a writer record, its read-only part and a property with default values. The property
// borrows its file name and encapsulation array from fixture members, so it must not be finalized;
// the record owns its copies, and TearDown releases them.
class PsEndpointPropertyCopy
    : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        rw_ = zeroed<PRESPsServiceWriterRW>();
        ro_ = zeroed<PRESPsServiceWriterRO>();
        property_ = zeroed<PRESPsWriterProperty>();
        PRESPsSrWriterProperty_initialize(property_.get());
        // A recognizable GUID, because a property without a virtual GUID makes the record take
        // this one.
        rw_->handle.guid = MIGRtpsGuid{0x01010101u, 0x02020202u, 0x03030303u, 0x000001C2u};
        // Three distinct elements: class ids 1 to 3 with the encapsulation values 7 to 9, so that
        // a lost or misplaced element shows in a comparison.
        for (size_t i = 0; i < 3; ++i) {
            encapsulations_[i].transportClassId = (int32_t)i + 1;
            encapsulations_[i].encapsulationCount = 1;
            encapsulations_[i].encapsulations[0] = (uint16_t)(i + 7);
        }
    }
    void TearDown() override
    {
        // Has to run while the record still exists: the unique_ptr later frees the struct alone,
        // and the durability file name the copies allocated for it would be lost.
        PRESPsServiceWriterPropertyRW_finalize(&rw_->settings);
        ModuleLogFixture::TearDown();
    }

    /* A writer property that differs from the defaults in every group the
     * copies take. */
    void customize(PRESPsWriterProperty &p)
    {
        p.parameter.common.reliabilityQosPolicy.kind = 2;
        // Ten seconds with three assertions per lease do not divide evenly, which gives the
        // derived assert period a fraction worth checking.
        p.parameter.common.livelinessQosPolicy.leaseDuration = ORXNtpTime{10, 0};
        p.parameter.common.livelinessQosPolicy.assertionsPerLeaseDuration = 3;
        p.parameter.common.ownershipKind = 1;
        p.parameter.common.virtualGuid = MIGRtpsGuid{9u, 8u, 7u, 6u};
        p.parameter.strength = 42;
        p.parameter.persistence = ORXNtpTime{3, 5};
        p.parameter.common.durabilityQosPolicy.kind = 1;
        // Points into the fixture and is not owned by the property. The copies have to duplicate
        // the text, which the round trip checks.
        p.parameter.common.durabilityQosPolicy.storageSettings.fileName = fileName_;
        p.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        p.historyQosPolicy.depth = 7;
        // The limits 99 here and 11 for the batches differ on purpose, since either one can become
        // the send queue size, depending on batching.
        p.resourceLimitsQosPolicy.maxSamples = 99;
        p.writerResourceLimits.maxBatches = 11;
        p.writerSettingA = 1;
        p.writerSettingB = 2;
        p.writerSettingC = 3;
        p.writerSettingD = 4;
        p.writerSettingE = 5;
        p.writerFlags[2] = 1;
        p.protocolHeaderBlock.entries[3][5] = 0x5A;
        p.endpointSecurityAttributes.endpointMask = 0x80000011u;
        p.writerProtocol.lowWatermark = 3;
        p.writerProtocol.highWatermark = 17;
        p.writerProtocol.maxSendWindowSize = 64;
        p.writerProtocol.sendMulticastPeriodicHeartbeats = 1;
        // The property refers to the fixture's array without copying it, so several properties can
        // share it as long as the test runs.
        p.transportEncapsulation.maximum = 3;
        p.transportEncapsulation.length = 3;
        p.transportEncapsulation.elements = encapsulations_;
    }

    // Shortens the call to what the tests vary. With enabled at 0 the record is filled as for a
    // new writer and takes all members; with 1 the immutable ones are compared with the record,
    // and a difference refuses the copy. The result is 1 for success and 0 for refusal or failure,
    // and reason may stay null.
    int32_t copyFrom(const PRESPsWriterProperty *p, int32_t enabled, PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsServiceWriterRW_copyFromProperty(reason, rw_.get(), nullptr, p, nullptr, nullptr, enabled,
                                                      nullptr);
    }

    std::unique_ptr<PRESPsServiceWriterRW, FreeDeleter> rw_;
    std::unique_ptr<PRESPsServiceWriterRO, FreeDeleter> ro_;
    std::unique_ptr<PRESPsWriterProperty, FreeDeleter> property_;
    PRESTransportEncapsulationProperty encapsulations_[3] = {};
    char fileName_[16] = "writer.db";
};

// Copies a property into the record and from there into a second property, then compares the two.
// A member that either direction forgets keeps its default in the second one and is noticed,
// because customize moved the members away from their defaults.
TEST_F(PsEndpointPropertyCopy, roundTripsEveryCopiedMember)
{
    customize(*property_);
    ASSERT_EQ(copyFrom(property_.get(), 0), 1) << logtest::allLogged();
    // The kind mask sits in the read-only part, which copyFrom does not receive, so the test
    // carries it over by hand before copying back.
    ro_->endpoint.endpointKindMask = property_->endpointKindMask;

    auto back = zeroed<PRESPsWriterProperty>();
    PRESPsSrWriterProperty_initialize(back.get());
    // The copy back fills an array that the caller provides. It has room for four elements and
    // three are expected, so its maximum differs from the source, and the sequences are compared
    // with their own function instead of byte by byte.
    PRESTransportEncapsulationProperty out[4] = {};
    back->transportEncapsulation.maximum = 4;
    back->transportEncapsulation.elements = out;
    ASSERT_EQ(PRESPsServiceWriterRW_copyToProperty(rw_.get(), ro_.get(), nullptr, back.get(), 0, nullptr), 1);

    const PRESPsWriterProperty &p = *property_;
    const PRESPsWriterProperty &b = *back;
    // Byte comparison works for these members because they are copied as whole blocks without
    // owned pointers.
    EXPECT_EQ(memcmp(&b.protocolHeaderBlock, &p.protocolHeaderBlock, sizeof(p.protocolHeaderBlock)), 0);
    EXPECT_EQ(
        memcmp(&b.endpointSecurityAttributes, &p.endpointSecurityAttributes, sizeof(p.endpointSecurityAttributes)), 0);
    EXPECT_EQ(memcmp(&b.writerProtocol, &p.writerProtocol, sizeof(p.writerProtocol)), 0);
    EXPECT_EQ(memcmp(&b.writerResourceLimits, &p.writerResourceLimits, sizeof(p.writerResourceLimits)), 0);
    EXPECT_EQ(memcmp(&b.resourceLimitsQosPolicy, &p.resourceLimitsQosPolicy, sizeof(p.resourceLimitsQosPolicy)), 0);
    EXPECT_EQ(memcmp(&b.historyQosPolicy, &p.historyQosPolicy, sizeof(p.historyQosPolicy)), 0);
    EXPECT_EQ(memcmp(&b.batchQosPolicy, &p.batchQosPolicy, sizeof(p.batchQosPolicy)), 0);
    EXPECT_EQ(memcmp(b.writerFlags, p.writerFlags, sizeof(p.writerFlags)), 0);
    EXPECT_EQ(memcmp(&b.writerDataLifecycle, &p.writerDataLifecycle, sizeof(p.writerDataLifecycle)), 0);
    EXPECT_EQ(b.writerSettingA, 1);
    EXPECT_EQ(b.writerSettingB, 2);
    EXPECT_EQ(b.writerSettingC, 3);
    EXPECT_EQ(b.writerSettingD, 4);
    EXPECT_EQ(b.writerSettingE, 5);
    // The policies are compared with their own functions. For durability this is necessary: the
    // file names are equal in text but lie at different addresses.
    EXPECT_EQ(PRESReliabilityQosPolicy_compare(&b.parameter.common.reliabilityQosPolicy,
                                               &p.parameter.common.reliabilityQosPolicy),
              0);
    EXPECT_EQ(PRESLivelinessQosPolicy_compare(&b.parameter.common.livelinessQosPolicy,
                                              &p.parameter.common.livelinessQosPolicy),
              0);
    EXPECT_EQ(PRESDurabilityQosPolicy_compare(&b.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.durabilityQosPolicy),
              0);
    // On char pointers this compares addresses, not text. Together with the equal policies above
    // it shows that the name was duplicated.
    EXPECT_NE(b.parameter.common.durabilityQosPolicy.storageSettings.fileName, fileName_); /* deep */
    EXPECT_EQ(b.parameter.common.ownershipKind, 1);
    EXPECT_EQ(b.parameter.strength, 42);
    EXPECT_EQ(memcmp(&b.parameter.persistence, &p.parameter.persistence, sizeof(ORXNtpTime)), 0);
    EXPECT_EQ(memcmp(&b.parameter.common.virtualGuid, &p.parameter.common.virtualGuid, sizeof(MIGRtpsGuid)), 0);
    // Nobody set this member in the source property. It is derived: batching is off, so the 99 of
    // maxSamples becomes the queue size.
    EXPECT_EQ(b.parameter.sendQueueSize, 99);
    EXPECT_EQ(PRESPsTransportEncapsulationSequence_compare(&b.transportEncapsulation, &p.transportEncapsulation), 0);
    // The second property owns its copy of the file name, and its deleter frees just the struct,
    // so the policy is released here.
    PRESDurabilityQosPolicy_finalize(&back->parameter.common.durabilityQosPolicy);
}

// Covers two members that the copy back works out from the record's state: the group virtual GUID
// depends on access scope and service kind, and the topic query publication depends on the
// dispatch policy.
TEST_F(PsEndpointPropertyCopy, theGroupVirtualGuidAndTopicQueryPublicationGoBackToTheProperty)
{
    customize(*property_);
    ASSERT_EQ(copyFrom(property_.get(), 0), 1) << logtest::allLogged();
    ro_->endpoint.endpointKindMask = property_->endpointKindMask;
    auto groupHolder = zeroed<PRESPsWriterGroup>();
    PRESPsWriterGroup &group = *groupHolder;
    group.groupVirtualWriterGuid = MIGRtpsGuid{5u, 5u, 5u, 0x108u};
    // The record merely points to the group, which lives in this test.
    rw_->handle.group = groupHolder.get();
    struct Case {
        int32_t accessScope, serviceKind, dispatch;
        // True where the group's GUID is expected; otherwise the writer's own virtual GUID must
        // appear in its place.
        bool groupGuid;
    };
    // The first row has the group scope and no service and gets the group's GUID. The other two
    // each lack one condition: the second is a service, and the third has another scope.
    const Case cases[] = {
        {PRES_PS_ACCESS_SCOPE_GROUP, 0, 1, true},
        {PRES_PS_ACCESS_SCOPE_GROUP, 1, 0, false}, /* a persistence service's writer keeps its own */
        {1, 0, 0, false},
    };
    for (const Case &c : cases) {
        // The state is written straight into the record, because the copy back reads it from there
        // and the loop needs no further copy from a property.
        rw_->accessScope = c.accessScope;
        rw_->settings.serviceQosPolicyKind = c.serviceKind;
        rw_->settings.topicQueryDispatchQosPolicy.enable = c.dispatch;
        auto back = zeroed<PRESPsWriterProperty>();
        PRESPsSrWriterProperty_initialize(back.get());
        // The preset {1, 9} shows what is overwritten: enable follows the dispatch policy in all
        // rows, while the depth turns from 9 to 1 with dispatch on and stays 9 without it.
        back->parameter.topicQueryPublicationProperty = {1, 9};
        ASSERT_EQ(PRESPsServiceWriterRW_copyToProperty(rw_.get(), ro_.get(), nullptr, back.get(), 1, nullptr), 1);
        const MIGRtpsGuid expected = c.groupGuid ? group.groupVirtualWriterGuid : rw_->settings.virtualGuid;
        EXPECT_EQ(memcmp(&back->parameter.groupVirtualGuid, &expected, sizeof(expected)), 0) << c.accessScope;
        EXPECT_EQ(back->parameter.topicQueryPublicationProperty.enable, c.dispatch);
        EXPECT_EQ(back->parameter.topicQueryPublicationProperty.sessionDepth, c.dispatch ? 1 : 9)
            << "without dispatch the second word stays";
    }
    // The group is freed when this test ends, before TearDown runs on the record, so the pointer
    // must not stay behind.
    rw_->handle.group = nullptr;
}

// Looks at members the record computes instead of copying, first from a default property, then
// with batching on, and last from no property at all.
TEST_F(PsEndpointPropertyCopy, derivedMembersOfANewWriter)
{
    /* Zero virtual GUID: the writer's own; no batching: max samples. */
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    EXPECT_EQ(memcmp(&rw_->settings.virtualGuid, &rw_->handle.guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(rw_->settings.sendQueueSize, property_->resourceLimitsQosPolicy.maxSamples);
    EXPECT_EQ(rw_->settings.flowControllerValue, -1);

    customize(*property_);
    // With batching the send queue is counted in batches, so the 11 of maxBatches is expected and
    // not the 99 of maxSamples.
    property_->batchQosPolicy.enable = 1;
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    EXPECT_EQ(rw_->settings.sendQueueSize, 11);
    EXPECT_EQ(rw_->settings.virtualGuid.hostId, 9u);
    // The lease of 10 seconds divided by 3 assertions is 3 seconds and a third. A third of 2^32 is
    // 0x55555555, and the expected fraction keeps its upper sixteen bits, 0x55550000.
    EXPECT_EQ(rw_->settings.livelinessAssertPeriod.sec, 3);
    EXPECT_EQ(rw_->settings.livelinessAssertPeriod.frac, 0x55550000u);
    EXPECT_EQ(rw_->settings.reliableProtocol.highWatermark, 17);
    // The record holds the kind a second time outside its settings, and both have to be filled by
    // the same copy.
    EXPECT_EQ(rw_->reliabilityKind, 2);

    /* The default property stands for a null one. */
    auto fromNull = zeroed<PRESPsServiceWriterRW>();
    // The record needs its own GUID here as well, since the default property has no virtual GUID
    // to take.
    fromNull->handle.guid = rw_->handle.guid;
    ASSERT_EQ(
        PRESPsServiceWriterRW_copyFromProperty(nullptr, fromNull.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr),
        1);
    // Resets property_ to the defaults and uses the returned pointer, so what customize set is
    // gone from here on.
    EXPECT_EQ(fromNull->settings.sendQueueSize,
              PRESPsSrWriterProperty_initialize(property_.get())->resourceLimitsQosPolicy.maxSamples);
    // TearDown looks after rw_ only, so this second record has to be finalized where it was made.
    PRESPsServiceWriterPropertyRW_finalize(&fromNull->settings);
}

// For an anonymous writer, members of the writer protocol feed other settings: the low watermark
// 0x1234 arrives as anonymousSetting, and the heartbeat period of 2 seconds as anonymousTimeA.
TEST_F(PsEndpointPropertyCopy, anonymousWriterTakesItsSettings)
{
    property_->endpointKindMask = PRES_PS_ENDPOINT_KIND_ANONYMOUS | PRES_PS_ENDPOINT_KIND_ANONYMOUS_FLAG;
    property_->writerProtocol.lowWatermark = 0x1234;
    property_->writerProtocol.heartbeatPeriod = ORXNtpTime{2, 0};
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    EXPECT_EQ(rw_->settings.anonymousBit, 1);
    EXPECT_EQ(rw_->settings.anonymousSetting, 0x1234);
    EXPECT_EQ(rw_->settings.anonymousTimeA.sec, 2);

    // The further bit suppresses the times. The record still holds the 2 seconds of the first
    // copy, so the expected 0 shows that the value is actively cleared and not just skipped.
    property_->endpointKindMask |= PRES_PS_ENDPOINT_KIND_NO_ANONYMOUS_TIMES;
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    EXPECT_EQ(rw_->settings.anonymousTimeA.sec, 0);
}

struct ImmutableCase {
    const char *name;
    // Applied to a copy of the customized property. The function must set a value that differs
    // from the one in customize, or the copy would rightly succeed.
    std::function<void(PRESPsWriterProperty &)> change;
};

// Each row alters one member against customize, such as history depth 7 to 8 or ownership 1 to 0,
// so a refusal can be traced to that member. When a member becomes immutable for an enabled
// writer, it needs a row here.
const ImmutableCase IMMUTABLE[] = {
    {"durability", [](PRESPsWriterProperty &p) { p.parameter.common.durabilityQosPolicy.kind = 3; }},
    {"reliability", [](PRESPsWriterProperty &p) { p.parameter.common.reliabilityQosPolicy.kind = 1; }},
    {"liveliness", [](PRESPsWriterProperty &p) { p.parameter.common.livelinessQosPolicy.kind = 2; }},
    {"ownership", [](PRESPsWriterProperty &p) { p.parameter.common.ownershipKind = 0; }},
    {"history", [](PRESPsWriterProperty &p) { p.historyQosPolicy.depth = 8; }},
    {"resource limits", [](PRESPsWriterProperty &p) { p.resourceLimitsQosPolicy.maxSamples = 5; }},
    {"writer resource limits", [](PRESPsWriterProperty &p) { p.writerResourceLimits.maxBatches = 5; }},
    {"batch", [](PRESPsWriterProperty &p) { p.batchQosPolicy.enable = 1; }},
    {"writer flags", [](PRESPsWriterProperty &p) { p.writerFlags[0] = 9; }},
    {"header block", [](PRESPsWriterProperty &p) { p.protocolHeaderBlock.flag = 1; }},
    {"setting B", [](PRESPsWriterProperty &p) { p.writerSettingB = 20; }},
    {"virtual GUID", [](PRESPsWriterProperty &p) { p.parameter.common.virtualGuid.objectId = 77u; }},
    {"disable acks", [](PRESPsWriterProperty &p) { p.parameter.common.disablePositiveAcks = 1; }},
    {"service kind", [](PRESPsWriterProperty &p) { p.parameter.common.serviceQosPolicy.kind = 1; }},
    {"transport encapsulation", [](PRESPsWriterProperty &p) { p.transportEncapsulation.length = 2; }},
    {"multicast heartbeats of a reliable writer",
     [](PRESPsWriterProperty &p) { p.writerProtocol.sendMulticastPeriodicHeartbeats = 0; }},
};

// A refused copy must be all or nothing. The check has to find the difference before the first
// write, or a property that is partly changeable would leave a half-updated record.
TEST_F(PsEndpointPropertyCopy, enabledWriterRefusesImmutableChangesUnchanged)
{
    customize(*property_);
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    // Takes the record as raw bytes, including its pointers. The later comparison therefore also
    // notices a buffer that was replaced by another with the same content.
    std::vector<uint8_t> before((const uint8_t *)rw_.get(), (const uint8_t *)rw_.get() + sizeof(*rw_));
    for (const ImmutableCase &c : IMMUTABLE) {
        SCOPED_TRACE(c.name);
        auto changed = zeroed<PRESPsWriterProperty>();
        // A shallow copy is enough: file name and encapsulation array stay shared with the
        // fixture, and the deleter frees just the struct.
        memcpy(changed.get(), property_.get(), sizeof(*changed));
        c.change(*changed);
        // Preset to OK, so that the expected reason must have been written by the call.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(copyFrom(changed.get(), 1, &reason), 0);
        EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
        EXPECT_EQ(memcmp(before.data(), rw_.get(), sizeof(*rw_)), 0);
    }
    // The log is not cleared between the rows, so these lines may come from any of them; the
    // durability line belongs to the first row.
    EXPECT_TRUE(logtest::logged("pres psWriter")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("immutable DurabilityQosPolicy")) << logtest::allLogged();
}

// The counterpart of the refusals: these members may change while the writer is enabled, and the
// copy reports OK.
TEST_F(PsEndpointPropertyCopy, enabledWriterTakesChangeableMembers)
{
    customize(*property_);
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    property_->parameter.strength = 43;
    property_->parameter.common.deadlinePeriod = ORXNtpTime{4, 0};
    property_->parameter.lifespan = ORXNtpTime{6, 0};
    // In the refusal table a different non-zero GUID is rejected. All zeros means that no GUID is
    // given, so the record keeps the one it has, whose first word is 9.
    property_->parameter.common.virtualGuid = MIGRtpsGuid{}; /* all zero: unchanged */
    property_->availabilityQosPolicy.maxDataAvailabilityWaitingTime = ORXNtpTime{1, 0};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(copyFrom(property_.get(), 1, &reason), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_EQ(rw_->settings.strength, 43);
    // The old strength is kept beside the new one: 42 came with the first copy, 43 with the
    // second.
    EXPECT_EQ(rw_->settings.previousStrength, 42);
    EXPECT_EQ(rw_->settings.deadline.sec, 4);
    EXPECT_EQ(rw_->lifespanDuration.sec, 6);
    EXPECT_EQ(rw_->settings.availabilityMaxDataDelay.sec, 1);
    EXPECT_EQ(rw_->settings.virtualGuid.hostId, 9u);
    // Two copies ran, but the count is 1, because filling a writer that is not yet enabled is not
    // a change.
    EXPECT_EQ(rw_->settings.propertyChangeCount, 1);
}

// Fills a record from a small property and then from a larger one, with allocations failing along
// the way. If the second copy fails, the record must still hold the first one's state byte for
// byte, pointers included.
TEST_F(PsEndpointPropertyCopy, allocationFailureLeavesTheRecordAsItWas)
{
    customize(*property_);
    // Starts with one encapsulation element, so that the second copy, with three, cannot reuse the
    // array and has to allocate.
    PRESTransportEncapsulationProperty first[1] = {encapsulations_[0]};
    auto small = zeroed<PRESPsWriterProperty>();
    memcpy(small.get(), property_.get(), sizeof(*small));
    small->transportEncapsulation = PRESPsTransportEncapsulationSequence{1, 1, first};
    // The function may run many times, so it builds its record anew on each pass. It returns true
    // when both copies went through and false when one of them failed.
    const allocwalk::Result r = allocwalk::walk([&] {
        auto rw = zeroed<PRESPsServiceWriterRW>();
        if (!PRESPsServiceWriterRW_copyFromProperty(nullptr, rw.get(), nullptr, small.get(), nullptr, nullptr, 0,
                                                    nullptr)) {
            return false;
        }
        // Taken between the copies, because the state after the first one is what a failed second
        // copy has to preserve.
        std::vector<uint8_t> before((const uint8_t *)rw.get(), (const uint8_t *)rw.get() + sizeof(*rw));
        const int32_t grown = PRESPsServiceWriterRW_copyFromProperty(nullptr, rw.get(), nullptr, property_.get(),
                                                                     nullptr, nullptr, 0, nullptr);
        if (!grown) {
            EXPECT_EQ(memcmp(before.data(), rw.get(), sizeof(*rw)), 0);
        }
        // Needed after success and failure alike: even if the second copy failed, the record still
        // owns what the first one allocated.
        PRESPsServiceWriterPropertyRW_finalize(&rw->settings);
        return grown != 0;
    });
    EXPECT_TRUE(r.completed);
    /* Both copies allocate the durability file name; the second also the
     * grown encapsulation array. */
    EXPECT_GE(r.failurePoints, 4);
}

// Checks two queries that combine a security bit with a QoS kind. The bits count only with the top
// bit set: 0x80000001 with durability 1 gives 1, but 0x00000001 with durability 2 gives 0. For the
// second query either 0x10 or 0x20 will do, and the kind must be 2, so 0x80000020 with kind 1
// gives 0.
TEST(PsEndpointPropertyCopyQuery, securityQueries)
{
    struct Case {
        uint32_t mask;
        int32_t durability;
        int32_t reliability;
        int32_t readProtectedDurable;
        int32_t protectedReliable;
    } cases[] = {
        {0x80000001u, 1, 1, 1, 0}, {0x80000001u, 0, 2, 0, 0}, {0x00000001u, 2, 2, 0, 0},
        {0x80000010u, 0, 2, 0, 1}, {0x80000020u, 0, 2, 0, 1}, {0x80000020u, 0, 1, 0, 0},
    };
    // One record serves all rows, which is fine because the three members the queries depend on
    // here are rewritten in each pass.
    auto rw = zeroed<PRESPsServiceWriterRW>();
    for (const Case &c : cases) {
        rw->settings.endpointSecurityAttributes.endpointMask = c.mask;
        rw->settings.durabilityQosPolicy.kind = c.durability;
        rw->settings.reliabilityQosPolicy.kind = c.reliability;
        EXPECT_EQ(PRESPsServiceWriterRW_isReadProtectedDurable(rw.get()), c.readProtectedDurable) << c.mask;
        EXPECT_EQ(PRESPsServiceWriterRW_isReliableWithProtectedPayloadOrKey(rw.get()), c.protectedReliable) << c.mask;
    }
}

} // namespace

namespace {

// The reader's counterpart of the writer fixture. The property is customized right in SetUp, so
// all tests start from the same values, and here too it only borrows its file name.
class PsReaderPropertyCopy : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        rw_ = zeroed<PRESPsServiceReaderRW>();
        property_ = zeroed<PRESPsReaderProperty>();
        PRESPsSrReaderProperty_initialize(property_.get());
        // No virtual GUID is set in the property, so the record is expected to take this one.
        rw_->handle.guid = MIGRtpsGuid{0x0A0A0A0Au, 0x0B0B0B0Bu, 0x0C0C0C0Cu, 0x000001C7u};
        PRESPsReaderProperty &p = *property_;
        p.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        p.parameter.common.reliabilityQosPolicy.kind = 2;
        p.parameter.common.durabilityQosPolicy.kind = 1;
        p.parameter.common.durabilityQosPolicy.storageSettings.fileName = fileName_;
        p.parameter.expectsInlineQos = 1;
        p.parameter.minimumSeparation = ORXNtpTime{1, 2};
        p.parameter.multicastLocator.kind = 1;
        p.parameter.multicastLocator.port = 7400;
        p.resourceLimitsQosPolicy.maxSamples = 33;
        p.readerResourceLimits.leading[3] = 12;
        p.readerSettingA = 1;
        p.readerSettingE = 5;
        p.propagateDisposeOfUnregisteredInstances = 1;
        p.lifespanUseSourceTimestamp = 1;
        p.availabilityQosPolicy.maxDataAvailabilityWaitingTime = ORXNtpTime{2, 0};
        // A value the copy is expected to leave out, chosen non-zero so that taking it by mistake
        // would show.
        p.readerProtocol.remoteWriterLeaseDuration = ORXNtpTime{99, 0};
        p.readerProtocol.receiveWindowSize = 64;
        // Zero seconds and a fraction of 0x80000000, which is half of 2^32 and so half a second.
        p.readerProtocol.nackPeriod = ORXNtpTime{0, 0x80000000u};
    }
    void TearDown() override
    {
        // Releases the file name the record owns before the record itself is freed.
        PRESPsServiceReaderPropertyRW_finalize(&rw_->settings);
        ModuleLogFixture::TearDown();
    }
    // The multicast flag matters for an enabled reader: with 0 a new multicast locator is refused
    // like other immutable members, and with 1 it is taken.
    int32_t copyFrom(const PRESPsReaderProperty *p, int32_t enabled, int32_t multicastChange = 0,
                     PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsServiceReaderRW_copyFromProperty(reason, rw_.get(), p, nullptr, nullptr, enabled, multicastChange,
                                                      nullptr);
    }
    std::unique_ptr<PRESPsServiceReaderRW, FreeDeleter> rw_;
    std::unique_ptr<PRESPsReaderProperty, FreeDeleter> property_;
    char fileName_[16] = "reader.db";
};

// Follows the writer's round trip: property to record, record to a second property, then
// comparison. Between the two copies it looks at the members that the record derives or leaves
// out.
TEST_F(PsReaderPropertyCopy, roundTripsEveryCopiedMember)
{
    ASSERT_EQ(copyFrom(property_.get(), 0), 1) << logtest::allLogged();
    EXPECT_EQ(memcmp(&rw_->settings.virtualGuid, &rw_->handle.guid, sizeof(MIGRtpsGuid)), 0);
    EXPECT_EQ(rw_->reliabilityKind, 2);
    EXPECT_EQ(rw_->durabilityKind, 1);
    EXPECT_EQ(rw_->settings.protocol.remoteWriterLeaseDuration.sec, 0); /* r1 is never taken */

    PRESPsServiceEndpointRO ro = {};
    ro.endpointKindMask = property_->endpointKindMask;
    auto back = zeroed<PRESPsReaderProperty>();
    PRESPsSrReaderProperty_initialize(back.get());
    // The record does not hold this duration, so the copy back cannot supply it. It is set
    // beforehand to let the whole protocol block be compared in one go.
    back->readerProtocol.remoteWriterLeaseDuration = property_->readerProtocol.remoteWriterLeaseDuration;
    ASSERT_EQ(PRESPsServiceReaderRW_copyToProperty(rw_.get(), &ro, nullptr, back.get(), 0, nullptr), 1);

    const PRESPsReaderProperty &p = *property_;
    const PRESPsReaderProperty &b = *back;
    EXPECT_EQ(memcmp(&b.readerProtocol, &p.readerProtocol, sizeof(p.readerProtocol)), 0);
    EXPECT_EQ(PRESPsReaderResourceLimits_compare(&b.readerResourceLimits, &p.readerResourceLimits), 0);
    EXPECT_EQ(memcmp(&b.resourceLimitsQosPolicy, &p.resourceLimitsQosPolicy, sizeof(p.resourceLimitsQosPolicy)), 0);
    EXPECT_EQ(memcmp(&b.readerDataLifecycle, &p.readerDataLifecycle, sizeof(p.readerDataLifecycle)), 0);
    EXPECT_EQ(memcmp(&b.parameter.multicastLocator, &p.parameter.multicastLocator, sizeof(ORXNetioLocator)), 0);
    EXPECT_EQ(memcmp(&b.parameter.minimumSeparation, &p.parameter.minimumSeparation, sizeof(ORXNtpTime)), 0);
    EXPECT_EQ(PRESDurabilityQosPolicy_compare(&b.parameter.common.durabilityQosPolicy,
                                              &p.parameter.common.durabilityQosPolicy),
              0);
    // Derived like the writer's send queue: maxSamples is 33 and becomes the receive queue size.
    EXPECT_EQ(b.parameter.recvQueueSize, 33);
    EXPECT_EQ(b.parameter.expectsInlineQos, 1);
    EXPECT_EQ(b.readerSettingA, 1);
    EXPECT_EQ(b.readerSettingE, 5);
    EXPECT_EQ(b.propagateDisposeOfUnregisteredInstances, 1);
    // The neighbouring dispose flag is 1 and this one was never set, so mixing up the two would
    // show here.
    EXPECT_EQ(b.propagateUnregisterOfDisposedInstances, 0);
    EXPECT_EQ(b.lifespanUseSourceTimestamp, 1);
    EXPECT_EQ(b.availabilityQosPolicy.maxDataAvailabilityWaitingTime.sec, 2);
    // Frees the file name that the copy back duplicated; the deleter would release just the struct
    // around it.
    PRESDurabilityQosPolicy_finalize(&back->parameter.common.durabilityQosPolicy);
}

struct ReaderImmutableCase {
    const char *name;
    std::function<void(PRESPsReaderProperty &)> change;
};

// Each row departs from the values in SetUp in one member, such as maxSamples 33 to 34 or the port
// 7400 to 7401. The locator row depends on the test passing 0 for the multicast change.
const ReaderImmutableCase READER_IMMUTABLE[] = {
    {"durability", [](PRESPsReaderProperty &p) { p.parameter.common.durabilityQosPolicy.kind = 0; }},
    {"reliability", [](PRESPsReaderProperty &p) { p.parameter.common.reliabilityQosPolicy.kind = 1; }},
    {"inline qos", [](PRESPsReaderProperty &p) { p.parameter.expectsInlineQos = 0; }},
    {"reader resource limits",
     [](PRESPsReaderProperty &p) { p.readerResourceLimits.fragmentation.maxFragmentsPerSample = 3; }},
    {"resource limits", [](PRESPsReaderProperty &p) { p.resourceLimitsQosPolicy.maxSamples = 34; }},
    {"setting E", [](PRESPsReaderProperty &p) { p.readerSettingE = 6; }},
    {"dispose of unregistered", [](PRESPsReaderProperty &p) { p.propagateDisposeOfUnregisteredInstances = 0; }},
    {"unregister of disposed", [](PRESPsReaderProperty &p) { p.propagateUnregisterOfDisposedInstances = 1; }},
    {"availability time",
     [](PRESPsReaderProperty &p) { p.availabilityQosPolicy.maxDataAvailabilityWaitingTime.sec = 3; }},
    {"lifespan source timestamp", [](PRESPsReaderProperty &p) { p.lifespanUseSourceTimestamp = 0; }},
    {"multicast locator", [](PRESPsReaderProperty &p) { p.parameter.multicastLocator.port = 7401; }},
};

// Applies each change to a fresh copy of the property and expects the refusal, its reason and an
// untouched record. Since a refused copy writes nothing, one snapshot from before the loop serves
// all rows.
TEST_F(PsReaderPropertyCopy, enabledReaderRefusesImmutableChangesUnchanged)
{
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    std::vector<uint8_t> before((const uint8_t *)rw_.get(), (const uint8_t *)rw_.get() + sizeof(*rw_));
    for (const ReaderImmutableCase &c : READER_IMMUTABLE) {
        SCOPED_TRACE(c.name);
        auto changed = zeroed<PRESPsReaderProperty>();
        memcpy(changed.get(), property_.get(), sizeof(*changed));
        c.change(*changed);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(copyFrom(changed.get(), 1, 0, &reason), 0);
        EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY);
        EXPECT_EQ(memcmp(before.data(), rw_.get(), sizeof(*rw_)), 0);
    }
    EXPECT_TRUE(logtest::logged("pres psReader"));
    // This line comes from the lifespan row and is still there because the captured log is kept
    // through the whole loop.
    EXPECT_TRUE(logtest::logged("use_source_timestamp is immutable"));
}

TEST_F(PsReaderPropertyCopy, enabledReaderTakesChangeableMembers)
{
    ASSERT_EQ(copyFrom(property_.get(), 0), 1);
    // The same kind of change that the refusal table rejects. It is accepted here because the call
    // below passes 1 for the multicast change.
    property_->parameter.multicastLocator.port = 7402;
    property_->parameter.common.deadlinePeriod = ORXNtpTime{8, 0};
    property_->readerDataLifecycle.autopurgeDisposedSamplesDelay = ORXNtpTime{5, 0};
    property_->readerProtocol.receiveWindowSize = 128;
    ASSERT_EQ(copyFrom(property_.get(), 1, 1), 1) << logtest::allLogged();
    EXPECT_EQ(rw_->settings.multicastLocator.port, 7402u);
    EXPECT_EQ(rw_->settings.deadline.sec, 8);
    EXPECT_EQ(rw_->settings.readerDataLifecycle.autopurgeDisposedSamplesDelay.sec, 5);
    EXPECT_EQ(rw_->settings.protocol.receiveWindowSize, 128);
}

// Needs just one copy, as there is no array to grow: a failure must leave the new record as blank
// as it was.
TEST_F(PsReaderPropertyCopy, allocationFailureLeavesTheRecordAsItWas)
{
    const allocwalk::Result r = allocwalk::walk([&] {
        auto rw = zeroed<PRESPsServiceReaderRW>();
        std::vector<uint8_t> before((const uint8_t *)rw.get(), (const uint8_t *)rw.get() + sizeof(*rw));
        if (!PRESPsServiceReaderRW_copyFromProperty(nullptr, rw.get(), property_.get(), nullptr, nullptr, 0, 0,
                                                    nullptr)) {
            // An unchanged record is still all zero and owns nothing, which is why this path can
            // return without finalizing it.
            EXPECT_EQ(memcmp(before.data(), rw.get(), sizeof(*rw)), 0);
            return false;
        }
        PRESPsServiceReaderPropertyRW_finalize(&rw->settings);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // The duplicate of the durability file name is at least one allocation that can fail, so a
    // walk without any failure point would have tested nothing.
    EXPECT_GE(r.failurePoints, 1);
}

} // namespace
