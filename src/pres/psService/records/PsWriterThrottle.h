/* The auto throttle of a writer: a busy-wait spin before each write or
 * batch flush that slows a fast writer down while its reliable queue fills.
 *
 * PRESPsWriter_loadThrottleSettings reads the settings from the writer's
 * property list (rw->properties; null: the defaults) and resets the spin
 * state:
 *   "dds.data_writer.auto_throttle.enable" (false) -> autoThrottleEnabled
 *   "dds.data_writer.auto_throttle.spin_update_sample_count" (1; below 1: 1)
 *   "dds.data_writer.auto_throttle.spin_low_threshold" (20 percent of the
 *       send window; outside 0..100: 20)
 *   "dds.data_writer.auto_throttle.spin_high_threshold" (40; outside 0..100
 *       or below the low threshold: 40)
 *   "dds.data_writer.auto_throttle.spin_increment" (5 µs; 0 or less: 5)
 *   "dds.data_writer.auto_throttle.spin_decrement" (1 µs; negative: 1)
 *   "dds.data_writer.auto_throttle.slow_throughput_detection_enable" (true)
 *   "dds.data_writer.auto_throttle.slow_throughput_detection_delta" (0 µs;
 *       negative: 0)
 *   "dds.data_writer.auto_throttle.max_spin_time" (1000 µs; below 1: 1000)
 *   "dds.data_writer.auto_throttle.spin_factor_decrement" (70 percent;
 *       outside 0..100: 70)
 * A value that is not a number keeps the default. Returns 1.
 *
 * PRESPsWriter_spin runs one throttle check, inside the writer row's area,
 * with the driver's second unacknowledged-sample count and the service's
 * busy-loop rate (iterations per µs; 0: the throttle never spins):
 *   - the check number is throttleCheckCount before it is incremented;
 *   - with slow-throughput detection the interval since the previous check
 *     is measured (µs; 1 when the clock went back) and the writer counts as
 *     throughput-limited when slowThroughputDelta + lastSpinInterval +
 *     spinTime reaches it; without detection it always counts as limited;
 *   - every spinUpdateSampleCount-th check adjusts spinTime against the
 *     send window W (sendWindowSize; none when 0 or less): above
 *     W * spinHighThreshold / 100 unacknowledged samples it grows by
 *     spinIncrement (capped at maxSpinTime) and the writer spins whatever
 *     the throughput test said; below W * spinLowThreshold / 100 it
 *     shrinks to spinFactorDecrement percent of itself (by spinDecrement,
 *     not below 0, when the factor is 100 or more);
 *   - a writer that spins stores the interval in lastSpinInterval and
 *     busy-loops spinRate * spinTime iterations, re-reading spinTime
 *     atomically on every iteration (so a lowered spin ends the loop early).
 * The loop busy-waits rather than sleeps so that waits of a few µs are
 * possible.
 */
#ifndef pres_psService_PsWriterThrottle_h
#define pres_psService_PsWriterThrottle_h

#include <stdint.h>

#include "log/Export.h"
#include "log/common/LogMessage.h"
#include "osapi/utility/Time.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

#define PRES_PS_WRITER_AUTO_THROTTLE_ENABLE_PROPERTY "dds.data_writer.auto_throttle.enable"
#define PRES_PS_WRITER_SPIN_UPDATE_SAMPLE_COUNT_PROPERTY "dds.data_writer.auto_throttle.spin_update_sample_count"
#define PRES_PS_WRITER_SPIN_LOW_THRESHOLD_PROPERTY "dds.data_writer.auto_throttle.spin_low_threshold"
#define PRES_PS_WRITER_SPIN_HIGH_THRESHOLD_PROPERTY "dds.data_writer.auto_throttle.spin_high_threshold"
#define PRES_PS_WRITER_SPIN_INCREMENT_PROPERTY "dds.data_writer.auto_throttle.spin_increment"
#define PRES_PS_WRITER_SPIN_DECREMENT_PROPERTY "dds.data_writer.auto_throttle.spin_decrement"
#define PRES_PS_WRITER_SLOW_THROUGHPUT_DETECTION_PROPERTY                                                              \
    "dds.data_writer.auto_throttle.slow_throughput_detection_enable"
#define PRES_PS_WRITER_SLOW_THROUGHPUT_DELTA_PROPERTY "dds.data_writer.auto_throttle.slow_throughput_detection_delta"
#define PRES_PS_WRITER_MAX_SPIN_TIME_PROPERTY "dds.data_writer.auto_throttle.max_spin_time"
#define PRES_PS_WRITER_SPIN_FACTOR_DECREMENT_PROPERTY "dds.data_writer.auto_throttle.spin_factor_decrement"

extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_INCREASED_d[1];
extern ORXDllVariable const struct ORXLogMessage PRES_LOG_PS_SERVICE_READER_WRITER_SPIN_DECREASED_d[1];

ORXDllExport int32_t PRESPsWriter_loadThrottleSettings(struct PRESPsServiceWriterRW *writerRW) ORX_NOEXCEPT;

ORXDllExport void PRESPsWriter_spin(struct PRESPsServiceWriterRW *writerRW, int32_t unackedCount, int32_t spinRate,
                                    const struct ORXNtpTime *now) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterThrottle_h */
