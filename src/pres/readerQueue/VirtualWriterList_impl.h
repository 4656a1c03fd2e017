/* Internals of the virtual writer list shared by its source files. */
#ifndef pres_readerQueue_VirtualWriterList_impl_h
#define pres_readerQueue_VirtualWriterList_impl_h

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/VirtualWriterList.h"

#define PRES_VWL_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (METHOD), (TMPL), ##__VA_ARGS__)
#define PRES_VWL_TEXT(LEVEL, METHOD, TMPL, TEXT)                                                                       \
    PRESLog_paramMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (METHOD), (TMPL), "%s", (TEXT))

namespace zeph::pres::detail {

inline struct VRAKSequenceNumber snAdd(const struct VRAKSequenceNumber &sn, int64_t delta) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)delta);
}

inline int snCompare(const struct VRAKSequenceNumber &a, const struct VRAKSequenceNumber &b) noexcept
{
    return VRAKSequenceNumber_compareValues(&a, &b);
}

inline int32_t snIsUnknown(const struct VRAKSequenceNumber &sn) noexcept
{
    return sn.high == -1 && sn.low == 0xFFFFFFFFu;
}

/* The ack-kind test of the list: application acknowledgement of any kind. */
inline int32_t listHasAppAck(const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    return list->property.acknowledgmentKind > 0;
}

/* Per-physical-writer record into (or out of) an acknowledgement message;
 * defined with the acknowledgement state. */
void attachAppAckRecord(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw,
                        struct PRESReaderQueueAppAckMessage *message) noexcept;
void detachAppAckRecord(struct PRESReaderQueuePhysicalWriter *pw) noexcept;
void unlinkAwaiting(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_readerQueue_VirtualWriterList_impl_h */
