/* What the worker files share: time arithmetic of the time-based logging of
 * exclusive areas and the activity-category hook of the log gate. */
#ifndef vrak_worker_Worker_impl_h
#define vrak_worker_Worker_impl_h

#include <stdint.h>

#include "osapi/context/Context.h"
#include "osapi/utility/Time.h"

/* later - earlier: seconds clamped to +-0xFFFFFFFF, fraction modulo 2^32
 * with a borrow (none at the lower clamp, where the fraction becomes 0). */
void vrakWorkerNtpTimeSubtract(ORXNtpTime *result, const ORXNtpTime *later, const ORXNtpTime *earlier) noexcept;
/* 1 when duration > threshold (seconds, then fraction). */
int32_t vrakWorkerNtpTimeExceeds(const ORXNtpTime *duration, const ORXNtpTime *threshold) noexcept;
/* Seconds as unsigned 32-bit plus fraction x 2^-32; a saturated duration
 * prints with fraction 0xFFFFFFFE. */
double vrakWorkerNtpTimeToDouble(const ORXNtpTime *duration) noexcept;
/* The installed ORXLog_g_workerCategoriesMethod: the category flags of the
 * worker's activity context, 0 without one. */
uint32_t vrakWorkerGetCategories(const void *worker) noexcept;
/* Installs vrakWorkerGetCategories as the log gate's hook unless one is set. */
void vrakWorkerInstallCategoriesHook() noexcept;

#endif /* vrak_worker_Worker_impl_h */
