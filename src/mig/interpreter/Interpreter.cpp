/* The interpreter record, its contexts, statistics, listener table and the
 * split of a received buffer into RTPS messages. */
#include "mig/interpreter/Interpreter.h"

#include <stdio.h>
#include <string.h>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "mig/interpreter/Interpreter_impl.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::mig::detail;

// Each message is an array of one element, so its bare name converts to a pointer where a message
// pointer is wanted.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage MIG_LOG_INTERPRETER_BAD_ALIGNMENT_d[1] = {{0x20A2001u, "submessage not aligned to %d\n"}};
const struct ORXLogMessage MIG_LOG_INTERPRETER_RECEIVED_sXX[1] = {{0x20A2002u, "%s from %#X,%#X\n"}};
const struct ORXLogMessage MIG_LOG_ADD_FAILURE_s[1] = {{0x20A2003u, "!add %s to MIG\n"}};
ORX_EXTERN_C_END

namespace {

const char *const LISTENER_TEXT = MIG_INTERPRETER_LISTENER_TABLE_NAME;

// Compares the whole record byte by byte, any padding included. That is why the registration
// clears its record with memset before filling it: stray bytes would make equal records differ.
int compareRecord(const void *a, const void *b) noexcept { return memcmp(a, b, sizeof(MIGInterpreterListenerRecord)); }

// Reads the key as five consecutive 32-bit words, the same view the table's five-word comparison
// takes, so value must point to a full key. A null desc prints as no prefix.
void printKey(const void *value, const char *desc, int32_t) noexcept
{
    const uint32_t *w = static_cast<const uint32_t *>(value);
    ORXLog_plainText("%s0x%08X,0x%08X,0x%08X,0x%08X,0x%08X\n", desc != nullptr ? desc : "", w[0], w[1], w[2], w[3],
                     w[4]);
}

// Prints the listener's address alone; the row's storage and release function do not appear in the
// output.
void printRecord(const void *value, const char *desc, int32_t) noexcept
{
    const MIGInterpreterListenerRecord *r = static_cast<const MIGInterpreterListenerRecord *>(value);
    ORXLog_plainText("%slistener %p\n", desc != nullptr ? desc : "", static_cast<void *>(r->listener));
}

// The text of a key for one log call. Used as a temporary, it lives until the end of the full
// expression that makes it, so its text must not be kept. Five words of 10 characters, four commas
// and the terminator take 55 of the 64 bytes.
struct KeyText {
    char text[64];
    explicit KeyText(const MIGInterpreterListenerKey *k)
    {
        snprintf(text, sizeof(text), "0x%08X,0x%08X,0x%08X,0x%08X,0x%08X", k->words[0], k->words[1], k->words[2],
                 k->words[3], k->words[4]);
    }
};

// The table's last callback, registered by MIGInterpreter_new with the interpreter as param. It
// moves the record to FINALIZED and then either signals the owner or, for a creation that failed
// half-way, frees the record itself.
void onTableFinalized(void *param, void *, void *, VRAKWorker *worker) noexcept
{
    MIGInterpreter *interpreter = static_cast<MIGInterpreter *>(param);
    MIG_INTERPRETER_LOG(ORX_LOG_BIT_LOCAL, worker, "MIGInterpreter_onFinalized", ORX_LOG_STOP_s, "interpreter");
    /* The listener is the owner's signal that delete may run now (on its
     * own thread): the record is finished with before it is called. */
    MIGInterpreterObjectListener *listener = interpreter->objectListener;
    // Copied to a local because the owner may delete the record as soon as onFinalized is called;
    // reading the field after the call could touch freed memory.
    const bool abandoned = interpreter->abandoned != 0;
    // Set before the callback, since MIGInterpreter_delete refuses a record in any other state.
    interpreter->state = MIG_INTERPRETER_STATE_FINALIZED;
    if (listener != nullptr && listener->onFinalized != nullptr) {
        listener->onFinalized(interpreter, listener->parameter, worker);
    }
    // An abandoned record has no owner: MIGInterpreter_new returned null for it and cleared its
    // objectListener, so no callback ran above and this is where its memory goes.
    if (abandoned) ORXOsapiHeap_freeStructure(interpreter);
}

/* The listener table frees a row (its area held): the row's storage is
 * handed to the release its registration named. */
void onRowFreed(void *param, const void *, const void *readOnlyArea, void *, VRAKWorker *worker) noexcept
{
    // The registration record is the row's read-only area. A row added through
    // MIGInterpreter_assertListener has a null release, and then nothing is called for its
    // storage.
    const MIGInterpreterListenerRecord *row = static_cast<const MIGInterpreterListenerRecord *>(readOnlyArea);
    if (row != nullptr && row->release != nullptr) {
        row->release(static_cast<MIGInterpreter *>(param), &row->storage, worker);
    }
}

// Makes the context of one worker, called through the per-worker object kind that
// MIGInterpreter_new registers. Returning null reports failure, and MIGInterpreter_getContext then
// logs it and returns null too.
void *createContext(void *param, VRAKWorker *) noexcept
{
    MIGInterpreter *interpreter = static_cast<MIGInterpreter *>(param);
    MIGInterpreterContext *c = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&c, MIGInterpreterContext)) return nullptr;
    c->interpreter = interpreter;
    c->localGuidPrefix = interpreter->localGuidPrefix;
    c->destinationGuidPrefix = interpreter->localGuidPrefix;
    c->sourceVersion = 0x0205;
    c->submessageId = 1;
    // The decode buffers are made only under security, as the property stands when the context is
    // created. A later MIGInterpreter_setProperty does not add buffers to existing contexts or
    // take them away.
    if (interpreter->property.securityEnabled) {
        if (!ORXOsapiHeap_allocateBufferAligned(&c->decodedMessage.pointer, MIG_INTERPRETER_DECODE_BUFFER_SIZE, 4) ||
            !ORXOsapiHeap_allocateBufferAligned(&c->decodedSubmessages.pointer, MIG_INTERPRETER_DECODE_BUFFER_SIZE,
                                                4)) {
            MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, nullptr, "MIGInterpreter_createContext",
                                ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, MIG_INTERPRETER_DECODE_BUFFER_SIZE, 4);
            // If the first allocation failed, the second was not tried and there is nothing to
            // free; if the second failed, the first buffer is the one to give back.
            if (c->decodedMessage.pointer != nullptr) ORXOsapiHeap_freeBufferAligned(c->decodedMessage.pointer);
            ORXOsapiHeap_freeStructure(c);
            return nullptr;
        }
    }
    // The context joins the list last, once nothing more can fail, so a half-made one is not seen
    // by MIGInterpreter_getStat. The lock covers the list head against other workers creating or
    // destroying contexts.
    lockContexts(interpreter);
    c->nextContext = interpreter->contexts;
    interpreter->contexts = c;
    unlockContexts(interpreter);
    return c;
}

/* Takes c off its interpreter's list; its traffic counts stay in the
 * statistics. */
void forgetContext(MIGInterpreterContext *c) noexcept
{
    // Unlinking and adding the counts happen under one hold of the context lock. If the totals
    // hold 10 and this context 5, MIGInterpreter_getStat sees 10 + 5 before and 15 after; with two
    // separate holds it could see 10 or 20.
    MIGInterpreter *in = c->interpreter;
    if (in == nullptr) return;
    lockContexts(in);
    // The walk keeps the address of the link rather than of the node, so removing the first
    // context and removing a later one are the same assignment.
    for (MIGInterpreterContext **at = &in->contexts; *at != nullptr; at = &(*at)->nextContext) {
        if (*at == c) {
            *at = c->nextContext;
            break;
        }
    }
    uint32_t *words = trafficWordsOf(&in->statistics);
    for (int32_t i = 0; i < MIG_INTERPRETER_TRAFFIC_COUNT_WORDS; ++i) {
        // The lock keeps this apart from a statistics read, so relaxed order is enough; the atomic
        // add keeps increments that other threads make to the same word meanwhile.
        __atomic_fetch_add(&words[i], __atomic_load_n(&c->trafficCounts[i], __ATOMIC_RELAXED), __ATOMIC_RELAXED);
    }
    unlockContexts(in);
}

// Takes the context off the list before freeing anything, because MIGInterpreter_getStat may be
// walking that list on another thread.
void destroyContext(void *object, void *, VRAKWorker *) noexcept
{
    MIGInterpreterContext *c = static_cast<MIGInterpreterContext *>(object);
    if (c == nullptr) return;
    forgetContext(c);
    if (c->decodedMessage.pointer != nullptr) ORXOsapiHeap_freeBufferAligned(c->decodedMessage.pointer);
    if (c->decodedSubmessages.pointer != nullptr) ORXOsapiHeap_freeBufferAligned(c->decodedSubmessages.pointer);
    // The hash stream is finalized only if its flag says it was set up; createContext does not set
    // it up.
    if (c->hashStreamInitialized) ORXOsapiHashStream_finalize(&c->hashStream);
    ORXOsapiHeap_freeStructure(c);
}

// Gives the worker's registration cursor, started and with the listener table locked. The caller
// must finish it on every path. A null return needs no cleanup: if the lock fails, the cursor is
// finished here first.
VRAKCursor *startRegistrationCursor(MIGInterpreter *interpreter, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(interpreter->registrationCursor, &cursor, nullptr, worker)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, LISTENER_TEXT);
        return nullptr;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, LISTENER_TEXT);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* A creation that failed half-way: what was made goes. */
void abandon(MIGInterpreter *interpreter, VRAKWorker *worker) noexcept
{
    // Also the teardown step of MIGInterpreter_delete. It must run while the record is intact,
    // because destroyContext uses the interpreter's context lock and statistics. The null tests
    // let it take a record on which just some of the three objects were made.
    VRAKWorkerFactory *factory = VRAKDatabase_getWorkerFactory(interpreter->database);
    if (interpreter->contextKind != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(factory, interpreter->contextKind, worker);
    }
    if (interpreter->dispatchCursor != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(interpreter->database, interpreter->dispatchCursor, worker);
    }
    if (interpreter->registrationCursor != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(interpreter->database, interpreter->registrationCursor, worker);
    }
}

} // namespace

// Builds the record, then the listener table, then the two cursors and the context kind that
// depend on it. Returns null on any failure. A null property means the defaults, and clock may be
// null. The end of a successful record's life is MIGInterpreter_shutdown, then the onFinalized
// signal, then MIGInterpreter_delete.
struct MIGInterpreter *MIGInterpreter_new(struct VRAKDatabase *database, struct VRAKExclusiveArea *exclusiveArea,
                                          const struct MIGRtpsGuidPrefix *localGuidPrefix,
                                          struct MIGInterpreterObjectListener *objectListener,
                                          const struct MIGInterpreterProperty *property, struct ORXClock *clock,
                                          void *captureManager, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "MIGInterpreter_new";
    if (database == nullptr || exclusiveArea == nullptr || worker == nullptr || localGuidPrefix == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    MIGInterpreter *in = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&in, MIGInterpreter)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                            (int32_t)sizeof(MIGInterpreter));
        return nullptr;
    }
    static const MIGInterpreterProperty DEFAULT_PROPERTY = MIG_INTERPRETER_PROPERTY_DEFAULT;
    in->property = property != nullptr ? *property : DEFAULT_PROPERTY;
    in->objectListener = objectListener;
    in->database = database;
    in->localGuidPrefix = *localGuidPrefix;
    in->clock = clock;
    in->exclusiveArea = exclusiveArea;
    in->captureManager = captureManager;
    in->statistics.lastChecksumErrorTime.sec = -1;
    in->statistics.lastChecksumErrorTime.frac = 0xFFFFFFFFu;
    in->table.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    /* Without the kernel's random source the seed still differs per
     * interpreter and run (address and clock), if less unpredictably. */
    if (!ORXOsapiUtility_getRandomBytes(&in->heardSources.seed, sizeof(in->heardSources.seed), 1)) {
        // With no clock the time stays zero, and the seed is then the record's address alone.
        ORXNtpTime now = {0, 0};
        if (clock != nullptr) (void)ORXClock_getTime(clock, &now);
        // The seconds fill the upper 32 bits and the fraction the lower: sec 1 and frac 2 give
        // 0x100000002 before the xor. The seed must not change once sources are noted, since tagOf
        // starts from it and older tags would no longer be found.
        in->heardSources.seed = (uint64_t)(uintptr_t)in ^ ((uint64_t)now.sec << 32 | now.frac);
    }

    VRAKOrderedDataType key, record;
    VRAKOrderedDataType_define(&key, (int32_t)sizeof(MIGInterpreterListenerKey), (int32_t)alignof(uint32_t),
                               VRAKOrderedDataType_compareFiveUInt, printKey);
    VRAKOrderedDataType_define(&record, (int32_t)sizeof(MIGInterpreterListenerRecord),
                               (int32_t)alignof(MIGInterpreterListenerRecord), compareRecord, printRecord);
    /* A count of 3 or less: one bucket, unhashed. Words 0-3 only are
     * hashed, so the rows of one remote endpoint share a bucket; the table
     * knows this hash and computes it inline. */
    VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleQuadInt, in->property.listenerBucketCount};
    const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
    // The interpreter is the parameter of both callbacks, so it must outlive the table: onRowFreed
    // passes it to each release function, and onTableFinalized writes its state.
    if (!VRAKDatabase_createTable(database, &in->table, LISTENER_TEXT, &key, &record, nullptr,
                                  in->property.listenerBucketCount > 3 ? &hash : nullptr, exclusiveArea,
                                  onTableFinalized, in, onRowFreed, in, &growth, nullptr, worker)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                            LISTENER_TEXT);
        // No table exists yet to finalize, so the record is freed directly. From here on a failure
        // has to leave the freeing to onTableFinalized.
        ORXOsapiHeap_freeStructure(in);
        return nullptr;
    }
    in->state = MIG_INTERPRETER_STATE_CREATED;
    in->registrationCursor = VRAKDatabase_createCursorPerWorker(database, &in->table);
    in->dispatchCursor = VRAKDatabase_createCursorPerWorker(database, &in->table);
    in->contextKind = VRAKWorkerFactory_createObjectPerWorker(
        VRAKDatabase_getWorkerFactory(database), "MIGInterpreterContext", createContext, in, destroyContext, in);
    if (in->registrationCursor == nullptr || in->dispatchCursor == nullptr || in->contextKind == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        abandon(in, worker);
        // The record lives on until the table is finalized, so the pointers to objects just
        // destroyed are cleared; MIGInterpreter_getContext, for one, tests contextKind for null.
        in->registrationCursor = nullptr;
        in->dispatchCursor = nullptr;
        in->contextKind = nullptr;
        /* The table takes the record with it when it is finalized. */
        in->objectListener = nullptr;
        // The state and the abandoned mark must be in place before the table is removed, because
        // onTableFinalized reads the mark to decide whether to free the record.
        in->state = MIG_INTERPRETER_STATE_SHUT_DOWN;
        in->abandoned = 1;
        // The record may be freed as a result of this call, so nothing below reads through in.
        if (!VRAKDatabase_removeTable(database, &in->table, worker)) {
            MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                                LISTENER_TEXT);
        }
        return nullptr;
    }
    return in;
}

// Starts the end of the interpreter by removing its listener table. A return of 1 does not mean
// the record may be deleted: that waits for onTableFinalized, which sets FINALIZED and calls the
// object listener.
int32_t MIGInterpreter_shutdown(struct MIGInterpreter *interpreter, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "MIGInterpreter_shutdown";
    if (interpreter == nullptr || worker == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Set before the cursor is started, so the state stays SHUT_DOWN even when the cursor fails
    // and 0 is returned.
    interpreter->state = MIG_INTERPRETER_STATE_SHUT_DOWN;
    VRAKCursor *cursor = startRegistrationCursor(interpreter, METHOD_NAME, worker);
    if (cursor == nullptr) return 0;
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(cursor, nullptr, &alreadyRemoved)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s,
                            LISTENER_TEXT);
    }
    VRAKCursor_finish(cursor);
    return 1;
}

// Frees a record whose table is already finalized. A null interpreter is ignored without a log
// entry; a null worker, or a state other than FINALIZED, is logged and the record left as it was.
void MIGInterpreter_delete(struct MIGInterpreter *interpreter, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "MIGInterpreter_delete";
    if (worker == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    if (interpreter == nullptr) return;
    if (interpreter->state != MIG_INTERPRETER_STATE_FINALIZED) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    // The cursors and contexts go before the record is cleared, as their teardown still reads its
    // database and lists.
    abandon(interpreter, worker);
    memset(interpreter, 0, sizeof(*interpreter));
    ORXOsapiHeap_freeStructure(interpreter);
}

void MIGInterpreter_getProperty(const struct MIGInterpreter *interpreter,
                                struct MIGInterpreterProperty *property) noexcept
{
    *property = interpreter->property;
}

// Replaces the whole property, so a caller changing one field starts from
// MIGInterpreter_getProperty. The table keeps the bucket count it was created with.
void MIGInterpreter_setProperty(struct MIGInterpreter *interpreter,
                                const struct MIGInterpreterProperty *property) noexcept
{
    interpreter->property = *property;
}

// Fills statistics with the totals so far. If the exclusive area cannot be entered, it returns 0
// and leaves statistics untouched. A reset clears the checksum error change alone; the traffic
// counts and the checksum total go on growing.
int32_t MIGInterpreter_getStat(struct MIGInterpreter *interpreter, struct MIGInterpreterStatistics *statistics,
                               int32_t reset, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, interpreter->exclusiveArea)) return 0;
    MIGInterpreterStatistics &s = interpreter->statistics;
    /* The counters change on the receive threads without the area; the
     * traffic counts are the statistics' plus every live context's. */
    uint32_t *const from = trafficWordsOf(&s);
    uint32_t *const to = trafficWordsOf(statistics);
    // The number of 32-bit words ahead of checksumErrorCountChange: an offset of 48 would give 12.
    // A field placed before that member is therefore copied as plain counter words.
    const size_t words = offsetof(MIGInterpreterStatistics, checksumErrorCountChange) / sizeof(uint32_t);
    /* The totals are read under the context lock too: a context that goes
     * moves its counts into them under that lock, so no count is missed or
     * counted twice. */
    lockContexts(interpreter);
    // The totals are assigned first and the contexts added after, so the caller need not clear
    // statistics. With 10 in the totals and contexts holding 3 and 4, the word ends as 17.
    for (size_t i = 0; i < words; ++i) to[i] = __atomic_load_n(&from[i], __ATOMIC_RELAXED);
    for (const MIGInterpreterContext *c = interpreter->contexts; c != nullptr; c = c->nextContext) {
        for (int32_t i = 0; i < MIG_INTERPRETER_TRAFFIC_COUNT_WORDS; ++i) {
            to[i] += __atomic_load_n(&c->trafficCounts[i], __ATOMIC_RELAXED);
        }
    }
    unlockContexts(interpreter);
    statistics->checksumErrorCountChange = s.checksumErrorCountChange;
    statistics->checksumErrorCount = s.checksumErrorCount;
    statistics->lastChecksumErrorTime = s.lastChecksumErrorTime;
    if (reset) s.checksumErrorCountChange = 0;
    return VRAKWorker_leaveExclusiveArea(worker, nullptr, interpreter->exclusiveArea);
}

// Each worker gets its own context, made by createContext when the worker has none yet. Without
// reset the caller finds it as the worker's last use left it.
struct MIGInterpreterContext *MIGInterpreter_getContext(struct MIGInterpreter *interpreter, int32_t reset,
                                                        struct VRAKWorker *worker) noexcept
{
    MIGInterpreterContext *c =
        interpreter != nullptr && worker != nullptr && interpreter->contextKind != nullptr
            ? static_cast<MIGInterpreterContext *>(VRAKWorker_assertObject(worker, interpreter->contextKind))
            : nullptr;
    if (c == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, "MIGInterpreter_getContext", VRAK_LOG_WORKER_GET_OBJECT_FAILURE);
        return nullptr;
    }
    if (reset) MIGInterpreter_resetContext(c);
    return c;
}

// Puts the per-message fields back to their starting values, with the local prefix as destination.
// The list link, decode buffers, hash stream and traffic counts are left alone, as they last as
// long as the context.
void MIGInterpreter_resetContext(struct MIGInterpreterContext *context) noexcept
{
    context->destinationGuidPrefix = context->localGuidPrefix;
    context->sourceVersion = 0x0205;
    context->sourceVendorId = 0;
    memset(&context->sourceGuidPrefix, 0, sizeof(context->sourceGuidPrefix));
    memset(context->unicastReplyAddress, 0, sizeof(context->unicastReplyAddress));
    memset(context->multicastReplyAddress, 0, sizeof(context->multicastReplyAddress));
    context->unicastReplyPort = 0;
    context->multicastReplyPort = 0;
    context->timestamp = ORXNtpTime{0, 0};
    context->timestampValid = 0;
    context->headerExtensionTimestamp = ORXNtpTime{0, 0};
    context->readerId = 0;
    context->writerId = 0;
    context->extraFlags = 0;
    context->octetsToInlineQos = 0;
    context->localEntityId = 0;
    context->messageLength = 0;
    context->submessageId = 1;
}

int32_t MIGInterpreter_assertListener(struct MIGInterpreter *interpreter, const struct MIGInterpreterListenerKey *key,
                                      struct MIGInterpreterListener *listener,
                                      const struct MIGInterpreterListenerStorage *storage,
                                      struct VRAKWorker *worker) noexcept
{
    return MIGInterpreter_assertListenerWithRelease(interpreter, key, listener, storage, nullptr, worker);
}

// With a release function, the storage changes hands at the call. It is released here if no row
// takes it, otherwise by onRowFreed when the row goes. A duplicate key still returns 1, with a
// warning, so after success the caller must not assume its storage is in use.
int32_t MIGInterpreter_assertListenerWithRelease(struct MIGInterpreter *interpreter,
                                                 const struct MIGInterpreterListenerKey *key,
                                                 struct MIGInterpreterListener *listener,
                                                 const struct MIGInterpreterListenerStorage *storage,
                                                 MIGInterpreterStorageReleaseFunction release,
                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "MIGInterpreter_assertListener";
    if (interpreter == nullptr || key == nullptr || listener == nullptr || storage == nullptr || worker == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        // A null interpreter or worker is among the reasons for being here, so release can be
        // handed either as null.
        if (release != nullptr && storage != nullptr) release(interpreter, storage, worker);
        return 0;
    }
    VRAKCursor *cursor = startRegistrationCursor(interpreter, METHOD_NAME, worker);
    if (cursor == nullptr) {
        if (release != nullptr) release(interpreter, storage, worker);
        return 0;
    }
    MIGInterpreterListenerRecord record;
    memset(&record, 0, sizeof(record));
    record.listener = listener;
    record.storage = *storage;
    record.release = release;
    int32_t alreadyExists = 0;
    const int32_t ok = VRAKCursor_assertRecord(cursor, nullptr, &alreadyExists, nullptr, key, &record);
    VRAKCursor_finish(cursor);
    // Counts new rows, not repeated registrations. The release order means that a thread loading
    // the new count with acquire order also sees what was written before it.
    if (ok && !alreadyExists) __atomic_fetch_add(&interpreter->listenerAdditions, 1u, __ATOMIC_RELEASE);
    // Runs after the cursor is finished, so the release function is not called while this method
    // holds the table locked.
    if (release != nullptr && (!ok || alreadyExists)) {
        release(interpreter, storage, worker); /* no row took this storage */
    }
    if (!ok) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, KeyText(key).text);
        return 0;
    }
    if (alreadyExists) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_ALREADY_CREATED_s, KeyText(key).text);
    }
    return 1;
}

// Removes the row of one key. Its storage is released through onRowFreed when the table frees the
// row, not by this method. An unknown key gives a warning and 0.
int32_t MIGInterpreter_removeListener(struct MIGInterpreter *interpreter, const struct MIGInterpreterListenerKey *key,
                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "MIGInterpreter_removeListener";
    if (interpreter == nullptr || key == nullptr || worker == nullptr) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKCursor *cursor = startRegistrationCursor(interpreter, METHOD_NAME, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                            KeyText(key).text);
        // Failure is recorded rather than returned at once, so that both failing branches still
        // reach the call that finishes the cursor.
        result = 0;
    } else if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                            KeyText(key).text);
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t MIGInterpreter_parseHeader(struct MIGInterpreterContext *context, const char *header) noexcept
{
    // Neither pointer is tested here; both go on as given, and the result is returned unchanged.
    return parseHeaderInto(context, header);
}
