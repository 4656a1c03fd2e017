/* Fuzz target: the instance-state response plug-in's deserialize on
 * arbitrary payloads (the encapsulation header included). No input may
 * read outside the payload (AddressSanitizer), take memory for a count the
 * payload does not hold, leak or crash; an accepted response writes back
 * in its byte order in exactly its computed size and reads back as the
 * same bytes; a refused one leaves the sample empty. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/AttachedTypePlugin.h"
#include "support/StreamOverBuffer.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"
#include "zephc/InstanceStateResponse.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

using Response = ZEPH_WriterHistory_InstanceStateDataResponse;

std::vector<char> isfWrite(const Response &r, uint16_t id)
{
    const uint32_t size = zephc::instanceStateResponseSerializedSize(r, 1, 0);
    std::vector<char> out(size);
    ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), size);
    zephFuzzCheck(zephc::serializeInstanceStateResponse(r, &stream, 1, id, 1) == 1);
    zephFuzzCheck((uint32_t)(stream.cursor - out.data()) == size);
    return out;
}

/* Written, read back and written again: the same bytes. */
void isfCheckRoundTrip(const Response &r, uint16_t id)
{
    std::vector<char> first = isfWrite(r, id);
    Response *back = zephc::newInstanceStateResponse();
    if (back == nullptr) return;
    ORXCdrStream stream = typeplugintest::streamOverBuffer(first.data(), (uint32_t)first.size());
    zephFuzzCheck(zephc::deserializeInstanceStateResponse(back, &stream, 1, 1) == 1);
    zephFuzzCheck(isfWrite(*back, id) == first);
    zephc::deleteInstanceStateResponse(back);
}

bool isfEmpty(const Response &r)
{
    const uint8_t zeros[16] = {};
    return ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(r.aliveInstances) == 0 &&
           ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(r.disposedInstances) == 0 &&
           ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(r.unregisteredInstances) == 0 && r.driverValue1 == 0 &&
           r.driverValue2 == 0 && r.driverValue32 == 0 && r.fullResponse == 0 &&
           memcmp(r.driverValue128, zeros, 16) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static typeplugintest::AttachedTypePlugin attached(zephc::newInstanceStateResponseTypePlugin(),
                                                       zephc::deleteInstanceStateResponseTypePlugin,
                                                       PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    if (attached.endpoint() == nullptr || size > 0x10000) return 0;
    typeplugintest::deserializeCopy(
        attached, data, size,
        [](void *sample, uint16_t id) { isfCheckRoundTrip(*static_cast<Response *>(sample), id); },
        [](void *sample) { zephFuzzCheck(isfEmpty(*static_cast<Response *>(sample))); });
    return 0;
}
