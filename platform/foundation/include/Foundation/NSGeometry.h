// NSGeometry.h: points, sizes and rectangles of 32-bit floats, origin at the bottom left
// and y growing upward, as the original 32-bit platform lays them out.
#pragma once

#include <Foundation/NSObject.h>

typedef float CGFloat;

typedef struct _NSPoint {
  CGFloat x;
  CGFloat y;
} NSPoint;

typedef struct _NSSize {
  CGFloat width;
  CGFloat height;
} NSSize;

typedef struct _NSRect {
  NSPoint origin;
  NSSize size;
} NSRect;

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return NSSize{w, h}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return NSRect{{x, y}, {w, h}}; }

// Readable names in method type encodings ("{NSRect}").
template <>
struct ps::StructName<NSPoint> {
  static const char *get() { return "NSPoint"; }
};
template <>
struct ps::StructName<NSSize> {
  static const char *get() { return "NSSize"; }
};
template <>
struct ps::StructName<NSRect> {
  static const char *get() { return "NSRect"; }
};
