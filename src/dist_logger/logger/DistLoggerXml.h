/* Starting the distributed logger from the options of a parsed
 * "distributed_logger" element (dist_logger/options/XmlConfig.h):
 *
 *     DDS_XMLExtension ext = {ORX_DL_XMLConfig_createXMLExtensionClass(onError), ORX_DL_XMLConfig_save};
 *     DDS_XMLConfiguration *c = DDS_XMLConfiguration_load_file(path, &ext, 1);
 *     ORX_DL_Options *o = ORX_DL_XMLConfig_getDLOptions(
 *         ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(c)));
 *     ORX_DL_XMLConfig_startWithXMLConfiguration(participant, o, "sensor");
 *
 * The element's options start with enabled 0: only an element with
 * <enabled>true</enabled> starts the logger. While a logger runs, saving an
 * element writes the running logger's filter level (a remote command may
 * have changed it) instead of the options'.
 */
#ifndef dist_logger_logger_DistLoggerXml_h
#define dist_logger_logger_DistLoggerXml_h

#include <stdint.h>

#include "dist_logger/options/Options.h"
#include "log/Export.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN

/* Starts the logger on participant with options (changed in place: the
 * participant and, when given, the application kind are stored in them).
 * 1 when the logger was started, and also (printed "DL Info") when the
 * options are not enabled or a logger already runs, both leaving the
 * logger as it is; 0 (printed) for null options or participant, an
 * application kind that cannot be set, or a logger that cannot be made. */
ORXDllExport int32_t ORX_DL_XMLConfig_startWithXMLConfiguration(DDS_DomainParticipant *participant,
                                                                ORX_DL_Options *options,
                                                                const char *applicationKind) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* dist_logger_logger_DistLoggerXml_h */
