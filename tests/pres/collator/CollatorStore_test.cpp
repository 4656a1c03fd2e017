/* Storing received DATA and DATA_BATCH into collator entries, judged by the
 * interpreted type plug-in: byte fixtures in both byte orders (with and
 * without key hash, dispose and unregister, writer-removed samples) become
 * the expected entries in the checking and the storing pass, and the two
 * passes agree with a single storing pass. Also the inline QoS stored in the
 * entry, the corrupt sample infos that end a batch, the announced count and
 * the failures that give every entry back; giving back a list whose entry
 * shares its number with a queued one. */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "CollatorCommitSupport.h"
#include "CollatorJudge.h"
#include "CollatorTestSupport.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorStore.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/LogCapture.h"

namespace {

using namespace collatorjudge;

// Bits of the DATA flags byte. Tests pass just kData or kKey: data() and batch() add kLittle from
// their byte order argument, and received() adds kQos when qos_ holds bytes, so the flags match
// what the fixture really built.
constexpr uint8_t kLittle = 0x01, kQos = 0x02, kData = 0x04, kKey = 0x08;

// One sample info of a batch before it is put into bytes. batch() writes padding and flags as one
// byte each, a two-byte offset, and the four-byte length, 8 bytes in total, and then copies the
// tail unchanged. The tail must therefore already be in the byte order of the batch.
struct Info {
    uint8_t padding;
    uint8_t flags;
    uint32_t serializedLength;
    std::vector<char> tail; /* timestamp, offset, inline QoS, as the flags say */
};

/* What one stored sample holds, for comparing passes. */
struct Seen {
    // Position of the entry in list_, not its address, so the result of one pass can be compared
    // with that of a later pass that works on other entries.
    int32_t entry;
    int32_t id; /* Int32Key.id of the deserialized sample; 0 without data */
    // Low word only; the high word is not compared here.
    uint32_t sn;
    int32_t kind;
    std::string keyHash;
    bool operator==(const Seen &o) const
    {
        return entry == o.entry && id == o.id && sn == o.sn && kind == o.kind && keyHash == o.keyHash;
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it to show both vectors when a
// comparison of Seen values fails.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{entry " << s.entry << ", id " << s.id << ", sn " << s.sn << ", kind " << s.kind << ", " << s.keyHash
        << "}";
}

// Fixture for one remote writer and one entry list. A test fills qos_ first, then calls data() or
// batch(), which build payload_ and leave sample_ and rs_ describing it; store() runs a pass over
// list_, and seen() turns the list into comparable values. The buffers are members because the
// received sample refers to them until the last pass has run, so growing one after the sample is
// built would leave it with a stale pointer.
class CollatorStoreTest : public CollatorKeyHashTest {
protected:
    // adjust() has to run before build(), since the overrides change property_ and the collator is
    // made from it. The writer's virtual GUID equals its own GUID, which is what entries are
    // expected to carry when the message names no other. The infinite lifespan lets a test
    // recognize a finite one as coming from inline QoS.
    void SetUp() override
    {
        CollatorKeyHashTest::SetUp();
        adjust();
        build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR);
        writerQueue(PRES_CST_READER_COLLATOR_XCDR);
        writer_.writerGuid = {0x0A, 0x0B, 0x0C, 0x102};
        writer_.virtualGuid = writer_.writerGuid;
        ORXNtpTime_setInfinite(&writer_.lifespan);
        VRAKInlineList_init(&list_);
    }
    // Hook for derived fixtures: change property_ here. c_ is not built yet when this runs, so it
    // must not be used.
    virtual void adjust() {}
    // Entries still in list_ go back before the base class tears the collator down, and the sample
    // count must then be zero. This makes every test of the fixture also a check that entries and
    // their charges balance. c_ may be null when no collator stands.
    void TearDown() override
    {
        if (c_ != nullptr) {
            PRESCstReaderCollator_returnEntryList(c_, &list_, nullptr, worker_);
            EXPECT_EQ(c_->countedSampleCount, 0);
        }
        CollatorKeyHashTest::TearDown();
    }

    // Serialized sample without its 4-byte encapsulation header, because the samples of a batch
    // share the one header that batch() writes. It overwrites data_ on the way.
    std::vector<char> body(int32_t seed, bool little)
    {
        serialize(sampleOf(TypeKind::Int32, seed),
                  little ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE, 0);
        return std::vector<char>(data_.begin() + 4, data_.end());
    }
    // The hash is always computed from the big-endian form, also for samples sent little-endian:
    // the key hash of an instance must not depend on the byte order of the writer.
    std::string hashOf(int32_t seed)
    {
        return hex(expected(sampleOf(TypeKind::Int32, seed), PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE));
    }
    // Appends the low `bytes` bytes of v. For v = 0x0102 and two bytes, little-endian shifts by 0
    // and 8 and gives 02 01; big-endian shifts by 8 and 0 and gives 01 02.
    void put(std::vector<char> &out, uint32_t v, int bytes, bool little)
    {
        for (int k = 0; k < bytes; ++k) {
            const int shift = little ? 8 * k : 8 * (bytes - 1 - k);
            out.push_back((char)((v >> shift) & 0xFF));
        }
    }

    // Builds the received sample from scratch, so nothing a previous case or pass wrote into it
    // survives. payload_ and qos_ must be final before the call, because their current contents
    // and sizes are what the sample is made to describe.
    void received(uint8_t flags, uint32_t sn)
    {
        sample_ = MIGGeneratorSample{};
        rs_ = PRESPsReaderQueueReceivedSample{&sample_, {}, {}, {}, {}, {}, 0, nullptr};
        sample_.sn = {0, sn};
        rs_.firstSampleSn = sample_.sn;
        // Preset to a value the tests never send, so that a number found here after a pass was
        // written by the store from the inline QoS.
        rs_.coherentSetSn = {-1, 0xFFFFFFFFu};
        rs_.groupCoherentSetSn = {-1, 0xFFFFFFFFu};
        sample_.flags = (uint8_t)(flags | (qos_.empty() ? 0 : kQos));
        sample_.writerGuid = writer_.writerGuid;
        collatortest::pointReceivedAt(rs_, sample_, payload_, qos_);
        sample_.hasSourceTimestamp = 1;
        // The timestamp of the message itself. Tests look for the 50 to tell it from the
        // timestamps that batch samples bring along.
        sample_.sourceTimestamp = {50, 7};
    }
    /* A plain DATA of sample `seed` (or its key with kKey). */
    void data(bool little, uint8_t flags, int32_t seed, uint32_t sn = 10)
    {
        // With kKey only the key fields are serialized, as a dispose or unregister sends them.
        // Unlike a batch body, the payload keeps its own encapsulation header.
        serialize(sampleOf(TypeKind::Int32, seed),
                  little ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE,
                  (flags & kKey) ? 1 : 0);
        payload_ = data_;
        isBatch_ = 0;
        received((uint8_t)(flags | (little ? kLittle : 0)), sn);
    }
    /* A DATA_BATCH: encapsulation header, then the bodies. */
    void batch(bool little, const std::vector<Info> &infos, const std::vector<std::vector<char>> &bodies, int32_t count,
               uint32_t sn = 20)
    {
        // Encapsulation header shared by the bodies; its second byte selects the byte order, 1 for
        // little-endian and 0 for big-endian.
        payload_ = {0, (char)(little ? 1 : 0), 0, 0};
        for (const auto &b : bodies) payload_.insert(payload_.end(), b.begin(), b.end());
        info_.clear();
        for (const Info &i : infos) {
            info_.push_back((char)i.padding);
            info_.push_back((char)i.flags);
            // Octets from the end of this field to the inline QoS. 4 steps over the length field
            // alone, which is right when the tail starts with the inline QoS. An info with a
            // sequence number offset in front of its inline QoS needs a larger value, which the
            // test has to patch in.
            put(info_, 4, 2, little);
            put(info_, i.serializedLength, 4, little);
            info_.insert(info_.end(), i.tail.begin(), i.tail.end());
        }
        isBatch_ = 1;
        received(little ? kLittle : 0, sn);
        // The sample keeps a pointer into info_, so a test may still change single bytes of info_
        // after this, but must not resize it.
        sample_.batchSampleInfo.pointer = info_.empty() ? nullptr : info_.data();
        sample_.batchSampleInfo.length = (int32_t)info_.size();
        // Taken from the caller and not from infos.size(), so a test can announce fewer samples
        // than it sends.
        sample_.batchSampleCount = count;
    }

    // Runs one pass. (1, 1, 0) is the checking pass that creates entries, (0, 0, 1) fills the
    // entries already in list_, and (0, 1, 1) creates and fills in one go. result_ is cleared
    // first, so it describes the last pass only.
    int32_t store(int32_t check, int32_t create, int32_t payload)
    {
        PRESCstReaderCollatorStoreParams p = {};
        p.remoteWriterQueue = &writer_;
        p.receivedSample = &rs_;
        p.isBatch = isBatch_;
        p.checkVirtualWriters = check;
        p.createEntries = create;
        p.storePayload = payload;
        result_ = PRESCstReaderCollatorStoreResult{};
        return PRESCstReaderCollator_storeSampleToEntry(c_, &result_, &list_, &p, worker_);
    }
    /* Checking pass then storing pass over the list it built. */
    int32_t twoPasses()
    {
        if (!store(1, 1, 0)) return 0;
        // Saved here because the next store() clears result_. When the checking pass fails,
        // stored_ keeps its earlier value.
        stored_ = result_.storedCount;
        return store(0, 0, 1);
    }

    // The entries in list order. The cast from node to entry relies on the list node being the
    // first member of the entry.
    std::vector<PRESCstReaderCollatorEntry *> entries()
    {
        std::vector<PRESCstReaderCollatorEntry *> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list_); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            out.push_back(reinterpret_cast<PRESCstReaderCollatorEntry *>(n));
        }
        return out;
    }
    // Flattens list_ into one Seen per sample, in list order. Kind and key hash are read from the
    // entry, since its samples share them; the sequence number and the data are read from the
    // sample. An entry without samples adds no element but still uses up an index.
    std::vector<Seen> seen()
    {
        std::vector<Seen> out;
        int32_t index = 0;
        for (PRESCstReaderCollatorEntry *e : entries()) {
            MIGRtpsKeyHash h{};
            memcpy(h.value, e->instanceHandle.keyHash, 16);
            h.length = (uint32_t)e->instanceHandle.length;
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(n);
                int32_t id = 0;
                // After a checking pass there may be no deserialized sample yet, so userData is
                // tested before it is read, and id stays 0.
                if ((s->hasData || s->keyOnly) && s->userData != nullptr) {
                    // Takes off the base value of the test samples, so that id is the seed again:
                    // a sample of seed 3 holds 0x01020307 and shows up as 3.
                    id = static_cast<AnySample *>(s->userData)->int32Key.id - 0x01020304;
                }
                out.push_back({index, id, s->physicalSn.low, e->messageKind, hex(h)});
            }
            ++index;
        }
        return out;
    }
    // Gives back what list_ holds without naming a writer queue, as these entries were never
    // queued. Entry pointers and samples obtained before must not be used afterwards.
    void returnAll() { PRESCstReaderCollator_returnEntryList(c_, &list_, nullptr, worker_); }

    std::vector<char> payload_, info_, qos_;
    MIGGeneratorSample sample_{};
    PRESPsReaderQueueReceivedSample rs_{&sample_, {}, {}, {}, {}, {}, 0, nullptr};
    PRESCstReaderCollatorStoreResult result_{};
    VRAKInlineList list_{};
    int32_t isBatch_ = 0;
    int32_t stored_ = 0;
};

/* ---- Plain DATA ------------------------------------------------------------------ */

TEST_F(CollatorStoreTest, DataBecomesOneEntryInBothPassesAndByteOrders)
{
    // A key hash that differs from the one computed for the sample. Finding it in the entry shows
    // that a sent hash is taken as it is, while the rounds without it expect hashOf(3).
    const std::vector<uint8_t> sent(16, 0x5A);
    for (bool little : {true, false}) {
        for (bool withKeyHash : {false, true}) {
            SCOPED_TRACE(std::string(little ? "LE" : "BE") + (withKeyHash ? " with key hash" : ""));
            qos_ = withKeyHash ? parameterList(little, {{0x0070, sent}}) : std::vector<char>{};
            data(little, kData, 3);
            const int32_t calls = judge_.deserializeCalls;
            ASSERT_TRUE(store(1, 1, 0)) << logtest::allLogged();
            EXPECT_EQ(result_.storedCount, 1);
            /* The checking pass deserializes nothing but what a key hash needs. */
            EXPECT_EQ(judge_.deserializeCalls - calls, 0);
            ASSERT_TRUE(store(0, 0, 1)) << logtest::allLogged();
            const std::string hash = withKeyHash ? "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a/16" : hashOf(3);
            EXPECT_EQ(seen(), (std::vector<Seen>{{0, 3, 10, 0, hash}}));
            PRESCstReaderCollatorEntry *e = entries().at(0);
            EXPECT_EQ(e->sn.low, 10u);
            // The message names no virtual writer, so the virtual number is the physical one, 10.
            EXPECT_EQ(e->virtualSn.low, 10u);
            EXPECT_EQ(e->firstSample.sourceTimestamp.sec, 50);
            EXPECT_EQ(e->encapsulationId,
                      little ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
            EXPECT_EQ(c_->countedSampleCount, 1);
            /* A single storing pass gives the same. */
            const std::vector<Seen> twoPass = seen();
            // The list has to be empty before the single pass creates its own entries; the values
            // to compare were copied out just before.
            returnAll();
            ASSERT_TRUE(store(0, 1, 1));
            EXPECT_EQ(seen(), twoPass);
            returnAll();
            EXPECT_EQ(c_->countedSampleCount, 0);
        }
    }
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(CollatorStoreTest, DisposeAndUnregisterCarryTheirKindAndKey)
{
    // Status byte against expected messageKind. The low two bits change places: 1 (dispose)
    // becomes 2, 2 (unregister) becomes 1, 3 stays 3, and a key without a status bit is kind 0.
    struct Case {
        uint8_t status;
        int32_t kind;
    } cases[] = {{1, 2}, {2, 1}, {3, 3}, {0, 0}};
    for (bool little : {true, false}) {
        for (const Case &k : cases) {
            // The status is four octets with the flags in the last one, in both byte orders, which
            // is why the bytes are written out here and not swapped.
            qos_ = parameterList(little, {{0x0071, {0, 0, 0, k.status}}});
            data(little, kKey, 4);
            ASSERT_TRUE(twoPasses()) << logtest::allLogged();
            EXPECT_EQ(seen(), (std::vector<Seen>{{0, 4, 10, k.kind, hashOf(4)}}));
            EXPECT_EQ(entries().at(0)->firstSample.keyOnly, 1);
            EXPECT_EQ(entries().at(0)->hasKey, 1);
            returnAll();
        }
    }
}

TEST_F(CollatorStoreTest, InlineQosLandsInTheEntry)
{
    // A GUID travels as octets, so the same vector serves both byte orders. The last four octets,
    // 00 00 02 03, must be read as object id 0x0203 in either round.
    const std::vector<uint8_t> guidOther = {0x00, 0, 0, 0x0A, 0, 0, 0, 0x0B, 0, 0, 0, 0x0C, 0, 0, 0x02, 0x03};
    for (bool little : {true, false}) {
        // A four-byte value in the byte order of the message, for the parameters that do follow
        // it.
        auto word = [&](uint32_t v) {
            std::vector<char> b;
            put(b, v, 4, little);
            return std::vector<uint8_t>(b.begin(), b.end());
        };
        auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        // A sequence number goes out as high word, then low word, each in the byte order of the
        // message.
        const std::vector<uint8_t> sn7 = cat(word(0), word(7));
        // The values differ from one parameter to the next (9, 3, 5, 7, 8, 33, 11, 12), so one
        // stored in the wrong field would show. The status octets 00 05 00 00 have no dispose or
        // unregister bit: they must reach vendorStatusFlags as 0x00050000 and leave messageKind at
        // 0.
        qos_ = parameterList(little, {{0x0006, word(9)},
                                      {0x0023, cat(word(3), word(0x80000000u))},
                                      {0x002B, cat(word(5), word(0))},
                                      {0x0056, sn7},
                                      {0x0063, cat(word(0), word(8))},
                                      {0x0061, cat(guidOther, cat(word(0), word(33)))},
                                      {0x8010, guidOther},
                                      {0x8020, cat(word(11), word(12))},
                                      {0x0071, {0x00, 0x05, 0, 0}},
                                      {0x001A, {}}});
        data(little, kData, 1);
        ASSERT_TRUE(twoPasses()) << logtest::allLogged();
        PRESCstReaderCollatorEntry *e = entries().at(0);
        EXPECT_EQ(e->inlineOwnershipStrength, 9);
        // An exact comparison: the six parameters that own a flag set it, the last of them with an
        // empty value, and the other four must not add a bit.
        EXPECT_EQ(e->inlineQosFlags,
                  (uint32_t)(PRES_INLINE_QOS_FLAG_OWNERSHIP_STRENGTH | PRES_INLINE_QOS_FLAG_DEADLINE |
                             PRES_INLINE_QOS_FLAG_LIFESPAN | PRES_INLINE_QOS_FLAG_COHERENT_SET |
                             PRES_INLINE_QOS_FLAG_GROUP_COHERENT_SET | PRES_INLINE_QOS_FLAG_RELIABILITY));
        EXPECT_EQ(e->deadline.sec, 3);
        EXPECT_EQ(e->deadline.frac, 0x80000000u);
        EXPECT_EQ(e->lifespan.sec, 5);
        EXPECT_EQ(writer_.lifespan.sec, 5); /* the writer's lifespan follows */
        EXPECT_EQ(c_->entryExpirationEnabled, 1);
        EXPECT_EQ(e->coherentSetSn.low, 7u);
        // The store also writes the coherent set number back into the received sample, not just
        // into the entry.
        EXPECT_EQ(rs_.coherentSetSn.low, 7u);
        EXPECT_EQ(e->groupCoherentSetSn.low, 8u);
        EXPECT_EQ(e->orderingVirtualGuid.objectId, 0x0203u);
        // The GUID and number sent together in parameter 0x0061 replace the identity of the writer
        // for ordering, so the virtual number is 33 although the physical one is 10.
        EXPECT_EQ(e->virtualSn.low, 33u);
        EXPECT_EQ(e->firstSample.virtualSn.low, 33u);
        EXPECT_EQ(e->relatedReaderGuid.hostId, 0x0Au);
        EXPECT_EQ(e->vendorParameterValues[1], 12);
        EXPECT_EQ(e->vendorStatusFlags, 0x00050000u);
        EXPECT_EQ(e->messageKind, 0);
        EXPECT_EQ(e->writerGuid.objectId, 0x102u);
        EXPECT_EQ(e->sourceGuid.objectId, 0x102u); /* none sent: the writer's virtual GUID */
        EXPECT_EQ(e->orderingVirtualGuidValid, 1);
        EXPECT_EQ(e->relevant, 1);
        returnAll();
        // The pass changed the lifespan of the writer. Without this reset the big-endian round
        // could find the 5 seconds left by the little-endian one.
        ORXNtpTime_setInfinite(&writer_.lifespan);
    }
}

TEST_F(CollatorStoreTest, DirectedWritesMakeTheEntryRelevantWhenAnyNamesTheReader)
{
    // The two GUIDs below differ in their last octet only, so a comparison that stops at the
    // prefix would take the other reader for this one.
    c_->base.property.readerGuid = {1, 2, 3, 4};
    const std::vector<uint8_t> me = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    const std::vector<uint8_t> other = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5};
    struct Case {
        std::vector<std::vector<uint8_t>> directed;
        // No directed write at all means the sample is for everyone. Otherwise one match is enough
        // wherever it stands: {me, other} guards against a later mismatch undoing an earlier
        // match.
        int32_t relevant;
    } cases[] = {{{}, 1}, {{other}, 0}, {{other, me}, 1}, {{me, other}, 1}, {{other, other}, 0}};
    for (const Case &k : cases) {
        std::vector<char> list;
        for (const auto &g : k.directed) {
            // Built without the sentinel, so several parameters with the same id can be joined
            // into one list. The sentinel is appended once, after the loop.
            std::vector<char> one = parameterList(true, {{0x0057, g}}, false);
            list.insert(list.end(), one.begin(), one.end());
        }
        std::vector<char> end = parameterList(true, {});
        list.insert(list.end(), end.begin(), end.end());
        qos_ = list;
        data(true, kData, 1);
        // The checking pass alone is enough here, as relevant is already decided when the entry is
        // created.
        ASSERT_TRUE(store(1, 1, 0));
        EXPECT_EQ(entries().at(0)->relevant, k.relevant);
        returnAll();
    }
}

TEST_F(CollatorStoreTest, FailuresGiveEveryEntryBackWithTheirStatus)
{
    /* An undeserializable payload: lost for its data. */
    data(true, kData, 1);
    // Leaves the 4-byte header and two bytes of body. Shrinking does not move the buffer, so only
    // the length in rs_ has to follow.
    payload_.resize(6);
    rs_.data.length = 6;
    sample_.flags = kLittle | kData;
    // The sent key hash lets the checking pass succeed without touching the payload. The damage is
    // therefore first met by the storing pass, which is the path wanted here.
    qos_ = parameterList(true, {{0x0070, std::vector<uint8_t>(16, 1)}});
    sample_.flags |= kQos;
    // data() ran before qos_ was filled, so pointer, lengths and flag are set by hand. Calling it
    // again would rebuild the whole payload.
    sample_.inlineQos.pointer = qos_.data();
    sample_.inlineQos.length = sample_.inlineQosLength = (int32_t)qos_.size();
    ASSERT_TRUE(store(1, 1, 0));
    EXPECT_FALSE(store(0, 0, 1));
    EXPECT_EQ(result_.lostCount, 1);
    EXPECT_EQ(result_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
    // A failed pass empties the list itself; the caller has nothing left to give back.
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    EXPECT_TRUE(logtest::logged("deserialize sample error in topic 'Topic' with type 'Type'")) << logtest::allLogged();
    logtest::clearCaptured();

    /* An inline QoS without its sentinel drops the DATA. */
    qos_ = parameterList(true, {{0x0071, {0, 0, 0, 1}}}, false);
    data(true, kData, 1);
    EXPECT_FALSE(store(1, 1, 0));
    EXPECT_EQ(result_.status, PRES_CST_READER_COLLATOR_STORE_FAILURE);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    EXPECT_TRUE(logtest::logged("store inline qos in entry")) << logtest::allLogged();

    /* maxSamples reached: a limit. */
    qos_.clear();
    data(true, kData, 1);
    // With room for no sample the result must be the limit status, which a caller can tell from
    // the plain failure above.
    c_->maxSamples = 0;
    EXPECT_FALSE(store(1, 1, 0));
    EXPECT_EQ(result_.status, PRES_CST_READER_COLLATOR_STORE_LIMIT);
    c_->maxSamples = -1;
    EXPECT_EQ(c_->countedSampleCount, 0);
}

/* ---- DATA_BATCH -------------------------------------------------------------------- */

class CollatorStoreBatchTest : public CollatorStoreTest {
protected:
    // A sample info without padding that carries data. Cases that need padding or an odd length
    // build Info directly.
    Info info(uint8_t flags, uint32_t length, std::vector<char> tail = {})
    {
        return Info{0, (uint8_t)(flags | PRES_BATCH_SAMPLE_FLAG_DATA), length, std::move(tail)};
    }
    /* Both passes, then a single storing pass: the same entries. */
    std::vector<Seen> agreeingPasses()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The entries of the single pass stay in list_, so the caller
        // can look at them and has to give them back.
        EXPECT_TRUE(twoPasses()) << logtest::allLogged();
        const std::vector<Seen> two = seen();
        returnAll();
        EXPECT_TRUE(store(0, 1, 1)) << logtest::allLogged();
        EXPECT_EQ(seen(), two);
        return two;
    }
};

TEST_F(CollatorStoreBatchTest, RunsOfOneInstanceAndKindShareAnEntry)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "LE" : "BE");
        // The length of a body depends on the type and not on the seed, so one n fits the bodies
        // of the round.
        const uint32_t n = (uint32_t)body(0, little).size();
        /* A A A B B: two entries of three and two samples. */
        batch(little, {info(0, n), info(0, n), info(0, n), info(0, n), info(0, n)},
              {body(1, little), body(1, little), body(1, little), body(2, little), body(2, little)}, 5);
        // Samples are numbered on from the 20 of the message. A new entry starts at the fourth
        // sample, where the key hash changes.
        EXPECT_EQ(agreeingPasses(), (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)},
                                                       {0, 1, 21, 0, hashOf(1)},
                                                       {0, 1, 22, 0, hashOf(1)},
                                                       {1, 2, 23, 0, hashOf(2)},
                                                       {1, 2, 24, 0, hashOf(2)}}));
        EXPECT_EQ(stored_, 5);
        // Counts entries within the batch, not samples: the second entry has 1, although its first
        // sample is the fourth of the batch.
        EXPECT_EQ(entries().at(1)->batchIndex, 1);
        EXPECT_EQ(c_->countedSampleCount, 5);
        returnAll();

        /* A dispose of A in the middle of A's run starts a new entry. */
        std::vector<char> dispose = parameterList(little, {{0x0071, {0, 0, 0, 1}}});
        batch(little, {info(0, n), info(PRES_BATCH_SAMPLE_FLAG_INLINE_QOS, n, dispose), info(0, n)},
              {body(1, little), body(1, little), body(1, little)}, 3);
        // The instance is the same throughout, but the kind goes 0, 2, 0. Entries hold a single
        // kind and keep the order of arrival, so the third sample cannot rejoin the first entry.
        EXPECT_EQ(agreeingPasses(),
                  (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)}, {1, 1, 21, 2, hashOf(1)}, {2, 1, 22, 0, hashOf(1)}}));
        returnAll();
    }
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(CollatorStoreBatchTest, SentKeyHashesTimestampsAndOffsetsAreTaken)
{
    for (bool little : {true, false}) {
        const uint32_t n = (uint32_t)body(0, little).size();
        std::vector<char> stamped;
        put(stamped, 77, 4, little);
        put(stamped, 1, 4, little);
        std::vector<char> offset;
        put(offset, 5, 4, little);
        const std::vector<char> keyHash = parameterList(little, {{0x0070, std::vector<uint8_t>(16, 0x33)}});
        // The first info takes 8 bytes and the second 8 plus an 8-byte timestamp, so the third
        // starts at byte 24 and its octetsToInlineQos at byte 26. That field becomes 8, the length
        // field plus the 4-byte offset; its low byte is the first one in little-endian and the
        // second in big-endian.
        batch(little,
              {info(0, n), info(PRES_BATCH_SAMPLE_FLAG_TIMESTAMP, n, stamped),
               info(PRES_BATCH_SAMPLE_FLAG_SN_OFFSET | PRES_BATCH_SAMPLE_FLAG_INLINE_QOS, n,
                    [&] {
                        std::vector<char> t = offset;
                        t.insert(t.end(), keyHash.begin(), keyHash.end());
                        return t;
                    }())},
              {body(1, little), body(1, little), body(2, little)}, 3);
        /* octetsToInlineQos of the third info points past its offset. */
        info_[2 * 8 + 8 + 2 + (little ? 0 : 1)] = 8;
        const int32_t calls = judge_.serializedToKeyHashCalls + judge_.deserializeCalls;
        ASSERT_TRUE(store(1, 1, 0)) << logtest::allLogged();
        EXPECT_EQ(judge_.serializedToKeyHashCalls + judge_.deserializeCalls - calls,
                  2); /* the sent one is not computed */
        ASSERT_TRUE(store(0, 0, 1)) << logtest::allLogged();
        // The offset counts from the number of the sample before: 21 + 5 = 26, not from the 22
        // this sample would otherwise get.
        EXPECT_EQ(seen(), (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)},
                                             {0, 1, 21, 0, hashOf(1)},
                                             {1, 2, 26, 0, "33333333333333333333333333333333/16"}}));
        // Collected across both entries, so the index is the position in the batch.
        std::vector<PRESCstReaderCollatorSample *> samples;
        for (PRESCstReaderCollatorEntry *e : entries()) {
            for (VRAKInlineListNode *s = VRAKInlineList_getFirst(&e->samples); s; s = VRAKInlineListNode_getNext(s)) {
                samples.push_back(reinterpret_cast<PRESCstReaderCollatorSample *>(s));
            }
        }
        /* The first takes the DATA's timestamp, the third the second's. */
        EXPECT_EQ(samples.at(0)->sourceTimestamp.sec, 50);
        EXPECT_EQ(samples.at(1)->sourceTimestamp.sec, 77);
        EXPECT_EQ(samples.at(2)->sourceTimestamp.sec, 77);
        returnAll();
    }
}

TEST_F(CollatorStoreBatchTest, WriterRemovedSamplesAreDroppedUnlessCounted)
{
    const uint32_t n = (uint32_t)body(0, true).size();
    const uint8_t removed = PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED;
    for (int32_t counted : {0, 1}) {
        c_->childProperty.countWriterRemovedBatchSamples = counted;
        // Cleared in each round, since the drop is expected to be counted once whether the sample
        // is kept or not.
        c_->statistics.writer_removed_batch_sample_dropped_sample_count = 0;
        batch(true, {info(0, n), info(removed, n), info(0, n)}, {body(1, true), body(1, true), body(1, true)}, 3);
        ASSERT_TRUE(twoPasses()) << logtest::allLogged();
        EXPECT_EQ(c_->statistics.writer_removed_batch_sample_dropped_sample_count, 1);
        const std::vector<Seen> got = seen();
        if (counted) {
            EXPECT_EQ(got.size(), 3u);
            auto *kept = reinterpret_cast<PRESCstReaderCollatorSample *>(
                VRAKInlineListNode_getNext(VRAKInlineList_getFirst(&entries().at(0)->samples)));
            // A kept sample is marked with bit 0x20, so it can be told from one the writer did not
            // remove.
            EXPECT_EQ(kept->vendorStatusFlags & 0x20u, 0x20u);
        } else {
            // The dropped sample still uses up its number and its bytes: the next one is 22, and
            // its body is found behind the removed one.
            EXPECT_EQ(got, (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)}, {0, 1, 22, 0, hashOf(1)}}));
        }
        returnAll();
    }
    c_->childProperty.countWriterRemovedBatchSamples = 0;
}

TEST_F(CollatorStoreBatchTest, AnnouncedCountEndsTheWalk)
{
    const uint32_t n = (uint32_t)body(0, true).size();
    // Three infos and three bodies, but a count of 2. The third sample is complete and must
    // nevertheless stay out, so the walk has to stop at the count and not at the end of the infos.
    batch(true, {info(0, n), info(0, n), info(0, n)}, {body(1, true), body(2, true), body(3, true)}, 2);
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 2);
    EXPECT_EQ(seen().size(), 2u);
    EXPECT_EQ(c_->countedSampleCount, 2);
}

TEST_F(CollatorStoreBatchTest, CorruptSampleInfoEndsTheBatchBeforeAnyRead)
{
    const uint32_t n = (uint32_t)body(0, true).size();
    struct Case {
        const char *name;
        // Replaces the second of three infos. Padding 9 of length 8 would leave -1 bytes of data;
        // 0x7FFFFFF0 can overflow a signed 32-bit position it is added to; and 2 * n + 1 is more
        // than the n bytes left after the first sample, though less than the whole payload of 2 *
        // n + 4.
        Info second;
    } cases[] = {
        {"padding above length", Info{9, PRES_BATCH_SAMPLE_FLAG_DATA, 8, {}}},
        {"length beyond payload", Info{0, PRES_BATCH_SAMPLE_FLAG_DATA, 0x7FFFFFF0u, {}}},
        {"length just beyond payload", Info{0, PRES_BATCH_SAMPLE_FLAG_DATA, 2 * n + 1, {}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        batch(true, {info(0, n), k.second, info(0, n)}, {body(1, true), body(2, true)}, 3);
        const int32_t calls = judge_.deserializeCalls + judge_.serializedToKeyHashCalls;
        // Corrupt infos do not fail the pass: it succeeds with the samples before them and reports
        // the loss in lostReason. The third info is well formed but is given up too, as its
        // position depends on the length of the second.
        ASSERT_TRUE(store(1, 1, 0)) << logtest::allLogged();
        EXPECT_EQ(result_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
        EXPECT_EQ(result_.storedCount, 1);
        // One call, for the key of the first sample. The corrupt sample must be rejected before
        // its bytes are handed to the type plug-in.
        EXPECT_EQ(judge_.deserializeCalls + judge_.serializedToKeyHashCalls - calls, 1);
        ASSERT_TRUE(store(0, 0, 1));
        EXPECT_EQ(seen(), (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)}}));
        returnAll();
        EXPECT_TRUE(logtest::logged("Batch sample info.")) << logtest::allLogged();
        // Otherwise the message of this round would satisfy the log check of the next.
        logtest::clearCaptured();
    }
    /* octetsToInlineQos beyond the block fails the call. */
    batch(true, {info(0, n)}, {body(1, true)}, 1);
    // Low byte of the little-endian offset: 240 octets, while the block of infos is 8 bytes long.
    // Here the whole call fails and no entry stays, unlike the cases above.
    info_[2] = (char)0xF0;
    EXPECT_FALSE(store(1, 1, 0));
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    EXPECT_TRUE(logtest::logged("deserialize batch sample info")) << logtest::allLogged();
}

TEST_F(CollatorStoreBatchTest, UndeserializableBatchSampleIsLostAndTheRestKept)
{
    const uint32_t n = (uint32_t)body(0, true).size();
    /* The second sample's key hash is sent, its 4 bytes are too short for
     * its type: the checking pass keeps it, the storing pass loses it. */
    std::vector<char> shortBody = body(2, true);
    // The info announces the same 4 bytes, so the third body is still found at its place.
    shortBody.resize(4);
    const std::vector<char> keyHash = parameterList(true, {{0x0070, std::vector<uint8_t>(16, 0x44)}});
    batch(true, {info(0, n), info(PRES_BATCH_SAMPLE_FLAG_INLINE_QOS, 4, keyHash), info(0, n)},
          {body(1, true), shortBody, body(3, true)}, 3);
    ASSERT_TRUE(store(1, 1, 0)) << logtest::allLogged();
    EXPECT_EQ(result_.storedCount, 3);
    EXPECT_EQ(c_->countedSampleCount, 3);
    ASSERT_TRUE(store(0, 0, 1)) << logtest::allLogged();
    EXPECT_EQ(result_.lostCount, 1);
    EXPECT_EQ(result_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
    // The lost sample was alone in its entry, so that entry leaves the list and the third sample
    // moves up to index 1. Its number stays 22.
    EXPECT_EQ(seen(), (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)}, {1, 3, 22, 0, hashOf(3)}}));
    // The charge taken for the lost sample in the checking pass is given back: 3 becomes 2.
    EXPECT_EQ(c_->countedSampleCount, 2);
    EXPECT_TRUE(logtest::logged("deserialize sample error")) << logtest::allLogged();
}

TEST_F(CollatorStoreBatchTest, PaddingIsPassedOverAndNotDeserialized)
{
    for (bool little : {true, false}) {
        std::vector<char> padded = body(1, little);
        const uint32_t n = (uint32_t)padded.size();
        padded.insert(padded.end(), 4, (char)0xEE);
        // The length in the info includes the padding, n + 4, because that is the distance to the
        // next body.
        batch(little, {Info{4, PRES_BATCH_SAMPLE_FLAG_DATA, n + 4, {}}, info(0, n)}, {padded, body(2, little)}, 2);
        EXPECT_EQ(agreeingPasses(), (std::vector<Seen>{{0, 1, 20, 0, hashOf(1)}, {1, 2, 21, 0, hashOf(2)}}));
        auto *first =
            reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&entries().at(0)->samples));
        // What is recorded for the sample is the length without the padding, (n + 4) - 4 = n.
        EXPECT_EQ(first->serializedSize, (int32_t)n);
        returnAll();
    }
}

TEST_F(CollatorStoreBatchTest, XcdrWriterToXcdr2ReaderGetsBothKeyHashes)
{
    // SetUp built a reader for XCDR alone, so the collator is replaced by one that accepts both
    // representations, and the writer is set up again just as SetUp does it.
    destroy();
    build(TypeKind::Int32, 0, PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2);
    writerQueue(PRES_CST_READER_COLLATOR_XCDR);
    writer_.writerGuid = {0x0A, 0x0B, 0x0C, 0x102};
    writer_.virtualGuid = writer_.writerGuid;
    ORXNtpTime_setInfinite(&writer_.lifespan);
    const uint32_t n = (uint32_t)body(0, true).size();
    batch(true, {info(0, n), info(0, n)}, {body(1, true), body(1, true)}, 2);
    ASSERT_TRUE(twoPasses()) << logtest::allLogged();
    ASSERT_EQ(entries().size(), 1u);
    PRESCstReaderCollatorEntry *e = entries().at(0);
    const AnySample sample = sampleOf(TypeKind::Int32, 1);
    // The primary handle carries the XCDR2 hash although the samples arrive as XCDR; the hash in
    // the representation of the writer goes into the secondary handle. Both samples share one
    // entry, so the two handles are stored once for the run.
    const MIGRtpsKeyHash primary = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE);
    const MIGRtpsKeyHash secondary = expected(sample, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
    EXPECT_EQ(std::vector<uint8_t>(e->instanceHandle.keyHash, e->instanceHandle.keyHash + 16), bytesOf(primary));
    EXPECT_EQ(e->instanceHandle.kind, PRES_INSTANCE_HANDLE_KIND_XCDR2);
    EXPECT_EQ(std::vector<uint8_t>(e->secondaryInstanceHandle.keyHash, e->secondaryInstanceHandle.keyHash + 16),
              bytesOf(secondary));
    EXPECT_EQ(e->secondaryInstanceHandle.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_EQ(VRAKInlineList_getSize(&e->samples), 2);
}

/* ---- Local data ---------------------------------------------------------------------- */

int32_t copyAnySample(PRESTypePluginEndpointData, void *destination, const void *source)
{
    // A bytewise copy, enough for the Int32 samples stored here; a pointer inside the sample would
    // end up shared by source and destination.
    memcpy(destination, source, sizeof(AnySample));
    return 1;
}

TEST_F(CollatorStoreTest, LocalSamplesTakeTheNextLocalNumberAndTheirOwnIdentity)
{
    // A local sample arrives as an object and not as bytes, so it is copied through the plug-in
    // where received data would be deserialized.
    plugin_.copySample = copyAnySample;
    const AnySample sample = sampleOf(TypeKind::Int32, 6);
    PRESCstReaderCollatorLocalData local = {};
    local.sample = &sample;
    // No number given, which makes the store take the one after lastLocalSn.
    local.sn = {-1, 0xFFFFFFFFu};
    local.virtualSn = {-1, 0xFFFFFFFFu};
    local.relatedOriginalWriterSn = {-1, 0xFFFFFFFFu};
    local.sourceTimestampSec = 9;
    local.sourceTimestampNanosec = 500000000;
    // The GUID as octets, high byte first: host id 7 and object id 0x102. The object id equals
    // that of the writer, so only the host id tells the two identities apart in the checks below.
    const uint8_t original[16] = {0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 1, 2};
    memcpy(local.virtualWriterGuid.value, original, 16);
    // The low word is at its maximum, so the next number must carry: {0, 0xFFFFFFFF} becomes {1,
    // 0}.
    writer_.lastLocalSn = {0, 0xFFFFFFFFu};
    // Captures by reference, so changes made to `local` between calls take effect in the next one.
    auto storeLocal = [&](int32_t check, int32_t create, int32_t payload) {
        PRESCstReaderCollatorStoreParams p = {};
        p.remoteWriterQueue = &writer_;
        p.localData = &local;
        p.isBatch = 1; /* ignored: a local sample is never a batch */
        p.checkVirtualWriters = check;
        p.createEntries = create;
        p.storePayload = payload;
        return PRESCstReaderCollator_storeSampleToEntry(c_, &result_, &list_, &p, worker_);
    };
    ASSERT_TRUE(storeLocal(1, 1, 0)) << logtest::allLogged();
    ASSERT_TRUE(storeLocal(0, 0, 1)) << logtest::allLogged();
    EXPECT_EQ(seen(), (std::vector<Seen>{{0, 6, 0, 0, hashOf(6)}}));
    PRESCstReaderCollatorEntry *e = entries().at(0);
    EXPECT_EQ(e->sn.high, 1); /* the carry into the high word */
    EXPECT_EQ(e->sn.low, 0u);
    EXPECT_EQ(writer_.lastLocalSn.high, 1);
    EXPECT_EQ(e->firstSample.sourceTimestamp.sec, 9);
    // The product for half a second, 1152921504500000000, falls just short of 2^60. The shift
    // rounds down to 2^31 - 1, so the fraction is 0x7FFFFFFF and not 0x80000000.
    EXPECT_EQ(e->firstSample.sourceTimestamp.frac, 0x7FFFFFFFu); /* nanoseconds * 2305843009 >> 29 */
    EXPECT_EQ(e->orderingVirtualGuid.objectId, 0x102u);
    EXPECT_EQ(e->orderingVirtualGuid.hostId, 7u);
    EXPECT_EQ(e->writerGuid.objectId, 0x102u);
    returnAll();

    /* A dispose with its handle only: key-only, the handle as given. */
    local.sample = nullptr;
    local.kindFlags = PRES_CST_READER_COLLATOR_LOCAL_DISPOSE;
    // A number that is given is used as it stands, and lastLocalSn follows it.
    local.sn = {0, 40};
    // Without a sample there is no key to compute a hash from, so the handle has to come from the
    // caller.
    memset(local.keyHash.keyHash, 0x66, 16);
    local.keyHash.length = 16;
    local.keyHash.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    ASSERT_TRUE(storeLocal(0, 1, 1)) << logtest::allLogged();
    e = entries().at(0);
    EXPECT_EQ(e->messageKind, 2);
    EXPECT_EQ(e->firstSample.keyOnly, 1);
    EXPECT_EQ(e->sn.low, 40u);
    EXPECT_EQ(e->instanceHandle.keyHash[3], 0x66);
    EXPECT_EQ(writer_.lastLocalSn.low, 40u);
    returnAll();
    EXPECT_EQ(logtest::allLogged(), "");
}

/* ---- Virtual writers ------------------------------------------------------------------ */

class CollatorStoreVirtualWriterTest : public CollatorStoreBatchTest {
protected:
    // The checks on virtual writers need the virtual writer list, and this mode has to be set
    // before the collator is created.
    void adjust() override
    {
        property_.base.virtualWriterMode = 1;
        property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC;
    }
};

TEST_F(CollatorStoreVirtualWriterTest, SamplesTheVirtualWriterDeliveredAreDroppedByTheCheck)
{
    ASSERT_NE(c_->virtualWriterList, nullptr);
    int32_t failReason = 0;
    PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c_->virtualWriterList, c_->virtualReader, &failReason, &writer_.virtualGuid, 1);
    ASSERT_NE(vw, nullptr);
    // Numbers up to and including 21 count as delivered. Of the batch 20, 21, 22 only the last is
    // new, which makes two drops and one stored sample.
    vw->lastDeliveredVirtualSn = {0, 21};
    writer_.virtualWriter = vw;
    const uint32_t n = (uint32_t)body(0, true).size();
    batch(true, {info(0, n), info(0, n), info(0, n)}, {body(1, true), body(1, true), body(1, true)}, 3);
    ASSERT_TRUE(twoPasses()) << logtest::allLogged();
    EXPECT_EQ(stored_, 1);
    EXPECT_EQ(seen(), (std::vector<Seen>{{0, 1, 22, 0, hashOf(1)}}));
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 2);
    returnAll();

    /* A plain DATA already delivered: nothing stored, success. */
    data(true, kData, 1, 21);
    // Being dropped as a repeat is no error: the pass succeeds with an empty list, and the storing
    // pass over that empty list succeeds too.
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 3);
    EXPECT_EQ(c_->countedSampleCount, 0);
    /* A later one is kept. */
    data(true, kData, 1, 22);
    ASSERT_TRUE(twoPasses());
    // 22 was stored and given back above and is still accepted. Storing alone does not move
    // lastDeliveredVirtualSn.
    EXPECT_EQ(stored_, 1);
}

class CollatorStoreInstanceScopeTest : public CollatorStoreBatchTest {
protected:
    // Like the fixture above, but with instance scope, so the mark that decides sits in the
    // instance and not in the virtual writer as a whole.
    void adjust() override
    {
        property_.base.virtualWriterMode = 1;
        property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE;
    }
};

/* With instance access scope the instance's own record of the virtual
 * writer decides on arrival: a number its instance committed already is
 * dropped before it takes room, a later one is kept, and an instance
 * without a record (or unknown) leaves the decision to the commit. */
TEST_F(CollatorStoreInstanceScopeTest, RepeatsOfAnInstanceAreDroppedOnArrival)
{
    ASSERT_NE(c_->virtualWriterList, nullptr);
    data(true, kData, 1, 21);
    ASSERT_TRUE(twoPasses()) << logtest::allLogged();
    EXPECT_EQ(stored_, 1) << "no instance yet: kept for the commit";
    // Copied by value, because the entry it comes from is given back on the next line and the
    // handle is needed later to create the instance.
    const PRESInstanceHandle handle = entries().at(0)->instanceHandle;
    returnAll();
    int32_t failReason = 0;
    PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c_->virtualWriterList, c_->virtualReader, &failReason, &writer_.virtualGuid, 0);
    ASSERT_NE(vw, nullptr);
    const ORXNtpTime now = {1, 0};
    PRESCstReaderCollatorKeyedEntry *instance =
        PRESCstReaderCollator_addInstanceEntry(c_, &handle, nullptr, 0, nullptr, &now, nullptr);
    ASSERT_NE(instance, nullptr) << logtest::allLogged();
    data(true, kData, 1, 21);
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 1) << "no record of the writer in the instance yet";
    returnAll();
    PRESCstReaderCollatorInstanceVirtualWriterEntry *record =
        PRESCstReaderCollator_assertInstanceVirtualWriterEntry(c_, nullptr, instance, vw, nullptr);
    ASSERT_NE(record, nullptr);
    // Sets the mark a commit would leave, without running one.
    record->lastCommittedVirtualSn = {0, 21};
    // The test compares against this starting value, so drops counted earlier do not matter.
    const int64_t droppedBefore = c_->statistics.virtual_duplicate_dropped_sample_count;

    // The same DATA that was kept twice before is dropped now, the record in the instance being
    // the one thing that changed. The sample is not charged either.
    data(true, kData, 1, 21);
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&list_), 0);
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, droppedBefore + 1);
    EXPECT_EQ(c_->countedSampleCount, 0);
    /* Another instance's sample with the same number is new there. */
    data(true, kData, 2, 21);
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 1);
    returnAll();
    // 22 lies above the mark of 21 in the same instance, so it is kept.
    data(true, kData, 1, 22);
    ASSERT_TRUE(twoPasses());
    EXPECT_EQ(stored_, 1);
    returnAll();
}

/* Giving back a list with a queue: only the very entry queued leaves the
 * queue, and its node goes back to the node allocator. */
class CollatorReturnEntryListTest : public collatortest::CommitFixture {
protected:
    // Counts the node and then passes it on to the saved function with the saved parameter, so it
    // really is freed and the count does not change how the list behaves.
    static void countingDestroy(void *param, VRAKSkiplistNode *node)
    {
        auto *self = static_cast<CollatorReturnEntryListTest *>(param);
        ++self->destroyedNodes_;
        self->destroy_(self->destroyParam_, node);
    }
    // Call it once, after the collator is created. A second call would save countingDestroy as the
    // function to forward to, and it would then call itself without end.
    void countNodeReturns()
    {
        VRAKSkiplistDescription &d = c_->queuedEntryListDescription;
        destroy_ = d.destroyNodeFnc;
        destroyParam_ = d.destroyNodeParam;
        d.destroyNodeFnc = countingDestroy;
        d.destroyNodeParam = this;
    }
    // The saved function and parameter go back before the base class tears the collator down.
    // destroy_ is null when countNodeReturns() never ran, and then there is nothing to restore.
    void TearDown() override
    {
        if (c_ != nullptr && destroy_ != nullptr) {
            c_->queuedEntryListDescription.destroyNodeFnc = destroy_;
            c_->queuedEntryListDescription.destroyNodeParam = destroyParam_;
        }
        CommitFixture::TearDown();
    }
    // Gives back a list holding just e, with the queue named. The queue keeps its entries in a
    // skiplist, so an entry that is still queued can be linked into this list through its own
    // node.
    void giveBack(PRESCstReaderCollatorRemoteWriterQueue *q, PRESCstReaderCollatorEntry *e)
    {
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        VRAKInlineList_addNodeToBackEA(&list, &e->node);
        PRESCstReaderCollator_returnEntryList(c_, &list, q, worker_);
        EXPECT_EQ(VRAKInlineList_getSize(&list), 0);
    }

    VRAKSkiplistDestroyNodeFunction destroy_ = nullptr;
    void *destroyParam_ = nullptr;
    int32_t destroyedNodes_ = 0;
};

TEST_F(CollatorReturnEntryListTest, OnlyTheQueuedEntryLeavesTheQueueAndItsNodeIsFreed)
{
    // Set before create(), as the collator is made from this property.
    property_.childProperty.maxSamplesPerRemoteWriter = 20;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(q, nullptr);
    countNodeReturns();
    // Two entries with the same first number, of which only this one is queued. A removal that
    // looks up the number alone would find this entry when `other` is given back and take the
    // wrong one out.
    PRESCstReaderCollatorEntry *queuedOne = entry(collatortest::EntrySpec{.firstSn = 3});
    PRESCstReaderCollatorEntry *other = entry(collatortest::EntrySpec{.firstSn = 3});
    PRESCstReaderCollatorEntry *unrelated = entry(collatortest::EntrySpec{.firstSn = 9});
    ASSERT_NE(queuedOne, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(unrelated, nullptr);
    enqueue(q, queuedOne);

    /* Entries never queued, one sharing the queued entry's number. */
    giveBack(q, other);
    giveBack(q, unrelated);
    // Compares pointers, so it also shows that the entry still queued is the same object and not
    // its namesake.
    EXPECT_EQ(queued(q), (std::vector<PRESCstReaderCollatorEntry *>{queuedOne}));
    EXPECT_EQ(destroyedNodes_, 0);

    /* Undo the charge enqueue made, so the counts match what stays queued. */
    q->queuedSampleCount -= 1;
    q->chargedSampleCount -= 1;
    c_->heldSampleCount -= 1;
    giveBack(q, queuedOne);
    EXPECT_TRUE(queued(q).empty());
    // The list and the destroy count are both checked: a node that was unlinked but not freed
    // would leave the count at 0.
    EXPECT_EQ(VRAKSkiplist_getNodeCount(&q->entries), 0);
    EXPECT_EQ(destroyedNodes_, 1) << "the node is freed";
}

} // namespace
