/* Shared inside the hash module. */
#ifndef osapi_hash_Hash_impl_h
#define osapi_hash_Hash_impl_h

#include <stddef.h>
#include <stdint.h>

#include "osapi/OsapiLog.h"

struct ORXOsapiMD5State;
struct ORXOsapiSHA1State;
struct ORXOsapiSHA256State;

namespace zeph::osapi::detail {

/* Updates of any size_t length, fed to the 32-bit updates in pieces. */
void md5UpdateAny(struct ORXOsapiMD5State *state, const void *bytes, size_t length) noexcept;
void sha1UpdateAny(struct ORXOsapiSHA1State *state, const void *bytes, size_t length) noexcept;
void sha256UpdateAny(struct ORXOsapiSHA256State *state, const void *bytes, size_t length) noexcept;

/* CRC-32C (reflected 0x82F63B78) of bytes continuing from a finished
 * (complemented) value: crc32cUpdate(0, ...) starts a new checksum, and
 * feeding a message in any split gives the same result. */
uint32_t crc32cUpdate(uint32_t finishedCrc, const void *bytes, size_t length) noexcept;

/* The instruction-set versions (HashHardware.cpp): CRC-32C with SSE4.2 and
 * SHA-256 blocks with the SHA extensions. Callers go through crc32cUpdate
 * and the SHA-256 update, which take them when *HardwareUsable() says so. */
bool crc32cHardwareUsable() noexcept;
bool sha256HardwareUsable() noexcept;
uint32_t crc32cHardware(uint32_t finishedCrc, const void *bytes, size_t length) noexcept;
void sha256BlocksHardware(uint32_t chain[8], const uint8_t *p, size_t blocks) noexcept;

/* true: every later call takes the portable code even where the CPU has the
 * instructions (tests compare the two on the same vectors). */
void forceSoftware(bool on) noexcept;

} // namespace zeph::osapi::detail

#endif /* osapi_hash_Hash_impl_h */
