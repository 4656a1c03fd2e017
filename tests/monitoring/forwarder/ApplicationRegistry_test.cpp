/* The forwarder's application registry: participants and their pending
 * requests, applications announced by Application events, their takeover,
 * deletion and the deletion Events of a departing participant, and every
 * allocation failure of asserting a participant. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/forwarder/ApplicationRegistry.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace registrytest {
namespace {

using Registry = ORX_MonitoringForwarderApplicationRegistry;

// Wraps the sixteen bytes in a struct so that a GUID can be returned by value and kept in a const
// local; the C functions get its bytes member.
struct Guid {
    uint8_t bytes[16];
};

// Only bytes 0 and 15 differ between test GUIDs. Host 1 and 2 tell participants apart, while host
// 0 gives the GUIDs that RegistryEvent makes, since that class writes byte 15 alone.
Guid guidOf(uint8_t host, uint8_t object)
{
    // The empty braces zero bytes 1 to 14, which the memcmp checks on whole GUIDs rely on.
    Guid g{};
    g.bytes[0] = host;
    g.bytes[15] = object;
    return g;
}

/* What the sink received: resource GUID, deletion GUID, source writer. */
struct Deletion {
    // Arrays, not pointers: a record stays readable after the callback has returned, whatever
    // becomes of the Event it was taken from.
    uint8_t resource[16];
    uint8_t deleted[16];
    uint8_t writer[16];
};

// Deletion callback for removeParticipant; data must point to a std::vector of Deletion. The
// checks are EXPECT because the fatal ASSERT macros return without a value and cannot stand in a
// function that returns int32_t.
int32_t recordDeletion(void *data, const DDS_Monitoring_Event *e, const DDS_SampleInfo *info)
{
    auto *out = static_cast<std::vector<Deletion> *>(data);
    Deletion d{};
    memcpy(d.resource, e->resource_guid, 16);
    EXPECT_EQ((uint32_t)e->value._d, ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION);
    const DDS_Monitoring_ResourceUpdate *u = e->value._u.application.resource_update;
    EXPECT_NE(u, nullptr);
    // EXPECT_NE does not stop the function, so the pointer is tested again before use. Without an
    // update the record is still added, with deleted all zero, and the caller's count of records
    // stays right.
    if (u != nullptr) {
        EXPECT_EQ(u->_d, DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND);
        memcpy(d.deleted, u->_u.delete_resource.guid, 16);
    }
    EXPECT_TRUE(info->valid_data);
    memcpy(d.writer, info->publication_handle.keyHash, 16);
    out->push_back(d);
    return 1;
}

// Request callback that only counts; data must point to an int that outlives the processing call.
int32_t countRequest(void *data, const ORX_MonitoringForwarderMonitoringParticipant *)
{
    // The increment applies to the int behind the cast pointer, not to the pointer.
    ++*static_cast<int *>(data);
    return 1;
}

/* An Application event whose resource registry lists the named
 * applications (GUID byte 15 = index + 1 + base) and one participant. */
class RegistryEvent {
public:
    // With the names alpha and beta and base 0x10 the resources get byte 15 = 0x11 and 0x12, and
    // the participant that follows them gets 0x13. The sum is cut to one byte, so base plus the
    // number of names plus one has to stay within 255 for the GUIDs to remain distinct.
    RegistryEvent(const std::vector<std::string> &names, uint8_t base)
    {
        event_ = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
        event_->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
        registry_ = DDS_Monitoring_ResourceRegistryPluginSupport_create_data_ex(1);
        // From here the registry is reached through the Event, and the destructor destroys the
        // Event alone.
        event_->value._u.application.resource_registry = registry_;
        // One more than the names, for the participant resource at the end; an empty list of names
        // still gives an Event with that one resource.
        const int32_t n = (int32_t)names.size() + 1;
        EXPECT_TRUE(DDS_Monitoring_ResourceReferenceSeq_ensure_length(&registry_->resources, n, n));
        for (int32_t i = 0; i < n; ++i) {
            /* The sequence made the resources its references point at. */
            DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(&registry_->resources, i);
            if (r == nullptr) {
                // A constructor cannot use the fatal ASSERT macros, so the failure is recorded and
                // the loop goes on with the next resource.
                ADD_FAILURE() << "no resource in the sequence";
                continue;
            }
            r->guid[15] = (uint8_t)(base + i + 1);
            // Indexes below names.size() are applications; the last index is the participant,
            // which has no entry in names and must not be looked up there.
            const bool isApplication = i < (int32_t)names.size();
            // The other class id marks a resource that the registry has to pass over;
            // RegistryEventRegistersApplicationsOnly looks for its GUID and expects nothing.
            r->class_id = isApplication ? ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION : 0x05EA8ECBu;
            // The names go in bare. The registry builds the full name itself, so alpha is later
            // found as /applications/alpha.
            DDS_String_replace(&r->name, isApplication ? names[(size_t)i].c_str() : "participant");
        }
    }
    ~RegistryEvent() { DDS_Monitoring_EventPluginSupport_destroy_data(event_); }
    const DDS_Monitoring_Event *event() const { return event_; }

private:
    DDS_Monitoring_Event *event_ = nullptr;
    // Points into event_ and is valid only as long as that is; it is not destroyed on its own.
    DDS_Monitoring_ResourceRegistry *registry_ = nullptr;
};

// Gives each test a registry of its own, so that participants, applications and pending requests
// never carry over, and wraps the longer C calls.
class ApplicationRegistryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the registry is made and torn down after it is
        // deleted, so it spans the registry's whole life, including what is logged while deleting.
        logtest::LogFixture::SetUp();
        // MatchedOwnerKeepsItsApplication searches the log for the text of a refused claim, so the
        // message levels have to be switched on before the registry is used.
        ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        registry_ = ORX_MonitoringForwarderApplicationRegistry_new();
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // registry_ without a null check.
        ASSERT_NE(registry_, nullptr);
    }
    void TearDown() override
    {
        ORX_MonitoringForwarderApplicationRegistry_delete(registry_);
        logtest::LogFixture::TearDown();
    }
    // Returns whether the call succeeded, which it also does for a participant already known.
    // Whether the participant was new is a separate answer, read from the validity of the
    // destination handle the registry fills in; pass isNew only where that matters.
    bool assertParticipant(const Guid &g, const Guid &writer, bool *isNew = nullptr)
    {
        DDS_InstanceHandle_t destination;
        DDS_InstanceHandle_t writerHandle = DDS_HANDLE_NIL;
        memcpy(writerHandle.keyHash, writer.bytes, 16);
        // The handle starts as DDS_HANDLE_NIL, so copying the key hash is not enough: it has to be
        // marked valid as well. These bytes come back as the publication handle of the deletion
        // Events.
        writerHandle.isValid = 1;
        const ORX_MonitoringForwarderProductVersion version{7, 3, 0, 0};
        const bool ok = ORX_MonitoringForwarderApplicationRegistry_assertParticipant(registry_, &destination, g.bytes,
                                                                                     &writerHandle, &version) != 0;
        if (isNew != nullptr) *isNew = destination.isValid != 0;
        return ok;
    }
    // Looks up by GUID alone, with a null name, and returns null when nothing matches. The
    // argument is byte 15 as RegistryEvent assigned it, for instance 0x11 for the first name over
    // base 0x10.
    ORX_MonitoringForwarderApplicationResourceImpl *find(uint8_t object)
    {
        const Guid g = guidOf(0, object);
        return ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(registry_, nullptr, g.bytes);
    }

    Registry *registry_ = nullptr;
};

TEST_F(ApplicationRegistryTest, NewParticipantWaitsForItsRequestOnce)
{
    const Guid p = guidOf(1, 0xC1);
    bool isNew = false;
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 0x02), &isNew));
    EXPECT_TRUE(isNew);
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 0x02), &isNew));
    EXPECT_FALSE(isNew) << "a known participant is not new";
    // Two successful asserts, one request: the second assert must not queue the participant again.
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(registry_), 1);
    const ORX_MonitoringForwarderMonitoringParticipant *mp =
        ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(registry_, p.bytes);
    ASSERT_NE(mp, nullptr);
    // The participant's GUID ends in 0xC1, but the handle must not: the last four bytes, the
    // entity id of an RTPS GUID, have to be 00 02 00 87. The request is thus addressed to an
    // endpoint and not to the participant itself.
    EXPECT_EQ(mp->destination_handle.keyHash[12], 0x00);
    EXPECT_EQ(mp->destination_handle.keyHash[13], 0x02);
    EXPECT_EQ(mp->destination_handle.keyHash[14], 0x00);
    EXPECT_EQ(mp->destination_handle.keyHash[15], 0x87);
    int requests = 0;
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(registry_, countRequest,
                                                                                             &requests));
    EXPECT_EQ(requests, 1);
    // Handing out a request takes it off the list, so a second pass would have nothing to send.
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(registry_), 0);
}

/* The participant leaves before its request went out: its pending node
 * goes with it, and processing the list afterwards touches nothing freed
 * (AddressSanitizer sees a use of the freed record). */
TEST_F(ApplicationRegistryTest, RemovedParticipantLeavesThePendingList)
{
    // The two GUIDs differ in byte 0 only, which is what the last check reads to tell who is left.
    const Guid a = guidOf(1, 0xC1);
    const Guid b = guidOf(2, 0xC1);
    ASSERT_TRUE(assertParticipant(a, guidOf(1, 2)));
    ASSERT_TRUE(assertParticipant(b, guidOf(2, 2)));
    // The deletion callback and its data may both be null when the caller does not want the
    // Events.
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_removeParticipant(registry_, nullptr, nullptr, a.bytes));
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(registry_), 1);
    std::vector<const ORX_MonitoringForwarderMonitoringParticipant *> asked;
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(
        registry_,
        [](void *d, const ORX_MonitoringForwarderMonitoringParticipant *p) -> int32_t {
            // The lambda captures nothing, so it converts to a plain function pointer, and the
            // vector travels through the void pointer. The stored pointers refer to the registry's
            // own records; they are read below while participant b is still registered.
            static_cast<std::vector<const ORX_MonitoringForwarderMonitoringParticipant *> *>(d)->push_back(p);
            return 1;
        },
        &asked));
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]->guid[0], 2);
}

TEST_F(ApplicationRegistryTest, RegistryEventRegistersApplicationsOnly)
{
    const Guid p = guidOf(1, 0xC1);
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 2)));
    RegistryEvent e({"alpha", "beta"}, 0x10);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), p.bytes));
    // The Event lists three resources, two applications and the participant, and only the two
    // count.
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(registry_), 2);
    ORX_MonitoringForwarderApplicationResourceImpl *alpha = find(0x11);
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->fully_qualified_name, "/applications/alpha");
    EXPECT_EQ(find(0x13), nullptr) << "the participant resource is no application";
    // The sequence is a C type without constructor or destructor: it has to be initialized before
    // the call that fills it and finalized afterwards.
    ORX_MonitoringOpaqueResourceSeq matches;
    ASSERT_TRUE(ORX_MonitoringOpaqueResourceSeq_initialize(&matches));
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications(registry_, &matches, "/applications/beta"));
    ASSERT_EQ(ORX_MonitoringOpaqueResourceSeq_get_length(&matches), 1);
    // Pointers are compared, not contents: the sequence refers to the very record that a lookup by
    // GUID returns.
    EXPECT_EQ(*ORX_MonitoringOpaqueResourceSeq_get_reference(&matches, 0), find(0x12));
    ORX_MonitoringOpaqueResourceSeq_finalize(&matches);
}

/* A second participant announcing the same application (name and GUID)
 * does not take it from its matched owner; the claim is logged, and the
 * claimant's later Events cannot delete it either. */
TEST_F(ApplicationRegistryTest, MatchedOwnerKeepsItsApplication)
{
    const Guid first = guidOf(1, 0xC1);
    const Guid second = guidOf(2, 0xC1);
    ASSERT_TRUE(assertParticipant(first, guidOf(1, 2)));
    ASSERT_TRUE(assertParticipant(second, guidOf(2, 2)));
    RegistryEvent e({"shared"}, 0x20);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), first.bytes));
    // The same Event from the other participant makes the whole call return false. A refused claim
    // is thus reported to the caller, unlike the foreign deletion in
    // LoggingAndDeletionEventsOfTheOwner, which is passed over with success.
    EXPECT_FALSE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), second.bytes));
    EXPECT_TRUE(logtest::logged("another Monitoring Participant owns it")) << logtest::allLogged();
    ORX_MonitoringForwarderApplicationResourceImpl *a = find(0x21);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(memcmp(a->owner->guid, first.bytes, 16), 0);
    // The refused claimant stays registered, with no application in its list.
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(registry_, second.bytes)
                  ->application_count,
              0);
    /* The owner leaves: the claimant's next announcement registers it. */
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_removeParticipant(registry_, nullptr, nullptr, first.bytes));
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), second.bytes));
    // Looked up afresh because the earlier pointer belonged to the registration that went with its
    // owner.
    a = find(0x21);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(memcmp(a->owner->guid, second.bytes, 16), 0);
}

/* Three applications: three deletion Events, last listed first, each
 * from the participant's Event writer; none stays. */
TEST_F(ApplicationRegistryTest, RemovalEmitsOneDeletionPerApplication)
{
    const Guid p = guidOf(1, 0xC1);
    // Ends in 0x42 where the participant ends in 0xC1, so an Event carrying the participant's GUID
    // as its source would fail the comparison below.
    const Guid writer = guidOf(1, 0x42);
    ASSERT_TRUE(assertParticipant(p, writer));
    RegistryEvent e({"a", "b", "c"}, 0x30);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), p.bytes));
    std::vector<Deletion> deletions;
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_removeParticipant(registry_, recordDeletion, &deletions, p.bytes));
    ASSERT_EQ(deletions.size(), 3u);
    // Base 0x30 gives a, b and c the bytes 0x31, 0x32 and 0x33; the removal works from the end of
    // the list, so c comes out first.
    const uint8_t order[] = {0x33, 0x32, 0x31};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(deletions[i].resource[15], order[i]);
        // The Event names the application twice, in its own resource GUID and inside the deletion
        // update, and both have to agree.
        EXPECT_EQ(deletions[i].deleted[15], order[i]);
        EXPECT_EQ(memcmp(deletions[i].writer, writer.bytes, 16), 0);
    }
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(registry_), 0);
    EXPECT_EQ(ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(registry_, p.bytes),
              nullptr);
}

/* A list of many applications grows by doubling and keeps its slots
 * right after removals from the middle. */
TEST_F(ApplicationRegistryTest, ApplicationListKeepsSlotsThroughGrowthAndRemoval)
{
    const Guid p = guidOf(1, 0xC1);
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 2)));
    std::vector<std::string> names;
    // Over base 0x40 the forty names app0 to app39 get the bytes 0x41 to 0x68, and the participant
    // resource gets 0x69.
    for (int i = 0; i < 40; ++i) names.push_back("app" + std::to_string(i));
    RegistryEvent e(names, 0x40);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), p.bytes));
    // In announced order these are app4 from inside the list, app0 at its start and app39 at its
    // end, so removal is tried at each kind of position. 40 minus 3 leaves the 37 expected below.
    for (uint8_t object : {0x45, 0x41, 0x68}) {
        const Guid g = guidOf(0, object);
        ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_deleteApplicationResource(registry_, g.bytes));
    }
    const ORX_MonitoringForwarderMonitoringParticipant *mp =
        ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(registry_, p.bytes);
    ASSERT_EQ(mp->application_count, 37);
    EXPECT_GE(mp->application_maximum, 37);
    for (int32_t i = 0; i < mp->application_count; ++i) {
        EXPECT_EQ(mp->applications[i]->owner, mp);
        // Each application stores the index of its own slot. A removal that moves an entry without
        // updating this index would make a later removal hit the wrong slot, so every remaining
        // slot is compared with it.
        EXPECT_EQ(mp->applications[i]->owner_index, i);
    }
}

TEST_F(ApplicationRegistryTest, LoggingAndDeletionEventsOfTheOwner)
{
    const Guid p = guidOf(1, 0xC1);
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 2)));
    RegistryEvent e({"logged"}, 0x50);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), p.bytes));
    DDS_Monitoring_Event *ev = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    ev->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    // A logging Event names its application by the Event's own resource GUID: base 0x50 plus 1 for
    // the single name.
    ev->resource_guid[15] = 0x51;
    ev->value._u.application.logging = DDS_Monitoring_LoggingConfigPluginSupport_create_data_ex(1);
    // One entry is enough to show that the list was stored, since the length is what is checked on
    // the application afterwards.
    ASSERT_TRUE(
        DDS_Monitoring_LoggingSettingSeq_ensure_length(&ev->value._u.application.logging->logging_forwarding, 1, 1));
    DDS_Monitoring_LoggingSettingSeq_get_reference(&ev->value._u.application.logging->logging_forwarding, 0)->facility =
        23;
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, ev, p.bytes));
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(&find(0x51)->logging_config.logging_forwarding), 1);
    DDS_Monitoring_EventPluginSupport_destroy_data(ev);

    ev = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    ev->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    ev->value._u.application.resource_update = DDS_Monitoring_ResourceUpdatePluginSupport_create_data_ex(1);
    ev->value._u.application.resource_update->_d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    // A deletion names its target here, inside the update; unlike in the logging Event above, the
    // Event's own resource GUID is left as created.
    ev->value._u.application.resource_update->_u.delete_resource.guid[15] = 0x51;
    const Guid other = guidOf(9, 0xC1);
    // This participant was never asserted. Its Event is ignored rather than failed: the call
    // returns true and the application stays.
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, ev, other.bytes));
    EXPECT_NE(find(0x51), nullptr) << "another participant's deletion Event";
    // The very same Event, now from the owner, takes effect, so the sender alone makes the
    // difference.
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, ev, p.bytes));
    EXPECT_EQ(find(0x51), nullptr);
    DDS_Monitoring_EventPluginSupport_destroy_data(ev);
}

/* Logging levels applied after a command: a listed facility takes the
 * level (collection levels stepped to ERROR or INFORMATIONAL), MIDDLEWARE
 * unlisted is appended as requested, another unlisted facility stays
 * unlisted; only the applications the selector names change. */
TEST_F(ApplicationRegistryTest, LoggingLevelChangeFollowsTheFacilityRules)
{
    const Guid p = guidOf(1, 0xC1);
    ASSERT_TRUE(assertParticipant(p, guidOf(1, 2)));
    RegistryEvent e({"one", "two"}, 0x60);
    ASSERT_TRUE(
        ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(registry_, e.event(), p.bytes));
    for (uint8_t object : {0x61, 0x62}) {
        // The starting levels are written straight into the registry's records. Both applications
        // get the same entry, facility 1 at WARNING, so any later difference comes from the
        // selector.
        DDS_Monitoring_LoggingSettingSeq *c = &find(object)->logging_config.logging_collection;
        ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_ensure_length(c, 1, 1));
        DDS_Monitoring_LoggingSettingSeq_get_reference(c, 0)->facility = 1;
        DDS_Monitoring_LoggingSettingSeq_get_reference(c, 0)->verbosity = DDS_Monitoring_SYSLOG_VERBOSITY_WARNING;
    }
    DDS_Monitoring_LoggingGroupSeq groups;
    ASSERT_TRUE(DDS_Monitoring_LoggingGroupSeq_initialize(&groups));
    ASSERT_TRUE(DDS_Monitoring_LoggingGroupSeq_ensure_length(&groups, 1, 1));
    DDS_Monitoring_LoggingGroup *g = DDS_Monitoring_LoggingGroupSeq_get_reference(&groups, 0);
    DDS_String_replace(&g->application_selector, "/applications/one");
    ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_ensure_length(&g->logging_settings, 3, 3));
    // One facility for each rule: 1 is already listed, 23 is the unlisted MIDDLEWARE, and 22 is
    // unlisted and has to stay so. All three ask for NOTICE.
    const uint8_t facilities[] = {1, 23, 22};
    for (int32_t i = 0; i < 3; ++i) {
        DDS_Monitoring_LoggingSetting *w = DDS_Monitoring_LoggingSettingSeq_get_reference(&g->logging_settings, i);
        w->facility = facilities[i];
        w->verbosity = DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE;
    }
    // The last argument picks the list to change: 0 the collection levels, 1 the forwarding
    // levels.
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_applyLoggingLevelChange(registry_, &groups, 0));
    DDS_Monitoring_LoggingSettingSeq *one = &find(0x61)->logging_config.logging_collection;
    // Two entries: facility 1 that was there and 23 appended behind it; 22 has added nothing.
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(one), 2);
    // The listed entry is stepped from the requested NOTICE to INFORMATIONAL, while the appended
    // one below keeps NOTICE exactly.
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(one, 0)->verbosity,
              DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(one, 1)->facility, 23);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(one, 1)->verbosity,
              DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE);
    DDS_Monitoring_LoggingSettingSeq *two = &find(0x62)->logging_config.logging_collection;
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(two), 1);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(two, 0)->verbosity,
              DDS_Monitoring_SYSLOG_VERBOSITY_WARNING);
    /* Forwarding levels are stored as requested. */
    ASSERT_TRUE(ORX_MonitoringForwarderApplicationRegistry_applyLoggingLevelChange(registry_, &groups, 1));
    DDS_Monitoring_LoggingSettingSeq *fwd = &find(0x61)->logging_config.logging_forwarding;
    // The test put nothing in the forwarding list, so facility 1 is unlisted here too and is left
    // out along with 22; only 23 is appended.
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(fwd), 1);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(fwd, 0)->verbosity,
              DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE);
    DDS_Monitoring_LoggingGroupSeq_finalize(&groups);
}

TEST(ApplicationRegistryLogText, PeerTextIsEscapedAndBounded)
{
    char out[16];
    ORX_MonitoringForwarder_escapeForLog(out, sizeof(out), "host\n\x1b[2J");
    // Each control byte becomes four characters: 4 for host, 4 and 4 for the escapes and 3 for the
    // dots make 15, and the terminator fills the 16 bytes. The dots replace the last three input
    // characters although those would have taken the same room.
    EXPECT_STREQ(out, "host\\x0A\\x1B...");
    ORX_MonitoringForwarder_escapeForLog(out, sizeof(out), "short");
    EXPECT_STREQ(out, "short");
    std::string longName(300, 'n');
    char big[64];
    ORX_MonitoringForwarder_escapeForLog(big, sizeof(big), longName.c_str());
    // The result fills the buffer up to the terminator: 63 characters, of which the last three, at
    // positions 60 to 62, are the dots.
    EXPECT_EQ(strlen(big), sizeof(big) - 1);
    EXPECT_EQ(std::string(big).substr(sizeof(big) - 4), "...");
}

/* Every allocation of building a registry and asserting a participant
 * fails in turn: a failed assert leaves neither index entry nor pending
 * request behind, and nothing leaks. */
TEST(ApplicationRegistryAllocFailure, AssertParticipantUndoesWhatItMade)
{
    // Builds and deletes its own registry on each run instead of using the fixture, so that every
    // run begins from nothing and its allocations come in the same order.
    const allocwalk::Result result = allocwalk::walk([] {
        Registry *r = ORX_MonitoringForwarderApplicationRegistry_new();
        if (r == nullptr) return false;
        const Guid g = guidOf(1, 0xC1);
        DDS_InstanceHandle_t destination;
        // The writer handle and the version are optional here; the walk covers an assert without
        // either.
        const bool ok = ORX_MonitoringForwarderApplicationRegistry_assertParticipant(r, &destination, g.bytes, nullptr,
                                                                                     nullptr) != 0;
        const bool indexed =
            ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(r, g.bytes) != nullptr;
        const int32_t pending = ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(r);
        // Only two outcomes are allowed: success with an index entry and one pending request, or
        // failure with neither. Both are read before the registry is deleted.
        EXPECT_EQ(indexed, ok);
        EXPECT_EQ(pending, ok ? 1 : 0);
        // Runs after a failed assert as well, so anything still allocated afterwards is a real
        // leak and not the registry itself.
        ORX_MonitoringForwarderApplicationRegistry_delete(r);
        return ok;
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
} // namespace registrytest
