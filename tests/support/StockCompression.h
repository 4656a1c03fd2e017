/* Samples compressed by the stock zlib, bzip2 and LZ4 libraries, framed as
 * a compressed serialized sample: encapsulation id, options (compression
 * id, padding of the uncompressed data, own padding), the uncompressed
 * length big-endian, the compressed bytes and the padding. Tests that use
 * it link z, bz2 and lz4. */
#ifndef tests_support_StockCompression_h
#define tests_support_StockCompression_h

#include <gtest/gtest.h>

#include <bzlib.h>
#include <lz4.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace stockcompression {

enum Codec { ZLIB = 1, BZIP2 = 2, LZ4 = 3 };

inline std::vector<char> compressWithStockLibrary(Codec codec, const std::vector<char> &in)
{
    std::vector<char> out;
    if (codec == ZLIB) {
        uLongf n = compressBound((uLong)in.size());
        out.resize(n);
        EXPECT_EQ(compress2((Bytef *)out.data(), &n, (const Bytef *)in.data(), (uLong)in.size(), 6), Z_OK);
        out.resize(n);
    } else if (codec == BZIP2) {
        unsigned int n = (unsigned int)(in.size() * 2 + 600);
        out.resize(n);
        EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char *>(in.data()), (unsigned)in.size(), 9, 0, 0),
                  BZ_OK);
        out.resize(n);
    } else {
        out.resize((size_t)LZ4_compressBound((int)in.size()));
        const int n = LZ4_compress_default(in.data(), out.data(), (int)in.size(), (int)out.size());
        EXPECT_GT(n, 0);
        out.resize((size_t)n);
    }
    return out;
}

/* A compressed sample: id, options (compression id, padding of the
 * uncompressed data, own padding), the uncompressed length big-endian, the
 * compressed bytes and the padding. The uncompressed data are the payload
 * and its padding, without the header. */
inline std::vector<char> compressedSample(Codec codec, const std::string &payload, uint8_t uncompressedPadding)
{
    std::vector<char> plain(payload.begin(), payload.end());
    plain.insert(plain.end(), uncompressedPadding, '\0');
    std::vector<char> packed = compressWithStockLibrary(codec, plain);
    const uint8_t ownPadding = (uint8_t)((4 - packed.size() % 4) % 4);
    const uint16_t options = (uint16_t)((codec << 2) | (uncompressedPadding << 5) | ownPadding);
    const uint32_t n = (uint32_t)plain.size();
    std::vector<char> b = {
        0x00,           0x01,   (char)(options >> 8), (char)(options & 0xFF), (char)(n >> 24), (char)(n >> 16),
        (char)(n >> 8), (char)n};
    b.insert(b.end(), packed.begin(), packed.end());
    b.insert(b.end(), ownPadding, '\0');
    return b;
}

} // namespace stockcompression

#endif /* tests_support_StockCompression_h */
