/* The COMMEND module's own lines are made for the calling worker: with
 * the COMMEND masks off, a worker whose activity categories meet the
 * level's category mask still lets a service's or a facade's line through,
 * and one whose categories the mask filters out keeps it silent. Each
 * constructor refusing a missing argument is the line under test (the
 * worker is at hand there, nothing else is needed). */
#include <gtest/gtest.h>

#include <string>

#include "commend/CommendLog.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/ber/BeReaderService.h"
#include "commend/bew/BeWriterService.h"
#include "commend/passiveFacade/PassiveFacade.h"
#include "commend/srr/SrReaderService.h"
#include "commend/srw/SrWriterService.h"
#include "osapi/context/Context.h"
#include "support/WorkerFixture.h"
#include "vrak/worker/Worker.h"

namespace {

struct ServiceCase {
    const char *name;
    /* Calls the constructor without a database (the facades: without a
     * property); true when it refused. */
    bool (*refuse)(VRAKExclusiveArea *ea, VRAKWorker *worker);
};

const ServiceCase kServices[] = {
    {"ReliableWriter",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         const COMMENDSrWriterServiceProperty p = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
         return COMMENDSrWriterService_new(nullptr, nullptr, &p, ea, w) == nullptr;
     }},
    {"ReliableReader",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDSrReaderService_new(nullptr, nullptr, nullptr, ea, w) == nullptr;
     }},
    {"BestEffortWriter",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDBeWriterService_new(nullptr, nullptr, nullptr, ea, w) == nullptr;
     }},
    {"BestEffortReader",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDBeReaderService_new(nullptr, nullptr, nullptr, ea, w) == nullptr;
     }},
    {"AnonymousWriter",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         const COMMENDAnonWriterServiceTableProperty p = COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT;
         return COMMENDAnonWriterService_new(nullptr, nullptr, &p, ea, w) == nullptr;
     }},
    {"AnonymousReader",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDAnonReaderService_new(nullptr, nullptr, nullptr, ea, w) == nullptr;
     }},
    {"PassiveFacade",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDPassiveFacade_new(nullptr, nullptr, ea, nullptr, nullptr, nullptr, nullptr, w) == nullptr;
     }},
    {"ActiveFacade",
     [](VRAKExclusiveArea *ea, VRAKWorker *w) {
         return COMMENDActiveFacade_new(nullptr, nullptr, ea, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, w) == nullptr;
     }},
};

void PrintTo(const ServiceCase &c, std::ostream *os) { *os << c.name; }

class ServiceLogWorker : public workertest::WorkerFixture, public ::testing::WithParamInterface<ServiceCase> {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        ea_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 1, "service");
        ASSERT_NE(ea_, nullptr);
        worker_->activityContext = &context_;
        /* The masks hold every COMMEND line back; only the worker's
         * category can let one through, at the levels the services use
         * for these refusals. */
        COMMENDLog_g_instrumentationMask = 0;
        ORXLog_g_categoryMask[ORX_LOG_BIT_FATAL] = ORX_LOG_CATEGORY_USER;
        ORXLog_g_categoryMask[ORX_LOG_BIT_ERROR] = ORX_LOG_CATEGORY_USER;
    }

    void TearDown() override
    {
        if (worker_ != nullptr) worker_->activityContext = nullptr;
        if (ea_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(factory_, ea_);
        WorkerFixture::TearDown();
    }

    /* Each refusal is one "!precondition" line (ERROR or FATAL). */
    static int refusalsLogged() { return logtest::countLogged("!precondition"); }

    VRAKExclusiveArea *ea_ = nullptr;
    ORXOsapiContext context_{};
};

TEST_P(ServiceLogWorker, TheWorkersCategoryDecidesWhereTheMasksSayNo)
{
    context_.categoryFlags = ORX_LOG_CATEGORY_USER;
    ASSERT_TRUE(GetParam().refuse(ea_, worker_));
    EXPECT_EQ(refusalsLogged(), 1) << "a category in the mask lets the line through\n" << logtest::allLogged();

    logtest::clearCaptured();
    context_.categoryFlags = ORX_LOG_CATEGORY_SECURITY;
    ASSERT_TRUE(GetParam().refuse(ea_, worker_));
    EXPECT_EQ(refusalsLogged(), 0) << "a category the mask filters out stays silent\n" << logtest::allLogged();

    /* The masks still decide on their own. */
    COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR;
    ASSERT_TRUE(GetParam().refuse(ea_, worker_));
    EXPECT_EQ(refusalsLogged(), 1);
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceLogWorker, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<ServiceCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
