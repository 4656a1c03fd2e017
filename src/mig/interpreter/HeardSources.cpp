/* The interpreter's record of where messages came from, and the check of a
 * count against the source it came from (see Interpreter.h,
 * MIGInterpreterHeardSources and MIGInterpreterCountSource).
 *
 * The heard-source array lives in the interpreter record and is written by
 * every receive thread of the interpreter and read by any thread, with
 * relaxed atomic words and no lock: a tag is one word, so a reader sees a
 * pair as heard or not, never half of one. Losing a race between two
 * writers of one slot loses a pair, which its next message notes again.
 * A count source lives in a remote endpoint's record and is touched only
 * under that record's area, by the receive thread handling its submessage.
 */
#include <string.h>

#include "mig/interpreter/Interpreter.h"

namespace {

constexpr uint64_t kMixMultiplier = UINT64_C(0x9E3779B97F4A7C15);

/* splitmix64's finalizer: every input bit reaches every output bit. */
inline uint64_t mix(uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= UINT64_C(0xBF58476D1CE4E5B9);
    x ^= x >> 27;
    x *= UINT64_C(0x94D049BB133111EB);
    return x ^ (x >> 31);
}

inline uint64_t word64(const uint8_t *at) noexcept
{
    uint64_t v;
    memcpy(&v, at, 8);
    return v;
}

/* The tag of a pair under the table's seed, never 0 (0 marks an empty
 * slot). */
uint64_t tagOf(const MIGInterpreterHeardSources &table, const MIGRtpsGuidPrefix &prefix,
               const uint8_t *address) noexcept
{
    uint64_t h = table.seed;
    h = mix(h ^ ((uint64_t)prefix.hostId << 32 | prefix.appId));
    h = mix(h ^ ((uint64_t)prefix.instanceId * kMixMultiplier));
    h = mix(h ^ word64(address));
    h = mix(h ^ word64(address + 8));
    return h != 0 ? h : 1;
}

inline uint32_t homeOf(uint64_t tag) noexcept { return (uint32_t)(tag >> 40) % MIG_INTERPRETER_HEARD_SOURCE_SLOTS; }

inline uint64_t loadSlot(const uint64_t *slot) noexcept { return __atomic_load_n(slot, __ATOMIC_RELAXED); }

/* The all-zero address stands for "any address": no source is reported
 * as all zero (the parse takes that as unknown). */
const uint8_t kAnyAddress[16] = {0};

} // namespace

int32_t MIGInterpreter_isSourceHeard(const struct MIGInterpreter *interpreter,
                                     const struct MIGRtpsGuidPrefix *sourceGuidPrefix, const uint8_t *address) noexcept
{
    if (interpreter == nullptr || sourceGuidPrefix == nullptr) return 0;
    if (address == nullptr) address = kAnyAddress;
    const MIGInterpreterHeardSources &table = interpreter->heardSources;
    const uint64_t tag = tagOf(table, *sourceGuidPrefix, address);
    const uint32_t home = homeOf(tag);
    for (uint32_t i = 0; i < MIG_INTERPRETER_HEARD_SOURCE_PROBES; ++i) {
        const uint64_t word = loadSlot(&table.slots[(home + i) % MIG_INTERPRETER_HEARD_SOURCE_SLOTS]);
        if (word == tag) return 1;
        if (word == 0) return 0;
    }
    return 0;
}

namespace {

void noteTag(MIGInterpreterHeardSources &table, const MIGRtpsGuidPrefix &prefix, const uint8_t *address) noexcept
{
    const uint64_t tag = tagOf(table, prefix, address);
    const uint32_t home = homeOf(tag);
    for (uint32_t i = 0; i < MIG_INTERPRETER_HEARD_SOURCE_PROBES; ++i) {
        uint64_t *slot = &table.slots[(home + i) % MIG_INTERPRETER_HEARD_SOURCE_SLOTS];
        uint64_t word = loadSlot(slot);
        if (word == tag) return;
        if (word == 0 &&
            (__atomic_compare_exchange_n(slot, &word, tag, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED) || word == tag)) {
            return;
        }
    }
    /* Every probed slot holds another pair: the home slot's is forgotten. */
    __atomic_store_n(&table.slots[home], tag, __ATOMIC_RELAXED);
}

/* The rule of the count and sequence number admissions: a value whose
 * source the transport did not report is taken; the first one with a known
 * source makes that source the endpoint's; a far-ahead one only from it. */
bool admitFrom(MIGInterpreterCountSource *source, const MIGInterpreterContext *context, bool farAhead) noexcept
{
    if (source == nullptr || context == nullptr || !context->sourceAddressKnown) return true;
    if (!source->known) {
        memcpy(source->address, context->sourceAddress, sizeof(source->address));
        source->known = 1;
        return true;
    }
    if (!farAhead) return true;
    return memcmp(source->address, context->sourceAddress, sizeof(source->address)) == 0;
}

} // namespace

void MIGInterpreter_noteHeardSource(struct MIGInterpreter *interpreter,
                                    const struct MIGRtpsGuidPrefix *sourceGuidPrefix, const uint8_t *address) noexcept
{
    if (interpreter == nullptr || sourceGuidPrefix == nullptr || address == nullptr) return;
    noteTag(interpreter->heardSources, *sourceGuidPrefix, address);
    noteTag(interpreter->heardSources, *sourceGuidPrefix, kAnyAddress);
}

int32_t MIGInterpreter_admitCount(struct MIGInterpreterCountSource *source, const struct MIGInterpreterContext *context,
                                  uint32_t last, uint32_t count) noexcept
{
    /* count - last in 32 unsigned bits: below 2^31 is ahead by that much. */
    const uint32_t ahead = count - last;
    return admitFrom(source, context, ahead > MIG_INTERPRETER_COUNT_JUMP_MAX && ahead < 0x80000000u) ? 1 : 0;
}

int32_t MIGInterpreter_admitSequenceNumber(struct MIGInterpreterCountSource *source,
                                           const struct MIGInterpreterContext *context, uint64_t last,
                                           uint64_t sn) noexcept
{
    /* sn - last in 64 unsigned bits: below 2^63 is ahead by that much. */
    const uint64_t ahead = sn - last;
    return admitFrom(source, context, ahead > MIG_INTERPRETER_SEQUENCE_JUMP_MAX && ahead < (UINT64_C(1) << 63)) ? 1 : 0;
}
