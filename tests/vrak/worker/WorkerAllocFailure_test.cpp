/* Every allocation failure while a worker factory, its workers, exclusive
 * areas, objects per worker and workers per thread are made and destroyed:
 * nothing leaks and every refusal is reported as one. */
#include "vrak/worker/Worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"

namespace {

void *createObject(void *, VRAKWorker *) noexcept
{
    int32_t *object = nullptr;
    return ORXOsapiHeap_allocateStructure(&object, int32_t) ? object : nullptr;
}

void destroyObject(void *object, void *, VRAKWorker *) noexcept { ORXOsapiHeap_freeStructure((int32_t *)object); }

bool buildFactory(int32_t initialObjectCount)
{
    const VRAKWorkerFactoryProperty property = {initialObjectCount, 64};
    VRAKWorkerFactory *factory = VRAKWorkerFactory_newWithProperty("walk", &property);
    if (factory == nullptr) {
        return false;
    }
    VRAKWorker *a = VRAKWorkerFactory_createWorker(factory, "a");
    VRAKWorker *b = VRAKWorkerFactory_createWorker(factory, nullptr);
    VRAKExclusiveArea *area = VRAKWorkerFactory_createExclusiveAreaEx(factory, 3, "area");
    VRAKObjectPerWorker *kinds[6] = {};
    for (VRAKObjectPerWorker *&kind : kinds) {
        kind = VRAKWorkerFactory_createObjectPerWorker(factory, "kind", createObject, nullptr, destroyObject, nullptr);
    }
    for (VRAKWorker *w : {a, b}) {
        if (w == nullptr) {
            continue;
        }
        for (VRAKObjectPerWorker *kind : kinds) {
            if (kind != nullptr) {
                VRAKWorker_assertObject(w, kind);
            }
        }
        if (area != nullptr && VRAKWorker_enterExclusiveArea(w, nullptr, area)) {
            VRAKWorker_leaveExclusiveArea(w, nullptr, area);
        }
    }
    if (kinds[2] != nullptr) {
        VRAKWorkerFactory_destroyObjectPerWorker(factory, kinds[2], a);
    }
    if (b != nullptr) {
        VRAKWorkerFactory_destroyWorkerEx(factory, b, a);
    }
    /* Kinds belong to whoever registered them; the factory's delete
     * destroys only the workers. */
    for (int i = 0; i < 6; ++i) {
        if (i != 2 && kinds[i] != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(factory, kinds[i], a);
        }
    }
    if (area != nullptr) {
        VRAKWorkerFactory_destroyExclusiveArea(factory, area);
    }
    VRAKWorkerFactory_delete(factory);
    return true;
}

TEST(WorkerAllocFailure, FactoryWorkersAreasAndObjects)
{
    for (int32_t initial : {1, 16}) {
        SCOPED_TRACE(initial);
        const allocwalk::Result r = allocwalk::walk([initial] { return buildFactory(initial); });
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.failurePoints, 5);
    }
}

TEST(WorkerAllocFailure, WorkersPerThread)
{
    const allocwalk::Result r = allocwalk::walk([] {
        VRAKWorkerPerThread *record = VRAKWorkerPerThread_new(nullptr);
        if (record == nullptr) {
            return false;
        }
        VRAKWorkerPerThread_getWorker(record);
        std::thread([record] {
            VRAKWorkerPerThread_getWorker(record);
            VRAKWorkerPerThread_deleteWorker(record);
        }).join();
        VRAKWorkerPerThread_createWorker(record, "named");
        VRAKWorkerPerThread_deleteWorker(record);
        VRAKWorkerPerThread_delete(record);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 2);
}

} // namespace
