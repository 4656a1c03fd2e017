/* A generator send port for the benchmarks: gathers each message into one
 * buffer, as a transport's send copies it out (the buffer's storage comes
 * from operator new, so a message in it starts at a 16-octet boundary). */
#ifndef bench_GatherPort_h
#define bench_GatherPort_h

#include <cstring>
#include <vector>

#include "mig/generator/Generator.h"

namespace zeph::bench {

struct GatherPort {
    MIGGeneratorSendPort port;
    std::vector<char> out = std::vector<char>(65536);
    size_t last = 0;
    static int32_t query(MIGGeneratorSendPort *, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                         VRAKWorker *) noexcept
    {
        *size = 65507;
        *gather = 16;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t, const VRAKBuffer *buffers,
                        int32_t count, int32_t, const MIGGeneratorCaptureInfo *, VRAKWorker *) noexcept
    {
        GatherPort *self = static_cast<GatherPort *>(p->userData);
        char *at = self->out.data();
        for (int32_t i = 0; i < count; ++i) {
            std::memcpy(at, buffers[i].pointer, static_cast<size_t>(buffers[i].length));
            at += buffers[i].length;
        }
        self->last = static_cast<size_t>(at - self->out.data());
        return 1;
    }
    GatherPort() : port{query, send, nullptr, this} {}
};

} // namespace zeph::bench

#endif
