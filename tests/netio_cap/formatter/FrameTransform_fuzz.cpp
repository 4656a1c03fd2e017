/* Fuzz target: the capture's frame transformations over arbitrary RTPS
 * messages (a received message is outside input). The first octet picks the
 * strip mode and how the message is cut into gather buffers; every buffer
 * is its own heap block, so a read past any of them is caught. Whatever is
 * accepted must fit the room given, never grow when stripped, and format
 * into a frame that stays inside its slot and parses back. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "netio_cap/formatter/Formatter.h"
#include "osapi/utility/Time.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "transport/common/Transport.h"
#include "vrak/buffer/Buffer.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000) {
        return 0;
    }
    const int32_t stripMode = data[0] & 0x3;
    const int cutCount = (data[0] >> 2) & 0x7;
    ++data;
    --size;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<VRAKBuffer> buffers;
    size_t start = 0;
    for (int i = 0; i <= cutCount; ++i) {
        const size_t end = i == cutCount ? size : start + (size - start) / 2 + (size_t)i;
        const size_t cut = end > size ? size : end;
        const size_t length = cut - start;
        blocks.emplace_back(new char[length > 0 ? length : 1]);
        memcpy(blocks.back().get(), data + start, length);
        buffers.push_back({(int32_t)length, blocks.back().get()});
        start = cut;
    }
    const ORXNetioCapGatherList list = {(int32_t)buffers.size(), buffers.data()};

    const int32_t room = (int32_t)size + 8;
    std::unique_ptr<char[]> out(new char[(size_t)room]);
    int32_t length = -1;
    if (ORXNetioCapFormatterTransformations_stripUserDataAndCopy(out.get(), room, &length, stripMode, &list)) {
        if (length < 0 || length > room || (stripMode != 0 && (size_t)length > size)) {
            abort();
        }
    }

    /* The whole frame, in a slot of exactly the estimated size. */
    const int32_t estimate = ORXNetioCapPcapFormatter_getFrameSizeEstimate(&list, &list, nullptr);
    std::unique_ptr<char[]> frame(new char[(size_t)estimate]);
    memset(frame.get(), 0, (size_t)estimate);
    ZEPH_Transport_CaptureInfo info;
    memset(&info, 0, sizeof(info));
    info.transport_classid = 1;
    info.extra = size & 1;
    const ORXNtpTime time = {(int64_t)size, 0x12345678u};
    const uint32_t prefix[3] = {1, 2, 3};
    if (ORXNetioCapPcapFormatter_getRtpsFrame(frame.get(), estimate, &list, &list, nullptr, &time, &info, prefix,
                                              stripMode, ORX_NETIO_CAP_FRAME_KIND_INBOUND)) {
        int32_t frameLength;
        memcpy(&frameLength, frame.get() + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, sizeof(frameLength));
        if (frameLength < ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE ||
            frameLength > estimate - ORX_NETIO_CAP_FRAME_OFFSET_RECORD) {
            abort();
        }
        const uint8_t *record = reinterpret_cast<const uint8_t *>(frame.get()) + ORX_NETIO_CAP_FRAME_OFFSET_RECORD;
        const uint32_t captured =
            (uint32_t)record[8] << 24 | (uint32_t)record[9] << 16 | (uint32_t)record[10] << 8 | record[11];
        if (captured + ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE != (uint32_t)frameLength) {
            abort();
        }
    }
    return 0;
}
