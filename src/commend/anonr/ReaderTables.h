/* Table steps the anonymous and the best-effort reader services share: a
 * started (and optionally locked) cursor from a per-worker registration,
 * logged on failure with the service's submodule bit, and the interpreter
 * key of a (local reader, remote writer) pair. */
#ifndef commend_anonr_ReaderTables_h
#define commend_anonr_ReaderTables_h

#include <stdint.h>

#include "mig/interpreter/Interpreter.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "vrak/worker/Worker.h"

ORX_EXTERN_C_BEGIN

struct COMMENDLocalReaderProperty;
struct COMMENDReaderService;
struct MIGRtpsGuid;
struct ORXNtpTime;
struct VRAKCursor;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWeakReference;
struct VRAKWorker;

/* The key of both services' remote-writer tables: the local reader's object
 * id, then the remote writer's GUID. */
struct COMMENDReaderPairKey {
    uint32_t readerObjectId;
    uint32_t hostId;
    uint32_t appId;
    uint32_t instanceId;
    uint32_t objectId;
};

/* Null (logged as "!start"/"!lock" the table) on failure. */
ORXDllExport struct VRAKCursor *COMMENDReaderTables_startCursor(struct VRAKCursorPerWorker *perWorker,
                                                                const char *tableName, int32_t lockTable,
                                                                uint32_t submoduleBit, const char *method,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The interpreter routes the pair's submessages by (remote GUID, local id). */
ORXDllExport struct MIGInterpreterListenerKey
COMMENDReaderTables_listenerKey(const struct COMMENDReaderPairKey *key) ORX_NOEXCEPT;

/* Removes the pair the cursor stands on (its table locked): the pair's own
 * resources, the record, its interpreter listener. 1/0. */
typedef int32_t (*COMMENDReaderTablesRemovePairFnc)(struct COMMENDReaderService *service, struct VRAKCursor *cursor,
                                                    const char *method, struct VRAKWorker *worker);

/* What tells one reader service's tables apart. */
struct COMMENDReaderTablesKind {
    const char *readerTable;
    const char *pairTable;
    uint32_t submoduleBit;
    COMMENDReaderTablesRemovePairFnc removePair;
};

/* Growth and hash bucket count of one table. */
struct COMMENDReaderTablesSettings {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
    int32_t bucketCount;
};

/* A table's areas: sizes and the comparisons of the two areas. */
struct COMMENDReaderTablesAreas {
    int32_t readOnlySize;
    int32_t readWriteSize;
    int (*compareReadOnly)(const void *, const void *);
    int (*compareReadWrite)(const void *, const void *);
    void (*finalizeRecord)(void *, const void *, const void *, void *, struct VRAKWorker *); /* or null */
};

/* One table of a reader service: keyed by the reader object id (pair 0) or
 * by COMMENDReaderPairKey (pair 1), hashed on the reader object id alone so
 * that a reader's pairs are adjacent. 1/0 (logged). */
ORXDllExport int32_t COMMENDReaderTables_createTable(struct VRAKDatabase *database, struct VRAKWeakReference *tableOut,
                                                     const struct COMMENDReaderTablesKind *kind, int32_t pair,
                                                     const struct COMMENDReaderTablesAreas *areas,
                                                     const struct COMMENDReaderTablesSettings *settings,
                                                     struct VRAKExclusiveArea *exclusiveArea,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The two tables themselves, found once when they are created: the receive
 * path reopens a pair's and its reader's records in them under the reader's
 * area. A null table refuses every reopen, and the cursors decide. */
struct COMMENDReaderTablesObjects {
    struct VRAKTable *reader;
    struct VRAKTable *pair;
};

/* Both tables, the four cursor registrations and the tables' objects of a
 * new service whose head has its database set. 0 (logged) with nothing left
 * behind but the head's cursors, which the service's delete releases. */
ORXDllExport int32_t COMMENDReaderTables_createAll(
    struct COMMENDReaderService *service, struct VRAKWeakReference *readerTableOut,
    struct VRAKWeakReference *pairTableOut, struct COMMENDReaderTablesObjects *objectsOut,
    const struct COMMENDReaderTablesKind *kind, const struct COMMENDReaderTablesAreas *readerAreas,
    const struct COMMENDReaderTablesAreas *pairAreas, const struct COMMENDReaderTablesSettings *readerSettings,
    const struct COMMENDReaderTablesSettings *pairSettings, struct VRAKExclusiveArea *exclusiveArea,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The four cursor registrations of the reader-service head. 1/0. */
ORXDllExport int32_t COMMENDReaderTables_createCursors(struct COMMENDReaderService *service,
                                                       const struct VRAKWeakReference *readerTable,
                                                       const struct VRAKWeakReference *pairTable) ORX_NOEXCEPT;

/* Every pair of the reader, then the reader record (its entry ports closed;
 * the read-write area of every reader service begins with a
 * COMMENDLocalReaderRW). 1/0 (logged). */
ORXDllExport int32_t COMMENDReaderTables_destroyReader(struct COMMENDReaderService *service,
                                                       const struct COMMENDReaderTablesKind *kind,
                                                       uint32_t readerObjectId, const char *method,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the pair (readerObjectId, guid) through kind->removePair. 1/0. */
ORXDllExport int32_t COMMENDReaderTables_removeRemoteWriter(struct COMMENDReaderService *service,
                                                            const struct COMMENDReaderTablesKind *kind,
                                                            uint32_t readerObjectId, const struct MIGRtpsGuid *guid,
                                                            const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Re-creates the reader's entry ports from a new property; nothing else of
 * the property is taken over. 1/0. */
ORXDllExport int32_t COMMENDReaderTables_setReaderProperty(struct COMMENDReaderService *service,
                                                           const struct COMMENDReaderTablesKind *kind,
                                                           uint32_t readerObjectId,
                                                           const struct COMMENDLocalReaderProperty *property,
                                                           const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every pair (whose reassembly state comes from pools the reader
 * records own), then both tables. */
ORXDllExport void COMMENDReaderTables_shutdown(struct COMMENDReaderService *service,
                                               const struct COMMENDReaderTablesKind *kind, const char *method,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Registers the pair's interpreter listener (key: the pair's key). Its
 * storage keeps the pair record's weak reference, its reader record's (a
 * reader record outlives its pairs and is never replaced, so its reference
 * stays good while the pair's does; a reference to a removed record is
 * refused when it is followed) and the reader's record area, both records'
 * area, with a use of it that the row holds: the caller holds the area (or
 * a record under it) during the call, and the interpreter gives the use
 * back once no row keeps the storage, on failure too. So while a parse
 * stands on the row the area stays allocated and the receive path may enter
 * it. 1/0; the caller logs. */
ORXDllExport int32_t COMMENDReaderTables_assertListener(
    struct COMMENDReaderService *service, const struct COMMENDReaderPairKey *key,
    struct MIGInterpreterListener *listener, const struct VRAKWeakReference *pair,
    const struct VRAKWeakReference *reader, struct VRAKExclusiveArea *area, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The areas a received submessage is handled against, opened from the
 * interpreter's storage: both records reopened under the reader's area the
 * storage keeps (entered, with enteredArea set), or, when either reopen is
 * refused, found and opened by the two receive cursors. */
struct COMMENDReaderTablesReceive {
    struct VRAKCursor *pairCursor;
    struct VRAKCursor *readerCursor;
    struct VRAKExclusiveArea *enteredArea; /* null: the cursors hold the records */
    struct VRAKWorker *worker;             /* the one that entered enteredArea */
    struct VRAKTableOpenRecord pairOpen;
    struct VRAKTableOpenRecord readerOpen;
    const struct COMMENDReaderPairKey *key;
    const void *pairRO;
    void *pairRW;
    const void *readerRO;
    void *readerRW;
};

/* 1 with every area open (close with closeReceive); 0 when the pair is gone
 * or an area cannot be opened (logged), nothing left open. The caller sees
 * the same records and logs either way; only the way they are opened
 * differs. The context (null: none) keeps the records this receive found
 * for the next one with it on the same thread, which finds them again
 * without resolving their references while neither table has lost a
 * record since. */
ORXDllExport int32_t COMMENDReaderTables_openReceive(struct COMMENDReaderService *service,
                                                     const struct COMMENDReaderTablesKind *kind,
                                                     const struct COMMENDReaderTablesObjects *objects,
                                                     const struct MIGInterpreterListenerStorage *storage,
                                                     struct MIGInterpreterContext *context,
                                                     struct COMMENDReaderTablesReceive *out, const char *method,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDReaderTables_closeReceive(struct COMMENDReaderTablesReceive *receive) ORX_NOEXCEPT;
/* COMMENDReaderTables_closeReceive whole, in line for the reader services
 * that close one receive per submessage. */
static inline void COMMENDReaderTables_closeReceiveInline(struct COMMENDReaderTablesReceive *receive)
{
    if (receive->enteredArea != NULL) {
        VRAKTable_closeRecordRecordEA(&receive->readerOpen);
        VRAKTable_closeRecordRecordEA(&receive->pairOpen);
        (void)VRAKWorker_leaveExclusiveArea(receive->worker, NULL, receive->enteredArea);
    }
    if (receive->readerCursor != NULL) VRAKCursor_finish(receive->readerCursor);
    if (receive->pairCursor != NULL) VRAKCursor_finish(receive->pairCursor);
    /* What a second close would act on; the areas are stale now. */
    receive->enteredArea = NULL;
    receive->readerCursor = NULL;
    receive->pairCursor = NULL;
}

/* The reception time handed to the listeners: the time the interpreter
 * was given with the message, which the receiver read from the same
 * participant clock once when the datagram arrived, so no submessage of it
 * reads the clock again. Only when that time is unset (zero) is the
 * facade's participant clock read, and when that fails too the zero time
 * is the result. Callers see the datagram's arrival rather than the moment
 * each submessage was parsed. */
ORXDllExport struct ORXNtpTime COMMENDReaderTables_receptionTime(struct COMMENDReaderService *service,
                                                                 const struct ORXNtpTime *receptionTime) ORX_NOEXCEPT;
/* The same in line for the per-submessage callers: the datagram's time
 * itself when it is set, else the exported call (which reads the clock). */
static inline struct ORXNtpTime COMMENDReaderTables_receptionTimeInline(struct COMMENDReaderService *service,
                                                                        const struct ORXNtpTime *receptionTime)
{
    if (receptionTime->sec != 0 || receptionTime->frac != 0) return *receptionTime;
    return COMMENDReaderTables_receptionTime(service, receptionTime);
}

ORX_EXTERN_C_END

#endif /* commend_anonr_ReaderTables_h */
