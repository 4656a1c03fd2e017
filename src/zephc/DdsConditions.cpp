/* Guard conditions and condition handlers (DdsAsyncWaitSet.h) over the
 * core's guard conditions.
 *
 * The condition runtime: one worker factory for the process, made on first
 * use and kept until the process ends (conditions may be used from any
 * thread at any time, static destruction included); each thread that
 * touches a condition gets a worker of it, destroyed by a thread-local
 * guard when the thread ends. Each guard condition has an exclusive area
 * of its own at the condition level, so that triggers of different
 * conditions never contend.
 */
#include <new>

#include "pres/ConditionWaitset/Condition.h"
#include "vrak/worker/Worker.h"
#include "zephc/DdsConditions_impl.h"

namespace zeph::zephc::detail {
namespace {

VRAKWorkerFactory *conditionFactory() noexcept
{
    static VRAKWorkerFactory *const factory = VRAKWorkerFactory_new(1024);
    return factory;
}

/* Destroys the thread's worker when the thread ends. */
struct ThreadConditionWorker {
    VRAKWorker *worker = nullptr;
    ThreadConditionWorker() = default;
    ThreadConditionWorker(const ThreadConditionWorker &) = delete;
    ThreadConditionWorker &operator=(const ThreadConditionWorker &) = delete;
    ~ThreadConditionWorker()
    {
        if (worker != nullptr) VRAKWorkerFactory_destroyWorkerEx(conditionFactory(), worker, worker);
    }
};

thread_local ThreadConditionWorker t_conditionWorker;

} // namespace

VRAKWorker *conditionWorker() noexcept
{
    ThreadConditionWorker &mine = t_conditionWorker;
    if (mine.worker == nullptr && conditionFactory() != nullptr) {
        mine.worker = VRAKWorkerFactory_createWorker(conditionFactory(), "zephc condition");
    }
    return mine.worker;
}

VRAKExclusiveArea *createConditionArea(int32_t level, const char *name) noexcept
{
    VRAKWorkerFactory *factory = conditionFactory();
    return factory == nullptr ? nullptr : VRAKWorkerFactory_createExclusiveAreaEx(factory, level, name);
}

void destroyConditionArea(VRAKExclusiveArea *area) noexcept
{
    if (area != nullptr) VRAKWorkerFactory_destroyExclusiveArea(conditionFactory(), area);
}

DDS_ConditionHandler handlerOf(DDS_Condition *condition) noexcept
{
    std::lock_guard<std::mutex> hold(condition->lock);
    return condition->handler;
}

void countAttach(DDS_Condition *condition, int32_t delta) noexcept
{
    std::lock_guard<std::mutex> hold(condition->lock);
    condition->attachCount += delta;
}

} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

extern "C" {

DDS_GuardCondition *DDS_GuardCondition_new(void) noexcept
{
    VRAKWorker *worker = conditionWorker();
    if (worker == nullptr) return nullptr;
    DDS_GuardCondition *c = new (std::nothrow) DDS_GuardCondition();
    if (c == nullptr) return nullptr;
    c->ea = createConditionArea(PRES_CONDITION_EA_LEVEL, "guard condition");
    if (c->ea != nullptr) c->guard = PRESGuardCondition_new(&c->base, c->ea, worker);
    if (c->guard == nullptr) {
        destroyConditionArea(c->ea);
        delete c;
        return nullptr;
    }
    c->base.core = &c->guard->parent;
    return c;
}

DDS_ReturnCode_t DDS_GuardCondition_delete(DDS_GuardCondition *condition) noexcept
{
    if (condition == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    {
        std::lock_guard<std::mutex> hold(condition->base.lock);
        if (condition->base.attachCount > 0) return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    VRAKWorker *worker = conditionWorker();
    if (worker == nullptr || !PRESGuardCondition_delete(condition->guard, worker)) return DDS_RETCODE_ERROR;
    destroyConditionArea(condition->ea);
    delete condition;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_GuardCondition_set_trigger_value(DDS_GuardCondition *condition, DDS_Boolean value) noexcept
{
    if (condition == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    VRAKWorker *worker = conditionWorker();
    if (worker == nullptr) return DDS_RETCODE_OUT_OF_RESOURCES;
    return PRESGuardCondition_set_trigger_value(condition->guard, value != 0 ? 1 : 0, worker) ? DDS_RETCODE_OK
                                                                                              : DDS_RETCODE_ERROR;
}

DDS_Boolean DDS_GuardCondition_get_trigger_value(DDS_GuardCondition *condition) noexcept
{
    return condition == nullptr ? 0 : DDS_Condition_get_trigger_value(&condition->base);
}

DDS_Condition *DDS_GuardCondition_as_condition(DDS_GuardCondition *condition) noexcept
{
    return condition == nullptr ? nullptr : &condition->base;
}

DDS_GuardCondition *DDS_GuardCondition_narrow(DDS_Condition *condition) noexcept
{
    /* Guard conditions are the only kind of this layer so far. */
    return reinterpret_cast<DDS_GuardCondition *>(condition);
}

DDS_Boolean DDS_Condition_get_trigger_value(DDS_Condition *condition) noexcept
{
    if (condition == nullptr || condition->core == nullptr) return 0;
    return __atomic_load_n(&condition->core->triggerValue, __ATOMIC_ACQUIRE) != 0 ? 1 : 0;
}

DDS_ReturnCode_t DDS_Condition_set_handler(DDS_Condition *condition, const DDS_ConditionHandler *handler) noexcept
{
    if (condition == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(condition->lock);
    if (condition->attachCount > 0) return DDS_RETCODE_PRECONDITION_NOT_MET;
    condition->handler = handler != nullptr ? *handler : DDS_ConditionHandler{nullptr, nullptr};
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_Condition_get_handler(DDS_Condition *condition, DDS_ConditionHandler *handler) noexcept
{
    if (condition == nullptr || handler == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    *handler = handlerOf(condition);
    return DDS_RETCODE_OK;
}

} /* extern "C" */
