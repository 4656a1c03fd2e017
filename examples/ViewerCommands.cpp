/* The viewer's remote administration (see ViewerCommands.h).
 *
 * Records: one Application per monitoring participant listed, kept for the
 * viewer's life (a participant that comes back with the same prefix is
 * not asked again: its collector keeps nothing of an earlier run, but the
 * prefix of a new process differs). A command's UUID is the viewer's own
 * GUID prefix and a count, so replies to different viewers never mix. */
#include "ViewerCommands.h"

#include <string.h>

namespace examples {

namespace {

constexpr std::chrono::milliseconds kResendPeriod{500};

/* The big-endian word at bytes[4 * i]. */
uint32_t wordAt(const uint8_t *bytes, int i)
{
    return (uint32_t)bytes[4 * i] << 24 | (uint32_t)bytes[4 * i + 1] << 16 | (uint32_t)bytes[4 * i + 2] << 8 |
           (uint32_t)bytes[4 * i + 3];
}

void putWord(uint8_t *bytes, int i, uint32_t w)
{
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = (uint8_t)(w >> (24 - 8 * b));
}

} // namespace

bool MonitoredApplications::start(zephc::Participant &participant)
{
    own_ = participant.guidPrefix();
    if (client_.start(DDS_DomainParticipant_of(&participant))) return true;
    fprintf(stderr, "zephc_viewer: no service-request channel: no remote administration\n");
    return false;
}

DDS_GUID_t MonitoredApplications::nextUuid()
{
    DDS_GUID_t uuid = DDS_GUID_UNKNOWN;
    putWord(uuid.value, 0, own_.hostId);
    putWord(uuid.value, 1, own_.appId);
    putWord(uuid.value, 2, own_.instanceId);
    putWord(uuid.value, 3, ++commands_);
    return uuid;
}

void MonitoredApplications::noteWriter(const uint8_t publicationHandle[16])
{
    const uint32_t prefix[3] = {wordAt(publicationHandle, 0), wordAt(publicationHandle, 1),
                                wordAt(publicationHandle, 2)};
    std::lock_guard<std::mutex> g(lock_);
    for (const Application &a : applications_) {
        if (memcmp(a.prefix, prefix, sizeof(prefix)) == 0) return;
    }
    Application a{{prefix[0], prefix[1], prefix[2]}, nextUuid(), std::chrono::steady_clock::time_point{}, false};
    applications_.push_back(a);
}

/* Sends outside the lock: a write may take the participant's areas, and
 * noteWriter runs on a thread that may hold them. */
void MonitoredApplications::poll(FILE *out, std::chrono::steady_clock::time_point now)
{
    std::vector<Application> due;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (Application &a : applications_) {
            if (a.answered) continue;
            const int32_t code = client_.replyCode(a.uuid);
            if (code != zeph::monitoring::CommandClient::kNoReply) {
                a.answered = true;
                fprintf(out, "command set_metric_subscription_state application=%08x%08x%08x code=%d\n",
                        a.prefix[0], a.prefix[1], a.prefix[2], (int)code);
            } else if (now >= a.nextSend) {
                a.nextSend = now + kResendPeriod;
                due.push_back(a);
            }
        }
    }
    for (const Application &a : due) {
        zeph::monitoring::CommandRequest request(DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash);
        if (!zeph::monitoring::addMetricSelector(&request.call().set_metric_subscription_state.metrics,
                                                 kEveryResource, kEveryMetric, nullptr)) {
            continue;
        }
        (void)client_.send(request, a.prefix, a.uuid, a.uuid);
    }
}

} // namespace examples
