/* Entry points of a fuzz target (see cmake/ZephFuzz.cmake). A target's source
 * includes this header and defines LLVMFuzzerTestOneInput (and, when it needs
 * set-up, LLVMFuzzerInitialize). The same source runs under libFuzzer and
 * under the suite's replay driver. */
#ifndef tests_support_Fuzz_h
#define tests_support_Fuzz_h

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

/* Stops the run, as a crash that libFuzzer records with its input, when a
 * property the target checks does not hold. */
inline void zephFuzzCheck(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

#endif /* tests_support_Fuzz_h */
