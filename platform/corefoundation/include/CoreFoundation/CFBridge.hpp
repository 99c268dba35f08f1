// CFBridge.hpp: the bridged classes, the C++ face of Core Foundation's objects (C++ only).
//
// A CFStringRef is a const NSString*, a CFMutableArrayRef an NSMutableArray*: the classes
// below are the types behind the CF references, declared here so that Core Foundation needs
// nothing above it. Their objects, class objects and allocators live in libCoreFoundation;
// the methods declared on them are defined in libFoundation, which hosts link to call them.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/bridge/NSNull.h>
#include <CoreFoundation/bridge/NSString.h>
#include <CoreFoundation/bridge/NSNumber.h>
#include <CoreFoundation/bridge/NSData.h>
#include <CoreFoundation/bridge/NSDate.h>
#include <CoreFoundation/bridge/NSArray.h>
#include <CoreFoundation/bridge/NSDictionary.h>
#include <CoreFoundation/bridge/NSURL.h>
#include <CoreFoundation/bridge/NSBundle.h>
