/* Instance-state responses: a reader that recovers instance states
 * (instance-state consistency kind 1) asks a writer that comes back for the
 * states of its instances and brings every instance of that writer to the
 * state the writer reports, as far as its configuration permits. Instances
 * reported alive become ALIVE again, disposed ones NOT_ALIVE_DISPOSED,
 * unregistered ones NOT_ALIVE_NO_WRITERS, each with an invalid-data sample
 * so that readers see the change. A complete snapshot lists every instance
 * of the writer; an optimized one only some, and for the others the
 * collator re-applies what it last learnt from that writer, provided that
 * was learnt since the writer's last complete snapshot.
 *
 * A response is applied only when it comes from the writer it names and a
 * request to that writer is outstanding: the caller notes each request it
 * sends (noteInstanceStateRequest) and hands each response with the GUID of
 * the writer that sent it. Any other response is dropped, so no peer can
 * dispose or unregister another writer's instances.
 *
 *     PRESCstReaderCollator_noteInstanceStateRequest(c, &writerGuid);
 *     ... the request goes out, the response comes back from writerGuid ...
 *     PRESCstReaderCollator_processInstanceStateResponse(c, &added, &mask, states, response, &writerGuid, &now, w);
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorInstanceStateResponse_h
#define pres_collator_CollatorInstanceStateResponse_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct ZEPH_WriterHistory_InstanceStateDataResponse;
struct ZEPH_WriterHistory_InstanceUpdateDataSeq;

/* Marks an instance-state request to the writer as outstanding. 1 when the
 * collator knows the writer (active or inactive queue); 0, nothing marked,
 * otherwise. */
ORXDllExport int32_t PRESCstReaderCollator_noteInstanceStateRequest(struct PRESCstReaderCollator *collator,
                                                                    const struct MIGRtpsGuid *writerGuid) ORX_NOEXCEPT;

/* Applies a response sent by senderGuid. The writer GUID the response names
 * (network byte order in the record) must be senderGuid and a request to it
 * must be outstanding; otherwise the response is dropped (a rate-limited
 * WARNING) and nothing changes. An accepted response ends the outstanding
 * request, also when it fails. *invalidDataAdded becomes 1 when an
 * invalid-data sample was added, *stateMask (may be null) receives the
 * read-condition state mask. 1 on success; 0 when a list or a pass failed,
 * with the instances processed so far changed and the marks of an
 * optimized response cleared. */
ORXDllExport int32_t PRESCstReaderCollator_processInstanceStateResponse(
    struct PRESCstReaderCollator *collator, int32_t *invalidDataAdded, uint32_t *stateMask,
    uint32_t *queryFilterChanges, struct ZEPH_WriterHistory_InstanceStateDataResponse *response,
    const struct MIGRtpsGuid *senderGuid, const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One list of a response: every listed instance the writer has a
 * remote-writer entry on remembers `instanceState` (1, 2 or 4) and the
 * listed time, and takes it when destination order is by source timestamp
 * or the instance is detached or NOT_ALIVE_NO_WRITERS. For an optimized
 * response (complete 0) each such entry is marked and *markCount grows. */
ORXDllExport int32_t PRESCstReaderCollator_processInstancesInResponseSample(
    struct PRESCstReaderCollator *collator, int32_t *invalidDataAdded, uint32_t *queryFilterChanges,
    struct ZEPH_WriterHistory_InstanceUpdateDataSeq *list, int32_t instanceState, int32_t complete,
    const struct MIGRtpsGuid *writerGuid, int32_t *markCount, const struct ORXNtpTime *now,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The instances of a state list an optimized response did not name: at most
 * `count` from the first. A marked entry is unmarked (*markCount drops); an
 * unmarked one whose state was learnt since the writer's last complete
 * snapshot gets that state again. */
ORXDllExport int32_t PRESCstReaderCollator_processOptimizedInstanceSnapshot(
    struct PRESCstReaderCollator *collator, int32_t *invalidDataAdded, uint32_t *queryFilterChanges,
    const struct MIGRtpsGuid *writerGuid, struct VRAKInlineList *list, int32_t count, int32_t *markCount,
    const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the instance the state a writer reported at writerTime, unless the
 * configuration forbids the transition (NOT_ALIVE_NO_WRITERS to
 * NOT_ALIVE_DISPOSED without propagateDisposeOfUnregisteredInstances, the
 * reverse without propagateUnregisterOfDisposedInstances) or, by source
 * timestamp, the instance changed later than writerTime: both are logged at
 * LOCAL level and return 1 with nothing changed. A detached instance is
 * registered again (0 when that fails). */
ORXDllExport int32_t PRESCstReaderCollator_applyInstanceStateConsistencyTransition(
    struct PRESCstReaderCollator *collator, int32_t *invalidDataAdded, uint32_t *queryFilterChanges,
    struct PRESCstReaderCollatorKeyedEntry *keyedEntry, int32_t instanceState, const struct ORXNtpTime *writerTime,
    struct PRESCstReaderCollatorRemoteWriterEntry *writerEntry, const struct ORXNtpTime *now,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the handle names a registered instance. For a type plug-in whose
 * key kind is neither a user key nor a GUID key a FATAL precondition is
 * logged and the result is 0. */
ORXDllExport int32_t PRESCstReaderCollator_isInstanceRegistered(struct PRESCstReaderCollator *collator,
                                                                const struct PRESInstanceHandle *handle) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorInstanceStateResponse_h */
