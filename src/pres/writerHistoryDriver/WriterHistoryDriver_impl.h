/* What the writer-history driver's files share: its log macros, which log
 * under the driver's submodule bit with the calling worker. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriver_impl_h
#define pres_writerHistoryDriver_WriterHistoryDriver_impl_h

#include <stdint.h>

#include "osapi/context/ActivityContext.h"
#include "pres/PresLog.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/worker/Worker.h"
#include "writer_history/common/WriterHistoryPlugin.h"

#define WHD_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define WHD_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                             \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER, (WORKER), (METHOD), (TMPL), (FORMAT),   \
                           ##__VA_ARGS__)

struct PRESWriterHistoryDriver;
struct ZEPH_WriterHistory_Sample;
struct ZEPH_WriterHistory_SampleIdentity;
struct MIGRtpsKeyHash;
struct ORXNtpTime;
struct VRAKBuffer;
struct MIGRtpsGuid;
struct VRAKWorker;

namespace zeph::pres::detail {

/* The largest value of a signed 32-bit size or count. */
constexpr int64_t kInt32Max = 0x7FFFFFFF;

/* A generic plug-in slot converted back to the signature the driver calls
 * it with; the plug-in fills the slot with a function of exactly that
 * type (see writer_history/common/PluginSlot.h). */
template <typename Function>
Function slot(ZEPH_WriterHistory_PluginOperation operation)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(operation));
}

/* 64-bit increment of a sequence number (the low half carries into the
 * high one). */
inline void incrementSn(VRAKSequenceNumber *sn)
{
    if (++sn->low == 0) ++sn->high;
}

/* The plug-in's addSample, as the in-memory history fills it. */
using AddSampleFunction = int32_t (*)(
    ZEPH_WriterHistory_Plugin *plugin, int32_t *count, struct ZEPH_WriterHistory_Sample **samples, int32_t *sessions,
    struct VRAKSequenceNumber *firstSns, struct VRAKSequenceNumber *writerSns, void *history, uint32_t kind,
    const struct MIGRtpsKeyHash *keyHash, const struct ORXNtpTime *sourceTimestamp, int32_t allocationValue,
    void *userData, const struct VRAKBuffer *cookie, void *extra, const struct MIGRtpsGuid *writerGuid,
    const void *originalWriterInfo, const void *relatedWriterInfo, const struct ORXNtpTime *now, int32_t priority,
    int32_t createInstance, int32_t withData, const struct ZEPH_WriterHistory_SampleIdentity *identity,
    struct VRAKWorker *worker);

/* The Security log category on the current activity context (the
 * worker's, else the calling thread's) while a step encodes or decodes;
 * the previous categories come back when the step ends, on every path. */
class SecurityLogCategory {
public:
    explicit SecurityLogCategory(VRAKWorker *worker) noexcept
        : context_(ORXOsapiActivityContext_addCategories(worker != nullptr ? worker->activityContext : nullptr,
                                                         ORX_LOG_CATEGORY_SECURITY, &previous_))
    {}
    ~SecurityLogCategory() { ORXOsapiActivityContext_restoreCategories(context_, previous_); }
    SecurityLogCategory(const SecurityLogCategory &) = delete;
    SecurityLogCategory &operator=(const SecurityLogCategory &) = delete;

private:
    uint32_t previous_ = 0;
    ORXOsapiContext *context_;
};

/* The activity-context entry of a driver operation (its name and the
 * writer's topic) on the calling thread while the operation runs; nothing
 * while context support is off. The two text parameters are stored as the
 * parameter list of "%s%s" holds them (each pointer in one 64-bit slot),
 * without parsing that format on every operation. */
class DriverActivity {
public:
    DriverActivity(const char *operation, const char *topicName) noexcept
    {
        params_[0] = (uint64_t)(uintptr_t)operation;
        params_[1] = (uint64_t)(uintptr_t)(topicName != nullptr ? topicName : "");
        resource_.kind = ORX_OSAPI_ACTIVITY_KIND_FORMATTED;
        resource_.format = "%s{Topic=%s}";
        resource_.params = params_;
        context_ = ORXOsapiActivityContext_enterScope(&resource_);
    }
    ~DriverActivity() { ORXOsapiActivityContext_leaveScope(context_); }
    DriverActivity(const DriverActivity &) = delete;
    DriverActivity &operator=(const DriverActivity &) = delete;

private:
    ORXOsapiActivityContextResource resource_;
    uint64_t params_[2];
    ORXOsapiContext *context_;
};

/* PRESWriterHistoryDriver_registerInstance, with its destination-order
 * check only when checkOrder is set (a batched sample's own check has run
 * before it registers its instance). */
int32_t registerInstanceChecked(::PRESWriterHistoryDriver *driver, uint32_t *failReason, struct MIGRtpsKeyHash *handle,
                                void *sample, const struct MIGRtpsKeyHash *keyHash,
                                const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *now, bool checkOrder,
                                VRAKWorker *worker) noexcept;

/* Sets the history listener's acknowledgement and removal slots from the
 * owner's listener and the type plug-in. */
void installOwnerSlots(::PRESWriterHistoryDriver *d);

/* Sets the history listener's buffer slots to the driver's own pools
 * (WriterHistoryDriverSampleBuffers.cpp), for a type plug-in without
 * buffers of its own. */
void installDriverBufferSlots(struct ZEPH_WriterHistory_Listener *listener);

/* The serialized size of sample in encapsulationId as the type plug-in
 * gives it (encapsulation header included), encoded for a protected
 * writer; 0 when the plug-in cannot size one sample. */
uint32_t serializedSampleSizeOf(const ::PRESWriterHistoryDriver *d, uint16_t encapsulationId,
                                const void *sample) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_writerHistoryDriver_WriterHistoryDriver_impl_h */
