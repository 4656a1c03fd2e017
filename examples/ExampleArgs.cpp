#include "ExampleArgs.h"

#include "ExampleMessage.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace examples {

std::atomic<bool> g_stop{false};

namespace {

void onStopSignal(int) { g_stop.store(true); }

bool parseNumber(const std::string &text, long long min, long long max, long long *out)
{
    if (text.empty()) return false;
    char *end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

/* "udpv4", "shmem", "intra" or "all", comma-separated, into a transport
 * mask; false on an unknown name or an empty list. */
bool parseTransports(const std::string &text, uint32_t *out)
{
    uint32_t mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "udpv4") {
            mask |= zephc::TRANSPORT_UDPV4;
        } else if (name == "shmem") {
            mask |= zephc::TRANSPORT_SHMEM;
        } else if (name == "intra") {
            mask |= zephc::TRANSPORT_INTRA;
        } else if (name == "all") {
            mask |= zephc::TRANSPORT_ALL;
        } else {
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *out = mask;
    return mask != 0;
}

} // namespace

void installStopHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool parseCommon(int argc, char **argv, zephc::ParticipantOptions *options,
                 std::vector<std::pair<std::string, std::string>> *rest)
{
    bool peersGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-multicast") {
            options->multicastAddress.clear();
            continue;
        }
        if (flag == "--monitoring" || flag == "--distlog") {
            rest->emplace_back(flag.substr(2), "");
            continue;
        }
        if (flag.rfind("--", 0) != 0 || i + 1 >= argc) {
            fprintf(stderr, "%s: expected --name value, got '%s'\n", argv[0], flag.c_str());
            return false;
        }
        const std::string value = argv[++i];
        if (flag == "--domain") {
            long long domain = 0;
            if (!parseNumber(value, 0, 232, &domain)) {
                fprintf(stderr, "%s: --domain takes 0..232\n", argv[0]);
                return false;
            }
            options->domainId = (int32_t)domain;
        } else if (flag == "--transports") {
            if (!parseTransports(value, &options->transports)) {
                fprintf(stderr, "%s: --transports takes udpv4, shmem, intra or all, comma-separated\n", argv[0]);
                return false;
            }
        } else if (flag == "--address") {
            options->address = value;
        } else if (flag == "--peer") {
            if (!peersGiven) options->initialPeers.clear();
            peersGiven = true;
            options->initialPeers.push_back(value);
        } else {
            rest->emplace_back(flag.substr(2), value);
        }
    }
    return true;
}

bool numberArg(const std::vector<std::pair<std::string, std::string>> &rest, const char *name, long long fallback,
               long long min, long long max, long long *out)
{
    *out = fallback;
    for (const auto &r : rest) {
        if (r.first == name && !parseNumber(r.second, min, max, out)) {
            fprintf(stderr, "--%s takes a number in %lld..%lld\n", name, min, max);
            return false;
        }
    }
    return true;
}

std::string textArg(const std::vector<std::pair<std::string, std::string>> &rest, const char *name,
                    const std::string &fallback)
{
    std::string value = fallback;
    for (const auto &r : rest) {
        if (r.first == name) value = r.second;
    }
    return value;
}

std::unique_ptr<zephc::Participant> startMessageParticipant(const char *program,
                                                            const zephc::ParticipantOptions &options,
                                                            zephc::Topic **topic)
{
    auto participant = zephc::Participant::create(options);
    *topic = nullptr;
    if (participant != nullptr && examples_MessageTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()), "Message") ==
                                      DDS_RETCODE_OK) {
        *topic = participant->createTopic("Messages", "Message");
    }
    if (*topic == nullptr) {
        fprintf(stderr, "%s: could not start the participant\n", program);
        return nullptr;
    }
    return participant;
}

zephc::EndpointQos messageQos()
{
    zephc::EndpointQos qos;
    qos.historyDepth = 8;
    return qos;
}

} // namespace examples
