/* A topic's new topic data reaches the endpoint configuration listener
 * through the participant: every enabled writer and reader of the topic is
 * announced with its whole property and the new data, nothing else is. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "pres/participant/Topic.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/events/PsTopicDataChange.h"

namespace {

/* One announcement as the listener saw it. */
struct TdAnnounced {
    MIGRtpsGuid guid;
    std::string topicData;
    std::string topicName;
    std::string typeName;
    int32_t reliabilityKind;
};

class TopicDataChangeTest : public LocalEndpointTest {
protected:
    void SetUp() override
    {
        LocalEndpointTest::SetUp();
        announced.clear();
        memset(&config_, 0, sizeof(config_));
        config_.onAfterLocalEndpointPropertyChanged = onChanged;
    }

    static inline std::vector<TdAnnounced> announced;
    static void onChanged(PRESEndpointConfigListener *, const MIGRtpsGuid *guid, const void *property, VRAKWorker *)
    {
        /* Writer and reader properties start alike up to their parameter. */
        const bool writer = (guid->objectId & 0x3Fu) == 0x02;
        const DISCBuiltinEndpointParameter &c =
            writer ? static_cast<const PRESPsWriterProperty *>(property)->parameter.common
                   : static_cast<const PRESPsReaderProperty *>(property)->parameter.common;
        const PRESSequenceOctet &d = c.topicDataQosPolicy;
        announced.push_back({*guid, std::string(reinterpret_cast<const char *>(d.buffer), d.length),
                             c.topic != nullptr ? c.topic : "", c.typeName != nullptr ? c.typeName : "",
                             c.reliabilityQosPolicy.kind});
    }

    bool setTopicData(const char *text)
    {
        PRESTopicProperty property;
        memset(&property, 0, sizeof(property));
        uint8_t storage[64] = {};
        property.topicData = {sizeof(storage), 0, storage};
        if (!PRESTopic_getProperty(topic_, &property, worker_)) return false;
        property.topicData = {(uint32_t)strlen(text), (uint32_t)strlen(text),
                              reinterpret_cast<uint8_t *>(const_cast<char *>(text))};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESTopic_setProperty(topic_, &reason, &property, worker_) == 1;
    }

    PRESEndpointConfigListener config_;
};

TEST_F(TopicDataChangeTest, everyEnabledEndpointOfTheTopicIsAnnouncedWithTheNewData)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(PRESTopic_enable(topic_, nullptr, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);

    ASSERT_TRUE(setTopicData("weather")) << logtest::allLogged();
    ASSERT_EQ(announced.size(), 2u) << logtest::allLogged();
    EXPECT_EQ(memcmp(&announced[0].guid, &writer_->guid, sizeof(MIGRtpsGuid)), 0) << "writers first";
    EXPECT_EQ(memcmp(&announced[1].guid, &reader_->guid, sizeof(MIGRtpsGuid)), 0);
    for (const TdAnnounced &a : announced) {
        EXPECT_EQ(a.topicData, "weather");
        EXPECT_EQ(a.topicName, "T");
        EXPECT_EQ(a.typeName, "Point");
    }
    EXPECT_EQ(announced[0].reliabilityKind, writerRow()->settings.reliabilityQosPolicy.kind)
        << "the rest of the property comes from the record";

    /* The same data again is no change: nothing announced. */
    announced.clear();
    ASSERT_TRUE(setTopicData("weather"));
    EXPECT_TRUE(announced.empty());
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

/* The service's function table holds the operation: a caller going
 * through the table slot rather than the participant's forwarder has the
 * same endpoints announced with the new data. */
TEST_F(TopicDataChangeTest, theFunctionTableSlotAnnouncesTheTopicsEndpoints)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(PRESTopic_enable(topic_, nullptr, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    const PRESService *table = participant_->service;
    ASSERT_NE(table, nullptr);
    const PRESSequenceOctet data = {4, 4, reinterpret_cast<uint8_t *>(const_cast<char *>("tide"))};
    EXPECT_EQ(table->notifyOfTopicDataChange(service_, &topic_->localTopicWR, &data, worker_), 1)
        << logtest::allLogged();
    ASSERT_EQ(announced.size(), 2u) << logtest::allLogged();
    for (const TdAnnounced &a : announced) EXPECT_EQ(a.topicData, "tide");
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
}

TEST_F(TopicDataChangeTest, endpointsNotEnabledOrOfAnotherTopicAreNotAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(start(true, false));
    ASSERT_EQ(PRESTopic_enable(topic_, nullptr, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_setEndpointConfigListener(service_, &config_, worker_), 1);
    ASSERT_TRUE(setTopicData("idle")) << logtest::allLogged();
    EXPECT_TRUE(announced.empty()) << "neither endpoint is enabled";

    ASSERT_EQ(PRESPsService_enableGroup(service_, nullptr, pub_, worker_), 1);
    ASSERT_EQ(PRESPsService_enableLocalEndpoint(service_, nullptr, writer_, worker_), 1) << logtest::allLogged();
    /* Another topic's record: nobody of this one is announced. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESTopic *other = PRESParticipant_createTopic(participant_, &reason, nullptr, "Other", "Point", 0x0A, nullptr,
                                                   nullptr, 0, worker_);
    ASSERT_NE(other, nullptr) << logtest::allLogged();
    const PRESSequenceOctet data = {4, 4, reinterpret_cast<uint8_t *>(const_cast<char *>("else"))};
    EXPECT_EQ(PRESPsService_notifyOfTopicDataChange(service_, &other->localTopicWR, &data, worker_), 1);
    EXPECT_TRUE(announced.empty());

    ASSERT_TRUE(setTopicData("busy")) << logtest::allLogged();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(memcmp(&announced[0].guid, &writer_->guid, sizeof(MIGRtpsGuid)), 0);
    PRESPsService_setEndpointConfigListener(service_, nullptr, worker_);
    int32_t destroyed = 0;
    EXPECT_EQ(PRESParticipant_destroyTopic(participant_, nullptr, &destroyed, other, worker_), 1);
}

} // namespace
