/* What the reliable writer service tests share: a participant's worth of
 * real parts (database, configurator, network sender, the RTPS generator
 * over a recording send port) with a hand-filled facade whose event
 * generator and entry-port operations record what they are asked. */
#ifndef tests_commend_srw_SrWriterServiceTestSupport_h
#define tests_commend_srw_SrWriterServiceTestSupport_h

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "commend/srw/SrWriterService.h"
#include "mig/generator/GeneratorTestSupport.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/NetioTestSupport.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "commend/common/EncapsulationInfo.h"

namespace srwtest {

/* An event generator that records each posting (thread-safe). */
struct RecordingEventGenerator {
    // post gets just the ORXEventGenerator pointer and casts it back to this struct, so generator
    // has to stay at offset zero; a member placed before it would make the cast point at the wrong
    // bytes.
    ORXEventGenerator generator; /* first member */
    struct Post {
        ORXNtpTime time;
        ORXEventListener *listener;
        ORXEventCookie cookie;
        int32_t cookieLength;
        std::string activity; /* the activity format, empty when none */
        uint64_t activityParameter;
    };
    std::mutex mutex;
    std::vector<Post> posts;
    bool fail = false;

    // Returns 1 for a recorded posting and 0 for a refused one. The second time argument is
    // ignored, so a test cannot check it through posts.
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t cookieLength, const ORXEventActivityInfo *info) noexcept
    {
        RecordingEventGenerator *self = reinterpret_cast<RecordingEventGenerator *>(g);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Read under the lock, and before anything is stored: a refused posting leaves no trace in
        // posts or count.
        if (self->fail) return 0;
        // Time and cookie are copied by value, so the record does not depend on the caller's
        // storage. The listener stays a pointer, because postsTo tells postings apart by its
        // address.
        Post p{*time, listener, *cookie, cookieLength, {}, 0};
        // Both the info and its format may be null, and assigning a null pointer to the string
        // would be undefined. In either case activity stays empty and the parameter 0. Of the
        // parameter storage just the first entry is kept.
        if (info != nullptr && info->activityResource.resource.format != nullptr) {
            p.activity = info->activityResource.resource.format;
            p.activityParameter = info->activityResource.parameterStorage[0];
        }
        self->posts.push_back(p);
        return 1;
    }
    RecordingEventGenerator() : generator{post} {}
    // Takes the lock, so a test may poll it while other threads are still posting; reading posts
    // directly gives no such protection.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return posts.size();
    }
};

/* The facade: recording entry-port operations over the real parts. */
struct TestFacade {
    // Offset zero again matters: addEntryport and removeEntryport cast the facade pointer back to
    // TestFacade to reach the records.
    COMMENDFacade facade; /* first member */
    std::mutex mutex;
    // Both vectors are histories that grow with each success and do not shrink on removal; open
    // derives the number of live ports from their sizes.
    std::vector<ORXNetioLocatorInfo> added;
    std::vector<VRAKWeakReference> removed;
    uint32_t nextPort = 1;
    // Counts successful adds over the facade's whole life, not the ports open now. With 2, the
    // first two adds succeed and the third returns 0, even if a port was removed in between.
    int failAddAfter = -1; /* fail the add after this many successes; -1 never */

    static int32_t addEntryport(COMMENDFacade *f, VRAKWeakReference *out, const ORXNetioLocatorInfo *info,
                                VRAKWorker *) noexcept
    {
        TestFacade *self = reinterpret_cast<TestFacade *>(f);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->failAddAfter >= 0 && (int)self->added.size() >= self->failAddAfter) return 0;
        // Recorded just before the reference is handed out. That reference carries an invented
        // manager address and a slot counted up from 1, so it can be compared and counted, but
        // must not be resolved through a real manager.
        self->added.push_back(*info);
        *out = VRAKWeakReference{reinterpret_cast<VRAKWeakReferenceManager *>(0x5EED), self->nextPort++, 1};
        return 1;
    }
    static int32_t removeEntryport(COMMENDFacade *f, const VRAKWeakReference *port, VRAKWorker *) noexcept
    {
        TestFacade *self = reinterpret_cast<TestFacade *>(f);
        std::lock_guard<std::mutex> lock(self->mutex);
        // The reference is not checked against those handed out. Removing the same port twice is
        // recorded twice and would upset the balance in open.
        self->removed.push_back(*port);
        return 1;
    }
    /* Drops one sender reference, as a facade does. */
    static void removeDestination(COMMENDFacade *f, ORXNetioSenderDestinationGroup *group,
                                  const VRAKWeakReference *destination, VRAKWorker *worker) noexcept
    {
        // Goes to the real sender, so facade.sender must be filled in before the service can drop
        // a destination; SetUp does that.
        ORXNetioSender_removeDestination(f->sender, group, destination, worker);
    }
    TestFacade()
    {
        // Operations and parts that are not set afterwards stay null. A test that makes the
        // service use a further facade operation has to supply it here.
        memset(&facade, 0, sizeof facade);
        facade.addEntryport = addEntryport;
        facade.removeEntryport = removeEntryport;
        facade.removeDestination = removeDestination;
    }
    size_t open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The subtraction is unsigned: with more removals than adds the result is a huge number
        // rather than a negative one, which still fails a comparison with 0.
        return added.size() - removed.size();
    }
};

/* Levels: the service's tables below the writers' areas, both below the
 * network sender's (the configurator's, 10). */
constexpr int32_t SERVICE_EA_LEVEL = 5;
constexpr int32_t WRITER_EA_LEVEL = 8;
constexpr int32_t INTERPRETER_EA_LEVEL = 20;

// SetUp builds the parts from the bottom up and creates the service last, once the facade it is
// given is complete. TearDown runs the other way, starting with the service. A part added here
// needs a place in both orders, and its pointer must be in the facade before the service is
// created.
class SrWriterServiceFixture : public netiotest::NetioFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the database, factory and worker used below are its
        // members.
        netiotest::NetioFixture::SetUp();
        fake_ = installFake("fake"); /* destinations of the fake class are reachable */
        makeSender();
        // The generator is given the addresses of port_ and time_.clock, both members of this
        // fixture, so TearDown deletes it while they still exist.
        generator_ = MIGGenerator_new(&gentest::LOCAL_PREFIX, &port_.port, nullptr, &time_.clock, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        facade_.facade.workerFactory = factory_;
        facade_.facade.database = database_;
        facade_.facade.participantClock = &time_.clock;
        facade_.facade.eventGenerator = &events_.generator;
        facade_.facade.sender = sender_;
        facade_.facade.configurator = configurator_;
        facade_.facade.generator = generator_;
        // The interpreter gets an area of its own, created first because the constructor call
        // takes it.
        interpreterEa_ = VRAKDatabase_createExclusiveAreaEx(database_, INTERPRETER_EA_LEVEL, "interpreter", worker_);
        ASSERT_NE(interpreterEa_, nullptr);
        interpreter_ = MIGInterpreter_new(database_, interpreterEa_, &gentest::LOCAL_PREFIX, &interpreterListener_,
                                          nullptr, &time_.clock, nullptr, worker_);
        ASSERT_NE(interpreter_, nullptr);
        facade_.facade.interpreter = interpreter_;
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, SERVICE_EA_LEVEL, "srw", worker_);
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, WRITER_EA_LEVEL, "srw writer", worker_);
        ASSERT_NE(serviceEa_, nullptr);
        ASSERT_NE(writerEa_, nullptr);
        const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        // The service is handed the address of facade_.facade, so tests can still change the
        // recording behaviour, such as failAddAfter, after SetUp.
        service_ = COMMENDSrWriterService_new(database_, &facade_.facade, &property, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr) << cfgtest::allLogged();
    }

    void TearDown() override
    {
        // The service goes first, while the generator, interpreter and areas it was created with
        // are still there.
        stopService();
        if (generator_ != nullptr) MIGGenerator_delete(generator_, worker_);
        if (interpreter_ != nullptr) {
            EXPECT_EQ(MIGInterpreter_shutdown(interpreter_, worker_), 1);
            // Shutdown does not finish the interpreter at once, so cleanup is repeated until the
            // state is FINALIZED. The limit of ten rounds keeps a stuck interpreter from hanging
            // the run.
            for (int i = 0; i < 10 && interpreter_->state != MIG_INTERPRETER_STATE_FINALIZED; ++i) cleanup();
            MIGInterpreter_delete(interpreter_, worker_);
        }
        // Areas are destroyed after the service and interpreter created with them, and before the
        // base TearDown, since the calls still need database_.
        VRAKDatabase_destroyExclusiveArea(database_, interpreterEa_);
        VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        netiotest::NetioFixture::TearDown();
    }

    void stopService()
    {
        // Lets a test stop the service itself: service_ is cleared at the end, so the later call
        // from TearDown returns here.
        if (service_ == nullptr) return;
        COMMENDSrWriterService_shutdown(&service_->base, worker_);
        for (int i = 0; i < 4; ++i) cleanup(); /* frees the records: their callbacks need the service */
        COMMENDSrWriterService_delete(&service_->base, worker_);
        service_ = nullptr;
    }

    COMMENDWriterService *ws() { return &service_->base; }

    /* createWriter with the fixture's listeners and area. */
    int32_t create(uint32_t oid, const COMMENDSrWriterServiceWriterProperty *p, VRAKWeakReference *wr,
                   const VRAKSequenceNumber *first = nullptr, const VRAKSequenceNumber *last = nullptr,
                   const VRAKSequenceNumber *firstUnacked = nullptr)
    {
        // One first and last pair is passed for both pairs of sequence-number arguments, so a test
        // cannot set them apart through this helper. The service takes firstUnacked through a
        // non-const pointer, hence the cast.
        return COMMENDSrWriterService_createWriter(ws(), wr, oid, &sampleListener_, &activityListener_,
                                                   &statusListener_, cookie_, p, first, last, first, last,
                                                   const_cast<VRAKSequenceNumber *>(firstUnacked), writerEa_, worker_);
    }

    /* The default property with one transport and one encapsulation, as
     * the presentation layer always gives. */
    static COMMENDSrWriterServiceWriterProperty defaults()
    {
        // Static because the returned property holds pointers to these two objects; as plain
        // locals they would dangle once the function returns. They are const and their
        // initialization is thread-safe, so several threads may call this at once.
        static const COMMENDTransportEncapsulationInfo transport = {nullptr, 1, {1}};
        static const ORXEncapsulationInfo encapsulation = {1, 0, 0, 0};
        COMMENDSrWriterServiceWriterProperty p;
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        p.transportEncapsulationCount = 1;
        p.transportEncapsulations = &transport;
        p.encapsulationInfoCount = 1;
        p.encapsulationInfos = &encapsulation;
        return p;
    }

    /* Copies of a writer's areas (a test's view; the service's own cursor
     * kinds are used so no table is left locked). */
    bool writerRecord(uint32_t oid, COMMENDSrWriterServiceWriterRO *ro, COMMENDSrWriterServiceWriterRW *rw)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &c, nullptr, worker_)) return false;
        // A missing record makes the result false without reporting a test failure, so callers can
        // also use this to check that a writer is gone.
        bool ok = VRAKCursor_gotoKeyEqual(c, nullptr, &oid) != 0;
        if (ok && ro != nullptr) memcpy(ro, VRAKCursor_getReadOnlyAreaFnc(c), sizeof *ro);
        if (ok && rw != nullptr) ok = VRAKCursor_copyReadWriteArea(c, nullptr, rw, (int32_t)sizeof *rw, 0, 0) != 0;
        // Reached whether or not the record was found, so a started cursor is finished on both
        // paths.
        VRAKCursor_finish(c);
        return ok;
    }

    /* Changes a writer's read-write area in place (standing in for the
     * remote-reader side that would). */
    template <typename F>
    void changeWriter(uint32_t oid, F change)
    {
        VRAKCursor *c = nullptr;
        // ASSERT macros return from the enclosing function, which is why this helper is void. The
        // calling test goes on after such a failure.
        ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor[2], &c, nullptr, worker_));
        ASSERT_EQ(1, VRAKCursor_gotoKeyEqual(c, nullptr, &oid));
        auto *rw = (COMMENDSrWriterServiceWriterRW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
        ASSERT_NE(rw, nullptr);
        // The pointer refers to the record itself and is good until the cursor is finished; the
        // callback must not keep it.
        change(rw);
        VRAKCursor_finish(c);
    }

    int32_t recordCount(COMMENDSrWriterServiceTable table)
    {
        VRAKCursor *c = nullptr;
        // Indexed by the table's enum value, so the entries must stay in enum order: writer,
        // group, remote reader, locator, statistics locator. A new table needs an entry here, as
        // the thread test counts the records of each one.
        VRAKCursorPerWorker *kinds[] = {service_->writerCursor[2], service_->groupCursor,
                                        service_->remoteReaderCursor[3], service_->locatorCursor[2],
                                        service_->statsLocatorCursor[2]};
        // -1 rather than 0, so a cursor that cannot start is not mistaken for an empty table.
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(kinds[table], &c, nullptr, worker_)) return -1;
        int32_t n = 0;
        VRAKCursor_gotoTopFnc(c);
        while (VRAKCursor_gotoNextFnc(c)) ++n;
        VRAKCursor_finish(c);
        return n;
    }

    std::vector<RecordingEventGenerator::Post> postsTo(COMMENDSrWriterServiceEventListener &l)
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        std::vector<RecordingEventGenerator::Post> out;
        for (const auto &p : events_.posts) {
            // Listeners are matched by address, so l must be the very object the service posted
            // with, not a copy. The result keeps the posting order and is unaffected by later
            // postings.
            if (p.listener == &l.listener) out.push_back(p);
        }
        return out;
    }

    gentest::RecordingPort port_;
    gentest::TestClock time_;
    RecordingEventGenerator events_;
    TestFacade facade_;
    MIGGenerator *generator_ = nullptr;
    faketransport::Fake *fake_ = nullptr;
    VRAKExclusiveArea *interpreterEa_ = nullptr;
    MIGInterpreter *interpreter_ = nullptr;
    MIGInterpreterObjectListener interpreterListener_ = {nullptr, nullptr};
    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    COMMENDSrWriterService *service_ = nullptr;
    COMMENDWriterSampleListener sampleListener_ = {};
    COMMENDWriterActivityListener activityListener_ = {};
    COMMENDWriterStatusListener statusListener_ = {};
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {0xC0, 0x0C, 0x1E};
};

} // namespace srwtest

#endif /* tests_commend_srw_SrWriterServiceTestSupport_h */
