/* The fixture of the channel tests outside the presentation service's own
 * folder: a service made and enabled inside the participant's exclusive area,
 * as the API library runs it (remote assertion needs that area). */
#ifndef tests_pres_EnabledPsServiceFixture_h
#define tests_pres_EnabledPsServiceFixture_h

#include <gtest/gtest.h>

#include "pres/psService/PsServiceFixture.h"
#include "support/LogFixture.h"

namespace {

class EnabledPsServiceTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
    }
};

} // namespace

#endif /* tests_pres_EnabledPsServiceFixture_h */
