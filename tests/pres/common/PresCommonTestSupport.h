/* Shared pieces of the presentation common-value tests: a fixture that
 * lets the presentation and OS layers log their errors and warnings into
 * the capture, and a property list over owned memory. */
#ifndef tests_pres_common_PresCommonTestSupport_h
#define tests_pres_common_PresCommonTestSupport_h

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pres/common/PropertyList.h"
#include "support/LogFixture.h"

namespace prestest {

class PresLogTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ORXOsapiLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ORXOsapiLog_g_submoduleMask = 0xFFFFFFFFu;
    }
    static bool logged(const std::string &fragment) { return logtest::logged(fragment); }
};

/* A property list with its items and string area in one owned block. */
class OwnedList {
public:
    OwnedList(uint32_t maximum, uint32_t stringCapacity) : memory_(maximum * sizeof(PRESProperty) + stringCapacity + 1)
    {
        PRESSequenceProperty_initializeFromBuffer(&policy_.value, maximum, stringCapacity, memory_.data());
    }
    OwnedList(uint32_t maximum, uint32_t stringCapacity, const std::vector<std::pair<std::string, std::string>> &items)
        : OwnedList(maximum, stringCapacity)
    {
        for (const auto &item : items) {
            EXPECT_EQ(PRESPropertyQosPolicy_addStringProperty(&policy_, item.first.c_str(), item.second.c_str()), 1);
        }
    }
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    PRESSequenceProperty *list() { return &policy_.value; }
    PRESPropertyQosPolicy *policy() { return &policy_; }

private:
    std::vector<unsigned char> memory_;
    PRESPropertyQosPolicy policy_{};
};

} // namespace prestest

#endif /* tests_pres_common_PresCommonTestSupport_h */
