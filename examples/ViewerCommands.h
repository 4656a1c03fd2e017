/* The viewer's remote administration: each monitored application it
 * lists (a monitoring participant, known by its writer of the Event topic
 * matching the viewer's reader) is sent one set_metric_subscription_state
 * request that subscribes every metric of every resource, so that its
 * collector writes their Periodic samples; the viewer prints one line with
 * the reply's code:
 *
 *     command set_metric_subscription_state application=P code=N
 *
 * P is the monitoring participant's GUID prefix (24 hexadecimal digits), N
 * the reply's code (0: done). A request not answered is sent again every
 * half second (a monitoring participant drops what arrives before its
 * service-request reader matched the viewer), until the reply arrives.
 *
 * Threads: noteWriter runs on the participant's thread of the reader's
 * match changes; poll on the viewer's loop. The applications are guarded by
 * a mutex; the client keeps the replies under its own. */
#ifndef examples_ViewerCommands_h
#define examples_ViewerCommands_h

#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "monitoring/remoteAdmin/MonitoringCommandClient.h"
#include "zephc/Zephc.h"

namespace examples {

/* The selector of the request: every resource of every application. */
inline constexpr const char *kEveryResource = "//*";
/* Every metric of a resource. */
inline constexpr const char *kEveryMetric = "*";

class MonitoredApplications {
public:
    /* The participant's service-request channel; false (printed) without it. */
    bool start(zephc::Participant &participant);
    /* Clears the reply route (before the participant goes). */
    void stop() { client_.stop(); }
    /* A writer of the Event topic matched: its participant (the prefix of
     * its GUID as a publication handle) is a monitored application, listed
     * once. */
    void noteWriter(const uint8_t publicationHandle[16]);
    /* Sends what is due and prints the replies that arrived. */
    void poll(FILE *out, std::chrono::steady_clock::time_point now);

private:
    struct Application {
        uint32_t prefix[3];
        DDS_GUID_t uuid;
        std::chrono::steady_clock::time_point nextSend;
        bool answered;
    };
    DDS_GUID_t nextUuid();

    zeph::monitoring::CommandClient client_;
    zephc::GuidPrefix own_{0, 0, 0};
    std::mutex lock_;
    std::vector<Application> applications_; /* in the order they were listed */
    uint32_t commands_ = 0;                   /* UUIDs given out */
};

} // namespace examples

#endif /* examples_ViewerCommands_h */
