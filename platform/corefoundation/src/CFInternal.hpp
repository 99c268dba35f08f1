// CFInternal.hpp: what every Core Foundation source file shares (private to the library).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <Foundation/Foundation.h>

#include <cstdlib>
#include <new>
