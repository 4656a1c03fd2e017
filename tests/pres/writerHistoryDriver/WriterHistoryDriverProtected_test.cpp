// A protected writer over the real in-memory history, through the
// security-interceptor stand-in: written samples and flushed batches are
// stored encoded and stamped with the key revision they were encoded with
// (and decode back to what was serialized), the key-revision sample list
// follows what the history holds, stale data is re-encoded under the
// active revision before it is handed out and data whose key is gone is
// refused, and the retransformation slots of the history listener
// re-encode stored data in place. A keyed writer stores its instance keys
// encoded the same way; they come back decoded through getKey.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "support/SecurityInterceptorStandIn.h"
#include "writer_history/session/SessionManager.h"

namespace {

using namespace whdtest;
using Bytes = std::vector<uint8_t>;

const ORXNtpTime kNow = {10, 0};

/* The activity-context text at the last serialization, when asked for. */
bool g_captureActivity = false;
char g_activityAtSerialize[256];

/* Serializes a sample of 6 bytes as CDR_LE with a 4-byte header. */
int32_t serializeSixBytes(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t encapsulationId, int32_t,
                          void *)
{
    if (g_captureActivity)
        (void)ORXOsapiActivityContext_getString(g_activityAtSerialize, sizeof(g_activityAtSerialize));
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 6u) return 0;
    memcpy(stream->cursor, sample, 6);
    stream->cursor += 6;
    return 1;
}

uint32_t sizeOfSixBytes(void *, int32_t, uint16_t, uint32_t, const void *) { return 12u; }

class ProtectedDriverTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        writerKey_ = {5, 0x3C};
        stand_.keyRing[5] = 0x3C;
        revisions_.currentKeyRevision = 5;
        revisions_.activeKeyRevision = 5;
        security_.participant = &participantWord_;
        security_.writerHandle = &writerKey_;
        security_.interceptor = &stand_.interceptor;
        security_.keyRevisionDepth = 3;
        security_.keyRevisions = &revisions_;
    }
    void TearDown() override
    {
        if (driver_ != nullptr) {
            EXPECT_EQ(PRESWriterHistoryDriver_preDelete(driver_, nullptr), 1);
            PRESWriterHistoryDriver_delete(driver_, nullptr);
        }
        DriverTest::TearDown();
    }

    /* A keyless writer, keep-last 1, batching with batchSamples per batch
     * when non-zero. */
    void create(int32_t batchSamples = 0, int32_t depth = 1)
    {
        creation_.typePlugin.serialize = serializeSixBytes;
        creation_.typePlugin.getSerializedSampleSize = sizeOfSixBytes;
        creation_.property.historyKind = 0;
        creation_.property.historyDepth = batchSamples != 0 ? 64 : depth;
        creation_.property.batchEnabled = batchSamples != 0 ? 1 : 0;
        creation_.property.batchMaxSamples = batchSamples != 0 ? batchSamples : -1;
        creation_.property.maxMessageSize = 65536;
        creation_.encapsulations = {encapsulation(1)};
        creation_.security = &security_;
        driver_ = creation_.create(plugin_);
        ASSERT_NE(driver_, nullptr) << logtest::allLogged();
        int instanceData = 0;
        ASSERT_EQ(PRESWriterHistoryDriver_enable(driver_, &instanceData, nullptr), 1);
    }

    ZEPH_WriterHistory_Sample *write(const unsigned char (&sample)[6], uint32_t *reason = nullptr)
    {
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = 0;
        uint32_t failReason = 0;
        const int32_t ok = PRESWriterHistoryDriver_addWrite(
            driver_, &failReason, nullptr, firstSns, writerSns, samples, &count, sessions, &kGuid, nullptr, nullptr,
            (void *)sample, nullptr, &kNow, &kNow, nullptr, nullptr, 0, 0, 1, nullptr, nullptr);
        if (reason != nullptr) *reason = failReason;
        return ok && count == 1 ? samples[0] : nullptr;
    }

    /* Gives back the loan addWrite left on a sample, as a writer does once
     * it sent it. */
    void returnLoan(ZEPH_WriterHistory_Sample *sample)
    {
        using ReturnLoanFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *, int32_t *, void *,
                                               ZEPH_WriterHistory_Sample *, const ORXNtpTime *, VRAKWorker *);
        int32_t freed = 0;
        const auto returnSampleLoan =
            reinterpret_cast<ReturnLoanFunction>(reinterpret_cast<void (*)(void)>(plugin_->returnSampleLoan));
        EXPECT_EQ(returnSampleLoan(plugin_, &freed, driver_->_whHnd, sample, &kNow, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
    }

    static Bytes bytesOf(const VRAKBuffer &b) { return Bytes(b.pointer, b.pointer + b.length); }

    /* The plain bytes of encoded data, through the stand-in's key ring. */
    static Bytes decoded(const VRAKBuffer &encoded)
    {
        std::vector<char> plain((size_t)encoded.length + 1);
        VRAKBuffer out = {0, plain.data()};
        if (!interceptorstandin::StandIn::decodeWith(&out, (int32_t)plain.size(), encoded.pointer, encoded.length)) {
            return Bytes{0xDE, 0xAD};
        }
        return Bytes(plain.data(), plain.data() + out.length);
    }

    /* "[first,last]revision ..." of the key-revision sample list. */
    std::string sampleList() const
    {
        auto *l = static_cast<VRAKSequenceNumberIntervalList *>(driver_->keyRevisionSampleList);
        if (l == nullptr) return "none";
        std::string s;
        for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(l); i != nullptr;
             i = VRAKSequenceNumberIntervalList_getNextInterval(l)) {
            int32_t revision = -1;
            if (i->userData.length == 4) memcpy(&revision, i->userData.pointer, 4);
            s += "[" + std::to_string(i->firstSn.low) + "," + std::to_string(i->lastSn.low) + "]" +
                 std::to_string(revision) + " ";
        }
        return s;
    }

    /* The participant moves to a new revision and encodes with it. */
    void rotateKey(uint32_t revision, uint8_t key)
    {
        stand_.keyRing[revision] = key;
        writerKey_ = {revision, key};
        revisions_.currentKeyRevision = (int32_t)revision;
        revisions_.activeKeyRevision = (int32_t)revision;
    }

    interceptorstandin::StandIn stand_;
    interceptorstandin::WriterKey writerKey_{};
    int participantWord_ = 0;
    PRESWriterHistoryDriverKeyRevisions revisions_{};
    PRESWriterHistoryDriverSecurity security_{};
    Creation creation_{TypeSizes{0, 12, 100, 0}};
    PRESWriterHistoryDriver *driver_ = nullptr;
};

/* The stored sample is the encoded form of the serialized one (header,
 * payload, padding), stamped with the active revision; its SN is recorded
 * with that revision, and leaves the list when keep-last replaces it. */
TEST_F(ProtectedDriverTest, WrittenSampleIsStoredEncodedAndStamped)
{
    create();
    ASSERT_NE(driver_->keyRevisionSampleList, nullptr);
    ASSERT_NE(driver_->keyRevisionInstanceList, nullptr);
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr) << logtest::allLogged();
    const VRAKBuffer &stored = WriterHistorySessionSample_serializedData(s)[0].buffer;
    ASSERT_EQ(stored.length, 16); /* 4 + 10 serialized bytes + 2 of padding to 4 */
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)stored.pointer), 5u);
    EXPECT_EQ(decoded(stored), (Bytes{0, 1, 0, 0, 7, 1, 2, 3, 4, 5, 0, 0}));
    EXPECT_EQ(stand_.last().slot, "encodeSerializedData");
    EXPECT_EQ(stand_.last().handle, &writerKey_);
    EXPECT_EQ(sampleList(), "[1,1]5 ");
    returnLoan(s);

    rotateKey(6, 0x21);
    ZEPH_WriterHistory_Sample *second = write(sample);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(second)[0].buffer.pointer),
              6u);
    EXPECT_EQ(decoded(WriterHistorySessionSample_serializedData(second)[0].buffer),
              (Bytes{0, 1, 0, 0, 7, 1, 2, 3, 4, 5, 0, 0}));
    EXPECT_EQ(sampleList(), "[2,2]6 ") << "the replaced sample's number left the list";
}

/* An encoder that fails refuses the write: nothing is stored, no number
 * recorded, the writer's virtual SN unchanged. */
TEST_F(ProtectedDriverTest, FailedEncodingRefusesTheWrite)
{
    create();
    stand_.failing.insert("encodeSerializedData");
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    uint32_t reason = 0;
    EXPECT_EQ(write(sample, &reason), nullptr);
    EXPECT_NE(reason, 0u);
    EXPECT_TRUE(logtest::logged("Serialized data.")) << logtest::allLogged();
    EXPECT_EQ(sampleList(), "");
    EXPECT_EQ(driver_->virtualWriterInfo->sn.low, 1u);
}

/* Without key revisions (depth 0) the payload is still encoded, and no
 * list exists. */
TEST_F(ProtectedDriverTest, WithoutKeyRevisionsNoListIsKept)
{
    security_.keyRevisionDepth = 0;
    create();
    EXPECT_EQ(driver_->keyRevisionSampleList, nullptr);
    EXPECT_EQ(driver_->historyListener.finalizeSample, nullptr);
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(decoded(WriterHistorySessionSample_serializedData(s)[0].buffer),
              (Bytes{0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
}

/* Data encoded with a revision outside the freshness window is re-encoded
 * under the active revision before it is handed out and stamped again;
 * fresh data is left alone; data whose key the plug-ins no longer hold is
 * refused and stays as it was. */
TEST_F(ProtectedDriverTest, StaleDataIsReencodedAndDataOfARetiredKeyIsRefused)
{
    create();
    const unsigned char sample[6] = {9, 8, 7, 6, 5, 4};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr);
    auto *list = static_cast<VRAKSequenceNumberIntervalList *>(driver_->keyRevisionSampleList);
    VRAKBuffer *data = &WriterHistorySessionSample_serializedData(s)[0].buffer;
    const Bytes plain = decoded(*data);

    const size_t before = stand_.calls.size();
    EXPECT_EQ(PRESWriterHistoryDriver_refreshKeyRevision(driver_, s, data, 1, list, &s->sn, nullptr), 1);
    EXPECT_EQ(stand_.calls.size(), before) << "fresh data is not touched";

    rotateKey(6, 0x42); /* distance 1: outside the window of 1 */
    ASSERT_EQ(PRESWriterHistoryDriver_refreshKeyRevision(driver_, s, data, 1, list, &s->sn, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data->pointer), 6u);
    EXPECT_EQ((uint8_t)data->pointer[3], 0x42);
    EXPECT_EQ(decoded(*data), plain);
    EXPECT_EQ(sampleList(), "[1,1]6 ");

    /* With the widening flag and depth 3, revision c - 2 is still fresh. */
    revisions_.windowWidening = 1;
    revisions_.currentKeyRevision = 8;
    const Bytes kept = bytesOf(*data);
    EXPECT_EQ(PRESWriterHistoryDriver_refreshKeyRevision(driver_, s, data, 1, list, &s->sn, nullptr), 1);
    EXPECT_EQ(bytesOf(*data), kept);

    /* c - 3 is stale, and its key is gone: refused, data and list unchanged. */
    revisions_.currentKeyRevision = 9;
    stand_.keyRing.erase(6);
    rotateKey(9, 0x55);
    logtest::clearCaptured();
    EXPECT_EQ(PRESWriterHistoryDriver_refreshKeyRevision(driver_, s, data, 1, list, &s->sn, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Sample retransformation")) << logtest::allLogged();
    EXPECT_EQ(bytesOf(*data), kept);
    EXPECT_EQ(sampleList(), "[1,1]6 ");
}

/* requestData lends a stamped sample under a key the readers still hold:
 * a stale one is re-encoded first (through the history's retransformation
 * of the sample, which calls back the driver); one whose key is gone fails
 * the request and its loan goes back. */
TEST_F(ProtectedDriverTest, RequestDataRefreshesStaleSamplesAndRefusesRetiredOnes)
{
    create();
    const unsigned char sample[6] = {4, 4, 4, 4, 4, 4};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr);
    returnLoan(s);
    const Bytes plain = decoded(WriterHistorySessionSample_serializedData(s)[0].buffer);
    VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
    const VRAKSequenceNumber one = {0, 1};
    PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom, nullptr,
                                                  0,      &one,         nullptr, nullptr,   &kNow};
    ZEPH_WriterHistory_Sample *lent = nullptr;
    int32_t found = -1;
    rotateKey(6, 0x66);
    ASSERT_EQ(PRESWriterHistoryDriver_requestData(driver_, &lent, &found, &request, PRES_WHD_NO_FILTER_INDEX, nullptr,
                                                  nullptr, nullptr),
              1)
        << logtest::allLogged();
    ASSERT_EQ(found, 1);
    ASSERT_EQ(lent, s);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(s)[0].buffer.pointer),
              6u);
    EXPECT_EQ(decoded(WriterHistorySessionSample_serializedData(s)[0].buffer), plain);
    EXPECT_EQ(sampleList(), "[1,1]6 ");
    PRESWriterHistoryDriver_finish(driver_, lent, &kNow, nullptr);

    stand_.keyRing.erase(6);
    rotateKey(7, 0x70);
    lent = nullptr;
    found = -1;
    EXPECT_EQ(PRESWriterHistoryDriver_requestData(driver_, &lent, &found, &request, PRES_WHD_NO_FILTER_INDEX, nullptr,
                                                  nullptr, nullptr),
              0);
    EXPECT_EQ(lent, nullptr);
    EXPECT_EQ(s->loanCount, 0) << "the loan went back";
    EXPECT_EQ(sampleList(), "[1,1]6 ");
}

/* The history listener's retransformation slots re-encode stored data in
 * place; the durable one hands the restored tokens on to the interceptor. */
TEST_F(ProtectedDriverTest, RetransformationSlotsReencodeInPlace)
{
    create();
    ASSERT_NE(driver_->historyListener.retransformSerializedData, nullptr);
    ASSERT_NE(driver_->historyListener.retransformSerializedDataWithParams, nullptr);
    const unsigned char sample[6] = {1, 1, 2, 3, 5, 8};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr);
    VRAKBuffer *data = &WriterHistorySessionSample_serializedData(s)[0].buffer;
    const Bytes plain = decoded(*data);
    rotateKey(7, 0x77);
    const auto retransform =
        reinterpret_cast<int32_t (*)(ZEPH_WriterHistory_Listener *, VRAKBuffer *, uint16_t, void *)>(
            reinterpret_cast<void (*)(void)>(driver_->historyListener.retransformSerializedData));
    ASSERT_EQ(retransform(&driver_->historyListener, data, 1, nullptr), 0) << logtest::allLogged();
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data->pointer), 7u);
    EXPECT_EQ(decoded(*data), plain);
    EXPECT_EQ(driver_->security.decodeBuffer.pointer, nullptr) << "the scratch went back";

    /* Durable: tokens of an earlier run (revision 0x000102, key 0x19). */
    PRESSecurityGenericMessage restored = {{'T', 'K', 0x00, 0x01, 0x02, 0x19}, 6};
    const auto durable =
        reinterpret_cast<int32_t (*)(ZEPH_WriterHistory_Listener *, VRAKBuffer *, uint64_t, int32_t, VRAKWorker *)>(
            reinterpret_cast<void (*)(void)>(driver_->historyListener.retransformSerializedDataWithParams));
    rotateKey(8, 0x88);
    ASSERT_EQ(durable(&driver_->historyListener, data, (uint64_t)(uintptr_t)&restored, 1, nullptr), 0);
    EXPECT_EQ(stand_.last().slot, "retransformDurable");
    EXPECT_EQ(stand_.last().tokens, &restored);
    EXPECT_EQ(stand_.last().value, 1);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data->pointer), 8u);
    EXPECT_EQ(decoded(*data), plain);

    stand_.failing.insert("retransform");
    EXPECT_EQ(retransform(&driver_->historyListener, data, 1, nullptr), 2);
    EXPECT_TRUE(logtest::logged("Serialized data retransformation")) << logtest::allLogged();
    EXPECT_EQ(driver_->security.decodeBuffer.pointer, nullptr);
}

/* Flushes the batch in progress; the flushed batch sample, or null. */
ZEPH_WriterHistory_Sample *flushBatch(PRESWriterHistoryDriver *d, uint32_t *reason)
{
    VRAKSequenceNumber firstSns[1], writerSns[1];
    ZEPH_WriterHistory_Sample *batches[1] = {nullptr};
    int32_t ids[1];
    int32_t count = 0;
    if (!PRESWriterHistoryDriver_flush(d, reason, firstSns, writerSns, batches, &count, ids, &kNow, 1, nullptr)) {
        return nullptr;
    }
    return count == 1 ? batches[0] : nullptr;
}

/* A flushed batch of a protected writer is encoded once, as a whole, and
 * stamped; it decodes back to the plain batch data (the batch's
 * encapsulation header and the samples one after the other). An encoder failure fails the flush with
 * reason 17 and leaves the batch in progress, plain. */
TEST_F(ProtectedDriverTest, FlushedBatchIsEncodedAndStamped)
{
    create(4);
    const unsigned char samples[3][6] = {{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}};
    PRESWriterHistoryDriverBatchWrite write;
    memset(&write, 0, sizeof(write));
    write.kind = PRES_WHD_BATCH_KIND_WRITE;
    write.sourceTimestamp = &kNow;
    for (const auto &sample : samples) {
        write.sample = (void *)sample;
        uint32_t reason = 0;
        int32_t flushNeeded = 0;
        ASSERT_EQ(
            PRESWriterHistoryDriver_serializeSampleInBatch(driver_, &reason, nullptr, &flushNeeded, &write, nullptr), 1)
            << reason << logtest::allLogged();
    }
    ZEPH_WriterHistory_Sample *open = PRESWriterHistoryDriver_getBatchInProgress(driver_, nullptr);
    ASSERT_NE(open, nullptr);
    const Bytes plain = bytesOf(WriterHistorySessionSample_serializedData(open)[0].buffer);

    stand_.failing.insert("encodeSerializedData");
    uint32_t reason = 0;
    EXPECT_EQ(flushBatch(driver_, &reason), nullptr);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_ENCODE);
    ASSERT_EQ(PRESWriterHistoryDriver_getBatchInProgress(driver_, nullptr), open);
    EXPECT_EQ(bytesOf(WriterHistorySessionSample_serializedData(open)[0].buffer), plain);

    stand_.failing.clear();
    ZEPH_WriterHistory_Sample *batch = flushBatch(driver_, &reason);
    ASSERT_NE(batch, nullptr) << reason << logtest::allLogged();
    const VRAKBuffer &stored = WriterHistorySessionSample_serializedData(batch)[0].buffer;
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)stored.pointer), 5u);
    EXPECT_EQ(stored.length % 4, 0);
    const Bytes back = decoded(stored);
    ASSERT_GE(back.size(), plain.size());
    EXPECT_EQ(Bytes(back.begin(), back.begin() + (long)plain.size()), plain);
    EXPECT_EQ(back.size(), (plain.size() + 3u) & ~3u);
    EXPECT_NE(sampleList().find("]5"), std::string::npos) << sampleList();
}

/* Retiring a revision re-encodes exactly the stored samples recorded with
 * it, under the active revision, and moves their intervals to it; samples
 * of other revisions and a retirement of a revision nothing recorded are
 * left alone. A failing re-encoding stops the walk: the interval keeps the
 * retired revision and its data stays as it was. */
TEST_F(ProtectedDriverTest, RetiringARevisionReencodesItsSamples)
{
    create(0, 8);
    const unsigned char sample[6] = {3, 1, 4, 1, 5, 9};
    std::vector<ZEPH_WriterHistory_Sample *> written;
    for (int k = 0; k < 3; ++k) {
        written.push_back(write(sample));
        ASSERT_NE(written.back(), nullptr) << logtest::allLogged();
        returnLoan(written.back());
    }
    rotateKey(6, 0x61);
    written.push_back(write(sample));
    ASSERT_NE(written.back(), nullptr);
    returnLoan(written.back());
    const Bytes plain = decoded(WriterHistorySessionSample_serializedData(written[0])[0].buffer);
    EXPECT_EQ(sampleList(), "[1,3]5 [4,4]6 ");

    const Bytes ofSix = bytesOf(WriterHistorySessionSample_serializedData(written[3])[0].buffer);
    const size_t before = stand_.calls.size();
    EXPECT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 9, nullptr), 1);
    EXPECT_EQ(stand_.calls.size(), before) << "nothing recorded revision 9";

    stand_.failing.insert("retransform");
    rotateKey(7, 0x71);
    const Bytes first = bytesOf(WriterHistorySessionSample_serializedData(written[0])[0].buffer);
    EXPECT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 5, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Sample retransformation")) << logtest::allLogged();
    EXPECT_EQ(sampleList(), "[1,3]5 [4,4]6 ");
    EXPECT_EQ(bytesOf(WriterHistorySessionSample_serializedData(written[0])[0].buffer), first);

    stand_.failing.clear();
    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 5, nullptr), 1) << logtest::allLogged();
    for (int k = 0; k < 3; ++k) {
        const VRAKBuffer &data = WriterHistorySessionSample_serializedData(written[(size_t)k])[0].buffer;
        EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data.pointer), 7u) << k;
        EXPECT_EQ(decoded(data), plain) << k;
    }
    EXPECT_EQ(bytesOf(WriterHistorySessionSample_serializedData(written[3])[0].buffer), ofSix)
        << "revision 6 was not retired";
    EXPECT_EQ(sampleList(), "[1,3]7 [4,4]6 ");
    for (ZEPH_WriterHistory_Sample *w : written) EXPECT_EQ(w->loanCount, 0);

    /* Retiring 6 joins the last sample to the others. */
    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 6, nullptr), 1);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(written[3])[0].buffer.pointer),
              7u);
    EXPECT_NE(sampleList().find("]7"), std::string::npos) << sampleList();
    EXPECT_EQ(sampleList().find("]6"), std::string::npos) << sampleList();
}

/* The restore at creation: with the key-revision tokens a durable history
 * stored, every stored sample is re-encoded under this run's key and
 * stamped with the active revision, except data encoded with revision 0
 * (it is already under the restored tokens); without stored tokens every
 * sample is re-encoded. The token record goes back with the kind it was
 * taken as; tampered tokens fail the restore and change nothing. */
TEST_F(ProtectedDriverTest, RestoreReencodesWhatADurableHistoryKept)
{
    struct Channel {
        PRESSecurityGenericMessage message{};
        std::vector<std::string> events;
        static PRESSecurityGenericMessage *get(void *c, int32_t kind, VRAKWorker *)
        {
            auto *self = static_cast<Channel *>(c);
            self->events.push_back("get " + std::to_string(kind));
            return &self->message;
        }
        static void put(void *c, PRESSecurityGenericMessage *, const char *, int32_t kind, VRAKWorker *)
        {
            static_cast<Channel *>(c)->events.push_back("put " + std::to_string(kind));
        }
    } channel;
    const PRESWriterHistoryDriverTokenChannel tokenChannel = {Channel::get, Channel::put, &channel};
    security_.tokenChannel = &tokenChannel;
    rotateKey(0, 0x0D);
    create(0, 8);
    const unsigned char sample[6] = {2, 7, 1, 8, 2, 8};
    ZEPH_WriterHistory_Sample *zero = write(sample);
    ASSERT_NE(zero, nullptr);
    returnLoan(zero);
    rotateKey(4, 0x44);
    ZEPH_WriterHistory_Sample *four = write(sample);
    ASSERT_NE(four, nullptr);
    returnLoan(four);
    const Bytes plain = decoded(WriterHistorySessionSample_serializedData(four)[0].buffer);
    rotateKey(9, 0x99);

    /* Tokens of revision 4 as the earlier run stored them. */
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 4, 0x44}, interceptorstandin::TOKEN_LENGTH};
    char bytes[16];
    VRAKBuffer stored = {16, bytes};
    const PRESSecurityKeyMaterial material = {7, "secret"};
    ASSERT_EQ(stand_.interceptor.serializeTokens(&participantWord_, &stored, &tokens, &material, nullptr), 1);

    const Bytes zeroBefore = bytesOf(WriterHistorySessionSample_serializedData(zero)[0].buffer);
    EXPECT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
                  driver_, &stored, "wrong", nullptr),
              0);
    EXPECT_TRUE(logtest::logged("They may have been tampered with.")) << logtest::allLogged();
    EXPECT_EQ(sampleList(), "[1,1]0 [2,2]4 ");

    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
                  driver_, &stored, "secret", nullptr),
              1)
        << logtest::allLogged();
    EXPECT_EQ(bytesOf(WriterHistorySessionSample_serializedData(zero)[0].buffer), zeroBefore)
        << "revision 0 is under the restored tokens";
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(four)[0].buffer.pointer),
              9u);
    EXPECT_EQ(decoded(WriterHistorySessionSample_serializedData(four)[0].buffer), plain);
    EXPECT_EQ(sampleList(), "[1,1]0 [2,2]9 ");
    const std::vector<std::string> events = {"get 8", "put 8", "get 8", "put 8"};
    EXPECT_EQ(channel.events, events);

    /* No stored tokens: every sample is re-encoded. */
    const VRAKBuffer none = {-1, nullptr};
    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
                  driver_, &none, "secret", nullptr),
              1);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(zero)[0].buffer.pointer),
              9u);
    EXPECT_EQ(decoded(WriterHistorySessionSample_serializedData(zero)[0].buffer), plain);
    EXPECT_NE(sampleList().find("]9"), std::string::npos);
    EXPECT_EQ(sampleList().find("]0"), std::string::npos) << sampleList();
}

/* Without key revisions and without stored tokens the restore has nothing
 * to do. */
TEST_F(ProtectedDriverTest, RestoreWithoutTokensOrRevisionsDoesNothing)
{
    security_.keyRevisionDepth = 0;
    create();
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    ZEPH_WriterHistory_Sample *s = write(sample);
    ASSERT_NE(s, nullptr);
    const size_t before = stand_.calls.size();
    const VRAKBuffer none = {-1, nullptr};
    EXPECT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
                  driver_, &none, "secret", nullptr),
              1);
    EXPECT_EQ(stand_.calls.size(), before);
}

/* A write runs under the driver's activity-context entry, which names
 * the writer's topic, and leaves the context as it found it. */
TEST_F(ProtectedDriverTest, WriteRunsUnderItsActivityEntry)
{
    creation_.property.topicName = const_cast<char *>("Squares");
    create();
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    const uint32_t depth = ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    g_captureActivity = true;
    g_activityAtSerialize[0] = '\0';
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_NE(write(sample), nullptr);
    g_captureActivity = false;
    EXPECT_NE(std::string(g_activityAtSerialize).find("ADD TO WRITER QUEUE{Topic=Squares}"), std::string::npos)
        << g_activityAtSerialize;
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), depth);
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

/* The history's slot that stores key-revision tokens, recording what it
 * was handed. */
std::vector<uint8_t> g_storedKeyRevisionState;
int g_storeKeyRevisionCalls = 0;
int32_t storeKeyRevisionState(ZEPH_WriterHistory_Plugin *, void *, const VRAKBuffer *buffer, VRAKWorker *)
{
    ++g_storeKeyRevisionCalls;
    g_storedKeyRevisionState.assign(buffer->pointer, buffer->pointer + buffer->length);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t refuseKeyRevisionState(ZEPH_WriterHistory_Plugin *, void *, const VRAKBuffer *, VRAKWorker *)
{
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

/* At creation a protected writer with key revisions hands the
 * participant's key-revision tokens, serialized under the writer's key
 * material, to a history that stores them; one refusing them fails the
 * creation. */
TEST_F(ProtectedDriverTest, CreationStoresTheKeyRevisionTokens)
{
    g_storedKeyRevisionState.clear();
    g_storeKeyRevisionCalls = 0;
    PRESSecurityGenericMessage tokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    revisions_.tokens = &tokens;
    creation_.property.keyMaterialKey = const_cast<char *>("secret");
    plugin_->storeKeyRevisionInterceptorState =
        reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(storeKeyRevisionState));
    create();
    ASSERT_EQ(g_storeKeyRevisionCalls, 1);
    const VRAKBuffer stored = {(int32_t)g_storedKeyRevisionState.size(),
                               reinterpret_cast<char *>(g_storedKeyRevisionState.data())};
    PRESSecurityGenericMessage back = {};
    const PRESSecurityKeyMaterial material = {7, "secret"};
    ASSERT_EQ(stand_.interceptor.deserializeTokens(&participantWord_, &stored, &back, &material, nullptr), 1);
    EXPECT_EQ(memcmp(back.bytes, tokens.bytes, interceptorstandin::TOKEN_LENGTH), 0);

    /* A history that refuses them: no driver. */
    plugin_->storeKeyRevisionInterceptorState =
        reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(refuseKeyRevisionState));
    EXPECT_EQ(creation_.create(plugin_), nullptr);
    EXPECT_TRUE(logtest::logged("Store key revision crypto tokens.")) << logtest::allLogged();
    if (revisions_.tokenBuffer.pointer != nullptr) ORXOsapiHeap_freeArray(revisions_.tokenBuffer.pointer);
    revisions_.tokenBuffer = {0, nullptr};
}

/* A security channel that lends one record per kind and records every
 * take and give-back. */
struct RecordingTokenChannel {
    PRESSecurityGenericMessage messages[16]{};
    int next = 0;
    std::vector<std::string> events;
    PRESWriterHistoryDriverTokenChannel channel{get, put, this};
    static PRESSecurityGenericMessage *get(void *c, int32_t kind, VRAKWorker *)
    {
        auto *self = static_cast<RecordingTokenChannel *>(c);
        self->events.push_back("get " + std::to_string(kind));
        return self->next < 16 ? &self->messages[self->next++] : nullptr;
    }
    static void put(void *c, PRESSecurityGenericMessage *, const char *type, int32_t kind, VRAKWorker *)
    {
        static_cast<RecordingTokenChannel *>(c)->events.push_back(std::string("put ") + std::to_string(kind) + " " +
                                                                  type);
    }
};

using GetTokensFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *, VRAKBuffer **, VRAKBuffer **, void *);
using ReturnTokensFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *, void *, VRAKWorker *);

/* A protected writer over an in-memory history that keeps its tokens: the
 * writer's tokens are made, serialized under the key material and kept by
 * the history, read back and installed as the writer's (its samples are
 * encoded with them), the participant's key-revision tokens are stored
 * with the history, and every record and loan taken goes back. */
TEST_F(ProtectedDriverTest, DurableTokensRoundTripThroughTheMemoryHistory)
{
    ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_enableCryptoTokenStore(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
    RecordingTokenChannel channel;
    security_.tokenChannel = &channel.channel;
    PRESSecurityGenericMessage revisionTokens = {{'T', 'K', 0, 0, 5, 0x3C}, interceptorstandin::TOKEN_LENGTH};
    revisions_.tokens = &revisionTokens;
    creation_.property.keyMaterialKey = const_cast<char *>("secret");
    create();

    /* The writer now encodes with the tokens made for it (revision 0x010203). */
    EXPECT_EQ(writerKey_.revision, 0x010203u);
    const std::vector<std::string> events = {"get 4", "get 4", "put 4 [ParticipantGenericMessage]",
                                             "put 4 [ParticipantGenericMessage]"};
    EXPECT_EQ(channel.events, events);

    /* The history holds both token sets, serialized under the material. */
    VRAKBuffer *tokens = nullptr;
    VRAKBuffer *keyRevision = nullptr;
    ASSERT_EQ(reinterpret_cast<GetTokensFunction>(reinterpret_cast<void (*)(void)>(plugin_->getCryptoTokens))(
                  plugin_, &tokens, &keyRevision, driver_->_whHnd),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    const PRESSecurityKeyMaterial material = {7, "secret"};
    PRESSecurityGenericMessage back = {};
    ASSERT_EQ(stand_.interceptor.deserializeTokens(&participantWord_, tokens, &back, &material, nullptr), 1);
    EXPECT_EQ(back.bytes[0], 'T');
    EXPECT_EQ(back.bytes[4], 0x03);
    PRESSecurityGenericMessage revisionBack = {};
    ASSERT_EQ(stand_.interceptor.deserializeTokens(&participantWord_, keyRevision, &revisionBack, &material, nullptr),
              1);
    EXPECT_EQ(memcmp(revisionBack.bytes, revisionTokens.bytes, interceptorstandin::TOKEN_LENGTH), 0);
    EXPECT_EQ(reinterpret_cast<ReturnTokensFunction>(reinterpret_cast<void (*)(void)>(plugin_->returnCryptoTokens))(
                  plugin_, driver_->_whHnd, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);

    /* The driver's copy of the serialized tokens is gone; the material is
     * never logged. */
    EXPECT_EQ(driver_->whProperty.cryptoTokens.pointer, nullptr);
    EXPECT_FALSE(logtest::logged("secret")) << logtest::allLogged();

    const unsigned char sample[6] = {3, 1, 4, 1, 5, 9};
    ZEPH_WriterHistory_Sample *written = write(sample);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision(
                  (const unsigned char *)WriterHistorySessionSample_serializedData(written)[0].buffer.pointer),
              0x010203u);
    returnLoan(written);
    if (revisions_.tokenBuffer.pointer != nullptr) ORXOsapiHeap_freeArray(revisions_.tokenBuffer.pointer);
    revisions_.tokenBuffer = {0, nullptr};
}

/* Creation with a history that keeps tokens, by what the writer brings:
 * a protected payload needs the key material and tokens the history can
 * keep; an unprotected writer keeps none and is created as usual. Every
 * refusal gives back the records it took. */
TEST_F(ProtectedDriverTest, DurableTokenCreationRefusals)
{
    struct Case {
        const char *name;
        bool protectedPayload;
        const char *keyMaterial;
        const char *failingSlot;
        const char *expectedLine; /* null: created */
    };
    const Case cases[] = {
        {"no key material", true, nullptr, nullptr, "Missing \"dds.data_writer.history.key_material_key\" property"},
        {"tokens not made", true, "secret", "createLocalWriterTokens",
         "Security is enabled, yet empty crypto tokens were received"},
        {"tokens not serialized", true, "secret", "serializeTokens",
         "Security is enabled, yet empty crypto tokens were received"},
        {"tokens not installed", true, "secret", "setLocalWriterTokens", "Local DW crypto tokens."},
        {"unprotected", false, nullptr, nullptr, nullptr},
    };
    ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_enableCryptoTokenStore(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        stand_.failing.clear();
        if (c.failingSlot != nullptr) stand_.failing.insert(c.failingSlot);
        RecordingTokenChannel channel;
        PRESWriterHistoryDriverSecurity security = security_;
        security.tokenChannel = &channel.channel;
        if (!c.protectedPayload) security.writerHandle = nullptr;
        creation_.security = &security;
        creation_.property.keyMaterialKey = const_cast<char *>(c.keyMaterial);
        creation_.typePlugin.serialize = serializeSixBytes;
        creation_.typePlugin.getSerializedSampleSize = sizeOfSixBytes;
        creation_.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *driver = creation_.create(plugin_);
        if (c.expectedLine == nullptr) {
            ASSERT_NE(driver, nullptr) << logtest::allLogged();
            EXPECT_EQ(PRESWriterHistoryDriver_preDelete(driver, nullptr), 1);
            PRESWriterHistoryDriver_delete(driver, nullptr);
        } else {
            EXPECT_EQ(driver, nullptr);
            EXPECT_TRUE(logtest::logged(c.expectedLine)) << logtest::allLogged();
        }
        int taken = 0, given = 0;
        for (const std::string &e : channel.events) (e.rfind("get", 0) == 0 ? taken : given)++;
        EXPECT_EQ(taken, given) << "every record goes back";
    }
    if (revisions_.tokenBuffer.pointer != nullptr) ORXOsapiHeap_freeArray(revisions_.tokenBuffer.pointer);
    revisions_.tokenBuffer = {0, nullptr};
}

TEST(ProtectedKeyMaterialTest, KeyMaterialIsOverwritten)
{
    char material[] = "durable-history-secret";
    PRESWriterHistoryDriver_zeroKeyMaterial(material);
    for (char c : material) EXPECT_EQ(c, '\0');
    PRESWriterHistoryDriver_zeroKeyMaterial(nullptr);
}

/* A keyed protected writer: instance keys are stored encoded under the
 * active revision and recorded by instance number; getKey decodes them,
 * re-encodes a stale key first, and refuses one whose key is gone; a
 * retired revision and the restore re-encode the stored keys. */
class ProtectedKeyedDriverTest : public ProtectedDriverTest {
protected:
    void createKeyed()
    {
        creation_.sizes.keyKind = 2;
        creation_.sizes.keyMaxSize = 20;
        creation_.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        create(0, 1);
    }
    MIGRtpsKeyHash registerKey(unsigned char key)
    {
        const unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        uint32_t reason = 0;
        MIGRtpsKeyHash handle{};
        EXPECT_EQ(PRESWriterHistoryDriver_registerInstance(driver_, &reason, &handle, (void *)sample, nullptr, &kNow,
                                                           &kNow, nullptr),
                  1)
            << logtest::allLogged();
        return handle;
    }
    PRESWriterHistoryDriverInstance *instanceOf(unsigned char key)
    {
        const unsigned char sample[6] = {key, 0, 0, 0, 0, 0};
        PRESWriterHistoryDriverInstance *instance = nullptr;
        EXPECT_EQ(PRESWriterHistoryDriver_getInstance(driver_, sample, nullptr, &instance, 1, nullptr), 1);
        return instance;
    }
    static uint32_t revisionOf(const PRESWriterHistoryDriverInstance *instance)
    {
        return PRESSecurityInterceptor_getKeyRevision((const unsigned char *)instance->keyData[0].pointer);
    }
    std::string instanceList() const
    {
        auto *l = static_cast<VRAKSequenceNumberIntervalList *>(driver_->keyRevisionInstanceList);
        std::string s;
        for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(l); i != nullptr;
             i = VRAKSequenceNumberIntervalList_getNextInterval(l)) {
            int32_t revision = -1;
            if (i->userData.length == 4) memcpy(&revision, i->userData.pointer, 4);
            s += "[" + std::to_string(i->firstSn.low) + "," + std::to_string(i->lastSn.low) + "]" +
                 std::to_string(revision) + " ";
        }
        return s;
    }
    unsigned char keyOf(const MIGRtpsKeyHash &handle, int32_t expected = 1)
    {
        unsigned char key = 0;
        int32_t code = 0;
        EXPECT_EQ(PRESWriterHistoryDriver_getKey(driver_, &code, &key, &handle, nullptr), expected)
            << logtest::allLogged();
        return key;
    }
};

TEST_F(ProtectedKeyedDriverTest, KeysAreStoredEncodedAndComeBackThroughGetKey)
{
    createKeyed();
    const MIGRtpsKeyHash nine = registerKey(9);
    PRESWriterHistoryDriverInstance *instance = instanceOf(9);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->historyOrderSn.low, 2u) << "the instance enabling made is the first";
    EXPECT_EQ(revisionOf(instance), 5u);
    EXPECT_EQ(decoded(instance->keyData[0]), (Bytes{0, 1, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(instanceList(), "[1,2]5 ");
    EXPECT_EQ(keyOf(nine), 9);
    EXPECT_EQ(stand_.last().slot, "decodeSerializedData");

    /* Instance numbers come from the driver, one per instance. */
    registerKey(4);
    EXPECT_EQ(instanceOf(4)->historyOrderSn.low, 3u);
    EXPECT_EQ(driver_->nextInstanceSn.low, 4u);
    EXPECT_EQ(instanceList(), "[1,3]5 ");

    /* Releasing an instance takes its number out of the list. */
    EXPECT_EQ(PRESWriterHistoryDriver_finalizeInstance(&driver_->historyListener, instanceOf(4), nullptr), 0);
    EXPECT_EQ(instanceList(), "[1,2]5 ");
}

TEST_F(ProtectedKeyedDriverTest, StaleKeyIsReencodedBeforeDecodingOrRefusedWhenItsKeyIsGone)
{
    createKeyed();
    const MIGRtpsKeyHash nine = registerKey(9);
    rotateKey(6, 0x21);
    EXPECT_EQ(keyOf(nine), 9) << "revision 5 is one behind: outside the window of 1";
    EXPECT_EQ(revisionOf(instanceOf(9)), 6u);
    EXPECT_EQ(instanceList(), "[1,1]5 [2,2]6 ");

    /* Widened window of 3: two behind is still fresh, nothing re-encoded. */
    revisions_.windowWidening = 1;
    rotateKey(8, 0x44);
    EXPECT_EQ(keyOf(nine), 9);
    EXPECT_EQ(revisionOf(instanceOf(9)), 6u);

    /* Three behind, and the revision's key is gone: refused, nothing changed. */
    revisions_.windowWidening = 0;
    stand_.keyRing.erase(6);
    keyOf(nine, 0);
    EXPECT_TRUE(logtest::logged("Instance retransformation")) << logtest::allLogged();
    EXPECT_EQ(revisionOf(instanceOf(9)), 6u);
    EXPECT_EQ(instanceList(), "[1,1]5 [2,2]6 ");
}

TEST_F(ProtectedKeyedDriverTest, RetiredRevisionAndRestoreReencodeStoredKeys)
{
    createKeyed();
    registerKey(9);
    registerKey(4);
    rotateKey(6, 0x21);
    registerKey(2);
    EXPECT_EQ(instanceList(), "[1,3]5 [4,4]6 ");

    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 5, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(revisionOf(instanceOf(9)), 6u);
    EXPECT_EQ(revisionOf(instanceOf(4)), 6u);
    EXPECT_EQ(decoded(instanceOf(4)->keyData[0]), (Bytes{0, 1, 0, 0, 4, 0, 0, 0}));
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(
             static_cast<VRAKSequenceNumberIntervalList *>(driver_->keyRevisionInstanceList));
         i != nullptr; i = VRAKSequenceNumberIntervalList_getNextInterval(
                           static_cast<VRAKSequenceNumberIntervalList *>(driver_->keyRevisionInstanceList))) {
        int32_t revision = -1;
        memcpy(&revision, i->userData.pointer, 4);
        EXPECT_EQ(revision, 6);
    }

    /* A restore without stored tokens re-encodes every key under this run's. */
    rotateKey(7, 0x55);
    const VRAKBuffer none = {-1, nullptr};
    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
                  driver_, &none, "material", nullptr),
              1)
        << logtest::allLogged();
    for (unsigned char k : {9, 4, 2}) EXPECT_EQ(revisionOf(instanceOf(k)), 7u) << (int)k;
    EXPECT_EQ(decoded(instanceOf(2)->keyData[0]), (Bytes{0, 1, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(instanceList(), "[1,4]7 ");
}

/* Encoding a key, decoding it in getKey and encoding a flushed batch run
 * under the Security log category of the current activity context (the
 * worker's, else the thread's); the categories the context had come back
 * afterwards, also when the decoding fails. */
class SecurityCategoryTest : public ProtectedKeyedDriverTest {
protected:
    void SetUp() override
    {
        ProtectedKeyedDriverTest::SetUp();
        ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
        ORXOsapiContextTss *tss = nullptr;
        ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                          ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
                  1);
        thread_ = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        ASSERT_NE(thread_, nullptr);
        thread_->categoryFlags = ORX_LOG_CATEGORY_USER;
    }
    void TearDown() override
    {
        ProtectedKeyedDriverTest::TearDown();
        ORXOsapiContextSupport_finalizeContextTss();
        ORXOsapiContextSupport_disable();
    }
    uint32_t categoriesOfLast(const char *slot) const
    {
        for (auto c = stand_.calls.rbegin(); c != stand_.calls.rend(); ++c) {
            if (c->slot == slot) return c->categories;
        }
        ADD_FAILURE() << "no call of " << slot;
        return 0;
    }
    ORXOsapiContext *thread_ = nullptr;
};

TEST_F(SecurityCategoryTest, KeyEncodingAndDecodingRunUnderTheSecurityCategory)
{
    createKeyed();
    const MIGRtpsKeyHash nine = registerKey(9);
    EXPECT_EQ(categoriesOfLast("encodeSerializedData"), ORX_LOG_CATEGORY_USER | ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER);

    EXPECT_EQ(keyOf(nine), 9);
    EXPECT_EQ(categoriesOfLast("decodeSerializedData"), ORX_LOG_CATEGORY_USER | ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER);

    stand_.failing.insert("decodeSerializedData");
    keyOf(nine, 0);
    EXPECT_EQ(categoriesOfLast("decodeSerializedData"), ORX_LOG_CATEGORY_USER | ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER) << "restored on failure too";

    /* With a worker, its own context carries the category, not the thread's. */
    stand_.failing.clear();
    ORXOsapiContext workerContext{};
    VRAKWorker worker{};
    worker.activityContext = &workerContext;
    unsigned char key = 0;
    int32_t code = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_getKey(driver_, &code, &key, &nine, &worker), 1) << logtest::allLogged();
    EXPECT_EQ(categoriesOfLast("decodeSerializedData"), ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(workerContext.categoryFlags, 0u);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER);
}

TEST_F(SecurityCategoryTest, BatchEncodingRunsUnderTheSecurityCategory)
{
    create(4);
    const unsigned char sample[6] = {1, 1, 1, 1, 1, 1};
    PRESWriterHistoryDriverBatchWrite write;
    memset(&write, 0, sizeof(write));
    write.kind = PRES_WHD_BATCH_KIND_WRITE;
    write.sourceTimestamp = &kNow;
    write.sample = (void *)sample;
    uint32_t reason = 0;
    int32_t flushNeeded = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_serializeSampleInBatch(driver_, &reason, nullptr, &flushNeeded, &write, nullptr),
              1);
    stand_.failing.insert("encodeSerializedData");
    EXPECT_EQ(flushBatch(driver_, &reason), nullptr);
    EXPECT_EQ(categoriesOfLast("encodeSerializedData"), ORX_LOG_CATEGORY_USER | ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER);
    stand_.failing.clear();
    EXPECT_NE(flushBatch(driver_, &reason), nullptr) << reason << logtest::allLogged();
    EXPECT_EQ(categoriesOfLast("encodeSerializedData"), ORX_LOG_CATEGORY_USER | ORX_LOG_CATEGORY_SECURITY);
    EXPECT_EQ(thread_->categoryFlags, ORX_LOG_CATEGORY_USER);
}

/* The instance walk of a retirement starts at an interval's first number;
 * when no instance holds that number any more (the record went without its
 * number leaving the list) the walk goes on from the next live instance
 * instead of failing, and re-encodes the instances the interval still
 * holds. */
TEST_F(ProtectedKeyedDriverTest, RetirementWalkPassesOverAnInstanceThatIsGone)
{
    createKeyed();
    registerKey(9);
    rotateKey(6, 0x21);
    registerKey(4);
    registerKey(2);
    EXPECT_EQ(instanceList(), "[1,2]5 [3,4]6 ");

    /* Instance 4 (number 3) leaves the history without the driver hearing
     * of it. */
    auto *history = static_cast<WriterHistoryMemory *>(driver_->_whHnd);
    const ZEPH_WriterHistory_FinalizeInstanceFunction finalize = history->listener.finalizeInstance;
    history->listener.finalizeInstance = nullptr;
    const unsigned char sample[6] = {4, 0, 0, 0, 0, 0};
    MIGRtpsKeyHash four{};
    PRESWriterHistoryDriver_lookupInstance(driver_, sample, &four, nullptr);
    using PurgeFunction = int32_t (*)(ZEPH_WriterHistory_Plugin *, void *, const MIGRtpsKeyHash *, VRAKWorker *);
    EXPECT_EQ(reinterpret_cast<PurgeFunction>(reinterpret_cast<void (*)(void)>(plugin_->purgeInstance))(
                  plugin_, driver_->_whHnd, &four, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    history->listener.finalizeInstance = finalize;
    PRESWriterHistoryDriverInstance *gone = nullptr;
    ASSERT_EQ(PRESWriterHistoryDriver_getInstance(driver_, sample, nullptr, &gone, 1, nullptr), 0);
    EXPECT_EQ(instanceList(), "[1,2]5 [3,4]6 ");

    rotateKey(7, 0x55);
    ASSERT_EQ(PRESWriterHistoryDriver_retransformInstancesAndSamples(driver_, 6, nullptr), 1) << logtest::allLogged();
    EXPECT_EQ(revisionOf(instanceOf(2)), 7u);
    EXPECT_EQ(decoded(instanceOf(2)->keyData[0]), (Bytes{0, 1, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(revisionOf(instanceOf(9)), 5u) << "another revision's instance is left alone";
    EXPECT_EQ(instanceList(), "[1,2]5 [3,4]7 ");
}

} // namespace
