/* Table steps the anonymous and the best-effort reader services share: a
 * started (and optionally locked) cursor from a per-worker registration,
 * logged on failure with the service's submodule bit, and the interpreter
 * key of a (local reader, remote writer) pair. */
#ifndef commend_anonr_ReaderTables_h
#define commend_anonr_ReaderTables_h

#include <stdint.h>

#include "mig/interpreter/Interpreter.h"
#include "osapi/Export.h"

ORX_EXTERN_C_BEGIN

struct VRAKCursor;
struct VRAKCursorPerWorker;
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
ORXDllExport struct MIGInterpreterListenerKey COMMENDReaderTables_listenerKey(
    const struct COMMENDReaderPairKey *key) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_anonr_ReaderTables_h */
