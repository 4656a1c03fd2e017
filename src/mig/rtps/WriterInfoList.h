/* The writer-info list of HEARTBEAT_VIRTUAL: for each writer, the virtual
 * writers it serves, each with four sequence numbers.
 *
 * Two forms behind one iteration interface:
 * - in memory (MIGRtpsWriterInfoList_initFromInlineList): inline lists of
 *   MIGRtpsWriterInfo and MIGRtpsVirtualWriterInfo records that the sender
 *   built;
 * - over a received body (MIGRtpsWriterInfoList_initFromBuffer), read lazily
 *   into the list's `current` writer info and `currentVirtualWriter`, which
 *   each step overwrites.
 *
 * The received body (from after readerId and writerId) holds, by the flags:
 * unless 0x08 or 0x02 a common virtual GUID (16, big-endian words); with
 * 0x04 the writer count (32); per writer, with 0x04 its object id (32,
 * big-endian), unless 0x08 its virtual-writer count (32), then per virtual
 * writer, with 0x02 its GUID (16), and four sequence numbers (8 each). Peer
 * counts never move a read past the body: skipping unread virtual writers is
 * computed in 64 bits and checked against the octets left, and every read
 * checks its octets first. A failed read logs an error and ends the
 * iteration (null); get-first starts again.
 *
 * Records are not locked: one thread iterates one list at a time.
 */
#ifndef mig_rtps_WriterInfoList_h
#define mig_rtps_WriterInfoList_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "xcdr/stream/Stream.h"

/* Octets of one received virtual writer without and with its own GUID. */
#define MIG_RTPS_VIRTUAL_WRITER_INFO_SIZE 32u
#define MIG_RTPS_VIRTUAL_WRITER_INFO_WITH_GUID_SIZE 48u

ORX_EXTERN_C_BEGIN

struct MIGRtpsWriterInfoList;

struct MIGRtpsVirtualWriterInfo {
    struct VRAKInlineListNode node;
    struct MIGRtpsGuid virtualGuid;
    struct VRAKSequenceNumber lastReceivedVirtualSn;
    struct VRAKSequenceNumber lastAvailableVirtualSn;
    struct VRAKSequenceNumber lastReceivedRtpsSn;
    struct VRAKSequenceNumber lastAvailableRtpsSn;
};

struct MIGRtpsWriterInfo {
    struct VRAKInlineListNode node;
    struct MIGRtpsWriterInfoList *owner; /* the list it was added to */
    struct MIGRtpsGuid writerGuid;
    struct VRAKInlineList *virtualWriterInfos;                 /* of MIGRtpsVirtualWriterInfo; null when received */
    struct MIGRtpsVirtualWriterInfo *currentVirtualWriterInfo; /* in memory: iteration position */
};

struct MIGRtpsWriterInfoList {
    struct VRAKInlineList *writerInfos; /* in memory; null when received */
    struct ORXCdrStream stream;         /* received: over the body */
    int32_t littleEndian;
    struct MIGRtpsGuid writerGuid; /* received: the sending writer */
    uint8_t flags;                 /* received: 0x02, 0x04, 0x08 as on the wire */
    uint32_t writerCount;          /* received: from the body with 0x04, else 1 */
    struct MIGRtpsWriterInfo current;
    struct MIGRtpsVirtualWriterInfo currentVirtualWriter;
    struct MIGRtpsGuid commonVirtualGuid;
    /* Iteration state. */
    struct MIGRtpsWriterInfo *currentWriterInfo;
    uint32_t writerIndex; /* writer infos returned */
    int32_t iterationStarted;
    int32_t virtualIterationStarted;
    uint32_t virtualWriterIndex;   /* virtual writers of the current writer returned */
    uint32_t virtualWriterCount;   /* of the current writer */
    uint32_t virtualWritersOffset; /* received: where the current writer's virtual writers start */
};

ORXDllExport void MIGRtpsWriterInfoList_initFromInlineList(struct MIGRtpsWriterInfoList *list,
                                                           struct VRAKInlineList *inlineList) ORX_NOEXCEPT;
/* flags: the HEARTBEAT_VIRTUAL flags (0x01 little-endian, 0x02, 0x04, 0x08). */
ORXDllExport void MIGRtpsWriterInfoList_initFromBuffer(struct MIGRtpsWriterInfoList *list, char *body, uint32_t length,
                                                       uint8_t flags,
                                                       const struct MIGRtpsGuid *writerGuid) ORX_NOEXCEPT;
/* In-memory counts; 0xFFFFFFFF (an error) for a received list. */
ORXDllExport uint32_t MIGRtpsWriterInfoList_getWriterInfoListSize(const struct MIGRtpsWriterInfoList *list)
    ORX_NOEXCEPT;
ORXDllExport uint32_t MIGRtpsWriterInfo_getVirtualWriterInfoListSize(const struct MIGRtpsWriterInfo *writerInfo)
    ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsWriterInfo *
MIGRtpsWriterInfoList_getFirstWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsWriterInfo *
MIGRtpsWriterInfoList_getNextWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsVirtualWriterInfo *
MIGRtpsWriterInfo_getFirstVirtualWriterInfo(struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT;
ORXDllExport struct MIGRtpsVirtualWriterInfo *
MIGRtpsWriterInfo_getNextVirtualWriterInfo(struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT;
/* In memory only: 1 when added or already in this list. */
ORXDllExport int32_t MIGRtpsWriterInfoList_addWriterInfo(struct MIGRtpsWriterInfoList *list,
                                                         struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsWriterInfoList_removeAllWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT;
/* In memory only: the octets of a HEARTBEAT_VIRTUAL body after readerId and
 * writerId and before the count, with flags 0x02, 0x04 and 0x08 set from the
 * list (other bits kept). Walks from the iteration position (the first
 * writer info when iteration has not started) to the end. */
ORXDllExport uint32_t MIGRtpsWriterInfoList_getSerializedSizeAndFlags(struct MIGRtpsWriterInfoList *list,
                                                                      uint8_t *flags) ORX_NOEXCEPT;
/* The largest lastAvailableVirtualSn of virtualGuid over the writer infos,
 * {-1, 0xFFFFFFFF} when none; the iteration state is kept. 0 when the list
 * has no writer info. */
ORXDllExport int32_t
MIGRtpsWriterInfoList_getLastAvailableVirtualSn(struct MIGRtpsWriterInfoList *list, struct VRAKSequenceNumber *snOut,
                                                const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* mig_rtps_WriterInfoList_h */
