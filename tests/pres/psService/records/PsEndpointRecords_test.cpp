/* The read-only compare of endpoint records: one changed member at a time,
 * each refused with its own message and sign. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "pres/PresLog.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "support/LogFixture.h"

namespace {

// base() gives the same record on each call, so two calls compare equal and a test changes just
// the member it is about. The parent fixture captures the log, and the tests look their messages
// up there.
class PsEndpointRecords : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    static PRESPsServiceEndpointRO base()
    {
        PRESPsServiceEndpointRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.protocolVersion = 0x0205;
        ro.vendorId = 0x01C5;
        ro.productVersion = {7, 2, 0, 1};
        ro.topicNameCount = 2;
        ro.topicNames[0].slot = 1;
        ro.topicNames[1].slot = 2;
        ro.typeNameCount = 1;
        ro.typeNames[0].slot = 3;
        ro.endpointKindMask = 1;
        return ro;
    }
};

// The sign member is the exact value expected, not just a direction: a changed product version
// gives 5. Some rows lower the record instead of raising it: vendor id 0x0001 is below 0x01C5 and
// gives -1.
struct Change {
    const char *message;
    std::function<void(PRESPsServiceEndpointRO &)> raise; /* makes the record greater */
    int32_t sign;                                         /* of compare(raised, base) */
};

TEST_F(PsEndpointRecords, eachImmutableMemberIsRefusedWithItsMessage)
{
    // The second topic name is changed, not the first, so the compare has to go on past an equal
    // name: slot 9 against 2 gives 1.
    const Change changes[] = {
        {"protocol version", [](PRESPsServiceEndpointRO &r) { r.protocolVersion = 0x0300; }, 1},
        {"vendor id", [](PRESPsServiceEndpointRO &r) { r.vendorId = 0x0001; }, -1},
        {"product version", [](PRESPsServiceEndpointRO &r) { r.productVersion.release = 5; }, 5},
        {"topic name aliases", [](PRESPsServiceEndpointRO &r) { r.topicNameCount = 1; }, -1},
        {"topic name", [](PRESPsServiceEndpointRO &r) { r.topicNames[1].slot = 9; }, 1},
        {"useAliasAsPrimaryName", [](PRESPsServiceEndpointRO &r) { r.useAliasAsPrimaryName = 1; }, 1},
        {"type name aliases", [](PRESPsServiceEndpointRO &r) { r.typeNameCount = 2; }, 1},
        {"type name", [](PRESPsServiceEndpointRO &r) { r.typeNames[0].slot = 0; }, -1},
        {"reader kind mask", [](PRESPsServiceEndpointRO &r) { r.endpointKindMask = 3; }, 1},
    };
    const PRESPsServiceEndpointRO original = base();
    for (const Change &c : changes) {
        SCOPED_TRACE(c.message);
        // Without this, a message left by an earlier row or by its swapped compare could satisfy
        // the check below.
        logtest::clearCaptured();
        PRESPsServiceEndpointRO changed = base();
        c.raise(changed);
        const int32_t result = PRESPsServiceReaderRO_compare(&changed, &original);
        EXPECT_EQ(result, c.sign);
        EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
        // With the arguments swapped just the direction is checked: the result is positive exactly
        // where the first one was negative.
        EXPECT_EQ(PRESPsServiceReaderRO_compare(&original, &changed) > 0, c.sign < 0);
    }
}

TEST_F(PsEndpointRecords, equalRecordsAndUncomparedMembers)
{
    PRESPsServiceEndpointRO a = base();
    PRESPsServiceEndpointRO b = base();
    /* Type objects and names past the count are not compared. */
    b.typeObjectV1.slot = 77;
    b.completeTypeObjectV2.slot = 78;
    b.typeNames[1].slot = 79;
    EXPECT_EQ(PRESPsServiceEndpointRO_compare(&a, &b), 0);
    EXPECT_EQ(PRESPsServiceReaderRO_compare(&a, &b), 0);
    EXPECT_EQ(logtest::captured().size(), 0u) << logtest::allLogged();
    /* A corrupt count compares at most the names a record holds. */
    a.typeNameCount = b.typeNameCount = 1000;
    // The difference planted in typeNames[1] now lies within the count, so the result is not 0
    // although both counts are equal.
    EXPECT_NE(PRESPsServiceEndpointRO_compare(&a, &b), 0);
}

TEST_F(PsEndpointRecords, writerRecordsCompareTheirIdentityAndKindMask)
{
    PRESPsServiceWriterRO left;
    PRESPsServiceWriterRO right;
    memset(&left, 0, sizeof(left));
    memset(&right, 0, sizeof(right));
    left.endpoint = right.endpoint = base();
    EXPECT_EQ(PRESPsServiceWriterRO_compare(&left, &right), 0);
    // The writer compare also covers the kind mask: 2 against 1 gives 1, with a message of its
    // own.
    left.endpoint.endpointKindMask = 2;
    EXPECT_EQ(PRESPsServiceWriterRO_compare(&left, &right), 1);
    EXPECT_TRUE(logtest::logged("writer kind mask"));
    // The mask is put back first, so that vendor id 0 against 0x01C5 is the one difference left.
    left.endpoint = base();
    left.endpoint.vendorId = 0;
    EXPECT_EQ(PRESPsServiceWriterRO_compare(&left, &right), -1);
    EXPECT_TRUE(logtest::logged("immutable endpoint ro"));
}

} // namespace
