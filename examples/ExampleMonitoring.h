/* What the example programs add for monitoring and the distributed logger:
 *
 *     --monitoring           the monitoring library observes the program's
 *                            participant, topic and endpoints and publishes
 *                            them on its topics (Event, Periodic, Logging)
 *     --monitoring-period-ms the period of the Periodic samples (default 1000)
 *     --distlog              the program's log lines go out as LogMessage
 *                            samples of the distributed logger ("orx/distlog")
 *     --config FILE          the distributed logger's settings from the
 *                            "distributed_logger" element of FILE
 *     --warn-every N         with --monitoring or --distlog, a warning every
 *                            N rounds of the program (default 5; 0: none)
 *
 * The library's participant joins the program's domain with the program's
 * peers, and keeps the participants that do not announce the collecting-
 * service kind, so that a subscriber of another DDS (which cannot announce
 * it) reads the monitoring topics too; the program says so when it starts.
 *
 *     examples::Observability obs;
 *     if (!examples::parseObservability("zephc_pub", rest, &obs, &options)) return 2;
 *     auto participant = ...create(options)...;
 *     if (!examples::startDistLogger(&obs, *participant)) return 1;
 *     examples::logInfo(obs, "started");
 *     examples::logWarning(obs, "something to look at");
 *     examples::stopDistLogger(&obs);           // before the participant goes
 *     participant->deleteWriter(writer);        // their removal Events
 *     participant->deleteTopic(topic);
 *     examples::letRemovalsGo(obs);
 */
#ifndef examples_ExampleMonitoring_h
#define examples_ExampleMonitoring_h

#include <string>
#include <utility>
#include <vector>

#include "zephc/DdsMonitoringProperty.h"
#include "zephc/Zephc.h"

namespace examples {

struct Observability {
    const char *program = "";
    bool monitoring = false;
    bool distlog = false;
    std::string configFile;
    long long warnEvery = 5;
    /* Read by the participant's creation (ParticipantOptions::monitoring);
     * released by the destructor. */
    ORX_MonitoringProperty_t property{};
    bool propertyInitialized = false;
    bool distLoggerRunning = false;

    Observability() = default;
    Observability(const Observability &) = delete;
    Observability &operator=(const Observability &) = delete;
    ~Observability();
};

/* Reads the arguments above from rest; with --monitoring fills the
 * property and points options->monitoring at it, and prints what the
 * library's participant lets in. false (with a message on stderr) on a bad
 * value. */
bool parseObservability(const char *program, const std::vector<std::pair<std::string, std::string>> &rest,
                        Observability *obs, zephc::ParticipantOptions *options);

/* With --distlog, starts the distributed logger on participant (its
 * LogMessages go out in the participant's domain). false (with a message
 * on stderr) when it cannot start. */
bool startDistLogger(Observability *obs, zephc::Participant &participant);
/* Finalizes the distributed logger; call before the participant goes. */
void stopDistLogger(Observability *obs);

/* With --monitoring, waits a second, so that the removal Events of the
 * entities the program deleted go out (reliably) before the participant
 * and the monitoring library go with it. */
void letRemovalsGo(const Observability &obs);

/* An information line: on the distributed logger when it runs. */
void logInfo(const Observability &obs, const char *text);
/* A warning: through the middleware's logging (so the monitoring library
 * captures it as a Logging sample) and on the distributed logger. */
void logWarning(const Observability &obs, const char *text);
/* Whether round number round (from 1) is one to warn in. */
bool warnsInRound(const Observability &obs, unsigned long long round);

} // namespace examples

#endif /* examples_ExampleMonitoring_h */
