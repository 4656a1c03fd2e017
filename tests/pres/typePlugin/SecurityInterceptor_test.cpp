/* The security interceptor contract: every operation driven through the
 * stand-in with the arguments its callers pass, and what the callers rely
 * on checked on the way back. */
#include <gtest/gtest.h>

#include "vrak/worker/Worker.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pres/typePlugin/SecurityInterceptor.h"
#include "support/SecurityInterceptorStandIn.h"

namespace {

using interceptorstandin::StandIn;
using interceptorstandin::WriterKey;

class SecurityInterceptorTest : public ::testing::Test {
protected:
    const PRESSecurityInterceptor &ops() { return standIn_.interceptor; }
    VRAKWorker *worker() { return &worker_; }

    /* The caller's token set-up: create the writer's tokens with the GUID
     * (participant prefix, object id 2) and make them active. */
    PRESSecurityGenericMessage installTokens(WriterKey *writer)
    {
        MIGRtpsGuid guid{};
        guid.hostId = 0x01020304;
        guid.appId = 0x05060708;
        guid.instanceId = 0x090A0B0C;
        guid.objectId = PRES_SECURITY_INTERCEPTOR_TOKEN_GUID_OBJECT_ID;
        PRESSecurityGenericMessage tokens{};
        EXPECT_EQ(ops().createLocalWriterTokens(&participant_, &tokens, writer, writer, &guid, &guid, 0, worker()), 1);
        // The record is examined before setLocalWriterTokens runs, because last() reports that
        // call from then on.
        const interceptorstandin::Call &call = standIn_.last();
        EXPECT_EQ(call.handle, writer);
        EXPECT_EQ(call.handle2, writer);
        EXPECT_EQ(call.guid.objectId, 2u);
        EXPECT_EQ(call.guid2.hostId, 0x01020304u);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(ops().setLocalWriterTokens(&participant_, writer, &tokens, worker()), 1);
        EXPECT_EQ(standIn_.last().tokens, &tokens);
        return tokens;
    }

    /* The driver's encoding of one serialized sample. */
    std::vector<char> encodeSample(WriterKey *writer, const std::string &plain)
    {
        const uint32_t capacity =
            PRESSecurityInterceptor_encodedBufferSize(&ops(), &participant_, (uint32_t)plain.size(), worker());
        std::vector<char> out(capacity);
        // A VRAKBuffer's length works in both directions: it goes in as the capacity and comes
        // back as the number of bytes produced.
        VRAKBuffer output = {(int32_t)capacity, out.data()};
        VRAKBuffer input = {(int32_t)plain.size(), (char *)plain.data()};
        EXPECT_EQ(ops().encodeSerializedData(&participant_, &output, &input, 1, writer, worker()), 1);
        EXPECT_EQ(standIn_.last().value, 1);
        EXPECT_EQ(standIn_.last().capacity, (int32_t)capacity);
        EXPECT_LE(output.length, (int32_t)capacity);
        // Drops the unused tail, so that a later decode gets exactly the encoded message as its
        // input.
        out.resize((size_t)output.length);
        return out;
    }

    // Returns the decoded text, or a marker string on failure, so that a failed decode appears as
    // a mismatch in the caller's comparison.
    std::string decodeSample(const std::vector<char> &encoded, void *receiver, void *sender)
    {
        std::vector<char> room(encoded.size());
        // The length goes in as 0, so decode is not told how much room there is. It relies on the
        // plain data being no longer than the encoded data, which is why room has the size of the
        // input.
        VRAKBuffer output = {0, room.data()};
        VRAKBuffer input = {(int32_t)encoded.size(), (char *)encoded.data()};
        if (!ops().decodeSerializedData(&participant_, &output, &input, receiver, sender, worker())) {
            return "<failed>";
        }
        EXPECT_EQ(standIn_.last().capacity, 0);
        EXPECT_LE(output.length, (int32_t)room.size());
        return std::string(room.data(), (size_t)output.length);
    }

    StandIn standIn_;
    // Its address serves as the participant handle; the value does not matter.
    int participant_ = 0;
    /* A zeroed worker: the stand-in reads its (absent) activity context. */
    VRAKWorker worker_{};
};

TEST_F(SecurityInterceptorTest, EncodedBufferSizeTakesTheLargerCappedAndRounded)
{
    // The result leaves at least 4 bytes beyond the plain size and is rounded up to a multiple of
    // 4: 13 + 4 = 17 becomes 20. The largest result is 2147482620, which still fits the signed
    // 32-bit length of a VRAKBuffer.
    const struct {
        uint32_t plain;
        uint32_t expected;
    } cases[] = {
        {0, 4},
        {1, 8},
        {13, 20},
        {2147482000u, 2147482004u},
        {2147482619u, 2147482620u}, /* plain + 4 exceeds the length cap */
        {2147482623u, 2147482620u},
        {0xFFFFFFFFu, 2147482620u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PRESSecurityInterceptor_encodedBufferSize(&ops(), &participant_, c.plain, worker()), c.expected)
            << c.plain;
        EXPECT_EQ(standIn_.last().slot, "getEncodedSize");
        // The operation takes a signed length, so the last row, 0xFFFFFFFF, arrives as -1 and must
        // still lead to the capped result.
        EXPECT_EQ(standIn_.last().lengthIn, (int32_t)c.plain);
    }
}

TEST_F(SecurityInterceptorTest, EveryOperationPassesWhatItsCallersRelyOn)
{
    WriterKey writer{};
    WriterKey reader{};
    // Kept because the same tokens are serialized, restored and compared further down.
    const PRESSecurityGenericMessage tokens = installTokens(&writer);

    /* Encode: the key revision in the upper 24 bits of the first word. */
    const std::string plain = "\x00\x01\x00\x00sample payload";
    const std::vector<char> encoded = encodeSample(&writer, plain);
    // Must stop the test on failure, since the next line reads the first word of the data.
    ASSERT_GE(encoded.size(), 4u);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)encoded.data()), writer.revision);
    // The three bytes all differ, so a revision assembled in the wrong byte order would not match.
    EXPECT_EQ(writer.revision, 0x010203u);

    /* Decode by a reader, by the writer itself and with no receiver. */
    for (void *receiver : {(void *)&reader, (void *)&writer, (void *)nullptr}) {
        // The receiver varies while the sender stays the writer; the result must be the same for
        // all three, and the handles must arrive in that order.
        EXPECT_EQ(decodeSample(encoded, receiver, &writer), plain);
        EXPECT_EQ(standIn_.last().handle, receiver);
        EXPECT_EQ(standIn_.last().handle2, &writer);
    }

    /* Sign: at most 512 bytes. */
    char signature[PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY];
    // The capacity goes in as the length, and sign replaces it with the signature's actual size.
    VRAKBuffer signatureBuffer = {PRES_SECURITY_INTERCEPTOR_SIGNATURE_CAPACITY, signature};
    VRAKBuffer signed_ = {(int32_t)plain.size(), (char *)plain.data()};
    ASSERT_EQ(ops().sign(&participant_, &signatureBuffer, &signed_, worker()), 1);
    EXPECT_EQ(standIn_.last().capacity, 512);
    EXPECT_GT(signatureBuffer.length, 0);
    EXPECT_LE(signatureBuffer.length, 512);

    /* Tokens to bytes and back under the key material (length counts the NUL). */
    const char material[] = "history-key";
    // sizeof includes the terminating NUL, so the 11 characters give a length of 12, the value
    // checked below.
    const PRESSecurityKeyMaterial key = {(int32_t)sizeof(material), material};
    // A null pointer with length 0 asks for the size alone; the call succeeds and stores the
    // number of bytes needed. The second call then fills a buffer of exactly that size.
    VRAKBuffer sizing = {0, nullptr};
    ASSERT_EQ(ops().serializeTokens(&participant_, &sizing, &tokens, &key, worker()), 1);
    ASSERT_GT(sizing.length, 0);
    EXPECT_EQ(standIn_.last().keyMaterial, "history-key");
    EXPECT_EQ(standIn_.last().value, 12);
    std::vector<char> stored((size_t)sizing.length);
    VRAKBuffer storedBuffer = {sizing.length, stored.data()};
    ASSERT_EQ(ops().serializeTokens(&participant_, &storedBuffer, &tokens, &key, worker()), 1);
    EXPECT_EQ(storedBuffer.length, sizing.length);
    PRESSecurityGenericMessage back{};
    ASSERT_EQ(ops().deserializeTokens(&participant_, &storedBuffer, &back, &key, worker()), 1);
    EXPECT_EQ(memcmp(back.bytes, tokens.bytes, sizeof(back.bytes)), 0);
    const char wrong[] = "other-key";
    const PRESSecurityKeyMaterial wrongKey = {(int32_t)sizeof(wrong), wrong};
    PRESSecurityGenericMessage untouched{};
    // Stored tokens open only under the key material they were written with.
    EXPECT_EQ(ops().deserializeTokens(&participant_, &storedBuffer, &untouched, &wrongKey, worker()), 0);
    // One flipped bit must be enough for the bytes to be refused, even with the right key.
    // Applying the same XOR again restores them.
    stored[2] ^= 0x40;
    EXPECT_EQ(ops().deserializeTokens(&participant_, &storedBuffer, &untouched, &key, worker()), 0);
    stored[2] ^= 0x40;
    // Checked after both failures, as neither may leave a partly filled message behind.
    EXPECT_EQ(untouched.length, 0u);

    /* New tokens: retransform re-encodes data written under the old ones. */
    const uint32_t oldRevision = writer.revision;
    installTokens(&writer);
    ASSERT_NE(writer.revision, oldRevision);
    // Retransform rewrites its data buffer, so it works on a copy of the encoded sample. The
    // scratch buffer is as large as the data.
    std::vector<char> data = encoded;
    std::vector<char> scratch(data.size());
    VRAKBuffer dataBuffer = {(int32_t)data.size(), data.data()};
    VRAKBuffer scratchBuffer = {(int32_t)scratch.size(), scratch.data()};
    ASSERT_EQ(ops().retransform(&participant_, &dataBuffer, &writer, &scratchBuffer, worker()), 1);
    EXPECT_EQ(standIn_.last().capacity, (int32_t)data.size());
    // The first word must now carry the new revision, which shows that the data was encoded again
    // and not merely passed through.
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data.data()), writer.revision);
    EXPECT_EQ(decodeSample(data, &reader, &writer), plain);

    // Goes through the whole record, so the participant and worker are also verified for calls
    // whose other arguments were not looked at.
    for (const interceptorstandin::Call &call : standIn_.calls) {
        EXPECT_EQ(call.participant, &participant_) << call.slot;
        EXPECT_EQ(call.worker, (void *)&worker_) << call.slot;
    }
}

TEST_F(SecurityInterceptorTest, DurableRetransformUsesRestoredTokens)
{
    WriterKey writer{};
    installTokens(&writer);
    const std::string plain = "durable sample";
    // Encoded under the first tokens; these bytes play the part of data that outlives them.
    const std::vector<char> written = encodeSample(&writer, plain);
    const char material[] = "k";
    const PRESSecurityKeyMaterial key = {(int32_t)sizeof(material), material};
    PRESSecurityGenericMessage tokens{};
    tokens.length = interceptorstandin::TOKEN_LENGTH;
    memcpy(tokens.bytes, "TK", 2);
    tokens.bytes[2] = (uint8_t)(writer.revision >> 16);
    tokens.bytes[3] = (uint8_t)(writer.revision >> 8);
    tokens.bytes[4] = (uint8_t)writer.revision;
    tokens.bytes[5] = writer.key;
    // Serialized in a single call into a fixed buffer, without asking for the size first.
    char storedBytes[16];
    VRAKBuffer stored = {(int32_t)sizeof(storedBytes), storedBytes};
    ASSERT_EQ(ops().serializeTokens(&participant_, &stored, &tokens, &key, worker()), 1);

    /* A later run: the plug-ins know only the tokens they make now. */
    standIn_.keyRing.clear();
    installTokens(&writer);
    std::vector<char> data = written;
    std::vector<char> scratch(data.size());
    VRAKBuffer dataBuffer = {(int32_t)data.size(), data.data()};
    VRAKBuffer scratchBuffer = {(int32_t)scratch.size(), scratch.data()};
    // Without restored tokens there is no key for the old data, so the call must fail.
    EXPECT_EQ(ops().retransformDurable(&participant_, &dataBuffer, &writer, &scratchBuffer, nullptr, 0, worker()), 0);
    PRESSecurityGenericMessage restored{};
    ASSERT_EQ(ops().deserializeTokens(&participant_, &stored, &restored, &key, worker()), 1);
    // Uses the same data buffer as the failed attempt, so that attempt must have left the sample
    // intact. The restored tokens supply the old key, and the result is encoded under the writer's
    // current one.
    ASSERT_EQ(ops().retransformDurable(&participant_, &dataBuffer, &writer, &scratchBuffer, &restored, 1, worker()), 1);
    EXPECT_EQ(standIn_.last().tokens, &restored);
    EXPECT_EQ(standIn_.last().value, 1);
    EXPECT_EQ(PRESSecurityInterceptor_getKeyRevision((const unsigned char *)data.data()), writer.revision);
    EXPECT_EQ(decodeSample(data, nullptr, &writer), plain);
}

TEST_F(SecurityInterceptorTest, FailingOperationsLeaveTheirOutputs)
{
    WriterKey writer{};
    PRESSecurityGenericMessage tokens = installTokens(&writer);
    // Tokens and sample are prepared while operations still succeed, so that a case fails because
    // of its own slot and not for lack of input.
    const std::vector<char> encoded = encodeSample(&writer, "abcd");
    char out[64];
    // The fill lets a single changed byte be detected. 0x77 is below 128, so the comparison in the
    // lambda works whether char is signed or not.
    memset(out, 0x77, sizeof(out));
    const auto untouched = [&out] {
        for (char c : out) {
            if (c != 0x77) return false;
        }
        return true;
    };
    const char material[] = "k";
    const PRESSecurityKeyMaterial key = {(int32_t)sizeof(material), material};
    MIGRtpsGuid guid{};
    // Pairs a slot name with a call that is valid apart from the forced failure. The output buffer
    // is passed in, so one loop can check it for all operations; setLocalWriterTokens has no
    // output and ignores it.
    const struct {
        const char *slot;
        std::function<int32_t(VRAKBuffer *)> call;
    } cases[] = {
        {"sign",
         [&](VRAKBuffer *o) {
             VRAKBuffer in = {4, (char *)"abcd"};
             return ops().sign(&participant_, o, &in, worker());
         }},
        {"createLocalWriterTokens",
         [&](VRAKBuffer *o) {
             // The message to be filled is laid over the patterned buffer, so the same byte check
             // covers it.
             return ops().createLocalWriterTokens(&participant_, (PRESSecurityGenericMessage *)o->pointer, &writer,
                                                  &writer, &guid, &guid, 0, worker());
         }},
        {"encodeSerializedData",
         [&](VRAKBuffer *o) {
             VRAKBuffer in = {4, (char *)"abcd"};
             return ops().encodeSerializedData(&participant_, o, &in, 1, &writer, worker());
         }},
        {"decodeSerializedData",
         [&](VRAKBuffer *o) {
             VRAKBuffer in = {(int32_t)encoded.size(), (char *)encoded.data()};
             return ops().decodeSerializedData(&participant_, o, &in, nullptr, &writer, worker());
         }},
        {"setLocalWriterTokens",
         [&](VRAKBuffer *) { return ops().setLocalWriterTokens(&participant_, &writer, &tokens, worker()); }},
        {"serializeTokens",
         [&](VRAKBuffer *o) { return ops().serializeTokens(&participant_, o, &tokens, &key, worker()); }},
        {"deserializeTokens",
         [&](VRAKBuffer *o) {
             VRAKBuffer in = {7, (char *)"1234567"};
             return ops().deserializeTokens(&participant_, &in, (PRESSecurityGenericMessage *)o->pointer, &key,
                                            worker());
         }},
        {"retransform",
         [&](VRAKBuffer *o) {
             // The scratch space is the same array as the data, so on failure neither may have
             // been written.
             VRAKBuffer scratch = {64, out};
             return ops().retransform(&participant_, o, &writer, &scratch, worker());
         }},
        {"retransformDurable",
         [&](VRAKBuffer *o) {
             VRAKBuffer scratch = {64, out};
             return ops().retransformDurable(&participant_, o, &writer, &scratch, &tokens, 1, worker());
         }},
    };
    // Snapshot for the revision check in the loop, as several operations receive the writer
    // through a non-const pointer.
    const WriterKey before = writer;
    for (const auto &c : cases) {
        // Assigning replaces the name from the previous round, so one slot at a time is set to
        // fail.
        standIn_.failing = {c.slot};
        // Rebuilt in every round, so a length changed by one case cannot affect the next.
        VRAKBuffer output = {sizeof(out), out};
        EXPECT_EQ(c.call(&output), 0) << c.slot;
        // Confirms that the failure came from the intended operation.
        EXPECT_EQ(standIn_.last().slot, c.slot);
        EXPECT_TRUE(untouched()) << c.slot;
        // The length doubles as an output, so a failed call must leave it at the capacity of 64
        // and not report a size.
        EXPECT_EQ(output.length, (int32_t)sizeof(out)) << c.slot;
        EXPECT_EQ(writer.revision, before.revision) << c.slot;
    }
}

} // namespace
