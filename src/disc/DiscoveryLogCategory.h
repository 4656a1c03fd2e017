/* The "Discovery" log category for the length of one discovery step: the
 * listener callbacks of the discovery plug-ins and some manager operations
 * add it to the calling worker's activity (or, without a worker, to the
 * thread's) and restore the previous categories when they return. */
#ifndef disc_DiscoveryLogCategory_h
#define disc_DiscoveryLogCategory_h

#include "log/common/Log.h"
#include "osapi/context/ActivityContext.h"
#include "vrak/worker/Worker.h"

#ifdef __cplusplus

namespace disc {

class DiscoveryLogCategory {
public:
    explicit DiscoveryLogCategory(VRAKWorker *worker) noexcept
        : context_(ORXOsapiActivityContext_addCategories(worker != nullptr ? worker->activityContext : nullptr,
                                                         ORX_LOG_CATEGORY_DISCOVERY, &previous_))
    {}
    ~DiscoveryLogCategory() { ORXOsapiActivityContext_restoreCategories(context_, previous_); }
    DiscoveryLogCategory(const DiscoveryLogCategory &) = delete;
    DiscoveryLogCategory &operator=(const DiscoveryLogCategory &) = delete;

private:
    uint32_t previous_ = 0;
    ORXOsapiContext *context_;
};

} // namespace disc

#endif /* __cplusplus */

#endif /* disc_DiscoveryLogCategory_h */
