// Foundation.h: the C++ face of the platform's Foundation layer (includes Core Foundation).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSException.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSGeometry.h>
#include <Foundation/NSNull.h>
#include <Foundation/NSString.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSHFSFileTypes.h>
