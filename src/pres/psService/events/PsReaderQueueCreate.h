/* The queue of a local reader: a collator for the keyed kinds, an unkeyed
 * reader queue for the kinds without key (PRESPsReader_isUnkeyedKind),
 * made when the reader (or one of its topic queries) is enabled.
 *
 *     queue = PRESPsService_createReaderQueue(s, &depth, nullptr, 0, groupRW, readerRW, topic, type, w);
 *     if (PRESPsReader_isUnkeyedKind(oid)) readerRW->readerQueue = queue; else readerRW->collator = queue;
 *
 * The caller holds the reader's row (and the group's) open for writing
 * under the record's exclusive area.
 */
#ifndef pres_psService_PsReaderQueueCreate_h
#define pres_psService_PsReaderQueueCreate_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESPsServiceReaderGroupRW;
struct PRESPsServiceReaderRW;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* A new PRESPsReaderQueue or PRESCstReaderCollator (told apart by the
 * reader's kind), or null (logged; no queue is left). topicQueryGuid null
 * or all zero: the reader's own queue. readerRW->serializedSampleMaxSize
 * and unprotectedChannelMaxSampleLength must be set. Writes takeSnapshot,
 * delegateReliability and ackReceivedSamplesOnMatch into readerRW (also
 * on a later failure). With durable reader state (a user reader with a
 * data source name) the connection is asserted in the group's connection
 * group; a connection that cannot be made leaves restore 0 and the queue
 * is made without durable state. A user name or password marked for
 * propagation is never used: it is refused with an ERROR and the reader
 * gets no durable state (restore 0). The ODBC driver is never taken from
 * a property as an address: a "dds.data_reader.state.odbc.driver_ptr"
 * property is ignored. readerArea is the record's exclusive area (may be
 * null). */
ORXDllExport void *PRESPsService_createReaderQueue(struct PRESPsService *service, int32_t *requestDepthOut,
                                                   const uint8_t *topicQueryGuid, int32_t topicQueryFlag,
                                                   struct PRESPsServiceReaderGroupRW *groupRW,
                                                   struct PRESPsServiceReaderRW *readerRW, const char *topicName,
                                                   const char *typeName, struct VRAKExclusiveArea *readerArea,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Deletes a queue that PRESPsService_createReaderQueue made for a reader of
 * objectId. Accepts null. */
ORXDllExport void PRESPsService_deleteReaderQueue(void *queue, uint32_t objectId,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderQueueCreate_h */
