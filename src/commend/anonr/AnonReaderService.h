/* The anonymous reader service's records and its receive path.
 *
 * The service keeps no sequence-number state and sends nothing back: every
 * DATA it receives, and every sample it reassembles from DATA_FRAG, goes
 * straight to the reader's sample listener (its first slot).
 *
 * Receive-path behaviour a caller may rely on beyond the plain rules:
 * - A sample that completes but is too short for its D or K flag (under 4
 *   octets) is dropped and its entry removed from the fragmented sample
 *   table, so it holds no table space.
 * - A DATA_FRAG whose body is shorter than its fragments is used only when the
 *   fragments are the sample's last ones and the body holds all the sample has
 *   left.
 */
#ifndef commend_anonr_AnonReaderService_h
#define commend_anonr_AnonReaderService_h

#include <stdint.h>

#include "commend/anonr/ReaderTables.h"
#include "commend/facade/ProtocolService.h"
#include "mig/interpreter/Interpreter.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"


ORX_EXTERN_C_BEGIN

struct COMMENDFragmentedSampleTable;
struct ORXLogMessage;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Read-only area of a local reader. */
struct COMMENDAnonReaderRO {
    struct COMMENDLocalReaderRO localReader;
    struct VRAKExclusiveArea *recordExclusiveArea;
};

struct COMMENDAnonRemoteWriterKey {
    uint32_t readerObjectId;
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t objectId;
};

/* Read-only area of a (reader, remote writer) record; handed to the listener. */
struct COMMENDAnonRemoteWriterRO {
    unsigned char remoteWriterInfo[COMMEND_REMOTE_WRITER_INFO_SIZE];
    struct COMMENDFragmentedSampleTable *fragmentedSampleTable; /* null without reassembly */
};

struct COMMENDAnonRemoteWriterRW {
    const struct COMMENDReaderSampleListener *sampleListener; /* null: being removed */
    struct ORXNtpTime lossStartTime;
};

/* The service: the reader-service slots and members (the statistics and
 * application-acknowledgement slots empty), then the interpreter listener
 * its remote writers are registered with, and its two tables (by reference,
 * and themselves for the receive path's reopens). */
struct COMMENDAnonReaderService {
    struct COMMENDReaderService base; /* first member */
    struct MIGInterpreterListener listener;
    struct VRAKWeakReference readerTable;
    struct VRAKWeakReference remoteWriterTable;
    struct COMMENDReaderTablesObjects tableObjects;
};

/* Growth of the two tables: {initial, maximal, increment, hash bucket
 * count} for "commend anon reader", then for "commend anon remoteWriter". */
struct COMMENDAnonReaderServiceTableProperty {
    int32_t reader[4];
    int32_t remoteWriter[4];
};

struct COMMENDAnonReaderReceiveTarget {
    const struct COMMENDAnonReaderRO *reader;
    struct COMMENDLocalReaderRW *readerState;
    const struct COMMENDAnonRemoteWriterKey *key;
    const struct COMMENDAnonRemoteWriterRO *remoteWriter;
    struct COMMENDAnonRemoteWriterRW *remoteWriterState;
};

/* Handles the DATA, DATA_FRAG or HEARTBEAT the context holds; other ids are
 * ignored. Never fails towards the caller: what cannot be used is dropped
 * with a log line. */
ORXDllExport void COMMENDAnonReaderService_processSubmessage(const struct COMMENDAnonReaderReceiveTarget *target,
                                                             struct MIGInterpreterContext *context,
                                                             const struct ORXNtpTime *receptionTime,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* database, facade (its interpreter, clock and entry-port slots are used),
 * tableProperty or null ({16, -1, -1, 1} each), the tables' exclusive area.
 * Null on failure (logged). The reader property of createReader and
 * setReaderProperty is a COMMENDLocalReaderProperty. assertRemoteWriter
 * ignores its activity information and locator list (null is accepted). */
ORXDllExport struct COMMENDAnonReaderService *
COMMENDAnonReaderService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                             const struct COMMENDAnonReaderServiceTableProperty *tableProperty,
                             struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees a reader service made by COMMENDAnonReaderService_new or
 * COMMENDBeReaderService_new (shut down first): its cursor registrations
 * and the record. Null is ignored. */
ORXDllExport void COMMENDAnonReaderService_delete(struct COMMENDReaderService *service,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The interpreter's call for a submessage of a registered remote writer. */
ORXDllExport int32_t COMMENDAnonReaderService_onSubmessage(struct MIGInterpreterListener *listener,
                                                           struct MIGInterpreterContext *context,
                                                           const struct ORXNtpTime *receptionTime,
                                                           const struct MIGInterpreterListenerStorage *storage,
                                                           int32_t submessageSize,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* "the received sample size (%u) exceeds the maximum sample length for the
 * current channel (%u)\n" */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_SAMPLE_EXCEEDS_CHANNEL_MAX_uu[1];

ORX_EXTERN_C_END

#endif /* commend_anonr_AnonReaderService_h */
