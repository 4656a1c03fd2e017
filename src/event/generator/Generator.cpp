/* Event records and the firing cycle both generators run.
 *
 * An event lives in exactly one of its generator's two lists: pending
 * (waiting to become due; guarded by the generator's mutex) or firing (taken
 * out for the current cycle; walked by the firing thread without the mutex).
 * While an event is firing, the only write another thread makes to it is
 * clearing `active` under the mutex when a new posting replaces it; the
 * firing thread reads that word after the listener returns.
 */
#include "event/generator/Generator.h"

#include "clock/Clock.h"
#include "event/generator/Generator_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/Context.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

#include <stdio.h>
#include <string.h>

// Each message is a one-element array, so its bare name can be passed as a pointer. The letters
// that close each name follow the conversions in its text, and the arguments must keep that order:
// the name ending in fss takes a double and then two strings.
#define ORX_EVENT_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

extern "C" {

ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_THREAD_SLEEP_ss, 0x2060000u, "%s sleeping %s\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_THREAD_SHUTDOWN_s, 0x2060001u, "%s shutting down\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_ACTIVE_GENERATOR_THREAD_START_sdd, 0x2065000u,
                     "event thread starting up: name=%s, priority=%d, stack=%dB\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_ACTIVE_GENERATOR_GATHER_EVENTS_s, 0x2065001u, "%s gathering events\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_ACTIVE_GENERATOR_FIRE_EVENTS_s, 0x2065002u, "%s firing events\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_ACTIVE_GENERATOR_RESCHEDULE_EVENTS_s, 0x2065003u, "%s rescheduling events\n")
ORX_EVENT_LOG_DEFINE(ORXEVENT_LOG_ACTIVE_GENERATOR_TIME_BASED_LOGGING_EVENT_fss, 0x2065004u,
                     "The event thread took '%lf' seconds %s the event, which exceeds the "
                     "threshold configured in '%s'.\n")

} // extern "C"

namespace zeph::event::detail {

namespace {

const char *const kTimeoutProperty = "dds.participant.logging.time_based_logging.event.timeout";

// Falls back to the context support's activity context when the worker is null or carries none.
// The result may still be null, which pushActivity accepts.
struct ORXOsapiContext *activityContextOf(struct VRAKWorker *worker) noexcept
{
    if (worker != nullptr && worker->activityContext != nullptr) {
        return worker->activityContext;
    }
    return ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
}

// Clears the text end and the duplicate flag too, since the slot may still hold values from an
// earlier push at the same depth.
void fillEntry(struct ORXOsapiContext *context, uint32_t index, const void *resource) noexcept
{
    context->entries[index].resource = resource;
    context->entries[index].textEnd = nullptr;
    context->entries[index].duplicate = 0;
}

/* Pushes the generator's and the event's resources; returns how many
 * entries were counted (0 when nothing was pushed). */
uint32_t pushActivity(struct ORXOsapiContext *context, const GeneratorIdentity &identity,
                      const struct ORXEvent *event) noexcept
{
    const struct ORXOsapiActivityContextResource *eventResource = &event->activityInfo.activityResource.resource;
    // An event without a format pushes nothing, not even the generator's own resource. The count
    // of 0 makes popActivity leave the context alone, so a null context is not dereferenced there
    // either.
    if (context == nullptr || eventResource->format == nullptr) {
        return 0;
    }
    if (identity.resource->format != nullptr) {
        // The identity's resource refers to this guid through its parameter array, so writing the
        // fourth word is enough to make it name the current event. The guid is shared by all
        // events of the generator and holds only the latest one.
        identity.guid[3] = event->activityInfo.entityWord;
        // Depth is advanced even when the entries do not fit, so that push and pop stay balanced.
        // With capacity 8 and depth 7, neither entry is written, depth becomes 9, and popping 2
        // brings it back to 7.
        if (context->depth + 2 <= context->capacity) {
            fillEntry(context, context->depth, identity.resource);
            fillEntry(context, context->depth + 1, eventResource);
        }
        context->depth += 2;
        return 2;
    }
    if (context->depth < context->capacity) {
        fillEntry(context, context->depth, eventResource);
    }
    context->depth += 1;
    return 1;
}

void popActivity(struct ORXOsapiContext *context, uint32_t pushed) noexcept
{
    if (pushed == 0) {
        return;
    }
    // Clamped at zero, because depth is unsigned and would wrap to a huge value if it had dropped
    // below the pushed count in the meantime.
    context->depth = context->depth >= pushed ? context->depth - pushed : 0;
}

// The comparison is strict: a duration equal to the threshold is not reported. The text in what
// completes the message, after the number of seconds.
void checkThreshold(const FiringSettings &settings, const struct ORXNtpTime *elapsed, const char *what,
                    struct VRAKWorker *worker) noexcept
{
    if (ORXNtpTime_compare(elapsed, &settings.threshold) > 0) {
        ORXEventLog_msg(ORX_LOG_BIT_WARNING, kGeneratorSubmodule, worker, settings.method,
                        ORXEVENT_LOG_ACTIVE_GENERATOR_TIME_BASED_LOGGING_EVENT_fss, ORXNtpTime_toDouble(elapsed), what,
                        kTimeoutProperty);
    }
}

void returnAllEvents(struct VRAKInlineList *list, struct VRAKFastBufferPool *pool) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(list);
    while (node != nullptr) {
        // The successor is read first, because the node is unlinked and its memory handed back to
        // the pool before the loop moves on.
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        VRAKInlineList_removeNodeEA(list, node);
        VRAKFastBufferPool_returnBuffer(pool, node);
        node = following;
    }
}

/* The pending index (struct ORXEventPendingIndex). */
constexpr uint32_t kFirstBucketCount = 64;

// Multiplying carries differences between words upward only; the final shift brings high bits back
// down, where bucketOf takes its bucket number from.
uint64_t mixWord(uint64_t h, uint64_t word) noexcept
{
    h ^= word;
    h *= UINT64_C(0x9E3779B97F4A7C15);
    return h ^ (h >> 29);
}

// Hashes exactly what matches compares: listener, cookie length and the cookie's first
// cookieLength bytes. Equal keys must reach the same bucket, so a change to one function needs the
// same change in the other. The index must already have buckets.
uint32_t bucketOf(const struct ORXEventPendingIndex *index, const struct ORXEventListener *listener,
                  const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept
{
    uint64_t h = mixWord((uint64_t)(uintptr_t)listener, (uint64_t)cookieLength);
    const int32_t whole = cookieLength / 8;
    for (int32_t i = 0; i < whole; ++i) {
        h = mixWord(h, cookie->u.words[i]);
    }
    // A length that is not a multiple of 8 leaves a tail, padded with zeros so that bytes beyond
    // the cookie's length cannot influence the hash. A 12-byte cookie gives one whole word and a
    // tail of the 4 bytes at offset 8.
    if (cookieLength % 8 != 0) {
        uint64_t tail = 0;
        memcpy(&tail, cookie->u.bytes + whole * 8, (size_t)(cookieLength % 8));
        h = mixWord(h, tail);
    }
    // The mask replaces a modulo and works only because the bucket count is a power of two: it
    // starts at 64 and only ever doubles. With 64 buckets the mask is 63.
    return (uint32_t)h & (index->bucketCount - 1u);
}

bool matches(const struct ORXEvent *event, const struct ORXEventListener *listener, const struct ORXEventCookie *cookie,
             int32_t cookieLength) noexcept
{
    return event->listener == listener && event->cookieLength == cookieLength &&
           memcmp(event->cookie.u.bytes, cookie->u.bytes, (size_t)cookieLength) == 0;
}

void linkIndexed(struct ORXEventPendingIndex *index, struct ORXEvent *event) noexcept
{
    struct ORXEvent **head = &index->buckets[bucketOf(index, event->listener, &event->cookie, event->cookieLength)];
    event->indexNext = *head;
    *head = event;
}

/* Room for the index to take one more event: its first buckets, or twice
 * as many once it holds as many events as buckets (the events relinked).
 * False, with off set, when the first buckets cannot be had; a failed
 * doubling keeps the buckets it has. */
bool makeIndexRoom(struct ORXEventPendingIndex *index) noexcept
{
    // Aims at no more than one event per bucket on average: with 64 buckets holding 64 events, the
    // next one first raises the count to 128.
    if (index->bucketCount != 0 && index->count < index->bucketCount) {
        return true;
    }
    const uint32_t wanted = index->bucketCount == 0 ? kFirstBucketCount : index->bucketCount * 2u;
    struct ORXEvent **buckets = nullptr;
    // The size limit also keeps the doubling from wrapping: at 2^30 buckets the wanted 2^31
    // exceeds INT32_MAX and is refused, after which the chains simply grow longer.
    if (wanted > (uint32_t)INT32_MAX || !ORXOsapiHeap_allocateArray(&buckets, wanted, struct ORXEvent *)) {
        // Once off is set, findPending searches the list instead. Nothing here clears it before
        // deleteEventPool resets the whole index.
        if (index->bucketCount == 0) index->off = 1;
        return index->bucketCount != 0;
    }
    struct ORXEvent **old = index->buckets;
    const uint32_t oldCount = index->bucketCount;
    // The new array and count go in before relinking, since linkIndexed picks the bucket from the
    // index's current count. The number of events does not change, so count is left as it is.
    index->buckets = buckets;
    index->bucketCount = wanted;
    for (uint32_t b = 0; b < oldCount; ++b) {
        for (struct ORXEvent *event = old[b]; event != nullptr;) {
            // Must be read before linkIndexed, which overwrites indexNext with the link of the new
            // chain.
            struct ORXEvent *following = event->indexNext;
            linkIndexed(index, event);
            event = following;
        }
    }
    ORXOsapiHeap_freeArray(old);
    return true;
}

// Keeps the index either complete or off: an event with a cookie is left out only when off is set,
// because makeIndexRoom fails only together with setting it. Events without a cookie stay out, as
// postings do not search for them.
void indexEvent(struct ORXEventPendingIndex *index, struct ORXEvent *event) noexcept
{
    event->indexNext = nullptr;
    if (event->cookieLength <= 0 || index->off || !makeIndexRoom(index)) {
        return;
    }
    linkIndexed(index, event);
    ++index->count;
}

// Finds the bucket by hashing the event again, so listener, cookie and cookie length must still be
// what they were when it was indexed. An event that is not in the chain is left alone and the
// count is unchanged.
void unindexEvent(struct ORXEventPendingIndex *index, struct ORXEvent *event) noexcept
{
    if (event->cookieLength <= 0 || index->off || index->bucketCount == 0) {
        return;
    }
    // Walks the links rather than the events, so removing the first event of a bucket needs no
    // special case: the link is then the bucket head itself.
    for (struct ORXEvent **link =
             &index->buckets[bucketOf(index, event->listener, &event->cookie, event->cookieLength)];
         *link != nullptr; link = &(*link)->indexNext) {
        if (*link == event) {
            *link = event->indexNext;
            event->indexNext = nullptr;
            --index->count;
            return;
        }
    }
}

/* The index again from the list, each bucket in list order: after the
 * events moved to new buffers. */
void rebuildIndex(const PendingEvents &pending) noexcept
{
    struct ORXEventPendingIndex *index = pending.index;
    if (index->off || index->bucketCount == 0) {
        return;
    }
    // The heads must be cleared before anything is indexed, as they still point to the events'
    // former buffers. The stale indexNext copied with each event is reset by indexEvent.
    memset(index->buckets, 0, sizeof(*index->buckets) * index->bucketCount);
    index->count = 0;
    // Linking puts each event at the head of its bucket, so the list is walked from last to first
    // to end up with list order.
    for (struct VRAKInlineListNode *node = VRAKInlineList_getLast(pending.list); node != nullptr;
         node = VRAKInlineListNode_getPrev(node)) {
        indexEvent(index, (struct ORXEvent *)node);
    }
}

} // namespace

// Does not return null, so the result can go straight into a %s conversion.
const char *workerName(const struct VRAKWorker *worker) noexcept
{
    return (worker != nullptr && worker->name != nullptr) ? worker->name : "";
}

// On false the mutex is not held: the caller must neither touch the pending events nor give the
// mutex back.
bool takeMutex(struct ORXOsapiSemaphore *mutex, const char *method, struct VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_take(mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kGeneratorSubmodule, worker, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool giveMutex(struct ORXOsapiSemaphore *mutex, const char *method, struct VRAKWorker *worker) noexcept
{
    if (ORXOsapiSemaphore_give(mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kGeneratorSubmodule, worker, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

// The identity only points to storage held elsewhere, which must outlive it. The resource refers
// to the parameter array and that to the guid, so later changes to the guid show without setting
// this up again.
void initializeIdentity(const GeneratorIdentity &identity, const uint32_t *guidPrefix) noexcept
{
    memset(identity.guid, 0, 4 * sizeof(uint32_t));
    memset(identity.resource, 0, sizeof(*identity.resource));
    *identity.parameters = identity.guid;
    identity.resource->kind = ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED;
    identity.resource->params = identity.parameters;
    // With a null or all-zero prefix the format stays null, and pushActivity then pushes the
    // event's resource alone.
    if (guidPrefix != nullptr && (guidPrefix[0] | guidPrefix[1] | guidPrefix[2]) != 0) {
        memcpy(identity.guid, guidPrefix, 3 * sizeof(uint32_t));
        identity.resource->format = "%g";
    }
}

// The only place that computes the deadline, keeping it equal to time plus snooze: time 10 s with
// snooze 2 s falls due at 12 s. Changing either field directly would leave the deadline stale.
void setEventTimes(struct ORXEvent *event, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze) noexcept
{
    event->time = *time;
    event->snooze = *snooze;
    ORXNtpTime_add(&event->deadline, time, snooze);
}

void copyActivityInfo(struct ORXEvent *event, const struct ORXEventActivityInfo *information) noexcept
{
    if (information == nullptr) {
        memset(&event->activityInfo, 0, sizeof(event->activityInfo));
        return;
    }
    event->activityInfo = *information;
    struct ORXOsapiActivityContextResource *resource = &event->activityInfo.activityResource.resource;
    // The struct copy above still points at the poster's parameters, so the pointer is moved to
    // the copy held in this event. For other kinds it is kept as given, and what it points to must
    // stay valid as long as the event.
    if (resource->format != nullptr && resource->kind == ORX_OSAPI_ACTIVITY_KIND_FORMATTED) {
        /* The poster's storage may be on its stack. */
        resource->params = event->activityInfo.activityResource.parameterStorage;
    }
}

// A linear search, used for the firing list and, when the index is off, for the pending list. It
// reads only the listener, cookie and cookie length, which fireEvents itself does not write, so a
// posting can search the firing list during a cycle.
struct ORXEvent *findMatchingEvent(const struct VRAKInlineList *list, const struct ORXEventListener *listener,
                                   const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept
{
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        // The cast relies on the node being at the very start of struct ORXEvent; the pool also
        // gets its buffers back through this same pointer.
        struct ORXEvent *event = (struct ORXEvent *)node;
        if (matches(event, listener, cookie, cookieLength)) {
            return event;
        }
    }
    return nullptr;
}

// List and index must change together, so pending events are added and removed through this
// function and takePending. The list is not ordered by deadline: new events simply go to the
// front.
void addPending(const PendingEvents &pending, struct ORXEvent *event) noexcept
{
    VRAKInlineList_addNodeToFrontEA(pending.list, &event->node);
    indexEvent(pending.index, event);
}

void takePending(const PendingEvents &pending, struct ORXEvent *event) noexcept
{
    unindexEvent(pending.index, event);
    VRAKInlineList_removeNodeEA(pending.list, &event->node);
}

struct ORXEvent *findPending(const PendingEvents &pending, const struct ORXEventListener *listener,
                             const struct ORXEventCookie *cookie, int32_t cookieLength) noexcept
{
    const struct ORXEventPendingIndex *index = pending.index;
    if (index->off) {
        return findMatchingEvent(pending.list, listener, cookie, cookieLength);
    }
    // No buckets and not off means that no event with a cookie has been indexed yet, so there is
    // nothing to find.
    if (index->bucketCount == 0) {
        return nullptr;
    }
    /* A bucket lists its events newest first, as the list does. */
    for (struct ORXEvent *event = index->buckets[bucketOf(index, listener, cookie, cookieLength)]; event != nullptr;
         event = event->indexNext) {
        if (matches(event, listener, cookie, cookieLength)) {
            return event;
        }
    }
    return nullptr;
}

// Updates a matching pending event, or creates a new one that supersedes a matching event now
// being fired. The caller holds the generator's mutex, which guards the pending events and the
// clearing of active. A null return means that nothing was scheduled.
struct ORXEvent *placePosting(const PendingEvents &pending, const struct VRAKInlineList *firing,
                              struct VRAKFastBufferPool *pool, const struct ORXNtpTime *time,
                              const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                              const struct ORXEventCookie *cookie, int32_t cookieLength,
                              const struct ORXEventActivityInfo *information, bool retimeOnlyEarlier,
                              const char *method) noexcept
{
    struct ORXEvent *replaced = nullptr;
    // Without a cookie there is nothing to match on, so each such posting becomes an event of its
    // own.
    if (cookieLength > 0) {
        struct ORXEvent *event = findPending(pending, listener, cookie, cookieLength);
        if (event != nullptr) {
            // Does not disturb the index: the bytes that are hashed are equal already, and only
            // bytes past cookieLength can change.
            event->cookie = *cookie;
            if (information != nullptr) {
                copyActivityInfo(event, information);
            }
            // Under the earlier-only policy the posted times, not the deadlines, are compared.
            // With a pending time of 10 s, a posting for 12 s leaves time and snooze alone, while
            // one for 8 s replaces both.
            if (!retimeOnlyEarlier || ORXNtpTime_compare(time, &event->time) < 0) {
                setEventTimes(event, time, snooze);
            }
            return event;
        }
        replaced = findMatchingEvent(firing, listener, cookie, cookieLength);
    }
    struct ORXEvent *event =
        ORXEventGenerator_createEvent(pool, time, snooze, listener, cookie, cookieLength, information);
    if (event == nullptr) {
        /* A lost heartbeat or lease must not pass silently: the poster
         * learns that nothing was scheduled, and the event being fired (if
         * any) keeps its own re-arming. */
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kGeneratorSubmodule, nullptr, method, ORX_LOG_CREATION_FAILURE_s, "event");
        return nullptr;
    }
    // Done only after the new record exists. The firing thread still walks the old event, so it
    // cannot be removed here; with active cleared, rescheduleEvents returns it to the pool at the
    // end of the cycle.
    if (replaced != nullptr) {
        storeActive(replaced, 0);
    }
    addPending(pending, event);
    return event;
}

bool isTimeBasedLoggingOn(const struct ORXNtpTime *threshold) noexcept
{
    // A threshold of 0xFFFFFFFF seconds, the default property value, means off. The log masks are
    // tested too, so that no clock readings are taken for a warning that would not be printed.
    return (ORXEventLog_g_instrumentationMask & ORX_LOG_BIT_WARNING) != 0 &&
           (ORXEventLog_g_submoduleMask & kGeneratorSubmodule) != 0 && threshold->sec < INT64_C(0xFFFFFFFF);
}

// Calls the listeners without moving any event; rescheduleEvents sorts them out afterwards. On
// return next has been lowered to the earliest deadline among the re-armed events, so the caller
// must set it beforehand; it may be null.
void fireEvents(struct VRAKInlineList *firing, const FiringSettings &settings, const struct ORXNtpTime *now,
                struct VRAKWorker *worker, struct ORXNtpTime *next) noexcept
{
    struct ORXOsapiContext *context = activityContextOf(worker);
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(firing); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        struct ORXEvent *event = (struct ORXEvent *)node;
        const uint32_t pushed = pushActivity(context, settings.identity, event);
        // A listener that asks to be kept has to set the new time. If it leaves the zero, the new
        // deadline is just the snooze counted from time zero.
        struct ORXNtpTime newTime = ORX_NTP_TIME_ZERO_INITIALIZER;
        struct ORXNtpTime newSnooze = event->snooze;
        struct ORXNtpTime start = ORX_NTP_TIME_ZERO_INITIALIZER;
        if (settings.timeBasedLogging) {
            ORXClock_getTime(settings.clock, &start);
            // Events with time zero are skipped, as their delay would come out as the whole clock
            // reading.
            if (ORXNtpTime_sign(&event->time) > 0 && ORXNtpTime_compare(&event->time, &start) < 0) {
                struct ORXNtpTime delay;
                ORXNtpTime_subtract(&delay, &start, &event->time);
                checkThreshold(settings, &delay, "waiting to trigger", worker);
            }
        }
        const int32_t keep = event->listener->onEvent(event->listener, &newTime, &newSnooze, now, &event->time,
                                                      &event->snooze, &event->cookie, worker);
        if (!keep) {
            // Here active is cleared because the listener is done with the event; placePosting
            // clears the same word for a replaced event. Either way the record is not re-armed.
            storeActive(event, 0);
        } else if (loadActive(event)) {
            // Reached only if no posting has replaced the event so far; otherwise the newer
            // posting's times win. A replacement that comes after this test is still caught, since
            // rescheduleEvents reads active again.
            setEventTimes(event, &newTime, &newSnooze);
            if (next != nullptr && ORXNtpTime_compare(&event->deadline, next) < 0) {
                *next = event->deadline;
            }
        }
        // Popped before the closing clock reading, and well before the record can go back to the
        // pool: the context entry points into the event itself.
        popActivity(context, pushed);
        if (settings.timeBasedLogging) {
            struct ORXNtpTime end = ORX_NTP_TIME_ZERO_INITIALIZER;
            ORXClock_getTime(settings.clock, &end);
            struct ORXNtpTime duration;
            ORXNtpTime_subtract(&duration, &end, &start);
            checkThreshold(settings, &duration, "executing", worker);
        }
    }
}

// Empties the firing list: active events go back to pending, the others to the pool. Needs the
// mutex, both for the pending list and index and so that no posting clears active between the test
// and the move.
void rescheduleEvents(struct VRAKInlineList *firing, const PendingEvents &pending,
                      struct VRAKFastBufferPool *pool) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(firing);
    while (node != nullptr) {
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        VRAKInlineList_removeNodeEA(firing, node);
        if (loadActive((struct ORXEvent *)node)) {
            addPending(pending, (struct ORXEvent *)node);
        } else {
            VRAKFastBufferPool_returnBuffer(pool, node);
        }
        node = following;
    }
}

struct VRAKFastBufferPool *newEventPool(int32_t initialCount, int32_t maximalCount, int32_t increment) noexcept
{
    struct VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth.initial = initialCount;
    poolProperty.growth.maximal = maximalCount;
    poolProperty.growth.increment = increment;
    return VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct ORXEvent), (int32_t)alignof(struct ORXEvent),
                                            nullptr, nullptr, nullptr, nullptr, &poolProperty, "struct ORXEvent", 0);
}

// Returns the pool to use from now on. On success the old pool is deleted, so the caller must
// replace its pointer; on failure the old pool is returned and the events have not been touched.
// The firing list must be empty, because only pending events are moved out of the old pool.
struct VRAKFastBufferPool *moveEventsToNewPool(const PendingEvents &pending, struct VRAKFastBufferPool *pool,
                                               int32_t initialCount, int32_t maximalCount, int32_t increment) noexcept
{
    const int32_t live = VRAKInlineList_getSize(pending.list);
    /* The live events take the new pool's initial buffers and the blocks
     * it grows; the blocks are bounded in size, so a later trim gives back
     * those whose events went. */
    struct VRAKFastBufferPool *fresh = newEventPool(initialCount, maximalCount, increment);
    if (fresh == nullptr) return pool;
    /* Every buffer first, chained through their nodes, so that the move
     * itself cannot fail half way. */
    struct VRAKInlineListNode *spare = nullptr;
    // With three live events, three buffers are reserved before the first one is copied.
    for (int32_t i = 0; i < live; ++i) {
        auto *node = (struct VRAKInlineListNode *)VRAKFastBufferPool_getBufferWithSize(
            fresh, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (node == nullptr) {
            VRAKFastBufferPool_delete(fresh);
            return pool;
        }
        node->next = spare;
        spare = node;
    }
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(pending.list);
    while (node != nullptr) {
        struct VRAKInlineListNode *following = VRAKInlineListNode_getNext(node);
        struct VRAKInlineListNode *target = spare;
        // The chain runs through the target's own node, which the copy below overwrites, so the
        // next spare has to be read first.
        spare = spare->next;
        const auto *from = (const struct ORXEvent *)node;
        auto *to = (struct ORXEvent *)target;
        memcpy(to, from, sizeof(*to));
        // A pointer into the event's own parameter storage would, after the plain byte copy, still
        // refer to the old buffer. Pointers to anything else stay valid and are kept.
        if (from->activityInfo.activityResource.resource.params ==
            from->activityInfo.activityResource.parameterStorage) {
            to->activityInfo.activityResource.resource.params = to->activityInfo.activityResource.parameterStorage;
        }
        // The copy also brought over the old node's list links. They are cleared so that the new
        // node enters the list as an unlinked one.
        to->node.inlineList = nullptr;
        to->node.next = nullptr;
        to->node.prev = nullptr;
        // Inserting next to the old node before removing it keeps the order of the list.
        VRAKInlineList_addNodeBeforeEA(pending.list, target, node);
        VRAKInlineList_removeNodeEA(pending.list, node);
        VRAKFastBufferPool_returnBuffer(pool, node);
        node = following;
    }
    rebuildIndex(pending);
    VRAKFastBufferPool_delete(pool);
    return fresh;
}

// Also takes the index down and leaves it zeroed. Both lists are emptied into the pool before it
// is deleted, so no other thread may be using the generator's events any more. A null pool means
// there is nothing to release.
void deleteEventPool(const PendingEvents &pending, struct VRAKInlineList *firing,
                     struct VRAKFastBufferPool *pool) noexcept
{
    if (pool == nullptr) {
        return;
    }
    ORXOsapiHeap_freeArray(pending.index->buckets);
    memset(pending.index, 0, sizeof(*pending.index));
    returnAllEvents(pending.list, pool);
    returnAllEvents(firing, pool);
    VRAKFastBufferPool_delete(pool);
}

// Returns the caller's buffer, so two times in one message need two buffers. 10.5 s prints as
// {0000000a,80000000}; the longest result, with 16 digits of seconds, takes 27 characters and the
// terminator.
const char *formatTime(char (&buffer)[32], const struct ORXNtpTime *time) noexcept
{
    snprintf(buffer, sizeof(buffer), "{%08llx,%08X}", (unsigned long long)time->sec, time->frac);
    return buffer;
}

} // namespace zeph::event::detail

extern "C" {

// Gives back a record that is in no list and no index; adding it is up to the caller. The cookie
// is copied as a whole struct, whatever cookieLength says, so the caller must supply a full one.
struct ORXEvent *ORXEventGenerator_createEvent(struct VRAKFastBufferPool *pool, const struct ORXNtpTime *time,
                                               const struct ORXNtpTime *snooze, struct ORXEventListener *listener,
                                               const struct ORXEventCookie *cookie, int32_t cookieLength,
                                               const struct ORXEventActivityInfo *information) noexcept
{
    using namespace zeph::event::detail;
    struct ORXEvent *event =
        (struct ORXEvent *)VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
    if (event == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kGeneratorSubmodule, nullptr, __func__, ORX_LOG_CREATION_FAILURE_s, "event");
        return nullptr;
    }
    setEventTimes(event, time, snooze);
    event->listener = listener;
    event->cookie = *cookie;
    // A plain write is enough, as no other thread can reach the event before it is added to a
    // list.
    event->active = 1;
    event->cookieLength = cookieLength;
    copyActivityInfo(event, information);
    // A buffer from the pool may carry an earlier event's contents, so the links are cleared
    // explicitly.
    event->node.inlineList = nullptr;
    event->node.next = nullptr;
    event->node.prev = nullptr;
    event->indexNext = nullptr;
    return event;
}

} // extern "C"
