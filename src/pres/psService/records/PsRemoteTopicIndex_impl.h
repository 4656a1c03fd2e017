/* The remote endpoint rows of one kind by topic name. Internal to the
 * service.
 *
 * A local endpoint's link sweep pairs it with the remote endpoints whose
 * topic names meet its own (PsServiceLink.cpp); with the rows listed under
 * each name it visits the rows of its topics instead of every row of the
 * table, so making n endpoints of other topics costs n visits, not n * n.
 * The index only narrows the walk: the sweep still checks each row as the
 * walk of the whole table would, so a row listed under a name it no longer
 * has, or one that is gone, costs a visit and nothing else.
 *
 * Records: one index per remote table (writers, readers) in the service
 * record, made with the service and deleted with it; a hash of name nodes
 * (the participant's string record of the name, the rows' weak
 * references), each node freed with its last row. A row enters under each
 * of its topic names when the assertion makes it (the names of a row never
 * change: a known row keeps those of its first announcement) and leaves
 * when it is removed from its table. An index that could not take a row
 * (no memory) is incomplete from then on: it answers no lookup, and the
 * sweeps walk the whole table as without it.
 *
 * Threads: any; the index's own mutex guards it and is held only inside
 * these calls, which call nothing but the heap (a leaf lock, taken under
 * any table cursor or area). */
#ifndef pres_psService_PsRemoteTopicIndex_impl_h
#define pres_psService_PsRemoteTopicIndex_impl_h

#include <stdint.h>

#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/WeakReference.h"

struct PRESPsServiceRemoteTopicIndex;

namespace zeph::pres::detail {

/* A new empty index, or null (no memory). */
PRESPsServiceRemoteTopicIndex *remoteTopicIndexNew() noexcept;
/* Frees the index and its nodes; null is ignored. */
void remoteTopicIndexDelete(PRESPsServiceRemoteTopicIndex *index) noexcept;

/* Lists row under each of the nameCount names (a name twice once). No
 * memory makes the index incomplete. A null index is ignored. */
void remoteTopicIndexAdd(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference *names, int32_t nameCount,
                         const VRAKWeakReference &row) noexcept;
/* Takes row from under each of the names; a row not listed is ignored. */
void remoteTopicIndexRemove(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference *names, int32_t nameCount,
                            const VRAKWeakReference &row) noexcept;

/* The rows listed under name, copied into *rows (a heap array of
 * *capacity references that the call grows as needed; the caller frees it
 * with ORXOsapiHeap_freeArray), their number in *count. false when the
 * index is null or incomplete or the copy could not grow: the caller walks
 * the whole table instead. */
bool remoteTopicIndexRows(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name, VRAKWeakReference **rows,
                          int32_t *capacity, int32_t *count) noexcept;

/* The service's index of remote writers (writers set) or readers. */
inline PRESPsServiceRemoteTopicIndex *remoteTopicIndexOf(const PRESPsService *service, bool writers) noexcept
{
    return writers ? service->remoteWriterTopics : service->remoteReaderTopics;
}

} // namespace zeph::pres::detail

#endif /* pres_psService_PsRemoteTopicIndex_impl_h */
