/* The records through which the presentation layer drives the protocol
 * services, and through which the services reach the network and call the
 * presentation layer back.
 *
 * - COMMENDFacade: the head of the active and the passive facade. Four
 *   entry-port and destination operations, then the members every service
 *   reads (clocks, event generator, job dispatcher, sender, receiver,
 *   configurator, interpreter, generator, capture manager). Call the four
 *   operations through the inline wrappers below.
 * - COMMENDWriterService / COMMENDReaderService: the slot tables at the head
 *   of every writer and reader service (best-effort, anonymous, reliable).
 *   A null slot means the service does not support the operation; the
 *   wrappers below answer 0 (reason 4 for setReaderLastReceivedSn) for it.
 * - The listener records the services call back through; each callback
 *   takes the listener record first and the calling worker last, and the
 *   record ends with its user data (the presentation layer's service).
 * - The per-endpoint areas the services keep in their endpoint tables
 *   (COMMENDLocalReaderRO, COMMENDLocalReaderRW, COMMENDLocalWriterRO), the
 *   writer state words the sample checks read (COMMENDLocalWriterState),
 *   and the property parts those areas are filled from
 *   (COMMENDLocalReaderProperty, COMMENDLocalWriterProperty); their
 *   operations are in FacadeOperations.h.
 *
 * Ownership: the facade owns every member it creates; a service never
 * deletes a facade member. The listener records belong to the presentation
 * layer and outlive the endpoints they were given to.
 */
#ifndef commend_facade_ProtocolService_h
#define commend_facade_ProtocolService_h

#include <stddef.h>
#include <stdint.h>

#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/table/WeakReference.h"

/* Entry ports a local reader (or writer) holds at most. */
#define COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX 16
/* Opaque blocks the reader services copy whole: the reader information of
 * createReader, the remote writer and activity informations of
 * assertRemoteWriter. */
#define COMMEND_READER_INFO_SIZE 32
#define COMMEND_REMOTE_WRITER_INFO_SIZE 32
#define COMMEND_ACTIVITY_INFO_SIZE 32
/* The writer cookie of createWriter: it begins with the presentation
 * writer's weak reference, then an index of the presentation layer. */
#define COMMEND_WRITER_COOKIE_SIZE 48
/* Encapsulation ids one transport allows at most. */
#define COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX 6
/* setReaderLastReceivedSn reasons. */
#define COMMEND_READER_SERVICE_REASON_OK 1
#define COMMEND_READER_SERVICE_REASON_NEGATIVE_SN 3
#define COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED 4

ORX_EXTERN_C_BEGIN

struct COMMENDBitmap;
struct COMMENDFacade;
struct COMMENDFilterStatus;
struct COMMENDLocalReaderStatistics;
struct COMMENDMatchedPublicationStatistics;
struct COMMENDReaderService;
struct COMMENDWriterService;
struct COMMENDWriterServiceLocalWriterStatistics;
struct COMMENDWriterServiceMatchedSubscriptionStatistics;
struct ORXClock;
struct ORXEncapsulationInfo;
struct ORXEventGenerator;
struct ORXEventJobDispatcher;
struct ORXEventJobDispatcherThread;
struct ORXEventJobDispatcherTokenBucket;
struct ORXNetioCapManager;
struct ORXNetioConfigurator;
struct ORXNetioReceiver;
struct ORXNetioSender;
struct ORXNetioSenderDestinationGroup;
struct MIGGenerator;
struct MIGGeneratorSample;
struct MIGInterpreter;
struct MIGRtpsAppAck;
struct MIGRtpsGuid;
struct MIGRtpsWriterInfoList;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKSequenceNumber;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ZEPH_Transport_Plugin;

/* ---- The facade head ---------------------------------------------------------- */

/* Creates a receive entry port for locatorInfo through the receiver; its
 * weak reference goes to entryportOut (none: null pointer, index -1). 1/0. */
typedef int32_t (*COMMENDFacadeAddEntryportFnc)(struct COMMENDFacade *facade, struct VRAKWeakReference *entryportOut,
                                                const struct ORXNetioLocatorInfo *locatorInfo,
                                                struct VRAKWorker *worker);
/* Removes one reference of an entry port (the receiver's reason code). */
typedef int32_t (*COMMENDFacadeRemoveEntryportFnc)(struct COMMENDFacade *facade,
                                                   const struct VRAKWeakReference *entryport,
                                                   struct VRAKWorker *worker);
/* The receiver's entry-port check, passed through. 1/0. */
typedef int32_t (*COMMENDFacadeCheckEntryportsFnc)(struct COMMENDFacade *facade, int32_t *hasResourceOut,
                                                   const struct ORXNetioLocatorInfo *locatorInfo,
                                                   struct VRAKWorker *worker);
/* Drops one reference of a sender destination (and of the group when given). */
typedef void (*COMMENDFacadeRemoveDestinationFnc)(struct COMMENDFacade *facade,
                                                  struct ORXNetioSenderDestinationGroup *group,
                                                  const struct VRAKWeakReference *destination,
                                                  struct VRAKWorker *worker);

struct COMMENDFacade {
    COMMENDFacadeAddEntryportFnc addEntryport;
    COMMENDFacadeRemoveEntryportFnc removeEntryport;
    COMMENDFacadeCheckEntryportsFnc checkEntryports;
    COMMENDFacadeRemoveDestinationFnc removeDestination;
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKExclusiveArea *exclusiveArea; /* the participant's */
    struct VRAKDatabase *database;
    struct ORXClock *participantClock;
    struct ORXClock *timestampClock;          /* interpreter and generator */
    struct ORXClock *wallClock;               /* owned by the facade */
    struct ORXEventGenerator *eventGenerator; /* active or passive */
    struct ORXEventJobDispatcher *jobDispatcher;
    struct ORXNetioSender *sender;
    struct ORXNetioReceiver *receiver;
    struct ORXNetioConfigurator *configurator;
    struct MIGInterpreter *interpreter;
    struct MIGGenerator *generator;
    struct ORXNetioCapManager *captureManager; /* null when capture is off */
};

/* ---- Listener records ------------------------------------------------------------ */

struct COMMENDReaderSampleListener;
struct COMMENDReaderActivityListener;
struct COMMENDWriterSampleListener;
struct COMMENDWriterActivityListener;
struct COMMENDWriterStatusListener;

/* A sample for the reader queue, on the calling (receive) thread. The three
 * pointers after the listener depend on the calling service: best-effort
 * null, null, null; anonymous the sample (or null) and a status word (or
 * null), then null; reliable the receive bitmap, the commit sequence number
 * and a flag place. remoteWriter is the remote writer's read-only area (the
 * reliable service passes its presentation reference). Non-zero: accepted. */
typedef int32_t (*COMMENDReaderSampleListenerOnNewDataFnc)(const struct COMMENDReaderSampleListener *listener,
                                                           const void *first, void *second, void *third,
                                                           const struct MIGGeneratorSample *sample,
                                                           int32_t reservedCount,
                                                           const struct ORXNtpTime *receptionTime,
                                                           const void *remoteWriter, struct VRAKWorker *worker);
/* lostCount samples of the remote writer will not come; position is where
 * the loss showed (a sequence number, or the reliable receive bitmap). */
typedef int32_t (*COMMENDReaderSampleListenerOnLostDataFnc)(const struct COMMENDReaderSampleListener *listener,
                                                            const void *position, int32_t reservedCount,
                                                            const struct ORXNtpTime *receptionTime, int32_t lostCount,
                                                            const void *remoteWriter, struct VRAKWorker *worker);
/* Every sample below position that will come has come. */
typedef int32_t (*COMMENDReaderSampleListenerOnCommitDataFnc)(const struct COMMENDReaderSampleListener *listener,
                                                              const void *position, int32_t reservedCount,
                                                              const struct ORXNtpTime *receptionTime,
                                                              const void *remoteWriter, struct VRAKWorker *worker);
/* How many more samples the reader's queue accepts from the writer. */
typedef int32_t (*COMMENDReaderSampleListenerOnGetFreeCountFnc)(const struct COMMENDReaderSampleListener *listener,
                                                                const void *remoteWriter, struct VRAKWorker *worker);
/* Fills the writer's application acknowledgement. 1/0. */
typedef int32_t (*COMMENDReaderSampleListenerOnGetAppAckFnc)(const struct COMMENDReaderSampleListener *listener,
                                                             const void *remoteWriter, struct MIGRtpsAppAck *appAckOut,
                                                             struct VRAKWorker *worker);
/* A received APP_ACK_CONF. Non-zero on success. */
typedef int32_t (*COMMENDReaderSampleListenerOnAppAckConfFnc)(const struct COMMENDReaderSampleListener *listener,
                                                              const void *remoteWriter,
                                                              const struct MIGRtpsAppAck *confirmation,
                                                              const struct ORXNtpTime *now, struct VRAKWorker *worker);
/* A received HEARTBEAT_VIRTUAL's writer-info list. */
typedef int32_t (*COMMENDReaderSampleListenerOnHbVirtualFnc)(const struct COMMENDReaderSampleListener *listener,
                                                             const struct MIGRtpsWriterInfoList *writerInfoList,
                                                             const struct ORXNtpTime *now, const void *remoteWriter,
                                                             struct VRAKWorker *worker);

struct COMMENDReaderSampleListener {
    /* Anonymous readers get the anonymous new-data operation here, and the
     * anonymous reader service calls only this slot. */
    COMMENDReaderSampleListenerOnNewDataFnc onNewData;
    COMMENDReaderSampleListenerOnLostDataFnc onLostData;
    COMMENDReaderSampleListenerOnCommitDataFnc onCommitData;
    COMMENDReaderSampleListenerOnGetFreeCountFnc onGetFreeCount;
    COMMENDReaderSampleListenerOnGetAppAckFnc onGetAppAck;
    COMMENDReaderSampleListenerOnAppAckConfFnc onAppAckConf;
    COMMENDReaderSampleListenerOnHbVirtualFnc onHbVirtual;
    void *userData;
};

/* activity: the activity information given at assertRemoteWriter. */
typedef int32_t (*COMMENDReaderActivityListenerOnRemoteWriterFnc)(const struct COMMENDReaderActivityListener *listener,
                                                                  const void *activity, struct VRAKWorker *worker);
/* Non-zero: answer later, at *fireTimeOut with *snoozeOut; 0: answer now. */
typedef int32_t (*COMMENDReaderActivityListenerOnStateRequestFnc)(const struct COMMENDReaderActivityListener *listener,
                                                                  struct ORXNtpTime *fireTimeOut,
                                                                  struct ORXNtpTime *snoozeOut,
                                                                  const struct ORXNtpTime *now, const void *activity,
                                                                  struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderActivityListenerOnFirstHeartbeatFnc)(
    const struct COMMENDReaderActivityListener *listener, const void *activity,
    const struct VRAKSequenceNumber *lastAnnouncedSn, struct VRAKWorker *worker);

struct COMMENDReaderActivityListener {
    COMMENDReaderActivityListenerOnRemoteWriterFnc onRemoteWriterInactive;
    COMMENDReaderActivityListenerOnRemoteWriterFnc onRemoteWriterActive;
    COMMENDReaderActivityListenerOnStateRequestFnc onStateRequest;
    COMMENDReaderActivityListenerOnFirstHeartbeatFnc onFirstHeartbeat;
    void *userData;
};

/* Loans a sample of the writer history (the newest of the range for the
 * anonymous writer, the requested one for the others); *foundOut 0 when the
 * history no longer holds it. writerCookie is the writer's cookie as kept in
 * its read-only area; remoteReaderIndex 0x7FFFFFFF means none. 1/0. */
typedef int32_t (*COMMENDWriterSampleListenerOnDataRequestFnc)(
    const struct COMMENDWriterSampleListener *listener, struct MIGGeneratorSample **sampleOut, int32_t *foundOut,
    const struct VRAKSequenceNumber *firstSn, struct VRAKSequenceNumber *snInOut,
    const struct VRAKSequenceNumber *secondFirstSn, struct VRAKSequenceNumber *secondSnInOut, void *filterResultOut,
    const void *writerCookie, const struct VRAKSequenceNumber *lastSn, const struct MIGRtpsGuid *readerGuid,
    int32_t remoteReaderIndex, void *further1, void *further2, int32_t further3, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnDataLoanFinishFnc)(const struct COMMENDWriterSampleListener *listener,
                                                                  struct MIGGeneratorSample *sample,
                                                                  const void *writerCookie, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnFirstUnackedSnChangeFnc)(
    const struct COMMENDWriterSampleListener *listener, const struct VRAKSequenceNumber *virtualSn,
    const void *writerCookie, const struct MIGRtpsGuid *readerVirtualGuid, int32_t perReader,
    const struct VRAKSequenceNumber *sn, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnFirstUnackedSnChangeByRemoteReaderFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct MIGRtpsGuid *readerGuid,
    const struct VRAKSequenceNumber *lowestUnackedSn, struct VRAKWorker *worker);
/* calledFromEventThread: 0 inside the write that defined the job, 1 later. */
typedef int32_t (*COMMENDWriterSampleListenerOnBeAsynchPubCompletedFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct VRAKSequenceNumber *sn,
    int32_t calledFromEventThread, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnFirstNonElapsedSnUpdateFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie,
    struct VRAKSequenceNumber *firstNonElapsedSnInOut, struct ORXNtpTime *nextElapseTimeOut,
    const struct ORXNtpTime *newKeepDuration, const struct ORXNtpTime *now, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnKeepDurationChangeFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct ORXNtpTime *keepDuration,
    const struct ORXNtpTime *now, struct VRAKWorker *worker);
/* Serializes the loaned sample for the encapsulation / gives the buffer back. 1/0. */
typedef int32_t (*COMMENDWriterSampleListenerSerializationFnc)(const struct COMMENDWriterSampleListener *listener,
                                                               const void *writerCookie,
                                                               struct MIGGeneratorSample *sample,
                                                               uint16_t encapsulationId, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnDestinationUnreachableFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct MIGRtpsGuid *readerGuid,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnSendWindowChangeFnc)(const struct COMMENDWriterSampleListener *listener,
                                                                    const void *writerCookie,
                                                                    int32_t *samplesPerHeartbeat,
                                                                    int32_t sendWindowSize, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnQueueUpdateFnc)(const struct COMMENDWriterSampleListener *listener,
                                                               struct VRAKSequenceNumber *firstSnOut,
                                                               struct VRAKSequenceNumber *firstVirtualSnOut,
                                                               const void *writerCookie, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnAppAckFnc)(const struct COMMENDWriterSampleListener *listener,
                                                          const void *writerCookie, const struct MIGRtpsAppAck *appAck,
                                                          const struct MIGRtpsGuid *readerGuid,
                                                          const struct MIGRtpsGuid *readerVirtualGuid,
                                                          const struct ORXNtpTime *receptionTime,
                                                          struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterSampleListenerOnWriterInfoListRequestFnc)(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie,
    struct MIGRtpsWriterInfoList *writerInfoListOut, struct VRAKWorker *worker);

struct COMMENDWriterSampleListener {
    COMMENDWriterSampleListenerOnDataRequestFnc onDataRequest;
    COMMENDWriterSampleListenerOnDataLoanFinishFnc onDataLoanFinish;
    COMMENDWriterSampleListenerOnFirstUnackedSnChangeFnc onFirstUnackedSnChange;
    COMMENDWriterSampleListenerOnFirstUnackedSnChangeByRemoteReaderFnc onFirstUnackedSnChangeByRemoteReader;
    COMMENDWriterSampleListenerOnBeAsynchPubCompletedFnc onBeAsynchPubCompleted;
    COMMENDWriterSampleListenerOnFirstNonElapsedSnUpdateFnc onFirstNonElapsedSnUpdate;
    COMMENDWriterSampleListenerOnKeepDurationChangeFnc onKeepDurationChange;
    COMMENDWriterSampleListenerSerializationFnc onSerializeSample;
    COMMENDWriterSampleListenerSerializationFnc onReturnSerializationBuffer;
    COMMENDWriterSampleListenerOnDestinationUnreachableFnc onDestinationUnreachable;
    COMMENDWriterSampleListenerOnSendWindowChangeFnc onSendWindowChange;
    COMMENDWriterSampleListenerOnQueueUpdateFnc onQueueUpdate; /* may be null */
    COMMENDWriterSampleListenerOnAppAckFnc onAppAck;
    COMMENDWriterSampleListenerOnWriterInfoListRequestFnc onWriterInfoListRequest;
    void *userData;
};

/* remoteReader: the remote reader's read-only area. */
typedef int32_t (*COMMENDWriterActivityListenerOnRemoteReaderFnc)(const struct COMMENDWriterActivityListener *listener,
                                                                  const void *remoteReader, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterActivityListenerOnStateRequestFnc)(const struct COMMENDWriterActivityListener *listener,
                                                                  struct ORXNtpTime *fireTimeOut,
                                                                  struct ORXNtpTime *snoozeOut,
                                                                  const struct ORXNtpTime *now,
                                                                  const void *remoteReader, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterActivityListenerOnAckModeChangedFnc)(
    const struct COMMENDWriterActivityListener *listener, const void *writerCookie, int32_t someReadersAckPositively,
    int32_t someReadersDoNotAckPositively, struct VRAKWorker *worker);

struct COMMENDWriterActivityListener {
    COMMENDWriterActivityListenerOnRemoteReaderFnc onRemoteReaderInactive;
    COMMENDWriterActivityListenerOnRemoteReaderFnc onRemoteReaderActive;
    COMMENDWriterActivityListenerOnStateRequestFnc onStateRequest;
    COMMENDWriterActivityListenerOnAckModeChangedFnc onRemoteReaderAckModeChanged;
    void *userData;
};

/* A writer-locator pair appeared or went away. */
typedef int32_t (*COMMENDWriterStatusListenerLocatorPairFnc)(const struct COMMENDWriterStatusListener *listener,
                                                             const void *writerCookie, uint32_t writerObjectId,
                                                             const struct ORXNetioLocator *locator,
                                                             struct VRAKWorker *worker);

struct COMMENDWriterStatusListener {
    COMMENDWriterStatusListenerLocatorPairFnc onNewWriterLocatorPair;    /* may be null */
    COMMENDWriterStatusListenerLocatorPairFnc onDeleteWriterLocatorPair; /* may be null */
    void *userData;
};

/* ---- Writer service ----------------------------------------------------------------- */

/* Every writer service keeps the sample listener in its writer record and
 * clears it to mark a writer being destroyed, so createWriter refuses a null
 * one ("!precondition"); the reliable writer marks it with the activity
 * listener too and refuses that null as well. */
typedef int32_t (*COMMENDWriterServiceCreateWriterFnc)(
    struct COMMENDWriterService *service, struct VRAKWeakReference *writerWROut, uint32_t writerObjectId,
    const struct COMMENDWriterSampleListener *sampleListener,
    const struct COMMENDWriterActivityListener *activityListener,
    const struct COMMENDWriterStatusListener *statusListener, const void *writerCookie, const void *writerProperty,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
    const struct VRAKSequenceNumber *secondFirstSn, const struct VRAKSequenceNumber *secondLastSn, void *further,
    struct VRAKExclusiveArea *writerEA, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceSetWriterPropertyFnc)(struct COMMENDWriterService *service,
                                                            const struct VRAKWeakReference *writerWR,
                                                            const void *writerProperty, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceDestroyWriterFnc)(struct COMMENDWriterService *service, uint32_t writerObjectId,
                                                        struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceAssertRemoteReaderFnc)(
    struct COMMENDWriterService *service, struct VRAKWeakReference *remoteReaderWROut, int32_t *existedOut,
    const struct VRAKWeakReference *writerWR, void *further1, const struct MIGRtpsGuid *remoteReaderGuid,
    void *further2, void *further3, void *further4, const void *remoteReaderProperty, struct VRAKWorker *worker);
/* removeRemoteReader and invalidateRemoteReaderFilter. */
typedef int32_t (*COMMENDWriterServiceRemoteReaderFnc)(struct COMMENDWriterService *service, uint32_t writerObjectId,
                                                       const struct MIGRtpsGuid *remoteReaderGuid,
                                                       struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceWriteFnc)(
    struct COMMENDWriterService *service, struct VRAKSequenceNumber *snOut, const struct VRAKWeakReference *writerWR,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *secondFirstSn,
    struct MIGGeneratorSample *sample, void *further, const struct ORXNtpTime *jobTime,
    const struct COMMENDFilterStatus *filterStatus, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceStateChangedFnc)(struct COMMENDWriterService *service,
                                                       const struct VRAKWeakReference *writerWR,
                                                       const struct VRAKSequenceNumber *firstSn,
                                                       const struct VRAKSequenceNumber *lastSn,
                                                       const struct VRAKSequenceNumber *secondFirstSn,
                                                       const struct VRAKSequenceNumber *secondLastSn,
                                                       struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceAssertLivelinessFnc)(struct COMMENDWriterService *service,
                                                           const struct VRAKWeakReference *writerWR,
                                                           struct VRAKWorker *worker);
typedef void (*COMMENDWriterServiceShutdownFnc)(struct COMMENDWriterService *service, struct VRAKWorker *worker);
typedef void (*COMMENDWriterServiceDeleteFnc)(struct COMMENDWriterService *service, struct VRAKWorker *worker);
/* locatorsOut may be null (count only). */
typedef int32_t (*COMMENDWriterServiceGetMatchedDestinationsFnc)(struct COMMENDWriterService *service,
                                                                 int32_t *countOut, struct ORXNetioLocator *locatorsOut,
                                                                 const struct VRAKWeakReference *writerWR,
                                                                 struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceGetLocalWriterStatisticsFnc)(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceLocalWriterStatistics *statisticsOut,
    const struct VRAKWeakReference *writerWR, int32_t clear, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceGetMatchedSubscriptionStatisticsFnc)(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsOut,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceGetMatchedSubscriptionStatisticsByLocatorFnc)(
    struct COMMENDWriterService *service, struct COMMENDWriterServiceMatchedSubscriptionStatistics *statisticsInOut,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR, int32_t clear,
    struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceSetLocalWriterStatisticsFnc)(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceLocalWriterStatistics *statistics,
    const struct VRAKWeakReference *writerWR, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceSetMatchedSubscriptionStatisticsFnc)(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct MIGRtpsGuid *remoteReaderGuid, const struct VRAKWeakReference *writerWR, struct VRAKWorker *worker);
typedef int32_t (*COMMENDWriterServiceSetMatchedSubscriptionStatisticsByLocatorFnc)(
    struct COMMENDWriterService *service, const struct COMMENDWriterServiceMatchedSubscriptionStatistics *statistics,
    const struct ORXNetioLocator *locator, const struct VRAKWeakReference *writerWR, struct VRAKWorker *worker);

/* The 18 slots at the head of every writer service, then the members every
 * writer service keeps right after them. The best-effort writer fills
 * every slot but stateChanged; the anonymous writer slots 1-5 and 7-11;
 * the reliable writer all 18. */
struct COMMENDWriterService {
    COMMENDWriterServiceCreateWriterFnc createWriter;
    COMMENDWriterServiceSetWriterPropertyFnc setWriterProperty;
    COMMENDWriterServiceDestroyWriterFnc destroyWriter;
    COMMENDWriterServiceAssertRemoteReaderFnc assertRemoteReader;
    COMMENDWriterServiceRemoteReaderFnc removeRemoteReader;
    COMMENDWriterServiceRemoteReaderFnc invalidateRemoteReaderFilter;
    COMMENDWriterServiceWriteFnc write;
    COMMENDWriterServiceStateChangedFnc stateChanged;
    COMMENDWriterServiceAssertLivelinessFnc assertLiveliness;
    COMMENDWriterServiceShutdownFnc shutdown;
    COMMENDWriterServiceDeleteFnc deleteService;
    COMMENDWriterServiceGetMatchedDestinationsFnc getMatchedDestinations;
    COMMENDWriterServiceGetLocalWriterStatisticsFnc getLocalWriterStatistics;
    COMMENDWriterServiceGetMatchedSubscriptionStatisticsFnc getMatchedSubscriptionStatistics;
    COMMENDWriterServiceGetMatchedSubscriptionStatisticsByLocatorFnc getMatchedSubscriptionStatisticsByLocator;
    COMMENDWriterServiceSetLocalWriterStatisticsFnc setLocalWriterStatistics;
    COMMENDWriterServiceSetMatchedSubscriptionStatisticsFnc setMatchedSubscriptionStatistics;
    COMMENDWriterServiceSetMatchedSubscriptionStatisticsByLocatorFnc setMatchedSubscriptionStatisticsByLocator;
    /* Created by the first COMMENDLocalWriterRO_init, deleted with the service. */
    struct VRAKFastBufferPool *transportPluginPool;
    struct VRAKDatabase *database;
    struct COMMENDFacade *facade;
};

/* ---- Reader service ------------------------------------------------------------------ */

struct COMMENDLocalReaderProperty;

typedef int32_t (*COMMENDReaderServiceCreateReaderFnc)(struct COMMENDReaderService *service,
                                                       struct VRAKWeakReference *readerWROut, uint32_t readerObjectId,
                                                       struct VRAKFastBufferPool *externalSampleDataPool,
                                                       const struct COMMENDReaderSampleListener *sampleListener,
                                                       const struct COMMENDReaderActivityListener *activityListener,
                                                       const void *readerInfo, const void *readerProperty,
                                                       struct VRAKExclusiveArea *readerEA, struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceDestroyReaderFnc)(struct COMMENDReaderService *service, uint32_t readerObjectId,
                                                        struct VRAKWorker *worker);
/* The locators a reader opens entry ports on for one remote writer. */
struct COMMENDEntryportLocatorList {
    struct ORXNetioLocator locators[COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX];
    int32_t count; /* used entries, <= 16 */
};

/* remoteWriterInfo: 32 octets; activityInfo: 32 octets or null;
 * locatorList may be null. */
typedef int32_t (*COMMENDReaderServiceAssertRemoteWriterFnc)(struct COMMENDReaderService *service,
                                                             uint32_t readerObjectId,
                                                             const struct MIGRtpsGuid *remoteWriterGuid,
                                                             const void *remoteWriterInfo, const void *activityInfo,
                                                             const struct COMMENDEntryportLocatorList *locatorList,
                                                             struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceRemoveRemoteWriterFnc)(struct COMMENDReaderService *service,
                                                             uint32_t readerObjectId,
                                                             const struct MIGRtpsGuid *remoteWriterGuid,
                                                             struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceSetReaderPropertyFnc)(struct COMMENDReaderService *service,
                                                            uint32_t readerObjectId, const void *readerProperty,
                                                            struct VRAKWorker *worker);
/* *reasonOut: COMMEND_READER_SERVICE_REASON_*. */
typedef int32_t (*COMMENDReaderServiceSetReaderLastReceivedSnFnc)(struct COMMENDReaderService *service,
                                                                  int32_t *reasonOut, uint32_t readerObjectId,
                                                                  const struct MIGRtpsGuid *remoteWriterGuid,
                                                                  void *further, const struct VRAKSequenceNumber *sn,
                                                                  struct VRAKWorker *worker);
typedef void (*COMMENDReaderServiceShutdownFnc)(struct COMMENDReaderService *service, struct VRAKWorker *worker);
typedef void (*COMMENDReaderServiceDeleteFnc)(struct COMMENDReaderService *service, struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceGetLocalReaderStatisticsFnc)(struct COMMENDReaderService *service,
                                                                   struct COMMENDLocalReaderStatistics *statisticsOut,
                                                                   const struct VRAKWeakReference *readerWR,
                                                                   int32_t clear, struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceGetMatchedPublicationStatisticsFnc)(
    struct COMMENDReaderService *service, struct COMMENDMatchedPublicationStatistics *statisticsOut,
    const struct MIGRtpsGuid *remoteWriterGuid, const struct VRAKWeakReference *readerWR, int32_t clear,
    struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceSetLocalReaderStatisticsFnc)(
    struct COMMENDReaderService *service, const struct COMMENDLocalReaderStatistics *statistics,
    const struct VRAKWeakReference *readerWR, struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceSetMatchedPublicationStatisticsFnc)(
    struct COMMENDReaderService *service, const struct COMMENDMatchedPublicationStatistics *statistics,
    const struct MIGRtpsGuid *remoteWriterGuid, const struct VRAKWeakReference *readerWR, struct VRAKWorker *worker);
typedef int32_t (*COMMENDReaderServiceSendAppAckFnc)(struct COMMENDReaderService *service, int32_t *reasonOut,
                                                     const struct VRAKWeakReference *readerWR, void *further1,
                                                     void *further2, struct VRAKWorker *worker);

/* The 13 slots at the head of every reader service, then the members every
 * reader service keeps after them (each service continues with its own).
 * The anonymous reader leaves slots 9-13 null, the best-effort reader slot
 * 13; the reliable reader fills all 13. */
struct COMMENDReaderService {
    COMMENDReaderServiceCreateReaderFnc createReader;
    COMMENDReaderServiceDestroyReaderFnc destroyReader;
    COMMENDReaderServiceAssertRemoteWriterFnc assertRemoteWriter;
    COMMENDReaderServiceRemoveRemoteWriterFnc removeRemoteWriter;
    COMMENDReaderServiceSetReaderPropertyFnc setReaderProperty;
    COMMENDReaderServiceSetReaderLastReceivedSnFnc setReaderLastReceivedSn;
    COMMENDReaderServiceShutdownFnc shutdown;
    COMMENDReaderServiceDeleteFnc deleteService;
    COMMENDReaderServiceGetLocalReaderStatisticsFnc getLocalReaderStatistics;
    COMMENDReaderServiceGetMatchedPublicationStatisticsFnc getMatchedPublicationStatistics;
    COMMENDReaderServiceSetLocalReaderStatisticsFnc setLocalReaderStatistics;
    COMMENDReaderServiceSetMatchedPublicationStatisticsFnc setMatchedPublicationStatistics;
    COMMENDReaderServiceSendAppAckFnc sendAppAck;
    struct VRAKDatabase *database;
    struct COMMENDFacade *facade;
    /* Per-worker cursor registrations: reader and remote-writer table for
     * the slots, and a second pair used only on the receive path. */
    struct VRAKCursorPerWorker *readerCursor;
    struct VRAKCursorPerWorker *remoteWriterCursor;
    struct VRAKCursorPerWorker *readerReceiveCursor;
    struct VRAKCursorPerWorker *remoteWriterReceiveCursor;
};

/* ---- Per-endpoint areas --------------------------------------------------------------- */

/* The part of every reader property that the local-reader areas are filled
 * from. Every reader service's property embeds it (the reliable reader's
 * property begins with the whole best-effort one). */
struct COMMENDLocalReaderProperty {
    /* Read-only area. */
    int32_t reassembly; /* 0: the reader keeps no reassembly resources */
    struct COMMENDFragmentedSampleTableResourcePoolProperty fragmentPool; /* with reassembly */
    int32_t sampleFlagsAreFragFlags;
    int32_t udpv4SameHostPreference; /* copied into the area, read by the service */
    int32_t udpv6SameHostPreference;
    /* Read-write area and entry ports. */
    uint64_t lossSettings; /* test drops: see COMMENDFacade_shouldDropSampleForTest */
    int32_t lossKind;
    int32_t firstFragmentTimestampOnly;
    int32_t builtinMaxSampleSize;
    int32_t noEntryports; /* non-zero: the reader opens no entry ports of its own */
    struct ORXNetioAliasList aliasList;
    /* -1: setReaderProperty leaves the unicast entry ports alone. */
    int32_t unicastLocatorCount;
    struct ORXNetioLocator unicastLocators[COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX];
    /* kind -1: none (and setReaderProperty leaves the multicast port alone). */
    struct ORXNetioLocator multicastLocator;
};

/* Read-only area of a local reader in a reader service's reader table. */
struct COMMENDLocalReaderRO {
    const struct COMMENDReaderSampleListener *sampleListener;
    int32_t reassembly;
    struct COMMENDFragmentedSampleTableResourcePool *resourcePool; /* null without reassembly */
    int32_t externalDataPool;                                      /* 1: createReader was given a sample-data pool */
    uint8_t readerInfo[COMMEND_READER_INFO_SIZE];
    int32_t sampleFlagsAreFragFlags;
    int32_t udpv4SameHostPreference;
    int32_t udpv6SameHostPreference;
};

/* Read-write area of a local reader. An entry port set to none is a null
 * pointer with index -1. */
struct COMMENDLocalReaderRW {
    struct COMMENDLocalReaderStatistics *statistics; /* the owning service's; init leaves it */
    uint64_t lossSettings;
    int32_t lossKind;
    int32_t firstFragmentTimestampOnly;
    int32_t unicastEntryportCount;
    struct VRAKWeakReference multicastEntryport;
    struct VRAKWeakReference unicastEntryports[COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX];
    int32_t builtinMaxSampleSize;
};

/* The encapsulations one installed transport allows. */
struct COMMENDTransportEncapsulationInfo {
    struct ZEPH_Transport_Plugin *plugin; /* not owned */
    int32_t encapsulationCount;
    uint16_t encapsulations[COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX];
};

/* The values COMMENDLocalWriterRO_init reads. Each writer service fills one
 * from its own writer property (every writer property carries them). */
struct COMMENDLocalWriterProperty {
    int32_t keyed;
    struct ORXNetioAliasList aliasList; /* the writer's transports */
    int32_t gapEnabled;                 /* 0: the writer sends no GAP */
    int32_t fragmentationEnabled;
    /* Any of the three raises the threshold to 64 KiB for transports whose
     * messages exceed it. */
    int32_t largeDataFormat;
    int32_t fragmentBelowTransportMtuDisabled;
    int32_t largeMessageTransport;
    /* Asynchronous publication: a writer with a token bucket publishes
     * through the facade's job dispatcher. */
    struct ORXEventJobDispatcherTokenBucket *tokenBucket;
    struct ORXEventJobDispatcherThread *publicationThread;
    int32_t asyncSizeLimit; /* octets; lowers the threshold with limitFragmentToSizeLimit */
    int32_t asyncPublishMode;
    int32_t limitFragmentToSizeLimit;
    int32_t encapsulationInfoCount;
    const struct ORXEncapsulationInfo *encapsulationInfos; /* copied */
    int32_t transportEncapsulationCount;
    const struct COMMENDTransportEncapsulationInfo *transportEncapsulations; /* copied */
    int32_t fixedProtocolOverhead;                                           /* 0: estimated per sample */
    int32_t udpv4ShmemPreference;
    int32_t udpv6ShmemPreference;
    int32_t furtherValue;
    int32_t endianness; /* -1 default, 0 big, 1 little */
};

/* Read-only area of a local writer: the part COMMENDLocalWriterRO_init
 * fills, which every writer service keeps at the start of its writer's
 * read-only area. */
struct COMMENDLocalWriterRO {
    int32_t keyed;
    /* The writer cookie given to createWriter, kept whole and handed back in
     * every writer listener call. */
    uint8_t writerCookie[COMMEND_WRITER_COOKIE_SIZE];
    struct ORXNetioAliasList aliasList;
    int32_t gapEnabled;
    int32_t fragmentationEnabled;
    int32_t fragmentPayloadMax;                           /* octets per DATA_FRAG with overhead, <= 65535 */
    int32_t fragmentationThreshold;                       /* octets; 0: never fragment */
    int32_t minMaxMessageSize;                            /* smallest message_size_max of the writer's transports */
    struct ORXEventJobDispatcherTokenBucket *tokenBucket; /* null: sends within write */
    struct ORXEventJobDispatcherThread *publicationThread;
    int32_t asyncSizeLimit;
    int32_t asyncPublishMode;
    int32_t encapsulationInfoCount;
    struct ORXEncapsulationInfo *encapsulationInfos; /* owned */
    int32_t designatedEncapsulationIndex;
    int32_t transportEncapsulationCount;
    struct COMMENDTransportEncapsulationInfo *transportEncapsulations; /* owned */
    struct VRAKFastBufferPool *transportPluginPool;                    /* the service's, or private */
    int32_t fixedProtocolOverhead;
    int32_t udpv4ShmemPreference;
    int32_t udpv6ShmemPreference;
    int32_t furtherValue;
    int32_t endianness;
};

/* The six words of a writer's read-write area that the sample checks read;
 * every writer service keeps them together in its writer read-write area. */
struct COMMENDLocalWriterState {
    int32_t batching; /* sends DATA_BATCH */
    int32_t sessions; /* sends DATA_SESSION / DATA_FRAG_SESSION */
    int32_t submessageProtection;
    int32_t messageProtectionWithReceiverMacs;
    int32_t messageProtection;
    int32_t receiverCount; /* receivers whose MACs a protected message carries */
};

/* ---- Slot wrappers ------------------------------------------------------------------- */

static inline int32_t COMMENDFacade_addEntryport(struct COMMENDFacade *facade, struct VRAKWeakReference *entryportOut,
                                                 const struct ORXNetioLocatorInfo *locatorInfo,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return facade->addEntryport != NULL ? facade->addEntryport(facade, entryportOut, locatorInfo, worker) : 0;
}

static inline int32_t COMMENDFacade_removeEntryport(struct COMMENDFacade *facade,
                                                    const struct VRAKWeakReference *entryport,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return facade->removeEntryport != NULL ? facade->removeEntryport(facade, entryport, worker) : 0;
}

static inline int32_t COMMENDFacade_checkEntryports(struct COMMENDFacade *facade, int32_t *hasResourceOut,
                                                    const struct ORXNetioLocatorInfo *locatorInfo,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return facade->checkEntryports != NULL ? facade->checkEntryports(facade, hasResourceOut, locatorInfo, worker) : 0;
}

static inline void COMMENDFacade_removeDestination(struct COMMENDFacade *facade,
                                                   struct ORXNetioSenderDestinationGroup *group,
                                                   const struct VRAKWeakReference *destination,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (facade->removeDestination != NULL) {
        facade->removeDestination(facade, group, destination, worker);
    }
}

/* Reader services that do not keep sequence-number state answer reason 4. */
static inline int32_t COMMENDReaderService_setReaderLastReceivedSn(struct COMMENDReaderService *service,
                                                                   int32_t *reasonOut, uint32_t readerObjectId,
                                                                   const struct MIGRtpsGuid *remoteWriterGuid,
                                                                   void *further, const struct VRAKSequenceNumber *sn,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (service->setReaderLastReceivedSn == NULL) {
        if (reasonOut != NULL) {
            *reasonOut = COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED;
        }
        return 0;
    }
    return service->setReaderLastReceivedSn(service, reasonOut, readerObjectId, remoteWriterGuid, further, sn, worker);
}

ORX_EXTERN_C_END

#endif /* commend_facade_ProtocolService_h */
