// Keys of instances for the reader layer: the stored key deserialized in the
// collator's key representation, the key hash as four words, the failure
// codes; the outstanding-loan query.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pres/collator/CollatorKeys.h"
#include "CollatorTestSupport.h"
#include "support/LogCapture.h"

namespace {

using collatortest::CollatorFixture;

/* What the stand-in key deserialization saw, and whether it fails. */
struct KeyReadLog {
    // Counts failed reads too, since recordKeyRead increments it before it looks at fails.
    int calls = 0;
    int32_t fails = 0;
    uint16_t encapsulationId = 0;
    // Starts at -1, which is neither false nor true, so a 0 seen by a test must have been passed
    // in by a call.
    int32_t deserializeSample = -1;
    void *param = nullptr;
    std::vector<uint8_t> bytes;
};
// Shared by recordKeyRead and the tests, because a plain function pointer in the plug-in carries
// no test state. SetUp clears it so that nothing carries over between tests.
KeyReadLog g_keyRead;

// Serves as the plug-in's deserializeKey and, in one test, as its deserialize. It returns 1 for
// success and 0 for failure, and records its arguments before it decides, so a refused read can be
// examined as well.
int32_t recordKeyRead(PRESTypePluginEndpointData, void **sample, int32_t *, ORXCdrStream *stream, int32_t,
                      int32_t deserializeSample, void *param)
{
    ++g_keyRead.calls;
    g_keyRead.encapsulationId = stream->encapsulationId;
    g_keyRead.deserializeSample = deserializeSample;
    g_keyRead.param = param;
    // Takes what lies between the cursor and the end of the buffer, so a stream that starts late
    // or ends early shows as a wrong byte count.
    g_keyRead.bytes.assign(stream->cursor, stream->bufferStart + stream->length);
    if (g_keyRead.fails) return 0;
    memcpy(*sample, stream->cursor, stream->length);
    return 1;
}

class CollatorKeysTest : public CollatorFixture {
protected:
    // Hooks the recorder and the key parameter in before any test calls create(), so the collator
    // is built with both.
    void SetUp() override
    {
        CollatorFixture::SetUp();
        g_keyRead = KeyReadLog{};
        plugin_.deserializeKey = recordKeyRead;
        property_.childProperty.keySerializationParameter = &keyParam_;
    }
    // Names the instance that commit() makes for the same byte: handle(3) finds the instance of
    // commit(3), and handle(9) finds none as long as nothing was committed for 9.
    PRESInstanceHandle handle(uint8_t keyByte)
    {
        PRESInstanceHandle h;
        setHandle(&h, keyByte, PRES_INSTANCE_HANDLE_KIND_XCDR);
        return h;
    }
    // Only its address matters: the test checks that this very pointer reaches the plug-in.
    int keyParam_ = 0;
};

TEST_F(CollatorKeysTest, StoredKeyIsReadInTheCollatorsRepresentation)
{
    struct Case {
        int32_t mask;
        uint16_t encapsulationId;
    };
    const Case cases[] = {
        {PRES_CST_READER_COLLATOR_XCDR, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE},
        {PRES_CST_READER_COLLATOR_XCDR2, PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        // Each pass needs a collator built with its own representation mask, so the one from the
        // pass before has to go first.
        destroy();
        // SetUp runs once per test and not once per pass; without this reset the second pass would
        // count two calls.
        g_keyRead = KeyReadLog{};
        property_.childProperty.dataRepresentationMask = c.mask;
        ASSERT_NE(create(), nullptr);
        const int32_t kind =
            c.mask == PRES_CST_READER_COLLATOR_XCDR ? PRES_INSTANCE_HANDLE_KIND_XCDR : PRES_INSTANCE_HANDLE_KIND_XCDR2;
        PRESCstReaderCollatorEntry *e = commit(3);
        ASSERT_NE(e, nullptr);
        // Works on a copy, so that setting the kind below leaves the handle stored in the entry
        // alone.
        PRESInstanceHandle h = e->instanceHandle;
        h.kind = kind;
        uint8_t key[16] = {};
        int32_t code = 0;
        ASSERT_EQ(PRESCstReaderCollator_getKey(c_, &code, key, &h), 1);
        // The count runs from before create(), so a single call also shows that commit() did not
        // read the key through the plug-in.
        EXPECT_EQ(g_keyRead.calls, 1);
        EXPECT_EQ(g_keyRead.encapsulationId, c.encapsulationId);
        EXPECT_EQ(g_keyRead.param, &keyParam_) << "the collator's key settings go to the plug-in";
        EXPECT_EQ(g_keyRead.bytes, std::vector<uint8_t>(type_.keySize, 0xAB)) << "the whole stored key is read";
        EXPECT_EQ(std::vector<uint8_t>(key, key + type_.keySize), g_keyRead.bytes);
    }
}

TEST_F(CollatorKeysTest, FailureCodesSayWhetherAnotherQueueMayKnowTheInstance)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commit(3), nullptr);
    uint8_t key[16] = {};
    int32_t code = 0;
    PRESInstanceHandle unknown = handle(9);
    EXPECT_EQ(PRESCstReaderCollator_getKey(c_, &code, key, &unknown), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE);
    // The lookup fails before the plug-in is asked, which is why no read is counted.
    EXPECT_EQ(g_keyRead.calls, 0);

    PRESInstanceHandle known = handle(3);
    g_keyRead.fails = 1;
    // Cleared so that the code checked next cannot be one left by the call before.
    code = 0;
    EXPECT_EQ(PRESCstReaderCollator_getKey(c_, &code, key, &known), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);

    /* The key-hash form is refused on a type with a general key. */
    code = 0;
    PRESLog_g_instrumentationMask = 0;
    // The instance is known and the recorder would fail anyway, but this form is turned down
    // because of the type, hence FAILED and not NO_INSTANCE.
    EXPECT_EQ(PRESCstReaderCollator_getKeyX(c_, &code, key, &known), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
}

TEST_F(CollatorKeysTest, WithoutAKeyOperationTheSampleDeserializationReadsTheKeyOnly)
{
    // Both pointers are changed before create(). With no key operation, getKey falls back to
    // deserialize, which is the same recorder here.
    plugin_.deserializeKey = nullptr;
    plugin_.deserialize = recordKeyRead;
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commit(3), nullptr);
    uint8_t key[16] = {};
    int32_t code = 0;
    PRESInstanceHandle h = handle(3);
    ASSERT_EQ(PRESCstReaderCollator_getKey(c_, &code, key, &h), 1);
    EXPECT_EQ(g_keyRead.calls, 1);
    EXPECT_EQ(g_keyRead.deserializeSample, 0);

    /* Its failure names what it read, the topic and the type. */
    logtest::clearCaptured();
    g_keyRead.fails = 1;
    EXPECT_EQ(PRESCstReaderCollator_getKey(c_, &code, key, &h), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
    EXPECT_TRUE(logtest::logged("deserialize key error in topic 'Topic' with type 'Type'")) << logtest::allLogged();
}

// Replacing the whole plug-in also drops the recorder that SetUp installed; the words come from
// the key hash and not from a deserialized key.
TEST_F(CollatorKeysTest, KeyHashComesBackAsFourWordsMostSignificantByteFirst)
{
    plugin_ = collatortest::makePlugin(false);
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *e = commit(3);
    ASSERT_NE(e, nullptr);
    PRESCstReaderCollatorKeyedEntry *k = find(3);
    ASSERT_NE(k, nullptr);
    // Sixteen different bytes, 0x10 to 0x1F, so that a swapped or shifted byte changes a word.
    for (int i = 0; i < 16; ++i) k->keyHash[i] = (uint8_t)(0x10 + i);
    PRESInstanceHandle h = e->instanceHandle;
    // The entry's hash was rewritten above, so the handle has to carry the same bytes to go on
    // naming this instance.
    memcpy(h.keyHash, k->keyHash, sizeof(h.keyHash));
    uint32_t words[4] = {};
    int32_t code = 0;
    ASSERT_EQ(PRESCstReaderCollator_getKeyX(c_, &code, words, &h), 1);
    // Bytes 0x10, 0x11, 0x12, 0x13 give 0x10111213 on any host; a plain little-endian load would
    // give 0x13121110.
    EXPECT_EQ(words[0], 0x10111213u);
    EXPECT_EQ(words[1], 0x14151617u);
    EXPECT_EQ(words[2], 0x18191A1Bu);
    EXPECT_EQ(words[3], 0x1C1D1E1Fu);

    PRESInstanceHandle unknown = handle(9);
    EXPECT_EQ(PRESCstReaderCollator_getKeyX(c_, &code, words, &unknown), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE);

    /* An instance that lost its key gives none. */
    k->serializedKey = nullptr;
    PRESLog_g_instrumentationMask = 0;
    EXPECT_EQ(PRESCstReaderCollator_getKeyX(c_, &code, words, &h), 0);
    EXPECT_EQ(code, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
    // Points the key back at the hash inside the entry, so the instance is whole again when the
    // test ends.
    k->serializedKey = k->keyHash;
}

TEST_F(CollatorKeysTest, OutstandingLoansFollowTheLoanCount)
{
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
    c_->outstandingLoanCount = 2;
    // The answer is a flag and not the count: two loans still give 1.
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 1);
    c_->outstandingLoanCount = 0;
    EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
}

} // namespace
