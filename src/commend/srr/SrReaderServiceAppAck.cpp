/* Application acknowledgements of the reliable reader: the AppAck flush
 * event, which asks the presentation layer for each writer's AppAck every
 * appAckPeriod and sends what it gets, and sendAppAck, which sends one
 * writer's AppAck when the presentation layer asks. Both run inside the
 * reader's exclusive area with the event cursors; the AppAck's contents
 * are the presentation layer's, this service only carries them.
 */
#include <string.h>

#include "commend/facade/FacadeOperations.h"
#include "commend/srr/SrReaderService_impl.h"
#include "mig/rtps/AppAck.h"

using namespace zeph::commend::detail;

namespace {

// A null AppAck and one that lists no virtual writers count alike as empty. Both callers take
// empty as success without a message, so a null pointer never gets as far as the send.
bool appAckIsEmpty(const MIGRtpsAppAck *appAck) noexcept
{
    return appAck == nullptr || MIGRtpsAppAck_getVirtualWriterCount(appAck) == 0;
}

/* One message with the writer's APP_ACK; logs the DEBUG line when sent. */
bool sendWriterAppAck(const struct COMMENDSrReaderServiceWriterMatch *match, MIGRtpsAppAck *appAck, const char *method,
                      VRAKWorker *worker) noexcept
{
    // The message borrows pointers into the writer's and the reader's read-write areas
    // (destinationInfo, sendSecurityInfo), so the caller must still hold both areas when it calls
    // this.
    if (!COMMENDFacade_sendAppAck(
            match->service->parent.facade, 0, appAck,
            COMMENDFacadeReaderMessage_in({.destinations = match->writerRW->destinations,
                                           .destinationCount = match->writerRW->destinationCount,
                                           .transportPriority = (int32_t)match->writerRO->messageClass,
                                           .readerObjectId = match->readerId,
                                           .writerGuid = match->writerGuid,
                                           .remoteSecurity = &match->writerRW->destinationInfo,
                                           .securityProperty = &match->readerRW->sendSecurityInfo,
                                           .endianness = match->readerRO->endianness}),
            worker)) {
        // Nothing is logged here on failure; each caller logs it at its own level, a warning in
        // the periodic flush and an error in the direct send.
        return false;
    }
    SRR_DEBUG(worker, method, "%s: reader oid 0x%x sent APP_ACK to writer 0x%x.%x.%x.%x\n", method, match->readerId,
              match->writerGuid->hostId, match->writerGuid->appId, match->writerGuid->instanceId,
              match->writerGuid->objectId);
    return true;
}

/* Ends the flush event's run: the next assertion of a writer posts it
 * again. */
int32_t stopFlush(COMMENDSrReaderServiceReaderRW *readerRW) noexcept
{
    // This writes to the reader's read-write area, so it has to run before that area is finished.
    // The 0 it returns becomes the event's result, meaning no further run.
    readerRW->appAckFlushEventPosted = 0;
    return 0;
}

} // namespace

// Scans the remote writers of one reader, asks each one's sample listener for an AppAck and sends
// those that are not empty. Returns 1 with newTime and newSnooze filled in to run again, or 0 to
// end the event.
int32_t COMMENDSrReaderService_onAppAckFlushPeriodicEvent(const struct ORXEventListener *listener,
                                                          struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                          const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                          const struct ORXNtpTime *snooze,
                                                          const struct ORXEventCookie *cookie,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_onAppAckFlushPeriodicEvent";
    COMMENDSrReaderService *service = reinterpret_cast<const COMMENDSrReaderServiceEventListener *>(listener)->service;
    VRAKWeakReference readerWR;
    // The cookie holds the reader's weak reference as raw bytes; copying them into a local avoids
    // reading the byte array through a pointer of another type.
    memcpy(&readerWR, cookie->u.bytes, sizeof(readerWR));
    EventReader reader;
    // Once this succeeds, the reader's cursor and read-write area stay held until the two finish
    // calls at the end, so later failures set rearm and fall through instead of returning.
    if (!openEventReader(&reader, service, &readerWR, METHOD_NAME, worker)) {
        return 0;
    }
    VRAKCursor *readers = reader.cursor;
    const uint32_t *readerId = reader.id;
    const COMMENDSrReaderServiceReaderRO *readerRO = reader.ro;
    COMMENDSrReaderServiceReaderRW *readerRW = reader.rw;
    int32_t reason = 0;

    int32_t rearm = 0;
    VRAKCursor *writers =
        startCursor(service->parent.remoteWriterReceiveCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers == nullptr) {
        rearm = stopFlush(readerRW);
    } else {
        bool served = false;
        bool failed = false;
        // The scan starts from a key with this reader's id and no writer GUID, and relies on the
        // table keeping one reader's writers together. With keys (0x107, A), (0x107, B), (0x20c,
        // A) and reader 0x107 it visits A and B, then stops at the third.
        const COMMENDSrReaderServiceRemoteWriterKey first = remoteWriterKey(*readerId, nullptr);
        int32_t positioned = VRAKCursor_gotoKeyLargerOrEqual(writers, nullptr, &first);
        while (positioned) {
            const auto *key = static_cast<const COMMENDSrReaderServiceRemoteWriterKey *>(VRAKCursor_getKeyFnc(writers));
            if (key == nullptr || key->readerId != *readerId) {
                break;
            }
            const auto *writerRO =
                static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
            if (writerRO == nullptr) {
                SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, REMOTE_WRITER_TABLE);
                // A failed scan ends the flush even if earlier writers were served, because failed
                // outweighs served in the decision below.
                failed = true;
                break;
            }
            auto *rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
                VRAKCursor_modifyReadWriteAreaSafe(writers, &reason));
            if (rw == nullptr) {
                SRR_PARAM_LOG(modifyFailureLevel(reason), worker, METHOD_NAME,
                              ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                              REMOTE_WRITER_TABLE);
                // A writer removed in the meantime is simply skipped and the scan goes on. Any
                // other reason aborts it. In neither case is there a read-write area to finish.
                if (reason != VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED) {
                    failed = true;
                    break;
                }
            } else {
                // A writer without a sample listener is passed over and does not count as served;
                // if no writer has one, the flush stops.
                if (rw->sampleListener != nullptr) {
                    VRAKInlineList entries;
                    VRAKInlineList_init(&entries);
                    MIGRtpsAppAck appAck;
                    memset(&appAck, 0, sizeof(appAck));
                    // The AppAck and its entry list live on the stack for this one writer. The
                    // list is attached before the listener fills the AppAck, and both must outlive
                    // the send below.
                    MIGRtpsAppAck_setFromList(&appAck, &entries);
                    // A listener without the callback is treated like one whose callback fails:
                    // the error is logged, the writer is not served, and the scan continues.
                    if (rw->sampleListener->onGetAppAck == nullptr ||
                        !rw->sampleListener->onGetAppAck(rw->sampleListener, writerRO, &appAck, worker)) {
                        SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "request app ack");
                    } else if (appAckIsEmpty(&appAck)) {
                        // Having nothing to acknowledge still counts as served, so a quiet period
                        // does not end the periodic flush.
                        served = true;
                    } else if (sendWriterAppAck(COMMENDSrReaderServiceWriterMatch_in({.service = service,
                                                                                      .readerRO = readerRO,
                                                                                      .readerRW = readerRW,
                                                                                      .readerId = *readerId,
                                                                                      .writerGuid = &key->writerGuid,
                                                                                      .writerRO = writerRO,
                                                                                      .writerRW = rw}),
                                                &appAck, METHOD_NAME, worker)) {
                        served = true;
                    } else {
                        // A failed send does not stop the scan. If one writer's send fails and
                        // another's AppAck is empty, served is still true and the event runs
                        // again, which gives the first writer another try.
                        SRR_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send APP_ACK");
                    }
                }
                // Runs for each writer whose area was obtained, with or without a listener, and
                // before the cursor moves off the record.
                VRAKCursor_finishReadWriteArea(writers);
            }
            positioned = VRAKCursor_gotoNextFnc(writers);
        }
        VRAKCursor_finish(writers);
        // One served writer is enough to keep the event going, provided the scan did not fail. A
        // reader with no matching writers leaves served false, so its flush stops too.
        if (!failed && served) {
            // The next run is timed from now, not from when this run was due, so a late run pushes
            // back the ones after it.
            COMMENDSrReaderService_addTime(newTime, now, &readerRO->appAckPeriod);
            *newSnooze = *snooze;
            rearm = 1;
        } else {
            rearm = stopFlush(readerRW);
        }
    }
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    return rearm;
}

// The return value and failureOut are separate results. Sent or empty gives 1 with failure 0; a
// reader or writer record found removed gives 1 with failure 1; other outcomes give 0 with failure
// 1.
int32_t COMMENDSrReaderService_sendAppAck(struct COMMENDReaderService *service, int32_t *failureOut,
                                          const struct VRAKWeakReference *readerWR, void *writerGuid, void *appAck,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_sendAppAck";
    auto *self = reinterpret_cast<COMMENDSrReaderService *>(service);
    const auto *guid = static_cast<const MIGRtpsGuid *>(writerGuid);
    auto *ack = static_cast<MIGRtpsAppAck *>(appAck);
    int32_t unusedFailure = 0;
    // A caller may pass null for failureOut; pointing it at a local lets each exit write it
    // unconditionally.
    if (failureOut == nullptr) {
        failureOut = &unusedFailure;
    }
    // Both results start out as failure, so a path that falls through without setting them reports
    // one.
    int32_t failure = 1;
    int32_t ok = 0;

    VRAKCursor *readers = startCursor(self->parent.readerReceiveCursor, false, READER_TABLE, METHOD_NAME, worker);
    if (readers == nullptr) {
        *failureOut = failure;
        return 0;
    }
    // A reader that the weak reference no longer reaches yields 0, with no log from this function.
    if (!VRAKCursor_gotoWeakReference(readers, nullptr, readerWR)) {
        VRAKCursor_finish(readers);
        *failureOut = failure;
        return 0;
    }
    const auto *readerId = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(readers));
    const auto *readerRO = static_cast<const COMMENDSrReaderServiceReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(readers));
    int32_t reason = 0;
    COMMENDSrReaderServiceReaderRW *readerRW = nullptr;
    // Each failing branch leaves readerRW null, so the single check below handles them all.
    if (readerId == nullptr) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "srr reader key");
    } else if (readerRO == nullptr) {
        SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "srr reader ro");
    } else if ((readerRW = static_cast<COMMENDSrReaderServiceReaderRW *>(
                    VRAKCursor_modifyReadWriteAreaSafe(readers, &reason))) == nullptr) {
        SRR_PARAM_LOG(modifyFailureLevel(reason), worker, METHOD_NAME,
                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", READER_TABLE);
        // Removal of the reader is tolerated in the return value, while failure stays 1 because
        // nothing was sent.
        ok = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? 1 : 0;
    }
    if (readerRW == nullptr) {
        // Only the cursor is finished here, since no read-write area was obtained.
        VRAKCursor_finish(readers);
        *failureOut = failure;
        return ok;
    }

    VRAKCursor *writers =
        startCursor(self->parent.remoteWriterReceiveCursor, false, REMOTE_WRITER_TABLE, METHOD_NAME, worker);
    if (writers != nullptr) {
        // If the writer is not found, the block is skipped and the initial failure results stand.
        if (gotoRemoteWriter(writers, *readerId, guid, METHOD_NAME)) {
            const auto *writerRO =
                static_cast<const COMMENDSrReaderServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writers));
            COMMENDSrReaderServiceRemoteWriterRW *rw = nullptr;
            if (writerRO == nullptr) {
                SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                              "srr remoteWriter ro");
            } else if ((rw = static_cast<COMMENDSrReaderServiceRemoteWriterRW *>(
                            VRAKCursor_modifyReadWriteAreaSafe(writers, &reason))) == nullptr) {
                SRR_PARAM_LOG(modifyFailureLevel(reason), worker, METHOD_NAME,
                              ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                              REMOTE_WRITER_TABLE);
                // Same rule as for the reader: a removed writer returns 1, but failure stays 1.
                ok = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? 1 : 0;
            } else {
                if (appAckIsEmpty(ack)) {
                    failure = 0;
                    ok = 1;
                } else if (sendWriterAppAck(COMMENDSrReaderServiceWriterMatch_in({.service = self,
                                                                                  .readerRO = readerRO,
                                                                                  .readerRW = readerRW,
                                                                                  .readerId = *readerId,
                                                                                  .writerGuid = guid,
                                                                                  .writerRO = writerRO,
                                                                                  .writerRW = rw}),
                                            ack, METHOD_NAME, worker)) {
                    failure = 0;
                    ok = 1;
                } else {
                    SRR_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "send APP_ACK");
                }
                // Belongs to the branch that obtained the writer's area, and comes after the send
                // because the message points into it.
                VRAKCursor_finishReadWriteArea(writers);
            }
        }
        VRAKCursor_finish(writers);
    }
    // The reader's area is released last, after the writer's, because the send also uses its
    // security info. A failure to start the writer cursor arrives here too, with the results still
    // 0 and 1.
    VRAKCursor_finishReadWriteArea(readers);
    VRAKCursor_finish(readers);
    *failureOut = failure;
    return ok;
}
