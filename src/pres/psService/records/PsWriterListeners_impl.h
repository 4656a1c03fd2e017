/* What the service's writer-side protocol listeners share: the sample
 * listener (PsWriterSampleListener.cpp) and the activity and status
 * listeners (PsWriterActivityListener.cpp). Not installed.
 *
 * Lock order of every operation here: the writer row of "pres psWriter"
 * first, then the match row of "pres writer matching remote reader"
 * (activity operations only: the match is looked up without its area, the
 * writer row opened, and only then the match row entered), then (a short
 * read) the remote reader row. The reliable-queue and match statuses they
 * cause reach the application's listeners with the writer row held
 * (re-entrant for the same writer). */
#ifndef pres_psService_PsWriterListeners_impl_h
#define pres_psService_PsWriterListeners_impl_h

#include <stdint.h>

#include "pres/psService/records/PsWriter_impl.h"

struct COMMENDWriterActivityListener;
struct COMMENDWriterSampleListener;
struct COMMENDWriterStatusListener;
struct MIGRtpsAppAck;
struct ORXNetioLocator;

namespace zeph::pres::detail {

/* A protocol writer's cookie: the writer row's weak reference, the
 * session index of the protocol writer, and the writer row's read-write
 * area (PsWriterEnable.cpp has fillWriterCookie write it; null in cookies
 * made elsewhere).
 *
 * row lets the acknowledgement path skip the cursor: rows do not move
 * while they exist, and the protocol writers holding the cookie are
 * destroyed before the row is removed. It may only be used with the
 * writer's exclusive area held, which the reliable writer holds in each
 * first-unacknowledged report and queue update (its writer record shares
 * the writer row's area, the group's); the other operations open the row. */
struct WriterCookie {
    VRAKWeakReference writerRef;
    int32_t sessionIndex;
    PRESPsServiceWriterRW *row;
};
WriterCookie writerCookieOf(const void *cookie) noexcept;
/* cookie: the protocol writer's COMMEND_WRITER_COOKIE_SIZE bytes. */
void fillWriterCookie(uint8_t *cookie, const VRAKWeakReference &writerRef, int32_t sessionIndex,
                      PRESPsServiceWriterRW *row) noexcept;

/* Opens the writer row a cookie names, for writing, on the worker's first
 * writer cursor, and checks the writer is enabled (logged failures). */
bool openCookieWriter(PRESPsService *service, const WriterCookie &cookie, const char *method, WriterAccess *access,
                      VRAKWorker *worker) noexcept;

/* The match cookie a reliable protocol writer holds for each remote
 * reader (its presentation information): the match row's key, the session
 * index, and where the writer's protocol settings live, so the NACK answer
 * reads its response delays without opening a row. PsServiceLink.cpp
 * fills it when it asserts the reader.
 *
 * protocol points into the local writer's row (its settings' reliable
 * protocol): rows do not move while they exist, and the protocol writer
 * and its remote readers (with their cookies) are destroyed before the
 * row is removed. It is read only inside the protocol writer's calls,
 * which hold the writer's exclusive area; the property change rewrites
 * the settings in place holding the same area (the writer row shares its
 * group's area with its protocol writers), so the answer always sees the
 * current delays and nothing needs refreshing. */
struct WriterMatchCookie {
    MIGRtpsGuid remoteReaderGuid;
    uint32_t writerObjectId;
    int32_t sessionIndex;
    const PRESPsWriterProtocolSettings *protocol;
};
/* presentationInfo: the protocol writer's 48 bytes (zero-filled past the
 * cookie). */
void fillWriterMatchCookie(uint8_t *presentationInfo, const MIGRtpsGuid &remoteReaderGuid, uint32_t writerObjectId,
                           int32_t sessionIndex, const PRESPsWriterProtocolSettings *protocol) noexcept;

/* ---- Sample listener operations ---- */
/* Lends the requested sample of the history for a repair or a late joiner
 * (PsWriterSampleLoan.cpp); *snInOut moves to the next number the history
 * holds. filterResultOut (two words: result, validity) gets the requester's
 * filter outcome. The loan's end gives it back. */
int32_t writerSampleListenerOnDataRequest(const COMMENDWriterSampleListener *listener, MIGGeneratorSample **sampleOut,
                                          int32_t *foundOut, const VRAKSequenceNumber *firstSn,
                                          VRAKSequenceNumber *snInOut, const VRAKSequenceNumber *secondFirstSn,
                                          VRAKSequenceNumber *secondSnInOut, void *filterResultOut,
                                          const void *writerCookie, const VRAKSequenceNumber *requestedSn,
                                          const MIGRtpsGuid *readerGuid, int32_t remoteReaderIndex, void *lateJoinerSn,
                                          void *now, int32_t further, VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnDataLoanFinish(const COMMENDWriterSampleListener *listener, MIGGeneratorSample *sample,
                                             const void *writerCookie, VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnFirstUnackedSnChange(const COMMENDWriterSampleListener *listener,
                                                   const VRAKSequenceNumber *virtualSn, const void *writerCookie,
                                                   const MIGRtpsGuid *readerGuid, int32_t perReader,
                                                   const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnBeAsynchPubCompleted(const COMMENDWriterSampleListener *listener,
                                                   const void *writerCookie, const VRAKSequenceNumber *sn,
                                                   int32_t andPrior, VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnKeepDurationChange(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                                 const ORXNtpTime *keepDuration, const ORXNtpTime *now,
                                                 VRAKWorker *worker) noexcept;
/* The protocol writer's keep-duration check: a new keep duration (may be
 * null) rescales the history's and the writer's per-sample share, then the
 * elapsed samples are acknowledged (PRESPsService_checkWriterSampleKeepDuration). */
int32_t writerSampleListenerOnFirstNonElapsedSnUpdate(const COMMENDWriterSampleListener *listener,
                                                      const void *writerCookie,
                                                      VRAKSequenceNumber *firstNonElapsedSnInOut,
                                                      ORXNtpTime *nextElapseTimeOut, const ORXNtpTime *newKeepDuration,
                                                      const ORXNtpTime *now, VRAKWorker *worker) noexcept;
/* The reliable writer resized a session's send window: the writer's
 * effective window, its samples per heartbeat and (when the window moved)
 * its scaled watermarks follow; a watermark that moved past the largest
 * session count posts the reliable-queue status ("CHANGE SEND_WINDOW"). */
int32_t writerSampleListenerOnSendWindowChange(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                               int32_t *samplesPerHeartbeat, int32_t sendWindowSize,
                                               VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnQueueUpdate(const COMMENDWriterSampleListener *listener, VRAKSequenceNumber *firstSnOut,
                                          VRAKSequenceNumber *firstVirtualSnOut, const void *writerCookie,
                                          VRAKWorker *worker) noexcept;
int32_t writerSampleListenerOnAppAck(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                     const MIGRtpsAppAck *appAck, const MIGRtpsGuid *readerGuid,
                                     const MIGRtpsGuid *readerVirtualGuid, const ORXNtpTime *receptionTime,
                                     VRAKWorker *worker) noexcept;

/* ---- Activity listener operations ---- */
int32_t writerActivityListenerOnRemoteReaderInactive(const COMMENDWriterActivityListener *listener,
                                                     const void *remoteReader, VRAKWorker *worker) noexcept;
int32_t writerActivityListenerOnRemoteReaderActive(const COMMENDWriterActivityListener *listener,
                                                   const void *remoteReader, VRAKWorker *worker) noexcept;
int32_t writerActivityListenerOnStateRequest(const COMMENDWriterActivityListener *listener, ORXNtpTime *fireTimeOut,
                                             ORXNtpTime *snoozeOut, const ORXNtpTime *now, const void *remoteReader,
                                             VRAKWorker *worker) noexcept;
int32_t writerActivityListenerOnRemoteReaderAckModeChanged(const COMMENDWriterActivityListener *listener,
                                                           const void *writerCookie, int32_t someAckPositively,
                                                           int32_t someDoNotAckPositively, VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_psService_PsWriterListeners_impl_h */
