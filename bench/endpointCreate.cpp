/* How long one participant of ours takes to make many endpoints:
 * bench/cyclone/endpointCreate.c does the same with Eclipse Cyclone DDS,
 * and endpoint_create.sh runs both in turn and prints them side by side.
 *
 * One participant with the default options (a domain of its own, given as
 * the first argument, so no peer answers), one of each endpoint made and
 * deleted first (what the first endpoint makes once), then N reliable
 * writers of the keyed Message on one topic and N reliable readers of
 * Message on another, as an application makes them: one call after the
 * other on one thread. Output, one "name value" line each: create_ms, the
 * time from the first call to the return of the last; create_cpu_ms, the
 * CPU time the process (all its threads) used meanwhile. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "ExampleTypes.h"
#include "zephc/Zephc.h"

namespace {

double processCpuMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s domain [N]\n", argv[0]);
        return 2;
    }
    const int n = argc > 2 ? atoi(argv[2]) : 1000;
    zephc::ParticipantOptions options;
    options.domainId = atoi(argv[1]);
    auto p = zephc::Participant::create(options);
    if (!p || !p->registerType("Message", examples::messagePlugin())) {
        fprintf(stderr, "no participant\n");
        return 1;
    }
    zephc::Topic *wt = p->createTopic("CreateW", "Message");
    zephc::Topic *rt = p->createTopic("CreateR", "Message");
    const zephc::EndpointQos qos;
    p->deleteWriter(p->createWriter(wt, qos));
    p->deleteReader(p->createReader(rt, qos));

    const double cpu = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (p->createWriter(wt, qos) == nullptr) {
            fprintf(stderr, "writer %d failed\n", i + 1);
            return 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (p->createReader(rt, qos) == nullptr) {
            fprintf(stderr, "reader %d failed\n", i + 1);
            return 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("create_ms %.1f\ncreate_cpu_ms %.1f\n", ms, processCpuMs() - cpu);
    return 0;
}
