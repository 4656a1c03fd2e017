/* The participant and endpoint discovery services, scripted against the
 * real remote-participant layer and publication/subscription service, with
 * the stub plug-ins of the manager's tests: assertion in parts and whole,
 * ignore codes, two participant and two endpoint plug-ins, unregistration
 * against removal, by GUID, by cookie and by participant, the announcer
 * check of endpoints, and an allocation-failure walk over the
 * assertions. */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "PluginManagerFixture.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "disc/pluggable/EndpointDiscoveryServices.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"
#include "disc/remoteParticipant/RemoteParticipantLocatorHook.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/PsServiceTables.h"
#include "pres/psService/PsSixByteType.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "support/AllocFailureWalk.h"
#include "support/LoopbackLocator.h"
#include "support/Poll.h"
#include "support/SecurityPluginStandIn.h"
#include "support/SecurityStandInFixture.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"
#include "support/TypeObjectV2Property.h"

namespace {

// In RTPS the low byte of an object id gives the entity kind: 0x02 is a user writer with key, 0x07
// a user reader with key. So 0x102 and 0x107 share the entity key 1 and differ in kind. Adding
// 0x100 moves on to the next key and leaves the kind alone, which the scripts use to make further
// writers.
constexpr uint32_t WRITER_OID = 0x00000102u;
constexpr uint32_t READER_OID = 0x00000107u;

// parameter_, publication_ and subscription_ are one shared set of announcement data. The helpers
// build samples that refer to them, so a script bends a field and the next assertion carries it.
// An entity can be recorded in three places, the manager's tables, the participant layer and the
// service, and there is a helper to ask each of them, because the scripts check that the three
// agree after success and after refusal.
class DiscoveryServicesTest : public PluginManagerTest {
protected:
    void SetUp() override
    {
        PluginManagerTest::SetUp();
        // A failed ASSERT_ in the base class leaves only the base class's SetUp. Without this
        // check the steps below would go on with a participant, service or database that was not
        // made.
        if (HasFatalFailure()) return;
        /* As the participant runs it: the service inside the participant's
         * area (the service enters the participant's tables), and the
         * manager's tables below both. */
        takeServiceDown(service_);
        // The area has to be in the description before newService is called, since it is part of
        // what the service is created from.
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipant_setService(participant_, &PRES_PS_SERVICE_FUNCTION_TABLE, worker_), 1);
        // The table area made by the base fixture gives way to one of level 2 before the manager
        // is created. The old one is destroyed first because tableEa_ is the field that names it
        // and is overwritten by the next line.
        VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 2, "disc tables", worker_);
        ASSERT_NE(tableEa_, nullptr);
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        // Announcements are judged against these two values. Domain 0 is what the other-domain
        // cases differ from, and the prefix is how the manager recognises an announcement of its
        // own participant; the scripts read it back from manager_->_property to forge one.
        property_.domainId = 0;
        property_.participantGuidPrefix = {participantGuid_.hostId, participantGuid_.appId,
                                           participantGuid_.instanceId};
        ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
        // Zeroing leaves the domain tag, the partition list and the identity token empty. Scripts
        // that set one of them put it back afterwards, so a later assertion in the same test
        // starts from plain data.
        memset(&parameter_, 0, sizeof(parameter_));
        parameter_.vendorId = 0x0103;
        parameter_.protocolVersion = 0x0205;
        parameter_.productVersion = {6, 1, 0, 0};
        parameter_.domainId = 0;
        /* Remote participants stay until a script takes them away. */
        ORXNtpTime_setInfinite(&parameter_.leaseDuration);
        parameter_.metatrafficUnicastLocators.count = 1;
        // These locators differ from the one removedLocator() gives, (9, 7400), so refusing that
        // locator does not touch ordinary announcements.
        parameter_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7410);
        parameter_.defaultUnicastLocators.count = 1;
        parameter_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
        // This gives both samples their parameter structures, including the topic and type-name
        // buffers that prepareWriter and prepareReader copy into without allocating.
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&publication_, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&subscription_, 1), 1);
    }

    void TearDown() override
    {
        // Finalizing works on whatever the parameters still point to. A script that lent stack or
        // fixture memory to publication_ or subscription_ must have detached it by now.
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&publication_, 1);
        DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&subscription_, 1);
        PluginManagerTest::TearDown();
    }

    // The sample borrows parameter_ by pointer and holds no copy. A change of parameter_ made
    // after this call is still seen by the sample, and the sample must not outlive the fixture.
    DISCBuiltinTopicParticipantData participantData(const MIGRtpsGuid &guid)
    {
        DISCBuiltinTopicParticipantData d;
        memset(&d, 0, sizeof(d));
        d.key = guid;
        d.parameter = &parameter_;
        return d;
    }

    // Runs the bootstrap and the configuration part in one call. The origin names writer
    // 0x000100C2, the object id RTPS gives the builtin participant announcer. A result of 1 does
    // not mean that the participant was recorded: an ignored one also gives 1, with *ignored set
    // to 1, so callers that care pass ignored or look into the tables.
    int32_t assertFull(DISCParticipantDiscoveryPlugin *pdp, const MIGRtpsGuid &guid,
                       const DISCCookieHandle *cookie = nullptr, int32_t *known = nullptr, int32_t *ignored = nullptr)
    {
        DISCBuiltinTopicParticipantData d = participantData(guid);
        const DISCSampleOrigin origin = {{guid.hostId, guid.appId, guid.instanceId, 0x000100C2u}, {0, 0}};
        return DISCParticipantDiscoveryPlugin_assertRemoteParticipantFull(pdp, known, ignored, &d, &origin, cookie,
                                                                          nullptr, worker_);
    }

    // Looks into the participant layer's own table, which is keyed by the GUID prefix, so the
    // object id of guid plays no part. The manager keeps a separate record; a script that removes
    // a participant from one side only can see the two differ. False also stands for a cursor that
    // could not be started.
    bool layerKnows(const MIGRtpsGuid &guid)
    {
        const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) != 0;
        VRAKCursor_finish(cursor);
        return found;
    }

    // Copies the record inside the callback so that the caller can compare it after leaving the
    // table. For an unknown participant the expectation fails and a zeroed record comes back, so
    // scripts that expect absence ask remoteParticipantKnown instead.
    DISCRemoteParticipantRW participantRecord(const MIGRtpsGuid &guid)
    {
        DISCRemoteParticipantRW out;
        memset(&out, 0, sizeof(out));
        EXPECT_TRUE(withRemoteParticipant(guid, [&](DISCRemoteParticipantRW *rw) { out = *rw; }));
        return out;
    }

    /* The remote endpoint record of guid in the manager's table, if any. */
    bool endpointRecord(DISCPluginManagerCursor which, const MIGRtpsGuid &guid, DISCRemoteEndpointRW *out = nullptr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(DISCPluginManager_getCursor(manager_, which), &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) != 0;
        // out is filled only for a record that was found, and a failed copy turns the answer into
        // false. Callers therefore assert the result before they read out.
        if (found && out != nullptr) {
            found = VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)sizeof(*out), 0, 0) != 0;
        }
        VRAKCursor_finish(cursor);
        return found;
    }

    // Uses the property getter as a test of existence. A successful get has to be paired with the
    // return call, which hands back what the property holds; the failing path has nothing to
    // return. The reason is not passed on, so every failure reads as unknown.
    bool serviceKnowsWriter(const MIGRtpsGuid &guid)
    {
        PRESPsRemoteWriterProperty p;
        memset(&p, 0, sizeof(p));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESPsService_getRemoteWriterProperty(service_, &reason, &p, nullptr, &guid, worker_)) return false;
        PRESPsService_returnRemoteWriterProperty(service_, &p);
        return true;
    }

    // The reader side has its own get and return pair. A property got as a reader's must go back
    // through the reader's return call.
    bool serviceKnowsReader(const MIGRtpsGuid &guid)
    {
        PRESPsRemoteReaderProperty p;
        memset(&p, 0, sizeof(p));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESPsService_getRemoteReaderProperty(service_, &reason, &p, nullptr, &guid, worker_)) return false;
        PRESPsService_returnRemoteReaderProperty(service_, &p);
        return true;
    }

    // Sets identity, names, vendor and reliability and leaves the rest of the parameter as it was,
    // so type information or user data from an earlier step stays. It also writes the topic
    // "Square" each time: a case with another topic has to write it after this call.
    void prepareWriter(const MIGRtpsGuid &participant, uint32_t objectId)
    {
        publication_.participantGuid = participant;
        publication_.guid = {participant.hostId, participant.appId, participant.instanceId, objectId};
        strcpy(publication_.parameter->common.topic, "Square");
        strcpy(publication_.parameter->common.typeName, "ShapeType");
        publication_.parameter->common.vendorId = parameter_.vendorId;
        publication_.parameter->common.reliabilityQosPolicy.kind = 2;
    }

    void prepareReader(const MIGRtpsGuid &participant, uint32_t objectId)
    {
        subscription_.participantGuid = participant;
        subscription_.guid = {participant.hostId, participant.appId, participant.instanceId, objectId};
        strcpy(subscription_.parameter->common.topic, "Square");
        strcpy(subscription_.parameter->common.typeName, "ShapeType");
        subscription_.parameter->common.vendorId = parameter_.vendorId;
        // In RTPS the locator kind -1 marks an invalid locator, so the reader announces no
        // multicast address.
        subscription_.parameter->multicastLocator.kind = -1;
    }

    // Gives the origin of an announcement: the builtin writer that sent it. In RTPS 0x000003C2 is
    // the publications announcer and 0x000004C2 the subscriptions announcer. The prefix matters as
    // much as the object id, since an endpoint announced by a writer of another participant is
    // refused.
    DISCSampleOrigin announcerOf(const MIGRtpsGuid &participant, uint32_t objectId)
    {
        return {{participant.hostId, participant.appId, participant.instanceId, objectId}, {0, 0}};
    }

    /* An application's reader for the builtin topics on a type of
     * six-byte samples of its own (keyed: instances keyed by the GUID of
     * the key hash), its type registered and its topic made under the
     * names; null with a failure recorded. */
    PRESPsReader *applicationReader(PRESTypePlugin *plugin, whdtest::TypeSizes *sizes, const char *typeName,
                                    const char *topicName, bool keyed, PRESTopic **topic)
    {
        *plugin = sixtype::plugin(sizes, typeName);
        // The parentheses zero the six bytes. DepartureSampleTest relies on that: its converter
        // writes 0x5A into byte 0, and a zero there would show a sample that no converter had
        // filled.
        plugin->createSample = [](PRESTypePluginEndpointData) -> void * { return new uint8_t[6](); };
        plugin->deleteSample = [](PRESTypePluginEndpointData, void *sample) {
            delete[] static_cast<uint8_t *>(sample);
        };
        // Every sample is allocated afresh and needs no handle, so the handle is set to null and
        // returnSample below ignores it. new[] here pairs with delete[] there.
        plugin->getSample = [](PRESTypePluginEndpointData, void **handle) -> void * {
            *handle = nullptr;
            return new uint8_t[6]();
        };
        plugin->returnSample = [](PRESTypePluginEndpointData, void *sample, void *) {
            delete[] static_cast<uint8_t *>(sample);
        };
        // With the GUID key kind the 16-byte key hash is the instance's key. The entity kind
        // passed when the reader is created has to agree: 0x07 is the RTPS kind of a reader with
        // key, 0x04 of one without.
        if (keyed) plugin->getKeyKind = []() -> int32_t { return PRES_TYPEPLUGIN_GUID_KEY; };
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESParticipant_registerType(participant_, &reason, plugin, typeName, nullptr, worker_), 1);
        *topic = PRESParticipant_createTopic(participant_, &reason, nullptr, topicName, typeName, 0x0A, nullptr,
                                             nullptr, 0, worker_);
        EXPECT_NE(*topic, nullptr) << logtest::allLogged();
        // The group is made and enabled before the reader is created in it. Topic and group are
        // checked together below because the reader's creation dereferences *topic.
        void *sub = PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_);
        if (*topic == nullptr || sub == nullptr || !PRESPsService_enableGroup(service_, nullptr, sub, worker_)) {
            ADD_FAILURE() << "no topic or subscriber";
            return nullptr;
        }
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        property.parameter.multicastLocator.kind = -1;
        /* An instance for every entity of a script: departed ones stay. */
        property.resourceLimitsQosPolicy.maxInstances = 64;
        auto *reader = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub, &(*topic)->localTopicWR, plugin, keyed ? 0x07 : 0x04, &property, nullptr,
            0, 0, worker_));
        if (reader == nullptr || !PRESPsService_enableLocalEndpoint(service_, nullptr, reader, worker_)) {
            ADD_FAILURE() << logtest::allLogged();
            return nullptr;
        }
        return reader;
    }

    /* A metatraffic locator no participant of the scripts announces. */
    static ORXNetioLocator removedLocator() { return testsupport::loopbackUdpv4Locator(9, 7400); }

    // Taking empties the stubs' list, so a check sees what happened since the previous take.
    // Scripts call this and drop the result to start a step with an empty list.
    std::vector<std::string> events() { return stubs_.take(); }
    static bool has(const std::vector<std::string> &e, const std::string &what)
    {
        return std::find(e.begin(), e.end(), what) != e.end();
    }

    PRESParticipantParameter parameter_;
    DISCBuiltinTopicPublicationData publication_{};
    DISCBuiltinTopicSubscriptionData subscription_{};
};

/* ---- Participants ---- */

TEST_F(DiscoveryServicesTest, FullAssertionMakesTheRecordAndActivatesEndpointDiscovery)
{
    // Both plug-ins are registered before the assertion. The numbers in the event names follow the
    // order of registration, so the first ones appear as pdp0 and edp0.
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    ASSERT_NE(pdp, nullptr);
    ASSERT_NE(edp, nullptr);
    const MIGRtpsGuid guid = remoteGuid(1);
    // Starting from -1 shows that the call itself wrote the outputs: a 0 afterwards cannot be a
    // leftover.
    int32_t known = -1;
    int32_t ignored = -1;
    ASSERT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
    EXPECT_EQ(known, 0);
    EXPECT_EQ(ignored, 0);
    EXPECT_TRUE(layerKnows(guid));
    const DISCRemoteParticipantRW rw = participantRecord(guid);
    // One participant plug-in asserted the record and one endpoint plug-in accepted it, hence the
    // ones. configAsserted and edpCount[0] show that the second part went through as well; after a
    // bootstrap alone both are still 0, as the next test checks.
    EXPECT_EQ(rw.assertingPdpCount, 1);
    EXPECT_EQ(rw.assertedByPdp[0], 1);
    EXPECT_EQ(rw.configAsserted, 1);
    EXPECT_EQ(rw.edpCount[0], 1);
    EXPECT_EQ(rw.edpAccepted[0][0], 1);
    const std::vector<std::string> e = events();
    EXPECT_TRUE(has(e, "pdp0:remoteEnabled"));
    EXPECT_TRUE(has(e, "edp0:remoteEnabled"));

    /* The same announcement again: the record is known, nothing told. */
    ASSERT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
    EXPECT_EQ(known, 1);
    EXPECT_FALSE(has(events(), "pdp0:remoteEnabled"));
}

TEST_F(DiscoveryServicesTest, BootstrapThenConfiguration)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    const MIGRtpsGuid guid = remoteGuid(2);
    DISCBuiltinTopicParticipantData d = participantData(guid);
    // The first word, 2, serves as a marker: it has to turn up unchanged in words[0] of the
    // record.
    const DISCParticipantBootstrapInfo info = {{2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t known = -1;
    int32_t pending = -1;
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, &known, &pending, &d,
                                                                              nullptr, nullptr, &info, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(known, 0);
    EXPECT_EQ(pending, 0);
    DISCRemoteParticipantRW rw = participantRecord(guid);
    EXPECT_EQ(rw.configAsserted, 0);
    EXPECT_EQ(rw.bootstrapInfo.words[0], 2u);
    EXPECT_EQ(rw.edpCount[0], 0) << "no endpoint discovery before the configuration";
    // Kept so that the configuration can be seen as exactly one change of the record, from version
    // to version + 1.
    const int32_t version = rw.version;

    // first tells whether this call completed the participant. The first configuration gives 1 and
    // starts endpoint discovery; the repeat below succeeds too but gives 0.
    int32_t first = -1;
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, &first, &d, nullptr, nullptr,
                                                                           0, worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(first, 1);
    rw = participantRecord(guid);
    EXPECT_EQ(rw.configAsserted, 1);
    EXPECT_EQ(rw.version, version + 1);
    EXPECT_EQ(rw.edpCount[0], 1);
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, &first, &d, nullptr, nullptr,
                                                                           0, worker_),
              1);
    EXPECT_EQ(first, 0);
}

TEST_F(DiscoveryServicesTest, ConfigurationOfAnUnknownParticipantFails)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    // No bootstrap precedes this one. The configuration part completes an existing record and does
    // not create it, so the call fails and the table stays without the participant.
    DISCBuiltinTopicParticipantData d = participantData(remoteGuid(3));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, nullptr, &d, nullptr, nullptr,
                                                                           0, worker_),
              0);
    EXPECT_FALSE(remoteParticipantKnown(remoteGuid(3)));
}

TEST_F(DiscoveryServicesTest, RefusedAndIgnoredBootstraps)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    // A row with a null message is refused without a check of the log. The name goes into the
    // trace of a failing row.
    struct Case {
        const char *name;
        MIGRtpsGuid guid;
        int32_t domainId;
        const char *tag;
        PRESReturnCode_t reason;
        const char *logged;
    };
    const MIGRtpsGuidPrefix &self = manager_->_property.participantGuidPrefix;
    const MIGRtpsGuid selfGuid = {self.hostId, self.appId, self.instanceId, 0x1C1u};
    // The first three rows are malformed for a remote participant: the manager's own prefix, an
    // object id other than the participant id 0x1C1, and a prefix of zeros. They give an error and
    // a message. The last two are well formed but belong to domain 5 or to the tag "blue", and are
    // merely ignored.
    const Case cases[] = {
        {"self", selfGuid, 0, nullptr, PRES_RETURN_ERROR, "Ignoring participant announcement from self"},
        {"not a participant",
         {1, 2, 3, 0x102u},
         0,
         nullptr,
         PRES_RETURN_ERROR,
         "Ignoring GUID with a non-participant object ID (0x00000001,0x00000002,0x00000003:0x00000102)"},
        {"zero prefix", {0, 0, 0, 0x1C1u}, 0, nullptr, PRES_RETURN_ERROR, "Ignoring GUID with an unknown GUID prefix"},
        {"other domain", remoteGuid(4), 5, nullptr, PRES_RETURN_IGNORED, nullptr},
        {"other tag", remoteGuid(4), 0, "blue", PRES_RETURN_IGNORED, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both values must be set before the call; the sample built below reads them through its
        // pointer to parameter_.
        parameter_.domainId = c.domainId;
        parameter_.domainTag = const_cast<char *>(c.tag);
        DISCBuiltinTopicParticipantData d = participantData(c.guid);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, nullptr, nullptr, &d,
                                                                                  nullptr, nullptr, nullptr, worker_),
                  0);
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(remoteParticipantKnown(c.guid));
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
    parameter_.domainTag = nullptr;
    parameter_.domainId = 0;
    /* The configuration part of self: the own-entity warning. */
    logtest::clearCaptured();
    // The configuration part has its own check for the local participant, with a message different
    // from the one the bootstrap part logs for the same GUID.
    DISCBuiltinTopicParticipantData own = participantData(selfGuid);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, nullptr, &own, nullptr,
                                                                           nullptr, 0, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("plugin asserting participant's own entity (ignored)")) << logtest::allLogged();
    EXPECT_FALSE(remoteParticipantKnown(selfGuid));
    /* Domain -1 is accepted. */
    parameter_.domainId = -1;
    EXPECT_EQ(assertFull(pdp, remoteGuid(5)), 1) << logtest::allLogged();
    /* A known participant announced from another domain is removed, and
     * the endpoint plug-ins it was offered to are told. */
    ASSERT_NE(registerEdp(), nullptr);
    parameter_.domainId = 0;
    // The participant is first accepted in domain 0 and then announced with domain 9. That call
    // returns 1 with known and ignored both 1, and the record leaves the manager and the layer, so
    // an accepted participant does not linger once it has moved.
    const MIGRtpsGuid moving = remoteGuid(6);
    ASSERT_EQ(assertFull(pdp, moving), 1) << logtest::allLogged();
    (void)events();
    parameter_.domainId = 9;
    int32_t ignored = 0;
    int32_t known = 0;
    EXPECT_EQ(assertFull(pdp, moving, nullptr, &known, &ignored), 1);
    EXPECT_EQ(ignored, 1);
    EXPECT_EQ(known, 1);
    EXPECT_TRUE(has(events(), "edp0:remoteDeleted:6:1"));
    EXPECT_FALSE(remoteParticipantKnown(moving));
    EXPECT_FALSE(layerKnows(moving));
}

/* The remote-participant layer's ignore reasons for a participant new to
 * discovery: refused by the bootstrap part with the reason and its
 * message, nothing recorded; the full assertion counts it ignored and
 * skips or ignores the configuration part. */
TEST_F(DiscoveryServicesTest, IgnoreReasonsOfTheLayer)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    char partition[] = "blue";
    const uint32_t localMask = participant_->property.vendorBuiltinEndpointMask;
    // announce bends one thing in parameter_ and leaves the rest plain, so a refusal can be put
    // down to that one difference. The functions capture nothing; what they need comes in as
    // arguments.
    struct Case {
        const char *name;
        void (*announce)(PRESParticipantParameter &, char *partition, uint32_t localMask);
        PRESReturnCode_t reason;
        const char *logged;
    };
    const Case cases[] = {
        {"no matching partition",
         [](PRESParticipantParameter &p, char *name, uint32_t) {
             // The 5 counts the four letters of "blue" and its NUL, as both the capacity and the
             // length of the list.
             p.partition = {5, 5, name};
         },
         PRES_RETURN_NOT_MATCHING_PARTITION, "with no matching partition."},
        {"incompatible discovery plug-ins",
         [](PRESParticipantParameter &p, char *, uint32_t mask) {
             /* A configuration channel of each kind the local one lacks or has. */
             p.vendorBuiltinEndpointMask = mask ^ 0x280u;
         },
         PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS, "due to incompatible participant discovery plugins."},
        {"another domain", [](PRESParticipantParameter &p, char *, uint32_t) { p.domainId = 3; }, PRES_RETURN_IGNORED,
         nullptr},
        {"announced from a removed locator",
         [](PRESParticipantParameter &p, char *, uint32_t) {
             p.metatrafficUnicastLocators.locators[0] = removedLocator();
         },
         PRES_RETURN_REMOVED_LOCATOR, "due to removed locator."},
    };
    /* Announcements from this locator are refused from now on. */
    const ORXNetioLocator removed = removedLocator();
    // The locator has to be refused before the loop starts. The other rows announce the locator
    // from SetUp, so this call does not change their outcome.
    ASSERT_EQ(PRESParticipant_removeRemoteParticipantFromLocator(participant_, &removed, nullptr, worker_), 1)
        << logtest::allLogged();
    // Each row gets a participant of its own, numbers 60 to 63, so a trace left by one row could
    // not make the next look known. Number 64 is left for the participant ignored by the user.
    uint32_t instance = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuid guid = remoteGuid(instance++);
        // A full copy is kept and put back at the end of the row, since the announce functions may
        // change different fields.
        const PRESParticipantParameter plain = parameter_;
        c.announce(parameter_, partition, localMask);
        logtest::clearCaptured();
        DISCBuiltinTopicParticipantData d = participantData(guid);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        int32_t previouslyKnown = -1;
        EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
                      pdp, &reason, &previouslyKnown, nullptr, &d, nullptr, nullptr, nullptr, worker_),
                  0);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(previouslyKnown, 0);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
        EXPECT_FALSE(remoteParticipantKnown(guid));
        EXPECT_FALSE(layerKnows(guid));
        // The same participant goes through the full assertion as well. Where the bootstrap part
        // returned 0 with a reason, the full one returns 1 and reports the refusal through
        // ignored; known stays 0 because the first refusal recorded nothing.
        int32_t ignored = -1;
        int32_t known = -1;
        EXPECT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
        EXPECT_EQ(ignored, 1);
        EXPECT_EQ(known, 0);
        EXPECT_FALSE(remoteParticipantKnown(guid));
        EXPECT_FALSE(has(events(), "pdp0:remoteEnabled"));
        parameter_ = plain;
    }

    /* Ignored by the user: refused by the layer with its message. */
    const MIGRtpsGuid unwanted = remoteGuid(instance);
    // Ignoring goes by prefix and is set before the first announcement, so the layer refuses a
    // participant it has not seen yet.
    const MIGRtpsGuidPrefix unwantedPrefix = {unwanted.hostId, unwanted.appId, unwanted.instanceId};
    ASSERT_EQ(PRESParticipant_ignoreRemoteParticipant(participant_, &unwantedPrefix, worker_), 1)
        << logtest::allLogged();
    logtest::clearCaptured();
    DISCBuiltinTopicParticipantData d = participantData(unwanted);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, nullptr, nullptr, &d,
                                                                              nullptr, nullptr, nullptr, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    EXPECT_TRUE(logtest::logged("ignored by user.")) << logtest::allLogged();
    EXPECT_FALSE(remoteParticipantKnown(unwanted));
    EXPECT_FALSE(layerKnows(unwanted));
}

/* A participant announcing domain -1 (unknown) with the manager's tag is
 * taken as one of the domain: accepted, not ignored, recorded and told. */
TEST_F(DiscoveryServicesTest, ADomainOfMinusOneIsAcceptedAndNotIgnored)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    // The manager's own domain is 0 here, so the announced -1 does not equal it. Acceptance thus
    // rests on -1 being let through the domain check, not on the two being equal.
    parameter_.domainId = -1;
    const MIGRtpsGuid guid = remoteGuid(21);
    int32_t known = -1;
    int32_t ignored = -1;
    EXPECT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
    EXPECT_EQ(ignored, 0);
    EXPECT_EQ(known, 0);
    EXPECT_TRUE(remoteParticipantKnown(guid));
    EXPECT_TRUE(layerKnows(guid));
    EXPECT_TRUE(has(events(), "pdp0:remoteEnabled"));
    parameter_.domainId = 0;
}

/* The full assertion of a participant whose partitions match none of the
 * local ones: one not known before stops at the bootstrap part, one
 * already known (here bootstrapped, its configuration still to come) goes
 * on to the configuration part all the same, which logs its reception
 * before the layer decides. Both count as ignored. */
TEST_F(DiscoveryServicesTest, AKnownParticipantWithoutMatchingPartitionsReachesTheConfigurationPart)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    char partition[] = "blue";
    const PRESParticipantParameter plain = parameter_;
    // The two passes use participants 23 and 22, so the second does not meet anything the first
    // one left.
    for (const bool knownBefore : {false, true}) {
        SCOPED_TRACE(knownBefore ? "known" : "new");
        const MIGRtpsGuid guid = remoteGuid(knownBefore ? 22 : 23);
        // The previous pass left the partition "blue" in parameter_. The bootstrap of the known
        // participant has to be plain, or it would be refused too.
        parameter_ = plain;
        if (knownBefore) {
            DISCBuiltinTopicParticipantData d = participantData(guid);
            PRESReturnCode_t reason = PRES_RETURN_OK;
            ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
                          pdp, &reason, nullptr, nullptr, &d, nullptr, nullptr, nullptr, worker_),
                      1)
                << logtest::allLogged();
        }
        parameter_.partition = {5, 5, partition};
        logtest::clearCaptured();
        int32_t known = -1;
        int32_t ignored = -1;
        EXPECT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
        EXPECT_EQ(known, knownBefore ? 1 : 0);
        EXPECT_EQ(ignored, 1);
        EXPECT_TRUE(logtest::logged("with no matching partition.")) << logtest::allLogged();
        // The reception message is the sign that the configuration part was reached. Its text
        // takes 78 characters, 46 for the words and 32 for three numbers of ten characters and two
        // commas, so it fits into 96 with the NUL.
        char reception[96];
        snprintf(reception, sizeof(reception), "plugin discovered/updated remote participant: 0x%08X,0x%08X,0x%08X",
                 guid.hostId, guid.appId, guid.instanceId);
        EXPECT_EQ(logtest::logged(reception), knownBefore) << logtest::allLogged();
        EXPECT_FALSE(layerKnows(guid));
    }
    parameter_ = plain;
}

/* A configuration the layer cannot place (it dropped the bootstrapped
 * participant meanwhile, as a purge does) is ignored as not found: the
 * record stays bootstrapped, nothing is activated, and no removal failure
 * is reported for a participant the layer no longer holds. */
TEST_F(DiscoveryServicesTest, AConfigurationTheLayerNoLongerKnowsIsIgnoredAsNotFound)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    const MIGRtpsGuid guid = remoteGuid(70);
    const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
    DISCBuiltinTopicParticipantData d = participantData(guid);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, nullptr, nullptr, &d,
                                                                              nullptr, nullptr, nullptr, worker_),
              1)
        << logtest::allLogged();
    PRESReturnCode_t layerReason = PRES_RETURN_ERROR;
    // The removal goes straight to the layer, past the manager. From here on the manager still has
    // a bootstrapped record while the layer has nothing, which is the disagreement the
    // configuration part has to cope with.
    ASSERT_EQ(PRESParticipant_removeRemoteParticipant(participant_, &layerReason, &prefix, worker_), 1);
    (void)events();
    logtest::clearCaptured();
    int32_t first = -1;
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, &first, &d, nullptr, nullptr,
                                                                           0, worker_),
              0);
    // The call fails with a reason of its own kind, and first is written as 0. The record is
    // checked next because a failure that dropped or completed it would change what the following
    // announcement does.
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(logtest::logged("not found.")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("FAILED TO REMOVE")) << logtest::allLogged();
    ASSERT_TRUE(remoteParticipantKnown(guid));
    const DISCRemoteParticipantRW rw = participantRecord(guid);
    EXPECT_EQ(rw.configAsserted, 0);
    EXPECT_EQ(rw.edpCount[0], 0);
    EXPECT_FALSE(has(events(), "edp0:remoteEnabled"));
    EXPECT_FALSE(layerKnows(guid));

    /* The next full announcement brings it back whole. */
    int32_t known = -1;
    // known becomes 1 because the manager's record survived, and the layer takes the participant
    // anew from the bootstrap part of this call. Bootstrapped and configured on both sides again,
    // the participant is back to the ordinary state.
    int32_t ignored = -1;
    ASSERT_EQ(assertFull(pdp, guid, nullptr, &known, &ignored), 1) << logtest::allLogged();
    EXPECT_EQ(known, 1);
    EXPECT_EQ(ignored, 0);
    EXPECT_TRUE(layerKnows(guid));
    EXPECT_EQ(participantRecord(guid).configAsserted, 1);
}

TEST_F(DiscoveryServicesTest, CookieOfAnotherPluginIsRefused)
{
    DISCParticipantDiscoveryPlugin *a = registerPdp();
    DISCParticipantDiscoveryPlugin *b = registerPdp();
    DISCCookieHandle cookie;
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {1};
    // The cookie is made by a and then handed in with calls of b. The assertion fails as a whole,
    // so no participant record is left either, and removal by the foreign cookie returns 0.
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertCookie(a, nullptr, &cookie, value, worker_), 1);
    EXPECT_EQ(assertFull(b, remoteGuid(6), &cookie), 0);
    EXPECT_FALSE(remoteParticipantKnown(remoteGuid(6)));
    int32_t reason = 0;
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(b, &reason, &cookie, nullptr, worker_),
              0);
    EXPECT_EQ(reason, 1);
}

TEST_F(DiscoveryServicesTest, TwoParticipantPluginsUnregisterInTurn)
{
    DISCParticipantDiscoveryPlugin *a = registerPdp();
    DISCParticipantDiscoveryPlugin *b = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    const MIGRtpsGuid guid = remoteGuid(7);
    ASSERT_EQ(assertFull(a, guid), 1) << logtest::allLogged();
    (void)events();
    /* The second plug-in's bootstrap: told enabled, not counted yet. */
    DISCBuiltinTopicParticipantData d = participantData(guid);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // This is only the bootstrap part, so the count of asserting plug-ins stays at 1 until the
    // configuration below makes it 2. The list of events was emptied just before, so the enabled
    // event seen next belongs to this call.
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(b, &reason, nullptr, nullptr, &d, nullptr,
                                                                              nullptr, nullptr, worker_),
              1);
    EXPECT_TRUE(has(events(), "pdp0:remoteEnabled"));
    EXPECT_EQ(participantRecord(guid).assertingPdpCount, 1);
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(b, &reason, nullptr, &d, nullptr, nullptr, 0,
                                                                           worker_),
              1);
    EXPECT_EQ(participantRecord(guid).assertingPdpCount, 2);
    (void)events();

    int32_t out = 0;
    // Traced by the count: 2 becomes 1 when a lets go, so the record and the layer's participant
    // stay and the endpoint plug-ins hear of an unregistration. A second call by a changes
    // nothing, so one plug-in cannot give up another's claim. When b lets go the count is used up
    // and the record goes.
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(a, &out, &guid, nullptr, worker_), 1);
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(remoteParticipantKnown(guid));
    EXPECT_TRUE(has(events(), "edp0:remoteUnregistered"));
    EXPECT_TRUE(layerKnows(guid));
    /* Unregistering again from the same plug-in changes nothing. */
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(a, &out, &guid, nullptr, worker_), 1);
    EXPECT_EQ(participantRecord(guid).assertingPdpCount, 1);

    ASSERT_EQ(DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(b, &out, &guid, nullptr, worker_), 1);
    EXPECT_FALSE(remoteParticipantKnown(guid));
    /* Unknown now: still a success. */
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(b, &out, &guid, nullptr, worker_), 1);
    // Removal of a participant that is no longer there succeeds as well, so callers need not ask
    // first whether it is known.
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipant(b, &out, &guid, nullptr, worker_), 1);
    EXPECT_EQ(out, 1);
}

TEST_F(DiscoveryServicesTest, RemovalTakesTheParticipantAwayAtOnce)
{
    DISCParticipantDiscoveryPlugin *a = registerPdp();
    DISCParticipantDiscoveryPlugin *b = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    const MIGRtpsGuid guid = remoteGuid(8);
    ASSERT_EQ(assertFull(a, guid), 1);
    ASSERT_EQ(assertFull(b, guid), 1);
    (void)events();
    int32_t reason = 0;
    // Two plug-ins assert the participant, yet one removal is enough. Unlike unregistration it
    // does not wait for the other plug-in, and the participant leaves the layer in the same call.
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipant(a, &reason, &guid, nullptr, worker_), 1);
    EXPECT_FALSE(remoteParticipantKnown(guid));
    EXPECT_FALSE(layerKnows(guid));
    EXPECT_TRUE(has(events(), "edp0:remoteDeleted:8:1"));
}

TEST_F(DiscoveryServicesTest, ByCookieEmptiesTheCookiesList)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCCookieHandle cookie;
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {7};
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertCookie(pdp, nullptr, &cookie, value, worker_), 1);
    /* An empty list: nothing to do. */
    int32_t reason = 0;
    EXPECT_EQ(
        DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantsByCookie(pdp, &reason, &cookie, nullptr, worker_),
        1);
    ASSERT_EQ(assertFull(pdp, remoteGuid(9), &cookie), 1) << logtest::allLogged();
    // Three assertions cover two participants, so two list entries are in use. Removing number 9
    // by GUID leaves one, and the removal by cookie takes that one and its participant.
    ASSERT_EQ(assertFull(pdp, remoteGuid(10), &cookie), 1) << logtest::allLogged();
    ASSERT_EQ(assertFull(pdp, remoteGuid(10), &cookie), 1) << "listed once however often asserted";
    EXPECT_EQ(nodesInUse(), 2);
    /* One removed by GUID drops its entry at once. */
    const MIGRtpsGuid nine = remoteGuid(9);
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipant(pdp, &reason, &nine, nullptr, worker_), 1);
    EXPECT_EQ(nodesInUse(), 1);
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(pdp, &reason, &cookie, nullptr, worker_),
              1);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(nodesInUse(), 0);
    EXPECT_FALSE(remoteParticipantKnown(remoteGuid(10)));
    // The cookie outlives its emptied list and is removed by itself. After that a removal by the
    // same handle returns 0, whereas an empty list gave 1: an unknown cookie is a failure, nothing
    // to do is not.
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_removeCookie(pdp, nullptr, &cookie, worker_), 1);
    /* A cookie that is gone. */
    EXPECT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(pdp, &reason, &cookie, nullptr, worker_),
              0);
}

/* ---- Endpoints ---- */

TEST_F(DiscoveryServicesTest, WritersAndReadersEnterTheServiceAndLeaveIt)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(11);
    // The participant has to be known before its endpoints are announced; an endpoint of an
    // unknown participant is dropped without a record.
    ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
    prepareWriter(participant, WRITER_OID);
    prepareReader(participant, READER_OID);
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    const DISCSampleOrigin subs = announcerOf(participant, 0x000004C2u);
    int32_t reason = 0;
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &pubs, nullptr, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(edp, &reason, &subscription_, &subs, nullptr, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(serviceKnowsWriter(publication_.guid));
    EXPECT_TRUE(serviceKnowsReader(subscription_.guid));
    DISCRemoteEndpointRW rw;
    ASSERT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid, &rw));
    EXPECT_EQ(rw.assertingEdpCount, 1);
    // The same announcement by the same plug-in counts as a refresh: the number of asserting
    // plug-ins stays 1 while the version goes up by one.
    const int32_t version = rw.version;
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &pubs, nullptr, worker_), 1);
    ASSERT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid, &rw));
    EXPECT_EQ(rw.assertingEdpCount, 1);
    EXPECT_EQ(rw.version, version + 1);

    ASSERT_EQ(DISCEndpointDiscoveryPlugin_unregisterRemoteWriter(edp, &reason, &publication_.guid, nullptr, worker_),
              1);
    /* The last plug-in to let it go takes it out of the service too. */
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));
    EXPECT_FALSE(serviceKnowsWriter(publication_.guid));
    // The writer above left by unregistration and the reader leaves by removal. With a single
    // plug-in both ways end the same: no record in the manager and none in the service.
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_removeRemoteReader(edp, &reason, &subscription_.guid, nullptr, worker_), 1);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid));
    EXPECT_FALSE(serviceKnowsReader(subscription_.guid));
    /* Unknown now: success without change. */
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_removeRemoteReader(edp, &reason, &subscription_.guid, nullptr, worker_), 1);
}

TEST_F(DiscoveryServicesTest, TwoEndpointPluginsShareAnEndpoint)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *a = registerEdp();
    DISCEndpointDiscoveryPlugin *b = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(12);
    ASSERT_EQ(assertFull(pdp, participant), 1);
    prepareReader(participant, READER_OID);
    const DISCSampleOrigin subs = announcerOf(participant, 0x000004C2u);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(a, nullptr, &subscription_, &subs, nullptr, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(b, nullptr, &subscription_, &subs, nullptr, worker_), 1);
    DISCRemoteEndpointRW rw;
    ASSERT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid, &rw));
    // The endpoint is recorded once with a count of 2, not once per plug-in. The service keeps it
    // until the count is used up, so a's unregistration changes nothing there and b's ends it.
    EXPECT_EQ(rw.assertingEdpCount, 2);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_unregisterRemoteReader(a, nullptr, &subscription_.guid, nullptr, worker_), 1);
    EXPECT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid));
    EXPECT_TRUE(serviceKnowsReader(subscription_.guid)) << "another plug-in still asserts it";
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_unregisterRemoteReader(b, nullptr, &subscription_.guid, nullptr, worker_), 1);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid));

    /* Removal ignores the other plug-in. */
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(a, nullptr, &subscription_, &subs, nullptr, worker_), 1);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(b, nullptr, &subscription_, &subs, nullptr, worker_), 1);
    // The endpoint was asserted by both plug-ins again just before, and a single removal takes it
    // away from the manager and the service.
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_removeRemoteReader(a, nullptr, &subscription_.guid, nullptr, worker_), 1);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid));
    EXPECT_FALSE(serviceKnowsReader(subscription_.guid));
}

TEST_F(DiscoveryServicesTest, EndpointsThatAreNotTakenLeaveNoTrace)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    DISCEndpointDiscoveryPlugin *other = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(13);
    const MIGRtpsGuid stranger = remoteGuid(14);
    ASSERT_EQ(assertFull(pdp, participant), 1);
    ASSERT_EQ(assertFull(pdp, stranger), 1);
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    // The cases below end in two ways. A foreign announcer, a participant that does not fit the
    // endpoint and an unknown participant give 1 with nothing recorded; a wrong object id, the
    // participant's own entity and a foreign cookie give 0. A result of 1 is therefore no proof
    // that an endpoint was taken, and the tables are looked at as well.
    int32_t reason = 0;

    /* Announced by a writer of another (known) participant. */
    prepareWriter(participant, WRITER_OID);
    const DISCSampleOrigin foreign = announcerOf(stranger, 0x000003C2u);
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &foreign, nullptr, worker_),
              1);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));
    EXPECT_FALSE(serviceKnowsWriter(publication_.guid));
    EXPECT_TRUE(logtest::logged("of another participant (refused)")) << logtest::allLogged();
    /* An endpoint whose GUID is not its participant's. */
    publication_.participantGuid = stranger;
    // The endpoint's GUID still carries the prefix of participant, and so does the announcer; only
    // the participant named in the sample is the stranger. Both participants are known, so the
    // mismatch alone keeps the writer out.
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &pubs, nullptr, worker_), 1);
    EXPECT_FALSE(serviceKnowsWriter(publication_.guid));

    /* Its participant is unknown. */
    prepareWriter(remoteGuid(15), WRITER_OID);
    // The announcer belongs to the same unknown participant as the writer, so the origin check is
    // satisfied and the missing participant is what decides.
    const DISCSampleOrigin unknownPubs = announcerOf(remoteGuid(15), 0x000003C2u);
    EXPECT_EQ(
        DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &unknownPubs, nullptr, worker_), 1);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));

    /* A reader object id as a writer. */
    prepareWriter(participant, READER_OID);
    // The low byte 0x07 is a reader's kind, so the id contradicts the call. This is an error, not
    // a quiet refusal.
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &pubs, nullptr, worker_), 0);

    /* The local participant's own endpoint. */
    const MIGRtpsGuidPrefix &self = manager_->_property.participantGuidPrefix;
    // The local participant's prefix is enough to make the endpoint its own. A reason code of its
    // own lets the caller tell this from other failures that return 0.
    prepareWriter({self.hostId, self.appId, self.instanceId, 0x1C1u}, WRITER_OID);
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, nullptr, nullptr, worker_),
              0);
    EXPECT_EQ(reason, DISC_ENDPOINT_ASSERT_REASON_OWN_ENTITY);
    EXPECT_TRUE(logtest::logged("plugin asserting participant's own entity (ignored)")) << logtest::allLogged();

    /* A cookie of another plug-in. */
    DISCCookieHandle cookie;
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {3};
    // The writer prepared next would be taken without a cookie, so the cookie from the other
    // plug-in is the one thing wrong with the call.
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertCookie(other, nullptr, &cookie, value, worker_), 1);
    prepareWriter(participant, WRITER_OID);
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &pubs, &cookie, worker_), 0);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));
}

/* A participant announcing far more writers than its share: the writers
 * beyond it are refused without a record or an error line (the service
 * counts them, its log is rate-limited), another participant's writer is
 * taken at once, and once the flooding participant is gone its share is
 * free again. */
TEST_F(DiscoveryServicesTest, WritersBeyondTheirParticipantsShareLeaveNoRecordAndCostNoErrorLine)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid flooder = remoteGuid(31);
    const MIGRtpsGuid honest = remoteGuid(32);
    ASSERT_EQ(assertFull(pdp, flooder), 1) << logtest::allLogged();
    ASSERT_EQ(assertFull(pdp, honest), 1) << logtest::allLogged();
    // With a share of 16 and 2000 writers, 1984 must be refused. The limit is written into the
    // running service's property after both participants were accepted.
    const int32_t share = 16;
    service_->core.property.remoteWriterShare = share;
    const DISCSampleOrigin floodPubs = announcerOf(flooder, 0x000003C2u);
    const int32_t flood = 2000;
    logtest::clearCaptured();
    int32_t refused = 0;
    for (int32_t k = 0; k < flood; ++k) {
        // The ids run 0x102, 0x202, 0x302 and so on up to 0x7D002 for k = 1999. The low byte stays
        // a writer's kind and no two ids are equal, so each pass announces a new writer.
        prepareWriter(flooder, WRITER_OID + 0x100u * (uint32_t)k);
        int32_t reason = 0;
        ASSERT_EQ(
            DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &floodPubs, nullptr, worker_),
            1)
            << k << logtest::allLogged();
        // Manager and service have to agree for each writer, taken or refused. A record in one of
        // them alone would later be looked up or removed in vain.
        const bool recorded = endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid);
        EXPECT_EQ(recorded, serviceKnowsWriter(publication_.guid)) << k;
        if (!recorded) {
            // The call still returns 1, so the reason is what tells a refusal by the share from a
            // writer that was taken.
            EXPECT_EQ(reason, DISC_ENDPOINT_ASSERT_REASON_REFUSED_BY_LIMIT) << k;
            ++refused;
        }
    }
    EXPECT_EQ(refused, flood - share);
    EXPECT_FALSE(logtest::logged("assert remote endpoint")) << "no error line per refused writer";

    prepareWriter(honest, WRITER_OID);
    const DISCSampleOrigin honestPubs = announcerOf(honest, 0x000003C2u);
    int32_t reason = 0;
    ASSERT_EQ(
        DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &honestPubs, nullptr, worker_), 1);
    EXPECT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));
    EXPECT_TRUE(serviceKnowsWriter(publication_.guid)) << "the other participant's writer is taken at once";
    PRESPsRemoteParticipantShare counts;
    const MIGRtpsGuidPrefix flooderPrefix = {flooder.hostId, flooder.appId, flooder.instanceId};
    const MIGRtpsGuidPrefix honestPrefix = {honest.hostId, honest.appId, honest.instanceId};
    // The counts are kept per participant prefix: 16 taken and 1984 refused for the flooder, 1 and
    // 0 for the other one. The refusals of one do not show in the other's figures.
    ASSERT_EQ(PRESPsService_getRemoteParticipantShare(service_, nullptr, &counts, &flooderPrefix, worker_), 1);
    EXPECT_EQ(counts.writerCount, share);
    EXPECT_EQ(counts.refusedWriterCount, (uint64_t)(flood - share));
    ASSERT_EQ(PRESPsService_getRemoteParticipantShare(service_, nullptr, &counts, &honestPrefix, worker_), 1);
    EXPECT_EQ(counts.writerCount, 1);
    EXPECT_EQ(counts.refusedWriterCount, 0u);

    /* The flooder goes: its share is free when it comes back. */
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_removeRemoteParticipant(pdp, &reason, &flooder, nullptr, worker_), 1)
        << logtest::allLogged();
    // The query still succeeds for a participant that has gone and reads zero for both counters,
    // so the earlier refusals do not count against it when it returns.
    ASSERT_EQ(PRESPsService_getRemoteParticipantShare(service_, nullptr, &counts, &flooderPrefix, worker_), 1);
    EXPECT_EQ(counts.writerCount, 0);
    EXPECT_EQ(counts.refusedWriterCount, 0u);
    ASSERT_EQ(assertFull(pdp, flooder), 1) << logtest::allLogged();
    // k would be 2000 here, which gives 0x7D102, an id the flood did not use. The writer is thus
    // new and is not mistaken for a refresh of an earlier one.
    prepareWriter(flooder, WRITER_OID + 0x100u * (uint32_t)flood);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, &reason, &publication_, &floodPubs, nullptr, worker_),
              1);
    EXPECT_TRUE(serviceKnowsWriter(publication_.guid));
}

TEST_F(DiscoveryServicesTest, EndpointsByCookie)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(16);
    ASSERT_EQ(assertFull(pdp, participant), 1);
    DISCCookieHandle cookie;
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {4};
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertCookie(edp, nullptr, &cookie, value, worker_), 1);
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    std::vector<MIGRtpsGuid> writers;
    for (uint32_t n = 1; n <= 3; ++n) {
        // n = 1, 2, 3 gives the ids 0x102, 0x202 and 0x302, three writers of the same kind.
        prepareWriter(participant, (n << 8) | 0x02u);
        writers.push_back(publication_.guid);
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, &cookie, worker_),
                  1)
            << logtest::allLogged();
        // The second assertion of each writer under the same cookie must not add to the list: six
        // calls leave three entries.
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, &cookie, worker_),
                  1);
    }
    EXPECT_EQ(nodesInUse(), 3) << "one entry per endpoint";
    int32_t reason = 0;
    /* One removed singly: its entry stays until the walk finds its
     * record gone. */
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_removeRemoteWriter(edp, &reason, &writers[1], nullptr, worker_), 1);
    EXPECT_FALSE(serviceKnowsWriter(writers[1]));
    // The list holds three entries but only two of the writers still have records. The walk has to
    // pass over the one whose record is gone and free its entry all the same, or nodesInUse()
    // would stay at 1.
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(edp, &reason, &cookie, nullptr, worker_), 1);
    EXPECT_EQ(nodesInUse(), 0);
    for (const MIGRtpsGuid &w : writers) {
        EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, w));
        EXPECT_FALSE(serviceKnowsWriter(w));
    }
    /* Unregistration by cookie of what is left: nothing. */
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_unregisterRemoteWritersByCookie(edp, &reason, &cookie, nullptr, worker_), 1);
    // Emptying the list does not remove the cookie; that takes a call of its own, which still
    // finds it.
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_removeCookie(edp, nullptr, &cookie, worker_), 1);
}

TEST_F(DiscoveryServicesTest, LastParticipantUnregistrationUnregistersItsEndpoints)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(17);
    // An instance id larger by one puts the neighbour's prefix right after the participant's in
    // key order. Its writer then directly follows the participant's writers in the table, where a
    // walk that goes one record too far would take it along.
    const MIGRtpsGuid neighbour = {participant.hostId, participant.appId, participant.instanceId + 1, 0x1C1u};
    ASSERT_EQ(assertFull(pdp, participant), 1);
    ASSERT_EQ(assertFull(pdp, neighbour), 1);
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    const DISCSampleOrigin neighbourPubs = announcerOf(neighbour, 0x000003C2u);
    prepareWriter(neighbour, WRITER_OID);
    // prepareWriter reuses publication_ for the writers below, so the GUID is copied out while it
    // is still there.
    const MIGRtpsGuid neighbourWriter = publication_.guid;
    ASSERT_EQ(
        DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &neighbourPubs, nullptr, worker_),
        1);
    std::vector<MIGRtpsGuid> writers;
    for (uint32_t n = 1; n <= 2; ++n) {
        prepareWriter(participant, (n << 8) | 0x02u);
        writers.push_back(publication_.guid);
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_),
                  1);
    }
    int32_t reason = 0;
    // A single plug-in asserts the participant, so this unregistration is the last one and its
    // endpoints have to go with it, although no endpoint call is made for them.
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(pdp, &reason, &participant, nullptr, worker_),
              1);
    for (const MIGRtpsGuid &w : writers) EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, w));
    EXPECT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, neighbourWriter))
        << "the walk stops at the next prefix";
    EXPECT_TRUE(serviceKnowsWriter(neighbourWriter));
}

/* ---- Linking with the local endpoints of the service ---- */

/* A local writer and a local reader of "Square" (the six-byte type, under
 * the name the remote endpoints announce) made and enabled through the
 * service. Remote endpoints asserted through the services are linked with
 * them on the facade's event thread, as the participant runs it; how they
 * leave decides nothing: every way out un-matches them. */
class LinkedDiscoveryTest : public DiscoveryServicesTest {
protected:
    /* Unkeyed, as the six-byte type. */
    static constexpr uint32_t REMOTE_WRITER_OID = 0x00000103u;
    // In RTPS the low byte 0x03 is a user writer without key and 0x04 a user reader without key.
    // The same values are passed as entity kinds when the local writer and reader are created
    // below.
    static constexpr uint32_t REMOTE_READER_OID = 0x00000104u;

    void SetUp() override
    {
        DiscoveryServicesTest::SetUp();
        if (HasFatalFailure()) return;
        // The locator is in place before the local endpoints are created, and its port is picked
        // among the free ones at run time.
        participant_->property.defaultUnicastLocators.count = 1;
        participant_->property.defaultUnicastLocators.locators[0] =
            beparticipant::udpv4Locator("127.0.0.1", facadetest::freeLoopbackPort());
        plugin_ = sixtype::plugin(&sizes_, "ShapeType");
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "ShapeType", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "Square", "ShapeType", 0x0A, nullptr,
                                             nullptr, 0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        void *pub = PRESPsService_createGroup(service_, &reason, nullptr, 0x08, nullptr, nullptr, 0, nullptr, worker_);
        void *sub = PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_);
        ASSERT_NE(pub, nullptr);
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub, worker_), 1);
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub, worker_), 1);
        PRESPsWriterProperty writerProperty;
        PRESPsSrWriterProperty_initialize(&writerProperty);
        // assertEndpointsOf gives the remote reader the same kind. By the DDS rule of offered and
        // requested reliability, a best-effort writer does not match a reader that requests
        // reliable delivery, so the two settings belong together.
        writerProperty.parameter.common.reliabilityQosPolicy.kind = 1; /* best effort */
        writer_ = static_cast<PRESPsWriter *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, pub, &topic_->localTopicWR,
                                                          &plugin_, 0x03, &writerProperty, nullptr, 0, 0, worker_));
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        // Group first, then endpoint: the publisher was enabled above, before the writer is
        // created in it and enabled.
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
        PRESPsReaderProperty readerProperty;
        PRESPsSrReaderProperty_initialize(&readerProperty);
        readerProperty.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        readerProperty.parameter.multicastLocator.kind = -1;
        reader_ = static_cast<PRESPsReader *>(
            PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, sub, &topic_->localTopicWR,
                                                          &plugin_, 0x04, &readerProperty, nullptr, 0, 0, worker_));
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader_, worker_), 1) << logtest::allLogged();
    }

    void TearDown() override
    {
        // The local endpoints, topic and type are taken down while service and participant still
        // exist; the base class takes those down next. The null check covers a SetUp that stopped
        // early.
        if (service_ != nullptr) sixtype::destroyTestEntities(service_, participant_, topic_, "ShapeType", worker_);
        DiscoveryServicesTest::TearDown();
    }

    /* How many remote readers the local writer, and remote writers the
     * local reader, are matched with (-1: unreadable). */
    int32_t writerMatches()
    {
        // The polls below compare with 1 and with 0, so the -1 of an unreadable status meets
        // neither and cannot pass for a match or for its absence.
        PRESPublicationMatchStatus s;
        memset(&s, 0, sizeof(s));
        return PRESPsWriter_getPublicationMatchStatus(writer_, &s, 0, worker_) ? s.current_count : -1;
    }
    int32_t readerMatches()
    {
        PRESSubscriptionMatchStatus s;
        memset(&s, 0, sizeof(s));
        return PRESPsReader_getSubscriptionMatchStatus(reader_, &s, 0, worker_) ? s.current_count : -1;
    }

    /* The remote reader and writer of participant, asserted by edp under
     * cookie (may be null). */
    void assertEndpointsOf(DISCEndpointDiscoveryPlugin *edp, const MIGRtpsGuid &participant,
                           const DISCCookieHandle *cookie)
    {
        prepareReader(participant, REMOTE_READER_OID);
        // prepareReader leaves the reliability as it finds it, so it is set here, to the
        // best-effort kind of the local writer.
        subscription_.parameter->common.reliabilityQosPolicy.kind = 1;
        prepareWriter(participant, REMOTE_WRITER_OID);
        const DISCSampleOrigin subs = announcerOf(participant, 0x000004C2u);
        const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(edp, nullptr, &subscription_, &subs, cookie, worker_),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, cookie, worker_),
                  1)
            << logtest::allLogged();
    }

    whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
};

TEST_F(LinkedDiscoveryTest, AssertedRemoteEndpointsLinkWithLocalOnesAndEveryWayOutUnmatchesThem)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    ASSERT_NE(pdp, nullptr);
    ASSERT_NE(edp, nullptr);
    DISCCookieHandle pdpCookie;
    DISCCookieHandle edpCookie;
    // Both cookies get the same value. They stay apart because one is registered with the
    // participant plug-in and the other with the endpoint plug-in.
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {6};
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertCookie(pdp, nullptr, &pdpCookie, value, worker_), 1);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertCookie(edp, nullptr, &edpCookie, value, worker_), 1);
    using Departure = int32_t (*)(DISCParticipantDiscoveryPlugin *, DISCEndpointDiscoveryPlugin *, const MIGRtpsGuid &,
                                  const DISCCookieHandle *, const DISCCookieHandle *, VRAKWorker *);
    // leave receives both plug-ins, the participant and both cookies, and a row uses what its way
    // out needs. The functions capture nothing, so they convert to the plain pointer type.
    struct Case {
        const char *name;
        Departure leave;
    };
    const Case cases[] = {
        {"unregistered",
         [](DISCParticipantDiscoveryPlugin *, DISCEndpointDiscoveryPlugin *e, const MIGRtpsGuid &p,
            const DISCCookieHandle *, const DISCCookieHandle *, VRAKWorker *wk) {
             const MIGRtpsGuid r = {p.hostId, p.appId, p.instanceId, REMOTE_READER_OID};
             const MIGRtpsGuid w = {p.hostId, p.appId, p.instanceId, REMOTE_WRITER_OID};
             // The single & makes sure that both calls run, where && would skip the writer once
             // the reader's call failed. The results are 0 or 1, so the combination is 1 only if
             // both are.
             return DISCEndpointDiscoveryPlugin_unregisterRemoteReader(e, nullptr, &r, nullptr, wk) &
                    DISCEndpointDiscoveryPlugin_unregisterRemoteWriter(e, nullptr, &w, nullptr, wk);
         }},
        {"removed",
         [](DISCParticipantDiscoveryPlugin *, DISCEndpointDiscoveryPlugin *e, const MIGRtpsGuid &p,
            const DISCCookieHandle *, const DISCCookieHandle *, VRAKWorker *wk) {
             const MIGRtpsGuid r = {p.hostId, p.appId, p.instanceId, REMOTE_READER_OID};
             const MIGRtpsGuid w = {p.hostId, p.appId, p.instanceId, REMOTE_WRITER_OID};
             return DISCEndpointDiscoveryPlugin_removeRemoteReader(e, nullptr, &r, nullptr, wk) &
                    DISCEndpointDiscoveryPlugin_removeRemoteWriter(e, nullptr, &w, nullptr, wk);
         }},
        {"unregistered by cookie",
         [](DISCParticipantDiscoveryPlugin *, DISCEndpointDiscoveryPlugin *e, const MIGRtpsGuid &,
            const DISCCookieHandle *, const DISCCookieHandle *c, VRAKWorker *wk) {
             return DISCEndpointDiscoveryPlugin_unregisterRemoteReadersByCookie(e, nullptr, c, nullptr, wk) &
                    DISCEndpointDiscoveryPlugin_unregisterRemoteWritersByCookie(e, nullptr, c, nullptr, wk);
         }},
        {"removed by cookie",
         [](DISCParticipantDiscoveryPlugin *, DISCEndpointDiscoveryPlugin *e, const MIGRtpsGuid &,
            const DISCCookieHandle *, const DISCCookieHandle *c, VRAKWorker *wk) {
             return DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie(e, nullptr, c, nullptr, wk) &
                    DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(e, nullptr, c, nullptr, wk);
         }},
        {"participant unregistered",
         [](DISCParticipantDiscoveryPlugin *d, DISCEndpointDiscoveryPlugin *, const MIGRtpsGuid &p,
            const DISCCookieHandle *, const DISCCookieHandle *, VRAKWorker *wk) {
             // No endpoint call is made in this row: the reader and the writer have to go because
             // their participant does.
             return DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(d, nullptr, &p, nullptr, wk);
         }},
        {"participants unregistered by cookie",
         [](DISCParticipantDiscoveryPlugin *d, DISCEndpointDiscoveryPlugin *, const MIGRtpsGuid &,
            const DISCCookieHandle *c, const DISCCookieHandle *, VRAKWorker *wk) {
             return DISCParticipantDiscoveryPlugin_unregisterRemoteParticipantsByCookie(d, nullptr, c, nullptr, wk);
         }},
        {"participant removed",
         [](DISCParticipantDiscoveryPlugin *d, DISCEndpointDiscoveryPlugin *, const MIGRtpsGuid &p,
            const DISCCookieHandle *, const DISCCookieHandle *, VRAKWorker *wk) {
             return DISCParticipantDiscoveryPlugin_removeRemoteParticipant(d, nullptr, &p, nullptr, wk);
         }},
    };
    // Seven rows use participants 80 to 86, so what the event thread may still do for one row
    // concerns GUIDs that the next row does not use.
    uint32_t instance = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuid participant = remoteGuid(instance++);
        const MIGRtpsGuid remoteReader = {participant.hostId, participant.appId, participant.instanceId,
                                          REMOTE_READER_OID};
        const MIGRtpsGuid remoteWriter = {participant.hostId, participant.appId, participant.instanceId,
                                          REMOTE_WRITER_OID};
        ASSERT_EQ(assertFull(pdp, participant, &pdpCookie), 1) << logtest::allLogged();
        // assertEndpointsOf uses fatal assertions, which end that helper only. The wrapper carries
        // the failure into this test before it waits for matches that cannot come.
        ASSERT_NO_FATAL_FAILURE(assertEndpointsOf(edp, participant, &edpCookie));
        // Linking happens on another thread after the assertions have returned, so the counts are
        // polled instead of being read once.
        EXPECT_TRUE(testsupport::pollUntil([&] { return writerMatches() == 1 && readerMatches() == 1; }))
            << "writer " << writerMatches() << ", reader " << readerMatches() << "\n"
            << logtest::allLogged();
        EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, writer_->guid.objectId, &remoteReader, 1, worker_),
                  1);

        // The service has dropped both endpoints by the time the call returns, so that is checked
        // directly. The match counts follow on the event thread and are polled.
        ASSERT_EQ(c.leave(pdp, edp, participant, &pdpCookie, &edpCookie, worker_), 1) << logtest::allLogged();
        EXPECT_FALSE(serviceKnowsReader(remoteReader));
        EXPECT_FALSE(serviceKnowsWriter(remoteWriter));
        EXPECT_TRUE(testsupport::pollUntil([&] { return writerMatches() == 0 && readerMatches() == 0; }))
            << "writer " << writerMatches() << ", reader " << readerMatches() << "\n"
            << logtest::allLogged();
        EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, writer_->guid.objectId, &remoteReader, 0, worker_),
                  0);
        /* Whatever is left of the participant goes before the next case. */
        (void)DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie(edp, nullptr, &edpCookie, nullptr, worker_);
        (void)DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(edp, nullptr, &edpCookie, nullptr, worker_);
        (void)DISCParticipantDiscoveryPlugin_removeRemoteParticipant(pdp, nullptr, &participant, nullptr, worker_);
    }
}

/* ---- Allocation failures ---- */

/* What the assertions hold, counted: the manager's four tables, its cookie
 * entries and the buffers of its copies of participant data ... */
struct Holdings {
    // A count of -1 means that the table could not be read, which readable() reports. Such a
    // snapshot is no basis for a comparison of before and after.
    int32_t participants, writers, readers, cookies;
    int32_t cookieEntries, parameterBuffers, userDataBuffers, propertyBuffers, partitionBuffers;

    // Comparing bytes works because the struct is nine int32_t and so has no padding. A wider
    // field added here could bring padding whose contents are not defined, and equal holdings
    // might then compare as different.
    bool operator==(const Holdings &o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
    /* A table whose cursor could not be made for the worker reads -1. */
    bool readable() const { return participants >= 0 && writers >= 0 && readers >= 0 && cookies >= 0; }
    std::string text() const
    {
        // The fixed text takes 45 characters and nine numbers of at most 11 characters take 99, so
        // the longest result has 144 and fits.
        char out[192];
        snprintf(out, sizeof(out), "tables %d/%d/%d/%d, cookie entries %d, data buffers %d/%d/%d/%d", participants,
                 writers, readers, cookies, cookieEntries, parameterBuffers, userDataBuffers, propertyBuffers,
                 partitionBuffers);
        return out;
    }
};

/* ... and outside the manager: the remote-participant layer's
 * participants and the service's remote writers and readers. */
struct Outside {
    int32_t layerParticipants, serviceWriters, serviceReaders;

    // Three int32_t without padding, so the byte comparison is exact here too.
    bool operator==(const Outside &o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
    std::string text() const
    {
        char out[96];
        snprintf(out, sizeof(out), "layer %d, service %d/%d", layerParticipants, serviceWriters, serviceReaders);
        return out;
    }
};

/* Every assertion path — full; bootstrap then configuration; a writer and
 * a reader, new and again, from two endpoint plug-ins under their cookies —
 * run by a manager of its own per attempt, whose tables and pools grow one
 * buffer at a time from none. A failed assertion leaves the tables and
 * pools (the manager's, the layer's participants, the service's remote
 * endpoints) as it found them; once what was asserted is removed, all are
 * as before. The parameter is the manager's endpointDiscoveryEnabledAtStart
 * (0: it keeps copies of the participants' data). */
class AllocationWalkTest : public DiscoveryServicesTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        DiscoveryServicesTest::SetUp();
        if (HasFatalFailure()) return;
        // The property is changed before a manager of this fixture is made from it: the one in use
        // now came from the base class and is dropped at the end of SetUp.
        property_.endpointDiscoveryEnabledAtStart = GetParam();
        // Nothing is allocated ahead and the pool grows by one, so a new record or entry has to
        // ask for memory at the moment it is needed. That puts the failures inside the assertions
        // instead of into the manager's creation.
        const VRAKFastBufferPoolGrowthProperty oneByOne = {0, -1, 1};
        property_.cookieEntityAllocation = oneByOne;
        for (DISCPluginManagerTableProperty *t : {&property_.remoteParticipantTable, &property_.remoteWriterTable,
                                                  &property_.remoteReaderTable, &property_.cookieTable}) {
            t->growth = oneByOne;
        }
        /* A neighbour with the same builtin endpoints and a writer and
         * reader of the same topic keeps the shared topic-type records
         * alive; it stays in the layer and the service after its manager
         * goes. */
        DISCParticipantDiscoveryPlugin *pdp = registerPdp();
        DISCEndpointDiscoveryPlugin *edp = registerEdp();
        const MIGRtpsGuid neighbour = remoteGuid(21);
        ASSERT_EQ(assertFull(pdp, neighbour), 1) << logtest::allLogged();
        prepareWriter(neighbour, WRITER_OID);
        prepareReader(neighbour, READER_OID);
        const DISCSampleOrigin neighbourPubs = announcerOf(neighbour, 0x000003C2u);
        const DISCSampleOrigin neighbourSubs = announcerOf(neighbour, 0x000004C2u);
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &neighbourPubs, nullptr,
                                                                 worker_),
                  1);
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(edp, nullptr, &subscription_, &neighbourSubs, nullptr,
                                                                 worker_),
                  1);
        // The baseline is taken after the manager has gone, so it holds what the neighbour left in
        // the layer and the service. Each attempt has to come back to exactly these counts.
        dropManager();
        outsideBefore_ = outside();
    }

    // Gives -1 for a missing cursor as well as for one that cannot be started. During the heap
    // walk starting a cursor may be the very step that fails, so this has to stay distinct from an
    // empty table's 0.
    static int32_t recordsOf(VRAKCursorPerWorker *perWorker, VRAKWorker *worker)
    {
        VRAKCursor *c = nullptr;
        if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &c, nullptr, worker)) {
            return -1;
        }
        const int32_t n = VRAKCursor_getTableRecordCountFnc(c);
        VRAKCursor_finish(c);
        return n;
    }
    // A pool that was not made counts as having nothing in use, so both values of the test
    // parameter can go through the same snapshot code.
    static int32_t inUse(VRAKFastBufferPool *pool)
    {
        if (pool == nullptr) return 0;
        VRAKFastBufferPoolInfo info;
        memset(&info, 0, sizeof(info));
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    }

    Holdings holdings()
    {
        // The values below are matched to the fields of Holdings by position. A field added there
        // needs its value at the same place here.
        const DISCBuiltinTopicParticipantDataPool &data = manager_->_builtinDataPool;
        return {
            recordsOf(DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT), worker_),
            recordsOf(DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER), worker_),
            recordsOf(DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER), worker_),
            recordsOf(DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE), worker_),
            nodesInUse(),
            inUse(data.parameterPool),
            inUse(data.userDataPool),
            inUse(data.propertyPool),
            inUse(data.partitionPool)};
    }
    Outside outside()
    {
        // Also filled by position: the layer's participants first, then the service's writers and
        // readers.
        return {recordsOf(participant_->remoteParticipantCursor, worker_),
                pstables::rowCount(service_, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, worker_),
                pstables::rowCount(service_, PRES_PS_SERVICE_TABLE_REMOTE_READER, worker_)};
    }

    /* The manager of one attempt, its plug-ins and their cookies. */
    bool setUpManager()
    {
        const unsigned char value[DISC_COOKIE_VALUE_SIZE] = {9};
        // Returns false at the first thing that cannot be made. The rest may then still hold
        // pointers of an earlier attempt, so pdp_, edp_ and the cookies count only after a result
        // of true. attempt() drops the manager in both cases.
        if (newManager() == nullptr) return false;
        pdp_ = registerPdp();
        if (pdp_ == nullptr ||
            !DISCParticipantDiscoveryPlugin_assertCookie(pdp_, nullptr, &pdpCookie_, value, worker_)) {
            return false;
        }
        // Each endpoint plug-in gets a cookie of its own, since a cookie of another plug-in is
        // refused.
        for (int e = 0; e < 2; ++e) {
            edp_[e] = registerEdp();
            if (edp_[e] == nullptr ||
                !DISCEndpointDiscoveryPlugin_assertCookie(edp_[e], nullptr, &edpCookie_[e], value, worker_)) {
                return false;
            }
        }
        return true;
    }

    /* One assertion; when it fails, the tables and pools (and the layer
     * and the service) are as they were before it: a failure takes back
     * what the call made. (A full assertion whose configuration part
     * failed keeps its accepted bootstrap part.) */
    template <typename Call>
    bool guarded(const char *what, Call call, bool bootstrapMayStay = false)
    {
        // The state is measured right before the call, so a failure is compared with what the
        // earlier successful steps left and not with an empty manager. After a success nothing is
        // compared here; attempt() checks the whole once everything is removed.
        const Holdings before = holdings();
        const Outside outsideBefore = outside();
        const bool ok = call() == 1;
        // The allowance holds only while the participant is really in the table. A full assertion
        // that failed without leaving a record is measured like the other calls.
        if (ok || (bootstrapMayStay && remoteParticipantKnown(WHOLE))) return ok;
        // Removed records hand back their buffers only when reclaimed, so the cleanup runs before
        // the second measurement. Without it a correctly undone assertion would still show buffers
        // in use.
        for (int i = 0; i < 4; ++i) cleanup();
        const Holdings after = holdings();
        const Outside outsideAfter = outside();
        EXPECT_TRUE(after == before && outsideAfter == outsideBefore)
            << what << " failed and left\n"
            << after.text() << ", " << outsideAfter.text() << "\nwhere it found\n"
            << before.text() << ", " << outsideBefore.text();
        return ok;
    }

    bool assertParticipants()
    {
        // The result is kept and joined in at the very end, so the participant asserted in parts
        // is tried even when the full assertion failed, and one attempt covers both paths.
        bool ok = guarded(
            "full", [&] { return assertFull(pdp_, WHOLE, &pdpCookie_); }, true);
        DISCBuiltinTopicParticipantData parts = participantData(IN_PARTS);
        // The bootstrap writes pending and the configuration passes it on. The && between the two
        // calls keeps that order and skips the configuration when there is no bootstrap to
        // complete.
        const DISCParticipantBootstrapInfo info = {{2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        int32_t pending = 0;
        return guarded("bootstrap",
                       [&] {
                           return DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
                               pdp_, &reason, nullptr, &pending, &parts, &pdpCookie_, nullptr, &info, worker_);
                       }) &&
               guarded("configuration",
                       [&] {
                           return DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(
                               pdp_, &reason, nullptr, &parts, nullptr, &pdpCookie_, pending, worker_);
                       }) &&
               ok;
    }

    /* New, then known; then known to the service and new to a second
     * plug-in. */
    bool assertEndpoints()
    {
        prepareWriter(WHOLE, WRITER_OID);
        prepareReader(WHOLE, READER_OID);
        const DISCSampleOrigin pubs = announcerOf(WHOLE, 0x000003C2u);
        const DISCSampleOrigin subs = announcerOf(WHOLE, 0x000004C2u);
        // e selects the plug-in together with its own cookie; a mix of the two would be refused.
        // The samples are shared, so both plug-ins announce the same endpoint.
        auto writer = [&](int e) {
            return DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp_[e], nullptr, &publication_, &pubs,
                                                                  &edpCookie_[e], worker_);
        };
        auto reader = [&](int e) {
            return DISCEndpointDiscoveryPlugin_assertRemoteReader(edp_[e], nullptr, &subscription_, &subs,
                                                                  &edpCookie_[e], worker_);
        };
        bool ok = true;
        // The first round meets endpoints that are new, the second refreshes known ones. Writing
        // guarded(...) before && ok makes each call run even after an earlier failure, so later
        // steps are tested on a partly filled manager too.
        for (int round = 0; round < 2; ++round) {
            ok = guarded("writer", [&] { return writer(0); }) && ok;
            ok = guarded("reader", [&] { return reader(0); }) && ok;
        }
        ok = guarded("second plug-in's reader", [&] { return reader(1); }) && ok;
        // A result of 1 can also stand for an endpoint that was quietly not taken. The records are
        // therefore looked up before the attempt counts as complete.
        return ok && endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid) &&
               endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, subscription_.guid);
    }

    void removeAll()
    {
        // Endpoints go before participants, first by cookie and then, for the participants, by
        // GUID. The second pass reaches a participant that is recorded without an entry in the
        // cookie's list. Results are dropped because after a failed assertion some of this is not
        // there to be removed.
        int32_t reason = 0;
        for (int e = 0; e < 2; ++e) {
            (void)DISCEndpointDiscoveryPlugin_removeRemoteWritersByCookie(edp_[e], &reason, &edpCookie_[e], nullptr,
                                                                          worker_);
            (void)DISCEndpointDiscoveryPlugin_removeRemoteReadersByCookie(edp_[e], &reason, &edpCookie_[e], nullptr,
                                                                          worker_);
        }
        (void)DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(pdp_, &reason, &pdpCookie_, nullptr,
                                                                              worker_);
        for (const MIGRtpsGuid &g : {WHOLE, IN_PARTS}) {
            (void)DISCParticipantDiscoveryPlugin_removeRemoteParticipant(pdp_, &reason, &g, nullptr, worker_);
        }
    }

    /* One attempt with its own manager: true when every assertion was
     * taken. failedAssertions_ counts attempts whose failure hit the
     * assertions rather than the manager's set-up. */
    bool attempt()
    {
        bool ok = setUpManager();
        // This baseline has the plug-ins and cookies in place but no assertion yet. It is measured
        // only if the set-up worked, since holdings() reads through the manager.
        const Holdings before = ok ? holdings() : Holdings{};
        if (ok && before.readable()) {
            ok = assertParticipants();
            // The endpoints are tried whenever WHOLE is recorded, even if the other participant
            // failed. Without WHOLE they would be dropped as endpoints of an unknown participant
            // and would test nothing.
            ok = remoteParticipantKnown(WHOLE) && assertEndpoints() && ok;
            // Failures of the manager's set-up do not come through here, so a positive count
            // proves that a limit or a failed allocation reached the assertions.
            failedAssertions_ += ok ? 0 : 1;
            removeAll();
            /* Removed records give their buffers back once reclaimed. */
            for (int i = 0; i < 4; ++i) cleanup();
            const Holdings after = holdings();
            EXPECT_TRUE(after == before) << "before: " << before.text() << "\nafter:  " << after.text();
        } else {
            ok = false;
        }
        dropManager();
        /* Tables of a manager whose creation failed finish here. */
        int32_t finished = 0;
        // The cleanup is repeated until it reports that it has finished, with 100 passes as a
        // bound so that a table that cannot finish does not hang the test.
        for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
        /* A participant the layer took while the manager could not take it
         * would stay in the layer: the checks above see it; here it goes so
         * that the next attempt starts afresh. */
        for (const MIGRtpsGuid &g : {WHOLE, IN_PARTS}) {
            // The layer is asked directly because the manager has already been dropped. For a
            // participant that the layer does not hold the call has nothing to take away, so its
            // result is ignored.
            const MIGRtpsGuidPrefix prefix = {g.hostId, g.appId, g.instanceId};
            PRESReturnCode_t ignored = PRES_RETURN_OK;
            (void)PRESParticipant_removeRemoteParticipant(participant_, &ignored, &prefix, worker_);
        }
        for (int i = 0; i < 4; ++i) cleanup();
        const Outside after = outside();
        // This runs even when the manager could not be made, so a failed creation has to leave the
        // layer and the service untouched as well.
        EXPECT_TRUE(after == outsideBefore_) << "before: " << outsideBefore_.text() << "\nafter:  " << after.text();
        return ok;
    }

    // Two participants, one asserted whole and one in two parts. They differ only in the instance
    // id, so each has a prefix of its own.
    static constexpr MIGRtpsGuid WHOLE = {0x0A0B0C0Du, 7u, 20u, 0x000001C1u};
    static constexpr MIGRtpsGuid IN_PARTS = {0x0A0B0C0Du, 7u, 22u, 0x000001C1u};
    Outside outsideBefore_{};
    DISCParticipantDiscoveryPlugin *pdp_ = nullptr;
    DISCEndpointDiscoveryPlugin *edp_[2] = {nullptr, nullptr};
    DISCCookieHandle pdpCookie_{};
    DISCCookieHandle edpCookie_[2]{};
    int failedAssertions_ = 0;
};

/* What the assertions take runs out at each take in turn: the manager's
 * cookie entries, the layer's participants and, when the manager keeps
 * them, the buffers of its copies of participant data. (The tables'
 * record pools take no maximum: the heap walk below fails their growth.) */
TEST_P(AllocationWalkTest, ExhaustedPoolsLeaveTheTablesAndPoolsAsTheyWere)
{
    // An attempt without limits comes first. If it passes, failures further down come from the
    // limit and not from the script.
    ASSERT_TRUE(attempt()) << "with nothing limited\n" << logtest::allLogged();
    // set receives both properties, since some limits belong to the manager and one to the layer.
    // layerBase is what the layer already holds, needed because its table is shared with the
    // neighbour.
    struct Limit {
        const char *name;
        void (*set)(DISCPluginManagerProperty &, PRESParticipantProperty &, int32_t n, int32_t layerBase);
    };
    std::vector<Limit> limits = {
        {"cookie entries", [](DISCPluginManagerProperty &m, PRESParticipantProperty &, int32_t n,
                              int32_t) { m.cookieEntityAllocation.maximal = n; }},
        {"layer participants", [](DISCPluginManagerProperty &, PRESParticipantProperty &p, int32_t n,
                                  int32_t base) { p.remoteParticipantTable.maximal = base + n; }},
    };
    // With the parameter 1 the manager keeps no copies of participant data, so this limit would
    // not bite and the check for at least one failure would fail.
    if (GetParam() == 0) {
        limits.push_back(
            {"participant data buffers", [](DISCPluginManagerProperty &m, PRESParticipantProperty &, int32_t n,
                                            int32_t) { m.remoteParticipantTable.growth.maximal = n; }});
    }
    // Both limits are put back after each attempt, the manager's as a whole and the layer's as the
    // one number that is changed.
    const DISCPluginManagerProperty plain = property_;
    const int32_t layerMaximum = participant_->property.remoteParticipantTable.maximal;
    for (const Limit &limit : limits) {
        SCOPED_TRACE(limit.name);
        failedAssertions_ = 0;
        bool completed = false;
        // For the cookie entries five are needed: two participants, a writer and a reader under
        // the first endpoint cookie, and the reader again under the second. Limits 0 to 4 fail and
        // 5 completes, inside the bound of 8.
        for (int32_t n = 0; n < 8 && !completed; ++n) {
            SCOPED_TRACE("limit " + std::to_string(n));
            // The layer's limit is counted from what it already holds. With a base of 1, n = 0
            // leaves no room, n = 1 room for one of the two participants, and n = 2 for both.
            limit.set(property_, participant_->property, n, outsideBefore_.layerParticipants);
            completed = attempt();
            property_ = plain;
            participant_->property.remoteParticipantTable.maximal = layerMaximum;
        }
        // The two checks bound the walk on both sides: it must reach a limit that suffices, and at
        // least one smaller limit must have failed an assertion.
        EXPECT_TRUE(completed) << "the limit was never high enough";
        EXPECT_GT(failedAssertions_, 0) << "the limit never bit";
    }
}

/* Each heap allocation of the calling thread fails in turn (the growth of
 * the manager's tables and pools among them), until an attempt runs with
 * none left to fail. The heap's block count is not compared (the
 * database's shared node pools keep what they grew, and the layer's and
 * the service's are shared with the neighbour); the leak check of the
 * address-sanitizer build sees what is lost. */
TEST_P(AllocationWalkTest, FailedAllocationsLeaveTheTablesAndPoolsAsTheyWere)
{
    ASSERT_TRUE(attempt()) << "with nothing failing\n" << logtest::allLogged();
    failedAssertions_ = 0;
    bool completed = false;
    logtest::ScopedSilence silence;
    // Small values of n hit the set-up of the manager, larger ones the assertions. The bound only
    // ends the loop if no attempt ever gets through, which the check after it reports.
    for (int64_t n = 1; n < 2000 && !completed; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        zeph::osapi::detail::heapFailAllocation(n, true, false);
        const bool ok = attempt();
        // Disarming tells whether the fault was used. If it was not, the attempt made fewer than n
        // allocations, so it ran undisturbed, has to succeed and ends the walk. An attempt may
        // also absorb a failed allocation, which is why ok is not judged when the fault fired.
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        if (!fired) {
            EXPECT_TRUE(ok);
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failedAssertions_, 0) << "the walk reaches the assertions";
}

// The walks run once per value; the function below turns the value into the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(EndpointDiscoveryAtStart, AllocationWalkTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t> &caseInfo) {
                             return caseInfo.param ? std::string("Enabled") : std::string("HeldUntilResumed");
                         });

TEST_F(DiscoveryServicesTest, ExhaustedCookieEntriesLeaveNothingBehind)
{
    dropManager();
    // A pool of one entry that does not grow. The property has to be changed between the two
    // managers, as it is read when one is made.
    property_.cookieEntityAllocation = {1, 1, 0};
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    DISCCookieHandle pdpCookie;
    DISCCookieHandle edpCookie;
    unsigned char value[DISC_COOKIE_VALUE_SIZE] = {5};
    ASSERT_EQ(DISCParticipantDiscoveryPlugin_assertCookie(pdp, nullptr, &pdpCookie, value, worker_), 1);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertCookie(edp, nullptr, &edpCookie, value, worker_), 1);
    const MIGRtpsGuid first = remoteGuid(30);
    const MIGRtpsGuid second = remoteGuid(31);
    ASSERT_EQ(assertFull(pdp, first, &pdpCookie), 1) << logtest::allLogged();
    // The one entry is now taken by the first participant. The writer further down fails for the
    // same lack although it uses the endpoint plug-in's cookie: the lists of both kinds draw on
    // one pool.
    EXPECT_EQ(nodesInUse(), 1);

    /* No entry left for a new participant: nothing of it stays. */
    EXPECT_EQ(assertFull(pdp, second, &pdpCookie), 0);
    // The entry is missing at a point where the layer may already hold the participant, so a clean
    // failure includes taking it back out of the layer.
    EXPECT_FALSE(remoteParticipantKnown(second));
    EXPECT_FALSE(layerKnows(second));
    EXPECT_EQ(nodesInUse(), 1);

    /* Nor for a new endpoint: it leaves the service again. */
    prepareWriter(first, WRITER_OID);
    const DISCSampleOrigin pubs = announcerOf(first, 0x000003C2u);
    EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, &edpCookie, worker_),
              0);
    EXPECT_FALSE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid));
    EXPECT_FALSE(serviceKnowsWriter(publication_.guid));

    /* A known endpoint refreshed by a plug-in whose cookie has no entry
     * keeps its record as it was. */
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_), 1);
    DISCEndpointDiscoveryPlugin *other = registerEdp();
    ASSERT_NE(other, nullptr);
    DISCCookieHandle otherCookie;
    // The writer is recorded without a cookie just above, which needs no entry. A second plug-in
    // asserting it would raise the count of asserting plug-ins, so a half-done assertion would
    // show in the record.
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertCookie(other, nullptr, &otherCookie, value, worker_), 1);
    DISCRemoteEndpointRW before;
    ASSERT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid, &before));
    EXPECT_EQ(
        DISCEndpointDiscoveryPlugin_assertRemoteWriter(other, nullptr, &publication_, &pubs, &otherCookie, worker_), 0);
    DISCRemoteEndpointRW after;
    ASSERT_TRUE(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid, &after));
    // Both copies come from copyReadWriteArea over the whole size, so equal bytes mean that count,
    // version and all the rest were left alone.
    EXPECT_EQ(memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_TRUE(serviceKnowsWriter(publication_.guid));

    /* The entry back: the participant goes by cookie. */
    int32_t reason = 0;
    ASSERT_EQ(
        DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(pdp, &reason, &pdpCookie, nullptr, worker_), 1);
    // The participant's entry is back, and the writer asserted without a cookie held none.
    EXPECT_EQ(nodesInUse(), 0);
    EXPECT_FALSE(remoteParticipantKnown(first));
}

/* ---- The discovery parameter of a remote endpoint, back from the service ---- */

/* A builtin sample as a detector's pool gives it: names, and the buffers
 * the test lends for user data, partition and entity name. */
struct LentPublication {
    // The buffers are members, so they live as long as the sample that points to them. The object
    // must stay where it was made: after a copy or a move the sample would still point into the
    // old one.
    DISCBuiltinTopicPublicationData sample{};
    uint8_t userData[8] = {};
    char partition[16] = {};
    char entityName[PRES_ENTITY_NAME_MAX + 1] = {};

    // userDataMaximum may be smaller than the array, which lets a test offer too little room
    // without a second type. False leaves the destructor to deal with what was initialized.
    bool make(uint32_t userDataMaximum)
    {
        if (!DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&sample, 1)) return false;
        DISCBuiltinEndpointParameter &c = sample.parameter->common;
        // The order is capacity, length, buffer. The length starts at 0 and is filled in by
        // whoever writes into the sample.
        c.userDataQosPolicy = {userDataMaximum, 0, userData};
        c.partitionQosPolicy = {sizeof(partition), 0, partition};
        c.entityName.name = entityName;
        return true;
    }
    // The lent buffers are detached before the sample is finalized, because they are members of
    // this object and not memory the sample may release. A sample without a parameter was not
    // initialized and is left alone.
    ~LentPublication()
    {
        if (sample.parameter == nullptr) return;
        DISCBuiltinEndpointParameter &c = sample.parameter->common;
        c.userDataQosPolicy = {};
        c.partitionQosPolicy = {};
        c.entityName.name = nullptr;
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&sample, 1);
    }
};

TEST_F(DiscoveryServicesTest, AnAssertedWriterComesBackIntoTheBuffersOfABuiltinSample)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(40);
    ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
    prepareWriter(participant, WRITER_OID);
    DISCBuiltinEndpointParameter &announced = publication_.parameter->common;
    uint8_t userData[3] = {1, 2, 3};
    // Two names in one buffer, each with its NUL: 4 + 1 + 4 + 1 makes 10 bytes, the last NUL being
    // the one the literal brings. That fits into the 16 bytes of LentPublication.
    char partition[] = "east\0west";
    char name[] = "telemetry";
    announced.userDataQosPolicy = {sizeof(userData), sizeof(userData), userData};
    announced.partitionQosPolicy = {sizeof(partition), sizeof(partition), partition};
    announced.entityName.name = name;
    announced.livelinessQosPolicy.kind = 1;
    publication_.parameter->strength = 7;
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    // The result is kept and checked only after the local buffers are detached. An ASSERT_ placed
    // here would leave the test with publication_ still pointing at this function's variables, and
    // TearDown would finalize them.
    const int32_t asserted =
        DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_);
    announced.userDataQosPolicy = {};
    announced.partitionQosPolicy = {};
    announced.entityName.name = nullptr;
    ASSERT_EQ(asserted, 1) << logtest::allLogged();

    LentPublication back;
    ASSERT_TRUE(back.make(sizeof(back.userData)));
    // The parameter is fetched by the endpoint's GUID and written into the buffers lent above, so
    // the checks compare both the parameter's fields and the lent arrays.
    ASSERT_EQ(PRESParticipant_getRemoteEndpointParameter(participant_, back.sample.parameter, nullptr,
                                                         &publication_.guid, worker_),
              1)
        << logtest::allLogged();
    const DISCBuiltinEndpointParameter &c = back.sample.parameter->common;
    EXPECT_STREQ(c.topic, "Square");
    EXPECT_STREQ(c.typeName, "ShapeType");
    EXPECT_EQ(c.reliabilityQosPolicy.kind, 2);
    EXPECT_EQ(c.livelinessQosPolicy.kind, 1);
    EXPECT_EQ(c.vendorId, parameter_.vendorId);
    EXPECT_EQ(back.sample.parameter->strength, 7);
    ASSERT_EQ(c.userDataQosPolicy.length, 3u);
    EXPECT_EQ(memcmp(back.userData, userData, 3), 0);
    /* The partition's names, each with its NUL, as announced. */
    ASSERT_EQ(c.partitionQosPolicy.length, (uint32_t)sizeof(partition));
    EXPECT_EQ(memcmp(back.partition, partition, sizeof(partition)), 0);
    EXPECT_STREQ(back.entityName, "telemetry");

    /* Data larger than the sample's buffer: refused, named. */
    LentPublication small;
    // The announced user data has three bytes and this sample offers two. The call has to fail as
    // a whole and name the field that did not fit, not cut the data short.
    ASSERT_TRUE(small.make(2));
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_getRemoteEndpointParameter(participant_, small.sample.parameter, nullptr,
                                                         &publication_.guid, worker_),
              0);
    EXPECT_TRUE(logtest::logged("user data")) << logtest::allLogged();

    /* An endpoint the service does not know. */
    const MIGRtpsGuid unknown = {participant.hostId, participant.appId, participant.instanceId, 0x00000902u};
    logtest::clearCaptured();
    EXPECT_EQ(
        PRESParticipant_getRemoteEndpointParameter(participant_, back.sample.parameter, nullptr, &unknown, worker_), 0);
    EXPECT_TRUE(logtest::logged("remote endpoint parameter")) << logtest::allLogged();
}

/* ---- Endpoints announced by TypeInformation only ---- */

/* A participant with TypeObject v2 and its discovery hooks, whose builtin
 * samples wait for their types. */
class TypeResolvedDiscoveryTest : public DiscoveryServicesTest {
protected:
    // The programs are made once for the suite, before any fixture of it creates a participant or
    // a TypeObject, and deleted after the last test.
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }

    void adjustParticipantProperty(PRESParticipantProperty &p) override
    {
        // TypeObject v2 belongs to the property a participant is created from, so it is switched
        // on in this override. In SetUp the participant already exists, and all that can be done
        // there is to check that it took effect.
        testsupport::enableTypeObjectV2WithTypeLookup(p);
    }

    void SetUp() override
    {
        DiscoveryServicesTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(PRESParticipant_isTypeObjectV2Enabled(participant_));
        /* The service hears of resolved types through its type lookup. */
        ASSERT_EQ(PRESPsService_enableTypeLookupService(service_, nullptr, nullptr, worker_), 1)
            << logtest::allLogged();
        // The previous hooks and properties are kept, since TearDown has to put the participant
        // back as it was before the base class takes it down.
        savedHooks_ = participant_->discoveryHooks;
        participant_->discoveryHooks = PRESParticipant_getRemoteParticipantLocatorHooks();
        savedProperties_ = participant_->property.propertyList;
        // The list borrows delaySetting_ by address. Changing delaySetting_.value later therefore
        // changes the participant's setting at once, which the tests use to switch the delay off.
        participant_->property.propertyList = {1, 1, &delaySetting_, 0, 0, nullptr};
        // One structure is carried through three forms: a type code, the TypeObject built from it,
        // and the TypeInformation derived from that. Endpoints announce info_ and typeArrives()
        // later delivers holder_, so the announcement and the type that arrives belong together.
        tc_ = tcb::structType("ShapeType", 1);
        tcb::member(tc_, 0, "x", tcb::c(ORXCdr_g_tc_long));
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc_, nullptr);
        ASSERT_NE(holder_, nullptr);
        info_ = std::make_unique<DDS_XTypes_TypeInformation>();
        ASSERT_TRUE(DDS_XTypes_TypeInformation_initialize(info_.get()));
        ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder_, info_.get()));
    }

    void TearDown() override
    {
        if (participant_ != nullptr) {
            participant_->discoveryHooks = savedHooks_;
            participant_->property.propertyList = savedProperties_;
        }
        // info_ belongs to the fixture. The samples are finalized in the base class's TearDown, so
        // the borrowed pointer has to be gone from them first.
        if (publication_.parameter != nullptr) publication_.parameter->common.typeInformation = nullptr;
        if (subscription_.parameter != nullptr) subscription_.parameter->common.typeInformation = nullptr;
        DiscoveryServicesTest::TearDown();
        // The type is released after the base class's TearDown, once the participant that was
        // given it no longer needs it.
        if (holder_ != nullptr) ORXXCdrTypeObjectV2_delete(holder_);
        if (info_ != nullptr) DDS_XTypes_TypeInformation_finalize(info_.get());
        if (tc_ != nullptr) ORXXCdrTypeCode_destroyTypeCode(tc_);
    }

    /* Whether the service's row of guid waits on a TypeObject v2 record. */
    bool rowWaits(PRESPsServiceTable table, const MIGRtpsGuid &guid)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &c, nullptr, worker_)) {
            return false;
        }
        bool waits = false;
        // The area is opened for modification just to be read, so it has to be finished like a
        // real change. An endpoint waits if at least one of its two nodes, for the minimal or the
        // complete type, is set.
        if (VRAKCursor_gotoKeyEqual(c, nullptr, &guid)) {
            auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            if (rw != nullptr) {
                waits = rw->minimalTypeResolutionNode != nullptr || rw->completeTypeResolutionNode != nullptr;
                VRAKCursor_finishReadWriteArea(c);
            }
        }
        VRAKCursor_finish(c);
        return waits;
    }

    /* The builtin reader's question for an announcement: 1 wait, 0 show. */
    int32_t delayed(const DISCBuiltinEndpointParameter &announcement)
    {
        // The call has to succeed and to replace the -1; a question left unanswered would show as
        // -1, which is neither of the two answers.
        int32_t delay = -1;
        EXPECT_EQ(PRESParticipant_shouldDelayBuiltinDiscSample(participant_, &delay, &announcement, worker_), 1)
            << logtest::allLogged();
        return delay;
    }

    /* The type arrives as a type lookup reply leaves it. */
    bool typeArrives()
    {
        // The type is entered directly into the participant's table, with no lookup traffic. Both
        // references must be valid objects because the call is given their addresses, but the test
        // has no use for what they refer to afterwards.
        VRAKWeakReference complete = VRAK_WEAK_REFERENCE_INITIALIZER, minimal = VRAK_WEAK_REFERENCE_INITIALIZER;
        return PRESParticipant_assertTypeObjectV2(&participant_->typeObjectV2Table, &complete, &minimal, holder_,
                                                  worker_) == 1;
    }

    PRESProperty delaySetting_ = {const_cast<char *>(PRES_PARTICIPANT_DELAY_BUILTIN_SAMPLE_PROPERTY),
                                  const_cast<char *>("true"), 0};
    const PRESParticipantDiscoveryHooks *savedHooks_ = nullptr;
    PRESSequenceProperty savedProperties_{};
    ORXCdrTypeCode *tc_ = nullptr;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
    std::unique_ptr<DDS_XTypes_TypeInformation> info_;
};

TEST_F(TypeResolvedDiscoveryTest, EndpointsWaitForTheirTypeThenAreShownOncePerEndpoint)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(41);
    ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
    prepareWriter(participant, WRITER_OID);
    prepareReader(participant, READER_OID);
    publication_.parameter->common.typeInformation = info_.get();
    subscription_.parameter->common.typeInformation = info_.get();
    // Asked before any endpoint is asserted: the answer depends on the announced type and not on
    // an endpoint already waiting.
    EXPECT_EQ(delayed(publication_.parameter->common), 1);

    /* What the type-resolved slot sees: the writer's announcement, read
     * back from the service inside the resolution. */
    std::vector<std::string> shown;
    stubs_.onTypeResolved = [&](DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid &guid, VRAKWorker *worker) {
        // The stub is called for the reader too. Returning 1 reports success without showing
        // anything, so two calls are counted below but a single sample is shown.
        if (guid.objectId != WRITER_OID) return 1;
        LentPublication sample;
        if (!sample.make(sizeof(sample.userData))) return 0;
        const int32_t ok = DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader(h, &sample.sample,
                                                                                                &guid, nullptr, worker);
        if (ok) {
            shown.push_back(std::string(sample.sample.parameter->common.topic) + "/" +
                            sample.sample.parameter->common.typeName);
            EXPECT_EQ(memcmp(&sample.sample.guid, &guid, sizeof(guid)), 0);
            // 0x000001C1 is the participant's object id in RTPS. The sample has to name the
            // participant although the call was given only the writer's GUID.
            EXPECT_EQ(sample.sample.participantGuid.objectId, 0x000001C1u);
        }
        return ok;
    };
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    const DISCSampleOrigin subs = announcerOf(participant, 0x000004C2u);
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteReader(edp, nullptr, &subscription_, &subs, nullptr, worker_), 1)
        << logtest::allLogged();
    // Both assertions succeeded, yet the rows wait and the plug-in has not been told. Acceptance
    // of an endpoint and resolution of its type are separate steps.
    EXPECT_TRUE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, publication_.guid));
    EXPECT_TRUE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_READER, subscription_.guid));
    EXPECT_EQ(delayed(publication_.parameter->common), 1);
    EXPECT_FALSE(has(events(), "edp0:typeResolved"));

    logtest::clearCaptured();
    ASSERT_TRUE(typeArrives()) << logtest::allLogged();
    /* Each endpoint's re-match event is posted and its slot succeeds. */
    EXPECT_FALSE(logtest::logged("modify remote to local endpoint event")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("type resolution in disc plugins")) << logtest::allLogged();
    const std::vector<std::string> after = events();
    // One arrival of the type serves both endpoints, as they announced the same TypeInformation.
    // Afterwards neither row waits any longer and the same announcement would be shown at once.
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string("edp0:typeResolved")), 2) << logtest::allLogged();
    EXPECT_EQ(shown, std::vector<std::string>{"Square/ShapeType"}) << logtest::allLogged();
    EXPECT_FALSE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, publication_.guid));
    EXPECT_FALSE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_READER, subscription_.guid));
    EXPECT_EQ(delayed(publication_.parameter->common), 0);

    /* A new endpoint of the resolved type neither waits nor is held back. */
    prepareWriter(participant, WRITER_OID + 0x100u);
    publication_.parameter->common.typeInformation = info_.get();
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_), 1);
    // The type was resolved before this writer came, so no node is set and no call of the
    // type-resolved slot follows.
    EXPECT_FALSE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, publication_.guid));
    EXPECT_FALSE(has(events(), "edp0:typeResolved"));
}

TEST_F(TypeResolvedDiscoveryTest, WhatIsHeldBackDependsOnTheAnnouncementAndTheSetting)
{
    DISCBuiltinEndpointParameter &c = publication_.parameter->common;
    c.typeInformation = nullptr;
    EXPECT_EQ(delayed(c), 0) << "no TypeInformation";
    c.typeInformation = info_.get();
    EXPECT_EQ(delayed(c), 1) << "no record of its type yet";
    // The address of the parameter itself is used, so the case relies on the answer being drawn
    // from the pointer being set and not from what it points to. It is reset right after the
    // check, before anything else could take it for a TypeObject.
    ORXCdrTypeObject *v1 = reinterpret_cast<ORXCdrTypeObject *>(&c);
    c.typeObjectV1 = v1;
    EXPECT_EQ(delayed(c), 0) << "a TypeObject v1 is judged at once";
    c.typeObjectV1 = nullptr;
    // TypeInformation is still present and its type still unknown, so the changed setting is what
    // turns the answer from 1 to 0.
    delaySetting_.value = const_cast<char *>("false");
    EXPECT_EQ(delayed(c), 0) << "the setting is off";
}

/* ---- Received-discovery protection ---- */

/* A participant whose security plug-ins are the stand-in (attached after
 * creation; the remote participants are entered in its tables directly,
 * as an authenticated peer would be), and a manager made once they are:
 * the manager decides from the participant whether received discovery is
 * protected. "Square" is a topic whose discovery the stand-in protects. */
class ProtectedDiscoveryTest : public DiscoveryServicesTest {
protected:
    void SetUp() override
    {
        DiscoveryServicesTest::SetUp();
        if (HasFatalFailure()) return;
        // The base class has already made a manager by now, one that saw no security. Tests of
        // this fixture call remakeManager() before they rely on the protection.
        standIn_.attach(&suite_);
        participant_->security.pluginSuite = &suite_;
        participant_->property.securityPluginsLoaded = 1;
        std::array<uint8_t, 4> protectedDiscovery = {0, 0, 0, 0};
        // The attributes of a topic are an array of flags, and here only the one for protected
        // discovery is set. Topics without an entry, such as "Circle", do not get it from this
        // map.
        protectedDiscovery[PRES_TOPIC_SECURITY_ATTRIBUTE_DISCOVERY_PROTECTED] = 1;
        standIn_.topicAttributes["Square"] = protectedDiscovery;
        savedProperties_ = participant_->property.propertyList;
    }

    void TearDown() override
    {
        // The suite and the property list refer to members of this fixture, so the participant is
        // freed from them before the base class takes it down.
        if (participant_ != nullptr) {
            participant_->property.propertyList = savedProperties_;
            participant_->property.securityPluginsLoaded = 0;
            participant_->security.pluginSuite = nullptr;
        }
        DiscoveryServicesTest::TearDown();
    }

    /* A new manager, made with the participant's security as it is now. */
    bool remakeManager()
    {
        // The manager keeps its decision in _receivedDiscoveryProtectionEnabled. A change of the
        // participant's property or plug-ins shows only in a manager made afterwards, and plug-ins
        // registered with the old one are gone.
        dropManager();
        return newManager() != nullptr;
    }

    PRESProperty disableProtection_ = {
        const_cast<char *>("dds.participant.discovery_config.disable_received_discovery_protection"),
        const_cast<char *>("true"), 0};
    PRESSequenceProperty savedProperties_{};
    securityplugin::StandIn standIn_;
    PRESSecurityPluginSuite suite_{};
};

TEST_F(ProtectedDiscoveryTest, TheManagerProtectsReceivedDiscoveryWithAuthenticationUnlessDisabled)
{
    ASSERT_TRUE(remakeManager()) << logtest::allLogged();
    // Three managers are made from one participant. Security loaded and no property gives 1, the
    // property set to "true" gives 0, and without security the answer is 0 with the property list
    // back to what it was.
    EXPECT_EQ(manager_->_receivedDiscoveryProtectionEnabled, 1);
    participant_->property.propertyList = {1, 1, &disableProtection_, 0, 0, nullptr};
    ASSERT_TRUE(remakeManager()) << logtest::allLogged();
    EXPECT_EQ(manager_->_receivedDiscoveryProtectionEnabled, 0);
    participant_->property.propertyList = savedProperties_;
    participant_->property.securityPluginsLoaded = 0;
    ASSERT_TRUE(remakeManager()) << logtest::allLogged();
    EXPECT_EQ(manager_->_receivedDiscoveryProtectionEnabled, 0) << "no authentication, nothing to protect";
}

/* An endpoint of a protected topic counts only when a secure announcer
 * sent it; with the protection off, or for a topic not protected, any
 * announcer of its participant will do. */
TEST_F(ProtectedDiscoveryTest, ProtectedTopicsAreTakenFromSecureAnnouncersOnly)
{
    struct Case {
        const char *name;
        bool protection;      /* the manager's, from the participant */
        const char *topic;    /* "Square" is protected */
        uint32_t announcer;   /* the origin's writer; 0: no origin */
        int32_t lookupResult; /* the stand-in's answer for the topic */
        bool taken;           /* in the service and the table */
        const char *logged;
    };
    // Read by the origin: 0x000003C2 is the plain publications announcer and 0xFF0003C2 its secure
    // counterpart from the DDS Security standard. A missing origin is treated like a plain one.
    // Where the attributes cannot be read the endpoint is refused too, so a failed lookup does not
    // count as not protected.
    const Case cases[] = {
        {"plain announcer", true, "Square", 0x000003C2u, 1, false, "unexpected non-secure discovery received"},
        {"no origin", true, "Square", 0u, 1, false, "unexpected non-secure discovery received"},
        {"secure announcer", true, "Square", 0xFF0003C2u, 1, true, nullptr},
        {"topic not protected", true, "Circle", 0x000003C2u, 1, true, nullptr},
        {"attributes unknown", true, "Square", 0x000003C2u, 0, false, "!get endpoint security attributes"},
        {"protection disabled", false, "Square", 0x000003C2u, 1, true, nullptr},
    };
    uint32_t instance = 70;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The property list has to be set before remakeManager(), which is when it is read.
        participant_->property.propertyList =
            c.protection ? savedProperties_ : PRESSequenceProperty{1, 1, &disableProtection_, 0, 0, nullptr};
        ASSERT_TRUE(remakeManager()) << logtest::allLogged();
        ASSERT_EQ(manager_->_receivedDiscoveryProtectionEnabled, c.protection ? 1 : 0);
        DISCEndpointDiscoveryPlugin *edp = registerEdp();
        ASSERT_NE(edp, nullptr);
        const MIGRtpsGuid participant = remoteGuid(instance++);
        // The participant is entered in the layer's table directly, without an assertion through a
        // plug-in, so the row does not depend on an authentication going through.
        ASSERT_TRUE(addRemoteParticipant({participant.hostId, participant.appId, participant.instanceId}));
        prepareWriter(participant, WRITER_OID);
        // prepareWriter has just written "Square", so the row's topic has to come after it.
        strcpy(publication_.parameter->common.topic, c.topic);
        if (c.lookupResult == 0) standIn_.results["getTopicSecAttributes"] = 0;
        const DISCSampleOrigin origin = announcerOf(participant, c.announcer);
        logtest::clearCaptured();
        int32_t reason = 0;
        EXPECT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(
                      edp, &reason, &publication_, c.announcer != 0 ? &origin : nullptr, nullptr, worker_),
                  1)
            << logtest::allLogged();
        standIn_.results.erase("getTopicSecAttributes");
        // The call returns 1 and sets the reason to 1 in every row, also where the endpoint is
        // dropped. What was decided shows only in the service, in the manager's table and in the
        // log.
        EXPECT_EQ(reason, 1);
        EXPECT_EQ(serviceKnowsWriter(publication_.guid), c.taken) << logtest::allLogged();
        EXPECT_EQ(endpointRecord(DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, publication_.guid), c.taken);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
    }
}

/* ---- A held-back sample is shown exactly once ---- */

/* The type-resolved fixture with an application's builtin publication
 * reader: a reader of the six-byte type registered with the manager,
 * whose converter counts the samples it is given (it fills each sample
 * the reader takes in). The stub plug-in's
 * type-resolved slot shows the held-back sample as simple endpoint
 * discovery does. */
class HeldBackSampleTest : public TypeResolvedDiscoveryTest {
protected:
    void SetUp() override
    {
        TypeResolvedDiscoveryTest::SetUp();
        if (HasFatalFailure()) return;
        participant_->property.defaultUnicastLocators.count = 1;
        participant_->property.defaultUnicastLocators.locators[0] =
            beparticipant::udpv4Locator("127.0.0.1", facadetest::freeLoopbackPort());
        reader_ = applicationReader(&plugin_, &sizes_, "Six", "BuiltinPublications", false, &topic_);
        ASSERT_NE(reader_, nullptr);
        // The counter is shared by all tests of the process, so it has to be reset before this
        // fixture's reader is registered.
        shownCount() = 0;
        ASSERT_EQ(
            DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_WRITER, reader_, countShown, worker_),
            1);
        /* The type-resolved slot shows the held-back sample from the row. */
        stubs_.onTypeResolved = [](DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid &guid, VRAKWorker *worker) {
            LentPublication sample;
            if (!sample.make(sizeof(sample.userData))) return 0;
            return DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader(h, &sample.sample, &guid,
                                                                                        nullptr, worker);
        };
        // Kept so that TearDown, and rows that do not want the early arrival, can put the
        // participant's original channel back.
        savedPing_ = participant_->locatorPingChannel;
    }

    void TearDown() override
    {
        // ping_ is a member of this fixture, so the participant must stop pointing to it before it
        // is taken down.
        if (participant_ != nullptr) participant_->locatorPingChannel = savedPing_;
        // The manager forgets the reader before the reader is destroyed in the next step; the
        // manager itself goes only in the base class's TearDown.
        if (manager_ != nullptr) manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_WRITER] = nullptr;
        if (service_ != nullptr) sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        TypeResolvedDiscoveryTest::TearDown();
        // Earlier types are released last, after the participant whose tables they were entered in
        // has gone. The current type is released by the base class.
        for (Type &t : earlier_) {
            ORXXCdrTypeObjectV2_delete(t.holder);
            DDS_XTypes_TypeInformation_finalize(t.info.get());
            ORXXCdrTypeCode_destroyTypeCode(t.tc);
        }
    }

    /* A new type of that name and member count, not resolved yet, in
     * place of the fixture's (kept until the end: the participant's tables
     * outlive the test body). Types differ in shape, as minimal types do
     * not see names. */
    bool freshType(const char *name, uint32_t members)
    {
        // The old type is moved away and kept, not freed. info_ is empty until the new one is made
        // below, so a failure in between leaves a null pointer that TearDown checks for.
        earlier_.push_back({tc_, holder_, std::move(info_)});
        tc_ = tcb::structType(name, members);
        // The members are named m0, m1 and so on. Because a minimal type does not show names, the
        // number of members is what makes the type new to the participant.
        for (uint32_t i = 0; i < members; ++i) {
            tcb::member(tc_, i, ("m" + std::to_string(i)).c_str(), tcb::c(ORXCdr_g_tc_long));
        }
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc_, nullptr);
        info_ = std::make_unique<DDS_XTypes_TypeInformation>();
        return holder_ != nullptr && DDS_XTypes_TypeInformation_initialize(info_.get()) &&
               ORXXCdrTypeObjectV2_typeObjectToTypeInformation(holder_, info_.get());
    }

    static int &shownCount()
    {
        // The converter is a plain function that does not know the fixture, so the count lives in
        // static storage reachable from both.
        static int count = 0;
        return count;
    }
    static int32_t countShown(void *, const void *, VRAKWorker *)
    {
        ++shownCount();
        return 1;
    }

    /* The step order that used to show a held-back sample twice: the type
     * arrives right after the service has taken the endpoint, before the
     * assertion decides whether to show it (the locator ping channel is
     * told inside the service's assertion, after the row). */
    void resolveTypeOnceTheServiceTakesTheEndpoint()
    {
        // The channel's functions are plain pointers without captures, so the fixture is reached
        // through a static pointer. It is set anew on each call; otherwise a second test would use
        // the fixture of the first.
        static HeldBackSampleTest *self = nullptr;
        self = this;
        ping_.channel = nullptr;
        ping_.assertRemoteEndpointDestinations =
            [](void *, const MIGRtpsGuid *guid, const PRESPsRemoteEndpointParameter *, const PRESPsRemoteLocatorList *,
               const ORXNetioLocator *, const ORXNetioLocator *, VRAKWorker *) -> int32_t {
            // In RTPS the upper bits of the kind byte mark builtin entities. For the user writer
            // 0x102 the bit 0x80 is clear; for the builtin announcer 0x3C2 it is set, so builtin
            // endpoints do not trigger the arrival.
            const bool user = (guid->objectId & 0x80u) == 0;
            // resolved_ makes the type arrive once, even if the channel is told of further
            // endpoints. It stays false if the arrival failed, which the tests check.
            if (user && !self->resolved_) self->resolved_ = self->typeArrives();
            return 1;
        };
        ping_.removeRemoteEndpointDestinations = [](void *, const MIGRtpsGuid *, VRAKWorker *) -> int32_t { return 1; };
        participant_->locatorPingChannel = &ping_;
    }

    whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsReader *reader_ = nullptr;
    PRESPsLocatorPingChannel ping_{};
    const PRESPsLocatorPingChannel *savedPing_ = nullptr;
    bool resolved_ = false;
    struct Type {
        ORXCdrTypeCode *tc;
        ORXXCdrTypeObjectV2 *holder;
        std::unique_ptr<DDS_XTypes_TypeInformation> info;
    };
    std::vector<Type> earlier_;
};

TEST_F(HeldBackSampleTest, TypeResolvingRightAfterTheServiceTakesTheEndpointShowsItOnce)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    const MIGRtpsGuid participant = remoteGuid(42);
    ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
    prepareWriter(participant, WRITER_OID);
    publication_.parameter->common.typeInformation = info_.get();
    // The channel is set only after the participant was asserted, right before the writer, so the
    // type arrives inside the assertion that follows.
    resolveTypeOnceTheServiceTakesTheEndpoint();
    const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
    (void)events();
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_), 1)
        << logtest::allLogged();
    ASSERT_TRUE(resolved_) << logtest::allLogged();
    // The slot called from inside the assertion shows the sample. The assertion then finds the
    // type resolved and must not show the same announcement again, or the count would be 2.
    EXPECT_EQ(shownCount(), 1) << logtest::allLogged();
    const std::vector<std::string> e = events();
    EXPECT_EQ(std::count(e.begin(), e.end(), std::string("edp0:typeResolved")), 1);
    EXPECT_FALSE(rowWaits(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, publication_.guid));

    /* A later announcement of the resolved endpoint is shown as it comes. */
    ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_), 1);
    // Once per announcement, not once per endpoint for good: a fresh announcement adds one to the
    // count.
    EXPECT_EQ(shownCount(), 2);
}

/* Who shows the sample, by when the type arrives and the setting: one
 * sample per endpoint in every order. */
TEST_F(HeldBackSampleTest, EveryOrderShowsEachEndpointOnce)
{
    struct Case {
        const char *name;
        bool holdBack;         /* the participant's delay setting */
        bool resolveInService; /* the type arrives within the assertion */
        int shownAtAssertion;  /* by the time the assertion returns */
        int typeResolvedCalls; /* the EDP's slot, over the whole run */
    };
    // Held back, the sample comes from the type-resolved slot, which is called once; the time of
    // the arrival only decides whether that is before or after the assertion returns. Not held
    // back, the assertion shows it and the slot must stay silent, also when the type arrives in
    // the middle.
    const Case cases[] = {
        {"held back, resolved later", true, false, 0, 1},
        {"held back, resolved inside", true, true, 1, 1},
        {"not held back, resolved later", false, false, 1, 0},
        {"not held back, resolved inside", false, true, 1, 0},
    };
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    uint32_t instance = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A type stays resolved once it has arrived, so each row needs a new one. With instance
        // running from 50 to 53 the structures have 2 to 5 members, and none equals the fixture's
        // first type with one member.
        ASSERT_TRUE(freshType(("Shape" + std::to_string(instance)).c_str(), instance - 48));
        delaySetting_.value = const_cast<char *>(c.holdBack ? "true" : "false");
        // Both are reset so that a row without early arrival does not inherit the channel of the
        // row before it.
        resolved_ = false;
        participant_->locatorPingChannel = savedPing_;
        const MIGRtpsGuid participant = remoteGuid(instance++);
        ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
        if (c.resolveInService) resolveTypeOnceTheServiceTakesTheEndpoint();
        prepareWriter(participant, WRITER_OID);
        publication_.parameter->common.typeInformation = info_.get();
        const DISCSampleOrigin pubs = announcerOf(participant, 0x000003C2u);
        (void)events();
        shownCount() = 0;
        ASSERT_EQ(DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &pubs, nullptr, worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(shownCount(), c.shownAtAssertion) << logtest::allLogged();
        // In the rows that resolved inside the assertion the type is there already; the others get
        // it now. After this point all rows must have the same total of one.
        if (!resolved_) {
            ASSERT_TRUE(typeArrives()) << logtest::allLogged();
        }
        EXPECT_EQ(shownCount(), 1) << logtest::allLogged();
        const std::vector<std::string> e = events();
        EXPECT_EQ(std::count(e.begin(), e.end(), std::string("edp0:typeResolved")), c.typeResolvedCalls);
    }
}

/* ---- The application's participant samples ---- */

/* The held-back fixture's reader registered as the application's
 * participant builtin-topic reader too; its converter notes each sample
 * it is given: "bootstrap" for bootstrap-only data, "full" otherwise. */
class ParticipantSampleTest : public HeldBackSampleTest {
protected:
    void SetUp() override
    {
        HeldBackSampleTest::SetUp();
        if (HasFatalFailure()) return;
        shownParticipants().clear();
        // The fixture's one reader serves as writer and participant reader at once. The converters
        // tell the two apart: countShown counts writers, noteParticipant keeps a list.
        ASSERT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, reader_,
                                                         noteParticipant, worker_),
                  1);
    }
    void TearDown() override
    {
        // The entry is cleared here, before the base class destroys the reader that it points to.
        if (manager_ != nullptr) manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_PARTICIPANT] = nullptr;
        HeldBackSampleTest::TearDown();
    }

    static std::vector<std::string> &shownParticipants()
    {
        // Static for the same reason as shownCount(): the converter gets no pointer to the
        // fixture. SetUp clears it, so a test does not see what an earlier one left.
        static std::vector<std::string> shown;
        return shown;
    }
    static int32_t noteParticipant(void *, const void *data, VRAKWorker *)
    {
        const auto *d = static_cast<const DISCBuiltinTopicParticipantData *>(data);
        shownParticipants().push_back(d->bootstrapOnly ? "bootstrap" : "full");
        return 1;
    }
    std::vector<std::string> takeShown()
    {
        std::vector<std::string> out;
        // Swapping empties the static list, so the next check sees only samples shown after this
        // call.
        out.swap(shownParticipants());
        return out;
    }

    // The announcer can be chosen because it decides whether a bootstrap-only sample is shown. No
    // cookie and no bootstrap information are passed.
    int32_t bootstrap(DISCParticipantDiscoveryPlugin *pdp, const MIGRtpsGuid &guid, uint32_t announcer)
    {
        DISCBuiltinTopicParticipantData d = participantData(guid);
        const DISCSampleOrigin origin = {{guid.hostId, guid.appId, guid.instanceId, announcer}, {0, 0}};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, nullptr, nullptr, &d,
                                                                               nullptr, &origin, nullptr, worker_);
    }
    // The origin is the ordinary participant announcer and the pending value is 0, as for a
    // participant without an authentication to repeat.
    int32_t configure(DISCParticipantDiscoveryPlugin *pdp, const MIGRtpsGuid &guid)
    {
        DISCBuiltinTopicParticipantData d = participantData(guid);
        const DISCSampleOrigin origin = {{guid.hostId, guid.appId, guid.instanceId, 0x000100C2u}, {0, 0}};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, nullptr, &d, &origin, nullptr,
                                                                            0, worker_);
    }
};

/* The application sees a participant once its data is accepted: the
 * configuration (or full) data after the layer took it, a bootstrap-only
 * sample from the bootstrap announcer; nothing for a configuration the
 * layer never bootstrapped, a participant ignored, or an announcement
 * already taken. */
TEST_F(ParticipantSampleTest, TheApplicationSeesAcceptedParticipantsOnly)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(pdp, nullptr);
    using Shown = std::vector<std::string>;

    ASSERT_EQ(assertFull(pdp, remoteGuid(90)), 1) << logtest::allLogged();
    EXPECT_EQ(takeShown(), Shown{"full"}) << "the full assertion's origin is not the bootstrap announcer";
    ASSERT_EQ(assertFull(pdp, remoteGuid(90)), 1);
    EXPECT_EQ(takeShown(), Shown{"full"}) << "a repeated bootstrap shows nothing, its configuration does";

    // The same participant in three steps: a configuration on its own is refused and shows
    // nothing, the bootstrap shows a bootstrap sample, and the configuration that now has a record
    // to complete shows the full one.
    const MIGRtpsGuid inParts = remoteGuid(91);
    EXPECT_EQ(configure(pdp, inParts), 0) << "not bootstrapped";
    EXPECT_EQ(takeShown(), Shown{}) << logtest::allLogged();
    ASSERT_EQ(bootstrap(pdp, inParts, DISC_PARTICIPANT_BOOTSTRAP_WRITER_OBJECT_ID), 1) << logtest::allLogged();
    EXPECT_EQ(takeShown(), Shown{"bootstrap"});
    ASSERT_EQ(configure(pdp, inParts), 1) << logtest::allLogged();
    EXPECT_EQ(takeShown(), Shown{"full"});

    /* Ignored: another domain, from the bootstrap announcer. */
    parameter_.domainId = 4;
    EXPECT_EQ(bootstrap(pdp, remoteGuid(92), DISC_PARTICIPANT_BOOTSTRAP_WRITER_OBJECT_ID), 0);
    parameter_.domainId = 0;
    EXPECT_EQ(takeShown(), Shown{});

    /* With the domain filter on, no bootstrap-only samples. */
    dropManager();
    // The filter is a property of the manager, so a new manager is needed. The reader has to be
    // registered again, and pdp is replaced below, since plug-ins go with the manager they were
    // registered with.
    property_.filterForeignDomains = 1;
    ASSERT_NE(newManager(), nullptr);
    ASSERT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, reader_, noteParticipant,
                                                     worker_),
              1);
    pdp = registerPdp();
    // The participant is accepted as before, which the result of 1 shows; with the filter on, only
    // the sample for the application is left out.
    ASSERT_EQ(bootstrap(pdp, remoteGuid(93), DISC_PARTICIPANT_BOOTSTRAP_WRITER_OBJECT_ID), 1) << logtest::allLogged();
    EXPECT_EQ(takeShown(), Shown{});
}

/* ---- Authentication ---- */

/* The participant samples on a participant whose security plug-ins are
 * the stand-in: the stand-in's identity validation decides whether a
 * remote participant is authenticated. */
class SecuredParticipantTest : public WithSecurityStandIn<ParticipantSampleTest> {
protected:
    /* A security record of prefix that outlived its participant (its
     * removal still under way). */
    bool leftoverSecurityRecord(const MIGRtpsGuidPrefix &prefix)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                         nullptr, worker_)) {
            return false;
        }
        // The key has two parts, the prefix and the kind of record, so the leftover is the main
        // record of exactly the participant that is announced next.
        const PRESRemoteParticipantSecurityKey key = {prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
        PRESRemoteParticipantSecurityRO readOnly = {};
        readOnly.remoteParticipant = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t existed = 0;
        // The table is locked before the record is asserted and modified, and without the lock
        // nothing is written. The cursor is finished on both paths.
        bool ok = VRAKCursor_lockTable(cursor, nullptr) != 0;
        void *rw = ok ? VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &reference, &key, &readOnly,
                                                                nullptr)
                      : nullptr;
        if (rw != nullptr) {
            // A new record's area is zeroed before the state is set, so the fields that the test
            // does not care about have defined values. The state is one of a running
            // authentication, not of a finished one.
            memset(rw, 0, sizeof(PRESRemoteParticipantSecurityRW));
            static_cast<PRESRemoteParticipantSecurityRW *>(rw)->state =
                PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }

    // A member and not a local, because parameter_ borrows it as the class id of the identity
    // token across calls.
    char classId_[24] = "DDS:Auth:PKI-DH:1.0";
};

/* Each outcome of the remote participant's authentication through the
 * bootstrap and configuration parts: what the layer answers, what the
 * record holds, whether endpoint discovery starts, and whether the
 * application's participant reader is shown the participant. It is shown
 * only once authenticated, or where unauthenticated participants are
 * allowed. */
TEST_F(SecuredParticipantTest, AuthenticationDecidesWhatTheApplicationIsShown)
{
    // Without authentication in the participant the table below would have nothing to decide, so
    // the test is skipped instead of failing.
    if (!PRESParticipant_isAuthenticationEnabled(participant_)) GTEST_SKIP() << "authentication not enabled";
    struct Case {
        const char *name;
        int32_t allowUnauthenticated;
        int64_t identityValidation; /* the stand-in's answer */
        bool identityToken;
        bool leftoverSecurity; /* an earlier incarnation's security record */
        int32_t bootstrapResult;
        PRESReturnCode_t bootstrapReason;
        int32_t configResult;
        PRESReturnCode_t configReason;
        int32_t pendingAuthentication; /* the record's; -1: no record */
        bool endpointDiscovery;
        bool shown;
        const char *logged;
    };
    // The second and third rows differ only in whether unauthenticated participants are allowed.
    // Where they are not, both parts still return 1, the layer keeps the participant and the
    // record waits for authorization, but endpoint discovery does not start and nothing is shown.
    // The last row returns 0 and leaves no record, although its identity would be valid.
    const Case cases[] = {
        {"authenticated", 0, PRES_SECURITY_VALIDATION_OK, true, false, 1, PRES_RETURN_OK, 1, PRES_RETURN_OK, 0, true,
         true, nullptr},
        {"not authenticated, allowed", 1, PRES_SECURITY_VALIDATION_FAILED, false, false, 1, PRES_RETURN_OK, 1,
         PRES_RETURN_OK, 0, true, true, nullptr},
        {"not authenticated, not allowed: pending authorization", 0, PRES_SECURITY_VALIDATION_FAILED, false, false, 1,
         PRES_RETURN_PENDING_AUTHORIZATION, 1, PRES_RETURN_PENDING_AUTHORIZATION, 1, false, false, nullptr},
        {"identity not validated, not allowed: pending authorization", 0, PRES_SECURITY_VALIDATION_FAILED, true, false,
         1, PRES_RETURN_PENDING_AUTHORIZATION, 1, PRES_RETURN_PENDING_AUTHORIZATION, 1, false, false, nullptr},
        {"earlier security record still there: out of resources", 1, PRES_SECURITY_VALIDATION_OK, true, true, 0,
         PRES_RETURN_OUT_OF_RESOURCES, 0, PRES_RETURN_NOT_FOUND, -1, false, false,
         "temporarily ignored due to insufficient resources."},
    };
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    ASSERT_NE(registerEdp(), nullptr);
    using Shown = std::vector<std::string>;
    uint32_t instance = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuid guid = remoteGuid(instance++);
        const MIGRtpsGuidPrefix prefix = {guid.hostId, guid.appId, guid.instanceId};
        // All three inputs of a row are set before the bootstrap, since that part already gives
        // the reason that the row expects. They are written afresh in each row, so no row depends
        // on the one before.
        participant_->security.allowUnauthenticatedParticipants = c.allowUnauthenticated;
        standIn_.results["validateRemoteIdentity"] = c.identityValidation;
        parameter_.securityTokens.identityToken.classId = c.identityToken ? classId_ : nullptr;
        if (c.leftoverSecurity) {
            ASSERT_TRUE(leftoverSecurityRecord(prefix)) << logtest::allLogged();
        }
        (void)events();
        (void)takeShown();
        logtest::clearCaptured();
        DISCBuiltinTopicParticipantData d = participantData(guid);
        const DISCSampleOrigin origin = {{guid.hostId, guid.appId, guid.instanceId, 0x000100C2u}, {0, 0}};
        // Set to an error at first, so that a row expecting PRES_RETURN_OK proves that the call
        // wrote it.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        int32_t pending = -1;
        EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(pdp, &reason, nullptr, &pending, &d,
                                                                                  nullptr, &origin, nullptr, worker_),
                  c.bootstrapResult)
            << logtest::allLogged();
        EXPECT_EQ(reason, c.bootstrapReason);
        EXPECT_EQ(pending, 0) << "no re-authentication";
        // The configuration is called even where the bootstrap was refused. It then has no record
        // to complete and answers not found, where the bootstrap reported a lack of resources.
        EXPECT_EQ(DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(pdp, &reason, nullptr, &d, &origin,
                                                                               nullptr, pending, worker_),
                  c.configResult)
            << logtest::allLogged();
        EXPECT_EQ(reason, c.configReason);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
        }
        EXPECT_EQ(remoteParticipantKnown(guid), c.pendingAuthentication >= 0);
        // -1 stands for no record, so the field is read only in rows that have one;
        // participantRecord would report a failure for the others.
        if (c.pendingAuthentication >= 0) {
            EXPECT_EQ(participantRecord(guid).pendingAuthentication, c.pendingAuthentication);
        }
        EXPECT_EQ(has(events(), "edp0:remoteEnabled"), c.endpointDiscovery);
        EXPECT_EQ(takeShown(), c.shown ? Shown{"full"} : Shown{});
        // The layer holds the participant exactly where the bootstrap part returned 1, so a
        // participant waiting for authorization is in the layer too.
        EXPECT_EQ(layerKnows(guid), c.bootstrapResult == 1);
    }
    parameter_.securityTokens.identityToken.classId = nullptr;
}

/* ---- Departures seen by the application ---- */

/* A keyed reader (its instances keyed by the GUID of the key hash) as the
 * application's participant, publication and subscription reader: what it
 * holds is read back through the reader. */
class DepartureSampleTest : public DiscoveryServicesTest {
protected:
    void SetUp() override
    {
        DiscoveryServicesTest::SetUp();
        if (HasFatalFailure()) return;
        reader_ = applicationReader(&plugin_, &sizes_, "KeyedSix", "BuiltinEntities", true, &topic_);
        ASSERT_NE(reader_, nullptr);
        // One reader takes all three kinds. That works because its instances are keyed by GUID,
        // and a participant, a writer and a reader have different GUIDs.
        for (int32_t kind : {DISC_ENDPOINT_KIND_PARTICIPANT, DISC_ENDPOINT_KIND_WRITER, DISC_ENDPOINT_KIND_READER}) {
            ASSERT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, kind, reader_, markShown, worker_), 1);
        }
    }

    void TearDown() override
    {
        if (manager_ != nullptr) {
            // All entries are cleared by reference before the reader they point to is destroyed
            // below.
            for (PRESPsReader *&r : manager_->_builtinTopicReaders) r = nullptr;
        }
        if (service_ != nullptr) sixtype::destroyTestEntities(service_, participant_, topic_, "KeyedSix", worker_);
        DiscoveryServicesTest::TearDown();
    }

    /* The converter marks the application's sample as filled. */
    static int32_t markShown(void *userSample, const void *, VRAKWorker *)
    {
        // Fresh samples are zeroed, so 0x5A in the first byte proves that the converter ran on the
        // sample the application reads.
        static_cast<uint8_t *>(userSample)[0] = 0x5A;
        return 1;
    }

    struct Seen {
        int32_t instanceState;
        bool validData;
        bool filled;
        MIGRtpsGuid instance; /* from the instance handle */
    };

    /* Takes everything the reader holds. */
    std::vector<Seen> take()
    {
        std::vector<Seen> out;
        void **data = nullptr;
        void **infos = nullptr;
        int32_t dataCount = 0;
        int32_t infoCount = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // A failed call, which is also how an empty reader may answer, gives an empty list. There
        // is nothing on loan then, so the function may leave without the finish call.
        if (!PRESPsReader_readOrTakeI(reader_, &reason, &data, &dataCount, &infos, &infoCount, 1, -1, -1, -1, -1,
                                      PRES_PS_READER_SOURCE_ALL, -1, nullptr, worker_)) {
            return out;
        }
        for (int32_t i = 0; i < infoCount; ++i) {
            const auto *info = static_cast<const PRESSampleInfo *>(infos[i]);
            const uint8_t *k = info->instanceHandle.keyHash;
            // Puts four bytes of the key hash together with the highest byte first. For bytes 0 to
            // 3 being 0A 0B 0C 0D, word(0) is 0x0A0B0C0D, the host id; the words 1 to 3 are the
            // other parts of the GUID.
            auto word = [k](int w) {
                return (uint32_t)k[4 * w] << 24 | (uint32_t)k[4 * w + 1] << 16 | (uint32_t)k[4 * w + 2] << 8 |
                       (uint32_t)k[4 * w + 3];
            };
            // The data is looked at only if the sample is valid. The && keeps that order; for an
            // invalid sample filled is false without touching data[i].
            const bool valid = info->validData != 0;
            out.push_back({info->instanceState, valid, valid && static_cast<const uint8_t *>(data[i])[0] == 0x5A,
                           MIGRtpsGuid{word(0), word(1), word(2), word(3)}});
        }
        // Data and infos are on loan from the reader. Everything needed has been copied into out,
        // so they go back before the function returns.
        PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);
        return out;
    }

    static bool same(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

    whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsReader *reader_ = nullptr;
};

/* Each way a remote participant or endpoint leaves: the application reads
 * the alive sample of its arrival, then an invalid-data sample of the
 * same instance whose state tells removal (disposed) from unregistration
 * (no writers). */
TEST_F(DepartureSampleTest, TheApplicationReadsEachDepartureAsItsInstanceState)
{
    DISCParticipantDiscoveryPlugin *pdp = registerPdp();
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    ASSERT_NE(pdp, nullptr);
    ASSERT_NE(edp, nullptr);
    enum class Entity { Participant, Writer, Reader };
    struct Case {
        const char *name;
        Entity entity;
        bool removal; /* else unregistration */
        int32_t state;
    };
    // The state depends on how an entity leaves and not on its kind: removal gives disposed and
    // unregistration gives no writers, for a participant as for an endpoint.
    const Case cases[] = {
        {"participant removed", Entity::Participant, true, PRES_INSTANCE_STATE_DISPOSED},
        {"participant unregistered", Entity::Participant, false, PRES_INSTANCE_STATE_NO_WRITERS},
        {"writer removed", Entity::Writer, true, PRES_INSTANCE_STATE_DISPOSED},
        {"writer unregistered", Entity::Writer, false, PRES_INSTANCE_STATE_NO_WRITERS},
        {"reader removed", Entity::Reader, true, PRES_INSTANCE_STATE_DISPOSED},
        {"reader unregistered", Entity::Reader, false, PRES_INSTANCE_STATE_NO_WRITERS},
    };
    // Six participants and four endpoints make ten instances in the whole loop. Departed ones stay
    // in the reader, and ten is well below its maximum of 64.
    uint32_t instance = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuid participant = remoteGuid(instance++);
        ASSERT_EQ(assertFull(pdp, participant), 1) << logtest::allLogged();
        MIGRtpsGuid entity = participant;
        // One announcer serves writers and readers here; what matters for the endpoint to be taken
        // is that it belongs to the same participant.
        const DISCSampleOrigin origin = announcerOf(participant, 0x000003C2u);
        if (c.entity == Entity::Writer) {
            (void)take();
            prepareWriter(participant, WRITER_OID);
            entity = publication_.guid;
            ASSERT_EQ(
                DISCEndpointDiscoveryPlugin_assertRemoteWriter(edp, nullptr, &publication_, &origin, nullptr, worker_),
                1)
                << logtest::allLogged();
        } else if (c.entity == Entity::Reader) {
            (void)take();
            prepareReader(participant, READER_OID);
            entity = subscription_.guid;
            ASSERT_EQ(
                DISCEndpointDiscoveryPlugin_assertRemoteReader(edp, nullptr, &subscription_, &origin, nullptr, worker_),
                1)
                << logtest::allLogged();
        }
        std::vector<Seen> seen = take();
        // The participant's own sample was taken before an endpoint was asserted, so exactly one
        // sample is expected in all six rows: the arrival of the entity under test.
        ASSERT_EQ(seen.size(), 1u) << logtest::allLogged();
        EXPECT_EQ(seen[0].instanceState, PRES_INSTANCE_STATE_ALIVE);
        EXPECT_TRUE(seen[0].filled);
        EXPECT_TRUE(same(seen[0].instance, entity));

        logtest::clearCaptured();
        int32_t reason = 0;
        switch (c.entity) {
        case Entity::Participant:
            // There is one plug-in, so an unregistration is the last one and really makes the
            // entity leave, as the removal does.
            ASSERT_EQ(c.removal ? DISCParticipantDiscoveryPlugin_removeRemoteParticipant(pdp, &reason, &participant,
                                                                                         nullptr, worker_)
                                : DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(pdp, &reason, &participant,
                                                                                             nullptr, worker_),
                      1);
            break;
        case Entity::Writer:
            ASSERT_EQ(c.removal
                          ? DISCEndpointDiscoveryPlugin_removeRemoteWriter(edp, &reason, &entity, &origin, worker_)
                          : DISCEndpointDiscoveryPlugin_unregisterRemoteWriter(edp, &reason, &entity, &origin, worker_),
                      1);
            break;
        case Entity::Reader:
            ASSERT_EQ(c.removal
                          ? DISCEndpointDiscoveryPlugin_removeRemoteReader(edp, &reason, &entity, &origin, worker_)
                          : DISCEndpointDiscoveryPlugin_unregisterRemoteReader(edp, &reason, &entity, &origin, worker_),
                      1);
            break;
        }
        EXPECT_FALSE(logtest::logged("!add sample")) << logtest::allLogged();
        seen = take();
        ASSERT_EQ(seen.size(), 1u) << logtest::allLogged();
        EXPECT_EQ(seen[0].instanceState, c.state);
        // The departure carries no data, only the state and the instance. The instance handle has
        // to be that of the arrival, or the application could not tell who left.
        EXPECT_FALSE(seen[0].validData);
        EXPECT_TRUE(same(seen[0].instance, entity));
    }
    /* A departure of an instance the reader never had is dropped: its key
     * hash alone cannot give the instance its key. */
    const uint8_t stranger[16] = {0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 7, 0, 0, 3, 0xE7, 0, 0, 1, 2};
    // The same participant as in the key hash above: bytes 8 to 11 are 00 00 03 E7, which is 3 *
    // 256 + 231 = 999, the instance id here. No step of this test announced it.
    const MIGRtpsGuid announcer = {0x0A0B0C0Du, 7u, 999u, 0x000003C2u};
    const ORXNtpTime now = {1, 0};
    // The call returns 1 for both kinds although the sample is dropped. What shows the drop is the
    // empty take at the end, so a caller cannot conclude from the result that the application will
    // read something.
    for (int32_t kind : {PRES_PS_READER_SAMPLE_DISPOSE, PRES_PS_READER_SAMPLE_UNREGISTER}) {
        EXPECT_EQ(PRESPsReader_addSample(reader_, nullptr, nullptr, &announcer, stranger, 16, nullptr, kind, &now, &now,
                                         worker_),
                  1);
    }
    EXPECT_TRUE(take().empty()) << logtest::allLogged();
}

} // namespace
