/* Starting the logger from the options of an XML element (DistLoggerXml.h).
 * Nothing here reads a file: the element was parsed by the caller's
 * configuration loader, and its options are plain values by now. */
#include "dist_logger/logger/DistLoggerXml.h"

#include "dist_logger/logger/DistLogger.h"
#include "dist_logger/logger/DistLogger_impl.h"

namespace zeph::dist_logger::detail {
namespace {

constexpr const char *XML_START = "ORX_DL_XMLConfig_startWithXMLConfiguration";

/* The participant and the application kind stored in the options; false
 * (printed) when the kind is refused. */
bool storeStartArguments(DDS_DomainParticipant *participant, ORX_DL_Options *options, const char *applicationKind)
{
    (void)ORX_DL_Options_setDomainParticipant(options, participant);
    if (applicationKind == nullptr) return true;
    if (ORX_DL_Options_setApplicationKind(options, applicationKind) == DDS_RETCODE_OK) return true;
    printLevel(ORX_DL_LEVEL_ERROR, XML_START, "could not set the application kind");
    return false;
}

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

int32_t ORX_DL_XMLConfig_startWithXMLConfiguration(DDS_DomainParticipant *participant, ORX_DL_Options *options,
                                                   const char *applicationKind) noexcept
{
    if (options == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, XML_START, "no options found in XML configuration");
        return 0;
    }
    if (participant == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, XML_START, "invalid DomainParticipant");
        return 0;
    }
    if (options->enabled == 0) {
        printLevel(ORX_DL_LEVEL_INFO, XML_START, "DL not enabled in XML Options. It won't be created");
        return 1;
    }
    if (ORX_DL_DistLogger_isDistLoggerRunning() != 0) {
        printLevel(ORX_DL_LEVEL_INFO, XML_START, "DL already running. XML Options don't apply");
        return 1;
    }
    if (!storeStartArguments(participant, options, applicationKind)) return 0;
    if (ORX_DL_DistLogger_setOptions(options) == 0) {
        printLevel(ORX_DL_LEVEL_ERROR, XML_START, "could not set DL options; instance already created");
        return 0;
    }
    if (ORX_DL_DistLogger_getInstanceI(DDS_DomainParticipantFactory_get_instance()) == nullptr) {
        printLevel(ORX_DL_LEVEL_ERROR, XML_START, "Distributed Logger could not be started");
        return 0;
    }
    return 1;
}

} // extern "C"
