/* The mutation helper of the fuzz-style stream tests: seeded random edits of
 * a valid sample, and a CDR stream over a heap block of exactly the mutated
 * sample's size, so that AddressSanitizer reports any read past it. */
#ifndef tests_support_Mutation_h
#define tests_support_Mutation_h

#include <stddef.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "xcdr/stream/Stream.h" /* the stream record */

namespace mutation {

using Bytes = std::vector<unsigned char>;

/* One to four edits: a flipped bit, a random byte, 0xFF, `extreme` (the
 * caller's other boundary byte), a cut at a random place, or a random byte
 * added at the end. */
inline Bytes mutate(Bytes bytes, std::mt19937 &rng, unsigned char extreme)
{
    const int edits = 1 + (int)(rng() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 6) {
        case 0: bytes[at] ^= (unsigned char)(1u << (rng() % 8)); break;
        case 1: bytes[at] = (unsigned char)rng(); break;
        case 2: bytes[at] = 0xFF; break;
        case 3: bytes[at] = extreme; break;
        case 4: bytes.resize(at); break;
        default: bytes.push_back((unsigned char)rng()); break;
        }
    }
    return bytes;
}

/* The sample in a block of its exact size (one byte when empty), with a
 * stream `s` the caller sets up over data.get() and size. */
struct ExactSample {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    ORXCdrStream s{};

    explicit ExactSample(const Bytes &bytes) : data(new char[bytes.empty() ? 1 : bytes.size()]), size(bytes.size())
    {
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    }

    /* Window and cursor inside the sample. */
    bool inside() const
    {
        const char *begin = data.get();
        const char *end = begin + size;
        return s.bufferStart >= begin && s.bufferStart <= end && (size_t)(end - s.bufferStart) >= s.length &&
               s.cursor >= s.bufferStart && s.cursor <= s.bufferStart + s.length;
    }
};

} // namespace mutation

#endif /* tests_support_Mutation_h */
