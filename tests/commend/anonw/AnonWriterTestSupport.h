/* The anonymous writer service on a facade of real parts: the network I/O
 * fixture's configurator and sender over a fake transport (which records
 * every message sent), the real message generator sending through that
 * sender, a passive event generator on the mock clock (events fire only
 * when a test fires them), and a writer sample listener that loans one
 * sample the test sets. Messages are read back with a small RTPS parser. */
#ifndef tests_commend_anonw_AnonWriterTestSupport_h
#define tests_commend_anonw_AnonWriterTestSupport_h

#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commend/CommendLog.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/SendPort.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/generator/Generator.h"
#include "netio/NetioTestSupport.h"
#include "support/PeerProcess.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"

namespace anonwtest {

constexpr uint32_t USER_WRITER = 0x00000102u;
constexpr uint32_t ANNOUNCER = COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER;

/* One submessage of a sent message. */
struct Submessage {
    uint8_t id;
    uint8_t flags;
    // The bytes after the four-byte submessage header. The offsets given to the readers below
    // count from here, not from the start of the message.
    std::string body;

    // Reads four bytes in the byte order the submessage declares: flag bit 0 set means
    // little-endian, otherwise the value is swapped. This takes the host to be little-endian. The
    // copy by memcpy allows unaligned offsets, and the caller must keep offset + 4 within the
    // body.
    uint32_t word(size_t offset) const
    {
        uint32_t v = 0;
        memcpy(&v, body.data() + offset, 4);
        return (flags & 1) ? v : __builtin_bswap32(v);
    }
    // The two-byte counterpart of word(), with the same byte order rule.
    uint16_t half(size_t offset) const
    {
        uint16_t v = 0;
        memcpy(&v, body.data() + offset, 2);
        return (flags & 1) ? v : __builtin_bswap16(v);
    }
    // The octets 00 00 01 02 give 0x00000102 whatever flag bit 0 says, so word() would be wrong
    // for an entity id in a little-endian submessage.
    uint32_t objectIdAt(size_t offset) const // entity ids are big-endian octets
    {
        const auto *b = reinterpret_cast<const uint8_t *>(body.data() + offset);
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
};

struct Parsed {
    std::string protocol; /* "RTPS" or "RTPX" */
    std::vector<Submessage> submessages;

    // Copies the submessages with this id in the order they were sent, and gives an empty vector
    // when there are none.
    std::vector<Submessage> all(uint8_t id) const
    {
        std::vector<Submessage> out;
        for (const Submessage &s : submessages) {
            if (s.id == id) {
                out.push_back(s);
            }
        }
        return out;
    }
};

// Splits a message into its protocol tag and its submessages. A problem is recorded as a test
// failure and does not stop the parsing with an exception, so callers get whatever could be read.
inline Parsed parse(const std::string &bytes)
{
    Parsed p;
    EXPECT_GE(bytes.size(), 20u);
    // EXPECT_GE records the failure but goes on, so this return is what keeps the code below from
    // reading a header that is not there.
    if (bytes.size() < 20) {
        return p;
    }
    p.protocol = bytes.substr(0, 4);
    // The RTPS header takes 20 bytes: 4 of protocol tag, 2 of version, 2 of vendor id and 12 of
    // guid prefix.
    size_t at = 20;
    while (at + 4 <= bytes.size()) {
        Submessage s;
        s.id = (uint8_t)bytes[at];
        s.flags = (uint8_t)bytes[at + 1];
        uint16_t length = 0;
        memcpy(&length, bytes.data() + at + 2, 2);
        // The length follows its own submessage's byte order flag, so one message may mix both
        // orders.
        if (!(s.flags & 1)) {
            length = __builtin_bswap16(length);
        }
        // A length that runs past the end fails the test here. substr then cuts the body to what
        // is left, and the loop ends because the position has passed the end.
        EXPECT_LE(at + 4 + length, bytes.size());
        s.body = bytes.substr(at + 4, length);
        p.submessages.push_back(s);
        // The position moves past header and body: a submessage at 20 with a length of 24 is
        // followed by one at 48.
        at += 4 + length;
    }
    return p;
}

/* The locators of one remote reader, as the presentation layer lists them. */
class LocatorList {
public:
    // Each list has a node pool of its own, which add() draws from and the destructor gives back
    // to.
    LocatorList()
    {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        pool_ = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode),
                                                 (int32_t)alignof(ORXNetioLocatorInlineNode), nullptr, nullptr, nullptr,
                                                 nullptr, &property, "ORXNetioLocatorInlineNode", 0);
        VRAKInlineList_init(&list_);
    }
    ~LocatorList()
    {
        // The nodes go back to the pool before the pool is deleted; the other way round they would
        // be returned to a pool that no longer exists.
        ORXNetioLocatorInlineList_finalizeEA(&list_, pool_);
        VRAKFastBufferPool_delete(pool_);
    }
    // A copy would share the nodes and the pool, and both objects would then free them, so copying
    // is ruled out.
    LocatorList(const LocatorList &) = delete;
    LocatorList &operator=(const LocatorList &) = delete;

    // In a change list, a locator marked as removed takes one reference away instead of adding
    // one. Returning the list itself lets calls be chained.
    LocatorList &add(const ORXNetioLocator &locator, bool removed = false)
    {
        // The flag is set on a copy, which leaves the caller's locator untouched and usable in
        // later lists.
        ORXNetioLocator copy = locator;
        copy.disabled = removed ? 1 : 0;
        EXPECT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&list_, pool_, &copy), nullptr);
        return *this;
    }
    // The second member tells how the list is read: 0 for the reader's complete set, where a
    // locator left out is dropped, and 1 for single additions and removals. Both results point
    // into this object, which must outlive their use.
    COMMENDAnonWriterServiceRemoteReaderLocators full() const { return {&list_, 0}; }
    COMMENDAnonWriterServiceRemoteReaderLocators changes() const { return {&list_, 1}; }

private:
    VRAKFastBufferPool *pool_ = nullptr;
    VRAKInlineList list_;
};

// The address is the same unless one is given, so tests tell their destinations apart by port.
inline ORXNetioLocator fakeLocator(uint32_t port, const char *address = "10.0.0.1")
{
    return netiotest::fakeLocatorInfo(address, port).locator;
}

// Just the third word varies, so equal numbers give equal guids, and a test can build the same
// reader again where it needs it.
inline MIGRtpsGuid readerGuid(uint32_t n) { return MIGRtpsGuid{0x0A0A0A0Au, 0x0B0B0B0Bu, n, 0x000201C4u}; }

/* A child process that reports through a pipe: start() forks and runs
 * body(the pipe's writing end) in the child, which must end with _exit;
 * finish() reads all the child wrote, reaps it and gives its exit status. */
class ReportingChild {
public:
    template <typename Body>
    bool start(Body body)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            // The child gives up the reading end and keeps the writing end for its report.
            close(fds[0]);
            body(fds[1]);
            // Reached when the body returns instead of ending the process. Without it the child
            // would run on into the parent's test code.
            _exit(1);
        }
        // The parent has to close its copy of the writing end. As long as one stays open, finish()
        // would wait for an end of file that does not come.
        close(fds[1]);
        fd_ = fds[0];
        return pid_ > 0;
    }
    /* The same with this program started again (a fresh process, as a
     * threaded parent needs) running the one test `filter`: the pipe's
     * writing end is named by the environment variable ZEPH_REPORT_FD,
     * next to `env`. */
    bool spawn(const char *filter, std::vector<std::string> env)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // A plain pipe() sets no close-on-exec flag, so the descriptor's number can be handed over
        // as text to the program that is started.
        env.push_back("ZEPH_REPORT_FD=" + std::to_string(fds[1]));
        pid_ = peerprocess::spawnSelf(filter, env);
        close(fds[1]);
        fd_ = fds[0];
        return pid_ > 0;
    }
    int fd() const { return fd_; }
    // Blocks until the writing end is closed in the child. A child that did not exit normally, for
    // instance one ended by a signal, gives the status -1.
    std::string finish(int *exitStatus)
    {
        std::string report;
        char buffer[4096];
        ssize_t n;
        // The pipe is drained before the child is waited for. In the other order, a child with a
        // report larger than the pipe's buffer would block in its write while the parent blocks in
        // waitpid.
        while ((n = read(fd_, buffer, sizeof(buffer))) > 0) {
            report.append(buffer, (size_t)n);
        }
        close(fd_);
        fd_ = -1;
        int status = 0;
        *exitStatus = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return report;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

/* A destination of a remote reader's skiplist as the test reads it. */
struct Held {
    // The values are copied out of the skiplist, so they stay usable after the cursor that found
    // them is finished.
    VRAKWeakReference destination;
    int32_t referenceCount;
    int32_t renewedCount;
};

// SetUp builds the parts from the bottom up: transport, sender, generator, events, facade,
// service. TearDown takes them down from the service. Time stands still unless a test moves it,
// and events fire when a test asks for it, so what a test finds on the wire comes from its own
// calls.
class AnonWriterFixture : public netiotest::NetioFixture {
protected:
    void SetUp() override
    {
        netiotest::NetioFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        fake_ = installFake("fake");
        if (withUdpv4_) {
            ASSERT_NE(installUdpv4(), nullptr);
        }
        // A fatal assertion inside a helper just leaves the helper. This wrapper makes SetUp stop
        // as well, before it uses a sender that was not made.
        ASSERT_NO_FATAL_FAILURE(makeSender()); // routes every transport installed so far
        // The generator sends through this port, so the port has to be tied to the sender before
        // the generator is made with it.
        COMMENDFacadeSendPort_init(&port_, sender_);
        const MIGRtpsGuidPrefix prefix = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
        generator_ = MIGGenerator_new(&prefix, &port_.port, nullptr, clock_, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        events_ = ORXEventPassiveGenerator_new(clock_, nullptr, nullptr);
        ASSERT_NE(events_, nullptr);
        // The clock is stopped and then set to 1000 s, so due times are the same in each run.
        ORXMockClock_stop(clock_);
        const ORXNtpTime start = {1000, 0};
        ORXMockClock_setTime(clock_, &start);

        // Facade members not filled in below stay null.
        memset(&facade_, 0, sizeof(facade_));
        facade_.removeDestination = removeDestination;
        facade_.workerFactory = factory_;
        facade_.database = database_;
        facade_.participantClock = clock_;
        facade_.timestampClock = clock_;
        facade_.eventGenerator = &events_->parent;
        facade_.sender = sender_;
        facade_.configurator = configurator_;
        facade_.generator = generator_;
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 4, "anon writer service", worker_);
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 6, "anon writer", worker_);
        ASSERT_NE(serviceEa_, nullptr);
        ASSERT_NE(writerEa_, nullptr);
        const COMMENDAnonWriterServiceTableProperty tables = COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT;
        service_ = COMMENDAnonWriterService_new(database_, &facade_, &tables, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr) << cfgtest::allLogged();

        memset(&listener_, 0, sizeof(listener_));
        listener_.onDataRequest = onDataRequest;
        listener_.onDataLoanFinish = onDataLoanFinish;
        // The callbacks are static, so this pointer is how they get back to the fixture and its
        // sample.
        listener_.userData = this;
        setSample(1, "first sample");
    }

    // This also runs after a SetUp that stopped at a failed assertion, hence the null checks
    // before the parts are used.
    void TearDown() override
    {
        if (service_ != nullptr) {
            // The writers go before the service is shut down. A test that destroys a writer itself
            // has to take its id out of this list.
            for (uint32_t oid : writers_) {
                COMMENDAnonWriterService_destroyWriter(&service_->parent, oid, worker_);
            }
            COMMENDAnonWriterService_shutdown(&service_->parent, worker_);
            // Repeated cleanups let the database reclaim the removed records before the service
            // that made their tables is deleted.
            for (int i = 0; i < 10; ++i) {
                cleanup();
            }
            COMMENDAnonWriterService_delete(&service_->parent, worker_);
        }
        // The facade the service works with points to the events and the generator, so these
        // outlast the service, and the exclusive areas go after them.
        if (events_ != nullptr) {
            ORXEventPassiveGenerator_delete(events_);
        }
        if (generator_ != nullptr) {
            MIGGenerator_delete(generator_, worker_);
        }
        VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        netiotest::NetioFixture::TearDown();
    }

    static void removeDestination(COMMENDFacade *facade, ORXNetioSenderDestinationGroup *group,
                                  const VRAKWeakReference *destination, VRAKWorker *worker)
    {
        ORXNetioSender_removeDestination(facade->sender, group, destination, worker);
    }

    /* ---- The writer sample listener: loans `sample_` (or finds nothing).
     * With snLeftAsGiven_ it answers as the presentation layer's listener
     * does when the history holds nothing after the requested sample: the
     * in/out sequence numbers stay as the writer gave them. */
    static int32_t onDataRequest(const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                 int32_t *foundOut, const VRAKSequenceNumber *, VRAKSequenceNumber *snInOut,
                                 const VRAKSequenceNumber *, VRAKSequenceNumber *secondSnInOut, void *, const void *,
                                 const VRAKSequenceNumber *, const MIGRtpsGuid *, int32_t, void *, void *, int32_t,
                                 VRAKWorker *)
    {
        auto *self = static_cast<AnonWriterFixture *>(l->userData);
        // Counts each request, even one that finds nothing because the history is set to be empty.
        ++self->loans_;
        *foundOut = self->historyEmpty_ ? 0 : 1;
        *sampleOut = self->historyEmpty_ ? nullptr : &self->sample_.sample;
        // Both sequence numbers are moved to the loaned sample's unless the test wants them left
        // alone. The result is 1 either way: finding nothing is reported through the found flag
        // and is not a failure.
        if (!self->snLeftAsGiven_) {
            *snInOut = self->sample_.sample.sn;
            *secondSnInOut = self->sample_.sample.sn;
        }
        return 1;
    }
    static int32_t onDataLoanFinish(const COMMENDWriterSampleListener *l, MIGGeneratorSample *, const void *,
                                    VRAKWorker *)
    {
        ++static_cast<AnonWriterFixture *>(l->userData)->returns_;
        return 1;
    }

    // Replaces the sample the listener loans and write() sends. Zeroing the whole structure also
    // drops a directed reader, target locators or explicit destinations left from an earlier
    // write.
    void setSample(uint32_t sn, const std::string &payload)
    {
        // The sample refers to its bytes by pointer, so they are copied into a member that lives
        // as long as the fixture. The caller may pass a temporary string.
        payload_ = payload;
        memset(&sample_, 0, sizeof(sample_));
        memset(serialized_, 0, sizeof(serialized_));
        serialized_[0].buffer.pointer = payload_.data();
        serialized_[0].buffer.length = (int32_t)payload_.size();
        // The sequence number has a high and a low half; the tests stay in the low one.
        const VRAKSequenceNumber s = {0, sn};
        const VRAKBuffer data = {(int32_t)payload_.size(), payload_.data()};
        // A fatal failure here ends setSample alone, and the calling test goes on.
        ASSERT_EQ(MIGGeneratorSample_set(&sample_.sample, &s, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0x04, 0,
                                         0, &data, nullptr, nullptr, serialized_),
                  1);
    }

    COMMENDAnonWriterServiceWriterProperty defaults()
    {
        COMMENDAnonWriterServiceWriterProperty p;
        // The service's own initializer fills the property, so a test states just the values it
        // depends on.
        COMMENDAnonWriterServiceWriterProperty_initialize(&p);
        return p;
    }

    // Creates a writer through the service's slot and notes its id for TearDown. The property may
    // be null. A failure is recorded but does not stop the test, since a fatal assertion cannot be
    // used in a function that returns a value.
    VRAKWeakReference createWriter(uint32_t oid, const COMMENDAnonWriterServiceWriterProperty *property)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {0xC0, 0x0C};
        EXPECT_EQ(service_->parent.createWriter(&service_->parent, &wr, oid, &listener_, nullptr, nullptr, cookie,
                                                property, nullptr, nullptr, nullptr, nullptr, nullptr, writerEa_,
                                                worker_),
                  1)
            << cfgtest::allLogged();
        writers_.push_back(oid);
        return wr;
    }

    // Hands back the service's own result, so a test can demand success or go on after a failure.
    int32_t assertReader(const VRAKWeakReference &writer, const MIGRtpsGuid &guid,
                         const COMMENDAnonWriterServiceRemoteReaderLocators &locators)
    {
        return service_->parent.assertRemoteReader(&service_->parent, nullptr, nullptr, &writer, nullptr, &guid,
                                                   nullptr, nullptr, nullptr, &locators, worker_);
    }

    /* The participant announcer over the real UDPv4 transport on loopback:
     * its broadcast and domain broadcast every five seconds, the domain
     * broadcast to domainPort, and reader `guid` on groupPort. */
    VRAKWeakReference loopbackAnnouncer(uint16_t groupPort, uint16_t domainPort, const MIGRtpsGuid &guid,
                                        COMMENDAnonWriterServiceWriterProperty *propertyOut)
    {
        COMMENDAnonWriterServiceWriterProperty &p = *propertyOut;
        // The caller's structure is overwritten in full and then holds the values the writer was
        // made with, for the test to compare against.
        p = defaults();
        p.broadcastPeriod = {5, 0};
        p.domainBroadcastPeriod = {5, 0};
        p.domainBroadcastLocator = netiotest::loopbackLocatorInfo(domainPort).locator;
        const VRAKWeakReference writer = createWriter(ANNOUNCER, &p);
        // The list lasts until this function returns, which covers the assertion that reads it.
        LocatorList reader;
        reader.add(netiotest::loopbackLocatorInfo(groupPort).locator);
        EXPECT_EQ(assertReader(writer, guid, reader.full()), 1);
        return writer;
    }

    // Sends the fixture's current sample; writeSample takes another one, for tests that keep
    // several.
    int32_t write(const VRAKWeakReference &writer) { return writeSample(writer, &sample_); }
    int32_t writeSample(const VRAKWeakReference &writer, COMMENDAnonWriterServiceSample *sample)
    {
        return service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, &sample->sample, nullptr,
                                      nullptr, nullptr, worker_);
    }

    /* The destinations a remote reader holds, in skiplist order. */
    std::vector<Held> held(uint32_t oid, const MIGRtpsGuid &guid)
    {
        std::vector<Held> out;
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursors, &cursor, nullptr, worker_),
                  1);
        // Remote readers are keyed by writer id and guid together, so the same guid under two
        // writers is two records.
        const COMMENDAnonWriterRemoteReaderKey key = {oid, guid};
        // A reader that is not in the table leaves the result empty, as does one that holds no
        // destinations.
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            VRAKSkiplist list;
            // The skiplist's head is copied out of the record, but its nodes are still the table's
            // own. They are therefore walked while the cursor is open.
            EXPECT_EQ(VRAKCursor_copyReadWriteArea(cursor, nullptr, &list, (int32_t)sizeof(list), 0, 0), 1);
            for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&list); n != nullptr;
                 n = VRAKSkiplistNode_getNext(n)) {
                const auto *d = static_cast<const COMMENDAnonWriterServiceDestinationWR *>(n->userData);
                out.push_back(Held{d->destination, d->referenceCount, d->renewedCount});
            }
        }
        VRAKCursor_finish(cursor);
        return out;
    }

    // Looks the locator up without adding it, so asking does not keep a destination alive.
    bool senderHas(const ORXNetioLocator &locator)
    {
        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof(info));
        info.locator = locator;
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        return ORXNetioSender_getWRFromLocatorInfo(sender_, &wr, &info, worker_) == 1;
    }

    int32_t destinationCount(uint32_t oid)
    {
        return COMMENDAnonWriterService_getDestinationCount(service_, oid, worker_);
    }

    std::vector<faketransport::SentMessage> takeSent()
    {
        // The lock guards the record shared with the transport. Swapping takes the messages and
        // empties the record in one step, so a message is handed out once, and a call whose result
        // is ignored discards what was sent.
        std::lock_guard<std::mutex> lock(fake_->state->mutex);
        std::vector<faketransport::SentMessage> out;
        out.swap(fake_->state->sent);
        return out;
    }

    /* The message the generator itself builds for one DATA of sample_ to
     * the locator: what the service must have sent there. */
    std::string expectedData(const ORXNetioLocator &locator, uint32_t oid, const MIGRtpsGuid &reader, bool extended)
    {
        ORXNetioLocatorInfo info;
        memset(&info, 0, sizeof(info));
        info.locator = locator;
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The generator addresses a message by destination reference, so the locator is added to
        // the sender for the length of this call and removed again below.
        EXPECT_EQ(ORXNetioSender_addDestination(sender_, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker_),
                  1);
        // Whatever was sent earlier is dropped here, so that the record holds just the message
        // built next. A test has to take its own messages before it calls this.
        takeSent();
        EXPECT_EQ(MIGGenerator_beginMessage(generator_, -1, nullptr, &wr, 1, 0, nullptr, worker_), 1);
        EXPECT_EQ(MIGGenerator_addData(generator_, nullptr, &reader, oid, nullptr, &sample_.sample, 0, worker_), 1);
        // The two ways of finishing differ in the protocol tag: "RTPX" for an extended message,
        // "RTPS" for a plain one.
        EXPECT_EQ(extended ? MIGGenerator_finishExtMessage(generator_, worker_)
                           : MIGGenerator_finishMessage(generator_, worker_),
                  1);
        ORXNetioSender_removeDestination(sender_, nullptr, &wr, worker_);
        std::vector<faketransport::SentMessage> built = takeSent();
        // The sample must fit into one message. Fragmented samples are checked by parsing them
        // instead.
        EXPECT_EQ(built.size(), 1u);
        return built.empty() ? std::string() : built[0].bytes;
    }

    /* Advances the mock clock and fires what is due. */
    void fireAfter(int64_t seconds)
    {
        // The clock moves first, because the generator compares due times with it when it is told
        // to fire.
        ORXMockClock_advanceSeconds(clock_, seconds);
        ORXEventPassiveGenerator_fireWithParams(events_, -1, worker_, nullptr);
    }
    // Tests compare this count before and after a call, since the fixture itself does not fix what
    // it starts from.
    int32_t pendingEvents() { return VRAKInlineList_getSize(&events_->pendingList); }

    bool withUdpv4_ = false; /* set before SetUp: the real UDPv4 transport too */
    faketransport::Fake *fake_ = nullptr;
    COMMENDFacadeSendPort port_;
    MIGGenerator *generator_ = nullptr;
    ORXEventPassiveGenerator *events_ = nullptr;
    COMMENDFacade facade_;
    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    COMMENDAnonWriterService *service_ = nullptr;
    COMMENDWriterSampleListener listener_;
    std::vector<uint32_t> writers_;
    COMMENDAnonWriterServiceSample sample_;
    MIGGeneratorSerializedData serialized_[1];
    std::string payload_;
    // Loans and returns are counted separately, so a test can check that what was loaned was given
    // back.
    int loans_ = 0;
    int returns_ = 0;
    bool historyEmpty_ = false;
    bool snLeftAsGiven_ = false;
};

} // namespace anonwtest

#endif /* tests_commend_anonw_AnonWriterTestSupport_h */
