/* The asynchronous wait set (DdsAsyncWaitSet.h) over one core wait set.
 *
 * Records: DDS_AsyncWaitSet owns the core wait set and its area, an internal
 * guard condition ("wake") that ends the current wait when the state
 * changes, the pool of threads, and one Entry per attached condition (in
 * attach order). Entries are shared: a thread that runs a handler keeps its
 * entry while a detach removes it from the list.
 *
 * Threads take turns at the core wait (only one thread may wait on a core
 * wait set): the leader waits, walks the triggered conditions, and for each
 * one whose handler neither runs nor is queued it masks the condition in
 * the core wait set and queues the entry; then it gives up the lead. Any
 * thread pops a queued entry and runs its handler; afterwards it unmasks the
 * condition, and the core wait set treats the unmasking of a condition whose
 * value is still true as a trigger, so the next leader dispatches it again.
 * A masked condition neither ends a wait nor is yielded by the walk, which
 * keeps one run at a time per condition.
 *
 * Locks: `lock` guards every member below it and every Entry; the order is
 * `lock`, then a condition's lock, then the core areas (condition, then wait
 * set). The core wait and the walk run without `lock`; the leader compares
 * the walked pointers against the entries under `lock` before touching any.
 * No callback runs with `lock` held.
 *
 * Lifecycle: new (stopped) -> attach/detach at any time -> start -> stop ->
 * ... -> delete (stops, detaches all, frees).
 */
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string.h>
#include <thread>
#include <vector>

#include "osapi/thread/Thread.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/ConditionWaitset/WaitSet.h"
#include "xcdr/typeObject/SequenceTemplate.h"
#include "zephc/DdsConditions_impl.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_ConditionSeq, DDS_ConditionPtr, VALUE)

/* Named, not anonymous: the wait-set record below holds them. */
namespace zeph::zephc::detail {

enum class Detach { None, Waiting, Async };
enum class State { Stopped, Running, Stopping };

struct Entry {
    explicit Entry(DDS_Condition *c) : condition(c) {}
    DDS_Condition *condition;
    bool attached = true; /* false once detached: the entry then only lingers in a runner's hands */
    bool queued = false;  /* in `ready`, masked in the core wait set */
    bool running = false; /* its handler runs on `runner`; masked */
    std::thread::id runner;
    Detach detach = Detach::None;
};
using EntryPtr = std::shared_ptr<Entry>;

} // namespace zeph::zephc::detail

using zeph::zephc::detail::Detach;
using zeph::zephc::detail::Entry;
using zeph::zephc::detail::EntryPtr;
using zeph::zephc::detail::State;

struct DDS_AsyncWaitSet {
    int32_t poolSize = 1;
    char threadName[ORX_OSAPI_THREAD_NAME_LENGTH_MAX] = {};
    bool hasTimeout = false;
    ORXNtpTime timeout = {0, 0};
    DDS_AsyncWaitSetListener listener = DDS_AsyncWaitSetListener_INITIALIZER;
    VRAKExclusiveArea *ea = nullptr;
    PRESWaitSet *ws = nullptr;
    DDS_GuardCondition *wake = nullptr;

    std::mutex lock;
    std::condition_variable changed;
    State state = State::Stopped;
    bool leaderTaken = false;
    std::vector<EntryPtr> entries;        /* attached, attach order */
    std::deque<EntryPtr> ready;           /* queued for a run */
    std::vector<EntryPtr> detachRequests; /* asynchronous detaches for a thread to complete */
    std::vector<ORXOsapiJoinableThread *> threads;
};

namespace zeph::zephc::detail {
namespace {

/* The wait set whose thread this is, null on other threads. */
thread_local const DDS_AsyncWaitSet *t_ownWaitSet = nullptr;

const char *const kDefaultThreadName = "qAws";

bool durationToTimeout(const DDS_Duration_t &d, bool *hasTimeout, ORXNtpTime *timeout)
{
    if (d.sec == DDS_DURATION_INFINITE_SEC && d.nanosec == DDS_DURATION_INFINITE_NSEC) {
        *hasTimeout = false;
        return true;
    }
    if (d.sec < 0 || d.nanosec >= 1000000000u) return false;
    *hasTimeout = true;
    timeout->sec = d.sec;
    timeout->frac = ORXNtpTime_fracFromNanosec(d.nanosec);
    return true;
}

EntryPtr findEntry(DDS_AsyncWaitSet *aws, const DDS_Condition *condition)
{
    for (const EntryPtr &e : aws->entries) {
        if (e->condition == condition) return e;
    }
    return nullptr;
}

void wakeLeader(DDS_AsyncWaitSet *aws) { DDS_GuardCondition_set_trigger_value(aws->wake, 1); }

/* `lock` held. Masks or unmasks the entry's condition in the core wait set. */
void setMasked(DDS_AsyncWaitSet *aws, Entry &e, bool masked)
{
    PRESWaitSet_mask_condition(aws->ws, e.condition->core, masked ? 0 : 1, conditionWorker());
}

/* `lock` held. Takes the entry out of the core wait set and the list; the
 * caller reports it to the listener once `lock` is given back. */
void detachLocked(DDS_AsyncWaitSet *aws, const EntryPtr &e)
{
    PRESWaitSet_detach_condition(aws->ws, e->condition->core, conditionWorker());
    e->attached = false;
    e->queued = false;
    aws->entries.erase(std::remove(aws->entries.begin(), aws->entries.end(), e), aws->entries.end());
    aws->ready.erase(std::remove(aws->ready.begin(), aws->ready.end(), e), aws->ready.end());
    countAttach(e->condition, -1);
}

/* No lock held. */
void reportDetached(DDS_AsyncWaitSet *aws, const std::vector<DDS_Condition *> &detached)
{
    if (aws->listener.on_condition_detached == nullptr) return;
    for (DDS_Condition *c : detached) aws->listener.on_condition_detached(aws->listener.listener_data, c);
}

/* ---- Threads -------------------------------------------------------------------- */

/* No lock held. The entry was marked running by the caller. Runs the
 * handler, then either completes a pending asynchronous detach or unmasks
 * the condition so that a value still true dispatches it again. */
void runEntry(DDS_AsyncWaitSet *aws, const EntryPtr &e)
{
    const DDS_ConditionHandler h = handlerOf(e->condition);
    if (h.on_condition_triggered != nullptr) h.on_condition_triggered(h.handler_data, e->condition);
    std::vector<DDS_Condition *> detached;
    {
        std::lock_guard<std::mutex> hold(aws->lock);
        e->running = false;
        if (e->attached && e->detach == Detach::Async) {
            detachLocked(aws, e);
            detached.push_back(e->condition);
        } else if (e->attached && e->detach == Detach::None) {
            setMasked(aws, *e, false);
        }
    }
    aws->changed.notify_all();
    reportDetached(aws, detached);
}

/* The walk of a successful core wait: the triggered conditions' records,
 * compared by pointer only (one may be detached meanwhile). */
std::vector<void *> collectTriggered(DDS_AsyncWaitSet *aws, VRAKWorker *worker)
{
    std::vector<void *> triggered;
    PRESWaitSet_start_conditions_iterator(aws->ws, 1, worker);
    void *object;
    while ((object = PRESWaitSet_get_next_condition(aws->ws, 1)) != nullptr) triggered.push_back(object);
    PRESWaitSet_end_conditions_iterator(aws->ws, worker);
    PRESWaitSet_end_wait(aws->ws, worker);
    return triggered;
}

/* `lock` held. Queues the attached, idle, still triggered conditions among
 * those walked. */
void queueTriggered(DDS_AsyncWaitSet *aws, const std::vector<void *> &triggered)
{
    for (void *object : triggered) {
        EntryPtr e = findEntry(aws, static_cast<DDS_Condition *>(object));
        if (e == nullptr || e->queued || e->running || e->detach != Detach::None) continue;
        if (!DDS_Condition_get_trigger_value(e->condition)) continue;
        e->queued = true;
        setMasked(aws, *e, true);
        aws->ready.push_back(e);
    }
}

/* No lock held; this thread has the lead. One core wait, then the triggered
 * conditions queued and the lead given up. */
void lead(DDS_AsyncWaitSet *aws)
{
    VRAKWorker *worker = conditionWorker();
    const PRESReturnCode_t rc = PRESWaitSet_wait(aws->ws, aws->hasTimeout ? &aws->timeout : nullptr, worker);
    std::vector<void *> triggered;
    if (rc == PRES_RETURN_OK) triggered = collectTriggered(aws, worker);
    const void *wakeObject = DDS_GuardCondition_as_condition(aws->wake);
    if (std::find(triggered.begin(), triggered.end(), wakeObject) != triggered.end()) {
        DDS_GuardCondition_set_trigger_value(aws->wake, 0);
    }
    {
        std::lock_guard<std::mutex> hold(aws->lock);
        queueTriggered(aws, triggered);
        aws->leaderTaken = false;
    }
    aws->changed.notify_all();
    if (rc == PRES_RETURN_TIMEOUT && aws->listener.on_wait_timeout != nullptr) {
        aws->listener.on_wait_timeout(aws->listener.listener_data);
    } else if (rc != PRES_RETURN_OK && rc != PRES_RETURN_TIMEOUT) {
        /* A failing core wait: do not spin on it. */
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

/* What a thread does next, decided under `lock`. */
enum class Step { Exit, Detaches, Run, Lead };

Step nextStep(DDS_AsyncWaitSet *aws, std::unique_lock<std::mutex> &held, EntryPtr *entry,
              std::vector<EntryPtr> *detaches)
{
    aws->changed.wait(held, [aws] {
        return aws->state != State::Running || !aws->ready.empty() || !aws->detachRequests.empty() || !aws->leaderTaken;
    });
    if (aws->state != State::Running) return Step::Exit;
    if (!aws->detachRequests.empty()) {
        detaches->swap(aws->detachRequests);
        return Step::Detaches;
    }
    if (!aws->ready.empty()) {
        *entry = aws->ready.front();
        aws->ready.pop_front();
        (*entry)->queued = false;
        if ((*entry)->detach == Detach::Async) {
            detaches->push_back(*entry);
            return Step::Detaches;
        }
        (*entry)->running = true;
        (*entry)->runner = std::this_thread::get_id();
        return Step::Run;
    }
    aws->leaderTaken = true;
    return Step::Lead;
}

/* No lock held. Completes asynchronous detaches of entries that no thread
 * runs. */
void completeDetaches(DDS_AsyncWaitSet *aws, const std::vector<EntryPtr> &requests)
{
    std::vector<DDS_Condition *> detached;
    {
        std::lock_guard<std::mutex> hold(aws->lock);
        for (const EntryPtr &e : requests) {
            if (!e->attached || e->running) continue; /* a runner completes a running one */
            detachLocked(aws, e);
            detached.push_back(e->condition);
        }
    }
    aws->changed.notify_all();
    reportDetached(aws, detached);
}

void *threadMain(void *param)
{
    DDS_AsyncWaitSet *aws = static_cast<DDS_AsyncWaitSet *>(param);
    t_ownWaitSet = aws;
    if (aws->listener.on_thread_spawned != nullptr) aws->listener.on_thread_spawned(aws->listener.listener_data);
    for (;;) {
        EntryPtr entry;
        std::vector<EntryPtr> detaches;
        std::unique_lock<std::mutex> held(aws->lock);
        const Step step = nextStep(aws, held, &entry, &detaches);
        held.unlock();
        if (step == Step::Exit) break;
        if (step == Step::Detaches) completeDetaches(aws, detaches);
        if (step == Step::Run) runEntry(aws, entry);
        if (step == Step::Lead) lead(aws);
    }
    if (aws->listener.on_thread_deleted != nullptr) aws->listener.on_thread_deleted(aws->listener.listener_data);
    t_ownWaitSet = nullptr;
    return nullptr;
}

/* No lock held. */
void joinAndClear(std::vector<ORXOsapiJoinableThread *> *threads)
{
    for (ORXOsapiJoinableThread *t : *threads) ORXOsapiJoinableThread_stopAndDelete(t, ORX_OSAPI_THREAD_WAIT_FOREVER);
    threads->clear();
}

/* No lock held; state is Stopping and the threads are told. Joins them,
 * then puts what they left back: queued entries unmasked (dispatched after
 * the next start), asynchronous detaches completed. */
void finishStop(DDS_AsyncWaitSet *aws, std::vector<ORXOsapiJoinableThread *> *threads)
{
    joinAndClear(threads);
    DDS_GuardCondition_set_trigger_value(aws->wake, 0);
    std::vector<DDS_Condition *> detached;
    {
        std::lock_guard<std::mutex> hold(aws->lock);
        std::vector<EntryPtr> pending;
        pending.swap(aws->detachRequests);
        for (const EntryPtr &e : aws->ready) pending.push_back(e);
        aws->ready.clear();
        for (const EntryPtr &e : pending) {
            e->queued = false;
            if (!e->attached) continue;
            if (e->detach == Detach::Async) {
                detachLocked(aws, e);
                detached.push_back(e->condition);
            } else {
                setMasked(aws, *e, false);
            }
        }
        aws->leaderTaken = false;
        aws->state = State::Stopped;
    }
    aws->changed.notify_all();
    reportDetached(aws, detached);
}

/* ---- Creation ------------------------------------------------------------------- */

bool readProperty(DDS_AsyncWaitSet *aws, const DDS_AsyncWaitSetProperty_t *property)
{
    const DDS_AsyncWaitSetProperty_t defaults = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    const DDS_AsyncWaitSetProperty_t &p = property != nullptr ? *property : defaults;
    if (p.thread_pool_size < 1) return false;
    if (!durationToTimeout(p.wait_timeout, &aws->hasTimeout, &aws->timeout)) return false;
    aws->poolSize = p.thread_pool_size;
    const char *name = p.thread_name != nullptr ? p.thread_name : kDefaultThreadName;
    strncpy(aws->threadName, name, sizeof aws->threadName - 1);
    return true;
}

bool createCore(DDS_AsyncWaitSet *aws)
{
    VRAKWorker *worker = conditionWorker();
    if (worker == nullptr) return false;
    aws->ea = createConditionArea(PRES_WAITSET_EA_LEVEL, "async waitset");
    if (aws->ea == nullptr) return false;
    aws->ws = PRESWaitSet_new(aws->ea, worker);
    aws->wake = DDS_GuardCondition_new();
    if (aws->ws == nullptr || aws->wake == nullptr) return false;
    return PRESWaitSet_attach_condition(aws->ws, DDS_GuardCondition_as_condition(aws->wake)->core, worker, nullptr) ==
           PRES_RETURN_OK;
}

/* Frees a stopped wait set with no entries, also a half-made one. */
void destroy(DDS_AsyncWaitSet *aws)
{
    VRAKWorker *worker = conditionWorker();
    if (aws->ws != nullptr && aws->wake != nullptr) {
        PRESWaitSet_detach_condition(aws->ws, DDS_GuardCondition_as_condition(aws->wake)->core, worker);
    }
    if (aws->wake != nullptr) DDS_GuardCondition_delete(aws->wake);
    if (aws->ws != nullptr) PRESWaitSet_delete(aws->ws, worker);
    destroyConditionArea(aws->ea);
    delete aws;
}

bool validToken(const DDS_AsyncWaitSetCompletionToken *token)
{
    return token == DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT ||
           token == DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE;
}

/* `lock` held, the entry attached with no detach under way. Waits for its
 * run to end (unless it runs on this very thread) and detaches it. */
void detachWaitingLocked(DDS_AsyncWaitSet *aws, std::unique_lock<std::mutex> &held, const EntryPtr &e)
{
    const bool ownRun = e->running && e->runner == std::this_thread::get_id();
    if (!ownRun) {
        e->detach = Detach::Waiting;
        aws->changed.wait(held, [&e] { return !e->running; });
    }
    detachLocked(aws, e);
}

/* Who completes an asynchronous detach. */
enum class AsyncDetach { ByRunner, ByThread, Done };

/* `lock` held, the entry attached with no detach under way. */
AsyncDetach detachAsyncLocked(DDS_AsyncWaitSet *aws, const EntryPtr &e)
{
    e->detach = Detach::Async;
    if (e->running || e->queued) return AsyncDetach::ByRunner; /* its runner or popper completes it */
    if (aws->state == State::Running) {
        aws->detachRequests.push_back(e);
        return AsyncDetach::ByThread;
    }
    detachLocked(aws, e); /* no thread to hand it to */
    return AsyncDetach::Done;
}

} // namespace
} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

extern "C" {

DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_finalize(DDS_AsyncWaitSetProperty_t *property) noexcept
{
    if (property == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    DDS_String_free(property->thread_name);
    const DDS_AsyncWaitSetProperty_t defaults = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    *property = defaults;
    return DDS_RETCODE_OK;
}

DDS_AsyncWaitSet *DDS_AsyncWaitSet_new(const DDS_AsyncWaitSetProperty_t *property) noexcept
{
    return DDS_AsyncWaitSet_new_with_listener(property, nullptr);
}

DDS_AsyncWaitSet *DDS_AsyncWaitSet_new_with_listener(const DDS_AsyncWaitSetProperty_t *property,
                                                     const DDS_AsyncWaitSetListener *listener) noexcept
{
    DDS_AsyncWaitSet *aws = new (std::nothrow) DDS_AsyncWaitSet();
    if (aws == nullptr) return nullptr;
    if (listener != nullptr) aws->listener = *listener;
    if (!readProperty(aws, property) || !createCore(aws)) {
        destroy(aws);
        return nullptr;
    }
    return aws;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_start(DDS_AsyncWaitSet *aws) noexcept
{
    if (aws == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::unique_lock<std::mutex> held(aws->lock);
    /* A handler would wait for the stop that joins its own thread. */
    if (t_ownWaitSet == aws && aws->state != State::Running) return DDS_RETCODE_PRECONDITION_NOT_MET;
    aws->changed.wait(held, [aws] { return aws->state != State::Stopping; });
    if (aws->state == State::Running) return DDS_RETCODE_OK;
    aws->state = State::Running;
    for (int32_t i = 0; i < aws->poolSize; ++i) {
        ORXOsapiJoinableThread *t = ORXOsapiJoinableThread_new(aws->threadName, ORX_OSAPI_THREAD_PRIORITY_NORMAL, 0, 0,
                                                               nullptr, threadMain, aws);
        if (t == nullptr) break;
        aws->threads.push_back(t);
    }
    if ((int32_t)aws->threads.size() == aws->poolSize) return DDS_RETCODE_OK;
    aws->state = State::Stopping;
    std::vector<ORXOsapiJoinableThread *> started;
    started.swap(aws->threads);
    held.unlock();
    aws->changed.notify_all();
    wakeLeader(aws);
    finishStop(aws, &started);
    return DDS_RETCODE_OUT_OF_RESOURCES;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_stop(DDS_AsyncWaitSet *aws) noexcept
{
    if (aws == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (t_ownWaitSet == aws) return DDS_RETCODE_PRECONDITION_NOT_MET;
    std::vector<ORXOsapiJoinableThread *> threads;
    {
        std::unique_lock<std::mutex> held(aws->lock);
        aws->changed.wait(held, [aws] { return aws->state != State::Stopping; });
        if (aws->state == State::Stopped) return DDS_RETCODE_OK;
        aws->state = State::Stopping;
        threads.swap(aws->threads);
    }
    aws->changed.notify_all();
    wakeLeader(aws);
    finishStop(aws, &threads);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_delete(DDS_AsyncWaitSet *aws) noexcept
{
    if (aws == nullptr) return DDS_RETCODE_OK;
    if (t_ownWaitSet == aws) return DDS_RETCODE_PRECONDITION_NOT_MET;
    DDS_AsyncWaitSet_stop(aws);
    std::vector<DDS_Condition *> detached;
    {
        std::lock_guard<std::mutex> hold(aws->lock);
        while (!aws->entries.empty()) {
            const EntryPtr e = aws->entries.back();
            detachLocked(aws, e);
            detached.push_back(e->condition);
        }
    }
    reportDetached(aws, detached);
    destroy(aws);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_attach_condition(DDS_AsyncWaitSet *aws, DDS_Condition *condition) noexcept
{
    return DDS_AsyncWaitSet_attach_condition_with_completion_token(
        aws, condition, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
}

/* An attach completes at once whatever the token: the caller never waits. */
DDS_ReturnCode_t
DDS_AsyncWaitSet_attach_condition_with_completion_token(DDS_AsyncWaitSet *aws, DDS_Condition *condition,
                                                        DDS_AsyncWaitSetCompletionToken *token) noexcept
{
    if (aws == nullptr || condition == nullptr || condition->core == nullptr || !validToken(token)) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    VRAKWorker *worker = conditionWorker();
    if (worker == nullptr) return DDS_RETCODE_OUT_OF_RESOURCES;
    std::lock_guard<std::mutex> hold(aws->lock);
    const EntryPtr existing = findEntry(aws, condition);
    if (existing != nullptr)
        return existing->detach == Detach::None ? DDS_RETCODE_OK : DDS_RETCODE_PRECONDITION_NOT_MET;
    EntryPtr e = std::make_shared<Entry>(condition);
    if (PRESWaitSet_attach_condition(aws->ws, condition->core, worker, nullptr) != PRES_RETURN_OK) {
        return DDS_RETCODE_ERROR;
    }
    aws->entries.push_back(std::move(e));
    countAttach(condition, 1);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_detach_condition(DDS_AsyncWaitSet *aws, DDS_Condition *condition) noexcept
{
    return DDS_AsyncWaitSet_detach_condition_with_completion_token(
        aws, condition, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
}

DDS_ReturnCode_t
DDS_AsyncWaitSet_detach_condition_with_completion_token(DDS_AsyncWaitSet *aws, DDS_Condition *condition,
                                                        DDS_AsyncWaitSetCompletionToken *token) noexcept
{
    if (aws == nullptr || condition == nullptr || !validToken(token)) return DDS_RETCODE_BAD_PARAMETER;
    bool detachedHere = false;
    bool handedOver = false;
    {
        std::unique_lock<std::mutex> held(aws->lock);
        const EntryPtr e = findEntry(aws, condition);
        if (e == nullptr || e->detach != Detach::None) return DDS_RETCODE_PRECONDITION_NOT_MET;
        if (token == DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) {
            const AsyncDetach who = detachAsyncLocked(aws, e);
            detachedHere = who == AsyncDetach::Done;
            handedOver = who == AsyncDetach::ByThread;
        } else {
            detachWaitingLocked(aws, held, e);
            detachedHere = true;
        }
    }
    aws->changed.notify_all();
    if (handedOver) wakeLeader(aws);
    if (detachedHere) reportDetached(aws, {condition});
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_AsyncWaitSet_get_conditions(DDS_AsyncWaitSet *aws, DDS_ConditionSeq *conditions) noexcept
{
    if (aws == nullptr || conditions == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(aws->lock);
    int32_t count = 0;
    for (const EntryPtr &e : aws->entries) count += e->detach == Detach::None ? 1 : 0;
    const int32_t maximum = std::max(count, DDS_ConditionSeq_get_maximum(conditions));
    if (!DDS_ConditionSeq_ensure_length(conditions, count, maximum)) return DDS_RETCODE_OUT_OF_RESOURCES;
    int32_t i = 0;
    for (const EntryPtr &e : aws->entries) {
        if (e->detach == Detach::None) *DDS_ConditionSeq_get_reference(conditions, i++) = e->condition;
    }
    return DDS_RETCODE_OK;
}

} /* extern "C" */
