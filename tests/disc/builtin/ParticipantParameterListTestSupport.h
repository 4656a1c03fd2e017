/* Pool sets, samples, endpoint data and expected-byte builders for the
 * tests of the participant parameter lists. */
#ifndef tests_disc_builtin_ParticipantParameterListTestSupport_h
#define tests_disc_builtin_ParticipantParameterListTestSupport_h

#include <cstdint>
#include <cstring>
#include <string>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/ParticipantParameterList.h"
#include "mig/interpreter/Interpreter.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace disctest {

/* The limits of a pool set. */
struct ParticipantLimits {
    int32_t partitions = 4;
    int32_t partitionLength = 64;
    int32_t properties = 4;
    int32_t propertyString = 256;
    int32_t userData = 128;
    int32_t transportInfos = 4;
    uint32_t identityToken = 512;
    uint32_t permissionsToken = 512;
};

/* A pool set made from limits, its pools deleted with it. */
struct ParticipantPools {
    DISCBuiltinTopicParticipantDataPool pools{};
    bool ok = false;
    explicit ParticipantPools(const ParticipantLimits &l = ParticipantLimits(), int32_t count = 4)
    {
        pools.maximumPartitions = l.partitions;
        pools.partitionMaximumLength = l.partitionLength;
        pools.propertyListMaximumLength = l.properties;
        pools.propertyStringMaximumLength = l.propertyString;
        // With the defaults this gives 16 * 4 + 256 + 4 = 324 bytes. Without properties the bound
        // is 0, not the 260 bytes the formula would leave.
        pools.propertyListMaximumSerializedLength = l.properties > 0 ? 16 * l.properties + l.propertyString + 4 : 0;
        pools.userDataMaximumLength = l.userData;
        pools.transportInfoListMaximumLength = l.transportInfos;
        pools.identityTokenLength = l.identityToken;
        pools.permissionsTokenLength = l.permissionsToken;
        // The count is both starting size and ceiling, so a pool set made with 1 or 2 shows a
        // buffer that was kept: the next request finds the pool empty.
        const VRAKFastBufferPoolGrowthProperty growth = {count, count, -1};
        ok = DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pools, &growth) != 0;
    }
    // Samples drawn from the pools must be gone by now. A PooledSample declared after the pool set
    // is, since locals are destroyed in reverse order.
    ~ParticipantPools() { DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&pools); }
    // A copy would hand the same pools to finalizeAllPools a second time.
    ParticipantPools(const ParticipantPools &) = delete;
    ParticipantPools &operator=(const ParticipantPools &) = delete;
};

/* A received sample: a parameter from the pool set, given back (with every
 * buffer a read attached) when the sample goes. */
struct PooledSample {
    DISCBuiltinTopicParticipantData sample{};
    // Not owned: the pool set has to outlive the sample.
    DISCBuiltinTopicParticipantDataPool *pools;
    explicit PooledSample(DISCBuiltinTopicParticipantDataPool *p) : pools(p)
    {
        sample.parameter = DISCBuiltinTopicParticipantDataPool_getParameter(pools);
    }
    ~PooledSample() { DISCBuiltinTopicParticipantDataPool_returnParameter(pools, sample.parameter); }
    // A copy would return the same parameter twice.
    PooledSample(const PooledSample &) = delete;
    PooledSample &operator=(const PooledSample &) = delete;
    PRESParticipantParameter &p() { return *sample.parameter; }
};

/* A sample to write: a heap parameter at the defaults; its members may
 * point at memory the test owns. */
struct LocalSample {
    DISCBuiltinTopicParticipantData sample{};
    LocalSample()
    {
        // The parameter has to exist before the defaults can be written into it. The 1 matches the
        // one given to finalizeDataEx.
        DISCBuiltinTopicParticipantDataPluginSupport_initializeDataEx(&sample, 1);
        DISCBuiltinTopicParticipantCommonDataPluginSupport_setDefaultParameterValues(&sample, nullptr);
    }
    ~LocalSample() { DISCBuiltinTopicParticipantDataPluginSupport_finalizeDataEx(&sample, 1); }
    LocalSample(const LocalSample &) = delete;
    LocalSample &operator=(const LocalSample &) = delete;
    PRESParticipantParameter &p() { return *sample.parameter; }
};

inline ORXNetioLocator udpv4Locator(uint32_t port, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    ORXNetioLocator l{};
    l.kind = 1;
    l.port = port;
    // An IPv4 address fills the last four of the sixteen address bytes; the first twelve stay zero
    // from the initialisation.
    l.address[12] = a;
    l.address[13] = b;
    l.address[14] = c;
    l.address[15] = d;
    return l;
}

/* An expected parameter list, built parameter by parameter. */
struct ExpectedList {
    bool le;
    Bytes bytes;
    explicit ExpectedList(bool littleEndian, bool encapsulation = true) : le(littleEndian)
    {
        if (encapsulation) {
            // The encapsulation id, 0x0003 for a little-endian and 0x0002 for a big-endian
            // parameter list, has its high byte first in both cases. Two zero option bytes follow.
            bytes = {0x00, static_cast<uint8_t>(le ? 0x03 : 0x02), 0x00, 0x00};
        }
    }
    ExpectedList &param(uint16_t id, Bytes value)
    {
        // Padding comes before the length is written, so the length counts it: the two bytes 02 05
        // go out as four bytes with length 4. The 16-bit length limits a padded value to 65532
        // bytes.
        pad4(value);
        append16(bytes, id, le);
        append16(bytes, static_cast<uint16_t>(value.size()), le);
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    Bytes word(uint32_t v) const
    {
        Bytes b;
        append32(b, v, le);
        return b;
    }
    Bytes words(uint32_t a, uint32_t b) const
    {
        Bytes out = word(a);
        Bytes second = word(b);
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    Bytes locator(const ORXNetioLocator &l) const
    {
        Bytes b = words(static_cast<uint32_t>(l.kind), l.port);
        b.insert(b.end(), l.address, l.address + 16);
        return b;
    }
    // Static because the list's byte order plays no part: kKey gives 01 02 03 04 up to 00 00 01 C1
    // in either order.
    static Bytes guid(const MIGRtpsGuid &g)
    {
        Bytes b;
        append32(b, g.hostId, false);
        append32(b, g.appId, false);
        append32(b, g.instanceId, false);
        append32(b, g.objectId, false);
        return b;
    }
    Bytes string(const std::string &s) const
    {
        // The length counts the NUL: "tag" becomes the word 4 and four bytes. The result is not
        // padded, so a caller that appends more has to pad first.
        Bytes b = word(static_cast<uint32_t>(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return b;
    }
    ExpectedList &sentinel() { return param(0x0001, {}); }
};

/* An interpreter context carrying only the header's version, vendor id and
 * GUID prefix. */
inline MIGInterpreterContext headerContext(uint16_t version, uint16_t vendor, uint32_t host, uint32_t app,
                                           uint32_t instance)
{
    MIGInterpreterContext c{};
    c.sourceVersion = version;
    c.sourceVendorId = vendor;
    c.sourceGuidPrefix.hostId = host;
    c.sourceGuidPrefix.appId = app;
    c.sourceGuidPrefix.instanceId = instance;
    return c;
}

} // namespace disctest

#endif /* tests_disc_builtin_ParticipantParameterListTestSupport_h */
