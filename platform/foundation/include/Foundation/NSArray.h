// NSArray.h: the bridged class, declared with Core Foundation (its objects are made there;
// its methods are defined in libFoundation).
#pragma once

#include <Foundation/NSObject.h>
#include <CoreFoundation/bridge/NSArray.h>
