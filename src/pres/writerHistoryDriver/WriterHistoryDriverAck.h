/* Acknowledgement and reclamation in the writer-history driver: the
 * first-unacknowledged and send-completion reports that make samples
 * reclaimable, the counts of samples still held (with the whole-history,
 * largest-session and all-sessions selectors), the send window, keep
 * duration, deadline, lifespan and autopurge settings, application
 * acknowledgements, and the plug-in's view of remote readers and durable
 * subscriptions.
 *
 * Whenever the plug-in reports that space may have been freed the driver
 * runs and removes the pending unblock requests (newest first), so that
 * writers blocked waiting for history space go on.
 *
 * The plug-in slots are called with the argument lists of the in-memory
 * history (the typedefs below). */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverAck_h
#define pres_writerHistoryDriver_WriterHistoryDriverAck_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Session selectors of the count operations besides session ids. */
#define PRES_WHD_SESSION_WHOLE_HISTORY (-1) /* handed to the plug-in */
#define PRES_WHD_SESSION_LARGEST (-2)       /* the largest count of all sessions */
#define PRES_WHD_SESSION_SUM (-3)           /* the sum over all sessions */

ORX_EXTERN_C_BEGIN

struct MIGRtpsAppAck;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;

/* One durable subscription the writer keeps samples for: its name and the
 * number of readers that must acknowledge (the history's request record). */
struct PRESWriterHistoryDriverDurableSubscription {
    const char *name;
    int32_t quorum;
};

/* The durable subscriptions handed to PRESWriterHistoryDriver_new. */
struct PRESWriterHistoryDriverDurableSubscriptionSeq {
    int32_t length;
    const struct PRESWriterHistoryDriverDurableSubscription *buffer;
};

/* The owner's application-acknowledgement operation. */
typedef int32_t (*PRESWriterHistoryDriverOnApplicationAcknowledgementFunction)(
    struct PRESWriterHistoryDriverListener *listener, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *sampleBuffer,
    const struct VRAKBuffer *response, int32_t responseFlag, const struct MIGRtpsGuid *readerGuid, int32_t session,
    struct ZEPH_WriterHistory_Sample *sessionSample, struct PRESWriterHistoryDriverListenerContext *context,
    struct VRAKWorker *worker);

/* Plug-in slots, as the in-memory history fills them. */
typedef int32_t (*PRESWriterHistoryDriverChangeFirstNonReclaimableSnFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn, void *history,
    int32_t session, const struct MIGRtpsGuid *readerGuid, int32_t applicationLevel,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverChangeFirstNonReclaimableSnCountedFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn, void *history,
    int32_t session, const struct MIGRtpsGuid *readerGuid, int32_t applicationLevel,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, int32_t *counts, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverMakeSampleReclaimableFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, void *history, struct ZEPH_WriterHistory_Sample *sample,
    int32_t session, const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverCountFunction)(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *counts,
                                                        void *history, int32_t count, const int32_t *sessions);
typedef int32_t (*PRESWriterHistoryDriverHistoryAndSessionCountFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                         int32_t *counts, void *history,
                                                                         int32_t session);
typedef int32_t (*PRESWriterHistoryDriverCheckKeepDurationFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                    int32_t *freed, struct VRAKSequenceNumber *sns,
                                                                    struct ORXNtpTime *nextTime, void *history,
                                                                    int32_t count, const int32_t *sessions,
                                                                    const struct ORXNtpTime *now,
                                                                    struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverSetKeepDurationFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                  void *history, const struct ORXNtpTime *minimum,
                                                                  const struct ORXNtpTime *maximum);
typedef int32_t (*PRESWriterHistoryDriverScaleKeepDurationFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                    void *history, int32_t sessionIndex,
                                                                    const struct ORXNtpTime *duration);
typedef int32_t (*PRESWriterHistoryDriverSetKeepDurationModeFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                      void *history, int32_t count,
                                                                      const int32_t *sessions,
                                                                      int32_t protocolAckRequired, int32_t mode,
                                                                      struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverCheckDeadlineFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                int32_t *missed, struct MIGRtpsKeyHash *keyHash,
                                                                struct ORXNtpTime *nextDeadline, void *history,
                                                                const struct ORXNtpTime *now);
typedef int32_t (*PRESWriterHistoryDriverSetTimeFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                          const struct ORXNtpTime *value);
typedef int32_t (*PRESWriterHistoryDriverSetLifespanFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                              const struct ORXNtpTime *lifespan,
                                                              const struct ORXNtpTime *now, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverAssertAppAckFunction)(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                               void *history, struct MIGRtpsAppAck *appAck,
                                                               const struct MIGRtpsGuid *readerGuid, int32_t session,
                                                               const struct ORXNtpTime *now, void *cookie,
                                                               struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverIsSampleAppAckFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                 int32_t *acknowledged, void *history,
                                                                 const void *originalWriterInfo,
                                                                 struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverAssertRemoteReaderFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                     int32_t *freed, void *history,
                                                                     const struct MIGRtpsGuid *readerGuid,
                                                                     const char *durableSubscriptionName,
                                                                     int32_t appAck, int32_t session,
                                                                     int32_t assertReader, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverRemoveRemoteReaderFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                     int32_t *freed, void *history,
                                                                     const struct MIGRtpsGuid *readerGuid,
                                                                     void *ignored, int32_t session,
                                                                     struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverSetDurableSubscriptionsFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                          int32_t *freed, void *history,
                                                                          const void *subscriptions, int32_t count,
                                                                          struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverGetDurableSubscriptionInfoFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                             void **info, void *history,
                                                                             const char *name);
typedef int32_t (*PRESWriterHistoryDriverGetWriterInfoFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void **info,
                                                                void *history, int32_t session);

/* ---- Reclamation ----------------------------------------------------------------- */

/* The first sequence number not yet acknowledged by all readers of session
 * changed (application level when applicationLevel is non-zero). An
 * asynchronous writer hands on min(acknowledged, completed) + 1 at
 * protocol level, so that a sample becomes reclaimable once both
 * acknowledged and sent. A number below the last one is logged and
 * ignored; zero changes nothing. now may be null: the time of the
 * driver's clock then, which the in-memory history reads only when it
 * needs it (a finite lifespan, a purge) and any other plug-in gets read
 * here. 1, or 0 when the plug-in fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_changeFirstUnackedSn(struct PRESWriterHistoryDriver *driver, void *context,
                                                                  const struct VRAKSequenceNumber *firstUnackedSn,
                                                                  int32_t session, const struct MIGRtpsGuid *readerGuid,
                                                                  int32_t applicationLevel,
                                                                  const struct ORXNtpTime *now,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* changeFirstUnackedSn that also writes the non-reclaimable counts of the
 * whole history and of the largest session, as
 * getNonReclaimableCountAndLargest reads them (0 when they cannot be
 * read), from just before the change (before) and just after it (after).
 * A history of one session whose plug-in can report them takes them
 * within the change; otherwise they are read around it. */
ORXDllExport int32_t PRESWriterHistoryDriver_changeFirstUnackedSnCounted(
    struct PRESWriterHistoryDriver *driver, void *context, const struct VRAKSequenceNumber *firstUnackedSn,
    int32_t session, const struct MIGRtpsGuid *readerGuid, int32_t applicationLevel, const struct ORXNtpTime *now,
    int32_t before[2], int32_t after[2], struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The asynchronous publisher finished a sample (given by its session
 * sample, whose first field is its SN, or by SN), or a sample and all
 * before it. 1 or 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_completeBeAsynchPubBySample(struct PRESWriterHistoryDriver *driver,
                                                                         struct ZEPH_WriterHistory_Sample *sample,
                                                                         int32_t session, const struct ORXNtpTime *now,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_completeBeAsynchPub(struct PRESWriterHistoryDriver *driver,
                                                                 const struct VRAKSequenceNumber *sn, int32_t session,
                                                                 const struct ORXNtpTime *now,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_completeBeAsynchPubAndPrior(struct PRESWriterHistoryDriver *driver,
                                                                         const struct VRAKSequenceNumber *sn,
                                                                         int32_t session, const struct ORXNtpTime *now,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Per given session index: the highest SN both acknowledged and sent. */
ORXDllExport void PRESWriterHistoryDriver_getHighestReclaimableSn(const struct PRESWriterHistoryDriver *driver,
                                                                  struct VRAKSequenceNumber *sns, int32_t count,
                                                                  const int32_t *sessionIndexes) ORX_NOEXCEPT;

/* ---- Counts and the send window ----------------------------------------------------- */

/* One count per selector (a session id, or -1, -2, -3 as above); the
 * selectors are left as given. 1 when every plug-in call succeeded; 0 when
 * one failed (logged): the counts of a failed call are what the plug-in
 * left, and the calls after it still run. */
ORXDllExport int32_t PRESWriterHistoryDriver_getNonReclaimableCount(struct PRESWriterHistoryDriver *driver,
                                                                    int32_t *counts, int32_t count, int32_t *selectors,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The whole history's count (counts[0]) and the largest session's
 * (counts[1]): getNonReclaimableCount with the selectors -1 and -2, the
 * pair the service reads around every write and acknowledgement. A writer
 * of one session asks the plug-in once, for the history and session 0,
 * without resolving selectors (through the plug-in's pair slot when it has
 * one). Same result and failure as the general call. */
ORXDllExport int32_t PRESWriterHistoryDriver_getNonReclaimableCountAndLargest(struct PRESWriterHistoryDriver *driver,
                                                                              int32_t counts[2],
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for samples awaiting application acknowledgement; a failing
 * call ends the operation without aggregates (0). */
ORXDllExport int32_t PRESWriterHistoryDriver_getAppAckNonReclaimableCount(struct PRESWriterHistoryDriver *driver,
                                                                          int32_t *counts, int32_t count,
                                                                          int32_t *selectors,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getFirstAvailableSn(struct PRESWriterHistoryDriver *driver,
                                                                 struct VRAKSequenceNumber *firstSns,
                                                                 struct VRAKSequenceNumber *writerSns, int32_t count,
                                                                 const int32_t *sessions,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getFirstNonReclaimableSn(struct PRESWriterHistoryDriver *driver,
                                                                      struct VRAKSequenceNumber *sns, void *values,
                                                                      int32_t count, const int32_t *sessions,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when no session holds sendWindowSize or more non-reclaimable samples
 * (always with a window of 0 or less); 0 with *failReason 15 when one does,
 * or the translated reason when the plug-in fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_checkSendWindow(struct PRESWriterHistoryDriver *driver,
                                                             uint32_t *failReason,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* checkSendWindow on the largest session's count of non-reclaimable
 * samples when the caller has it (largestHeld, read with nothing changed
 * in the history since), without asking the plug-in; null: as
 * checkSendWindow. */
ORXDllExport int32_t PRESWriterHistoryDriver_checkSendWindowHeld(struct PRESWriterHistoryDriver *driver,
                                                                 uint32_t *failReason, const int32_t *largestHeld,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets one session's window (-1 unlimited) and returns the effective one:
 * the smallest window of the sessions that have a limit, -1 when none has.
 * A session set to -1 thus never lifts the limits of the others. */
ORXDllExport void PRESWriterHistoryDriver_setSendWindowSize(struct PRESWriterHistoryDriver *driver, int32_t *effective,
                                                            int32_t size, int32_t session) ORX_NOEXCEPT;

/* ---- Keep duration, deadline, lifespan, autopurge ----------------------------------- */

ORXDllExport int32_t PRESWriterHistoryDriver_checkSampleKeepDuration(
    struct PRESWriterHistoryDriver *driver, struct VRAKSequenceNumber *firstNonExpiredSns, struct ORXNtpTime *nextTime,
    const struct ORXNtpTime *now, int32_t count, const int32_t *sessions, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_setSampleKeepDuration(struct PRESWriterHistoryDriver *driver,
                                                                const struct ORXNtpTime *minimum,
                                                                const struct ORXNtpTime *maximum,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_scaleSampleKeepDuration(struct PRESWriterHistoryDriver *driver,
                                                                  int32_t sessionIndex,
                                                                  const struct ORXNtpTime *duration,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_setSampleKeepDurationMode(struct PRESWriterHistoryDriver *driver,
                                                                       int32_t count, const int32_t *sessions,
                                                                       int32_t protocolAckRequired, int32_t mode,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_checkDeadline(struct PRESWriterHistoryDriver *driver, int32_t *missed,
                                                           struct MIGRtpsKeyHash *keyHash,
                                                           struct ORXNtpTime *nextDeadline,
                                                           const struct ORXNtpTime *now,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_setDeadlinePeriod(struct PRESWriterHistoryDriver *driver,
                                                            const struct ORXNtpTime *period,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_setLifespan(struct PRESWriterHistoryDriver *driver,
                                                      const struct ORXNtpTime *lifespan,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_setAutopurgeInstanceOnUnregisterDelay(struct PRESWriterHistoryDriver *driver,
                                                                                const struct ORXNtpTime *delay,
                                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESWriterHistoryDriver_setAutopurgeInstanceOnDisposeDelay(struct PRESWriterHistoryDriver *driver,
                                                                             const struct ORXNtpTime *delay,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Application acknowledgement ---------------------------------------------------- */

ORXDllExport int32_t PRESWriterHistoryDriver_assertAppAck(struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                          struct MIGRtpsAppAck *appAck,
                                                          const struct MIGRtpsGuid *readerGuid, int32_t session,
                                                          const struct ORXNtpTime *now,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_isSampleAppAck(
    struct PRESWriterHistoryDriver *driver, int32_t *acknowledged,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *sample, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The history-listener slot, with the in-memory history's arguments: the
 * acknowledged sample's virtual writer and SN, its cookie, the response
 * data, the reader, the session sample, and the value given to
 * assertAppAck (the worker). Hands an acknowledgement that carries a
 * response (or every one when the property asks) to the owner, with the
 * response flag set when the response holds data and the session of the
 * session sample. 0, or 2 when the owner fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_onApplicationAcknowledgement(
    struct ZEPH_WriterHistory_Listener *listener, const struct MIGRtpsGuid *virtualGuid,
    const struct VRAKSequenceNumber *virtualSn, const struct VRAKBuffer *sampleBuffer,
    const struct VRAKBuffer *response, const struct MIGRtpsGuid *readerGuid,
    struct ZEPH_WriterHistory_Sample *sessionSample, void *workerValue) ORX_NOEXCEPT;

/* ---- Remote readers and durable subscriptions ---------------------------------------- */

ORXDllExport int32_t PRESWriterHistoryDriver_assertRemoteReader(struct PRESWriterHistoryDriver *driver,
                                                                const struct MIGRtpsGuid *readerGuid,
                                                                const char *durableSubscriptionName, int32_t appAck,
                                                                int32_t wake, int32_t session,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_removeRemoteReader(struct PRESWriterHistoryDriver *driver,
                                                                const struct MIGRtpsGuid *readerGuid, int32_t wake,
                                                                int32_t session,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives the plug-in the writer's durable subscriptions; wakes blocked
 * writers only when a worker is given (never during creation). */
ORXDllExport int32_t PRESWriterHistoryDriver_setDurableSubscriptions(
    struct PRESWriterHistoryDriver *driver, const struct PRESWriterHistoryDriverDurableSubscriptionSeq *subscriptions,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getDurableSubscriptionInfo(struct PRESWriterHistoryDriver *driver,
                                                                        void **info, const char *name) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getWriterInfo(struct PRESWriterHistoryDriver *driver, void **info,
                                                           int32_t session) ORX_NOEXCEPT;

/* ---- Filtered-reader lists of an instance ------------------------------------------ */

/* A node of an instance's filtered-reader lists (from
 * keyOnlyFilteredReadersPool): the list links and the remote reader's
 * 16-byte weak reference. */
struct PRESWriterHistoryDriverReaderNode {
    struct VRAKInlineListNode node;
    uint8_t reader[16];
};

/* Puts a node for the reader at the front of the list. 1, or 0 (logged)
 * when the pool is exhausted or the driver has none. */
ORXDllExport int32_t PRESWriterHistoryDriver_addReaderToInstanceList(struct PRESWriterHistoryDriver *driver,
                                                                     struct VRAKInlineList *list,
                                                                     const uint8_t reader[16],
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Durable-subscription update ----------------------------------------------- */

typedef int32_t (*PRESWriterHistoryDriverSetDurableSubscriptionInfoFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                             void *history, const void *info,
                                                                             struct VRAKWorker *worker);
/* Hands the plug-in a durable-subscription information record (as the get
 * gives it: it names the subscription and carries its acknowledgement
 * state), which the plug-in applies to the stored subscription. 0 (logged)
 * when the plug-in fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_setDurableSubscriptionInfo(struct PRESWriterHistoryDriver *driver,
                                                                        const void *info,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Original-writer information and session sample counts ---------------------------- */

struct ZEPH_WriterHistory_OriginalWriterInfo;

/* Plug-in slot signatures: the original-writer information of every
 * virtual writer that still has samples (*array allocated by the plug-in,
 * freed by the caller with ORXOsapiHeap_freeArray), and the number of
 * samples a session holds. */
typedef int32_t (*PRESWriterHistoryDriverGetOriginalWriterInfoArrayFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_OriginalWriterInfo **array, int32_t *count,
    void *history, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverGetSessionSampleCountFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                        int32_t *count, void *history,
                                                                        int32_t sessionId);

/* *array (the caller frees it with ORXOsapiHeap_freeArray; null when
 * *count is 0) and *count. 1, or 0 (logged ERROR "original writer info
 * array") when the plug-in fails, e.g. a history that keeps no
 * virtual-writer list. */
ORXDllExport int32_t PRESWriterHistoryDriver_getOriginalWriterInfoArray(
    struct PRESWriterHistoryDriver *driver, struct ZEPH_WriterHistory_OriginalWriterInfo **array, int32_t *count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *count: the samples that session sessionId holds. 1, or 0 (the plug-in's
 * code translated and logged, WARNING "Session %d sample count") for an
 * unknown session or a failing plug-in. */
ORXDllExport int32_t PRESWriterHistoryDriver_getSessionSampleCount(struct PRESWriterHistoryDriver *driver,
                                                                   int32_t *count, int32_t sessionId,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverAck_h */
