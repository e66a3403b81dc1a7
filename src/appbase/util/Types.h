#pragma once
// The Windows-style scalar names the program's records and interfaces use.
// The typedefs match FreeImage's, so both headers can be included together.
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
