/* The test stand-in for the API library's use of the advanced logger. The
 * calling thread's worker lives under one storage key; getWorker only reads
 * it (no worker is made behind a test's back). */
#include "support/ZephcStandIn.h"

#include <atomic>

#include "advlog/logger/Logger.h"
#include "osapi/context/Context.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"
#include "vrak/worker/Worker.h"

namespace zephc_standin {
namespace {

struct StandIn {
    VRAKWorkerFactory *factory = nullptr;
    int32_t key = -1;
    std::atomic<int32_t> created{0};
    std::atomic<int32_t> destroyed{0};
};

StandIn g_standIn;

StandIn *self(void *provider)
{
    return static_cast<StandIn *>(static_cast<ADVLOGLoggerWorkerProvider *>(provider)->data);
}

VRAKWorker *getWorker(void *provider) noexcept
{
    return static_cast<VRAKWorker *>(ORXOsapiThread_getTss(self(provider)->key));
}

VRAKWorker *createWorker(void *provider, const char *name) noexcept
{
    self(provider)->created.fetch_add(1);
    return VRAKWorkerFactory_createWorker(self(provider)->factory, name);
}

int32_t destroyWorker(void *provider, VRAKWorker *worker) noexcept
{
    StandIn *s = self(provider);
    if (worker == nullptr) {
        return 0;
    }
    s->destroyed.fetch_add(1);
    if (ORXOsapiThread_getTss(s->key) == worker) {
        ORXOsapiThread_setTss(s->key, nullptr);
    }
    VRAKWorkerFactory_destroyWorkerEx(s->factory, worker, worker);
    return 1;
}

int32_t associateWorker(void *provider, VRAKWorker *worker) noexcept
{
    return VRAKWorker_associateThread(worker, self(provider)->key);
}

} // namespace

bool start(ORXClock *timestampClock)
{
    ORXOsapiContextSupport_enable(nullptr);
    VRAKWorkerFactoryProperty property = {64, 64};
    g_standIn.factory = VRAKWorkerFactory_newWithProperty("stand-in", &property);
    if (g_standIn.factory == nullptr || !ORXOsapiThread_createKey(&g_standIn.key)) {
        return false;
    }
    g_standIn.created = 0;
    g_standIn.destroyed = 0;
    const ADVLOGLoggerWorkerProvider provider = {getWorker, createWorker, destroyWorker, associateWorker, &g_standIn};
    return ADVLOGLogger_preinit() && ADVLOGLogger_init(g_standIn.factory, &provider, timestampClock, &g_standIn) &&
           ADVLOGLogger_install();
}

void stop()
{
    detachThread();
    ADVLOGLogger_uninstall();
    ADVLOGLogger_finalize(nullptr);
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiThread_deleteKey(nullptr, g_standIn.key);
    g_standIn.key = -1;
    VRAKWorkerFactory_delete(g_standIn.factory);
    g_standIn.factory = nullptr;
    ORXOsapiContextSupport_disable();
}

VRAKWorker *attachThread(const char *name)
{
    /* Through the thread module's hooks, as threads started by the system do. */
    if (ORXOsapiThread_createWorker == nullptr || ORXOsapiThread_associateWorker == nullptr) {
        return nullptr;
    }
    VRAKWorker *worker = ORXOsapiThread_createWorker(name);
    if (worker != nullptr && !ORXOsapiThread_associateWorker(worker)) {
        ORXOsapiThread_destroyWorker(worker);
        return nullptr;
    }
    return worker;
}

void detachThread()
{
    if (g_standIn.key == -1) {
        return;
    }
    VRAKWorker *worker = static_cast<VRAKWorker *>(ORXOsapiThread_getTss(g_standIn.key));
    if (worker != nullptr) {
        ADVLOGLogger_destroyWorker(worker);
    }
}

VRAKWorkerFactory *factory() { return g_standIn.factory; }

int32_t createCount() { return g_standIn.created.load(); }

int32_t destroyCount() { return g_standIn.destroyed.load(); }

} // namespace zephc_standin
