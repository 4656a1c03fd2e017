/* Tests of the compressed TypeObject value: the compressed bytes of each
 * plug-in decompress with python3's zlib, bz2 and lz4 modules to the
 * TypeObject's serialized bytes; read back in both byte orders; malformed
 * headers and data refused with the factory's buffers all returned. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "disc/builtin/TypeParameters.h"
#include "disc/builtin/BuiltinTestSupport.h"
#include "support/LogFixture.h"
#include "support/TextTestSupport.h"
#include "support/TypeCodeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

using namespace disctest;

namespace {


// Gives each test one factory and one TypeObject of a six-member struct. The tests compare the
// value from write() with the bytes from plain(): a 12-byte header of class id, uncompressed size
// and compressed size, then the compressed bytes.
class TypeObjectLb : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // -1 lifts the limits on serialized and deserialized length; the tests of those limits
        // build factories of their own.
        factory_ = ORXCdrTypeObjectFactory_new(-1, -1, 64, 64, nullptr);
        ASSERT_NE(factory_, nullptr);
        tc_ = tcb::structType("Telemetry", 6);
        const char *names[6] = {"sensor_id", "temperature", "pressure", "humidity", "label", "status"};
        for (uint32_t i = 0; i < 6; ++i) {
            tcb::member(tc_, i, names[i], i == 4 ? tcb::stringType(32) : tcb::c(ORXCdr_g_tc_long));
        }
        typeObject_ = ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(factory_, tc_);
        ASSERT_NE(typeObject_, nullptr);
    }
    // The null checks matter because gtest runs TearDown even when an ASSERT ended SetUp early.
    // The TypeObject goes before the factory, which is needed to delete it.
    void TearDown() override
    {
        if (typeObject_ != nullptr) ORXCdrTypeObjectFactory_deleteTypeObject(factory_, typeObject_);
        if (tc_ != nullptr) ORXXCdrTypeCode_destroyTypeCode(tc_);
        ORXCdrTypeObjectFactory_delete(factory_);
        logtest::LogFixture::TearDown();
    }

    /* The TypeObject serialized plainly, as the compressed bytes must hold it. */
    Bytes plain(bool le, const ORXCdrTypeObject *to)
    {
        const uint16_t id = le ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE;
        const uint32_t size = ORXCdrTypeObject_getSerializedSampleSize(nullptr, 0, id, 0, to);
        // The stream has exactly the computed size, so a size that came out too small makes the
        // write fail here and does not pass unnoticed.
        StreamOver out(size, le, 0);
        EXPECT_EQ(ORXCdrTypeObject_serialize(nullptr, to, &out.stream, 0, id, 1, nullptr), 1);
        return out.written();
    }

    // Writes typeObject_ with the given plug-in and returns the bytes written, none after a
    // refusal. Callers that expect a refusal pass 0 as expectRc.
    Bytes write(bool le, int32_t classId, int32_t expectRc = 1)
    {
        const uint16_t id = le ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_PL_CDR_BE;
        DISCTypeObjectLbSettings settings{factory_, classId};
        StreamOver out(4096, le, 0);
        EXPECT_EQ(DISCBuiltin_serializeTypeObjectLb(nullptr, typeObject_, &out.stream, 0, id, 1, &settings), expectRc)
            << logtest::allLogged();
        // Checked on success and on refusal alike: the writer borrows its serialization buffer for
        // the length of the call only.
        EXPECT_EQ(poolBuffersInUse(factory_->serializationPool), 0);
        return out.written();
    }

    // Covers the pools of both directions, since a test may write and read with the same factory.
    bool buffersReturned()
    {
        return poolBuffersInUse(factory_->serializationPool) == 0 &&
               poolBuffersInUse(factory_->deserializationPool) == 0;
    }

    ORXCdrTypeObjectFactory *factory_ = nullptr;
    ORXCdrTypeCode *tc_ = nullptr;
    ORXCdrTypeObject *typeObject_ = nullptr;
};

// Reads a header word without relying on the byte order of the host. The bytes 01 00 00 00 give 1
// as little endian and 0x01000000 as big endian. The caller makes sure that four bytes are there.
uint32_t word(const Bytes &b, size_t at, bool le)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = b[at + (size_t)i];
        v |= le ? byte << (8 * i) : byte << (24 - 8 * i);
    }
    return v;
}

// Two lowercase digits a byte, with the leading zero kept (0x0a gives "0a"), to equal what
// Python's bytes.hex() prints.
std::string hex(const Bytes &b)
{
    std::string s;
    char two[3];
    for (uint8_t c : b) {
        snprintf(two, sizeof(two), "%02x", c);
        s += two;
    }
    return s;
}

/* Debian's python3 (where the python3-lz4 package installs) decompresses the
 * bytes with the module of the class id. */
std::string decompressWithPython(const Bytes &compressed, int32_t classId, uint32_t size)
{
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/zeph_typeobject_lb_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    EXPECT_EQ(::write(fd, compressed.data(), compressed.size()), (ssize_t)compressed.size());
    close(fd);
    // An lz4 block does not record its uncompressed size, so that call has to be told; the other
    // two formats mark their own end. Class ids -1 and 1 both go to zlib.
    const char *expr = classId == 2   ? "bz2.decompress(d)"
                       : classId == 3 ? "lz4.block.decompress(d, uncompressed_size=%u)"
                                      : "zlib.decompress(d)";
    char call[128];
    // Only the lz4 text has a %u. For the other two the size is a surplus argument, which snprintf
    // ignores.
    snprintf(call, sizeof(call), expr, size);
    // Standard error is joined to the output, so a Python failure, such as a module that cannot be
    // imported, appears as the text of the failed comparison.
    const std::string command = std::string("/usr/bin/python3 -c \"import sys, zlib, bz2, lz4.block; d = open('") +
                                path + "', 'rb').read(); print(" + call + ".hex())\" 2>&1";
    // print ends the line with a newline, which is stripped below, as the hex text to compare with
    // has none.
    std::string out = texttest::runCommand(command.c_str());
    unlink(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(TypeObjectLb, EveryPluginsOutputDecompressesOutsideToTheTypeObjectAndReadsBack)
{
    for (bool le : {true, false}) {
        const Bytes want = plain(le, typeObject_);
        ASSERT_FALSE(want.empty());
        for (int32_t classId : {-1, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "class " << classId << (le ? " LE" : " BE"));
            const Bytes value = write(le, classId);
            ASSERT_GE(value.size(), 12u);
            // Class id -1 is stored as 0xFFFFFFFF, hence the signed comparison.
            EXPECT_EQ((int32_t)word(value, 0, le), classId);
            EXPECT_EQ(word(value, 4, le), want.size());
            // The compressed size counts neither the 12 header bytes nor any padding: the data has
            // to end where the value ends.
            EXPECT_EQ(word(value, 8, le), value.size() - 12);
            const Bytes compressed(value.begin() + 12, value.end());
            EXPECT_EQ(decompressWithPython(compressed, classId, (uint32_t)want.size()), hex(want));

            StreamOver in(value, le);
            uint8_t key[16] = {};
            ORXCdrTypeObject *back = DISCBuiltin_deserializeTypeObjectLb(nullptr, &in.stream, factory_, key);
            ASSERT_NE(back, nullptr);
            // The reader must consume the value to its last byte, or whatever follows in the
            // stream would be read from the wrong place.
            EXPECT_EQ(in.offset(), value.size());
            // Equality is judged by serializing the object read back, in the same byte order as
            // the original.
            EXPECT_EQ(plain(le, back), want);
            // The caller owns the object read back and gives it to the factory that made it,
            // before the pools are counted.
            ORXCdrTypeObjectFactory_deleteTypeObject(factory_, back);
            EXPECT_TRUE(buffersReturned());
        }
    }
}

TEST_F(TypeObjectLb, WriterRefusesAnInvalidClassIdAndAnOversizedTypeObject)
{
    // The nearest values around the accepted -1, 1, 2 and 3. A refusal must also leave nothing in
    // the stream.
    for (int32_t classId : {0, 4, -2}) {
        EXPECT_TRUE(write(true, classId, 0).empty()) << classId;
    }
    // The limit comes from the factory in the settings, not from the one that made typeObject_.
    // Here it is 16 bytes, less than this TypeObject needs.
    ORXCdrTypeObjectFactory *small = ORXCdrTypeObjectFactory_new(16, -1, 64, 64, nullptr);
    DISCTypeObjectLbSettings settings{small, 1};
    StreamOver out(4096, true, 0);
    EXPECT_EQ(DISCBuiltin_serializeTypeObjectLb(nullptr, typeObject_, &out.stream, 0,
                                                ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 1, &settings),
              0);
    ORXCdrTypeObjectFactory_delete(small);
    /* No room for the compressed bytes. */
    DISCTypeObjectLbSettings normal{factory_, 1};
    // After the 12-byte header only 4 bytes remain, so the failure comes once the data is to be
    // placed. The check below shows that the buffers are returned on this path too.
    StreamOver tight(16, true, 0);
    EXPECT_EQ(DISCBuiltin_serializeTypeObjectLb(nullptr, typeObject_, &tight.stream, 0,
                                                ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 1, &normal),
              0);
    EXPECT_TRUE(buffersReturned());
}

// One way to spoil a good value. The edit is a plain function pointer, so its lambda cannot
// capture anything and works on the bytes it is given.
struct LbMalformed {
    const char *name;
    /* Edits the good value (little endian); returns the factory's maximum
     * deserialized length to use (-1 unlimited). */
    int32_t (*edit)(Bytes &value);
};

// Overwrites a word in place, always little endian, which fits the value being edited. It does not
// lengthen the buffer.
void put(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

TEST_F(TypeObjectLb, MalformedValuesAreRefusedWithEveryBufferReturned)
{
    // In the case names, U is the uncompressed size at offset 4 and K the compressed size at
    // offset 8.
    const LbMalformed cases[] = {
        {"class id 0",
         [](Bytes &b) {
             put(b, 0, 0);
             return -1;
         }},
        {"class id 9",
         [](Bytes &b) {
             put(b, 0, 9);
             return -1;
         }},
        {"U negative",
         [](Bytes &b) {
             put(b, 4, 0x80000000u);
             return -1;
         }},
        {"U above the configured maximum", [](Bytes &) { return 40; }},
        {"U above the ceiling when unlimited",
         [](Bytes &b) {
             // One above the default ceiling. It has to be refused although the factory's own
             // maximum is -1, so a header cannot ask for an allocation of any size.
             put(b, 4, ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT + 1);
             return -1;
         }},
        {"U larger than the data",
         [](Bytes &b) {
             // Off by one in either direction is refused, here and in the next case: the data must
             // decompress to exactly U bytes.
             put(b, 4, word(b, 4, true) + 1);
             return -1;
         }},
        {"U smaller than the data",
         [](Bytes &b) {
             put(b, 4, word(b, 4, true) - 1);
             return -1;
         }},
        {"K negative",
         [](Bytes &b) {
             // 0xFFFFFFF0 is -16 as a signed number, and must not pass as a huge length.
             put(b, 8, 0xFFFFFFF0u);
             return -1;
         }},
        {"K beyond the parameter",
         [](Bytes &b) {
             put(b, 8, word(b, 8, true) + 1);
             return -1;
         }},
        {"K short of the data",
         [](Bytes &b) {
             // K and the value shrink together, so the header agrees with the bytes present. Only
             // the decompressor can notice that its input stops 4 bytes early.
             put(b, 8, word(b, 8, true) - 4);
             b.resize(b.size() - 4);
             return -1;
         }},
        {"data corrupted",
         [](Bytes &b) {
             // Starts two bytes after the 12-byte header, which leaves the zlib header whole and
             // puts the damage in the compressed data itself.
             for (size_t i = 14; i < b.size(); ++i) b[i] ^= 0x5A;
             return -1;
         }},
        {"header cut",
         [](Bytes &b) {
             // Ends in the middle of K, whose four bytes begin at offset 8.
             b.resize(10);
             return -1;
         }},
    };
    const Bytes good = write(true, 1);
    // The edits reach offset 14 and cut 4 bytes from the end, so the good value has to be long
    // enough for them.
    ASSERT_GT(good.size(), 20u);
    for (const LbMalformed &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes value = good;
        // The edit runs before the factory is chosen, since its result decides whether a limited
        // factory is needed.
        const int32_t maximum = c.edit(value);
        ORXCdrTypeObjectFactory *f =
            maximum == -1 ? factory_ : ORXCdrTypeObjectFactory_new(-1, maximum, 16, 16, nullptr);
        StreamOver in(value, true);
        EXPECT_EQ(DISCBuiltin_deserializeTypeObjectLb(nullptr, &in.stream, f, nullptr), nullptr);
        // Counted before the factory goes away, and for each case, so that a buffer left behind is
        // reported under the name of its case.
        EXPECT_EQ(poolBuffersInUse(f->deserializationPool), 0);
        if (f != factory_) ORXCdrTypeObjectFactory_delete(f);
    }
    EXPECT_TRUE(buffersReturned());
}

} // namespace

namespace {

/* One half of a TypeInformation as XCDR2 writes it: the appendable
 * TypeIdentifierWithDependencies (DHEADER; the appendable
 * TypeIdentifierWithSize with the hash identifier and the size; the
 * dependency count; an empty dependency sequence), behind its EMHEADER1 with
 * the must-understand flag and NEXTINT. */
void appendHalf(Bytes &b, uint32_t memberId, uint8_t kind, uint8_t firstHashByte, uint32_t size, int32_t count, bool le)
{
    // The top four bits, 0xC, are the must-understand flag and length code 4, which says that a
    // NEXTINT with the member's length follows.
    append32(b, 0xC0000000u | memberId, le);
    // The lengths nest. 20 covers the kind, 14 hash bytes, one byte of padding and the size; 36
    // adds its own 4-byte header, the count and the 8 bytes of the empty sequence; 40 adds the
    // header that holds the 36. Changing a field means changing all three.
    append32(b, 40, le);
    append32(b, 36, le);
    append32(b, 20, le);
    b.push_back(kind);
    for (int i = 0; i < 14; ++i) b.push_back((uint8_t)(firstHashByte + i));
    // Kind and hash take 15 bytes; this one aligns the size that follows to 4.
    b.push_back(0);
    append32(b, size, le);
    append32(b, (uint32_t)count, le);
    // The sequence has a DHEADER of its own, which counts just the length word after it, and that
    // length is zero.
    append32(b, 4, le);
    append32(b, 0, le);
}

Bytes typeInformationBytes(bool le)
{
    Bytes b;
    // Two halves of 48 bytes each: 8 for EMHEADER1 and NEXTINT and 40 for the content. With this
    // header the value has 100 bytes.
    append32(b, 96, le);
    appendHalf(b, 0x1001, 0xF1, 0x10, 100, 0, le);
    // Every field differs from the first half, so swapped halves would show. The count of -1 also
    // checks that the dependency count is read as signed.
    appendHalf(b, 0x1002, 0xF2, 0x40, 200, -1, le);
    return b;
}

class TypeInformation : public logtest::LogFixture {
protected:
    // The programs are built once for the suite, before any test asks for them through programs().
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    ORXXCdrInterpreterPrograms *programs() { return ORXXCdrTypeObjectV2_getTypeInformationPrograms(); }
};

TEST_F(TypeInformation, IsReadAsPlCdr2InTheStreamsByteOrder)
{
    for (bool le : {true, false}) {
        Pool pool((int32_t)sizeof(DDS_XTypes_TypeInformation), 2);
        const Bytes bytes = typeInformationBytes(le);
        StreamOver in(bytes, le);
        DDS_XTypes_TypeInformation *info = DISCBuiltin_deserializeTypeInformation(&in.stream, pool, programs());
        ASSERT_NE(info, nullptr) << (le ? "LE" : "BE");
        EXPECT_EQ(in.offset(), bytes.size());
        EXPECT_EQ(info->minimal.typeid_with_size.type_id._d, 0xF1);
        // The hash bytes count up from the first, so checking the last one (0x10 + 13) shows that
        // the hash was read at the right offset and to its end.
        EXPECT_EQ(info->minimal.typeid_with_size.type_id._u.equivalence_hash[13], 0x10 + 13);
        EXPECT_EQ(info->minimal.typeid_with_size.typeobject_serialized_size, 100u);
        EXPECT_EQ(info->minimal.dependent_typeid_count, 0);
        EXPECT_EQ(info->complete.typeid_with_size.type_id._d, 0xF2);
        EXPECT_EQ(info->complete.typeid_with_size.type_id._u.equivalence_hash[0], 0x40);
        EXPECT_EQ(info->complete.typeid_with_size.typeobject_serialized_size, 200u);
        EXPECT_EQ(info->complete.dependent_typeid_count, -1);
        // The result lives in a buffer of the pool until deleteTypeInformation gives it back, so a
        // caller that drops the pointer uses up the pool.
        EXPECT_EQ(pool.inUse(), 1);
        DISCBuiltin_deleteTypeInformation(pool, info);
        EXPECT_EQ(pool.inUse(), 0);
    }
}

TEST_F(TypeInformation, MalformedValuesGiveTheBufferBack)
{
    const Bytes good = typeInformationBytes(true);
    Bytes longer = good;
    // The low byte of the little-endian header: the length 96 becomes 200 while 96 bytes follow.
    // The other malformed case keeps the 96 and leaves 46 bytes after the header.
    longer[0] = 200; /* DHEADER beyond the parameter */
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"cut short", Bytes(good.begin(), good.begin() + 50)},
        {"DHEADER beyond the parameter", longer},
    };
    for (Case &c : cases) {
        // A new pool for each case, so the count below belongs to this read alone. The buffer
        // taken for the result has to come back when the read fails halfway.
        Pool pool((int32_t)sizeof(DDS_XTypes_TypeInformation), 2);
        StreamOver in(c.bytes, true);
        EXPECT_EQ(DISCBuiltin_deserializeTypeInformation(&in.stream, pool, programs()), nullptr) << c.name;
        EXPECT_EQ(pool.inUse(), 0) << c.name;
    }
    /* No free buffer, or no program set. */
    Pool pool((int32_t)sizeof(DDS_XTypes_TypeInformation), 1);
    StreamOver a(good, true);
    // Takes the only buffer, so the next read of the same good bytes can fail for no other reason
    // than the empty pool.
    DDS_XTypes_TypeInformation *held = DISCBuiltin_deserializeTypeInformation(&a.stream, pool, programs());
    ASSERT_NE(held, nullptr);
    StreamOver b(good, true);
    EXPECT_EQ(DISCBuiltin_deserializeTypeInformation(&b.stream, pool, programs()), nullptr);
    // Frees the buffer before the read with null programs. Otherwise that read would be refused
    // for want of a buffer and prove nothing about the programs.
    DISCBuiltin_deleteTypeInformation(pool, held);
    StreamOver c(good, true);
    EXPECT_EQ(DISCBuiltin_deserializeTypeInformation(&c.stream, pool, nullptr), nullptr);
    // Buffers 8 bytes shorter than the structure: the reader has to compare the sizes and refuse,
    // or it would write past the buffer's end.
    Pool small((int32_t)sizeof(DDS_XTypes_TypeInformation) - 8, 1);
    StreamOver d(good, true);
    EXPECT_EQ(DISCBuiltin_deserializeTypeInformation(&d.stream, small, programs()), nullptr);
    EXPECT_EQ(small.inUse(), 0);
    EXPECT_EQ(pool.inUse(), 0);
}

} // namespace
