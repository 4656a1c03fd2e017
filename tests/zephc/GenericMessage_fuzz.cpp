/* Fuzz target: the participant generic message plug-in's deserialize on
 * arbitrary payloads (the encapsulation header included). No input may
 * read outside the payload (AddressSanitizer), take memory for a length
 * the payload does not hold, leak or crash; an accepted message writes
 * back in its byte order in exactly its computed size and reads back as
 * the same bytes. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"
#include "zephc/GenericMessage.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

ORXCdrStream gmfStream(char *buffer, uint32_t size)
{
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    ORXXCdrStream_initWithBuffer(&stream, buffer, size);
    return stream;
}

std::vector<char> gmfWrite(const zephc::GenericMessage &m, uint16_t id)
{
    const uint32_t size = zephc::genericMessageSerializedSize(m, 1, 0);
    std::vector<char> out(size);
    ORXCdrStream stream = gmfStream(out.data(), size);
    zephFuzzCheck(zephc::serializeGenericMessage(m, &stream, 1, id, 1) == 1);
    zephFuzzCheck((uint32_t)(stream.cursor - out.data()) == size);
    return out;
}

/* Written, read back and written again: the same bytes. */
void gmfCheckRoundTrip(const zephc::GenericMessage &m, uint16_t id)
{
    std::vector<char> first = gmfWrite(m, id);
    zephc::GenericMessage back;
    ORXCdrStream stream = gmfStream(first.data(), (uint32_t)first.size());
    zephFuzzCheck(zephc::deserializeGenericMessage(&back, &stream, 1, 1) == 1);
    zephFuzzCheck(gmfWrite(back, id) == first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static typeplugintest::AttachedTypePlugin attached(zephc::newGenericMessageTypePlugin(),
                                                       zephc::deleteGenericMessageTypePlugin,
                                                       PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    if (attached.endpoint() == nullptr || size > 0x10000) return 0;
    /* An exactly sized heap copy, so that a read past the payload is seen. */
    char *payload = new char[size > 0 ? size : 1];
    if (size > 0) memcpy(payload, data, size);
    PRESTypePlugin *p = attached.plugin();
    void *endpoint = attached.endpoint();
    void *handle = nullptr;
    void *sample = p->getSample(endpoint, &handle);
    if (sample != nullptr) {
        ORXCdrStream stream = gmfStream(payload, (uint32_t)size);
        int32_t drop = 0;
        if (p->deserialize(endpoint, &sample, &drop, &stream, 1, 1, nullptr)) {
            gmfCheckRoundTrip(*static_cast<zephc::GenericMessage *>(sample), (uint16_t)(uint8_t)payload[1]);
        }
        p->returnSample(endpoint, sample, handle);
    }
    delete[] payload;
    return 0;
}
