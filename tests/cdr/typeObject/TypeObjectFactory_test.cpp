/* The factory: reading into one buffer (sizes, misfits, carving), the
 * pool/heap thresholds, duplicate, the limits, and building buffered
 * TypeObjects from TypeCodes; and the record operations of the heap form. */
#include <gtest/gtest.h>

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "cdr/typeObject/TypeObjectTestSupport.h"
#include "support/LogFixture.h"

using namespace totest;

namespace {

// Steps back from the TypeObject pointer to the 8 bytes in front of it, where the allocation kind
// and buffer size are kept. The distance is written out here rather than taken from sizeof, so a
// header of another size would make the allocationKind checks below read the wrong bytes.
const ORXCdrTypeObjectImplHeader *header(const ORXCdrTypeObject *t)
{
    return reinterpret_cast<const ORXCdrTypeObjectImplHeader *>(reinterpret_cast<const char *>(t) - 8);
}

/* A structure "S" with one member x of type Int64, inside module "M". */
std::string sampleBody()
{
    // Built from the inside out, because each level embeds the finished hex of the one below:
    // member, structure, module, then the library. The 64-bit root id at the end,
    // 0102030405060708, is the value the key test expects back.
    const std::string member = ext(0, "0001 0000 00000007 0007 0007 00000002 7800") + ext(1, "00000000") + END;
    const std::string structure = elementHex(22, 9,
                                             typeParams("0001 0000 0000 0000 00000002 5300") + ext(100, "0000 0000") +
                                                 ext(101, "00000001" + member) + END);
    return typeObjectHex({elementHex(24, 100, "00000002 4d00 0000 00000001" + structure)},
                         "0016 000000000000 0102030405060708");
}

class Factory : public logtest::LogFixture {
protected:
    // Runs a whole body through the factory and returns null when the factory refuses it. The
    // cursor is checked on success alone, so callers that expect a refusal can use it too. The
    // caller deletes the result with the same factory.
    ORXCdrTypeObject *read(ORXCdrTypeObjectFactory *f, std::vector<uint8_t> &bytes, uint8_t key[16] = nullptr)
    {
        ORXCdrStream s;
        streamOver(&s, bytes.data(), bytes.size(), true);
        ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_deserializeTypeObject(f, key, &s);
        if (t != nullptr) {
            EXPECT_EQ((size_t)(s.cursor - s.bufferStart), bytes.size()); /* cursor after the body */
        }
        return t;
    }
};

TEST_F(Factory, ReadingIntoOneBufferAndItsMisfits)
{
    std::vector<uint8_t> body = fromHex(sampleBody());
    ORXCdrStream s;
    streamOver(&s, body.data(), body.size(), true);
    uint64_t size = 0;
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_getDeserializedSampleSize(&s, &size));
    EXPECT_EQ(s.cursor, s.bufferStart); /* the size pass leaves the cursor */
    /* Find the least buffer the carve needs: never more than the size pass. */
    std::vector<uint8_t> storage(size + 64);
    uint64_t least = 0;
    uint32_t lastMisfits = 0;
    // Tries each capacity from 0 upwards and stops at the first that works, so that one is the
    // minimum by construction. The stream is set up again on each turn because an earlier attempt
    // may have moved its cursor.
    for (uint64_t n = 0; n <= size; ++n) {
        ORXCdrDesBuffer buffer = {n, reinterpret_cast<char *>(storage.data()), reinterpret_cast<char *>(storage.data()),
                                  0};
        ORXCdrTypeObject *t = nullptr;
        streamOver(&s, body.data(), body.size(), true);
        if (ORXCdrTypeObjectPlugin_deserialize(nullptr, &t, &s, &buffer)) {
            least = n;
            EXPECT_EQ(buffer.misfitCount, 0u);
            // At the minimum capacity the carve has to end exactly at the end of the buffer.
            // Leftover bytes here would mean a smaller buffer should have worked.
            EXPECT_EQ((uint64_t)(buffer.nextFree - buffer.bufferStart), n);
            break;
        }
        // A refusal has to come with a misfit, which shows that it was caused by lack of room and
        // not by the body itself.
        EXPECT_GE(buffer.misfitCount, 1u) << n;
        lastMisfits = buffer.misfitCount;
    }
    // Still 0 if no capacity up to the size pass's answer was enough, so this also proves that the
    // loop reached its break.
    ASSERT_GT(least, 0u);
    /* One byte short: exactly one misfit. */
    EXPECT_EQ(lastMisfits, 1u);
    EXPECT_LE(least, size);

    /* An empty library carves only the TypeObject and library records. */
    std::vector<uint8_t> empty = fromHex(typeObjectHex({}, "0005 0005"));
    streamOver(&s, empty.data(), empty.size(), true);
    ORXCdrDesBuffer buffer = {storage.size(), reinterpret_cast<char *>(storage.data()),
                              reinterpret_cast<char *>(storage.data()), 0};
    ORXCdrTypeObject *t = nullptr;
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_deserialize(nullptr, &t, &s, &buffer));
    // The first record is rounded up to a multiple of 8 before the second is placed: a 52-byte
    // record would take 56 bytes, a 56-byte one stays as it is. The library record comes last and
    // is counted without padding.
    EXPECT_EQ((size_t)(buffer.nextFree - buffer.bufferStart),
              ((sizeof(ORXCdrTypeObject) + 7) & ~(size_t)7) + sizeof(ORXCdrTypeObjectTypeLibrary));
    EXPECT_EQ(t->library->element.length, 0u);
}

TEST_F(Factory, KeysPoolAndHeapThresholds)
{
    /* Threshold 100: pool buffers of 108 bytes (header included). */
    ORXCdrTypeObjectFactory *f = ORXCdrTypeObjectFactory_new(-1, -1, 100, 100, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->deserializationPool, nullptr);
    EXPECT_EQ(f->deserializationThreshold, 108);
    // The three requests sit around the threshold: 100 still fits the pool, 101 is one byte too
    // many, and 10 would fit but its last argument forces the heap.
    ORXCdrTypeObject *pooled = ORXCdrTypeObjectFactory_createTypeObjectBuffer(f, 100, 0);
    ORXCdrTypeObject *heap = ORXCdrTypeObjectFactory_createTypeObjectBuffer(f, 101, 0);
    ORXCdrTypeObject *forced = ORXCdrTypeObjectFactory_createTypeObjectBuffer(f, 10, 1);
    ASSERT_TRUE(pooled && heap && forced);
    EXPECT_EQ(header(pooled)->allocationKind, ORX_CDR_TYPE_OBJECT_ALLOCATION_POOL_BUFFER);
    EXPECT_EQ(header(heap)->allocationKind, ORX_CDR_TYPE_OBJECT_ALLOCATION_HEAP_BUFFER);
    EXPECT_EQ(header(forced)->allocationKind, ORX_CDR_TYPE_OBJECT_ALLOCATION_HEAP_BUFFER);
    // The size reported is the one asked for, 101, without the 8 header bytes.
    EXPECT_EQ(ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(f, heap), 101);
    EXPECT_EQ(ORXCdrTypeObjectFactory_createTypeObjectBuffer(f, -1, 0), nullptr);
    // Pool and heap buffers go back through the same call, and before the factory that owns the
    // pool is deleted.
    for (ORXCdrTypeObject *t : {pooled, heap, forced}) {
        ORXCdrTypeObjectFactory_deleteTypeObject(f, t);
    }
    /* Serialization buffers: pool up to the threshold, heap above; returned
     * by the length used to get them. */
    void *small = ORXCdrTypeObjectFactory_getSerializationBuffer(f, 100);
    void *large = ORXCdrTypeObjectFactory_getSerializationBuffer(f, 5000);
    ASSERT_TRUE(small && large);
    EXPECT_NE(f->serializationPool, nullptr);
    EXPECT_EQ(ORXCdrTypeObjectFactory_getSerializationBuffer(f, 0), nullptr);
    ORXCdrTypeObjectFactory_returnSerializationBuffer(f, small, 100);
    ORXCdrTypeObjectFactory_returnSerializationBuffer(f, large, 5000);

    /* The key is the root's 64-bit id in the first 8 bytes. */
    std::vector<uint8_t> body = fromHex(sampleBody());
    uint8_t key[16];
    // Filled with a non-zero pattern so that the zeros expected in bytes 8 to 15 must have been
    // written by the call.
    memset(key, 0xEE, sizeof(key));
    ORXCdrTypeObject *t = read(f, body, key);
    ASSERT_NE(t, nullptr);
    const uint64_t id = 0x0102030405060708ull;
    // Compares against the id as it lies in memory, so the key is in host byte order: on a
    // little-endian machine it starts with 08, not 01.
    EXPECT_EQ(memcmp(key, &id, 8), 0);
    for (int i = 8; i < 16; ++i) {
        EXPECT_EQ(key[i], 0);
    }
    ORXCdrTypeObjectFactory_deleteTypeObject(f, t);
    ORXCdrTypeObjectFactory_delete(f);

    /* No pool when the maximum or the threshold is 0. */
    for (auto limits : {std::pair<int32_t, int32_t>{0, 100}, {100, 0}}) {
        f = ORXCdrTypeObjectFactory_new(-1, limits.first, 100, limits.second, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->deserializationPool, nullptr);
        ORXCdrTypeObjectFactory_delete(f);
    }
}

TEST_F(Factory, LimitsBoundReceivedTypeObjects)
{
    std::vector<uint8_t> body = fromHex(sampleBody());
    ORXCdrStream s;
    streamOver(&s, body.data(), body.size(), true);
    uint64_t size = 0;
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_getDeserializedSampleSize(&s, &size));
    // The refusal is checked through its log line, so warnings have to be enabled before the read.
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    // The limit is measured against the size pass's answer and is inclusive: one byte less refuses
    // the body, the exact size below accepts it.
    ORXCdrTypeObjectFactory *f = ORXCdrTypeObjectFactory_new(-1, (int32_t)size - 1, 64, 64, nullptr);
    EXPECT_EQ(read(f, body), nullptr);
    ASSERT_FALSE(logtest::captured().empty());
    EXPECT_NE(logtest::captured().back().line.find("type_object_max_deserialized_length"), std::string::npos);
    ORXCdrTypeObjectFactory_delete(f);
    f = ORXCdrTypeObjectFactory_new(-1, (int32_t)size, 64, 64, nullptr);
    ORXCdrTypeObject *t = read(f, body);
    EXPECT_NE(t, nullptr);
    ORXCdrTypeObjectFactory_deleteTypeObject(f, t);
    ORXCdrTypeObjectFactory_delete(f);

    /* No maximum (-1) still keeps a finite one for received data: 10,000
     * branch-less elements are 120 kB on the wire but would need more than
     * the default maximum in memory. */
    std::string many = hex32(10000);
    for (int i = 0; i < 10000; ++i) {
        many += shortp(0, "0016") + END;
    }
    std::vector<uint8_t> big = fromHex(ext(0, many) + ext(1, "0005 0005") + END);
    f = ORXCdrTypeObjectFactory_new(-1, -1, 64, 64, nullptr);
    streamOver(&s, big.data(), big.size(), true);
    ASSERT_TRUE(ORXCdrTypeObjectPlugin_getDeserializedSampleSize(&s, &size));
    // Guards the premise of the test. If the default maximum grew or the records shrank, this
    // stops the test before the refusal below is checked on a body that fits.
    ASSERT_GT(size, (uint64_t)ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT);
    EXPECT_EQ(read(f, big), nullptr);
    ORXCdrTypeObjectFactory_delete(f);
}

TEST_F(Factory, DuplicateIsAnIndependentCopy)
{
    ORXCdrTypeObjectFactory *f = ORXCdrTypeObjectFactory_new(-1, -1, 64, 64, nullptr);
    std::vector<uint8_t> body = fromHex(sampleBody());
    ORXCdrTypeObject *t = read(f, body);
    ASSERT_NE(t, nullptr);
    // The unforced copy is expected on the heap as well, because the sample needs more than the
    // threshold of 64.
    for (uint8_t force : {0, 1}) {
        ORXCdrTypeObject *copy = ORXCdrTypeObjectFactory_duplicateTypeObject(f, t, force);
        ASSERT_NE(copy, nullptr);
        // The records hold pointers that differ between the two buffers, so equality is judged by
        // the serialized bytes.
        EXPECT_EQ(serializeBody(copy, true), serializeBody(t, true));
        EXPECT_EQ(header(copy)->allocationKind, ORX_CDR_TYPE_OBJECT_ALLOCATION_HEAP_BUFFER);
        /* Nothing of the copy points into the source's buffer. */
        ORXCdrTypeObjectTypeLibrary *inner = element(copy->library, 0)->_u.module.library;
        char *name = element(inner, 0)->_u.structure_type.parent.property.name;
        const char *begin = reinterpret_cast<const char *>(copy);
        EXPECT_TRUE(name >= begin && name < begin + header(copy)->deserializedSize);
        ORXCdrTypeObjectFactory_deleteTypeObject(f, copy);
    }
    ORXCdrTypeObjectFactory_deleteTypeObject(f, t);

    /* A TypeObject made directly from a TypeCode has no buffer size. */
    ORXCdrTypeObject *fromTc = ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(f, &ORXCdr_g_tc_long);
    ASSERT_NE(fromTc, nullptr);
    EXPECT_EQ(ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(f, fromTc), -1);
    // Emptied so that the first captured line is the one from the duplicate call.
    logtest::captured().clear();
    EXPECT_EQ(ORXCdrTypeObjectFactory_duplicateTypeObject(f, fromTc, 0), nullptr);
    ASSERT_FALSE(logtest::captured().empty());
    EXPECT_NE(logtest::captured()[0].line.find("typeObject->deserializedSize"), std::string::npos);
    ORXCdrTypeObjectFactory_deleteTypeObject(f, fromTc);
    ORXCdrTypeObjectFactory_delete(f);
}

TEST_F(Factory, BufferFromTypeCode)
{
    ORXCdrTypeCodeMember members[2] = {makeMember("x", &ORXCdr_g_tc_long, 0), makeMember("y", &ORXCdr_g_tc_long, 1)};
    ORXCdrTypeCode point = makeTc(ORX_CDR_TK_STRUCT | ORX_CDR_TYPE_FLAG_FINAL);
    point.name = const_cast<char *>("M::N::Point");
    point.memberCount = 2;
    point.members = members;

    ORXCdrTypeObjectFactory *f = ORXCdrTypeObjectFactory_new(-1, -1, 64, 64, nullptr);
    uint8_t key[16];
    ORXCdrTypeObject *buffered = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(f, key, &point);
    ASSERT_NE(buffered, nullptr);
    // The same TypeCode is converted by a second route, without a factory. It serves as the
    // reference for both the bytes and the key, so no id has to be hard-coded.
    ORXCdrTypeObject *heapForm = ORXCdrTypeObject_createFromTypeCode(nullptr, &point);
    ASSERT_NE(heapForm, nullptr);
    EXPECT_EQ(serializeBody(buffered, true), serializeBody(heapForm, true));
    const uint64_t id = heapForm->the_type.value.constructed_type_id;
    EXPECT_EQ(memcmp(key, &id, 8), 0);
    // Made without the factory, so it is released by its own delete call and not by the factory's.
    ORXCdrTypeObject_delete(heapForm);
    ORXCdrTypeObjectFactory_deleteTypeObject(f, buffered);
    ORXCdrTypeObjectFactory_delete(f);

    /* A primitive root: the key holds its 16-bit value. */
    f = ORXCdrTypeObjectFactory_new(-1, -1, 64, 64, nullptr);
    buffered = ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(f, key, &ORXCdr_g_tc_long);
    ASSERT_NE(buffered, nullptr);
    // The value 5 fills the first two bytes, low byte first: 05 00. The array still held the id of
    // Point, so both bytes had to be rewritten.
    EXPECT_EQ(key[0], 5);
    EXPECT_EQ(key[1], 0);
    EXPECT_EQ(buffered->library->element.length, 0u);
    ORXCdrTypeObjectFactory_deleteTypeObject(f, buffered);
    ORXCdrTypeObjectFactory_delete(f);

    /* Nothing can be deserialized: only the warning. */
    ORXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    f = ORXCdrTypeObjectFactory_new(-1, 0, 64, 64, nullptr);
    logtest::captured().clear();
    EXPECT_EQ(ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(f, key, &point), nullptr);
    // Exactly one line: the refusal must not be followed by further errors from later steps.
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find("TypeObject cannot be deserialized"), std::string::npos);
    ORXCdrTypeObjectFactory_delete(f);
    /* Serialization limited below the TypeObject's length. */
    f = ORXCdrTypeObjectFactory_new(16, -1, 64, 64, nullptr);
    EXPECT_EQ(ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(f, key, &point), nullptr);
    ORXCdrTypeObjectFactory_delete(f);
}

/* ---- Record operations (heap form) ----------------------------------------- */

class Model : public logtest::LogFixture {};

TEST_F(Model, InitializeDefaults)
{
    ORXCdrTypeObjectTypeId id;
    memset(&id, 0xFF, sizeof(id));
    // The first flag asks for pointed-to records, the second for fresh storage. The tests below
    // pass 0 for each in turn to show the difference.
    ORXCdrTypeObjectTypeId_initialize(&id, 1, 1);
    EXPECT_EQ(id.kind, 14);
    EXPECT_EQ(id.value.constructed_type_id, 0u);

    ORXCdrTypeObjectTypeLibraryElement e;
    // Unlike the id above, this record owns storage, so it starts zeroed and needs a matching
    // finalize.
    memset(&e, 0, sizeof(e));
    ASSERT_TRUE(ORXCdrTypeObjectTypeLibraryElement_initialize(&e, 1, 1));
    EXPECT_EQ(e.kind, 14);
    // Kind 14 selects the enumeration branch of the union, so the defaults are read through that
    // branch.
    EXPECT_STREQ(e._u.enumeration_type.parent.property.name, "");
    EXPECT_EQ(e._u.enumeration_type.parent.property.flag, 1);
    EXPECT_EQ(e._u.enumeration_type.constant.maximum, 1u);
    EXPECT_EQ(e._u.enumeration_type.constant.length, 0u);
    ORXCdrTypeObjectTypeLibraryElement_finalize(&e);

    ORXCdrTypeObjectMember m;
    memset(&m, 0, sizeof(m));
    ASSERT_TRUE(ORXCdrTypeObjectMember_initialize(&m, 1, 1));
    EXPECT_EQ(m.property.flag, 1);
    ORXCdrTypeObjectMember_finalize(&m);

    /* A module's library exists only when pointers are allocated. */
    ORXCdrTypeObjectModule module;
    memset(&module, 0, sizeof(module));
    ASSERT_TRUE(ORXCdrTypeObjectModule_initialize(&module, 0, 1));
    EXPECT_EQ(module.library, nullptr);
    // Finalizing has to cope with a null library, and the same record is then initialized again.
    ORXCdrTypeObjectModule_finalize(&module, 1);
    ASSERT_TRUE(ORXCdrTypeObjectModule_initialize(&module, 1, 1));
    ASSERT_NE(module.library, nullptr);
    ORXCdrTypeObjectModule other;
    memset(&other, 0, sizeof(other));
    ASSERT_TRUE(ORXCdrTypeObjectModule_initialize(&other, 0, 1));
    // Copy fills a library that is already there and does not create one, so the destination must
    // have been initialized with pointers.
    EXPECT_FALSE(ORXCdrTypeObjectModule_copy(&other, &module)); /* destination has no library */
    ORXCdrTypeObjectModule_finalize(&other, 1);
    ORXCdrTypeObjectModule_finalize(&module, 1);
}

TEST_F(Model, CopyChecksNamesAndValueKinds)
{
    ORXCdrTypeObjectBit a;
    ORXCdrTypeObjectBit b;
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    ASSERT_TRUE(ORXCdrTypeObjectBit_initialize(&a, 1, 1));
    ASSERT_TRUE(ORXCdrTypeObjectBit_initialize(&b, 1, 1));
    // 256 characters plus the terminator is the longest name accepted. The second half of the test
    // goes one character over, to 257.
    memset(a.name, 'z', 256);
    a.name[256] = '\0';
    EXPECT_TRUE(ORXCdrTypeObjectBit_copy(&b, &a));
    EXPECT_EQ(strlen(b.name), 256u);
    // Keeps the pointer to the bit's own storage while name is aimed at a stack array. It has to
    // be put back before finalize, which would otherwise be handed stack memory while the real
    // storage leaked.
    char *name = a.name;
    char longName[300];
    memset(longName, 'z', 257);
    longName[257] = '\0';
    a.name = longName;
    EXPECT_FALSE(ORXCdrTypeObjectBit_copy(&b, &a));
    a.name = name;
    ORXCdrTypeObjectBit_finalize(&a);
    ORXCdrTypeObjectBit_finalize(&b);

    ORXCdrTypeObjectAnnotationMemberValue v;
    ORXCdrTypeObjectAnnotationMemberValue w;
    memset(&v, 0, sizeof(v));
    memset(&w, 0, sizeof(w));
    ASSERT_TRUE(ORXCdrTypeObjectAnnotationMemberValue_initialize(&v, 1, 1));
    ASSERT_TRUE(ORXCdrTypeObjectAnnotationMemberValue_initialize(&w, 1, 1));
    v.kind = 13;
    v.value.u64 = 0x1111111111112345ull;
    // Cleared first so that bytes the copy leaves alone read as 0. With kind 13 only the low 16
    // bits, 2345, may arrive.
    w.value.u64 = 0;
    ASSERT_TRUE(ORXCdrTypeObjectAnnotationMemberValue_copy(&w, &v));
    EXPECT_EQ(w.value.u64, 0x2345u); /* 16 bits copied */
    v.kind = 15;
    EXPECT_FALSE(ORXCdrTypeObjectAnnotationMemberValue_copy(&w, &v));
    /* Reset keeps the string storage and empties it. */
    uint16_t *storage = w.string_value;
    // Puts something in the string so that the reset has a visible effect.
    w.string_value[0] = 'q';
    // With the storage flag at 0 the record is reset in place: same string pointer, first
    // character back to 0, and kind back to 1 after the earlier copy had set it.
    ASSERT_TRUE(ORXCdrTypeObjectAnnotationMemberValue_initialize(&w, 1, 0));
    EXPECT_EQ(w.string_value, storage);
    EXPECT_EQ(w.string_value[0], 0);
    EXPECT_EQ(w.kind, 1);
    ORXCdrTypeObjectAnnotationMemberValue_finalize(&v);
    ORXCdrTypeObjectAnnotationMemberValue_finalize(&w);
}

} // namespace
