/* The cookies a match hands its protocol endpoints: the activity
 * information of a reader's remote writer (PsReaderListeners_impl.h) and
 * a writer's match cookie (PsWriterListeners_impl.h). Both sides of each
 * layout are here: what matching writes and what the listeners read. */
#include <string.h>

#include "commend/srw/SrWriterServiceRecords.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsWriterListeners_impl.h"

namespace {

/* Offsets and marker of the response delays in the activity information. */
constexpr size_t kMckInfoDelays = sizeof(VRAKWeakReference);
constexpr uint32_t kMckInfoDelayHeld = 0x80000000u;

void mckPutDelay(uint8_t *at, const ORXNtpTime &delay) noexcept
{
    const uint32_t words[2] = {static_cast<uint32_t>(delay.sec) | kMckInfoDelayHeld, delay.frac};
    memcpy(at, words, sizeof(words));
}

bool mckGetDelay(const uint8_t *at, ORXNtpTime *delay) noexcept
{
    uint32_t words[2];
    memcpy(words, at, sizeof(words));
    if ((words[0] & kMckInfoDelayHeld) == 0) return false;
    *delay = ORXNtpTime{static_cast<int64_t>(words[0] & ~kMckInfoDelayHeld), words[1]};
    return true;
}

bool mckDelayFits(const ORXNtpTime &delay) noexcept
{
    return delay.sec >= 0 && delay.sec < static_cast<int64_t>(kMckInfoDelayHeld);
}

} // namespace

namespace zeph::pres::detail {

void fillReaderActivityInfo(uint8_t (&info)[32], const VRAKWeakReference &matchRef, const ORXNtpTime &minResponseDelay,
                            const ORXNtpTime &maxResponseDelay) noexcept
{
    static_assert(kMckInfoDelays + 16 == sizeof(info), "the reference and two delays fill the information");
    memset(info, 0, sizeof(info));
    memcpy(info, &matchRef, sizeof(matchRef));
    if (!mckDelayFits(minResponseDelay) || !mckDelayFits(maxResponseDelay)) return;
    mckPutDelay(info + kMckInfoDelays, minResponseDelay);
    mckPutDelay(info + kMckInfoDelays + 8, maxResponseDelay);
}

bool readReaderActivityDelays(const uint8_t *info, ORXNtpTime *minResponseDelay, ORXNtpTime *maxResponseDelay) noexcept
{
    return mckGetDelay(info + kMckInfoDelays, minResponseDelay) &&
           mckGetDelay(info + kMckInfoDelays + 8, maxResponseDelay);
}

void fillWriterMatchCookie(uint8_t *presentationInfo, const MIGRtpsGuid &remoteReaderGuid, uint32_t writerObjectId,
                           int32_t sessionIndex, const PRESPsWriterProtocolSettings *protocol) noexcept
{
    const WriterMatchCookie c = {remoteReaderGuid, writerObjectId, sessionIndex, protocol};
    memset(presentationInfo, 0, COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE);
    memcpy(presentationInfo, &c, sizeof(c));
}

} // namespace zeph::pres::detail
