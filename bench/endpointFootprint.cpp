/* What endpoints cost one participant of ours: the time to create many
 * writers and readers, and the resident memory a writer, a reader, a
 * matched pair and a held sample add. bench/cyclone/endpointFootprint.c
 * does the same with Eclipse Cyclone DDS, and endpoint_footprint.sh runs
 * both in turn and prints them side by side.
 *
 * One participant with the default options (a domain of its own, given as
 * the first argument), then, each step measured by the resident set
 * (/proc/self/statm) before and after, and the bytes in malloc's live
 * blocks (mallinfo2):
 *   writers   N reliable writers of the keyed Message on one topic;
 *   readers   N reliable readers of Message on another topic;
 *   pairs     P writers and P readers of Message on a third topic, P * P
 *             matched pairs: the step's growth less P writers and P
 *             readers at the figures above, over P * P;
 *   sample64k H samples of PerfSample (bounded at 64 KiB) with 64 bytes of
 *             payload each, held by a transient-local keep-last-H writer;
 *   sample76  the same with Message (bounded at 76 bytes);
 * and the creation time of the N writers and N readers. Output: one
 * "name value" line per figure. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ExampleTypes.h"
#include "zephc/Zephc.h"

namespace {

struct Level {
    long rss;  /* bytes */
    long heap; /* bytes in malloc's live blocks */
};

Level levelNow()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "re")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    const struct mallinfo2 m = mallinfo2();
    return {resident * sysconf(_SC_PAGESIZE), (long)(m.uordblks + m.hblkhd)};
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char *name, const Level &before, const Level &after, double count)
{
    printf("%s_rss %.0f\n%s_heap %.0f\n", name, (after.rss - before.rss) / count, name,
           (after.heap - before.heap) / count);
}

/* The RSS a keep-last-depth transient-local writer of type on topic
 * holding depth samples adds per sample. */
void heldSamples(zephc::Participant &p, const char *name, const char *type, const void *sample, int32_t depth)
{
    zephc::Topic *topic = p.createTopic(std::string("Held") + name, type);
    zephc::EndpointQos qos;
    qos.durability = zephc::Durability::TransientLocal;
    qos.historyDepth = depth;
    zephc::Writer *w = topic != nullptr ? p.createWriter(topic, qos) : nullptr;
    if (w == nullptr) {
        fprintf(stderr, "no writer for %s\n", name);
        exit(1);
    }
    w->write(sample); /* the first sample's one-off allocations */
    const Level before = levelNow();
    for (int32_t i = 1; i < depth; ++i) w->write(sample);
    report(name, before, levelNow(), depth - 1);
    p.deleteWriter(w);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s domain [N [P [H]]]\n", argv[0]);
        return 2;
    }
    const int n = argc > 2 ? atoi(argv[2]) : 1000;
    const int pairs = argc > 3 ? atoi(argv[3]) : 40;
    const int held = argc > 4 ? atoi(argv[4]) : 10000;
    zephc::ParticipantOptions options;
    options.domainId = atoi(argv[1]);
    auto p = zephc::Participant::create(options);
    if (!p || !p->registerType("Message", examples::messagePlugin()) ||
        !p->registerType("PerfSample", examples::perfSamplePlugin())) {
        fprintf(stderr, "no participant\n");
        return 1;
    }
    zephc::Topic *wt = p->createTopic("FootprintW", "Message");
    zephc::Topic *rt = p->createTopic("FootprintR", "Message");
    zephc::Topic *pt = p->createTopic("FootprintP", "Message");
    const zephc::EndpointQos qos;
    /* One of each first: what the first endpoint makes once. */
    p->deleteWriter(p->createWriter(wt, qos));
    p->deleteReader(p->createReader(rt, qos));

    Level before = levelNow();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (p->createWriter(wt, qos) == nullptr) {
            fprintf(stderr, "writer %d failed\n", i + 1);
            return 1;
        }
    }
    const double writersMs = since(start);
    Level after = levelNow();
    report("writer", before, after, n);
    const double perWriter = double(after.rss - before.rss) / n;

    before = after;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        if (p->createReader(rt, qos) == nullptr) {
            fprintf(stderr, "reader %d failed\n", i + 1);
            return 1;
        }
    }
    const double readersMs = since(start);
    after = levelNow();
    report("reader", before, after, n);
    const double perReader = double(after.rss - before.rss) / n;
    printf("create_ms %.1f\n", writersMs + readersMs);

    before = after;
    std::vector<zephc::Writer *> pw;
    std::vector<zephc::Reader *> pr;
    for (int i = 0; i < pairs; ++i) pw.push_back(p->createWriter(pt, qos));
    for (int i = 0; i < pairs; ++i) pr.push_back(p->createReader(pt, qos));
    for (zephc::Reader *r : pr) {
        if (r == nullptr || !r->waitForMatch(pairs, std::chrono::seconds(60))) {
            fprintf(stderr, "pairs did not match\n");
            return 1;
        }
    }
    after = levelNow();
    printf("pair_rss %.0f\n", (after.rss - before.rss - pairs * (perWriter + perReader)) / (double(pairs) * pairs));

    examples::PerfSample large;
    large.size = 64;
    heldSamples(*p, "sample64k", "PerfSample", &large, held);
    examples::Message small;
    memset(small.text, 'x', examples::MESSAGE_TEXT_MAX);
    heldSamples(*p, "sample76", "Message", &small, held);
    return 0;
}
