/* What the tests of the distributed logger's options and XML configuration
 * share: the text a call prints on standard output, and options records
 * that release themselves. */
#ifndef tests_dist_logger_options_OptionsTestSupport_h
#define tests_dist_logger_options_OptionsTestSupport_h

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dist_logger/options/Options.h"

namespace dloptions {

/* What call prints on standard output. A failed check inside call prints
 * there too: the text is then shown on standard error as well. */
template <class Call>
std::string printedBy(Call &&call)
{
    fflush(stdout);
    const bool failedBefore = testing::Test::HasFailure();
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    if (!failedBefore && testing::Test::HasFailure()) fprintf(stderr, "%s", printed.c_str());
    return printed;
}

struct OptionsDeleter {
    void operator()(ORX_DL_Options *o) const { ORX_DL_Options_delete(o); }
};
using OptionsPtr = std::unique_ptr<ORX_DL_Options, OptionsDeleter>;

inline OptionsPtr makeDefault() { return OptionsPtr(ORX_DL_Options_createDefault()); }

inline void setCpuList(DDS_ThreadSettings_t *settings, std::initializer_list<int32_t> cpus)
{
    ASSERT_TRUE(DDS_LongSeq_from_array(&settings->cpu_list, cpus.begin(), (int32_t)cpus.size()));
}

} // namespace dloptions

#endif /* tests_dist_logger_options_OptionsTestSupport_h */
