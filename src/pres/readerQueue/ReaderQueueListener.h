/* The listener a reader queue hands to its virtual writer list: the contract
 * between the list and the publication/subscription service, which owns the
 * time-out events.
 *
 * The list calls the first three operations when something starts waiting:
 * - onLostRequiredMatchedEndpointGroups: a virtual writer waits for its
 *   required endpoint groups (endpoint availability time-out);
 * - onDiscoveredRequiredMatchedEndpointGroups: its groups are matched and it
 *   waits for its first data (initial data availability time-out);
 * - onNewVirtualSample: a virtual sample waits behind a gap (data
 *   availability time-out).
 * Each returns non-zero when it scheduled the time-out. On 0 the list stops
 * the wait at once (the flag the time-out would have set is set now), so a
 * failed schedule never holds a sample or a writer back.
 *
 * When a time-out fires, the service, inside the exclusive area of the queue
 * that owns the list, calls
 * PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups
 * for a writer, or, for a sample, sets its ready flag, takes it out of the
 * data-availability list and commits what became committable.
 *
 * The fourth operation is kept by the list but never called by it: the
 * unkeyed queue calls it to have application-acknowledgement messages sent.
 * The operations are called with the queue's exclusive area held and must not
 * call back into the list.
 */
#ifndef pres_readerQueue_ReaderQueueListener_h
#define pres_readerQueue_ReaderQueueListener_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESReaderQueueListener;
struct PRESReaderQueueVirtualWriter;
struct PRESReaderQueueVirtualSample;

typedef int32_t (*PRESReaderQueueListenerOnVirtualWriterFnc)(const struct PRESReaderQueueListener *listener,
                                                             void *param,
                                                             struct PRESReaderQueueVirtualWriter *virtualWriter);
typedef int32_t (*PRESReaderQueueListenerOnVirtualSampleFnc)(const struct PRESReaderQueueListener *listener,
                                                             void *param,
                                                             struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                             struct PRESReaderQueueVirtualSample *virtualSample);

struct PRESReaderQueueListener {
    PRESReaderQueueListenerOnVirtualWriterFnc onLostRequiredMatchedEndpointGroups;
    PRESReaderQueueListenerOnVirtualWriterFnc onDiscoveredRequiredMatchedEndpointGroups;
    PRESReaderQueueListenerOnVirtualSampleFnc onNewVirtualSample;
    PRESReaderQueueListenerOnVirtualWriterFnc onSendAppAck; /* kept, never called by the list */
};

ORX_EXTERN_C_END

#endif /* pres_readerQueue_ReaderQueueListener_h */
