/* A service with one topic, a publisher and a subscriber with one writer
 * and one reader (from a whole property when asked), whose posted events
 * are captured and run by the test on its own thread: the fixture of the
 * listener and property-change tests. */
#ifndef tests_pres_psService_PsLocalEndpointFixture_h
#define tests_pres_psService_PsLocalEndpointFixture_h

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "PsServiceFixture.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

struct CapturedEvent {
    ORXEventListener *listener;
    ORXEventCookie cookie;
    std::string label;
    ORXNtpTime due; /* the time the event was posted for */
};

class LocalEndpointTest : public PsServiceTest {
protected:
    static inline std::vector<CapturedEvent> events;

    void SetUp() override
    {
        PsServiceTest::SetUp();
        events.clear();
        capture_.postEvent = [](ORXEventGenerator *, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *l,
                                const ORXEventCookie *cookie, int32_t length,
                                const ORXEventActivityInfo *info) -> int32_t {
            EXPECT_EQ(length, 0) << "a notification never replaces a pending one";
            events.push_back({l, *cookie, info != nullptr ? info->activityResource.resource.format : "", *time});
            return 1;
        };
    }
    void TearDown() override
    {
        if (service_ != nullptr) {
            PRESPsService_destroyAllEntities(service_, nullptr, worker_);
            if (topic_ != nullptr) {
                int32_t destroyed = 0;
                EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, topic_, worker_), 1);
            }
            PRESReturnCode_t reason = PRES_RETURN_OK;
            PRESParticipant_unregisterType(participant_, &reason, "Point", worker_);
        }
        PsServiceTest::TearDown();
    }

    /* The service (enabled unless asked), one topic, a publisher and a
     * subscriber, each with one endpoint; both enabled when asked. */
    void start(bool enableService = true, bool enableEndpoints = true)
    {
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        if (enableService) {
            ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        }
        service_->facadeEventGenerator = &capture_;
        memset(&plugin_, 0, sizeof(plugin_));
        plugin_.onParticipantAttached = [](void *, void *, int32_t, void *, ORXCdrTypeCode *) -> void * {
            return new PRESTypePluginDefaultParticipantData{};
        };
        plugin_.onParticipantDetached = [](void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); };
        plugin_.endpointTypeName = "Point";
        plugin_.getSerializedSampleMaxSize = [](void *, int32_t, uint16_t, uint32_t) -> uint32_t { return 64; };
        plugin_.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
        plugin_.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, &plugin_, "Point", nullptr, worker_), 1);
        topic_ = PRESParticipant_createTopic(participant_, &reason, nullptr, "T", "Point", 0x0A, nullptr, nullptr, 0,
                                             worker_);
        ASSERT_NE(topic_, nullptr) << logtest::allLogged();
        const PRESPsGroupSettings manual = {{0, 0, 0, 1}, 0, 0};
        pub_ = static_cast<PRESPsWriterGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x08, &manual, nullptr, 0, nullptr, worker_));
        sub_ = static_cast<PRESPsReaderGroup *>(
            PRESPsService_createGroup(service_, &reason, nullptr, 0x09, &manual, nullptr, 0, nullptr, worker_));
        ASSERT_TRUE(pub_ != nullptr && sub_ != nullptr) << logtest::allLogged();
        writer_ = static_cast<PRESPsWriter *>(endpoint(pub_, 0x02));
        reader_ = static_cast<PRESPsReader *>(endpoint(sub_, 0x04));
        ASSERT_TRUE(writer_ != nullptr && reader_ != nullptr) << logtest::allLogged();
        if (!enableService || !enableEndpoints) return;
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, sub_, worker_), 1) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, reader_, worker_), 1) << logtest::allLogged();
        events.clear();
    }
    /* From writerProperty_ / readerProperty_ when fromProperty_. */
    void *endpoint(void *group, uint32_t objectId)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (fromProperty_) {
            const void *property = (objectId & 0x3Fu) == 0x02 ? static_cast<const void *>(&writerProperty_)
                                                              : static_cast<const void *>(&readerProperty_);
            return PRESPsService_createLocalEndpointFromProperty(service_, &reason, nullptr, group,
                                                                 &topic_->localTopicWR, &plugin_, objectId, property,
                                                                 nullptr, 0, 0, worker_);
        }
        return PRESPsService_createLocalEndpoint(service_, &reason, nullptr, group, &topic_->localTopicWR, &plugin_,
                                                 objectId, nullptr, nullptr, 0, 0, worker_);
    }
    void useProperties()
    {
        fromProperty_ = true;
        PRESPsSrWriterProperty_initialize(&writerProperty_);
        PRESPsSrReaderProperty_initialize(&readerProperty_);
        readerProperty_.parameter.multicastLocator.kind = -1;
    }
    PRESPsServiceWriterRW *writerRow()
    {
        return reinterpret_cast<PRESPsServiceWriterRW *>(reinterpret_cast<char *>(writer_) -
                                                         offsetof(PRESPsServiceWriterRW, handle));
    }
    PRESPsServiceReaderRW *readerRow()
    {
        return reinterpret_cast<PRESPsServiceReaderRW *>(reinterpret_cast<char *>(reader_) -
                                                         offsetof(PRESPsServiceReaderRW, handle));
    }
    /* Runs the captured events in posting order (those they post too). */
    void runEvents()
    {
        for (size_t i = 0; i < events.size(); ++i) {
            const CapturedEvent e = events[i];
            ORXNtpTime t = {0, 0};
            ORXNtpTime s = {0, 0};
            EXPECT_EQ(e.listener->onEvent(e.listener, &t, &s, &t, &t, &t, &e.cookie, worker_), 0);
        }
        events.clear();
    }
    uint32_t eventMask(size_t i) const
    {
        PRESPsServiceNotifyEvent e;
        memcpy(&e, events[i].cookie.u.bytes, sizeof(e));
        return e.mask;
    }

    bool fromProperty_ = false;
    PRESPsWriterProperty writerProperty_{};
    PRESPsReaderProperty readerProperty_{};
    ORXEventGenerator capture_{};
    PRESTypePlugin plugin_{};
    PRESTopic *topic_ = nullptr;
    PRESPsWriterGroup *pub_ = nullptr;
    PRESPsReaderGroup *sub_ = nullptr;
    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
};

} // namespace

#endif /* tests_pres_psService_PsLocalEndpointFixture_h */
