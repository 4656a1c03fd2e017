/* The advanced logger's worker provider (see zephc/loggerWorkers/LoggerWorkers.h).
 *
 * The provider functions reach their LoggerWorkers through the provider's
 * data (the logger's copy of the provider record); they run on any thread
 * (getWorker on every routed line), only reading the factory and key, which
 * change only in start and stop, made while no other thread logs. The
 * counts are atomic. */
#include "zephc/loggerWorkers/LoggerWorkers.h"

#include "advlog/logger/Logger.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"
#include "vrak/worker/Worker.h"

namespace zeph::zephc::detail {
namespace {

LoggerWorkers *workersOf(void *provider)
{
    return static_cast<LoggerWorkers *>(static_cast<ADVLOGLoggerWorkerProvider *>(provider)->data);
}

/* Whether a worker may carry the logger's per-worker objects: only a
 * worker of the logger's own factory has slots for the kinds the logger
 * made there. A participant's thread offers its own worker (of the
 * participant's factory): the logger's objects would land in slots that
 * factory gives other kinds (a table cursor's), and the participant would
 * later free them as such. */
bool isLoggerWorker(const LoggerWorkers *w, const VRAKWorker *worker) noexcept
{
    return worker != nullptr && worker->factory == w->factory;
}

/* Only reads the calling thread's worker: none is made behind its back.
 * The key holds only workers of the logger's factory (associateWorker); a
 * thread without one logs through the logger's shared devices. */
VRAKWorker *getWorker(void *provider) noexcept
{
    return static_cast<VRAKWorker *>(ORXOsapiThread_getTss(workersOf(provider)->key));
}

VRAKWorker *createWorker(void *provider, const char *name) noexcept
{
    LoggerWorkers *w = workersOf(provider);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(w->factory, name);
    if (worker != nullptr) w->created.fetch_add(1);
    return worker;
}

int32_t destroyWorker(void *provider, VRAKWorker *worker) noexcept
{
    LoggerWorkers *w = workersOf(provider);
    if (worker == nullptr) return 0;
    w->destroyed.fetch_add(1);
    if (ORXOsapiThread_getTss(w->key) == worker) ORXOsapiThread_setTss(w->key, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(w->factory, worker, worker);
    return 1;
}

/* A worker of another factory is not associated (0): see isLoggerWorker. */
int32_t associateWorker(void *provider, VRAKWorker *worker) noexcept
{
    LoggerWorkers *w = workersOf(provider);
    if (!isLoggerWorker(w, worker)) return 0;
    return VRAKWorker_associateThread(worker, w->key);
}

} // namespace

bool LoggerWorkers_start(LoggerWorkers *workers, const char *factoryName, struct ORXClock *timestampClock) noexcept
{
    if (workers->factory == nullptr) {
        VRAKWorkerFactoryProperty property = {64, 64};
        workers->factory = VRAKWorkerFactory_newWithProperty(factoryName, &property);
        workers->created = 0;
        workers->destroyed = 0;
    }
    if (workers->factory == nullptr) return false;
    if (workers->key == -1) {
        int32_t key = -1;
        if (!ORXOsapiThread_createKey(&key)) return false;
        workers->key = key;
    }
    const ADVLOGLoggerWorkerProvider provider = {getWorker, createWorker, destroyWorker, associateWorker, workers};
    return ADVLOGLogger_preinit() && ADVLOGLogger_init(workers->factory, &provider, timestampClock, workers);
}

void LoggerWorkers_stop(LoggerWorkers *workers, bool keepLiveWorkers) noexcept
{
    ADVLOGLogger_finalize(nullptr);
    const bool keep = keepLiveWorkers && workers->created.load() != workers->destroyed.load();
    if (!keep) {
        if (workers->key != -1) (void)ORXOsapiThread_deleteKey(nullptr, workers->key);
        workers->key = -1;
        if (workers->factory != nullptr) VRAKWorkerFactory_delete(workers->factory);
        workers->factory = nullptr;
    }
}

} // namespace zeph::zephc::detail
