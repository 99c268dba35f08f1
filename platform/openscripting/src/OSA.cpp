// OSA.cpp: the Component Manager's table of open instances and the scripting interface over the
// interpreter. Each instance owns its script IDs; every call checks the instance and the ID.
#include <OpenScripting/OSA.h>

#include <CoreServices/AppleEvents.h>
#include <CoreServices/Processes.h>

#include "ScriptInternal.hpp"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

using osa::Script;
using osa::ScriptError;
using osa::Value;

// One slot in an instance's ID table. When script is non-null the ID names a compiled script and
// value is unused; when it is null the ID names a plain value. OSAExecute, OSADisplay, OSAStore
// and OSACoerceToDesc each choose their path by testing script.
struct Entry {
  std::unique_ptr<Script> script;  // a compiled script, or
  Value value;                     // a value
};

// All state of one open component instance. Every exported call reaches it through guarded, which
// holds lock for the whole call. next is the next ID to hand out. lastError and hasError keep the
// most recent script error for OSAScriptError, and a later successful call does not clear them.
struct Instance {
  std::recursive_mutex lock;
  std::map<OSAID, Entry> ids;
  OSAID next = 1;
  ScriptError lastError;
  bool hasError = false;
};

// gTableLock guards both gTable and gNextHandle. Instances are held by shared_ptr, so a call that
// has already looked one up keeps it alive after CloseComponent removes it from the table.
std::mutex gTableLock;
std::unordered_map<uintptr_t, std::shared_ptr<Instance>> gTable;
uintptr_t gNextHandle = 1;

// A null handle yields nullptr without touching the table. The copy is taken under the table lock,
// and that lock is released before the caller locks the instance, so the two locks are never held
// nested here.
std::shared_ptr<Instance> lookup(ComponentInstance k) {
  if (!k) return nullptr;
  std::lock_guard<std::mutex> g(gTableLock);
  auto it = gTable.find(reinterpret_cast<uintptr_t>(k));
  return it == gTable.end() ? nullptr : it->second;
}

// IDs count up from 1. When the counter wraps past the largest OSAID it skips 0, so
// kOSANullScript, which callers treat as "no ID", is never issued. The entry is moved into the map
// under the new ID.
OSAID issue(Instance &in, Entry e) {
  OSAID id = in.next++;
  if (in.next == 0) in.next = 1;
  in.ids[id] = std::move(e);
  return id;
}

// ---- values and descriptors -------------------------------------------------------------

constexpr DescType kMissingValue = PS_FOURCC('m', 's', 'n', 'g');
// The record key under which toDesc stores user-labelled fields as one alternating label/value
// list, and under which fromDesc looks for them.
constexpr AEKeyword kUserFields = PS_FOURCC('u', 's', 'r', 'f');

// Converts a script value into an Apple event descriptor, recursing into lists and records with
// depth + 1 and failing past kMaxNesting. out is initialised before anything else so the caller
// can always dispose it, even on error. An undefined value yields the null descriptor with noErr.
OSErr toDesc(const Value &v, AEDesc *out, int depth = 0) {
  AEInitializeDesc(out);
  if (depth > osa::kMaxNesting) return errAECoercionFail;
  switch (v.k) {
    case Value::K::Undef: return noErr;
    // Missing value travels as a type descriptor holding kMissingValue, which fromDesc's typeType
    // case reads back.
    case Value::K::Missing: {
      DescType t = kMissingValue;
      return AECreateDesc(typeType, &t, sizeof t, out);
    }
    case Value::K::Int: {
      SInt32 x = SInt32(v.i);
      return AECreateDesc(typeSInt32, &x, sizeof x, out);
    }
    case Value::K::Real: return AECreateDesc(typeIEEE64BitFloatingPoint, &v.r, sizeof v.r, out);
    case Value::K::Bool: {
      Boolean b = v.b ? 1 : 0;
      return AECreateDesc(typeBoolean, &b, 1, out);
    }
    case Value::K::Text: return AECreateDesc(typeUTF8Text, v.str().data(), Size(v.str().size()), out);
    // Lists and records share one loop. For a record each item is preceded by its label as UTF-8
    // text, so the flat list alternates label and value: {a:1, b:"x"} becomes ("a", 1, "b", "x").
    // The loop stops at the first error.
    case Value::K::List:
    case Value::K::Record: {
      AEDescList list;
      OSErr err = AECreateList(nullptr, 0, false, &list);
      if (err) return err;
      for (size_t n = 0; n < v.items().size() && !err; ++n) {
        AEDesc item;
        if (v.k == Value::K::Record) {
          err = AEPutPtr(&list, 0, typeUTF8Text, v.keys()[n].data(), Size(v.keys()[n].size()));
          if (err) break;
        }
        err = toDesc(v.items()[n], &item, depth + 1);
        if (!err) err = AEPutDesc(&list, 0, &item);
        // item is disposed on every pass. toDesc initialises it even when it fails, so disposing
        // is valid on the error path too.
        AEDisposeDesc(&item);
      }
      // A list, or any failure, ends here. A partly built list is disposed on failure so it
      // doesn't leak.
      if (err || v.k == Value::K::List) {
        if (err) AEDisposeDesc(&list);
        else *out = list;
        return err;
      }
      // A record then wraps the alternating list in an AERecord under kUserFields. The local list
      // is disposed afterwards because the record holds its own copy.
      AERecord rec;
      err = AECreateList(nullptr, 0, true, &rec);
      if (!err) err = AEPutKeyDesc(&rec, kUserFields, &list);
      AEDisposeDesc(&list);
      if (err) AEDisposeDesc(&rec);
      else *out = rec;
      return err;
    }
  }
  return errAECoercionFail;
}

// Lets the Apple Event Manager's coercion handlers turn any descriptor into UTF-8, then copies
// exactly the coerced data size into out. The coercion error is returned unchanged, so each caller
// decides which error to report.
OSErr textOf(const AEDesc *d, std::string &out) {
  AEDesc u;
  OSErr err = AECoerceDesc(d, typeUTF8Text, &u);
  if (err) return err;
  out.resize(size_t(AEGetDescDataSize(&u)));
  err = AEGetDescData(&u, out.data(), Size(out.size()));
  AEDisposeDesc(&u);
  return err;
}

// Converts an incoming descriptor into a script value, recursing for lists and records; it fails
// with errAECorruptData past kMaxNesting. Any descriptor type without its own case falls to the
// default, which tries text coercion.
OSErr fromDesc(const AEDesc *d, Value &out, int depth = 0) {
  if (depth > osa::kMaxNesting) return errAECorruptData;
  switch (d->descriptorType) {
    // A null descriptor becomes missing value, not an undefined value.
    case typeNull: out = Value::missing(); return noErr;
    // Every integer width is coerced to SInt64 first. Results outside -536870912..536870911 become
    // reals, matching how the lexer treats integer literals past 536870911. For example, a
    // typeUInt32 holding 3000000000 arrives as the real 3.0E+9.
    case typeSInt16: case typeSInt32: case typeSInt64: case typeUInt32: {
      SInt64 x = 0;
      AEDesc c;
      OSErr err = AECoerceDesc(d, typeSInt64, &c);
      if (err) return err;
      AEGetDescData(&c, &x, sizeof x);
      AEDisposeDesc(&c);
      out = (x > 536870911 || x < -536870912) ? Value::real(double(x)) : Value::integer(x);
      return noErr;
    }
    // Both float sizes are read through a 64-bit coercion, so 32-bit values are widened.
    case typeIEEE32BitFloatingPoint: case typeIEEE64BitFloatingPoint: {
      double r = 0;
      AEDesc c;
      OSErr err = AECoerceDesc(d, typeIEEE64BitFloatingPoint, &c);
      if (err) return err;
      AEGetDescData(&c, &r, sizeof r);
      AEDisposeDesc(&c);
      out = Value::real(r);
      return noErr;
    }
    case typeBoolean: case typeTrue: case typeFalse: {
      Boolean b = 0;
      AEDesc c;
      OSErr err = AECoerceDesc(d, typeBoolean, &c);
      if (err) return err;
      AEGetDescData(&c, &b, 1);
      AEDisposeDesc(&c);
      out = Value::boolean(b != 0);
      return noErr;
    }
    // Only the missing-value type code converts. Any other type code fails rather than being
    // turned into text.
    case typeType: {
      DescType t = 0;
      if (AEGetDescDataSize(d) == 4) AEGetDescData(d, &t, 4);
      if (t == kMissingValue) { out = Value::missing(); return noErr; }
      return errAECoercionFail;
    }
    // An FSRef is first coerced to a file URL. The URL bytes are parsed by CFURL and the path is
    // written into a 4096-byte buffer. A URL that doesn't parse, or a path that doesn't fit, gives
    // errAECoercionFail.
    case typeFSRef:
    case typeFileURL: {
      // Files (as `on open` receives them) become their POSIX paths.
      AEDesc u;
      OSErr err = AECoerceDesc(d, typeFileURL, &u);
      if (err) return err;
      std::string bytes(size_t(AEGetDescDataSize(&u)), '\0');
      AEGetDescData(&u, bytes.data(), Size(bytes.size()));
      AEDisposeDesc(&u);
      CFURLRef url = CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()),
                                          kCFStringEncodingUTF8, nullptr);
      if (!url) return errAECoercionFail;
      std::vector<UInt8> path(4096);
      Boolean ok = CFURLGetFileSystemRepresentation(url, true, path.data(), CFIndex(path.size()));
      CFRelease(url);
      if (!ok) return errAECoercionFail;
      out = Value::text(reinterpret_cast<const char *>(path.data()));
      return noErr;
    }
    // Items are fetched by 1-based index. In a record, an entry under kUserFields that converts to
    // a list is unpacked as label/value pairs: labels must be text, and a trailing unpaired label
    // is dropped. Every other record key becomes a four-character label.
    case typeAEList: case typeAERecord: {
      long count = 0;
      OSErr err = AECountItems(d, &count);
      if (err) return err;
      std::vector<Value> items;
      std::vector<std::string> keys;
      bool userFields = false;
      for (long n = 1; n <= count; ++n) {
        AEKeyword key = 0;
        AEDesc item;
        err = AEGetNthDesc(d, n, typeWildCard, &key, &item);
        if (err) return err;
        Value v;
        err = fromDesc(&item, v, depth + 1);
        AEDisposeDesc(&item);
        if (err) return err;
        if (d->descriptorType == typeAERecord && key == kUserFields && v.k == Value::K::List) {
          userFields = true;
          auto &pairs = v.items();
          for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
            if (pairs[k].k != Value::K::Text) return errAECoercionFail;
            keys.push_back(pairs[k].str());
            items.push_back(pairs[k + 1]);
          }
          continue;
        }
        if (d->descriptorType == typeAERecord) {
          // The key's bytes are taken most significant first, so the label reads in the same order
          // as the four-character code.
          char code[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
          keys.push_back(code);
        }
        items.push_back(std::move(v));
      }
      (void)userFields;
      out = d->descriptorType == typeAEList ? Value::list(std::move(items))
                                            : Value::record(std::move(keys), std::move(items));
      return noErr;
    }
    // Any other descriptor type converts only if it can be coerced to UTF-8 text. The specific
    // coercion error is replaced by errAECoercionFail.
    default: {
      std::string s;
      OSErr err = textOf(d, s);
      if (err) return errAECoercionFail;
      out = Value::text(std::move(s));
      return noErr;
    }
  }
}

// Text of desiredType from UTF-8 bytes.
OSErr makeText(const std::string &s, DescType desiredType, AEDesc *out) {
  AEDesc u;
  OSErr err = AECreateDesc(typeUTF8Text, s.data(), Size(s.size()), &u);
  if (err) return err;
  // UTF-8 and the wildcard type hand back the UTF-8 descriptor itself. Any other type is coerced,
  // and the intermediate descriptor is disposed whether or not the coercion succeeds.
  if (desiredType == typeUTF8Text || desiredType == typeWildCard) { *out = u; return noErr; }
  err = AECoerceDesc(&u, desiredType, out);
  AEDisposeDesc(&u);
  return err;
}

// ---- the stored form ---------------------------------------------------------------------
// "PSOS", version (u16), kind (u16: 1 script, 2 value), length (u32), the source text in UTF-8,
// FNV-1a of the text (u32); all big-endian. Described in docs/script-storage.md.

constexpr uint16_t kStoreVersion = 1;

// FNV-1a with the standard 32-bit offset basis and prime. Unsigned arithmetic wraps modulo 2^32,
// as the hash requires. OSAStore writes it after the text and OSALoad checks it.
uint32_t fnv1a(const std::string &s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}
// Appends v high byte first, so 12 appends 00 00 00 0C. get32 reads the same order back.
void put32(std::string &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xFF);
}
uint32_t get32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// ---- tell application ------------------------------------------------------------------------
// Commands inside `tell application "Name"` go as Apple events, waiting for the reply, to the
// running process whose name (CopyProcessName) is Name, compared without regard to case.

bool findProcess(const std::string &name, ProcessSerialNumber *out) {
  // The name becomes a CFString so the comparison is case-insensitive over Unicode. If the bytes
  // aren't valid UTF-8 the creation fails and no process matches.
  CFStringRef want = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(name.data()),
                                             CFIndex(name.size()), kCFStringEncodingUTF8, false);
  if (!want) return false;
  // Starting from kNoProcess makes GetNextProcess return the first process. The loop stops at the
  // first match, so of two processes with the same name the earlier one in the process list wins.
  ProcessSerialNumber psn = {0, kNoProcess};
  bool found = false;
  while (!found && GetNextProcess(&psn) == noErr) {
    CFStringRef have = nullptr;
    if (CopyProcessName(&psn, &have) == noErr && have) {
      found = CFStringCompare(have, want, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
      CFRelease(have);
    }
  }
  CFRelease(want);
  if (found) *out = psn;
  return found;
}

// The Host assigned to every compiled or loaded script, as gEventHost. Through it, commands inside
// tell application reach other processes. sendEvent returns noErr on success, otherwise an error
// number with err.message set.
struct EventHost final : Script::Host {
  int32_t sendEvent(const std::string &app, uint32_t evClass, uint32_t evID, const Value *direct, Value &reply,
                    ScriptError &err) override {
    ProcessSerialNumber psn;
    if (!findProcess(app, &psn)) {
      err.message = "Application isn't running.";
      return procNotFound;
    }
    AEAddressDesc target;
    AppleEvent event, answer;
    AEInitializeDesc(&event);
    AEInitializeDesc(&answer);
    // The target is addressed by process serial number. It is disposed once the event is created,
    // since the event keeps its own copy.
    OSErr e = AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    if (!e) e = AECreateAppleEvent(evClass, evID, &target, kAutoGenerateReturnID, kAnyTransactionID, &event);
    AEDisposeDesc(&target);
    // The direct object is optional. If it can't be converted, the command ends before anything is
    // sent.
    if (!e && direct) {
      AEDesc d;
      e = toDesc(*direct, &d);
      if (!e) e = AEPutParamDesc(&event, keyDirectObject, &d);
      AEDisposeDesc(&d);
    }
    // Sends and waits for the reply with the default timeout. The event is disposed whether or not
    // sending succeeded.
    if (!e) e = AESend(&event, &answer, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    AEDisposeDesc(&event);
    int32_t result = e;
    if (e) {
      err.message = e == procNotFound ? "Application isn't running." : "The application could not be reached.";
    } else {
      // A reply with a non-zero keyErrorNumber is an application error. Its number becomes the
      // result, and keyErrorString, if present and coercible to text, replaces the generic
      // message.
      SInt32 number = 0;
      if (AEGetParamPtr(&answer, keyErrorNumber, typeSInt32, nullptr, &number, sizeof number, nullptr) == noErr &&
          number != 0) {
        AEDesc text;
        std::string message = "The application reported an error.";
        if (AEGetParamDesc(&answer, keyErrorString, typeWildCard, &text) == noErr) {
          textOf(&text, message);
          AEDisposeDesc(&text);
        }
        err.message = message;
        result = number;
      } else {
        // On success the reply's direct object, if any, becomes reply. A reply that can't be
        // converted leaves reply undefined rather than failing the command.
        AEDesc value;
        if (AEGetParamDesc(&answer, keyDirectObject, typeWildCard, &value) == noErr) {
          if (fromDesc(&value, reply) != noErr) reply = Value();
          AEDisposeDesc(&value);
        }
      }
    }
    AEDisposeDesc(&answer);
    return result;
  }
};

EventHost gEventHost;

// Records a script error on the instance for later OSAScriptError calls and turns it into
// errOSAScriptError. It keeps no state of its own, so it is used as a temporary.
struct ErrorScope {
  Instance &in;
  explicit ErrorScope(Instance &in) : in(in) {}
  OSAError script(const ScriptError &e) {
    in.lastError = e;
    in.hasError = true;
    return errOSAScriptError;
  }
};

// On a syntax error the ScriptError is recorded and the table is left unchanged. A non-zero *id
// that exists is recompiled in place and keeps its ID, and its previous script or value is
// released. Otherwise a new ID is issued and written to *id.
OSAError compileInto(Instance &in, const std::string &source, OSAID *id) {
  ScriptError err;
  auto s = Script::compile(source, err);
  if (!s) return ErrorScope(in).script(err);
  s->host = &gEventHost;
  auto it = *id ? in.ids.find(*id) : in.ids.end();
  if (*id && it != in.ids.end()) {
    it->second = Entry{std::move(s), Value()};
  } else {
    *id = issue(in, Entry{std::move(s), Value()});
  }
  return noErr;
}

// Maps Script::call's return: 0 is a script error, which is recorded; a negative value means no
// handler took the call; a positive value is success. An undefined result gives kOSANullScript. A
// defined result gets a fresh value ID that the caller must dispose.
OSAError finishRun(Instance &in, int rc, const Value &result, const ScriptError &err, OSAID *resultID) {
  if (rc == 0) return ErrorScope(in).script(err);
  if (rc < 0) return errAEEventNotHandled;
  if (resultID) *resultID = result.defined() ? issue(in, Entry{nullptr, result}) : OSAID(kOSANullScript);
  return noErr;
}

// Guards an exported call: the instance, its lock, and no exception across the boundary.
template <class F>
OSAError guarded(ComponentInstance k, F &&f) {
  // The instance is looked up without its lock. The lock_guard sits inside the try, so it is
  // released before either catch returns an error code.
  auto in = lookup(k);
  if (!in) return badComponentInstance;
  try {
    std::lock_guard<std::recursive_mutex> g(in->lock);
    return f(*in);
  } catch (std::bad_alloc &) {
    return memFullErr;
  } catch (...) {
    return errOSASystemError;
  }
}

// Returns a pointer into the map. std::map keeps it valid while other IDs are inserted, so callers
// may issue new IDs while holding it, but not after erasing this ID.
Entry *find(Instance &in, OSAID id) {
  auto it = in.ids.find(id);
  return it == in.ids.end() ? nullptr : &it->second;
}

// Spells a four-character code as four bytes, high byte first. OSAExecuteEvent uses it to build
// «event ccccIIII» handler names.
std::string fourCC(UInt32 c) {
  std::string s;
  for (int sh = 24; sh >= 0; sh -= 8) s += char((c >> sh) & 0xFF);
  return s;
}

}  // namespace

extern "C" {

// Only the scripting component type with the AppleScript subtype opens; anything else gets a null
// instance. Any exception, such as an allocation failure, also gives nullptr.
ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
  if (componentType != kOSAComponentType || componentSubType != kAppleScriptSubtype) return nullptr;
  try {
    auto in = std::make_shared<Instance>();
    std::lock_guard<std::mutex> g(gTableLock);
    // Handles are counters, never addresses: a closed handle stays invalid for good.
    uintptr_t h = (gNextHandle++ << 4) | 0x8;
    gTable[h] = std::move(in);
    return reinterpret_cast<ComponentInstance>(h);
  } catch (...) {
    return nullptr;
  }
}

// The instance leaves the table under the table lock, so later lookups fail at once. Its own lock
// is then taken, which waits for any call already running on it, before all its IDs are freed. The
// moved shared_ptr keeps the instance alive until that point.
OSErr CloseComponent(ComponentInstance aComponentInstance) {
  std::shared_ptr<Instance> in;
  {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gTable.find(reinterpret_cast<uintptr_t>(aComponentInstance));
    if (!aComponentInstance || it == gTable.end()) return OSErr(badComponentInstance);
    in = std::move(it->second);
    gTable.erase(it);
  }
  std::lock_guard<std::recursive_mutex> g(in->lock);
  in->ids.clear();
  return noErr;
}

// modeFlags are ignored. The checks run in order: null pointers, then an unknown non-zero *id
// (rejected before compiling), then the descriptor type (plain, UTF-8 or Unicode text only), then
// text coercion.
OSAError OSACompile(ComponentInstance k, const AEDesc *sourceData, SInt32 modeFlags, OSAID *id) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!sourceData || !id) return paramErr;
    if (*id && !find(in, *id)) return errOSAInvalidID;
    DescType t = sourceData->descriptorType;
    if (t != typeChar && t != typeUTF8Text && t != typeUnicodeText) return errAEWrongDataType;
    std::string source;
    if (OSErr err = textOf(sourceData, source)) return err;
    return compileInto(in, source, id);
  });
}

// contextID and modeFlags are ignored. *resultID is cleared first, so it holds kOSANullScript on
// every failure. A script runs its run handler; a value ID yields a new ID holding a copy of the
// value.
OSAError OSAExecute(ComponentInstance k, OSAID script, OSAID contextID, SInt32 modeFlags, OSAID *resultID) {
  (void)contextID, (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (resultID) *resultID = kOSANullScript;
    Entry *e = find(in, script);
    if (!e) return errOSAInvalidID;
    if (!e->script) {  // running a value gives the value
      if (resultID) *resultID = issue(in, Entry{nullptr, e->value});
      return noErr;
    }
    Value result;
    ScriptError err;
    int rc = e->script->call("run", {}, result, err);
    return finishRun(in, rc, result, err, resultID);
  });
}

// Dispatches an Apple event to a handler of the script at contextID. Class and ID are read as
// attributes, and failing to read either gives errAENotAppleEvent. The direct object, if present,
// is converted before dispatch, and a conversion failure ends the call.
OSAError OSAExecuteEvent(ComponentInstance k, const AppleEvent *event, OSAID contextID, SInt32 modeFlags,
                         OSAID *resultID) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (resultID) *resultID = kOSANullScript;
    if (!event) return paramErr;
    Entry *e = find(in, contextID);
    if (!e) return errOSAInvalidID;
    if (!e->script) return errAEEventNotHandled;
    AEEventClass cls = 0;
    AEEventID eid = 0;
    DescType t;
    Size n;
    if (AEGetAttributePtr(event, keyEventClassAttr, typeType, &t, &cls, sizeof cls, &n) ||
        AEGetAttributePtr(event, keyEventIDAttr, typeType, &t, &eid, sizeof eid, &n))
      return errAENotAppleEvent;
    std::vector<Value> args;
    Value direct;
    bool hasDirect = false;
    AEDesc d;
    if (AEGetParamDesc(event, keyDirectObject, typeWildCard, &d) == noErr) {
      OSErr err = fromDesc(&d, direct);
      AEDisposeDesc(&d);
      if (err) return err;
      hasDirect = true;
    }
    std::string name;
    // Core events map to the run, quit, open and reopen handlers. For open, the direct object is
    // always passed as one list argument: no object gives {}, and a single item x gives {x}.
    if (cls == kCoreEventClass && eid == kAEOpenApplication) name = "run";
    else if (cls == kCoreEventClass && eid == kAEQuitApplication) name = "quit";
    else if (cls == kCoreEventClass && eid == PS_FOURCC('o', 'd', 'o', 'c')) {
      name = "open";
      args.push_back(!hasDirect ? Value::list({}) : direct.k == Value::K::List ? direct : Value::list({direct}));
    } else if (cls == kCoreEventClass && eid == PS_FOURCC('r', 'a', 'p', 'p')) name = "reopen";
    else if (cls == kASAppleScriptSuite && eid == kASSubroutineEvent) {
      AEDesc nd;
      if (AEGetParamDesc(event, keyASSubroutineName, typeWildCard, &nd)) return errAEEventNotHandled;
      OSErr err = textOf(&nd, name);
      AEDisposeDesc(&nd);
      if (err) return err;
      if (hasDirect) {
        if (direct.k == Value::K::List) args = direct.items();
        else args.push_back(direct);
      }
    } else {
      // Any other event calls a handler named «event ccccIIII», the same form Parser::handler
      // gives handlers declared with an event token. The direct object is the only argument.
      name = "\xC2\xAB" "event " + fourCC(cls) + fourCC(eid) + "\xC2\xBB";
      if (hasDirect) args.push_back(direct);
    }
    Value result;
    ScriptError err;
    int rc = e->script->call(name, std::move(args), result, err, true);
    return finishRun(in, rc, result, err, resultID);
  });
}

// A script displays its own source. A value is formatted by osa::display, in the form for people
// when kOSAModeDisplayForHumans is set.
OSAError OSADisplay(ComponentInstance k, OSAID id, DescType desiredType, SInt32 modeFlags, AEDesc *out) {
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!out) return paramErr;
    AEInitializeDesc(out);
    Entry *e = find(in, id);
    if (!e) return errOSAInvalidID;
    std::string text = e->script ? e->script->source()
                                 : osa::display(e->value, (modeFlags & kOSAModeDisplayForHumans) != 0);
    return makeText(text, desiredType, out);
  });
}

// Reports the last recorded script error. Before any error, the message is empty, the number is 0,
// and the range start and end are -1. Selectors other than message, number and range give
// errOSABadSelector.
OSAError OSAScriptError(ComponentInstance k, OSType selector, DescType desiredType, AEDesc *out) {
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!out) return paramErr;
    AEInitializeDesc(out);
    const ScriptError &e = in.lastError;
    if (selector == kOSAErrorMessage) return makeText(in.hasError ? e.message : "", desiredType, out);
    if (selector == kOSAErrorNumber) {
      SInt32 num = in.hasError ? SInt32(e.number) : 0;
      AEDesc d;
      OSErr err = AECreateDesc(typeSInt32, &num, sizeof num, &d);
      if (err) return err;
      if (desiredType == typeSInt32 || desiredType == typeWildCard) { *out = d; return noErr; }
      err = AECoerceDesc(&d, desiredType, out);
      AEDisposeDesc(&d);
      return err;
    }
    if (selector == kOSAErrorRange) {
      SInt32 start = in.hasError ? SInt32(e.start) : -1, end = in.hasError ? SInt32(e.end) : -1;
      AERecord rec;
      OSErr err = AECreateList(nullptr, 0, true, &rec);
      if (!err) err = AEPutKeyPtr(&rec, keyOSASourceStart, typeSInt32, &start, sizeof start);
      if (!err) err = AEPutKeyPtr(&rec, keyOSASourceEnd, typeSInt32, &end, sizeof end);
      if (err) { AEDisposeDesc(&rec); return err; }
      *out = rec;
      return noErr;
    }
    return errOSABadSelector;
  });
}

// Parses the stored form. Checks run in order: magic (otherwise bad storage type), at least 16
// bytes, version, exact length, then hash. Storing source "1" gives 12 header bytes, 1 byte of
// text and a 4-byte hash, 17 bytes in all, so len must equal size - 16.
OSAError OSALoad(ComponentInstance k, const AEDesc *data, SInt32 modeFlags, OSAID *id) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!data || !id) return paramErr;
    *id = kOSANullScript;
    if (data->descriptorType != typeOSAGenericStorage) return errOSABadStorageType;
    std::string bytes(size_t(AEGetDescDataSize(data)), '\0');
    AEGetDescData(data, bytes.data(), Size(bytes.size()));
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "PSOS", 4) != 0) return errOSABadStorageType;
    if (bytes.size() < 16) return errOSACorruptData;
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    uint16_t version = uint16_t(p[4] << 8 | p[5]), kind = uint16_t(p[6] << 8 | p[7]);
    if (version > kStoreVersion) return errOSADataFormatTooNew;
    if (version < kStoreVersion) return errOSADataFormatObsolete;
    uint32_t len = get32(p + 8);
    // Widening to 64 bits keeps len + 16 from wrapping when len is near 2^32.
    if (uint64_t(len) + 16 != bytes.size()) return errOSACorruptData;
    std::string source = bytes.substr(12, len);
    if (get32(p + 12 + len) != fnv1a(source)) return errOSACorruptData;
    ScriptError err;
    // Both kinds store source text, which is recompiled here. A compile failure counts as corrupt
    // data rather than a script error, and lastError is left untouched.
    auto s = Script::compile(source, err);
    if (!s) return errOSACorruptData;
    s->host = &gEventHost;
    if (kind == 1) {
      *id = issue(in, Entry{std::move(s), Value()});
      return noErr;
    }
    // A value is rebuilt by running its stored source form and keeping the result. An undefined
    // result counts as corrupt data.
    if (kind != 2) return errOSACorruptData;
    Value v;
    if (!s->run(v, err) || !v.defined()) return errOSACorruptData;
    *id = issue(in, Entry{nullptr, v});
    return noErr;
  });
}

// A script's source, or a value's source form: what storing and OSAGetSource give for an ID.
static std::string sourceOf(const Entry &e) { return e.script ? e.script->source() : osa::display(e.value, false); }

// Writes the form OSALoad reads. A script stores its source; a value stores its non-human display
// form, which OSALoad runs to rebuild the value. Only generic storage or the wildcard type is
// accepted as desiredType.
OSAError OSAStore(ComponentInstance k, OSAID id, DescType desiredType, SInt32 modeFlags, AEDesc *out) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!out) return paramErr;
    AEInitializeDesc(out);
    Entry *e = find(in, id);
    if (!e) return errOSAInvalidID;
    if (desiredType != typeOSAGenericStorage && desiredType != typeWildCard) return errOSABadStorageType;
    std::string source = sourceOf(*e);
    std::string b = "PSOS";
    // Version and kind each take two bytes, high byte first; kind's high byte is always 0.
    b += char(kStoreVersion >> 8);
    b += char(kStoreVersion & 0xFF);
    b += char(0);
    b += char(e->script ? 1 : 2);  // kind
    put32(b, uint32_t(source.size()));
    b += source;
    put32(b, fnv1a(source));
    return AECreateDesc(typeOSAGenericStorage, b.data(), Size(b.size()), out);
  });
}

// Disposing kOSANullScript succeeds and does nothing, so the result ID of a run that produced
// nothing can be passed straight back. Disposing a script ID frees its compiled program.
OSAError OSADispose(ComponentInstance k, OSAID id) {
  return guarded(k, [&](Instance &in) -> OSAError {
    if (id == kOSANullScript) return noErr;
    return in.ids.erase(id) ? OSAError(noErr) : OSAError(errOSAInvalidID);
  });
}

// Gives the same text OSAStore saves, a script's source or a value's source form, converted to
// desiredType by makeText.
OSAError OSAGetSource(ComponentInstance k, OSAID id, DescType desiredType, AEDesc *out) {
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!out) return paramErr;
    AEInitializeDesc(out);
    Entry *e = find(in, id);
    if (!e) return errOSAInvalidID;
    return makeText(sourceOf(*e), desiredType, out);
  });
}

// Every accepted descriptor becomes a new value ID. Conversion errors from fromDesc are returned
// unchanged, and *id stays kOSANullScript.
OSAError OSACoerceFromDesc(ComponentInstance k, const AEDesc *data, SInt32 modeFlags, OSAID *id) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!data || !id) return paramErr;
    *id = kOSANullScript;
    Value v;
    if (OSErr err = fromDesc(data, v)) return err;
    *id = issue(in, Entry{nullptr, v});
    return noErr;
  });
}

// Script IDs can't be coerced. The value goes through toDesc and is returned as is when
// desiredType is the wildcard or already matches. Otherwise the Apple Event Manager coerces it and
// the intermediate descriptor is disposed.
OSAError OSACoerceToDesc(ComponentInstance k, OSAID id, DescType desiredType, SInt32 modeFlags, AEDesc *out) {
  (void)modeFlags;
  return guarded(k, [&](Instance &in) -> OSAError {
    if (!out) return paramErr;
    AEInitializeDesc(out);
    Entry *e = find(in, id);
    if (!e) return errOSAInvalidID;
    if (e->script) return errAECoercionFail;
    AEDesc d;
    if (OSErr err = toDesc(e->value, &d)) return err;
    if (desiredType == typeWildCard || desiredType == d.descriptorType) { *out = d; return noErr; }
    OSErr err = AECoerceDesc(&d, desiredType, out);
    AEDisposeDesc(&d);
    return err;
  });
}

}  // extern "C"
