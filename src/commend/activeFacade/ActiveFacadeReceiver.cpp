/* The active facade's receive threads.
 *
 * Records: one "RCV" row per thread, keyed by the thread's worker, with the
 * thread's receive buffer (read-only area) and its handle from the thread
 * factory (read-write area). The row owns the worker, the buffer and the
 * handle: the table's record-removed handler releases all three when the
 * row is freed. COMMENDActiveFacadeReceiverLoopData is the thread's
 * parameter, freed by the thread itself.
 *
 * Threads: rows are added by COMMENDActiveFacade_addReceiverThreadEA under
 * the table's area (the configurator's table area); each thread removes its
 * own row when its loop ends. A thread keeps its cursor started until its
 * last step, so its row (and with it the worker and buffer the thread
 * uses) is not freed before the thread is done with them.
 *
 * Lifecycle of a thread: started -> loops while the facade runs (receive,
 * parse, return the loan) -> removes its row, counts itself stopped ->
 * finishes its cursor and returns; the database later frees the row.
 */
#include "commend/activeFacade/ActiveFacade.h"

#include <string.h>

#include "advlog/logger/Logger.h"
#include "commend/activeFacade/ActiveFacade_impl.h"
#include "netio/configurator/Configurator.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::commend::detail;

struct COMMENDActiveFacadeReceiverLoopData {
    struct COMMENDActiveFacade *facade;
    struct VRAKWeakReference recordWR;
    struct VRAKWeakReference resource; /* none: null manager, slot none */
    struct VRAKWorker *worker;
};

namespace {

constexpr int32_t kRtpsHeaderSize = 20;
const char *const RCV = COMMEND_ACTIVE_FACADE_RECEIVE_THREAD_TABLE_NAME;

inline const char *nameOf(const VRAKWorker *worker)
{
    return worker != nullptr && worker->name != nullptr ? worker->name : "";
}

inline bool running(COMMENDActiveFacade *f)
{
    return (__atomic_load_n(&f->state, __ATOMIC_ACQUIRE) & COMMEND_ACTIVE_FACADE_STATE_RUNNING) != 0;
}

void disown(COMMENDActiveFacade *f, const VRAKWeakReference *resource, ORXNetioReceivedMessage *message,
            VRAKWorker *worker, const char *method)
{
    AF_LOG(ORX_LOG_BIT_DEBUG, worker, method, COMMEND_LOG_ACTIVE_FACADE_DISOWN_s, nameOf(worker));
    ORXNetioReceiver_returnLoanAndDisownResource(f->head.receiver, resource, message, worker);
}

/* On leaving the receive loop: removes the thread's row; true when the row is gone
 * or going (the thread then counts itself stopped here, under the area). */
bool removeOwnRecord(COMMENDActiveFacade *f, VRAKCursor *cursor, const VRAKWeakReference *recordWR, VRAKWorker *worker,
                     const char *method)
{
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, RCV);
        return false;
    }
    bool gone = false;
    int32_t reason = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, &reason, recordWR)) {
        gone = true; /* removed by the shutdown meanwhile */
    } else {
        int32_t alreadyRemoved = 0;
        if (VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            gone = true;
        } else {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, RCV);
        }
    }
    if (gone) {
        callParticipantStopped(f, worker);
        threadStopped(f);
    }
    VRAKCursor_unlockTable(cursor);
    return gone;
}

void *receiveLoop(void *param) noexcept
{
    const char *const METHOD_NAME = "COMMENDActiveFacadeReceiver_loop";
    auto *loop = static_cast<COMMENDActiveFacadeReceiverLoopData *>(param);
    COMMENDActiveFacade *f = loop->facade;
    VRAKWorker *worker = loop->worker;
    const bool bound = isSetReference(&loop->resource);

    (void)ADVLOGLogger_associateWorkerWithCurrentThread(worker);
    AF_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_CREATE_s, nameOf(worker));
    callParticipantStarted(f, worker);

    VRAKCursor *cursor = nullptr;
    VRAKBuffer buffer = {0, nullptr};
    bool haveRecord = false;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(f->receiveCursors, &cursor, nullptr, worker)) {
        AF_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s, RCV);
        cursor = nullptr;
    } else if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &loop->recordWR)) {
        AF_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, RCV);
    } else {
        const auto *ro = static_cast<const VRAKBuffer *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro != nullptr) {
            buffer = *ro;
            haveRecord = true;
        }
    }

    bool stopped = false;
    if (!haveRecord) {
        if (bound) {
            disown(f, &loop->resource, nullptr, worker, METHOD_NAME);
        }
    } else {
        bool disownAtEnd = bound;
        /* Cleared once: each receive sets the message, its reception time
         * and (when the receiver fills it) its capture information. */
        ORXNetioReceivedMessage message;
        memset(&message, 0, sizeof(message));
        /* The worker's context, found once (it lives as long as the worker)
         * and reset for every buffer. */
        MIGInterpreterContext *context = nullptr;
        while (running(f)) {
            VRAKWeakReference resource = loop->resource;
            if (context == nullptr) {
                context = MIGInterpreter_getContext(f->head.interpreter, 0, worker);
                if (context == nullptr) {
                    if (running(f)) {
                        AF_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                     "Interpreter context in thread %s", nameOf(worker));
                    }
                    break;
                }
            }
            const int32_t rc = ORXNetioReceiver_receiveFast(f->head.receiver, &message, &resource, &buffer, worker);
            if (rc == ORX_NETIO_RECEIVER_RECEIVED) {
                if (message.message.buffer.length > kRtpsHeaderSize) {
                    AF_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, COMMEND_LOG_ACTIVE_FACADE_PARSE_s, nameOf(worker));
                    MIGInterpreter_resetContext(context);
                    MIGInterpreter_parse(f->head.interpreter, context, &message.message.buffer, &message.receptionTime,
                                         &message.captureInfo, worker);
                }
                if (isSetReference(&resource)) {
                    if (bound) {
                        AF_LOG(ORX_LOG_BIT_DEBUG, worker, METHOD_NAME, COMMEND_LOG_ACTIVE_FACADE_RETURN_LOAN_s,
                               nameOf(worker));
                        ORXNetioReceiver_returnLoan(f->head.receiver, &resource, &message, worker);
                    } else {
                        disown(f, &resource, &message, worker, METHOD_NAME);
                    }
                }
            } else if (rc == ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE) {
                disownAtEnd = false;
                break;
            } else if (rc == ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE) {
                disown(f, &resource, nullptr, worker, METHOD_NAME);
            }
        }
        if (disownAtEnd) {
            disown(f, &loop->resource, nullptr, worker, METHOD_NAME);
        }
    }
    if (cursor != nullptr) {
        stopped = removeOwnRecord(f, cursor, &loop->recordWR, worker, METHOD_NAME);
    }
    AF_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, ORX_LOG_STOP_s, nameOf(worker));
    if (!stopped) {
        callParticipantStopped(f, worker);
        threadStopped(f);
    }
    memset(loop, 0, sizeof(*loop));
    ORXOsapiHeap_freeStructure(loop);
    /* Last: once the cursor is finished the row (worker, buffer) may go. */
    if (cursor != nullptr) {
        VRAKCursor_finish(cursor);
    }
    return nullptr;
}

} // namespace

extern "C" int32_t COMMENDActiveFacade_addReceiverThreadEA(struct COMMENDActiveFacade *f,
                                                           const struct VRAKWeakReference *resource, int32_t count,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDActiveFacade_addReceiverThreadEA";
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(f->threadCursors, &cursor, nullptr, worker)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s, RCV);
        return -1;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, RCV);
        VRAKCursor_finish(cursor);
        return -1;
    }
    const bool withResource = isSetReference(resource);
    int32_t existing = VRAKCursor_getTableRecordCountFnc(cursor);
    const int32_t target = withResource ? existing + 1 : count;
    int32_t result = existing;
    while (existing < target) {
        COMMENDActiveFacadeReceiverLoopData *loop = nullptr;
        char *storage = nullptr;
        VRAKWorker *threadWorker = nullptr;
        bool recorded = false;
        result = -1;
        if (!ORXOsapiHeap_allocateStructure(&loop, struct COMMENDActiveFacadeReceiverLoopData)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                   (int)sizeof(COMMENDActiveFacadeReceiverLoopData));
            break;
        }
        memset(loop, 0, sizeof(*loop));
        char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX + 1] = {0};
        ORXOsapiThread_createParticipantThreadName(name, "qCo", f->property.threadNameText, existing, "Rcv");
        if (f->property.receiveBufferSize == COMMEND_ACTIVE_FACADE_RECEIVE_BUFFER_SIZE_AUTO) {
            int32_t size = 0;
            if (!ORXNetioConfigurator_getMaxMaxMessageSize(f->head.configurator, &size, worker) || size <= 0) {
                AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                       "failed to determine max max message size");
                ORXOsapiHeap_freeStructure(loop);
                break;
            }
            f->property.receiveBufferSize = size;
        }
        const int32_t bufferSize = f->property.receiveBufferSize;
        if (bufferSize <= 0 ||
            !ORXOsapiHeap_allocateBufferAligned(&storage, bufferSize, f->property.receiveBufferAlignment)) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, (int)bufferSize,
                   (int)f->property.receiveBufferAlignment);
            ORXOsapiHeap_freeStructure(loop);
            break;
        }
        /* Sized for the largest message of any transport, written only as
         * far as a message reaches: its pages take memory from the first
         * message that reaches them. */
        ORXOsapiHeap_discardPages(storage, (size_t)bufferSize);
        loop->facade = f;
        loop->resource.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
        loop->recordWR.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
        threadWorker = VRAKWorkerFactory_createWorker(f->head.workerFactory, name);
        if (threadWorker == nullptr) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, name);
            ORXOsapiHeap_freeBufferAligned(storage);
            ORXOsapiHeap_freeStructure(loop);
            break;
        }
        loop->worker = threadWorker;
        if (withResource) {
            loop->resource = *resource;
            if (!ORXNetioReceiver_bindResource(f->head.receiver, resource, threadWorker, worker)) {
                AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                       "bound thread to receive resource");
                VRAKWorkerFactory_destroyWorkerEx(f->head.workerFactory, threadWorker, worker);
                ORXOsapiHeap_freeBufferAligned(storage);
                ORXOsapiHeap_freeStructure(loop);
                break;
            }
        }
        VRAKBuffer ro;
        memset(&ro, 0, sizeof(ro));
        ro.length = bufferSize;
        ro.pointer = storage;
        int32_t exists = 0;
        void **rw = static_cast<void **>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &exists, &loop->recordWR, &threadWorker, &ro, nullptr));
        if (rw == nullptr) {
            AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, name);
        } else {
            recorded = true; /* from here the row owns the worker and the buffer */
            *rw = nullptr;
            AF_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, COMMEND_LOG_ACTIVE_FACADE_THREAD_START_sdd, name,
                   (int)f->property.receiveThread.priority, (int)f->property.receiveThread.stackSize);
            /* Counted before it starts, so that a thread that ends at once
             * cannot take the count below zero. */
            __atomic_add_fetch(&f->threadCount, 1, __ATOMIC_ACQ_REL);
            void *thread = ORXOsapiThreadFactory_createThread(
                f->threadFactory, name, f->property.receiveThread.priority, f->property.receiveThread.options,
                f->property.receiveThread.stackSize, &f->property.receiveThread.cpuBitmap, receiveLoop, loop);
            if (thread == nullptr) {
                __atomic_sub_fetch(&f->threadCount, 1, __ATOMIC_ACQ_REL);
                AF_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, name);
                VRAKCursor_finishReadWriteArea(cursor);
                int32_t alreadyRemoved = 0;
                (void)VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved);
            } else {
                ++f->property.receiveThreadCount;
                *rw = thread;
                VRAKCursor_finishReadWriteArea(cursor);
                ++existing;
                result = existing;
                continue;
            }
        }
        /* The failed thread's own allocations; threads already started stay. */
        if (withResource) {
            (void)ORXNetioReceiver_bindResource(f->head.receiver, resource, nullptr, worker);
        }
        if (!recorded) {
            VRAKWorkerFactory_destroyWorkerEx(f->head.workerFactory, threadWorker, worker);
            ORXOsapiHeap_freeBufferAligned(storage);
        }
        ORXOsapiHeap_freeStructure(loop);
        break;
    }
    VRAKCursor_finish(cursor);
    return result;
}
