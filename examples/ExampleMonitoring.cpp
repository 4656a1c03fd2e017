/* The example programs' monitoring and distributed-logger settings (see
 * ExampleMonitoring.h). The monitoring property lives in the Observability
 * record for as long as the participant that was created with it; the
 * distributed logger is the process's singleton, started on the program's
 * participant and finalized before that participant is deleted. */
#include "ExampleMonitoring.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "ExampleArgs.h"
#include "dist_logger/logger/DistLogger.h"
#include "dist_logger/logger/DistLoggerXml.h"
#include "dist_logger/options/XmlConfig.h"
#include "log/common/Log.h"
#include "zephc/DdsXmlConfiguration.h"

namespace examples {

namespace {

bool hasSwitch(const std::vector<std::pair<std::string, std::string>> &rest, const char *name)
{
    for (const auto &r : rest) {
        if (r.first == name) return true;
    }
    return false;
}

/* The monitoring property: the program's domain and peers, the period, the
 * non-collecting participants kept. */
bool fillMonitoringProperty(Observability *obs, long long periodMs, zephc::ParticipantOptions *options)
{
    ORX_MonitoringProperty_t &p = obs->property;
    if (ORX_MonitoringProperty_t_initialize(&p) != 1) return false;
    obs->propertyInitialized = true;
    p.domain_id = options->domainId;
    p.application_name = DDS_String_dup(obs->program);
    p.periodic.publication_period = DDS_Duration_t{(int32_t)(periodMs / 1000), (uint32_t)(periodMs % 1000) * 1000000u};
    p.keep_non_collecting_participants = DDS_BOOLEAN_TRUE;
    const int32_t peers = (int32_t)options->initialPeers.size();
    if (p.application_name == nullptr || !DDS_StringSeq_ensure_length(&p.gathrel_initial_peers, peers, peers)) {
        return false;
    }
    for (int32_t i = 0; i < peers; ++i) {
        if (DDS_String_replace(DDS_StringSeq_get_reference(&p.gathrel_initial_peers, i),
                               options->initialPeers[(size_t)i].c_str()) == nullptr) {
            return false;
        }
    }
    options->monitoring = &p;
    return true;
}

void onXmlError(const char *message, const char *function, int32_t line)
{
    fprintf(stderr, "distributed_logger element, line %d: %s (%s)\n", line, message, function);
}

/* Starts the logger from the "distributed_logger" element of the
 * configuration file. */
bool startFromConfig(Observability *obs, DDS_DomainParticipant *participant, bool *started)
{
    *started = false;
    DDS_XMLExtension ext = {ORX_DL_XMLConfig_createXMLExtensionClass(onXmlError), ORX_DL_XMLConfig_save};
    if (ext.extensionClass == nullptr) return false;
    DDS_XMLConfiguration *config = DDS_XMLConfiguration_load_file(obs->configFile.c_str(), &ext, 1);
    bool ok = false;
    if (config == nullptr) {
        fprintf(stderr, "%s: --config %s could not be read\n", obs->program, obs->configFile.c_str());
    } else {
        ORX_DL_Options *options =
            ORX_DL_XMLConfig_getDLOptions(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(config)));
        ok = options != nullptr && ORX_DL_XMLConfig_startWithXMLConfiguration(participant, options, obs->program) != 0;
        *started = ok && ORX_DL_DistLogger_isDistLoggerRunning() != 0;
        if (!ok) fprintf(stderr, "%s: the distributed_logger element of %s did not start the logger\n", obs->program,
                         obs->configFile.c_str());
        DDS_XMLConfiguration_delete(config);
    }
    ORX_DL_XMLConfig_destroyXMLExtensionClass(ext.extensionClass);
    return ok;
}

/* The defaults on the program's participant; the program prints its own
 * lines, so the logger does not echo them, and it publishes the program's
 * messages alone. */
bool startWithDefaults(Observability *obs, DDS_DomainParticipant *participant)
{
    ORX_DL_Options *options = ORX_DL_Options_createDefault();
    bool ok = options != nullptr && ORX_DL_Options_setDomainParticipant(options, participant) == DDS_RETCODE_OK &&
              ORX_DL_Options_setApplicationKind(options, obs->program) == DDS_RETCODE_OK &&
              ORX_DL_Options_setEchoToStdout(options, 0) == DDS_RETCODE_OK &&
              ORX_DL_Options_setLogInfrastructureMessages(options, 0) == DDS_RETCODE_OK &&
              ORX_DL_DistLogger_setOptions(options) == 1;
    if (options != nullptr) (void)ORX_DL_Options_delete(options);
    return ok && ORX_DL_DistLogger_getInstance() != nullptr;
}

} // namespace

Observability::~Observability()
{
    if (propertyInitialized) ORX_MonitoringProperty_t_finalize_ex(&property);
}

bool parseObservability(const char *program, const std::vector<std::pair<std::string, std::string>> &rest,
                        Observability *obs, zephc::ParticipantOptions *options)
{
    long long periodMs = 0;
    obs->program = program;
    obs->monitoring = hasSwitch(rest, "monitoring");
    obs->distlog = hasSwitch(rest, "distlog");
    obs->configFile = textArg(rest, "config", "");
    if (!numberArg(rest, "monitoring-period-ms", 1000, 100, 3600000, &periodMs) ||
        !numberArg(rest, "warn-every", 5, 0, 1LL << 31, &obs->warnEvery)) {
        return false;
    }
    if (!obs->configFile.empty()) obs->distlog = true;
    if (!obs->monitoring) return true;
    if (!fillMonitoringProperty(obs, periodMs, options)) {
        fprintf(stderr, "%s: could not make the monitoring property\n", program);
        return false;
    }
    printf("%s: monitoring on in domain %d, every %lld ms; participants without the collecting-service kind are "
           "kept, so a Cyclone DDS subscriber reads the monitoring topics\n",
           program, options->domainId, periodMs);
    fflush(stdout);
    return true;
}

bool startDistLogger(Observability *obs, zephc::Participant &participant)
{
    if (!obs->distlog) return true;
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(&participant);
    bool started = false;
    if (!obs->configFile.empty() && !startFromConfig(obs, p, &started)) return false;
    if (!started && !startWithDefaults(obs, p)) {
        fprintf(stderr, "%s: could not start the distributed logger\n", obs->program);
        return false;
    }
    obs->distLoggerRunning = true;
    printf("%s: distributed logger on\n", obs->program);
    fflush(stdout);
    return true;
}

void stopDistLogger(Observability *obs)
{
    if (!obs->distLoggerRunning) return;
    (void)ORX_DL_DistLogger_finalizeInstance();
    obs->distLoggerRunning = false;
}

void letRemovalsGo(const Observability &obs)
{
    if (obs.monitoring) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void logInfo(const Observability &obs, const char *text)
{
    if (obs.distLoggerRunning) ORX_DL_DistLogger_info(ORX_DL_DistLogger_getInstance(), text);
}

void logWarning(const Observability &obs, const char *text)
{
    (void)ORXLogParamString_printWithParams((uint32_t)-1, ORX_LOG_BIT_WARNING, ORX_LOG_MODULE_DDS, __FILE__, __LINE__,
                                            obs.program, "%s\n", text);
    if (obs.distLoggerRunning) ORX_DL_DistLogger_warning(ORX_DL_DistLogger_getInstance(), text);
}

bool warnsInRound(const Observability &obs, unsigned long long round)
{
    return (obs.monitoring || obs.distlog) && obs.warnEvery > 0 && round % (unsigned long long)obs.warnEvery == 0;
}

} // namespace examples
