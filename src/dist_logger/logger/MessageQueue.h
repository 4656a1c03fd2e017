/* The distributed logger's message queue and write thread. Log calls copy
 * each accepted message into a bounded first-in-first-out queue (under the
 * logger's lock, so one push at a time) and return; the write thread takes
 * them out in order and publishes each as a LogMessage sample with the
 * message's own timestamp as its source timestamp.
 *
 *     struct ORX_DL_MessageQueue *q = ...;          // LogMessageWriteThread_create makes it
 *     ORX_DL_MessageQueue_push(q, &queued);         // 1 queued, 0 dropped
 *     ...                                           // the thread writes and pops
 *     LogMessageWriteThread_stop(t);                // from any thread, lock or not
 *     LogMessageWriteThread_join(t);                // never under the logger's lock
 *     LogMessageWriteThread_delete(t);              // the queue with it
 *
 * Records: the queue's mutex guards its list and counter; its counting
 * semaphore holds one count per queued message. Elements come from a pool
 * of capacity elements with inline buffers for messages of up to 127
 * characters and categories of up to 31; longer ones are allocated, cut at
 * 4096 and 512 characters. Only the write thread removes elements, so the
 * head it writes stays while the mutex is not held.
 *
 * Message ids: every push that gets the mutex takes the next id, also one
 * that is then dropped (a full queue drops silently), so a gap in the ids
 * of published messages shows a loss.
 *
 * A write that times out leaves its message at the head and the thread
 * writes it again at once, without taking a new count: the semaphore's
 * count still covers every later message, so each goes out when it comes
 * and none is left behind. Any other failed write prints a line and drops
 * the message. A thread told to stop first writes what is still queued,
 * so the last messages before a finalization are published rather than
 * discarded with the queue.
 */
#ifndef dist_logger_logger_MessageQueue_h
#define dist_logger_logger_MessageQueue_h

#include <stdint.h>

#include "dist_logger/dataModel/DistLoggerTypes.h"
#include "dist_logger/options/Options.h"
#include "log/Export.h"
#include "vrak/inlineList/InlineList.h"
#include "zephc/Dds.h"
#include "zephc/DdsWriterListener.h"

#define ORX_DL_MESSAGE_INLINE_MAX 127
#define ORX_DL_CATEGORY_INLINE_MAX 31
#define ORX_DL_MESSAGE_MAX 4096
#define ORX_DL_CATEGORY_MAX 512
/* The write thread's wait for a message, and so its longest reaction to a
 * stop request (ms). */
#define ORX_DL_WRITE_THREAD_WAIT_MS 100

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiJoinableThread;
struct VRAKFastBufferPool;

typedef struct ORX_DL_MessageQueue {
    int32_t capacity;
    struct ORXOsapiSemaphore *mutex;
    struct ORXOsapiSemaphore *available;
    struct VRAKFastBufferPool *elementPool;
    struct VRAKInlineList list; /* oldest at the head */
    uint64_t messageCounter;    /* the last id handed out */
} ORX_DL_MessageQueue;

typedef struct ORX_DL_MessageQueueElement {
    struct VRAKInlineListNode node;
    ORX_DL_LogMessage sample; /* category and message point into the buffers or are allocated */
    DDS_Time_t timestamp;
    char messageBuffer[ORX_DL_MESSAGE_INLINE_MAX + 1];
    char categoryBuffer[ORX_DL_CATEGORY_INLINE_MAX + 1];
} ORX_DL_MessageQueueElement;

/* What a log call hands push: the sample's fields (the strings are the
 * caller's; messageId is ignored) and the timestamp. */
typedef struct ORX_DL_QueuedMessage {
    ORX_DL_LogMessage sample;
    DDS_Time_t timestamp;
} ORX_DL_QueuedMessage;

/* How the write thread writes one sample (a table so that tests can stand
 * in for the writer): the DDS result, DDS_RETCODE_TIMEOUT when the writer
 * stayed full. */
typedef struct ORX_DL_LogMessageWriteOperations {
    DDS_ReturnCode_t (*write)(void *context, const ORX_DL_LogMessage *sample, const DDS_Time_t *timestamp);
    void *context;
} ORX_DL_LogMessageWriteOperations;

typedef struct LogMessageWriteThread {
    struct ORXOsapiJoinableThread *thread; /* null once joined */
    ORX_DL_MessageQueue *queue;
    void *logger;    /* unused: the middleware logger is reached through zephc */
    int32_t running; /* 1 while the thread shall run; read and written atomically */
    DDS_DataWriter *writer;
    uint64_t threadId; /* the thread's own id once it runs; 0 before and after */
    ORX_DL_LogMessageWriteOperations operations;
    /* Called on the write thread once per round (at most every
     * ORX_DL_WRITE_THREAD_WAIT_MS while idle) when set; read and written
     * atomically (LogMessageWriteThread_setRoundHook). */
    void (*onRound)(void *context);
    void *roundContext;
} LogMessageWriteThread;

/* The queue of *capacity (at least 1) elements, or null (printed). */
ORXDllExport ORX_DL_MessageQueue *ORX_DL_MessageQueue_new(const int32_t *capacity) ORX_NOEXCEPT;
/* 1 queued, 0 not (full: silent; no element or string: printed). */
ORXDllExport int32_t ORX_DL_MessageQueue_push(ORX_DL_MessageQueue *self,
                                              const ORX_DL_QueuedMessage *message) ORX_NOEXCEPT;
/* Waits up to ORX_DL_WRITE_THREAD_WAIT_MS for a count and gives the head
 * element, or null (time-out or failure). takeCount 0 gives the head
 * without taking a count (the retry of a timed-out write). */
ORXDllExport ORX_DL_MessageQueueElement *ORX_DL_MEssageQueue_front(ORX_DL_MessageQueue *self,
                                                                   int32_t takeCount) ORX_NOEXCEPT;
/* Removes the head, releasing its strings. */
ORXDllExport void ORX_DL_MessageQueue_pop(ORX_DL_MessageQueue *self) ORX_NOEXCEPT;
/* The number of queued messages. */
ORXDllExport int32_t ORX_DL_MessageQueue_size(ORX_DL_MessageQueue *self) ORX_NOEXCEPT;
/* Discards what is queued and frees everything; null ignored. */
ORXDllExport void ORX_DL_MessageQueue_delete(ORX_DL_MessageQueue *self) ORX_NOEXCEPT;

/* The queue (options' queue size) and the running thread "qDl#########Wri"
 * (options' priority, thread mask and stack size) writing on writer; null
 * (printed) on failure, nothing left. */
ORXDllExport LogMessageWriteThread *LogMessageWriteThread_create(DDS_DataWriter *writer,
                                                                 const ORX_DL_Options *options) ORX_NOEXCEPT;
/* The same with the write operations given (null: the writer's). */
ORXDllExport LogMessageWriteThread *
LogMessageWriteThread_createWithOperations(DDS_DataWriter *writer, const ORX_DL_Options *options,
                                           const ORX_DL_LogMessageWriteOperations *operations) ORX_NOEXCEPT;
/* Sets (null: removes) the hook the thread calls each round. */
ORXDllExport void LogMessageWriteThread_setRoundHook(LogMessageWriteThread *self, void (*onRound)(void *context),
                                                     void *context) ORX_NOEXCEPT;
/* The thread function. */
ORXDllExport void *LogMessageWriteThread_run(void *self) ORX_NOEXCEPT;
/* Asks the thread to stop; it does within ORX_DL_WRITE_THREAD_WAIT_MS of its
 * current write, after one write of each message still queued (oldest
 * first, at most a queue's worth, ending at the first write that times
 * out). Takes no lock. */
ORXDllExport void LogMessageWriteThread_stop(LogMessageWriteThread *self) ORX_NOEXCEPT;
/* Waits for a stopped thread to end and frees it (threadId cleared).
 * Never call it under the logger's lock: the thread's own writes may log. */
ORXDllExport void LogMessageWriteThread_join(LogMessageWriteThread *self) ORX_NOEXCEPT;
/* Stops, joins, deletes the queue and frees the record; null ignored. */
ORXDllExport void LogMessageWriteThread_delete(LogMessageWriteThread *self) ORX_NOEXCEPT;
/* The id of the running write thread of the process, 0 when none runs:
 * what the log path compares with its caller's before it takes the lock. */
ORXDllExport uint64_t LogMessageWriteThread_runningThreadId(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_logger_MessageQueue_h */
