/* What the example programs share: their common arguments and stopping on
 * SIGINT or SIGTERM. */
#ifndef examples_ExampleArgs_h
#define examples_ExampleArgs_h

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "zephc/Zephc.h"

namespace examples {

/* Set by SIGINT and SIGTERM once installStopHandlers ran. */
extern std::atomic<bool> g_stop;
void installStopHandlers();

/* Reads "--domain N", "--address ADDRESS" (the address the participant
 * uses), "--peer ADDRESS" (repeatable; the first replaces
 * the default peers), "--transports LIST" (udpv4, shmem, intra or all,
 * comma-separated: the transports the participant installs; without
 * udpv4, discovery goes over shared memory and within the process to
 * this host's participants, and the peers are not used) and
 * "--no-multicast" into options, the switches "--monitoring" and
 * "--distlog" into rest with an empty value (ExampleMonitoring.h), and every
 * other "--name value" pair into rest (name without the dashes). false (with a
 * message on stderr) on an unknown flag without a value or a bad number. */
bool parseCommon(int argc, char **argv, zephc::ParticipantOptions *options,
                 std::vector<std::pair<std::string, std::string>> *rest);

/* The value of name in rest as a number, or fallback; false when it is
 * there but not a number in [min, max]. */
bool numberArg(const std::vector<std::pair<std::string, std::string>> &rest, const char *name, long long fallback,
               long long min, long long max, long long *out);
std::string textArg(const std::vector<std::pair<std::string, std::string>> &rest, const char *name,
                    const std::string &fallback);

/* The examples' participant with the Message type and the "Messages"
 * topic (*topic); null (with a message naming program on stderr) on
 * failure. */
std::unique_ptr<zephc::Participant> startMessageParticipant(const char *program,
                                                            const zephc::ParticipantOptions &options,
                                                            zephc::Topic **topic);
/* What both examples use: reliable, keep last 8. */
zephc::EndpointQos messageQos();

} // namespace examples

#endif /* examples_ExampleArgs_h */
