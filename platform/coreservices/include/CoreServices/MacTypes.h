/* MacTypes.h: the toolbox's basic value types that Core Foundation's base header does not define. */
#ifndef PS_MACTYPES_H
#define PS_MACTYPES_H

#include <CoreFoundation/CFBase.h>

#pragma pack(push, 2)

typedef UInt32 ItemCount;
typedef UInt32 OptionBits;
typedef UInt32 TextEncoding;
typedef SInt16 ScriptCode;
typedef SInt16 LangCode;
typedef SInt16 RegionCode;
typedef UInt8 Byte;
typedef SInt8 SignedByte;
typedef void *LogicalAddress;

/* QuickDraw's point and rectangle: signed 16-bit coordinates, y (v) before x (h). */
#ifndef PS_HAVE_POINT_RECT
#define PS_HAVE_POINT_RECT
typedef struct Point {
  SInt16 v;
  SInt16 h;
} Point;
typedef Point *PointPtr;

typedef struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
} Rect;
typedef Rect *RectPtr;
#endif

#pragma pack(pop)

/* Builds a four-character code from its four characters, first character most significant.
   Host code writes the codes as hexadecimal constants (the headers never use multi-character
   literals, which compilers warn about). The type is named FourCharCode (what OSType is), so
   that the macro also works where a C++ name OSType hides the type (the string operation of
   AppToolbox/NSStringSystemAdditions.h under a using-directive). */
#define PS_FOURCC(a, b, c, d) \
  ((FourCharCode)(((UInt32)(UInt8)(a) << 24) | ((UInt32)(UInt8)(b) << 16) | ((UInt32)(UInt8)(c) << 8) | (UInt32)(UInt8)(d)))

#endif
