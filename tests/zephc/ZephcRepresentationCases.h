/* The four cases of the tests that run a sample path once per type kind and
 * writer representation (unkeyed or keyed, XCDR1 or XCDR2), and the start
 * of a participant with the case's type registered and its topic. K is the
 * test's type kind: a record with `static bool registerType(Participant &)`
 * and `static constexpr const char *TYPE`. */
#ifndef tests_zephc_ZephcRepresentationCases_h
#define tests_zephc_ZephcRepresentationCases_h

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zephc/Zephc.h"

namespace representationcases {

struct Case {
    const char *name;
    bool keyed;
    bool xcdr2;
};

inline constexpr Case CASES[] = {
    {"UnkeyedXcdr1", false, false},
    {"UnkeyedXcdr2", false, true},
    {"KeyedXcdr1", true, false},
    {"KeyedXcdr2", true, true},
};

inline std::string caseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

/* A participant of options with K's type registered and its topic named
 * topicName; null when any step failed. */
template <typename K>
zephc::Topic *startParticipant(std::unique_ptr<zephc::Participant> *p, const zephc::ParticipantOptions &options,
                               const char *topicName)
{
    *p = zephc::Participant::create(options);
    if (*p == nullptr || !K::registerType(**p)) return nullptr;
    return (*p)->createTopic(topicName, K::TYPE);
}

} // namespace representationcases

#endif /* tests_zephc_ZephcRepresentationCases_h */
