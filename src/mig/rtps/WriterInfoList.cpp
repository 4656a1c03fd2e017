/* Writer-info lists of HEARTBEAT_VIRTUAL, in memory and over received
 * bodies.
 *
 * Ownership: the caller owns the list record, every writer info and virtual
 * writer info, and (for a received list) the message buffer, which must
 * outlive the iteration. The iteration state is in the list record (and,
 * in memory, in each writer info's current virtual writer), so one thread
 * iterates a list at a time. */
#include "mig/rtps/WriterInfoList.h"

#include <string.h>

#include "log/common/Log.h"
#include "mig/MigLog.h"
#include "mig/rtps/Rtps_impl.h"

using namespace zeph::mig::detail;

namespace {

const uint8_t FLAG_GUIDS = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_GUID_PER_VIRTUAL_WRITER;
const uint8_t FLAG_SEVERAL = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_SEVERAL_WRITERS;
const uint8_t FLAG_NONE = MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_NO_VIRTUAL_WRITERS;

const char NOT_SUPPORTED[] = "not supported for serialized list";

inline bool isReceived(const MIGRtpsWriterInfoList *l) { return l->writerInfos == nullptr; }

void logError(const char *method, const char *text)
{
    MIGLog_msg(ORX_LOG_BIT_ERROR, MIG_SUBMODULE_MASK_RTPS, method, ORX_LOG_ANY_s, text);
}

/* Ends a received iteration after a failed read. */
MIGRtpsWriterInfo *fail(MIGRtpsWriterInfoList *list, const char *method, const char *text)
{
    logError(method, text);
    list->writerIndex = list->writerCount;
    list->virtualWriterIndex = list->virtualWriterCount;
    return nullptr;
}

/* A 32-bit word at the 4-aligned cursor (the body starts 4-aligned and
 * every field is a multiple of 4 long). */
bool readWord(MIGRtpsWriterInfoList *list, uint32_t *value, bool bigEndian)
{
    if (!alignFits(&list->stream, 4)) return false;
    *value = bigEndian ? getBE32(&list->stream) : get32(&list->stream);
    return true;
}

/* One writer info's header into list->current. */
MIGRtpsWriterInfo *readWriterInfo(MIGRtpsWriterInfoList *list, const char *method)
{
    MIGRtpsWriterInfo *w = &list->current;
    memset(w, 0, sizeof(*w));
    w->owner = list;
    w->writerGuid = list->writerGuid;
    if (list->flags & FLAG_SEVERAL) {
        if (!readWord(list, &w->writerGuid.objectId, true)) {
            return fail(list, method, "error occurred getting Writer's writerId");
        }
    }
    list->virtualWriterCount = 0;
    if (!(list->flags & FLAG_NONE)) {
        if (!readWord(list, &list->virtualWriterCount, false)) {
            return fail(list, method, "error occurred getting Writer's numVirtualGuids");
        }
    }
    list->virtualWritersOffset = (uint32_t)(list->stream.cursor - list->stream.bufferStart);
    list->virtualWriterIndex = 0;
    list->virtualIterationStarted = 0;
    list->currentWriterInfo = w;
    ++list->writerIndex;
    return w;
}

/* One received virtual writer into list->currentVirtualWriter. */
MIGRtpsVirtualWriterInfo *readVirtualWriter(MIGRtpsWriterInfoList *list, const char *method)
{
    if (list->virtualWriterIndex >= list->virtualWriterCount) return nullptr;
    MIGRtpsVirtualWriterInfo *v = &list->currentVirtualWriter;
    memset(v, 0, sizeof(*v));
    ORXCdrStream *s = &list->stream;
    if (list->flags & FLAG_GUIDS) {
        if (!fits(s, 16)) {
            fail(list, method, "error occurred getting Virtual Writer's GUID ");
            return nullptr;
        }
        loadGuidBE(&v->virtualGuid, s->cursor);
        s->cursor += 16;
    } else {
        v->virtualGuid = list->commonVirtualGuid;
    }
    static const char *const failures[4] = {"error occurred getting Virtual Writer's last received virtual SN ",
                                            "error occurred getting Virtual Writer's last available virtual SN ",
                                            "error occurred getting Virtual Writer's last received RTPS SN ",
                                            "error occurred getting Virtual Writer's last available RTPS SN "};
    VRAKSequenceNumber *sns[4] = {&v->lastReceivedVirtualSn, &v->lastAvailableVirtualSn, &v->lastReceivedRtpsSn,
                                  &v->lastAvailableRtpsSn};
    for (int i = 0; i < 4; ++i) {
        if (!alignFits(s, 8)) {
            fail(list, method, failures[i]);
            return nullptr;
        }
        getSn(s, sns[i]);
    }
    ++list->virtualWriterIndex;
    return v;
}

} // namespace

void MIGRtpsWriterInfoList_initFromInlineList(struct MIGRtpsWriterInfoList *list,
                                              struct VRAKInlineList *inlineList) ORX_NOEXCEPT
{
    memset(list, 0, sizeof(*list));
    list->writerInfos = inlineList;
}

void MIGRtpsWriterInfoList_initFromBuffer(struct MIGRtpsWriterInfoList *list, char *body, uint32_t length,
                                          uint8_t flags, const struct MIGRtpsGuid *writerGuid) ORX_NOEXCEPT
{
    memset(list, 0, sizeof(*list));
    list->littleEndian = (flags & MIG_RTPS_FLAG_E) != 0;
    initReadStream(&list->stream, body, body != nullptr ? length : 0, list->littleEndian != 0);
    list->flags = (uint8_t)(flags & (FLAG_GUIDS | FLAG_SEVERAL | FLAG_NONE));
    if (writerGuid != nullptr) list->writerGuid = *writerGuid;
    list->writerCount = 1;
}

uint32_t MIGRtpsWriterInfoList_getWriterInfoListSize(const struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT
{
    if (isReceived(list)) {
        logError(__func__, NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    return (uint32_t)VRAKInlineList_getSize(list->writerInfos);
}

uint32_t MIGRtpsWriterInfo_getVirtualWriterInfoListSize(const struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT
{
    if (writerInfo->virtualWriterInfos == nullptr) {
        logError(__func__, NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    return (uint32_t)VRAKInlineList_getSize(writerInfo->virtualWriterInfos);
}

struct MIGRtpsWriterInfo *MIGRtpsWriterInfoList_getFirstWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT
{
    list->iterationStarted = 1;
    list->virtualIterationStarted = 0;
    list->writerIndex = 0;
    if (!isReceived(list)) {
        VRAKInlineListNode *first = VRAKInlineList_getFirst(list->writerInfos);
        list->currentWriterInfo = (MIGRtpsWriterInfo *)first;
        if (first != nullptr) list->writerIndex = 1;
        return list->currentWriterInfo;
    }
    ORXCdrStream *s = &list->stream;
    s->cursor = s->bufferStart;
    list->currentWriterInfo = nullptr;
    list->virtualWriterCount = 0;
    list->virtualWriterIndex = 0;
    list->writerCount = 1;
    if (!(list->flags & (FLAG_NONE | FLAG_GUIDS))) {
        if (!fits(s, 16)) return fail(list, __func__, "error occurred getting Virtual Writer's GUID ");
        loadGuidBE(&list->commonVirtualGuid, s->cursor);
        s->cursor += 16;
    }
    if (list->flags & FLAG_SEVERAL) {
        if (!readWord(list, &list->writerCount, false)) {
            list->writerCount = 0;
            return fail(list, __func__, "error occurred getting WriterList's numWriters");
        }
    }
    if (list->writerCount == 0) return nullptr;
    return readWriterInfo(list, __func__);
}

struct MIGRtpsWriterInfo *MIGRtpsWriterInfoList_getNextWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT
{
    if (!list->iterationStarted) {
        logError(__func__, "Call MIGRtpsWriterInfoList_getFirstWriterInfo first");
        return nullptr;
    }
    list->virtualIterationStarted = 0;
    if (!isReceived(list)) {
        if (list->currentWriterInfo == nullptr) return nullptr;
        VRAKInlineListNode *next = list->currentWriterInfo->node.next;
        list->currentWriterInfo = (MIGRtpsWriterInfo *)next;
        if (next != nullptr) ++list->writerIndex;
        return list->currentWriterInfo;
    }
    if (list->currentWriterInfo == nullptr || list->writerIndex >= list->writerCount) return nullptr;
    /* Skip the current writer's virtual writers: a peer count times the
     * entry size, in 64 bits, against the octets of the body. */
    const uint64_t entry =
        (list->flags & FLAG_GUIDS) ? MIG_RTPS_VIRTUAL_WRITER_INFO_WITH_GUID_SIZE : MIG_RTPS_VIRTUAL_WRITER_INFO_SIZE;
    const uint64_t end = (uint64_t)list->virtualWritersOffset + entry * list->virtualWriterCount;
    if (end > list->stream.length) {
        list->currentWriterInfo = nullptr;
        return fail(list, __func__, "error occurred getting Writer's writerId");
    }
    list->stream.cursor = list->stream.bufferStart + end;
    return readWriterInfo(list, __func__);
}

struct MIGRtpsVirtualWriterInfo *
MIGRtpsWriterInfo_getFirstVirtualWriterInfo(struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT
{
    MIGRtpsWriterInfoList *list = writerInfo->owner;
    if (list == nullptr || !list->iterationStarted) {
        logError(__func__, "call MIGRtpsWriterInfoList_getFirstWriterInfo first");
        return nullptr;
    }
    list->virtualIterationStarted = 1;
    if (writerInfo->virtualWriterInfos != nullptr) {
        writerInfo->currentVirtualWriterInfo =
            (MIGRtpsVirtualWriterInfo *)VRAKInlineList_getFirst(writerInfo->virtualWriterInfos);
        return writerInfo->currentVirtualWriterInfo;
    }
    if (!isReceived(list) || writerInfo != list->currentWriterInfo) return nullptr;
    list->stream.cursor = list->stream.bufferStart + list->virtualWritersOffset;
    list->virtualWriterIndex = 0;
    return readVirtualWriter(list, __func__);
}

struct MIGRtpsVirtualWriterInfo *
MIGRtpsWriterInfo_getNextVirtualWriterInfo(struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT
{
    MIGRtpsWriterInfoList *list = writerInfo->owner;
    if (list == nullptr || !list->iterationStarted || !list->virtualIterationStarted) {
        logError(__func__, "Call MIGRtpsWriterInfoList_getFirstWriterInfo,then "
                           "MIGRtpsWriterInfo_getFirstVirtualWriterInfo first.");
        return nullptr;
    }
    if (writerInfo->virtualWriterInfos != nullptr) {
        if (writerInfo->currentVirtualWriterInfo == nullptr) return nullptr;
        writerInfo->currentVirtualWriterInfo =
            (MIGRtpsVirtualWriterInfo *)writerInfo->currentVirtualWriterInfo->node.next;
        return writerInfo->currentVirtualWriterInfo;
    }
    if (!isReceived(list) || writerInfo != list->currentWriterInfo) return nullptr;
    return readVirtualWriter(list, __func__);
}

int32_t MIGRtpsWriterInfoList_addWriterInfo(struct MIGRtpsWriterInfoList *list,
                                            struct MIGRtpsWriterInfo *writerInfo) ORX_NOEXCEPT
{
    if (isReceived(list)) {
        logError(__func__, NOT_SUPPORTED);
        return 0;
    }
    if (writerInfo->node.inlineList == list->writerInfos) return 1;
    writerInfo->node.inlineList = nullptr;
    writerInfo->node.next = nullptr;
    writerInfo->node.prev = nullptr;
    VRAKInlineList_addNodeToBackEA(list->writerInfos, &writerInfo->node);
    writerInfo->owner = list;
    return 1;
}

int32_t MIGRtpsWriterInfoList_removeAllWriterInfo(struct MIGRtpsWriterInfoList *list) ORX_NOEXCEPT
{
    if (isReceived(list)) {
        logError(__func__, NOT_SUPPORTED);
        return 0;
    }
    VRAKInlineListNode *node;
    while ((node = VRAKInlineList_getFirst(list->writerInfos)) != nullptr) {
        VRAKInlineList_removeNodeEA(list->writerInfos, node);
    }
    list->currentWriterInfo = nullptr;
    list->iterationStarted = 0;
    list->virtualIterationStarted = 0;
    list->writerIndex = 0;
    return 1;
}

uint32_t MIGRtpsWriterInfoList_getSerializedSizeAndFlags(struct MIGRtpsWriterInfoList *list,
                                                         uint8_t *flags) ORX_NOEXCEPT
{
    if (isReceived(list)) {
        logError(__func__, NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    *flags = (uint8_t)((*flags & ~(FLAG_GUIDS | FLAG_SEVERAL)) | FLAG_NONE);
    const uint32_t writers = (uint32_t)VRAKInlineList_getSize(list->writerInfos);
    if (writers == 0) return 0;
    if (writers >= 2) *flags |= FLAG_SEVERAL;
    MIGRtpsWriterInfo *w =
        list->iterationStarted ? list->currentWriterInfo : MIGRtpsWriterInfoList_getFirstWriterInfo(list);
    uint64_t virtualWriters = 0;
    uint32_t walked = 0;
    const MIGRtpsGuid *firstGuid = nullptr;
    for (; w != nullptr; w = MIGRtpsWriterInfoList_getNextWriterInfo(list)) {
        ++walked;
        if (w->virtualWriterInfos == nullptr) continue;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(w->virtualWriterInfos); n != nullptr; n = n->next) {
            const MIGRtpsVirtualWriterInfo *v = (const MIGRtpsVirtualWriterInfo *)n;
            *flags &= (uint8_t)~FLAG_NONE;
            ++virtualWriters;
            if (firstGuid == nullptr)
                firstGuid = &v->virtualGuid;
            else if (!guidEqual(*firstGuid, v->virtualGuid))
                *flags |= FLAG_GUIDS;
        }
    }
    uint64_t size = 0;
    const uint64_t perWriter = ((*flags & FLAG_SEVERAL) ? 4u : 0u) + ((*flags & FLAG_NONE) ? 0u : 4u);
    size += perWriter * walked;
    if (*flags & FLAG_SEVERAL) size += 4;
    if (*flags & FLAG_GUIDS)
        size += 48u * virtualWriters;
    else if (!(*flags & FLAG_NONE))
        size += 32u * virtualWriters + 16u;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
}

int32_t MIGRtpsWriterInfoList_getLastAvailableVirtualSn(struct MIGRtpsWriterInfoList *list,
                                                        struct VRAKSequenceNumber *snOut,
                                                        const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT
{
    VRAKSequenceNumber best = {0, 0};
    bool anyWriter = false;
    if (!isReceived(list)) {
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list->writerInfos); n != nullptr; n = n->next) {
            anyWriter = true;
            const MIGRtpsWriterInfo *w = (const MIGRtpsWriterInfo *)n;
            if (w->virtualWriterInfos == nullptr) continue;
            for (VRAKInlineListNode *m = VRAKInlineList_getFirst(w->virtualWriterInfos); m != nullptr; m = m->next) {
                const MIGRtpsVirtualWriterInfo *v = (const MIGRtpsVirtualWriterInfo *)m;
                if (!guidEqual(v->virtualGuid, *virtualGuid)) continue;
                if (snCompare(v->lastAvailableVirtualSn, best) > 0) best = v->lastAvailableVirtualSn;
                break;
            }
        }
    } else {
        /* The iteration state is the whole record: keep a copy and put it back. */
        const MIGRtpsWriterInfoList saved = *list;
        for (MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(list); w != nullptr;
             w = MIGRtpsWriterInfoList_getNextWriterInfo(list)) {
            anyWriter = true;
            for (MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w); v != nullptr;
                 v = MIGRtpsWriterInfo_getNextVirtualWriterInfo(w)) {
                if (!guidEqual(v->virtualGuid, *virtualGuid)) continue;
                if (snCompare(v->lastAvailableVirtualSn, best) > 0) best = v->lastAvailableVirtualSn;
                break;
            }
        }
        *list = saved; /* its pointers name *list's own fields, as before */
    }
    if (!anyWriter) {
        logError(__func__, "expected at least one writer info in virtual HB");
        return 0;
    }
    if (best.high == 0 && best.low == 0) {
        best.high = -1;
        best.low = 0xFFFFFFFFu;
    }
    *snOut = best;
    return 1;
}
