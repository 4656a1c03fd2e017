/* The best-effort writer service over the real sender, generator and
 * configurator, with fake transport plug-ins that record what they send: a
 * fixture that builds the facade members the service reads, helpers for
 * writers, remote readers and samples, and a small reader of the sent
 * RTPS messages. */
#ifndef tests_commend_bew_BeWriterServiceTestSupport_h
#define tests_commend_bew_BeWriterServiceTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "commend/CommendLog.h"
#include "commend/bew/BeWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/SendPort.h"
#include "commend/facade/WriterServiceProperty.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "netio/NetioTestSupport.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

namespace bewtest {

constexpr uint32_t WRITER_OID = 0x00000102u;
// The writer's property and each transport entry both list this one encapsulation, so the two
// sides have a value in common.
constexpr uint16_t ENCAPSULATION_CDR_LE = 0x0001;
/* A second fake class whose messages are small (1400 octets). */
constexpr int32_t SMALL_CLASS = netiotest::FAKE_CLASS + 1;
const MIGRtpsGuidPrefix LOCAL_PREFIX = {0x01020304u, 0x05060708u, 0x090A0B0Cu};

// Only the host id varies with n; the object id is 0x107 for each reader. A check that a message
// names one particular reader therefore has to compare the GUID prefix as well as the entity id.
inline MIGRtpsGuid readerGuid(uint32_t n) { return MIGRtpsGuid{0xAA000000u + n, 0xBB, 0xCC, 0x00000107u}; }

/* One submessage of a sent message, with its body. */
struct Submessage {
    uint8_t id;
    uint8_t flags;
    std::string body;
    // Bit 0 of an RTPS submessage's flags gives its byte order: set means little-endian.
    bool little() const { return (flags & 1) != 0; }
    // Reads a number in the submessage's own byte order: octets 05 00 00 00 give 5 when the flag
    // is set and 0x05000000 when it is not. The caller must make sure that at + 4 lies within the
    // body, since nothing is checked here.
    uint32_t u32(size_t at) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(body.data()) + at;
        return little() ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
                        : (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
    }
    // Entity ids and GUID prefixes are octet strings on the wire, so the byte order flag does not
    // apply to them. Octets 00 00 01 02 read as 0x102, which is WRITER_OID, even in a
    // little-endian submessage. The same bound on at applies as for u32.
    uint32_t be32(size_t at) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(body.data()) + at;
        return (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
    }
};

/* The submessages after the 20-octet header; empty when malformed. */
inline std::vector<Submessage> submessagesOf(const std::string &message)
{
    std::vector<Submessage> all;
    if (message.size() < 20 || message.compare(0, 4, "RTPS") != 0) return all;
    size_t at = 20;
    // A submessage header takes 4 octets: id, flags and a 16-bit length. One to three octets left
    // over at the end stop the walk and are ignored.
    while (at + 4 <= message.size()) {
        Submessage s;
        s.id = (uint8_t)message[at];
        s.flags = (uint8_t)message[at + 1];
        const auto *p = reinterpret_cast<const uint8_t *>(message.data()) + at + 2;
        // The length follows the byte order flag of its own submessage: 2C 00 is 44 when
        // little-endian. A length of 0 is taken literally, as an empty body with the next header
        // right behind it.
        const size_t length = (s.flags & 1) ? (size_t)(p[0] | p[1] << 8) : (size_t)(p[1] | p[0] << 8);
        // A length that runs past the end discards the submessages already read too, so a
        // truncated message fails a test's count instead of passing on its intact first part.
        if (at + 4 + length > message.size()) return {};
        // The body is copied, so the result stays usable when the message was a temporary such as
        // sentTo(7411)[0].
        s.body = message.substr(at + 4, length);
        all.push_back(s);
        at += 4 + length;
    }
    return all;
}

// Keeps the order of the message. An empty result can mean that no submessage has this id or that
// the message is malformed, so a test for absence should also check that something else was found.
inline std::vector<Submessage> submessagesOf(const std::string &message, uint8_t id)
{
    std::vector<Submessage> some;
    for (const Submessage &s : submessagesOf(message)) {
        if (s.id == id) some.push_back(s);
    }
    return some;
}

/* The INFO_DST GUID prefix before the first submessage of id, or zero. */
inline MIGRtpsGuidPrefix destinationPrefixBefore(const std::string &message, uint8_t id)
{
    MIGRtpsGuidPrefix prefix{0, 0, 0};
    for (const Submessage &s : submessagesOf(message)) {
        // A later INFO_DST replaces an earlier one, so the prefix returned is the one in force at
        // the first submessage of id. If id does not occur, the last prefix seen comes back.
        if (s.id == MIG_RTPS_INFO_DST) prefix = MIGRtpsGuidPrefix{s.be32(0), s.be32(4), s.be32(8)};
        if (s.id == id) return prefix;
    }
    return prefix;
}

/* Counts the messages the generator sends (one per batch, whatever the
 * number of destinations) from construction to stop(). */
class MessageCounter {
public:
    // The generator is handed the address of listener_, a member of this object. That is why
    // copying is deleted, and why the generator must still exist when stop() or the destructor
    // runs.
    explicit MessageCounter(MIGGenerator *generator) : generator_(generator)
    {
        listener_.userData = this;
        listener_.onBeforeSend = onBeforeSend;
        MIGGenerator_setListener(generator_, &listener_);
    }
    ~MessageCounter() { stop(); }
    MessageCounter(const MessageCounter &) = delete;
    MessageCounter &operator=(const MessageCounter &) = delete;
    // Clearing generator_ makes a second call do nothing, so a test may stop early to read the
    // count and leave the destructor to run later. The generator is left with no listener; one set
    // before the counter is not put back.
    void stop()
    {
        if (generator_ != nullptr) MIGGenerator_setListener(generator_, nullptr);
        generator_ = nullptr;
    }
    int messages = 0;

private:
    // A static function because the listener holds a plain function pointer; self is the userData
    // stored by the constructor.
    static void onBeforeSend(void *self, VRAKBuffer *, int32_t, const MIGRtpsGuid *)
    {
        ++static_cast<MessageCounter *>(self)->messages;
    }
    MIGGenerator *generator_;
    MIGGeneratorListener listener_{};
};

// SetUp stops short of making the service, so a test can choose its batch size or try failing
// constructions. Members that SetUp reads, such as withUdp_ and messageSizeMax_, have to be set by
// a derived fixture before it calls this SetUp.
class BeWriterFixture : public netiotest::NetioFixture {
protected:
    void SetUp() override
    {
        netiotest::NetioFixture::SetUp();
        COMMENDLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        fake_ = fake(netiotest::FAKE_CLASS, "fake", {}, 32, messageSizeMax_);
        faketransport::plugin(fake_)->multicastInterfaceAvailable = 1;
        install(fake_, "fake");
        // The lower limit lets one write take both paths: a sample of 1350 octets goes whole
        // through fake_ at 9216 octets but as fragments through small_, where the headers no
        // longer fit beside it.
        small_ = fake(SMALL_CLASS, "small", {}, 32, 1400);
        install(small_, "small");
        if (withUdp_) {
            ASSERT_NE(installUdpv4(), nullptr);
        }
        // An ASSERT inside a called function returns from that function alone; the wrapper makes
        // SetUp stop as well instead of going on without a sender.
        ASSERT_NO_FATAL_FAILURE(makeSender());
        COMMENDFacadeSendPort_init(&port_, sender_);
        generator_ = MIGGenerator_new(&LOCAL_PREFIX, &port_.port, nullptr, clock_, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        // Members not set below stay null or zero. A service change that reads another facade
        // member needs that member filled in here.
        memset(&facade_, 0, sizeof(facade_));
        facade_.removeDestination = removeDestination;
        facade_.workerFactory = factory_;
        facade_.database = database_;
        facade_.sender = sender_;
        facade_.configurator = configurator_;
        facade_.generator = generator_;
        // The tables and the writers get separate areas, which lets a test name an area around a
        // write that is not the writer's own.
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 2, "bew tables", worker_);
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 4, "bew writer", worker_);
        ASSERT_NE(writerEa_, nullptr);
        locatorPool_ = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, "locator node", 0);
        ASSERT_NE(locatorPool_, nullptr);
        // udp_ is null unless the UDPv4 transport was installed, so transportCount_ ends at 2 or
        // 3, within the four entries of transports_.
        ZEPH_Transport_Plugin *plugins[3] = {faketransport::plugin(fake_), faketransport::plugin(small_), udp_};
        for (ZEPH_Transport_Plugin *plugin : plugins) {
            if (plugin == nullptr) continue;
            COMMENDTransportEncapsulationInfo &t = transports_[transportCount_++];
            t.plugin = plugin;
            t.encapsulationCount = 1;
            t.encapsulations[0] = ENCAPSULATION_CDR_LE;
        }
        encapsulations_[0] = ORXEncapsulationInfo{ENCAPSULATION_CDR_LE, 0, 0, 0};
    }

    void TearDown() override
    {
        // Some tests never make a service. For the others the order is writers first, then
        // shutdown, then delete; the loop also covers a test that an ASSERT ended early, and its
        // results are not checked.
        if (service_ != nullptr) {
            for (uint32_t oid : writers_) COMMENDBeWriterService_destroyWriter(&service_->parent, oid, worker_);
            COMMENDBeWriterService_shutdown(&service_->parent, worker_);
            cleanup();
            COMMENDBeWriterService_delete(&service_->parent, worker_);
        }
        // The list nodes were taken from locatorPool_, so they go back before the pool is deleted.
        for (auto &p : properties_) ORXNetioLocatorInlineList_finalizeEA(&p->unicastLocators, locatorPool_);
        for (auto &p : properties_) ORXNetioLocatorInlineList_finalizeEA(&p->multicastLocators, locatorPool_);
        for (auto &p : properties_) ORXNetioLocatorInlineList_finalizeEA(&p->preferredLocators, locatorPool_);
        if (locatorPool_ != nullptr) VRAKFastBufferPool_delete(locatorPool_);
        if (generator_ != nullptr) MIGGenerator_delete(generator_, worker_);
        VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        // The base comes last because the steps above still use its database and worker.
        netiotest::NetioFixture::TearDown();
    }

    static void removeDestination(COMMENDFacade *facade, ORXNetioSenderDestinationGroup *group,
                                  const VRAKWeakReference *destination, VRAKWorker *worker)
    {
        ORXNetioSender_removeDestination(facade->sender, group, destination, worker);
    }

    // Sets how many destinations share one generated message: with 4, a write to 10 groups makes
    // messages for 4, 4 and 2 destinations. Call it through ASSERT_NO_FATAL_FAILURE, since the
    // assertion inside ends only this function.
    void makeService(int32_t destinationsPerMessage = 16)
    {
        COMMENDBeWriterServiceProperty p = COMMEND_BE_WRITER_SERVICE_PROPERTY_DEFAULT;
        p.destinationsPerMessage = destinationsPerMessage;
        service_ = COMMENDBeWriterService_new(database_, &facade_, &p, serviceEa_, worker_);
        ASSERT_NE(service_, nullptr) << cfgtest::allLogged();
    }

    // The result points at the fixture's own arrays and takes its count from transportCount_, so
    // call it after SetUp and do not keep it beyond the fixture. Tests change single fields of the
    // returned struct, for example to switch GAPs off.
    COMMENDSrWriterServiceWriterProperty writerProperty()
    {
        COMMENDSrWriterServiceWriterProperty p;
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        p.encapsulationInfoCount = 1;
        p.encapsulationInfos = encapsulations_;
        p.transportEncapsulationCount = transportCount_;
        p.transportEncapsulations = transports_;
        p.gapEnabled = 1;
        p.fragmentationEnabled = 1;
        return p;
    }

    VRAKWeakReference createWriter(const COMMENDSrWriterServiceWriterProperty *p = nullptr, uint32_t oid = WRITER_OID)
    {
        COMMENDSrWriterServiceWriterProperty defaults = writerProperty();
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        const uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE] = {7};
        EXPECT_EQ(service_->parent.createWriter(&service_->parent, &wr, oid, &sampleListener_, nullptr,
                                                &statusListener_, cookie, p != nullptr ? p : &defaults, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, writerEa_, worker_),
                  1)
            << cfgtest::allLogged();
        // Recorded so that TearDown destroys the writer. A test that destroys it itself clears
        // writers_ afterwards.
        writers_.push_back(oid);
        return wr;
    }

    /* A remote reader property with unicast locators on the fake class. */
    COMMENDBeWriterServiceRemoteReaderProperty *readerProperty(const std::vector<uint32_t> &ports,
                                                               const char *address = "10.0.0.1",
                                                               int32_t kind = netiotest::FAKE_CLASS)
    {
        auto p = std::make_unique<COMMENDBeWriterServiceRemoteReaderProperty>();
        // The memset has to come before the list initialisation, which it would otherwise wipe
        // out.
        memset(p.get(), 0, sizeof(*p));
        VRAKInlineList_init(&p->unicastLocators);
        VRAKInlineList_init(&p->multicastLocators);
        VRAKInlineList_init(&p->preferredLocators);
        // Zero is a usable filter index, so the memset alone would give the reader a filter; no
        // filter must be stated.
        p->filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
        for (uint32_t port : ports) {
            ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo(address, port);
            info.locator.kind = kind;
            EXPECT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&p->unicastLocators, locatorPool_, &info.locator),
                      nullptr);
        }
        // The fixture owns the property. The raw pointer returned stays valid as the vector grows,
        // because only the unique_ptr moves, and TearDown still finds the locator lists to
        // release.
        properties_.push_back(std::move(p));
        return properties_.back().get();
    }

    // Call this before assertReader. One multicast locator is accepted; a second makes the service
    // refuse the reader.
    void addMulticast(COMMENDBeWriterServiceRemoteReaderProperty *p, const char *address, uint32_t port)
    {
        ORXNetioLocatorInfo info = netiotest::fakeLocatorInfo(address, port);
        EXPECT_NE(ORXNetioLocatorInlineList_addNodeToBackEA(&p->multicastLocators, locatorPool_, &info.locator),
                  nullptr);
    }

    // Returns the outcome instead of failing the test, so that refusals can be tested too; callers
    // wrap it in ASSERT_TRUE or EXPECT_FALSE.
    bool assertReader(const VRAKWeakReference &writer, const MIGRtpsGuid &guid,
                      const COMMENDBeWriterServiceRemoteReaderProperty *p, int32_t *existed = nullptr,
                      VRAKWeakReference *readerWROut = nullptr)
    {
        VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        const bool ok = service_->parent.assertRemoteReader(&service_->parent, &readerWR, existed, &writer, nullptr,
                                                            &guid, nullptr, nullptr, nullptr, p, worker_) == 1;
        if (readerWROut != nullptr) *readerWROut = readerWR;
        return ok;
    }

    /* A sample of `size` octets of data with sequence number sn. */
    struct Sample {
        MIGGeneratorSample sample{};
        MIGGeneratorSerializedData serialized[1]{};
        std::string data;
    };
    // The buffer points into the Sample's own string, whose short contents live inside the object,
    // so the Sample stays on the heap and is not moved. Keep it, and any inlineQos string passed,
    // until the write is done. To change the contents, assign the same number of octets.
    std::unique_ptr<Sample> sample(int32_t sn, size_t size = 8, const std::string &inlineQos = "")
    {
        auto s = std::make_unique<Sample>();
        s->data.assign(size, 'x');
        s->serialized[0].buffer = VRAKBuffer{(int32_t)size, s->data.data()};
        VRAKSequenceNumber number{0, (uint32_t)sn};
        VRAKBuffer qos{(int32_t)inlineQos.size(), const_cast<char *>(inlineQos.data())};
        // A fixed time that tests override for time-based filtering: with a separation of 1 second
        // after this 100, a sample at 100.5 is withheld and one at 101 is sent.
        const ORXNtpTime timestamp{100, 0};
        EXPECT_EQ(MIGGeneratorSample_set(&s->sample, &number, nullptr, nullptr, 0, nullptr, &timestamp, nullptr,
                                         (uint8_t)(MIG_RTPS_FLAG_E | MIG_RTPS_DATA_FLAG_D |
                                                   (inlineQos.empty() ? 0 : MIG_RTPS_DATA_FLAG_Q)),
                                         0, 0, &s->serialized[0].buffer, inlineQos.empty() ? nullptr : &qos, nullptr,
                                         s->serialized),
                  1);
        return s;
    }

    // A null status means that no content filter result is given, so the sample goes out
    // unfiltered by content.
    bool write(const VRAKWeakReference &writer, MIGGeneratorSample *s, const COMMENDFilterStatus *status = nullptr)
    {
        return service_->parent.write(&service_->parent, nullptr, &writer, nullptr, nullptr, s, nullptr, nullptr,
                                      status, worker_) == 1;
    }

    // The live record of one plug-in, with an entry per destination: a batch for 4 destinations
    // adds 4 entries here while MessageCounter counts 1. The reference sees later sends, so take
    // the size beforehand to compare.
    std::vector<faketransport::SentMessage> &sent(faketransport::Fake *f = nullptr)
    {
        return faketransport::stateOf(faketransport::plugin(f != nullptr ? f : fake_)).sent;
    }

    /* The messages sent to one port (through one plug-in). */
    std::vector<std::string> sentTo(uint32_t port, faketransport::Fake *f = nullptr)
    {
        std::vector<std::string> some;
        for (const auto &m : sent(f)) {
            // Matches on the port alone, not the address, so destinations that a test wants to
            // tell apart need different ports.
            if (m.port == port) some.push_back(m.bytes);
        }
        return some;
    }

    // With clear set, the call returns the current values and then resets just the change
    // counters: after one sample a second read gives a total of 1 and a change of 0.
    COMMENDWriterServiceLocalWriterStatistics writerStatistics(const VRAKWeakReference &writer, bool clear = false)
    {
        COMMENDWriterServiceLocalWriterStatistics st;
        memset(&st, 0, sizeof(st));
        EXPECT_EQ(service_->parent.getLocalWriterStatistics(&service_->parent, &st, &writer, clear ? 1 : 0, worker_),
                  1);
        return st;
    }

    // A null output array asks for the count alone. It counts destinations, not readers: two
    // readers on one locator give 1.
    int32_t matchedDestinationCount(const VRAKWeakReference &writer)
    {
        int32_t count = 0;
        EXPECT_EQ(service_->parent.getMatchedDestinations(&service_->parent, &count, nullptr, &writer, worker_), 1);
        return count;
    }

    static int32_t onNewPair(const COMMENDWriterStatusListener *l, const void *, uint32_t,
                             const ORXNetioLocator *locator, VRAKWorker *)
    {
        static_cast<BeWriterFixture *>(l->userData)->newPairs_.push_back(locator->port);
        return 1;
    }
    static int32_t onDeletedPair(const COMMENDWriterStatusListener *l, const void *, uint32_t,
                                 const ORXNetioLocator *locator, VRAKWorker *)
    {
        static_cast<BeWriterFixture *>(l->userData)->deletedPairs_.push_back(locator->port);
        return 1;
    }

    // SetUp reads this once. To change the limit during a test, set message_size_max in fake_'s
    // property.
    int32_t messageSizeMax_ = 9216;
    faketransport::Fake *fake_ = nullptr;
    // The generator holds a pointer to the port inside this member, so it has to stay in place
    // until the generator is deleted.
    COMMENDFacadeSendPort port_{};
    MIGGenerator *generator_ = nullptr;
    COMMENDFacade facade_{};
    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    VRAKFastBufferPool *locatorPool_ = nullptr;
    COMMENDTransportEncapsulationInfo transports_[4]{};
    int32_t transportCount_ = 0;
    faketransport::Fake *small_ = nullptr;
    bool withUdp_ = false; /* the real UDPv4 transport as well */
    ORXEncapsulationInfo encapsulations_[1]{};
    COMMENDBeWriterService *service_ = nullptr;
    std::vector<uint32_t> writers_;
    std::vector<std::unique_ptr<COMMENDBeWriterServiceRemoteReaderProperty>> properties_;
    std::vector<uint32_t> newPairs_;
    std::vector<uint32_t> deletedPairs_;
    // Its callbacks are all null, but its address is needed: the service refuses to create a
    // writer without a sample listener.
    COMMENDWriterSampleListener sampleListener_{};
    COMMENDWriterStatusListener statusListener_{onNewPair, onDeletedPair, this};
};

} // namespace bewtest

#endif /* tests_commend_bew_BeWriterServiceTestSupport_h */
