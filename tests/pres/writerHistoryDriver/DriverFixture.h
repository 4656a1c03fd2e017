/* A driver made over the real in-memory history: everything one creation
 * needs (type plug-in, property, encapsulations, sessions, owner records),
 * and a fixture that makes and destroys the in-memory plug-in. */
#ifndef tests_pres_writerHistoryDriver_DriverFixture_h
#define tests_pres_writerHistoryDriver_DriverFixture_h

#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"

namespace whdtest {

inline const MIGRtpsGuid kGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};
inline const MIGRtpsGuid kVirtualGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000103u};

/* Everything one creation needs. */
struct Creation {
    TypeSizes sizes;
    PRESTypePlugin typePlugin;
    PRESWriterHistoryDriverProperty property = makeProperty();
    std::vector<ORXEncapsulationInfo> encapsulations;
    int32_t sessionCount = 1;
    std::vector<int32_t> sessionArray = std::vector<int32_t>(8, -1);
    PRESWriterHistoryDriverListener listener{};
    PRESWriterHistoryDriverListenerContext context{};
    VRAKSequenceNumber firstAvailable{}, lastAvailable{};
    VRAKSequenceNumber firstNonReclaimable[8]{};
    int opaque = 0;
    int groupInfo = 0;
    int serviceContext = 0;
    const void *durableSubscriptions = nullptr;
    const PRESWriterHistoryDriverSecurity *security = nullptr;

    explicit Creation(TypeSizes s = TypeSizes{}) : sizes(s) { typePlugin = makeTypePlugin(&sizes); }
    PRESWriterHistoryDriver *create(ZEPH_WriterHistory_Plugin *plugin)
    {
        return PRESWriterHistoryDriver_new(&firstAvailable, &lastAvailable, firstNonReclaimable, &property, &kGuid,
                                           &kVirtualGuid, &groupInfo, durableSubscriptions, nullptr, nullptr,
                                           &typePlugin, &sizes, nullptr, plugin, sessionCount, sessionArray.data(),
                                           nullptr, nullptr, (uint32_t)encapsulations.size(),
                                           encapsulations.empty() ? nullptr : encapsulations.data(), &listener,
                                           &context, &opaque, security, &serviceContext, nullptr);
    }
};

/* A plug-in slot of the generic form from a function of its own signature. */
template <typename Function>
ZEPH_WriterHistory_PluginOperation generic(Function function)
{
    return reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(function));
}

/* A slot that answers code whatever it is asked, in the signature Function
 * the driver calls it with (a call through another function type is
 * undefined). */
template <typename Function, int32_t Code>
struct Answering;
template <typename... Args, int32_t Code>
struct Answering<int32_t (*)(Args...), Code> {
    static int32_t call(Args...) { return Code; }
};
template <typename Function, int32_t Code>
ZEPH_WriterHistory_PluginOperation answering()
{
    return generic(&Answering<Function, Code>::call);
}

/* Gives the history back the loan of a sample an add handed out: the
 * history keeps its serialized data while the sample is on loan. */
inline bool returnSampleLoan(PRESWriterHistoryDriver *d, ZEPH_WriterHistory_Sample *sample, const ORXNtpTime *now)
{
    int32_t freed = 0;
    using ReturnLoan = int32_t (*)(ZEPH_WriterHistory_Plugin *, int32_t *, void *, ZEPH_WriterHistory_Sample *,
                                   const ORXNtpTime *, VRAKWorker *);
    return reinterpret_cast<ReturnLoan>(reinterpret_cast<void (*)(void)>(d->plugin->returnSampleLoan))(
               d->plugin, &freed, d->_whHnd, sample, now, nullptr) == ZEPH_WRITERHISTORY_RETCODE_OK;
}

inline ORXEncapsulationInfo encapsulation(uint16_t id)
{
    ORXEncapsulationInfo info{};
    info.encapsulationId = id;
    return info;
}

class DriverTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_create(&plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(plugin_->destroy(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        PresLogTest::TearDown();
    }
    ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
};

} // namespace whdtest

#endif /* tests_pres_writerHistoryDriver_DriverFixture_h */
