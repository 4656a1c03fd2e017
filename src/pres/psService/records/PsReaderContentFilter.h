/* A local reader's content filter as its reader queue or collator applies
 * it: the adapter between the content-filtered topic's policy (compiled by
 * the participant, stored in the reader's row) and the filter record the
 * queue or collator evaluates every received sample with.
 *
 *     PRESPsService_notifyOfContentFilterPolicyChange (PsContentFilterChange.h)
 *     reader queue or collator creation (PsReaderQueueCreate.cpp)
 *         -> PRESPsService_applyReaderContentFilter   (this file)
 *              the queue's or collator's filter points at the row's adapter
 *
 * The adapter lives in the reader's row, as long as the queue or collator
 * that points at it. Threads: called with the reader's record area held;
 * the queue and collator evaluate under the same area. */
#ifndef pres_psService_PsReaderContentFilter_h
#define pres_psService_PsReaderContentFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

ORX_EXTERN_C_BEGIN

struct PRESContentFilteredTopicPolicy;
struct PRESPsServiceReaderRW;

struct PRESPsReaderContentFilterAdapter {
    /* The policy evaluated: the row's copy. */
    const struct PRESContentFilteredTopicPolicy *policy;
    struct PRESPsReaderQueueContentFilter queueFilter;
    struct PRESCstReaderCollatorContentFilter collatorFilter;
    struct PRESCstReaderCollatorQueryConditionContentFilterEntry collatorEntry;
    struct PRESCstReaderCollator *collator;
};

/* Gives the reader's queue or collator (whichever the row holds; none:
 * nothing) the row's content-filter policy: with a compiled filter the
 * queue or collator filters every sample it takes from then on (samples
 * filtered out are counted as content-filtered and never delivered); a
 * policy without a compiled filter, or none, removes the filter. */
ORXDllExport void PRESPsService_applyReaderContentFilter(struct PRESPsServiceReaderRW *rw) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderContentFilter_h */
