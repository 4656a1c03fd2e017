/* Fuzz target: the liveliness message plug-in's deserialize, key and
 * key-hash operations on arbitrary payloads. Input: one flag byte (bit 0
 * picks an endpoint without or with an 8-byte data pool, bit 1 asks for the
 * encapsulation header), then the payload. No input may read or write
 * outside the payload or the sample's data buffer (AddressSanitizer),
 * leak a pool buffer or crash. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/InterParticipantTestSupport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

void ipdFuzzStream(ORXCdrStream *stream, char *buffer, uint32_t size)
{
    memset(stream, 0, sizeof(*stream));
    ORXXCdrStream_initWithBuffer(stream, buffer, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static livelinesstest::AttachedPlugin plugin;
    static livelinesstest::AttachedEndpoint noData(plugin.plugin(), plugin.participantData(), "");
    static livelinesstest::AttachedEndpoint withData(plugin.plugin(), plugin.participantData(), "8");
    if (size < 1 || noData.data() == nullptr || withData.data() == nullptr) return 0;
    const livelinesstest::AttachedEndpoint &endpoint = (data[0] & 1u) != 0 ? withData : noData;
    const int32_t withHeader = (data[0] & 2u) != 0 ? 1 : 0;
    /* An exactly sized heap copy, so that a read past the payload is seen. */
    const size_t length = size - 1;
    char *payload = new char[length > 0 ? length : 1];
    if (length > 0) memcpy(payload, data + 1, length);
    PRESTypePlugin *p = plugin.plugin();

    void *handle = nullptr;
    void *sample = p->getSample(endpoint.data(), &handle);
    if (sample != nullptr) {
        ORXCdrStream stream;
        ipdFuzzStream(&stream, payload, (uint32_t)length);
        int32_t drop = 0;
        if (p->deserialize(endpoint.data(), &sample, &drop, &stream, withHeader, 1, nullptr)) {
            const auto *message = static_cast<const PRESInterParticipantData *>(sample);
            if (message->data.length > message->data.maximum) __builtin_trap();
            MIGRtpsKeyHash hash;
            (void)p->instanceToKeyHash(endpoint.data(), &hash, sample, 0);
        }
        ipdFuzzStream(&stream, payload, (uint32_t)length);
        (void)p->deserializeKey(endpoint.data(), &sample, &drop, &stream, withHeader, 1, nullptr);
        p->returnSample(endpoint.data(), sample, handle);
    }
    ORXCdrStream stream;
    ipdFuzzStream(&stream, payload, (uint32_t)length);
    MIGRtpsKeyHash hash;
    (void)p->serializedSampleToKeyHash(endpoint.data(), &stream, &hash, withHeader, nullptr);
    delete[] payload;
    return 0;
}
