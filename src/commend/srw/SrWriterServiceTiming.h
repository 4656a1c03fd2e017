/* Arithmetic of the reliable writer's durations and send window.
 *
 * Durations are ORXNtpTime values; a seconds value above 0xFFFFFFFE is
 * infinite. Every product here is formed in a wider type than its operands
 * and saturates instead of wrapping, so a 40-hour keep duration or a
 * 30-million-sample send window scales as well as a small one.
 */
#ifndef commend_srw_SrWriterServiceTiming_h
#define commend_srw_SrWriterServiceTiming_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

/* The floor of the spacing between two samples: 100 microseconds. */
#define COMMEND_SR_WRITER_SERVICE_SAMPLE_MIN_SEPARATION_FRACTION UINT32_C(0x68DB8)
/* The interval between two keep-duration updates: 750 microseconds. */
#define COMMEND_SR_WRITER_SERVICE_KEEP_DURATION_UPDATE_FRACTION UINT32_C(0x3126E9)

ORX_EXTERN_C_BEGIN

/* answer = duration x percent / 100. An infinite duration stays infinite;
 * a negative percent or duration gives zero; a product past the largest
 * finite duration is infinite. answer may alias duration. */
ORXDllExport void COMMENDSrWriterService_scaleDuration(struct ORXNtpTime *answer, const struct ORXNtpTime *duration,
                                                       int32_t percent) ORX_NOEXCEPT;

/* The keep duration a writer starts with. Without adaptation it is the
 * minimum. With adaptation it is the midpoint of [minimum, maximum], formed
 * exactly on a wide intermediate (no overflow for long bounds). Bounds
 * that need care:
 *   - an infinite minimum gives infinite;
 *   - an infinite maximum gives the minimum: the range has no midpoint, and
 *     starting at infinity would leave the adaptation nothing to decrease
 *     from, so it starts low and grows;
 *   - a maximum below the minimum gives the minimum. */
ORXDllExport void COMMENDSrWriterService_initialKeepDuration(struct ORXNtpTime *answer,
                                                             const struct ORXNtpTime *minimum,
                                                             const struct ORXNtpTime *maximum,
                                                             int32_t adaptive) ORX_NOEXCEPT;

/* The spacing of samples: the minimum keep duration divided by maxSamples,
 * at least 100 microseconds. maxSamples below 1 (unlimited) gives 100
 * microseconds; an infinite keep duration gives infinite. The division is
 * done on the whole 32.32 value, so neither the seconds nor the fraction
 * lose bits. */
ORXDllExport void COMMENDSrWriterService_sampleMinSeparation(struct ORXNtpTime *answer,
                                                             const struct ORXNtpTime *minKeepDuration,
                                                             int32_t maxSamples) ORX_NOEXCEPT;

/* size x percent / 100 in 64 bits, saturated to the signed 32-bit range. */
ORXDllExport int32_t COMMENDSrWriterService_scaleSendWindow(int32_t size, int32_t percent) ORX_NOEXCEPT;

/* The send window after an increase: size x increaseFactor / 100, at least
 * size + 1 (saturating), at most maximum. */
ORXDllExport int32_t COMMENDSrWriterService_increaseSendWindow(int32_t size, int32_t increaseFactor,
                                                               int32_t maximum) ORX_NOEXCEPT;

/* The bytes a send window may hold: a reader's socket buffer takes about
 * this much at once (a host's 4 MiB limit, which the kernel doubles for
 * its bookkeeping), so a window of larger samples is lost to it and
 * repaired one NACK at a time. Under loss the window holds the samples
 * that wait for repairs as well: 128 samples of 64 KiB keep the writer
 * sending while the oldest are repaired, where 64 left it standing still
 * for a third of the time with a fifth of the datagrams lost. */
#define COMMEND_SRW_SEND_WINDOW_BYTES (8 * 1024 * 1024)

/* The largest send window for samples of largestSampleBytes:
 * COMMEND_SRW_SEND_WINDOW_BYTES of them, at least minimum, at most maximum
 * (maximum when no sample was written, largestSampleBytes 0 or less). */
ORXDllExport int32_t COMMENDSrWriterService_sendWindowLimit(int32_t minimum, int32_t maximum,
                                                            int32_t largestSampleBytes) ORX_NOEXCEPT;

/* The send window after a decrease: size x decreaseFactor / 100, at least
 * minimum. */
ORXDllExport int32_t COMMENDSrWriterService_decreaseSendWindow(int32_t size, int32_t decreaseFactor,
                                                               int32_t minimum) ORX_NOEXCEPT;

/* Stores a + b in *sum and returns 1; returns 0 and stores nothing when the
 * sum does not fit in 32 bits. */
ORXDllExport int32_t COMMENDSrWriterService_addUnsignedChecked(uint32_t *sum, uint32_t a, uint32_t b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_srw_SrWriterServiceTiming_h */
