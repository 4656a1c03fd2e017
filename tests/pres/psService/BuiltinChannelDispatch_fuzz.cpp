/* Fuzz target: builtin channel samples dispatched by the service, as peers
 * may send them.
 *
 * The input is a list of steps of 16 octets:
 *   0     channel: 0-1 "DDSServiceRequest", 2-3 "[ParticipantGenericMessage]",
 *         4 an instance-state response, 5 another channel name; bit 3: the
 *         sample is not valid; bit 4: it does not transform; bit 5: run the
 *         posted events afterwards
 *   1     kind (signed: -2 to 13 and beyond)
 *   2-5   choices among a few GUID prefixes and object ids: the sample's
 *         writer, the message's source and destination participants and
 *         source endpoint, the request's reader and writer
 *   6     locator count of a reachability report (0-40)
 *   7-15  values: sequence number, group ids, session, response bytes
 * After every step the world checks itself: every transformed report was
 * given back, no endpoint tokens reached their handler unless sent by the
 * endpoint's own participant, and the counters only grow. Each input
 * starts from a fresh participant with a peer's remote reader and writer. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PsRemoteEndpointFixture.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "support/Fuzz.h"
#include "support/LoopbackLocator.h"
#include "support/ServiceRequestForwarderStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "writer_history/common/InstanceStateData.h"

namespace {

using servicerequeststandin::Forwarder;
using servicerequeststandin::GenericMessageSample;
using servicerequeststandin::ServiceRequestSample;

// Entry 0 is the peer whose endpoints run() asserts, entry 1 differs from it in the last word
// alone, entry 2 is all zero and entry 3 shares no word with the others.
const MIGRtpsGuidPrefix PREFIXES[4] = {{0x0A, 0x0B, 0x0C}, {0x0A, 0x0B, 0x0D}, {0, 0, 0}, {0x11, 0x22, 0x33}};
// The first two ids are those of the remote writer and reader asserted in run(), so choice 0x00
// names that writer and choice 0x04 that reader.
const uint32_t OBJECT_IDS[8] = {0x102, 0x107, 0x1C8, 0x2C9, 0xFF0202C2, 0x00020082, 0x10C8C, 0x8D};

// A global because the handler is a plain function without a pointer to the World; run() clears it
// for each input and step() checks it.
bool g_forgedSeen = false;

int32_t onMessage(PRESPsService *, int32_t kind, const PRESPsServiceGenericMessage *m, const void *,
                  const uint8_t *info, VRAKWorker *)
{
    if (kind == PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS || kind == PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS) {
        const uint8_t *w = info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET;
        // The GUID octets are in network order, so 00 00 00 0A gives host 0x0A whatever the byte
        // order of the machine.
        const uint32_t host = (uint32_t)w[0] << 24 | (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
        if (m->sourceEndpoint.hostId != m->sourceParticipant.hostId || host != m->sourceParticipant.hostId) {
            g_forgedSeen = true;
        }
    }
    return 1;
}
int32_t onTopicQuery(PRESPsService *, PRESReturnCode_t *, const char *, int32_t, const void *, const uint8_t *,
                     VRAKWorker *)
{
    return 1;
}

const PRESPsServiceBuiltinChannelHandlers HANDLERS = servicerequeststandin::handlersOf(onTopicQuery, onMessage);

/* Collects posted events so that a step can run them. */
struct Events {
    ORXEventGenerator parent; /* first member */
    struct Post {
        ORXEventListener *listener;
        ORXEventCookie cookie;
    };
    std::vector<Post> posts;
    Events()
    {
        parent.postEvent = [](ORXEventGenerator *g, const ORXNtpTime *, const ORXNtpTime *, ORXEventListener *l,
                              const ORXEventCookie *cookie, int32_t, const ORXEventActivityInfo *) -> int32_t {
            // This cast is why parent has to stay the first member: the generator's address is
            // then also that of the Events object.
            auto *self = reinterpret_cast<Events *>(g);
            // The cookie is copied, so the post does not depend on the caller's storage. Beyond 64
            // pending posts the event is dropped, yet the poster is still told 1.
            if (self->posts.size() < 64) self->posts.push_back({l, *cookie});
            return 1;
        };
    }
};

// Uses the gtest fixture as an ordinary object: no test runner is involved, so run() calls SetUp()
// and TearDown() itself.
class World : public RemoteEndpointTest {
public:
    // Needed only because gtest declares it pure virtual; without it World could not be
    // instantiated.
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        description_.builtinChannelForwarder = &forwarder_.forwarder;
        // A world that does not come up aborts, so that a broken setup shows as a crash instead of
        // as inputs that test nothing.
        if (!start()) std::abort();
        PRESLog_g_instrumentationMask = 0;
        Reader r;
        r.p.endpoint.unicastLocator.count = 1;
        r.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
        Writer w;
        w.p.endpoint.unicastLocator = r.p.endpoint.unicastLocator;
        if (assertEndpoint({0x0A, 0x0B, 0x0C, 0x107}, &r.p) != 1 ||
            assertEndpoint({0x0A, 0x0B, 0x0C, 0x102}, &w.p) != 1) {
            std::abort();
        }
        PRESPsService_setBuiltinChannelHandlers(service_, &HANDLERS);
        servicerequeststandin::installInstanceStateRecord(&record_, service_, forwarder_);
        service_->facadeEventGenerator = &events_.parent;
        g_forgedSeen = false;
        // A tail shorter than a step is ignored: 40 octets give the steps at 0 and 16, and the
        // last 8 are not read.
        for (size_t at = 0; at + 16 <= size; at += 16) step(data + at);
        // The record is a member of this object, so the service's pointer to it is taken out
        // before the teardown.
        service_->instanceStateRequestService = nullptr;
        TearDown();
    }

private:
    // Bit 4 serves twice: it selects the participant's own prefix in place of bits 0-1, and it is
    // the top bit of the object id index. Choice 0x14 gives the own prefix with entry 5,
    // 0x00020082; without bit 4 the entries are 0-3.
    MIGRtpsGuid guid(uint8_t choice) const
    {
        const MIGRtpsGuidPrefix &p = (choice & 0x10) ? ownPrefix() : PREFIXES[choice & 3];
        return {p.hostId, p.appId, p.instanceId, OBJECT_IDS[(choice >> 2) & 7]};
    }
    MIGRtpsGuidPrefix ownPrefix() const
    {
        return {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    }
    static MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &g) { return {g.hostId, g.appId, g.instanceId}; }

    void step(const uint8_t *s)
    {
        const PRESPsServiceBuiltinDispatchCounts before = counts();
        // The remainder folds the values 6 and 7 back onto channels 0 and 1, so that each octet
        // selects some channel.
        const int channel = (s[0] & 7) % 6;
        const bool valid = (s[0] & 8) == 0;
        const bool malformed = (s[0] & 16) != 0;
        // The cast through int8_t extends the sign: octet 0xFE becomes kind -2.
        const int32_t kind = (int32_t)(int8_t)s[1];
        const MIGRtpsGuid from = guid(s[2]);
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(from, {0, 0, 0}, valid, valid);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (channel <= 1) {
            ServiceRequestSample sample;
            sample.malformed = malformed;
            sample.kind = kind;
            sample.request.sequenceNumber = {(int32_t)(int8_t)s[7], s[8]};
            sample.request.writerGuid = guid(s[4]);
            sample.request.readerGuid = guid(s[5]);
            sample.request.writerGroupId = OBJECT_IDS[s[9] & 7];
            sample.request.readerGroupId = OBJECT_IDS[s[10] & 7];
            sample.request.session = (int32_t)(int8_t)s[11];
            for (int i = 0; i < s[6] % 41; ++i) {
                // The sum wraps at 256: with s[12] = 250 the tenth step further on passes 4.
                sample.reachable.push_back(testsupport::loopbackUdpv4Locator((uint8_t)(s[12] + i), 7400));
            }
            (void)PRESPsService_dispatchBuiltinChannelSample(service_, &reason, PRES_PS_SERVICE_REQUEST_CHANNEL, kind,
                                                             nullptr, &sample, &info, worker_);
        } else if (channel <= 3) {
            GenericMessageSample m;
            m.malformed = malformed;
            m.message.sourceParticipant = prefixOf(guid(s[3]));
            // guid() reads bits 0-4 only, which leaves bit 7 of the same octet free to address the
            // message to the participant itself.
            m.message.destinationParticipant = (s[3] & 0x80) ? ownPrefix() : prefixOf(guid(s[4]));
            m.message.sourceEndpoint = guid(s[5]);
            m.message.destinationEndpoint = guid(s[6]);
            (void)PRESPsService_dispatchBuiltinChannelSample(service_, &reason, PRES_PS_GENERIC_MESSAGE_CHANNEL, kind,
                                                             nullptr, &m, &info, worker_);
        } else if (channel == 4) {
            dispatchResponse(s);
        } else {
            (void)PRESPsService_dispatchBuiltinChannelSample(service_, &reason, "SomethingElse", kind, nullptr, s,
                                                             &info, worker_);
        }
        // Events run before the checks below, so what their listeners do is checked as part of the
        // same step.
        if (s[0] & 32) runEvents();
        const PRESPsServiceBuiltinDispatchCounts after = counts();
        zephFuzzCheck(!g_forgedSeen);
        zephFuzzCheck(after.forgedSender >= before.forgedSender && after.unknownTopics >= before.unknownTopics);
        // Holds after every step, also when the sample did not transform: whatever was created for
        // it has been deleted by the time the dispatch returns.
        zephFuzzCheck(forwarder_.created == forwarder_.deleted);
    }

    void dispatchResponse(const uint8_t *s)
    {
        ZEPH_WriterHistory_InstanceStateDataResponse response;
        memset(&response, 0, sizeof(response));
        // The two copies overlap on purpose of size: octets 7-14 and then 8-15, the second ending
        // exactly at the end of the step. memcpy is used as the input has no alignment.
        memcpy(&response.driverValue1, s + 7, 8);
        memcpy(response.driverValue128, s + 8, 8);
        response.driverValue32 = s[15];
        const MIGRtpsGuid reader = guid(s[3]);
        const MIGRtpsGuid writer = guid(s[4]);
        const MIGRtpsGuidPrefix source = prefixOf(guid(s[5]));
        (void)PRESPsService_dispatchInstanceStateResponse(service_, &response, &reader, &writer, &source, worker_);
    }

    void runEvents()
    {
        // The size is read anew each round because a listener may post again while it runs; such
        // posts join this pass, as far as the limit in postEvent lets them in.
        for (size_t i = 0; i < events_.posts.size() && i < 256; ++i) {
            // A copy and not a reference, since a post made by the listener can reallocate the
            // vector.
            const Events::Post p = events_.posts[i];
            ORXNtpTime t = {1, 0};
            ORXNtpTime n = {0, 0};
            (void)p.listener->onEvent(p.listener, &n, &n, &t, &t, &n, &p.cookie, worker_);
        }
        events_.posts.clear();
    }

    PRESPsServiceBuiltinDispatchCounts counts()
    {
        PRESPsServiceBuiltinDispatchCounts c;
        PRESPsService_getBuiltinDispatchCounts(service_, &c);
        return c;
    }

    Forwarder forwarder_;
    Events events_;
    PRESInstanceStateRequestService record_{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Accepts 1 to 64 steps, that is 16 to 1024 octets; other sizes return before the costly world
    // is built.
    if (size < 16 || size > 16 * 64) return 0;
    // Built anew for each input, so a finding can be reproduced from its input alone.
    World world;
    world.run(data, size);
    return 0;
}
