/* What the reliable reader's receive tests share: submessages as a remote
 * writer sends them (little-endian bodies), the service fixture with a
 * recording presentation layer and one matched writer, and readers of what
 * the reader sent. */
#ifndef tests_commend_srr_SrReaderReceiveTestSupport_h
#define tests_commend_srr_SrReaderReceiveTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "commend/srr/SrReaderService.h"
#include "commend/srr/SrReaderServiceTestSupport.h"
#include "support/RecordingReaderListener.h"
#include "support/ReliabilityHarness.h"
#include "vrak/table/Cursor.h"

namespace srrtest {

using reliabilitytest::Submessage;


// The two halves of this GUID travel apart: message() puts the host, app and instance ids into the
// RTPS header, and ids() puts the object id into the submessage. Both must belong to writer 1, the
// one start() matches, for a delivered submessage to be attributed to that writer.
inline const MIGRtpsGuid WRITER = writerGuid(1);
constexpr uint8_t NACK_FRAG_ID = 0x12;

/* ---- Submessages as a writer sends them (little-endian bodies) ------------------- */

inline std::string le16(uint16_t v) { return le32({v}).substr(0, 2); }

// An RTPS sequence number is two 32-bit words with the high one first, even when each word is
// little-endian. SN 5 becomes 00 00 00 00 05 00 00 00, which a plain 64-bit little-endian write
// would not give.
inline std::string snOctets(uint64_t sn) { return le32({(uint32_t)(sn >> 32), (uint32_t)sn}); }

// Flag 0x01 is forced on because the bodies are built little-endian, so callers pass just the
// other flags. The length is 16 bits wide, so a body has to stay below 65536 octets. A heartbeat
// body, for example, has 8 + 8 + 8 + 4 = 28 octets and gets the length 1C 00.
inline std::string submessage(uint8_t id, uint8_t flags, const std::string &body)
{
    std::string s;
    s.push_back((char)id);
    s.push_back((char)(flags | 0x01));
    return s + le16((uint16_t)body.size()) + body;
}

// Entity ids are octet arrays in RTPS, so they keep big-endian order inside a little-endian
// submessage.
inline std::string ids() { return be32(READER_ID) + be32(WRITER.objectId); }

// The octets run 3, 10, 17 and so on, modulo 256, so a shifted or misplaced piece shows up in a
// comparison. Another seed shifts the whole pattern and tells two samples apart.
inline std::string payload(size_t n, unsigned seed = 0)
{
    std::string p(n, '\0');
    for (size_t i = 0; i < n; ++i) p[i] = (char)(i * 7 + 3 + seed);
    return p;
}

// The 16 is the distance from the end of that field to the payload: 8 octets of ids and 8 of SN.
// Flag 0x04 says that serialized data follows.
inline std::string data(uint64_t sn, const std::string &octets = payload(8))
{
    return submessage(0x15, 0x04, std::string(2, '\0') + le16(16) + ids() + snOctets(sn) + octets);
}

// The 28 counts the octets between that field and the fragment data: ids 8, SN 8, first fragment
// 4, count 2, fragment size 2 and sample size 4. Nothing checks that octets fits count and
// fragmentSize, so a test can send a mismatch.
inline std::string dataFrag(uint64_t sn, uint32_t start, uint16_t count, uint16_t fragmentSize, uint32_t sampleSize,
                            const std::string &octets)
{
    return submessage(0x16, 0,
                      std::string(2, '\0') + le16(28) + ids() + snOctets(sn) + le32({start}) + le16(count) +
                          le16(fragmentSize) + le32({sampleSize}) + octets);
}

// The caller keeps bits and words in step: one word for up to 32 bits, two for up to 64. With the
// defaults the list is empty and the GAP covers start up to, but not including, listBase, so
// gap(3, 5) covers 3 and 4.
inline std::string gap(uint64_t start, uint64_t listBase, uint32_t bits = 0, std::vector<uint32_t> words = {})
{
    std::string body = ids() + snOctets(start) + snOctets(listBase) + le32({bits});
    for (uint32_t w : words) body += le32({w});
    return submessage(0x08, 0, body);
}

/* A DATA_BATCH without sample infos: one serialized block for its samples. */
inline std::string dataBatch(uint64_t sn, uint64_t firstVirtual, uint32_t lastOffset, uint32_t sampleCount)
{
    // The 32 covers the ids, both SNs, lastOffset and sampleCount (8 + 8 + 8 + 4 + 4). The zero
    // word behind them lies outside that count and precedes the payload.
    return submessage(0x18, 0x04,
                      std::string(2, '\0') + le16(32) + ids() + snOctets(sn) + snOctets(firstVirtual) +
                          le32({lastOffset, sampleCount, 0}) + payload(8));
}

inline std::string heartbeatBatch(uint64_t first, uint64_t last, uint64_t firstVirtual, uint64_t lastVirtual,
                                  uint32_t count, uint8_t flags)
{
    return submessage(0x19, flags,
                      ids() + snOctets(first) + snOctets(last) + snOctets(firstVirtual) + snOctets(lastVirtual) +
                          le32({count}));
}

constexpr uint8_t FINAL = 0x02;
constexpr uint8_t LIVELINESS = 0x04;

// With the default flags the final flag is clear, which in RTPS asks the reader for an answer.
// Pass FINAL to announce samples without asking for one.
inline std::string heartbeat(uint64_t first, uint64_t last, uint32_t count, uint8_t flags = 0)
{
    return submessage(0x07, flags, ids() + snOctets(first) + snOctets(last) + le32({count}));
}

inline std::string heartbeatFrag(uint64_t sn, uint32_t lastFragment, uint32_t count)
{
    return submessage(0x13, 0, ids() + snOctets(sn) + le32({lastFragment}) + le32({count}));
}

/* A HEARTBEAT_VIRTUAL that lists no virtual writer (flag 0x08). */
inline std::string heartbeatVirtual(uint32_t epoch) { return submessage(0x1E, 0x08, ids() + le32({epoch})); }

inline std::string message(const std::vector<std::string> &submessages)
{
    std::string m = std::string("RTPS") + (char)2 + (char)5 + (char)0x01 + (char)0xC5;
    m += be32(WRITER.hostId) + be32(WRITER.appId) + be32(WRITER.instanceId);
    for (const std::string &s : submessages) m += s;
    return m;
}

/* An ACKNACK or NACK_FRAG as the reader sent it. */
struct SentSet {
    uint8_t flags;
    uint64_t base; /* SN (ACKNACK) or first fragment number (NACK_FRAG) */
    uint64_t sn;   /* NACK_FRAG: the sample */
    uint32_t bits;
    uint32_t firstWord;
};

// Assembles the value from the highest octet down, so the result does not depend on the host's
// byte order. The cast to uint8_t keeps octets from 0x80 up from being sign-extended. The caller
// makes sure that four octets exist at the offset.
inline uint32_t rdLe32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | (uint8_t)s[at + (size_t)i];
    return v;
}

// Reads the body from offset 12, and the two kinds differ from there: a NACK_FRAG has the sample's
// SN and then a 32-bit fragment base, an ACKNACK has a 64-bit SN base.
inline SentSet parseSet(const Submessage &s)
{
    SentSet out{};
    out.flags = s.flags;
    size_t at = 4 + 8; /* header, reader and writer ids */
    if (s.id == NACK_FRAG_ID) {
        out.sn = ((uint64_t)rdLe32(s.bytes, at) << 32) | rdLe32(s.bytes, at + 4);
        at += 8;
        out.base = rdLe32(s.bytes, at);
        at += 4;
    } else {
        out.base = ((uint64_t)rdLe32(s.bytes, at) << 32) | rdLe32(s.bytes, at + 4);
        at += 8;
    }
    out.bits = rdLe32(s.bytes, at);
    // An empty set carries no bitmap word, and the four octets behind bits are then the count.
    // Reading them as a word would report missing samples that were not asked for.
    out.firstWord = out.bits > 0 ? rdLe32(s.bytes, at + 4) : 0;
    return out;
}

/* ---- The fixture ------------------------------------------------------------------------ */

/* The service fixture with a recording presentation layer in place of the
 * scripted one, a reader that reassembles fragments and sends no
 * preemptive ACKNACK (the answers are then the only messages), and its
 * writer 1 (WRITER). */
class SrReaderReceiveTest : public SrReaderServiceTest {
protected:
    void SetUp() override
    {
        SrReaderServiceTest::SetUp();
        recorder_.enableReliable();
    }

    // The pool settings are filled in even with reassembly off, so the two variants differ in that
    // one flag. A test may change the returned copy before it passes it to start().
    static COMMENDSrReaderServiceReaderProperty receiveProperty(bool reassembly = true)
    {
        COMMENDSrReaderServiceReaderProperty p = readerProperty();
        p.parent.reassembly = reassembly ? 1 : 0;
        p.parent.fragmentPool.initialCount = 2;
        p.parent.fragmentPool.maxCount = 8;
        p.parent.fragmentPool.maxFragmentedSamplesPerTable = 2;
        p.parent.fragmentPool.maxFragmentsPerSample = 1024;
        p.parent.fragmentPool.sampleDataSize = 8192;
        p.parent.fragmentPool.sampleParamsSize = 64;
        p.parent.fragmentPool.name = "srr receive test";
        p.parent.builtinMaxSampleSize = 1024;
        p.disablePreemptiveNack = 1;
        p.nackPeriod = {0, 0};
        return p;
    }

    void start() { start(receiveProperty()); }
    void start(const COMMENDSrReaderServiceReaderProperty &reader) { start(reader, writerProperty()); }
    // The reader has to exist before a writer can be matched to it. Whatever the matching sent is
    // dropped, so sent() starts with the first answer to a delivery. A failed ASSERT leaves this
    // helper but not the test that called it.
    void start(const COMMENDSrReaderServiceReaderProperty &reader,
               const COMMENDSrReaderServiceRemoteWriterProperty &writer)
    {
        ASSERT_EQ(service_->parent.createReader(&service_->parent, &readerWR_, READER_ID, nullptr, &recorder_.sample,
                                                &recorder_.activity, nullptr, &reader, readerEa_, worker_),
                  1);
        ASSERT_EQ(assertWriter(1, writer), 1);
        sent().clear();
    }

    void deliver(const std::vector<std::string> &submessages) { receive(message(submessages)); }
    void deliverAt(const std::vector<std::string> &submessages, const ORXNtpTime &arrival)
    {
        receiveAt(message(submessages), arrival);
    }

    // Gives a copy taken at the moment of the call, so a test must call again after a delivery to
    // see the new state. If the writer is not found, the expectation fails and the zeroed struct
    // is returned.
    COMMENDSrReaderServiceRemoteWriterRW writer()
    {
        COMMENDSrReaderServiceRemoteWriterRW out;
        memset(&out, 0, sizeof(out));
        EXPECT_TRUE(writerArea(1, &out));
        return out;
    }

    COMMENDSrReaderServiceReaderRW reader()
    {
        COMMENDSrReaderServiceReaderRW out;
        memset(&out, 0, sizeof(out));
        EXPECT_TRUE(readerArea(&out));
        return out;
    }

    /* The submessages of kind id in every message sent so far. */
    std::vector<SentSet> sentOf(uint8_t id)
    {
        std::vector<SentSet> out;
        for (const auto &m : sent()) {
            for (const auto &s : submessagesOf(m.bytes)) {
                if (s.id == id) out.push_back(parseSet(s));
            }
        }
        return out;
    }

    // Compares conveniently with small test SNs, because it drops the high word of the base.
    uint32_t base() { return writer().receivedBitmap.base.low; }

    readertest::RecordingReaderListener recorder_;
};

} // namespace srrtest

#endif /* tests_commend_srr_SrReaderReceiveTestSupport_h */
