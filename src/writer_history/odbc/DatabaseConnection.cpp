/* Database connections of the durable writer history: opening one from a
 * history's attributes, releasing it, and the deferred events (commit
 * transaction, acknowledgement, virtual-writer refresh) posted to and
 * withdrawn from the plug-in's event thread.
 *
 * A connection is created with reference count 1 under the plug-in mutex;
 * shared ones sit in the plug-in's connection set and gain a reference per
 * history. The last release commits an open checkpoint transaction,
 * disconnects, frees the handles and unloads a library it loaded itself.
 *
 * The event-state words are written by the posting thread and by the
 * handlers on the event thread, always atomically; the handlers read them
 * before entering the connection's exclusive area.
 *
 * Credentials: the password is kept only until the connections are open and
 * then wiped; user name and password never reach a log line.
 *
 * Cursors across commits. The per-reader batch cursors and the iteration
 * cursor stay open on the autocommit and iteration handles while the
 * transactional handle commits. On SQLite the connections keep the rollback
 * journal: the SQLite ODBC driver (StepAPI 0, its default and the data
 * sources' setting) reads a result whole when the statement executes, so
 * an open cursor holds no lock on the file and the commit cannot meet
 * SQLITE_BUSY from it. Shown on a real file by the find-sample test of a
 * write between two batched finds. WAL would be the answer for a driver
 * that steps its cursors; one connection for all handles was set aside,
 * since a commit there would end the cursors' reads.
 */
#include <string.h>

#include "clock/Clock.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/library/Library.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Stdio.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/OdbcDiagnostics.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace {

using zeph::writer_history::detail::logOdbcFailure;
using zeph::writer_history::detail::logParamText;

/* SQL_NTS: the text is null-terminated. */
constexpr int16_t kNullTerminated = -3;
/* The system's millisecond-to-fraction factor. */
constexpr uint32_t kFractionPerMillisecond = 4294912u;
// Together these bound the wait in withdrawEvent: 200 polls of 100,000,000 ns (0.1 s) make 20 s.
// Changing either one changes that limit.
constexpr int32_t kWithdrawPolls = 200;
constexpr int64_t kWithdrawPollNanoseconds = 100000000;

/* Library names accepted without a path. */
struct KnownLibrary {
    // Compared as a whole and case-sensitively with the configured name, so "libodbc.so.2" would
    // not match an entry for "libodbc.so".
    const char *name;
    const char *load; /* what is loaded for it */
};
// The three middle and first entries load under the name they were given or its macro. The last
// one is an alias: a configuration naming odbc32.dll gets the platform default library instead.
constexpr KnownLibrary kKnownLibraries[] = {
    {DLDRIVER_ODBC_DEFAULT_LIBRARY, DLDRIVER_ODBC_DEFAULT_LIBRARY},
    {"libodbc.so", "libodbc.so"},
    {"odbc", "odbc"},
    /* The name the driver manager has elsewhere. */
    {"odbc32.dll", DLDRIVER_ODBC_DEFAULT_LIBRARY},
};

// The acquire load pairs with the release store in storeState: a thread that sees a new state also
// sees what the other thread wrote before storing it.
int32_t loadState(const int32_t *state) noexcept { return __atomic_load_n(state, __ATOMIC_ACQUIRE); }

// Release order publishes earlier writes together with the state. The polling loop in
// withdrawEvent relies on this when it reads the value a handler stored.
void storeState(int32_t *state, int32_t value) noexcept { __atomic_store_n(state, value, __ATOMIC_RELEASE); }

/* Overwrites a secret so that the store is not optimised away. */
void wipe(char *secret, size_t size) noexcept
{
    // Writing through a volatile pointer keeps each store even though the buffer may be cleared or
    // given back right afterwards. A plain memset there could be dropped as a dead store.
    volatile char *p = secret;
    for (size_t i = 0; i < size; ++i) {
        p[i] = '\0';
    }
}

/* The library to load for name, or null when name is neither a known one
 * nor an absolute path that only root or this user can have placed. */
const char *acceptedLibrary(const char *name) noexcept
{
    // The table is searched first, so a bare name such as "odbc" is accepted without the path test
    // below, and the table's load name is returned rather than the caller's text.
    for (const KnownLibrary &known : kKnownLibraries) {
        if (strcmp(name, known.name) == 0) {
            return known.load;
        }
    }
    // For a path the result is the caller's own pointer, so it stays valid just as long as that
    // buffer does. Null makes createDatabaseConnection refuse the connection before anything is
    // loaded.
    return ORXOsapiLibrary_isTrustedPath(name) ? name : nullptr;
}

// Copies a text attribute into a fixed field. maxLength does not count the terminator, so the
// destination needs maxLength + 1 bytes. A null source, meaning an absent attribute, gives an
// empty string and counts as success.
bool copyText(char *destination, size_t maxLength, const char *source) noexcept
{
    const size_t length = source != nullptr ? strlen(source) : 0;
    if (length > maxLength) {
        // Text that is too long is refused, not cut: a shortened DSN or library name could name
        // something else. The destination is left as it was.
        return false;
    }
    // The guard keeps a null source away from memcpy, which may not be given a null pointer even
    // for a length of zero.
    if (length > 0) {
        memcpy(destination, source, length);
    }
    destination[length] = '\0';
    return true;
}

/* A 32-bit integer attribute: absent gives fallback; false when it does not
 * parse or is below minimum. */
bool readInteger(const struct ZEPH_WriterHistory_AttributeSeq *attributes, const char *name, int32_t fallback,
                 int32_t minimum, int32_t *value) noexcept
{
    // An absent attribute is not an error, and the fallback is stored without being tested against
    // minimum, so a caller must pass a fallback that already meets it.
    const char *text = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, name);
    if (text == nullptr) {
        *value = fallback;
        return true;
    }
    // The minimum is tested after the parse has stored its result, so on false *value may hold a
    // refused number and must not be used. With minimum 1, the text "0" parses but still gives
    // false.
    return ORXOsapiUtility_strtolWithBase(text, nullptr, value, 0, 0) && *value >= minimum;
}

// Turns the result of one ODBC call into a bool. The call itself is made while the arguments are
// evaluated, so kind and handle must name the handle on which the driver keeps the diagnostics for
// that call. With logOn false a failure is still returned but not logged.
bool check(struct WriterHistoryOdbcDatabaseConnection *connection, DLDRIVERSqlReturn rc, int32_t kind, void *handle,
           bool logOn, const char *method, const char *action) noexcept
{
    return WriterHistoryOdbcPlugin_handleODBCError(rc, kind, handle, &connection->driver, 0, logOn ? 1 : 0, method,
                                                   action) != 0;
}

/* Allocates, connects and sets autocommit on one connection handle. */
bool openHandle(struct WriterHistoryOdbcDatabaseConnection *connection, DLDRIVERSqlHandle *handle, int32_t autocommit,
                const char *method, const char *allocateAction, const char *connectAction,
                const char *autocommitAction) noexcept
{
    // The new handle is written straight into a field of the connection. When a later step here
    // fails, the handle stays in that field and cleanupDatabaseConnection frees it, so this
    // function does no clean-up of its own.
    struct DLDRIVEROdbc *odbc = &connection->driver;
    // A failed allocation has produced no connection handle to ask for diagnostics, so the error
    // is read from the environment handle. The two steps after it use the new handle.
    if (!check(connection, odbc->SQLAllocConnect(connection->environmentHandle, handle),
               ZEPH_WRITER_HISTORY_ODBC_HANDLE_ENV, connection->environmentHandle, true, method, allocateAction)) {
        return false;
    }
    // Needs the password in clear, which is why createDatabaseConnection wipes it after the last
    // openHandle and not before.
    if (!check(connection,
               odbc->SQLConnect(*handle, (unsigned char *)connection->dsn, kNullTerminated,
                                (unsigned char *)connection->username, kNullTerminated,
                                (unsigned char *)connection->password, kNullTerminated),
               ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, *handle, true, method, connectAction)) {
        return false;
    }
    // ODBC takes integer attributes in the pointer argument itself, hence the cast through
    // intptr_t. The value is not an address and the length argument is 0.
    return check(connection,
                 odbc->SQLSetConnectAttr(*handle, DLDRIVER_SQL_ATTR_AUTOCOMMIT, (void *)(intptr_t)autocommit, 0),
                 ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, *handle, true, method, autocommitAction);
}

/* Disconnects and frees one handle; false when either step failed. */
bool closeHandle(struct WriterHistoryOdbcDatabaseConnection *connection, DLDRIVERSqlHandle handle, bool logOn,
                 const char *method, const char *disconnectAction, const char *freeAction) noexcept
{
    // A failed disconnect does not stop the free below. On the error path the handle may have been
    // allocated but not connected, and it still has to be freed.
    bool ok = check(connection, connection->driver.SQLDisconnect(handle), ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, handle,
                    logOn, method, disconnectAction);
    // The call stands to the left of && so that it runs even when ok is already false. With the
    // operands swapped, a failed disconnect would skip the free.
    ok = check(connection, connection->driver.SQLFreeConnect(handle), ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, handle,
               logOn, method, freeAction) &&
         ok;
    return ok;
}

// Waits for the plug-in mutex no longer than the plug-in's mutexTimeout. On false the mutex is not
// held, so the caller must return without giving it.
bool takeMutex(struct WriterHistoryOdbcPlugin *plugin, const char *method) noexcept
{
    if (ORXOsapiSemaphore_takeWithLogging(plugin->mutex, &plugin->mutexTimeout, 1) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "take plugin mutex");
        return false;
    }
    return true;
}

/* The state word, period and cookie of an event; false for a listener that
 * is none of the plug-in's three. */
bool eventOf(struct WriterHistoryOdbcPlugin *plugin, struct WriterHistoryOdbc *history,
             struct WriterHistoryOdbcDatabaseConnection *connection, const struct ORXEventListener *listener,
             int32_t **state, struct ORXNtpTime *period, void **cookie) noexcept
{
    // Listeners are told apart by address within the plug-in. The cookie chosen here must be the
    // type its handler casts back to: the connection for a commit event, the history for the other
    // two.
    if (listener == &plugin->commitTransactionListener && connection != nullptr) {
        *state = &connection->commitEventState;
        *period = connection->checkpointPeriod;
        *cookie = connection;
        return true;
    }
    // The acknowledgement state and period belong to the history, not the connection, so histories
    // sharing one connection each have their own event.
    if (listener == &plugin->ackListener && history != nullptr) {
        *state = &history->ackEventState;
        *period = history->ackPeriod;
        *cookie = history;
        return true;
    }
    if (listener == &plugin->refreshVirtualWriterInfoListener && history != nullptr) {
        *state = &history->refreshVirtualWriterInfoEventState;
        *period = history->refreshVirtualWriterInfoPeriod;
        *cookie = history;
        return true;
    }
    // Also reached when the listener is known but the record it needs is null. The output
    // parameters are then untouched.
    return false;
}

// Schedules one firing of listener at the given time; 0 means that nothing was posted, which
// includes a plug-in without an event generator. It leaves the state word alone, so callers set
// that first.
int32_t postEvent(struct WriterHistoryOdbcPlugin *plugin, const struct ORXNtpTime *time,
                  struct ORXEventListener *listener, void *cookiePointer, const char *activity) noexcept
{
    if (plugin->eventGenerator == nullptr) {
        return 0;
    }
    const struct ORXNtpTime snooze = {0, 0};
    struct ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // The cookie carries the bare address of the connection or history. The record must therefore
    // stay in place while a firing is still to come, which is what withdrawEvent waits for.
    cookie.u.pointers[0] = cookiePointer;
    struct ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = 4;
    info.activityResource.resource.format = activity;
    return ORXEventGenerator_postEvent(&plugin->eventGenerator->parent, time, &snooze, listener, &cookie,
                                       (int32_t)sizeof(void *), &info);
}

/* The handlers' common part: a withdrawal is acknowledged (state 0, not
 * re-armed); a posted event is re-armed one period on. */
bool keepEvent(int32_t *state, const struct ORXNtpTime *now, const struct ORXNtpTime *period,
               struct ORXNtpTime *newTime) noexcept
{
    // The state is loaded once, so both tests judge the same value even if another thread changes
    // the word in between.
    const int32_t current = loadState(state);
    // Storing the none state is the answer that withdrawEvent polls for. This happens before the
    // handler takes the connection's exclusive area, so the acknowledgement does not depend on
    // that area being free.
    if (current == WRITER_HISTORY_ODBC_EVENT_WITHDRAWING) {
        storeState(state, WRITER_HISTORY_ODBC_EVENT_NONE);
        return false;
    }
    // A firing that finds no posted event, for instance one that arrives after a failure dropped
    // it, does no work and is not re-armed.
    if (current != WRITER_HISTORY_ODBC_EVENT_POSTED) {
        return false;
    }
    // The next time counts from this firing, not from the time it was due. With a period of 5 s, a
    // firing at 100.2 s sets 105.2 s, so a delay shifts later firings instead of making them bunch
    // up.
    ORXNtpTime_add(newTime, now, period);
    return true;
}

/* A history event's firing: inside the connection's exclusive area, on a
 * history not in error, the work; re-armed (1) when all of it succeeded.
 * Any failure leaves the history in error and the event dropped (state 0,
 * result 0). */
template <typename Work>
int32_t runHistoryEvent(struct WriterHistoryOdbc *history, int32_t *state, const struct ORXNtpTime *period,
                        const struct ORXNtpTime *now, struct ORXNtpTime *newTime, const char *method,
                        struct VRAKWorker *worker, Work &&work) noexcept
{
    // newTime is filled in here, before the work is known to succeed. It matters only if this
    // function returns 1; on a later failure the 0 result drops the event whatever newTime holds.
    if (!keepEvent(state, now, period, newTime)) {
        storeState(state, WRITER_HISTORY_ODBC_EVENT_NONE);
        return 0;
    }
    // The area comes from the connection, so histories that share a connection run their events
    // one after another and not against each other's database work. A null area means that no
    // locking is done.
    struct VRAKExclusiveArea *area = history->connection->exclusiveArea;
    if (area != nullptr && !VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "enter EA");
        history->notAllowed = 1;
        storeState(state, WRITER_HISTORY_ODBC_EVENT_NONE);
        return 0;
    }
    bool ok = false;
    // Tested inside the area, so an error recorded by an operation that held the area before this
    // firing is seen. ok stays false, and the event ends here instead of repeating the message
    // every period.
    if (history->notAllowed) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                      "Operations on the ODBC writer history are not allowed due to previous error\n");
    } else {
        // work is called at most once and before this function returns, so the callers' lambdas
        // may capture their locals by reference.
        ok = work();
    }
    // The area is left whether or not the work succeeded. Failing to leave it counts as a failure
    // of the event even after good work, because later users of the area could be blocked.
    if (area != nullptr && !VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                      "Writer queue EA");
        ok = false;
    }
    if (ok) return 1;
    history->notAllowed = 1;
    // With the state back at none, a later withdrawEvent returns at once instead of polling for a
    // handler that is no longer armed.
    storeState(state, WRITER_HISTORY_ODBC_EVENT_NONE);
    return 0;
}

/* Asks the handler to drop the event and waits (at most 20 s) until it has. */
bool withdrawEvent(struct WriterHistoryOdbcPlugin *plugin, int32_t *state, struct ORXEventListener *listener,
                   void *cookie, const char *method) noexcept
{
    // Covers an event that was not posted, such as the commit event of a connection without a
    // checkpoint period, and one that its handler has already dropped.
    if (loadState(state) == WRITER_HISTORY_ODBC_EVENT_NONE) {
        return true;
    }
    // The state changes before the extra event is posted. In the other order, the handler could
    // run first, still find the event posted, and re-arm it as usual.
    storeState(state, WRITER_HISTORY_ODBC_EVENT_WITHDRAWING);
    // Time zero lies in the past, so the extra firing is due immediately. Without it, the
    // withdrawal would be noticed only at the next regular firing, which may be a whole period
    // away.
    const struct ORXNtpTime now = {0, 0};
    if (!postEvent(plugin, &now, listener, cookie, "CLEANUP EVENT")) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "event");
        // The state stays at withdrawing here, so a regular firing still to come would drop the
        // event, but the caller must treat it as not withdrawn.
        return false;
    }
    // ORXNtpTime counts fractions of a second in units of 1/2^32. For 0.1 s this gives 100000000 *
    // 2^32 / 1000000000 = 429496729. The shifted value is about 4.3e17 and fits in 64 bits; a poll
    // of about 2.1 s or more would overflow it.
    const struct ORXNtpTime poll = {0, (uint32_t)((kWithdrawPollNanoseconds << 32) / 1000000000)};
    for (int32_t i = 0; i < kWithdrawPolls; ++i) {
        if (loadState(state) == WRITER_HISTORY_ODBC_EVENT_NONE) {
            return true;
        }
        ORXOsapiThread_sleep(&poll);
    }
    // The loop looks before each sleep, so an answer that came during the last sleep is seen only
    // by this extra look.
    if (loadState(state) == WRITER_HISTORY_ODBC_EVENT_NONE) {
        return true;
    }
    WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "event");
    return false;
}

} // namespace

// Builds a connection in a fixed order: attributes, driver, handles, commit event, database kind
// and version. The result is 1 with *connectionOut set, or 0 with it null and everything undone.
// The caller must hold the plug-in mutex, since the clean-up on failure is told that it is held.
// This function does not enter a shared connection into the plug-in's set.
int32_t WriterHistoryOdbcPlugin_createDatabaseConnection(
    struct WriterHistoryOdbcDatabaseConnection **connectionOut, struct WriterHistoryOdbcPlugin *plugin,
    struct WriterHistoryOdbc *history, int32_t shared, struct VRAKExclusiveArea *exclusiveArea,
    const struct ZEPH_WriterHistory_AttributeSeq *attributes) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_createDatabaseConnection";
    *connectionOut = nullptr;
    struct WriterHistoryOdbcDatabaseConnection *connection =
        (struct WriterHistoryOdbcDatabaseConnection *)VRAKFastBufferPool_getBufferWithSize(plugin->connectionPool, -1);
    if (connection == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                "get buffer for database connection");
        return 0;
    }
    // The clean-up depends on this clearing: null handles are not closed, a null SQLTransact means
    // that no driver was loaded, ownsDriver 0 means nothing to unload, and a zero event state
    // means nothing to withdraw.
    memset(connection, 0, sizeof(*connection));
    connection->exclusiveArea = exclusiveArea;
    connection->shared = shared;
    // This is the caller's reference. On failure, the clean-up takes it down to 0 and so releases
    // the half-built record by the same path as a normal last release.
    connection->referenceCount = 1;

    bool ok = false;
    // The block runs once. Each break leaves ok false and leads to the single clean-up below, so a
    // new step needs no undo code here as long as cleanupDatabaseConnection knows its field.
    do {
        const char *dsn = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "dsn");
        if (dsn == nullptr) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "dsn");
            break;
        }
        // Because the length is tested here, with its own message, the result of copyText for the
        // DSN further down can be ignored.
        if (strlen(dsn) > WRITER_HISTORY_ODBC_DSN_MAX) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "DSN too long");
            break;
        }
        // Refuses other databases before credentials are copied or a library is loaded.
        if (!ZEPH_WriterHistory_is_sqlite_dsn(dsn)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(
                ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                "Durable writer history support is temporarily disabled. A future feature "
                "release will resume support for it. For help with a durable writer history on "
                "another database, contact the support address given in the product "
                "documentation.");
            break;
        }
        copyText(connection->dsn, WRITER_HISTORY_ODBC_DSN_MAX, dsn);
        // A missing user name or password becomes an empty string, so SQLConnect receives valid
        // text and the database decides whether to accept it.
        if (!copyText(connection->username, WRITER_HISTORY_ODBC_USERNAME_MAX,
                      ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "username"))) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "UID");
            break;
        }
        if (!copyText(connection->password, WRITER_HISTORY_ODBC_PASSWORD_MAX,
                      ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "password"))) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                          "authorization string");
            break;
        }
        const char *library = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "driver");
        // The name is copied even when the plug-in has its own driver table, so an overlong
        // "driver" attribute is refused in that case too.
        if (!copyText(connection->odbcLibraryName, WRITER_HISTORY_ODBC_LIBRARY_NAME_MAX,
                      library != nullptr ? library : DLDRIVER_ODBC_DEFAULT_LIBRARY)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                          "ODBC library name");
            break;
        }
        // Without attributes the volume is 1 and the period 0, which together select a commit per
        // operation. A volume of 0 or below is refused.
        int32_t volume = 0;
        if (!readInteger(attributes, "checkpoint_volume", 1, 1, &volume)) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "checkpoint_volume must be > 0 and <= INT_MAX");
            break;
        }
        int32_t periodMs = 0;
        if (!readInteger(attributes, "checkpoint_period", 0, 0, &periodMs)) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "checkpoint_period must be >= 0 and <= INT_MAX");
            break;
        }
        connection->checkpointVolume = volume;
        // Splits milliseconds into seconds and a fraction. For 2500 ms, sec is 2 and frac is 500 *
        // 4294912 = 2147456000. The largest remainder, 999, gives 4290617088, which still fits in
        // 32 bits.
        connection->checkpointPeriod.sec = periodMs / 1000;
        connection->checkpointPeriod.frac = (uint32_t)(periodMs % 1000) * kFractionPerMillisecond;

        /* A text property never names memory to call into. */
        if (ZEPH_WriterHistory_AttributeSeq_get_attribute_value(attributes, "driver_ptr") != nullptr) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                          "driver_ptr: a driver table is accepted only from "
                                          "ZEPH_WriterHistory_OdbcPlugin_setDriver, never from a property");
            break;
        }
        // A table set on the plug-in takes precedence over the library name. It is copied into the
        // connection, and ownsDriver 0 keeps the clean-up from unloading something this connection
        // did not load.
        if (plugin->hasDriverTable) {
            connection->driver = plugin->driverTable;
            connection->ownsDriver = 0;
        } else {
            // The name is vetted just before loading, since loading a library already runs its
            // code.
            const char *load = acceptedLibrary(connection->odbcLibraryName);
            if (load == nullptr) {
                WRITER_HISTORY_ODBC_PARAM_LOG(
                    ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                    "ODBC library name %s: give a known driver manager name or an absolute path "
                    "in folders that only root or this user can write",
                    connection->odbcLibraryName);
                break;
            }
            if (!DLDRIVEROdbc_load(&connection->driver, load)) {
                WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "load ODBC driver");
                break;
            }
            // Set after the load has succeeded, so a failed load is not followed by an unload.
            connection->ownsDriver = 1;
        }
        struct DLDRIVEROdbc *odbc = &connection->driver;
        // There is no handle yet that could hold diagnostics, so the failure is reported with the
        // kind for none and a null handle.
        if (!check(connection, odbc->SQLAllocEnv(&connection->environmentHandle), ZEPH_WRITER_HISTORY_ODBC_HANDLE_NONE,
                   nullptr, true, METHOD_NAME, "allocate environment handle")) {
            break;
        }
        // This handle is opened in both modes and holds the writes until they are committed
        // explicitly.
        if (!openHandle(connection, &connection->transactionalHandle, DLDRIVER_SQL_AUTOCOMMIT_OFF, METHOD_NAME,
                        "allocate regular connection handle", "connect on regular connection handle",
                        "turn autocommit off for regular connection handle")) {
            break;
        }
        // Either attribute alone is enough. Volume 1 with period 0 commits per operation; volume
        // 10 with period 0, or volume 1 with period 500, groups operations into checkpoint
        // transactions.
        const bool checkpointMode = periodMs != 0 || volume > 1;
        if (!checkpointMode) {
            if (!openHandle(connection, &connection->autocommitHandle, DLDRIVER_SQL_AUTOCOMMIT_ON, METHOD_NAME,
                            "allocate autocommit iteration connection handle",
                            "connect on autocommit connection handle",
                            "turn autocommit on for autocommit connection handle") ||
                !openHandle(connection, &connection->iterationHandle, DLDRIVER_SQL_AUTOCOMMIT_ON, METHOD_NAME,
                            "allocate autocommit iteration connection handle",
                            "connect on autocommit iteration connection handle",
                            "turn autocommit on for internal iteration connection handle")) {
                break;
            }
            connection->perOperationCommit = 1;
        } else {
            // In checkpoint mode the three fields name one connection, so reads through any of
            // them see the changes of the open transaction that are not committed yet. The
            // clean-up compares the fields so that this handle is closed once.
            connection->autocommitHandle = connection->transactionalHandle;
            connection->iterationHandle = connection->transactionalHandle;
            connection->perOperationCommit = 0;
        }
        /* Every connect is done: the password is needed no longer. */
        wipe(connection->password, sizeof(connection->password));
        // A volume above 1 without a period needs no timer. The event is added once the handles
        // are open, because its handler commits on them, and a failure after this point relies on
        // the clean-up to withdraw it.
        if (checkpointMode && periodMs != 0 &&
            !WriterHistoryOdbcPlugin_addEvent(plugin, history, connection, &plugin->commitTransactionListener)) {
            WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                          "commit event");
            break;
        }
        char dbmsName[DLDRIVER_ODBC_INFO_BUFFER_SIZE];
        // Clearing the buffer, and ending it by force after the call, gives strcmp a terminated
        // string even if the driver fills the buffer completely.
        memset(dbmsName, 0, sizeof(dbmsName));
        int16_t nameLength = 0;
        if (!check(connection,
                   odbc->SQLGetInfo(connection->autocommitHandle, DLDRIVER_SQL_DBMS_NAME, dbmsName,
                                    (int16_t)sizeof(dbmsName), &nameLength),
                   ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, connection->autocommitHandle, true, METHOD_NAME,
                   "SQLGetInfo on DBMS name")) {
            break;
        }
        dbmsName[sizeof(dbmsName) - 1] = '\0';
        // The comparison is exact and case-sensitive; any other name is recorded as another
        // database, not refused.
        connection->dbmsKind =
            strcmp(dbmsName, "SQLite") == 0 ? WRITER_HISTORY_ODBC_DBMS_SQLITE : WRITER_HISTORY_ODBC_DBMS_OTHER;
        if (!DLDRIVEROdbcHelper_getDatabaseVersion(connection->databaseVersion, odbc, connection->autocommitHandle)) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                    "DLDRIVEROdbcHelper_getDatabaseVersion");
            break;
        }
        // Reached only when every step above succeeded. A step added after this line would not be
        // undone on failure.
        ok = true;
    } while (false);

    if (!ok) {
        // The first 1 marks the error path, which silences follow-up messages since the cause is
        // already logged. The second says that the plug-in mutex is held, so the clean-up neither
        // takes nor gives it.
        WriterHistoryOdbcPlugin_cleanupDatabaseConnection(plugin, connection, 1, 1);
        return 0;
    }
    *connectionOut = connection;
    return 1;
}

// Gives up one reference, and on the last one takes the connection down in the reverse order of
// its creation. Failed steps do not stop the later ones; they turn the result into 0. A 0 after a
// failed disconnect or free does not mean the connection is still usable, so the caller must not
// release it again.
int32_t WriterHistoryOdbcPlugin_cleanupDatabaseConnection(struct WriterHistoryOdbcPlugin *plugin,
                                                          struct WriterHistoryOdbcDatabaseConnection *connection,
                                                          int32_t errorPath, int32_t mutexHeld) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_cleanupDatabaseConnection";
    if (plugin == nullptr || connection == nullptr) {
        return 0;
    }
    if (!mutexHeld && !takeMutex(plugin, METHOD_NAME)) {
        return 0;
    }
    // Counted under the mutex, so that of several histories releasing at the same time just one
    // sees 0 and goes on to the teardown.
    --connection->referenceCount;
    if (connection->referenceCount > 0) {
        if (!mutexHeld) {
            ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
        }
        return 1;
    }
    // The record leaves the set while the mutex is still held. Otherwise another history could
    // find it there and take a reference during the teardown.
    if (connection->shared && plugin->connectionSetReady) {
        /* Only this record, never another one with an equal key. */
        struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&plugin->connectionSet, connection);
        // The set is searched by key, so the node found may belong to a different connection with
        // the same key; comparing the pointers tells them apart.
        if (node != nullptr && node->userData == connection) {
            node = VRAKSkiplist_removeNodeEA(&plugin->connectionSet, connection);
            VRAKSkiplist_deleteNode(&plugin->connectionSet, node);
        }
    }
    // The teardown runs without the mutex when this function took it itself, so slow database
    // calls and the wait for the event do not hold up other users of the plug-in.
    if (!mutexHeld) {
        ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
    }

    // On the error path handles may be allocated but not connected, so some of the steps below are
    // expected to fail. They still run and count, but do not log.
    const bool logOn = !errorPath;
    bool ok = true;
    /* A commit event still posted would fire on a freed record. When it
     * cannot be withdrawn the record is kept out of the pool (its handler
     * then reads only the state word) and goes with the pool. */
    bool withdrawn = true;
    // The event goes first, because its handler commits on the handles that are closed below.
    // Without a generator no event can have been posted.
    if (plugin->eventGenerator != nullptr &&
        !withdrawEvent(plugin, &connection->commitEventState, &plugin->commitTransactionListener, connection,
                       METHOD_NAME)) {
        withdrawn = false;
        ok = false;
    }
    struct DLDRIVEROdbc *odbc = &connection->driver;
    // Statements belong to a connection handle, so they are freed while that handle is still
    // connected.
    WriterHistoryOdbcPlugin_freeSavepointStatements(connection);
    // A null entry means that creation stopped before a driver table was filled in. There are then
    // no handles, and no ODBC function to call.
    if (odbc->SQLTransact != nullptr) {
        // Commits what has gathered since the last checkpoint. ODBC refuses to disconnect while a
        // transaction is open, so this must come before the handles are closed.
        if (!connection->perOperationCommit && connection->transactionalHandle != nullptr) {
            ok = check(connection, odbc->SQLTransact(nullptr, connection->transactionalHandle, DLDRIVER_SQL_COMMIT),
                       ZEPH_WRITER_HISTORY_ODBC_HANDLE_DBC, connection->transactionalHandle, logOn, METHOD_NAME,
                       "commit transaction") &&
                 ok;
        }
        // In checkpoint mode this handle equals the autocommit handle and is left to the last of
        // the three closes. If creation stopped before the autocommit handle was set, that field
        // is null, the two differ, and the handle is closed here.
        if (connection->transactionalHandle != nullptr &&
            connection->transactionalHandle != connection->autocommitHandle) {
            ok = closeHandle(connection, connection->transactionalHandle, logOn, METHOD_NAME,
                             "disconnect (manual commit connection)", "free manual connection handle") &&
                 ok;
        }
        if (connection->iterationHandle != nullptr && connection->iterationHandle != connection->autocommitHandle) {
            ok = closeHandle(connection, connection->iterationHandle, logOn, METHOD_NAME,
                             "disconnect (autocommit iteration connection)",
                             "free autocommit iteration connection handle") &&
                 ok;
        }
        // Closed last of the three, since the two tests above compare with this field. In
        // checkpoint mode this closes the one shared connection.
        if (connection->autocommitHandle != nullptr) {
            ok = closeHandle(connection, connection->autocommitHandle, logOn, METHOD_NAME,
                             "disconnect (autocommit connection)", "free autocommit connection handle") &&
                 ok;
        }
        // ODBC does not free an environment that still has connection handles, so this follows the
        // closes above.
        if (connection->environmentHandle != nullptr) {
            ok = check(connection, odbc->SQLFreeEnv(connection->environmentHandle), ZEPH_WRITER_HISTORY_ODBC_HANDLE_ENV,
                       connection->environmentHandle, logOn, METHOD_NAME, "free environment handle") &&
                 ok;
        }
    }
    // The unload comes after the last ODBC call, because the table's function pointers lead into
    // the library. A table supplied by the plug-in is not unloaded.
    if (connection->ownsDriver && !DLDRIVEROdbc_unload(odbc)) {
        if (logOn) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "unload ODBC driver");
        }
        ok = false;
    }
    // Creation wipes the password once the handles are open, but a failure before that point
    // leaves it in the record. This line also covers the record that is kept back below.
    wipe(connection->password, sizeof(connection->password));
    // The record is neither cleared nor returned here, so its state word still says withdrawing
    // and a late firing can read it and drop the event.
    if (!withdrawn) {
        return 0;
    }
    memset(connection, 0, sizeof(*connection));

    if (!mutexHeld && !takeMutex(plugin, METHOD_NAME)) {
        return 0;
    }
    // The pool is shared by the plug-in's connections, so the buffer goes back under the mutex,
    // which was taken again just above if the caller did not hold it.
    VRAKFastBufferPool_returnBuffer(plugin->connectionPool, connection);
    if (!mutexHeld) {
        ORXOsapiSemaphore_giveWithLogging(plugin->mutex, 1);
    }
    // The record is gone by now in either case; 0 reports that some step of the teardown failed.
    return ok ? 1 : 0;
}

// Arms a periodic event whose first firing comes one period after the current time, not at once;
// its handler then re-arms it. The listener must be one of the plug-in's own three.
int32_t WriterHistoryOdbcPlugin_addEvent(struct WriterHistoryOdbcPlugin *plugin, struct WriterHistoryOdbc *history,
                                         struct WriterHistoryOdbcDatabaseConnection *connection,
                                         struct ORXEventListener *listener) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_addEvent";
    struct ORXNtpTime now = {0, 0};
    // Both the clock and the generator are needed: the first gives the base for the firing time,
    // the second runs the event.
    if (plugin->eventParameters.clock == nullptr || plugin->eventGenerator == nullptr ||
        !ORXClock_getTime(plugin->eventParameters.clock, &now)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "time");
        return 0;
    }
    int32_t *state = nullptr;
    struct ORXNtpTime period = {0, 0};
    void *cookie = nullptr;
    if (!eventOf(plugin, history, connection, listener, &state, &period, &cookie)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                      "eventListener");
        return 0;
    }
    // Stored before posting, because with a short period the handler may run before postEvent
    // returns, and keepEvent drops an event whose state is not posted.
    storeState(state, WRITER_HISTORY_ODBC_EVENT_POSTED);
    struct ORXNtpTime fireTime;
    ORXNtpTime_add(&fireTime, &now, &period);
    if (!postEvent(plugin, &fireTime, listener, cookie, "ADD EVENT")) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "event");
        return 0;
    }
    return 1;
}

// Stops an event of a history and waits until its handler has confirmed. A result of 0 after a
// timeout means that the handler has not answered, so the history or connection named in the
// cookie must stay in place.
int32_t WriterHistoryOdbcPlugin_removeEvent(struct WriterHistoryOdbc *history, struct ORXEventListener *listener,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_removeEvent";
    (void)worker;
    struct WriterHistoryOdbcPlugin *plugin = history != nullptr ? history->plugin : nullptr;
    int32_t *state = nullptr;
    struct ORXNtpTime period = {0, 0};
    void *cookie = nullptr;
    // A null history gives a null plugin, and the short circuit then keeps history->connection
    // from being read.
    if (plugin == nullptr || !eventOf(plugin, history, history->connection, listener, &state, &period, &cookie)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                      "eventListener");
        return 0;
    }
    return withdrawEvent(plugin, state, listener, cookie, METHOD_NAME) ? 1 : 0;
}

int32_t HistoryOdbcPlugin_onCommitTransactionEvent(const struct ORXEventListener *, struct ORXNtpTime *newTime,
                                                   struct ORXNtpTime *, const struct ORXNtpTime *now,
                                                   const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                   const struct ORXEventCookie *cookie,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "HistoryOdbcPlugin_onCommitTransactionEvent";
    struct WriterHistoryOdbcDatabaseConnection *connection =
        (struct WriterHistoryOdbcDatabaseConnection *)cookie->u.pointers[0];
    // The withdrawal test comes before any use of the handles, so a connection whose event is
    // being withdrawn is not committed from here.
    if (!keepEvent(&connection->commitEventState, now, &connection->checkpointPeriod, newTime)) {
        return 0;
    }
    struct VRAKExclusiveArea *area = connection->exclusiveArea;
    if (area != nullptr && !VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                      "exclusive area");
        // keepEvent has already set newTime, so returning 1 repeats the attempt one period later.
        // The open transaction simply lasts longer.
        return 1; /* tried again next period */
    }
    (void)WriterHistoryOdbcPlugin_commitCheckpoint(connection, METHOD_NAME);
    if (area != nullptr) {
        VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
    }
    // The event stays armed whatever the commit returned. Unlike the history events below, a
    // failure in this handler does not by itself mark a history as being in error.
    return 1;
}

int32_t HistoryOdbcPlugin_onAckEvent(const struct ORXEventListener *, struct ORXNtpTime *newTime, struct ORXNtpTime *,
                                     const struct ORXNtpTime *now, const struct ORXNtpTime *, const struct ORXNtpTime *,
                                     const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "HistoryOdbcPlugin_onAckEvent";
    struct WriterHistoryOdbc *history = (struct WriterHistoryOdbc *)cookie->u.pointers[0];
    // The three steps run in order inside the connection's area, and the first to fail ends the
    // work. runHistoryEvent then marks the history as in error and does not re-arm the event.
    return runHistoryEvent(
        history, &history->ackEventState, &history->ackPeriod, now, newTime, METHOD_NAME, worker, [&] {
            // A step is skipped, and counts as done, when its setting is off or its manager is
            // absent. A history with neither feature goes straight to the last step.
            if (history->settings.appAck && history->remoteReaderManager != nullptr &&
                !WriterHistoryRemoteReaderManager_updateAppAckState(history->remoteReaderManager, nullptr, worker)) {
                logParamText(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                             "Application-acknowledgement state\n");
                return false;
            }
            // Success is exactly 1 for this call, while the reader call above is tested for
            // non-zero and the last one against a return code. Keep the three tests apart when
            // editing.
            if (history->settings.durableSubscriptions && history->durableSubscriptionManager != nullptr &&
                WriterHistoryDurableSubscriptionManager_updateDurAckState(history->durableSubscriptionManager, nullptr,
                                                                          worker) != 1) {
                logParamText(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                             "Durable acknowledgement state\n");
                return false;
            }
            // Runs last and without a condition, after both acknowledgement states have been
            // updated.
            if (WriterHistoryOdbcPlugin_changeAppAckState(history, nullptr, 1, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
                logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "change app ack state");
                return false;
            }
            return true;
        });
}

int32_t HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent(const struct ORXEventListener *, struct ORXNtpTime *newTime,
                                                          struct ORXNtpTime *, const struct ORXNtpTime *now,
                                                          const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                          const struct ORXEventCookie *cookie,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT
{
    struct WriterHistoryOdbc *history = (struct WriterHistoryOdbc *)cookie->u.pointers[0];
    // The work reports success even when there is no list to refresh. The event therefore stops
    // only on a withdrawal, a history already in error, or a failure to enter or leave the area.
    return runHistoryEvent(
        history, &history->refreshVirtualWriterInfoEventState, &history->refreshVirtualWriterInfoPeriod, now, newTime,
        "HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent", worker, [&] {
            /* Only the marked virtual writers; the result is not a verdict. */
            if (history->virtualWriterList != nullptr) {
                WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(history->virtualWriterList, nullptr, worker);
            }
            return true;
        });
}
