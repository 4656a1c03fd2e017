// The passive facade: processing a message and firing events happen on the
// caller's thread; no entry port starts a thread; delete stops everything
// itself.
#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include "commend/FacadeTestSupport.h"
#include "support/AllocFailureWalk.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/passiveFacade/PassiveFacade.h"
#include "netio_cap/manager/Manager.h"
#include "event/generator/Generator.h"
#include "netio/sender/Sender.h"
#include "vrak/table/Cursor.h"

namespace {

using facadetest::CountingListener;

/* Threads of this process now. */
int threadCount()
{
    int n = 0;
    DIR *tasks = opendir("/proc/self/task");
    // No running process has zero threads, so -1 cannot be mistaken for a real count.
    if (tasks == nullptr) {
        return -1;
    }
    while (const dirent *entry = readdir(tasks)) {
        // The directory holds one entry per thread, named by its numeric id. Only "." and ".."
        // begin with a dot, so a process with three threads has five entries and counts 3.
        n += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return n;
}

// Receives one posted event and records how often and on which thread it fired. The generator
// keeps a pointer to the listener, so an object must outlive its posting: it has to be fired, or
// the queue deleted, before it leaves scope.
struct FiredEvent {
    ORXEventListener listener; /* first */
    int calls = 0;
    std::thread::id thread;
};

int32_t onEvent(const ORXEventListener *l, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *) noexcept
{
    // The listener is at offset 0, so the address the generator hands back is also that of the
    // whole FiredEvent. The const has to go because the callback writes its counters there.
    auto *self = const_cast<FiredEvent *>(reinterpret_cast<const FiredEvent *>(l));
    ++self->calls;
    self->thread = std::this_thread::get_id();
    return 0; /* not re-armed */
}

// Holds at most one facade at a time in facade_. A test that deletes its facade early must set
// facade_ to null, or TearDown would delete it a second time.
class PassiveFacadeTest : public facadetest::FacadeFixture {
protected:
    void TearDown() override
    {
        // The facade goes before the base fixture is torn down, since its deletion still uses
        // worker_. After a refused creation or an early delete this runs with a null facade_.
        COMMENDPassiveFacade_delete(facade_, worker_);
        facade_ = nullptr;
        FacadeFixture::TearDown();
    }

    COMMENDPassiveFacade *make()
    {
        // Reads property_ at the time of the call, so a test changes its settings first. One clock
        // serves as both clock arguments. The result overwrites facade_, so an earlier facade must
        // already have been deleted.
        facade_ = COMMENDPassiveFacade_new(factory_, database_, participantEa_, clock_, clock_, &property_,
                                           configurator_, worker_);
        return facade_;
    }

    int32_t process()
    {
        // The descriptor is rebuilt for each call, so every message is offered the full 65536
        // octets whatever length the previous one had.
        VRAKBuffer buffer = {(int32_t)sizeof(storage_), storage_};
        return COMMENDPassiveFacade_processMessage(facade_, &buffer, worker_);
    }

    COMMENDPassiveFacade *facade_ = nullptr;
    char storage_[65536];
};

TEST_F(PassiveFacadeTest, ZeroGuidPrefixIsRefused)
{
    property_.guidPrefix = {0, 0, 0};
    EXPECT_EQ(make(), nullptr);
    EXPECT_TRUE(logtest::logged("!precondition"));
}

TEST_F(PassiveFacadeTest, MessagesAreProcessedOnTheCallersThread)
{
    ASSERT_NE(make(), nullptr) << logtest::allLogged();
    /* Whatever the property asked, the caller's thread takes any resource. */
    EXPECT_EQ(facade_->property.receiver.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE, 0u);
    EXPECT_NE(facade_->property.receiver.flags & ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED, 0u);

    const uint32_t port = facadetest::freeLoopbackPort();
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(port);
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Counted after the facade exists, so the comparison below covers only what adding the entry
    // port does.
    const int threadsBefore = threadCount();
    ASSERT_EQ(COMMENDFacade_addEntryport(&facade_->head, &entryport, &info, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(threadCount(), threadsBefore); /* no receive thread */
    CountingListener counter;
    // The listener has to be registered before the message is processed, or there would be nobody
    // to count it.
    listen(facade_->head.interpreter, &counter);

    sendData(&facade_->head, port, 1);
    // One call handles the one message sent. The count is checked straight after it with no
    // waiting, which holds only if the listener ran inside the call.
    ASSERT_EQ(process(), 1) << logtest::allLogged();
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_FALSE(counter.onOtherThread.load());

    /* A bare header is received but not parsed: its refused version would
     * be counted otherwise, as it is with four more octets. */
    for (const int32_t length : {20, 24}) {
        // The order of the lengths matters because the statistic accumulates: 20 octets leave it
        // at 0, then 24 raise it to 1. Processing returns 1 in both cases, so a refused version is
        // not reported as a failed receive.
        sendRaw(&facade_->head, port, REFUSED_VERSION, length);
        ASSERT_EQ(process(), 1);
        EXPECT_EQ(facade_->head.interpreter->statistics.unsupportedVersionCount, length == 20 ? 0u : 1u);
    }
    // Still the one call from the data message: neither raw message reached the listener.
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(COMMENDFacade_removeEntryport(&facade_->head, &entryport, worker_),
              (int32_t)VRAK_CURSOR_FAIL_REASON_NONE);
}

TEST_F(PassiveFacadeTest, DueEventsFireOnTheCallersThread)
{
    ASSERT_NE(make(), nullptr);
    FiredEvent event;
    event.listener.onEvent = onEvent;
    ORXNtpTime now;
    // The current time becomes the due time, so the event is already due when the facade is asked
    // to fire.
    ASSERT_EQ(ORXClock_getTime(clock_, &now), 1);
    const ORXNtpTime snooze = {0, 0};
    ORXEventCookie cookie{};
    ASSERT_EQ(
        ORXEventGenerator_postEvent(facade_->head.eventGenerator, &now, &snooze, &event.listener, &cookie, 0, nullptr),
        1);
    EXPECT_EQ(event.calls, 0); /* nothing fires by itself */
    // The callback returns 0, so this call also takes the event off the queue for good and nothing
    // refers to the local object at tear-down.
    COMMENDPassiveFacade_fireAllEvents(facade_, worker_, nullptr, nullptr);
    EXPECT_EQ(event.calls, 1);
    EXPECT_EQ(event.thread, std::this_thread::get_id());
}

TEST_F(PassiveFacadeTest, DeleteRunsTheWakeUpItselfOnce)
{
    ASSERT_NE(make(), nullptr);
    const ORXNetioLocatorInfo info = netiotest::loopbackLocatorInfo(facadetest::freeLoopbackPort());
    VRAKWeakReference entryport = VRAK_WEAK_REFERENCE_INITIALIZER;
    // This entry port is never removed by the test, so the wake-up and the delete both meet a
    // facade that still has one.
    ASSERT_EQ(COMMENDFacade_addEntryport(&facade_->head, &entryport, &info, worker_), 1);
    EXPECT_EQ(facade_->state, COMMEND_PASSIVE_FACADE_STATE_CREATED);
    ASSERT_EQ(COMMENDPassiveFacade_preShutdownWakeup(facade_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(facade_->state, COMMEND_PASSIVE_FACADE_STATE_WOKEN);
    EXPECT_EQ(facade_->finalizedCount, 3);
    /* Delete (in tear-down) finds it woken; a fresh facade is woken by it. */
    COMMENDPassiveFacade_delete(facade_, worker_);
    facade_ = nullptr;
    // This second facade goes to delete straight from its created state, so delete has to do the
    // wake-up itself.
    ASSERT_NE(make(), nullptr);
    COMMENDPassiveFacade_delete(facade_, worker_);
    facade_ = nullptr;
    // Checked after both deletions, so the log covers the facade woken by hand and the one woken
    // by delete.
    EXPECT_FALSE(logtest::logged("!precondition")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("!delete")) << logtest::allLogged();
}

/* A best-effort writer service's completion and keep-liveliness events name
 * listeners inside the service. In the documented order (wake-up, service
 * shut down and deleted, facade deleted) events still queued never reach the
 * deleted service: a fire after the wake-up fires nothing, and delete frees
 * them unfired (ASan reports the freed service otherwise). */
TEST_F(PassiveFacadeTest, EventsQueuedForADeletedServiceNeverFire)
{
    ASSERT_NE(make(), nullptr);
    // The service works with this area until it is deleted, so the area is destroyed only at the
    // end of the test.
    VRAKExclusiveArea *tablesEa = VRAKDatabase_createExclusiveAreaEx(database_, 2, "service tables", worker_);
    ASSERT_NE(tablesEa, nullptr);
    COMMENDBeWriterService *service = COMMENDBeWriterService_new(database_, &facade_->head, nullptr, tablesEa, worker_);
    ASSERT_NE(service, nullptr) << logtest::allLogged();
    ORXNtpTime now;
    ASSERT_EQ(ORXClock_getTime(clock_, &now), 1);
    const ORXNtpTime snooze = {0, 0};
    ORXEventCookie cookie{};
    // Both listeners are embedded in the service, so from here on the queue holds pointers into
    // memory that deleteService releases.
    for (ORXEventListener *listener :
         {&service->asynchPubCompleteListener.listener, &service->keepLivelinessListener.listener}) {
        ASSERT_EQ(ORXEventGenerator_postEvent(facade_->head.eventGenerator, &now, &snooze, listener, &cookie,
                                              (int32_t)sizeof(cookie), nullptr),
                  1);
    }
    // A witness the test can read: it is queued beside the service's events and equally due, and
    // its counter stays valid after the service is gone.
    FiredEvent other;
    other.listener.onEvent = onEvent;
    ASSERT_EQ(
        ORXEventGenerator_postEvent(facade_->head.eventGenerator, &now, &snooze, &other.listener, &cookie, 0, nullptr),
        1);

    // The wake-up must come before the service is deleted. It is what stops later fire calls from
    // reaching the queued pointers.
    ASSERT_EQ(COMMENDPassiveFacade_preShutdownWakeup(facade_, worker_), 1) << logtest::allLogged();
    service->parent.shutdown(&service->parent, worker_);
    VRAKDatabase_cleanup(database_, nullptr, worker_);
    service->parent.deleteService(&service->parent, worker_);
    EXPECT_EQ(COMMENDPassiveFacade_fireAllEvents(facade_, worker_, nullptr, nullptr), 0);
    EXPECT_EQ(COMMENDPassiveFacade_fireEventWithParams(facade_, 1, worker_, nullptr), 0);
    EXPECT_EQ(other.calls, 0) << "nothing fires after the wake-up";
    // The three events are still queued here. The witness is still in scope, so its count can be
    // read again after the delete.
    COMMENDPassiveFacade_delete(facade_, worker_);
    facade_ = nullptr;
    VRAKDatabase_destroyExclusiveArea(database_, tablesEa);
    EXPECT_EQ(other.calls, 0);
}

/* With capture switched on process-wide the facade has its capture
 * manager, which the services' check reports. */
TEST_F(PassiveFacadeTest, CaptureManagerOnlyWhenCaptureIsEnabled)
{
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(facade_->head.captureManager, nullptr);
    EXPECT_EQ(COMMENDFacade_isNetworkCaptureEnabled(&facade_->head), 0);
    // The manager is set up at creation, so a facade made before the switch cannot show the change
    // and a new one is needed.
    COMMENDPassiveFacade_delete(facade_, worker_);
    facade_ = nullptr;

    ASSERT_EQ(ORXNetioCap_enableNetworkCapture(), 1);
    ASSERT_NE(make(), nullptr) << logtest::allLogged();
    EXPECT_NE(facade_->head.captureManager, nullptr);
    EXPECT_EQ(COMMENDFacade_isNetworkCaptureEnabled(&facade_->head), 1);
    // The same facade reports 0 at once, so the check follows the process-wide switch and not just
    // the presence of a manager. Switching off also keeps the setting from leaking into later
    // tests.
    ORXNetioCap_disableNetworkCapture();
    EXPECT_EQ(COMMENDFacade_isNetworkCaptureEnabled(&facade_->head), 0);
}

/* Creation failures, on a plain database that only this thread cleans (the
 * walk counts every heap block). */
TEST(PassiveFacadeCreation, EveryFailureIsUndone)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(256);
    ASSERT_NE(factory, nullptr);
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "main");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
    VRAKDatabase *database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
    ASSERT_NE(database, nullptr);
    VRAKExclusiveArea *participantEa = VRAKDatabase_createExclusiveAreaEx(database, 5, "participant", worker);
    VRAKExclusiveArea *configuratorEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "configurator", worker);
    ORXNetioConfigurator *configurator = ORXNetioConfigurator_new(nullptr, database, configuratorEa, nullptr, worker);
    ASSERT_NE(configurator, nullptr);
    ORXClock *clock = ORXSystemClock_new();
    COMMENDActiveFacadeProperty property;
    COMMENDActiveFacadeProperty_initialize(&property);
    property.guidPrefix = {1, 2, 3};
    // The mask is global to the process, so it is saved here and restored after the walk. Zero
    // holds back the COMMEND lines that the injected failures would otherwise produce.
    const uint32_t savedMask = COMMENDLog_g_instrumentationMask;
    COMMENDLog_g_instrumentationMask = 0;

    // The lambda is one complete attempt: create, wake, delete, clean up. Everything it borrows
    // was made outside, so each attempt must leave the database as it found it. It returns whether
    // creation succeeded, even if a wake-up failed afterwards.
    const allocwalk::Result r = allocwalk::walk([&] {
        COMMENDPassiveFacade *f =
            COMMENDPassiveFacade_new(factory, database, participantEa, clock, clock, &property, configurator, worker);
        const bool made = f != nullptr;
        /* A wake-up that failed (here: an injected failure) is retried. */
        for (int i = 0; made && i < 3 && f->state != COMMEND_PASSIVE_FACADE_STATE_WOKEN; ++i) {
            (void)COMMENDPassiveFacade_preShutdownWakeup(f, worker);
        }
        COMMENDPassiveFacade_delete(f, worker);
        /* What a failed creation removed is freed by the next clean-ups. */
        for (int i = 0; i < 4; ++i) {
            VRAKDatabase_cleanup(database, nullptr, worker);
        }
        return made;
    });
    EXPECT_TRUE(r.completed);

    COMMENDLog_g_instrumentationMask = savedMask;
    ORXSystemClock_delete(clock);
    EXPECT_EQ(ORXNetioConfigurator_shutdown(configurator, worker), 1);
    // The configurator stops during database clean-ups, not inside the shutdown call. The bound of
    // 10 keeps a configurator that never stops from hanging the test.
    for (int i = 0; i < 10 && configurator->state != ORX_NETIO_CONFIGURATOR_STATE_STOPPED; ++i) {
        VRAKDatabase_cleanup(database, nullptr, worker);
    }
    ORXNetioConfigurator_delete(configurator, worker);
    // Areas made from the database go before it, while the database's own area came from the
    // factory and can go only once the database is deleted. The factory is last.
    VRAKDatabase_destroyExclusiveArea(database, configuratorEa);
    VRAKDatabase_destroyExclusiveArea(database, participantEa);
    EXPECT_EQ(VRAKDatabase_delete(database, worker), 1);
    VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
    VRAKWorkerFactory_delete(factory);
}

} // namespace
