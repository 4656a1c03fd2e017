/* Fuzz target: the TypeInformation of a discovered endpoint, as a peer
 * sends it, asserted in the participant's TypeObject v2 table. The input is
 * the serialized TypeInformation with its 4-byte encapsulation header.
 * Whatever is accepted must leave a MINIMAL record, never more records than
 * the table's maximum, and unresolved lists that hold only hashed
 * identifiers, each once; the table is emptied between inputs. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/common/Log.h"
#include "pres/PresLog.h"
#include "pres/topicType/TypeResolution.h"
#include "support/Fuzz.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

// Set as the table's limit for each input and checked again by checkRecords, so both places must
// use the same value.
const int32_t kMaxRecords = 16;

// What is built once and shared by all inputs. The table itself is not here: each input gets its
// own, which borrows the database, the areas and the two pools.
struct Runtime {
    VRAKWorkerFactory *workers;
    VRAKWorker *worker;
    VRAKDatabase *database;
    VRAKExclusiveArea *tableEa;
    VRAKExclusiveArea *recordEa;
    VRAKFastBufferPool *unresolved;
    VRAKFastBufferPool *pending;
};

Runtime *g_runtime = nullptr;

Runtime *makeRuntime()
{
    // Never deleted: the runtime lives as long as the process.
    auto *r = new Runtime();
    r->workers = VRAKWorkerFactory_new(64);
    r->worker = VRAKWorkerFactory_createWorker(r->workers, "fuzz");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(r->workers, 100, "database");
    r->database = VRAKDatabase_new(r->workers, databaseEa, nullptr, r->worker);
    r->tableEa = VRAKDatabase_createExclusiveAreaEx(r->database, 10, "participant", r->worker);
    r->recordEa = VRAKDatabase_createExclusiveAreaEx(r->database, 20, "topic", r->worker);
    const VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // Each pool's element size is that of the node type stored in it; the table is pointed at the
    // pools later, for every input.
    r->unresolved = VRAKFastBufferPool_newWithParams((int32_t)sizeof(PRESTypeObjectV2UnresolvedDependentTypeNode), 8,
                                                     nullptr, nullptr, nullptr, nullptr, &property, "unresolved", 0);
    r->pending =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode), 8,
                                         nullptr, nullptr, nullptr, nullptr, &property, "pending", 0);
    // A failed setup ends the process here; otherwise inputs would run against a half-built
    // runtime and report misleading crashes.
    if (r->database == nullptr || r->unresolved == nullptr || r->pending == nullptr ||
        !ORXXCdrTypeObjectV2_createTypeObjectV2Programs()) {
        std::abort();
    }
    return r;
}

/* Every unresolved node of every record: hashed, and not listed twice. */
void checkRecords(PRESTypeObjectV2Table *table, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(table->cursor, &cursor, nullptr, worker)) std::abort();
    // Counted before the walk, so a table that has grown past its limit is reported even if all
    // its lists are in order.
    if (VRAKCursor_getTableRecordCountFnc(cursor) > kMaxRecords) std::abort();
    // Going to the top only positions the cursor before the first record; the first gotoNext
    // reaches it, so an empty table skips the body.
    for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) std::abort();
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->unresolvedDependentTypes); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            // The cast relies on the inline list node being at the start of the unresolved node.
            const auto &id = reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(n)->typeIdentifier;
            if (id._d != DDS_XTypes_EK_MINIMAL && id._d != DDS_XTypes_EK_COMPLETE) std::abort();
            // Comparing with later nodes only covers each pair once: three nodes give 1-2, 1-3 and
            // 2-3.
            for (VRAKInlineListNode *m = VRAKInlineListNode_getNext(n); m != nullptr;
                 m = VRAKInlineListNode_getNext(m)) {
                const auto &other = reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(m)->typeIdentifier;
                // The kind is part of the identity, so the same 14 hash bytes may appear once as
                // MINIMAL and once as COMPLETE.
                if (other._d == id._d && memcmp(other._u.equivalence_hash, id._u.equivalence_hash, 14) == 0) {
                    std::abort();
                }
            }
        }
        // Ends the access begun by modifyReadWriteArea before the cursor moves on to the next
        // record.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Refusals are expected; keep the log quiet. */
    PRESLog_g_instrumentationMask = 0;
    ORXXCdrLog_g_instrumentationMask = 0;
    g_runtime = makeRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Covers a driver that calls only the per-input function.
    if (g_runtime == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    Runtime &r = *g_runtime;
    DDS_XTypes_TypeInformation info;
    memset(&info, 0, sizeof(info));
    if (!DDS_XTypes_TypeInformation_initialize(&info)) std::abort();
    // The reader takes a non-const buffer while the input must not be modified. A heap copy of the
    // exact size also lets a sanitizer notice a read past the end.
    std::vector<char> bytes(data, data + size);
    const bool read = ORXXCdrInterpreter_deserializeFromCdrBuffer(ORXXCdrTypeObjectV2_getTypeInformationPrograms(),
                                                                  &info, bytes.data(), (uint32_t)bytes.size()) != 0;
    // Bytes that cannot be read as a TypeInformation never reach the table; only the finalize at
    // the end applies to them.
    if (read) {
        PRESTypeObjectV2Table table;
        if (!PRESTypeObjectV2Table_initialize(&table, r.database, r.tableEa, r.recordEa, 4, 0, r.worker)) std::abort();
        // The pools and the limit are set after the initialization and before the first assertion.
        // The pools outlive this table and serve the next input too.
        table.unresolvedDependentTypePool = r.unresolved;
        table.pendingResolutionPool = r.pending;
        table.maxRecordCount = kMaxRecords;
        VRAKWeakReference completeWR, minimalWR;
        const int32_t ok = PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
            &table, &completeWR, &minimalWR, &info.complete, &info.minimal, r.worker);
        // The references start out uninitialized, so minimalWR is looked at only when the
        // assertion succeeded.
        if (ok && minimalWR.manager == nullptr) std::abort();
        // Runs after a refusal as well: a refused input must not leave malformed lists behind
        // either.
        checkRecords(&table, r.worker);
        PRESTypeObjectV2Table_finalize(&table, r.worker);
        // The database outlives the table, so it is cleaned up after the table is finalized and
        // before the next input creates another one in it.
        int32_t finished = 0;
        (void)VRAKDatabase_cleanup(r.database, &finished, r.worker);
    }
    DDS_XTypes_TypeInformation_finalize(&info);
    return 0;
}
