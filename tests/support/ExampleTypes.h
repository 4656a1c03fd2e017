/* The examples' types on the wire with hand-written type plug-ins, for the
 * suite's tests and benchmarks that register a type by its PRESTypePlugin
 * (the example programs declare theirs with the generated-type engine:
 * examples/ExampleMessage.h and examples/PerfTypes.h, the same bytes).
 *
 * Message (the suite's keyed test type, the examples' Message on the wire), as IDL:
 *     struct Message { @key long id; unsigned long count; string<63> text; };
 * PerfSample (zephc_perf's), unkeyed:
 *     struct PerfSample { unsigned long long seq; long long stampNs;
 *                         sequence<octet, 65536> payload; };
 * LargeSample, unkeyed, PerfSample's layout with up to 1 MiB of payload:
 *     struct LargeSample { unsigned long long seq; long long stampNs;
 *                          sequence<octet, 1048576> payload; };
 * All are final, written as plain CDR in little-endian order (XCDR1, or
 * XCDR2 for a writer of that representation) and read in either order and
 * either version; a received sample whose lengths do not fit is refused (dropped by
 * the reader), never read past its end. */
#ifndef tests_support_ExampleTypes_h
#define tests_support_ExampleTypes_h

#include <stdint.h>

#include "pres/typePlugin/TypePlugin.h"

namespace examples {

constexpr uint32_t MESSAGE_TEXT_MAX = 63;

struct Message {
    int32_t id = 0;
    uint32_t count = 0;
    char text[MESSAGE_TEXT_MAX + 1] = {0};
};

constexpr uint32_t PERF_PAYLOAD_MAX = 65536;
constexpr uint32_t LARGE_PAYLOAD_MAX = 1048576;

/* PerfSample's layout with up to Max octets of payload. */
template <uint32_t Max>
struct OctetsSample {
    uint64_t seq = 0;
    int64_t stampNs = 0;
    uint32_t size = 0; /* bytes of payload used */
    uint8_t payload[Max];
};
using PerfSample = OctetsSample<PERF_PAYLOAD_MAX>;
using LargeSample = OctetsSample<LARGE_PAYLOAD_MAX>;

/* The plug-ins, named "Message", "PerfSample" and "LargeSample". Readers
 * keep the samples given back for the next ones (64 per thread and 1024
 * more, by type: a deep LargeSample queue leaves as many MiB behind). */
PRESTypePlugin messagePlugin();
PRESTypePlugin perfSamplePlugin();
PRESTypePlugin largeSamplePlugin();

/* Exposed for the tests: the serialized form of a sample (with its
 * encapsulation header) and back; false when it does not fit. */
bool encodeMessage(const Message &m, uint8_t *out, uint32_t capacity, uint32_t *length);
bool decodeMessage(const uint8_t *in, uint32_t length, Message *m);

} // namespace examples

#endif /* tests_support_ExampleTypes_h */
