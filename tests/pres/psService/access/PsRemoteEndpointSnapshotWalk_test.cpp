// The discovery snapshot of a local writer or reader over its match table:
// matched and unmatched remote endpoints, the empty snapshot, the measuring
// pass against the written text, and the failures of the walk.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/access/PsRemoteEndpointSnapshot.h"
#include "pres/psService/PsServiceRig.h"

namespace {

// The snapshot prints one entry per match row of a local endpoint, each closed by this separator,
// and the tests compare that text literally. snapshot() runs the function twice, first without a
// buffer to measure and then to write, and requires both passes to agree. The rig supplies the
// service with a local writer and reader; tests add remote rows, join them with match rows, and
// change either kind in place through changeRow(). The matched argument selects compatible rows
// with 1 and incompatible ones with 0, and the local endpoint's object id decides whether remote
// readers or writers are listed.
const std::string SEPARATOR = "\n----------------------------------------------------------------------------\n";

class PsRemoteEndpointSnapshotWalkTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
    }

    /* Measures, then writes into a buffer of exactly the measured size;
     * the two must agree. */
    std::string snapshot(const void *endpoint, int32_t matched)
    {
        // A null buffer asks for the length only, which comes back through this variable.
        uint64_t measured = 0;
        EXPECT_EQ(PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(nullptr, &measured, endpoint, matched,
                                                                              rig_.worker),
                  PRES_RETURN_OK)
            << logtest::allLogged();
        // The measured length leaves out the terminator, so the buffer gets one byte more while
        // the capacity passed in stays at the measured value. For the empty snapshot that is 86
        // bytes with a capacity of 85.
        std::vector<char> buffer(measured + 1, '\0');
        uint64_t capacity = measured;
        EXPECT_EQ(PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(buffer.data(), &capacity, endpoint,
                                                                              matched, rig_.worker),
                  PRES_RETURN_OK)
            << logtest::allLogged();
        EXPECT_EQ(capacity, measured) << "the writing pass leaves the capacity as it is";
        const std::string text(buffer.data());
        // The string is built up to the first terminator, so a text cut short or longer than
        // measured fails here.
        EXPECT_EQ(text.size(), measured);
        return text;
    }

    /* Changes the read-write area (of type Area) of the row of perWorker's
     * table that find places the cursor on. */
    template <typename Area, typename Find, typename Change>
    void changeRow(VRAKCursorPerWorker *perWorker, Find find, Change change)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, rig_.worker));
        // A row that is not found gives a null area; find runs first because the area belongs to
        // the row the cursor stands on.
        auto *rw = find(cursor) ? static_cast<Area *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr)) : nullptr;
        // An EXPECT and not an ASSERT, so that a failed lookup still reaches VRAKCursor_finish
        // below.
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            change(rw);
            // Closes the modification that VRAKCursor_modifyReadWriteArea opened, and is therefore
            // skipped when no area was obtained.
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    }

    // Finds the row by the weak reference that adding the remote endpoint returned. Area defaults
    // to the reader row; for the writer table it has to be named, since the cast in changeRow()
    // follows it unchecked.
    template <typename Area = PRESPsServiceRemoteReaderRW, typename Change>
    void changeRemoteRow(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &ref, Change change)
    {
        changeRow<Area>(
            perWorker, [&](VRAKCursor *c) { return VRAKCursor_gotoWeakReference(c, nullptr, &ref) != 0; }, change);
    }

    /* The writer's match row of reader. */
    template <typename Change>
    void changeMatchRow(const MIGRtpsGuid &reader, Change change)
    {
        // Match rows are keyed by remote GUID and local object id, so this reaches the row of the
        // rig's writer and not that of another writer matched with the same reader.
        const PRESPsServiceMatchingKey key = {reader, rig_.writer.guid.objectId};
        changeRow<PRESPsServiceMatchingRW>(
            rig_.service.writerMatchingCursor,
            [&](VRAKCursor *c) { return VRAKCursor_gotoKeyEqual(c, nullptr, &key) != 0; }, change);
    }

    // Builds a locator whose IPv4 address sits in the last four of the 16 address bytes. udp(1,
    // 7410) sets byte 12 to 10 and byte 15 to 1, and leaves the two between as initialised.
    static ORXNetioLocator udp(uint8_t lastByte, uint32_t port)
    {
        ORXNetioLocator l;
        ORXNetioLocator_initialize(&l);
        l.kind = 1;
        l.address[12] = 10;
        l.address[15] = lastByte;
        l.port = port;
        return l;
    }

    // Expected locator text comes from the library's own formatter, so these tests check which
    // locators appear and where, not how one is spelled.
    static std::string text(const ORXNetioLocator &l)
    {
        char buffer[128];
        EXPECT_GT(ORXNetioLocator_toString(&l, nullptr, buffer, sizeof(buffer)), 0);
        return buffer;
    }

    // A new fixture is built for each test, so rows added by one test are not seen by the next.
    psrig::Rig rig_;
};

TEST_F(PsRemoteEndpointSnapshotWalkTest, AWriterWithoutMatchesShowsTheEmptySnapshot)
{
    uint64_t measured = 0;
    ASSERT_EQ(
        PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(nullptr, &measured, &rig_.writer, 1, rig_.worker),
        PRES_RETURN_OK);
    // 7 characters for "(Empty)" plus 78 for the separator, which is 76 dashes between two
    // newlines. The terminator is not counted.
    EXPECT_EQ(measured, 85u);
    EXPECT_EQ(snapshot(&rig_.writer, 1), "(Empty)" + SEPARATOR);
    EXPECT_EQ(snapshot(&rig_.writer, 0), "(Empty)" + SEPARATOR);
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, MatchedAndUnmatchedReadersInTableOrderWithEscapedNames)
{
    const MIGRtpsGuid first = {0x0A, 0x0B, 0x0C, 0x107};
    const MIGRtpsGuid second = {0x0A, 0x0B, 0x0D, 0x107};
    const MIGRtpsGuid unmatched = {0x0A, 0x0B, 0x0E, 0x107};
    VRAKWeakReference refs[3];
    ASSERT_TRUE(rig_.addRemoteReader(&refs[0], first, MIGRtpsGuid{}, "plain"));
    // The quotes in this name would end the attribute early and add a second one; the snapshot has
    // to put a backslash before each.
    ASSERT_TRUE(rig_.addRemoteReader(&refs[1], second, MIGRtpsGuid{}, "a\" name=\"forged"));
    ASSERT_TRUE(rig_.addRemoteReader(&refs[2], unmatched, MIGRtpsGuid{}));
    // Matched in the reverse of the order expected below: the output follows the table's key
    // order, where 0x0C in the third GUID word comes before 0x0D, and not the order of insertion.
    ASSERT_TRUE(rig_.matchReader(second, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &refs[1]));
    ASSERT_TRUE(rig_.matchReader(first, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &refs[0]));
    ASSERT_TRUE(rig_.matchReader(unmatched, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0, &refs[2]));
    /* A match of another local writer is not shown. */
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &cursor, nullptr,
                                                                rig_.worker));
        // Same remote reader under a different local object id. If the walk looked at the remote
        // GUID alone, the first reader would be listed twice.
        const PRESPsServiceMatchingKey key = {first, 0x302};
        PRESPsServiceMatchingRO ro{};
        PRESPsServiceMatchingRW rw{};
        rw._isCompatible = 1;
        ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
        ASSERT_TRUE(VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &key, &ro, &rw, nullptr));
        VRAKCursor_finish(cursor);
    }
    EXPECT_EQ(snapshot(&rig_.writer, 1),
              "guid=\"0x0000000A,0x0000000B,0x0000000C:0x00000107\" name=\"plain\" status=\"ALIVE\" " + SEPARATOR +
                  "guid=\"0x0000000A,0x0000000B,0x0000000D:0x00000107\" name=\"a\\\" name=\\\"forged\" "
                  "status=\"ALIVE\" " +
                  SEPARATOR);
    // The row was matched with compatibility 0, so it shows up here and not in the matched list.
    // It was added without a name, and the name attribute is left out rather than printed empty.
    EXPECT_EQ(snapshot(&rig_.writer, 0),
              "guid=\"0x0000000A,0x0000000B,0x0000000E:0x00000107\" incompatibility=\"Unknown\" " + SEPARATOR);

    /* The writing pass one character short of the text. */
    uint64_t measured = 0;
    ASSERT_EQ(
        PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(nullptr, &measured, &rig_.writer, 1, rig_.worker),
        PRES_RETURN_OK);
    std::vector<char> buffer(measured, '\0');
    // The buffer has room for the shortened text and its terminator, so it is the capacity check
    // that must refuse; a cut text must not be returned as success.
    uint64_t capacity = measured - 1;
    EXPECT_EQ(PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(buffer.data(), &capacity, &rig_.writer, 1,
                                                                          rig_.worker),
              PRES_RETURN_OUT_OF_RESOURCES);
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, ReaderSideShowsRemoteWriters)
{
    const MIGRtpsGuid remote = {0x0A, 0x0B, 0x0C, 0x102};
    VRAKWeakReference ref;
    ASSERT_TRUE(rig_.addRemoteWriter(&ref, remote, "w"));
    // Goes into the reader's match table. The same function is then called with the local reader,
    // and it has to pick the remote writer rows from that endpoint's object id.
    ASSERT_TRUE(rig_.matchWriter(remote, remote, 0, 1, 1, &ref));
    EXPECT_EQ(snapshot(&rig_.reader, 1),
              "guid=\"0x0000000A,0x0000000B,0x0000000C:0x00000102\" name=\"w\" status=\"ALIVE\" " + SEPARATOR);
    EXPECT_EQ(snapshot(&rig_.reader, 0), "(Empty)" + SEPARATOR);
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, LocatorsAndPendingTypesComeFromTheRemoteRows)
{
    const MIGRtpsGuid matched = {0x0A, 0x0B, 0x0C, 0x107};
    const MIGRtpsGuid pending = {0x0A, 0x0B, 0x0D, 0x107};
    VRAKWeakReference refs[2];
    ASSERT_TRUE(rig_.addRemoteReader(&refs[0], matched, MIGRtpsGuid{}));
    ASSERT_TRUE(rig_.addRemoteReader(&refs[1], pending, MIGRtpsGuid{}));
    // The third locator counts as multicast because of the field it is stored in; its address is
    // built like the other two.
    const ORXNetioLocator a = udp(1, 7410), b = udp(2, 7411), group = udp(239, 7401);
    char host[] = "peer";
    changeRemoteRow(rig_.service.remoteReaderCursor, refs[0], [&](PRESPsServiceRemoteReaderRW *rw) {
        rw->endpoint.unicastLocator.count = 2;
        rw->endpoint.unicastLocator.locators[0] = a;
        // Only the row's copy gets a host name. The expected text is made from a, which was not
        // given one, so the name must not reach the snapshot.
        rw->endpoint.unicastLocator.locators[0].hostname = host;
        rw->endpoint.unicastLocator.locators[1] = b;
        rw->multicastLocator = group;
    });
    /* A pending type resolution; the node is only looked at for presence. */
    changeRemoteRow(rig_.service.remoteReaderCursor, refs[1], [](PRESPsServiceRemoteReaderRW *rw) {
        // The row's own address serves as a non-null pointer. It is not a real node, so following
        // it would read the wrong type.
        rw->endpoint.minimalTypeResolutionNode =
            reinterpret_cast<PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *>(rw);
        // One more than the array can hold. Trusting the count would read past the locators, so
        // the whole list is dropped from the entry.
        rw->endpoint.unicastLocator.count = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX + 1; /* out of bounds: none shown */
    });
    ASSERT_TRUE(rig_.matchReader(matched, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &refs[0]));
    ASSERT_TRUE(rig_.matchReader(pending, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0, &refs[1]));

    EXPECT_EQ(snapshot(&rig_.writer, 1), "guid=\"0x0000000A,0x0000000B,0x0000000C:0x00000107\" unicastLocators=\"" +
                                             text(a) + " " + text(b) + "\" multicastLocators=\"" + text(group) +
                                             "\" status=\"ALIVE\" " + SEPARATOR);
    EXPECT_EQ(snapshot(&rig_.writer, 0),
              "guid=\"0x0000000A,0x0000000B,0x0000000D:0x00000107\" incompatibility=\"Types Pending\" " + SEPARATOR);

    /* The information itself: copies that do not point into the row. */
    PRESRemoteEndpointInfo info;
    // info is left unset on purpose of the call: the function has to fill what is read below. The
    // match row is built by hand, and its remoteEndpointRef is what leads to the remote reader
    // row.
    PRESUnmatchReason reason{};
    const PRESPsServiceMatchingKey key = {matched, rig_.writer.guid.objectId};
    PRESPsServiceMatchingRW matchRw{};
    matchRw._isCompatible = 1;
    PRESPsServiceMatchingRO matchRo{};
    matchRo.remoteEndpointRef = refs[0];
    ASSERT_EQ(PRESPsWriter_getRemoteReaderInfo(&info, &reason, 1, &key, &matchRw, &matchRo, &rig_.writer, rig_.worker),
              PRES_RETURN_OK);
    ASSERT_EQ(info.unicast.count, 2);
    // The list has to point at storage inside info, so it stays valid once the cursor has left the
    // row. The host name pointer is cleared, as it would still refer to the row's string.
    EXPECT_EQ(info.unicast.locators, info.unicastStorage);
    EXPECT_EQ(info.unicastStorage[0].hostname, nullptr);
    EXPECT_EQ(info.unicastStorage[1].port, 7411u);
    EXPECT_EQ(info.multicast, &info.multicastStorage);
    EXPECT_STREQ(info.partition, "");
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, UnmatchedReasonsComeFromTheMatchRowInOrder)
{
    struct ReasonCase {
        const char *what;
        int32_t typeMatchState;
        int32_t pendingSentKeyMaterial;
        int32_t requiresRemoteKeyMaterial;
        int32_t receivedKeyMaterial;
        const char *expected;
    };
    // The order of the checks shows in the flags. The first two cases also have key material to
    // send, yet the type state wins. Key material counts as missing when it is required and not
    // received, so 1 and 0 give Security while 1 and 1 give Unknown.
    const ReasonCase cases[] = {
        {"types undetermined", PRES_PS_TYPE_UNDETERMINED, 1, 0, 0, "Types Pending"},
        {"types mismatch", PRES_PS_TYPE_MISMATCH, 1, 0, 0, "Type Mismatch"},
        {"key material to send", PRES_PS_TYPE_MATCH, 1, 1, 1, "Security"},
        {"key material missing", PRES_PS_TYPE_MATCH, 0, 1, 0, "Security"},
        {"key material received", PRES_PS_TYPE_MATCH, 0, 1, 1, "Unknown"},
        {"nothing known", PRES_PS_TYPE_MATCH, 0, 0, 0, "Unknown"},
    };
    const MIGRtpsGuid reader = {0x0A, 0x0B, 0x0C, 0x107};
    VRAKWeakReference ref;
    ASSERT_TRUE(rig_.addRemoteReader(&ref, reader, MIGRtpsGuid{}));
    ASSERT_TRUE(rig_.matchReader(reader, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0, &ref));
    for (const ReasonCase &c : cases) {
        SCOPED_TRACE(c.what);
        // One match row is reused for all cases, so each case sets all four fields and nothing
        // carries over from the one before.
        changeMatchRow(reader, [&](PRESPsServiceMatchingRW *rw) {
            rw->typeMatchState = c.typeMatchState;
            rw->_pendingSentKeyMaterialInfo = c.pendingSentKeyMaterial;
            rw->_requiresRemoteKeyMaterial = c.requiresRemoteKeyMaterial;
            rw->_receivedKeyMaterial = c.receivedKeyMaterial;
        });
        EXPECT_EQ(snapshot(&rig_.writer, 0), "guid=\"0x0000000A,0x0000000B,0x0000000C:0x00000107\" incompatibility=\"" +
                                                 std::string(c.expected) + "\" " + SEPARATOR);
    }
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, AnnouncedPartitionsAreShownEscaped)
{
    const MIGRtpsGuid reader = {0x0A, 0x0B, 0x0C, 0x107};
    const MIGRtpsGuid writer = {0x0A, 0x0B, 0x0D, 0x102};
    VRAKWeakReference readerRef, writerRef;
    ASSERT_TRUE(rig_.addRemoteReader(&readerRef, reader, MIGRtpsGuid{}));
    ASSERT_TRUE(rig_.addRemoteWriter(&writerRef, writer));
    changeRemoteRow(rig_.service.remoteReaderCursor, readerRef, [](PRESPsServiceRemoteReaderRW *rw) {
        // The text holds a quote followed by what looks like a status attribute; escaped, it stays
        // inside subscriber_partitions and the real status follows it.
        snprintf(rw->endpoint.partition, sizeof(rw->endpoint.partition), "%s", "A,B\" status=\"ALIVE");
    });
    /* A text filling the row's whole buffer, without terminator. */
    changeRemoteRow<PRESPsServiceRemoteWriterRW>(
        rig_.service.remoteWriterCursor, writerRef,
        [](PRESPsServiceRemoteWriterRW *rw) { memset(rw->endpoint.partition, 'p', sizeof(rw->endpoint.partition)); });
    ASSERT_TRUE(rig_.matchReader(reader, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 1, &readerRef));
    ASSERT_TRUE(rig_.matchWriter(writer, writer, 0, 1, 1, &writerRef));
    EXPECT_EQ(snapshot(&rig_.writer, 1), "guid=\"0x0000000A,0x0000000B,0x0000000C:0x00000107\" "
                                         "subscriber_partitions=\"A,B\\\" status=\\\"ALIVE\" status=\"ALIVE\" " +
                                             SEPARATOR);
    EXPECT_EQ(snapshot(&rig_.reader, 1),
              "guid=\"0x0000000A,0x0000000B,0x0000000D:0x00000102\" publisher_partitions=\"" +
                  std::string(PRES_PS_PARTITION_TEXT_SIZE - 1, 'p') + "\" status=\"ALIVE\" " + SEPARATOR)
        << "cut to the longest text the row can announce";
}

TEST_F(PsRemoteEndpointSnapshotWalkTest, FailuresOfTheWalk)
{
    /* Another kind of entity (a publisher's object id). */
    PRESPsWriter publisher = rig_.writer;
    publisher.guid.objectId = 0x108;
    uint64_t length = 0;
    EXPECT_EQ(PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(nullptr, &length, &publisher, 1, rig_.worker),
              PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("The type of the local endpoint is unknown"));
    // The failure comes before anything is measured, so the length keeps its starting value.
    EXPECT_EQ(length, 0u);

    /* A match whose remote reader row is gone. */
    ASSERT_TRUE(rig_.matchReader({0x0A, 0x0B, 0x0C, 0x107}));
    EXPECT_EQ(
        PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(nullptr, &length, &rig_.writer, 1, rig_.worker),
        PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("remote reader info"));
}

} // namespace
