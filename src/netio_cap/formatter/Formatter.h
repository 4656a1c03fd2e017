/* The capture formatter: a record of operations that opens the capture
 * file, formats one RTPS message (or a record of lost frames) into a frame
 * and writes frames to the file. The pcap formatter is its one
 * implementation: pcap, all fields big-endian, link type 252 (exported
 * PDUs) carrying the "rtpsvt" protocol.
 *
 * A frame, as it lies in the capture queue:
 *     octets 0-7   frame sequence number (64-bit, native order; set by the manager)
 *     octets 8-11  length (signed 32-bit, native order): record header plus
 *                  packet data, -1 while the frame is not valid
 *     octets 12-27 pcap record header
 *     octets 28-   packet data
 */
#ifndef netio_cap_formatter_Formatter_h
#define netio_cap_formatter_Formatter_h

#include <stdint.h>
#include <stdio.h>

#include "netio_cap/formatter/FormatterTransformations.h"
#include "log/Export.h"

#define ORX_NETIO_CAP_FRAME_SIZE_MAX 196755
#define ORX_NETIO_CAP_FRAME_KIND_OUTBOUND 1
#define ORX_NETIO_CAP_FRAME_KIND_INBOUND 2
#define ORX_NETIO_CAP_FRAME_OFFSET_SEQUENCE 0
#define ORX_NETIO_CAP_FRAME_OFFSET_LENGTH 8
#define ORX_NETIO_CAP_FRAME_OFFSET_RECORD 12
#define ORX_NETIO_CAP_PCAP_FILE_HEADER_SIZE 24
#define ORX_NETIO_CAP_PCAP_RECORD_HEADER_SIZE 16
#define ORX_NETIO_CAP_PCAP_LINK_TYPE 252
#define ORX_NETIO_CAP_LOSS_PACKET_SIZE 37
/* What the estimate adds to the message lengths: the frame prefix, the
 * record header and the fixed packet fields, with room to spare. */
#define ORX_NETIO_CAP_FRAME_OVERHEAD 166
/* Longest file-name prefix (the ".pcap" suffix is added). */
#define ORX_NETIO_CAP_FILE_NAME_MAX 516

ORX_EXTERN_C_BEGIN

struct ORXNtpTime;
struct ZEPH_Transport_CaptureInfo;

/* Opens the capture file named after prefix and writes the file header;
 * *fileOut stays null on failure. */
typedef int32_t (*ORXNetioCapFormatterInitializeFileFunction)(FILE **fileOut, const char *fileNamePrefix);
/* Closes the file; 1. */
typedef int32_t (*ORXNetioCapFormatterCloseFileFunction)(FILE *file);
/* Formats one message into frame (frameSize octets, the sequence number
 * already at its head). kind: ORX_NETIO_CAP_FRAME_KIND_*. decodedMessage
 * and submessages may be null. On failure the frame length stays -1. */
typedef int32_t (*ORXNetioCapFormatterGetRtpsFrameFunction)(
    char *frame, int32_t frameSize, const struct ORXNetioCapGatherList *message,
    const struct ORXNetioCapGatherList *decodedMessage, const struct ORXNetioCapGatherList *submessages,
    const struct ORXNtpTime *time, const struct ZEPH_Transport_CaptureInfo *captureInfo, const uint32_t guidPrefix[3],
    int32_t stripMode, int32_t kind);
/* Writes a valid frame (record header and packet data). */
typedef int32_t (*ORXNetioCapFormatterWriteRtpsFrameFunction)(const char *frame, FILE *file);
/* Writes one loss record for [*expected, sequenceNumber - 1] when
 * sequenceNumber is past *expected; *expected becomes sequenceNumber + 1. */
typedef int32_t (*ORXNetioCapFormatterWriteLossInfoFrameFunction)(int64_t *expectedSequenceNumber,
                                                                  int64_t sequenceNumber, FILE *file);
/* Octets a frame of these lists may need (absent lists count 0), clamped
 * to 0x7FFFFFFF. */
typedef int32_t (*ORXNetioCapFormatterGetFrameSizeEstimateFunction)(const struct ORXNetioCapGatherList *message,
                                                                    const struct ORXNetioCapGatherList *decodedMessage,
                                                                    const struct ORXNetioCapGatherList *submessages);

struct ORXNetioCapFormatter {
    ORXNetioCapFormatterInitializeFileFunction initializeFile;
    ORXNetioCapFormatterCloseFileFunction closeFile;
    ORXNetioCapFormatterGetRtpsFrameFunction getRtpsFrame;
    ORXNetioCapFormatterWriteRtpsFrameFunction writeRtpsFrame;
    ORXNetioCapFormatterWriteLossInfoFrameFunction writeLossInfoFrame;
    ORXNetioCapFormatterGetFrameSizeEstimateFunction getFrameSizeEstimate;
    int32_t frameSizeMax;
};

/* A pcap formatter from the heap, or null (logged). */
ORXDllExport struct ORXNetioCapFormatter *ORXNetioCapPcapFormatter_new(void) ORX_NOEXCEPT;
ORXDllExport void ORXNetioCapFormatter_delete(struct ORXNetioCapFormatter *formatter) ORX_NOEXCEPT;

/* Creates "<prefix>.pcap" as a new file, owner-only (0600): an existing file
 * or a symbolic link at that name is refused (0), never overwritten or
 * followed. */
ORXDllExport int32_t ORXNetioCapPcapFormatter_initializeFile(FILE **fileOut, const char *fileNamePrefix) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapPcapFormatter_closeFile(FILE *file) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapPcapFormatter_getRtpsFrame(
    char *frame, int32_t frameSize, const struct ORXNetioCapGatherList *message,
    const struct ORXNetioCapGatherList *decodedMessage, const struct ORXNetioCapGatherList *submessages,
    const struct ORXNtpTime *time, const struct ZEPH_Transport_CaptureInfo *captureInfo, const uint32_t guidPrefix[3],
    int32_t stripMode, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapPcapFormatter_writeRtpsFrame(const char *frame, FILE *file) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapPcapFormatter_writeLossInfoFrame(int64_t *expectedSequenceNumber,
                                                                 int64_t sequenceNumber, FILE *file) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioCapPcapFormatter_getFrameSizeEstimate(
    const struct ORXNetioCapGatherList *message, const struct ORXNetioCapGatherList *decodedMessage,
    const struct ORXNetioCapGatherList *submessages) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_cap_formatter_Formatter_h */
