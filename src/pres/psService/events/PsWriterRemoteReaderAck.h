/* What a reliable writer reports about the acknowledgements of the
 * builtin readers that a deferred removal of a remote participant waits
 * for: the writer sample listener's first-unacknowledged-by-remote-reader
 * operation. */
#ifndef pres_psService_PsWriterRemoteReaderAck_h
#define pres_psService_PsWriterRemoteReaderAck_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDWriterSampleListener;
struct MIGRtpsGuid;
struct VRAKSequenceNumber;
struct VRAKWorker;

/* The remote reader readerGuid now reports lowestUnackedSn as its first
 * unacknowledged sequence number. For a configuration reader (object id
 * 0x00010187 or 0xFF010187) whose match with the local configuration
 * writer waits for removal: once the reader acknowledged past the match's
 * last sent sequence number the deferred removal's event is posted (to
 * fire now); until then the lowest number reported is kept in the match.
 * Other readers: 1, nothing done (the secure volatile reader's key
 * material bookkeeping is the security layer's). 1, or 0 (logged) when
 * the match cannot be found or the event cannot be posted. Works on the
 * match row alone. */
ORXDllExport int32_t PRESPsService_writerSampleListenerOnFirstUnackedSnChangeByRemoteReader(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, const struct MIGRtpsGuid *readerGuid,
    const struct VRAKSequenceNumber *lowestUnackedSn, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterRemoteReaderAck_h */
