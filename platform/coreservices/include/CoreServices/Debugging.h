/* Debugging.h: messages for the programmer: DebugStr shows a Pascal string. There is no
   low-level debugger to break into: the message goes to standard error and the program goes
   on. */
#ifndef PS_DEBUGGING_H
#define PS_DEBUGGING_H

#include <CoreServices/MacTypes.h>

CF_EXTERN_C_BEGIN

/* Writes the Pascal string's characters (length byte first, bytes as they are) and a line
   feed to standard error in one write. NULL writes nothing. */
CF_EXPORT void DebugStr(ConstStr255Param debuggerMsg);
/* Writes "Debugger() was called" the same way. */
CF_EXPORT void Debugger(void);

CF_EXTERN_C_END

#endif
