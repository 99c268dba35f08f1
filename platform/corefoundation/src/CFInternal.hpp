// CFInternal.hpp: what every Core Foundation source file shares (private to the library).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CFBridge.hpp>

#include <cstdlib>
#include <new>
