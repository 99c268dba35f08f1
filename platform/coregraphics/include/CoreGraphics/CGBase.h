/* CGBase.h: the scalar types Core Graphics shares with its callers. */
#ifndef PS_CGBASE_H
#define PS_CGBASE_H

#include <CoreFoundation/CFBase.h>

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* A coordinate or a component value: 32 bits, as the platform's geometry (NSRect holds 32-bit
   floats). */
typedef float CGFloat;

#endif
