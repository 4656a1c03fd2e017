/* The automatic application acknowledgement at a finish, shared by the
 * unkeyed reader queue and the keyed collator: every sample handed back,
 * read or taken, counts as presented and its virtual sequence number is
 * acknowledged on its entry's virtual writer, which makes an APP_ACK due as
 * samplesPerAppAck says. With durable reader state each virtual writer
 * acknowledged on is written once, after the loop (a number may go to the
 * pending list while a confirmation is awaited, which the acknowledgement
 * does not report as a change, so every writer acknowledged on is
 * written). Runs before the loans end, while the samples are still there;
 * the queue's area is held. */
#ifndef pres_readerQueue_ReaderQueueAppAckFinish_h
#define pres_readerQueue_ReaderQueueAppAckFinish_h

#ifndef __cplusplus
#error "pres/readerQueue/ReaderQueueAppAckFinish.h is C++ only: a template of the reader queues"
#endif

#include <stdint.h>

#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"

namespace zeph::pres::detail {

/* Sample is the queue's sample record (with virtualSn); writerOf(sample)
 * gives its entry's virtual writer or null; acknowledge(vw, sn) acknowledges
 * one number, logging a refusal, and is true on success; persist(vw) writes
 * the writer's durable row. */
template <typename Sample, typename WriterOf, typename Acknowledge, typename Persist>
void appAckFinishLoaned(const void *owner, void **infoArray, int32_t infoCount, bool durable, WriterOf writerOf,
                        Acknowledge acknowledge, Persist persist) noexcept
{
    struct PRESReaderQueueAppAckFinishedWriters changed;
    changed.count = 0;
    for (int32_t i = 0; i < infoCount; ++i) {
        auto *loaned = static_cast<struct PRESLoanedSampleInfo *>(infoArray[i]);
        if (loaned == nullptr || loaned->owner != owner || loaned->loanedSample == nullptr) continue;
        auto *s = static_cast<Sample *>(loaned->loanedSample);
        struct PRESReaderQueueVirtualWriter *vw = writerOf(s);
        if (vw == nullptr || vw->appAckState == nullptr) continue;
        if (!acknowledge(vw, &s->virtualSn)) continue;
        if (durable && !PRESReaderQueueAppAck_noteFinishedWriter(&changed, vw)) persist(vw);
    }
    for (int32_t k = 0; k < changed.count; ++k) persist(changed.writers[k]);
}

} // namespace zeph::pres::detail

#endif
