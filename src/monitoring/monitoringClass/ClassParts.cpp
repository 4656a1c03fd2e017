/* The parts table of the monitoring class until the parts' builders plug
 * in: each of the event snapshot thread, the periodic metric collector,
 * the logging capture and the command dispatcher is an empty record of the
 * heap (so that a creation that fails after it, or a deletion, shows that
 * it is released), with no thread to stop. No metric update is posted
 * and no command is run. */
#include <string.h>

#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "osapi/memory/Heap.h"

namespace zeph::monitoring::detail {

namespace {

/* The record standing for a part not built yet. */
struct PendingPart {
    int32_t state;
};

void *newPendingPart(ORX_MonitoringClassImpl *)
{
    PendingPart *part = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&part, struct PendingPart)) return nullptr;
    memset(part, 0, sizeof(*part));
    return part;
}

int32_t deletePendingPart(void *part)
{
    ORXOsapiHeap_freeStructure(static_cast<PendingPart *>(part));
    return 1;
}

int32_t setPendingState(ORX_MonitoringPeriodicMetricCollector *collector, int32_t state)
{
    if (collector == nullptr) return 0;
    reinterpret_cast<PendingPart *>(collector)->state = state;
    return 1;
}

} // namespace

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

const struct ORX_MonitoringClassParts ORX_MonitoringClassParts_DEFAULT = {
    .eventSnapshotThread = {.create = newPendingPart, .prefinalize = nullptr, .destroy = deletePendingPart},
    .periodicMetricCollector = {.create = newPendingPart, .prefinalize = nullptr, .destroy = deletePendingPart},
    .logging = {.create = newPendingPart, .prefinalize = nullptr, .destroy = deletePendingPart},
    .commandDispatcher = {.create = newPendingPart, .prefinalize = nullptr, .destroy = deletePendingPart},
    .postMetricUpdate = nullptr,
    .dispatch = nullptr,
    .setPeriodicState = setPendingState,
};
