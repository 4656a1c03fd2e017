/* Construction of the publication/subscription service.
 *
 * PRESPsService_new builds, in order: the record (zero-filled), the
 * object-id counters, the function table, the copies of the description,
 * the endpoint pools and the other buffer pools, the sixteen tables (the
 * two pending-match tables and the crypto token pool only with security),
 * the per-worker cursor handles and wait semaphore kind, the event,
 * protocol and message listener records (the message encode and decode
 * listeners go into the facade's generator and interpreter with security
 * only: nothing else would call them), the writer-history plug-in list
 * with its builtin plug-ins, and with security the pending sent key
 * material list; only then is the service stored in the participant, so a
 * construction that fails at any step leaves the participant without a
 * pointer to the service it frees.
 *
 * The whole construction runs inside two activity-context entries of the
 * calling thread (the participant, "CREATE PRESPsService"); the security
 * steps run under the security log category. Both, and the worker's
 * logging flags, are given back as they were whatever the outcome.
 *
 * Every failure logs one line and takes the partly built record down
 * through PRESPsService_shutdown and PRESPsService_delete, which skip what
 * was never made.
 *
 * Bounds: the tables and pools peers fill (remote endpoints, matches and
 * the pending matches kept with them, remote topic queries) must have a
 * finite maximum: a negative one is refused before anything is built.
 *
 * Threads: construction runs on the creator's thread before any other
 * thread can reach the service; it takes no exclusive area.
 */
#include <stddef.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "netio/common/Locator.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/memory/Heap.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/protocol/PsWriterSampleListener.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/records/PsServiceLocatorList.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/matching/PsFilterTypeFinalize.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/readCondition/ReadCondition.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/protocol/PsWriterTopicQuery.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryPlugin.h"

using namespace zeph::pres::detail;

namespace {

// Every construction step logs under the exported function's name, so a failure deep in a helper
// is still reported as coming from the call the user made. Functions outside construction pass
// their own names.
const char *const NEW_METHOD = "PRESPsService_new";
// Sizes and maxima are computed in 64 bits and compared with this before being narrowed to
// int32_t, so an overflow is seen as a large value and not as a wrapped one.
const int32_t INT32_LIMIT = 2147483647;

/* ---- Sizes ----------------------------------------------------------------------- */

/* The area of a record of fixed size F with the user object u after it:
 * F when u.size is 0, else F rounded up to u.alignment plus u.size; the
 * alignment is u.alignment when above 8, else 8. False (size -1) for a
 * negative size or alignment, an alignment that is not a power of two,
 * or a total past 2147483647. */
bool areaWithUserObject(int32_t fixed, const PRESPsServiceUserObject &u, int32_t *size, int32_t *alignment) noexcept
{
    *size = -1;
    *alignment = 8;
    // From here on a false return leaves size at -1, which the callers hand on to the log as the
    // offending total.
    if (u.size < 0 || u.alignment < 0) return false;
    // With no user object its alignment is ignored, even one that is not a power of two: the area
    // stays the fixed part alone, at alignment 8.
    if (u.size == 0) {
        *size = fixed;
        return true;
    }
    // An alignment of 0 counts as 1, so the user object then follows the fixed part without
    // padding: fixed 100 and size 12 give 112.
    const int64_t a = u.alignment > 0 ? u.alignment : 1;
    // A power of two shares no bit with its predecessor: 16 & 15 is 0 and passes, 24 & 23 is 16
    // and is refused.
    if ((a & (a - 1)) != 0) return false;
    // Rounds the fixed part up, then adds the object. Fixed 100 with alignment 16 and size 40:
    // (100 + 15) / 16 is 7, times 16 is 112, plus 40 is 152, and the area's alignment becomes 16.
    const int64_t total = (((int64_t)fixed + a - 1) / a) * a + u.size;
    // Checked before the narrowing below; size still holds -1 at this point.
    if (total > INT32_LIMIT) return false;
    *size = (int32_t)total;
    *alignment = a > 8 ? (int32_t)a : 8;
    return true;
}

// Returns false in every case, so that a step can log and fail in a single return statement.
bool logTotalSize(int32_t size, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, NEW_METHOD, ORX_LOG_UNEXPECTED_VALUE_sd, "totalSize", size);
    return false;
}

/* a + b x c, or -1 (unlimited) when any input is negative or the result
 * passes the 32-bit range. */
int32_t sumTimes(int32_t a, int32_t b, int32_t c) noexcept
{
    // A negative input makes the whole result -1. What that means is up to the caller: as a pool
    // maximum it stands for no limit, as a buffer size it is a failure.
    if (a < 0 || b < 0 || c < 0) return -1;
    // The product of two int32_t values plus a third fits in 64 bits, so the sum itself cannot
    // overflow. With a 0, b 40000 and c 60000 it is 2400000000, past the limit, and the result is
    // -1.
    const int64_t r = (int64_t)a + (int64_t)b * c;
    return r > INT32_LIMIT ? -1 : (int32_t)r;
}

// A plain sum under the same rules as sumTimes: 10 and 20 give 30, while -1 on either side gives
// -1.
int32_t sumOrUnlimited(int32_t a, int32_t b) noexcept { return sumTimes(a, b, 1); }

// Takes over the three growth fields of an allocation setting; its bucket count is used by the
// tables, not by pools. The braces fill by position, so the order initial, maximal, increment has
// to match the growth type.
VRAKFastBufferPoolGrowthProperty growthOf(const PRESPsServiceAllocation &a) noexcept
{
    return {a.initial, a.maximal, a.increment};
}

/* ---- Pools ---------------------------------------------------------------------------- */

VRAKFastBufferPool *newPool(int32_t size, int32_t alignment, const VRAKFastBufferPoolGrowthProperty &growth,
                            bool ownMutex, const char *name) noexcept
{
    // Starts from the library defaults, so that settings not touched here keep the values the pool
    // implementation expects.
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = growth;
    // Set for the locator pool and the two condition pools; every other pool of this construction
    // is made without it, so its users have to be serialized by other means.
    property.multiThreadedAccess = ownMutex ? 1 : 0;
    return VRAKFastBufferPool_newWithParams(size, alignment, nullptr, nullptr, nullptr, nullptr, &property, name, 0);
}

/* Creates a pool into *slot; false (logged "!create <name>") on failure. */
bool createPool(VRAKFastBufferPool **slot, int32_t size, int32_t alignment,
                const VRAKFastBufferPoolGrowthProperty &growth, bool ownMutex, const char *name,
                VRAKWorker *worker) noexcept
{
    *slot = newPool(size, alignment, growth, ownMutex, name);
    // The slot holds null after a failure, the same state as a pool that was not asked for, which
    // lets the teardown treat both alike.
    if (*slot == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, NEW_METHOD, ORX_LOG_CREATION_FAILURE_s, name);
        return false;
    }
    return true;
}

/* The limits of one kind of endpoint's variable-sized parts. */
struct EndpointPoolLimits {
    // Growth of the pools whose buffers belong to one endpoint. Both growth members point into the
    // description's property, so a limits object must not outlive the construction step that fills
    // it.
    const PRESPsServiceAllocation *growth;
    // Growth of the group data pool. Local endpoints take it from the writer or reader group
    // setting; remote endpoints pass their own endpoint setting here a second time.
    const PRESPsServiceAllocation *groupGrowth;
    // Each list is limited by its number of entries and by the total length of its strings;
    // listBufferSize turns the two into one buffer size.
    int32_t propertyCount, propertyString, dataTagCount, dataTagString;
    // Used directly as buffer sizes. 0 means that no pool is made, a negative value makes the step
    // fail.
    int32_t userData, groupData, topicData;
};

/* n entries of a name/value list plus their strings; 0 when n is not
 * positive; -1 past the 32-bit range. */
int32_t listBufferSize(int32_t count, int32_t strings) noexcept
{
    // Without entries there is no buffer, whatever the string limit says, and createOptionalPool
    // then makes no pool.
    if (count <= 0) return 0;
    // One buffer holds the entry array and the strings together: 10 entries with 256 bytes of
    // strings need 10 x sizeof(PRESProperty) + 256. A negative string limit counts as 0.
    const int64_t r = (int64_t)count * (int64_t)sizeof(PRESProperty) + (strings > 0 ? strings : 0);
    return r > INT32_LIMIT ? -1 : (int32_t)r;
}

// Tells three cases apart: a negative size fails, 0 succeeds and leaves the slot null, and a
// positive size makes a pool. It logs nothing; endpointPoolsCreated writes one line for the whole
// set.
bool createOptionalPool(VRAKFastBufferPool **slot, int32_t size, int32_t alignment,
                        const PRESPsServiceAllocation &growth) noexcept
{
    // Catches the -1 of listBufferSize as well as a negative data limit taken straight from the
    // property.
    if (size < 0) return false;
    // The slot keeps the null of the zero-filled record. PRESPsService_getProperty later reads
    // such a pool back as a limit of 0.
    if (size == 0) return true;
    *slot = newPool(size, alignment, growthOf(growth), false, "PRESPsServiceEndpointPools");
    return *slot != nullptr;
}

// Stops at the first pool that fails; those made before it stay in their slots for the teardown.
// Buffers that start with PRESProperty entries need alignment 8, the data buffers are taken at
// alignment 1.
bool createEndpointPools(PRESPsServiceEndpointPools *pools, const EndpointPoolLimits &l) noexcept
{
    return createOptionalPool(&pools->propertyPool, listBufferSize(l.propertyCount, l.propertyString), 8, *l.growth) &&
           createOptionalPool(&pools->dataTagPool, listBufferSize(l.dataTagCount, l.dataTagString), 8, *l.growth) &&
           createOptionalPool(&pools->userDataPool, l.userData, 1, *l.growth) &&
           createOptionalPool(&pools->groupDataPool, l.groupData, 1, *l.groupGrowth) &&
           createOptionalPool(&pools->topicDataPool, l.topicData, 1, *l.growth);
}

/* The construction's context. */
struct NewContext {
    // The record under construction. PRESPsService_new owns it until the last step has succeeded
    // and frees it on failure, so no step may free it.
    PRESPsService *service;
    // Points at the core inside the service and not at a second allocation, so writes through
    // either pointer reach the same record.
    PRESPsServiceCore *core;
    // The caller's property in the description, not the copy kept in the core; valid while
    // PRESPsService_new runs. Nothing that outlives construction may keep it.
    const PRESPsServiceProperty *p;
    VRAKWorker *worker;
};

// Reports the set by its own name, because a failure inside createEndpointPools does not say which
// of the five pools it was.
bool endpointPoolsCreated(NewContext *c, PRESPsServiceEndpointPools *pools, const EndpointPoolLimits &limits,
                          const char *what) noexcept
{
    if (createEndpointPools(pools, limits)) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", what);
    return false;
}

// Makes the data pools and the publisher name pools of local writers, then those of local readers.
// Topic data is 0 for both, so no topic data pool exists on the local side; the remote endpoint
// pools do have one.
bool createLocalEndpointPools(NewContext *c) noexcept
{
    const PRESPsServiceProperty &p = *c->p;
    PRESPsServiceCore &core = *c->core;
    const EndpointPoolLimits writers = {&p.localWriter,
                                        &p.writerGroup,
                                        p.writerPropertyCountMax,
                                        p.writerPropertyStringMax,
                                        p.writerDataTagCountMax,
                                        p.writerDataTagStringMax,
                                        p.writerUserDataMax,
                                        p.publisherGroupDataMax,
                                        0};
    if (!endpointPoolsCreated(c, &core.writerPools, writers, "writer buffer pools")) return false;
    // The name pools hold twice as many buffers as there are endpoints: an initial 16 and maximal
    // 32 of writers become 32 and 64. The increment stays as it is.
    VRAKFastBufferPoolGrowthProperty doubled = growthOf(p.localWriter);
    doubled.initial *= 2;
    // Values of 0 and below are left alone, so -1 stays unlimited and is not doubled to -2. A
    // maximal above 1073741823 would leave 32 bits when doubled, and sumTimes turns it into -1.
    if (doubled.maximal > 0) doubled.maximal = sumTimes(0, doubled.maximal, 2);
    if (!createPool(&core.writerGroupPublisherNamePool, 256, 1, doubled, false, "writerGroupPublisherNameBufferPool",
                    c->worker)) {
        return false;
    }
    const EndpointPoolLimits readers = {&p.localReader,
                                        &p.readerGroup,
                                        p.readerPropertyCountMax,
                                        p.readerPropertyStringMax,
                                        p.readerDataTagCountMax,
                                        p.readerDataTagStringMax,
                                        p.readerUserDataMax,
                                        p.subscriberGroupDataMax,
                                        0};
    if (!endpointPoolsCreated(c, &core.readerPools, readers, "reader buffer pools")) return false;
    // The same doubling for readers, started again from the reader setting; the writer values in
    // this variable must not carry over.
    doubled = growthOf(p.localReader);
    doubled.initial *= 2;
    if (doubled.maximal > 0) doubled.maximal = sumTimes(0, doubled.maximal, 2);
    return createPool(&core.readerGroupPublisherNamePool, 256, 1, doubled, false, "readerGroupPublisherNameBufferPool",
                      c->worker);
}

// Makes the locator pool, the filter policy pool and, where a size is configured, the filter
// property pool. The last two share one growth setting.
bool createFilterAndLocatorPools(NewContext *c) noexcept
{
    const PRESPsServiceProperty &p = *c->p;
    PRESPsServiceCore &core = *c->core;
    // Starts with two buffers and has no maximum. It does not depend on any endpoint limit in the
    // property.
    if (!createPool(&core.locatorPool, (int32_t)sizeof(ORXNetioLocatorInlineNode), 8, {2, -1, -1}, true,
                    "locatorBufferPool", c->worker)) {
        return false;
    }
    // A failure of the locator pool returns before both lists are initialized, so the teardown can
    // meet them still zero-filled.
    VRAKInlineList_init(&core.resendLocatorLists[0]);
    VRAKInlineList_init(&core.resendLocatorLists[1]);
    // The maximum counts each remote reader once per local writer: 10 local readers, 100 remote
    // readers and 4 local writers give 10 + 100 x 4 = 410. An unlimited local reader or local
    // writer maximum makes the pool unlimited too.
    const VRAKFastBufferPoolGrowthProperty filter = {
        sumOrUnlimited(p.localReader.initial, p.remoteReader.initial),
        sumTimes(p.localReader.maximal, p.remoteReader.maximal, p.localWriter.maximal),
        PRESPsService_combineIncrements(p.localReader.increment, p.remoteReader.increment)};
    /* The reader content-filter policy record: expression and parameter
     * references, kept as a name reference and a count. */
    const int32_t policySize = (int32_t)(2 * sizeof(VRAKWeakReference) + 2 * sizeof(int32_t));
    if (!createPool(&core.readerContentFilterPolicyPool, policySize, 4, filter, false,
                    "readerContentFilterPolicyBufferPool", c->worker)) {
        return false;
    }
    // A size of 0 or less is a valid configuration without filter properties: the pool stays null
    // and the step succeeds.
    if (p.readerFilterPropertySize <= 0) return true;
    return createPool(&core.readerFilterPropertyPool, p.readerFilterPropertySize, 1, filter, false,
                      "readerFilterPropertyBufferPool", c->worker);
}

// Uses the same property, tag and data limits as the local pools, so an announced remote endpoint
// gets buffers of the sizes local endpoints have. In addition topic data is kept with each remote
// endpoint.
bool createRemoteEndpointPools(NewContext *c) noexcept
{
    const PRESPsServiceProperty &p = *c->p;
    PRESPsServiceCore &core = *c->core;
    // The remote writer setting is given for both endpoint and group growth, since publisher group
    // data is stored per remote writer here and not per local group.
    const EndpointPoolLimits writers = {&p.remoteWriter,           &p.remoteWriter,         p.writerPropertyCountMax,
                                        p.writerPropertyStringMax, p.writerDataTagCountMax, p.writerDataTagStringMax,
                                        p.writerUserDataMax,       p.publisherGroupDataMax, p.topicDataMax};
    // Mirrors the writer limits for remote readers, with the subscriber's group data in place of
    // the publisher's.
    const EndpointPoolLimits readers = {&p.remoteReader,           &p.remoteReader,          p.readerPropertyCountMax,
                                        p.readerPropertyStringMax, p.readerDataTagCountMax,  p.readerDataTagStringMax,
                                        p.readerUserDataMax,       p.subscriberGroupDataMax, p.topicDataMax};
    // The reader pools are not attempted once the writer pools have failed, which keeps the log at
    // one line.
    return endpointPoolsCreated(c, &core.remoteWriterPools, writers, "remote writer buffer pools") &&
           endpointPoolsCreated(c, &core.remoteReaderPools, readers, "remote reader buffer pools");
}

// One buffer holds the condition record followed by the application's user object. Read and query
// conditions both start from sizeof(PRESPsReadCondition) and differ in user object, growth and
// name.
bool createConditionPool(NewContext *c, VRAKFastBufferPool **slot, const PRESPsServiceUserObject &userObject,
                         const PRESPsServiceConditionAllocation &a, const char *name) noexcept
{
    int32_t size = 0, alignment = 0;
    // On failure size is -1, and that is the value logged.
    if (!areaWithUserObject((int32_t)sizeof(PRESPsReadCondition), userObject, &size, &alignment)) {
        return logTotalSize(size, c->worker);
    }
    return createPool(slot, size, 1, {a.initial, a.maximal, a.increment}, true, name, c->worker);
}

bool createConditionAndGroupPools(NewContext *c) noexcept
{
    const PRESPsServiceProperty &p = *c->p;
    PRESPsServiceCore &core = *c->core;
    // The chain ends at the first failure, which createConditionPool or createPool has already
    // logged, so nothing is logged again here.
    if (!createConditionPool(c, &core.readConditionPool, p.readConditionUserObject, p.readCondition,
                             "ReadConditionBufferPool") ||
        !createConditionPool(c, &core.queryConditionPool, p.queryConditionUserObject, p.queryCondition,
                             "QueryConditionBufferPool") ||
        !createPool(&core.writerGroupWaitForPool, (int32_t)sizeof(PRESPsWriterGroupWaitForNode), 8, {1, -1, -1}, false,
                    "WriterGroup WaitFor BufferPool", c->worker)) {
        return false;
    }
    // With locator filters switched off the three pools below stay null and the endpoint group
    // pools are still handled.
    if (p.writerLocatorFilterMax > 0) {
        /* A locator filter policy entry: expression reference and locator
         * count. */
        const int32_t policy = sumTimes(0, p.writerLocatorFilterMax, 16);
        // A fixed 256 bytes plus, per filter, the expression limit and 929 more: an expression
        // limit of 1000 and 4 filters give 256 + 1929 x 4 = 7972. A negative expression limit
        // passes through both helpers as -1 and is refused below.
        const int32_t propertySize =
            sumTimes(256, sumOrUnlimited(p.locatorFilterExpressionMax, 929), p.writerLocatorFilterMax);
        // 40 bytes for each filter the writer may have, so 4 filters need 160. The buffers come
        // from a pool sized by matches, not by writers.
        const int32_t matchStatus = sumTimes(0, p.writerLocatorFilterMax, 40);
        // Here -1 is no permission to grow without limit: a buffer needs a finite size, so a
        // negative input or an overflow ends the construction.
        if (policy < 0 || propertySize < 0 || matchStatus < 0) return logTotalSize(-1, c->worker);
        // Filter properties are stored for local and for remote writers, so both limits are added.
        // An unlimited local writer maximum makes the sum unlimited.
        const VRAKFastBufferPoolGrowthProperty endpoints = {
            sumOrUnlimited(p.localWriter.initial, p.remoteWriter.initial),
            sumOrUnlimited(p.localWriter.maximal, p.remoteWriter.maximal),
            PRESPsService_combineIncrements(p.localWriter.increment, p.remoteWriter.increment)};
        // One status buffer for each match in either direction: 50 reader matches and 100 writer
        // matches allow 150 buffers.
        const VRAKFastBufferPoolGrowthProperty matches = {
            sumOrUnlimited(p.readerMatch.initial, p.writerMatch.initial),
            sumOrUnlimited(p.readerMatch.maximal, p.writerMatch.maximal),
            PRESPsService_combineIncrements(p.writerMatch.increment, p.readerMatch.increment)};
        // The filter policy follows the local writer setting alone, while the property pool covers
        // both kinds of writer and the status pool covers matches.
        if (!createPool(&core.writerLocatorFilterPolicyPool, policy, 8, growthOf(p.localWriter), false,
                        "writerLocatorFilterPolicyBufferPool", c->worker) ||
            !createPool(&core.writerLocatorFilterPropertyPool, propertySize, 8, endpoints, false,
                        "writerLocatorFilterPropertyBufferPool", c->worker) ||
            !createPool(&core.locatorFilterMatchStatusPool, matchStatus, 4, matches, false,
                        "locatorFilterMatchStatusBufferPool", c->worker)) {
            return false;
        }
    }
    // Without endpoint groups the step is complete and both group pools stay null.
    if (p.endpointGroupMax <= 0) return true;
    // Room for all role names once, plus 16 bytes per group: a name limit of 256 and 8 groups give
    // 256 + 8 x 16 = 384. Writers and readers use the same buffer size.
    const int32_t groups = sumTimes(p.endpointGroupRoleNameMax, p.endpointGroupMax, 16);
    if (groups < 0) return logTotalSize(-1, c->worker);
    return createPool(&core.writerEndpointGroupPool, groups, 8, growthOf(p.localWriter), false,
                      "writerEndpointGroupBufferPool", c->worker) &&
           createPool(&core.readerEndpointGroupPool, groups, 8, growthOf(p.localReader), false,
                      "readerEndpointGroupBufferPool", c->worker);
}

/* The crypto token pool of pending matches (security only). */
bool createCryptoTokenPool(NewContext *c) noexcept
{
    const PRESPsServiceProperty &p = *c->p;
    // Both match directions draw from this one pool, so their initial and maximal counts are added
    // before anything else is derived from them.
    const int32_t initialSum = sumOrUnlimited(p.writerMatch.initial, p.readerMatch.initial);
    const int32_t maximalSum = sumOrUnlimited(p.writerMatch.maximal, p.readerMatch.maximal);
    int32_t maximal = -1;
    // Adds eight nodes per reader match to the matches themselves: 100 writer and 50 reader
    // matches give 150 + 50 x 8 = 550. The guard matches the 32-bit range, as 268435455 x 8 is
    // 2147483640 and one more match would pass it. Beyond it the pool has no maximum.
    if (maximalSum >= 0 && p.readerMatch.maximal <= 268435455) maximal = sumTimes(maximalSum, p.readerMatch.maximal, 8);
    // Starts with half of the expected matches: 33 gives 16. A sum of 1 is kept, because halving
    // it would start the pool empty, and 0 or -1 is passed on unchanged.
    const VRAKFastBufferPoolGrowthProperty growth = {
        initialSum > 1 ? initialSum / 2 : initialSum, maximal,
        PRESPsService_combineIncrements(p.writerMatch.increment, p.readerMatch.increment)};
    // Goes through newPool and not createPool, so this step writes its own message and the pool
    // carries the name of its node type.
    c->core->pendingMatchCryptoTokenPool =
        newPool((int32_t)sizeof(VRAKInlineListUserDataNode), 8, growth, false, "VRAKInlineListUserDataNode");
    if (c->core->pendingMatchCryptoTokenPool != nullptr) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                               "pendingMatchCryptoTokenBufferPool");
    return false;
}

/* ---- Tables ---------------------------------------------------------------------------------- */

void printNothing(const void *, const char *, int32_t) noexcept {}

// Orders a two-reference key by the first reference and looks at the second when the first ones
// are equal. The topic writer, topic reader and filtered type writer tables use it, so each key
// there must be two adjacent weak references.
int compareWeakReferencePair(const void *a, const void *b) noexcept
{
    const VRAKWeakReference *l = static_cast<const VRAKWeakReference *>(a);
    const VRAKWeakReference *r = static_cast<const VRAKWeakReference *>(b);
    const int first = VRAKWeakReference_compare(&l[0], &r[0]);
    return first != 0 ? first : VRAKWeakReference_compare(&l[1], &r[1]);
}

/* Record areas have no order: a record asserted again is never in
 * conflict through its read-only area (the table compares it only then). */
int areasAlwaysAgree(const void *, const void *) noexcept { return 0; }

// Describes a record area by its size and alignment, with the comparison that reports no conflict.
// It serves the definitions below and is undefined after them.
#define AREA(TYPE)                                                                                                     \
    {                                                                                                                  \
        (int32_t)sizeof(TYPE), (int32_t)alignof(TYPE), areasAlwaysAgree, printNothing                                  \
    }
// Size 0 marks an absent area; areaOrNull turns it into the null pointer handed to the database.
constexpr VRAKOrderedDataType NO_AREA = {0, 1, nullptr, nullptr};
// An area of one pointer, compared by its value and not by what it points to. Unlike the AREA
// descriptions it has a real comparison, so asserting a known key with another pointer in a
// read-only area can be noticed.
constexpr VRAKOrderedDataType POINTER_AREA = {(int32_t)sizeof(void *), (int32_t)sizeof(void *),
                                              VRAKOrderedDataType_comparePointer, VRAKOrderedDataType_printPointer};

/* Keys are compared byte for byte as words: plain, zero-filled records of
 * exactly the sizes the table layouts below give. */
static_assert(sizeof(PRESPsServiceWriterKey) == 8, "two words: group and endpoint object ids");
// The table layout spells this size as a literal 8. Padding or a new member in the key would be
// left out of the comparison or bring in stray bytes, so the build stops instead.
static_assert(sizeof(PRESPsServiceMatchingKey) == 20, "five words: remote GUID, local object id");
static_assert(sizeof(MIGRtpsGuid) == 16, "four words");
// Same reason as for the matching key: the layout compares five words, and the flags must fill the
// last one without a gap.
static_assert(sizeof(PRESPsServiceFilteredWriterRemoteReaderKey) == 20, "writer key, filter index, two flags");
static_assert(sizeof(PRESPsServiceSemaphoreKey) == sizeof(void *), "the semaphore's address");
// A gap between the members would change the node's size, so a reordering that adds padding fails
// here at compile time.
static_assert(sizeof(PRESPsServiceSentKeyMaterialInfo) == 24 + sizeof(VRAKWeakReference),
              "a sent key material node: value, GUID prefix, sequence number, weak reference, no padding");
static_assert(sizeof(PRESPsServiceDeferredWrite) <= 64, "an event payload of at most 64 bytes");

using ServiceProperty = PRESPsServiceProperty;

// The remote reader and remote writer tables hash with VRAKHash_hashSimpleInt, which takes one
// word, while the comparison uses all four. Moving another member to the front would change how
// rows spread over the buckets.
static_assert(sizeof(MIGRtpsGuid) == 16 && offsetof(MIGRtpsGuid, hostId) == 0,
              "a remote endpoint key's first word is its host id, the word its table hashes on");

/* How a table is made: its layout, which allocation setting gives its
 * growth and its bucket count, its user object, record finalizer and area,
 * and which message a failure logs. */
struct TableDefinition {
    // The key is compared and hashed, the read-only area is fixed when a record is asserted, and
    // the read-write area is what a cursor may modify. Either area may be NO_AREA.
    VRAKOrderedDataType key, readOnly, readWrite;
    VRAKHashFunction hash;
    // A pointer to a member, so that one constant definition can read its setting from whatever
    // property a service is created with. It is separate from growth, and a table may take its
    // buckets and its growth from different settings.
    PRESPsServiceAllocation PRESPsServiceProperty::*buckets; /* null: no hash */
    // Left null by the semaphore and the participant share tables, which start with one record and
    // have no maximum of their own.
    PRESPsServiceAllocation PRESPsServiceProperty::*growth;  /* null: {1, -1, -1} */
    // When set, createTable lengthens the read-write area by this user object; when null, the area
    // is used exactly as defined.
    PRESPsServiceUserObject PRESPsServiceProperty::*userObject;
    // Handed to the database together with the service pointer. Null where the record owns nothing
    // that needs releasing when it goes away.
    VRAKTableRecordFinalizeFunction finalize;
    // Selects the semaphore exclusive area in place of the service's; the semaphore table is the
    // one definition that sets it.
    bool semaphoreArea;
    bool templateMessage; /* log the failed-to-create template, not the database message */
};

// clang-format off
const TableDefinition TABLE_DEFINITIONS[PRES_PS_SERVICE_TABLE_COUNT] = {
    /* "pres psWriter" */
    {{8, 4, VRAKOrderedDataType_compareDoubleUInt, VRAKOrderedDataType_printDoubleInt},
     AREA(PRESPsServiceWriterRO), AREA(PRESPsServiceWriterRW), VRAKHash_hashSimpleInt, &ServiceProperty::localWriter,
     &ServiceProperty::localWriter, &ServiceProperty::writerUserObject, PRESPsService_writerTableRecordFinalize, false, false},
    /* "topicWriter" */
    {{2 * (int32_t)sizeof(VRAKWeakReference), 8, compareWeakReferencePair, printNothing}, NO_AREA, NO_AREA,
     VRAKHash_hashWeakReference, &ServiceProperty::localReader, &ServiceProperty::localWriter, nullptr, nullptr, false, true},
    /* "pres psReader" */
    {{8, 4, VRAKOrderedDataType_compareDoubleUInt, VRAKOrderedDataType_printDoubleInt},
     AREA(PRESPsServiceWriterRO) /* the reader's has the same fields */, AREA(PRESPsServiceReaderRW), VRAKHash_hashSimpleInt, &ServiceProperty::localReader,
     &ServiceProperty::localReader, &ServiceProperty::readerUserObject, PRESPsService_readerTableRecordFinalize, false, false},
    /* "topicReader" */
    {{2 * (int32_t)sizeof(VRAKWeakReference), 8, compareWeakReferencePair, printNothing}, NO_AREA, NO_AREA,
     VRAKHash_hashWeakReference, &ServiceProperty::localReader, &ServiceProperty::localReader, nullptr, nullptr, false, true},
    /* "pres psRemoteReader" */
    {{16, 4, VRAKOrderedDataType_compareQuadUInt, VRAKOrderedDataType_printQuadInt},
     AREA(PRESPsServiceRemoteReaderRO), AREA(PRESPsServiceRemoteReaderRW), VRAKHash_hashSimpleInt,
     &ServiceProperty::remoteReader, &ServiceProperty::remoteReader, nullptr, PRESPsService_remoteReaderTableRecordFinalize, false, false},
    /* "pres psRemoteWriter" */
    {{16, 4, VRAKOrderedDataType_compareQuadUInt, VRAKOrderedDataType_printQuadInt},
     AREA(PRESPsServiceRemoteWriterRO), AREA(PRESPsServiceRemoteWriterRW), VRAKHash_hashSimpleInt,
     &ServiceProperty::remoteWriter, &ServiceProperty::remoteWriter, nullptr, PRESPsService_remoteWriterTableRecordFinalize, false, false},
    /* "pres writer matching remote reader" */
    {{20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt},
     AREA(PRESPsServiceMatchingRO), AREA(PRESPsServiceMatchingRW), VRAKHash_hashSimpleQuadInt, &ServiceProperty::writerMatch,
     &ServiceProperty::writerMatch, nullptr, PRESPsService_matchingTableRecordFinalize, false, false},
    /* "pres reader matching remote writer" */
    {{20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt},
     AREA(PRESPsServiceMatchingRO), AREA(PRESPsServiceMatchingRW), VRAKHash_hashSimpleQuadInt, &ServiceProperty::readerMatch,
     &ServiceProperty::readerMatch, nullptr, PRESPsService_matchingTableRecordFinalize, false, false},
    /* "pres writer matching remote reader pending" */
    {{20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt}, NO_AREA, AREA(PRESPsServicePendingMatchRW),
     VRAKHash_hashSimpleQuadInt, &ServiceProperty::writerMatch, &ServiceProperty::writerMatch, nullptr,
     PRESPsService_pendingMatchingTableRecordFinalize, false, true},
    /* "pres reader matching remote writer pending" */
    {{20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt}, NO_AREA, AREA(PRESPsServicePendingMatchRW),
     VRAKHash_hashSimpleQuadInt, &ServiceProperty::readerMatch, &ServiceProperty::readerMatch, nullptr,
     PRESPsService_pendingMatchingTableRecordFinalize, false, true},
    /* "pres psReaderGroup" */
    {{4, 4, VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt}, NO_AREA,
     AREA(PRESPsServiceReaderGroupRW), nullptr, nullptr, &ServiceProperty::readerGroup, &ServiceProperty::readerGroupUserObject,
     PRESPsService_readerGroupTableRecordFinalize, false, false},
    /* "pres psWriterGroup" */
    {{4, 4, VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt}, NO_AREA,
     AREA(PRESPsServiceWriterGroupRW), nullptr, nullptr, &ServiceProperty::writerGroup, &ServiceProperty::writerGroupUserObject,
     PRESPsService_writerGroupTableRecordFinalize, false, false},
    /* "pres semaphore" */
    {{(int32_t)sizeof(void *), (int32_t)sizeof(void *), VRAKOrderedDataType_comparePointer,
      VRAKOrderedDataType_printPointer}, NO_AREA, POINTER_AREA, nullptr, nullptr, nullptr, nullptr, nullptr, true,
     false},
    /* "pres filtered writer remote reader" */
    {{20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt},
     AREA(PRESPsServiceFilteredWriterRemoteReaderRO), AREA(PRESPsServiceFilteredWriterRemoteReaderRW),
     VRAKHash_hashSimpleDoubleInt, &ServiceProperty::remoteWriter, &ServiceProperty::remoteWriter, nullptr, nullptr, false, false},
    /* "pres filtered type writer" */
    {{2 * (int32_t)sizeof(VRAKWeakReference), 8, compareWeakReferencePair, printNothing}, POINTER_AREA, NO_AREA,
     VRAKHash_hashSimpleDoubleInt, &ServiceProperty::remoteWriter, &ServiceProperty::remoteWriter, nullptr, nullptr, false, false},
    /* "pres remote topicQuery": the topic query GUID (PsRemoteTopicQuery.h) */
    {{16, 4, VRAKOrderedDataType_compareQuadUInt, VRAKOrderedDataType_printQuadInt},
     AREA(PRESPsServiceRemoteTopicQueryRO), AREA(PRESPsServiceRemoteTopicQueryRW), VRAKHash_hashSimpleQuadInt,
     &ServiceProperty::remoteTopicQuery, &ServiceProperty::remoteTopicQuery, nullptr,
     PRESPsService_remoteTopicQueryTableRecordFinalize, false, false},
    /* "pres remote participant share": one row per remote participant
     * holding user endpoints (PsRemoteParticipantShare.h), as many as the
     * participant's remote participant table holds, so not bounded here */
    {{(int32_t)sizeof(MIGRtpsGuidPrefix), 4, VRAKOrderedDataType_compareTripleUInt, VRAKOrderedDataType_printTripleInt},
     NO_AREA, AREA(PRESPsServiceRemoteParticipantShareRW), VRAKHash_hashSimpleTripleInt, &ServiceProperty::remoteWriter,
     nullptr, nullptr, nullptr, false, false},
};
// clang-format on

#undef AREA

// The result points at the argument itself, so the argument must live until the database call
// returns. Passing a temporary would leave a dangling pointer.
const VRAKOrderedDataType *areaOrNull(const VRAKOrderedDataType &type) noexcept
{
    return type.size > 0 ? &type : nullptr;
}

// Turns one definition and the caller's property into a database table and stores its reference in
// the core under the same index. The index is shared by the definitions, the names, the cursor
// counts and the core's arrays, so all of them must keep the same order.
bool createTable(NewContext *c, int32_t index) noexcept
{
    const TableDefinition &t = TABLE_DEFINITIONS[index];
    PRESPsServiceCore &core = *c->core;
    const char *name = PS_SERVICE_TABLE_NAMES[index];
    VRAKOrderedDataType readWrite = t.readWrite;
    // Works on a local copy, since the definition is constant and shared by all services. The
    // read-write size grows by the padded user object; on failure it holds -1, which is then
    // logged.
    if (t.userObject != nullptr &&
        !areaWithUserObject(t.readWrite.size, c->p->*t.userObject, &readWrite.size, &readWrite.alignment)) {
        return logTotalSize(readWrite.size, c->worker);
    }
    // A definition without a bucket setting counts as one bucket, which switches hashing off
    // below.
    const int32_t buckets = t.buckets != nullptr ? (c->p->*t.buckets).bucketCount : 1;
    const VRAKHashedSkiplistProperty hash = {t.hash, buckets};
    const VRAKFastBufferPoolGrowthProperty growth =
        t.growth != nullptr ? growthOf(c->p->*t.growth) : VRAKFastBufferPoolGrowthProperty{1, -1, -1};
    // The area chosen here is the one the table is created with, so semaphore records are
    // protected apart from the endpoint records.
    VRAKExclusiveArea *ea = t.semaphoreArea ? core.semaphoreExclusiveArea : core.serviceExclusiveArea;
    // Hashing needs both a function and more than one bucket; a bucket count of 1 or less gives a
    // table with key order alone.
    if (!VRAKDatabase_createTable(core.database, &core.tables[index], name, &t.key, areaOrNull(t.readOnly),
                                  areaOrNull(readWrite), t.hash != nullptr && buckets > 1 ? &hash : nullptr, ea,
                                  nullptr, nullptr, t.finalize, c->service, &growth, nullptr, c->worker)) {
        // Puts the reference back to its initial value, so that the teardown takes this table as
        // not made, whatever the failed call left in it.
        core.tables[index] = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        // The topic and pending tables report through the template message, the others through the
        // database's own; the flag affects the wording and nothing else.
        if (t.templateMessage) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                       "\"%s\" table.\n", name);
        } else {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                                  name);
        }
        return false;
    }
    return true;
}

// Decides in createTables both whether a table depends on security and under which log category it
// is built.
bool isPendingTable(int32_t index) noexcept
{
    return index == PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING ||
           index == PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
}

bool createTableCursors(NewContext *c, int32_t table) noexcept;

/* Tables 1 to 8, the pending tables and crypto token pool with security,
 * then the group, semaphore, filter and remote topic query tables. */
bool createTables(NewContext *c) noexcept
{
    // Creation follows the index order. Any table added to the definitions is picked up here
    // without further code, provided it also has a name and a cursor count.
    for (int32_t i = 0; i < PRES_PS_SERVICE_TABLE_COUNT; ++i) {
        // A skipped table keeps the initial reference set by copyDescription and null cursor
        // handles. The flag is set by copyDescription too, so that must have run before.
        if (isPendingTable(i) && !c->core->securityEnabled) continue;
        // Lives for one pass of the loop, so the category is given back before the next table, and
        // also on an early return. Ordinary tables pass a null worker.
        const SecurityStepCategory category(isPendingTable(i) ? c->worker : nullptr);
        // Cursors are made in the same pass as their table, so a failure later in the loop finds
        // each finished table with its handles.
        if (!createTable(c, i) || !createTableCursors(c, i)) return false;
        // Tied to the second pending table, so it is reached with security only and still runs
        // under the category set above.
        if (i == PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING && !createCryptoTokenPool(c)) return false;
    }
    return true;
}

/* ---- Per-worker objects -------------------------------------------------------------------------- */

/* The per-worker cursor handles of a table, registered as soon as the
 * table exists so that shutdown can always reach it. */
bool createTableCursors(NewContext *c, int32_t table) noexcept
{
    PRESPsServiceCore &core = *c->core;
    // The number of handles differs by table. When one fails, those made before it stay in the
    // array for the teardown.
    for (int32_t i = 0; i < PS_SERVICE_TABLE_CURSOR_COUNTS[table]; ++i) {
        core.cursors[table][i] = VRAKDatabase_createCursorPerWorker(core.database, &core.tables[table]);
        if (core.cursors[table][i] == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            return false;
        }
    }
    return true;
}

// Makes the remaining per-worker objects and the two topic indexes, then gives the handles their
// names in the service. It must follow createTables, because the names are copies of handles made
// there.
bool createCursors(NewContext *c) noexcept
{
    PRESPsServiceCore &core = *c->core;
    PRESPsService *s = c->service;
    // The factory receives a create and a delete function, so each worker gets a semaphore of its
    // own instead of sharing one.
    s->waitSemaphore = VRAKWorkerFactory_createObjectPerWorker(core.workerFactory, "PRESPsService semaphore",
                                                               PRESPsService_createWaitSemaphore, nullptr,
                                                               PRESPsService_deleteWaitSemaphore, nullptr);
    s->keptMatchPerWorker = VRAKWorkerFactory_createObjectPerWorker(core.workerFactory, "PRESPsService kept match",
                                                                    PRESPsService_createKeptMatch, nullptr,
                                                                    PRESPsService_deleteKeptMatch, nullptr);
    s->remoteWriterTopics = remoteTopicIndexNew();
    s->remoteReaderTopics = remoteTopicIndexNew();
    // All four are attempted before this single check. Those that succeeded are already stored in
    // the service, so the teardown can reach them, and one log line covers any of them.
    if (s->waitSemaphore == nullptr || s->keptMatchPerWorker == nullptr || s->remoteWriterTopics == nullptr ||
        s->remoteReaderTopics == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        return false;
    }
    /* The endpoint operations' names for the handles they use. */
    s->writerCursor = core.cursors[PRES_PS_SERVICE_TABLE_WRITER][0];
    // A second, separate handle on the writer table. It requires a cursor count of at least two
    // for that table; with one, this would stay null from the zero fill.
    s->writerSecondCursor = core.cursors[PRES_PS_SERVICE_TABLE_WRITER][1];
    s->readerCursor = core.cursors[PRES_PS_SERVICE_TABLE_READER][0];
    s->remoteReaderCursor = core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][0];
    s->remoteWriterCursor = core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_WRITER][0];
    s->writerMatchingCursor = core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0];
    s->readerMatchingCursor = core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING][0];
    s->semaphoreCursor = core.cursors[PRES_PS_SERVICE_TABLE_SEMAPHORE][0];
    s->filteredWriterRemoteReaderCursor = core.cursors[PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER][0];
    s->writerGroupCursor = core.cursors[PRES_PS_SERVICE_TABLE_WRITER_GROUP][0];
    s->readerGroupCursor = core.cursors[PRES_PS_SERVICE_TABLE_READER_GROUP][0];
    // Resolved once through the creating worker's handle and kept, so later code can use the table
    // without a lookup.
    s->readerTable = VRAKCursorPerWorker_getTable(s->readerCursor, c->worker);
    s->readerMatchingTable = VRAKCursorPerWorker_getTable(s->readerMatchingCursor, c->worker);
    s->writerTable = VRAKCursorPerWorker_getTable(s->writerCursor, c->worker);
    return true;
}

/* ---- The steps ----------------------------------------------------------------------------------------- */

/* Refuses a negative maximum for what peers fill. */
bool peerFilledLimitsBounded(const PRESPsServiceProperty &p, VRAKWorker *worker) noexcept
{
    struct Limit {
        const char *name;
        int32_t maximal;
    };
    // Local endpoint settings are absent on purpose of this check: their -1 is accepted and makes
    // the pools derived from them unlimited.
    const Limit limits[] = {{"remoteWriter.maximal", p.remoteWriter.maximal},
                            {"remoteReader.maximal", p.remoteReader.maximal},
                            {"readerMatch.maximal", p.readerMatch.maximal},
                            {"writerMatch.maximal", p.writerMatch.maximal},
                            {"remoteTopicQuery.maximal", p.remoteTopicQuery.maximal}};
    for (const Limit &l : limits) {
        // 0 passes, since it is a finite limit. The first negative value ends the check, so one
        // line is logged even if several are negative.
        if (l.maximal < 0) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, NEW_METHOD, ORX_LOG_UNEXPECTED_VALUE_sd, l.name,
                                  l.maximal);
            return false;
        }
    }
    return true;
}

// Moves everything the service keeps out of the description. The pools and tables rely on it: the
// database, the exclusive areas and the security flag are read from the core by the steps that
// follow.
void copyDescription(NewContext *c, const PRESPsServiceDescription *d) noexcept
{
    PRESPsService *s = c->service;
    PRESPsServiceCore &core = *c->core;
    // A copy and not a pointer: the participant is later given the address of this member, so the
    // table lives as long as the service.
    core.functionTable = PRES_PS_SERVICE_FUNCTION_TABLE;
    core.database = d->database;
    core.serviceExclusiveArea = d->serviceExclusiveArea;
    core.semaphoreExclusiveArea = d->semaphoreExclusiveArea;
    core.workerFactory = d->workerFactory;
    core.pluginContext = d->pluginContext;
    core.topicQueryEnableNotification = d->topicQueryEnableNotification;
    core.entityFinalizationCallbacks = d->entityFinalizationCallbacks;
    core.loanedSampleInfoCallbacks = d->loanedSampleInfoCallbacks;
    // Kept by value for PRESPsService_getProperty; the caller's description may go away after
    // construction.
    core.property = d->property;
    // Starts the limiter with the burst and period used for malformed input, so that refusals a
    // peer can provoke repeatedly do not flood the log.
    core.remoteLimitRefusalLog = ORXOsapiRateLimiter ORX_OSAPI_RATE_LIMITER_INITIALIZER(
        ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST, ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS);
    // Reduced to 0 or 1. The pending tables, the crypto token pool and the sent key material list
    // all depend on this one value, so it must not change after construction.
    core.securityEnabled = d->participant->property.securityPluginsLoaded != 0 ? 1 : 0;
    /* link events */
    core.linkOperations = &PRES_PS_SERVICE_LINK_OPERATIONS;
    // The zero fill would make each of these a duration of zero; infinite has to be set explicitly
    // to mean that no period applies.
    for (ORXNtpTime &t : core.livelinessDurations) ORXNtpTime_setInfinite(&t);
    ORXNtpTime_setInfinite(&core.readerLivelinessCheckPeriod);
    // Done before any table is made, so a failure in an early pool step already leaves references
    // the teardown can recognize as unused.
    for (VRAKWeakReference &t : core.tables) t = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    core.facade = d->participant->facade;
    // Without a facade the clocks and both event generator members stay null from the zero fill,
    // and construction goes on.
    if (core.facade != nullptr) {
        s->internalClock = core.facade->participantClock;
        s->timestampClock = core.facade->timestampClock;
        s->eventGenerator = core.facade->eventGenerator;
        s->facadeEventGenerator = core.facade->eventGenerator;
    }
}

// Fills in callbacks and cannot fail, which is why buildService can place it in its chain of
// steps. It runs once the tables and cursors exist.
void copyListeners(NewContext *c, const PRESPsServiceDescription *d) noexcept
{
    PRESPsService *s = c->service;
    c->core->endpointConfigListener = nullptr;
    s->serviceListener = d->serviceListener;
    s->serviceListenerMask = d->serviceListenerMask;
    c->core->builtinChannelForwarder = d->builtinChannelForwarder;
    c->core->statusListener = d->statusListener;
    // These records carry the function the event generator calls back; whoever posts such an event
    // passes the listener, so it must be filled before the first post.
    s->deferredWriteListener.onEvent = PRESPsService_onDeferredWriteEvent;
    s->readerRetryCommitListener.onEvent = PRESPsService_onReaderRetryCommitEvent;
    s->topicDataReassertListener.onEvent = PRESPsService_onTopicDataReassertEvent;
    s->readerAppAckSendListener.onEvent = PRESPsService_onReaderAppAckSendEvent;
    // The function pointers set here and below let other parts of the service call these
    // operations through the record.
    s->registerInstance = PRESPsService_registerInstance;
    PRESPsService_fillListeners(s);
    fillProtocolListeners(s);
    PRESPsService_installWriterBookkeeping(s);
    s->dispatchMatchingTopicQueries = PRESPsService_dispatchMatchingTopicQueries;
    s->requestMissedStates = PRESInstanceStateRequestService_requestMissedStates;
    s->postTopicQueryPublicationEvent = PRESPsService_postTopicQueryPublicationEvent;
    installMessageListeners(s);
}

// Takes the participant from the description, because the core's own participant pointer is not
// set until construction has succeeded.
bool initializeKeyGenerator(NewContext *c, const PRESParticipant *participant) noexcept
{
    if (PRESUniqueObjectKeyGenerator_initialize(&c->core->keyGenerator, &participant->property.propertyList,
                                                c->worker)) {
        return true;
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_INIT_FAILURE_s,
                          "PRESUniqueObjectKeyGenerator");
    return false;
}

/* The pending sent key material list, with security only. */
bool initializeSentKeyMaterialList(NewContext *c) noexcept
{
    PRESPsServiceCore &core = *c->core;
    // Without security this counts as success and the ready flag stays 0.
    if (!core.securityEnabled) return true;
    const SecurityStepCategory category(c->worker);
    /* With its own mutex: writer and reader matches add entries under
     * different tables' areas (PsKeyMaterialAck.h). */
    VRAKManagedSkiplistProperty property = VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT;
    property.useMutex = 1;
    if (VRAKManagedSkiplist_initializeWithParams(&core.sentKeyMaterialList, "struct PRESPsServiceSentKeyMaterialInfo",
                                                 (int32_t)sizeof(PRESPsServiceSentKeyMaterialInfo),
                                                 (int32_t)alignof(PRESPsServiceSentKeyMaterialInfo),
                                                 PRESPsServiceSentKeyMaterialInfo_compare, &property)) {
        // Set after a successful initialization and not before, so the flag tells an initialized
        // list from zero-filled memory.
        core.sentKeyMaterialListReady = 1;
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                               "Pending sent key material list.\n");
    return false;
}

// First makes the empty list, then registers the builtin plug-ins in it. If registration fails,
// the initialized list stays in the core for the teardown.
bool createPluginList(NewContext *c, const PRESParticipant *participant) noexcept
{
    if (!PRESPsWriterHistoryPluginList_initialize(&c->core->pluginList)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "writer history plugin list initialization");
        return false;
    }
    // Uses the clock that copyDescription took from the facade, so it is null for a participant
    // without one. The structure itself is a local and is passed for the duration of the call.
    const ZEPH_WriterHistory_EventParameters context = {c->core->workerFactory, c->service->internalClock, nullptr};
    if (!PRESPsWriterHistoryPluginList_registerBuiltinPlugins(&c->core->pluginList, 0,
                                                              &participant->property.propertyList, &context)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c->worker, NEW_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "builtin writer history plugin registration");
        return false;
    }
    return true;
}

bool buildService(NewContext *c, const PRESPsServiceDescription *d) noexcept
{
    // Runs before copyDescription and needs nothing from it. If it fails, the teardown sees a
    // record whose tables, pools and cursors were not touched.
    if (!initializeKeyGenerator(c, d->participant)) return false;
    copyDescription(c, d);
    // Each step runs when the one before it succeeded, and the order carries the dependencies:
    // tables need the database, cursor names need the tables, and the plug-in list needs the
    // clock. The comma expression slips copyListeners, which returns nothing, in front of
    // createPluginList and takes the latter's result.
    return createLocalEndpointPools(c) && createFilterAndLocatorPools(c) && createRemoteEndpointPools(c) &&
           createConditionAndGroupPools(c) && createTables(c) && createCursors(c) &&
           (copyListeners(c, d), createPluginList(c, d->participant)) && initializeSentKeyMaterialList(c);
}

} // namespace

/* ---- Exported ------------------------------------------------------------------------------------------- */

int32_t PRESPsService_combineIncrements(int32_t a, int32_t b) noexcept
{
    // With two non-negative steps a 0 gives way to the other, so 0 and 5 give 5; otherwise the
    // smaller wins, so 4 and 16 give 4.
    if (a >= 0 && b >= 0) {
        if (a == 0 || b == 0) return a > b ? a : b;
        return a < b ? a : b;
    }
    // At least one step is negative from here on. A 0 again gives way to the other value, so 0 and
    // -1 give -1.
    if (a == 0) return b;
    if (b == 0) return a;
    // Of a negative and a positive step the positive one is taken: -1 and 8 give 8. Two steps of
    // -1 stay -1.
    return a > b ? a : b;
}

// Returns a finished service owned by the caller, or null after the failure was logged. The
// description is read during the call and need not outlive it.
struct PRESPsService *PRESPsService_new(const struct PRESPsServiceDescription *description,
                                        struct VRAKWorker *worker) noexcept
{
    // These three are dereferenced or needed by every later step, so they are checked before
    // anything is allocated. The failure is logged as fatal because it is a caller's error.
    if (description == nullptr || description->participant == nullptr || description->database == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, NEW_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    // Placed before the allocation, so a refusal has nothing to undo.
    if (!peerFilledLimitsBounded(description->property, worker)) return nullptr;
    // A scoped object: its destructor ends the activity on each way out, including the jump to the
    // failure label, so the teardown still logs inside it.
    const PsServiceActivity activity(description->participant, worker, "CREATE %s", "PRESPsService");
    PRESPsService *service = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&service, struct PRESPsService)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, NEW_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                              (int32_t)sizeof(PRESPsService));
        return nullptr;
    }
    // The construction and the teardown depend on this: a null pool, a null handle or a ready flag
    // of 0 means not made. Uninitialized members would be taken for live objects after an early
    // failure.
    memset(static_cast<void *>(service), 0, sizeof(*service));
    NewContext c = {service, &service->core, &description->property, worker};
    // The jump needs a region without new initialized locals between here and the label, because
    // C++ does not let a goto skip an initialization.
    if (!buildService(&c, description)) goto fail;
    /* Stored only now, so that a failed construction leaves no pointer to
     * the freed record behind. */
    service->core.participant = description->participant;
    // The participant gets addresses inside the service record, not separate objects, so these
    // pointers are valid exactly as long as the service is.
    description->participant->service = &service->core.functionTable;
    description->participant->serviceOperations = &service->core.participantOperations;
    /* ---- content-filter classes (PsFilterTypeFinalize.h) ---- */
    description->participant->filterServiceHooks = {PRESPsService_finalizeFilteredRemoteReader,
                                                    PRESPsService_finalizeFilteredTypeWriter, service};
    /* ---- end ---- */
    return service;
// Shutdown comes first, as it takes down what the record holds, and delete then releases the
// record. The shutdown result is dropped because the call fails either way.
fail:
    (void)PRESPsService_shutdown(service, nullptr, worker);
    PRESPsService_delete(service, worker);
    return nullptr;
}

// Packs the separate arguments into a description and hands over to PRESPsService_new. The unnamed
// pointer argument is ignored.
struct PRESPsService *PRESPsService_new_deprecated(
    struct PRESParticipant *participant, void *reserved, const struct PRESPsServiceProperty *property,
    struct VRAKWorkerFactory *workerFactory, struct VRAKDatabase *database, void *pluginContext,
    struct VRAKExclusiveArea *serviceExclusiveArea, void *, struct VRAKExclusiveArea *semaphoreExclusiveArea,
    void *statusListener, const void *entityFinalizationCallbacks, const void *loanedSampleInfoCallbacks,
    struct PRESPsServiceListener *serviceListener, int32_t serviceListenerMask, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceDescription d;
    // Fields without a matching argument, such as the builtin channel forwarder, must read as null
    // or 0 and not as stack contents.
    memset(&d, 0, sizeof(d));
    d.participant = participant;
    d.reserved1 = reserved;
    // A null property leaves all limits at 0, which peerFilledLimitsBounded accepts as finite.
    if (property != nullptr) d.property = *property;
    d.workerFactory = workerFactory;
    d.database = database;
    d.pluginContext = pluginContext;
    d.serviceExclusiveArea = serviceExclusiveArea;
    d.semaphoreExclusiveArea = semaphoreExclusiveArea;
    d.statusListener = statusListener;
    d.entityFinalizationCallbacks = entityFinalizationCallbacks;
    d.loanedSampleInfoCallbacks = loanedSampleInfoCallbacks;
    d.serviceListener = serviceListener;
    d.serviceListenerMask = serviceListenerMask;
    // The description can be a local: copyDescription and copyListeners copy the fields the
    // service keeps. A null participant or database is refused inside the call.
    PRESPsService *service = PRESPsService_new(&d, worker);
    // Adds a line under this function's name to the one the failing step has logged.
    if (service == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_new_deprecated", ORX_LOG_CREATION_FAILURE_s,
                              "PRESPsService from service description");
    }
    return service;
}

// A null pool stands for a limit of 0, the counterpart of createOptionalPool making no pool for
// size 0.
static int32_t poolBufferSize(const VRAKFastBufferPool *pool) noexcept
{
    return pool != nullptr ? VRAKFastBufferPool_getBufferSize(pool) : 0;
}

// Gives back the stored property with five data limits replaced by the buffer sizes the pools
// really have, so a caller sees what can be stored and not what was asked for.
void PRESPsService_getProperty(const struct PRESPsService *service, struct PRESPsServiceProperty *property) noexcept
{
    const PRESPsServiceCore &core = service->core;
    *property = core.property;
    property->subscriberGroupDataMax = poolBufferSize(core.readerPools.groupDataPool);
    property->publisherGroupDataMax = poolBufferSize(core.writerPools.groupDataPool);
    property->readerUserDataMax = poolBufferSize(core.readerPools.userDataPool);
    property->writerUserDataMax = poolBufferSize(core.writerPools.userDataPool);
    // Taken from the remote writer pools, since the local pools are made with a topic data limit
    // of 0 and have no such pool.
    property->topicDataMax = poolBufferSize(core.remoteWriterPools.topicDataPool);
}

// Replaces the listener under the service exclusive area, so code that reads it inside that area
// sees either the old or the new one. A null listener is stored like any other value.
int32_t PRESPsService_setStatusListener(struct PRESPsService *service, void *listener,
                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_setStatusListener";
    // When the area cannot be entered the old listener stays in place.
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, service->core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    service->core.statusListener = listener;
    // The listener has already been replaced here, so a result of 0 does not prove that the old
    // one is still set.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, service->core.serviceExclusiveArea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

void PRESPsService_setSpinPerMicrosecond(struct PRESPsService *service, uint64_t count) noexcept
{
    service->core.spinPerMicrosecond = count;
    // The 32-bit copy is capped and not wrapped: a count of 3000000000 is kept whole in the core
    // and stored here as 2147483647, where a plain cast could turn it negative.
    service->spinRate = count > 2147483647u ? 2147483647 : (int32_t)count;
}

// Returns 1 when all six functions are set. The service construction copies the forwarder without
// calling this check.
int32_t PRESPsServiceBuiltinChannelForwarder_isValid(const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                                     struct VRAKWorker *worker) noexcept
{
    // A null forwarder gives 0 without a log line, unlike a forwarder with an empty slot.
    if (forwarder == nullptr) return 0;
    struct Slot {
        const char *text;
        bool set;
    };
    // Pairs each function with the text logged when it is absent; a function added to the
    // forwarder needs an entry here to be checked.
    const Slot slots[] = {
        {"\"CreateSample\" function is NULL.\n", forwarder->createSample != nullptr},
        {"\"DeleteSample\" function is NULL.\n", forwarder->deleteSample != nullptr},
        {"\"TransformSampleToPres\" function is NULL.\n", forwarder->transformSampleToPres != nullptr},
        {"\"ReturnPresSampleLoan\" function is NULL.\n", forwarder->returnPresSampleLoan != nullptr},
        {"\"TransformSampleFromPres\" function is NULL.\n", forwarder->transformSampleFromPres != nullptr},
        {"\"ReturnSampleLoan\" function is NULL.\n", forwarder->returnSampleLoan != nullptr}};
    int32_t valid = 1;
    // Goes on after a missing function, so one call reports all gaps: with two of them null, two
    // lines are logged and the result is 0.
    for (const Slot &slot : slots) {
        if (slot.set) continue;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsServiceBuiltinChannelForwarder_isValid",
                                   ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s", slot.text);
        valid = 0;
    }
    return valid;
}
