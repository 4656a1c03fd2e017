/* Instance lookup and durable-subscription information of a writer through
 * the real writer-history driver and in-memory history. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsEndpointQuery.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/PsWriterInstance.h"
#include "pres/psService/RecordingWriterService.h"
#include "support/LogCapture.h"

namespace {

class PsEndpointQueryTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
    }
    void start(uint32_t objectId = 0x102)
    {
        psrig::WriterSettings s;
        s.objectId = objectId;
        s.keyKind = 2;
        ASSERT_TRUE(rig_.start(s));
        rig_.service.bestEffortWriterService = &recorder_.parent;
    }
    PRESInstanceHandle lookup(unsigned char key)
    {
        unsigned char sample[16] = {key};
        PRESInstanceHandle handle;
        memset(&handle, 0xCD, sizeof(handle));
        PRESPsWriter_lookupInstance(&rig_.writer, sample, &handle, rig_.worker);
        return handle;
    }
    static bool isNil(const PRESInstanceHandle &h)
    {
        static const uint8_t zero[16] = {};
        return memcmp(h.keyHash, zero, 16) == 0 && h.length == 16 && h.kind == PRES_INSTANCE_HANDLE_KIND_NONE;
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
};

TEST_F(PsEndpointQueryTest, writerLookupFindsOnlyRegisteredInstances)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);

    const PRESInstanceHandle found = lookup(9);
    EXPECT_EQ(memcmp(found.keyHash, registered.keyHash, 16), 0);
    EXPECT_EQ(found.length, 16);
    EXPECT_EQ(found.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
    EXPECT_TRUE(isNil(lookup(8)));
}

TEST_F(PsEndpointQueryTest, writerLookupByGuidKeyTakesTheSampleAsTheKey)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);
    rig_.sizes.keyKind = PRES_TYPEPLUGIN_GUID_KEY;
    // The GUID {0, 0, 0, 9} has the key hash of the registered instance.
    const MIGRtpsGuid key = {0, 0, 0, 9};
    PRESInstanceHandle handle{};
    PRESPsWriter_lookupInstance(&rig_.writer, &key, &handle, rig_.worker);
    EXPECT_EQ(memcmp(handle.keyHash, registered.keyHash, 16), 0);
    const MIGRtpsGuid other = {0, 0, 0, 8};
    PRESPsWriter_lookupInstance(&rig_.writer, &other, &handle, rig_.worker);
    EXPECT_TRUE(isNil(handle));
}

TEST_F(PsEndpointQueryTest, writerLookupGivesNilWithoutAKeyOrAnEnabledWriter)
{
    start();
    PRESInstanceHandle registered{};
    unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    ASSERT_EQ(PRESPsWriter_registerInstance(&rig_.writer, &registered, sample, nullptr, rig_.worker), 1);
    logtest::ScopedCapture capture;

    rig_.sizes.keyKind = 0;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_EQ(logtest::countLogged("keyKind"), 0);

    rig_.sizes.keyKind = 7;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_TRUE(logtest::logged("keyKind"));

    rig_.sizes.keyKind = PRES_TYPEPLUGIN_USER_KEY;
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    logtest::clearCaptured();
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_TRUE(logtest::logged(PRES_PS_SERVICE_WRITER_TABLE));
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsEndpointQueryTest, writerOfAnUnkeyedKindNeverLooks)
{
    start(0x103);
    rig_.sizes.keyKind = 7; // would log if it were asked
    logtest::ScopedCapture capture;
    EXPECT_TRUE(isNil(lookup(9)));
    EXPECT_FALSE(logtest::logged("keyKind"));
}

TEST_F(PsEndpointQueryTest, durableSubscriptionInfoOfAnUnknownNameIsNone)
{
    start();
    void *info = reinterpret_cast<void *>(1);
    EXPECT_EQ(PRESPsWriter_getDurableSubscriptionInfo(&rig_.writer, &info, "nobody", rig_.worker), 1);
    EXPECT_EQ(info, nullptr);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(PRESPsWriter_getDurableSubscriptionInfo(&rig_.writer, &info, "nobody", rig_.worker), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

} // namespace
