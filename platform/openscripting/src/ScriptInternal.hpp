// ScriptInternal.hpp: the script language's values, compiled programs and the interpreter that runs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osa {

// Error numbers the language reports, with the platform's meanings.
enum : int32_t {
  kErrUserCanceled = -128,
  kErrCoercion = -1700,
  kErrNotHandled = -1708,
  kErrCantGet = -1728,
  kErrGeneric = -2700,
  kErrDivideByZero = -2701,
  kErrStackOverflow = -2706,
  kErrSyntax = -2740,
  kErrSyntaxExpected = -2741,
  kErrNotDefined = -2753,
  kErrNotRunning = -600,
};

struct ScriptError {
  int32_t number = 0;
  std::string message;
  int32_t start = -1, end = -1;  // byte range in the source, -1 when the error has none
};

struct Obj;

// A script value. Integers, reals and Booleans live inline; text, lists and records share an
// Obj. Lists and records are shared by `set` and copied by `copy`; text is never changed in place.
struct Value {
  enum class K : uint8_t { Undef, Missing, Int, Real, Bool, Text, List, Record };
  K k = K::Undef;
  union {
    int64_t i;
    double r;
    bool b;
  };
  std::shared_ptr<Obj> o;

  Value() : i(0) {}
  static Value missing() { Value v; v.k = K::Missing; return v; }
  static Value integer(int64_t x) { Value v; v.k = K::Int; v.i = x; return v; }
  static Value real(double x) { Value v; v.k = K::Real; v.r = x; return v; }
  static Value boolean(bool x) { Value v; v.k = K::Bool; v.b = x; return v; }
  static Value text(std::string s);
  static Value list(std::vector<Value> items);
  static Value record(std::vector<std::string> keys, std::vector<Value> items);
  bool defined() const { return k != K::Undef; }
  const std::string &str() const;
  std::vector<Value> &items() const;
  std::vector<std::string> &keys() const;
};

struct Obj {
  std::string text;
  std::vector<Value> items;
  std::vector<std::string> keys;  // records: the label of each item
  Obj() = default;
  Obj(const Obj &) = delete;
  Obj &operator=(const Obj &) = delete;
  // Frees nested lists without recursion, so a list nested a million deep cannot overflow the stack.
  ~Obj();
};

// Display text: human form (strings bare at the top level) or source form.
std::string display(const Value &v, bool human);
// A deep copy (lists and records get their own storage).
Value deepCopy(const Value &v);

struct Program;

// A compiled script with its state: property and global values, the text item delimiters.
class Script {
public:
  // Compiles source; nullptr with the syntax error in err.
  static std::unique_ptr<Script> compile(std::string_view source, ScriptError &err);
  ~Script();

  const std::string &source() const;
  // Runs the run handler (explicit or the top-level statements). false with err on an error.
  bool run(Value &result, ScriptError &err);
  // Calls a handler by name ("run", "open", "quit" included) with positional arguments.
  // Returns 1 on success, 0 when an error was raised (err), -1 when there is no such handler.
  int call(std::string_view name, std::vector<Value> args, Value &result, ScriptError &err, bool fromEvent = false);
  bool hasHandler(std::string_view name) const;

  // Hook used for `tell application "Name"` commands; set by the component.
  struct Host {
    virtual ~Host() = default;
    // Sends the event to the named application; returns 0 or an error number with err filled.
    virtual int32_t sendEvent(const std::string &app, uint32_t evClass, uint32_t evID, const Value *directObject,
                              Value &reply, ScriptError &err) = 0;
  };
  Host *host = nullptr;

  std::unique_ptr<Program> prog;
  std::vector<Value> globals;
  Value tids;
  std::vector<std::string> logLines;

private:
  Script();
};

// Limits of a run, read at each run: PS_OSA_STEP_LIMIT (statements and loop passes per run).
uint64_t stepLimit();
constexpr int kMaxCallDepth = 200;
constexpr int kMaxNesting = 200;
// How deep display, comparison, copying and conversion follow lists inside lists.
constexpr int kMaxValueDepth = 1000;
// The largest text (bytes) and list (items) a script may make; beyond them a run fails as out
// of memory (memFullErr) rather than taking the host down.
constexpr size_t kMaxTextBytes = size_t(1) << 26;
constexpr size_t kMaxListItems = size_t(1) << 22;
// The tree depth of one expression (long chains like 1 + 1 + ... + 1).
constexpr int kMaxExpressionDepth = 1000;

}  // namespace osa
