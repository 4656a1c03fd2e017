/* The keyed six-byte type and the reliable keep-all QoS the library's
 * two-participant tests use: the type written as six bytes and taken back
 * as them (psreaderpeer::ReaderSample), sample k carrying its key (k - 1
 * modulo KEYS, plus 1), k itself and a mark; what a reader of it took; and
 * the ports a link between two participants carries. */
#ifndef tests_zephc_ZephcSixTopic_h
#define tests_zephc_ZephcSixTopic_h

#include <stdint.h>
#include <string.h>

#include <map>
#include <mutex>
#include <vector>

#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/PsSixByteType.h"
#include "zephc/Zephc.h"

namespace {

constexpr uint8_t KEYS = 5;

/* The unicast ports (metatraffic and user) participants 0 and 1 of domain
 * receive on: what a link between two of them carries. */
inline std::vector<unsigned> twoParticipantPorts(int32_t domain)
{
    std::vector<unsigned> ports;
    for (int32_t id = 0; id < 2; ++id) {
        const zephc::WellKnownPorts p = zephc::wellKnownPorts(domain, id);
        ports.push_back(p.metatrafficUnicast);
        ports.push_back(p.userUnicast);
    }
    return ports;
}

/* Sample k (1-based): its key, then k, then a mark. */
inline void sampleOf(uint32_t k, unsigned char out[6])
{
    out[0] = (uint8_t)((k - 1) % KEYS + 1);
    out[1] = (unsigned char)(k >> 24);
    out[2] = (unsigned char)(k >> 16);
    out[3] = (unsigned char)(k >> 8);
    out[4] = (unsigned char)k;
    out[5] = 0x5A;
}

inline uint32_t numberOf(const unsigned char b[6])
{
    return ((uint32_t)b[1] << 24) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 8) | b[4];
}

/* What a reader took: every sample once, in order per key, each as
 * sampleOf wrote it. */
struct Taken {
    std::mutex lock;
    std::map<uint32_t, int> count; /* by sample number */
    std::map<uint8_t, uint32_t> lastOfKey;
    uint32_t outOfOrder = 0;
    uint32_t damaged = 0;
    uint32_t disposed = 0;

    void add(const zephc::SampleInfo &info, const void *data)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!info.validData || data == nullptr) {
            disposed += info.instanceState == zephc::InstanceState::Disposed ? 1 : 0;
            return;
        }
        const auto *bytes = static_cast<const psreaderpeer::ReaderSample *>(data)->bytes;
        const uint32_t k = numberOf(bytes);
        unsigned char expected[6];
        sampleOf(k, expected);
        damaged += memcmp(bytes, expected, sizeof(expected)) != 0 ? 1 : 0;
        ++count[k];
        if (lastOfKey[bytes[0]] >= k) ++outOfOrder;
        lastOfKey[bytes[0]] = k;
    }
    bool hasAll(uint32_t n)
    {
        std::lock_guard<std::mutex> hold(lock);
        return count.size() == n;
    }
    size_t distinct()
    {
        std::lock_guard<std::mutex> hold(lock);
        return count.size();
    }
    uint32_t outOfOrderCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return outOfOrder;
    }
    uint32_t damagedCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return damaged;
    }
    bool eachOnce()
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto &c : count) {
            if (c.second != 1) return false;
        }
        return true;
    }
};

/* The keyed six-byte type: written as six bytes, taken back as them. */
inline PRESTypePlugin sixPlugin()
{
    static whdtest::TypeSizes sizes;
    sizes.keyKind = PRES_TYPEPLUGIN_USER_KEY;
    PRESTypePlugin p = sixtype::plugin(&sizes, "Six");
    const PRESTypePlugin six = psreaderpeer::readerPlugin();
    p.createSample = six.createSample;
    p.deleteSample = six.deleteSample;
    p.getSample = six.getSample;
    p.returnSample = six.returnSample;
    p.deserialize = six.deserialize;
    p.deserializeKey = six.deserializeKey;
    p.instanceToKeyHash = six.instanceToKeyHash;
    p.serializedSampleToKeyHash = six.serializedSampleToKeyHash;
    return p;
}

inline zephc::EndpointQos reliableKeepAll()
{
    zephc::EndpointQos qos;
    qos.reliability = zephc::Reliability::Reliable;
    qos.history = zephc::HistoryKind::KeepAll;
    qos.maxSamples = 1024;
    qos.maxInstances = 64;
    qos.maxSamplesPerInstance = 1024;
    return qos;
}

} // namespace

#endif /* tests_zephc_ZephcSixTopic_h */
