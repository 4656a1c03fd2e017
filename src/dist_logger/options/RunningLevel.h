/* The filter level of a running logger, for the save of a
 * "distributed_logger" element: the logger, which sits above the options,
 * hands the save a function that reads it. Without one, or while no logger
 * runs, the save writes the options' level.
 *
 * Shared by the logger's modules; not exported.
 */
#ifndef dist_logger_options_RunningLevel_h
#define dist_logger_options_RunningLevel_h

#ifndef __cplusplus
#error "dist_logger/options/RunningLevel.h is C++ only"
#endif

#include <stdint.h>

namespace zeph::dist_logger::detail {

/* Stores the running logger's filter level in *level and gives true, or
 * gives false when no logger runs. Any thread. */
using RunningFilterLevelSource = bool (*)(int32_t *level);

/* Sets (null: removes) the source the save asks; any thread. */
void setRunningFilterLevelSource(RunningFilterLevelSource source) noexcept;

/* The running logger's level when a source is set and a logger runs, else
 * fallback. */
int32_t filterLevelToSave(int32_t fallback) noexcept;

} // namespace zeph::dist_logger::detail

#endif /* dist_logger_options_RunningLevel_h */
