/* What the distributed logger's tests share: a logger record built by hand
 * around options (no singleton), and typed takes. */
#ifndef tests_dist_logger_logger_LoggerTestSupport_h
#define tests_dist_logger_logger_LoggerTestSupport_h

#include <gtest/gtest.h>

#include <memory>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "dist_logger/logger/DistLogger.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace dllogtest {

/* A participant of a claimed domain that matches its own endpoints,
 * without discovery. */
inline std::unique_ptr<zephc::Participant> localParticipant()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    return zephc::Participant::create(options);
}

/* The options of a participant of `domain` that finds its peers over UDPv4
 * on loopback only (no multicast). */
inline zephc::ParticipantOptions udpOnly(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.transports = zephc::TRANSPORT_UDPV4;
    options.multicastAddress.clear();
    options.initialPeers = {"127.0.0.1"};
    return options;
}

/* Points the logger singleton at `participant` with remote administration
 * on, nothing echoed and no infrastructure messages, and gives it back in
 * `logger`; what the first call prints is swallowed. */
inline void startAdministeredLogger(DDS_DomainParticipant *participant, ORX_DL_DistLogger **logger)
{
    ORX_DL_Options *options = ORX_DL_Options_createDefault();
    options->domainParticipant = participant;
    options->remoteAdministrationEnabled = 1;
    options->echoToStdout = 0;
    options->logInfrastructureMessages = 0;
    ASSERT_EQ(ORX_DL_DistLogger_setOptions(options), 1);
    (void)ORX_DL_Options_delete(options);
    testing::internal::CaptureStdout();
    *logger = ORX_DL_DistLogger_getInstance();
    (void)testing::internal::GetCapturedStdout();
}

/* A logger record with its own options and State, as creation fills them
 * before the entities; the entities are the test's. */
class HandLogger {
public:
    HandLogger()
    {
        logger_.options = ORX_DL_Options_createDefault();
        logger_.filterLevel = ORX_DL_LEVEL_INFO;
        logger_.state = ORX_DL_ADMIN_StateTypeSupport_create_data();
        logger_.stateInstanceHandle = DDS_HANDLE_NIL;
        (void)DDS_Cookie_t_initialize(&logger_.stateCookie);
    }
    ~HandLogger()
    {
        ORX_DL_DDSEntities_delete(logger_.entities);
        (void)ORX_DL_ADMIN_StateTypeSupport_delete_data(logger_.state);
        (void)ORX_DL_Options_delete(logger_.options);
    }
    HandLogger(const HandLogger &) = delete;
    HandLogger &operator=(const HandLogger &) = delete;
    ORX_DL_DistLogger *get() { return &logger_; }
    ORX_DL_Options *options() { return logger_.options; }

private:
    ORX_DL_DistLogger logger_{};
};

} // namespace dllogtest

#endif /* tests_dist_logger_logger_LoggerTestSupport_h */
