/* Fuzz target: the participant key list reader on arbitrary bytes. The
 * first byte picks the byte order (high bit); the rest is the list. A list
 * read successfully is written back and read again to the same key; a
 * refused list leaves the stream where it began. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cdr/stream/Stream.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

using typeplugintest::overBytes;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const bool bigEndian = (data[0] & 0x80) != 0;
    /* An exact-size copy, so reading past the list is caught. */
    std::vector<char> bytes(data + 1, data + size);
    ORXCdrStream s;
    overBytes(&s, bytes.data(), bytes.size(), bigEndian);
    DISCBuiltinTopicParticipantData sample{};
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&s, &sample)) {
        check(s.cursor == s.bufferStart);
        return 0;
    }
    check(s.cursor >= s.bufferStart && s.cursor <= s.bufferStart + s.length);
    std::vector<char> out(28);
    ORXCdrStream w;
    overBytes(&w, out.data(), out.size(), bigEndian);
    check(DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(&w, &sample) == 1);
    ORXCdrStream r;
    overBytes(&r, out.data(), out.size(), bigEndian);
    DISCBuiltinTopicParticipantData again{};
    check(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&r, &again) == 1);
    check(memcmp(&again.key, &sample.key, sizeof(sample.key)) == 0);
    return 0;
}
