/* A reader service of its own over the fixture's interpreter, for the
 * anonymous and the best-effort reader services' tests: the fixture's own
 * listener dropped (it is not the service's), the counting facade wired to
 * the interpreter, the service's table area (5, below the interpreter's
 * table area 10) and a reader area above both (20); the service shut down,
 * cleaned up and deleted at the end. */
#ifndef tests_commend_anonr_ReaderServiceTestSupport_h
#define tests_commend_anonr_ReaderServiceTestSupport_h

#include <gtest/gtest.h>

#include "commend/anonr/ReaderReceiveTestSupport.h"
#include "commend/facade/FacadeOperations.h"
#include "vrak/database/Database.h"

namespace readertest {

/* Service: the service record (its head first, `base`); TableProperty: its
 * table settings; New: its constructor, given no table settings. */
template <class Service, class TableProperty,
          Service *(*New)(VRAKDatabase *, COMMENDFacade *, const TableProperty *, VRAKExclusiveArea *, VRAKWorker *)>
class ReaderServiceFixture : public ReaderReceiveFixture {
protected:
    CountingFacade facade{};
    VRAKExclusiveArea *serviceEa = nullptr, *readerEa = nullptr;
    Service *service = nullptr;

    /* The names of the two areas. */
    ReaderServiceFixture(const char *tablesArea, const char *readerArea)
        : tablesArea_(tablesArea), readerArea_(readerArea)
    {}

    void handle(MIGInterpreterContext *, const ORXNtpTime *, int32_t) override {}

    /* More of the facade, set before the service is made. */
    virtual void wireFacade() {}

    void SetUp() override
    {
        ReaderReceiveFixture::SetUp();
        const MIGInterpreterListenerKey k = interptest::key(gentest::LOCAL_PREFIX, WRITER_OID, interptest::READER_OID);
        ASSERT_EQ(MIGInterpreter_removeListener(interpreter, &k, worker), 1);
        facade.facade.addEntryport = CountingFacade::add;
        facade.facade.removeEntryport = CountingFacade::remove;
        facade.facade.interpreter = interpreter;
        wireFacade();
        serviceEa = VRAKDatabase_createExclusiveAreaEx(database, 5, tablesArea_, worker);
        readerEa = VRAKDatabase_createExclusiveAreaEx(database, 20, readerArea_, worker);
        service = New(database, &facade.facade, nullptr, serviceEa, worker);
        ASSERT_NE(service, nullptr);
    }

    void TearDown() override
    {
        if (service != nullptr) {
            service->base.shutdown(&service->base, worker);
            cleanup();
            service->base.deleteService(&service->base, worker);
        }
        VRAKDatabase_destroyExclusiveArea(database, readerEa);
        VRAKDatabase_destroyExclusiveArea(database, serviceEa);
        ReaderReceiveFixture::TearDown();
    }

    COMMENDReaderService *slots() { return &service->base; }

private:
    const char *tablesArea_;
    const char *readerArea_;
};

} // namespace readertest

#endif /* tests_commend_anonr_ReaderServiceTestSupport_h */
