/*
 * Tallyport: USB access to C8855-01 photon counting units.
 *
 * The library is loaded at run time and its functions are looked up by name
 * (dlopen/dlsym). The declarations below are listed in the order of their
 * historic ordinals, which callers still use to describe the interface.
 * There is no ordinal 8.
 *
 * Every function answers a 32-bit result: "1/0" means 1 on success, 0 on
 * failure. A unit handle is an opaque 64-bit value; -1 means no unit.
 * Nothing is thrown across this interface. All calls for one unit must come
 * from one thread at a time.
 *
 * The library file is built as libtallyport.so into the folder of the
 * Corvane executables.
 */
#ifndef TALLYPORT_H
#define TALLYPORT_H

#include <stdint.h>

#if defined(TALLYPORT_BUILDING)
#define TALLYPORT_API __attribute__((visibility("default")))
#else
#define TALLYPORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1. 1 closed; 0 when no unit is open or the handle is unknown;
 * -1 for the handle -1 while a unit is open and a slot is free. */
TALLYPORT_API int32_t C8855Close(int64_t handle);

/* Ordinal 2. Start mode 0 or 1; 1 makes reads wait without limit. */
TALLYPORT_API int32_t C8855CountStart(int64_t handle, uint8_t startMode);

/* Ordinal 3. Stops counting and drains what the unit still sends. */
TALLYPORT_API int32_t C8855CountStop(int64_t handle);

/* Ordinal 4. Opens up to 16 units; count must be 1 to 16. Writes the
 * handles of the 16 slots (-1 for a free slot) through the pointers that
 * are not null. 1 when at least one unit is open. */
TALLYPORT_API int32_t C8855MOpen(uint8_t count, int64_t* handle1, int64_t* handle2,
                                 int64_t* handle3, int64_t* handle4, int64_t* handle5,
                                 int64_t* handle6, int64_t* handle7, int64_t* handle8,
                                 int64_t* handle9, int64_t* handle10, int64_t* handle11,
                                 int64_t* handle12, int64_t* handle13, int64_t* handle14,
                                 int64_t* handle15, int64_t* handle16);

/* Ordinal 5. Opens the first unit into slot 0; the handle or -1. */
TALLYPORT_API int64_t C8855Open(void);

/* Ordinal 6. Reads one count (single-count mode) or one block (block mode).
 * In block mode the end flag becomes 0xFF when the block's last count is the
 * end marker 0xFFFFFFFF. */
TALLYPORT_API int32_t C8855ReadData(int64_t handle, uint32_t* counts, uint8_t* endFlag);

/* Ordinal 7. The unit's identity, 0 to 15. */
TALLYPORT_API int32_t C8855ReadId(int64_t handle, uint8_t* identity);

/* Ordinal 9. */
TALLYPORT_API int32_t C8855Reset(int64_t handle);

/* Ordinal 10. on: 0 or 1. */
TALLYPORT_API int32_t C8855SetPmtPower(int64_t handle, uint8_t on);

/* Ordinal 11. Gate index 2 (50 us) to 18 (10 s); mode 1 single-count
 * (count 2 to 1024) or 2 block (count 1 to 512 gates per block). */
TALLYPORT_API int32_t C8855Setup(int64_t handle, uint8_t gateIndex, uint8_t mode, uint16_t count);

/* Ordinal 12. Bit 0 photomultiplier cooler power, bit 1 high voltage. */
TALLYPORT_API int32_t C8855WritePort(int64_t handle, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* TALLYPORT_H */
