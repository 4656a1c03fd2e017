/* Simple endpoint discovery on a real participant and service with the
 * plug-in manager: the fixture of the plug-in's tests and of its fuzz
 * target. The plug-in is made by the test (newPlugin); remote
 * participants are written as participant discovery leaves them. */
#ifndef tests_disc_simple_discovery_plugin_SedpFixture_h
#define tests_disc_simple_discovery_plugin_SedpFixture_h

#include <string.h>

#include <atomic>

#include "clock/Clock.h"
#include "commend/BeParticipant.h"
#include "commend/facade/ProtocolService.h"
#include "mig/interpreter/Interpreter.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/pluggable/PluginManagerFixture.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"
#include "pres/psService/access/PsEndpointData.h"
#include "support/Poll.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "writer_history/common/WriterHistoryTypes.h"

namespace {

class SimpleEndpointDiscoveryTest : public PluginManagerTest {
protected:
    /* The builtin endpoints carry the discovery limits as a list of about
     * twenty properties. */
    void adjustServiceProperty(PRESPsServiceProperty &p) override
    {
        p.writerPropertyCountMax = 32;
        p.writerPropertyStringMax = 4096;
        p.readerPropertyCountMax = 32;
        p.readerPropertyStringMax = 4096;
    }

    void SetUp() override
    {
        PluginManagerTest::SetUp();
        if (HasFatalFailure()) return;
        /* As the participant runs it: the service inside the participant's
         * area, enabled (its protocol services exist from then on). */
        takeServiceDown(service_);
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipant_setService(participant_, &PRES_PS_SERVICE_FUNCTION_TABLE, worker_), 1);
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
        const MIGRtpsGuidPrefix own = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId};
        DISCSimpleEndpointDiscoveryPluginProperty_initialize(&sedpProperty_, &own);
    }

    void TearDown() override
    {
        releaseDetectorCallbacks();
        /* The manager's shutdown tells the plug-in the participant goes;
         * only then may the record be freed. */
        dropManager();
        DISCSimpleEndpointDiscoveryPlugin_delete(plugin_);
        plugin_ = nullptr;
        PluginManagerTest::TearDown();
    }

    DISCSimpleEndpointDiscoveryPlugin *newPlugin()
    {
        plugin_ =
            DISCSimpleEndpointDiscoveryPlugin_new(participant_, nullptr, nullptr, &sedpProperty_, manager_, worker_);
        return plugin_;
    }

    void enablePlugin()
    {
        plugin_->listener.onAfterLocalParticipantEnabled(&plugin_->listener, plugin_->handle, nullptr, nullptr,
                                                         worker_);
    }

    uint32_t builtinMask()
    {
        uint32_t mask = 0;
        plugin_->listener.getBuiltinEndpoints(&plugin_->listener, plugin_->handle, &mask, nullptr, worker_);
        return mask;
    }

    /* What the writer's history holds now. */
    ZEPH_WriterHistory_Statistics historyOf(PRESPsWriter *writer)
    {
        ZEPH_WriterHistory_Statistics s;
        memset(&s, 0, sizeof(s));
        PRESWriterHistoryDriver *driver = PRESPsWriter_getWriterHistory(writer, nullptr, worker_);
        EXPECT_NE(driver, nullptr);
        if (driver != nullptr) {
            EXPECT_EQ(PRESWriterHistoryDriver_getStatistics(driver, &s), 1);
        }
        return s;
    }

    /* Whether the service knows the remote endpoint: it is removed to
     * find out (not-found fails with PRES_RETURN_NOT_FOUND). */
    bool takeRemoteEndpoint(const MIGRtpsGuid &guid)
    {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        return PRESParticipant_removeRemoteEndpoint(participant_, &reason, &guid, worker_) == 1;
    }

    /* A remote participant's announced data: one metatraffic unicast
     * locator on loopback, the given builtin endpoint mask. */
    struct RemoteParticipant {
        PRESParticipantParameter parameter;
        DISCBuiltinTopicParticipantData data;
    };
    static void fillRemote(RemoteParticipant *r, uint32_t mask, uint32_t multicastCount = 0)
    {
        memset(r, 0, sizeof(*r));
        r->data.key = remoteGuid(9);
        r->data.parameter = &r->parameter;
        r->parameter.builtinEndpointMask = mask;
        r->parameter.metatrafficUnicastLocators.count = 1;
        r->parameter.metatrafficUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", 7410);
        r->parameter.metatrafficMulticastLocators.count = multicastCount;
        for (uint32_t i = 0; i < multicastCount; ++i) {
            r->parameter.metatrafficMulticastLocators.locators[i] =
                beparticipant::udpv4Locator("239.255.0.1", 7400 + i);
        }
    }
    /* The participant's own record of the remote participant comes
     * first, as participant discovery leaves it. */
    int32_t remoteEnabled(const RemoteParticipant &r, const DISCParticipantBootstrapInfo *bootstrap = nullptr)
    {
        const MIGRtpsGuidPrefix prefix = {r.data.key.hostId, r.data.key.appId, r.data.key.instanceId};
        EXPECT_TRUE(addRemoteParticipant(prefix));
        return plugin_->listener.onAfterRemoteParticipantEnabled(&plugin_->listener, plugin_->handle, &r.data,
                                                                 bootstrap, nullptr, worker_);
    }
    /* The remote participant of prefix comes as participant discovery
     * brings it, announcing the builtin endpoints of mask; true when the
     * plug-in took it. */
    bool announceRemote(const MIGRtpsGuidPrefix &prefix, uint32_t mask)
    {
        RemoteParticipant remote;
        fillRemote(&remote, mask);
        remote.data.key = MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
        if (!addRemoteParticipant(prefix)) return false;
        return plugin_->listener.onAfterRemoteParticipantEnabled(&plugin_->listener, plugin_->handle, &remote.data,
                                                                 nullptr, nullptr, worker_) == 1;
    }
    /* It goes as participant discovery removes it: the plug-in removes its
     * announcers and detectors, then the participant's record goes with
     * every endpoint of the prefix. */
    void forgetRemote(const MIGRtpsGuidPrefix &prefix)
    {
        const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
        plugin_->listener.onBeforeRemoteParticipantDeleted(&plugin_->listener, plugin_->handle, &guid, 1, nullptr,
                                                           nullptr, worker_);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESParticipant_removeRemoteParticipant(participant_, &reason, &prefix, worker_);
    }
    static MIGRtpsGuid remoteEndpoint(uint32_t objectId)
    {
        const MIGRtpsGuid p = remoteGuid(9);
        return MIGRtpsGuid{p.hostId, p.appId, p.instanceId, objectId};
    }

    /* Whether the plug-in manager's table of remote writers (or readers)
     * holds guid; the record is left as it is. */
    bool remoteEndpointRecorded(const MIGRtpsGuid &guid, bool writer)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(
                DISCPluginManager_getCursor(manager_, writer ? DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER
                                                             : DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER),
                &cursor, nullptr, worker_)) {
            return false;
        }
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) != 0;
        VRAKCursor_finish(cursor);
        return found;
    }

    /* Parses a received buffer on the test's worker, as a receive thread
     * does. */
    bool parseReceived(const uint8_t *data, size_t size)
    {
        MIGInterpreter *interpreter = plugin_->facade->interpreter;
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter, 1, worker_);
        if (context == nullptr) return false;
        VRAKBuffer buffer = {(int32_t)size, const_cast<char *>(reinterpret_cast<const char *>(data))};
        ORXNtpTime now = {0, 0};
        (void)ORXClock_getTime(plugin_->facade->timestampClock, &now);
        MIGInterpreter_parse(interpreter, context, &buffer, &now, nullptr, worker_);
        return true;
    }

    /* From now on the receive path only queues the detectors' samples:
     * runDetectorCallbacks calls the callbacks on the test's worker, which
     * post one take each, so that samples queued meanwhile are taken
     * together (see SimpleEndpointDiscoveryDetector_test.cpp). */
    void holdDetectorCallbacks()
    {
        heldCallbacks_[0] = plugin_->publicationReaderListener.base.onDataAvailable;
        heldCallbacks_[1] = plugin_->subscriptionReaderListener.base.onDataAvailable;
        plugin_->publicationReaderListener.base.onDataAvailable = nullptr;
        plugin_->subscriptionReaderListener.base.onDataAvailable = nullptr;
    }
    void runDetectorCallbacks()
    {
        if (heldCallbacks_[0] == nullptr) return;
        heldCallbacks_[0](&plugin_->publicationReaderListener.base, plugin_->publicationReader, worker_);
        heldCallbacks_[1](&plugin_->subscriptionReaderListener.base, plugin_->subscriptionReader, worker_);
    }
    void releaseDetectorCallbacks()
    {
        if (plugin_ == nullptr || heldCallbacks_[0] == nullptr) return;
        plugin_->publicationReaderListener.base.onDataAvailable = heldCallbacks_[0];
        plugin_->subscriptionReaderListener.base.onDataAvailable = heldCallbacks_[1];
        heldCallbacks_[0] = heldCallbacks_[1] = nullptr;
    }

    /* Whether the detectors' takes posted to the event thread have all
     * ended (polled to a deadline). */
    bool takesSettled()
    {
        return testsupport::pollUntil([&] { return !takesPending(); });
    }
    bool takesPending()
    {
        return (std::atomic_ref<int32_t>(plugin_->takes.holds).load() & DISC_SDP_TAKE_PENDING_MASK) != 0;
    }

    /* Whether the detector has matched one remote announcer. */
    bool detectorMatched(PRESPsReader *detector)
    {
        PRESSubscriptionMatchStatus status;
        memset(&status, 0, sizeof(status));
        return PRESPsReader_getSubscriptionMatchStatus(detector, &status, 0, worker_) && status.current_count == 1;
    }
    /* Whether both detectors are matched with a remote participant's
     * announcers (matched) or with none. */
    bool detectorsMatched(bool matched)
    {
        return detectorMatched(plugin_->publicationReader) == matched &&
               detectorMatched(plugin_->subscriptionReader) == matched;
    }

    DISCSimpleEndpointDiscoveryPluginProperty sedpProperty_;
    DISCSimpleEndpointDiscoveryPlugin *plugin_ = nullptr;
    decltype(PRESPsReaderListener::onDataAvailable) heldCallbacks_[2] = {nullptr, nullptr};
};

} // namespace

#endif /* tests_disc_simple_discovery_plugin_SedpFixture_h */
