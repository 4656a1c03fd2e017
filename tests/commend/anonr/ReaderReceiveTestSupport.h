/* What the reader-service receive tests share: the real generator writes the
 * remote writer's messages, the real interpreter parses them and calls a
 * listener registered for (remote writer, local reader), which hands each
 * submessage to the service under test (handle); a fragmented sample table
 * of a small pool; builders of hand-made DATA_FRAG submessages. */
#ifndef tests_commend_anonr_ReaderReceiveTestSupport_h
#define tests_commend_anonr_ReaderReceiveTestSupport_h

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "commend/CommendLog.h"
#include "commend/facade/ProtocolService.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "mig/interpreter/InterpreterTestSupport.h"
#include "osapi/utility/RateLimiter.h"
#include "support/RecordingReaderListener.h"

namespace readertest {

using gentest::Bytes;

using interptest::READER;
const uint32_t WRITER_OID = interptest::WRITER_OID;

// Byte i is i * 7 + 3 + seed cut to 8 bits, so pattern(4) is 00 01 11 18 in hex. The bytes repeat
// every 256 positions: a fragment size that is not a multiple of 256 keeps neighbouring fragments
// different, and a different seed (modulo 256) tells two samples apart.
inline Bytes pattern(size_t n, unsigned seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3 + seed);
    // The seed does not reach these two bytes, and a payload shorter than two bytes gets no
    // header.
    if (n >= 2) {
        b[0] = 0x00; /* an encapsulation header, as the writers send */
        b[1] = 0x01;
    }
    return b;
}

// Returned by value, so that a test can change one limit and hand the result to makeTable. Fields
// not set here are zero.
inline COMMENDFragmentedSampleTableResourcePoolProperty smallPoolProperty()
{
    COMMENDFragmentedSampleTableResourcePoolProperty p{};
    p.initialCount = 2;
    p.maxCount = 8;
    p.maxFragmentedSamplesPerTable = 2;
    p.maxFragmentsPerSample = 1024;
    p.sampleDataSize = 8192;
    p.sampleParamsSize = 64;
    p.dynamicSampleDataAllocation = 0;
    p.name = "reader test";
    p.maxBytesPerTable = 0;
    return p;
}

/* A facade whose entry-port slots count what they are asked. */
struct CountingFacade {
    COMMENDFacade facade; /* first member */
    int added = 0, removed = 0;
    // Slots are handed out as 1, 2, 3 and so on; a removal does not give one back.
    int32_t nextSlot = 1;

    // The cast is valid only because `facade` is the first member, so f has to point into a
    // CountingFacade. The reference written is made up: it has a distinct slot but no manager
    // behind it.
    static int32_t add(COMMENDFacade *f, VRAKWeakReference *out, const ORXNetioLocatorInfo *, VRAKWorker *) noexcept
    {
        CountingFacade *self = reinterpret_cast<CountingFacade *>(f);
        ++self->added;
        out->manager = nullptr;
        out->slot = static_cast<uint32_t>(self->nextSlot++);
        out->generation = 1;
        return 1;
    }
    // Counts the call without looking at the reference, so `removed` tells how many removals were
    // asked for, not which slots they named.
    static int32_t remove(COMMENDFacade *f, const VRAKWeakReference *, VRAKWorker *) noexcept
    {
        ++reinterpret_cast<CountingFacade *>(f)->removed;
        return 1;
    }
};

class ReaderReceiveFixture : public interptest::InterpreterFixture {
protected:
    // The interpreter hands the callback only the listener's address; with the listener first,
    // that address is also the Hook's and leads back to the fixture.
    struct Hook {
        MIGInterpreterListener listener; /* first member */
        ReaderReceiveFixture *self;
    };
    Hook hook{{onSubmessage}, this};
    RecordingReaderListener events;
    // Both stay null until a test calls makeTable; heldSamples then answers 0 and TearDown has
    // nothing to delete.
    COMMENDFragmentedSampleTableResourcePool *pool = nullptr;
    COMMENDFragmentedSampleTable *table = nullptr;
    // Set before a send. e() and endianness() both read it, which keeps a sample's E flag and the
    // message's byte order in step; dataFrag ignores it.
    bool little = true;
    // The fraction counts units of 2^-32 s, so 0x40000000 is a quarter of a second.
    ORXNtpTime sentAt{1700000000, 0x40000000u};

    /* The service under test takes the submessage the context holds. */
    virtual void handle(MIGInterpreterContext *context, const ORXNtpTime *reception, int32_t size) = 0;

    // Returns 1 whatever the service did, since handle has no result; a test that needs the
    // service's return value must keep it inside handle. An exception leaving handle would end the
    // program, as this is noexcept.
    static int32_t onSubmessage(MIGInterpreterListener *l, MIGInterpreterContext *c, const ORXNtpTime *reception,
                                const MIGInterpreterListenerStorage *, int32_t size, VRAKWorker *) noexcept
    {
        reinterpret_cast<Hook *>(l)->self->handle(c, reception, size);
        return 1;
    }

    void SetUp() override
    {
        InterpreterFixture::SetUp();
        COMMENDLog_setBitmaps(0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_NE(make(), nullptr);
        ASSERT_NE(makeInterpreter(), nullptr);
        MIGInterpreterListenerStorage storage{};
        // The generator plays the remote writer, so its own prefix is the writer's half of the
        // key. ReaderServiceFixture builds the same key to remove this listener again; the two
        // must stay equal.
        const MIGInterpreterListenerKey k = interptest::key(gentest::LOCAL_PREFIX, WRITER_OID, interptest::READER_OID);
        ASSERT_EQ(MIGInterpreter_assertListener(interpreter, &k, &hook.listener, &storage, worker), 1);
    }

    // The table was made from the pool, so it goes first. A derived fixture whose service uses the
    // interpreter takes that service down before calling this.
    void TearDown() override
    {
        if (table != nullptr) COMMENDFragmentedSampleTable_delete(table);
        if (pool != nullptr) COMMENDFragmentedSampleTableResourcePool_delete(pool);
        InterpreterFixture::TearDown();
    }

    // Call it at most once in a test: a second call overwrites both pointers, and TearDown deletes
    // only what they hold then.
    void makeTable(const COMMENDFragmentedSampleTableResourcePoolProperty &p = smallPoolProperty())
    {
        pool = COMMENDFragmentedSampleTableResourcePool_new(&p, nullptr);
        ASSERT_NE(pool, nullptr);
        table = COMMENDFragmentedSampleTable_new(pool);
        ASSERT_NE(table, nullptr);
    }

    int32_t heldSamples() const { return table == nullptr ? 0 : table->sampleCount; }

    /* The generator writes a body in the byte order of the sample's E flag. */
    uint8_t e() const { return little ? MIG_RTPS_FLAG_E : 0; }

    int32_t endianness() const { return little ? MIG_GENERATOR_ENDIANNESS_LITTLE : MIG_GENERATOR_ENDIANNESS_BIG; }

    /* Parses every message the generator sent since the last call. */
    void deliverSent()
    {
        std::vector<Bytes> messages;
        // Swapping empties the port before parsing, so no message is parsed twice, and whatever
        // handle sends meanwhile cannot disturb the loop; it waits for the next call.
        messages.swap(port.messages);
        for (const Bytes &m : messages) parse(m);
    }

    void sendData(uint32_t sn, const Bytes &payload, const Bytes *qos = nullptr, int32_t snHigh = 0)
    {
        MIGGeneratorSerializedData entry;
        MIGGeneratorSample s;
        gentest::setSample(
            &s, &entry, payload,
            static_cast<uint8_t>(e() | MIG_RTPS_DATA_FLAG_D | (qos != nullptr ? MIG_RTPS_DATA_FLAG_Q : 0)), sn, &sentAt,
            qos);
        // setSample takes only the low half. With snHigh 1 and sn 2 the number is 2^32 + 2.
        s.sn.high = snHigh;
        ASSERT_EQ(begin(endianness()), 1);
        ASSERT_EQ(MIGGenerator_addData(generator, nullptr, &READER, WRITER_OID, nullptr, &s, 0, worker), 1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }

    /* Fragments [first, first + count) of the sample, as the writer sends them. */
    void sendFragments(uint32_t sn, const Bytes &sample, int32_t fragmentSize, int32_t first, int32_t count,
                       uint8_t flags = MIG_RTPS_DATA_FLAG_D, const Bytes *qos = nullptr)
    {
        MIGGeneratorSerializedData entry;
        MIGGeneratorSample s;
        // `flags` holds DATA flag bits, which is why sampleFlagsAreFragFlags is 0 below; E and Q
        // are added here.
        gentest::setSample(&s, &entry, sample, static_cast<uint8_t>(e() | flags | (qos ? MIG_RTPS_DATA_FLAG_Q : 0)), sn,
                           &sentAt, qos);
        s.fragmentSize = fragmentSize;
        ASSERT_EQ(begin(endianness()), 1);
        int32_t written = 0;
        ASSERT_EQ(MIGGenerator_addDataFrag(generator, nullptr, &READER, WRITER_OID, nullptr,
                                           MIGGeneratorDataFrag_in({.sample = &s,
                                                                    .fragmentCount = count,
                                                                    .firstFragmentNumber = first,
                                                                    .fragmentsWritten = &written,
                                                                    .sampleFlagsAreFragFlags = 0,
                                                                    .dataIndex = 0,
                                                                    .longForm = 0}),
                                           worker),
                  1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }

    // A GAP covers the numbers from start up to bitmapBase - 1 and those in setBits: start 3, base
    // 6 and {8} make 3, 4, 5 and 8 irrelevant. Each set number must be at least bitmapBase, or the
    // unsigned difference wraps to a huge index, and bitCount must reach past the highest one (3
    // or more here).
    void sendGap(uint32_t start, uint32_t bitmapBase, int32_t bitCount, std::initializer_list<uint32_t> setBits)
    {
        MIGRtpsBitmap set{};
        set.base = {0, bitmapBase};
        set.bitCount = bitCount;
        for (uint32_t sn : setBits) {
            const uint32_t i = sn - bitmapBase;
            // Bit 0 is the top bit of the first word: with base 10, number 43 gives i = 33, which
            // is 0x40000000 in bits[1].
            set.bits[i / 32] |= 0x80000000u >> (i % 32);
        }
        const VRAKSequenceNumber gapStart = {0, start};
        ASSERT_EQ(begin(endianness()), 1);
        ASSERT_EQ(MIGGenerator_addGap(generator, nullptr, &READER, WRITER_OID, nullptr,
                                      MIGGeneratorGap_in({.flags = 0, .gapStartSn = &gapStart, .gapList = &set}),
                                      worker),
                  1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }

    // The flags go in as given, without e(), and both ranges are fixed at 1 to 5, so calls differ
    // only in flags, count and kind.
    void sendHeartbeat(uint8_t flags, int32_t count, int32_t kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL)
    {
        const VRAKSequenceNumber first = {0, 1}, last = {0, 5};
        ASSERT_EQ(begin(endianness()), 1);
        ASSERT_EQ(MIGGenerator_addHeartbeat(generator, &READER, WRITER_OID, nullptr,
                                            MIGGeneratorHeartbeat_in({.flags = flags,
                                                                      .firstSn = &first,
                                                                      .lastSn = &last,
                                                                      .secondFirstSn = &first,
                                                                      .secondLastSn = &last,
                                                                      .count = count,
                                                                      .kind = kind}),
                                            worker),
                  1);
        ASSERT_EQ(MIGGenerator_finishMessage(generator, worker), 1);
        deliverSent();
    }

    /* A DATA_FRAG built by hand (header fields as given, body as given),
     * after an RTPS header and an INFO_DST to the reader. */
    static Bytes dataFrag(uint32_t sn, uint32_t start, uint16_t inSubmessage, uint16_t fragmentSize,
                          uint32_t sampleSize, const Bytes &body, uint8_t flags = MIG_RTPS_DATA_FLAG_D)
    {
        Bytes m = interptest::header();
        gentest::putBytes(m, interptest::infoDst(interptest::RECEIVER));
        // The 32 bytes are the fixed fields written below, from the extra flags to the sample
        // size. The fields are little-endian whatever `little` says, hence the forced E. A body
        // over 65503 bytes would wrap the 16-bit length.
        gentest::putHeader(m, MIG_RTPS_DATA_FRAG, static_cast<uint8_t>(flags | MIG_RTPS_FLAG_E),
                           static_cast<uint16_t>(32 + body.size()), true);
        gentest::put16(m, 0, true);
        // Distance from the end of this field to the body: two ids (8), sequence number (8), start
        // (4), two 16-bit fields (4) and sample size (4). With the Q flag set, the body therefore
        // has to begin with the inline QoS.
        gentest::put16(m, 28, true);
        // Object ids are byte arrays in RTPS, so they keep this order even in a little-endian
        // submessage.
        gentest::putBE32(m, interptest::READER_OID);
        gentest::putBE32(m, WRITER_OID);
        gentest::putSn(m, 0, sn, true);
        gentest::put32(m, start, true);
        gentest::put16(m, inSubmessage, true);
        gentest::put16(m, fragmentSize, true);
        gentest::put32(m, sampleSize, true);
        gentest::putBytes(m, body);
        return m;
    }

    static Bytes slice(const Bytes &b, size_t from, size_t length)
    {
        // `from` is clamped first, or the subtraction on the next line could wrap. The third
        // 1000-byte fragment of a 2500-byte sample, slice(b, 2000, 1000), is the last 500 bytes; a
        // start past the end gives an empty result.
        from = std::min(from, b.size());
        length = std::min(length, b.size() - from);
        return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + length));
    }
};

} // namespace readertest

#endif /* tests_commend_anonr_ReaderReceiveTestSupport_h */
