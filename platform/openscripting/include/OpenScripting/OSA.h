/* OSA.h: the scripting interface: compile, load, store, run and display scripts through a script
   component instance (OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype)).

   Scripts and values are named by script IDs (OSAID), issued per component instance, starting
   at 1; 0 (kOSANullScript) is none. Every call checks the instance (badComponentInstance) and the
   ID (errOSAInvalidID); CloseComponent frees the IDs still held. A syntax error in compiling and
   any error raised while a script runs give errOSAScriptError; OSAScriptError then describes it
   ('errs' message, 'errn' number, 'erng' range). The language is described in
   docs/script-language.md, the stored form ('scpt') in docs/script-storage.md.

   Example:
     ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
     AEDesc src, text;
     AECreateDesc(typeUTF8Text, "3 + 4", 5, &src);
     OSAID script = kOSANullScript, value = kOSANullScript;
     if (OSACompile(k, &src, kOSAModeNull, &script) == noErr &&
         OSAExecute(k, script, kOSANullScript, kOSAModeNull, &value) == noErr)
       OSADisplay(k, value, typeUTF8Text, kOSAModeDisplayForHumans, &text);  // "7"
     CloseComponent(k);  // frees script and value */
#ifndef PS_OSA_H
#define PS_OSA_H

#include <CoreServices/AEDataModel.h>
#include <OpenScripting/Components.h>

typedef UInt32 OSAID;
typedef ComponentResult OSAError;

enum {
  kOSAComponentType = PS_FOURCC('o', 's', 'a', ' '),
  kAppleScriptSubtype = PS_FOURCC('a', 's', 'c', 'r'),
  kOSAScriptResourceType = PS_FOURCC('s', 'c', 'p', 't'),
  typeOSAGenericStorage = PS_FOURCC('s', 'c', 'p', 't')
};

enum { kOSANullScript = 0 };

/* Mode flags. kOSAModeDisplayForHumans shows text without quotes at the top level. */
enum {
  kOSAModeNull = 0,
  kOSAModeDisplayForHumans = 0x00000008
};

/* OSAScriptError selectors. */
enum {
  kOSAErrorNumber = PS_FOURCC('e', 'r', 'r', 'n'),
  kOSAErrorMessage = PS_FOURCC('e', 'r', 'r', 's'),
  kOSAErrorRange = PS_FOURCC('e', 'r', 'n', 'g'),
  keyOSASourceStart = PS_FOURCC('s', 'r', 'c', 's'),
  keyOSASourceEnd = PS_FOURCC('s', 'r', 'c', 'e'),
  typeOSAErrorRange = PS_FOURCC('e', 'r', 'n', 'g')
};

/* Subroutine calls: event class 'ascr', ID 'psbr', the handler's name in 'snam' (text) and the
   positional arguments as a list in the direct object. */
enum {
  kASAppleScriptSuite = PS_FOURCC('a', 's', 'c', 'r'),
  kASSubroutineEvent = PS_FOURCC('p', 's', 'b', 'r'),
  keyASSubroutineName = PS_FOURCC('s', 'n', 'a', 'm')
};

enum {
  errOSASystemError = -1750,
  errOSAInvalidID = -1751,
  errOSABadStorageType = -1752,
  errOSAScriptError = -1753,
  errOSABadSelector = -1754,
  errOSASourceNotAvailable = -1756,
  errOSANoSuchDialect = -1757,
  errOSADataFormatObsolete = -1758,
  errOSADataFormatTooNew = -1759,
  errOSACorruptData = errAECorruptData
};

CF_EXTERN_C_BEGIN

/* Compiles source text ('TEXT' in the system encoding, 'utf8' or 'utxt') into a script. With
   *previousAndResultingScriptID 0 a new ID is issued; with the ID of a script, that script is
   replaced (its state too). A syntax error gives errOSAScriptError and leaves the ID alone. */
CF_EXPORT OSAError OSACompile(ComponentInstance scriptingComponent, const AEDesc *sourceData, SInt32 modeFlags,
                              OSAID *previousAndResultingScriptID);
/* Runs the script's run handler. *resultingScriptValueID is the new ID of the result value, or
   kOSANullScript when the run gave no value. contextID is not used (pass kOSANullScript). */
CF_EXPORT OSAError OSAExecute(ComponentInstance scriptingComponent, OSAID compiledScriptID, OSAID contextID,
                              SInt32 modeFlags, OSAID *resultingScriptValueID);
/* Lets the script handle an Apple event: 'aevt'/'oapp' runs `on run`, 'aevt'/'odoc' `on open`
   with the direct object, 'aevt'/'quit' `on quit`, 'ascr'/'psbr' the handler named in 'snam'
   with the direct object's items as arguments, any other event the handler `on «event ccccIIII»`.
   errAEEventNotHandled when the script has no such handler. */
CF_EXPORT OSAError OSAExecuteEvent(ComponentInstance scriptingComponent, const AppleEvent *theAppleEvent,
                                   OSAID contextID, SInt32 modeFlags, OSAID *resultingScriptValueID);
/* Display text of a value (or of a script: its source) as desiredType text. */
CF_EXPORT OSAError OSADisplay(ComponentInstance scriptingComponent, OSAID scriptValueID, DescType desiredType,
                              SInt32 modeFlags, AEDesc *resultingText);
/* The last error of OSACompile, OSAExecute or OSAExecuteEvent on this instance: kOSAErrorMessage
   as text of desiredType, kOSAErrorNumber as 'long', kOSAErrorRange as a record of
   keyOSASourceStart and keyOSASourceEnd ('long' byte offsets). */
CF_EXPORT OSAError OSAScriptError(ComponentInstance scriptingComponent, OSType selector, DescType desiredType,
                                  AEDesc *resultingErrorDescription);
/* A script from its stored form (a 'scpt' descriptor made by OSAStore). */
CF_EXPORT OSAError OSALoad(ComponentInstance scriptingComponent, const AEDesc *scriptData, SInt32 modeFlags,
                           OSAID *resultingScriptID);
/* The stored form of a script or value ('scpt'; desiredType must be 'scpt' or typeWildCard). */
CF_EXPORT OSAError OSAStore(ComponentInstance scriptingComponent, OSAID scriptID, DescType desiredType,
                            SInt32 modeFlags, AEDesc *resultingScriptData);
CF_EXPORT OSAError OSADispose(ComponentInstance scriptingComponent, OSAID scriptID);
/* The source text of a script, or the source form of a value. */
CF_EXPORT OSAError OSAGetSource(ComponentInstance scriptingComponent, OSAID scriptID, DescType desiredType,
                                AEDesc *resultingSourceData);
/* A value made from a descriptor (numbers, Booleans, text, lists, records, 'msng'). */
CF_EXPORT OSAError OSACoerceFromDesc(ComponentInstance scriptingComponent, const AEDesc *scriptData,
                                     SInt32 modeFlags, OSAID *resultingScriptID);
/* A descriptor of a value, coerced to desiredType (typeWildCard: the value's natural type). */
CF_EXPORT OSAError OSACoerceToDesc(ComponentInstance scriptingComponent, OSAID scriptID, DescType desiredType,
                                   SInt32 modeFlags, AEDesc *result);

CF_EXTERN_C_END

#endif
