/* What the source files of the reliable reader service share. */
#ifndef commend_srr_SrReaderService_impl_h
#define commend_srr_SrReaderService_impl_h

#include "commend/CommendServiceLog_impl.h"
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "commend/srr/SrReaderService.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

#define SRR_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRR, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define SRR_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                        \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRR, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* A DEBUG line of free format, built only when DEBUG is on for this
 * submodule. */
#define SRR_DEBUG(WORKER, METHOD, FORMAT, ...)                                                                         \
    do {                                                                                                               \
        if (ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,               \
                        COMMEND_SUBMODULE_MASK_SRR, (WORKER))) {                                                       \
            ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, ORX_LOG_BIT_DEBUG, COMMEND_SUBMODULE_MASK_SRR,  \
                                              __FILE__, __LINE__, (METHOD), (FORMAT), ##__VA_ARGS__);                  \
        }                                                                                                              \
    } while (0)

/* ---- acknowledgements ---------------------------------------------------------------
 * Adders of one answer to a remote writer: the caller has begun a message
 * for the writer's destinations (MIGGenerator_beginMessage on the facade's
 * generator) and finishes it afterwards; these add submessages to it. The
 * caller holds the reader's RW area (and so the writer's). 1 on success; 0
 * (logged) on failure, the message then must not be finished. */

/* The remote writer one answer goes to: the reader's service and
 * read-write area (null where the adder needs none), the writer's areas and
 * key, the time of the answer and the calling worker. The caller's, read
 * only for the call. */
struct COMMENDSrReaderServiceAnswer {
    COMMENDSrReaderService *service;
    COMMENDSrReaderServiceReaderRW *readerRW;
    COMMENDSrReaderServiceRemoteWriterRW *writerRW;
    const COMMENDSrReaderServiceRemoteWriterRO *writerRO;
    const COMMENDSrReaderServiceRemoteWriterKey *writerKey;
    const ORXNtpTime *now;
    VRAKWorker *worker;
};
/* The address of a record built in the argument list, which lives to the end
 * of the full expression that makes the call. */
inline const COMMENDSrReaderServiceAnswer *
COMMENDSrReaderServiceAnswer_in(const COMMENDSrReaderServiceAnswer &answer) noexcept
{
    return &answer;
}

/* The ACKNACKs of one answer from the writer's receive bitmap (bit 1 =
 * received): windows of 256 bits, the first always sent (flags 0x02 when it
 * NACKs nothing after trimming, else 0), later ones (flags 0x04) only when
 * they NACK something. Nothing above the upper SN is NACKed: the base - 1
 * (or lastReservedSn when higher) plus freeCount when positive, lowered to
 * lastAnnouncedSn and to snLimit. With a round-trip time, SNs NACKed less
 * than one round-trip time ago are sent as received, and the SNs NACKed now
 * are remembered. Each ACKNACK raises the reader's ackCount and is counted
 * as a sent ACK or NACK in both statistics. */
int32_t COMMENDSrReaderService_sendAckNacks(int32_t freeCount, const VRAKSequenceNumber *snLimit, int32_t kind,
                                            const struct COMMENDSrReaderServiceAnswer *answer) noexcept;

/* One NACK_FRAG per incomplete fragmented sample from the iterator's
 * current one (the iterator as getFirstMissingFragments left it, found),
 * each raising *count (the reader's nackFragCount on every path: a writer
 * drops a NACK_FRAG whose count is not above the last it saw, so NACK_FRAGs
 * counted by ackCount on one path and by nackFragCount on another would be
 * dropped until the slower count caught up); a sample above *lastAvailableSn NACKs only up
 * to its last missing fragment, and fragments asked for less than the
 * fragmentRoundTripTime ago are left out (fragmentsToAsk). Then, when a sample
 * was asked for by its fragments (now, or a moment ago) and the writer has
 * pureNackEnabled, one ACKNACK (flags 0x04, the reader's
 * ackCount raised) NACKing the SNs of pureNackSet (bit 1 = missing) without
 * the fragmented samples. pureNackSet is changed. */
int32_t COMMENDSrReaderService_sendNackFragsAndPureNacks(COMMENDFragmentedSampleInfoIterator *iterator,
                                                         MIGRtpsBitmap *pureNackSet, int32_t *count,
                                                         const VRAKSequenceNumber *lastAvailableSn, int32_t kind,
                                                         const struct COMMENDSrReaderServiceAnswer *answer) noexcept;

/* Leaves in *fragments (bit 1 = missing, numbered from 0 as the
 * reassembly table counts them) what sample sn is to be asked for now.
 * With the reader's fragmentRoundTripTime nonzero, a request for the same
 * sample less than that after the writer's last fresh one leaves
 * out the fragments up to the highest asked for since (their repair is on
 * its way): *fresh false. The set is cut to run from its first to its last
 * missing fragment. False when nothing is left to ask for. */
bool COMMENDSrReaderService_fragmentsToAsk(const COMMENDSrReaderServiceReaderRW *readerRW,
                                           const COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                           const VRAKSequenceNumber *sn, const ORXNtpTime *now,
                                           MIGRtpsBitmap *fragments, bool *fresh) noexcept;

/* Adds one NACK_FRAG for sample sn asking for the fragments of asked (as
 * fragmentsToAsk left them), raising *count, and records them as asked (a
 * fresh request restarts the round trip). Counted as a sent NACK_FRAG in
 * both statistics. 1 on success; 0 (logged) when the generator refused
 * it, the record of what was asked then unchanged. */
int32_t COMMENDSrReaderService_addNackFrag(const VRAKSequenceNumber *sn, const MIGRtpsBitmap *asked, bool fresh,
                                           int32_t *count, const struct COMMENDSrReaderServiceAnswer *answer) noexcept;

/* Remembers that [first, last] was NACKed at now (the writer has a nack
 * pool: the reader has a round-trip time). An interval already listed is
 * kept as it is. */
int32_t COMMENDSrReaderService_assertNackInfo(const VRAKSequenceNumber *first, const VRAKSequenceNumber *last,
                                              COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                              const ORXNtpTime *now) noexcept;

/* A local reader and one of its remote writers, both areas open, that a
 * send to the writer works on. The caller's, read only for the call. */
struct COMMENDSrReaderServiceWriterMatch {
    COMMENDSrReaderService *service;
    const COMMENDSrReaderServiceReaderRO *readerRO;
    COMMENDSrReaderServiceReaderRW *readerRW;
    uint32_t readerId;
    const MIGRtpsGuid *writerGuid;
    const COMMENDSrReaderServiceRemoteWriterRO *writerRO;
    COMMENDSrReaderServiceRemoteWriterRW *writerRW;
};
/* The address of a record built in the argument list, which lives to the end
 * of the full expression that makes the call. */
inline const COMMENDSrReaderServiceWriterMatch *
COMMENDSrReaderServiceWriterMatch_in(const COMMENDSrReaderServiceWriterMatch &match) noexcept
{
    return &match;
}

namespace zeph::commend::detail {

/* The ACKNACK kind a writer is sent: ACK_BATCH in batch mode, else
 * ACK_SESSION with session entry ports, else ACKNACK. */
int32_t ackKindOf(const COMMENDSrReaderServiceRemoteWriterRW *rw) noexcept;

/* Counts one sent ACKNACK (a positive ACK, or one that NACKs) of bytes
 * octets in the reader's and the writer's statistics. */
void countSent(COMMENDSrReaderServiceReaderRW *readerRW, COMMENDSrReaderServiceRemoteWriterRW *writerRW, bool ack,
               int32_t bytes) noexcept;

extern const char *const READER_TABLE;
extern const char *const REMOTE_WRITER_TABLE;

/* Starts the worker's cursor of cursorPerWorker and, when lock is set,
 * enters its table's area; logs "!start" / "!lock" with tableName. Null on
 * failure (nothing held). */
VRAKCursor *startCursor(VRAKCursorPerWorker *cursorPerWorker, bool lock, const char *tableName, const char *method,
                        VRAKWorker *worker) noexcept;

/* The reader record an event's cookie names, opened for change through
 * the receive cursor. */
struct EventReader {
    VRAKCursor *cursor;
    const uint32_t *id;
    const COMMENDSrReaderServiceReaderRO *ro;
    COMMENDSrReaderServiceReaderRW *rw;
};
/* false when the reader is gone or a step fails (logged; nothing held). */
bool openEventReader(EventReader *out, COMMENDSrReaderService *service, const VRAKWeakReference *readerWR,
                     const char *method, VRAKWorker *worker) noexcept;

/* The key of a remote writer record. */
COMMENDSrReaderServiceRemoteWriterKey remoteWriterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept;

/* Level of a failure to open a record's area: LOCAL when the record went
 * away while we waited for it, else ERROR. */
inline uint32_t modifyFailureLevel(int32_t reason) noexcept
{
    return reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR;
}

/* Gives back everything a remote writer holds apart from its table record
 * and interpreter registration: the fragment table, batch and nack lists,
 * listeners, destinations, session entry ports and bitmap words. */
void releaseRemoteWriterResources(COMMENDSrReaderService *service, const COMMENDSrReaderServiceReaderRW *readerRW,
                                  const COMMENDSrReaderServiceRemoteWriterRO *writerRO,
                                  COMMENDSrReaderServiceRemoteWriterRW *writerRW, VRAKWorker *worker) noexcept;

/* Returns every batch info of the writer's list to the reader's pool and
 * deletes the list. */
void releaseBatchInfoList(const COMMENDSrReaderServiceReaderRW *readerRW,
                          COMMENDSrReaderServiceRemoteWriterRW *writerRW) noexcept;

/* Positions the cursor on the writer's record of {readerId, guid}; when
 * there is none, logs the key's first four words (ERROR). */
bool gotoRemoteWriter(VRAKCursor *writers, uint32_t readerId, const MIGRtpsGuid *guid, const char *method) noexcept;

/* The interpreter key {writer GUID, reader id}. */
MIGInterpreterListenerKey interpreterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept;

/* What a remote writer's interpreter listener keeps in its storage: the
 * remote writer record's weak reference and its reader record's, so that a
 * received submessage reaches both records without searching the reader
 * table, and the reader's area that both records live under, with a use of
 * it that the row holds (given back by releaseListenerRefs when the
 * interpreter frees the row): while a parse stands on the row the area is
 * allocated, so the receive path may enter it and reopen both records
 * without a cursor. A reader outlives its remote writers (its removal
 * removes them, and their registrations, first). */
struct ListenerRefs {
    VRAKWeakReference writer;
    VRAKWeakReference reader;
    VRAKExclusiveArea *area;
};
static_assert(sizeof(ListenerRefs) <= MIG_INTERPRETER_LISTENER_STORAGE_SIZE, "listener storage holds the references");

/* The interpreter frees a remote writer's row: the row's use of the area is
 * given back (a lock-free atomic, so the interpreter's area may be held). */
void releaseListenerRefs(MIGInterpreter *interpreter, const MIGInterpreterListenerStorage *storage,
                         VRAKWorker *worker) noexcept;

} // namespace zeph::commend::detail

#endif /* commend_srr_SrReaderService_impl_h */
