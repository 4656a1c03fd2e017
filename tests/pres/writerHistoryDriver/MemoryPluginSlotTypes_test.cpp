/* The in-memory history's slots hold adapters of exactly the signatures the
 * driver calls them with: a call through a pointer of another function type
 * is undefined (and stops the sanitized builds), so every slot whose
 * signature the driver's headers name is checked here at compile time. */
#include <gtest/gtest.h>

#include <type_traits>

#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"

namespace {

using zeph::writer_history::detail::PluginSlotAdapter;
using zeph::writer_history::detail::MemorySlotHandles;

/* The adapter's type, which the driver's pointer type must be (the
 * noexcept marking aside, which a call does not check). */
template <auto Operation, typename DriverCall>
constexpr bool kCalledAsFilled =
    std::is_convertible_v<decltype(&PluginSlotAdapter<MemorySlotHandles, Operation>::call), DriverCall>;

// Plug-in slots have one generic function type and the driver casts them back before a call, so
// the compiler cannot see a mismatch at the call itself. Each assertion here compares the two real
// types instead, and a changed signature on either side stops the build. A noexcept function
// pointer converts to the same type without noexcept, but a pointer whose parameters or result
// differ does not convert. An assertion ties an operation to a type, not to the slot it is stored
// in.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_addSample, zeph::pres::detail::AddSampleFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_assertAppAck, PRESWriterHistoryDriverAssertAppAckFunction>);
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_assertRemoteReader, PRESWriterHistoryDriverAssertRemoteReaderFunction>);
// The type cannot say that the time may be null. For the in-memory history the driver passes on a
// null time when its caller gave none, as the acknowledgement tests check, so the operation has to
// accept it.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn,
                              PRESWriterHistoryDriverChangeFirstNonReclaimableSnFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_checkDeadline, PRESWriterHistoryDriverCheckDeadlineFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_checkSampleKeepDuration,
                              PRESWriterHistoryDriverCheckKeepDurationFunction>);
// The driver calls this slot and the application-acknowledged count below through the same pointer
// type, so a parameter added to one operation has to be added to the other as well, together with
// the type.
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount, PRESWriterHistoryDriverCountFunction>);
// Has a type of its own because it fills two counts, the whole history and one session, for a
// single session argument, where the plain count takes an array of sessions.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount,
                              PRESWriterHistoryDriverHistoryAndSessionCountFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getSampleInlineQosPool,
                              PRESWriterHistoryDriverGetSampleInlineQosPoolFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount,
                              PRESWriterHistoryDriverCountFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_findInstance, PRESWriterHistoryDriverFindInstanceFunction>);
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_getFirstAvailableSn, PRESWriterHistoryDriverGetFirstAvailableSnFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getFirstNonReclaimableSn,
                              PRESWriterHistoryDriverGetFirstNonReclaimableSnFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getLastAvailableSn, PRESWriterHistoryDriverGetSnFunction>);
// Shares its type with getLastAvailableSn, so these assertions would still hold if the two
// operations were swapped in the record. The test at the end compares the getNextSn slot by
// address, which does tell them apart.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getNextSn, PRESWriterHistoryDriverGetSnFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getWriterInfo, PRESWriterHistoryDriverGetWriterInfoFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_isSampleAppAck, PRESWriterHistoryDriverIsSampleAppAckFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_makeSampleReclaimable,
                              PRESWriterHistoryDriverMakeSampleReclaimableFunction>);
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_registerInstance, PRESWriterHistoryDriverRegisterInstanceFunction>);
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_removeRemoteReader, PRESWriterHistoryDriverRemoveRemoteReaderFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_returnInstanceLoanSlot,
                              PRESWriterHistoryDriverReturnInstanceLoanFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_scaleSampleKeepDuration,
                              PRESWriterHistoryDriverScaleKeepDurationFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setDurableSubscriptions,
                              PRESWriterHistoryDriverSetDurableSubscriptionsFunction>);
static_assert(
    kCalledAsFilled<WriterHistoryMemoryPlugin_setSampleKeepDuration, PRESWriterHistoryDriverSetKeepDurationFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setSampleKeepDurationMode,
                              PRESWriterHistoryDriverSetKeepDurationModeFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setLifespan, PRESWriterHistoryDriverSetLifespanFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getDurableSubscriptionInfo,
                              PRESWriterHistoryDriverGetDurableSubscriptionInfoFunction>);
// The record is passed as an untyped pointer, as the recordSetInfo function of the acknowledgement
// tests shows, so this check covers the shape of the call but not which record the pointer leads
// to.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setDurableSubscriptionInfo,
                              PRESWriterHistoryDriverSetDurableSubscriptionInfoFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getOriginalWriterInfoArray,
                              PRESWriterHistoryDriverGetOriginalWriterInfoArrayFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getSessionSampleCount,
                              PRESWriterHistoryDriverGetSessionSampleCountFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_getSerializationBufferWithParams,
                              PRESWriterHistoryDriverGetSerializationBufferFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_returnSerializationBufferWithParams,
                              PRESWriterHistoryDriverReturnSerializationBufferFunction>);
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay,
                              PRESWriterHistoryDriverSetTimeFunction>);
// Both autopurge delays use the general time-setting type, so the compiler cannot notice one being
// used in place of the other.
static_assert(kCalledAsFilled<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay,
                              PRESWriterHistoryDriverSetTimeFunction>);

} // namespace

/* A slot of the record is the adapter, not the operation itself. */
TEST(MemoryPluginSlotTypes, SlotsHoldTheAdapters)
{
    ZEPH_WriterHistory_Plugin *plugin = nullptr;
    // Fatal on failure, because the lines below read the slots through plugin.
    ASSERT_EQ(ZEPH_WRITERHISTORY_RETCODE_OK, ZEPH_WriterHistory_MemoryPlugin_create(&plugin));
    // Both sides are cast to one plain function type only to compare addresses; nothing is called
    // through it. The same template arguments name the same function everywhere in the program, so
    // the addresses match exactly when the slot was filled with this adapter. Storing the
    // operation directly would give another address. One slot is compared as a sample of how the
    // record is filled.
    EXPECT_EQ(reinterpret_cast<void (*)(void)>(
                  &PluginSlotAdapter<MemorySlotHandles, WriterHistoryMemoryPlugin_getNextSn>::call),
              reinterpret_cast<void (*)(void)>(plugin->getNextSn));
    // Reached even when the comparison fails, since EXPECT_EQ lets the test go on, so the plug-in
    // is not leaked.
    plugin->destroy(plugin);
}
