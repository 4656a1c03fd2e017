/* Reader-queue base: decoding through a toy interceptor, uncompressing
 * samples that the stock zlib, bzip2 and LZ4 libraries compressed, the
 * restoration of everything on failure, the content-filter-info check,
 * snapshot counting, expiration, the new-entry test and the sample hash. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mig/generator/Generator.h"
#include "osapi/context/Context.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/ReaderQueue_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "support/StockCompression.h"
#include "transport/common/VendorId.h"
#include "vrak/worker/Worker.h"
#include "xcdr/stream/Stream.h"

namespace {

using Bytes = std::vector<char>;
using stockcompression::BZIP2;
using stockcompression::Codec;
using stockcompression::compressedSample;
using stockcompression::LZ4;
using stockcompression::ZLIB;

/* ---- A local stand-in for the interceptor's decode operation --------------
 * Decoding XORs every byte with 0x3C; it can refuse, or claim extra bytes. */
struct FakeInterceptor {
    // The queue gets a pointer to this table through protect(), so a test can replace the decode
    // entry at any time before the decode runs.
    PRESReaderQueueSecurityInterceptor ops;
    bool refuse = false;
    // Added to the length that fakeDecode reports, without writing more bytes: with 12 bytes of
    // input, 1 claims 13 and -100 claims -88.
    int32_t extraLength = 0;
    int calls = 0;
    void *lastLocal = nullptr;
    void *lastRemote = nullptr;
    // Starts at -1 so that a decode which never ran can be told from one that was given an output
    // length of 0.
    int32_t lastOutputLengthIn = -1;
    // Sampled inside the decode call, because the security category is expected on the activity
    // context only while the decode runs.
    bool securityActivity = false;
    VRAKWorker *worker = nullptr;
};

// fakeDecode ignores its first argument and finds its state here instead. SetUp points it at the
// fixture's fake and TearDown clears it, so it is valid only while a test runs.
FakeInterceptor *g_fake = nullptr;

// Records what the queue passed in, then refuses or decodes, as the test chose through g_fake. The
// counters and handles are recorded before the refusal, so a refused call can be inspected too.
int32_t fakeDecode(void *, VRAKBuffer *output, const VRAKBuffer *input, void *local, void *remote, VRAKWorker *worker)
{
    FakeInterceptor *f = g_fake;
    ++f->calls;
    f->lastLocal = local;
    f->lastRemote = remote;
    // Must be read before the decode stores its own length in the same field further down.
    f->lastOutputLengthIn = output->length;
    f->securityActivity = worker != nullptr && worker->activityContext != nullptr &&
                          (worker->activityContext->categoryFlags & ORX_LOG_CATEGORY_SECURITY) != 0;
    // A refusal leaves the output buffer and its length untouched.
    if (f->refuse) {
        return 0;
    }
    // XOR with a constant is its own inverse, so this undoes xorBytes().
    for (int32_t i = 0; i < input->length; ++i) {
        output->pointer[i] = (char)(input->pointer[i] ^ 0x3C);
    }
    // Only the claimed length is changed by extraLength; the bytes written are still exactly those
    // of the input.
    output->length = input->length + f->extraLength;
    return 1;
}

// Works on its own copy, so the caller's sample stays readable. The same operation encodes here
// and decodes in fakeDecode: 0x01 becomes 0x3D and then 0x01 again.
Bytes xorBytes(Bytes b)
{
    for (char &c : b) c = (char)(c ^ 0x3C);
    return b;
}

/* A plain sample: CDR_LE header with the padding count, payload, padding. */
Bytes plainSample(const std::string &payload, uint8_t padding)
{
    // The padding count sits in the low bits of the fourth byte. It is taken as given and not
    // derived from the payload, so a caller who wants a total that is a multiple of four must
    // choose it: "abcdef" with 2 gives 4 + 6 + 2 = 12 bytes.
    Bytes b = {0x00, 0x01, 0x00, (char)padding};
    b.insert(b.end(), payload.begin(), payload.end());
    b.insert(b.end(), padding, '\0');
    return b;
}

// Gives the same text for the same n on every run. Stepping by 7 visits all 26 letters before
// repeating (a, h, o, v, c, ...), so longer payloads repeat themselves and leave a codec something
// to compress.
std::string payloadOf(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (char)('a' + (i * 7) % 26);
    return s;
}

// Shared fixture: a queue with its property, a fake interceptor, a worker with its own activity
// context, a stream and one sample. A test adjusts property_, calls init(), hands bytes over with
// receive() and then calls the queue.
class ReaderQueueTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        // Fields not set below stay zero. In particular there is no topic-query GUID and no
        // interceptor, so a test that wants either has to add it before init().
        std::memset(&property_, 0, sizeof(property_));
        property_.sampleBufferBound = -1;
        // 65536 bytes, well above every payload used here, so this bound matters only to the test
        // that lowers it.
        property_.maxSerializedSampleSize = 0x10000;
        property_.maxChannelSampleSize = PRES_READER_QUEUE_CHANNEL_SAMPLE_SIZE_DEFAULT;
        property_.virtualWriterGrowth = {2, -1, -1};
        // The 7 differs from the other growth values, so the initialization test can recognize it
        // again as the queue's remoteWriterLimit.
        property_.remoteWriterGrowth = {2, 7, -1};
        property_.reliabilityKind = 1;
        property_.lazyBatchInformationStream = 1;
        fake_.ops.decodeSerializedData = fakeDecode;
        g_fake = &fake_;
        std::memset(&context_, 0, sizeof(context_));
        std::memset(&worker_, 0, sizeof(worker_));
        // Lets a test look at the category flags of the context that the queue tags when it is
        // given this worker.
        worker_.activityContext = &context_;
        ORXXCdrStream_init(&stream_);
        std::memset(&sample_, 0, sizeof(sample_));
    }
    void TearDown() override
    {
        // Skipped when initialization failed or when the test finalized the queue itself and
        // cleared the flag.
        if (initialized_) {
            PRESReaderQueue_finalize(&queue_);
        }
        g_fake = nullptr;
        ModuleLogFixture::TearDown();
    }
    // The queue keeps its own property structure, so property_ has to be complete before this
    // call. A failed assertion here returns from init() only; initialized_ then stays false and
    // TearDown leaves the queue alone.
    void init()
    {
        ASSERT_EQ(PRESReaderQueue_initialize(&queue_, &property_, nullptr, nullptr), 1);
        initialized_ = true;
    }
    // Has to come before init(), since the queue takes these pointers over from the property. It
    // only makes decoding possible: a decode also needs a remote writer handle passed with the
    // sample.
    void protect()
    {
        property_.participant = &participant_;
        property_.securityInterceptor = &fake_.ops;
        property_.localSecurityHandle = &localHandle_;
    }
    // Takes a reference because the sample points straight into the caller's vector, which must
    // therefore outlive the decode and must not be resized until the data has been restored. The
    // copy in received_ is what later shows whether the received bytes were changed in place.
    void receive(Bytes &data)
    {
        received_ = data;
        sample_.dataBuffer.length = (int32_t)data.size();
        sample_.dataBuffer.pointer = data.data();
    }
    /* The received data, stream and scratch buffers are as before the call. */
    void expectRestored(const Bytes &data, const ORXCdrStream &before)
    {
        EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
        EXPECT_EQ(sample_.dataBuffer.length, (int32_t)data.size());
        EXPECT_EQ(Bytes(data), received_);
        // Compares the whole structure and not chosen fields, so a failed decode may not leave
        // even a moved cursor behind.
        EXPECT_EQ(std::memcmp(&stream_, &before, sizeof(before)), 0);
        EXPECT_EQ(queue_.uncompressBuffer.pointer, nullptr);
        EXPECT_EQ(queue_.property.decodeBuffer, nullptr);
        EXPECT_EQ(queue_.property.decodeBufferSize, 0);
        // The context starts at zero in SetUp, so any bit found here was set for the decode and
        // not taken off again on the failure path.
        EXPECT_EQ(context_.categoryFlags, 0u);
    }
    // Copies the bytes the buffer shows now. After a decode this has to be called before the
    // restore, because the restore points the buffer back at the received data and gives up the
    // scratch buffers.
    Bytes result() const
    {
        return Bytes(sample_.dataBuffer.pointer, sample_.dataBuffer.pointer + sample_.dataBuffer.length);
    }

    PRESReaderQueueProperty property_;
    PRESReaderQueue queue_;
    // True exactly while TearDown still has to finalize queue_; tests that finalize it themselves
    // must set this back to false.
    bool initialized_ = false;
    FakeInterceptor fake_;
    // Only the addresses of these matter: they are passed as opaque handles and compared by
    // pointer in the decode.
    int participant_ = 0, localHandle_ = 0, remoteHandle_ = 0;
    ORXOsapiContext context_;
    VRAKWorker worker_;
    ORXCdrStream stream_;
    MIGGeneratorSample sample_;
    Bytes received_;
};

/* ---- Initialization ---------------------------------------------------------------- */

struct InitCase {
    // Whether a non-zero topic-query GUID is put into the property; otherwise it stays all zero
    // from SetUp.
    bool topicQueryGuid;
    int32_t countSnapshots;
    int32_t streamKinds;
    bool snapshotList;
};

class ReaderQueueInitTest : public ReaderQueueTest, public ::testing::WithParamInterface<InitCase> {};

// Also covers finalization, which must clear the pointers it releases so that a second call finds
// nothing to do.
TEST_P(ReaderQueueInitTest, StreamKindsAndSnapshotListFollowTheTopicQueryGuid)
{
    const InitCase c = GetParam();
    if (c.topicQueryGuid) {
        // Each group of four bytes becomes one word of the node's GUID, most significant byte
        // first: 1, 2, 3, 4 gives 0x01020304 and the last group 0, 0, 1, 0xC2 gives 0x000001C2.
        const uint8_t guid[16] = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 1, 0xC2};
        std::memcpy(property_.topicQueryGuid, guid, 16);
    }
    property_.countSnapshotSamples = c.countSnapshots;
    init();
    EXPECT_EQ(queue_.streamKinds, c.streamKinds);
    // The list takes both conditions: a topic-query GUID and the request to count snapshot
    // samples.
    EXPECT_EQ(queue_.snapshotList != nullptr, c.snapshotList);
    EXPECT_NE(queue_.cacheStatus, nullptr);
    EXPECT_EQ(queue_.remoteWriterLimit, 7);
    if (c.topicQueryGuid) {
        EXPECT_EQ(queue_.topicQueryGuidNode.owner, &queue_);
        EXPECT_EQ(queue_.topicQueryGuidNode.guid[0], 0x01020304u);
        EXPECT_EQ(queue_.topicQueryGuidNode.guid[3], 0x000001C2u);
    } else {
        EXPECT_EQ(queue_.topicQueryGuidNode.owner, nullptr);
    }
    PRESReaderQueue_finalize(&queue_);
    PRESReaderQueue_finalize(&queue_); /* twice is safe */
    // Keeps TearDown from finalizing the queue once more.
    initialized_ = false;
    EXPECT_EQ(queue_.snapshotList, nullptr);
    EXPECT_EQ(queue_.cacheStatus, nullptr);
}

// The first case asks for counting without a GUID, the second has a GUID without counting; each
// lacks one condition, so neither gets a list. Only the third has both.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderQueueInitTest,
                         ::testing::Values(InitCase{false, 1, PRES_READER_QUEUE_STREAM_LIVE, false},
                                           InitCase{true, 0, PRES_READER_QUEUE_STREAM_TOPIC_QUERY, false},
                                           InitCase{true, 1, PRES_READER_QUEUE_STREAM_TOPIC_QUERY, true}));

// When initialization fails, the lambda returns without finalizing, so initialize itself has to
// release whatever it had acquired up to the failing allocation.
TEST_F(ReaderQueueTest, EveryAllocationFailureOfInitializationLeavesNothingBehind)
{
    const uint8_t guid[16] = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7};
    // The GUID together with counting selects the configuration that also builds the snapshot
    // list, which gives the walk more to fail on.
    std::memcpy(property_.topicQueryGuid, guid, 16);
    property_.countSnapshotSamples = 1;
    const PRESReaderQueueProperty property = property_;
    const allocwalk::Result r = allocwalk::walk([&property] {
        PRESReaderQueue queue;
        if (!PRESReaderQueue_initialize(&queue, &property, nullptr, nullptr)) {
            return false;
        }
        int32_t flags = 0;
        const MIGRtpsGuid source = {1, 2, 3, 0x102};
        // Any allocation made here is open to failure as well. The outcome is not checked:
        // whatever happens, the queue must still finalize and the run counts as completed.
        PRESReaderQueue_processTopicQuerySample(&queue, &flags, 3, &source);
        PRESReaderQueue_finalize(&queue);
        return true;
    });
    EXPECT_TRUE(r.completed);
    // Guards against an empty success, in which the walk would complete without having made any
    // allocation fail.
    EXPECT_GT(r.failurePoints, 2); /* the walk reached the allocations */
}

/* ---- Plain data and padding ------------------------------------------------------------ */

TEST_F(ReaderQueueTest, PlainDataLosesItsPaddingUnlessItCarriesBatchInformation)
{
    init();
    Bytes data = plainSample("abcdef", 2);
    data[2] = 0x7F; /* options bits outside the compression field: still plain */
    // Sets the upper three bits of the byte: 0x02 becomes 0xE2, yet the padding count must still
    // be read as 2.
    data[3] |= 0xE0;
    receive(data);
    stream_.holdsUncompressedCopy = 1; /* as an earlier compressed sample left it */
    int32_t reason = 0;
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  nullptr),
              1);
    EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
    // 12 bytes received less 2 of padding. Only the buffer is shortened; the stream below still
    // spans all 12.
    EXPECT_EQ(sample_.dataBuffer.length, 10);
    EXPECT_EQ(stream_.bufferStart, data.data());
    EXPECT_EQ(stream_.cursor, data.data());
    EXPECT_EQ(stream_.length, 12u);
    EXPECT_EQ(stream_.holdsUncompressedCopy, 0);
    EXPECT_EQ(queue_.uncompressBuffer.pointer, nullptr);
    // The shortened length has to be put back even though no scratch buffer was used. It also
    // returns the sample to 12 bytes for the second decode.
    PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
    EXPECT_EQ(sample_.dataBuffer.length, 12);

    char info[4] = {};
    // With batch information present the padding stays on, so the same 12 bytes keep their full
    // length this time.
    sample_.batchSampleInfo = {4, info};
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  nullptr),
              1);
    EXPECT_EQ(sample_.dataBuffer.length, 12);
}

// The name becomes the suffix of the generated test's name, so it may hold only letters, digits
// and underscores and must be unique among the cases.
struct MalformedCase {
    const char *name;
    Bytes data;
};

class ReaderQueueMalformedTest : public ReaderQueueTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(ReaderQueueMalformedTest, UndecodableDataIsRefusedAndRestored)
{
    init();
    Bytes data = GetParam().data;
    receive(data);
    // Taken just before the call, so that the whole stream can be compared with it after the
    // refusal.
    const ORXCdrStream before = stream_;
    int32_t reason = 0;
    EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  nullptr),
              0);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_MALFORMED);
    expectRestored(data, before);
}

// The first two cases are shorter than the four-byte header. The third announces 3 padding bytes
// where only 1 byte follows the header, the fourth announces 1 where none follows; subtracting
// either count would cut into the header.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderQueueMalformedTest,
                         ::testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"ThreeBytes", {0, 1, 0}},
                                           MalformedCase{"PaddingBeyondData", {0, 1, 0, 3, 'x'}},
                                           MalformedCase{"PaddingWithoutData", {0, 1, 0, 1}}),
                         [](const ::testing::TestParamInfo<MalformedCase> &i) { return std::string(i.param.name); });

/* ---- Compressed data ---------------------------------------------------------------------------- */

class ReaderQueueCodecTest : public ReaderQueueTest, public ::testing::WithParamInterface<Codec> {};

TEST_P(ReaderQueueCodecTest, CompressedSamplesFromTheStockLibraryAreUncompressedIntoAQueueBuffer)
{
    init();
    // An odd size with 3 padding bytes: 301 + 3 = 304, so the visible result of 4 + 301 = 305
    // bytes shows that the padding came off after uncompressing.
    const std::string payload = payloadOf(301);
    Bytes data = compressedSample(GetParam(), payload, 3);
    receive(data);
    int32_t reason = 0;
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  &worker_),
              1);
    // Asserted and not merely expected, since the pointer comparisons below would mean nothing if
    // both sides were null.
    ASSERT_NE(queue_.uncompressBuffer.pointer, nullptr);
    EXPECT_EQ(sample_.dataBuffer.pointer, queue_.uncompressBuffer.pointer);
    EXPECT_EQ(stream_.bufferStart, queue_.uncompressBuffer.pointer);
    // The uncompressed copy carries a header of its own, with the third byte zero again and the
    // padding count of 3 kept.
    Bytes expected = {0x00, 0x01, 0x00, 0x03};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(result(), expected); /* the three padding bytes are off the length */
    // The original pointer is remembered here for the restore, which makes the buffer show the
    // received data again.
    EXPECT_EQ(queue_.savedSerializedData.pointer, data.data());

    PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
    EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
    EXPECT_EQ(queue_.uncompressBuffer.pointer, nullptr);
}

/* The bound: a reader of an unprotected channel stops at its channel limit,
 * every reader at the type's maximum serialized size. */
TEST_P(ReaderQueueCodecTest, UncompressedLengthIsBoundByTheChannelLimitAndTheTypesMaximumSize)
{
    struct BoundCase {
        uint32_t objectId;
        int32_t channelLimit;
        int32_t maxSerialized;
        bool accepted;
    };
    // The payload is 2000 bytes without padding. The limits are compared with the length after the
    // header: a channel limit of 2000 is accepted although the buffer then shows 2004 bytes, and a
    // maximum of 1999 is refused.
    const BoundCase cases[] = {
        {0x000100c7u, 1000, 0x10000, false}, /* unprotected channel: 1000 < 2000 */
        {0x000100c7u, 2000, 0x10000, true},
        {0x00000107u, 1000, 0x10000, true}, /* ordinary reader: the channel limit does not apply */
        {0x00000107u, 1000, 1999, false},   /* the type's maximum size does */
        {0x00000107u, 1000, 0, true},       /* no maximum known: the general bound */
    };
    for (const BoundCase &b : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << b.objectId << " " << std::dec << b.channelLimit << " "
                                        << b.maxSerialized);
        // The queue keeps the property it was initialized with, so each case changes property_
        // first and then builds a new queue.
        property_.readerGuid.objectId = b.objectId;
        property_.maxChannelSampleSize = b.channelLimit;
        property_.maxSerializedSampleSize = b.maxSerialized;
        init();
        Bytes data = compressedSample(GetParam(), payloadOf(2000), 0);
        receive(data);
        // Taken anew for each case, because an accepted decode in an earlier round has already
        // changed the stream.
        const ORXCdrStream before = stream_;
        int32_t reason = 0;
        EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                      nullptr, nullptr),
                  b.accepted ? 1 : 0);
        if (b.accepted) {
            EXPECT_EQ(sample_.dataBuffer.length, 2004);
            PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
        } else {
            EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_ERROR);
            EXPECT_TRUE(logtest::logged("Stream decompression failed."));
            expectRestored(data, before);
        }
        // The next round initializes the same queue_ object again, so this one has to be released
        // first. Clearing the flag keeps TearDown from finalizing it again after the last round.
        PRESReaderQueue_finalize(&queue_);
        initialized_ = false;
    }
}

TEST_P(ReaderQueueCodecTest, CorruptCompressedBytesFailAndRestore)
{
    init();
    Bytes data = compressedSample(GetParam(), payloadOf(500), 0);
    // The first 8 bytes stay intact, so the header still announces a compressed sample. Every
    // third byte after them is flipped, which makes the failure come from uncompressing: the
    // reason is the general error and not malformed data.
    for (size_t i = 8; i < data.size(); i += 3) data[i] = (char)(data[i] ^ 0x55);
    receive(data);
    const ORXCdrStream before = stream_;
    int32_t reason = 0;
    EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  nullptr),
              0);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_ERROR);
    expectRestored(data, before);
}

/* Encoded by the interceptor around a compressed sample: decode, then uncompress. */
TEST_P(ReaderQueueCodecTest, EncodedCompressedSamplesAreDecodedThenUncompressed)
{
    protect();
    init();
    const std::string payload = payloadOf(77);
    // Compressed first and encoded afterwards, so the header itself is unreadable until the decode
    // has run: its first two bytes arrive as 0x3C 0x3D instead of 0x00 0x01.
    Bytes data = xorBytes(compressedSample(GetParam(), payload, 1));
    receive(data);
    int32_t reason = 0;
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                  &remoteHandle_, &worker_),
              1);
    Bytes expected = {0x00, 0x01, 0x00, 0x01};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(result(), expected);
    // The decode buffer is still held after the data has been uncompressed out of it; the restore
    // gives back both buffers.
    EXPECT_NE(queue_.property.decodeBuffer, nullptr);
    EXPECT_EQ(Bytes(data), received_); /* the received bytes are untouched */
    PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
    EXPECT_EQ(queue_.property.decodeBuffer, nullptr);
    EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
}

// Every codec test runs once for each of the three libraries, with the codec's name as the suffix
// of the test name.
INSTANTIATE_TEST_SUITE_P(Codecs, ReaderQueueCodecTest, ::testing::Values(ZLIB, BZIP2, LZ4),
                         [](const ::testing::TestParamInfo<Codec> &i) {
                             return std::string(i.param == ZLIB ? "Zlib" : i.param == BZIP2 ? "Bzip2" : "Lz4");
                         });

/* ---- The in-line steps ----------------------------------------------------------------------- */

/* What a decode leaves that a caller can see: the result, the reason, the
 * data as the stream and the buffer show it (bytes, since a compressed
 * sample's copy lies in a fresh buffer each time), the stream's other
 * fields and whether a scratch buffer is held. */
struct DecodeOutcome {
    int32_t accepted;
    int32_t reason;
    Bytes data;
    // Stands in for a pointer comparison, which would differ between the two runs because each has
    // its own copy of the received bytes.
    bool onReceived; /* the buffer still points into the received bytes */
    uint32_t streamLength;
    int32_t holdsCopy;
    bool uncompressHeld;
    bool decodeHeld;
    // The defaulted comparison covers every member, and the vector by its content, so a field
    // added to this structure is compared without further work.
    bool operator==(const DecodeOutcome &) const = default;
};

struct InlineCase {
    const char *name;
    Bytes data;
    // Attaches batch information to the sample, which keeps the padding on.
    bool batchInfo;
    bool protectedData;
};

class ReaderQueueInlineTest : public ReaderQueueTest, public ::testing::WithParamInterface<InlineCase> {
protected:
    // Takes the decode as a callable, so the exported and the in-line call are prepared and
    // measured in exactly the same way. The caller restores the data afterwards, since the outcome
    // has to be read while the buffers are still held.
    template <typename Decode>
    DecodeOutcome decodeWith(Bytes &data, Decode decode)
    {
        receive(data);
        stream_.holdsUncompressedCopy = 1; /* as an earlier compressed sample left it */
        // A value that is no expected reason. If one variant leaves the reason alone and the other
        // writes it, the outcomes differ.
        int32_t reason = -7;
        DecodeOutcome o{};
        o.accepted = decode(&reason);
        o.reason = reason;
        // A copy of the bytes; on a refused decode it shows the received data, which the decode
        // has already put back.
        o.data = result();
        o.onReceived = sample_.dataBuffer.pointer == data.data();
        o.streamLength = stream_.length;
        o.holdsCopy = stream_.holdsUncompressedCopy;
        o.uncompressHeld = queue_.uncompressBuffer.pointer != nullptr;
        o.decodeHeld = queue_.property.decodeBuffer != nullptr;
        return o;
    }
    // Used after accepted decodes too, so it leaves out the stream, which an accepted decode moves
    // on. It also checks the length of the uncompress buffer and not just its pointer.
    void expectRestoredWhole(const Bytes &data)
    {
        EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
        EXPECT_EQ(sample_.dataBuffer.length, (int32_t)data.size());
        EXPECT_EQ(queue_.uncompressBuffer.pointer, nullptr);
        EXPECT_EQ(queue_.uncompressBuffer.length, 0);
        EXPECT_EQ(queue_.property.decodeBuffer, nullptr);
        EXPECT_EQ(queue_.property.decodeBufferSize, 0);
    }
};

/* The queue kinds' in-line decode and restore leave what the exported calls
 * leave, for the plain data they take in line and for everything they hand
 * on. */
TEST_P(ReaderQueueInlineTest, InLineDecodeAndRestoreLeaveWhatTheExportedCallsLeave)
{
    const InlineCase &c = GetParam();
    if (c.protectedData) protect();
    init();
    char info[4] = {};
    if (c.batchInfo) sample_.batchSampleInfo = {4, info};
    // Without a remote handle nothing is decoded, so unprotected cases pass null.
    void *handle = c.protectedData ? &remoteHandle_ : nullptr;

    // Each variant gets its own copy of the bytes, so a change made by the first cannot influence
    // the second.
    Bytes general = c.data;
    const DecodeOutcome expected = decodeWith(general, [&](int32_t *reason) {
        return PRESReaderQueue_decodeAndUncompress(&queue_, reason, &stream_, &sample_, &sample_.dataBuffer, handle,
                                                   &worker_);
    });
    // Only an accepted decode needs restoring; a refused one has restored everything itself, which
    // the next line checks in both cases.
    if (expected.accepted) PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
    // Both variants run on the same queue, so the first must have given everything back before the
    // second starts.
    expectRestoredWhole(general);

    Bytes inLine = c.data;
    const DecodeOutcome got = decodeWith(inLine, [&](int32_t *reason) {
        return zeph::pres::detail::rqDecodeAndUncompress(&queue_, reason, &stream_, &sample_, &sample_.dataBuffer,
                                                         handle, &worker_);
    });
    EXPECT_EQ(got, expected);
    if (got.accepted) zeph::pres::detail::rqRestoreReceivedData(&queue_, &sample_.dataBuffer);
    expectRestoredWhole(inLine);
}

// Besides plain data, the cases hold the edges at which the in-line path has to agree with the
// exported one: a bare header without payload, padding larger than the data, fewer bytes than a
// header, a compressed sample and an encoded one.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderQueueInlineTest,
                         ::testing::Values(InlineCase{"Plain", plainSample("abcdef", 0), false, false},
                                           InlineCase{"Padded", plainSample("abcdef", 2), false, false},
                                           InlineCase{"PaddedWithBatchInfo", plainSample("abcdef", 3), true, false},
                                           InlineCase{"HeaderOnly", {0x00, 0x01, 0x00, 0x00}, false, false},
                                           InlineCase{"PaddingBeyondData", {0x00, 0x01, 0x00, 0x03, 'x'}, false, false},
                                           InlineCase{"ThreeBytes", {0x00, 0x01, 0x00}, false, false},
                                           InlineCase{"Compressed", compressedSample(ZLIB, payloadOf(120), 1), false,
                                                      false},
                                           InlineCase{"Protected", xorBytes(plainSample("hello!", 2)), false, true}),
                         [](const ::testing::TestParamInfo<InlineCase> &i) { return std::string(i.param.name); });

/* A restore with a scratch buffer held returns it as the exported call does. */
TEST_F(ReaderQueueTest, InLineRestoreReturnsAHeldUncompressBuffer)
{
    init();
    Bytes data = compressedSample(LZ4, payloadOf(64), 0);
    receive(data);
    int32_t reason = 0;
    ASSERT_EQ(zeph::pres::detail::rqDecodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                        nullptr, &worker_),
              1);
    // Makes sure that a buffer really is held; otherwise the checks after the restore would pass
    // without having tested anything.
    ASSERT_NE(queue_.uncompressBuffer.pointer, nullptr);
    zeph::pres::detail::rqRestoreReceivedData(&queue_, &sample_.dataBuffer);
    EXPECT_EQ(sample_.dataBuffer.pointer, data.data());
    EXPECT_EQ(sample_.dataBuffer.length, (int32_t)data.size());
    EXPECT_EQ(queue_.uncompressBuffer.pointer, nullptr);
    EXPECT_EQ(queue_.uncompressBuffer.length, 0);
}

/* ---- Decoding through the interceptor ---------------------------------------------------------- */

TEST_F(ReaderQueueTest, DecodingPassesTheHandlesAndTagsTheSecurityActivity)
{
    protect();
    init();
    // A bit that was set beforehand. After the decode exactly this value must be back, so the
    // queue may neither leave the security bit on nor clear the flags to zero.
    context_.categoryFlags = 0x100;
    Bytes data = xorBytes(plainSample("hello!", 2));
    receive(data);
    int32_t reason = 0;
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                  &remoteHandle_, &worker_),
              1);
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(fake_.lastLocal, &localHandle_);
    EXPECT_EQ(fake_.lastRemote, &remoteHandle_);
    // The output length goes in as 0; the decoder is the one to set it.
    EXPECT_EQ(fake_.lastOutputLengthIn, 0);
    EXPECT_TRUE(fake_.securityActivity);
    EXPECT_EQ(context_.categoryFlags, 0x100u);
    Bytes expected = plainSample("hello!", 2);
    // The 12 decoded bytes lose their 2 padding bytes, which leaves the header and "hello!", 10 in
    // all.
    expected.resize(expected.size() - 2);
    EXPECT_EQ(result(), expected);
    // Gives back the decode buffer before the next sample is received on the same queue.
    PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);

    /* Without a remote writer handle nothing is decoded. */
    Bytes plain = plainSample("abcd", 0);
    receive(plain);
    ASSERT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer, nullptr,
                                                  &worker_),
              1);
    // Still 1 from the first sample: the interceptor is configured, but was not called for this
    // one, and the data stays where it was received.
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(sample_.dataBuffer.pointer, plain.data());
}

/* Without a worker, the calling thread's activity context is tagged. */
TEST_F(ReaderQueueTest, WithoutAWorkerTheThreadsActivityContextIsTagged)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    ORXOsapiContext *threadContext = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ASSERT_NE(threadContext, nullptr);
    // A static member of a local type gives a plain function pointer, as the interceptor table
    // needs; it cannot capture anything and so reports through g_fake.
    struct Seen {
        static int32_t decode(void *, VRAKBuffer *output, const VRAKBuffer *input, void *, void *, VRAKWorker *)
        {
            // Looked up during the call through the thread and not through the worker argument,
            // which is null here.
            const ORXOsapiContext *c = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
            g_fake->securityActivity = c != nullptr && (c->categoryFlags & ORX_LOG_CATEGORY_SECURITY) != 0;
            // Copies the bytes unchanged, so the test can send a plain sample that has not been
            // through xorBytes().
            std::memcpy(output->pointer, input->pointer, (size_t)input->length);
            output->length = input->length;
            return 1;
        }
    };
    fake_.ops.decodeSerializedData = Seen::decode;
    protect();
    init();
    Bytes data = plainSample("abcd", 0);
    receive(data);
    int32_t reason = 0;
    EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                  &remoteHandle_, nullptr),
              1);
    EXPECT_TRUE(fake_.securityActivity);
    // The bit was seen during the decode and must be off the thread's context again afterwards.
    EXPECT_EQ(threadContext->categoryFlags & ORX_LOG_CATEGORY_SECURITY, 0u);
    // The restore comes first, while the thread's context still exists; then the context and
    // finally the support are taken down, the reverse of how they were set up.
    PRESReaderQueue_restoreReceivedData(&queue_, &sample_.dataBuffer);
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

struct DecodeFailureCase {
    const char *name;
    bool refuse;
    int32_t extraLength;
    // Text that must turn up in the log, which tells a refusal by the decoder from a length the
    // queue would not accept.
    const char *message;
};

class ReaderQueueDecodeFailureTest : public ReaderQueueTest, public ::testing::WithParamInterface<DecodeFailureCase> {};

TEST_P(ReaderQueueDecodeFailureTest, DecodeFailuresReportReasonFourAndRestore)
{
    const DecodeFailureCase c = GetParam();
    protect();
    init();
    // Can be set after init(), because fakeDecode reads these fields through g_fake when it is
    // called.
    fake_.refuse = c.refuse;
    fake_.extraLength = c.extraLength;
    Bytes data = xorBytes(plainSample("abcdefgh", 0));
    receive(data);
    const ORXCdrStream before = stream_;
    int32_t reason = 0;
    EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                  &remoteHandle_, &worker_),
              0);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_DECODE);
    EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    expectRestored(data, before);
}

// The sample has 12 bytes. A claimed length of 13 is one more than was received and is refused,
// and so is 12 - 100 = -88; a negative length gets the same message as one that is too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderQueueDecodeFailureTest,
    ::testing::Values(DecodeFailureCase{"Refused", true, 0, "Incoming serialized data."},
                      DecodeFailureCase{"OneByteTooLong", false, 1, "exceeds maximum buffer size"},
                      DecodeFailureCase{"NegativeLength", false, -100, "exceeds maximum buffer size"}),
    [](const ::testing::TestParamInfo<DecodeFailureCase> &i) { return std::string(i.param.name); });

TEST_F(ReaderQueueTest, ADecoderThatIsAbsentFailsTheDecode)
{
    protect();
    // The interceptor itself is present and only its decode entry is null. The data would be valid
    // as it stands, yet the decode must fail and not pass it on undecoded.
    fake_.ops.decodeSerializedData = nullptr;
    init();
    Bytes data = plainSample("abcd", 0);
    receive(data);
    int32_t reason = 0;
    EXPECT_EQ(PRESReaderQueue_decodeAndUncompress(&queue_, &reason, &stream_, &sample_, &sample_.dataBuffer,
                                                  &remoteHandle_, nullptr),
              0);
    EXPECT_EQ(reason, PRES_READER_QUEUE_FAIL_REASON_DECODE);
}

/* ---- Content-filter info ------------------------------------------------------------------------ */

struct FilterCase {
    const char *name;
    uint16_t vendor;
    PRESProductVersion version;
    std::vector<uint32_t> head;   /* bitmap count, bitmaps, signature count */
    std::vector<char> signatures; /* 'C' current, 'O' older, 'x' another */
    int32_t ok;
    // 1 when the matching signature's bit is set, 2 when it is clear, 0 when no signature matches,
    // the match has no usable bit or the info cannot be read.
    int32_t result;
};

class FilterSignatureTest : public ReaderQueueTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterSignatureTest, ResultsFromBitmapsCountsAndSignatures)
{
    const FilterCase c = GetParam();
    PRESReaderQueueFilterSignatures filter;
    std::memset(filter.current, 0xC1, 16);
    std::memset(filter.older, 0x01, 16);
    // Each case runs in both byte orders and must give the same result. Only the 32-bit words are
    // swapped; the signatures are byte strings and stay as they are.
    for (const bool bigEndian : {false, true}) {
        Bytes bytes;
        for (uint32_t w : c.head) {
            const uint32_t v = bigEndian ? __builtin_bswap32(w) : w;
            bytes.insert(bytes.end(), (const char *)&v, (const char *)&v + 4);
        }
        for (char s : c.signatures) {
            // The fill for 'x' differs from both known signatures, so it can match neither.
            const char fill = s == 'C' ? (char)0xC1 : s == 'O' ? (char)0x01 : (char)0x77;
            bytes.insert(bytes.end(), 16, fill);
        }
        // Applies to the failing case whose last signature would match: its 32 signature bytes are
        // cut to 31, so the match must not count. The failing case that ends in 'x' is left whole,
        // since its count alone runs past the data.
        if (!c.signatures.empty() && c.signatures.back() == 'C' && c.ok == 0) {
            bytes.resize(bytes.size() - 1); /* the last signature ends early */
        }
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, bytes.data(), (uint32_t)bytes.size());
        stream.needByteSwap = bigEndian ? 1 : 0;
        PRESReaderQueueRemoteWriterIdentity writer = {c.vendor, c.version};
        // Starts at -1, so the expected 0 proves that the call writes the result even when it
        // fails.
        int32_t result = -1;
        EXPECT_EQ(PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(&writer, &result, &filter, &stream),
                  c.ok);
        EXPECT_EQ(result, c.result);
    }
}

// Puts the match at the given zero-based index, so matchAt(31) yields 32 signatures, which is the
// count its case announces.
std::vector<char> matchAt(size_t index)
{
    std::vector<char> s(index, 'x');
    s.push_back('C');
    return s;
}

const uint16_t OWN = MIG_RTPS_VENDOR_OWN;
const uint16_t OTHER = 0x0110;
const PRESProductVersion V6 = {6, 1, 0, 0};
const PRESProductVersion V7 = {7, 0, 0, 0};
const PRESProductVersion VNEG = {-128, 0, 0, 0}; /* a signed byte: lower than 7 */

// The most significant bit of the bitmap belongs to the first signature: index 0 is 0x80000000,
// index 2 is 0x20000000 and index 31 is 1. Index 32 has no bit, so the result is 0 even with all
// bits set. With two bitmap words the result is 0 despite a match. The older signature counts only
// for the own vendor with a major version below 7, and there the current one no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterSignatureTest,
    ::testing::Values(FilterCase{"FirstSignaturePassed", OTHER, V7, {1, 0x80000000u, 1}, {'C'}, 1, 1},
                      FilterCase{"FirstSignatureFailed", OTHER, V7, {1, 0x7FFFFFFFu, 1}, {'C'}, 1, 2},
                      FilterCase{"ThirdSignaturePassed", OTHER, V7, {1, 0x20000000u, 3}, {'x', 'x', 'C'}, 1, 1},
                      FilterCase{"NoMatch", OTHER, V7, {1, 0xFFFFFFFFu, 2}, {'x', 'O'}, 1, 0},
                      FilterCase{"TwoBitmapWords", OTHER, V7, {2, 1, 1, 1}, {'C'}, 1, 0},
                      FilterCase{"NoBitmapCount", OTHER, V7, {}, {}, 0, 0},
                      FilterCase{"NoBitmap", OTHER, V7, {1}, {}, 0, 0},
                      FilterCase{"NoSignatureCount", OTHER, V7, {1, 0}, {}, 0, 0},
                      FilterCase{"SignatureEndsEarly", OTHER, V7, {1, 0, 2}, {'x', 'C'}, 0, 0},
                      FilterCase{"CountBeyondTheBytes", OTHER, V7, {1, 0, 0xFFFFFFFFu}, {'x'}, 0, 0},
                      FilterCase{"OwnVendorBefore7UsesOlder", OWN, V6, {1, 0x80000000u, 1}, {'O'}, 1, 1},
                      FilterCase{"OwnVendorBefore7IgnoresCurrent", OWN, V6, {1, 0x80000000u, 1}, {'C'}, 1, 0},
                      FilterCase{"OwnVendorNegativeMajorUsesOlder", OWN, VNEG, {1, 0, 1}, {'O'}, 1, 2},
                      FilterCase{"OwnVendor7UsesCurrent", OWN, V7, {1, 0x80000000u, 1}, {'C'}, 1, 1},
                      FilterCase{"OtherVendor6UsesCurrent", OTHER, V6, {1, 0x80000000u, 1}, {'C'}, 1, 1},
                      FilterCase{"MatchAtIndex31", OTHER, V7, {1, 1, 32}, matchAt(31), 1, 1},
                      FilterCase{"MatchAtIndex32HasNoBit", OTHER, V7, {1, 0xFFFFFFFFu, 33}, matchAt(32), 1, 0}),
    [](const ::testing::TestParamInfo<FilterCase> &i) { return std::string(i.param.name); });

/* ---- Snapshot topic-query counting ------------------------------------------------------------- */

TEST_F(ReaderQueueTest, SnapshotRepliesAreFlaggedWhenTheyCloseShortOfTheAnnouncedCount)
{
    const uint8_t guid[16] = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7};
    std::memcpy(property_.topicQueryGuid, guid, 16);
    // Needed along with the GUID, or the queue would have no list to count in.
    property_.countSnapshotSamples = 1;
    init();
    const MIGRtpsGuid source = {1, 2, 3, 0x102};
    // Differs from the first source only in its last word, so the lookup has to compare the whole
    // GUID.
    const MIGRtpsGuid other = {1, 2, 3, 0x202};
    /* Replies: the number of samples that come and the count announced. */
    struct Reply {
        int received;
        int32_t announced;
        bool incomplete;
    };
    // Fewer samples than announced is incomplete, as with 4 of 5. More than announced is not, as
    // with 6 of 5, and neither is a reply that announces no count, given as -1.
    const Reply replies[] = {{5, 5, false}, {4, 5, true}, {2, -1, false}, {1, 1, false}, {6, 5, false}};
    for (const Reply &r : replies) {
        SCOPED_TRACE(testing::Message() << r.received << " of " << r.announced);
        int32_t flags = 0;
        for (int i = 0; i < r.received; ++i) {
            // Every sample but the last says that more will follow. With 4 samples the first three
            // carry the flag, and the fourth, without it, closes the reply.
            flags = i + 1 < r.received ? PRES_READER_QUEUE_SAMPLE_FLAG_MORE_REPLIES : 0;
            PRESReaderQueue_processTopicQuerySample(&queue_, &flags, r.announced, &source);
            /* Interleaved samples of another source are counted apart. */
            int32_t otherFlags = PRES_READER_QUEUE_SAMPLE_FLAG_MORE_REPLIES;
            // Never closed, because its flag always says that more will come, so its entry lives
            // through all the replies even though the count announced is 1.
            PRESReaderQueue_processTopicQuerySample(&queue_, &otherFlags, 1, &other);
        }
        EXPECT_EQ((flags & PRES_READER_QUEUE_SAMPLE_FLAG_INCOMPLETE_SNAPSHOT_TOPIC_QUERY) != 0, r.incomplete);
        // Closing a reply removes its entry, complete or not, so the next reply from the same
        // source starts counting at zero.
        EXPECT_EQ(PRESReaderQueue_findSnapshotTopicQueryInfo(&queue_, &source), nullptr);
    }
    PRESReaderQueueSnapshotTopicQueryInfo *info = PRESReaderQueue_findSnapshotTopicQueryInfo(&queue_, &other);
    ASSERT_NE(info, nullptr);
    // One sample of the other source for each sample received: 5 + 4 + 2 + 1 + 6 = 18.
    EXPECT_EQ(info->receivedSampleCount, 18);
    PRESReaderQueue_removeSnapshotTopicQueryInfoByGuid(&queue_, &other);
    EXPECT_EQ(PRESReaderQueue_findSnapshotTopicQueryInfo(&queue_, &other), nullptr);
    PRESReaderQueue_removeSnapshotTopicQueryInfoByGuid(&queue_, &other); /* absent: nothing */
}

/* ---- Expiration ---------------------------------------------------------------------------------- */

ORXNtpTime nt(int64_t sec, uint32_t frac = 0) { return ORXNtpTime{sec, frac}; }

struct ExpiryCase {
    const char *name;
    // Whether the lifespan should run from the source timestamp; it still runs from arrival when
    // hasSource is 0.
    int32_t fromSource;
    int32_t hasSource;
    ORXNtpTime reception, arrival, source, lifespan, expected;
};

class ExpirationTest : public ReaderQueueTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpirationTest, ExpirationFromArrivalOrSourceTimestamp)
{
    const ExpiryCase c = GetParam();
    property_.lifespanFromSourceTimestamp = c.fromSource;
    init();
    PRESReaderQueueEntryTiming entry = {c.reception, c.arrival, c.lifespan, {}};
    PRESReaderQueueSampleTiming first = {c.source, c.hasSource, {}};
    // A time that no case expects, so an output left unwritten is noticed.
    ORXNtpTime out = nt(-1);
    PRESReaderQueue_getEntryExpirationTime(&queue_, &out, &entry, &first);
    EXPECT_EQ(out.sec, c.expected.sec);
    EXPECT_EQ(out.frac, c.expected.frac);
}

// The seconds value that stands for infinity. The field is 64 bits wide, so a sum can pass it
// without wrapping and has to be clamped.
const int64_t INF = 0xFFFFFFFF;

// From arrival it is simply 50 + 10 = 60. The fraction case adds 5.75 and 1.5 to get 7.25,
// carrying into the seconds. An infinite lifespan is returned as it is, fraction 7 included. The
// saturating case would come to INF + 3, and is held at INF with every fraction bit set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpirationTest,
    ::testing::Values(
        ExpiryCase{"FromArrival", 0, 1, nt(100), nt(50), nt(90), nt(10), nt(60)},
        ExpiryCase{"FromArrivalWithoutSourceTimestamp", 1, 0, nt(100), nt(50), nt(90), nt(10), nt(60)},
        /* D = R - A = 50; start = S - D = 40. */
        ExpiryCase{"FromSource", 1, 1, nt(100), nt(50), nt(90), nt(10), nt(50)},
        ExpiryCase{"FractionCarries", 0, 1, nt(0), nt(5, 0xC0000000u), nt(0), nt(1, 0x80000000u), nt(7, 0x40000000u)},
        /* A and S both later than R: the clocks disagree, start 0. */
        ExpiryCase{"ClocksDisagree", 1, 1, nt(10), nt(20), nt(30), nt(5), nt(5)},
        /* D = 50 later than S = 40: start 0. */
        ExpiryCase{"OffsetBeyondSource", 1, 1, nt(100), nt(50), nt(40, 1), nt(5), nt(5)},
        ExpiryCase{"InfiniteLifespan", 1, 1, nt(10), nt(20), nt(30), nt(INF, 7), nt(INF, 7)},
        ExpiryCase{"InfiniteStart", 0, 0, nt(0), nt(INF, 0xFFFFFFFFu), nt(0), nt(5), nt(INF, 0xFFFFFFFFu)},
        ExpiryCase{"SaturatesAtInfinite", 0, 0, nt(0), nt(INF - 1, 0x80000000u), nt(0), nt(3, 0x80000000u),
                   nt(INF, 0xFFFFFFFFu)}),
    [](const ::testing::TestParamInfo<ExpiryCase> &i) { return std::string(i.param.name); });

TEST_F(ReaderQueueTest, AZeroStartIsReportedOnTheLocalLevel)
{
    property_.lifespanFromSourceTimestamp = 1;
    init();
    // The message is given on the local level only, so that bit has to be on in the module's mask
    // before the call.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    // Arrival 20 and source 30 are both later than reception 10, which makes the start zero. The
    // resulting time itself is checked by the ClocksDisagree case.
    PRESReaderQueueEntryTiming entry = {nt(10), nt(20), nt(5), {}};
    PRESReaderQueueSampleTiming first = {nt(30), 1, {}};
    ORXNtpTime out;
    PRESReaderQueue_getEntryExpirationTime(&queue_, &out, &entry, &first);
    EXPECT_TRUE(logtest::logged("clocks do not appear to be synchronized"));
}

/* ---- New-entry test --------------------------------------------------------------------------------- */

TEST_F(ReaderQueueTest, SamplesOfABatchOpenNewEntriesAsTheModeAndTimestampsSay)
{
    struct Case {
        int32_t mode;
        int32_t fromSource;
        bool sameWriter;
        int32_t sampleHasTs, entryHasTs;
        int64_t sampleTs;
        int32_t expected;
    };
    // The entry's first sample has timestamp 5 throughout, so 6 is a different timestamp and 5 the
    // same. The fourth case is the reference: the two after it that return 0 with a timestamp of 6
    // differ from it only in one missing timestamp.
    const Case cases[] = {
        {0, 0, false, 1, 1, 5, 1}, /* another writer */
        {2, 0, true, 0, 0, 5, 1},  /* virtual order: every sample */
        {0, 0, true, 1, 1, 6, 0},  /* lifespan from arrival: timestamps do not matter */
        {0, 1, true, 1, 1, 6, 1},  /* from the source: a different timestamp */
        {1, 1, true, 1, 1, 5, 0},  /* the same timestamp */
        {0, 1, true, 0, 1, 6, 0},  /* the sample has none */
        {0, 1, true, 1, 0, 6, 0},  /* the entry's first sample has none */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " fromSource " << c.fromSource << " ts " << c.sampleTs);
        // Mode and lifespan setting are read from the queue's own property, so every case needs a
        // newly initialized queue.
        property_.virtualWriterMode = c.mode;
        property_.lifespanFromSourceTimestamp = c.fromSource;
        init();
        // The two GUIDs differ in the third word only, which is enough to count as another writer.
        const MIGRtpsGuid w = {1, 2, 3, 0x102}, w2 = {1, 2, 4, 0x102};
        PRESReaderQueueEntryTiming entry = {nt(0), nt(0), nt(1), w};
        PRESReaderQueueSampleTiming first = {nt(5), c.entryHasTs, w};
        PRESReaderQueueSampleTiming sample = {nt(c.sampleTs), c.sampleHasTs, c.sameWriter ? w : w2};
        EXPECT_EQ(PRESReaderQueue_sampleStartsNewEntry(&queue_, &entry, &first, &sample), c.expected);
        PRESReaderQueue_finalize(&queue_);
        initialized_ = false;
    }
}

/* ---- Sample hash ------------------------------------------------------------------------------------ */

TEST_F(ReaderQueueTest, SampleHashCoversThePaddingAgainAndOptionallySkipsTheHeader)
{
    char data[16];
    // Every byte is different, so a hash taken over a shifted or shorter range cannot agree by
    // chance of equal content.
    for (int i = 0; i < 16; ++i) data[i] = (char)(i + 1);
    /* Length 10 after two padding bytes came off: 12 bytes, or 8 from the fifth. */
    struct Case {
        int32_t skip, length, available, from, count;
    };
    // The length is rounded up to a multiple of four and held to the bytes available: 10 becomes
    // 12, 12 stays, and 9 would become 12 but stops at 9. Skipping then takes off the four header
    // bytes, leaving 8 from offset 4. In the last case 2 becomes 4, the header takes all of it,
    // and the hash covers zero bytes.
    const Case cases[] = {{1, 10, 16, 4, 8},
                          {0, 10, 16, 0, 12},
                          {0, 12, 12, 0, 12},
                          {0, 9, 9, 0, 9} /* never past the bytes there are */,
                          {1, 2, 16, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.skip << " " << c.length << " " << c.available);
        ORXOsapiHash hash;
        std::memset(&hash, 0, sizeof(hash));
        PRESReaderQueue_computeSampleHash(&hash, c.skip, data, c.length, c.available);
        uint8_t expected[16];
        // Hashes the expected range directly. Both sides use the same MD5 routine, so this proves
        // the range but not the digest; the known vector below covers that.
        ORXOsapiMD5_computeMD5(expected, data + c.from, (size_t)c.count);
        EXPECT_EQ(std::memcmp(hash.value, expected, 16), 0);
        EXPECT_EQ(hash.length, 16);
        EXPECT_EQ(hash.flags & 1, 1);
    }
    /* A known vector: MD5("abc"). */
    ORXOsapiHash hash;
    std::memset(&hash, 0, sizeof(hash));
    const char abc[] = "abc";
    // The array also holds a terminating zero. Rounding 3 up to 4 would take it in, and only the
    // available count of 3 keeps it out of the hash.
    PRESReaderQueue_computeSampleHash(&hash, 0, abc, 3, 3);
    const uint8_t md5abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::memcmp(hash.value, md5abc, 16), 0);
}

} // namespace
