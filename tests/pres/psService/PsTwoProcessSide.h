/* One side of a test that runs the service in two processes (or the only
 * side of one that runs it in one): a participant of its own prefix with
 * its service on its own UDPv4 port on loopback, and what
 * PsServiceSideSetup.h makes on them. */
#ifndef tests_pres_psService_PsTwoProcessSide_h
#define tests_pres_psService_PsTwoProcessSide_h

#include "PsServiceFixture.h"
#include "PsServiceSideSetup.h"
#include "support/LogFixture.h"

namespace {

/* One side: a participant of the prefix given with its service on its own
 * port, the type "Six", the topic and both groups enabled. */
class PsTwoProcessSide : public PsServiceTest {
protected:
    void SetUp() override {}

    void TearDown() override
    {
        sixtype::destroyTestEntities(service_, participant_, side_.topic, "Six", worker_);
        if (database_ != nullptr) PsServiceTest::TearDown();
    }

    /* hook runs after the service exists and before it is enabled (the
     * receive threads read the protocol listeners from then on). */
    template <typename Hook>
    void startSide(const MIGRtpsGuid &own, uint32_t port, const char *topicName, Hook hook)
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        /* As the API library does: the service works inside the
         * participant's area, which remote assertion and linking need. */
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        hook();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        ASSERT_TRUE(pstwoside::setUpSideEntities(participant_, service_, port, topicName, &sizes_, &side_, worker_))
            << logtest::allLogged();
    }

    /* assertAsRemote: the endpoint asks to be asserted as a remote
     * endpoint of its own service too; liveliness, when given, replaces
     * the default liveliness QoS. */
    PRESPsWriter *enabledWriter(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        return pstwoside::enabledWriter(service_, side_, reliability, assertAsRemote, liveliness, worker_);
    }

    PRESPsReader *enabledReader(int32_t reliability, bool assertAsRemote = false,
                                const PRESLivelinessQosPolicy *liveliness = nullptr)
    {
        return pstwoside::enabledReader(service_, side_, reliability, assertAsRemote, liveliness, worker_);
    }

    int32_t publicationMatched(PRESPsWriter *writer) { return pstwoside::publicationMatched(writer, worker_); }
    int32_t subscriptionMatched(PRESPsReader *reader) { return pstwoside::subscriptionMatched(reader, worker_); }

    static inline whdtest::TypeSizes sizes_{};
    pstwoside::SideEntities side_;
};

} // namespace

#endif /* tests_pres_psService_PsTwoProcessSide_h */
