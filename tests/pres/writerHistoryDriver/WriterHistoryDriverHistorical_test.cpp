/* Samples handed out from the history, instance-state responses and
 * coherent changes of the writer-history driver over the real in-memory
 * history (with stand-in plug-in slots where a result must be forced). */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "support/StandaloneSessionSample.h"
#include "commend/common/FilterStatus.h"
#include "writer_history/common/InstanceStateData.h"
#include "writer_history/session/SessionManager.h"

namespace writer_history_driver_historical_test {

namespace {

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::TypeSizes;

// One fixed time serves as the write time and as the time handed to returned loans. The copy test
// compares a copy's source time with it and passes a different now, so the two times cannot be
// mistaken for each other.
const ORXNtpTime kNow = {10, 0};

// Common ground for the fixtures below: a driver that is created and already enabled, writes that
// leave no loan behind, and an orderly teardown. QueryIteratorTest and AddHistoricalTest build on
// it.
class HistoricalTest : public DriverTest {
protected:
    // Completes the caller's settings and then creates and enables the driver. Whatever the caller
    // set beforehand is kept, except the serialize function, the reliability kind and the
    // encapsulations, which are overwritten here. Returns null if creation fails, so callers
    // assert on the result before using it.
    PRESWriterHistoryDriver *make(Creation &cr)
    {
        cr.typePlugin.serialize = whdtest::serializeSix;
        cr.property.reliabilityKind = 2;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        if (d != nullptr) {
            int instanceData = 0;
            EXPECT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        return d;
    }
    /* to: the reader of a directed write (null: every reader). */
    static bool write(PRESWriterHistoryDriver *d, const MIGRtpsGuid *to = nullptr)
    {
        // Each output array has one element, so this helper suits drivers whose write yields a
        // single sample. Any other count is reported as a failed write.
        ZEPH_WriterHistory_Sample *samples[1] = {};
        int32_t sessions[1] = {}, count = 0;
        VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
        uint32_t reason = 0;
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        // The write stands first in the condition because it fills count; the comparison after it
        // is evaluated only once the write has succeeded.
        if (!PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions, to,
                                              nullptr, nullptr, (void *)sample, nullptr, &kNow, &kNow, nullptr, nullptr,
                                              1, 0, 1, nullptr, nullptr) ||
            count != 1) {
            return false;
        }
        // Giving the loan back does not remove the sample from the history: the tests still find
        // it there by its sequence number and still see it take up room in the send window.
        return whdtest::returnSampleLoan(d, samples[0], &kNow);
    }
    // Every loan should be back by now. preDelete comes first and must succeed before the driver
    // itself is deleted.
    static void destroy(PRESWriterHistoryDriver *d)
    {
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
};

/* A held sample is lent and taken back; one no longer held is no failure. */
TEST_F(HistoricalTest, RequestDataLendsHeldSamples)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    // The three writes are numbered 1, 2 and 3, so number 2 is held and number 99 is far past the
    // end.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write(d));
    VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
    const VRAKSequenceNumber two = {0, 2}, far = {0, 99};
    // The members are filled by position, so the order here has to follow the struct. The first
    // four are outputs and the seventh is the number asked for, which is replaced through
    // request.sn for the second call.
    PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom, nullptr,
                                                  0,      &two,         nullptr, nullptr,   &kNow};
    ZEPH_WriterHistory_Sample *sample = nullptr;
    // Starting from -1 shows that the call really wrote its answer, since both 0 and 1 are valid
    // answers.
    int32_t found = -1;
    COMMENDFilterStatus send{};
    ASSERT_EQ(PRESWriterHistoryDriver_requestData(d, &sample, &found, &request, PRES_WHD_NO_FILTER_INDEX, &send,
                                                  nullptr, nullptr),
              1);
    ASSERT_EQ(found, 1);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sn.low, 2u);
    // Takes back the loan that requestData made; the same request record is then used again for a
    // number that is not held.
    PRESWriterHistoryDriver_finish(d, sample, &kNow, nullptr);
    request.sn = &far;
    sample = nullptr;
    found = -1;
    // The call returns 1 here as well. A caller therefore has to look at found, and not at the
    // return value, to learn whether a sample was lent.
    EXPECT_EQ(PRESWriterHistoryDriver_requestData(d, &sample, &found, &request, PRES_WHD_NO_FILTER_INDEX, &send,
                                                  nullptr, nullptr),
              1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(sample, nullptr);
    destroy(d);
}

// Several reasons share one return code, so the mapping cannot be reversed: 2, 3, 4, 10, 13 and 15
// all become out of resources, while 1, 5 and 18 become the general error. Only 7 has a code to
// itself among the failures listed.
TEST_F(HistoricalTest, FailReasonsBecomeReturnCodes)
{
    struct Case {
        uint32_t reason;
        PRESReturnCode_t code;
    };
    const Case cases[] = {{0, PRES_RETURN_OK},
                          {1, PRES_RETURN_ERROR},
                          {2, PRES_RETURN_OUT_OF_RESOURCES},
                          {3, PRES_RETURN_OUT_OF_RESOURCES},
                          {4, PRES_RETURN_OUT_OF_RESOURCES},
                          {5, PRES_RETURN_ERROR},
                          {7, PRES_RETURN_TIMESTAMP_OUT_OF_ORDER},
                          {10, PRES_RETURN_OUT_OF_RESOURCES},
                          {13, PRES_RETURN_OUT_OF_RESOURCES},
                          {15, PRES_RETURN_OUT_OF_RESOURCES},
                          {18, PRES_RETURN_ERROR}};
    for (const Case &c : cases) {
        // The reason is streamed into the message so that a failing row can be told from the
        // others.
        EXPECT_EQ(PRESWriterHistoryDriver_failReasonToReturnCode(c.reason), c.code) << c.reason;
    }
}

/* Stand-in response slots: a result to force, and a record to hand out. */
int32_t g_responseResult = 0;
// When set, the replaced slot hands out a record even though it reports failure. That is the case
// in which the driver has to give the record back itself.
bool g_responseMadeOnFailure = false;
// Balance of records handed out and not yet returned: creating adds one, returning takes one away.
// A value other than 0 at the end of a case means a leak or a double return.
int g_responsesOut = 0;
ZEPH_WriterHistory_InstanceStateDataResponse g_response;

int32_t createResponse(ZEPH_WriterHistory_Plugin *, void *, ZEPH_WriterHistory_InstanceStateDataResponse **response,
                       const VRAKSequenceNumber *, int32_t, VRAKWorker *)
{
    if (g_responseResult == 0 || g_responseMadeOnFailure) {
        // Clearing the shared record ensures that the values checked afterwards were written by
        // the driver in this case and not left over from an earlier one.
        memset(&g_response, 0, sizeof(g_response));
        *response = &g_response;
        ++g_responsesOut;
    }
    return g_responseResult;
}

int32_t returnResponse(ZEPH_WriterHistory_Plugin *, void *, ZEPH_WriterHistory_InstanceStateDataResponse *,
                       VRAKWorker *)
{
    --g_responsesOut;
    return 0;
}

/* The response carries the GUIDs in network order and the value; a
 * failure reports a PRES return code (not the driver's reason) and leaves
 * nothing taken. */
TEST_F(HistoricalTest, InstanceStateResponseReportsReturnCodes)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.typePlugin.instanceToKeyHash = whdtest::keyHashOfFirstByte;
    cr.typePlugin.serialize = whdtest::serializeSix;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    // The table is copied by value, so only the two replaced slots differ and every other call
    // still reaches the real history. The copy is a local of this test, so the driver must be
    // pointed back at the real table before it is deleted.
    ZEPH_WriterHistory_Plugin stand = *real;
    stand.createInstanceStateResponseSample = whdtest::generic(createResponse);
    stand.returnInstanceStateResponseSample = whdtest::generic(returnResponse);
    d->plugin = &stand;
    // All sixteen bytes differ, so a swapped word or a reversed byte order shows up in the byte
    // checks below.
    const MIGRtpsGuid writer = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
    const MIGRtpsGuid reader = {0x11121314u, 0, 0, 0x000004C7u};
    const VRAKSequenceNumber sn = {0, 4};
    struct Case {
        int32_t result;
        bool madeOnFailure;
        PRESReturnCode_t code;
    };
    // The first column holds results of the plug-in, not reasons of the driver, and the two number
    // ranges must not be mixed. Plug-in result 5 gives out of resources here, whereas reason 5
    // maps to the general error in the test above; for the number 2 it is the other way round.
    const Case cases[] = {{0, false, PRES_RETURN_OK},
                          {5, false, PRES_RETURN_OUT_OF_RESOURCES},
                          {3, true, PRES_RETURN_OUT_OF_RESOURCES},
                          {2, true, PRES_RETURN_ERROR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        g_responseResult = c.result;
        g_responseMadeOnFailure = c.madeOnFailure;
        g_responsesOut = 0;
        PRESReturnCode_t code = 0;
        ZEPH_WriterHistory_InstanceStateDataResponse *response = nullptr;
        // Success is told by the return value 1, and the PRES code comes back separately through
        // the second argument, which is set to OK on success too.
        const int32_t ok = PRESWriterHistoryDriver_createInstanceStateResponseSample(d, &code, &response, &sn, &reader,
                                                                                     7, &writer, 0, nullptr);
        EXPECT_EQ(ok, c.result == 0 ? 1 : 0);
        EXPECT_EQ(code, c.code);
        if (c.result == 0) {
            ASSERT_EQ(response, &g_response);
            uint8_t w[16];
            // The writer GUID lies in two eight-byte members. Copying their memory instead of
            // comparing numbers makes the check independent of the host's byte order: 0x01020304
            // must give the bytes 01 02 03 04 at the front.
            memcpy(w, &response->driverValue1, 8);
            memcpy(w + 8, &response->driverValue2, 8);
            EXPECT_EQ(w[0], 0x01);
            EXPECT_EQ(w[3], 0x04);
            EXPECT_EQ(w[15], 0x10);
            EXPECT_EQ(response->driverValue128[0], 0x11);
            // The last word of the reader GUID, 0x000004C7, becomes 00 00 04 C7 in network order,
            // so byte 15 is C7.
            EXPECT_EQ(response->driverValue128[15], 0xC7);
            EXPECT_EQ(response->driverValue32, 7);
            // On success the record belongs to the caller. The test accounts for it by hand
            // instead of calling the return slot, so that the balance below must be 0 in every
            // case.
            --g_responsesOut;
        } else {
            // The output stays null even in the rows where the slot did hand out a record, so a
            // caller never sees one that has already been returned.
            EXPECT_EQ(response, nullptr);
        }
        // In the rows with a record made on failure, the slot adds one and the driver's own return
        // takes it away again: 0 + 1 - 1 = 0.
        EXPECT_EQ(g_responsesOut, 0);
    }
    // Teardown goes through the real table again, as the local copy is about to go out of scope.
    d->plugin = real;
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* End of coherent changes: an end-of-set sample with its PID, and the
 * writer's virtual SN advances; the plug-in's "empty coherent set" is
 * success too. */
const ZEPH_WriterHistory_PluginOperation emptySetAdd =
    whdtest::answering<zeph::pres::detail::AddSampleFunction, ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET>();
// Answers each add with out of resources. The driver turns this into its own reason, the one for
// instances, which is checked at the end of the next test.
const ZEPH_WriterHistory_PluginOperation failingAdd =
    whdtest::answering<zeph::pres::detail::AddSampleFunction, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES>();

// Ends a coherent set three times: with the real history, with a plug-in that reports an empty
// set, and with one that refuses the sample. What is compared each time is the return value and
// the writer's virtual sequence number; the first and last also check whether the set is still
// marked as open.
TEST_F(HistoricalTest, CoherentChangesBeginAndEnd)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const VRAKSequenceNumber setSn = {0, 1};
    PRESWriterHistoryDriver_beginCoherentChanges(d, &setSn, nullptr);
    EXPECT_EQ(d->coherentChangesInProgress, 1);
    ASSERT_TRUE(write(d));
    ASSERT_TRUE(write(d));
    // Read after the two writes, so the difference measured below is the step made by ending the
    // set alone.
    const uint32_t before = d->virtualWriterInfo->sn.low;
    ZEPH_WriterHistory_Sample *samples[1] = {};
    int32_t sessions[1] = {}, count = 0;
    VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
    uint32_t reason = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_endCoherentChanges(d, &reason, samples, &count, sessions, firstSns, writerSns,
                                                         nullptr, &kNow, nullptr),
              1);
    EXPECT_EQ(d->coherentChangesInProgress, 0);
    EXPECT_EQ(d->virtualWriterInfo->sn.low, before + 1);
    // Ending the set hands out its closing sample through the same output arrays that a write
    // uses.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(samples[0]->kind, ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET);
    // A parameter in the inline QoS starts with a two-byte id and a two-byte length, so at least
    // four bytes must be there before the id is read.
    ASSERT_GE(WriterHistorySessionSample_inlineQos(samples[0]).length, 4);
    const unsigned char *p = (const unsigned char *)WriterHistorySessionSample_inlineQos(samples[0]).pointer;
    // The id is stored low byte first: the bytes 22 80 are put together as 0x22 | (0x80 << 8) =
    // 0x8022.
    EXPECT_EQ(p[0] | (p[1] << 8), 0x8022);

    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    d->plugin = &stand;
    stand.addSample = emptySetAdd;
    const uint32_t again = d->virtualWriterInfo->sn.low;
    EXPECT_EQ(PRESWriterHistoryDriver_endCoherentChanges(d, &reason, samples, &count, sessions, firstSns, writerSns,
                                                         nullptr, &kNow, nullptr),
              1);
    // Although the plug-in's answer is not the plain OK, the driver treats the set as ended and
    // still uses up one virtual sequence number.
    EXPECT_EQ(d->virtualWriterInfo->sn.low, again + 1);
    stand.addSample = failingAdd;
    PRESWriterHistoryDriver_beginCoherentChanges(d, &setSn, nullptr);
    EXPECT_EQ(PRESWriterHistoryDriver_endCoherentChanges(d, &reason, samples, &count, sessions, firstSns, writerSns,
                                                         nullptr, &kNow, nullptr),
              0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES);
    // A refused end leaves the set open and the virtual sequence number where it was, so the
    // failure does not leave a gap in the numbering.
    EXPECT_EQ(d->coherentChangesInProgress, 1);
    EXPECT_EQ(d->virtualWriterInfo->sn.low, again + 1);
    EXPECT_TRUE(logged("Coherent sample"));
    EXPECT_EQ(PRESWriterHistoryDriver_endInstanceIteration(d, nullptr), 1);
    // The real table has to be back before the teardown, because the replaced one is a local of
    // this test.
    d->plugin = real;
    destroy(d);
}

/* A proxied snapshot answer of three samples: the last carries the count
 * 3 and leaves no entry; answers are counted apart by source and query; a
 * zero source GUID is refused with reason 18. */
TEST_F(HistoricalTest, SnapshotTopicQueryCounts)
{
    Creation cr;
    cr.property.snapshotTopicQueriesEnabled = 1;
    cr.property.snapshotTopicQueryInfoInitialCount = 1;
    cr.property.snapshotTopicQueryInfoMaxCount = 4;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->snapshotTopicQueryInfoList, nullptr);
    // The driver's field is cast to the concrete list type so that the test can count the open
    // entries directly.
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)d->snapshotTopicQueryInfoList;
    const MIGRtpsGuid query = {1, 1, 1, 0xC1}, other = {2, 2, 2, 0xC1}, source = {7, 7, 7, 0x102};
    uint32_t reason = 0;
    PRESWriterHistoryDriverHistoryWriteParams params;
    for (int i = 0; i < 3; ++i) {
        // The parameters are built afresh on each turn. A count of -1 on the first two turns
        // therefore means that none was set, not that an old value survived.
        PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
        // The flag is set for the samples 0 and 1 and absent for sample 2, and its absence is what
        // closes the answer. The entry counts 1, 2, 3, and only the closing call passes the 3 on
        // to the parameters.
        const int32_t flags = i < 2 ? PRES_WHD_TOPIC_QUERY_MORE_SAMPLES : 0;
        ASSERT_EQ(
            PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(d, &reason, &params, &query, &source, flags, nullptr),
            1);
        EXPECT_EQ(params.topicQuerySampleCount, i < 2 ? -1 : 3);
        if (i == 0) {
            /* Another query's answer runs alongside. */
            ASSERT_EQ(PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(d, &reason, &params, &other, &source,
                                                                           PRES_WHD_TOPIC_QUERY_MORE_SAMPLES, nullptr),
                      1);
        }
    }
    EXPECT_EQ(list->list.nodeCount, 1); /* only the other query's entry */
    // Asserting a pair that is already open returns its existing entry. The count of 1 from the
    // single update in the loop proves that no new entry was made.
    PRESWriterHistoryDriverSnapshotTopicQueryInfo *entry =
        PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(d, &other, &source, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sampleCount, 1);
    /* Saturated: the count stays out, with the overflow warning. */
    entry->sampleCount = 0x7FFFFFFF;
    PRESWriterHistoryDriver_buildHistoryWriteParams(&params, nullptr);
    // Without the flag this sample closes the answer and would normally carry the count. One more
    // than 0x7FFFFFFF does not fit in 32 signed bits, so the count is left at -1, yet the call
    // succeeds and the entry is removed.
    ASSERT_EQ(PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(d, &reason, &params, &other, &source, 0, nullptr),
              1);
    EXPECT_EQ(params.topicQuerySampleCount, -1);
    EXPECT_TRUE(logged("topic query sample count"));
    EXPECT_EQ(list->list.nodeCount, 0);
    // A source GUID that is present but all zero is refused. Leaving the source out is another
    // matter: the assert call at the end of this test passes null and gets an entry.
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    EXPECT_EQ(PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(d, &reason, &params, &query, &zero, 0, nullptr), 0);
    EXPECT_EQ(reason, 18u);
    EXPECT_TRUE(logged("proxied TopicQuery samples should have a valid sourceGuid"));
    /* An entry left open goes with the driver. */
    ASSERT_NE(PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(d, &query, nullptr, nullptr), nullptr);
    destroy(d);
}

/* ---- Topic-query iteration --------------------------------------------------------- */

using BeginIteration = int32_t (*)(ZEPH_WriterHistory_Plugin *, void *, int32_t, const VRAKSequenceNumber *, void *,
                                   VRAKWorker *);
using EndIteration = int32_t (*)(ZEPH_WriterHistory_Plugin *, void *, int32_t);
using FindInstance = int32_t (*)(ZEPH_WriterHistory_Plugin *, PRESWriterHistoryDriverInstance **, void *,
                                 const MIGRtpsKeyHash *, int32_t);

/* Rejects samples whose SN (kept in the sample's writer SN) is even. */
int32_t rejectsEvenSn(int32_t, void *, void *, const void *, const PRESFilterSampleInfo *info)
{
    // For number 3 the lowest bit gives 1 and the sample is kept; for number 4 it gives 0 and the
    // sample is dropped.
    return (info->writerSn.low & 1) != 0;
}
// Takes the place of the plug-in's query for the last replacing number and fails at once, so that
// the iterator's error path can be reached.
int32_t failingLastReplacing(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *, void *)
{
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}
// The number that givenLastReplacing reports; a test sets it before its walk.
VRAKSequenceNumber g_lastReplacing = {0, 0};
/* The deserialized sample the filter sees (it reads only the info). */
void *createQuerySample(void *) { return calloc(1, 8); }
void deleteQuerySample(void *, void *sample) { free(sample); }
// Reports success without reading the stream or touching the sample, which is enough because the
// filter used here looks only at the sample info.
int32_t deserializeQuerySample(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *) { return 1; }
int32_t givenLastReplacing(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *sn, void *)
{
    *sn = g_lastReplacing;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Runs topic-query iterators over the real history. Each test sets up an iterator, walks it and
// compares the sequence numbers that come out.
class QueryIteratorTest : public HistoricalTest {
protected:
    /* The SNs a walk of session 0 gives with `it` (begun and ended here);
     * 0 when next failed. */
    static std::vector<uint32_t> walk(PRESWriterHistoryQueryIterator &it, bool *failed = nullptr)
    {
        PRESWriterHistoryDriver *d = it.driver;
        std::vector<uint32_t> sns;
        // The table keeps its slots under a general function type, so the pointer is cast back to
        // the real signature, by way of void (*)(void), before the call. The alias has to match
        // the slot's true parameters exactly.
        EXPECT_EQ(reinterpret_cast<BeginIteration>(reinterpret_cast<void (*)(void)>(d->plugin->beginSampleIteration))(
                      d->plugin, d->_whHnd, 0, nullptr, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        // The limit of 100 turns keeps a faulty iterator that never reports its end from hanging
        // the test; the histories walked here hold far fewer samples.
        for (int guard = 0; guard < 100; ++guard) {
            ZEPH_WriterHistory_Sample *sample = nullptr;
            if (!PRESWriterHistoryQueryIterator_next(&it, &sample, nullptr)) {
                // The flag is only ever set to true here, so the caller has to start it at false.
                if (failed != nullptr) *failed = true;
                break;
            }
            // The end of the walk is a successful call that gives no sample, which is different
            // from the failure handled above.
            if (sample == nullptr) break;
            sns.push_back(sample->sn.low);
        }
        // Reached after a failed next as well, so that the iteration begun above is always ended.
        EXPECT_EQ(reinterpret_cast<EndIteration>(reinterpret_cast<void (*)(void)>(d->plugin->endSampleIteration))(
                      d->plugin, d->_whHnd, 0),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        return sns;
    }
    // Builds a query iterator with everything else zero: no filter, no pending sample and no
    // reader. With active set to 1 the walk stops at the limit, as for a snapshot; with 0 the
    // limit is not applied.
    static PRESWriterHistoryQueryIterator iterator(PRESWriterHistoryDriver *d, uint32_t limit, int32_t active)
    {
        PRESWriterHistoryQueryIterator it{};
        it.driver = d;
        it.limitSn = {0, limit};
        it.limitActive = active;
        return it;
    }
};

/* A directed write's sample is part of a topic query's answer only when its
 * reader asked; the samples for every reader answer every query. */
TEST_F(QueryIteratorTest, ADirectedSampleAnswersOnlyItsOwnReader)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    const MIGRtpsGuid addressee = {0x01020304u, 5, 6, 0x107u};
    ASSERT_TRUE(write(d));             /* 1 */
    ASSERT_TRUE(write(d, &addressee)); /* 2 */
    ASSERT_TRUE(write(d));             /* 3 */
    // The iterator keeps its reader GUID as bytes in network order, so the last word 0x107 of the
    // addressee is written 00 00 01 07.
    const uint8_t addresseeBytes[16] = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 1, 7};
    // Differs from the addressee in a single byte, 02 for 01 near the end, so a comparison that
    // stops early would wrongly let sample 2 through.
    const uint8_t otherBytes[16] = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 2, 7};
    const uint8_t noReader[16] = {};
    const struct {
        const char *name;
        const uint8_t *reader;
        std::vector<uint32_t> sns;
    } cases[] = {
        {"the addressee", addresseeBytes, {1, 2, 3}},
        {"another reader", otherBytes, {1, 3}},
        {"no known reader", noReader, {1, 3}},
    };
    for (const auto &c : cases) {
        // The limit of 3 equals the last number written, so the snapshot and the live walk must
        // give the same samples and only the addressing makes a difference.
        for (const int32_t snapshot : {1, 0}) {
            // A new iterator is built for each walk because walking changes its state, such as the
            // last number returned.
            PRESWriterHistoryQueryIterator it = iterator(d, 3, snapshot);
            memcpy(it.readerGuid, c.reader, sizeof(it.readerGuid));
            EXPECT_EQ(walk(it), c.sns) << c.name << (snapshot ? " (snapshot)" : " (live)");
        }
    }
    destroy(d);
}

/* A snapshot walk stops at its limit unless the limit may grow to the last
 * replacing SN; a live walk goes on; end-of-coherent-set samples never come
 * out; the query's filter and a pending sample. */
TEST_F(QueryIteratorTest, SnapshotAndLiveWalks)
{
    Creation cr;
    // These three functions let the driver build the sample object that it passes to the query's
    // filter. They have to be in place before make, which creates the driver from these settings.
    cr.typePlugin.createSample = createQuerySample;
    cr.typePlugin.deleteSample = deleteQuerySample;
    cr.typePlugin.deserialize = deserializeQuerySample;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write(d));
    // Three samples are written already, so the set begins with number 4. Its closing sample takes
    // 5, and the write after the set gets 6.
    const VRAKSequenceNumber setSn = {0, 4};
    PRESWriterHistoryDriver_beginCoherentChanges(d, &setSn, nullptr);
    ASSERT_TRUE(write(d)); /* 4 */
    ZEPH_WriterHistory_Sample *samples[1] = {};
    int32_t sessions[1] = {}, count = 0;
    VRAKSequenceNumber firstSns[1] = {}, writerSns[1] = {};
    uint32_t reason = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_endCoherentChanges(d, &reason, samples, &count, sessions, firstSns, writerSns,
                                                         nullptr, &kNow, nullptr),
              1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(samples[0]->sn.low, 5u); /* the end of the set */
    PRESWriterHistoryDriver_finish(d, samples[0], &kNow, nullptr);
    ASSERT_TRUE(write(d)); /* 6 */

    // Stops at its limit of 3 although 4 and 6 are also in the history.
    PRESWriterHistoryQueryIterator snapshot = iterator(d, 3, 1);
    EXPECT_EQ(walk(snapshot), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(snapshot.lastReturnedSn.low, 3u);
    PRESWriterHistoryQueryIterator live = iterator(d, 3, 0);
    // The same limit is given but not active, so the walk runs on to the end. Number 5 is missing
    // because it closes the coherent set.
    EXPECT_EQ(walk(live), (std::vector<uint32_t>{1, 2, 3, 4, 6}));
    EXPECT_EQ(live.lastReturnedSn.low, 6u);

    /* The limit grows to the last replacing SN. */
    ZEPH_WriterHistory_Plugin *real = d->plugin;
    ZEPH_WriterHistory_Plugin stand = *real;
    d->plugin = &stand;
    // Only this slot is replaced, so the samples still come from the real history.
    stand.getLastReplacingVirtualSn = whdtest::generic(givenLastReplacing);
    g_lastReplacing = {0, 4};
    // The walk gives 1 and 2 and then meets 3, which is past the limit. The plug-in reports 4 as
    // the last replacing number, so the limit moves to 4, and 3 and 4 follow. Number 6 is still
    // beyond it and ends the walk.
    PRESWriterHistoryQueryIterator growing = iterator(d, 2, 1);
    growing.limitMayGrow = 1;
    EXPECT_EQ(walk(growing), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(growing.limitSn.low, 4u);
    stand.getLastReplacingVirtualSn = whdtest::generic(failingLastReplacing);
    PRESWriterHistoryQueryIterator failing = iterator(d, 2, 1);
    failing.limitMayGrow = 1;
    bool failed = false;
    // The plug-in is asked only when the walk passes its limit, so 1 and 2 have already come out
    // before the failure is reported.
    EXPECT_EQ(walk(failing, &failed), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(logged("Last virtual sequence number that replaced a sample"));
    d->plugin = real;

    /* The query's filter; a pending sample comes out first. */
    PRESWriterHistoryDriverReaderFilter filter{};
    filter.evaluate = rejectsEvenSn;
    // The limit is not active here, so only the filter and the kind of sample decide what comes
    // out.
    PRESWriterHistoryQueryIterator filtered = iterator(d, 6, 0);
    filtered.filter = &filter;
    testsupport::StandaloneSessionSample pendingBlock{}; /* no data: a null pointer after the record */
    ZEPH_WriterHistory_Sample &pending = pendingBlock.sample;
    // Number 40 is even and would be rejected by the filter, yet it comes out below: a pending
    // sample is handed over without being filtered again.
    pending.sn = {0, 40};
    filtered.pendingSample = &pending;
    ZEPH_WriterHistory_Sample *first = nullptr;
    // Called before any iteration has begun, which works because the pending sample does not come
    // from the plug-in's walk.
    ASSERT_EQ(PRESWriterHistoryQueryIterator_next(&filtered, &first, nullptr), 1);
    EXPECT_EQ(first, &pending);
    // The iterator drops the pending sample as it hands it out, so it cannot come out twice.
    EXPECT_EQ(filtered.pendingSample, nullptr);
    EXPECT_EQ(filtered.lastReturnedSn.low, 40u);
    // The walk starts at the beginning even though 40 was the last number returned. The filter
    // removes 2, 4 and 6, and 5 closes the coherent set, which leaves 1 and 3.
    EXPECT_EQ(walk(filtered), (std::vector<uint32_t>{1, 3}));
    destroy(d);
}

/* With alive instances only, samples of an instance the plug-in keeps as
 * not alive are skipped. */
TEST_F(QueryIteratorTest, AliveInstancesOnly)
{
    Creation cr;
    PRESWriterHistoryDriver *d = make(cr);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(write(d));
    MIGRtpsKeyHash nil{};
    nil.length = 16;
    PRESWriterHistoryDriverInstance *instance = nullptr;
    // Fetches the plug-in's own record of the instance that both writes went to. Changing its
    // flags directly sets up each state without a dispose or unregister, which could add samples
    // of its own.
    ASSERT_EQ(reinterpret_cast<FindInstance>(reinterpret_cast<void (*)(void)>(d->plugin->findInstance))(
                  d->plugin, &instance, d->_whHnd, &nil, 1),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->isRegistered, 1);
    PRESWriterHistoryQueryIterator it = iterator(d, 2, 1);
    it.aliveInstancesOnly = 1;
    EXPECT_EQ(walk(it), (std::vector<uint32_t>{1, 2}));
    // The instance is still registered at this point, so being marked as not alive is enough by
    // itself to hide both samples.
    instance->isNotAlive = 1;
    it = iterator(d, 2, 1);
    it.aliveInstancesOnly = 1;
    EXPECT_EQ(walk(it), (std::vector<uint32_t>{}));
    instance->isNotAlive = 0;
    // The opposite case: not marked as not alive, but no longer registered. This alone hides the
    // samples too, so an instance counts as alive only if both flags say so.
    instance->isRegistered = 0;
    it = iterator(d, 2, 1);
    it.aliveInstancesOnly = 1;
    EXPECT_EQ(walk(it), (std::vector<uint32_t>{}));
    // Puts the instance back as the writes left it, so that the teardown works on a consistent
    // record.
    instance->isRegistered = 1;
    destroy(d);
}

/* ---- Historical samples --------------------------------------------------------------- */

/* What the plug-in's addHistoricalSample was given (with the write
 * parameters the driver holds for the copy's initialization meanwhile),
 * and what it answers. */
struct HistoricalCall {
    // The letters follow the order of the values in PRESWriterHistoryDriverHistoricalSample, not
    // the order of the plug-in's arguments. The plug-in takes b ahead of a, so keeping them apart
    // by name reveals a swap.
    void *a, *b, *c, *d, *e;
    const void *f;
    int32_t addSampleValue;
    const ORXNtpTime *sampleTime;
    int32_t withData;
    void *userData;
    // Tells whether the driver held a write context during the call, so that missing parameters
    // are not confused with parameters that are all zero.
    bool withContext;
    PRESWriterHistoryDriverHistoryWriteParams params;
};
// One entry for each call that reached the plug-in, in order. The tests also use its size to show
// that a refused sample never got that far.
std::vector<HistoricalCall> g_historicalCalls;
int32_t g_historicalResult = 0;
// Lets the recording function look into the driver, as the plug-in's arguments do not include it.
// It is set in makeRecording and cleared in destroyRecording.
PRESWriterHistoryDriver *g_recordingDriver = nullptr;

// Records the call and returns the forced result. It never writes to the output sample, so tests
// that use it look at the recorded values and not at a copy.
int32_t recordHistorical(ZEPH_WriterHistory_Plugin *, ZEPH_WriterHistory_Sample **, void *b, void *a, void *c, void *,
                         void *d, void *e, int32_t addSampleValue, const ORXNtpTime *sampleTime, const ORXNtpTime *now,
                         int32_t withData, void *userData, VRAKWorker *)
{
    const PRESWriterHistoryDriverWriteContext *context =
        g_recordingDriver != nullptr ? g_recordingDriver->historicalWriteContext : nullptr;
    HistoricalCall call{a, b, c, d, e, now, addSampleValue, sampleTime, withData, userData, context != nullptr, {}};
    // The parameters are copied by value because the driver keeps its context only while this call
    // runs; a stored pointer would be useless afterwards.
    if (context != nullptr && context->params != nullptr) call.params = *context->params;
    g_historicalCalls.push_back(call);
    return g_historicalResult;
}

bool g_versionFails = false;
int32_t versionOf(void *, uint8_t version[4], const MIGRtpsGuid *, VRAKWorker *)
{
    const uint8_t known[4] = {6, 1, 2, 0};
    // The version is filled in even when the lookup is made to fail, so only the return value
    // tells the driver not to use it.
    memcpy(version, known, 4);
    return g_versionFails ? 0 : 1;
}

class AddHistoricalTest : public HistoricalTest {
protected:
    // The recording variables are globals and outlive a test, so each test starts by clearing the
    // calls and forced results of the one before.
    void SetUp() override
    {
        HistoricalTest::SetUp();
        g_historicalCalls.clear();
        g_historicalResult = 0;
        g_versionFails = false;
    }
    /* The driver over a plug-in whose addHistoricalSample records. */
    PRESWriterHistoryDriver *makeRecording(Creation &cr)
    {
        cr.property.snapshotTopicQueriesEnabled = 1;
        cr.property.snapshotTopicQueryInfoInitialCount = 1;
        cr.property.snapshotTopicQueryInfoMaxCount = 4;
        // An easily recognised value that the driver has to pass on to the plug-in unchanged; the
        // recorded calls are checked for it.
        cr.property.addSampleValue = 33;
        PRESWriterHistoryDriver *d = make(cr);
        if (d == nullptr) return nullptr;
        // The driver is created and enabled with the real table first. Then the table is copied
        // and only the slot for historical samples is replaced, so ordinary writes still reach the
        // real history.
        real_ = d->plugin;
        stand_ = *real_;
        stand_.addHistoricalSample = whdtest::generic(recordHistorical);
        d->plugin = &stand_;
        g_recordingDriver = d;
        return d;
    }
    // Also checks that no write context was left behind. The real table is restored before
    // destroy, so the driver is taken down by the plug-in that created it.
    void destroyRecording(PRESWriterHistoryDriver *d)
    {
        EXPECT_EQ(d->historicalWriteContext, nullptr) << "held only during the plug-in's call";
        g_recordingDriver = nullptr;
        d->plugin = real_;
        destroy(d);
    }
    ZEPH_WriterHistory_Plugin *real_ = nullptr;
    ZEPH_WriterHistory_Plugin stand_{};
    // Only the addresses matter. Six distinct addresses let a test see that each value arrives in
    // its own place.
    int values_[6] = {};
    const MIGRtpsGuid query_ = {1, 1, 1, 0xC1};
    // Fills the record by position with pointers into the fixture, which stay valid for the whole
    // test. The final 0 leaves the send-window check switched on; a test that wants to skip it
    // sets the member afterwards.
    PRESWriterHistoryDriverHistoricalSample sample(int32_t last, const MIGRtpsGuid *remote = nullptr)
    {
        return {&values_[0], &values_[1], &values_[2], &values_[3], &values_[4], &values_[5], &query_, remote, last, 0};
    }
};

/* A snapshot answer of three samples: the first two go with "more samples
 * follow" and no count, the last with the count 3, and the writer's entry
 * goes; the passed-through values keep their places. */
TEST_F(AddHistoricalTest, SnapshotAnswerCarriesItsCountOnTheLastSample)
{
    Creation cr;
    PRESWriterHistoryDriver *d = makeRecording(cr);
    ASSERT_NE(d, nullptr);
    auto *list = (PRESWriterHistoryDriverSnapshotTopicQueryInfoList *)d->snapshotTopicQueryInfoList;
    // Opens the query's entry under no source. That no entry remains after the three adds shows
    // that they counted in this one instead of opening another beside it.
    ASSERT_NE(PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(d, &query_, nullptr, nullptr), nullptr);
    const PRESWriterHistoryDriverRemoteVersionSource source = {nullptr, versionOf};
    for (int i = 0; i < 3; ++i) {
        ZEPH_WriterHistory_Sample *out = nullptr;
        uint32_t reason = 0;
        // Only the third sample is marked as the last, so the running count 1, 2, 3 reaches the
        // parameters just once, as 3.
        const PRESWriterHistoryDriverHistoricalSample h = sample(i == 2);
        ASSERT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 1);
    }
    ASSERT_EQ(g_historicalCalls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const HistoricalCall &c = g_historicalCalls[(size_t)i];
        EXPECT_TRUE(c.withContext);
        EXPECT_EQ(c.params.topicQuerySampleCount, i < 2 ? -1 : 3);
        EXPECT_EQ(memcmp(&c.params.topicQueryGuid, &query_, sizeof(query_)), 0);
        // No asking participant was named, so the version stays at four bytes of FF even though a
        // version source was passed.
        const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(memcmp(c.params.destinationVersion, none, 4), 0);
        EXPECT_EQ(c.a, &values_[0]);
        EXPECT_EQ(c.b, &values_[1]);
        EXPECT_EQ(c.c, &values_[2]);
        EXPECT_EQ(c.d, &values_[3]);
        EXPECT_EQ(c.e, &values_[4]);
        EXPECT_EQ(c.f, &values_[5]); /* the caller's now */
        EXPECT_EQ(c.addSampleValue, 33);
        /* The table's last arguments: the copy's sample time is now, it
         * carries the stored sample's key and data, nothing to serialize. */
        EXPECT_EQ(c.sampleTime, nullptr);
        EXPECT_EQ(c.withData, 1);
        EXPECT_EQ(c.userData, nullptr);
    }
    EXPECT_EQ(list->list.nodeCount, 0);
    destroyRecording(d);
}

/* The asking participant's version, its lookup failing, a sample no
 * session takes, a failing plug-in, and the send window. */
TEST_F(AddHistoricalTest, VersionResultsAndSendWindow)
{
    Creation cr;
    // Small enough that two held samples fill the window at the end of this test.
    cr.property.sendWindowSize = 2;
    PRESWriterHistoryDriver *d = makeRecording(cr);
    ASSERT_NE(d, nullptr);
    const MIGRtpsGuid remote = {9, 9, 9, 0x1C1}, zero = {0, 0, 0, 0};
    const PRESWriterHistoryDriverRemoteVersionSource source = {nullptr, versionOf};
    ZEPH_WriterHistory_Sample *out = nullptr;
    uint32_t reason = 0;
    PRESWriterHistoryDriverHistoricalSample h = sample(1, &remote);
    ASSERT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 1);
    const uint8_t known[4] = {6, 1, 2, 0};
    EXPECT_EQ(memcmp(g_historicalCalls.back().params.destinationVersion, known, 4), 0);
    h.remoteParticipantGuid = &zero; /* a zero GUID names no participant */
    ASSERT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 1);
    EXPECT_EQ(g_historicalCalls.back().params.destinationVersion[0], 0xFF);

    g_versionFails = true;
    h.remoteParticipantGuid = &remote;
    // The number of calls is kept to show that a failed version lookup stops the add before it
    // reaches the plug-in.
    const size_t calls = g_historicalCalls.size();
    EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 0);
    EXPECT_EQ(g_historicalCalls.size(), calls);
    EXPECT_TRUE(logged("remote product version"));
    g_versionFails = false;

    g_historicalResult = ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION;
    // That no session takes the sample is not an error for the caller: the add returns 1 and the
    // discard is only logged.
    EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 1);
    EXPECT_TRUE(logged("Sample discarded (no matching sessions)"));
    g_historicalResult = ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
    // Reset so that the non-zero reason checked below must come from this call.
    reason = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 0);
    EXPECT_NE(reason, 0u);
    EXPECT_TRUE(logged("Historical sample"));
    g_historicalResult = 0;

    /* Two samples held fill the window of two: refused before the
     * plug-in, unless the check is skipped. */
    d->plugin = real_;
    // write gives its loans back, but both samples stay in the history and count against the
    // window of two.
    ASSERT_TRUE(write(d));
    ASSERT_TRUE(write(d));
    d->plugin = &stand_;
    const size_t before = g_historicalCalls.size();
    EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL);
    EXPECT_EQ(g_historicalCalls.size(), before);
    // The same sample is now let through with the window still full, so the check was all that had
    // held it back.
    h.skipSendWindowCheck = 1;
    EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &out, &h, &source, nullptr), 1);
    EXPECT_EQ(g_historicalCalls.size(), before + 1);
    destroyRecording(d);
}

/* ---- A historical copy in the real in-memory history ------------------------------------ */

/* The parameter pid of an inline QoS list (little-endian), or null. */
const uint8_t *findParameter(const VRAKBuffer &qos, uint16_t pid, uint16_t *length)
{
    const auto *p = (const uint8_t *)qos.pointer;
    // A null list or a rest shorter than the four-byte header ends the search. Each step passes
    // the header and the value: a 16-byte parameter at offset 0 puts the next one at 4 + 16 = 20.
    for (int32_t at = 0; p != nullptr && at + 4 <= qos.length;) {
        const uint16_t id = (uint16_t)(p[at] | (p[at + 1] << 8));
        const uint16_t len = (uint16_t)(p[at + 2] | (p[at + 3] << 8));
        if (id == 1 || at + 4 + len > qos.length) return nullptr; /* the sentinel, or a broken list */
        if (id == pid) {
            *length = len;
            // The result points into the list itself, so it is valid only as long as the sample
            // that owns the list. The length is written only when the parameter is found.
            return p + at + 4;
        }
        at += 4 + len;
    }
    return nullptr;
}

/* A stored sample copied into the historical session through the driver
 * whose property enables snapshot topic queries over two sessions (the
 * in-memory history's last session then serves historical data): the copy
 * is numbered in that session, keeps the stored source timestamp
 * and serialized data, takes the caller's now as its sample time, and its
 * inline QoS names the topic query and, as the answer's last sample, its
 * count. */
TEST_F(AddHistoricalTest, HistoricalCopyKeepsTimeAndDataInTheInMemoryHistory)
{
    Creation cr;
    cr.sessionCount = 2;
    cr.property.sessionCountForHistory = 2;
    cr.property.snapshotTopicQueriesEnabled = 1;
    cr.property.snapshotTopicQueryInfoInitialCount = 1;
    cr.property.snapshotTopicQueryInfoMaxCount = 4;
    cr.typePlugin.serialize = whdtest::serializeSix;
    cr.property.reliabilityKind = 2;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->whProperty.historicalSessionEnabled, 1);
    int instanceData = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);

    ZEPH_WriterHistory_Sample *samples[2] = {};
    int32_t sessions[2] = {}, count = 0;
    VRAKSequenceNumber firstSns[2] = {}, writerSns[2] = {};
    uint32_t reason = 0;
    const unsigned char data[6] = {0x51, 2, 3, 4, 5, 0x66};
    // Called directly instead of through write, because the sample has to stay on loan as the
    // source of the copy. It is given back at the end of the test.
    ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                               nullptr, nullptr, nullptr, (void *)data, nullptr, &kNow, &kNow, nullptr,
                                               nullptr, 1, 0, 1, nullptr, nullptr),
              1);
    ASSERT_EQ(count, 1);
    // The second session is kept for historical data, so the live write yields one sample, in
    // session 0.
    ASSERT_EQ(sessions[0], 0);
    ZEPH_WriterHistory_Sample *stored = samples[0];
    ASSERT_NE(WriterHistorySessionSample_serializedData(stored), nullptr);
    const VRAKBuffer storedData = WriterHistorySessionSample_serializedData(stored)[0].buffer;
    // Four bytes precede the six data bytes, which makes 10; padding to a multiple of four may
    // take the length to 12, so only a lower bound is checked.
    ASSERT_GE(storedData.length, 10); /* padded to four bytes */

    const MIGRtpsGuid remote = {9, 9, 9, 0x1C1};
    ASSERT_NE(PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(d, &query_, nullptr, nullptr), nullptr);
    const PRESWriterHistoryDriverRemoteVersionSource source = {nullptr, versionOf};
    // Starts at a value that is no session, so the 1 checked below must have been written by the
    // add.
    int32_t sessionId = -1;
    VRAKSequenceNumber firstSn{}, writerSn{};
    // Differs from the write time in both words, so the copy's sample time cannot pass for the
    // stored source time.
    const ORXNtpTime later = {20, 0x40000000u};
    // The last two values mark this as the answer's final sample and skip the send-window check.
    const PRESWriterHistoryDriverHistoricalSample h = {&firstSn,       &sessionId, &writerSn, stored, nullptr,
                                                       (void *)&later, &query_,    &remote,   1,      1};
    ZEPH_WriterHistory_Sample *copy = nullptr;
    ASSERT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &copy, &h, &source, nullptr), 1)
        << logtest::allLogged();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(d->historicalWriteContext, nullptr);
    EXPECT_EQ(sessionId, 1);
    EXPECT_EQ(copy->sn.low, 1u) << "the first sample of the historical session";
    const ORXNtpTime sampleTime = WriterHistorySessionSample_sampleTime(copy);
    EXPECT_EQ(ORXNtpTime_compare(&sampleTime, &later), 0);
    // The two times part here: the sample time is the caller's later now, while the source time is
    // still that of the first write.
    EXPECT_EQ(ORXNtpTime_compare(&copy->sourceTime, &kNow), 0);
    ASSERT_NE(WriterHistorySessionSample_serializedData(copy), nullptr);
    const VRAKBuffer copied = WriterHistorySessionSample_serializedData(copy)[0].buffer;
    ASSERT_EQ(copied.length, storedData.length);
    EXPECT_EQ(memcmp(copied.pointer, storedData.pointer, (size_t)storedData.length), 0);
    // Skips the four bytes in front of the data and compares the six bytes that were originally
    // written.
    EXPECT_EQ(memcmp(copied.pointer + 4, data, sizeof(data)), 0);
    uint16_t length = 0;
    const uint8_t *guid =
        findParameter(WriterHistorySessionSample_inlineQos(copy), PRES_WHD_PID_TOPIC_QUERY_GUID, &length);
    ASSERT_NE(guid, nullptr) << "the copy names its topic query";
    ASSERT_EQ(length, 16);
    // Each word of the query GUID takes four bytes with the highest first, so 0xC1 ends up as the
    // very last byte.
    const uint8_t queryBytes[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xC1};
    EXPECT_EQ(memcmp(guid, queryBytes, 16), 0);
    const uint8_t *sampleCount =
        findParameter(WriterHistorySessionSample_inlineQos(copy), PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT, &length);
    ASSERT_NE(sampleCount, nullptr) << "the answer's last sample carries its count";
    // The answer consists of this one sample, so its count is 1, found in the low byte that comes
    // first.
    EXPECT_EQ(sampleCount[0], 1);

    // Both the copy and its source are still on loan and are given back before the driver goes.
    PRESWriterHistoryDriver_finish(d, copy, &kNow, nullptr);
    PRESWriterHistoryDriver_finish(d, stored, &kNow, nullptr);
    destroy(d);
}

/* The history's historical-data session follows the snapshot property, and
 * a history of one session keeps that session for live samples: a live
 * write still lands in session 0 and a historical copy is refused by the
 * history ("Historical data not enabled for this writer"). */
TEST_F(AddHistoricalTest, HistoricalSessionFollowsThePropertyAndNeverTakesTheOnlySession)
{
    const struct {
        int32_t sessions;
        int32_t snapshot;
        // A historical session needs both the property and more than one session: two or three
        // sessions with the property on give 1, while two without it and one with it give 0.
        int32_t enabled;
    } cases[] = {{2, 1, 1}, {3, 1, 1}, {2, 0, 0}, {1, 1, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.sessions << " sessions, snapshot " << k.snapshot);
        Creation cr;
        cr.sessionCount = k.sessions;
        cr.property.sessionCountForHistory = k.sessions;
        cr.property.snapshotTopicQueriesEnabled = k.snapshot;
        cr.property.snapshotTopicQueryInfoInitialCount = 1;
        cr.property.snapshotTopicQueryInfoMaxCount = 4;
        cr.typePlugin.serialize = whdtest::serializeSix;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->whProperty.historicalSessionEnabled, k.enabled);
        int instanceData = 0;
        ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        // Sized for the row with the most sessions, three.
        ZEPH_WriterHistory_Sample *samples[3] = {};
        int32_t sessions[3] = {-1, -1, -1}, count = 0;
        VRAKSequenceNumber firstSns[3] = {}, writerSns[3] = {};
        uint32_t reason = 0;
        const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   nullptr, nullptr, nullptr, (void *)data, nullptr, &kNow, &kNow,
                                                   nullptr, nullptr, 1, 0, 1, nullptr, nullptr),
                  1);
        // Only a first sample is required here, and the loop at the end gives back as many as the
        // count says.
        ASSERT_GE(count, 1);
        EXPECT_EQ(sessions[0], 0) << "a live sample stays in the live session";
        if (k.snapshot) {
            ASSERT_NE(PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(d, &query_, nullptr, nullptr), nullptr);
        }
        const PRESWriterHistoryDriverRemoteVersionSource source = {nullptr, versionOf};
        int32_t sessionId = -1;
        VRAKSequenceNumber firstSn{}, writerSn{};
        const PRESWriterHistoryDriverHistoricalSample h = {&firstSn,      &sessionId, &writerSn, samples[0], nullptr,
                                                           (void *)&kNow, &query_,    nullptr,   1,          1};
        ZEPH_WriterHistory_Sample *copy = nullptr;
        // The same row value says whether the history set a session aside and whether the add must
        // succeed.
        EXPECT_EQ(PRESWriterHistoryDriver_addHistorical(d, &reason, &copy, &h, &source, nullptr), k.enabled);
        if (k.enabled) {
            ASSERT_NE(copy, nullptr);
            // The historical session is the last one: number 1 of two sessions, number 2 of three.
            EXPECT_EQ(sessionId, k.sessions - 1);
            PRESWriterHistoryDriver_finish(d, copy, &kNow, nullptr);
        } else {
            EXPECT_EQ(copy, nullptr);
        }
        // The live samples served as the source of the copy, so they are given back only after the
        // add.
        for (int32_t i = 0; i < count; ++i) PRESWriterHistoryDriver_finish(d, samples[i], &kNow, nullptr);
        destroy(d);
    }
}

} // namespace

} // namespace writer_history_driver_historical_test
