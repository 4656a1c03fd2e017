/* The judge of the collator tests that read serialized data: the
 * interpreted type plug-in over a table of keyed types, with counters of
 * what the collator asked of it, a collator fixture over it, and a builder
 * of inline QoS lists. */
#ifndef tests_pres_collator_CollatorJudge_h
#define tests_pres_collator_CollatorJudge_h

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CollatorTestSupport.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/collator/CollatorKeyHash.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/SampleTypeBuilder.h"

namespace collatorjudge {

using collatortest::CollatorFixture;

/* The layouts of the table's types (one buffer holds any of them). */
struct Int32Key {
    // The one member of this type that typeCode marks as key; value is plain data, so changing it
    // leaves the key hash alone.
    int32_t id;
    float value;
};
// With the values of sampleOf, the XCDR key is 0a0b0c0d 00000000 11223344 55667788 (16 bytes,
// padding included) and the XCDR2 key 0a0b0c0d 11223344 55667788 (12 bytes, filled up with zeros).
// Both fit into a key hash without a digest.
struct MixedKey {
    int32_t x;
    int64_t y; /* XCDR aligns it to 8, XCDR2 to 4: the two key hashes differ */
};
struct LongKey {
    int64_t a;
    int64_t b;
    int32_t c; /* 20 key bytes: the key hash is an MD5 digest */
};
// judgeGetSample hands out this union whatever the type, and typeCode gives its size as the size
// of the type, so a new layout has to be added here too.
union AnySample {
    Int32Key int32Key;
    MixedKey mixedKey;
    LongKey longKey;
};

/* The endpoint data: the stand-in type's record first (the fixture's own
 * slots for keys and sizes read it), the interpreter endpoint, and what the
 * test counts. */
struct Judge {
    collatortest::FakeType fake;
    PRESTypePluginInterpreterEndpoint endpoint;
    // The memory behind endpoint.keyHashStream, which holds a raw pointer into it: after any
    // resize that stream has to be initialized again.
    std::vector<char> keyHashBuffer;
    int32_t liveSamples = 0;
    // Counts full and key-only reads together, at entry, so a failed read is included. The read
    // inside judgeSerializedSampleToKeyHash is not.
    int32_t deserializeCalls = 0;
    int32_t serializedToKeyHashCalls = 0;
    int32_t dropFirstWord = 0;               /* non-zero: a sample whose first int32 is this is dropped */
    uint16_t lastHashEncapsulation = 0xEEEE; /* given to the last instanceToKeyHash */
};

inline Judge &judgeOf(PRESTypePluginEndpointData ed) { return *static_cast<Judge *>(ed); }

// The handle is the sample pointer itself, which lets judgeReturnSample check that the two come
// back as a pair. TearDown expects every sample to have been returned.
inline void *judgeGetSample(PRESTypePluginEndpointData ed, void **handle)
{
    auto *sample = new AnySample{};
    judgeOf(ed).liveSamples++;
    *handle = sample;
    return sample;
}
inline void judgeReturnSample(PRESTypePluginEndpointData ed, void *sample, void *handle)
{
    EXPECT_EQ(sample, handle);
    judgeOf(ed).liveSamples--;
    delete static_cast<AnySample *>(sample);
}
// The shared body of the two deserialize callbacks; key selects the whole sample or its key
// members. A failed read returns before *drop is written.
inline int32_t judgeRead(PRESTypePluginEndpointData ed, void **sample, int32_t *drop, ORXCdrStream *stream,
                         int32_t withHeader, int32_t key)
{
    Judge &j = judgeOf(ed);
    j.deserializeCalls++;
    if (!PRESTypePluginInterpreterEndpoint_deserialize(&j.endpoint, *sample, stream, withHeader, 1, key)) return 0;
    int32_t first = 0;
    // The first four bytes are copied without asking which layout was filled: they are id, x or
    // one half of a.
    memcpy(&first, *sample, sizeof(first));
    *drop = j.dropFirstWord != 0 && first == j.dropFirstWord;
    return 1;
}
inline int32_t judgeDeserialize(PRESTypePluginEndpointData ed, void **sample, int32_t *drop, ORXCdrStream *stream,
                                int32_t withHeader, int32_t, void *)
{
    return judgeRead(ed, sample, drop, stream, withHeader, 0);
}
inline int32_t judgeDeserializeKey(PRESTypePluginEndpointData ed, void **sample, int32_t *drop, ORXCdrStream *stream,
                                   int32_t withHeader, int32_t, void *)
{
    return judgeRead(ed, sample, drop, stream, withHeader, 1);
}
inline int32_t judgeInstanceToKeyHash(PRESTypePluginEndpointData ed, MIGRtpsKeyHash *keyHash, const void *sample,
                                      uint16_t encapsulationId)
{
    // Noted before the hashing, so the id shows that the call was made even if the hashing fails.
    judgeOf(ed).lastHashEncapsulation = encapsulationId;
    return PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&judgeOf(ed).endpoint, keyHash, sample, encapsulationId);
}
/* The plug-in's own path from a serialized sample: the key hash of the
 * data's own version. */
inline int32_t judgeSerializedSampleToKeyHash(PRESTypePluginEndpointData ed, ORXCdrStream *stream,
                                              MIGRtpsKeyHash *keyHash, int32_t withHeader, void *)
{
    Judge &j = judgeOf(ed);
    j.serializedToKeyHashCalls++;
    // A local sample, so this path changes neither liveSamples nor deserializeCalls. It also calls
    // the interpreter directly and leaves lastHashEncapsulation as it was, which is how the tests
    // tell the two paths apart.
    AnySample sample{};
    if (!PRESTypePluginInterpreterEndpoint_deserialize(&j.endpoint, &sample, stream, withHeader, 1, 0)) return 0;
    // The id is taken from the stream after the read: with a header it comes from the data,
    // without one the caller has to have set it.
    return PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&j.endpoint, keyHash, &sample, stream->encapsulationId);
}

enum class TypeKind { Int32, Mixed, Long };

struct TypeCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    TypeKind kind;
    int32_t forceMd5;
};

// Prints the 16 bytes whatever the length says, then the length, as in
// "01020304000000000000000000000000/16", so one string comparison covers both fields.
inline std::string hex(const MIGRtpsKeyHash &hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < 16; ++i) {
        out += digits[hash.value[i] >> 4];
        out += digits[hash.value[i] & 15];
    }
    return out + "/" + std::to_string(hash.length);
}

class CollatorKeyHashTest : public CollatorFixture {
protected:
    void TearDown() override
    {
        // The base goes first, so that samples returned during its teardown are still counted. The
        // program sets go last, because judge_.endpoint refers to one of them.
        CollatorFixture::TearDown();
        EXPECT_EQ(judge_.liveSamples, 0);
        for (ORXXCdrInterpreterPrograms *set : sets_) ORXXCdrInterpreterPrograms_delete(set);
    }

    ORXCdrTypeCode *typeCode(TypeKind kind)
    {
        using sampletype::Builder;
        switch (kind) {
        case TypeKind::Int32:
            return builder_.structType(
                "Int32Key", sizeof(AnySample), ORX_CDR_EXTENSIBILITY_FINAL,
                {builder_.member("id", Builder::prim(ORX_CDR_TK_LONG), offsetof(Int32Key, id)).key(),
                 builder_.member("value", Builder::prim(ORX_CDR_TK_FLOAT), offsetof(Int32Key, value))});
        case TypeKind::Mixed:
            return builder_.structType(
                "MixedKey", sizeof(AnySample), ORX_CDR_EXTENSIBILITY_FINAL,
                {builder_.member("x", Builder::prim(ORX_CDR_TK_LONG), offsetof(MixedKey, x)).key(),
                 builder_.member("y", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(MixedKey, y)).key()});
        // Leaves the switch for the return below it, so that the function ends in a return on
        // every path.
        case TypeKind::Long: break;
        }
        return builder_.structType(
            "LongKey", sizeof(AnySample), ORX_CDR_EXTENSIBILITY_FINAL,
            {builder_.member("a", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(LongKey, a)).key(),
             builder_.member("b", Builder::prim(ORX_CDR_TK_LONGLONG), offsetof(LongKey, b)).key(),
             builder_.member("c", Builder::prim(ORX_CDR_TK_LONG), offsetof(LongKey, c)).key()});
    }

    /* The interpreted endpoint of the type and a collator over it;
     * readerMask: the reader's data representations. */
    void build(TypeKind kind, int32_t forceMd5, int32_t readerMask)
    {
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        props.wantKeyOnly = 1;
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(
            typeCode(kind), &props,
            ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE |
                ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE);
        ASSERT_NE(set, nullptr);
        // Stored as soon as it is known to exist, so TearDown deletes it even if a later assertion
        // leaves this method.
        sets_.push_back(set);
        PRESTypePluginInterpreterEndpoint &ie = judge_.endpoint;
        ie = PRESTypePluginInterpreterEndpoint{};
        ie.programs = set;
        ie.serializedSampleMaxSize = 1024;
        // Has to come before the stream's initialization, since assign may move the buffer. The
        // stream is told of 64 of the 65 bytes.
        judge_.keyHashBuffer.assign(65, 0);
        ORXXCdrStream_initWithBuffer(&ie.keyHashStream, judge_.keyHashBuffer.data(), 64);
        int32_t overflow = 0;
        ie.serializedKeyMaxSizeV1 = PRESTypePluginInterpreterEndpoint_getSerializedKeyMaxSizeForKeyhash(
            &ie, &overflow, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE);
        ie.serializedKeyMaxSizeV2 = PRESTypePluginInterpreterEndpoint_getSerializedKeyMaxSizeForKeyhash(
            &ie, &overflow, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE);
        ASSERT_GT(ie.serializedKeyMaxSizeV1, 0u);
        ie.forceMd5KeyHash = forceMd5;

        // The callbacks stay replaceable after build: some tests put a failing instanceToKeyHash
        // into plugin_ later and the collator calls that one.
        plugin_.getSample = judgeGetSample;
        plugin_.returnSample = judgeReturnSample;
        plugin_.deserialize = judgeDeserialize;
        plugin_.deserializeKey = judgeDeserializeKey;
        plugin_.instanceToKeyHash = judgeInstanceToKeyHash;
        plugin_.serializedSampleToKeyHash = judgeSerializedSampleToKeyHash;
        property_.childProperty.dataRepresentationMask = readerMask;
        // Set to the same value as in the endpoint above, which expected() hashes with; if the two
        // differed, the comparison would be between different kinds of hash.
        property_.childProperty.forceMd5KeyHash = forceMd5;
        PRESCstReaderCollatorResources r = resources();
        // Must be the Judge itself, because judgeOf casts this pointer back without a check.
        r.typePluginEndpointData = &judge_;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(c_, nullptr);
    }

    // The seed changes a key member in each type, so different seeds give different key hashes:
    // for Int32, seed 0 has the key 0x01020304 and seed 5 the key 0x01020309.
    static AnySample sampleOf(TypeKind kind, int32_t seed)
    {
        AnySample s{};
        switch (kind) {
        case TypeKind::Int32: s.int32Key = {0x01020304 + seed, 2.5f}; break;
        case TypeKind::Mixed: s.mixedKey = {0x0A0B0C0D + seed, 0x1122334455667788LL}; break;
        case TypeKind::Long: s.longKey = {0x0102030405060708LL + seed, -2, 0x55AA55AA}; break;
        }
        return s;
    }

    /* The sample (or its key) serialized with its header into data_. */
    void serialize(const AnySample &sample, uint16_t encapsulationId, int32_t key)
    {
        data_.assign(256, 0);
        ORXCdrStream s;
        ORXXCdrStream_initWithBuffer(&s, data_.data(), (uint32_t)data_.size());
        ASSERT_TRUE(
            PRESTypePluginInterpreterEndpoint_serialize(&judge_.endpoint, &sample, &s, 1, encapsulationId, 1, key));
        // Cuts the buffer to the bytes written. An Int32 sample takes 12: four of header, four of
        // id and four of value.
        data_.resize((size_t)(s.cursor - data_.data()));
    }

    /* The collator stream over bytes [0, size) of data_ with its cursor at
     * `at`. */
    void setStream(uint32_t at, uint32_t size)
    {
        // The stream points into data_, so this must be called again after anything that may move
        // the vector. A size below data_.size() makes truncated input.
        ORXXCdrStream_initWithBuffer(c_->stream, data_.data(), size);
        c_->stream->cursor = data_.data() + at;
    }

    MIGRtpsKeyHash expected(const AnySample &sample, uint16_t encapsulationId)
    {
        MIGRtpsKeyHash h{};
        // Calls the interpreter directly, so the judge's record of the last id stays untouched.
        // EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(
            PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&judge_.endpoint, &h, &sample, encapsulationId));
        return h;
    }

    PRESCstReaderCollatorRemoteWriterQueue *writerQueue(uint32_t mask)
    {
        // One queue is reused, so a new call also changes what earlier returned pointers see. Some
        // tests call this for its effect on writer_ alone.
        writer_ = PRESCstReaderCollatorRemoteWriterQueue{};
        writer_.dataRepresentationMask = mask;
        return &writer_;
    }

    /* An instance under the given primary key hash (reader kind XCDR2). */
    PRESCstReaderCollatorKeyedEntry *instanceUnder(const MIGRtpsKeyHash &primary)
    {
        int32_t reason = 0;
        PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c_, &reason, 1, 1, 0, 1, 1, worker_);
        EXPECT_NE(e, nullptr);
        if (e == nullptr) return nullptr;
        memcpy(e->instanceHandle.keyHash, primary.value, 16);
        e->instanceHandle.length = 16;
        e->instanceHandle.kind = PRES_INSTANCE_HANDLE_KIND_XCDR2;
        memset(&e->secondaryInstanceHandle, 0, sizeof(e->secondaryInstanceHandle)); /* not known yet */
        int32_t created = 0, registered = 0;
        PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_);
        // The entry was needed just to carry the handles into assertInstance; it goes back even if
        // no instance came out, and the caller checks the result for null.
        PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
        return k;
    }

    sampletype::Builder builder_;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
    Judge judge_;
    std::vector<char> data_;
    PRESCstReaderCollatorRemoteWriterQueue writer_{};
};

/* An inline QoS list: parameters (id, value bytes) and a sentinel, in the
 * given byte order. */
inline std::vector<char> parameterList(bool littleEndian,
                                       std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> ps,
                                       bool sentinel = true)
{
    std::vector<char> out;
    auto put16 = [&](uint16_t v) {
        if (littleEndian) {
            out.push_back((char)(v & 0xFF));
            out.push_back((char)(v >> 8));
        } else {
            out.push_back((char)(v >> 8));
            out.push_back((char)(v & 0xFF));
        }
    };
    for (const auto &p : ps) {
        put16(p.first);
        // The length is the plain number of value bytes, not rounded up to a multiple of four, so
        // a test can announce a length of 3.
        put16((uint16_t)p.second.size());
        out.insert(out.end(), p.second.begin(), p.second.end());
    }
    // Leaving the sentinel out gives a list that simply stops after its last value, for the
    // malformed cases.
    if (sentinel) {
        put16(PRES_INLINE_QOS_PID_SENTINEL);
        put16(0);
    }
    return out;
}

inline std::vector<uint8_t> bytesOf(const MIGRtpsKeyHash &h) { return std::vector<uint8_t>(h.value, h.value + 16); }

} // namespace collatorjudge

#endif /* tests_pres_collator_CollatorJudge_h */
