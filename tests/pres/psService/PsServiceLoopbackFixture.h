/* The service's side of the loopback tests that create and enable their
 * endpoints through the service: the fixture's participant with UDPv4 on
 * loopback (its default unicast locator on a free port), the service
 * enabled inside the participant's area (as the API library does: remote
 * assertion and linking need it), the six-byte type and one topic. */
#ifndef tests_pres_psService_PsServiceLoopbackFixture_h
#define tests_pres_psService_PsServiceLoopbackFixture_h

#include <atomic>
#include <string.h>

#include "PsServiceFixture.h"
#include "PsSixByteType.h"
#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "event/generator/Generator.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

class PsServiceLoopbackTest : public PsServiceTest {
protected:
    /* adjust (may be null) completes the type before it is registered. */
    void startLoopbackService(const char *topicName, void (*adjust)(PRESTypePlugin &))
    {
        topicName_ = topicName;
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        plugin_ = sixtype::plugin(&sizes_, "Six");
        /* A reader's size comes from the type when no endpoint data is given. */
        plugin_.getSerializedSampleMaxSize = [](void *ed, int32_t all, uint16_t id, uint32_t offset) -> uint32_t {
            return whdtest::getMaxSize(ed != nullptr ? ed : &sizes_, all, id, offset);
        };
        if (adjust != nullptr) adjust(plugin_);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Six", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, topicName, "Six", 0x0A, nullptr, nullptr,
                                             0, worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        port_ = facadetest::freeLoopbackPort();
        ASSERT_NE(port_, 0u);
        participant_->property.defaultUnicastLocators.count = 1;
        participant_->property.defaultUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port_);
    }
    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, topic_, "Six", worker_);
        PsServiceTest::TearDown();
    }

    /* Returns once the facade event thread has fired every event posted
     * before the call (listener notifications, for instance): a marker is
     * posted and awaited twice, as the first may fire in the same cycle
     * as, and before, an earlier event; the second is gathered only in a
     * later cycle. */
    bool waitForFacadeEvents()
    {
        struct Marker {
            ORXEventListener parent;
            std::atomic<int> fired{0};
        } marker;
        marker.parent.onEvent = [](const ORXEventListener *l, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                                   const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *,
                                   VRAKWorker *) -> int32_t {
            reinterpret_cast<Marker *>(const_cast<ORXEventListener *>(l))->fired.fetch_add(1);
            return 0;
        };
        for (int round = 1; round <= 2; ++round) {
            ORXEventCookie cookie;
            memset(&cookie, 0, sizeof(cookie));
            const ORXNtpTime zero = {0, 0};
            if (ORXEventGenerator_postEvent(service_->facadeEventGenerator, &zero, &zero, &marker.parent, &cookie, 0,
                                            nullptr) != 1 ||
                !testsupport::pollUntil([&] { return marker.fired.load() == round; })) {
                return false;
            }
        }
        return true;
    }

    /* A created and enabled group (0x08 publisher, 0x09 subscriber). */
    void *enabledGroup(uint32_t kind, const PRESPsGroupSettings *settings = nullptr)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        void *group =
            PRESPsService_createGroup(service_, &reason, nullptr, kind, settings, nullptr, 0, nullptr, worker_);
        if (group == nullptr || PRESPsService_enableGroup(service_, nullptr, group, worker_) != 1) return nullptr;
        return group;
    }

    /* ---- Endpoints with default properties (group property change, peer removal) ---- */
    /* A writer (reader) of the topic created in the enabled group with the
     * default property, liveliness without lease, enabled when asked;
     * asserted as a remote endpoint of the service too when asked; null on
     * failure. */
    PRESPsWriter *defaultWriterIn(void *pub, bool enable = true, bool assertAsRemote = false)
    {
        PRESPsWriterProperty property;
        PRESPsSrWriterProperty_initialize(&property);
        ORXNtpTime_setInfinite(&property.parameter.common.livelinessQosPolicy.leaseDuration);
        property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *w = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, pub, &topic_->localTopicWR, &plugin_, 0x03, &property, nullptr, 0, 0, worker_));
        if (w == nullptr || (enable && PRESPsService_enableLocalEndpoint(service_, nullptr, w, worker_) != 1))
            return nullptr;
        return w;
    }
    PRESPsReader *defaultReaderIn(void *sub, bool assertAsRemote = false)
    {
        PRESPsReaderProperty property;
        PRESPsSrReaderProperty_initialize(&property);
        property.assertAsRemoteEndpoint = assertAsRemote ? 1 : 0;
        property.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
        property.parameter.multicastLocator.kind = -1;
        ORXNtpTime_setInfinite(&property.parameter.common.livelinessQosPolicy.leaseDuration);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        auto *r = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            service_, &reason, nullptr, sub, &topic_->localTopicWR, &plugin_, 0x04, &property, nullptr, 0, 0, worker_));
        if (r == nullptr || PRESPsService_enableLocalEndpoint(service_, nullptr, r, worker_) != 1) return nullptr;
        return r;
    }
    /* ---- end ---- */

    /* A remote writer of the topic at 127.0.0.1:port with one session
     * starting at *sessionSn (which must outlive the assertion); samples
     * do not expire, as discovery gives it by default. */
    PRESPsRemoteWriterParameter remoteWriterAt(uint32_t port, VRAKSequenceNumber *sessionSn) const
    {
        PRESPsRemoteWriterParameter w;
        memset(&w, 0, sizeof(w));
        w.endpoint.topicName = topicName_;
        w.endpoint.typeName = "Six";
        w.endpoint.unicastLocator.count = 1;
        w.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port);
        ORXNtpTime_setInfinite(&w.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&w.endpoint.deadlinePeriod);
        ORXNtpTime_setInfinite(&w.lifespan);
        *sessionSn = VRAKSequenceNumber{0, 0};
        w.sessionCount = 1;
        w.sessionSns = sessionSn;
        return w;
    }

    /* The writer and the reader of this participant, each announced to the
     * service as the other's remote endpoint, best effort; true once both
     * sides matched. */
    bool matchBestEffortPair(PRESPsWriter *writer, PRESPsReader *reader)
    {
        if (!addRemoteParticipant(
                MIGRtpsGuidPrefix{writer->guid.hostId, writer->guid.appId, writer->guid.instanceId})) {
            return false;
        }
        PRESReturnCode_t reason = PRES_RETURN_OK;
        PRESPsRemoteReaderParameter r;
        memset(&r, 0, sizeof(r));
        r.endpoint.topicName = topicName_;
        r.endpoint.typeName = "Six";
        r.endpoint.unicastLocator.count = 1;
        r.endpoint.unicastLocator.locators[0] = beparticipant::udpv4Locator("127.0.0.1", port_);
        r.multicastLocator.kind = -1;
        ORXNtpTime_setInfinite(&r.endpoint.livelinessQosPolicy.leaseDuration);
        ORXNtpTime_setInfinite(&r.endpoint.deadlinePeriod);
        VRAKSequenceNumber sessionSn;
        PRESPsRemoteWriterParameter w = remoteWriterAt(port_, &sessionSn);
        r.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        w.endpoint.reliabilityQosPolicy.kind = PRES_RELIABILITY_KIND_BEST_EFFORT;
        if (PRESPsService_assertRemoteEndpointEx(service_, &reason, &reader->guid, &r, 0, 0, worker_) != 1 ||
            PRESPsService_assertRemoteEndpointEx(service_, &reason, &writer->guid, &w, 0, 0, worker_) != 1) {
            return false;
        }
        return testsupport::pollUntil([&] {
            PRESPublicationMatchStatus published{};
            PRESSubscriptionMatchStatus subscribed{};
            return PRESPsWriter_getPublicationMatchStatus(writer, &published, 0, worker_) == 1 &&
                   PRESPsReader_getSubscriptionMatchStatus(reader, &subscribed, 0, worker_) == 1 &&
                   published.current_count == 1 && subscribed.current_count == 1;
        });
    }

    static inline whdtest::TypeSizes sizes_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    const char *topicName_ = nullptr;
    uint32_t port_ = 0; /* the participant's default unicast port */
};

} // namespace

#endif /* tests_pres_psService_PsServiceLoopbackFixture_h */
