/* Local endpoints asserted as remote endpoints of their own service: one
 * participant with UDPv4 on loopback, a writer and a reader of one topic
 * created and enabled through the service, each asking (or not) in its
 * property to be asserted as a remote endpoint too. An endpoint that asked
 * has a remote row under its own GUID, and the endpoints of the other kind
 * match it through the remote path: the matched statuses count it, and
 * samples written reach the reader through the protocol endpoints.
 * Destroying the endpoint removes its remote row and the match. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include "pres/psService/PsTwoProcessSide.h"
#include "commend/FacadeTestSupport.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/Poll.h"

namespace {

const unsigned char LSA_SAMPLE[6] = {0x2A, 's', 'e', 'l', 'f', 0x7F};

/* Samples the protocol readers hand the service's sample listener. */
std::atomic<uint32_t> g_lsaHanded{0};
COMMENDReaderSampleListenerOnNewDataFnc g_lsaServiceOnNewData = nullptr;

int32_t lsaCountingOnNewData(const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                             const MIGGeneratorSample *sample, int32_t reserved, const ORXNtpTime *reception,
                             const void *remoteWriter, VRAKWorker *worker) noexcept
{
    g_lsaHanded.fetch_add(1);
    return g_lsaServiceOnNewData(l, first, second, third, sample, reserved, reception, remoteWriter, worker);
}

/* Which of the two endpoints ask to be asserted as remote endpoints. */
struct LsaCase {
    const char *name;
    bool writerAsks;
    bool readerAsks;
};

class PsLocalSelfAssertion : public PsTwoProcessSide, public ::testing::WithParamInterface<LsaCase> {
protected:
    void SetUp() override
    {
        const uint32_t port = facadetest::freeLoopbackPort();
        ASSERT_NE(port, 0u);
        ASSERT_NO_FATAL_FAILURE(startSide(participantGuid_, port, "SelfMatch", [&] {
            g_lsaHanded.store(0);
            g_lsaServiceOnNewData = service_->core.protocolListeners.readerSample.onNewData;
            service_->core.protocolListeners.readerSample.onNewData = lsaCountingOnNewData;
        }));
    }

    PRESPsWriter *enabledWriter(bool asks)
    {
        return PsTwoProcessSide::enabledWriter(PRES_RELIABILITY_KIND_BEST_EFFORT, asks);
    }
    PRESPsReader *enabledReader(bool asks)
    {
        return PsTwoProcessSide::enabledReader(PRES_RELIABILITY_KIND_BEST_EFFORT, asks);
    }

    /* Whether a row of a remote table has the GUID as its key. */
    bool hasRemoteRow(int32_t table, const MIGRtpsGuid &guid)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &c, nullptr, worker_)) {
            return false;
        }
        const bool found = VRAKCursor_gotoKeyEqual(c, nullptr, &guid);
        VRAKCursor_finish(c);
        return found;
    }

    /* Writes until the reader's protocol reader hands a sample on or the
     * deadline passes (a datagram sent before the link is lost). */
    bool samplesReachTheReader(PRESPsWriter *writer)
    {
        return testsupport::pollUntil([&] {
            PRESReturnCode_t reason = PRES_RETURN_OK;
            (void)PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)LSA_SAMPLE, nullptr,
                                             worker_);
            return g_lsaHanded.load() > 0;
        });
    }
};

/* The reader matches the writer's remote row when the writer asked; the
 * writer matches the reader's remote row when the reader asked. */
TEST_P(PsLocalSelfAssertion, eachEndpointThatAskedIsMatchedByTheOtherThroughTheRemotePath)
{
    const LsaCase &c = GetParam();
    PRESPsWriter *writer = enabledWriter(c.writerAsks);
    PRESPsReader *reader = enabledReader(c.readerAsks);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    EXPECT_EQ(hasRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, writer->guid), c.writerAsks);
    EXPECT_EQ(hasRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, reader->guid), c.readerAsks);
    const int32_t wantPublication = c.readerAsks ? 1 : 0;
    const int32_t wantSubscription = c.writerAsks ? 1 : 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return publicationMatched(writer) == wantPublication && subscriptionMatched(reader) == wantSubscription;
    })) << "publication "
        << publicationMatched(writer) << " subscription " << subscriptionMatched(reader) << "\n"
        << logtest::allLogged();
    if (c.readerAsks && c.writerAsks) {
        EXPECT_TRUE(samplesReachTheReader(writer)) << logtest::allLogged();
    }
}

INSTANTIATE_TEST_SUITE_P(Asking, PsLocalSelfAssertion,
                         ::testing::Values(LsaCase{"both", true, true}, LsaCase{"writerOnly", true, false},
                                           LsaCase{"readerOnly", false, true}, LsaCase{"neither", false, false}),
                         [](const ::testing::TestParamInfo<LsaCase> &i) { return std::string(i.param.name); });

using PsLocalSelfAssertionDestroy = PsLocalSelfAssertion;

/* Destroying a self-asserted endpoint removes its remote row: the other
 * endpoint's matched count drops and its own remote row stays. */
TEST_F(PsLocalSelfAssertionDestroy, destroyingTheWriterTakesItsMatchAwayFromTheReader)
{
    PRESPsWriter *writer = enabledWriter(true);
    PRESPsReader *reader = enabledReader(true);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();
    const MIGRtpsGuid writerGuid = writer->guid;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, side_.pub, writer, worker_), 1)
        << logtest::allLogged();
    EXPECT_FALSE(hasRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, writerGuid));
    EXPECT_TRUE(hasRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, reader->guid));
    EXPECT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 0; })) << logtest::allLogged();
    PRESSubscriptionMatchStatus matched{};
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader, &matched, 0, worker_), 1);
    EXPECT_EQ(matched.total_count, 1);

    /* The reader goes too: its remote row with it. */
    const MIGRtpsGuid readerGuid = reader->guid;
    ASSERT_EQ(PRESPsService_destroyLocalEndpoint(service_, &reason, side_.sub, reader, worker_), 1)
        << logtest::allLogged();
    EXPECT_FALSE(hasRemoteRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, readerGuid));
}

using PsLocalSelfAssertionChange = PsLocalSelfAssertion;

/* A self-asserted reader whose content filter changes is asserted again:
 * its remote row carries the new filter, which its own participant's
 * writers filter with. */
TEST_F(PsLocalSelfAssertionChange, aReadersNewContentFilterReachesItsRemoteRow)
{
    PRESPsWriter *writer = enabledWriter(false);
    PRESPsReader *reader = enabledReader(true);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    std::string name = "cft", topic = "T", filter = "DDSSQL", expression = "x > 3";
    PRESContentFilterProperty property{};
    property.contentFilterName = name.data();
    property.relatedTopicName = topic.data();
    property.filterName = filter.data();
    property.filterExpression = expression.data();
    property.length = static_cast<uint32_t>(name.size() + topic.size() + filter.size() + expression.size() + 4);
    PRESContentFilteredTopicPolicy policy{};
    ASSERT_EQ(PRESPsService_notifyOfContentFilterPolicyChange(service_, reader, 1, &policy, &property, worker_), 1)
        << logtest::allLogged();
    VRAKCursor *c = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
        service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][0], &c, nullptr, worker_));
    std::string announced;
    if (VRAKCursor_gotoKeyEqual(c, nullptr, &reader->guid)) {
        auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (rw != nullptr) {
            const PRESContentFilterProperty &f = rw->contentFilterProperty;
            announced = f.filterExpression != nullptr ? f.filterExpression : "";
            EXPECT_EQ(f.length, property.length);
            VRAKCursor_finishReadWriteArea(c);
        }
    }
    VRAKCursor_finish(c);
    EXPECT_EQ(announced, "x > 3") << logtest::allLogged();
}

/* Re-assertions the topic-data event ran, by endpoint object id. */
std::atomic<uint32_t> g_lsaReassertedWriter{0};
std::atomic<uint32_t> g_lsaReassertedOther{0};
uint32_t g_lsaWriterObjectId = 0;

int32_t lsaCountingReassert(const ORXEventListener *l, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                            const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                            const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    uint32_t objectId = 0;
    memcpy(&objectId, cookie->u.bytes + sizeof(VRAKWeakReference), sizeof(objectId));
    (objectId == g_lsaWriterObjectId ? g_lsaReassertedWriter : g_lsaReassertedOther).fetch_add(1);
    return PRESPsService_onTopicDataReassertEvent(l, newTime, newSnooze, now, time, snooze, cookie, worker);
}

class PsLocalSelfAssertionTopicData : public PsLocalSelfAssertion {
protected:
    bool setTopicData(const std::string &text)
    {
        PRESTopicProperty property;
        memset(&property, 0, sizeof(property));
        uint8_t storage[64] = {};
        property.topicData = {sizeof(storage), 0, storage};
        if (!PRESTopic_getProperty(side_.topic, &property, worker_)) return false;
        property.topicData = {(uint32_t)text.size(), (uint32_t)text.size(),
                              reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()))};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESTopic_setProperty(side_.topic, &reason, &property, worker_) == 1;
    }

    /* The topic data of the writer's remote row as its reader sees it ("?"
     * when the row cannot be read). */
    std::string announcedTopicData(PRESPsReader *reader, const MIGRtpsGuid &writerGuid)
    {
        PRESPsRemoteWriterProperty property;
        memset(&property, 0, sizeof(property));
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (!PRESPsService_getRemoteWriterProperty(service_, &reason, &property, reader, &writerGuid, worker_)) {
            return "?";
        }
        const PRESSequenceOctet *d = property.parameter.endpoint.topicData;
        std::string text = d != nullptr && d->buffer != nullptr
                               ? std::string(reinterpret_cast<const char *>(d->buffer), d->length)
                               : "";
        PRESPsService_returnRemoteWriterProperty(service_, &property);
        return text;
    }
};

/* A change of the topic's data re-asserts the self-asserted writer on the
 * event thread, once per change: the reader that matched it through the
 * remote path sees the new data in the writer's announcement, and the
 * match holds. The reader, not asserted, is not re-asserted. */
TEST_F(PsLocalSelfAssertionTopicData, theMatchedReaderSeesTheWritersNewTopicDataOnce)
{
    g_lsaReassertedWriter.store(0);
    g_lsaReassertedOther.store(0);
    service_->topicDataReassertListener.onEvent = lsaCountingReassert;
    PRESPsWriter *writer = enabledWriter(true);
    PRESPsReader *reader = enabledReader(false);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    g_lsaWriterObjectId = writer->guid.objectId;
    /* Only an enabled topic reports its changes to the service. */
    ASSERT_EQ(PRESTopic_enable(side_.topic, nullptr, worker_), 1) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return subscriptionMatched(reader) == 1; })) << logtest::allLogged();
    EXPECT_EQ(announcedTopicData(reader, writer->guid), "");

    ASSERT_TRUE(setTopicData("forecast")) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return announcedTopicData(reader, writer->guid) == "forecast"; }))
        << announcedTopicData(reader, writer->guid) << "\n"
        << logtest::allLogged();
    EXPECT_EQ(g_lsaReassertedWriter.load(), 1u);
    EXPECT_EQ(g_lsaReassertedOther.load(), 0u);
    EXPECT_EQ(subscriptionMatched(reader), 1);

    /* The same data again is no change: no re-assertion. Another change is
     * one more. */
    ASSERT_TRUE(setTopicData("forecast"));
    ASSERT_TRUE(setTopicData("nowcast")) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return announcedTopicData(reader, writer->guid) == "nowcast"; }))
        << logtest::allLogged();
    EXPECT_EQ(g_lsaReassertedWriter.load(), 2u);
    EXPECT_EQ(subscriptionMatched(reader), 1);
}

} // namespace
