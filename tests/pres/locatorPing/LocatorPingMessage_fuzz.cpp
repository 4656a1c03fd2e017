/* Fuzz target: the locator ping plug-in's deserialize, key and key-hash
 * operations on arbitrary payloads. Input: one flag byte (bit 0 asks for
 * the encapsulation header), then the payload. No input may read outside
 * the payload (AddressSanitizer), leak a pooled sample or crash; an
 * accepted message always names a locator and reserializes to the bytes it
 * came from. */
#include <stdint.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/locatorPing/LocatorPingTestSupport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

void lpfStream(ORXCdrStream *stream, char *buffer, uint32_t size)
{
    memset(stream, 0, sizeof(*stream));
    ORXXCdrStream_initWithBuffer(stream, buffer, size);
}

/* An accepted message without header is 40 whole bytes and writes back
 * as the same bytes (the stream's default byte order both ways). */
void lpfCheckRoundTrip(const PRESLocatorPingMessage *message, const char *payload, size_t length)
{
    zephFuzzCheck(length >= PRES_LOCATOR_PING_MESSAGE_SIZE);
    char out[PRES_LOCATOR_PING_MESSAGE_SIZE];
    ORXCdrStream stream;
    lpfStream(&stream, out, sizeof(out));
    zephFuzzCheck(PRESLocatorPingMessage_serialize(message, &stream, 0, 0, 1) != 0);
    zephFuzzCheck(memcmp(out, payload, sizeof(out)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static pingtest::AttachedPingPlugin attached;
    if (size < 1 || attached.endpoint() == nullptr) return 0;
    const int32_t withHeader = (data[0] & 1u) != 0 ? 1 : 0;
    /* An exactly sized heap copy, so that a read past the payload is seen. */
    const size_t length = size - 1;
    char *payload = new char[length > 0 ? length : 1];
    if (length > 0) memcpy(payload, data + 1, length);
    PRESTypePlugin *p = attached.plugin();
    void *endpoint = attached.endpoint();

    void *handle = nullptr;
    void *sample = p->getSample(endpoint, &handle);
    if (sample != nullptr) {
        ORXCdrStream stream;
        lpfStream(&stream, payload, (uint32_t)length);
        int32_t drop = 0;
        if (p->deserialize(endpoint, &sample, &drop, &stream, withHeader, 1, nullptr)) {
            if (!withHeader) lpfCheckRoundTrip(static_cast<PRESLocatorPingMessage *>(sample), payload, length);
            MIGRtpsKeyHash hash;
            (void)p->instanceToKeyHash(endpoint, &hash, sample, 0);
            zephFuzzCheck(hash.length == PRES_LOCATOR_PING_KEY_SIZE);
        }
        lpfStream(&stream, payload, (uint32_t)length);
        (void)p->deserializeKey(endpoint, &sample, &drop, &stream, withHeader, 1, nullptr);
        p->returnSample(endpoint, sample, handle);
    }
    ORXCdrStream stream;
    lpfStream(&stream, payload, (uint32_t)length);
    MIGRtpsKeyHash hash;
    (void)p->serializedSampleToKeyHash(endpoint, &stream, &hash, withHeader, nullptr);
    delete[] payload;
    return 0;
}
