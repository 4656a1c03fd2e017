/* The command dispatcher: the queue of received commands and the command
 * thread that runs them; see CommandDispatcher.h.
 *
 * Records: the dispatcher owns its thread, the wake semaphore, the event
 * pool with its mutex and every CommandEvent taken from the pool. A
 * CommandEvent is in `pending` from its arrival until the command thread
 * takes it for its selection (or cannot run it), and in `toRun` from its
 * arrival until the thread picks it up; both lists are changed under the
 * owner's participant lock, by the delivering threads (append) and the
 * command thread (unlink). A record the thread could not run (library not
 * enabled, stopping) stays in `pending` and is freed by finalize.
 *
 * Lifecycle: initialize (pool, semaphores, thread) -> dispatchCommand ...
 * -> prefinalize (stopping set under the participant lock, thread woken and
 * joined) -> finalize (records still queued freed, pool and semaphores
 * deleted).
 *
 * applyCommandEvent, per command on the thread: library lock, selection
 * (the record leaves `pending`), resource locks with owner bit 2,
 * processing (the library lock released first for the two logging
 * commands), unlock, reply, wait for the acknowledgement, dispose. */
#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/command/Command_impl.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "zephc/DdsMonitoring.h"

namespace zeph::monitoring::detail {
namespace {

const char *const DISPATCH = "ORX_MonitoringCommandDispatcher_dispatchCommand";
const char *const APPLY = "ORX_MonitoringCommandDispatcher_applyCommandEvent";
const char *const INITIALIZE = "ORX_MonitoringCommandDispatcher_initialize";

using Dispatcher = ORX_MonitoringCommandDispatcher;
using Reply = DDS_Monitoring_MonitoringService_Reply;

void countUp(uint64_t *counter) { __atomic_add_fetch(counter, 1u, __ATOMIC_RELAXED); }

CommandEvent *eventOfPending(VRAKInlineListNode *node)
{
    return reinterpret_cast<CommandEvent *>(reinterpret_cast<char *>(node) - offsetof(CommandEvent, pendingNode));
}

CommandEvent *eventOfRun(VRAKInlineListNode *node)
{
    return reinterpret_cast<CommandEvent *>(reinterpret_cast<char *>(node) - offsetof(CommandEvent, runNode));
}

bool lockParticipant(Dispatcher *d) { return d->owner.ops->lock_participant(d->owner.owner) == 1; }
bool unlockParticipant(Dispatcher *d) { return d->owner.ops->unlock_participant(d->owner.owner) == 1; }

/* ---- Event records ---------------------------------------------------- */

/* A zeroed record with an initialised request, or null (logged). */
CommandEvent *takeEvent(Dispatcher *d)
{
    if (ORXOsapiSemaphore_take(d->poolMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return nullptr;
    void *buffer = VRAKFastBufferPool_getBufferWithSize(d->eventPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
    (void)ORXOsapiSemaphore_give(d->poolMutex);
    if (buffer == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(DISPATCH, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Command event data from pool\n");
        return nullptr;
    }
    auto *e = static_cast<CommandEvent *>(buffer);
    memset(e, 0, sizeof(*e));
    e->dispatcher = d;
    if (!DDS_Monitoring_MonitoringService_Request_initialize(&e->request)) {
        ORX_MONITORING_COMMAND_ERROR(DISPATCH, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Monitoring Command sample\n");
        DDS_Monitoring_MonitoringService_Request_finalize(&e->request);
        (void)ORXOsapiSemaphore_take(d->poolMutex, nullptr);
        VRAKFastBufferPool_returnBuffer(d->eventPool, e);
        (void)ORXOsapiSemaphore_give(d->poolMutex);
        return nullptr;
    }
    return e;
}

/* Cleans the record (request released) and returns it to the pool. */
void returnEvent(Dispatcher *d, CommandEvent *e)
{
    DDS_Monitoring_MonitoringService_Request_finalize(&e->request);
    if (ORXOsapiSemaphore_take(d->poolMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) abort();
    VRAKFastBufferPool_returnBuffer(d->eventPool, e);
    if (ORXOsapiSemaphore_give(d->poolMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) abort();
}

/* ---- dispatchCommand steps -------------------------------------------------- */

/* The reply's addressee: the requester's service-request reader, the
 * writer's GUID with the reader's entity id. */
void fillIdentity(CommandEvent *e, const DDS_ServiceRequest &sample, const DDS_ServiceRequestSampleInfo &info,
                  const DDS_GUID_t &writerGuid)
{
    ORX_MonitoringCommandReplyIdentity &id = e->identity;
    id.instance_id = sample.instance_id;
    id.command_uuid = info.related_source_guid;
    if (DDS_GUID_equals(&id.command_uuid, &DDS_GUID_UNKNOWN)) {
        ORX_MONITORING_COMMAND_LOCAL(DISPATCH, ORX_LOG_PROCESSING_TEMPLATE,
                                     "Command request without command UUID, using instance_id "
                                     "(" ORX_MONITORING_COMMAND_GUID_FMT ") ",
                                     ORX_MONITORING_COMMAND_GUID_ARGS(sample.instance_id.value));
        id.command_uuid = sample.instance_id;
    }
    DDS_GUID_t reader = writerGuid;
    reader.value[12] = (uint8_t)(DDS_SERVICE_REQUEST_READER_ENTITY_ID >> 24);
    reader.value[13] = (uint8_t)(DDS_SERVICE_REQUEST_READER_ENTITY_ID >> 16);
    reader.value[14] = (uint8_t)(DDS_SERVICE_REQUEST_READER_ENTITY_ID >> 8);
    reader.value[15] = (uint8_t)DDS_SERVICE_REQUEST_READER_ENTITY_ID;
    DDS_GUID_to_instance_handle(&reader, &id.reply_target);
}

/* A drop that a peer can cause at line rate costs one rate-limited line. */
void logDrop(Dispatcher *d, const char *why, const DDS_GUID_t &writerGuid)
{
    if (!ORXLog_isOn(ORX_MonitoringLog_g_instrumentationMask, ORX_MonitoringLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                     ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN, nullptr)) {
        return;
    }
    uint64_t refused = 0;
    if (!ORXOsapiRateLimiter_admit(&d->dropLimiter, &refused)) return;
    ORX_MONITORING_COMMAND_LOG(ORX_LOG_BIT_WARNING, DISPATCH, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                               "Command request from writer (" ORX_MONITORING_COMMAND_GUID_FMT
                               "): %s; %llu more drops not logged",
                               ORX_MONITORING_COMMAND_GUID_ARGS(writerGuid.value), why, (unsigned long long)refused);
}

/* Appends the record to both lists unless the queue is full or the
 * dispatcher stops. 1 queued, 0 full, -1 stopping, -2 lock failure. */
int32_t enqueue(Dispatcher *d, CommandEvent *e)
{
    if (!lockParticipant(d)) {
        ORX_MONITORING_COMMAND_ERROR(DISPATCH, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Participant");
        return -2;
    }
    int32_t result = 1;
    if (isStopping(d)) {
        result = -1;
    } else if (VRAKInlineList_getSize(&d->pending) >= d->property.max_pending_commands) {
        result = 0;
    } else {
        VRAKInlineList_addNodeToBackEA(&d->pending, &e->pendingNode);
        VRAKInlineList_addNodeToBackEA(&d->toRun, &e->runNode);
    }
    if (!unlockParticipant(d)) abort();
    return result;
}

/* Takes a queued record back off both lists (the wake could not be given). */
void dequeue(Dispatcher *d, CommandEvent *e)
{
    if (!lockParticipant(d)) abort();
    if (e->pendingNode.inlineList != nullptr) VRAKInlineList_removeNodeEA(&d->pending, &e->pendingNode);
    if (e->runNode.inlineList != nullptr) VRAKInlineList_removeNodeEA(&d->toRun, &e->runNode);
    if (!unlockParticipant(d)) abort();
}

/* Decoded, addressed and with its handlers, or null (dropped: logged,
 * counted, returned to the pool). */
CommandEvent *prepareEvent(Dispatcher *d, const DDS_ServiceRequest &sample, const DDS_ServiceRequestSampleInfo &info,
                           const DDS_GUID_t &writerGuid)
{
    CommandEvent *e = takeEvent(d);
    if (e == nullptr) return nullptr;
    fillIdentity(e, sample, info, writerGuid);
    ORX_MONITORING_COMMAND_LOCAL(DISPATCH, ORX_LOG_PROCESSING_TEMPLATE, "Command with SN %d %d, ",
                                 (int)info.publication_sequence_number_high, (int)info.publication_sequence_number_low);
    if (!ORX_MonitoringCommandHelper_octetSeqToRequest(&e->request, &sample.request_body)) {
        countUp(&d->counts.malformed);
        logDrop(d, "the body is not a monitoring request", writerGuid);
        returnEvent(d, e);
        return nullptr;
    }
    e->row = findCommand(e->request.data._d);
    if (e->row == nullptr) {
        countUp(&d->counts.rejected);
        /* A peer's unknown command hash: logged rate-limited with the other
         * refused requests. */
        logDrop(d, "unsupported monitoring command", writerGuid);
        returnEvent(d, e);
        return nullptr;
    }
    return e;
}

/* ---- applyCommandEvent steps ---------------------------------------------- */

/* 0 locked, 1 lock error, 2 not enabled or stopping. */
int32_t lockLibraryIfRunning(Dispatcher *d)
{
    if (isStopping(d)) return ORX_MONITORING_LOCK_NOT_ENABLED;
    int32_t rc;
    do {
        rc = ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, &d->property.library_lock_timeout);
    } while (rc == ORX_MONITORING_LOCK_TIMEOUT && !isStopping(d));
    if (rc == ORX_MONITORING_LOCK_TIMEOUT) return ORX_MONITORING_LOCK_NOT_ENABLED;
    if (rc == ORX_MONITORING_LOCK_ERROR) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Library");
    } else if (rc == ORX_MONITORING_LOCK_NOT_ENABLED) {
        ORX_MONITORING_COMMAND_LOCAL(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                     "The monitoring library is not enabled");
    }
    return rc;
}

bool unlockLibrary()
{
    if (ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Monitoring Library");
        return false;
    }
    return true;
}

/* Unlinks the record from the pending list under the participant lock. */
bool unlinkPending(Dispatcher *d, CommandEvent *e)
{
    if (!lockParticipant(d)) return false;
    if (e->pendingNode.inlineList != nullptr) VRAKInlineList_removeNodeEA(&d->pending, &e->pendingNode);
    e->removed = 1;
    return unlockParticipant(d);
}

/* For a command without handlers and a reply that cannot be made: the
 * record leaves the pending list under the library lock. */
void removeEventDataFromList(Dispatcher *d, CommandEvent *e)
{
    const int32_t rc = lockLibraryIfRunning(d);
    if (rc != ORX_MONITORING_LOCK_OK) {
        if (rc == ORX_MONITORING_LOCK_ERROR) {
            ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                         "Monitoring Library with return code %d", (int)rc);
        }
        return;
    }
    if (!unlinkPending(d, e)) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Participant");
    }
    (void)unlockLibrary();
}

bool setResourceLocks(Dispatcher *d, const CommandResources *r, bool lock)
{
    if (r->length == 0) return true;
    ORX_MonitoringResourceRegistry *registry = d->owner.registry;
    if (registry == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Resource registry");
        return false;
    }
    if (!ORX_MonitoringResourceRegistry_takeMutex(registry)) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Resources mutex");
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < r->length; ++i) {
        if (!lock) {
            ORX_MonitoringResource_unlock(r->items[i], ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND);
        } else if (!ORX_MonitoringResource_lock(r->items[i], ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND)) {
            ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Monitoring Resource at index %d",
                                         (int)i);
            for (int32_t j = 0; j < i; ++j) {
                ORX_MonitoringResource_unlock(r->items[j], ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND);
            }
            ok = false;
            break;
        }
    }
    if (!ORX_MonitoringResourceRegistry_giveMutex(registry)) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Resources mutex");
        return false;
    }
    return ok;
}

void logCommand(const char *tmplText, const ORXLogMessage *tmpl, const CommandEvent *e)
{
    ORX_MONITORING_COMMAND_ERROR(APPLY, tmpl, "%s with hash %d and UUID: (" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                 tmplText, (int)e->row->hash,
                                 ORX_MONITORING_COMMAND_GUID_ARGS(e->identity.command_uuid.value));
}

/* The record leaves the pending list, the handler selects, the resources
 * are locked. The handler's result (-1 when a lock step failed). */
int32_t getAndLockMatchingResources(Dispatcher *d, CommandEvent *e, CommandResources *r, Reply *reply)
{
    if (!unlinkPending(d, e)) {
        logCommand("Monitoring Participant while processing monitoring command", ORX_LOG_FAILED_TO_LOCK_TEMPLATE, e);
        return COMMAND_FAILED_SILENT;
    }
    const int32_t result = e->row->getResources(d, r, reply, &e->request);
    if (result == COMMAND_DONE) {
        if (!setResourceLocks(d, r, true)) {
            logCommand("Monitoring Resources for command", ORX_LOG_FAILED_TO_LOCK_TEMPLATE, e);
            return COMMAND_FAILED_SILENT;
        }
        return COMMAND_DONE;
    }
    if (result != COMMAND_NOTHING) logCommand("Monitoring Resources for command", ORX_LOG_FAILED_TO_GET_TEMPLATE, e);
    return result;
}

void sendCommandReply(Dispatcher *d, const CommandEvent *e, const Reply *reply)
{
    if (isStopping(d)) {
        ORX_MONITORING_COMMAND_LOCAL(APPLY, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                     "Monitoring Command reply for command with hash: '%d' and UUID: "
                                     "(" ORX_MONITORING_COMMAND_GUID_FMT "). The dispatcher was disabled",
                                     (int)e->row->hash,
                                     ORX_MONITORING_COMMAND_GUID_ARGS(e->identity.command_uuid.value));
        return;
    }
    if (ORX_MonitoringCommandDispatcher_sendReplyAndDispose(d->writer, &e->identity, reply,
                                                            &d->property.acknowledgment_timeout)) {
        countUp(&d->counts.replied);
    }
}

/* Processing with the resources locked; the library lock is held on entry
 * and *libraryHeld tells whether it still is on exit. */
void processLocked(Dispatcher *d, CommandEvent *e, CommandResources *r, Reply *reply, bool *libraryHeld)
{
    if (!e->row->keepsLibraryLock) {
        *libraryHeld = false;
        if (!unlockLibrary()) {
            (void)setResourceLocks(d, r, false);
            return;
        }
    }
    if (isStopping(d)) {
        sendCommandReply(d, e, reply); /* logs that the dispatcher was disabled */
        (void)setResourceLocks(d, r, false);
        return;
    }
    const int32_t result = e->row->process(d, reply, r, &e->request);
    if (result != COMMAND_DONE && result != COMMAND_NOTHING)
        logCommand("Command", ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, e);
    const bool unlocked = setResourceLocks(d, r, false);
    if (!unlocked) logCommand("Monitoring Resources for command", ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, e);
    if (result == COMMAND_FAILED_SILENT || !unlocked) return;
    if (*libraryHeld) {
        *libraryHeld = false;
        if (!unlockLibrary()) return;
    }
    sendCommandReply(d, e, reply);
}

void runWithHandlers(Dispatcher *d, CommandEvent *e, CommandResources *r, Reply *reply)
{
    const int32_t lock = lockLibraryIfRunning(d);
    if (lock != ORX_MONITORING_LOCK_OK) {
        if (lock == ORX_MONITORING_LOCK_NOT_ENABLED && !isStopping(d)) {
            ORX_MONITORING_COMMAND_LOCAL(APPLY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                         "The monitoring library is not enabled while processing command with hash "
                                         "%d and UUID: (" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                         (int)e->row->hash,
                                         ORX_MONITORING_COMMAND_GUID_ARGS(e->identity.command_uuid.value));
        }
        return;
    }
    bool libraryHeld = true;
    const int32_t selected = getAndLockMatchingResources(d, e, r, reply);
    if (selected == COMMAND_DONE) {
        processLocked(d, e, r, reply, &libraryHeld);
    } else if ((selected == COMMAND_FAILED || selected == COMMAND_NOTHING) && !isStopping(d)) {
        sendCommandReply(d, e, reply); /* under the library lock */
    }
    if (libraryHeld) (void)unlockLibrary();
}

/* One command on the command thread (the record was taken off toRun). */
void applyCommandEvent(Dispatcher *d, CommandEvent *e)
{
    if (isStopping(d)) return;
    ORX_MONITORING_COMMAND_LOCAL(APPLY, ORX_LOG_PROCESSING_TEMPLATE,
                                 "Monitoring Command with hash %d and UUID: (" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                 (int)e->row->hash, ORX_MONITORING_COMMAND_GUID_ARGS(e->identity.command_uuid.value));
    CommandResources resources{nullptr, 0, 0};
    Reply reply;
    if (!DDS_Monitoring_MonitoringService_Reply_initialize(&reply)) {
        ORX_MONITORING_COMMAND_ERROR(APPLY, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Reply sample");
        removeEventDataFromList(d, e);
    } else if (e->row->getResources == nullptr) {
        removeEventDataFromList(d, e);
        if (!isStopping(d) && e->removed) (void)sendUnsupportedCommandReply(d, &reply, e);
    } else {
        runWithHandlers(d, e, &resources, &reply);
    }
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    if (e->removed) returnEvent(d, e);
    CommandResources_release(&resources);
    countUp(&d->counts.processed);
}

/* The record the thread runs next, off toRun; null when none. */
CommandEvent *nextToRun(Dispatcher *d)
{
    if (!lockParticipant(d)) return nullptr;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&d->toRun);
    if (node != nullptr) VRAKInlineList_removeNodeEA(&d->toRun, node);
    if (!unlockParticipant(d)) abort();
    return node != nullptr ? eventOfRun(node) : nullptr;
}

void *runCommandThread(void *param)
{
    auto *d = static_cast<Dispatcher *>(param);
    for (;;) {
        if (ORXOsapiSemaphore_take(d->wake, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK || isStopping(d)) break;
        CommandEvent *e = nextToRun(d);
        if (e != nullptr) applyCommandEvent(d, e);
    }
    return nullptr;
}

/* Frees every record still in the pending list (prefinalized: no thread). */
void freePending(Dispatcher *d)
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&d->pending); n != nullptr;
         n = VRAKInlineList_getFirst(&d->pending)) {
        CommandEvent *e = eventOfPending(n);
        VRAKInlineList_removeNodeEA(&d->pending, n);
        if (e->runNode.inlineList != nullptr) VRAKInlineList_removeNodeEA(&d->toRun, &e->runNode);
        returnEvent(d, e);
    }
}

bool validProperty(const ORX_MonitoringCommandDispatcherSettings *p)
{
    return p != nullptr && p->max_pending_commands >= 1;
}

bool validOwner(const ORX_MonitoringCommandOwner *o)
{
    return o != nullptr && o->ops != nullptr && o->ops->lock_participant != nullptr &&
           o->ops->unlock_participant != nullptr;
}

bool createParts(Dispatcher *d)
{
    const ORXOsapiSemaphoreProperty none{0, 0};
    d->poolMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, &none);
    d->wake = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_COUNTING, &none);
    if (d->poolMutex == nullptr || d->wake == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Binary semaphore\n");
        return false;
    }
    VRAKFastBufferPoolProperty pool = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    d->eventPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(CommandEvent), 8, nullptr, nullptr, nullptr, nullptr, &pool,
                                         "struct ORX_MonitoringCommandDispatcherEventData", 0);
    if (d->eventPool == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                     "Event data fast buffer pool");
        return false;
    }
    d->thread = ORXOsapiJoinableThread_new(ORX_MONITORING_COMMAND_THREAD_NAME, d->property.thread_priority, 0,
                                           d->property.thread_stack_size, nullptr, runCommandThread, d);
    if (d->thread == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "Monitoring Command dispatcher with thread name %s",
                                     ORX_MONITORING_COMMAND_THREAD_NAME);
        return false;
    }
    return true;
}

uint32_t millisecondsOf(const DDS_Duration_t &d)
{
    if (d.sec == DDS_DURATION_INFINITE_SEC || d.nanosec == DDS_DURATION_INFINITE_NSEC)
        return ORX_OSAPI_THREAD_WAIT_FOREVER;
    const uint64_t ms = (uint64_t)(d.sec < 0 ? 0 : d.sec) * 1000u + d.nanosec / 1000000u;
    return ms >= ORX_OSAPI_THREAD_WAIT_FOREVER ? ORX_OSAPI_THREAD_WAIT_FOREVER - 1 : (uint32_t)ms;
}

} // namespace

bool isStopping(const ORX_MonitoringCommandDispatcher *d) noexcept
{
    return __atomic_load_n(&d->stopping, __ATOMIC_ACQUIRE) != 0;
}

bool CommandResources_append(CommandResources *r, ORX_MonitoringResource *resource) noexcept
{
    if (r->length == r->maximum) {
        const int32_t grown = r->maximum == 0 ? 8 : r->maximum * 2;
        void *items = realloc(r->items, (size_t)grown * sizeof(*r->items));
        if (items == nullptr) return false;
        r->items = static_cast<ORX_MonitoringResource **>(items);
        r->maximum = grown;
    }
    r->items[r->length++] = resource;
    return true;
}

void CommandResources_clear(CommandResources *r) noexcept { r->length = 0; }

void CommandResources_release(CommandResources *r) noexcept
{
    free(r->items);
    *r = CommandResources{nullptr, 0, 0};
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_MonitoringCommandDispatcher_initialize(struct ORX_MonitoringCommandDispatcher *d,
                                                   const struct ORX_MonitoringCommandOwner *owner,
                                                   DDS_DataWriter *writer,
                                                   const ORX_MonitoringCommandDispatcherSettings *property) noexcept
{
    if (d == nullptr) return 0;
    memset(d, 0, sizeof(*d));
    if (!validOwner(owner) || !validProperty(property) || writer == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(INITIALIZE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Command dispatcher property");
        return 0;
    }
    d->owner = *owner;
    d->writer = writer;
    d->property = *property;
    d->dropLimiter = ORXOsapiRateLimiter ORX_OSAPI_RATE_LIMITER_INITIALIZER(
        ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST, ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS);
    VRAKInlineList_init(&d->pending);
    VRAKInlineList_init(&d->toRun);
    if (!createParts(d)) {
        (void)ORX_MonitoringCommandDispatcher_finalize(d);
        return 0;
    }
    return 1;
}

struct ORX_MonitoringCommandDispatcher *
ORX_MonitoringCommandDispatcher_new(const struct ORX_MonitoringCommandOwner *owner, DDS_DataWriter *writer,
                                    const ORX_MonitoringCommandDispatcherSettings *property) noexcept
{
    auto *d = static_cast<Dispatcher *>(calloc(1, sizeof(Dispatcher)));
    if (d == nullptr) {
        ORX_MONITORING_COMMAND_ERROR("ORX_MonitoringCommandDispatcher_new", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "'struct ORX_MonitoringCommandDispatcher' with size %u\n",
                                     (unsigned)sizeof(Dispatcher));
        return nullptr;
    }
    if (!ORX_MonitoringCommandDispatcher_initialize(d, owner, writer, property)) {
        ORX_MONITORING_COMMAND_ERROR("ORX_MonitoringCommandDispatcher_new", ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                     "Monitoring Command dispatcher\n");
        free(d);
        return nullptr;
    }
    return d;
}

int32_t ORX_MonitoringCommandDispatcher_prefinalize(struct ORX_MonitoringCommandDispatcher *d) noexcept
{
    static const char *const METHOD = "ORX_MonitoringCommandDispatcher_prefinalize";
    if (d == nullptr) return 0;
    if (d->owner.ops != nullptr) {
        if (!lockParticipant(d)) {
            ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                         "Monitoring Library DomainParticipant");
            return 0;
        }
        __atomic_store_n(&d->stopping, 1, __ATOMIC_RELEASE);
        if (!unlockParticipant(d)) {
            ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                         "Monitoring Library DomainParticipant");
            return 0;
        }
    }
    __atomic_store_n(&d->stopping, 1, __ATOMIC_RELEASE);
    if (d->thread == nullptr) return 1;
    if (ORXOsapiSemaphore_give(d->wake) != ORX_OSAPI_SEMAPHORE_STATUS_OK ||
        !ORXOsapiJoinableThread_stopAndDelete(d->thread, millisecondsOf(d->property.stop_timeout))) {
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                     "Taking failure after timeout (%ds %uns).", (int)d->property.stop_timeout.sec,
                                     (unsigned)d->property.stop_timeout.nanosec);
        return 0;
    }
    d->thread = nullptr;
    return 1;
}

int32_t ORX_MonitoringCommandDispatcher_finalize(struct ORX_MonitoringCommandDispatcher *d) noexcept
{
    if (d == nullptr) return 1;
    if (d->thread != nullptr && !ORX_MonitoringCommandDispatcher_prefinalize(d)) return 0;
    if (d->eventPool != nullptr) {
        freePending(d);
        VRAKFastBufferPool_delete(d->eventPool);
        d->eventPool = nullptr;
    }
    ORXOsapiSemaphore_delete(d->wake);
    ORXOsapiSemaphore_delete(d->poolMutex);
    d->wake = nullptr;
    d->poolMutex = nullptr;
    d->writer = nullptr;
    d->property.acknowledgment_timeout = DDS_Duration_t{0, 0};
    d->property.library_lock_timeout = DDS_Duration_t{0, 0};
    d->property.stop_timeout = DDS_Duration_t{0, 0};
    return 1;
}

void ORX_MonitoringCommandDispatcher_delete(struct ORX_MonitoringCommandDispatcher *d) noexcept
{
    if (d != nullptr && ORX_MonitoringCommandDispatcher_finalize(d)) free(d);
}

int32_t ORX_MonitoringCommandDispatcher_dispatchCommand(struct ORX_MonitoringCommandDispatcher *d,
                                                        const DDS_ServiceRequest *sample,
                                                        const DDS_ServiceRequestSampleInfo *info) noexcept
{
    if (d == nullptr || sample == nullptr || info == nullptr) return 0;
    if (isStopping(d) || !info->valid_data || sample->service_id != DDS_MONITORING_SERVICE_REQUEST_ID) return 1;
    DDS_GUID_t writerGuid;
    DDS_GUID_from_instance_handle(&writerGuid, &info->publication_handle);
    if (!d->property.remote_administration_enabled) {
        countUp(&d->counts.disabled);
        logDrop(d, "remote administration is disabled", writerGuid);
        return 1;
    }
    CommandEvent *e = prepareEvent(d, *sample, *info, writerGuid);
    if (e == nullptr) return 0;
    const int32_t queued = enqueue(d, e);
    if (queued != 1) {
        if (queued == 0) {
            countUp(&d->counts.overCap);
            logDrop(d, "too many commands pending", writerGuid);
        }
        returnEvent(d, e);
        return queued == -1 ? 1 : 0;
    }
    if (ORXOsapiSemaphore_give(d->wake) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORX_MONITORING_COMMAND_ERROR(DISPATCH, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                     "Event to process monitoring command with hash: '%d' and UUID: "
                                     "(" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                     (int)e->row->hash,
                                     ORX_MONITORING_COMMAND_GUID_ARGS(e->identity.command_uuid.value));
        dequeue(d, e);
        returnEvent(d, e);
        return 0;
    }
    countUp(&d->counts.queued);
    ORX_MONITORING_COMMAND_LOCAL(DISPATCH, ORX_LOG_PROCESSING_TEMPLATE,
                                 "Command '%s' from writer (" ORX_MONITORING_COMMAND_GUID_FMT ") queued", e->row->name,
                                 ORX_MONITORING_COMMAND_GUID_ARGS(writerGuid.value));
    return 1;
}

void ORX_MonitoringCommandDispatcher_getCounts(const struct ORX_MonitoringCommandDispatcher *d,
                                               struct ORX_MonitoringCommandDispatcherCounts *out) noexcept
{
    out->queued = __atomic_load_n(&d->counts.queued, __ATOMIC_RELAXED);
    out->overCap = __atomic_load_n(&d->counts.overCap, __ATOMIC_RELAXED);
    out->disabled = __atomic_load_n(&d->counts.disabled, __ATOMIC_RELAXED);
    out->malformed = __atomic_load_n(&d->counts.malformed, __ATOMIC_RELAXED);
    out->rejected = __atomic_load_n(&d->counts.rejected, __ATOMIC_RELAXED);
    out->replied = __atomic_load_n(&d->counts.replied, __ATOMIC_RELAXED);
    out->processed = __atomic_load_n(&d->counts.processed, __ATOMIC_RELAXED);
}
