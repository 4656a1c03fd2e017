/* The service request channel between two participants on loopback: a
 * sample directed to one reader (write, dispose, unregister with a target
 * handle) is acknowledged like any other, a directed unregistration
 * gives the instance's room in the writer back, and the reader purges
 * the instances of finished exchanges. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Dds.h"
#include "support/ServiceRequestGuids.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/Zephc.h"

namespace servicerequestackstest {
namespace {

using namespace std::chrono_literals;
using servicerequestguids::guidOfWords;

zephc::ParticipantOptions channelOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.leaseSeconds = 5;
    return options;
}

DDS_GUID_t serviceReaderOf(const zephc::Participant &p)
{
    return servicerequestguids::serviceReaderGuidOf(p.guidPrefix());
}

DDS_GUID_t exchangeInstance(uint32_t n)
{
    const uint32_t words[4] = {0x5EB1CE00u, 0, 0, n};
    return guidOfWords(words);
}

/* What the receiving side's listener saw: its valid samples. */
struct Received {
    std::atomic<int> samples{0};

    static void onSample(void *data, const DDS_ServiceRequest *, const DDS_ServiceRequestSampleInfo *info)
    {
        if (info->valid_data) static_cast<Received *>(data)->samples.fetch_add(1);
    }
};

/* A sending participant and a receiving one whose channel listener
 * counts what arrives (replies, service id 5, go to the listener). */
class ZephcServiceRequestAcks : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        const int32_t domain = testsupport::claimedDomain();
        receiving_ = zephc::Participant::create(channelOptions(domain));
        sending_ = zephc::Participant::create(channelOptions(domain));
        ASSERT_NE(receiving_, nullptr) << logtest::allLogged();
        ASSERT_NE(sending_, nullptr) << logtest::allLogged();
        writer_ = DDS_DomainParticipant_get_builtin_datawriterI(DDS_DomainParticipant_of(sending_.get()),
                                                                DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
        ASSERT_NE(writer_, nullptr);
        const DDS_GUID_t reader = serviceReaderOf(*receiving_);
        DDS_GUID_to_instance_handle(&reader, &target_);
        listener_ = DDS_ServiceRequestListener{Received::onSample, &received_};
        ASSERT_EQ(
            DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(receiving_.get()), &listener_),
            DDS_RETCODE_OK);
    }
    void TearDown() override
    {
        if (receiving_ != nullptr) {
            (void)DDS_DomainParticipant_set_service_request_listenerI(DDS_DomainParticipant_of(receiving_.get()),
                                                                      nullptr);
        }
        sending_.reset();
        receiving_.reset();
        LogFixture::TearDown();
    }

    DDS_ServiceRequest reply(uint32_t n) const
    {
        DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
        sample.service_id = DDS_MONITORING_SERVICE_REPLY_ID;
        sample.instance_id = exchangeInstance(n);
        return sample;
    }
    /* Writes the sample to target until the receiving side saw it: the
     * channels have matched. */
    bool writeUntilSeen(uint32_t n, const DDS_InstanceHandle_t *target)
    {
        const DDS_ServiceRequest sample = reply(n);
        const int before = received_.samples.load();
        return testsupport::pollUntil([&] {
            const DDS_ReturnCode_t rc =
                DDS_DataWriter_write_w_params_untyped_generalI(writer_, target, &sample, nullptr);
            if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_TIMEOUT) return false;
            return testsupport::pollUntil([&] { return received_.samples.load() > before; }, 300ms);
        });
    }
    bool acknowledged(int32_t seconds)
    {
        const DDS_Duration_t timeout{seconds, 0};
        return DDS_DataWriter_wait_for_acknowledgments(writer_, &timeout) == DDS_RETCODE_OK;
    }

    std::unique_ptr<zephc::Participant> receiving_;
    std::unique_ptr<zephc::Participant> sending_;
    DDS_DataWriter *writer_ = nullptr;
    DDS_InstanceHandle_t target_ = DDS_HANDLE_NIL;
    Received received_;
    DDS_ServiceRequestListener listener_{};
};

/* 100 directed disposes of one instance in a row: each is taken at once
 * (the writer never blocks, so a full queue would be TIMEOUT), all reach
 * the reader and all are acknowledged. */
TEST_F(ZephcServiceRequestAcks, DirectedDisposesAreAcknowledged)
{
    ASSERT_TRUE(writeUntilSeen(1, &target_)) << logtest::allLogged();
    ASSERT_TRUE(acknowledged(30)) << "the directed write";
    const DDS_ServiceRequest sample = reply(1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(writer_, &target_, &sample, nullptr), DDS_RETCODE_OK)
            << "dispose " << i << "\n"
            << logtest::allLogged();
    }
    EXPECT_TRUE(acknowledged(30)) << logtest::allLogged();
}

/* Directed unregistrations of exchanges with instances of their own, far
 * more than the writer holds: each instance's room comes back. */
TEST_F(ZephcServiceRequestAcks, DirectedUnregistrationsGiveTheWritersRoomBack)
{
    ASSERT_TRUE(writeUntilSeen(0, &target_)) << logtest::allLogged();
    for (uint32_t n = 1; n <= 300; ++n) {
        const DDS_ServiceRequest sample = reply(n);
        DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
        ASSERT_TRUE(testsupport::pollUntil(
            [&] {
                rc = DDS_DataWriter_write_w_params_untyped_generalI(writer_, &target_, &sample, nullptr);
                return rc != DDS_RETCODE_TIMEOUT;
            },
            10s))
            << "exchange " << n << ": the writer's room never came back\n"
            << logtest::allLogged();
        ASSERT_EQ(rc, DDS_RETCODE_OK);
        ASSERT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(writer_, &target_, &sample, nullptr),
                  DDS_RETCODE_OK);
    }
    EXPECT_TRUE(acknowledged(30)) << logtest::allLogged();
}

/* 20,000 exchanges in a row, each on an instance of its own that its
 * sender unregisters (every other one disposed first) once it arrived,
 * far more than the 8,192 instances the receiving reader has room for:
 * the reader purges the instances of finished exchanges, so every one
 * still arrives. */
TEST_F(ZephcServiceRequestAcks, ExchangesWithoutEndKeepWorking)
{
    ASSERT_TRUE(writeUntilSeen(0, &target_)) << logtest::allLogged();
    for (uint32_t n = 1; n <= 20000u; ++n) {
        const DDS_ServiceRequest sample = reply(n);
        const int before = received_.samples.load();
        DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
        ASSERT_TRUE(testsupport::pollUntil(
            [&] {
                rc = DDS_DataWriter_write_w_params_untyped_generalI(writer_, &target_, &sample, nullptr);
                return rc != DDS_RETCODE_TIMEOUT;
            },
            10s))
            << "exchange " << n;
        ASSERT_EQ(rc, DDS_RETCODE_OK) << "exchange " << n;
        ASSERT_TRUE(testsupport::pollUntil([&] { return received_.samples.load() > before; }, 10s))
            << "exchange " << n << " never arrived\n"
            << logtest::allLogged();
        if (n % 2 == 1) {
            ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(writer_, &target_, &sample, nullptr),
                      DDS_RETCODE_OK);
        }
        ASSERT_EQ(DDS_DataWriter_unregister_instance_w_params_untyped_generalI(writer_, &target_, &sample, nullptr),
                  DDS_RETCODE_OK);
    }
}

} // namespace
} // namespace servicerequestackstest
