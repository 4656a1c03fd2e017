/* The anonymous reader service through its slots: readers and remote
 * writers in the tables, submessages from the real generator through the
 * real interpreter, removal and destruction. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commend/anonr/AnonReaderService.h"
#include "commend/anonr/ReaderTables.h"
#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "commend/anonr/ReaderServiceTestSupport.h"
#include "commend/facade/FacadeOperations.h"
#include "support/LogCapture.h"
#include "vrak/database/Database.h"

using namespace readertest;
using Calls = std::vector<std::string>;

namespace {

// Registers a reader and its remote writers through the service's slots, then sends messages and
// checks which of them reach the listener. A test calls createReader() first and then
// assertWriter(), which finds the reader by OID; from then on the service itself looks up the
// records that a submessage belongs to. The facade counts the entry ports added and removed on the
// reader's behalf. The last test needs no service in operation and calls the reception-time
// helpers with a clock that counts its reads.
const uint32_t OID = interptest::READER_OID;
// Carries the generator's own prefix, so messages sent by the fixture match a writer asserted
// under this GUID.
const MIGRtpsGuid WRITER_GUID = {gentest::LOCAL_PREFIX.hostId, gentest::LOCAL_PREFIX.appId,
                                 gentest::LOCAL_PREFIX.instanceId, WRITER_OID};

class AnonReaderService : public ReaderServiceFixture<COMMENDAnonReaderService, COMMENDAnonReaderServiceTableProperty,
                                                      COMMENDAnonReaderService_new> {
protected:
    COMMENDLocalReaderProperty property{};
    // Only the first octet is set; the delivery test reads the 3 back from the remote writer's
    // record to see that the info reached it.
    const unsigned char info[COMMEND_REMOTE_WRITER_INFO_SIZE] = {3};

    AnonReaderService() : ReaderServiceFixture("anon tables", "anon reader") {}

    // The service reaches the participant clock through the facade and reads it for a message that
    // has no reception time.
    void wireFacade() override { facade.facade.participantClock = &interpreterClock.clock; }

    void SetUp() override
    {
        ReaderServiceFixture::SetUp();
        property.reassembly = 1;
        property.fragmentPool = smallPoolProperty();
        property.noEntryports = 0;
        // Two unicast locators, ports 7410 and 7411, and a multicast locator of the invalid kind
        // -1 give exactly the two entry ports that the tests see added and removed.
        property.unicastLocatorCount = 2;
        for (int i = 0; i < 2; ++i) {
            property.unicastLocators[i].kind = 1;
            property.unicastLocators[i].port = 7410 + i;
        }
        property.multicastLocator.kind = -1;
    }

    // True only when the slot returns 1. The property is passed by address, so a test can change
    // it before the call.
    bool createReader()
    {
        return slots()->createReader(slots(), nullptr, OID, nullptr, &events.sample, nullptr, nullptr, &property,
                                     readerEa, worker) == 1;
    }

    // The default is the generator's writer; another GUID can be given to register a different
    // match for the same reader.
    bool assertWriter(const MIGRtpsGuid &guid = WRITER_GUID)
    {
        return slots()->assertRemoteWriter(slots(), OID, &guid, info, nullptr, nullptr, worker) == 1;
    }
};

TEST_F(AnonReaderService, DeliversEverythingOfTheRegisteredWriter)
{
    ASSERT_TRUE(createReader());
    EXPECT_EQ(facade.added, 2) << "the reader's own entry ports";
    ASSERT_TRUE(assertWriter());
    ASSERT_TRUE(assertWriter()) << "asserting again succeeds";
    sendData(3, pattern(8));
    sendData(1, pattern(8));
    const Bytes sample = pattern(250, 4);
    // 250 octets in fragments of 100 make three. Fragments 2 and 3 bring 100 + 50 octets, and
    // fragment 1 completes the sample, which is why 2 comes last in the calls.
    sendFragments(2, sample, 100, 2, 2);
    sendFragments(2, sample, 100, 1, 1);
    EXPECT_EQ(events.calls, (Calls{"new 3", "new 1", "new 2"}));
    ASSERT_EQ(events.delivered.size(), 3u);
    EXPECT_EQ(events.delivered[2].data, sample);
    const COMMENDAnonRemoteWriterRO *ro =
        static_cast<const COMMENDAnonRemoteWriterRO *>(events.delivered[0].remoteWriter);
    EXPECT_EQ(ro->remoteWriterInfo[0], 3);
    ASSERT_NE(ro->fragmentedSampleTable, nullptr);
    EXPECT_EQ(ro->fragmentedSampleTable->resourcePool->tableCount, 1) << "one reassembly table, asserted twice";
}

TEST_F(AnonReaderService, AnyParticipantWhenThePrefixIsZero)
{
    ASSERT_TRUE(createReader());
    // With a prefix of zeros, the writer's object id alone selects the record, so data from the
    // generator's nonzero prefix is still delivered.
    ASSERT_TRUE(assertWriter(MIGRtpsGuid{0, 0, 0, WRITER_OID}));
    sendData(9, pattern(8));
    EXPECT_EQ(events.calls, (Calls{"new 9"}));
}

TEST_F(AnonReaderService, RemovalAndDestructionSilenceTheWriter)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    // Leaves a partial sample in the writer's reassembly table, so the removal has to cope with
    // one. Removing the same writer again returns 0, as there is no record left.
    sendFragments(2, pattern(300), 100, 1, 1);
    ASSERT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 1);
    sendData(1, pattern(8));
    EXPECT_TRUE(events.calls.empty());
    EXPECT_EQ(slots()->removeRemoteWriter(slots(), OID, &WRITER_GUID, worker), 0);

    ASSERT_TRUE(assertWriter());
    // The writer is still registered here: a reader can be destroyed without removing its writers
    // first, and their data must stop too.
    ASSERT_EQ(slots()->destroyReader(slots(), OID, worker), 1);
    EXPECT_EQ(facade.removed, 2) << "the reader's entry ports";
    sendData(2, pattern(8));
    EXPECT_TRUE(events.calls.empty());
    ASSERT_TRUE(createReader()) << "the object id is free again";
}

TEST_F(AnonReaderService, NoStatisticsNoLastReceivedSn)
{
    EXPECT_EQ(slots()->getLocalReaderStatistics, nullptr);
    EXPECT_EQ(slots()->getMatchedPublicationStatistics, nullptr);
    EXPECT_EQ(slots()->sendAppAck, nullptr);
    int32_t reason = 0;
    const VRAKSequenceNumber sn = {0, 1};
    // The slots above are null because this kind of reader lacks the feature. This wrapper can be
    // called regardless: it returns 0 and gives the reason, even before any reader exists.
    EXPECT_EQ(COMMENDReaderService_setReaderLastReceivedSn(slots(), &reason, OID, &WRITER_GUID, nullptr, &sn, worker),
              0);
    EXPECT_EQ(reason, COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED);
    ASSERT_TRUE(createReader());
    EXPECT_FALSE(createReader()) << "one reader per object id";
}

TEST_F(AnonReaderService, ShutdownWithLiveWritersReleasesEverything)
{
    ASSERT_TRUE(createReader());
    ASSERT_TRUE(assertWriter());
    sendFragments(2, pattern(300), 100, 1, 1);
    /* TearDown shuts down with the partial sample held: the sanitizer
     * builds' leak check judges. */
}

/* The reception time of a submessage is the one the receiver read when the
 * datagram arrived: the participant clock is read again only for a message
 * given without one. */
/* The exported call and the in-line form the readers use per submessage
 * give the same times and read the clock alike. */
TEST(ReaderTablesReceptionTime, TheDatagramsTimeUnlessItHasNone)
{
    // getTime() casts the ORXClock pointer back to this struct, which holds only while base is the
    // first member and the clock is the first member of TestClock.
    struct CountingClock {
        gentest::TestClock base;
        int reads = 0;
        static int32_t getTime(ORXClock *c, ORXNtpTime *t) noexcept
        {
            CountingClock *self = reinterpret_cast<CountingClock *>(c);
            ++self->reads;
            return gentest::TestClock::getTime(c, t);
        }
    };
    using ReceptionTime = ORXNtpTime (*)(COMMENDReaderService *, const ORXNtpTime *);
    // Both forms go through the same steps, each with a fresh clock, so the read counts start from
    // zero.
    const struct {
        const char *name;
        ReceptionTime receptionTime;
    } forms[] = {{"exported", COMMENDReaderTables_receptionTime}, {"in line", COMMENDReaderTables_receptionTimeInline}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        CountingClock clock;
        clock.base.clock.getTime = CountingClock::getTime;
        clock.base.now = ORXNtpTime{900, 7};
        // Only the participant clock and the service's facade pointer are filled in; the helpers
        // must not depend on other members being set.
        COMMENDFacade facade{};
        facade.participantClock = &clock.base.clock;
        COMMENDReaderService service{};
        service.facade = &facade;

        const ORXNtpTime arrived{1234, 0x80000000u};
        ORXNtpTime t = form.receptionTime(&service, &arrived);
        EXPECT_EQ(t.sec, 1234);
        EXPECT_EQ(t.frac, 0x80000000u);
        const ORXNtpTime fractionOnly{0, 5};
        t = form.receptionTime(&service, &fractionOnly);
        EXPECT_EQ(t.sec, 0);
        EXPECT_EQ(t.frac, 5u) << "a time with seconds 0 is set when its fraction is not";
        EXPECT_EQ(clock.reads, 0) << "no clock read per submessage";

        const ORXNtpTime none{0, 0};
        t = form.receptionTime(&service, &none);
        EXPECT_EQ(t.sec, 900);
        EXPECT_EQ(t.frac, 7u);
        EXPECT_EQ(clock.reads, 1);

        // The clock still holds 900 seconds, so the zero result shows that a failed read does not
        // pass on the clock's time.
        clock.base.fail = true;
        t = form.receptionTime(&service, &none);
        EXPECT_EQ(t.sec, 0);
        EXPECT_EQ(t.frac, 0u) << "a failed read leaves the zero time";
    }
}

} // namespace
