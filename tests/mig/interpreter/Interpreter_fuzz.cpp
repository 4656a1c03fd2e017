/* Fuzz target: whole received buffers through the interpreter. The first
 * octet picks the property (alignment check, checksum verification, security
 * with one of two decoders, the protection requirements); the rest is the
 * buffer, parsed at a 4-octet boundary. Every listener reads the whole body
 * it is handed and the inline QoS offset it is told, so a bound that lets
 * anything past the received octets shows up under the sanitizers. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clock/Clock.h"
#include "mig/MigLog.h"
#include "mig/interpreter/Interpreter.h"
#include "support/Fuzz.h"
#include "support/SecurityStandIn.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const MIGRtpsGuidPrefix SENDER = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
const int VARIANTS = 8;

volatile uint32_t g_sink;

int32_t onSubmessage(MIGInterpreterListener *, MIGInterpreterContext *c, const ORXNtpTime *,
                     const MIGInterpreterListenerStorage *, int32_t size, VRAKWorker *) noexcept
{
    if (c->submessageLength < 0 || size < c->submessageLength) std::abort();
    uint32_t sum = 0;
    for (int32_t i = 0; i < c->submessageLength; ++i) sum += static_cast<uint8_t>(c->submessageBody[i]);
    if (c->octetsToInlineQos > c->submessageLength) std::abort();
    g_sink = sum;
    return 1;
}

MIGInterpreterListener g_listener = {onSubmessage};

/* Decodes by dropping the first submessage of what it is given (the
 * prefix), so that whatever follows is interpreted as decoded content. */
int32_t passThrough(MIGInterpreterSecurityDecoder *, VRAKBuffer *out, int32_t capacity, const VRAKBuffer *in,
                    int32_t wholeMessage, const MIGRtpsGuidPrefix *, VRAKWorker *) noexcept
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in->pointer);
    int32_t from = 0;
    if (wholeMessage) {
        from = 0; /* the whole message again: its own prefix must not be decoded twice */
    } else {
        if (in->length < 4) return 0;
        from = 4 + ((p[1] & 1) ? (p[2] | p[3] << 8) : (p[2] << 8 | p[3]));
    }
    const int32_t n = in->length - from;
    if (n <= 0) return 0;
    if (n > capacity) return 0;
    std::memcpy(out->pointer, p + from, static_cast<size_t>(n));
    out->length = n;
    return 1;
}

MIGInterpreterSecurityDecoder g_passThrough = {passThrough, nullptr};
securitystandin::Decoder *g_standIn;

struct World {
    VRAKWorkerFactory *factory;
    VRAKWorker *worker;
    VRAKDatabase *database;
    MIGInterpreter *interpreter[VARIANTS];
};
World g_world;

struct TestClock {
    ORXClock clock;
    static int32_t getTime(ORXClock *, ORXNtpTime *t) noexcept
    {
        t->sec = 1;
        t->frac = 2;
        return 1;
    }
};
TestClock g_clock = {{TestClock::getTime, nullptr, nullptr}};

bool buildWorld()
{
    World &w = g_world;
    w.factory = VRAKWorkerFactory_new(64);
    w.worker = w.factory != nullptr ? VRAKWorkerFactory_createWorker(w.factory, "fuzz") : nullptr;
    if (w.worker == nullptr) return false;
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(w.factory, 100, "db");
    w.database = VRAKDatabase_new(w.factory, databaseEa, nullptr, w.worker);
    if (w.database == nullptr) return false;
    g_standIn = new securitystandin::Decoder();
    for (int v = 0; v < VARIANTS; ++v) {
        VRAKExclusiveArea *ea = VRAKDatabase_createExclusiveAreaEx(w.database, 10, "interpreter", w.worker);
        MIGInterpreterProperty p = MIG_INTERPRETER_PROPERTY_DEFAULT;
        p.alignmentCheckEnabled = (v & 1) == 0;
        p.checksumVerificationEnabled = (v & 2) != 0;
        p.securityEnabled = (v & 4) != 0;
        p.securityDecoder = (v & 2) != 0 ? &g_standIn->decoder : &g_passThrough;
        p.isRtpsAxkProtected = v == 5;
        p.isRtpsPskProtected = v == 7;
        p.listenerBucketCount = v == 3 ? 1 : 9;
        w.interpreter[v] =
            MIGInterpreter_new(w.database, ea, &RECEIVER, nullptr, &p, &g_clock.clock, nullptr, w.worker);
        if (w.interpreter[v] == nullptr) return false;
        MIGInterpreterListenerStorage storage{};
        const MIGRtpsGuidPrefix any = {0, 0, 0};
        for (const MIGRtpsGuidPrefix &remote : {SENDER, any}) {
            for (uint32_t remoteId : {0x000001C2u, 0x000001C7u, 0x000100C2u}) {
                for (uint32_t localId : {0x000001C7u, 0x000002C7u, 0x000001C2u}) {
                    const MIGInterpreterListenerKey k = {
                        {remote.hostId, remote.appId, remote.instanceId, remoteId, localId}};
                    if (!MIGInterpreter_assertListener(w.interpreter[v], &k, &g_listener, &storage, w.worker)) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MIGLog_g_instrumentationMask = 0;
    if (!buildWorld()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 70000) return 0;
    World &w = g_world;
    MIGInterpreter *interpreter = w.interpreter[data[0] % VARIANTS];
    /* Exactly the received octets (at a 16-octet boundary): anything read
     * past them is caught. */
    std::vector<char> exact(data + 1, data + size);
    g_standIn->calls.clear();
    const VRAKBuffer buffer = {static_cast<int32_t>(size - 1), size > 1 ? exact.data() : nullptr};
    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, w.worker);
    if (c == nullptr) std::abort();
    const ORXNtpTime reception = {3, 4};
    MIGInterpreter_parse(interpreter, c, &buffer, &reception, nullptr, w.worker);
    return 0;
}
