// The discovery snapshot of a participant against golden texts (remote
// participant records made by hand, their information from a stand-in of
// the remote-participant component), the measuring pass against the
// writing pass, escaping of peer-supplied values, and the table listing
// with its compact headers.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "pres/participant/ParticipantDiagnostics.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/RemoteParticipantRecord.h"

namespace {

const std::string SEPARATOR = "\n----------------------------------------------------------------------------\n";

/* The remote-participant component's answers, by host id. */
struct InfoStandIn {
    PRESParticipantDiscoveryHooks head{};
    // A default entry answers OK with every pointer null, so a test sets only the values it wants
    // to see in the text.
    struct Entry {
        PRESReturnCode_t code = PRES_RETURN_OK;
        const char *name = nullptr;
        const char *role = nullptr;
        const char *partitions = nullptr;
        const PRESLocatorQosPolicy *unicast = nullptr;
        const PRESLocatorQosPolicy *multicast = nullptr;
        const char *status = nullptr;
    };
    // The key is the host id alone. Two remote participants with the same first prefix word would
    // share one entry, so the tests give each its own.
    std::map<uint32_t, Entry> entries;
};

// Installed as the getRegisteredRemoteParticipantInfo hook. It looks up the entry for the prefix,
// hands its pointers to the caller and returns the code of the entry, which decides whether the
// element is shown (OK), left out (IGNORED) or fails the whole snapshot (ERROR).
PRESReturnCode_t answerInfo(PRESParticipant *participant, PRESRegisteredRemoteParticipantInfo *info,
                            const MIGRtpsGuidPrefix *prefix, VRAKWorker *)
{
    const InfoStandIn *standIn = static_cast<const InfoStandIn *>(participant->discoveryHooks->parameter);
    const auto found = standIn->entries.find(prefix->hostId);
    // An unknown host is not an error: info stays as the caller prepared it, and the element then
    // shows the GUID only.
    if (found == standIn->entries.end()) return PRES_RETURN_OK;
    const InfoStandIn::Entry &e = found->second;
    // Pointers are passed on, not the texts and lists themselves, so what an entry points to must
    // stay alive until the snapshot call has returned.
    info->name = e.name;
    info->roleName = e.role;
    info->partitions = e.partitions;
    info->unicastLocators = e.unicast;
    info->multicastLocators = e.multicast;
    info->securityStatus = e.status;
    return e.code;
}

PRESLocatorQosPolicy udpList(std::vector<uint32_t> ports)
{
    PRESLocatorQosPolicy list;
    for (ORXNetioLocator &l : list.locators) ORXNetioLocator_initialize(&l);
    list.count = (int32_t)ports.size();
    for (size_t i = 0; i < ports.size(); ++i) {
        list.locators[i].kind = 1;
        // The IPv4 address sits in the last four of the sixteen address bytes; bytes 13 and 14
        // keep their initialized value.
        list.locators[i].address[12] = 127;
        list.locators[i].address[15] = 1;
        list.locators[i].port = ports[i];
    }
    return list;
}

class ParticipantDiagnosticsTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        standIn_.head.getRegisteredRemoteParticipantInfo = answerInfo;
        standIn_.head.parameter = &standIn_;
        // Must be set before createPlain, which passes this property record to the creation.
        participantProperty_.passiveFacade = 1;
    }

    PRESParticipant *createPlain()
    {
        PRESParticipant *p = create(&participantProperty_);
        if (p != nullptr) p->discoveryHooks = &standIn_.head;
        return p;
    }

    void addRemote(const MIGRtpsGuidPrefix &prefix, int32_t unregistered = 0)
    {
        PRESRemoteParticipantRW rw{};
        rw.unregistered = unregistered;
        // The qualified name is needed: this overload hides the one of the base class, and the
        // record would not convert to the int32_t parameter here.
        ParticipantLifecycleTest::addRemote(prefix, rw);
    }

    std::string snapshot() { return participanttest::discoverySnapshot(participant_, worker_); }

    InfoStandIn standIn_;
};

TEST_F(ParticipantDiagnosticsTest, AnEmptyParticipantShowsEmpty)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    // Starts at 10 rather than 0 to show that measuring adds to the length already there instead
    // of replacing it: 10 + 85 = 95.
    uint64_t length = 10;
    ASSERT_EQ(PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant_, nullptr, &length, worker_),
              PRES_RETURN_OK);
    EXPECT_EQ(length, 95u) << "85 characters more";
    EXPECT_EQ(snapshot(), "(Empty)" + SEPARATOR);
}

TEST_F(ParticipantDiagnosticsTest, RemoteParticipantsGoldenText)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    static const PRESLocatorQosPolicy unicast = udpList({7410, 7411});
    static const PRESLocatorQosPolicy multicast = udpList({7400});
    InfoStandIn::Entry full;
    full.name = "Sensor";
    full.role = "reader";
    full.partitions = "A,B";
    full.unicast = &unicast;
    full.multicast = &multicast;
    full.status = "AUTHORIZED";
    // 0x10 is the first word of the prefix {0x10, 0x11, 0x12} added below, which is how the record
    // and its answer meet.
    standIn_.entries[0x10] = full;
    InfoStandIn::Entry ignored;
    ignored.code = PRES_RETURN_IGNORED;
    standIn_.entries[0x30] = ignored;
    addRemote({0x10, 0x11, 0x12});
    addRemote({0x20, 0x21, 0x22});    /* known only by its GUID */
    addRemote({0x30, 0x31, 0x32});    /* not to be shown */
    addRemote({0x40, 0x41, 0x42}, 1); /* unregistered */
    // Four records give two elements. Values that were not supplied leave out their attribute
    // altogether rather than showing it empty, as the second element shows.
    const std::string expected =
        "guid=\"0x00000010,0x00000011,0x00000012:0x000001C1\" name=\"Sensor\" role=\"reader\" "
        "participant_partitions=\"A,B\" unicastLocators=\"udpv4://127.0.0.1:7410 udpv4://127.0.0.1:7411\" "
        "multicastLocators=\"udpv4://127.0.0.1:7400\" securityStatus=\"AUTHORIZED\" " +
        SEPARATOR + "guid=\"0x00000020,0x00000021,0x00000022:0x000001C1\" " + SEPARATOR;
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(ParticipantDiagnosticsTest, PeerValuesCannotForgeElements)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    InfoStandIn::Entry forged;
    // Printed as it is, this name would close its own quotes and add a role attribute. The entry
    // has no role, so an unescaped role in the text could only come from here.
    forged.name = "x\" role=\"admin";
    forged.partitions = "a\\b\n";
    standIn_.entries[0x10] = forged;
    addRemote({0x10, 0x11, 0x12});
    // After C++ unescaping, the expected text has a backslash before each inner quote, a doubled
    // backslash, and the newline as the four characters \x0A.
    EXPECT_EQ(snapshot(), "guid=\"0x00000010,0x00000011,0x00000012:0x000001C1\" name=\"x\\\" role=\\\"admin\" "
                          "participant_partitions=\"a\\\\b\\x0A\" " +
                              SEPARATOR);
}

TEST_F(ParticipantDiagnosticsTest, TextThatDoesNotFitAndFailingInformation)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    addRemote({0x10, 0x11, 0x12});
    uint64_t length = 0;
    ASSERT_EQ(PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant_, nullptr, &length, worker_),
              PRES_RETURN_OK);
    std::vector<char> buffer(length + 1, '\0');
    // One character short of the measured length. The GUID piece still fits but the separator
    // after it does not, so the call fails and the buffer keeps only the first piece.
    uint64_t shorter = length - 1;
    EXPECT_EQ(
        PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant_, buffer.data(), &shorter, worker_),
        PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(std::string(buffer.data()), "guid=\"0x00000010,0x00000011,0x00000012:0x000001C1\" ")
        << "the pieces that fitted stay";

    /* Appended to what the buffer holds already. */
    std::vector<char> more(length + 4, '\0');
    memcpy(more.data(), ">> ", 3);
    // The capacity counts the three characters already present as well as the new text; the vector
    // has one element more for the terminator.
    uint64_t capacity = length + 3;
    ASSERT_EQ(
        PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant_, more.data(), &capacity, worker_),
        PRES_RETURN_OK);
    // rfind limited to position 0 tests for a prefix: it gives 0 when the text starts with ">>
    // guid=" and npos otherwise.
    EXPECT_EQ(std::string(more.data()).rfind(">> guid=", 0), 0u);

    InfoStandIn::Entry failing;
    failing.code = PRES_RETURN_ERROR;
    // The record added at the start is still in the table; changing its entry is enough to make
    // the next snapshot fail.
    standIn_.entries[0x10] = failing;
    logtest::clearCaptured();
    length = 0;
    EXPECT_EQ(PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant_, nullptr, &length, worker_),
              PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("!get remote participant info")) << logtest::allLogged();
    EXPECT_EQ(length, 0u) << "a failed measure adds nothing";
}

TEST_F(ParticipantDiagnosticsTest, PrintTableListsWithCompactHeaders)
{
    ASSERT_NE(createPlain(), nullptr) << logtest::allLogged();
    addRemote({0x10, 0x11, 0x12});
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_printTable(participant_, "remoteParticipant", worker_), 1);
    const std::string listing = logtest::allLogged();
    EXPECT_NE(listing.find("Participant GUID Prefix: "), std::string::npos) << listing;
    EXPECT_NE(listing.find("List of Records in Table \"remoteParticipant\""), std::string::npos) << listing;
    // Only the start of the header is compared, so fields listed after _unregistered do not affect
    // this check.
    EXPECT_NE(listing.find("|| # || KEY: _participantId || RO: domainId || RW: _unregistered"), std::string::npos);
    EXPECT_EQ(listing.find("remoteParticipantSecurity"), std::string::npos) << "no security plug-ins";

    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_printTable(participant_, "string", worker_), 1);
    EXPECT_EQ(logtest::allLogged().find("|| # ||"), std::string::npos) << "no compact header for other tables";
}

} // namespace
