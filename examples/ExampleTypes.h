/* The types of zephc_perf and of the suite's tests and benchmarks, with
 * their hand-written type plug-ins (the example programs' own Message is
 * declared with the generated-type engine: ExampleMessage.h).
 *
 * Message (the suite's keyed test type, the examples' Message on the wire), as IDL:
 *     struct Message { @key long id; unsigned long count; string<63> text; };
 * PerfSample (zephc_perf), unkeyed:
 *     struct PerfSample { unsigned long long seq; long long stampNs;
 *                         sequence<octet, 65536> payload; };
 * LargeSample, unkeyed, PerfSample's layout with up to 1 MiB of payload:
 *     struct LargeSample { unsigned long long seq; long long stampNs;
 *                          sequence<octet, 1048576> payload; };
 * KeyedSeq (zephc_perf's ddsperf-compatible mode), the type of Cyclone
 * DDS ddsperf's KS topics as its samples lay it out on the wire:
 *     struct KeyedSeq { unsigned long seq; @key unsigned long keyval;
 *                       sequence<octet> baggage; };
 * (its baggage here at most 65536 octets).
 * All are final, written as plain CDR in little-endian order (XCDR1, or
 * XCDR2 for a writer of that representation) and read in either order and
 * either version; a received sample whose lengths do not fit is refused (dropped by
 * the reader), never read past its end. */
#ifndef examples_ExampleTypes_h
#define examples_ExampleTypes_h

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

/* A KeyedSeq sample: 12 serialized octets and its baggage. */
constexpr uint32_t KEYED_SEQ_FIXED = 12;
struct KeyedSeq {
    uint32_t seq = 0;
    uint32_t keyval = 0;
    uint32_t size = 0; /* octets of baggage used */
    uint8_t baggage[PERF_PAYLOAD_MAX];
};

/* The plug-ins, named "Message", "PerfSample" and "LargeSample". Readers
 * keep the samples given back for the next ones (64 per thread and 1024
 * more, by type: a deep LargeSample queue leaves as many MiB behind). */
PRESTypePlugin messagePlugin();
PRESTypePlugin perfSamplePlugin();
PRESTypePlugin largeSamplePlugin();
/* Named "KeyedSeq", as ddsperf's type. */
PRESTypePlugin keyedSeqPlugin();

/* Exposed for the tests: the serialized form of a sample (with its
 * encapsulation header) and back; false when it does not fit. */
bool encodeMessage(const Message &m, uint8_t *out, uint32_t capacity, uint32_t *length);
bool decodeMessage(const uint8_t *in, uint32_t length, Message *m);

} // namespace examples

#endif /* examples_ExampleTypes_h */
