/* The receiver's tables and their changes: creation of the entry-port and
 * receive-resource tables, adding an entry port (a head row, then one row
 * per receive resource shared or created through the configurator's
 * routes), removing and checking entry ports, the thread count the
 * resources need, waking blocked receives, shutdown and delete. Every table
 * change runs under the configurator's entryportEA (through per-worker
 * cursors); the receive path itself is in ReceiverReceive.cpp. */
#include "netio/receiver/Receiver.h"
#include "netio/receiver/Receiver_impl.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "netio/NetioLog.h"
#include "netio/configurator/Configurator.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace zeph::netio::detail;

// Starting reference counts for entry-port rows, kept as named constants because the record insert
// takes its read-write area by address. A head row starts at ONE, the reference of the caller that
// added the port; a resource row carries ZERO, since the references of a port are counted in its
// head row.
const int32_t ONE = 1;
const int32_t ZERO = 0;
// Used by ORXNetioReceiver_new when its caller passes no property. It goes through the same copy
// function as a caller's property, so the receiver owns its strings in both cases.
const ORXNetioReceiverProperty RECEIVER_PROPERTY_DEFAULT = ORX_NETIO_RECEIVER_PROPERTY_DEFAULT;

// Holds the two table cursors for one operation and finishes them on every way out of the scope,
// so the early returns below need no cleanup of their own. A member stays null until its cursor
// has started, which makes a half-started pair harmless to destroy.
struct Cursors {
    VRAKCursor *entryport = nullptr;
    VRAKCursor *resource = nullptr;
    ~Cursors()
    {
        // Finished in the reverse of the order in which startBoth starts them.
        if (resource != nullptr) {
            VRAKCursor_finish(resource);
        }
        if (entryport != nullptr) {
            VRAKCursor_finish(entryport);
        }
    }
};

/* Both cursors, locked: the entry-port table first. */
bool startBoth(Cursors &c, ORXNetioReceiver *r, const char *method, VRAKWorker *worker) noexcept
{
    // When the second start fails, the first cursor stays in c and the caller's Cursors destructor
    // finishes it; nothing is undone here. Keep this order in new code that needs both tables.
    c.entryport = startCursor(r->entryportCursors, ENTRYPORT_TABLE, true, method, worker);
    if (c.entryport == nullptr) {
        return false;
    }
    c.resource = startCursor(r->receiveResourceCursors, RESOURCE_TABLE, true, method, worker);
    return c.resource != nullptr;
}

/* The multicast address of a locator, or null. */
const ZEPH_Transport_Address *multicastOf(ZEPH_Transport_Address *storage, const ORXNetioLocator *locator,
                                          const ORXNetioConfigurator *configurator) noexcept
{
    // Shared memory is ruled out before the address is looked at, because its address bytes are
    // not an IP address and could match the multicast test by chance.
    if (locator->kind == ORXNetioConfigurator_getShmemTransportClassId(configurator)) {
        return nullptr;
    }
    const uint8_t *a = locator->address;
    static const uint8_t kV4MappedPrefixZeros[12] = {0};
    const bool multicast =
        a[0] == 0xFF || (memcmp(a, kV4MappedPrefixZeros, sizeof(kV4MappedPrefixZeros)) == 0 && (a[12] & 0xF0) == 0xE0);
    if (!multicast) {
        return nullptr;
    }
    // The result points into the caller's storage, so that storage must live as long as the
    // returned pointer is used.
    memcpy(storage->network_ordered_value, a, sizeof(storage->network_ordered_value));
    return storage;
}

/* Drops one entry port's reference of the receive resource the cursor is
 * on. The last one wakes its thread (unless least-recently-serviced
 * selection is on) and destroys the resource when no thread owns it and no
 * loan is out; otherwise the plug-in unshares the port. A code other than
 * success ends the caller's walk. */
int32_t releaseResource(ORXNetioReceiver *r, VRAKCursor *cursor, const ORXNetioLocator *locator, VRAKWorker *worker,
                        const char *method) noexcept
{
    // The read-only area supplies the plug-in, handle and port; the reference count, owner and
    // loan are in the read-write area, which other threads may change and which is therefore
    // entered below.
    const auto *ro = static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                        RESOURCE_TABLE);
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    auto *rw = static_cast<ORXNetioReceiverResourceTableRecordRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, RESOURCE_TABLE);
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    // The count is unsigned: taking one from zero would wrap to 4294967295 and the resource would
    // never be seen as unused again.
    if (rw->refCount > 0) {
        --rw->refCount;
    }
    // The count, the owner and the loan are read together before the read-write area is left, so
    // that the decision below rests on one consistent state of the row.
    const uint32_t left = rw->refCount;
    const bool owned = rw->worker != nullptr;
    const bool loaned = rw->loanedMessage.buffer.pointer != nullptr;
    VRAKCursor_finishReadWriteArea(cursor);
    // Code here that changes a resource's reference count, or adds or removes a resource row,
    // follows the change with this call. New code that changes the table has to do the same.
    noteResourceChange(r);
    // A local copy of the handle, because ro points into the row and the row may be removed before
    // the handle is last used.
    ZEPH_Transport_RecvResource handle = ro->resourceStorage;
    if (left == 0) {
        // A failed wake-up ends the release here, with the count already at zero and the row still
        // in the table.
        if ((r->property.flags & ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED) == 0 &&
            !ZEPH_Transport_Plugin_unblockReceive(ro->transport, &handle, worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, ORX_LOG_ANY_FAILURE_s, "unblock_receive_rrEA");
            return VRAK_CURSOR_FAIL_REASON_ERROR;
        }
        // With an owner or a loan the row stays in the table at reference count zero, and its
        // handle stays valid for whoever still uses it. Destroying the resource here would pull it
        // from under a thread inside a receive or from under a message still on loan.
        if (!owned && !loaned) {
            // The plug-in pointer is saved before the row goes, as ro must not be read after the
            // removal. The row is removed first and the resource destroyed second, so the table
            // never holds a row whose resource is gone.
            ZEPH_Transport_Plugin *plugin = ro->transport;
            if (!removeCurrentRow(cursor, RESOURCE_TABLE, method)) {
                return VRAK_CURSOR_FAIL_REASON_ERROR;
            }
            noteResourceChange(r);
            ZEPH_Transport_Plugin_destroyRecvResource(plugin, &handle);
        }
        return VRAK_CURSOR_FAIL_REASON_NONE;
    }
    // Other entry ports still use the resource, so it stays open and only this port's share is
    // given back. With two ports on one resource, the first release takes the count from 2 to 1
    // and ends here; the second reaches 0 and takes the branch above.
    ZEPH_Transport_Address storage;
    if (!ZEPH_Transport_Plugin_unshareRecvResource(ro->transport, &handle, ro->port,
                                                   multicastOf(&storage, locator, r->configurator), 0)) {
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    return VRAK_CURSOR_FAIL_REASON_NONE;
}

/* With the cursor on a head row: removes its resource rows (releasing each
 * resource), then the head row itself. */
int32_t removeRun(ORXNetioReceiver *r, Cursors &c, const VRAKWeakReference *headWR, VRAKWorker *worker,
                  const char *method) noexcept
{
    const auto *headArea = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c.entryport));
    if (headArea == nullptr) {
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    // Copied by value, since the key area belongs to the row removed next, while the loop still
    // compares each following row with it and takes the locator from it.
    const ORXNetioCommonTableRecordKey head = *headArea;
    if (!removeCurrentRow(c.entryport, ENTRYPORT_TABLE, method)) {
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    (void)headWR;
    while (VRAKCursor_gotoNextFnc(c.entryport)) {
        const auto *row = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(c.entryport));
        if (!ORXNetioCommonTableRecordKey_isResourceRowOf(&head, row)) {
            break;
        }
        // Saved before the entry-port row is removed, because it is the only link from this port
        // to its resource.
        const VRAKWeakReference resourceWR = row->resourceWR;
        if (!removeCurrentRow(c.entryport, ENTRYPORT_TABLE, method)) {
            return VRAK_CURSOR_FAIL_REASON_ERROR;
        }
        if (!VRAKCursor_gotoWeakReference(c.resource, nullptr, &resourceWR)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, RESOURCE_TABLE);
            return VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE;
        }
        const int32_t code = releaseResource(r, c.resource, &head.locatorInfo.locator, worker, method);
        if (code != VRAK_CURSOR_FAIL_REASON_NONE) {
            return code;
        }
    }
    return VRAK_CURSOR_FAIL_REASON_NONE;
}

// Compares the port as decimal text with the elements of the comma-separated list: for port 7410
// the text is "7410", which the list "7400,7410" contains. The largest 32-bit value has ten
// digits, so the buffer of 16 holds any port and its terminator. The list must not be null here;
// the caller treats null as every port being listed.
bool portListed(const char *explicitPorts, uint32_t port) noexcept
{
    char text[16];
    snprintf(text, sizeof(text), "%u", port);
    return VRAKString_hasMatchingElement(explicitPorts, text, ',') != 0;
}

// Finalize callback of both tables, with the receiver as param. Each call takes one from
// tableCount, so after a shutdown the count goes from 2 to 1 to 0, and only the call that reaches
// 0 completes the receiver. That may happen later than the removal of the tables, which is why the
// record has to outlive ORXNetioReceiver_shutdown.
void onFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    auto *r = static_cast<ORXNetioReceiver *>(param);
    // An abandoned receiver was never handed out, so there is no state to check and nobody to
    // notify: the last table frees the record.
    if (r->abandoned) {
        if (--r->tableCount == 0) {
            ORXOsapiHeap_freeStructure(r);
        }
        return;
    }
    // Tables may finalize only after shutdown has set this state; that is why shutdown stores the
    // state before it removes the first table.
    if (r->state != ORX_NETIO_RECEIVER_STATE_SHUTTING_DOWN) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, RECEIVER_SUB, "ORXNetioReceiver_onFinalized", ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    if (--r->tableCount == 0) {
        // The state is set before the callback, so a listener that calls ORXNetioReceiver_delete
        // from it passes the state check there. Nothing touches r after the callback, as the
        // record may be gone by then.
        r->state = ORX_NETIO_RECEIVER_STATE_FINALIZED;
        if (r->objectListener != nullptr && r->objectListener->callback != nullptr) {
            r->objectListener->callback(r, r->objectListener->param, worker);
        }
    }
}

/* A creation that fails once a table exists: the caller gets null, so the
 * record goes with its tables (their finalize frees it). */
void abandon(ORXNetioReceiver *r, VRAKDatabase *database, VRAKWorker *worker) noexcept
{
    // Set before any table is removed, because onFinalized picks its branch by this flag and would
    // otherwise report a precondition failure and leave the record allocated.
    r->abandoned = 1;
    r->objectListener = nullptr;
    // The database comes in as a parameter because r->database is set only at the end of a
    // successful creation.
    VRAKDatabase_destroyCursorPerWorker(database, r->receiveResourceCursors, worker);
    VRAKDatabase_destroyCursorPerWorker(database, r->entryportCursors, worker);
    r->receiveResourceCursors = nullptr;
    r->entryportCursors = nullptr;
    if (r->workerCache != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(r->workerFactory, r->workerCache, worker);
        r->workerCache = nullptr;
    }
    VRAKDatabase_destroyExclusiveArea(database, r->resourceEA);
    r->resourceEA = nullptr;
    ORXOsapiHeap_freeString(r->property.explicitPorts);
    r->property.explicitPorts = nullptr;
    // Both references are copied out of the record first: the removal of the last table can run
    // onFinalized, which frees r, so the loop must not read r any more. A null manager marks a
    // table that was never created and is skipped.
    const VRAKWeakReference created[2] = {r->receiveResourceTable, r->entryportTable};
    for (const VRAKWeakReference &table : created) {
        if (table.manager != nullptr && !VRAKDatabase_removeTable(database, &table, worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, "ORXNetioReceiver_new",
                            VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, "of a failed creation");
        }
    }
}

// Called by the worker factory to make the receiver's cache for a worker; null reports that memory
// ran out. destroyCache is its counterpart, and both are registered together in
// ORXNetioReceiver_new.
void *createCache(void *, VRAKWorker *) noexcept
{
    ORXNetioReceiverWorkerCache *cache = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&cache, struct ORXNetioReceiverWorkerCache)) {
        return nullptr;
    }
    return cache;
}

void destroyCache(void *object, void *, VRAKWorker *) noexcept
{
    ORXOsapiHeap_freeStructure(static_cast<ORXNetioReceiverWorkerCache *>(object));
}

// Three-way comparison that uses only the less-than operator. Subtracting instead could overflow
// or wrap for the pointer-sized and unsigned members compared below.
template <typename T>
int compareMember(const T &a, const T &b) noexcept
{
    return a < b ? -1 : b < a ? 1 : 0;
}

/* Receive-resource read-only areas compare member by member, in order. */
int compareResourceRO(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const ORXNetioReceiverResourceTableRecordRO *>(left);
    const auto *b = static_cast<const ORXNetioReceiverResourceTableRecordRO *>(right);
    // Each later member counts only while all earlier ones are equal, since c keeps the first
    // non-zero result. Pointers are compared as integers, which gives an order within this process
    // but none that carries over to another run.
    int c = compareMember((uintptr_t)a->transport, (uintptr_t)b->transport);
    c = c != 0 ? c : compareMember((uintptr_t)a->resourceStorage, (uintptr_t)b->resourceStorage);
    c = c != 0 ? c : compareMember(a->enableTimeBasedLogging, b->enableTimeBasedLogging);
    c = c != 0 ? c
               : ORXNtpTime_compare(&a->processMessageTimeBasedLoggingThreshold,
                                    &b->processMessageTimeBasedLoggingThreshold);
    return c != 0 ? c : compareMember(a->port, b->port);
}

// Indented heading line for the two record printers; a null label prints as an empty one.
void printHeading(const char *label, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s:\n", label != nullptr ? label : "");
}

/* Removes every entry port left, each however many references it has; the
 * table area is held throughout so that none is added meanwhile. */
int32_t removeLeftoverEntryports(ORXNetioReceiver *receiver, const char *method, VRAKWorker *worker) noexcept
{
    for (;;) {
        VRAKCursor *cursor = startCursor(receiver->entryportCursors, ENTRYPORT_TABLE, true, method, worker);
        if (cursor == nullptr) {
            return 0;
        }
        // The top lies before the first row, so a failing step to the next row means that the
        // table is empty.
        VRAKCursor_gotoTopFnc(cursor);
        if (!VRAKCursor_gotoNextFnc(cursor)) {
            VRAKCursor_finish(cursor);
            return 1;
        }
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, ORX_LOG_ANY_s, "unremoved EP");
        // The key is read and printed only when this message is switched on, so a silent log costs
        // nothing here.
        if (ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_ERROR, RECEIVER_SUB,
                        nullptr)) {
            const auto *key = static_cast<const ORXNetioCommonTableRecordKey *>(VRAKCursor_getKeyFnc(cursor));
            if (key != nullptr) {
                ORXNetioLocatorInfo_print(&key->locatorInfo, "Entryport", 1);
            }
        }
        // The weak reference outlives the cursor. The cursor is finished before the removal
        // because ORXNetioReceiver_removeEntryport starts its own cursors for the same worker, and
        // only the reference tells it which row to take.
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        const bool haveReference = VRAKCursor_getWeakReference(cursor, nullptr, &wr) != 0;
        VRAKCursor_finish(cursor);
        if (!haveReference || ORXNetioReceiver_removeEntryport(receiver, &wr, worker) != VRAK_CURSOR_FAIL_REASON_NONE) {
            return 0;
        }
    }
}

} // namespace

extern "C" {

void ORXNetioReceiverResourceTableRecordRO_print(const void *area, const char *label, int32_t indent) noexcept
{
    const auto *ro = static_cast<const ORXNetioReceiverResourceTableRecordRO *>(area);
    printHeading(label, indent);
    // Members are printed one level deeper than the heading; at INT32_MAX the indent stays as it
    // is, since adding one would overflow.
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    VRAKOrderedDataType_printPointer(&ro->transport, "transport", inner);
    VRAKOrderedDataType_printPointer(&ro->resourceStorage, "resourceStorage", inner);
    VRAKOrderedDataType_printInt(&ro->enableTimeBasedLogging, "enableTimeBasedLogging", inner);
    VRAKOrderedDataType_printTripleInt(&ro->processMessageTimeBasedLoggingThreshold,
                                       "processMessageTimeBasedLoggingThreshold", inner);
    VRAKOrderedDataType_printInt(&ro->port, "port", inner);
}

void ORXNetioReceiverResourceTableRecordRW_print(const void *area, const char *label, int32_t indent) noexcept
{
    // A loan is not printed. A row shown with refCount 0 and no worker can therefore still be one
    // that releaseResource kept for a message on loan.
    const auto *rw = static_cast<const ORXNetioReceiverResourceTableRecordRW *>(area);
    printHeading(label, indent);
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    VRAKString_printIndent(inner);
    ORXLog_plainText("serviced %d\n", (int)rw->serviced);
    VRAKString_printIndent(inner);
    ORXLog_plainText("worker: %s\n", rw->worker != nullptr && rw->worker->name != nullptr ? rw->worker->name : "none");
    VRAKString_printIndent(inner);
    ORXLog_plainText("refCount: %u\n", (unsigned)rw->refCount);
}


// Deep copy: the destination gets its own explicitPorts string and every other member by
// assignment. On entry destination->explicitPorts must be null or a heap string it owns, because
// it is replaced or freed here. On a failure (0) the other members have already been overwritten.
int32_t ORXNetioReceiverProperty_copy(struct ORXNetioReceiverProperty *destination,
                                      const struct ORXNetioReceiverProperty *source) noexcept
{
    // The plain assignment would overwrite the destination's own string pointer with the source's,
    // which would leak the old string and leave two owners of the new one. So the pointer is
    // saved, and put back before the string is replaced.
    char *ports = destination->explicitPorts;
    *destination = *source;
    destination->explicitPorts = ports;
    if (source->explicitPorts == nullptr) {
        ORXOsapiHeap_freeString(destination->explicitPorts);
        destination->explicitPorts = nullptr;
        return 1;
    }
    if (!ORXOsapiUtility_strReplaceSized(&destination->explicitPorts, source->explicitPorts,
                                         strlen(source->explicitPorts))) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, "ORXNetioReceiverProperty_copy", ORX_LOG_ANY_FAILURE_s,
                        "Replace receive TimeBasedLogging ExplicitPorts");
        return 0;
    }
    return 1;
}

// Builds the receiver in stages, and the cleanup depends on the stage. Before the first table
// exists, a failure frees the pieces and the record directly. From then on the tables hold r as
// the parameter of their finalize callback, so a failure has to go through abandon, which leaves
// freeing the record to the last table.
struct ORXNetioReceiver *ORXNetioReceiver_new(struct ORXClock *clock, struct VRAKDatabase *database,
                                              const struct ORXNetioReceiverObjectListener *objectListener,
                                              struct ORXNetioConfigurator *configurator,
                                              const struct ORXNetioReceiverProperty *property, void *captureManager,
                                              struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_new";
    if (database == nullptr || configurator == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, RECEIVER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    ORXNetioReceiver *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, struct ORXNetioReceiver)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXNetioReceiver));
        return nullptr;
    }
    r->clock = clock;
    r->configurator = configurator;
    r->serviceCounter = 1;
    // Both tables use the configurator's area rather than one of their own, so entry-port changes
    // and the configurator's work under that area exclude each other. The receiver does not own
    // it, and neither abandon nor delete destroys it.
    r->tableEA = ORXNetioConfigurator_getConcurrency(configurator)->entryportEA;
    r->receiveResourceTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    r->entryportTable.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    if (!ORXNetioReceiverProperty_copy(&r->property, property != nullptr ? property : &RECEIVER_PROPERTY_DEFAULT)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "copy receiver properties");
        ORXOsapiHeap_freeStructure(r);
        return nullptr;
    }
    /* Claims of a resource take only its row's area; entry-port changes
     * enter it inside the table area, so it sits one level above. */
    r->resourceEA = VRAKDatabase_createExclusiveAreaEx(database, VRAKExclusiveArea_getLevel(r->tableEA) + 1,
                                                       "NetioReceiver_ReceiveResource record", worker);
    if (r->resourceEA == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                        "receive resource area");
        ORXOsapiHeap_freeString(r->property.explicitPorts);
        ORXOsapiHeap_freeStructure(r);
        return nullptr;
    }
    // The resource table has a number as its key, with a read-only and a read-write area. The
    // entry-port table has the locator with the resource reference as its key and, as its
    // read-write area, a single count; it has no read-only area.
    VRAKOrderedDataType idKey, ro, rw, key, count;
    VRAKOrderedDataType_define(&idKey, (int32_t)sizeof(uint32_t), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareUInt, VRAKOrderedDataType_printInt);
    VRAKOrderedDataType_define(&ro, (int32_t)sizeof(ORXNetioReceiverResourceTableRecordRO),
                               (int32_t)alignof(ORXNetioReceiverResourceTableRecordRO), compareResourceRO,
                               ORXNetioReceiverResourceTableRecordRO_print);
    // The read-write area holds changing state such as the owner and the count, so no order is
    // defined for it.
    VRAKOrderedDataType_define(&rw, (int32_t)sizeof(ORXNetioReceiverResourceTableRecordRW),
                               (int32_t)alignof(ORXNetioReceiverResourceTableRecordRW),
                               VRAKOrderedDataType_compareUnsupported, ORXNetioReceiverResourceTableRecordRW_print);
    VRAKOrderedDataType_define(&key, (int32_t)sizeof(ORXNetioCommonTableRecordKey),
                               (int32_t)alignof(ORXNetioCommonTableRecordKey), ORXNetioCommonTableRecordKey_compare,
                               ORXNetioCommonTableRecordKey_print);
    VRAKOrderedDataType_define(&count, (int32_t)sizeof(int32_t), (int32_t)alignof(int32_t),
                               VRAKOrderedDataType_compareInt, VRAKOrderedDataType_printInt);
    if (!VRAKDatabase_createTable(database, &r->receiveResourceTable, RESOURCE_TABLE, &idKey, &ro, &rw, nullptr,
                                  r->tableEA, onFinalized, r, nullptr, nullptr, &r->property.receiveResourceTableGrowth,
                                  nullptr, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                        RESOURCE_TABLE);
        VRAKDatabase_destroyExclusiveArea(database, r->resourceEA);
        ORXOsapiHeap_freeString(r->property.explicitPorts);
        ORXOsapiHeap_freeStructure(r);
        return nullptr;
    }
    // Counted only after the table exists, so that tableCount equals the number of finalize
    // callbacks to expect. If the entry-port table then fails, the count is 1 and the single
    // callback of the resource table frees the record.
    ++r->tableCount;
    r->state = ORX_NETIO_RECEIVER_STATE_ENABLED;
    if (!VRAKDatabase_createTable(database, &r->entryportTable, ENTRYPORT_TABLE, &key, nullptr, &count, nullptr,
                                  r->tableEA, onFinalized, r, nullptr, nullptr, &r->property.entryportTableGrowth,
                                  nullptr, worker)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                        ENTRYPORT_TABLE);
        abandon(r, database, worker);
        return nullptr;
    }
    ++r->tableCount;
    r->receiveResourceCursors = VRAKDatabase_createCursorPerWorker(database, &r->receiveResourceTable);
    r->entryportCursors = VRAKDatabase_createCursorPerWorker(database, &r->entryportTable);
    if (r->receiveResourceCursors == nullptr || r->entryportCursors == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        abandon(r, database, worker);
        return nullptr;
    }
    r->workerFactory = VRAKDatabase_getWorkerFactory(database);
    // From here on the cache is one more object to give back, which abandon and
    // ORXNetioReceiver_delete do through the same factory.
    r->workerCache = VRAKWorkerFactory_createObjectPerWorker(r->workerFactory, ORX_NETIO_RECEIVER_WORKER_CACHE_KIND,
                                                             createCache, nullptr, destroyCache, nullptr);
    if (r->workerCache == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        abandon(r, database, worker);
        return nullptr;
    }
    // Set last, when nothing can fail any more.
    r->database = database;
    r->objectListener = objectListener;
    r->captureManager = captureManager;
    return r;
}

// Adds one reference to the entry port of a locator. The first call for a locator writes a head
// row with count 1 and a row for each resource; a second call finds the head row, makes the count
// 2 and returns the same reference. Each success therefore needs its own
// ORXNetioReceiver_removeEntryport. On failure it returns 0 with a null reference in
// entryportWROut, after undoing the rows it added.
int32_t ORXNetioReceiver_addEntryport(struct ORXNetioReceiver *receiver, struct VRAKWeakReference *entryportWROut,
                                      struct VRAKWeakReference *newResourceWROut,
                                      const struct ORXNetioLocatorInfo *locatorInfo, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_addEntryport";
    if (receiver == nullptr || entryportWROut == nullptr || locatorInfo == nullptr || worker == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, RECEIVER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const VRAKWeakReference nullReference = VRAK_WEAK_REFERENCE_INITIALIZER;
    *entryportWROut = nullReference;
    // Works on a copy with the transport priority cleared, so that locators which differ only in
    // priority meet in the same entry port.
    ORXNetioLocatorInfo info = *locatorInfo;
    info.transport_priority = 0;
    ORXNetioCommonTableRecordKey key;
    // A key without a resource reference is that of a head row; the resource rows added further
    // down use the same locator with a reference.
    ORXNetioCommonTableRecordKey_make(&key, &info, nullptr);
    ZEPH_Transport_Address multicastStorage;
    const ZEPH_Transport_Address *multicast = multicastOf(&multicastStorage, &info.locator, receiver->configurator);

    Cursors c;
    if (!startBoth(c, receiver, METHOD_NAME, worker)) {
        return 0;
    }
    // The port exists already, so its resources do too: neither the routes nor the plug-ins are
    // consulted, and newResourceWROut is left as the caller set it.
    if (VRAKCursor_gotoKeyEqual(c.entryport, nullptr, &key)) {
        auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(c.entryport, nullptr));
        if (count != nullptr) {
            *count = *count < INT32_MAX ? *count + 1 : *count;
            VRAKCursor_finishReadWriteArea(c.entryport);
        }
        if (!VRAKCursor_getWeakReference(c.entryport, nullptr, entryportWROut)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s,
                            ENTRYPORT_TABLE);
            *entryportWROut = nullReference;
            return 0;
        }
        return 1;
    }
    /* The head row goes in first, so that a failure undoes the run from it. */
    if (!VRAKCursor_assertAndReplaceRecord(c.entryport, nullptr, nullptr, entryportWROut, &key, nullptr, &ONE,
                                           nullptr)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, ENTRYPORT_TABLE);
        *entryportWROut = nullReference;
        return 0;
    }
    VRAKCursor *matchCursors[2] = {nullptr, nullptr};
    int32_t matchCount = 0;
    VRAKCursor *routing = nullptr;
    VRAKCursor *pluginsCursor = nullptr;
    bool failed =
        !ORXNetioConfigurator_startMatch(receiver->configurator, &routing, &pluginsCursor, matchCursors, &matchCount,
                                         ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME, worker);
    int32_t created = 0;
    VRAKWeakReference pluginWR;
    // One pass for each plug-in that the routes match to the locator. A locator without a match is
    // not a failure: the loop ends at once, the head row stays without resource rows, and the call
    // returns 1.
    while (!failed && ORXNetioConfigurator_gotoNextMatch(&pluginWR, &info, routing, pluginsCursor)) {
        ZEPH_Transport_Plugin *plugin =
            ORXNetioConfigurator_getTransportPlugin(nullptr, nullptr, &pluginWR, pluginsCursor);
        if (plugin == nullptr) {
            failed = true;
            break;
        }
        ORXNetioReceiverResourceTableRecordRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.transport = plugin;
        const ORXNtpTime timeout = receiver->property.processMessageTimeout;
        // Seconds of 0xFFFFFFFF mean an infinite timeout, so this holds for finite ones only. A
        // listed port, or any port when there is no list, gets the timeout as its threshold. An
        // unlisted one gets an infinite threshold and keeps port 0: with the list "7400,7410",
        // port 7412 is such a case.
        if (timeout.sec <= (int64_t)0xFFFFFFFE) {
            ro.enableTimeBasedLogging = 1;
            if (receiver->property.explicitPorts == nullptr ||
                portListed(receiver->property.explicitPorts, info.locator.port)) {
                ro.processMessageTimeBasedLoggingThreshold = timeout;
                ro.port = info.locator.port;
            } else {
                ro.processMessageTimeBasedLoggingThreshold.sec = 0xFFFFFFFF;
                ro.processMessageTimeBasedLoggingThreshold.frac = 0xFFFFFFFFu;
            }
        }
        VRAKWeakReference resourceWR = nullReference;
        bool shared = false;
        // Looks for an existing resource of the same plug-in that agrees to take this port as
        // well. The first one to accept is used. Its read-only area stays as its creator filled
        // it, so the ro prepared above matters only when a resource is created.
        VRAKCursor_gotoTopFnc(c.resource);
        while (VRAKCursor_gotoNextFnc(c.resource)) {
            const auto *row =
                static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(c.resource));
            if (row == nullptr || row->transport != plugin) {
                continue;
            }
            // The plug-in takes the handle by address, so it gets a copy and the row's read-only
            // area stays untouched.
            ZEPH_Transport_RecvResource handle = row->resourceStorage;
            if (!ZEPH_Transport_Plugin_shareRecvResource(plugin, &handle, info.locator.port, multicast, 0)) {
                continue;
            }
            auto *rw = static_cast<ORXNetioReceiverResourceTableRecordRW *>(
                VRAKCursor_modifyReadWriteArea(c.resource, nullptr));
            if (rw == nullptr || !VRAKCursor_getWeakReference(c.resource, nullptr, &resourceWR)) {
                if (rw != nullptr) {
                    VRAKCursor_finishReadWriteArea(c.resource);
                }
                // The plug-in has already granted the share but no count records it, so it is
                // given back here; the undo at the end would not know of it.
                ZEPH_Transport_Plugin_unshareRecvResource(plugin, &handle, info.locator.port, multicast, 0);
                failed = true;
                break;
            }
            ++rw->refCount;
            VRAKCursor_finishReadWriteArea(c.resource);
            noteResourceChange(receiver);
            shared = true;
            break;
        }
        if (failed) {
            break;
        }
        if (!shared) {
            // The port is passed by address, so the plug-in can hand back the one it actually
            // uses. That value is recorded below, but only where ro.port was set, so an unlisted
            // port stays 0.
            uint32_t port = info.locator.port;
            ZEPH_Transport_RecvResource handle = nullptr;
            if (!ZEPH_Transport_Plugin_createRecvResource(plugin, &handle, &port, multicast, 0)) {
                ORXNetioLog_paramMsg(ORX_LOG_BIT_LOCAL, RECEIVER_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                     "%s table", RESOURCE_TABLE);
                if (ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_LOCAL,
                                RECEIVER_SUB, nullptr)) {
                    ORXNetioLocatorInfo_print(&info, "Recv Resource", 1);
                }
                failed = true;
                break;
            }
            ro.resourceStorage = handle;
            if (ro.enableTimeBasedLogging && ro.port != 0) {
                ro.port = port;
            }
            ORXNetioReceiverResourceTableRecordRW rw;
            memset(&rw, 0, sizeof(rw));
            // Stands for the entry-port row inserted below; releaseResource takes it back when
            // that row is removed.
            rw.refCount = 1;
            const uint32_t id = receiver->nextReceiveResourceId;
            // The row gets resourceEA as its own area, so that a thread claiming this resource
            // does not have to take the table area.
            if (!VRAKCursor_assertAndReplaceRecord(c.resource, nullptr, nullptr, &resourceWR, &id, &ro, &rw,
                                                   receiver->resourceEA)) {
                ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, RESOURCE_TABLE);
                // Without a row nothing else refers to the new resource, so it has to be destroyed
                // here.
                ZEPH_Transport_Plugin_destroyRecvResource(plugin, &handle);
                failed = true;
                break;
            }
            // Advanced only after the insert succeeded, so a failed insert does not use up an id.
            ++receiver->nextReceiveResourceId;
            noteResourceChange(receiver);
            if (newResourceWROut != nullptr) {
                *newResourceWROut = resourceWR;
                // A caller that asks for the new resource can be told of one only, so a second
                // creation for the same port is an error. The flag is set without leaving the loop
                // body: the entry-port row is still inserted below, and through it the undo finds
                // and releases this resource. Without newResourceWROut any number may be created.
                if (++created > 1) {
                    ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_REFERENCE_COUNT_sd,
                                    "too many receive resources for the same entryport", created);
                    failed = true;
                }
            }
        }
        ORXNetioCommonTableRecordKey rowKey;
        ORXNetioCommonTableRecordKey_make(&rowKey, &info, &resourceWR);
        // This row ties the port to its resource, whether shared or new, and is what removeRun
        // later follows to release it.
        if (!VRAKCursor_assertAndReplaceRecord(c.entryport, nullptr, nullptr, nullptr, &rowKey, nullptr, &ZERO,
                                               nullptr)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, ENTRYPORT_TABLE);
            /* The reference just taken has no row to drop it later. */
            if (VRAKCursor_gotoWeakReference(c.resource, nullptr, &resourceWR)) {
                releaseResource(receiver, c.resource, &info.locator, worker, METHOD_NAME);
            }
            failed = true;
        }
    }
    // Runs after success and failure alike, in reverse order, and before the undo, which needs
    // only the two table cursors.
    for (int32_t i = matchCount - 1; i >= 0; --i) {
        VRAKCursor_finish(matchCursors[i]);
    }
    if (!failed) {
        return 1;
    }
    // Inserting resource rows moved the cursor on, so it goes back to the head row, where
    // removeRun has to start. The outcome of the undo is not reported: the caller gets 0 either
    // way.
    const VRAKWeakReference head = *entryportWROut;
    if (VRAKCursor_gotoWeakReference(c.entryport, nullptr, &head)) {
        removeRun(receiver, c, &head, worker, METHOD_NAME);
    }
    *entryportWROut = nullReference;
    return 0;
}

// Drops one reference of an entry port and removes the port with the last one. With a count of 2
// the first call leaves 1 and changes nothing else; the second reaches 0 and removes the head row
// and its resource rows. The result is a cursor fail reason, so success is
// VRAK_CURSOR_FAIL_REASON_NONE and not 1 as in most functions here.
int32_t ORXNetioReceiver_removeEntryport(struct ORXNetioReceiver *receiver, const struct VRAKWeakReference *entryportWR,
                                         struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_removeEntryport";
    if (receiver == nullptr || entryportWR == nullptr || worker == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, RECEIVER_SUB, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0x2042C01;
    }
    // A null reference counts as already removed, so callers can pass on the reference that a
    // failed ORXNetioReceiver_addEntryport left them.
    if (ORXNetioCommonTableRecordKey_isNullReference(entryportWR)) {
        return VRAK_CURSOR_FAIL_REASON_NONE;
    }
    Cursors c;
    if (!startBoth(c, receiver, METHOD_NAME, worker)) {
        return VRAK_CURSOR_FAIL_REASON_TABLE_REMOVED;
    }
    if (!VRAKCursor_gotoWeakReference(c.entryport, nullptr, entryportWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        ENTRYPORT_TABLE);
        return VRAK_CURSOR_FAIL_REASON_STALE_WEAK_REFERENCE;
    }
    auto *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(c.entryport, nullptr));
    if (count == nullptr) {
        return VRAK_CURSOR_FAIL_REASON_ERROR;
    }
    *count = *count > INT32_MIN ? *count - 1 : *count;
    // Kept in a local because the area is left before the decision; the table area held by the
    // cursors stops another thread from changing the rows in between.
    const int32_t left = *count;
    VRAKCursor_finishReadWriteArea(c.entryport);
    if (left > 0) {
        return VRAK_CURSOR_FAIL_REASON_NONE;
    }
    return removeRun(receiver, c, entryportWR, worker, METHOD_NAME);
}

// The return value tells only whether the check could run; the answer is in hasResourceOut. With a
// locator, the answer is whether its plug-in has any resource at all: the port is not compared.
// Without one, a single resource of any plug-in is enough.
int32_t ORXNetioReceiver_checkEntryports(struct ORXNetioReceiver *receiver, int32_t *hasResourceOut,
                                         const struct ORXNetioLocatorInfo *locatorInfo,
                                         struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_checkEntryports";
    *hasResourceOut = 0;
    Cursors c;
    if (!startBoth(c, receiver, METHOD_NAME, worker)) {
        return 0;
    }
    ZEPH_Transport_Plugin *plugin = nullptr;
    if (locatorInfo != nullptr) {
        VRAKCursor *matchCursors[2] = {nullptr, nullptr};
        int32_t matchCount = 0;
        VRAKCursor *routing = nullptr;
        VRAKCursor *pluginsCursor = nullptr;
        VRAKWeakReference pluginWR;
        // Only the first matching plug-in is looked at. Without a match the function returns 1
        // with hasResourceOut still 0.
        if (ORXNetioConfigurator_startMatch(receiver->configurator, &routing, &pluginsCursor, matchCursors, &matchCount,
                                            ORX_NETIO_CONFIGURATOR_ENTRYPORT_ROUTING_TABLE_NAME, worker) &&
            ORXNetioConfigurator_gotoNextMatch(&pluginWR, locatorInfo, routing, pluginsCursor)) {
            plugin = ORXNetioConfigurator_getTransportPlugin(nullptr, nullptr, &pluginWR, pluginsCursor);
        }
        // The plug-in pointer is used below only for comparison, so the cursors of the match can
        // be finished first.
        for (int32_t i = matchCount - 1; i >= 0; --i) {
            VRAKCursor_finish(matchCursors[i]);
        }
        if (plugin == nullptr) {
            return 1;
        }
    }
    VRAKCursor_gotoTopFnc(c.resource);
    while (VRAKCursor_gotoNextFnc(c.resource)) {
        const auto *ro =
            static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(c.resource));
        // A null plug-in gets this far only when no locator was given, so the first row already
        // settles the answer.
        if (plugin == nullptr || (ro != nullptr && ro->transport == plugin)) {
            *hasResourceOut = 1;
            break;
        }
    }
    return 1;
}

// One thread for each row of the resource table, or -1 when the table cannot be read. Rows kept at
// reference count zero for an owner or a loan are counted too.
int32_t ORXNetioReceiver_getRequiredThreadCount(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(receiver->receiveResourceCursors, RESOURCE_TABLE, false,
                                     "ORXNetioReceiver_getRequiredThreadCount", worker);
    if (cursor == nullptr) {
        return -1;
    }
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

int32_t ORXNetioReceiver_preShutdownWakeup(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_preShutdownWakeup";
    // Stored before the area is entered, so receive threads can see it even while this call waits
    // for the area. The release order makes earlier writes visible to a thread that loads the
    // state with acquire.
    __atomic_store_n(&receiver->state, ORX_NETIO_RECEIVER_STATE_WOKEN, __ATOMIC_RELEASE);
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, receiver->tableEA)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                        worker != nullptr && worker->name != nullptr ? worker->name : "");
        return 0;
    }
    // The area is entered here and stays held over all passes; the cursors started inside come and
    // go, and would leave gaps between them in which a port could be added.
    const int32_t result = removeLeftoverEntryports(receiver, METHOD_NAME, worker);
    VRAKWorker_leaveExclusiveArea(worker, nullptr, receiver->tableEA);
    return result;
}

// Wakes the receive on every resource, without touching counts or rows. A failing plug-in does not
// stop the walk: the other resources are still woken, and the result is 0 when at least one
// failed.
int32_t ORXNetioReceiver_unblockAllResources(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_unblockAllResources";
    if (receiver == nullptr || receiver->receiveResourceCursors == nullptr) {
        return 0;
    }
    /* The table area keeps every resource from being destroyed meanwhile. */
    CursorScope scope{startCursor(receiver->receiveResourceCursors, RESOURCE_TABLE, true, METHOD_NAME, worker)};
    if (scope.cursor == nullptr) {
        return 0;
    }
    int32_t result = 1;
    VRAKCursor_gotoTopFnc(scope.cursor);
    while (VRAKCursor_gotoNextFnc(scope.cursor)) {
        const auto *ro =
            static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(scope.cursor));
        if (ro == nullptr) {
            continue;
        }
        ZEPH_Transport_RecvResource handle = ro->resourceStorage;
        if (!ZEPH_Transport_Plugin_unblockReceive(ro->transport, &handle, worker)) {
            ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                            "unblock_receive_rrEA");
            result = 0;
        }
    }
    return result;
}

// Removes both tables and returns; the receiver is finished only when onFinalized has run for each
// of them and the object listener has been called. ORXNetioReceiver_delete has to wait for that.
int32_t ORXNetioReceiver_shutdown(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_shutdown";
    // Must come before the removals, since onFinalized rejects a table that finalizes in any other
    // state and would then not count it.
    __atomic_store_n(&receiver->state, ORX_NETIO_RECEIVER_STATE_SHUTTING_DOWN, __ATOMIC_RELEASE);
    Cursors c;
    if (!startBoth(c, receiver, METHOD_NAME, worker)) {
        return 0;
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(c.resource, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                        RESOURCE_TABLE);
        return 0;
    }
    noteResourceChange(receiver);
    if (!VRAKCursor_removeTable(c.entryport, nullptr, &alreadyRemoved)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                        ENTRYPORT_TABLE);
        return 0;
    }
    return 1;
}

// Frees what is left once both tables have finalized; null is accepted. In the enabled, woken and
// shutting-down states it only logs and returns, because the tables may still call onFinalized
// with this record.
void ORXNetioReceiver_delete(struct ORXNetioReceiver *receiver, struct VRAKWorker *worker) noexcept
{
    if (receiver == nullptr) {
        return;
    }
    if (receiver->state == ORX_NETIO_RECEIVER_STATE_ENABLED || receiver->state == ORX_NETIO_RECEIVER_STATE_WOKEN ||
        receiver->state == ORX_NETIO_RECEIVER_STATE_SHUTTING_DOWN) {
        ORXNetioLog_msg(ORX_LOG_BIT_FATAL, RECEIVER_SUB, "ORXNetioReceiver_delete", ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    if (receiver->database != nullptr) {
        // The tables are gone by now, but the per-worker cursors, the cache, the row area and the
        // port list belong to the receiver and are given back here, before the record that holds
        // their pointers.
        VRAKDatabase_destroyCursorPerWorker(receiver->database, receiver->receiveResourceCursors, worker);
        VRAKDatabase_destroyCursorPerWorker(receiver->database, receiver->entryportCursors, worker);
    }
    if (receiver->workerCache != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(receiver->workerFactory, receiver->workerCache, worker);
    }
    VRAKDatabase_destroyExclusiveArea(receiver->database, receiver->resourceEA);
    ORXOsapiHeap_freeString(receiver->property.explicitPorts);
    memset(receiver, 0, sizeof(*receiver));
    ORXOsapiHeap_freeStructure(receiver);
}

} // extern "C"
