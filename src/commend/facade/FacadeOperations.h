/* Operations every protocol service shares, written once against the
 * facade head (COMMENDFacade):
 * - sending one ACKNACK or one APP_ACK message;
 * - replacing entry ports when locators change;
 * - filling and emptying the local endpoint areas (COMMENDLocalReaderRW,
 *   COMMENDLocalReaderRO, COMMENDLocalWriterRO);
 * - deciding per sample and destination between DATA and DATA_FRAG, and the
 *   fragment size;
 * - the test aid that drops received samples as configured;
 * - the transport class-id lookup the facades give the capture manager.
 *
 * Everything runs on the calling thread with the caller's worker; entry
 * ports are taken through the facade's addEntryport, which takes the
 * facade's exclusive area. Failures are logged (COMMEND facade submodule)
 * and reported as 0; no operation undoes the entry ports it already made.
 */
#ifndef commend_facade_FacadeOperations_h
#define commend_facade_FacadeOperations_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "log/common/LogMessage.h"
#include "log/Export.h"

/* Test-drop settings word: octet 0 percentage P (0 off), octet 1 duration D
 * in seconds (0 off, 255 no limit), octet 2 minimum and octet 3 maximum
 * length (255 none), bits 32-47 lowest and bits 48-63 highest sequence
 * number (low 32 bits compared; 0xFFFF none). */
#define COMMEND_TEST_DROP_DURATION_UNLIMITED 255u
#define COMMEND_TEST_DROP_LENGTH_UNBOUNDED 255u
#define COMMEND_TEST_DROP_SN_UNBOUNDED 0xFFFFu
/* Test-drop modes. */
#define COMMEND_TEST_DROP_MODE_RANDOM 0
#define COMMEND_TEST_DROP_MODE_RANDOM_LENGTH 1
#define COMMEND_TEST_DROP_MODE_EVERY_NTH_SN 2
#define COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE 3

/* Class ids the capture manager's list holds at most. */
#define COMMEND_NETIO_CAP_CLASS_ID_LIST_MAX 4

ORX_EXTERN_C_BEGIN

struct MIGGeneratorAck;
struct MIGGeneratorSecurityProperty;
struct MIGGeneratorSecurityRemoteEndpoint;
struct MIGRtpsBitmap;
struct ORXNetioCapClassIdConverter;

/* A transport class-id list in the capture manager's form. */
struct COMMENDNetioCapTransportClassIdList {
    int32_t count;
    int32_t classIds[COMMEND_NETIO_CAP_CLASS_ID_LIST_MAX];
};

/* One message of a local reader to a remote writer's destinations: where it
 * goes (transportPriority, the writer's remote security, the participant's
 * securityProperty, the message's endianness) and the two endpoints. The
 * caller's, read only for the call. */
struct COMMENDFacadeReaderMessage {
    const struct VRAKWeakReference *destinations;
    int32_t destinationCount;
    int32_t transportPriority;
    uint32_t readerObjectId;
    const struct MIGRtpsGuid *writerGuid;
    struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity;
    struct MIGGeneratorSecurityProperty *securityProperty;
    int32_t endianness;
};

/* One message with one ACKNACK (or NACK kind) to the destinations. 0 with a
 * WARNING when destinationCount is 0 or less. sizeOut (may be null): the
 * submessage size. */
ORXDllExport int32_t COMMENDFacade_sendAck(struct COMMENDFacade *facade, int32_t *sizeOut,
                                           const struct MIGGeneratorAck *ack,
                                           const struct COMMENDFacadeReaderMessage *message,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One message with one APP_ACK. With no destinations nothing is sent and
 * the result is 1 (unlike COMMENDFacade_sendAck). */
ORXDllExport int32_t COMMENDFacade_sendAppAck(struct COMMENDFacade *facade, int32_t ignored,
                                              struct MIGRtpsAppAck *appAck,
                                              const struct COMMENDFacadeReaderMessage *message,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Replaces *entryport by one for locator (kind -1: none); the new port is
 * made before the old one goes. A failed add leaves *entryport none. */
ORXDllExport void COMMENDFacade_updateEntryPort(struct COMMENDFacade *facade, struct VRAKWeakReference *entryport,
                                                const struct ORXNetioLocator *locator,
                                                const struct ORXNetioAliasList *aliasList,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Replaces the *countInOut ports of entryports (room for 16) by one per
 * locator that could be added (locators past the 16th are ignored). Always 1. */
ORXDllExport int32_t COMMENDFacade_updateEntryPorts(struct COMMENDFacade *facade, struct VRAKWeakReference *entryports,
                                                    int32_t *countInOut, const struct ORXNetioLocator *locators,
                                                    int32_t locatorCount, const struct ORXNetioAliasList *aliasList,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies the test-drop settings (the percentage limited to 1-100), the
 * first-fragment-timestamp flag and the built-in sample limit, then opens
 * the reader's unicast entry ports and its multicast one (only for a real
 * IPv4 or IPv6 multicast address; another address is skipped, not an
 * error). Leaves statistics alone. On failure the ports made so far stay
 * (unicastEntryportCount says how many). */
ORXDllExport int32_t COMMENDLocalReaderRW_init(struct COMMENDLocalReaderRW *readerRW, struct COMMENDFacade *facade,
                                               const struct COMMENDLocalReaderProperty *property,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the area's entry ports; the area keeps their references. */
ORXDllExport void COMMENDLocalReaderRW_removeEntryports(struct COMMENDLocalReaderRW *readerRW,
                                                        struct COMMENDFacade *facade,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Re-creates the entry ports from a new property (a unicast count of -1 or
 * a multicast kind of -1 leaves that part alone). */
ORXDllExport int32_t COMMENDLocalReaderRW_updateEntryports(struct COMMENDLocalReaderRW *readerRW,
                                                           struct COMMENDFacade *facade,
                                                           const struct COMMENDLocalReaderProperty *property,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fills the area (readerInfo zeroed; the service copies its own) and, with
 * reassembly, creates the fragmented-sample-table resource pool. */
ORXDllExport int32_t COMMENDLocalReaderRO_init(struct COMMENDLocalReaderRO *readerRO,
                                               const struct COMMENDLocalReaderProperty *property,
                                               const struct COMMENDReaderSampleListener *sampleListener,
                                               struct VRAKFastBufferPool *externalDataPool) ORX_NOEXCEPT;
/* Deletes the resource pool; refused (ERROR, pool kept) while a table uses it. */
ORXDllExport void COMMENDLocalReaderRO_finalize(struct COMMENDLocalReaderRO *readerRO) ORX_NOEXCEPT;
/* -1/0/1: listener pointer, reassembly, pool pointer, external-pool flag,
 * readerInfo octets, then the three values; the first difference decides. */
ORXDllExport int COMMENDLocalReaderRO_compare(const void *a, const void *b) ORX_NOEXCEPT;

/* Fills a writer's area. servicePoolInOut (may be null): the service's
 * shared transport plug-in pool, created here for the first writer; a
 * writer with more transports than its buffers hold gets a private pool.
 * On failure call COMMENDLocalWriterRO_finalize. */
ORXDllExport int32_t COMMENDLocalWriterRO_init(struct COMMENDLocalWriterRO *writerRO, struct COMMENDFacade *facade,
                                               struct VRAKFastBufferPool **servicePoolInOut, uint32_t writerObjectId,
                                               const struct COMMENDLocalWriterProperty *property,
                                               int32_t skipEncapsulations, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the arrays the area owns and its private pool (not servicePool). */
ORXDllExport void COMMENDLocalWriterRO_finalize(struct COMMENDLocalWriterRO *writerRO,
                                                struct VRAKFastBufferPool *servicePool) ORX_NOEXCEPT;

/* Whether the sample goes to a destination of destinationMessageSizeMax
 * octets as DATA (*mustFragmentOut 0) or DATA_FRAG (1, and the sample's
 * fragment size is set when it had none); 0 when it fits in neither. The
 * overhead estimate is cached in the sample. fragmentLimited: the writer
 * publishes asynchronously; reliable: the reliable writer service. A sample
 * without serialized data (a dispose or unregister that carries only its
 * key hash) counts its data buffer's length instead of being read through
 * a null array. */
ORXDllExport int32_t COMMENDFacade_canSampleBeSent(struct COMMENDFacade *facade, int32_t *mustFragmentOut,
                                                   struct MIGGeneratorSample *sample, int32_t encapsulationIndex,
                                                   const struct COMMENDLocalWriterRO *writerRO,
                                                   const struct COMMENDLocalWriterState *writerState,
                                                   int32_t destinationMessageSizeMax, int32_t reliable,
                                                   int32_t fragmentLimited, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets the sample's fragmentSize for DATA_FRAG; 0 when the overhead leaves
 * no room in the writer's smallest transport maximum. */
ORXDllExport int32_t COMMENDFacade_setSampleFragmentSize(struct COMMENDFacade *facade,
                                                         struct MIGGeneratorSample *sample,
                                                         const struct COMMENDLocalWriterRO *writerRO,
                                                         const struct COMMENDLocalWriterState *writerState,
                                                         int32_t reliable, int32_t fragmentLimited,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Test aid: 1 when this received sample is to be dropped. firstReceptionTime
 * (zero until the first call) bounds the dropping to D seconds. A
 * percentage above 100 counts as 100 (it used to divide by zero). */
ORXDllExport int32_t COMMENDFacade_shouldDropSampleForTest(uint64_t settings, int32_t mode,
                                                           const struct ORXNtpTime *receptionTime,
                                                           struct ORXNtpTime *firstReceptionTime,
                                                           const struct VRAKSequenceNumber *sn,
                                                           int32_t length) ORX_NOEXCEPT;
/* The settings word with its percentage limited to 1-100 (0 stays off). */
ORXDllExport uint64_t COMMENDFacade_clampTestDropSettings(uint64_t settings) ORX_NOEXCEPT;

/* The transport class ids an alias-list text names, through the
 * configurator, with the calling thread's worker from the logger. At most
 * four ids are kept. */
ORXDllExport int32_t COMMENDNetioCapTransportPlugin_getTransportClassIdListFromString(
    struct COMMENDNetioCapTransportClassIdList *listOut, struct ORXNetioConfigurator *configurator,
    const char *aliasListText, void *ignored) ORX_NOEXCEPT;
/* Fills the converter both facades give the capture manager. */
ORXDllExport void COMMENDFacade_getCaptureClassIdConverter(struct ORXNetioCapClassIdConverter *converterOut,
                                                           struct ORXNetioConfigurator *configurator) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFacade_isNetworkCaptureEnabled(const struct COMMENDFacade *facade) ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_FACADE_NO_DESTINATIONS_AVAILABLE_xxxxxxxxs[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_FACADE_ENTRYPORT_CREATION_FAILURE_sd[1];
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_WRITER_FRAGMENT_SIZE_INFO_xxxxuu[1];

ORX_EXTERN_C_END

#ifdef __cplusplus
/* For C++ callers: the address of a record built in the argument list, which
 * lives to the end of the full expression that makes the call. */
inline const COMMENDFacadeReaderMessage *
COMMENDFacadeReaderMessage_in(const COMMENDFacadeReaderMessage &message) noexcept
{
    return &message;
}
#endif

#endif /* commend_facade_FacadeOperations_h */
