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
#include "support/StreamOverBuffer.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"
#include "zephc/GenericMessage.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

std::vector<char> gmfWrite(const zephc::GenericMessage &m, uint16_t id)
{
    const uint32_t size = zephc::genericMessageSerializedSize(m, 1, 0);
    std::vector<char> out(size);
    ORXCdrStream stream = typeplugintest::streamOverBuffer(out.data(), size);
    zephFuzzCheck(zephc::serializeGenericMessage(m, &stream, 1, id, 1) == 1);
    zephFuzzCheck((uint32_t)(stream.cursor - out.data()) == size);
    return out;
}

/* Written, read back and written again: the same bytes. */
void gmfCheckRoundTrip(const zephc::GenericMessage &m, uint16_t id)
{
    std::vector<char> first = gmfWrite(m, id);
    zephc::GenericMessage back;
    ORXCdrStream stream = typeplugintest::streamOverBuffer(first.data(), (uint32_t)first.size());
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
    typeplugintest::deserializeCopy(
        attached, data, size,
        [](void *sample, uint16_t id) { gmfCheckRoundTrip(*static_cast<zephc::GenericMessage *>(sample), id); },
        [](void *) {});
    return 0;
}
