/* NACK_FRAG and APP_ACK as the writer's submessage listener hands them
 * over (the reader's and the writer's records open): fragment repairs, the
 * consistency drop, GAPs for gone samples, counts, the waiting list and its
 * bounded pool; APP_ACK confirmed, malformed ones dropped untold. */
#include <gtest/gtest.h>

#include "SrWriterServiceRepairTestSupport.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace srwrepairtest;

std::string le32s(std::initializer_list<uint32_t> words) { return reliabilitytest::le32(words); }

/* A NACK_FRAG body: writerSN, the set (wire numbering), the count. */
std::string nackFragBody(uint32_t sn, uint32_t base, uint32_t bitCount, std::initializer_list<uint32_t> numbers,
                         int32_t count)
{
    uint32_t words[8] = {};
    for (uint32_t n : numbers) {
        const uint32_t i = n - base;
        words[i / 32] |= 0x80000000u >> (i % 32);
    }
    std::string b = le32s({0, sn, base, bitCount});
    for (uint32_t w = 0; w < (bitCount + 31) / 32; ++w) b += le32s({words[w]});
    b += le32s({(uint32_t)count});
    return b;
}

class SrWriterServiceNackFrag : public RepairFixture {
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        if (HasFatalFailure()) return;
        createWriter(writerProperty(), 10);
    }

    /* Hands the body to the step for `id` as the listener's entry does. */
    void receive(const VRAKWeakReference &reader, uint8_t id, const std::string &body)
    {
        std::string copy = body;
        MIGInterpreterContext context;
        memset(&context, 0, sizeof context);
        context.submessageId = id;
        context.submessageBody = copy.data();
        context.submessageLength = (int32_t)copy.size();
        context.submessageFlags = 1;
        const ORXNtpTime t = now();
        zeph::commend::detail::ReceivedSubmessage m;
        memset(&m, 0, sizeof m);
        m.service = service_;
        m.context = &context;
        m.now = &t;
        m.length = (int32_t)copy.size() + 4;
        m.worker = worker_;
        m.readerWR = reader;
        m.destinations = zeph::commend::detail::destinationArray(service_, 0, worker_);
        ASSERT_NE(m.destinations, nullptr);
        VRAKCursor *readers = nullptr;
        VRAKCursor *writers = nullptr;
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &readers, nullptr,
                                                                 worker_));
        ASSERT_EQ(1, VRAKCursor_gotoWeakReference(readers, nullptr, &reader));
        m.readerKey = (const COMMENDSrWriterServiceRemoteReaderKey *)VRAKCursor_getKeyFnc(readers);
        m.readerRO = (const COMMENDSrWriterServiceRemoteReaderRO *)VRAKCursor_getReadOnlyAreaFnc(readers);
        m.reader = (COMMENDSrWriterServiceRemoteReaderRW *)VRAKCursor_modifyReadWriteArea(readers, nullptr);
        ASSERT_EQ(1,
                  VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &writers, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(writers, nullptr, &OID));
        m.writerRO = (const COMMENDSrWriterServiceWriterRO *)VRAKCursor_getReadOnlyAreaFnc(writers);
        m.writer = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(writers, nullptr);
        m.heartbeatKind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL;
        if (id == MIG_RTPS_NACK_FRAG) {
            zeph::commend::detail::onNackFrag(m);
        } else {
            zeph::commend::detail::onAppAck(m);
        }
        VRAKCursor_finish(writers);
        VRAKCursor_finish(readers);
    }

    /* A fragmented sample: size octets in fragments of fragmentSize. */
    void keepFragmented(uint32_t sn, size_t size, int32_t fragmentSize)
    {
        keep(sn, sn, size);
        history_[sn]->sample.fragmentSize = fragmentSize;
    }

    /* The fragments (numbers from 1) the DATA_FRAGs of all messages carry. */
    std::vector<uint32_t> fragmentsSent()
    {
        std::vector<uint32_t> out;
        for (const auto &m : messages()) {
            for (const Seen &s : m) {
                for (uint32_t i = 0; s.id == MIG_RTPS_DATA_FRAG && i < s.c; ++i) out.push_back(s.b + i);
            }
        }
        return out;
    }

    std::vector<std::pair<uint32_t, uint32_t>> waiting(const VRAKWeakReference &reader)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        changeReader(reader, [&out](COMMENDSrWriterServiceRemoteReaderRW *r) {
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->nackFragList); n != nullptr; n = n->next) {
                auto *e = (COMMENDSrWriterServiceFragmentsToSendNode *)n;
                out.emplace_back(e->sn.low, e->fragments.base.low);
            }
        });
        return out;
    }

    void delayRepairs()
    {
        listener_.onStateRequest = [this](ORXNtpTime *fire, ORXNtpTime *snooze, const ORXNtpTime *now_, const void *,
                                          VRAKWorker *) {
            const ORXNtpTime delay = {0, 0x10000000u};
            ORXNtpTime_add(fire, now_, &delay);
            *snooze = ORXNtpTime{0, 0};
            return 1;
        };
    }
};

TEST_F(SrWriterServiceNackFrag, RepairsTheAskedFragmentsWithAHeartbeat)
{
    keepFragmented(5, 10000, 1000);
    const VRAKWeakReference reader = addReader();

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 3, 4, {3, 4, 6}, 1));

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 6}), fragmentsSent());
    EXPECT_EQ(heartbeat(1, 10), messages()[0].back());
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    EXPECT_EQ(1, r.matchedStatistics.received_nack_fragment_count);
    EXPECT_EQ(3, r.matchedStatistics.pulled_fragment_count);
    EXPECT_EQ(5u, r.lastNackFragSn.low);
    EXPECT_EQ(2u, r.lastNackFragBase) << "stored counting from 0";
    EXPECT_EQ(0, loansOut());
}

/* The set's last number against the sample's fragment count; a base of 0
 * on the wire (numbers count from 1) cannot be served either. */
struct ConsistencyCase {
    const char *name;
    uint32_t base;
    uint32_t number;
    bool served;
};
void PrintTo(const ConsistencyCase &c, std::ostream *os) { *os << c.name; }


class SrWriterServiceNackFragConsistency : public SrWriterServiceNackFrag,
                                           public ::testing::WithParamInterface<ConsistencyCase> {};

TEST_P(SrWriterServiceNackFragConsistency, InconsistentSetsAreDropped)
{
    const ConsistencyCase &c = GetParam();
    keepFragmented(5, 8000, 1000); /* fragments 1 to 8 */
    const VRAKWeakReference reader = addReader();

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, c.base, 1, {c.number}, 1));

    if (c.served) {
        EXPECT_EQ((std::vector<uint32_t>{c.number}), fragmentsSent());
    } else {
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(0, readerCopy(reader).matchedStatistics.pulled_fragment_count);
    }
    EXPECT_EQ(0, loansOut());
}

INSTANTIATE_TEST_SUITE_P(Cases, SrWriterServiceNackFragConsistency,
                         ::testing::Values(ConsistencyCase{"LastFragment", 8, 8, true},
                                           ConsistencyCase{"PastTheLastFragment", 9, 9, false},
                                           ConsistencyCase{"WireBaseZero", 0, 0, false}),
                         [](const ::testing::TestParamInfo<ConsistencyCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A sample no longer available: a GAP to the next one and a HEARTBEAT,
 * even with repair heartbeats switched off. */
TEST_F(SrWriterServiceNackFrag, GoneSampleGetsAGapAndAHeartbeat)
{
    keep(7, 10);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->disableRepairPiggybackHeartbeat = 1; });
    const VRAKWeakReference reader = addReader();

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 1, 1, {1}, 1));

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{gap(5, 7, 0), heartbeat(1, 10)}), messages()[0]);
}

/* The first NACK_FRAG is taken whatever its count; a later one whose count
 * is not newer changes nothing, not even the statistics. */
TEST_F(SrWriterServiceNackFrag, CountsMustGrow)
{
    keepFragmented(5, 10000, 1000);
    const VRAKWeakReference reader = addReader();
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 1, 1, {1}, -40));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 2, 1, {2}, -40));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 3, 1, {3}, -41));
    EXPECT_EQ(1, readerCopy(reader).matchedStatistics.received_nack_fragment_count);
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 4, 1, {4}, -39));
    EXPECT_EQ(2, readerCopy(reader).matchedStatistics.received_nack_fragment_count);
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), fragmentsSent());
}

/* A request for a number never written (0, past the last) or for a wire
 * fragment 0 is malformed: no count is taken, no statistic or reader state
 * changes and nothing is sent. */
TEST_F(SrWriterServiceNackFrag, RequestsOutsideTheWrittenNumbersChangeNothing)
{
    keepFragmented(5, 10000, 1000); /* the writer's last number is 10 */
    const VRAKWeakReference reader = addReader();
    for (const std::string &body :
         {nackFragBody(0, 1, 1, {1}, 7), nackFragBody(11, 1, 1, {1}, 8), nackFragBody(5, 0, 1, {0}, 9)}) {
        receive(reader, MIG_RTPS_NACK_FRAG, body);
    }
    EXPECT_TRUE(sent().empty());
    const COMMENDSrWriterServiceRemoteReaderRW r = readerCopy(reader);
    EXPECT_EQ(0, r.matchedStatistics.received_nack_fragment_count);
    EXPECT_EQ(1, r.acceptNextNackFragCount) << "no count was taken";
    EXPECT_EQ(0u, r.lastNackFragSn.low);
    /* A well-formed request after them is served. */
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 2, 1, {2}, 1));
    EXPECT_EQ((std::vector<uint32_t>{2}), fragmentsSent());
}

/* A peer that counts fragments from 0 already: its base stays. */
TEST_F(SrWriterServiceNackFrag, LegacyPeerBaseIsKept)
{
    keepFragmented(5, 10000, 1000);
    const VRAKWeakReference reader = addReader({0}, 1);
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 3, 1, {3}, 1));
    EXPECT_EQ((std::vector<uint32_t>{4}), fragmentsSent());
}

/* Bodies that do not hold what they claim change nothing. */
TEST_F(SrWriterServiceNackFrag, TruncatedBodiesAreDropped)
{
    keepFragmented(5, 10000, 1000);
    const VRAKWeakReference reader = addReader();
    const std::string whole = nackFragBody(5, 1, 64, {1, 2}, 1);
    for (size_t cut : {size_t(0), size_t(6), size_t(12), size_t(20), whole.size() - 1}) {
        receive(reader, MIG_RTPS_NACK_FRAG, whole.substr(0, cut));
    }
    std::string tooMany = le32s({0, 5, 1, 257}) + std::string(64, '\xFF') + le32s({1});
    receive(reader, MIG_RTPS_NACK_FRAG, tooMany);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(0, readerCopy(reader).matchedStatistics.received_nack_fragment_count);
    EXPECT_EQ(1, readerCopy(reader).acceptNextNackFragCount) << "no count was taken";
}

/* With a response delay the requests wait: one entry per sample and
 * 256-fragment window, a new window right after its sample's entry,
 * another sample at the end; the event serves them all. */
TEST_F(SrWriterServiceNackFrag, DelayedRequestsMergeAndTheEventServesThem)
{
    keepFragmented(5, 40000, 100); /* 400 fragments */
    keepFragmented(6, 1000, 100);
    delayRepairs();
    const VRAKWeakReference reader = addReader();

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 11, 1, {11}, 1));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(6, 2, 1, {2}, 2));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 21, 1, {21}, 3));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 301, 1, {301}, 4));

    EXPECT_TRUE(sent().empty());
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{5, 10}, {5, 300}, {6, 1}}), waiting(reader));
    size_t resendPosts = 0;
    for (const auto &e : posted()) resendPosts += e.listener == &service_->resendDataListener.listener ? 1u : 0u;
    EXPECT_EQ(4u, resendPosts);

    advance(ORXNtpTime{1, 0});
    fireDue();

    EXPECT_TRUE(waiting(reader).empty());
    const std::vector<uint32_t> fragments = fragmentsSent();
    EXPECT_EQ((std::vector<uint32_t>{11, 21, 301, 2}), fragments);
    EXPECT_EQ(0, loansOut());
}

/* The resend event repairs the reader's whole samples first, then its
 * waiting fragment requests with the same byte count. Fragments larger
 * than what the samples left of the budget still go, the first of every
 * request at least: answered with nothing, the request would count as
 * served (the reader's repeat suppressed) and the fragment would wait for
 * a later HEARTBEAT. */
TEST_F(SrWriterServiceNackFrag, WaitingRequestsGetAFragmentAfterSamplesUsedTheBudget)
{
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->maxBytesPerNackResponse = 250; });
    keep(1, 4);
    keepFragmented(5, 3000, 1000);
    keepFragmented(6, 3000, 1000);
    delayRepairs();
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 2, 4, false); /* 300 octets: the budget is gone */

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 2, 2, {2, 3}, 1));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(6, 1, 1, {1}, 2));
    advance(ORXNtpTime{1, 0});
    fireDue();

    EXPECT_EQ((std::vector<uint32_t>{2, 1}), fragmentsSent())
        << "one fragment of each request; the budget keeps the rest of the first";
    EXPECT_TRUE(waiting(reader).empty());
    EXPECT_EQ(0, loansOut());
}

/* A NACK for whole samples with a fragmented one among them, whose size
 * passes the byte budget: the pass stops before it, and the resend event
 * (after the response delay, without a new NACK) sends all of
 * its fragments, then what follows it. */
TEST_F(SrWriterServiceNackFrag, FragmentedSampleInANackFollowsFromTheResendEvent)
{
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->maxBytesPerNackResponse = 250; });
    changeWriterRO([](COMMENDSrWriterServiceWriterRO *ro) { ro->localWriter.fragmentationThreshold = 20000; });
    keep(1, 2);
    keepFragmented(3, 70000, 20000); /* past the reader's largest message: 4 fragments */
    keep(4, 10);
    delayRepairs();
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 1, 5, true);

    fireResend(reader);
    EXPECT_EQ((std::vector<uint32_t>{}), fragmentsSent());
    for (int round = 0; round < 4; ++round) {
        advance(ORXNtpTime{1, 0});
        fireDue();
    }

    const auto all = messages();
    ASSERT_EQ(4u, all.size()) << "the fragments take two messages";
    EXPECT_EQ((std::vector<Seen>{data(1), data(2), heartbeat(1, 10)}), all[0]);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), fragmentsSent()) << "the whole sample, from the resend event";
    EXPECT_EQ(heartbeat(1, 10), all[2].back());
    EXPECT_EQ((std::vector<Seen>{data(4), data(5), heartbeat(1, 10)}), all[3]);
    size_t resendPosts = 0;
    for (const auto &e : posted()) resendPosts += e.listener == &service_->resendDataListener.listener ? 1u : 0u;
    EXPECT_EQ(2u, resendPosts) << "one for the fragmented sample, one for what follows it";
    EXPECT_EQ(0, loansOut());
}

/* The waiting list's pool is bounded: a request that neither fits it nor
 * merges into a waiting entry is dropped (the reader asks again); one of
 * the waiting sample still merges, even from another window when the union
 * fits. */
class SrWriterServiceNackFragBounded : public SrWriterServiceNackFrag {
protected:
    COMMENDSrWriterServiceProperty serviceProperty() override
    {
        COMMENDSrWriterServiceProperty p = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        p.nodeCount = 1;
        p.fragmentsToSendNodeMax = 1;
        return p;
    }
};

TEST_F(SrWriterServiceNackFragBounded, ExhaustedPoolDropsButStillMerges)
{
    keepFragmented(5, 40000, 100);
    keepFragmented(6, 1000, 100);
    delayRepairs();
    const VRAKWeakReference reader = addReader();

    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 11, 1, {11}, 1));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(6, 2, 1, {2}, 2));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 21, 1, {21}, 3));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 260, 1, {260}, 4));
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 390, 1, {390}, 5));

    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{5, 10}}), waiting(reader));
    EXPECT_EQ(5, readerCopy(reader).matchedStatistics.received_nack_fragment_count)
        << "the dropped requests were still counted";
    advance(ORXNtpTime{1, 0});
    fireDue();
    EXPECT_EQ((std::vector<uint32_t>{11, 21, 260}), fragmentsSent());
}

/* A writer without message-size limits serves no NACK_FRAG. */
TEST_F(SrWriterServiceNackFrag, WriterWithoutSizeLimitsRefuses)
{
    keepFragmented(5, 10000, 1000);
    changeWriterRO([](COMMENDSrWriterServiceWriterRO *ro) { ro->localWriter.minMaxMessageSize = 0; });
    const VRAKWeakReference reader = addReader();
    receive(reader, MIG_RTPS_NACK_FRAG, nackFragBody(5, 1, 1, {1}, 1));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(1, readerCopy(reader).acceptNextNackFragCount);
}

/* ---- APP_ACK -------------------------------------------------------------------- */

/* One entry: a virtual writer GUID and one interval without response
 * data. */
std::string appAckBody(uint32_t entries = 1, uint16_t intervals = 1, uint16_t octetsToNext = 24)
{
    std::string b = le32s({entries});
    b += reliabilitytest::be32(0x0A0A0A0A) + reliabilitytest::be32(0x0B0B0B0B) + reliabilitytest::be32(0x0C0C0C0C) +
         reliabilitytest::be32(0x000001C2);
    b += std::string{(char)(intervals & 0xFF), (char)(intervals >> 8), (char)(octetsToNext & 0xFF),
                     (char)(octetsToNext >> 8)};
    b += le32s({0, 1, 0, 5});
    b += std::string{'\x00', '\x01', '\x00', '\x00'}; /* no response data, length 0 */
    b += le32s({7});
    return b;
}

TEST_F(SrWriterServiceNackFrag, AppAckIsToldOnceAndConfirmedToEveryDestination)
{
    const VRAKWeakReference reader = addReader({0, 1});
    receive(reader, MIG_RTPS_APP_ACK, appAckBody());
    EXPECT_EQ(1, listener_.count("onAppAck"));
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ(2u, sent()[0].destinations.size());
    EXPECT_EQ((std::vector<Seen>{{MIG_RTPS_APP_ACK_CONF, 0, 0, 0}}), messages()[0]);
}

TEST_F(SrWriterServiceNackFrag, SuppressedAppAckHasNoEffect)
{
    const VRAKWeakReference reader = addReader();
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->suppressAppAck = 1; });
    receive(reader, MIG_RTPS_APP_ACK, appAckBody());
    EXPECT_EQ(0, listener_.count("onAppAck"));
    EXPECT_TRUE(sent().empty());
}

/* A malformed APP_ACK reaches neither the presentation layer nor the
 * reader's confirmation. */
struct MalformedAppAck {
    const char *name;
    std::string body;
};
void PrintTo(const MalformedAppAck &c, std::ostream *os) { *os << c.name; }


class SrWriterServiceAppAckMalformed : public SrWriterServiceNackFrag,
                                       public ::testing::WithParamInterface<MalformedAppAck> {};

TEST_P(SrWriterServiceAppAckMalformed, IsDroppedUntold)
{
    const VRAKWeakReference reader = addReader();
    receive(reader, MIG_RTPS_APP_ACK, GetParam().body);
    EXPECT_EQ(0, listener_.count("onAppAck"));
    EXPECT_TRUE(sent().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SrWriterServiceAppAckMalformed,
                         ::testing::Values(MalformedAppAck{"Empty", ""}, MalformedAppAck{"CountOnly", le32s({1})},
                                           MalformedAppAck{"MoreEntriesThanSent", appAckBody(2)},
                                           MalformedAppAck{"MoreIntervalsThanSent", appAckBody(1, 3)},
                                           MalformedAppAck{"EntryPastTheBody", appAckBody(1, 1, 200)},
                                           MalformedAppAck{"CutInTheInterval", appAckBody().substr(0, 30)}),
                         [](const ::testing::TestParamInfo<MalformedAppAck> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
