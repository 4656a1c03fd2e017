/* The configurator record, its lifecycle, installing plug-ins and the
 * queries on the installed-plug-in table (Configurator.h). */
#include "netio/configurator/Configurator.h"

#include <stdio.h>
#include <string.h>

#include "netio/configurator/Configurator_impl.h"
#include "osapi/memory/Heap.h"
#include "transport/common/Address.h"
#include "transport/shmem/Shmem.h"
#include "transport/udp/Udp.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"
#include "vrak/worker/Worker.h"

using namespace zeph::netio::detail;

namespace zeph::netio::detail {

// Keeps three database tables, one of installed transport plug-ins and two of routes, and answers
// queries on the first. Creation makes each table with a per-worker cursor and counts it in
// liveTableCount. Shutdown removes the tables, and their finalization callbacks count down until
// the state is stopped, after which the record may be deleted. Installing and most queries follow
// one pattern: startCursor, usually with the table lock, a walk or a lookup, and VRAKCursor_finish
// on each way out.
const char *tableName(int table) noexcept
{
    switch (table) {
    case PLUGINS_TABLE: return ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME;
    case DESTINATION_TABLE: return ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME;
    default: return ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME;
    }
}

// Answers -1 for null, for an unknown name and also for the installed-plug-in table, so a caller
// can reach nothing but the two routing tables by name.
int routingTableIndex(const char *name) noexcept
{
    if (name == nullptr) {
        return -1;
    }
    if (strcmp(name, ORX_NETIO_CONFIGURATOR_DESTINATION_ROUTING_TABLE_NAME) == 0) {
        return DESTINATION_TABLE;
    }
    if (strcmp(name, ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME) == 0) {
        return ENTRYPORT_TABLE;
    }
    return -1;
}

// A cursor returned from here must be passed to VRAKCursor_finish on every path of the caller.
// Null means that the error is already logged and there is nothing to finish. With lock false the
// table is walked without its lock.
VRAKCursor *startCursor(ORXNetioConfigurator *configurator, int table, bool lock, const char *method,
                        VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(configurator->cursorPerWorker[table], &cursor, nullptr, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, VRAK_LOG_CURSOR_START_FAILURE_s, tableName(table));
        return nullptr;
    }
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s,
                        tableName(table));
        // The cursor was started although the lock failed, so it has to be finished here; the
        // caller sees null and cannot do it.
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

void defaultFilter(ORXNetioAddressFilter *filter, const ZEPH_Transport_Plugin *plugin,
                   const uint8_t *networkAddress) noexcept
{
    // The plug-in's bit count says how much of the address is free. With 32, the leading 128 - 32
    // = 96 bits, that is bytes 0 to 11, must equal the network address and the last four bytes may
    // be anything; with -96, the trailing 32 bits must match.
    ORXNetioAddressFilter_from(filter, networkAddress, plugin->property->address_bit_count);
}

void logUnreadableRecord(const char *method, const char *table) noexcept
{
    ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "Read-only area in \"%s\" table.", table);
}

} // namespace zeph::netio::detail

namespace {

// Serves a caller that gives no property, and also refills an empty locator separator.
const ORXNetioConfiguratorProperty CFG_PROPERTY_DEFAULT = ORX_NETIO_CONFIGURATOR_PROPERTY_DEFAULT;

/* ---- Table descriptions ------------------------------------------------------ */

void cfgPrintPluginKey(const void *value, const char *label, int32_t indent) noexcept
{
    // The table's key is the plug-in pointer itself, so value points to a pointer and not to the
    // plug-in.
    ZEPH_Transport_Plugin_print(static_cast<ZEPH_Transport_Plugin *const *>(value), label, indent);
}

int cfgComparePluginRecord(const void *a, const void *b) noexcept
{
    // Compares the raw bytes, including padding and whatever follows the end of the alias text.
    // Two equal records therefore match only if both were zeroed before being filled, as
    // installTransportPlugin does.
    return memcmp(a, b, sizeof(ORXNetioConfiguratorPluginTableRecordRO));
}

int cfgCompareRoutingRecord(const void *a, const void *b) noexcept
{
    // The same demand holds for routing records: code that builds one has to clear it first, or
    // padding can make equal records differ.
    return memcmp(a, b, sizeof(ORXNetioConfiguratorRoutingTableRecordRO));
}

void cfgFree(ORXNetioConfigurator *configurator, VRAKWorker *worker) noexcept
{
    for (int t = 0; t < 3; ++t) {
        // A creation that failed early leaves some of these null. The cursors go first, because
        // the loop reads both them and the database pointer from the record that is cleared next.
        // The database itself is not touched beyond that; it belongs to the caller.
        if (configurator->cursorPerWorker[t] != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(configurator->database, configurator->cursorPerWorker[t], worker);
        }
    }
    memset(configurator, 0, sizeof(*configurator));
    ORXOsapiHeap_freeStructure(configurator);
}

/* Activity update: one table fewer; the last one stops the configurator. */
void cfgTableFinalized(ORXNetioConfigurator *configurator, VRAKWorker *worker) noexcept
{
    // Called once for each table that has ended. With three tables the count goes 3, 2, 1 and the
    // first two calls return here; the third reaches 0 and goes on to stop the configurator.
    if (--configurator->liveTableCount > 0) {
        return;
    }
    configurator->state = ORX_NETIO_CONFIGURATOR_STATE_STOPPED;
    ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, CONFIGURATOR_SUB, "ORXNetioConfigurator_updateActivity", ORX_LOG_STOP_s,
                    "configurator");
    // Set when creation failed: the caller got null then and has no pointer to delete, so the
    // record frees itself here and no listener is told.
    if (configurator->freeWhenStopped) {
        cfgFree(configurator, worker);
        return;
    }
    // Copied to the stack because the state is now stopped and the listener is free to delete the
    // configurator. Nothing after the call may touch the record.
    const ORXNetioConfiguratorFinalizedListener listener = configurator->finalizedListener;
    if (listener.onFinalized != nullptr) {
        listener.onFinalized(configurator, listener.param, worker);
    }
}

void cfgOnPluginsTableFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, CONFIGURATOR_SUB, "ORXNetioConfigurator_onTableFinalize", ORX_LOG_STOP_s,
                    ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
    // param is the configurator that was handed to VRAKDatabase_createTable together with this
    // callback.
    cfgTableFinalized(static_cast<ORXNetioConfigurator *>(param), worker);
}

// One callback serves both routing tables, so its log line cannot tell which of them ended.
void cfgOnRoutingTableFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, CONFIGURATOR_SUB, "ORXNetioConfigurator_onTableFinalize", ORX_LOG_STOP_s,
                    "Routing Table");
    cfgTableFinalized(static_cast<ORXNetioConfigurator *>(param), worker);
}

void cfgOnPluginRecordFinalized(void *, const void *, const void *readOnlyArea, void *, VRAKWorker *) noexcept
{
    // The read-only area may be null, in which case an empty name is logged. This callback does
    // nothing but log: the plug-in object is not destroyed when its record ends.
    const auto *record = static_cast<const ORXNetioConfiguratorPluginTableRecordRO *>(readOnlyArea);
    ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, CONFIGURATOR_SUB, "ORXNetioConfigurator_onRecordFinalize", ORX_LOG_STOP_s,
                    record != nullptr ? record->aliasList.value : "");
}

/* Removes one table (ORXNetioConfigurator_disableTableI). Without a
 * per-worker cursor (a creation that failed half-way) the database's own
 * removal serves. */
void cfgDisableTable(ORXNetioConfigurator *configurator, int table, VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_disableTableI";
    VRAKCursor *cursor = nullptr;
    if (configurator->cursorPerWorker[table] != nullptr) {
        cursor = startCursor(configurator, table, true, METHOD_NAME, worker);
    }
    // Reached without a cursor also when startCursor failed to start or lock it, so a failure
    // there still leads to an attempt at removal.
    if (cursor == nullptr) {
        if (!VRAKDatabase_removeTable(configurator->database, &configurator->table[table], worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                            tableName(table));
        }
        return;
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(cursor, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                        tableName(table));
    }
    // liveTableCount is not changed here. It drops in the finalization callback of the table, so
    // the configurator is stopped when that has run for the last table and not when the removal
    // was asked for.
    VRAKCursor_finish(cursor);
}

/* A creation that failed: nothing made is freed now, tables made are
 * removed and take the record with them when they are finalised. */
void cfgAbandon(ORXNetioConfigurator *configurator, VRAKWorker *worker) noexcept
{
    // With no table alive no finalization callback will ever come, so waiting for one would leak
    // the record.
    if (configurator->liveTableCount == 0) {
        cfgFree(configurator, worker);
        return;
    }
    // Both fields are set before the first removal, since the finalization that frees the record
    // may run as part of it.
    configurator->freeWhenStopped = 1;
    configurator->state = ORX_NETIO_CONFIGURATOR_STATE_SHUTTING_DOWN;
    for (int t = 0; t < 3; ++t) {
        if (configurator->table[t].manager != nullptr) {
            cfgDisableTable(configurator, t, worker);
        }
    }
}

/* The network address as eight groups of four hex digits. */
void cfgFormatNetworkAddress(char *text, size_t size, const uint8_t *address) noexcept
{
    size_t at = 0;
    // Sixteen bytes give 8 groups of 4 digits and 7 colons, 39 characters and a terminator.
    // snprintf returns the length it wanted to write, so after a cut at reaches or passes size;
    // the test at < size then ends the loop and keeps size - at from wrapping round.
    for (int i = 0; i < 8 && at < size; ++i) {
        const int n =
            snprintf(text + at, size - at, "%s%02X%02X", i == 0 ? "" : ":", address[2 * i], address[2 * i + 1]);
        if (n < 0) {
            break;
        }
        at += (size_t)n;
    }
}

/* "<class name>,<aliasList>", at most 128 characters. */
void cfgPrependAutomaticAlias(ORXNetioAliasList *list, const char *className, const char *aliasList) noexcept
{
    const size_t MAX = ORX_NETIO_ALIAS_LIST_LENGTH_MAX;
    // The zero fill also terminates the text, as the copies below write at most 128 characters and
    // no terminator of their own.
    memset(list->value, 0, sizeof(list->value));
    if (aliasList == nullptr) {
        aliasList = "";
    }
    const size_t nameLength = className != nullptr ? strlen(className) : 0;
    // The class name goes in first, so when space runs out it is the caller's aliases that are
    // lost before it.
    size_t length = nameLength < MAX ? nameLength : MAX;
    memcpy(list->value, className != nullptr ? className : "", length);
    bool cut = nameLength > MAX;
    if (length < MAX) {
        // The comma is written even if no alias follows, so a plug-in of class "udpv4" with an
        // empty list gets "udpv4,".
        list->value[length++] = ',';
        const size_t room = MAX - length;
        const size_t given = strlen(aliasList);
        // A class name of 5 characters and the comma leave 128 - 6 = 122 for the caller's list;
        // one of 123 characters loses its last. The cut falls on a character and not on a comma,
        // so the final alias can end up shortened.
        memcpy(list->value + length, aliasList, given < room ? given : room);
        cut = cut || given > room;
    } else {
        // The name alone fills the list and not even the comma fits, which counts as a cut
        // although the caller's list may be empty.
        cut = true;
    }
    if (cut) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, ORX_NETIO_SUBMODULE_MASK_COMMON, "ORXNetioAliasList_append",
                        ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, list->value, aliasList);
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, "ORXNetioConfigurator_prependAutomaticAlias",
                        ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, list->value, aliasList);
    }
}

// The cursor must stand on a record of the plug-in table. Checking the key and the read-only area
// here lets the caller dereference pluginAt and pluginRecordAt afterwards. On false the error is
// logged, but the cursor is left for its owner to finish.
bool cfgRecordReadable(const VRAKCursor *cursor, const char *method) noexcept
{
    if (VRAKCursor_getKeyFnc(cursor) == nullptr) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Key in \"%s\" table.\n", ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        return false;
    }
    if (pluginRecordAt(cursor) == nullptr) {
        logUnreadableRecord(method, ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

/* ---- Lifecycle ---------------------------------------------------------------- */

struct ORXNetioConfigurator *ORXNetioConfigurator_newWithConcurrency(
    const struct ORXNetioConfiguratorProperty *property, struct VRAKDatabase *database,
    const struct ORXNetioConfiguratorConcurrency *concurrency,
    const struct ORXNetioConfiguratorFinalizedListener *finalizedListener, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_newWithConcurrency";
    // These two are required, whereas the property and the listener may be null.
    if (database == nullptr || concurrency == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    ORXNetioConfigurator *c = nullptr;
    // liveTableCount, cursorPerWorker and freeWhenStopped are used below without being set first,
    // so the code counts on the structure arriving zeroed.
    if (!ORXOsapiHeap_allocateStructure(&c, struct ORXNetioConfigurator)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXNetioConfigurator));
        return nullptr;
    }
    c->property = property != nullptr ? *property : CFG_PROPERTY_DEFAULT;
    // The separator comes from the caller and may fill its whole array, so the last byte is forced
    // to zero before it is used as a string.
    c->property.locatorSeparator[ORX_NETIO_CONFIGURATOR_LOCATOR_SEPARATOR_LENGTH_MAX] = '\0';
    // An empty separator is taken as not given and replaced by the default one, even when the rest
    // of the property came from the caller.
    if (c->property.locatorSeparator[0] == '\0') {
        memcpy(c->property.locatorSeparator, CFG_PROPERTY_DEFAULT.locatorSeparator,
               sizeof(c->property.locatorSeparator));
    }
    c->database = database;
    c->concurrency = *concurrency;
    if (finalizedListener != nullptr) {
        c->finalizedListener = *finalizedListener;
    }
    for (int t = 0; t < 3; ++t) {
        // Together with the null manager this makes the reference a null one until its table
        // exists; cfgAbandon uses the manager to tell which tables were made.
        c->table[t].slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    }

    VRAKOrderedDataType pluginKey, pluginRecord, routeKey, routeRecord;
    // Plug-ins are keyed by pointer, so the size and alignment are those of the pointer, and a
    // plug-in has one record however often it is installed.
    VRAKOrderedDataType_define(&pluginKey, (int32_t)sizeof(ZEPH_Transport_Plugin *),
                               (int32_t)alignof(ZEPH_Transport_Plugin *), ZEPH_Transport_Plugin_compare,
                               cfgPrintPluginKey);
    VRAKOrderedDataType_define(&pluginRecord, (int32_t)sizeof(ORXNetioConfiguratorPluginTableRecordRO),
                               (int32_t)alignof(ORXNetioConfiguratorPluginTableRecordRO), cfgComparePluginRecord,
                               ORXNetioConfiguratorPluginTableRecordRO_print);
    // Both routing tables use this key and this record type; the loop below picks between the
    // plug-in pair and the routing pair.
    VRAKOrderedDataType_define(&routeKey, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    VRAKOrderedDataType_define(&routeRecord, (int32_t)sizeof(ORXNetioConfiguratorRoutingTableRecordRO),
                               (int32_t)alignof(ORXNetioConfiguratorRoutingTableRecordRO), cfgCompareRoutingRecord,
                               ORXNetioConfiguratorRoutingTableRecordRO_print);
    // Indexed by table number, so the order must agree with the numbers that tableName and the
    // table array use.
    const VRAKFastBufferPoolGrowthProperty *allocation[3] = {&c->property.installedPluginsAllocation,
                                                             &c->property.destinationRoutingAllocation,
                                                             &c->property.entryportRoutingAllocation};

    for (int t = 0; t < 3; ++t) {
        const bool plugins = t == PLUGINS_TABLE;
        // The configurator is passed as the parameter of both the table and the record callback,
        // which is how a finalization finds the count to lower. All three tables are guarded by
        // the same tableEA.
        if (!VRAKDatabase_createTable(database, &c->table[t], tableName(t), plugins ? &pluginKey : &routeKey,
                                      plugins ? &pluginRecord : &routeRecord, nullptr, nullptr, c->concurrency.tableEA,
                                      plugins ? cfgOnPluginsTableFinalized : cfgOnRoutingTableFinalized, c,
                                      plugins ? cfgOnPluginRecordFinalized : nullptr, c, allocation[t], nullptr,
                                      worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                            tableName(t));
            // Whatever the failed call may have written is wiped, so that cfgAbandon does not try
            // to remove a table that was never made.
            c->table[t].manager = nullptr;
            cfgAbandon(c, worker);
            return nullptr;
        }
        c->state = ORX_NETIO_CONFIGURATOR_STATE_RUNNING;
        // Counted before its cursor is made. If that next step fails, cfgAbandon finds the table
        // in the count and waits for its finalization; counted later, the record would be freed
        // while the table still points to it.
        ++c->liveTableCount;
        c->cursorPerWorker[t] = VRAKDatabase_createCursorPerWorker(database, &c->table[t]);
        if (c->cursorPerWorker[t] == nullptr) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
            cfgAbandon(c, worker);
            return nullptr;
        }
    }
    return c;
}

struct ORXNetioConfigurator *
ORXNetioConfigurator_new(const struct ORXNetioConfiguratorProperty *property, struct VRAKDatabase *database,
                         struct VRAKExclusiveArea *exclusiveArea,
                         const struct ORXNetioConfiguratorFinalizedListener *finalizedListener,
                         struct VRAKWorker *worker) noexcept
{
    // The one exclusive area fills all three members, so the tables and everything else the
    // concurrency structure guards share a single lock.
    const ORXNetioConfiguratorConcurrency concurrency = {exclusiveArea, exclusiveArea, exclusiveArea};
    return ORXNetioConfigurator_newWithConcurrency(property, database, &concurrency, finalizedListener, worker);
}

int32_t ORXNetioConfigurator_shutdown(struct ORXNetioConfigurator *configurator, struct VRAKWorker *worker) noexcept
{
    // A null configurator and a repeated call both succeed without doing anything, so shutdown can
    // be called more than once.
    if (configurator == nullptr || configurator->state != ORX_NETIO_CONFIGURATOR_STATE_RUNNING) {
        return 1;
    }
    // Set before the tables are removed. The last finalization may run inside the loop and set the
    // state to stopped; writing this afterwards would overwrite that, and delete would then refuse
    // the record.
    configurator->state = ORX_NETIO_CONFIGURATOR_STATE_SHUTTING_DOWN;
    for (int t = 0; t < 3; ++t) {
        cfgDisableTable(configurator, t, worker);
    }
    // Success means that removal was asked for. The end is reported through the finalized
    // listener, and until then the configurator must not be deleted.
    return 1;
}

void ORXNetioConfigurator_delete(struct ORXNetioConfigurator *configurator, struct VRAKWorker *worker) noexcept
{
    if (configurator == nullptr) {
        return;
    }
    // While tables are alive their callbacks still hold this pointer, so a running configurator or
    // one that is shutting down is refused: the error is logged as fatal and the record stays
    // allocated.
    if (configurator->state != ORX_NETIO_CONFIGURATOR_STATE_NEW &&
        configurator->state != ORX_NETIO_CONFIGURATOR_STATE_STOPPED) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, CONFIGURATOR_SUB, "ORXNetioConfigurator_delete",
                        ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    cfgFree(configurator, worker);
}

struct ORXNetioConfiguratorConcurrency *
ORXNetioConfigurator_getConcurrency(struct ORXNetioConfigurator *configurator) noexcept
{
    // Points into the configurator record, so it is valid no longer than the configurator itself.
    return &configurator->concurrency;
}

void ORXNetioConfigurator_getProperty(const struct ORXNetioConfigurator *configurator,
                                      struct ORXNetioConfiguratorProperty *propertyOut) noexcept
{
    *propertyOut = configurator->property;
}

int32_t ORXNetioConfigurator_setProperty(struct ORXNetioConfigurator *configurator,
                                         const struct ORXNetioConfiguratorProperty *property) noexcept
{
    // Of all the fields passed in, this one alone takes effect. The allocation settings were used
    // up when the tables were created, and a new separator is ignored without an error.
    configurator->property.use510ClassIds = property->use510ClassIds;
    return 1;
}

/* ---- Installing ------------------------------------------------------------------ */

int32_t ORXNetioConfigurator_installTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                    struct VRAKWeakReference *pluginWROut,
                                                    struct ZEPH_Transport_Plugin *plugin, const char *aliasList,
                                                    const uint8_t *networkAddress, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_installTransportPlugin";
    static const uint8_t ZERO_ADDRESS[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {0};
    // The property is checked here because the class id is read from it below and the queries read
    // it from each installed plug-in without a check.
    if (plugin == nullptr || plugin->property == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (networkAddress == nullptr) {
        // No address given means the all-zero network address, so two plug-ins of one class
        // installed without an address count as duplicates of each other.
        networkAddress = ZERO_ADDRESS;
    }
    // The lock is held from the search for duplicates until after the insertion, so no other
    // worker that takes it can add a plug-in in between.
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // The top lies before the first record, so the first gotoNext lands on it and an empty table
    // skips the loop.
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        if (!cfgRecordReadable(cursor, METHOD_NAME)) {
            VRAKCursor_finish(cursor);
            return 0;
        }
        const ZEPH_Transport_Plugin *installed = pluginAt(cursor);
        const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(cursor);
        // Both the class and the network address have to agree. A match brings a warning and
        // nothing more: the plug-in is still installed. Installing the same plug-in again with the
        // same address also lands here, as it meets its own record.
        if (installed->property->classid == plugin->property->classid &&
            memcmp(record->networkAddress, networkAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH) == 0) {
            // The formatted address needs 40 bytes with its terminator, so it fits.
            char text[48] = {0};
            cfgFormatNetworkAddress(text, sizeof(text), networkAddress);
            ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME,
                            ORX_NETIO_LOG_CONFIGURATOR_DUPLICATE_NETWORK_ADDRESS_ss, text, record->aliasList.value);
        }
    }

    ORXNetioConfiguratorPluginTableRecordRO record;
    // Clears the padding as well, which the bytewise record comparison depends on.
    memset(&record, 0, sizeof(record));
    cfgPrependAutomaticAlias(&record.aliasList, ZEPH_Transport_Plugin_getClassName(plugin), aliasList);
    memcpy(record.networkAddress, networkAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);

    int32_t alreadyExists = 0;
    // The address of the pointer variable is passed, since the key is the pointer's value. If the
    // plug-in is already in the table, alreadyExists tells so, and the cleanup below needs to know
    // it.
    if (!VRAKCursor_assertRecord(cursor, nullptr, &alreadyExists, nullptr, &plugin, &record)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s,
                        ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        VRAKCursor_finish(cursor);
        return 0;
    }
    if (pluginWROut != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, pluginWROut)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s,
                        ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        /* A record the caller cannot name could never be uninstalled. */
        if (!alreadyExists) {
            // Undoes just what this call inserted. A record that was there before stays, since
            // whoever installed it may hold a reference to it.
            int32_t alreadyRemoved = 0;
            (void)VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved);
        }
        VRAKCursor_finish(cursor);
        return 0;
    }
    if (ZEPH_Transport_Plugin_isWan(plugin)) {
        // Uninstalling does not clear this flag, so it says that such a plug-in was installed at
        // some time, not that one is present now.
        configurator->wanPluginInstalled = 1;
    }
    VRAKCursor_finish(cursor);
    return 1;
}

int32_t ORXNetioConfigurator_uninstallTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                      const struct VRAKWeakReference *pluginWR,
                                                      struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_uninstallTransportPlugin";
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // A reference that no longer leads to a record is no error: there is nothing to remove and the
    // call returns 1. When there is one, the record goes but the plug-in object is not deleted
    // here.
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, pluginWR)) {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_REMOVE_FAILURE_s,
                            ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
            ok = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* ---- Queries ---------------------------------------------------------------------- */

int32_t ORXNetioConfigurator_getInstalledTransportPluginCount(struct ORXNetioConfigurator *configurator,
                                                              int32_t *countOut, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfigurator_getInstalledTransportPluginCount", worker);
    if (cursor == nullptr) {
        return 0;
    }
    // Counted by a full walk under the lock. The result holds for that moment, as another worker
    // may install or uninstall once the cursor is finished. countOut is written on success and
    // left alone if the cursor cannot be started.
    int32_t count = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        ++count;
    }
    VRAKCursor_finish(cursor);
    *countOut = count;
    return 1;
}

int32_t ORXNetioConfigurator_getInstalledTransportPlugins(struct ORXNetioConfigurator *configurator,
                                                          struct ZEPH_Transport_Plugin **pluginsOut,
                                                          const int32_t *capacity, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfigurator_getInstalledTransportPlugins", worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t count = 0;
    int32_t ok = 1;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        // Tested before the write, so a full array is never overrun. With three plug-ins and a
        // capacity of 2, two pointers are written and 0 is returned; with a capacity of 3 it
        // returns 1. The number written is not reported, so a caller has to take it from the count
        // query, and that can be out of date by the time of this call.
        if (count >= *capacity) {
            ok = 0;
            break;
        }
        pluginsOut[count++] = pluginAt(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

struct ZEPH_Transport_Plugin *ORXNetioConfigurator_getTransportPluginByClass(struct ORXNetioConfigurator *configurator,
                                                                             int32_t classId,
                                                                             struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfigurator_getTransportPluginByClass", worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    ZEPH_Transport_Plugin *found = nullptr;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        ZEPH_Transport_Plugin *plugin = pluginAt(cursor);
        // The first match in table order wins. Installing allows several plug-ins of one class,
        // and the others cannot be reached through this query.
        if (plugin != nullptr && plugin->property->classid == classId) {
            found = plugin;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    // The cursor is finished by now, so nothing done here keeps the plug-in installed while the
    // caller uses the pointer.
    return found;
}

struct ZEPH_Transport_Plugin *ORXNetioConfigurator_getTransportPlugin(struct ORXNetioAliasList *aliasListOut,
                                                                      uint8_t *networkAddressOut,
                                                                      const struct VRAKWeakReference *pluginWR,
                                                                      struct VRAKCursor *pluginsCursor) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_getTransportPlugin";
    // Works on the caller's cursor, which must belong to the plug-in table and be started already.
    // It is moved to the plug-in's record and left there, and finishing it remains the caller's
    // task on success and on failure.
    if (!VRAKCursor_gotoWeakReference(pluginsCursor, nullptr, pluginWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        "invalid pluginHandleIn");
        return nullptr;
    }
    if (!cfgRecordReadable(pluginsCursor, METHOD_NAME)) {
        return nullptr;
    }
    const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(pluginsCursor);
    if (aliasListOut != nullptr) {
        *aliasListOut = record->aliasList;
    }
    // Either output may be null when the caller does not want it; both are left untouched if the
    // plug-in cannot be reached.
    if (networkAddressOut != nullptr) {
        memcpy(networkAddressOut, record->networkAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
    }
    return pluginAt(pluginsCursor);
}

int32_t ORXNetioConfigurator_queryTransportPlugin(struct ORXNetioConfigurator *configurator,
                                                  struct ORXNetioAliasList *aliasListOut, uint8_t *networkAddressOut,
                                                  struct VRAKWeakReference *pluginWROut,
                                                  struct ZEPH_Transport_Plugin *plugin,
                                                  struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_queryTransportPlugin";
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // The reverse of getTransportPlugin: it starts from the plug-in pointer and finds the record
    // by key, without a walk.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &plugin)) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Key in \"%s\" table.\n", ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        VRAKCursor_finish(cursor);
        return 0;
    }
    const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(cursor);
    if (aliasListOut != nullptr) {
        *aliasListOut = record->aliasList;
    }
    if (networkAddressOut != nullptr) {
        memcpy(networkAddressOut, record->networkAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
    }
    int32_t ok = 1;
    if (pluginWROut != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, pluginWROut)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GET_WR_FAILURE_s,
                        ORX_NETIO_CONFIGURATOR_INSTALLED_PLUGINS_TABLE_NAME);
        // The alias list and the network address have already been handed out at this point, so a
        // return of 0 does not mean that the outputs are unchanged.
        ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

struct ZEPH_Transport_Plugin *
ORXNetioConfigurator_getTransportPluginFromAlias(struct ORXNetioConfigurator *configurator, uint8_t *networkAddressOut,
                                                 const char *alias, struct VRAKWorker *worker) noexcept
{
    // Started with lock false, so the walk runs without the table lock, unlike the other lookups
    // that return a plug-in.
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, false, "ORXNetioConfigurator_getTransportPluginFromAlias", worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    ZEPH_Transport_Plugin *found = nullptr;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const ORXNetioConfiguratorPluginTableRecordRO *record = pluginRecordAt(cursor);
        // The test is made against the stored list, which begins with the class name put there at
        // installation. The first record that is selected ends the walk, so table order decides
        // between plug-ins that share an alias.
        if (ORXNetioAliasList_selects(record->aliasList.value, alias)) {
            found = pluginAt(cursor);
            if (networkAddressOut != nullptr) {
                memcpy(networkAddressOut, record->networkAddress, ORX_NETIO_LOCATOR_ADDRESS_LENGTH);
            }
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return found;
}

int32_t ORXNetioConfigurator_getTransportClassFromAlias(struct ORXNetioConfigurator *configurator, const char *alias,
                                                        struct VRAKWorker *worker) noexcept
{
    ZEPH_Transport_Plugin *plugin =
        ORXNetioConfigurator_getTransportPluginFromAlias(configurator, nullptr, alias, worker);
    // An alias that selects no plug-in and a cursor that could not be started give the same
    // answer, the invalid class id.
    return plugin != nullptr ? plugin->property->classid : ZEPH_TRANSPORT_CLASSID_INVALID;
}

int32_t ORXNetioConfigurator_getTransportClassIdListFromString(struct ORXNetioConfigurator *configurator,
                                                               struct ORXNetioConfiguratorTransportClassIdList *listOut,
                                                               const char *text, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_getTransportClassIdListFromString";
    memset(listOut, 0, sizeof(*listOut));
    char copy[ORX_NETIO_ALIAS_LIST_LENGTH_MAX + 1] = {0};
    if (text != nullptr) {
        // Works on a copy, because the commas are overwritten below. Text beyond 128 characters is
        // dropped without a message, and the extra zero byte of the array keeps the copy
        // terminated.
        memcpy(copy, text, strnlen(text, ORX_NETIO_ALIAS_LIST_LENGTH_MAX));
    }
    // Null or empty text means no restriction and gives the single entry for any class. Text with
    // nothing but commas or blanks does not come here; it finds no class and fails at the end.
    if (copy[0] == '\0') {
        listOut->count = 1;
        listOut->classIds[0] = ZEPH_TRANSPORT_CLASSID_ANY;
        return 1;
    }
    char *element = copy;
    // Once the list is full the remaining elements are ignored and the call still succeeds.
    while (element != nullptr && listOut->count < ORX_NETIO_CONFIGURATOR_CLASS_ID_LIST_MAX) {
        char *comma = strchr(element, ',');
        if (comma != nullptr) {
            *comma = '\0';
        }
        /* A blank element names no transport (an empty alias would select
         * the first plug-in whatever it is). */
        if (element[strspn(element, " \t")] != '\0') {
            // Each element causes its own walk of the plug-in table. An unknown alias is skipped,
            // and two aliases of one class enter its id twice. The element is passed on with any
            // blanks around it.
            const int32_t classId = ORXNetioConfigurator_getTransportClassFromAlias(configurator, element, worker);
            if (classId != ZEPH_TRANSPORT_CLASSID_INVALID) {
                listOut->classIds[listOut->count++] = classId;
            }
        }
        // For "a, ,b" the element is first "a", then the blank one, which is skipped, then "b"; no
        // comma is found after that, so the pointer becomes null and the loop ends.
        element = comma != nullptr ? comma + 1 : nullptr;
    }
    if (listOut->count == 0) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_ANY_s,
                        "cannot get TransportClassIdList from AliasList");
        return 0;
    }
    return 1;
}

int32_t ORXNetioConfigurator_getMinMaxMessageSize(struct ORXNetioConfigurator *configurator, const char *aliasFilter,
                                                  int32_t *sizeOut, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfigurator_getMinMaxMessageSize", worker);
    if (cursor == nullptr) {
        return 0;
    }
    bool any = false;
    int32_t smallest = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        // Plug-ins that the filter does not select have no say in the result.
        if (!ORXNetioAliasList_selects(pluginRecordAt(cursor)->aliasList.value, aliasFilter)) {
            continue;
        }
        const int32_t size = pluginAt(cursor)->property->message_size_max;
        // The flag any lets the first size in whatever it is. Without it the starting value 0
        // would be below every positive size and would always win. Sizes 65507 and then 9216 give
        // 9216; if nothing is selected, the output is 0 and the call still returns 1.
        if (!any || size < smallest) {
            smallest = size;
        }
        any = true;
    }
    VRAKCursor_finish(cursor);
    *sizeOut = smallest;
    return 1;
}

int32_t ORXNetioConfigurator_getMaxMaxMessageSize(struct ORXNetioConfigurator *configurator, int32_t *sizeOut,
                                                  struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfigurator_getMaxMaxMessageSize", worker);
    if (cursor == nullptr) {
        return 0;
    }
    bool any = false;
    int32_t largest = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const int32_t size = pluginAt(cursor)->property->message_size_max;
        // Takes no alias filter, so each installed plug-in counts. An empty table gives 0 with a
        // return of 1, which the caller has to tell from a real size.
        if (!any || size > largest) {
            largest = size;
        }
        any = true;
    }
    VRAKCursor_finish(cursor);
    *sizeOut = largest;
    return 1;
}

int32_t ORXNetioConfigurator_getTransportInfo(struct ORXNetioConfigurator *configurator,
                                              struct ORXNetioConfiguratorTransportInfo *infoOut, int32_t *countOut,
                                              int32_t capacity, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_getTransportInfo";
    VRAKCursor *cursor = startCursor(configurator, PLUGINS_TABLE, true, METHOD_NAME, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t count = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        // Checked before anything is written. With three plug-ins and a capacity of 2, two entries
        // are filled, a warning is logged, countOut becomes 2 and the call still returns 1. This
        // differs from getInstalledTransportPlugins, which reports the same situation as a
        // failure.
        if (count >= capacity) {
            ORXNetioLog_msg(ORX_LOG_BIT_WARNING, CONFIGURATOR_SUB, METHOD_NAME,
                            ORX_NETIO_LOG_CONFIGURATOR_EXCESS_TRANSPORTS_dd, (int)capacity);
            break;
        }
        const ZEPH_Transport_Property *property = pluginAt(cursor)->property;
        infoOut[count].classId = property->classid;
        infoOut[count].messageSizeMax = property->message_size_max;
        ++count;
    }
    VRAKCursor_finish(cursor);
    *countOut = count;
    return 1;
}

int32_t ORXNetioConfigurator_hasMulticastInterface(struct ORXNetioConfigurator *configurator,
                                                   struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, false, "ORXNetioConfigurator_hasMulticastInterface", worker);
    if (cursor == nullptr) {
        // A cursor that cannot be started reads the same as no multicast; the log is the one place
        // that tells them apart.
        return 0;
    }
    int32_t has = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const ZEPH_Transport_Plugin *plugin = pluginAt(cursor);
        // One capable plug-in is enough, so the walk stops there. No table lock is held during it.
        if (plugin != nullptr && ZEPH_Transport_Plugin_multicastAvailable(plugin) != 0) {
            has = 1;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return has;
}

int32_t ORXNetioConfigurator_areLocatorsEquivalent(struct ORXNetioConfigurator *configurator,
                                                   const struct ORXNetioLocator *a, const struct ORXNetioLocator *b,
                                                   struct VRAKWorker *worker) noexcept
{
    // The cheap tests come first and the plug-in table is searched only for locators that differ
    // in the address alone. Host names and encapsulations are not looked at.
    if (a->kind != b->kind || a->port != b->port) {
        return 0;
    }
    if (memcmp(a->address, b->address, ORX_NETIO_LOCATOR_ADDRESS_LENGTH) == 0) {
        // Equal bytes are equivalent by themselves, so this holds even if no plug-in of that kind
        // is installed.
        return 1;
    }
    // Only the transport can tell whether two different addresses reach the same place. Without a
    // plug-in for the kind they count as different.
    ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, a->kind, worker);
    if (plugin == nullptr) {
        return 0;
    }
    ZEPH_Transport_Address x, y;
    memcpy(x.network_ordered_value, a->address, sizeof(x.network_ordered_value));
    memcpy(y.network_ordered_value, b->address, sizeof(y.network_ordered_value));
    return ZEPH_Transport_Plugin_areAddressesEquivalent(plugin, &x, &y) ? 1 : 0;
}

int32_t ORXNetioConfigurator_getEquivalentInitialPeerAddress(struct ORXNetioConfigurator *configurator,
                                                             int32_t *hasOperationOut, int32_t *changedOut,
                                                             uint8_t *addressOut, const uint8_t *address,
                                                             int32_t classId, struct VRAKWorker *worker) noexcept
{
    ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, classId, worker);
    ZEPH_Transport_Address in, out;
    memcpy(in.network_ordered_value, address, sizeof(in.network_ordered_value));
    // A missing plug-in and one without this operation are treated alike: the address is passed
    // through unchanged, hasOperationOut gets 0 and the call succeeds.
    const bool has = plugin != nullptr && plugin->get_equivalent_initial_peer_address != nullptr;
    if (has) {
        plugin->get_equivalent_initial_peer_address(&out, &in);
    } else {
        out = in;
    }
    if (hasOperationOut != nullptr) {
        *hasOperationOut = has ? 1 : 0;
    }
    if (changedOut != nullptr) {
        *changedOut = has && memcmp(out.network_ordered_value, in.network_ordered_value, 16) != 0 ? 1 : 0;
    }
    // All the work was done on the local copies, so addressOut may be the same buffer as address.
    memcpy(addressOut, out.network_ordered_value, sizeof(out.network_ordered_value));
    return 1;
}

/* ---- Class ids ------------------------------------------------------------------------ */

int32_t ORXNetioConfigurator_combineAddresses(struct ORXNetioConfigurator *, struct ORXNetioLocator *locatorOut,
                                              const struct ORXNetioLocator *locator,
                                              const struct ORXNetioLocator *otherLocator, struct VRAKWorker *) noexcept
{
    const char *const METHOD_NAME = "ORXNetioConfigurator_combineAddresses";
    // Kind, port, host name and encapsulations all come from locator; otherLocator adds nothing
    // but its address. locatorOut may be locator itself, but not otherLocator, whose address is
    // read after this copy has overwritten the target.
    if (!ORXNetioLocator_copy(locatorOut, locator)) {
        // This size holds the text of any locator, and should the conversion fail anyway, a
        // message without the text is logged.
        char text[ORX_NETIO_LOCATOR_STRING_SIZE];
        if (ORXNetioLocator_toString(locator, nullptr, text, sizeof(text))) {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "Locator %s", text);
        } else {
            ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, CONFIGURATOR_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_PRINT_TEMPLATE,
                                 "Converting locator to string.");
        }
        return 0;
    }
    ZEPH_Transport_Address out, a, b;
    memcpy(a.network_ordered_value, locator->address, sizeof(a.network_ordered_value));
    memcpy(b.network_ordered_value, otherLocator->address, sizeof(b.network_ordered_value));
    // Starts from the first address, so any byte that the combination leaves alone keeps the value
    // from locator.
    out = a;
    ZEPH_Transport_UDP_combine_addresses(nullptr, &out, &a, &b);
    memcpy(locatorOut->address, out.network_ordered_value, sizeof(locatorOut->address));
    return 1;
}

int32_t ORXNetioConfigurator_isLocalLocator(struct ORXNetioConfigurator *configurator,
                                            const struct ORXNetioLocator *locator, struct VRAKWorker *worker) noexcept
{
    const int32_t kind = locator->kind;
    // Anything but the three UDP classes is answered with 0 before the plug-in table is searched.
    // Which id counts as UDPv6 depends on use510ClassIds.
    if (!ORXNetioConfigurator_isUdpv4Transport(configurator, kind) &&
        !ORXNetioConfigurator_isUdpv4WanTransport(configurator, kind) &&
        !ORXNetioConfigurator_isUdpv6Transport(configurator, kind)) {
        return 0;
    }
    ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, kind, worker);
    /* Another transport installed under a UDP class id has no UDP record. */
    if (!ZEPH_Transport_UDP_isUdpPlugin(plugin)) {
        return 0;
    }
    ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, locator->address, sizeof(address.network_ordered_value));
    // The cast relies on the check above that this plug-in really has a UDP record behind it.
    const int32_t destinationKind = ZEPH_Transport_UDP_getDestinationKind(
        reinterpret_cast<ZEPH_Transport_UDP *>(plugin), &address, locator->port, 1);
    // Destination kinds 2 and 3 count as local, every other value does not.
    return destinationKind == 2 || destinationKind == 3 ? 1 : 0;
}

int32_t ORXNetioConfigurator_getShmemTransportClassId(const struct ORXNetioConfigurator *configurator) noexcept
{
    // ORXNetioConfigurator_setProperty can switch the numbering while the configurator runs, so a
    // caller that stores this id may hold an outdated one.
    return configurator->property.use510ClassIds ? ZEPH_TRANSPORT_CLASSID_SHMEM_510 : ZEPH_TRANSPORT_CLASSID_SHMEM;
}

int32_t ORXNetioConfigurator_isShmemTransport(const struct ORXNetioConfigurator *configurator, int32_t classId) noexcept
{
    return classId == ORXNetioConfigurator_getShmemTransportClassId(configurator) ? 1 : 0;
}

int32_t ORXNetioConfigurator_getUdpv6TransportClassId(const struct ORXNetioConfigurator *configurator) noexcept
{
    return configurator->property.use510ClassIds ? ZEPH_TRANSPORT_CLASSID_UDPv6_510 : ZEPH_TRANSPORT_CLASSID_UDPv6;
}

int32_t ORXNetioConfigurator_isUdpv6Transport(const struct ORXNetioConfigurator *configurator, int32_t classId) noexcept
{
    // One numbering is valid at a time: with use510ClassIds set, the id is tested against
    // ZEPH_TRANSPORT_CLASSID_UDPv6_510 alone.
    return classId == ORXNetioConfigurator_getUdpv6TransportClassId(configurator) ? 1 : 0;
}

int32_t ORXNetioConfigurator_isUdpv4Transport(const struct ORXNetioConfigurator *, int32_t classId) noexcept
{
    // This id does not depend on use510ClassIds, so the configurator is not needed and may even be
    // null.
    return classId == ZEPH_TRANSPORT_CLASSID_UDPv4 ? 1 : 0;
}

int32_t ORXNetioConfigurator_isUdpv4WanTransport(const struct ORXNetioConfigurator *, int32_t classId) noexcept
{
    return classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN ? 1 : 0;
}

int32_t ORXNetioConfiguratorUtil_isShmemPluginValid(struct ORXNetioConfigurator *configurator,
                                                    struct ZEPH_Transport_Plugin **invalidPluginOut,
                                                    struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        startCursor(configurator, PLUGINS_TABLE, true, "ORXNetioConfiguratorUtil_isShmemPluginValid", worker);
    if (cursor == nullptr) {
        // The answer 1 means that no invalid plug-in was found, which includes the case where the
        // table could not be read.
        return 1;
    }
    int32_t valid = 1;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        ZEPH_Transport_Plugin *plugin = pluginAt(cursor);
        // Stops at the first plug-in that fails the check and reports that one. If none fails,
        // invalidPluginOut is not written, so the caller should look at it only after a 0.
        if (plugin->property->classid == ZEPH_TRANSPORT_CLASSID_SHMEM && !ZEPH_Transport_Shmem_is_valid(plugin)) {
            if (invalidPluginOut != nullptr) {
                *invalidPluginOut = plugin;
            }
            valid = 0;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return valid;
}

/* ---- Prints ------------------------------------------------------------------------------ */

void ORXNetioConfiguratorPluginTableRecordRO_print(const void *record, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const ORXNetioConfiguratorPluginTableRecordRO *>(record);
    VRAKString_printIndent(indent);
    // A null label is printed as an empty one, because passing null to %s is undefined.
    ORXLog_plainText("%s: \n", label != nullptr ? label : "");
    ORXNetioAliasList_print(&r->aliasList, "aliasList", indent + 1);
    ZEPH_Transport_Address address;
    // The record holds plain bytes, so they are copied into the transport's address type for the
    // print function.
    memcpy(address.network_ordered_value, r->networkAddress, sizeof(address.network_ordered_value));
    ZEPH_Transport_Address_print(&address, "networkAddress", indent + 1);
}

} // extern "C"
