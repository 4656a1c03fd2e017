/* The timing of the reliable protocol as a production writer and reader
 * get it: heartbeat periods, the response delays the presentation layer
 * draws in its onStateRequest slots, the reader's round-trip time and the
 * two suppression durations. Written down once, here: the presentation
 * layer hands them over from its QoS defaults, and until it does every rig,
 * benchmark and lossy test takes them from here rather than zeros (with
 * zeros every DATA's HEARTBEAT is answered at once with every missing
 * number, and every NACK is served, so one lost sample is sent again dozens
 * of times).
 *
 * How they work together on a lossy link:
 *   - a reader answers a HEARTBEAT after a random delay up to
 *     maxHeartbeatResponseDelay, so the HEARTBEATs that come meanwhile
 *     share one answer;
 *   - it asks again for a number only once roundTripTime has passed since it
 *     last asked for it (the repair is still on its way before that);
 *   - a writer serves a NACK after a random delay up to
 *     maxNackResponseDelay, so NACKs that come meanwhile share one repair,
 *     and it does not serve the same first number again within
 *     nackSuppressionDuration;
 *   - heartbeats come with the samples (samplesPerPiggybackHeartbeat) and
 *     every heartbeatPeriod, which bounds how long a lost repair waits;
 *   - a writer makes a reader inactive (stops waiting for it, so that it
 *     no longer holds the send window or a keep-all history against the
 *     other readers) after maxHeartbeatRetries periodic heartbeats without
 *     progress: with millisecond heartbeats the property's 10 would give
 *     up on a reader that a loaded machine holds up for 20 ms; the count
 *     here makes that about two seconds (longer when the event thread
 *     runs late, never shorter), so a dead or stopped reader throttles a
 *     keep-all writer's other readers (one sample per blocking time) for
 *     seconds rather than for the rest of its lease, while a reader that
 *     answers within that time stays active (every ACKNACK counts as
 *     progress unless the writer has inactivateNonprogressingReaders set,
 *     so a live reader whose history is full is not given up on). An
 *     inactive reader still gets the periodic heartbeats, and its next
 *     ACKNACK with progress makes it active again;
 *   - towards a reader that leaves them unanswered, the periodic and
 *     late-joiner HEARTBEATs back off: each next one after twice the
 *     spacing of the last, up to the writer property's maxHeartbeatBackoff
 *     (4 s), and back to heartbeatPeriod at its next ACKNACK; a reader that
 *     answers within the period never notices. The preemptive ACKNACKs to
 *     a writer that has sent no HEARTBEAT back off likewise, from
 *     nackPeriod up to 4 s. A dead peer, or a forged announcement naming
 *     a third party's address, then draws a datagram every few seconds
 *     per endpoint instead of hundreds a second;
 *   - a writer keeps at most a send window of samples unacknowledged by its
 *     slowest reader: it starts at minSendWindowSize, halves when readers
 *     NACK and grows while they do not, never past maxSendWindowSize. The
 *     largest window is the reader's receive window (256 numbers unless
 *     configured otherwise): a reader drops what lies beyond its window, so
 *     with a wider one a single loss costs every sample written after the
 *     next 256, each of them then repaired one NACK at a time. Large
 *     samples get a window of at most 8 MiB (128 samples of 64 KiB, the
 *     least for larger ones), about what a reader's socket buffer takes:
 *     with 256 of them in flight most are lost to it and repaired one per
 *     NACK again.
 *     (Small samples sent one per datagram would go faster with the larger
 *     window: they wait on the acknowledgements.)
 */
#ifndef commend_facade_ReliabilityDefaults_h
#define commend_facade_ReliabilityDefaults_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct COMMENDReliabilityDefaults {
    /* ---- Writer. */
    struct ORXNtpTime heartbeatPeriod;           /* periodic HEARTBEAT */
    struct ORXNtpTime fastHeartbeatPeriod;       /* while the presentation layer asks for fast heartbeats */
    struct ORXNtpTime lateJoinerHeartbeatPeriod; /* to a reader that is behind */
    int32_t samplesPerPiggybackHeartbeat;        /* a HEARTBEAT with every n-th sample */
    struct ORXNtpTime minNackResponseDelay;
    struct ORXNtpTime maxNackResponseDelay;
    struct ORXNtpTime nackSuppressionDuration;
    int32_t maxHeartbeatRetries; /* heartbeats without progress before a reader is made inactive */
    int32_t minSendWindowSize;   /* samples; also the initial send window */
    int32_t maxSendWindowSize;   /* samples; at most a reader's receive window */
    /* ---- Reader. */
    struct ORXNtpTime minHeartbeatResponseDelay;
    struct ORXNtpTime maxHeartbeatResponseDelay;
    struct ORXNtpTime heartbeatSuppressionDuration; /* the reader property's ackSuppressionDuration */
    struct ORXNtpTime roundTripTime;                /* no number is asked for twice within it */
    struct ORXNtpTime nackPeriod;                   /* preemptive ACKNACKs until the first HEARTBEAT */
};

/* A duration of us microseconds. */
static inline struct ORXNtpTime COMMENDReliabilityDefaults_microseconds(uint32_t us) ORX_NOEXCEPT
{
    struct ORXNtpTime t;
    t.sec = (int64_t)(us / 1000000u);
    t.frac = (uint32_t)((((uint64_t)(us % 1000000u)) << 32) / 1000000u);
    return t;
}

/* Fills *d with the production defaults. */
static inline void COMMENDReliabilityDefaults_get(struct COMMENDReliabilityDefaults *d) ORX_NOEXCEPT
{
    d->heartbeatPeriod = COMMENDReliabilityDefaults_microseconds(2000);
    d->fastHeartbeatPeriod = COMMENDReliabilityDefaults_microseconds(2000);
    d->lateJoinerHeartbeatPeriod = COMMENDReliabilityDefaults_microseconds(2000);
    d->samplesPerPiggybackHeartbeat = 1;
    d->minNackResponseDelay = COMMENDReliabilityDefaults_microseconds(0);
    d->maxNackResponseDelay = COMMENDReliabilityDefaults_microseconds(500);
    d->nackSuppressionDuration = COMMENDReliabilityDefaults_microseconds(1000);
    d->maxHeartbeatRetries = 1000; /* 2 s of heartbeats every 2 ms, or longer when events run late */
    d->minSendWindowSize = 64;
    d->maxSendWindowSize = 256;
    d->minHeartbeatResponseDelay = COMMENDReliabilityDefaults_microseconds(0);
    d->maxHeartbeatResponseDelay = COMMENDReliabilityDefaults_microseconds(500);
    d->heartbeatSuppressionDuration = COMMENDReliabilityDefaults_microseconds(0);
    d->roundTripTime = COMMENDReliabilityDefaults_microseconds(1000);
    d->nackPeriod = COMMENDReliabilityDefaults_microseconds(100000);
}

ORX_EXTERN_C_END

#endif /* commend_facade_ReliabilityDefaults_h */
