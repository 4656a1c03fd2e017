/* Pools and byte builders for the tests of the builtin parameter values. */
#ifndef tests_disc_builtin_BuiltinTestSupport_h
#define tests_disc_builtin_BuiltinTestSupport_h

#include <cstdint>
#include <string>

#include "mig/rtps/RtpsTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace disctest {

/* Buffers in use of a pool; 0 for a pool that was not made. */
inline int32_t poolBuffersInUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) {
        return 0;
    }
    VRAKFastBufferPoolInfo info{};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

using rtpstest::append16;
using rtpstest::append32;
using rtpstest::Bytes;
using rtpstest::StreamOver;

/* A fixed pool of `count` buffers of `size` bytes, deleted with the test. */
struct Pool {
    VRAKFastBufferPool *pool = nullptr;
    Pool(int32_t size, int32_t count = 4)
    {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = {count, count, 0};
        pool = VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, "test", 0);
    }
    ~Pool() { VRAKFastBufferPool_delete(pool); }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    int32_t inUse() const
    {
        VRAKFastBufferPoolInfo info{};
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    }
    operator VRAKFastBufferPool *() const { return pool; }
};

/* A CDR string: length with the NUL, the text, the NUL. */
inline void appendString(Bytes &b, const std::string &text, bool littleEndian)
{
    while (b.size() % 4 != 0) b.push_back(0);
    append32(b, static_cast<uint32_t>(text.size() + 1), littleEndian);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

inline void pad4(Bytes &b)
{
    while (b.size() % 4 != 0) b.push_back(0);
}

/* A parameter in the extended form: the short header (idWord, length 8),
 * the 32-bit id and length, the value (a multiple of 4 bytes). */
inline void appendExtendedParameter(Bytes &b, uint16_t idWord, uint32_t id, const Bytes &value, bool littleEndian)
{
    append16(b, idWord, littleEndian);
    append16(b, 8, littleEndian);
    append32(b, id, littleEndian);
    append32(b, static_cast<uint32_t>(value.size()), littleEndian);
    b.insert(b.end(), value.begin(), value.end());
}

} // namespace disctest

#endif /* tests_disc_builtin_BuiltinTestSupport_h */
