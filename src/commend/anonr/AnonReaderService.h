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

#include "commend/facade/ProtocolService.h"
#include "osapi/Export.h"
#include "osapi/utility/Time.h"


ORX_EXTERN_C_BEGIN

struct COMMENDFragmentedSampleTable;
struct MIGInterpreterContext;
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

/* "the received sample size (%u) exceeds the maximum sample length for the
 * current channel (%u)\n" */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_SAMPLE_EXCEEDS_CHANNEL_MAX_uu[1];

ORX_EXTERN_C_END

#endif /* commend_anonr_AnonReaderService_h */
