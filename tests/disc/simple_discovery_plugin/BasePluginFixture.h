/* The base plug-in tests' fixture: a participant with its service on UDPv4
 * loopback, a discovery plug-in manager, and a base plug-in made from a
 * property the test may adjust first. The plug-in record handed to the
 * listener callbacks is a record whose first field is the base, as the
 * simple plug-ins' records are. */
#ifndef tests_disc_simple_discovery_plugin_BasePluginFixture_h
#define tests_disc_simple_discovery_plugin_BasePluginFixture_h

#include <string.h>

#include "disc/DiscLog.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/pluggable/PluginManager.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/PsServiceLoopbackFixture.h"
#include "support/LogFixture.h"
#include "vrak/database/Database.h"

namespace {

/* What a simple plug-in's record starts with. */
struct PluginRecordStandIn {
    DISCSimpleParticipantDiscoveryBasePlugin *base;
};

inline void noEndpoints(const DISCParticipantDiscoveryPluginPDFListener *, DISCParticipantDiscoveryPlugin *, uint32_t *,
                        void *, VRAKWorker *)
{}
inline void ignoreLocalEnabled(const DISCParticipantDiscoveryPluginPDFListener *, DISCParticipantDiscoveryPlugin *,
                               const DISCBuiltinTopicParticipantData *, void *, VRAKWorker *)
{}
inline void ignoreIgnored(const DISCParticipantDiscoveryPluginPDFListener *, DISCParticipantDiscoveryPlugin *,
                          const MIGRtpsGuid *, void *, VRAKWorker *)
{}

class BasePluginTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceLoopbackTest::SetUp();
        DISCLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        DISCLog_g_submoduleMask = 0xFFFFFFFFu;
        /* Builtin endpoints carry the nine builtin data limits as properties. */
        description_.property.writerPropertyCountMax = 16;
        description_.property.writerPropertyStringMax = 1024;
        description_.property.readerPropertyCountMax = 16;
        description_.property.readerPropertyStringMax = 1024;
        startLoopbackService("unused", nullptr);
        ASSERT_EQ(PRESParticipant_setService(participant_, &PRES_PS_SERVICE_FUNCTION_TABLE, worker_), 1);
        tableEa_ =
            VRAKDatabase_createExclusiveAreaEx(database_, DISC_PLUGIN_MANAGER_TABLE_EA_LEVEL, "disc tables", worker_);
        ASSERT_NE(tableEa_, nullptr);
        DISCPluginManagerProperty managerProperty;
        DISCPluginManagerProperty_initialize(&managerProperty);
        managerProperty.participantGuidPrefix = {participant_->guid.hostId, participant_->guid.appId,
                                                 participant_->guid.instanceId};
        manager_ = DISCPluginManager_new(participant_, database_, tableEa_, nullptr, &managerProperty, worker_);
        ASSERT_NE(manager_, nullptr) << logtest::allLogged();
        DISCSimpleParticipantDiscoveryBasePluginProperty_initialize(&property_);
        property_.participantGuidPrefix = managerProperty.participantGuidPrefix;
        property_.fullParticipantData = 1;
        /* The writer group's area guards the destinations while the
         * service's tables are entered: the participant's area. */
        writerEa_ = participantEa_;
        listener_ = DISCParticipantDiscoveryPluginPDFListener{
            .compareCookieValues = DISCSimpleDiscoveryPluginPDFListener_compare,
            .getBuiltinEndpoints = noEndpoints,
            .onAfterLocalParticipantEnabled = ignoreLocalEnabled,
            .onAfterRemoteParticipantEnabled =
                DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled,
            .onAfterRemoteParticipantAuthenticated = nullptr,
            .onAfterLocalParticipantChanged =
                DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged,
            .onAfterRemoteParticipantChanged = nullptr,
            .onBeforeRemoteParticipantIgnored = ignoreIgnored,
            .onBeforeRemoteParticipantRemoved =
                DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved,
            .onBeforeLocalParticipantDeleted = ignoreIgnored,
            .onAfterLocalParticipantDeleted = ignoreIgnored,
            .onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved = nullptr,
            .pluginObject = &record_,
        };
    }

    /* In the system's order: the plug-in finalises its entities at the
     * local participant's deletion, the manager shuts down (its listeners
     * still reach the plug-in), then the plug-in and the manager go. */
    void TearDown() override
    {
        finalizeBase();
        if (manager_ != nullptr) (void)DISCPluginManager_shutdown(manager_, worker_);
        releaseBase();
        if (manager_ != nullptr) {
            for (int i = 0; i < 4; ++i) cleanup();
            EXPECT_EQ(DISCPluginManager_delete(manager_, worker_), 1);
            manager_ = nullptr;
            int32_t finished = 0;
            for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
        }
        if (tableEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
        tableEa_ = nullptr;
        PsServiceLoopbackTest::TearDown();
    }

    DISCSimpleParticipantDiscoveryBasePlugin *newBase(const ORXNetioLocator *peers = nullptr, int32_t count = 0)
    {
        base_ = DISCSimpleParticipantDiscoveryBasePlugin_new(participant_, manager_, peers, count, nullptr, writerEa_,
                                                             &property_, nullptr, worker_);
        record_.base = base_;
        return base_;
    }

    void finalizeBase()
    {
        if (base_ == nullptr) return;
        EXPECT_EQ(DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(base_, worker_), 1) << logtest::allLogged();
    }

    /* Releases every reference still held. */
    void releaseBase()
    {
        if (base_ == nullptr) return;
        while (base_->refCount > 1) DISCSimpleParticipantDiscoveryBasePlugin_delete(base_);
        DISCSimpleParticipantDiscoveryBasePlugin_delete(base_);
        base_ = nullptr;
        record_.base = nullptr;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_unregisterType(participant_, &reason, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME,
                                             worker_);
    }

    /* For a base that is not registered (the manager keeps a registered
     * one's listener until it shuts down). */
    void dropBase()
    {
        finalizeBase();
        releaseBase();
    }

    uint32_t destinations(int32_t onlyEnabled = 0)
    {
        return DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementChannelDestinationsCount(
            base_, onlyEnabled, worker_);
    }

    /* Registers the base and runs the local participant's enabling with
     * local_ as the announced data (its parameter parameter_). */
    bool enableBase()
    {
        if (!DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(base_, manager_, &listener_, worker_))
            return false;
        memset(&parameter_, 0, sizeof(parameter_));
        parameter_.protocolVersion = 0x0204;
        parameter_.vendorId = 0x0101;
        parameter_.builtinEndpointMask = PRES_PARTICIPANT_ANNOUNCER_BIT;
        ORXNtpTime_setInfinite(&parameter_.reachabilityLeaseDuration);
        parameter_.metatrafficUnicastLocators.count = 1;
        parameter_.metatrafficUnicastLocators.locators[0] = peer("127.0.0.1", port_);
        memset(&local_, 0, sizeof(local_));
        local_.key = base_->announcementChannel->channel.guid;
        local_.parameter = &parameter_;
        return DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled(
                   &listener_, base_->pdpHandle, &local_, nullptr, worker_) == 1;
    }

    static ORXNetioLocator peer(const char *address, uint32_t port = 7410)
    {
        return beparticipant::udpv4Locator(address, port);
    }

    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    DISCPluginManager *manager_ = nullptr;
    DISCSimpleParticipantDiscoveryBasePluginProperty property_;
    DISCSimpleParticipantDiscoveryBasePlugin *base_ = nullptr;
    PluginRecordStandIn record_{nullptr};
    DISCParticipantDiscoveryPluginPDFListener listener_;
    PRESParticipantParameter parameter_;
    DISCBuiltinTopicParticipantData local_;
};

} // namespace

#endif /* tests_disc_simple_discovery_plugin_BasePluginFixture_h */
