/* Components.h: the Component Manager: open the default component of a type and subtype, close it.

   The only registered component is the script component (type kOSAComponentType 'osa ', subtype
   kAppleScriptSubtype 'ascr'), which lives in libOpenScripting. A ComponentInstance is a checked
   handle: every call looks it up in the table of open instances, so a NULL, closed or made-up
   instance gives badComponentInstance and never touches freed memory. Handles are not reused. */
#ifndef PS_COMPONENTS_H
#define PS_COMPONENTS_H

#include <CoreServices/MacTypes.h>

typedef struct ComponentInstanceRecord *ComponentInstance;
typedef SInt32 ComponentResult;

enum {
  badComponentInstance = (SInt32)0x80008001,
  badComponentSelector = (SInt32)0x80008002,
  invalidComponentID = -3000
};

CF_EXTERN_C_BEGIN

/* A new instance of the default component of the type and subtype, or NULL when there is none. */
CF_EXPORT ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
/* Closes the instance and frees everything it still holds (every script ID). noErr, or
   badComponentInstance for NULL or an instance that is not open. */
CF_EXPORT OSErr CloseComponent(ComponentInstance aComponentInstance);

CF_EXTERN_C_END

#endif
