/* What the tests of the distributed logger's data model share: samples
 * that initialize and finalize themselves, filled samples of the four
 * topic types, and the plug-in serialization of a sample into bytes. */
#ifndef tests_dist_logger_dataModel_DistLoggerTestSupport_h
#define tests_dist_logger_dataModel_DistLoggerTestSupport_h

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerPlugin.h"

namespace dltest {

/* A sample initialized with memory (its strings at their bounds) and
 * finalized at the end of its scope. */
template <typename T, int32_t (*Initialize)(T *) noexcept, void (*Finalize)(T *) noexcept>
class Held {
public:
    Held() { ok_ = Initialize(&value_) != 0; }
    ~Held() { Finalize(&value_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    bool ok() const { return ok_; }
    T *get() { return &value_; }
    T *operator->() { return &value_; }

private:
    T value_{};
    bool ok_ = false;
};

using LogMessage = Held<ORX_DL_LogMessage, ORX_DL_LogMessage_initialize, ORX_DL_LogMessage_finalize>;
using State = Held<ORX_DL_ADMIN_State, ORX_DL_ADMIN_State_initialize, ORX_DL_ADMIN_State_finalize>;
using CommandRequest =
    Held<ORX_DL_ADMIN_CommandRequest, ORX_DL_ADMIN_CommandRequest_initialize, ORX_DL_ADMIN_CommandRequest_finalize>;
using CommandResponse =
    Held<ORX_DL_ADMIN_CommandResponse, ORX_DL_ADMIN_CommandResponse_initialize, ORX_DL_ADMIN_CommandResponse_finalize>;

/* text of n characters cycling through the alphabet from first. */
inline std::string text(size_t n, char first = 'a')
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = (char)('a' + (first - 'a' + i) % 26);
    return s;
}

/* Writes a text into a string member's buffer (room for its bound). */
inline void put(char *buffer, const std::string &s) { memcpy(buffer, s.c_str(), s.size() + 1); }

inline void fill(ORX_DL_LogMessage *m, uint32_t seed)
{
    m->hostAndAppId.rtps_host_id = (int32_t)(0x01020304 + seed);
    m->hostAndAppId.rtps_app_id = (int32_t)(0x0A0B0C0D - seed);
    m->level = (int32_t)seed % 7;
    put(m->category, text(seed % 13, 'c'));
    put(m->message, text(seed * 37 % 200, 'm'));
    m->messageId = (int64_t)0x1122334455667788LL + seed;
}

inline void fill(ORX_DL_ADMIN_State *s, uint32_t seed)
{
    s->hostAndAppId.rtps_host_id = (int32_t)(7 + seed);
    s->hostAndAppId.rtps_app_id = -(int32_t)seed;
    s->administrationDomainId = (int32_t)(seed + 1);
    s->state = (int32_t)(seed % 4);
    put(s->applicationKind, text(seed % 40, 'k'));
    s->filterLevel = (int32_t)(seed % 5);
    for (int i = 0; i < ORX_DL_ADMIN_CATEGORY_COUNT; ++i) {
        s->orxLoggerVerbosities[i].category = i;
        s->orxLoggerVerbosities[i].verbosity = (int32_t)((seed + (uint32_t)i) % 6);
    }
    s->orxLoggerPrintFormat = (int32_t)(seed % 7);
}

/* The command's branch is the seed modulo 3; its pairs count seed % 6,
 * at most the bound 5. */
inline void fill(ORX_DL_ADMIN_CommandRequest *r, uint32_t seed)
{
    r->targetHostAndAppId.rtps_host_id = (int32_t)(100 + seed);
    r->targetHostAndAppId.rtps_app_id = (int32_t)(200 + seed);
    r->originatorHostAndAppId.rtps_host_id = (int32_t)(300 + seed);
    r->originatorHostAndAppId.rtps_app_id = (int32_t)(400 + seed);
    r->invocation = (int32_t)(seed * 11);
    r->command._d = (int32_t)(seed % 3);
    switch (r->command._d) {
    case ORX_DL_SET_LOG_LEVEL: r->command._u.filterLevel = (int32_t)seed + 2; break;
    case ORX_DL_SET_ORX_LOGGER_LEVEL: {
        const int32_t n = (int32_t)(seed % 6);
        ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq *pairs = &r->command._u.categoryAndVerbosity;
        EXPECT_TRUE(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_set_length(pairs, n));
        for (int32_t i = 0; i < n; ++i) {
            ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity *p =
                ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_reference(pairs, i);
            p->category = i % 5;
            p->verbosity = (i + (int32_t)seed) % 6;
        }
        break;
    }
    default: r->command._u.printFormat = (int32_t)(seed % 7); break;
    }
}

inline void fill(ORX_DL_ADMIN_CommandResponse *r, uint32_t seed)
{
    r->hostAndAppId.rtps_host_id = (int32_t)(500 + seed);
    r->hostAndAppId.rtps_app_id = (int32_t)(600 + seed);
    r->originatorHostAndAppId.rtps_host_id = (int32_t)(700 + seed);
    r->originatorHostAndAppId.rtps_app_id = (int32_t)(800 + seed);
    r->invocation = (int32_t)seed;
    r->commandResult = (int32_t)(seed % 3);
    put(r->message, text(seed * 53 % 300, 'r'));
}

template <typename T>
using Serialize = int32_t (*)(char *, uint32_t *, const T *, DDS_DataRepresentationId_t) noexcept;

/* The sample's bytes with their encapsulation header through the
 * plug-in's serialization; empty on failure. */
template <typename T>
std::vector<uint8_t> bytesOf(Serialize<T> serialize, const T *x, DDS_DataRepresentationId_t r)
{
    uint32_t size = 0;
    if (!serialize(nullptr, &size, x, r) || size == 0) return {};
    std::vector<uint8_t> out(size);
    uint32_t length = size;
    if (!serialize((char *)out.data(), &length, x, r)) return {};
    out.resize(length);
    return out;
}

inline std::string hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace dltest

#endif /* tests_dist_logger_dataModel_DistLoggerTestSupport_h */
