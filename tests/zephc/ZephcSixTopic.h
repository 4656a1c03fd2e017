/* The keyed six-byte type and the reliable keep-all QoS the library's
 * two-participant tests use: the type written as six bytes and taken back
 * as them (psreaderpeer::ReaderSample), sample k carrying its key (k - 1
 * modulo KEYS, plus 1), k itself and a mark. */
#ifndef tests_zephc_ZephcSixTopic_h
#define tests_zephc_ZephcSixTopic_h

#include <stdint.h>

#include "pres/psService/PsKeyedReaderPeer.h"
#include "pres/psService/PsSixByteType.h"
#include "zephc/Zephc.h"

namespace {

constexpr uint8_t KEYS = 5;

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
