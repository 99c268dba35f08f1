/* CoreFoundation.h: the public C interface of the platform's Core Foundation layer. */
#ifndef PS_COREFOUNDATION_H
#define PS_COREFOUNDATION_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/CFURLAccess.h>
#include <CoreFoundation/CFBundle.h>

#ifdef __cplusplus
/* In C++ the CF references are the bridged classes themselves; declaring the class
   hierarchy makes a CFMutableStringRef convert to a CFStringRef as it does in C. */
#include <CoreFoundation/CFBridge.hpp>
#endif

#endif
