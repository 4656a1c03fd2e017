/* The list of active Gathrel services (ActiveServiceList.h). Records are
 * the list's; every access to the list holds its mutex. Records are made
 * and freed outside it; the line that announces a new service is logged
 * under it (the mutex is below every lock that logging takes). */
#include "monitoring/collector/ActiveServiceList.h"

#include <string.h>

#include "monitoring/dataModel/MonitoringLog.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/psService/localEndpoint/PsWriterStatusReport.h"
#include "zephc/Dds.h"

// Fixes the submodule mask to entities for this list's messages; the comma before the variable
// arguments means a call needs at least one argument after the template.
#define ACTIVE_SERVICES_LOG(LEVEL, METHOD, TMPL, ...)                                                                  \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_ENTITIES, (METHOD), (TMPL), __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

using Info = ORX_MonitoringLibraryEntitiesActiveGathrelServiceInfo;

/* A scope over the list's mutex. */
struct ListLock {
    // Tries to take the mutex and records in held whether it did. A list without a mutex or a
    // failed take leaves held false, so a caller must test held before it touches the list.
    explicit ListLock(ORX_ActiveGathrelServiceInfoList *list)
        : services(list),
          held(list->mutex != nullptr && ORXOsapiSemaphore_take(list->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK)
    {}
    ~ListLock()
    {
        // Gives back only a mutex that this scope took; after a failed take there is nothing to
        // give.
        if (held) {
            (void)ORXOsapiSemaphore_give(services->mutex);
        }
    }
    // A copy would give the same mutex a second time when it is destroyed.
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    ORX_ActiveGathrelServiceInfoList *services;
    bool held;
};

/* Entry and exit: the mutex held. */
Info *findService(ORX_ActiveGathrelServiceInfoList *services, const uint32_t guid[4])
{
    // A linear walk in the order of addition. The cast from node to record holds only while node
    // is the first field of the record.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&services->list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        Info *info = (Info *)n;
        // Compares all four GUID words, so two services that differ in just one word are separate
        // entries.
        if (memcmp(info->guid, guid, sizeof(info->guid)) == 0) {
            return info;
        }
    }
    return nullptr;
}

// Frees the record together with the host name it owns. The record must be unlinked already, or
// never have been linked.
void freeInfo(Info *info)
{
    DDS_String_free(info->hostname);
    ORXOsapiHeap_freeStructure(info);
}

// Runs with the mutex held; count is the list size with the new service included. Adding A gives 1
// and the local message, adding B gives 2 and the warning; once both are removed, adding C gives 1
// and the local message again.
void logNewService(int32_t count, const Info *info)
{
    static const char *const METHOD_NAME = "ORX_ActiveGathrelServiceInfoList_add";
    /* The host name is a peer's text: escaped and bounded before it is logged. */
    char host[128] = "<unknown>";
    if (info->hostname != nullptr) (void)PRESPsService_escapeAnnouncedName(host, sizeof(host), info->hostname);
    if (count == 1) {
        ACTIVE_SERVICES_LOG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                            "New Gathrel Service detected:\n  - GUID: 0x%08X,0x%08X,0x%08X:0x%08X\n  - Hostname: "
                            "%s\n  - Process ID: %d",
                            info->guid[0], info->guid[1], info->guid[2], info->guid[3], host, (int)info->processId);
    } else {
        ACTIVE_SERVICES_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                            "Multiple active Gathrel Services detected. Some features may not work correctly with "
                            "multiple gathrels. Note: This condition is safe if a Gathrel Service was stopped "
                            "ungracefully and discovery has not yet removed it.\nNew Gathrel Service:\n  - GUID: "
                            "0x%08X,0x%08X,0x%08X:0x%08X\n  - Hostname: %s\n  - Process ID: %d",
                            info->guid[0], info->guid[1], info->guid[2], info->guid[3], host, (int)info->processId);
    }
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_ActiveGathrelServiceInfoList_initialize(struct ORX_ActiveGathrelServiceInfoList *services) noexcept
{
    if (services == nullptr) {
        return 0;
    }
    // The list is set up before the mutex is made, so that after a failure here finalize still
    // finds an empty list and a null mutex.
    VRAKInlineList_init(&services->list);
    services->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (services->mutex == nullptr) {
        ACTIVE_SERVICES_LOG(ORX_LOG_BIT_ERROR, "ORX_ActiveGathrelServiceInfoList_initialize",
                            ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Active Gathrel services mutex");
        return 0;
    }
    return 1;
}

void ORX_ActiveGathrelServiceInfoList_finalize(struct ORX_ActiveGathrelServiceInfoList *services) noexcept
{
    if (services == nullptr) {
        return;
    }
    // Starts from the first node again on every turn, because the record that held the previous
    // node has just been freed and its next link is gone.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&services->list); n != nullptr;
         n = VRAKInlineList_getFirst(&services->list)) {
        VRAKInlineList_removeNodeEA(&services->list, n);
        freeInfo((Info *)n);
    }
    if (services->mutex != nullptr) {
        ORXOsapiSemaphore_delete(services->mutex);
        // With the mutex pointer null a ListLock no longer holds, so getCount then answers 0.
        services->mutex = nullptr;
    }
}

int32_t ORX_ActiveGathrelServiceInfoList_add(struct ORX_ActiveGathrelServiceInfoList *services, const uint32_t guid[4],
                                             const char *hostname, int32_t processId) noexcept
{
    static const char *const METHOD_NAME = "ORX_ActiveGathrelServiceInfoList_add";
    if (services == nullptr || guid == nullptr) {
        return 0;
    }
    // The record is completed before the mutex is taken, which keeps allocation and text copying
    // out of the locked part. The cost is a record made and thrown away when the GUID turns out to
    // be listed.
    Info *info = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&info, Info)) {
        ACTIVE_SERVICES_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                            "ActiveGathrelServiceInfo node");
        return 0;
    }
    memcpy(info->guid, guid, sizeof(info->guid));
    // The record keeps its own copy, so the caller's text need not outlive the call.
    info->hostname = hostname != nullptr ? DDS_String_dup(hostname) : nullptr;
    info->processId = processId;
    {
        ListLock lock(services);
        if (!lock.held) {
            freeInfo(info);
            return 0;
        }
        // Lookup and append share one hold of the mutex, so two threads adding the same GUID
        // cannot both append it. The older record wins: adding G with "a" and 42, then G with "b"
        // and 43, returns 2 and keeps "a" and 42.
        if (findService(services, guid) != nullptr) {
            freeInfo(info);
            return 2;
        }
        VRAKInlineList_addNodeToBackEA(&services->list, &info->node);
        // Read under the same hold as the append, so two concurrent adds to an empty list see 1
        // and 2, not 2 twice.
        const int32_t count = VRAKInlineList_getSize(&services->list);
        /* Logged before the give: once it is given, a remove may free the
         * record. */
        logNewService(count, info);
    }
    return 1;
}

int32_t ORX_ActiveGathrelServiceInfoList_remove(struct ORX_ActiveGathrelServiceInfoList *services,
                                                const uint32_t guid[4]) noexcept
{
    if (services == nullptr || guid == nullptr) {
        return 0;
    }
    Info *info = nullptr;
    {
        ListLock lock(services);
        if (!lock.held) {
            return 0;
        }
        info = findService(services, guid);
        if (info != nullptr) {
            // Once unlinked under the mutex, the record can no longer be found by another thread,
            // which is why it can be freed after the mutex is given.
            VRAKInlineList_removeNodeEA(&services->list, &info->node);
        }
    }
    if (info == nullptr) {
        return 0;
    }
    freeInfo(info);
    return 1;
}

int32_t ORX_ActiveGathrelServiceInfoList_getCount(struct ORX_ActiveGathrelServiceInfoList *services) noexcept
{
    if (services == nullptr) {
        return 0;
    }
    ListLock lock(services);
    // A mutex that cannot be taken counts as no services, and the periodic collector then collects
    // nothing at that firing. The number may be out of date as soon as it is returned.
    return lock.held ? VRAKInlineList_getSize(&services->list) : 0;
}
