/* The metric and resource tables of the eight resource classes
 * (MetricTables.h), compiled from the group lists and metric rows there.
 * Every id is computed here, at compile time, from its text. */
#include "monitoring/dataModel/MetricTables.h"

#include "monitoring/dataModel/DataModelTypes.h"

#include <stddef.h>
#include <string.h>

#include "cdr/stream/CdrArray.h"

namespace {

/* ---- The hashed-id rule at compile time ------------------------------- */

constexpr uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u};

constexpr size_t textLength(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

/* Byte i of the MD5-padded message of the n characters of text. */
constexpr uint8_t paddedByte(const char *text, size_t n, size_t total, size_t i)
{
    if (i < n) {
        return (uint8_t)text[i];
    }
    if (i == n) {
        return 0x80u;
    }
    if (i >= total - 8) {
        return (uint8_t)(((uint64_t)n * 8u) >> (8u * (i - (total - 8))));
    }
    return 0;
}

constexpr uint32_t rotateLeft(uint32_t x, uint32_t s) { return (x << s) | (x >> (32u - s)); }

/* The first word of the MD5 digest of the text (no terminating NUL). */
constexpr uint32_t md5FirstWord(const char *text)
{
    const size_t n = textLength(text);
    const size_t total = ((n + 8u) / 64u + 1u) * 64u;
    uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    for (size_t block = 0; block < total; block += 64u) {
        uint32_t m[16] = {};
        for (size_t w = 0; w < 16; ++w) {
            for (size_t b = 0; b < 4; ++b) {
                m[w] |= (uint32_t)paddedByte(text, n, total, block + w * 4u + b) << (8u * b);
            }
        }
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f = 0, g = 0;
            if (i < 16) {
                f = (bb & c) | (~bb & d), g = i;
            } else if (i < 32) {
                f = (d & bb) | (~d & c), g = (5u * i + 1u) % 16u;
            } else if (i < 48) {
                f = bb ^ c ^ d, g = (3u * i + 5u) % 16u;
            } else {
                f = c ^ (bb | ~d), g = (7u * i) % 16u;
            }
            f = f + a + kMd5Sine[i] + m[g];
            a = d, d = c, c = bb;
            bb = bb + rotateLeft(f, kMd5Shift[i]);
        }
        h[0] += a, h[1] += bb, h[2] += c, h[3] += d;
    }
    return h[0];
}

/* The DDS-XTypes hashed id of a text: the digest's first four bytes,
 * little-endian, top four bits cleared. */
constexpr uint32_t hashedId(const char *text) { return md5FirstWord(text) & 0x0FFFFFFFu; }

/* ---- Group lookup ----------------------------------------------------- */

constexpr bool sameText(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a, ++b;
    }
    return *a == *b;
}

/* Not constexpr: a metric row that names no group of its class fails the
 * build where the table is compiled. */
uint32_t metricRowNamesNoGroup() noexcept { return 0xFFFFFFFFu; }

template <size_t N>
constexpr uint32_t groupIndex(const char *const (&groups)[N], const char *name)
{
    for (size_t i = 0; i < N; ++i) {
        if (sameText(groups[i], name)) {
            return (uint32_t)i;
        }
    }
    return metricRowNamesNoGroup();
}

constexpr int32_t kindOf(uint32_t group, uint32_t eventGroups)
{
    return group < eventGroups ? DDS_MONITORING_METRIC_KIND_EVENT : DDS_MONITORING_METRIC_KIND_PERIODIC;
}

/* ---- Handlers ----------------------------------------------------------- */

/* An ObjectName group: a copy of the whole text in a buffer of the area. */
void *copyObjectNameGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    char *copy = nullptr;
    if (!ORXCdrType_copyStringExWMemoryManager(&copy, area, static_cast<const char *>(value), 0xFFFFFFFEu, 1)) {
        return nullptr;
    }
    return copy;
}

/* A group of a string bounded to BOUND characters: a buffer of BOUND + 1
 * from the area with at most the first BOUND characters of the value. */
template <uint32_t BOUND>
void *copyBoundedStringGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    char *copy = VRAKInlineMemory_reserveBufferI(&from, (int32_t)(BOUND + 1u), 0);
    if (copy == nullptr) {
        return nullptr;
    }
    const size_t length = strnlen(static_cast<const char *>(value), BOUND);
    memcpy(copy, value, length);
    copy[length] = '\0';
    return copy;
}

/* A copy that owns nothing: its buffer goes back to its area. */
int32_t releaseOwningNothing(void *copy) noexcept
{
    return VRAKInlineMemBuffer_release(static_cast<VRAKInlineMemBuffer *>(copy));
}

/* A group of a generated type T: a buffer of T's size from the area,
 * initialized and copied into with T's memory-manager forms, so that
 * everything the copy owns comes from the area too. */
template <typename T, int32_t (*INITIALIZE)(T *, VRAKInlineMemory *),
          int32_t (*COPY)(T *, VRAKInlineMemory *, const T *)>
void *copyRecordGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    T *copy = reinterpret_cast<T *>(VRAKInlineMemory_reserveBufferI(&from, (int32_t)sizeof(T), 0));
    if (copy == nullptr || !INITIALIZE(copy, area) || !COPY(copy, area, static_cast<const T *>(value))) {
        return nullptr;
    }
    return copy;
}

/* Finalizes what the copy owns (pointers released), then returns it. */
template <typename T, void (*FINALIZE)(T *, int32_t)>
int32_t releaseRecordGroup(void *copy) noexcept
{
    FINALIZE(static_cast<T *>(copy), 1);
    return releaseOwningNothing(copy);
}

/* A primitive group: its value in a buffer of its size. */
template <typename T>
void *copyPlainGroup(const void *value, VRAKInlineMemory *area) noexcept
{
    if (value == nullptr || area == nullptr) {
        return nullptr;
    }
    VRAKInlineMemory *from = area;
    char *copy = VRAKInlineMemory_reserveBufferI(&from, (int32_t)sizeof(T), 0);
    if (copy != nullptr) {
        memcpy(copy, value, sizeof(T));
    }
    return copy;
}

#define DDS_MONITORING_HANDLERS_STRING(T) &copyObjectNameGroup, nullptr, &releaseOwningNothing
#define DDS_MONITORING_HANDLERS_BSTRING(BOUND) &copyBoundedStringGroup<BOUND>, nullptr, &releaseOwningNothing
#define DDS_MONITORING_HANDLERS_RECORD(T)                                                                              \
    &copyRecordGroup<T, &T##_initialize_w_memory_manager, &T##_copy_w_memory_manager>, nullptr,                        \
        &releaseRecordGroup<T, &T##_finalize_ex_w_memory_manager>
#define DDS_MONITORING_HANDLERS_PLAIN(T) &copyPlainGroup<T>, nullptr, &releaseOwningNothing
#define DDS_MONITORING_HANDLERS_AWAITED(T) nullptr, nullptr, nullptr

/* ---- Rows ------------------------------------------------------------- */

#define DDS_MONITORING_GROUP_NAME(G, KIND, T) #G,
#define DDS_MONITORING_GROUP_COUNT(G, KIND, T) +1
#define DDS_MONITORING_GROUP_ROW(G, KIND, T) {hashedId(#G), DDS_MONITORING_HANDLERS_##KIND(T)},
#define DDS_MONITORING_METRIC_ROW(G, NAME, PATH)                                                                       \
    {NAME, hashedId(PATH), groupIndex(groups, #G), kindOf(groupIndex(groups, #G), eventGroups)},
#define DDS_MONITORING_SENTINEL(G, BASE)                                                                               \
    DDS_MONITORING_METRIC_ROW(G, "dds_" DDS_MONITORING_CLASS "_" #BASE "_orx_sentinel",                                \
                              DDS_MONITORING_CLASS "_" #BASE "_orx_sentinel")
#define DDS_MONITORING_VALUE(G, BASE, FIELD, NAME)                                                                     \
    DDS_MONITORING_METRIC_ROW(G, NAME, DDS_MONITORING_CLASS "_" #BASE "_" #FIELD)
#define DDS_MONITORING_WHOLE(G, BASE, NAME) DDS_MONITORING_METRIC_ROW(G, NAME, DDS_MONITORING_CLASS "_" #BASE)

/* The three tables of a class and its accessors; DDS_MONITORING_CLASS is
 * the class name where it is expanded. */
#define DDS_MONITORING_DEFINE_TABLES(NAME)                                                                             \
    namespace NAME##Tables                                                                                             \
    {                                                                                                                  \
        constexpr const char *groups[] = {DDS_Monitoring_##NAME##_EVENT_GROUPS(DDS_MONITORING_GROUP_NAME)              \
                                              DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_GROUP_NAME)};     \
        constexpr uint32_t eventGroups = 0 DDS_Monitoring_##NAME##_EVENT_GROUPS(DDS_MONITORING_GROUP_COUNT);           \
        constexpr uint32_t periodicGroups = 0 DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_GROUP_COUNT);     \
        const DDS_Monitoring_MetricGroupInfo groupRows[] = {DDS_Monitoring_##NAME##_EVENT_GROUPS(                      \
            DDS_MONITORING_GROUP_ROW) DDS_Monitoring_##NAME##_PERIODIC_GROUPS(DDS_MONITORING_GROUP_ROW)};              \
        constexpr DDS_Monitoring_MetricInfo metrics[] = {                                                              \
            DDS_Monitoring_##NAME##_METRICS(DDS_MONITORING_SENTINEL, DDS_MONITORING_VALUE, DDS_MONITORING_WHOLE)};     \
        constexpr DDS_Monitoring_ResourceInfo resource = {periodicGroups, eventGroups,                                 \
                                                          (uint32_t)(sizeof(metrics) / sizeof(metrics[0]))};           \
    }

#define DDS_MONITORING_CLASS "type"
DDS_MONITORING_DEFINE_TABLES(RegisteredType)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "topic"
DDS_MONITORING_DEFINE_TABLES(Topic)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "data_writer"
DDS_MONITORING_DEFINE_TABLES(DataWriter)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "publisher"
DDS_MONITORING_DEFINE_TABLES(Publisher)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "data_reader"
DDS_MONITORING_DEFINE_TABLES(DataReader)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "subscriber"
DDS_MONITORING_DEFINE_TABLES(Subscriber)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "domain_participant"
DDS_MONITORING_DEFINE_TABLES(Participant)
#undef DDS_MONITORING_CLASS
#define DDS_MONITORING_CLASS "application"
DDS_MONITORING_DEFINE_TABLES(Application)
#undef DDS_MONITORING_CLASS

} // namespace

#define DDS_MONITORING_DEFINE_ACCESSORS(NAME, CLASS)                                                                   \
    const DDS_Monitoring_ResourceInfo *DDS_Monitoring_##NAME##_get_resource_info(void) noexcept                        \
    {                                                                                                                  \
        return &NAME##Tables::resource;                                                                                \
    }                                                                                                                  \
    const DDS_Monitoring_MetricGroupInfo *DDS_Monitoring_##NAME##_get_metric_group_info(void) noexcept                 \
    {                                                                                                                  \
        return NAME##Tables::groupRows;                                                                                \
    }                                                                                                                  \
    const DDS_Monitoring_MetricInfo *DDS_Monitoring_##NAME##_get_metric_info(void) noexcept                            \
    {                                                                                                                  \
        return NAME##Tables::metrics;                                                                                  \
    }
DDS_Monitoring_RESOURCE_CLASSES(DDS_MONITORING_DEFINE_ACCESSORS)
