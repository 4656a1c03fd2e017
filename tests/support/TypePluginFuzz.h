/* One fuzz run of serialized samples through the plug-in functions of a
 * table of generated types. The first byte picks the type (the first two,
 * low byte first, once the table holds more than 256 types, so that every
 * type stays reachable), the rest is the buffer (encapsulation header first) read by deserialize_from_cdr_buffer
 * into a sample made by create_data. A sample that was read must serialize
 * again into exactly the size measured, read back, and print (pretty and on
 * one line) as a terminated text of exactly the size measured, refused in a
 * room one byte short; a refused buffer must leave a sample that can be
 * destroyed.
 *
 * The bytes written again are not compared with a second round: an
 * appendable sample whose data ends inside a sequence of strings reads
 * back with elements it never received, which the interpreter writes in
 * XCDR with length 0 and reads back as one-byte strings, so the second
 * round's bytes differ. */
#ifndef support_TypePluginFuzz_h
#define support_TypePluginFuzz_h

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/Fuzz.h"
#include "zephc/DdsTypePlugin.h"

namespace zeph_test_fuzz {


/* The plug-in functions one run needs, per type. */
struct PluginOps {
    void *(*create)();
    void (*destroy)(void *);
    int32_t (*deserialize)(void *, const char *, uint32_t);
    int32_t (*serialize)(char *, uint32_t *, const void *);
    DDS_ReturnCode_t (*toString)(const void *, char *, uint32_t *, const DDS_PrintFormatProperty *);
};

#define ZEPH_FUZZ_PLUGIN_OPS(T)                                                                                        \
    zeph_test_fuzz::PluginOps                                                                                          \
    {                                                                                                                  \
        []() -> void * { return T##PluginSupport_create_data(); },                                                     \
            [](void *x) { T##PluginSupport_destroy_data((T *)x); },                                                    \
            [](void *x, const char *b, uint32_t n) { return T##Plugin_deserialize_from_cdr_buffer((T *)x, b, n); },    \
            [](char *b, uint32_t *n, const void *x) { return T##Plugin_serialize_to_cdr_buffer(b, n, (const T *)x); }, \
            [](const void *x, char *s, uint32_t *n, const DDS_PrintFormatProperty *p) {                                \
                return T##Plugin_data_to_string((const T *)x, s, n, p);                                                \
            }                                                                                                          \
    }


inline std::vector<char> serializeAgain(const PluginOps &ops, const void *sample)
{
    uint32_t size = 0;
    zephFuzzCheck(ops.serialize(nullptr, &size, sample) == 1);
    std::vector<char> bytes(size);
    zephFuzzCheck(ops.serialize(bytes.data(), &size, sample) == 1);
    zephFuzzCheck(size == bytes.size());
    return bytes;
}

inline void checkText(const PluginOps &ops, const void *sample, const DDS_PrintFormatProperty &property)
{
    uint32_t size = 0;
    zephFuzzCheck(ops.toString(sample, nullptr, &size, &property) == DDS_RETCODE_OK);
    zephFuzzCheck(size > 0);
    /* Exactly the room measured, so a write past it is caught. */
    std::vector<char> text(size);
    uint32_t room = size;
    zephFuzzCheck(ops.toString(sample, text.data(), &room, &property) == DDS_RETCODE_OK);
    zephFuzzCheck(room == size && text[size - 1] == '\0' && strlen(text.data()) == size - 1);
    if (size > 1) {
        std::vector<char> shortText(size - 1);
        room = size - 1;
        zephFuzzCheck(ops.toString(sample, shortText.data(), &room, &property) == DDS_RETCODE_OUT_OF_RESOURCES);
    }
}


inline int runTypePlugins(const PluginOps *types, size_t count, const uint8_t *data, size_t size)
{
    const size_t pick = count > 256 ? 2 : 1;
    if (size < pick || size > 1u << 16) {
        return 0;
    }
    const size_t index = pick == 2 ? (size_t)(data[0] | data[1] << 8) : data[0];
    const PluginOps &ops = types[index % count];
    /* A buffer of exactly the input's length, so a read past it is caught. */
    std::vector<char> buffer(data + pick, data + size);
    void *sample = ops.create();
    zephFuzzCheck(sample != nullptr);
    if (ops.deserialize(sample, buffer.data(), (uint32_t)buffer.size()) == 1) {
        const std::vector<char> again = serializeAgain(ops, sample);
        void *copy = ops.create();
        zephFuzzCheck(copy != nullptr);
        zephFuzzCheck(ops.deserialize(copy, again.data(), (uint32_t)again.size()) == 1);
        serializeAgain(ops, copy);
        ops.destroy(copy);
        checkText(ops, sample, DDS_PrintFormatProperty{DDS_DEFAULT_PRINT_FORMAT, 1, 0, 0});
        checkText(ops, sample, DDS_PrintFormatProperty{DDS_DEFAULT_PRINT_FORMAT, 0, 1, 1});
    }
    ops.destroy(sample);
    return 0;
}

} // namespace zeph_test_fuzz

#endif /* support_TypePluginFuzz_h */
