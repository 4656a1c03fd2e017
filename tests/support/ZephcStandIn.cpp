/* The test stand-in for the API library's use of the advanced logger: the
 * worker steps are zephc's own (zephc/loggerWorkers/LoggerWorkers.h), with
 * context support on around them; the provider's getWorker only reads the
 * calling thread's worker (no worker is made behind a test's back). */
#include "support/ZephcStandIn.h"

#include "advlog/logger/Logger.h"
#include "osapi/context/Context.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"
#include "vrak/worker/Worker.h"
#include "zephc/loggerWorkers/LoggerWorkers.h"

namespace zephc_standin {
namespace {

zeph::zephc::detail::LoggerWorkers g_standIn = {nullptr, -1, {0}, {0}};

} // namespace

bool start(ORXClock *timestampClock)
{
    ORXOsapiContextSupport_enable(nullptr);
    return zeph::zephc::detail::LoggerWorkers_start(&g_standIn, "stand-in", timestampClock) && ADVLOGLogger_install();
}

void stop()
{
    detachThread();
    ADVLOGLogger_uninstall();
    zeph::zephc::detail::LoggerWorkers_stop(&g_standIn, false);
    ORXOsapiContextSupport_finalizeContextTss();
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
