/* What the fuzz targets of the reader services share: a clock that always
 * reads one time, the worker and database every service needs, a reader of
 * every octet handed to the presentation layer (so the sanitizers see a
 * buffer that runs past its memory), and the input turned into one RTPS
 * message from the writers' participant (prefix 1, 2, ... 12), exactly as
 * long as its octets, parsed by an interpreter. */
#ifndef tests_support_ReaderFuzzSupport_h
#define tests_support_ReaderFuzzSupport_h

#include <cstdlib>
#include <cstring>
#include <vector>

#include "clock/Clock.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace readerfuzz {

/* The writers' participant of every input. */
inline const MIGRtpsGuidPrefix SENDER = {0x01020304u, 0x05060708u, 0x090A0B0Cu};

struct FixedClock {
    ORXClock clock; /* first member */
    ORXNtpTime time;
    static int32_t getTime(ORXClock *clock, ORXNtpTime *t) noexcept
    {
        *t = reinterpret_cast<FixedClock *>(clock)->time;
        return 1;
    }
};

/* The sum of the octets, read one by one; aborts on a negative length. */
inline uint32_t touch(const VRAKBuffer &b)
{
    uint32_t sum = 0;
    if (b.length < 0) std::abort();
    for (int32_t i = 0; i < b.length; ++i) sum += static_cast<uint8_t>(b.pointer[i]);
    return sum;
}

struct Base {
    VRAKWorkerFactory *factory;
    VRAKWorker *worker;
    VRAKDatabase *database;
};

inline bool makeBase(Base *b)
{
    b->factory = VRAKWorkerFactory_new(64);
    b->worker = b->factory != nullptr ? VRAKWorkerFactory_createWorker(b->factory, "fuzz") : nullptr;
    if (b->worker == nullptr) return false;
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(b->factory, 100, "db");
    b->database = VRAKDatabase_new(b->factory, databaseEa, nullptr, b->worker);
    return b->database != nullptr;
}

/* Parses data[1..size) after an RTPS header from SENDER; the first octet is
 * the target's mode. */
inline void parseInput(MIGInterpreter *interpreter, VRAKWorker *worker, const uint8_t *data, size_t size)
{
    std::vector<char> message(MIG_RTPS_HEADER_SIZE + size - 1);
    const char header[MIG_RTPS_HEADER_SIZE] = {'R', 'T', 'P', 'S', 2,  5,  0x01, static_cast<char>(0xC5), 1, 2, 3, 4, 5,
                                               6,   7,   8,   9,   10, 11, 12};
    std::memcpy(message.data(), header, sizeof(header));
    if (size > 1) std::memcpy(message.data() + MIG_RTPS_HEADER_SIZE, data + 1, size - 1);
    const VRAKBuffer buffer = {static_cast<int32_t>(message.size()), message.data()};
    MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
    if (c == nullptr) std::abort();
    const ORXNtpTime reception = {3, 4};
    MIGInterpreter_parse(interpreter, c, &buffer, &reception, nullptr, worker);
}

} // namespace readerfuzz

#endif /* tests_support_ReaderFuzzSupport_h */
