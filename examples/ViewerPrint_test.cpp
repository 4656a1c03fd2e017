/* The viewer's lines of real samples of the monitoring and logger types:
 * each kind of Event (creation, removal, change, registry, metric), a
 * Periodic sample, a Logging sample with an update and a snapshot, and a
 * LogMessage, in the format the demonstration's checks parse. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ViewerPrint.h"

namespace viewerprint {
namespace {

/* What print wrote, as a string. */
template <typename Print>
std::string printed(Print print)
{
    // open_memstream allocates the text and sets both variables when the stream is flushed or
    // closed, so they are read only after fclose; the buffer is then the caller's to free.
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    // No expected line matches this text, so a stream that cannot be opened fails the comparison
    // and shows why.
    if (out == nullptr) return "(no stream)";
    print(out);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

// Sixteen bytes counting up from first, all different, so that a byte printed twice or out of
// order shows: 1 gives 01 to 10 in hexadecimal, 0xA0 gives a0 to af.
void fillGuid(uint8_t *guid, uint8_t first)
{
    for (int i = 0; i < 16; ++i) guid[i] = (uint8_t)(first + i);
}

// What fillGuid(guid, 1) and fillGuid(guid, 0xA0) look like once printed; the two must change
// together with it.
const char *const GUID_01 = "0102030405060708090a0b0c0d0e0f10";
const char *const GUID_A0 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// An application event that carries a resource update with epoch 7. The event points at the
// fixture's own update_, so a test may change update_ and print again without linking it anew.
class ViewerPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing comes first: it makes the optional members absent, and it would wipe the
        // discriminator and the pointer set below.
        memset(&event_, 0, sizeof(event_));
        memset(&update_, 0, sizeof(update_));
        event_.value._d = 0x0FD57636; /* the application */
        event_.value._u.application.resource_update = &update_;
        event_.info.epoch_resource = 7;
    }
    DDS_Monitoring_Event event_;
    DDS_Monitoring_ResourceUpdate update_;
};

TEST_F(ViewerPrintTest, ResourceUpdatesOfEveryKind)
{
    // A writable array, since C++ does not convert a string literal to a plain char pointer.
    char name[] = "Messages";
    update_._d = DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND;
    fillGuid(update_._u.new_resource.guid, 1);
    fillGuid(update_._u.new_resource.owner_guid, 0xA0);
    update_._u.new_resource.class_id = 0x0C689B9D;
    update_._u.new_resource.name = name;
    EXPECT_EQ(printed([&](FILE *out) { examples::printEvent(out, event_); }),
              std::string("event create guid=") + GUID_01 + " class=topics owner=" + GUID_A0 +
                  " name=Messages epoch=7\n");
    // An id that viewer_className does not know comes out in hexadecimal. The blanks around the
    // searched text make sure that it is the whole field.
    update_._u.new_resource.class_id = 0x12345678;
    EXPECT_NE(printed([&](FILE *out) { examples::printEvent(out, event_); }).find(" class=0x12345678 "),
              std::string::npos);
    update_._u.new_resource.name = nullptr;
    // The kind decides which member of _u the printer reads, so the GUID is filled again through
    // that member after each change of kind.
    update_._d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    fillGuid(update_._u.delete_resource.guid, 1);
    EXPECT_EQ(printed([&](FILE *out) { examples::printEvent(out, event_); }),
              std::string("event delete guid=") + GUID_01 + " epoch=7\n");
    update_._d = DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND;
    fillGuid(update_._u.change_resource.guid, 1);
    EXPECT_EQ(printed([&](FILE *out) { examples::printEvent(out, event_); }),
              std::string("event change guid=") + GUID_01 + " epoch=7\n");
    event_.value._u.application.resource_update = nullptr;
}

TEST_F(ViewerPrintTest, RegistryAndMetricEvents)
{
    DDS_Monitoring_ResourceRegistry registry;
    memset(&registry, 0, sizeof(registry));
    // The update from SetUp has to go, because it takes precedence over the registry: zeroed, its
    // kind is 0, a creation, and the event would print as a create line.
    event_.value._u.application.resource_update = nullptr;
    event_.value._u.application.resource_registry = &registry;
    event_.info.is_snapshot = 1;
    EXPECT_EQ(printed([&](FILE *out) { examples::printEvent(out, event_); }), "event registry resources=0 snapshot=1\n");
    event_.value._u.application.resource_registry = nullptr;
    // With another class in the discriminator printEvent leaves the application branch and prints
    // the event's own resource_guid, not one from an update.
    event_.value._d = 0x087D172C;
    fillGuid(event_.resource_guid, 0xA0);
    event_.info.is_snapshot = 0;
    EXPECT_EQ(printed([&](FILE *out) { examples::printEvent(out, event_); }),
              std::string("event metric guid=") + GUID_A0 + " class=data_writers snapshot=0\n");
}

TEST(ViewerPrint, PeriodicLoggingAndLogMessage)
{
    DDS_Monitoring_Periodic periodic;
    memset(&periodic, 0, sizeof(periodic));
    fillGuid(periodic.resource_guid, 1);
    // Not a data writer, so no series is looked at and the line ends after the class.
    periodic.value._d = 0x05EA8ECB;
    EXPECT_EQ(printed([&](FILE *out) { examples::printPeriodic(out, periodic); }),
              std::string("periodic guid=") + GUID_01 + " class=domain_participants\n");

    /* A data writer's counts come from the last member of each series
     * present; a series absent prints nothing. */
    DDS_Monitoring_DataWriterCacheStatus cacheOld{}, cacheNew{};
    cacheOld.sample_count = 1;
    cacheNew.sample_count = 8;
    DDS_Monitoring_DataWriterProtocolStatus protocol{};
    protocol.pushed_sample_count = 25;
    periodic.value._d = 0x087D172C;
    // The plain and the _2 member are set and _1 stays null: the printer must skip the gap and
    // show 8, not 1. The protocol series is still absent, so its field is missing from the first
    // line.
    periodic.value._u.data_writer.status_cache = &cacheOld;
    periodic.value._u.data_writer.status_cache_2 = &cacheNew;
    EXPECT_EQ(printed([&](FILE *out) { examples::printPeriodic(out, periodic); }),
              std::string("periodic guid=") + GUID_01 + " class=data_writers sample_count=8\n");
    // Now the middle member is the last one present, which covers the remaining step of the
    // choice: _2 is null, so _1 gives 25.
    periodic.value._u.data_writer.status_protocol_1 = &protocol;
    EXPECT_EQ(printed([&](FILE *out) { examples::printPeriodic(out, periodic); }),
              std::string("periodic guid=") + GUID_01 + " class=data_writers sample_count=8 pushed_sample_count=25\n");
    memset(&periodic, 0, sizeof(periodic));
    fillGuid(periodic.resource_guid, 1);

    /* An update of two messages (one with a line end inside and at its
     * end) and a snapshot of one, in that order. */
    char first[] = "zephc_pub:count=5: a warning\nnow and then\n";
    char second[] = "second";
    DDS_Monitoring_LoggingMessage messages[3];
    memset(messages, 0, sizeof(messages));
    messages[0].sn = 3;
    messages[0].facility = 23;
    messages[0].severity = (DDS_Monitoring_LoggingLevel)4;
    messages[0].message = first;
    messages[1].sn = 4;
    messages[1].message = second;
    messages[2].sn = 1;
    messages[2].message = second;
    // The update sequence holds pointers into messages, while the snapshot sequence below is lent
    // the third message itself.
    DDS_Monitoring_LogReference references[2] = {&messages[0], &messages[1]};
    DDS_Monitoring_LogReferenceSeq update;
    DDS_Monitoring_LoggingMessageSeq snapshot;
    ASSERT_TRUE(DDS_Monitoring_LogReferenceSeq_initialize(&update));
    ASSERT_TRUE(DDS_Monitoring_LoggingMessageSeq_initialize(&snapshot));
    // The sequences borrow the test's arrays, with length and maximum equal, and copy nothing. A
    // failed loan ends the test here, before anything is printed from them.
    ASSERT_TRUE(DDS_Monitoring_LogReferenceSeq_loan_contiguous(&update, references, 2, 2));
    ASSERT_TRUE(DDS_Monitoring_LoggingMessageSeq_loan_contiguous(&snapshot, &messages[2], 1, 1));
    DDS_Monitoring_Logging logging;
    memset(&logging, 0, sizeof(logging));
    logging.update = &update;
    logging.snapshot = &snapshot;
    // The order is that of the members, not of the sequence numbers: 3 and 4 from the update, then
    // 1 from the snapshot. The inner line end becomes a blank and the final one is dropped; the
    // zeros come from the memset.
    EXPECT_EQ(printed([&](FILE *out) { examples::printLogging(out, logging); }),
              "logging sn=3 facility=23 severity=4 text=zephc_pub:count=5: a warning now and then\n"
              "logging sn=4 facility=0 severity=0 text=second\n"
              "logging sn=1 facility=0 severity=0 text=second\n");
    // With both members absent the output is empty, without even a line end.
    logging.update = nullptr;
    logging.snapshot = nullptr;
    EXPECT_EQ(printed([&](FILE *out) { examples::printLogging(out, logging); }), "");
    // The arrays belong to the test, so the loans are given back before the sequences are
    // finalized.
    EXPECT_TRUE(DDS_Monitoring_LogReferenceSeq_unloan(&update));
    EXPECT_TRUE(DDS_Monitoring_LoggingMessageSeq_unloan(&snapshot));
    DDS_Monitoring_LogReferenceSeq_finalize(&update);
    DDS_Monitoring_LoggingMessageSeq_finalize(&snapshot);

    char category[] = "app";
    char text[] = "wrote count=1";
    ORX_DL_LogMessage m;
    memset(&m, 0, sizeof(m));
    // The negative host id checks that the ids are printed as signed numbers.
    m.hostAndAppId = {-5, 9};
    m.level = 600;
    m.category = category;
    m.message = text;
    m.messageId = 12;
    EXPECT_EQ(printed([&](FILE *out) { examples::printLogMessage(out, m); }),
              "logmessage host=-5 app=9 level=600 id=12 category=app text=wrote count=1\n");
}

} // namespace
} // namespace viewerprint
