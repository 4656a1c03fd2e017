/* Serialization on demand through the writer sample listener, in the
 * service rig: a protocol writer (a test double that acts as the real ones
 * do when a sample's payload is empty) asks the service to serialize the
 * sample it was handed; a sample without application data is served from
 * its cookie through the writer's listener, and the buffer goes back to the
 * writer history afterwards. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/events/PsWriterSerialization.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

namespace detail = zeph::pres::detail;

// The test looks for these six bytes right behind the four bytes of header in the serialized
// payload, so the array's size and content both matter there.
const unsigned char APP_SAMPLE[6] = {0x21, 'c', 'o', 'o', 'k', '!'};

/* The writer's listener: hands out APP_SAMPLE (or null) for a cookie and
 * records the cookies it saw and the samples given back. */
struct CookieListener {
    PRESPsWriterListener parent{};
    bool answer = true;
    std::vector<std::string> requested;
    std::vector<const void *> returned;
};
// The callbacks are plain functions and do not cast the listener argument back to its
// CookieListener. They reach the recorder through this pointer, which SetUp sets and TearDown
// clears, so one fixture at a time can use them.
CookieListener *g_listener = nullptr;

void *requestSample(PRESPsWriterListener *, PRESPsWriter *, const PRESPsWriterSampleCookie *cookie,
                    VRAKWorker *) noexcept
{
    // The cookie is read by pointer and length, so it needs no terminating zero. The copy keeps it
    // readable after the write, when the caller's string may be gone.
    g_listener->requested.emplace_back(reinterpret_cast<const char *>(cookie->pointer), (size_t)cookie->length);
    EXPECT_EQ(cookie->maximum, cookie->length);
    // The cast is there because the operation returns a plain void pointer. The array itself is
    // const, so whoever gets the pointer may read it but must not write or free it.
    return g_listener->answer ? const_cast<unsigned char *>(APP_SAMPLE) : nullptr;
}

void returnSample(PRESPsWriterListener *, PRESPsWriter *, void *sample, const PRESPsWriterSampleCookie *,
                  VRAKWorker *) noexcept
{
    g_listener->returned.push_back(sample);
}

/* A protocol writer stand-in: its write runs the test's step with the
 * sample it was handed (the service's view of the history sample). */
struct SerializingService {
    // This has to stay the first member: serializingWrite receives a pointer to it and casts that
    // pointer to the whole struct to reach onWrite.
    COMMENDWriterService parent;
    std::function<void(MIGGeneratorSample *)> onWrite;
};

int32_t serializingWrite(COMMENDWriterService *service, VRAKSequenceNumber *snOut, const VRAKWeakReference *,
                         const VRAKSequenceNumber *, const VRAKSequenceNumber *, MIGGeneratorSample *sample, void *,
                         const ORXNtpTime *, const COMMENDFilterStatus *, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<SerializingService *>(service);
    // onWrite is empty outside writeCookieOnly. Calling an empty std::function throws, and a throw
    // out of this noexcept function would end the process, hence the test first.
    if (self->onWrite) self->onWrite(sample);
    if (snOut != nullptr) *snOut = VRAKSequenceNumber{0, 0};
    return 1;
}

class PsWriterSerializationTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        g_listener = &listener_;
        listener_.parent.onSampleRequest = requestSample;
        listener_.parent.onSampleReturn = returnSample;
        // Just the parent is zeroed, not the whole struct, because onWrite is a std::function
        // whose bytes must not be overwritten. Of the service's operations, write is then the one
        // filled in.
        memset(&writers_.parent, 0, sizeof(writers_.parent));
        writers_.parent.write = serializingWrite;
        psrig::WriterSettings settings;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = nullptr; /* one protocol writer serializes */
        rig_.service.reliableWriterService = &writers_.parent;
        ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerListener = &listener_.parent; }));
        memset(&sample_, 0, sizeof(sample_));
        sample_.userData = &rig_.service;
        // The cookie starts with the writer's weak reference, followed by a zero 32-bit integer;
        // the bytes after that are zero from the member's initializer. It is filled after the rig
        // has started, since writerRef is taken from the rig's writer.
        memcpy(cookie_, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
        memset(cookie_ + sizeof(VRAKWeakReference), 0, sizeof(int32_t));
    }
    void TearDown() override
    {
        // The rig is finished while listener_ and writers_, which its service and writer record
        // point to, still exist. g_listener is cleared afterwards, so a callback made during the
        // finish would still find its recorder.
        rig_.finish();
        g_listener = nullptr;
        PresLogTest::TearDown();
    }
    /* Writes one sample; step runs inside the hand-off with the sample as
     * one written with cookie only (no application data, an empty payload
     * for encapsulation 1), then the history sample is put back as it was. */
    void writeCookieOnly(const std::string &cookie, const std::function<void(MIGGeneratorSample *)> &step)
    {
        writers_.onWrite = [&](MIGGeneratorSample *sample) {
            ZEPH_WriterHistory_Sample *s = detail::writerSampleViewOf(sample)->historySample;
            ASSERT_NE(s, nullptr);
            const VRAKBuffer storedPayload = WriterHistorySessionSample_serializedData(s)[0].buffer;
            ZEPH_WriterHistory_SampleExtra *storedExtra = s->extra;
            ZEPH_WriterHistory_SampleExtra extra = {};
            // The temporary extra starts as a copy of the stored one, or zeroed if there is none,
            // so that the cookie is the one field that differs.
            if (storedExtra != nullptr) extra = *storedExtra;
            void *storedData = s->userData;
            s->userData = nullptr;
            WriterHistorySessionSample_serializedData(s)[0].buffer = VRAKBuffer{0, nullptr};
            sample->serializedData[0].buffer = VRAKBuffer{0, nullptr};
            // The buffer points into the caller's string without copying it, so the string must
            // outlive the write.
            extra.cookie = VRAKBuffer{(int32_t)cookie.size(), const_cast<char *>(cookie.data())};
            s->extra = &extra;
            // A failed ASSERT inside the step returns from the step alone, so the three restoring
            // lines below still run.
            step(sample);
            // Restoring this is required, not just tidy: the replacement lives on this lambda's
            // stack and would dangle once it returns.
            s->extra = storedExtra;
            s->userData = storedData;
            // This overwrites whatever buffer the step left in the history sample, so a step that
            // serialized successfully must give the buffer back before it ends.
            WriterHistorySessionSample_serializedData(s)[0].buffer = storedPayload;
        };
        // The write itself carries ordinary data; these bytes are hidden from the step by the null
        // userData and the empty payload.
        const unsigned char first[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)first, nullptr,
                                             rig_.worker),
                  1);
        // The lambda captures cookie and step by reference, and both may end with this call, so it
        // must not stay installed.
        writers_.onWrite = nullptr;
    }
    int32_t serialize(MIGGeneratorSample *sample, uint16_t id)
    {
        return PRESPsService_writerSampleListenerOnSerializeSample(&sample_, cookie_, sample, id, rig_.worker);
    }
    int32_t giveBack(MIGGeneratorSample *sample, uint16_t id)
    {
        return PRESPsService_writerSampleListenerOnReturnSerializationBuffer(&sample_, cookie_, sample, id,
                                                                             rig_.worker);
    }

    psrig::Rig rig_;
    CookieListener listener_;
    SerializingService writers_;
    COMMENDWriterSampleListener sample_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {};
};

TEST_F(PsWriterSerializationTest, ASampleWrittenWithACookieIsSerializedFromTheApplicationsDataAndItsBufferGoesBack)
{
    std::vector<char> sent;
    writeCookieOnly("order-42", [&](MIGGeneratorSample *sample) {
        ASSERT_EQ(serialize(sample, 1), 1);
        const VRAKBuffer &payload = sample->serializedData[0].buffer;
        ASSERT_NE(payload.pointer, nullptr) << "the view shows the serialized payload";
        // The bytes are copied out here because giveBack clears the buffer before the checks after
        // the write can look at it.
        sent.assign(payload.pointer, payload.pointer + payload.length);
        EXPECT_EQ(detail::writerSampleViewOf(sample)->historySample->userData, nullptr)
            << "the application's sample is not kept";
        ASSERT_EQ(giveBack(sample, 1), 1);
        EXPECT_EQ(sample->serializedData[0].buffer.pointer, nullptr);
        // Two places show the payload, the sample handed to the protocol writer and the history
        // sample behind it, and both have to be cleared.
        EXPECT_EQ(WriterHistorySessionSample_serializedData(detail::writerSampleViewOf(sample)->historySample)[0]
                      .buffer.pointer,
                  nullptr);
    });
    ASSERT_EQ(listener_.requested.size(), 1u);
    EXPECT_EQ(listener_.requested[0], "order-42");
    ASSERT_EQ(listener_.returned.size(), 1u) << "given back once serialized";
    EXPECT_EQ(listener_.returned[0], APP_SAMPLE);
    // The sum is 4 bytes of header, 6 of data and 2 of padding, which brings 10 up to 12, the next
    // multiple of four.
    ASSERT_EQ(sent.size(), 12u) << "encapsulation header, six bytes, padding";
    EXPECT_EQ(memcmp(sent.data() + 4, APP_SAMPLE, sizeof(APP_SAMPLE)), 0);
}

TEST_F(PsWriterSerializationTest, WhatCannotBeSerializedFailsWithNothingLeftAllocated)
{
    struct Row {
        const char *name;
        std::string cookie;
        bool answer;
        uint16_t encapsulation;
        const char *log;
        size_t requests;
        size_t returns;
    };
    // The last two columns show how far each row gets. The first fails before the listener is
    // asked. The second asks once and receives null, so there is nothing to return. With id 7 the
    // data is requested before the id is found unknown, so one request must be matched by one
    // return.
    const Row rows[] = {
        {"empty cookie", "", true, 1, "zero length cookie", 0, 0},
        {"no data for the cookie", "gone", false, 1, "data to serialize is NULL", 1, 0},
        {"unknown encapsulation", "id", true, 7, "matching encapsulation id", 1, 1},
    };
    for (const Row &row : rows) {
        // The log and the recorder are emptied for each row; otherwise a message or count from the
        // row before could satisfy this one.
        logtest::clearCaptured();
        listener_.requested.clear();
        listener_.returned.clear();
        listener_.answer = row.answer;
        writeCookieOnly(row.cookie, [&](MIGGeneratorSample *sample) {
            EXPECT_EQ(serialize(sample, row.encapsulation), 0) << row.name;
            // No giveBack follows a failed serialize, so the failing call itself must leave both
            // views without a buffer.
            EXPECT_EQ(sample->serializedData[0].buffer.pointer, nullptr) << row.name;
            EXPECT_EQ(WriterHistorySessionSample_serializedData(detail::writerSampleViewOf(sample)->historySample)[0]
                          .buffer.pointer,
                      nullptr)
                << row.name;
        });
        EXPECT_TRUE(logged(row.log)) << row.name;
        EXPECT_EQ(listener_.requested.size(), row.requests) << row.name;
        EXPECT_EQ(listener_.returned.size(), row.returns) << row.name << ": the data requested is given back";
    }
}

TEST_F(PsWriterSerializationTest, AWriterWithoutASampleRequestOperationServesNothing)
{
    // The whole listener is taken away here. The outcome matches a listener that answers null: the
    // same log message and a return of 0.
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerListener = nullptr; }));
    writeCookieOnly("c", [&](MIGGeneratorSample *sample) { EXPECT_EQ(serialize(sample, 1), 0); });
    EXPECT_TRUE(logged("data to serialize is NULL"));
    EXPECT_TRUE(listener_.requested.empty());
}

} // namespace
