/* The pcap formatter.
 *
 * Stateless apart from the file handle its caller owns: the manager's
 * enqueuing threads call getRtpsFrame on their own queue slots, and the
 * checkpoint thread alone calls the write operations on the file.
 */
#include "netio_cap/formatter/Formatter.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "netio_cap/NetioCapLog.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/File.h"
#include "osapi/utility/Time.h"
#include "transport/common/Transport.h"

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4u;
constexpr uint32_t kSnapshotLength = 0x0001FFFFu;
constexpr uint16_t kTagProtocolName = 12;
constexpr uint16_t kTagEnd = 0;
constexpr char kProtocolName[] = "rtpsvt";
constexpr uint8_t kFrameRtps = 0x01;
constexpr uint8_t kFrameLossInfo = 0x02;

enum : uint16_t {
    kParamClassId = 0x0001,
    kParamGuidPrefix = 0x0002,
    kParamSequenceNumber = 0x0003,
    kParamSourceAddress = 0x0004,
    kParamSourcePort = 0x0005,
    kParamDestinationAddress = 0x0006,
    kParamExtraPort = 0x0007,
    kParamDestinationPort = 0x0008,
    kParamDirection = 0x0009,
    kParamMessage = 0x00C0,
    kParamDecodedMessage = 0x00C1,
    kParamSubmessages = 0x00C2,
    kParamLossRange = 0x0001,
};

/* A bounded big-endian writer over one packet. */
struct PacketWriter {
    unsigned char *cursor;
    unsigned char *limit;
    bool ok;

    bool room(size_t n)
    {
        ok = ok && (size_t)(limit - cursor) >= n;
        return ok;
    }
    void u8(uint8_t v)
    {
        if (room(1)) {
            *cursor++ = v;
        }
    }
    void u16(uint16_t v)
    {
        if (room(2)) {
            cursor[0] = (unsigned char)(v >> 8);
            cursor[1] = (unsigned char)v;
            cursor += 2;
        }
    }
    void u32(uint32_t v)
    {
        if (room(4)) {
            for (int i = 0; i < 4; ++i) {
                cursor[i] = (unsigned char)(v >> (24 - 8 * i));
            }
            cursor += 4;
        }
    }
    void u64(uint64_t v)
    {
        u32((uint32_t)(v >> 32));
        u32((uint32_t)v);
    }
    void bytes(const void *p, size_t n)
    {
        if (room(n)) {
            memcpy(cursor, p, n);
            cursor += n;
        }
    }
    void parameterHeader(uint16_t id, uint16_t length)
    {
        u16(id);
        u16(length);
    }
    void exportedPduHead()
    {
        u16(kTagProtocolName);
        u16((uint16_t)(sizeof(kProtocolName) - 1));
        bytes(kProtocolName, sizeof(kProtocolName) - 1);
        u16(kTagEnd);
        u16(0);
    }
};

void putRecordHeader(unsigned char *p, uint32_t seconds, uint32_t micros, uint32_t length)
{
    PacketWriter w{p, p + ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE, true};
    w.u32(seconds);
    w.u32(micros);
    w.u32(length);
    w.u32(length);
}

void logFileFailure(const char *method, const char *step)
{
    ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, method, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                       "could not write to capture file using the pcap formatter");
    ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, method, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s, step);
}

/* One transformed list as a parameter: its length is only known after the
 * copy, so the header is written behind it. */
bool putList(PacketWriter &w, uint16_t id, const ORXNetioCapGatherList *list, int32_t stripMode)
{
    unsigned char *header = w.cursor;
    if (!w.room(4)) {
        return false;
    }
    w.cursor += 4;
    const int32_t room = (int32_t)((w.limit - w.cursor) < 0xFFFF ? (w.limit - w.cursor) : 0xFFFF);
    int32_t length = 0;
    if (!ORXNetioCapFormatterTransformations_stripUserDataAndCopy((char *)w.cursor, room, &length, stripMode, list)) {
        return false;
    }
    PacketWriter h{header, header + 4, true};
    h.parameterHeader(id, (uint16_t)length);
    w.cursor += length;
    return true;
}

} // namespace

extern "C" {

int32_t ORXNetioCapPcapFormatter_initializeFile(FILE **fileOut, const char *fileNamePrefix) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapPcapFormatter_initializeFile";
    *fileOut = nullptr;
    char name[ORX_NETIO_CAP_FILE_NAME_MAX + 8];
    const int n = fileNamePrefix != nullptr ? snprintf(name, sizeof(name), "%s.pcap", fileNamePrefix) : -1;
    if (n < 0 || (size_t)n > ORX_NETIO_CAP_FILE_NAME_MAX + sizeof(".pcap") - 1) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                           "could not construct file name");
        return 0;
    }
    FILE *file = ORXOsapiFile_createNewForWriting(name);
    if (file == nullptr) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OPEN_FILE_FAILURE_ss, name, strerror(errno));
        return 0;
    }
    unsigned char header[ORX_NETIO_CAP_PCAP_FILE_HEADER_SIZE];
    PacketWriter w{header, header + sizeof(header), true};
    w.u32(kPcapMagic);
    w.u16(2);
    w.u16(4);
    w.u32(0);
    w.u32(0);
    w.u32(kSnapshotLength);
    w.u32(ORX_NETIO_CAP_PCAP_LINK_TYPE);
    if (fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
        logFileFailure(METHOD_NAME, "writing initial contents");
        ORXOsapiFile_close(file);
        return 0;
    }
    *fileOut = file;
    return 1;
}

int32_t ORXNetioCapPcapFormatter_closeFile(FILE *file) noexcept
{
    if (file != nullptr) {
        ORXOsapiFile_close(file);
    }
    return 1;
}

int32_t ORXNetioCapPcapFormatter_getFrameSizeEstimate(const struct ORXNetioCapGatherList *message,
                                                      const struct ORXNetioCapGatherList *decodedMessage,
                                                      const struct ORXNetioCapGatherList *submessages) noexcept
{
    const int64_t total = ORXNetioCapGatherList_getLength(message) + ORXNetioCapGatherList_getLength(decodedMessage) +
                          ORXNetioCapGatherList_getLength(submessages) + ORX_NETIO_CAP_FRAME_OVERHEAD;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)total;
}

int32_t ORXNetioCapPcapFormatter_getRtpsFrame(char *frame, int32_t frameSize,
                                              const struct ORXNetioCapGatherList *message,
                                              const struct ORXNetioCapGatherList *decodedMessage,
                                              const struct ORXNetioCapGatherList *submessages,
                                              const struct ORXNtpTime *time,
                                              const struct ZEPH_Transport_CaptureInfo *captureInfo,
                                              const uint32_t guidPrefix[3], int32_t stripMode, int32_t kind) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapPcapFormatter_getRtpsFrame";
    const int32_t invalid = -1;
    const int32_t packetOffset = ORX_NETIO_CAP_FRAME_OFFSET_RECORD + ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE;
    if (frameSize < packetOffset) {
        return 0;
    }
    memcpy(frame + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, &invalid, sizeof(invalid));
    /* The record header and the packet data may not pass the frame maximum. */
    const int32_t usable = frameSize - ORX_NETIO_CAP_FRAME_OFFSET_RECORD < ORX_NETIO_CAP_FRAME_SIZE_MAX
                               ? frameSize - ORX_NETIO_CAP_FRAME_OFFSET_RECORD
                               : ORX_NETIO_CAP_FRAME_SIZE_MAX;
    if (ORXNetioCapPcapFormatter_getFrameSizeEstimate(message, decodedMessage, submessages) -
            ORX_NETIO_CAP_FRAME_OFFSET_RECORD >
        ORX_NETIO_CAP_FRAME_SIZE_MAX) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_MALFORMED_RTPS_MSG_s,
                           "buffer to save is longer than expected maximum");
        return 0;
    }
    int64_t sequenceNumber;
    memcpy(&sequenceNumber, frame + ORX_NETIO_CAP_FRAME_OFFSET_SEQUENCE, sizeof(sequenceNumber));
    unsigned char *packet = (unsigned char *)frame + packetOffset;
    PacketWriter w{packet, (unsigned char *)frame + ORX_NETIO_CAP_FRAME_OFFSET_RECORD + usable, true};
    const char *failure = nullptr;
    w.exportedPduHead();
    w.u8(0x01);
    w.u8(0x00);
    w.u8(kFrameRtps);
    w.parameterHeader(kParamClassId, 4);
    w.u32((uint32_t)captureInfo->transport_classid);
    w.parameterHeader(kParamGuidPrefix, 12);
    for (int i = 0; i < 3; ++i) {
        w.u32(guidPrefix[i]);
    }
    w.parameterHeader(kParamSequenceNumber, 8);
    w.u64((uint64_t)sequenceNumber);
    if (!w.ok) {
        failure = "Network Capture protocol header to RTPS frame";
    }
    w.parameterHeader(kParamSourceAddress, 16);
    w.bytes(&captureInfo->source_address, 16);
    w.parameterHeader(kParamSourcePort, 4);
    w.u32(captureInfo->source_port);
    if (failure == nullptr && !w.ok) {
        failure = "source address to RTPS frame";
    }
    w.parameterHeader(kParamDestinationAddress, 16);
    w.bytes(&captureInfo->destination_address, 16);
    if (captureInfo->extra != 0) {
        w.parameterHeader(kParamExtraPort, 4);
        w.u32(captureInfo->extra);
    } else {
        w.parameterHeader(kParamExtraPort, 0);
    }
    w.parameterHeader(kParamDestinationPort, 4);
    w.u32(captureInfo->destination_port);
    w.parameterHeader(kParamDirection, 1);
    w.u8(kind == ORX_NETIO_CAP_FRAME_KIND_INBOUND ? 1 : 0);
    if (failure == nullptr && !w.ok) {
        failure = "destination address to RTPS frame";
    }
    if (failure == nullptr && !putList(w, kParamMessage, message, stripMode)) {
        failure = "RTPS message to RTPS frame";
    }
    if (failure == nullptr) {
        if (!ORXNetioCapGatherList_isAbsent(decodedMessage)) {
            if (!putList(w, kParamDecodedMessage, decodedMessage, stripMode)) {
                failure = "decoded RTPS message to RTPS frame";
            }
        } else {
            w.u32(0);
        }
    }
    if (failure == nullptr) {
        if (!ORXNetioCapGatherList_isAbsent(submessages)) {
            if (!putList(w, kParamSubmessages, submessages, stripMode)) {
                failure = "RTPS submessages to RTPS frame";
            }
        } else {
            w.u32(0);
        }
    }
    if (failure == nullptr && !w.ok) {
        failure = "RTPS message buffers to RTPS frame";
    }
    if (failure != nullptr) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_COPY_FAILURE_s, failure);
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "pcap payload");
        return 0;
    }
    const int32_t packetLength = (int32_t)(w.cursor - packet);
    uint32_t seconds = 0;
    uint32_t micros = 0;
    if (time != nullptr) {
        seconds = (time->sec < 0 || time->sec > 0xFFFFFFFF) ? 0xFFFFFFFFu : (uint32_t)time->sec;
        micros = (uint32_t)(((uint64_t)time->frac * 1000000u) >> 32);
    }
    putRecordHeader((unsigned char *)frame + ORX_NETIO_CAP_FRAME_OFFSET_RECORD, seconds, micros,
                    (uint32_t)packetLength);
    const int32_t length = ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE + packetLength;
    memcpy(frame + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, &length, sizeof(length));
    return 1;
}

int32_t ORXNetioCapPcapFormatter_writeRtpsFrame(const char *frame, FILE *file) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapPcapFormatter_writeRtpsFrame";
    int32_t length;
    memcpy(&length, frame + ORX_NETIO_CAP_FRAME_OFFSET_LENGTH, sizeof(length));
    if (length <= 0 || fwrite(frame + ORX_NETIO_CAP_FRAME_OFFSET_RECORD, 1, (size_t)length, file) != (size_t)length) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                           "could not write to capture file using the pcap formatter");
        ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s,
                           "writing pool buffer containing RTPS frame");
        return 0;
    }
    return 1;
}

int32_t ORXNetioCapPcapFormatter_writeLossInfoFrame(int64_t *expectedSequenceNumber, int64_t sequenceNumber,
                                                    FILE *file) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapPcapFormatter_writeLossInfoFrame";
    const int64_t expected = *expectedSequenceNumber;
    *expectedSequenceNumber = sequenceNumber + 1;
    if (sequenceNumber <= expected) {
        return 1;
    }
    ORXNetioCapLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_NETIO_CAP_LOG_LOST_BUFFERS_d,
                       (unsigned)(sequenceNumber - expected));
    unsigned char record[ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE + ORX_NETIO_CAP_LOSS_PACKET_SIZE];
    putRecordHeader(record, 0, 0, ORX_NETIO_CAP_LOSS_PACKET_SIZE);
    PacketWriter w{record + ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE, record + sizeof(record), true};
    w.exportedPduHead();
    w.u8(0x01);
    w.u8(0x00);
    w.u8(kFrameLossInfo);
    w.parameterHeader(kParamLossRange, 16);
    w.u64((uint64_t)expected);
    w.u64((uint64_t)(sequenceNumber - 1));
    if (fwrite(record, 1, sizeof(record), file) != sizeof(record)) {
        logFileFailure(METHOD_NAME, "writing lossInfo frame");
        return 0;
    }
    return 1;
}

struct ORXNetioCapFormatter *ORXNetioCapPcapFormatter_new(void) noexcept
{
    static const char *const METHOD_NAME = "ORXNetioCapPcapFormatter_new";
    struct ORXNetioCapFormatter *formatter = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&formatter, struct ORXNetioCapFormatter)) {
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                           (int)sizeof(struct ORXNetioCapFormatter));
        ORXNetioCapLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "pcap formatter");
        return nullptr;
    }
    formatter->initializeFile = ORXNetioCapPcapFormatter_initializeFile;
    formatter->closeFile = ORXNetioCapPcapFormatter_closeFile;
    formatter->getRtpsFrame = ORXNetioCapPcapFormatter_getRtpsFrame;
    formatter->writeRtpsFrame = ORXNetioCapPcapFormatter_writeRtpsFrame;
    formatter->writeLossInfoFrame = ORXNetioCapPcapFormatter_writeLossInfoFrame;
    formatter->getFrameSizeEstimate = ORXNetioCapPcapFormatter_getFrameSizeEstimate;
    formatter->frameSizeMax = ORX_NETIO_CAP_FRAME_SIZE_MAX;
    return formatter;
}

void ORXNetioCapFormatter_delete(struct ORXNetioCapFormatter *formatter) noexcept
{
    if (formatter != nullptr) {
        ORXOsapiHeap_freeStructure(formatter);
    }
}

} // extern "C"
