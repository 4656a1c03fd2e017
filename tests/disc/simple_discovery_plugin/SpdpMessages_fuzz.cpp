/* Fuzz target: whole RTPS messages, as they come off the wire, parsed by
 * a participant that runs simple participant discovery
 * (SpdpLoopbackFixture.h). A DATA(p) reaches the announcement reader and
 * the plug-in's handler on the fuzzing thread, as on a receive thread.
 *
 * One participant serves the whole run (creating one per input would
 * cost more than the parse). After every input the world checks itself:
 * the participant never takes its own prefix for a remote participant. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SpdpLoopbackFixture.h"
#include "commend/facade/ProtocolService.h"
#include "mig/interpreter/Interpreter.h"
#include "clock/Clock.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

class World : public SpdpLoopbackTest {
public:
    void TestBody() override {}

    void start()
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        startPlugin();
        if (HasFatalFailure()) std::abort();
        zephFuzzQuietLog();
        interpreter_ = plugin_->base->facade->interpreter;
    }

    void parse(const uint8_t *data, size_t size)
    {
        /* The receive path hands the interpreter 4-octet aligned buffers. */
        buffer_.assign((size + 3) / 4, 0);
        if (size > 0) memcpy(buffer_.data(), data, size);
        const VRAKBuffer message = {(int32_t)size, reinterpret_cast<char *>(buffer_.data())};
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter_, 1, worker_);
        zephFuzzCheck(context != nullptr);
        ORXNtpTime now = {0, 0};
        zephFuzzCheck(ORXClock_getTime(plugin_->base->facade->timestampClock, &now) != 0);
        MIGInterpreter_parse(interpreter_, context, &message, &now, nullptr, worker_);
        zephFuzzCheck(!known(ownPrefix()));
    }

private:
    MIGInterpreter *interpreter_ = nullptr;
    std::vector<uint32_t> buffer_;
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    world = new World();
    world->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    world->parse(data, size);
    return 0;
}
