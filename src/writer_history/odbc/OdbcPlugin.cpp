/* The durable writer-history plug-in object: creation with its slot table,
 * pools, connection set and mutex; initialisation with its event thread;
 * destruction; the shared transaction rollback.
 *
 * Lifecycle: create -> initialize (timeout read; with event parameters the
 * event thread starts) -> histories come and go through the slots -> destroy
 * (event thread stopped and waited for, remaining connections released,
 * everything freed). Slots whose operations are not built yet answer
 * "unsupported".
 */
#include "writer_history/odbc/OdbcPlugin.h"

#include <stddef.h>
#include <string.h>

#include "event/activeGenerator/ActiveGenerator.h"
#include "event/timer/Timer.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common/PluginSlot.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace {

// Serves twice: create stores it so that the mutex can be taken before initialize has run, and
// initialize falls back to it when the attributes hold no "timeout".
constexpr int32_t kDefaultTimeoutSeconds = 10;
// Upper bound on how long cleanup waits for the event thread to report its end. It is separate
// from the configurable mutex timeout, so a "timeout" of 0 does not shorten this wait.
constexpr int64_t kEventThreadStopTimeoutSeconds = 10;
constexpr uint8_t kConnectionSetLevels = 31;
constexpr uint32_t kConnectionSetExpectedCount = 10;

// Only pointers to this type are formed here, so the incomplete declaration is enough.
struct PRESWriterHistoryDriverInstance;

/* How the plug-in's records appear in the driver's calls: the history as
 * an opaque pointer, an instance record as the driver's view of its
 * leading members (the record keeps that prefix, OdbcRecords.h). */
template <typename T>
struct OdbcSlotHandles {
    using type = T;
};
// Types without a specialisation pass through the primary template unchanged. Only the history and
// instance pointers differ between what the driver passes and what the operations take.
template <>
struct OdbcSlotHandles<struct WriterHistoryOdbc *> {
    using type = void *;
};
template <>
struct OdbcSlotHandles<struct WriterHistoryOdbcInstance *> {
    using type = struct PRESWriterHistoryDriverInstance *;
};
// The out-parameter form needs its own mapping, because a specialisation for a pointer does not
// apply to a pointer to that pointer. The operation stores a record pointer and the driver reads
// it back as its own view, which holds only while the record keeps the shared prefix.
template <>
struct OdbcSlotHandles<struct WriterHistoryOdbcInstance **> {
    using type = struct PRESWriterHistoryDriverInstance **;
};

// The operation is a template argument rather than a call argument, so each one gets its own
// instantiation of pluginSlot, with its parameter types mapped through OdbcSlotHandles. Use this
// for operations whose signature names the history or instance types that the mapping covers.
template <auto Operation>
ZEPH_WriterHistory_PluginOperation instanceSlot() noexcept
{
    return zeph::writer_history::detail::pluginSlot<OdbcSlotHandles, Operation, ZEPH_WriterHistory_PluginOperation>();
}

// Stores an operation under the generic slot type without adapting its parameters. The caller has
// to convert the slot back to the operation's real signature before calling it, and the compiler
// cannot report a mismatch, so a changed signature must be matched by hand on the calling side.
template <typename Function>
ZEPH_WriterHistory_PluginOperation odbcSlot(Function function) noexcept
{
    return reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(function));
}

// Entries assigned without a helper are checked by the compiler against the member's own type;
// those going through odbcSlot are not. A nullptr entry differs from an unsupported one: it has no
// function to answer, so a caller must test it before calling. Designated initialisers have to
// follow the declaration order of the members, so a new entry belongs at its member's position,
// not at the end.
#define UNSUPPORTED ZEPH_WriterHistory_Plugin_unsupported
/* Slot table of the plug-in. */
const struct ZEPH_WriterHistory_Plugin kOdbcPluginSlots = {
    .classId = ZEPH_WRITER_HISTORY_CLASS_ID_ODBC,
    .createHistory = WriterHistoryOdbcPlugin_createHistory,
    .destroyHistory = WriterHistoryOdbcPlugin_destroyHistory,
    .preDestroyHistory = WriterHistoryOdbcPlugin_preDestroyHistory,
    .addSample = odbcSlot(WriterHistoryOdbcPlugin_addSample),
    .addBatchSampleGroup = odbcSlot(WriterHistoryOdbcPlugin_addBatchSampleGroup),
    .addHistoricalSample = UNSUPPORTED,
    .returnSampleLoan = odbcSlot(WriterHistoryOdbcPlugin_returnSampleLoan),
    .findSample = odbcSlot(WriterHistoryOdbcPlugin_findSample),
    .getFirstAvailableSn = instanceSlot<WriterHistoryOdbcPlugin_getFirstAvailableSn>(),
    .getLastAvailableSn = instanceSlot<WriterHistoryOdbcPlugin_getLastAvailableSn>(),
    .getLastReplacingVirtualSn = nullptr,
    .getFirstNonReclaimableSn = instanceSlot<WriterHistoryOdbcPlugin_getFirstNonReclaimableSn>(),
    .checkSampleKeepDuration = instanceSlot<WriterHistoryOdbcPlugin_checkSampleKeepDuration>(),
    .changeFirstNonReclaimableSn = instanceSlot<WriterHistoryOdbcPlugin_changeFirstNonReclaimableSn>(),
    .makeSampleReclaimable = instanceSlot<WriterHistoryOdbcPlugin_makeSampleReclaimable>(),
    .getNonReclaimableSamplesCount = instanceSlot<WriterHistoryOdbcPlugin_getNonReclaimableSamplesCount>(),
    .getAppAckNonReclaimableSamplesCount = UNSUPPORTED,
    .setLifespan = instanceSlot<WriterHistoryOdbcPlugin_setLifespan>(),
    .pruneExpiredSamples = instanceSlot<WriterHistoryOdbcPlugin_pruneExpiredSamples>(),
    .beginCoherentChanges = instanceSlot<WriterHistoryOdbcPlugin_beginCoherentChanges>(),
    .beginSampleIteration = odbcSlot(WriterHistoryOdbcPlugin_beginSampleIteration),
    .nextSample = odbcSlot(WriterHistoryOdbcPlugin_nextSample),
    .endSampleIteration = odbcSlot(WriterHistoryOdbcPlugin_endSampleIteration),
    .registerInstance = instanceSlot<WriterHistoryOdbcPlugin_registerInstance>(),
    .findInstance = instanceSlot<WriterHistoryOdbcPlugin_findInstance>(),
    .returnInstanceLoan = instanceSlot<WriterHistoryOdbcPlugin_returnInstanceLoan>(),
    .setDeadline = instanceSlot<WriterHistoryOdbcPlugin_setDeadline>(),
    .setSampleKeepDuration = instanceSlot<WriterHistoryOdbcPlugin_setSampleKeepDuration>(),
    .scaleSampleKeepDuration = instanceSlot<WriterHistoryOdbcPlugin_scaleSampleKeepDuration>(),
    .checkDeadline = instanceSlot<WriterHistoryOdbcPlugin_checkDeadline>(),
    .beginInstanceIteration = instanceSlot<WriterHistoryOdbcPlugin_beginInstanceIteration>(),
    .beginInstanceIterationBySn = instanceSlot<WriterHistoryOdbcPlugin_beginInstanceIterationBySn>(),
    .nextInstance = instanceSlot<WriterHistoryOdbcPlugin_nextInstance>(),
    .nextInstanceBySn = instanceSlot<WriterHistoryOdbcPlugin_nextInstanceBySn>(),
    .endInstanceIteration = instanceSlot<WriterHistoryOdbcPlugin_endInstanceIteration>(),
    .endInstanceIterationBySn = instanceSlot<WriterHistoryOdbcPlugin_endInstanceIterationBySn>(),
    .flushBatch = odbcSlot(WriterHistoryOdbcPlugin_flushBatch),
    .initialize = WriterHistoryOdbcPlugin_initialize,
    .destroy = WriterHistoryOdbcPlugin_destroy,
    .getStatistics = WriterHistoryOdbcPlugin_getStatistics,
    .setStatistics = WriterHistoryOdbcPlugin_setStatistics,
    .getBatchInProgress = odbcSlot(WriterHistoryOdbcPlugin_getBatchInProgress),
    .getNextSn = instanceSlot<WriterHistoryOdbcPlugin_getNextSn>(),
    .getLastAvailableVirtualSn = odbcSlot(WriterHistoryOdbcPlugin_getLastAvailableVirtualSn),
    .setSampleKeepDurationMode = instanceSlot<WriterHistoryOdbcPlugin_setSampleKeepDurationMode>(),
    .getSerializationBufferWithParams = instanceSlot<WriterHistoryOdbcPlugin_getSerializationBufferWithParams>(),
    .returnSerializationBufferWithParams = instanceSlot<WriterHistoryOdbcPlugin_returnSerializationBufferWithParams>(),
    .purgeInstance = instanceSlot<WriterHistoryOdbcPlugin_purgeInstance>(),
    .assertRemoteReader = odbcSlot(WriterHistoryOdbcPlugin_assertRemoteReader),
    .removeRemoteReader = odbcSlot(WriterHistoryOdbcPlugin_removeRemoteReader),
    .assertAppAck = odbcSlot(WriterHistoryOdbcPlugin_assertAppAck),
    .setDurableSubscriptions = odbcSlot(WriterHistoryOdbcPlugin_setDurableSubscriptions),
    .getDurableSubscriptionInfo = odbcSlot(WriterHistoryOdbcPlugin_getDurableSubscriptionInfo),
    .setDurableSubscriptionInfo = odbcSlot(WriterHistoryOdbcPlugin_setDurableSubscriptionInfo),
    .getWriterInfo = odbcSlot(WriterHistoryOdbcPlugin_getWriterInfo),
    .setAutopurgeInstanceOnUnregisterDelay =
        instanceSlot<WriterHistoryOdbcPlugin_setAutopurgeInstanceOnUnregisterDelay>(),
    .setAutopurgeInstanceOnDisposeDelay = instanceSlot<WriterHistoryOdbcPlugin_setAutopurgeInstanceOnDisposeDelay>(),
    .isSampleAppAck = odbcSlot(WriterHistoryOdbcPlugin_isSampleAppAck),
    .getSessionSampleCount = UNSUPPORTED,
    .getCryptoTokens = odbcSlot(WriterHistoryOdbcPlugin_getCryptoTokens),
    .returnCryptoTokens = odbcSlot(WriterHistoryOdbcPlugin_returnCryptoTokens),
    /* No answer written: the caller's preset "yes" stands. */
    .isSampleWithinDurabilityWriterDepth = ZEPH_WriterHistory_Plugin_noOp,
    .retransformInstance = odbcSlot(WriterHistoryOdbcPlugin_retransformInstance),
    .retransformInstanceWithParams = odbcSlot(WriterHistoryOdbcPlugin_retransformInstanceWithParams),
    .retransformSample = odbcSlot(WriterHistoryOdbcPlugin_retransformSample),
    .retransformSampleWithParams = odbcSlot(WriterHistoryOdbcPlugin_retransformSampleWithParams),
    .storeKeyRevisionInterceptorState = odbcSlot(WriterHistoryOdbcPlugin_storeKeyRevisionInterceptorState),
    .createInstanceStateResponseSample = UNSUPPORTED,
    .returnInstanceStateResponseSample = nullptr,
    .getOriginalWriterInfoArray = odbcSlot(WriterHistoryOdbcPlugin_getOriginalWriterInfoArray),
    .setListener = WriterHistoryOdbcPlugin_setListener,
    .maxRemoteReaderFilters = -1,
    .changeFirstNonReclaimableSnCounted = nullptr,
    .getNonReclaimableHistoryAndSessionCount = nullptr,
    .getSampleInlineQosPool = instanceSlot<WriterHistoryOdbcPlugin_getSampleInlineQosPool>(),
    .getSampleShortInlineQosPool = nullptr,
};
#undef UNSUPPORTED

// Both pools share this policy: start with two buffers, grow without a limit, and ask for zeroed
// content, so that a new record starts with null pointers and zero counts. Alignment is the
// strictest fundamental one, which suits either record type. Returns null on failure, which create
// checks after each call.
struct VRAKFastBufferPool *newPool(int32_t size, const char *typeName) noexcept
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 2;
    property.growth.maximal = VRAK_FAST_BUFFER_POOL_UNLIMITED;
    property.zeroBufferContent = 1;
    return VRAKFastBufferPool_newWithParams(size, (int32_t)alignof(max_align_t), nullptr, nullptr, nullptr, nullptr,
                                            &property, typeName, 0);
}

// Called by the active generator when its thread has stopped; the parameter is the plug-in that
// initialize registered. The give releases the wait in cleanup, so the plug-in and its semaphore
// must stay alive until this has run.
void onEventThreadStopped(struct ORXEventActiveGenerator *, void *param, struct VRAKWorker *) noexcept
{
    struct WriterHistoryOdbcPlugin *plugin = (struct WriterHistoryOdbcPlugin *)param;
    (void)ORXOsapiSemaphore_giveWithLogging(plugin->eventSemaphore, 1);
}

} // namespace

// Key order of the connection set: first the DSN text, then the exclusive area. Two connections
// with the same DSN but different areas are therefore separate entries, while equal values in both
// compare as 0 and mean the same entry. Neither field may change while a connection is in the set,
// or lookups and removal would search in the wrong place. Both DSNs must be terminated strings.
int WriterHistoryOdbcPlugin_compareConnections(const void *left, const void *right) ORX_NOEXCEPT
{
    const struct WriterHistoryOdbcDatabaseConnection *a = (const struct WriterHistoryOdbcDatabaseConnection *)left;
    const struct WriterHistoryOdbcDatabaseConnection *b = (const struct WriterHistoryOdbcDatabaseConnection *)right;
    const int c = strcmp(a->dsn, b->dsn); /* bytes as unsigned char */
    if (c != 0) {
        // strcmp promises only the sign of its result, so it is reduced to -1 or 1 to match the
        // values returned below.
        return c < 0 ? -1 : 1;
    }
    // Relational comparison of pointers to unrelated objects has no dependable order in C++.
    // Comparing them as integers gives the consistent total order that a sorted set needs.
    const uint64_t x = (uint64_t)(uintptr_t)a->exclusiveArea;
    const uint64_t y = (uint64_t)(uintptr_t)b->exclusiveArea;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Builds the plug-in in steps, each attempted only while the earlier ones succeeded, and hands any
// partial result to cleanup. The output is cleared first, so after a failure the caller finds null
// there and never a half-built object.
int32_t ZEPH_WriterHistory_OdbcPlugin_create(struct ZEPH_WriterHistory_Plugin **pluginOut) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ZEPH_WriterHistory_OdbcPlugin_create";
    if (pluginOut == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *pluginOut = nullptr;
    struct WriterHistoryOdbcPlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct WriterHistoryOdbcPlugin)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                (int)sizeof(struct WriterHistoryOdbcPlugin));
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Cleanup decides what to release by testing members against null or zero, so everything must
    // be zeroed before the first step that can fail.
    memset(plugin, 0, sizeof(*plugin));
    // Each plug-in carries its own copy of the slot table, so a change to one object's slots
    // cannot affect another plug-in or the constant.
    plugin->parent = kOdbcPluginSlots;
    plugin->mutexTimeout.sec = kDefaultTimeoutSeconds;
    bool ok = true;
    plugin->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (plugin->mutex == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "connection mutex");
        ok = false;
    }
    if (ok) {
        plugin->historyPool = newPool((int32_t)sizeof(struct WriterHistoryOdbc), "WriterHistoryOdbc");
        if (plugin->historyPool == nullptr) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "allocate writer history handle buffer pool");
            ok = false;
        }
    }
    if (ok) {
        plugin->connectionPool = newPool((int32_t)sizeof(struct WriterHistoryOdbcDatabaseConnection),
                                         "struct WriterHistoryOdbcDatabaseConnection");
        if (plugin->connectionPool == nullptr) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "allocate database connection buffer pool");
            ok = false;
        }
    }
    if (ok) {
        // The set takes two steps, the allocator description and then the list built on it. It is
        // also the last thing create builds, so a failure in any step leaves connectionSetReady at
        // 0 and cleanup skips its connection loop.
        if (!VRAKSkiplist_newDefaultAllocator(&plugin->connectionSetDescription, kConnectionSetLevels,
                                              kConnectionSetExpectedCount)) {
            ok = false;
        } else if (!VRAKSkiplist_init(&plugin->connectionSet, &plugin->connectionSetDescription,
                                      WriterHistoryOdbcPlugin_compareConnections, nullptr, 0, 0)) {
            // Must be undone here: cleanup releases the description only when connectionSetReady
            // is set, and that flag is still 0 at this point.
            VRAKSkiplist_deleteDefaultAllocator(&plugin->connectionSetDescription);
            ok = false;
        } else {
            plugin->connectionSetReady = 1;
        }
        if (!ok) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "create database connection skiplist");
        }
    }
    if (!ok) {
        // Frees the plug-in itself as well, so the pointer must not be used after this call.
        WriterHistoryOdbcPlugin_cleanup(plugin, 1);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *pluginOut = &plugin->parent;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Installs a driver table, or removes it when driver is null. The table is copied by value, so the
// caller's structure need not outlive the call. The table and hasDriverTable change together under
// the plug-in mutex, so code holding that mutex never sees one without the other.
int32_t ZEPH_WriterHistory_OdbcPlugin_setDriver(struct ZEPH_WriterHistory_Plugin *pluginBase,
                                                const struct DLDRIVEROdbc *driver) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ZEPH_WriterHistory_OdbcPlugin_setDriver";
    // The class id is checked before the cast below, because a plug-in of another class would have
    // a different layout behind the same base.
    if (pluginBase == nullptr || pluginBase->classId != ZEPH_WRITER_HISTORY_CLASS_ID_ODBC) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The cast relies on parent being the first member of the plug-in, since create hands out the
    // address of that member.
    struct WriterHistoryOdbcPlugin *plugin = (struct WriterHistoryOdbcPlugin *)pluginBase;
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "take plugin mutex");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (driver != nullptr) {
        plugin->driverTable = *driver;
        plugin->hasDriverTable = 1;
    } else {
        memset(&plugin->driverTable, 0, sizeof(plugin->driverTable));
        plugin->hasDriverTable = 0;
    }
    ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Plain case-sensitive substring search: "DSN=a;Vacuum=1" and "MySQLiteSource" both give 1, while
// "sqlite" in lower case gives 0. A null DSN gives 0.
int32_t ZEPH_WriterHistory_is_sqlite_dsn(const char *dsn) ORX_NOEXCEPT
{
    return dsn != nullptr && (strstr(dsn, "Vacuum=") != nullptr || strstr(dsn, "SQLite") != nullptr) ? 1 : 0;
}

// Sets the mutex timeout and, if event parameters are given, starts the event thread. Without them
// it returns right after the timeout, so it may be called again just to change that value. The
// timeout is stored before the event part, so it stays changed even when starting the thread then
// fails.
int32_t
WriterHistoryOdbcPlugin_initialize(struct ZEPH_WriterHistory_Plugin *pluginBase,
                                   const struct ZEPH_WriterHistory_AttributeSeq *attributes,
                                   const struct ZEPH_WriterHistory_EventParameters *eventParameters) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_initialize";
    struct WriterHistoryOdbcPlugin *plugin = (struct WriterHistoryOdbcPlugin *)pluginBase;
    if (plugin == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    int32_t timeout = kDefaultTimeoutSeconds;
    const char *text = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "timeout");
    // A missing attribute keeps the default of 10 and "0" is accepted. "-1" or text that cannot be
    // converted is rejected before mutexTimeout is touched, so the previous timeout stays in
    // force.
    if (text != nullptr && (!ORXOsapiUtility_strtolWithBase(text, nullptr, &timeout, 0, 0) || timeout < 0)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                "timeout must be >= 0 and <= INT_MAX");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    plugin->mutexTimeout.sec = timeout;
    plugin->mutexTimeout.frac = 0;
    if (eventParameters == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    // The code below overwrites timer, eventSemaphore and eventGenerator without releasing old
    // values. Starting twice would lose the objects the running thread depends on, and cleanup
    // could no longer stop that thread.
    if (plugin->eventGenerator != nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "event thread already running");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    plugin->eventParameters = *eventParameters;
    // The structure copy above still points at the caller's thread property. Pointing it at the
    // plug-in's own copy removes the dependence on how long the caller keeps that storage.
    if (eventParameters->threadProperty != nullptr) {
        plugin->threadProperty = *eventParameters->threadProperty;
        plugin->eventParameters.threadProperty = &plugin->threadProperty;
    }
    // The timer and the semaphore have to exist before the generator: it receives the timer on
    // creation, and its stop callback gives the semaphore.
    plugin->timer = ORXEventSmartTimer_new();
    if (plugin->timer == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "timer");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    plugin->eventSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (plugin->eventSemaphore == nullptr) {
        ORXEventSmartTimer_delete(plugin->timer);
        plugin->timer = nullptr;
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "event semaphore");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Filled in before the generator is created, because the listener is passed to it in the next
    // call. The parameter is how the callback finds its way back to the semaphore.
    plugin->generatorListener.onThreadStopped = onEventThreadStopped;
    plugin->generatorListener.onThreadStoppedParam = plugin;
    plugin->eventGenerator =
        ORXEventActiveGenerator_new(nullptr, plugin->eventParameters.workerFactory, plugin->eventParameters.clock,
                                    (struct ORXEventTimer *)plugin->timer, &plugin->generatorListener,
                                    plugin->eventParameters.threadProperty, nullptr, nullptr, nullptr);
    // Undoes the two earlier steps and clears their pointers. Without the clearing, cleanup would
    // delete both objects a second time; with it, a later initialize can also start afresh.
    if (plugin->eventGenerator == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "event thread");
        ORXOsapiSemaphore_delete(plugin->eventSemaphore);
        plugin->eventSemaphore = nullptr;
        ORXEventSmartTimer_delete(plugin->timer);
        plugin->timer = nullptr;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Reached only once the event thread exists. When no event parameters are given, the function
    // has already returned and these three callbacks are left as they were.
    plugin->commitTransactionListener.onEvent = HistoryOdbcPlugin_onCommitTransactionEvent;
    plugin->ackListener.onEvent = HistoryOdbcPlugin_onAckEvent;
    plugin->refreshVirtualWriterInfoListener.onEvent = HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Runs cleanup as a normal shutdown, with errorPath 0, so connections that fail to release are
// logged. A null plug-in counts as already destroyed and gives OK.
int32_t WriterHistoryOdbcPlugin_destroy(struct ZEPH_WriterHistory_Plugin *pluginBase) ORX_NOEXCEPT
{
    if (!WriterHistoryOdbcPlugin_cleanup((struct WriterHistoryOdbcPlugin *)pluginBase, 0)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, "WriterHistoryOdbcPlugin_destroy", ORX_LOG_ANY_FAILURE_s,
                                "cleanup writer history");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Releases everything the plug-in owns, whether it was fully or only partly built. It returns 0 in
// two different states: if the event thread cannot be stopped, nothing is freed and the plug-in
// stays allocated; if a connection fails to release, the rest of the teardown still runs and the
// plug-in is freed. A null plug-in gives 1.
int32_t WriterHistoryOdbcPlugin_cleanup(struct WriterHistoryOdbcPlugin *plugin, int32_t errorPath) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_cleanup";
    if (plugin == nullptr) {
        return 1;
    }
    // The thread goes first, because it works with the timer and the plug-in's other members until
    // it has ended. Both early returns leave the memory in place for that reason: freeing it could
    // pull it from under a thread that is still running.
    if (plugin->eventGenerator != nullptr) {
        if (!ORXEventActiveGenerator_shutdown(plugin->eventGenerator, nullptr)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s",
                                          "event thread (active generator shutdown error)");
            return 0;
        }
        const struct ORXNtpTime wait = {kEventThreadStopTimeoutSeconds, 0};
        // Shutdown alone is not taken as proof that the thread has ended. This take succeeds once
        // onEventThreadStopped has given the semaphore, and it gives up after 10 seconds rather
        // than blocking for good.
        if (ORXOsapiSemaphore_takeWithLogging(plugin->eventSemaphore, &wait, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE,
                                          "Taking failure after timeout (%lld)", (long long)wait.sec);
            return 0;
        }
        ORXEventActiveGenerator_delete(plugin->eventGenerator);
        plugin->eventGenerator = nullptr;
    }
    int32_t result = 1;
    // The flag guards the access to head below, which is valid only after the list was
    // initialised.
    if (plugin->connectionSetReady) {
        /* Release what histories left behind; the last reference closes. */
        for (;;) {
            // Starts again from the head each time instead of stepping forward, because releasing
            // a connection normally removes its node and a saved position would then be invalid.
            struct VRAKSkiplistNode *first = plugin->connectionSet.head->forward[0];
            if (first == nullptr) {
                break;
            }
            struct WriterHistoryOdbcDatabaseConnection *connection =
                (struct WriterHistoryOdbcDatabaseConnection *)first->userData;
            // Forces the next release to be the last one. A connection still counted 3 times would
            // otherwise need three releases before it closed; with the count set to 1, a single
            // call does it.
            connection->referenceCount = 1;
            if (!WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin, connection, errorPath, 0)) {
                if (!errorPath) {
                    WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                            "cleanup database connection");
                }
                // The failure is remembered but the loop goes on, so one bad connection does not
                // keep the others open. From here on, first is used only as an address to compare,
                // since its node may already be gone.
                result = 0;
                /* A release that could not take the mutex left the node. */
                if (plugin->connectionSet.head->forward[0] == first) {
                    // Without this removal the loop would fetch the same node again and never end.
                    // The node is found by comparing DSN and exclusive area, so the connection
                    // must still be readable here.
                    VRAKSkiplist_removeNodeEA(&plugin->connectionSet, connection);
                }
            }
        }
        // Reverse order of creation: the list is finished while the allocator description it was
        // built on still exists.
        VRAKSkiplist_finalize(&plugin->connectionSet);
        VRAKSkiplist_deleteDefaultAllocator(&plugin->connectionSetDescription);
        plugin->connectionSetReady = 0;
    }
    // The pools go only after the set is empty, because the loop above still reads connection
    // records through the nodes.
    if (plugin->connectionPool != nullptr) {
        VRAKFastBufferPool_delete(plugin->connectionPool);
    }
    if (plugin->historyPool != nullptr) {
        VRAKFastBufferPool_delete(plugin->historyPool);
    }
    // Deleted after the connection loop, because releasing a connection may need to take this
    // mutex.
    if (plugin->mutex != nullptr) {
        ORXOsapiSemaphore_delete(plugin->mutex);
    }
    // The stop callback gives this semaphore, so it may go only after the generator has been
    // deleted above. It is null, like the timer, when no event thread was ever started.
    if (plugin->eventSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(plugin->eventSemaphore);
    }
    if (plugin->timer != nullptr) {
        ORXEventSmartTimer_delete(plugin->timer);
    }
    memset(&plugin->driverTable, 0, sizeof(plugin->driverTable));
    // The slot table handed to the caller lies inside this allocation, so the caller's plug-in
    // pointer becomes invalid here, even when the result is 0.
    ORXOsapiHeap_freeStructure(plugin);
    return result;
}

// Rolls back whatever is open on the connection, in one of two ways depending on whether it has a
// separate transactional handle. It returns nothing, so callers cannot learn of a failed rollback
// and must not build on its success. It does nothing if the connection, the handle or the driver's
// SQLTransact is missing.
void WriterHistoryOdbcPlugin_rollbackTx(struct WriterHistoryOdbcDatabaseConnection *connection) ORX_NOEXCEPT
{
    if (connection == nullptr || connection->transactionalHandle == nullptr ||
        connection->driver.SQLTransact == nullptr) {
        return;
    }
    // With one handle for both uses there is no separate transaction to end, so the work is undone
    // by WriterHistoryOdbcPlugin_rollbackOperation and SQLTransact is not called.
    if (connection->transactionalHandle == connection->autocommitHandle) { /* checkpoint mode */
        (void)WriterHistoryOdbcPlugin_rollbackOperation(connection);
        return;
    }
    // With a null environment and a valid connection handle, ODBC applies the rollback to that
    // connection alone, so other connections keep their open transactions.
    const DLDRIVERSqlReturn rc =
        connection->driver.SQLTransact(nullptr, connection->transactionalHandle, DLDRIVER_SQL_ROLLBACK);
    // Only these two results lead to a diagnostic read. Plain success, and any other code, ends
    // the function here without a log entry.
    if (rc != DLDRIVER_SQL_ERROR && rc != DLDRIVER_SQL_SUCCESS_WITH_INFO) {
        return;
    }
    /* Read (and so clear) the diagnostics without logging them. */
    unsigned char sqlState[ZEPH_WRITER_HISTORY_ODBC_SQLSTATE_SIZE] = {0};
    unsigned char message[ZEPH_WRITER_HISTORY_ODBC_MESSAGE_SIZE] = {0};
    int32_t nativeError = 0;
    int16_t length = 0;
    // The null environment and statement arguments select the diagnostics of the connection
    // handle. The texts go into local buffers that are dropped on return; an error is logged only
    // if SQLError is missing or itself reports DLDRIVER_SQL_ERROR, so finding no record does not
    // count as a failure.
    if (connection->driver.SQLError == nullptr ||
        connection->driver.SQLError(nullptr, connection->transactionalHandle, nullptr, sqlState, &nativeError, message,
                                    (int16_t)sizeof(message), &length) == DLDRIVER_SQL_ERROR) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, "WriterHistoryOdbcPlugin_rollbackTx", ORX_LOG_ANY_FAILURE_s,
                                "retrieve error information");
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, "WriterHistoryOdbcPlugin_handleODBCError", ORX_LOG_ANY_FAILURE_s,
                                "get ODBC error");
    }
}
