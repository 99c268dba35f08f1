// NSLog.h: the console log.
#pragma once

#include <Foundation/NSObject.h>

#include <stdarg.h>

CF_EXTERN_C_BEGIN
// Writes one line to standard error, in one write:
//   2026-12-11 11:08:00.123 host[1234:5678] message
// local date and time with milliseconds, the process name, [process ID:thread ID], then the
// message formatted as CFStringCreateWithFormatAndArguments does (%@ prints an object's
// description). A newline is added unless the message ends with one.
CF_EXPORT void NSLog(CFStringRef format, ...);
CF_EXPORT void NSLogv(CFStringRef format, va_list args);
CF_EXTERN_C_END
