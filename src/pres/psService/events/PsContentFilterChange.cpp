/* Content-filter changes of local readers (PsContentFilterChange.h). */
#include "pres/psService/events/PsContentFilterChange.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/participant/Monitoring.h"
#include "pres/psService/events/PsEndpointAnnouncement.h"
#include "pres/psService/events/PsLocalSelfAssertion.h"
#include "pres/psService/records/PsServiceEntity_impl.h"

using namespace zeph::pres::detail;

namespace {

const char *const CFT_NOTIFY = "PRESPsService_notifyOfContentFilterPolicyChange";
/* The reader class and the content-filter property metric of the monitoring hook. */
const int32_t CFT_MONITORING_METRIC = 43;

/* The reader's row and, for an enabled reader, its group's. */
struct CftChange {
    PRESPsService *service;
    PRESPsReader *reader;
    ScopedCursor row;
    ScopedCursor group;
    const PRESPsServiceWriterRO *ro;
    PRESPsServiceReaderRW *rw;
    VRAKWorker *worker;
};

// Finds the reader by its weak reference, takes the read-only area, then opens the read-write one.
// *destroyed is written only on success. A row without entity or a reader in a destroyed state is
// not an error: cftSteps then changes nothing and the notification returns 1.
bool cftOpenRow(CftChange &c, bool *destroyed) noexcept
{
    const char *name = PS_SERVICE_TABLE_NAMES[PRES_PS_SERVICE_TABLE_READER];
    if (!c.row.start(c.service, PRES_PS_SERVICE_TABLE_READER, ENDPOINT_HANDLE_ITERATOR, false, CFT_NOTIFY, c.worker)) {
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(c.row.cursor, nullptr, &c.reader->readerRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, name);
        return false;
    }
    c.ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(c.row.cursor));
    if (c.ro == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                              name);
        return false;
    }
    c.rw = static_cast<PRESPsServiceReaderRW *>(c.row.open());
    if (c.rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, ORX_LOG_ASSERT_FAILURE_s, name);
        return false;
    }
    *destroyed = c.rw->entity == nullptr || isDestroyedState(c.reader->state);
    return true;
}

bool cftOpenGroup(CftChange &c) noexcept
{
    const int32_t table = groupTableOfKind(PRES_PS_GROUP_KIND_SUBSCRIBER);
    const char *name = PS_SERVICE_TABLE_NAMES[table];
    if (!c.group.start(c.service, table, GROUP_HANDLE_ITERATOR, false, CFT_NOTIFY, c.worker)) return false;
    // The group is reached through the reader's own pointer, so a reader without a group fails
    // here just like a stale reference.
    if (c.reader->group == nullptr ||
        !VRAKCursor_gotoWeakReference(c.group.cursor, nullptr,
                                      groupRef(PRES_PS_GROUP_KIND_SUBSCRIBER, c.reader->group))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, name);
        return false;
    }
    if (c.group.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, ORX_LOG_GET_FAILURE_s, name);
        return false;
    }
    return true;
}

/* The new property, checked whole before anything of the row changes. */
bool cftCopyProperty(CftChange &c, const PRESContentFilterProperty &property, PRESContentFilterProperty *out) noexcept
{
    const int32_t limit = c.service->core.property.readerFilterPropertySize;
    // A limit of 0 or less means no limit. With a limit of 256, a length of 256 passes and 257 is
    // refused. Testing the sign first matters, since -1 cast to unsigned would become 4294967295.
    if (limit > 0 && property.length > static_cast<uint32_t>(limit)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, c.worker, CFT_NOTIFY, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                              "content filtered property data. Inconsistent contentfilter_property_max_length");
        return false;
    }
    // Zeroed so that finalize can run on a copy that failed halfway without reading undefined
    // pointers.
    memset(out, 0, sizeof(*out));
    if (!PRESContentFilterProperty_copy(out, &property)) {
        PRESContentFilterProperty_finalize(out);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, PRES_LOG_COPY_SEQUENCE_FAILURE_s,
                              "content filtered property data");
        return false;
    }
    return true;
}

/* What an accepted change of an enabled reader announces. */
struct CftAnnouncement {
    bool announce;
    MIGRtpsGuid guid;
    VRAKWeakReference rowRef;
    uint16_t kindMask;
    PRESPsEndpointAnnouncement *announcement;
};

bool cftSteps(CftChange &c, const PRESContentFilteredTopicPolicy &policy, const PRESContentFilterProperty &property,
              CftAnnouncement &out) noexcept
{
    bool destroyed = false;
    if (!cftOpenRow(c, &destroyed)) return false;
    if (destroyed) return true;
    PRESContentFilterProperty copy;
    if (!cftCopyProperty(c, property, &copy)) return false;
    // The old property is released first, then the assignment hands the copy's buffers to the row.
    // The local copy must not be finalized after that, or the row would point to freed memory.
    PRESContentFilterProperty_finalize(&c.rw->settings.contentFilterProperty);
    c.rw->settings.contentFilterProperty = copy;
    c.rw->contentFilterPolicy = policy;
    c.rw->hasContentFilterPolicy = 1;
    // Comes after property, policy and flag are all in place, because it gets only the row and
    // works from what is stored there.
    PRESPsService_applyReaderContentFilter(c.rw);
    /* The monitoring hook, when set, is told the reader's new property. */
    const auto push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    // The hook receives a pointer into the row, so it has to be called while the row is still
    // open.
    if (push != nullptr)
        push(&c.rw->settings.contentFilterProperty, c.reader, PRES_MONITORING_READER_CLASS_CODE, CFT_MONITORING_METRIC);
    // A reader not yet enabled keeps the new filter in its row, but its epoch does not rise and
    // nothing is announced.
    if (c.reader->state != PRES_PS_ENTITY_STATE_ENABLED) return true;
    const uint32_t kindByte = c.reader->guid.objectId & 0xFFu;
    ++c.rw->settings.propertyChangeEpoch;
    // Readers with these two low octets count the change but are not announced. An objectId of
    // 0x0000013C gives 0x3C and stops here, while 0x00000107 gives 0x07 and goes on. From this
    // point a failure returns 0 although the new filter is already stored.
    if (kindByte == 0x3C || kindByte == 0x3D) return true;
    if (!cftOpenGroup(c)) return false;
    // Stored in out before it is filled, so the caller's cleanup also covers an announcement whose
    // build fails.
    if (!ORXOsapiHeap_allocateStructure(&out.announcement, struct PRESPsEndpointAnnouncement)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, c.worker, CFT_NOTIFY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "announcement");
        return false;
    }
    if (!PRESPsService_buildEndpointAnnouncement(out.announcement, c.service, 0, c.ro, c.rw, c.group.rw,
                                                 PRESPsService_groupObjectIdOfEndpointRow(c.row.cursor), CFT_NOTIFY,
                                                 c.worker)) {
        return false;
    }
    // Set last, so the caller announces only when every step has succeeded. The GUID, reference
    // and mask are copies because the row is closed by the time they are used.
    out.announce = true;
    out.guid = c.reader->guid;
    out.rowRef = c.reader->readerRef;
    out.kindMask = c.ro->endpoint.endpointKindMask;
    return true;
}

} // namespace

int32_t PRESPsService_notifyOfContentFilterPolicyChange(void *service, void *reader, int32_t,
                                                        const struct PRESContentFilteredTopicPolicy *policy,
                                                        const struct PRESContentFilterProperty *property,
                                                        struct VRAKWorker *worker) noexcept
{
    auto *s = static_cast<PRESPsService *>(service);
    if (s == nullptr || reader == nullptr || policy == nullptr || property == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, CFT_NOTIFY, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    CftAnnouncement out = {false, {}, VRAK_WEAK_REFERENCE_INITIALIZER, 0, nullptr};
    bool ok = false;
    {
        // The inner block ends the cursors' lifetime before the announcement. The calls after it
        // work from out and do not touch ro or rw.
        CftChange c = {s, static_cast<PRESPsReader *>(reader), {}, {}, nullptr, nullptr, worker};
        ok = cftSteps(c, *policy, *property, out);
    }
    /* The row areas are left: the event and the listener. */
    if (ok && out.announce) {
        PRESPsService_announceLocalEndpointChange(s, &out.guid, &out.rowRef, out.kindMask, "NOTIFY CFT",
                                                  &out.announcement->reader, 1, CFT_NOTIFY, worker);
    }
    /* A reader asserted as a remote reader of its own service carries its
     * new filter there too (logged there on failure; the change holds). */
    if (ok && out.announce && (out.kindMask & 1u) != 0) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        (void)PRESPsService_assertLocalEndpointAsRemote(s, &reason, reader, worker);
    }
    // Freed only here, since the announce call above is given a pointer into it. The pointer is
    // null when the steps ended before the allocation.
    if (out.announcement != nullptr) {
        PRESPsEndpointAnnouncement_finalize(out.announcement);
        ORXOsapiHeap_freeStructure(out.announcement);
    }
    return ok ? 1 : 0;
}
