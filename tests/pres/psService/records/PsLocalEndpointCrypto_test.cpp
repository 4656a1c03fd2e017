/* The crypto handle of a local writer and reader with a security
 * interceptor installed: registered at creation (a refusal fails the
 * creation and leaves no endpoint), unregistered when the endpoint is
 * destroyed (a refusal is logged and the handle forgotten all the same), and nothing at all without an
 * interceptor. */
#include <gtest/gtest.h>

#include "pres/psService/PsLocalEndpointFixture.h"
#include "pres/psService/records/PsLocalEndpointCrypto.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "support/PsServiceSecurityStandIn.h"

namespace {

class LocalEndpointCryptoTest : public LocalEndpointTest {
protected:
    void SetUp() override
    {
        LocalEndpointTest::SetUp();
        start();
    }
    void TearDown() override
    {
        if (service_ != nullptr) PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
        LocalEndpointTest::TearDown();
    }
    void secure() { PRESPsService_setSecurityPlugins(service_, &standIn_.operations, &standIn_.interceptor); }
    // Searches from the newest call backwards and returns null if there was none. The pointer
    // refers into standIn_.calls, so use it before further calls are recorded or the list is
    // cleared.
    const pssecurity::Call *last(const std::string &slot) const
    {
        for (auto it = standIn_.calls.rbegin(); it != standIn_.calls.rend(); ++it)
            if (it->slot == slot) return &*it;
        return nullptr;
    }
    // Reduces the destruction to success or failure; the reason code is dropped.
    bool destroy(void *endpoint)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsService_destroyLocalEndpoint(service_, &reason, nullptr, endpoint, worker_) != 0;
    }

    pssecurity::StandIn standIn_;
};

TEST_F(LocalEndpointCryptoTest, aWriterAndAReaderHoldAHandleFromCreationToDestruction)
{
    secure();
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub_, 0x02));
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub_, 0x04));
    ASSERT_TRUE(writer != nullptr && reader != nullptr) << logtest::allLogged();
    ASSERT_NE(writer->cryptoHandle, nullptr);
    ASSERT_NE(reader->cryptoHandle, nullptr);
    // Each endpoint must get a handle of its own, not a shared one.
    EXPECT_NE(writer->cryptoHandle, reader->cryptoHandle);
    const pssecurity::Call *w = last("registerLocalWriter");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->guid.objectId, writer->guid.objectId) << "registered under its own GUID";
    // For a registration the recorded handle is the participant's, the parent under which the
    // endpoint is registered; for an unregistration below it is the endpoint's own.
    EXPECT_EQ(w->handle, participant_->security.localCryptoHandle) << "with the participant's crypto handle";
    ASSERT_NE(last("registerLocalReader"), nullptr);

    // Saved now because the endpoints must not be read once they are destroyed.
    void *const writerHandle = writer->cryptoHandle;
    void *const readerHandle = reader->cryptoHandle;
    ASSERT_TRUE(destroy(writer)) << logtest::allLogged();
    ASSERT_TRUE(destroy(reader)) << logtest::allLogged();
    const pssecurity::Call *uw = last("unregisterDataWriter");
    const pssecurity::Call *ur = last("unregisterDataReader");
    ASSERT_TRUE(uw != nullptr && ur != nullptr);
    EXPECT_EQ(uw->handle, writerHandle);
    EXPECT_EQ(ur->handle, readerHandle);
    // Unregistering clears the handle, so the later clean-up of the record does not make a second
    // call.
    EXPECT_EQ(standIn_.count("unregisterDataWriter"), 1) << "the record's finalizer finds nothing left";
}

/* Only endpoints security covers get a handle: user endpoints and the
 * secure builtin ones (0xFF prefix); the plain builtin endpoints meet
 * peers before authentication and are never protected. */
TEST_F(LocalEndpointCryptoTest, onlyEndpointsSecurityCoversAreRegistered)
{
    secure();
    // Pairs of object id and expected registration, passed straight to the registration function
    // so that ids of builtin endpoints can be tried without creating them.
    const struct {
        uint32_t objectId;
        bool registered;
    } cases[] = {{0x80000002u, true},  {0x00000107u, true},  {0xFF0202C3u, true}, {0xFF0003C2u, true},
                 {0x000100C2u, false}, {0x000201C3u, false}, {0x000003C7u, false}};
    for (const auto &c : cases) {
        // Cleared for each case so that the size checked below counts this case's calls only.
        standIn_.calls.clear();
        MIGRtpsGuid guid = participant_->guid;
        guid.objectId = c.objectId;
        // The low six bits give the kind, 0x02 or 0x03 being a writer; the mask drops the two bits
        // that mark builtin ids. So 0xFF0202C3 gives 0x03, a writer, and 0x000003C7 gives 0x07, a
        // reader.
        const int32_t isWriter = (c.objectId & 0x3Fu) == 0x02u || (c.objectId & 0x3Fu) == 0x03u ? 1 : 0;
        void *handle = nullptr;
        // Returns 1 for uncovered endpoints as well: needing no handle is not an error, and only
        // the handle tells the cases apart.
        EXPECT_EQ(PRESPsService_registerLocalEndpointCryptoHandle(service_, isWriter, &handle, &guid, nullptr, nullptr,
                                                                  worker_),
                  1)
            << std::hex << c.objectId;
        EXPECT_EQ(handle != nullptr, c.registered) << std::hex << c.objectId;
        EXPECT_EQ(standIn_.calls.size(), c.registered ? 1u : 0u) << std::hex << c.objectId;
        if (handle != nullptr) {
            EXPECT_EQ(PRESPsService_unregisterLocalEndpointCryptoHandle(service_, isWriter, &handle, &guid, worker_),
                      1);
        }
    }
}

TEST_F(LocalEndpointCryptoTest, aRefusedRegistrationFailsTheCreation)
{
    secure();
    standIn_.results["registerLocalWriter"] = 0;
    EXPECT_EQ(endpoint(pub_, 0x02), nullptr);
    EXPECT_TRUE(logtest::logged("FAILED TO REGISTER")) << logtest::allLogged();
    // The clean-up after the failed creation must not unregister a handle that was never given
    // out.
    EXPECT_EQ(standIn_.count("unregisterDataWriter"), 0) << "nothing was registered";
    standIn_.results.erase("registerLocalWriter");
    EXPECT_NE(endpoint(pub_, 0x02), nullptr) << "the failure left nothing behind";
}

TEST_F(LocalEndpointCryptoTest, aRefusedUnregistrationIsLoggedAndTheHandleForgotten)
{
    secure();
    auto *reader = static_cast<PRESPsReader *>(endpoint(sub_, 0x04));
    ASSERT_NE(reader, nullptr);
    // Set after creation, so the reader already holds a handle when the refusal comes.
    standIn_.results["unregisterDataReader"] = 0;
    EXPECT_FALSE(destroy(reader)) << "the destruction reports the refusal";
    EXPECT_TRUE(logtest::logged("FAILED TO UNREGISTER")) << logtest::allLogged();
    // The handle is dropped even after a refusal; if it were kept, the record's clean-up would ask
    // a second time.
    EXPECT_EQ(standIn_.count("unregisterDataReader"), 1) << "not asked again by the finalizer";
}

TEST_F(LocalEndpointCryptoTest, withoutAnInterceptorNoHandleIsMade)
{
    // The operations are installed but the interceptor is null, which shows that the interceptor
    // alone decides whether handles are made.
    PRESPsService_setSecurityPlugins(service_, &standIn_.operations, nullptr);
    auto *writer = static_cast<PRESPsWriter *>(endpoint(pub_, 0x02));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->cryptoHandle, nullptr);
    EXPECT_TRUE(standIn_.calls.empty());
    // Destroying an endpoint whose handle is null succeeds.
    EXPECT_TRUE(destroy(writer));
}

} // namespace
