// ScriptRun.cpp: values, coercions, display text and the evaluator of compiled scripts.
#include "ScriptAst.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace osa {

// Parses source into a Program. Script::compile treats a null result as failure and expects err to
// be filled.
std::unique_ptr<Program> compileProgram(std::string_view source, ScriptError &err);

// ---- values ------------------------------------------------------------------------------

Value Value::text(std::string s) {
  // Each call allocates a new Obj, so two texts built from equal strings never share storage; only
  // copying the Value shares it.
  Value v;
  v.k = K::Text;
  v.o = std::make_shared<Obj>();
  v.o->text = std::move(s);
  return v;
}
// The new Obj starts as the only owner of the items. Copies of the Value share that Obj, which is
// how `set` makes two variables see the same list.
Value Value::list(std::vector<Value> items) {
  Value v;
  v.k = K::List;
  v.o = std::make_shared<Obj>();
  v.o->items = std::move(items);
  return v;
}
// keys and items are parallel: keys[n] labels items[n]. display, equal and field lookup all index
// both with the same n, so callers must pass vectors of equal length.
Value Value::record(std::vector<std::string> keys, std::vector<Value> items) {
  Value v;
  v.k = K::Record;
  v.o = std::make_shared<Obj>();
  v.o->keys = std::move(keys);
  v.o->items = std::move(items);
  return v;
}
// These three dereference o without checking it. str is meaningful only on Text values, and items
// and keys only on List or Record values; scalars have a null o.
const std::string &Value::str() const { return o->text; }
std::vector<Value> &Value::items() const { return o->items; }
std::vector<std::string> &Value::keys() const { return o->keys; }

namespace {
// A per-thread queue of Objs waiting to be released by the outermost ~Obj on that thread.
thread_local std::vector<std::shared_ptr<Obj>> tPendingFree;
// Set while a ~Obj on this thread is draining the queue, so nested destructors only add to it and
// return.
thread_local bool tFreeing = false;

// Thrown by deepCopyAt past kMaxValueDepth. Script::compile and Script::call turn it into a
// stack-overflow error; script `try` blocks catch only Throw, so they do not catch it.
struct TooDeep {};

// Scalars and text come back as plain copies, and text shares its Obj because text is never
// changed in place. Only lists and records get new storage, one level per recursion.
Value deepCopyAt(const Value &v, int depth) {
  if (v.k != Value::K::List && v.k != Value::K::Record) return v;
  // The depth test comes after the scalar return, so a scalar at any depth is copied; only a
  // container deeper than kMaxValueDepth throws.
  if (depth > kMaxValueDepth) throw TooDeep{};
  std::vector<Value> items;
  items.reserve(v.items().size());
  for (auto &x : v.items()) items.push_back(deepCopyAt(x, depth + 1));
  return v.k == Value::K::List ? Value::list(std::move(items)) : Value::record(v.keys(), std::move(items));
}
}  // namespace

// Only children whose Obj this one holds the last reference to (use_count 1) are moved into the
// queue. Shared children stay and are just released by the vector. Example, a list nested a
// million deep: the outer destructor queues its child, then resets it. The child's ~Obj queues its
// own child and returns early, because tFreeing is set. The loop then pops that grandchild, so the
// stack never holds more than two destructors.
Obj::~Obj() {
  for (auto &v : items)
    if (v.o && v.o.use_count() == 1) tPendingFree.push_back(std::move(v.o));
  // A nested destructor has queued its children and leaves the freeing to the outer loop.
  if (tFreeing) return;
  tFreeing = true;
  // Each reset can push more entries, so the loop runs until no queued Obj remains.
  while (!tPendingFree.empty()) {
    std::shared_ptr<Obj> next = std::move(tPendingFree.back());
    tPendingFree.pop_back();
    next.reset();  // its own items join the list instead of recursing
  }
  tFreeing = false;
}

// Starts at depth 0 and can throw TooDeep.
Value deepCopy(const Value &v) { return deepCopyAt(v, 0); }

namespace {

// Integer results outside this range become reals through intOrReal, and coercing to integer
// rejects values outside it.
constexpr int64_t kIntMax = 536870911, kIntMin = -536870912;

// Builds on the shortest round-trip scientific form from to_chars, then reshapes it. Example
// 1234.5: "1.2345e+03" gives digits "12345" and exp 3, so the integer part is "1234" and the
// fraction "5", giving "1234.5". 100.0: digits "1", exp 2, padded to "100", giving "100.0".
// 12345.0 has exp 4, giving "1.2345E+4". 0.001: exp -3, giving "0." + "00" + "1" = "0.001".
std::string realText(double r) {
  if (std::isnan(r)) return "NaN";
  if (std::isinf(r)) return r > 0 ? "1.0E+308" : "-1.0E+308";
  if (r == 0) return "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  // atoi reads the signed exponent after the 'e'.
  int exp = std::atoi(sci.c_str() + e + 1);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  // Exponents of 4 and above or -5 and below use E notation, and the others are written out in
  // full.
  if (exp >= 4 || exp <= -5) {
    out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + (exp < 0 ? "-" : "+") +
          std::to_string(std::abs(exp));
  } else if (exp >= 0) {
    // When there are fewer digits than integer places, zeros are appended, so 1e2 becomes "100".
    std::string ip = digits.substr(0, std::min<size_t>(digits.size(), exp + 1));
    while (ip.size() < size_t(exp + 1)) ip += '0';
    std::string fp = digits.size() > size_t(exp + 1) ? digits.substr(exp + 1) : "0";
    out = ip + "." + fp;
  } else {
    out = "0." + std::string(-exp - 1, '0') + digits;
  }
  return neg ? "-" + out : out;
}

// Escapes only double quotes and backslashes; every other byte, newlines included, is copied
// unchanged. Example: a"b becomes "a\"b".
std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Appends into one buffer shared by all nesting levels. Past kMaxValueDepth, a fixed marker in
// braces stands for the deeper value instead of raising an error.
void displayInto(const Value &v, bool human, std::string &out, int depth = 0) {
  if (depth > kMaxValueDepth) {
    out += "{\xE2\x80\xA6}";
    return;
  }
  switch (v.k) {
    case Value::K::Undef: out += ""; break;
    case Value::K::Missing: out += "missing value"; break;
    case Value::K::Int: out += std::to_string(v.i); break;
    case Value::K::Real: out += realText(v.r); break;
    case Value::K::Bool: out += v.b ? "true" : "false"; break;
    // human affects only the top level, because nested items are passed false. So text a shows
    // bare, but {"a"} keeps its quotes even in human form.
    case Value::K::Text: out += human ? v.str() : quoted(v.str()); break;
    case Value::K::List:
    case Value::K::Record: {
      out += '{';
      for (size_t n = 0; n < v.items().size(); ++n) {
        if (n) out += ", ";
        // Records print each label before its value, e.g. {a:1, b:"x"}.
        if (v.k == Value::K::Record) out += v.keys()[n] + ":";
        displayInto(v.items()[n], false, out, depth + 1);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

// Human form is used for text conversion of scalars and for messages; source form is used for
// logging and error texts.
std::string display(const Value &v, bool human) {
  std::string out;
  displayInto(v, human, out);
  return out;
}

// ---- the evaluator -------------------------------------------------------------------------

namespace {

// Carries a script error raised during a run. Only this type is caught by script `try` blocks;
// std::bad_alloc and TooDeep pass through them.
struct Throw {
  ScriptError e;
};

// The error's byte range is taken from the node's pos and end; without a node both are -1.
[[noreturn]] void raise(int32_t num, std::string msg, const Node *at = nullptr) {
  throw Throw{ScriptError{num, std::move(msg), at ? at->pos : -1, at ? at->end : -1}};
}

// Type names for coercion messages; any class without its own case reads as "item".
const char *className(Cls c) {
  switch (c) {
    case Cls::Text: return "text";
    case Cls::Integer: return "integer";
    case Cls::Real: return "real";
    case Cls::Number: return "number";
    case Cls::List: return "list";
    case Cls::Boolean: return "boolean";
    case Cls::Record: return "record";
    default: return "item";
  }
}

// The value is shown in source form, e.g. Can't make "abc" into type number.
[[noreturn]] void cantMake(const Value &v, const char *type, const Node *at = nullptr) {
  raise(kErrCoercion, "Can't make " + display(v, false) + " into type " + type + ".", at);
}

// Example: 536870911 stays an integer, while 536870912 becomes the real 536870912.0.
Value intOrReal(int64_t x) {
  if (x > kIntMax || x < kIntMin) return Value::real(double(x));
  return Value::integer(x);
}

// Surrounding whitespace is trimmed. Text without '.', 'e' or 'E' is first tried as a base-10
// integer, and anything strtoll rejects falls through to strtod. Examples: " 42 " gives integer
// 42, "1e3" gives real 1000.0, and "12abc" and an all-space string give false. Infinite or NaN
// results are refused.
bool parseNumber(const std::string &s, Value &out) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  if (a == b) return false;
  std::string t = s.substr(a, b - a);
  const char *begin = t.c_str();
  char *end = nullptr;
  bool isInt = t.find_first_of(".eE") == std::string::npos;
  if (isInt) {
    errno = 0;
    long long x = std::strtoll(begin, &end, 10);
    // The integer is accepted only if the whole text was consumed and strtoll reported no range
    // error.
    if (*end == 0 && errno == 0) { out = intOrReal(x); return true; }
  }
  double d = std::strtod(begin, &end);
  if (*end != 0 || !std::isfinite(d)) return false;
  out = Value::real(d);
  return true;
}

// The delimiter is tids itself when it is text, or its first item when it is a list starting with
// text. Otherwise it is empty, which is also what the default tids set by Script::compile yields.
std::string tidOf(const Value &tids) {
  if (tids.k == Value::K::Text) return tids.str();
  if (tids.k == Value::K::List && !tids.items().empty() && tids.items()[0].k == Value::K::Text)
    return tids.items()[0].str();
  return "";
}

// A list joins the text of its items with the delimiter, recursing into nested lists. Example: {1,
// "a", 2.5} gives "1a2.5" with an empty delimiter and "1, a, 2.5" with ", ". Records and undefined
// values fail, and the joined text is capped at kMaxTextBytes by throwing std::bad_alloc.
std::string asText(const Value &v, const Value &tids, const Node *at, int depth = 0) {
  if (depth > kMaxValueDepth) raise(kErrStackOverflow, "Stack overflow.", at);
  switch (v.k) {
    case Value::K::Text: return v.str();
    // Missing becomes the text "missing value".
    case Value::K::Int: case Value::K::Real: case Value::K::Bool: case Value::K::Missing: return display(v, true);
    case Value::K::List: {
      std::string d = tidOf(tids), out;
      for (size_t n = 0; n < v.items().size(); ++n) {
        if (n) out += d;
        out += asText(v.items()[n], tids, at, depth + 1);
        if (out.size() > kMaxTextBytes) throw std::bad_alloc();
      }
      return out;
    }
    default: cantMake(v, "text", at);
  }
}

// Single-item lists unwrap repeatedly, so {{"3"}} gives 3. Booleans, records and longer lists
// fail. type changes only the wording of the error.
Value asNumber(const Value &v, const Node *at, const char *type = "number") {
  switch (v.k) {
    case Value::K::Int: case Value::K::Real: return v;
    case Value::K::Text: {
      Value n;
      if (parseNumber(v.str(), n)) return n;
      break;
    }
    case Value::K::List:
      if (v.items().size() == 1) return asNumber(v.items()[0], at, type);
      break;
    default: break;
  }
  cantMake(v, type, at);
}

// Each branch either returns a converted value or raises a coercion error; none falls through to
// the next case.
Value coerce(const Value &v, Cls c, const Value &tids, const Node *at) {
  switch (c) {
    // Text comes back as the same shared value rather than a copy.
    case Cls::Text: return v.k == Value::K::Text ? v : Value::text(asText(v, tids, at));
    case Cls::Number: return asNumber(v, at);
    // nearbyint uses the current rounding mode; in the default mode halves round to even, so 2.5
    // gives 2 and 3.5 gives 4. The negated range test also rejects NaN.
    case Cls::Integer: {
      Value n = asNumber(v, at, "integer");
      if (n.k == Value::K::Int) return n;
      double r = std::nearbyint(n.r);
      if (!(r >= double(kIntMin) && r <= double(kIntMax))) cantMake(v, "integer", at);
      return Value::integer(int64_t(r));
    }
    case Cls::Real: {
      Value n = asNumber(v, at, "real");
      return n.k == Value::K::Real ? n : Value::real(double(n.i));
    }
    // Booleans can come only from text "true" or "false" in any case, the integers 0 and 1, or a
    // one-item list of these. So "yes", 2 and "1" all fail.
    case Cls::Boolean:
      if (v.k == Value::K::Bool) return v;
      if (v.k == Value::K::Text) {
        std::string s = v.str();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char x) { return char(std::tolower(x)); });
        if (s == "true") return Value::boolean(true);
        if (s == "false") return Value::boolean(false);
      }
      if (v.k == Value::K::Int && (v.i == 0 || v.i == 1)) return Value::boolean(v.i == 1);
      if (v.k == Value::K::List && v.items().size() == 1) return coerce(v.items()[0], c, tids, at);
      cantMake(v, "boolean", at);
    // A list is returned as the same shared value. A record gives its values without labels, and
    // any other value is wrapped: 5 gives {5}.
    case Cls::List:
      if (v.k == Value::K::List) return v;
      if (v.k == Value::K::Record) return Value::list(v.items());
      return Value::list({v});
    // Apart from records, only the empty list becomes a record, and it becomes the empty record.
    case Cls::Record:
      if (v.k == Value::K::Record) return v;
      if (v.k == Value::K::List && v.items().empty()) return Value::record({}, {});
      cantMake(v, "record", at);
    default: cantMake(v, className(c), at);
  }
}

// Booleans take the fast path. Everything else goes through the boolean coercion with an empty
// tids, which that coercion never reads.
bool truth(const Value &v, const Node *at) {
  if (v.k == Value::K::Bool) return v.b;
  Value tids;
  return coerce(v, Cls::Boolean, tids, at).b;
}

// Compares byte by byte after std::tolower. When one text is a prefix of the other, the shorter
// sorts first, so "ab" comes before "ABC".
int ciCompare(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    int x = std::tolower(static_cast<unsigned char>(a[k])), y = std::tolower(static_cast<unsigned char>(b[k]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool isNum(const Value &v) { return v.k == Value::K::Int || v.k == Value::K::Real; }
// Meaningful only for Int and Real values; callers check isNum or use asNumber first.
double num(const Value &v) { return v.k == Value::K::Int ? double(v.i) : v.r; }

// Two integers compare exactly, and mixed numbers compare as doubles, so 1 = 1.0. Otherwise values
// of different kinds are never equal, so "1" ≠ 1. Text compares case-insensitively. Records match
// by label regardless of order: {a:1, b:2} equals {b:2, a:1}, because the sizes are equal and
// every label of a is found in b with an equal value.
bool equal(const Value &a, const Value &b, int depth = 0) {
  if (depth > kMaxValueDepth) raise(kErrStackOverflow, "Stack overflow.");
  if (isNum(a) && isNum(b)) return a.k == Value::K::Int && b.k == Value::K::Int ? a.i == b.i : num(a) == num(b);
  if (a.k != b.k) return false;
  switch (a.k) {
    case Value::K::Missing: case Value::K::Undef: return true;
    case Value::K::Bool: return a.b == b.b;
    case Value::K::Text: return ciCompare(a.str(), b.str()) == 0;
    case Value::K::List:
      if (a.items().size() != b.items().size()) return false;
      for (size_t n = 0; n < a.items().size(); ++n)
        if (!equal(a.items()[n], b.items()[n], depth + 1)) return false;
      return true;
    case Value::K::Record:
      if (a.items().size() != b.items().size()) return false;
      for (size_t n = 0; n < a.items().size(); ++n) {
        auto it = std::find(b.keys().begin(), b.keys().end(), a.keys()[n]);
        if (it == b.keys().end() || !equal(a.items()[n], b.items()[size_t(it - b.keys().begin())], depth + 1))
          return false;
      }
      return true;
    default: return false;
  }
}

// UTF-8 helpers: code point boundaries.
std::vector<std::string> characters(const std::string &s) {
  std::vector<std::string> out;
  // Each piece is a lead byte plus the continuation bytes (10xxxxxx) after it. Malformed bytes are
  // split but never dropped; a continuation byte at the very start begins a piece of its own.
  for (size_t n = 0; n < s.size();) {
    size_t len = 1;
    while (n + len < s.size() && (static_cast<unsigned char>(s[n + len]) & 0xC0) == 0x80) ++len;
    out.push_back(s.substr(n, len));
    n += len;
  }
  return out;
}

// Letters, digits and every byte of 0x80 or above make up words. An apostrophe counts only inside
// a word and before a letter or digit. Example: "don't stop." gives {"don't", "stop"}, and "'tis"
// gives {"tis"}.
std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out;
  std::string w;
  for (size_t n = 0; n < s.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(s[n]);
    bool wc = std::isalnum(c) || c >= 0x80 || (c == '\'' && !w.empty() && n + 1 < s.size() &&
                                                 std::isalnum(static_cast<unsigned char>(s[n + 1])));
    if (wc) w += char(c);
    else if (!w.empty()) { out.push_back(w); w.clear(); }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// CR, LF and CRLF each end a paragraph, and a break at the very end adds a final empty one.
// Examples: "a\nb" gives {"a", "b"}, "a\n" gives {"a", ""}, and empty text gives {}.
std::vector<std::string> paragraphs(const std::string &s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::string cur;
  for (size_t n = 0; n < s.size(); ++n) {
    if (s[n] == '\r' || s[n] == '\n') {
      out.push_back(cur);
      cur.clear();
      if (s[n] == '\r' && n + 1 < s.size() && s[n + 1] == '\n') ++n;
    } else {
      cur += s[n];
    }
  }
  if (!cur.empty() || s.back() == '\n' || s.back() == '\r') out.push_back(cur);
  return out;
}

// Split on exact, case-sensitive matches of d. Example: "a,,b" with "," gives {"a", "", "b"}, and
// "a," gives {"a", ""}. An empty delimiter splits into characters, but empty text then still
// yields one empty item.
std::vector<std::string> textItems(const std::string &s, const std::string &d) {
  if (d.empty()) return s.empty() ? std::vector<std::string>{""} : characters(s);
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t hit = s.find(d, start);
    if (hit == std::string::npos) { out.push_back(s.substr(start)); return out; }
    out.push_back(s.substr(start, hit - start));
    start = hit + d.size();
  }
}

// Element names for error messages.
const char *elemName(Cls c) {
  switch (c) {
    case Cls::Item: return "item";
    case Cls::Char: return "character";
    case Cls::Word: return "word";
    case Cls::Para: return "paragraph";
    case Cls::TextItem: return "text item";
    case Cls::Text: return "text";
    default: return "item";
  }
}

// Next continues with the following statement, Exit leaves the innermost repeat, and Return
// unwinds to callHandler.
enum class Flow { Next, Exit, Return };

}  // namespace

// A fresh Runner is made for each Script::call and for property setup in compile. It holds the
// current frame, the implicit result, the call depth, the step count and the tell target for that
// run.
class Runner {
public:
  Runner(Script &s) : sc(s), limit(stepLimit()) {}

  // The number of arguments must match exactly. The handler gets a new locals vector, whose first
  // slots are its parameters. The Restore object puts back frame and depth on every exit,
  // including a raised error; the caller's result is restored only on a normal return.
  Value callHandler(int32_t idx, std::vector<Value> &args, const Node *at) {
    Handler &h = sc.prog->handlers[size_t(idx)];
    if (args.size() != h.params.size()) {
      std::string given = display(Value::list(args), false), want = "{";
      for (size_t n = 0; n < h.params.size(); ++n) want += (n ? ", " : "") + h.params[n];
      // Example: calling a two-parameter handler f with one argument 1 gives "{1} doesn't match
      // the parameters {a, b} for f."
      raise(-1721, given + " doesn't match the parameters " + want + "} for " + h.name + ".", at);
    }
    // The test comes before the increment, so at most kMaxCallDepth handler calls can be nested.
    if (depth >= kMaxCallDepth) raise(kErrStackOverflow, "Stack overflow.", at);
    ++depth;
    // At least one slot is allocated, so frame is never null. Locals after the parameters start
    // undefined until set.
    std::vector<Value> locals(size_t(std::max(h.nlocals, 1)));
    for (size_t n = 0; n < args.size(); ++n) locals[n] = std::move(args[n]);
    Value *saved = frame;
    Value savedResult = std::move(result);
    frame = locals.data();
    result = Value();
    struct Restore {
      Runner &r; Value *f;
      ~Restore() { r.frame = f; --r.depth; }
    } restore{*this, saved};
    Flow fl = exec(*h.body);
    // The handler's value is either an explicit `return` value or, when the body runs off its end,
    // the last statement's result; a body ending with 3 + 4 yields 7.
    Value out = fl == Flow::Return ? std::move(ret) : std::move(result);
    ret = Value();
    result = std::move(savedResult);
    return out;
  }

  Script &sc;
  // Points into the locals of the innermost running callHandler and is valid only while that call
  // runs.
  Value *frame = nullptr;
  Value result, ret;
  // Steps accumulate across every nested call of this Runner, against a limit read once when it
  // was built.
  uint64_t steps = 0, limit;
  int depth = 0;

  // Each statement and each loop pass costs one step. Going over the limit raises user-canceled,
  // which `try` rethrows instead of catching.
  void step(const Node &n) {
    if (++steps > limit) raise(kErrUserCanceled, "User canceled.", &n);
  }

  // Blocks only sequence their children and cost no step; every other statement is counted before
  // it runs.
  Flow exec(const Node &n) {
    switch (n.k) {
      case N::Block:
        for (auto &k : n.kids) {
          Flow f = exec(*k);
          if (f != Flow::Next) return f;
        }
        return Flow::Next;
      default: break;
    }
    step(n);
    switch (n.k) {
      case N::Nop: return Flow::Next;
      // Storing the value here is what the `result` expression later reads.
      case N::ExprStmt: result = eval(*n.kids[0]); return Flow::Next;
      case N::Set: {
        Value v = eval(*n.kids[1]);
        // Plain variables and globals store the shared value, so after set b to a, changes made
        // through item or field assignment on a list or record show in both.
        assign(*n.kids[0], v);
        result = std::move(v);
        return Flow::Next;
      }
      case N::Copy: {
        // The deep copy detaches the target from the source, so later item or field changes
        // through one do not reach the other.
        Value v = deepCopy(eval(*n.kids[1]));
        assign(*n.kids[0], v);
        result = std::move(v);
        return Flow::Next;
      }
      case N::If: {
        // kids are condition and body pairs, then an optional else body. With if, else if and else
        // there are 5 kids: conditions 0 and 2 are tested, k ends at 4, and 4 < 5 selects the
        // else.
        size_t k = 0;
        for (; k + 1 < n.kids.size(); k += 2)
          if (truth(eval(*n.kids[k]), n.kids[k].get())) return exec(*n.kids[k + 1]);
        if (k < n.kids.size()) return exec(*n.kids[k]);
        return Flow::Next;
      }
      case N::RepeatForever:
        for (;;) {
          // Only exit or return, or an error such as the step limit, ends this loop.
          step(n);
          Flow f = exec(*n.kids[0]);
          if (f == Flow::Exit) return Flow::Next;
          if (f == Flow::Return) return f;
        }
      case N::RepeatTimes: {
        // The count is coerced to an integer, so "2.6" runs 3 times, and zero or negative counts
        // run no passes.
        Value c = coerce(eval(*n.kids[0]), Cls::Integer, sc.tids, n.kids[0].get());
        for (int64_t k = 0; k < c.i; ++k) {
          step(n);
          Flow f = exec(*n.kids[1]);
          if (f == Flow::Exit) break;
          if (f == Flow::Return) return f;
        }
        return Flow::Next;
      }
      case N::RepeatWhile:
      case N::RepeatUntil: {
        // While-loops stop when the condition turns false, until-loops when it turns true; the
        // condition is tested before each pass.
        bool want = n.k == N::RepeatWhile;
        for (;;) {
          step(n);
          if (truth(eval(*n.kids[0]), n.kids[0].get()) != want) return Flow::Next;
          Flow f = exec(*n.kids[1]);
          if (f == Flow::Exit) return Flow::Next;
          if (f == Flow::Return) return f;
        }
      }
      // kids are the variable, from, to, an optional by, and the body. All-integer bounds use an
      // integer counter; any real switches to doubles. Examples: 1 to 10 by 3 gives 1, 4, 7, 10;
      // 10 to 1 by -4 gives 10, 6, 2. The counter is reassigned each pass, so changing the
      // variable inside the body does not move the loop.
      case N::RepeatFrom: {
        Value from = asNumber(eval(*n.kids[1]), n.kids[1].get());
        Value to = asNumber(eval(*n.kids[2]), n.kids[2].get());
        Value by = n.kids[3] ? asNumber(eval(*n.kids[3]), n.kids[3].get()) : Value::integer(1);
        if (from.k == Value::K::Int && to.k == Value::K::Int && by.k == Value::K::Int) {
          if (by.i == 0) raise(kErrGeneric, "The repeat step can't be 0.", &n);
          for (int64_t i = from.i; by.i > 0 ? i <= to.i : i >= to.i; i += by.i) {
            step(n);
            assign(*n.kids[0], Value::integer(i));
            Flow f = exec(*n.kids[4]);
            if (f == Flow::Exit) break;
            if (f == Flow::Return) return f;
          }
        } else {
          double a = num(from), b = num(to), s = num(by);
          // A non-finite real step is refused with the same message as a zero step.
          if (s == 0 || !std::isfinite(s)) raise(kErrGeneric, "The repeat step can't be 0.", &n);
          for (double i = a; s > 0 ? i <= b : i >= b; i += s) {
            step(n);
            assign(*n.kids[0], Value::real(i));
            Flow f = exec(*n.kids[4]);
            if (f == Flow::Exit) break;
            if (f == Flow::Return) return f;
          }
        }
        return Flow::Next;
      }
      case N::RepeatIn: {
        Value src = eval(*n.kids[1]);
        // Anything other than a list is coerced: a record walks its values and a scalar runs one
        // pass.
        Value list = src.k == Value::K::List ? src : coerce(src, Cls::List, sc.tids, n.kids[1].get());
        // Text is walked character by character rather than as a one-item list.
        if (src.k == Value::K::Text) list = every(Cls::Char, src, &n);
        // Looping over a copy lets the body change the shared list without affecting the passes.
        std::vector<Value> items = list.items();  // the loop walks the list as it was
        for (auto &item : items) {
          step(n);
          assign(*n.kids[0], item);
          Flow f = exec(*n.kids[2]);
          if (f == Flow::Exit) break;
          if (f == Flow::Return) return f;
        }
        return Flow::Next;
      }
      case N::Exit: return Flow::Exit;
      case N::Return:
        // A bare return leaves the value undefined, and callHandler passes that back as is.
        ret = n.kids.empty() ? Value() : eval(*n.kids[0]);
        return Flow::Return;
      case N::Error: {
        // kids[0] is the message and kids[1] the number; either may be absent. Without a number
        // the generic error number is used, and without a message a default text names the number.
        int32_t number = kErrGeneric;
        std::string msg;
        if (n.kids[1]) {
          Value v = coerce(eval(*n.kids[1]), Cls::Integer, sc.tids, n.kids[1].get());
          number = int32_t(v.i);
        }
        if (n.kids[0]) msg = asText(eval(*n.kids[0]), sc.tids, n.kids[0].get());
        else msg = "An error of type " + std::to_string(number) + " has occurred.";
        raise(number, msg, &n);
      }
      case N::Try: {
        // kids are the body, an optional handler body, and optional variables for the message and
        // the number. Depth and frame go back to their values at the start of the try.
        int savedDepth = depth;
        Value *savedFrame = frame;
        try {
          return exec(*n.kids[0]);
        } catch (Throw &t) {
          depth = savedDepth;
          frame = savedFrame;
          // A spent step budget is not caught: the run ends.
          if (steps > limit) throw;
          // The message and number are assigned before the handler body runs, so the handler can
          // read them.
          if (n.kids[2]) assign(*n.kids[2], Value::text(t.e.message));
          if (n.kids[3]) assign(*n.kids[3], Value::integer(t.e.number));
          if (n.kids[1]) return exec(*n.kids[1]);
          return Flow::Next;
        }
      }
      case N::Log: {
        Value v = eval(*n.kids[0]);
        // Source form is used, so logged text keeps its quotes, e.g. "hi".
        sc.logLines.push_back(display(v, false));
        return Flow::Next;
      }
      // The target must be text. R restores the previous target on every exit, so nested tells and
      // raised errors leave the outer target in place.
      case N::TellBlock: {
        Value app = eval(*n.kids[0]);
        if (app.k != Value::K::Text) cantMake(app, "text", n.kids[0].get());
        std::string saved = tellApp;
        tellApp = app.str();
        struct R { Runner &r; std::string s; ~R() { r.tellApp = s; } } restore{*this, saved};
        return exec(*n.kids[1]);
      }
      case N::Command: {
        // Without a host every command fails. Outside a tell block tellApp is empty.
        if (!sc.host) raise(kErrNotRunning, "Application isn't running.", &n);
        Value direct;
        if (!n.kids.empty()) direct = eval(*n.kids[0]);
        Value reply;
        ScriptError err;
        // A direct object is passed only when the command node has a child.
        int32_t rc = sc.host->sendEvent(tellApp, n.evClass, n.evID, n.kids.empty() ? nullptr : &direct, reply, err);
        // A non-zero return becomes a script error with that number and the host's message; a
        // successful reply becomes the result.
        if (rc != 0) raise(rc, err.message, &n);
        result = reply;
        return Flow::Next;
      }
      default:
        // Any other node is an expression used as a statement, and its value becomes the result.
        result = eval(n);
        return Flow::Next;
    }
  }

  std::string tellApp;

  Value &globalSlot(const Node &n) { return sc.globals[size_t(n.slot)]; }

  // Assignment targets are variables, globals, the text item delimiters, list patterns, list items
  // and record fields.
  void assign(const Node &target, const Value &v) {
    switch (target.k) {
      case N::Var: frame[target.slot] = v; return;
      case N::Global: globalSlot(target) = v; return;
      case N::TIDs: sc.tids = v; return;
      case N::ListLit: {
        // A list pattern takes items by position: set {a, b} to {1, 2, 3} gives a = 1 and b = 2,
        // and extra items are ignored. Too few items raises an error naming the first missing
        // index.
        Value src = v.k == Value::K::List ? v : coerce(v, Cls::List, sc.tids, &target);
        if (src.items().size() < target.kids.size())
          raise(kErrCantGet, "Can't get item " + std::to_string(src.items().size() + 1) + " of " +
                                 display(src, false) + ".", &target);
        // The items are copied first, so assigning into a list that is also the source does not
        // shift later items.
        std::vector<Value> items = src.items();
        for (size_t k = 0; k < target.kids.size(); ++k) assign(*target.kids[k], items[k]);
        return;
      }
      case N::Elem: {
        // The container is evaluated to its shared list, so the change is seen through every
        // variable that holds that list; the stored value is a deep copy.
        Value container = eval(*target.kids[1]);
        if (container.k != Value::K::List)
          raise(kErrCantGet, std::string("Can't set ") + elemName(target.cls) + " of " + display(container, false) +
                                 ".", &target);
        auto &items = container.items();
        // The size cap is checked before any change, including a plain replacement, and
        // std::bad_alloc ends the run.
        if (items.size() >= kMaxListItems) throw std::bad_alloc();
        if (target.name == "end") { items.push_back(deepCopy(v)); return; }
        if (target.name == "beginning") { items.insert(items.begin(), deepCopy(v)); return; }
        Value idx = coerce(eval(*target.kids[0]), Cls::Integer, sc.tids, target.kids[0].get());
        // Negative indexes count from the end: in a three-item list, -1 gives 3 and -3 gives 1.
        // Only `item` elements can be set.
        int64_t size = int64_t(items.size()), i = idx.i < 0 ? size + idx.i + 1 : idx.i;
        if (target.cls != Cls::Item || i < 1 || i > size)
          raise(kErrCantGet, std::string("Can't set ") + elemName(target.cls) + " " + std::to_string(idx.i) + " of " +
                                 display(container, false) + ".", &target);
        items[size_t(i - 1)] = deepCopy(v);
        return;
      }
      // The record's shared storage is changed in place. A missing label is appended, and an
      // existing one has its value replaced.
      case N::Field: {
        Value rec = eval(*target.kids[0]);
        if (rec.k != Value::K::Record) raise(kErrCantGet, "Can't set " + target.name + " of " + display(rec, false) + ".", &target);
        auto &keys = rec.keys();
        auto it = std::find(keys.begin(), keys.end(), target.name);
        if (it == keys.end()) { keys.push_back(target.name); rec.items().push_back(deepCopy(v)); }
        else rec.items()[size_t(it - keys.begin())] = deepCopy(v);
        return;
      }
      default: raise(kErrGeneric, "Can't set this.", &target);
    }
  }

  Value arith(Op op, const Value &a0, const Value &b0, const Node &n) {
    // Two integers use 64-bit arithmetic, and results outside the integer range become reals.
    // Division truncates toward zero and mod takes the sign of the dividend: -7 div 2 gives -3,
    // and -7 mod 2 gives -1.
    if (a0.k == Value::K::Int && b0.k == Value::K::Int) {
      int64_t a = a0.i, b = b0.i;
      switch (op) {
        case Op::Add: return intOrReal(a + b);
        case Op::Sub: return intOrReal(a - b);
        case Op::Mul: return intOrReal(a * b);
        case Op::IntDiv:
          if (b == 0) raise(kErrDivideByZero, "Can't divide " + std::to_string(a) + " by zero.", &n);
          return intOrReal(a / b);
        case Op::Mod:
          if (b == 0) raise(kErrDivideByZero, "Can't divide " + std::to_string(a) + " by zero.", &n);
          return intOrReal(a % b);
        default: break;
      }
    }
    // Other operands are converted through asNumber. If both become integers, as with "3" + 4, the
    // integer path runs again and gives 7. `/` and `^` always give reals: 6 / 3 gives 2.0.
    Value a = asNumber(a0, n.kids[0].get()), b = asNumber(b0, n.kids[1].get());
    if (a.k == Value::K::Int && b.k == Value::K::Int && op != Op::Div && op != Op::Pow) return arith(op, a, b, n);
    double x = num(a), y = num(b);
    switch (op) {
      case Op::Add: return Value::real(x + y);
      case Op::Sub: return Value::real(x - y);
      case Op::Mul: return Value::real(x * y);
      case Op::Div:
        if (y == 0) raise(kErrDivideByZero, "Can't divide " + display(a, false) + " by zero.", &n);
        return Value::real(x / y);
      case Op::IntDiv: {
        if (y == 0) raise(kErrDivideByZero, "Can't divide " + display(a, false) + " by zero.", &n);
        double q = std::trunc(x / y);
        // Quotients beyond the integer range stay real.
        if (std::fabs(q) > double(kIntMax)) return Value::real(q);
        return Value::integer(int64_t(q));
      }
      case Op::Mod:
        if (y == 0) raise(kErrDivideByZero, "Can't divide " + display(a, false) + " by zero.", &n);
        // fmod gives the remainder with the sign of x, e.g. -7.5 mod 2 gives -1.5.
        return Value::real(std::fmod(x, y));
      case Op::Pow: return Value::real(std::pow(x, y));
      default: return Value();
    }
  }

  // Text on the left compares case-insensitively with the right side converted to text, so "10" <
  // 9 is true because "1" sorts before "9". Otherwise both sides must convert to numbers.
  int order(const Value &a, const Value &b, const Node &n) {
    if (a.k == Value::K::Text) {
      std::string bs = asText(b, sc.tids, n.kids[1].get());
      return ciCompare(a.str(), bs);
    }
    Value x = asNumber(a, n.kids[0].get()), y = asNumber(b, n.kids[1].get());
    if (x.k == Value::K::Int && y.k == Value::K::Int) return x.i < y.i ? -1 : x.i > y.i;
    double p = num(x), q = num(y);
    return p < q ? -1 : p > q;
  }

  // Text looks for a case-insensitive substring. Lists look for a contiguous run of items: {1, 2,
  // 3} contains {2, 3} and 2 but not {1, 3}, and an empty needle is always found. Records need
  // each label of b present in a with an equal value. Any other left value is wrapped in a list,
  // so 5 contains 5.
  bool contains(const Value &a, const Value &b, const Node &n) {
    if (a.k == Value::K::Text) {
      std::string needle = asText(b, sc.tids, n.kids[1].get());
      std::string h = a.str(), nd = needle;
      auto low = [](std::string &s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      };
      low(h);
      low(nd);
      return h.find(nd) != std::string::npos;
    }
    if (a.k == Value::K::List) {
      Value sub = b.k == Value::K::List ? b : Value::list({b});
      auto &hay = a.items();
      auto &nd = sub.items();
      if (nd.empty()) return true;
      for (size_t s = 0; s + nd.size() <= hay.size(); ++s) {
        size_t k = 0;
        while (k < nd.size() && equal(hay[s + k], nd[k])) ++k;
        if (k == nd.size()) return true;
      }
      return false;
    }
    if (a.k == Value::K::Record && b.k == Value::K::Record) {
      for (size_t k = 0; k < b.keys().size(); ++k) {
        auto it = std::find(a.keys().begin(), a.keys().end(), b.keys()[k]);
        if (it == a.keys().end() || !equal(a.items()[size_t(it - a.keys().begin())], b.items()[k])) return false;
      }
      return true;
    }
    return contains(Value::list({a}), b, n);
  }

  // Text is compared case-insensitively: "Hello" ends with "LO". Lists are compared item by item
  // at the start or end, and scalars on either side are wrapped first, so {1, 2, 3} starts with 1.
  bool startsEnds(const Value &a, const Value &b, bool starts, const Node &n) {
    if (a.k == Value::K::Text) {
      std::string x = a.str(), y = asText(b, sc.tids, n.kids[1].get());
      if (y.size() > x.size()) return false;
      return ciCompare(starts ? x.substr(0, y.size()) : x.substr(x.size() - y.size()), y) == 0;
    }
    Value l = a.k == Value::K::List ? a : Value::list({a});
    Value sub = b.k == Value::K::List ? b : Value::list({b});
    auto &x = l.items();
    auto &y = sub.items();
    if (y.size() > x.size()) return false;
    size_t off = starts ? 0 : x.size() - y.size();
    for (size_t k = 0; k < y.size(); ++k)
      if (!equal(x[off + k], y[k])) return false;
    return true;
  }

  // Throws std::bad_alloc, not a script error, so script `try` blocks do not catch it.
  static void checkSize(size_t textBytes, size_t items) {
    if (textBytes > kMaxTextBytes || items > kMaxListItems) throw std::bad_alloc();
  }

  // With text on the left, the right side becomes text: "a" & 1 gives "a1". Two records merge, and
  // the left side wins on shared labels: {a:1} & {a:2, b:3} gives {a:1, b:3}. Everything else
  // becomes a list: 1 & "a" gives {1, "a"}, and {1} & {2, 3} gives {1, 2, 3}. A record on the
  // right adds only its values.
  Value concat(const Value &a, const Value &b, const Node &n) {
    if (a.k == Value::K::Text) {
      std::string right = asText(b, sc.tids, n.kids[1].get());
      checkSize(a.str().size() + right.size(), 0);
      return Value::text(a.str() + right);
    }
    if (a.k == Value::K::Record && b.k == Value::K::Record) {
      Value out = deepCopy(a);
      for (size_t k = 0; k < b.keys().size(); ++k)
        if (std::find(out.keys().begin(), out.keys().end(), b.keys()[k]) == out.keys().end()) {
          out.keys().push_back(b.keys()[k]);
          // Values added from b are shared rather than deep-copied; only a's side is copied.
          out.items().push_back(b.items()[k]);
        }
      return out;
    }
    checkSize(0, (a.k == Value::K::List ? a.items().size() : 1) +
                     (b.k == Value::K::List || b.k == Value::K::Record ? b.items().size() : 1));
    std::vector<Value> items;
    if (a.k == Value::K::List) items = a.items(); else items.push_back(a);
    if (b.k == Value::K::List) items.insert(items.end(), b.items().begin(), b.items().end());
    else if (b.k == Value::K::Record) items.insert(items.end(), b.items().begin(), b.items().end());
    else items.push_back(b);
    return Value::list(std::move(items));
  }

  Value binary(const Node &n) {
    // `and` and `or` evaluate the right side only when the left does not decide the result, and
    // both sides must be booleans or coerce to them.
    if (n.op == Op::And) {
      if (!truth(eval(*n.kids[0]), n.kids[0].get())) return Value::boolean(false);
      return Value::boolean(truth(eval(*n.kids[1]), n.kids[1].get()));
    }
    if (n.op == Op::Or) {
      if (truth(eval(*n.kids[0]), n.kids[0].get())) return Value::boolean(true);
      return Value::boolean(truth(eval(*n.kids[1]), n.kids[1].get()));
    }
    // All other operators evaluate the left side, then the right side.
    Value a = eval(*n.kids[0]);
    Value b = eval(*n.kids[1]);
    switch (n.op) {
      case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::IntDiv: case Op::Mod: case Op::Pow:
        return arith(n.op, a, b, n);
      case Op::Concat: return concat(a, b, n);
      case Op::Eq: return Value::boolean(equal(a, b));
      case Op::Ne: return Value::boolean(!equal(a, b));
      case Op::Lt: return Value::boolean(order(a, b, n) < 0);
      case Op::Le: return Value::boolean(order(a, b, n) <= 0);
      case Op::Gt: return Value::boolean(order(a, b, n) > 0);
      case Op::Ge: return Value::boolean(order(a, b, n) >= 0);
      case Op::Contains: return Value::boolean(contains(a, b, n));
      case Op::NotContains: return Value::boolean(!contains(a, b, n));
      // `in` is `contains` with the operands swapped.
      case Op::In: return Value::boolean(contains(b, a, n));
      case Op::NotIn: return Value::boolean(!contains(b, a, n));
      case Op::Starts: return Value::boolean(startsEnds(a, b, true, n));
      case Op::Ends: return Value::boolean(startsEnds(a, b, false, n));
      default: return Value();
    }
  }

  // The elements of a class in a container, as a list.
  Value every(Cls c, const Value &v, const Node *at) {
    auto texts = [](std::vector<std::string> parts) {
      std::vector<Value> items;
      items.reserve(parts.size());
      for (auto &s : parts) items.push_back(Value::text(std::move(s)));
      return Value::list(std::move(items));
    };
    // `item` accepts any container: text gives its characters, a record its values, and a scalar a
    // one-item list. All other classes require text.
    if (c == Cls::Item) {
      if (v.k == Value::K::List) return v;
      if (v.k == Value::K::Record) return Value::list(v.items());
      if (v.k == Value::K::Text) return texts(characters(v.str()));
      return Value::list({v});
    }
    if (v.k != Value::K::Text)
      raise(kErrCantGet, std::string("Can't get every ") + elemName(c) + " of " + display(v, false) + ".", at);
    switch (c) {
      case Cls::Char: return texts(characters(v.str()));
      case Cls::Word: return texts(words(v.str()));
      case Cls::Para: return texts(paragraphs(v.str()));
      case Cls::TextItem: return texts(textItems(v.str(), tidOf(sc.tids)));
      // The text class, and any class not named above, splits into characters.
      default: return texts(characters(v.str()));
    }
  }

  // The whole element list is built, then indexed. Negative indexes count from the end and 0 is
  // refused. Examples: word 2 of "one two three" gives "two", and character -1 of "abc" gives "c".
  // Asking for text elements uses characters.
  Value element(const Node &n) {
    Value container = eval(*n.kids[1]);
    Value idx = coerce(eval(*n.kids[0]), Cls::Integer, sc.tids, n.kids[0].get());
    Value all = every(n.cls == Cls::Text ? Cls::Char : n.cls, container, &n);
    auto &items = all.items();
    int64_t size = int64_t(items.size()), i = idx.i < 0 ? size + idx.i + 1 : idx.i;
    if (i < 1 || i > size || idx.i == 0)
      raise(kErrCantGet, std::string("Can't get ") + elemName(n.cls) + " " + std::to_string(idx.i) + " of " +
                             display(container, false) + ".", &n);
    return items[size_t(i - 1)];
  }

  // The endpoints may come in either order, so items 3 thru 1 equal items 1 thru 3. The text class
  // joins characters into one text: text 2 thru 3 of "abcd" gives "bc". Other classes give a list:
  // words 1 thru 2 of "a b c" gives {"a", "b"}.
  Value elementRange(const Node &n) {
    Value container = eval(*n.kids[2]);
    Value a = coerce(eval(*n.kids[0]), Cls::Integer, sc.tids, n.kids[0].get());
    Value b = coerce(eval(*n.kids[1]), Cls::Integer, sc.tids, n.kids[1].get());
    Value all = every(n.cls == Cls::Text ? Cls::Char : n.cls, container, &n);
    auto &items = all.items();
    int64_t size = int64_t(items.size());
    int64_t i = a.i < 0 ? size + a.i + 1 : a.i, j = b.i < 0 ? size + b.i + 1 : b.i;
    if (i > j) std::swap(i, j);
    if (i < 1 || j > size || a.i == 0 || b.i == 0)
      raise(kErrCantGet, std::string("Can't get ") + elemName(n.cls) + "s " + std::to_string(a.i) + " thru " +
                             std::to_string(b.i) + " of " + display(container, false) + ".", &n);
    if (n.cls == Cls::Text) {
      std::string out;
      for (int64_t k = i; k <= j; ++k) out += items[size_t(k - 1)].str();
      return Value::text(std::move(out));
    }
    return Value::list(std::vector<Value>(items.begin() + (i - 1), items.begin() + j));
  }

  // Reading an undefined variable, global or result raises not-defined. Returned values share
  // storage with the variable they came from.
  Value eval(const Node &n) {
    switch (n.k) {
      case N::Lit: return n.lit;
      case N::Var: {
        const Value &v = frame[n.slot];
        if (!v.defined()) raise(kErrNotDefined, "The variable " + n.name + " is not defined.", &n);
        return v;
      }
      case N::Global: {
        const Value &v = globalSlot(n);
        if (!v.defined()) raise(kErrNotDefined, "The variable " + n.name + " is not defined.", &n);
        return v;
      }
      case N::TIDs: return sc.tids;
      case N::Result:
        if (!result.defined()) raise(kErrNotDefined, "The variable result is not defined.", &n);
        return result;
      case N::ListLit: {
        std::vector<Value> items;
        items.reserve(n.kids.size());
        for (auto &k : n.kids) items.push_back(eval(*k));
        return Value::list(std::move(items));
      }
      // A repeated label keeps its first position but takes the later value: {a:1, b:2, a:3} gives
      // {a:3, b:2}. Every value is still evaluated, in order.
      case N::RecordLit: {
        std::vector<std::string> keys;
        std::vector<Value> items;
        for (auto &k : n.kids) {
          auto it = std::find(keys.begin(), keys.end(), k->name);
          Value v = eval(*k->kids[0]);
          if (it != keys.end()) { items[size_t(it - keys.begin())] = v; continue; }
          keys.push_back(k->name);
          items.push_back(std::move(v));
        }
        return Value::record(std::move(keys), std::move(items));
      }
      case N::Binary: return binary(n);
      case N::Not: return Value::boolean(!truth(eval(*n.kids[0]), n.kids[0].get()));
      case N::Neg: {
        Value v = asNumber(eval(*n.kids[0]), n.kids[0].get());
        // Negating the smallest integer goes through intOrReal, so a result past the range becomes
        // real.
        return v.k == Value::K::Int ? intOrReal(-v.i) : Value::real(-v.r);
      }
      case N::As: return coerce(eval(*n.kids[0]), n.cls, sc.tids, &n);
      case N::Call: {
        // A negative handler index marks a name without a handler, and the error is raised only
        // when the call is reached.
        if (n.handler < 0)
          raise(kErrNotHandled, "script doesn't understand the \"" + n.name + "\" message.", &n);
        // Arguments are evaluated left to right before the call.
        std::vector<Value> args;
        args.reserve(n.kids.size());
        for (auto &k : n.kids) args.push_back(eval(*k));
        Value r = callHandler(n.handler, args, &n);
        return r;
      }
      case N::Elem: return element(n);
      case N::ElemRange: return elementRange(n);
      case N::Every: return every(n.cls, eval(*n.kids[0]), &n);
      case N::Count:
      case N::Length: {
        Value v = eval(*n.kids[0]);
        // Text counts characters (code points), not bytes. A scalar has a count of 1 but no
        // length.
        if (v.k == Value::K::Text) return Value::integer(int64_t(characters(v.str()).size()));
        if (v.k == Value::K::List || v.k == Value::K::Record) return Value::integer(int64_t(v.items().size()));
        if (n.k == N::Count) return Value::integer(1);
        raise(kErrCantGet, "Can't get length of " + display(v, false) + ".", &n);
      }
      case N::Rest: {
        Value v = eval(*n.kids[0]);
        if (v.k != Value::K::List) raise(kErrCantGet, "Can't get rest of " + display(v, false) + ".", &n);
        if (v.items().empty()) raise(kErrCantGet, "Can't get rest of {}.", &n);
        // rest of {1} gives {}. The new list shares its items with the original.
        return Value::list(std::vector<Value>(v.items().begin() + 1, v.items().end()));
      }
      case N::Reverse: {
        Value v = eval(*n.kids[0]);
        if (v.k != Value::K::List) raise(kErrCantGet, "Can't get reverse of " + display(v, false) + ".", &n);
        return Value::list(std::vector<Value>(v.items().rbegin(), v.items().rend()));
      }
      case N::Field: {
        Value r = eval(*n.kids[0]);
        // Record labels are tried first, so a record with a `class` label returns that value.
        if (r.k == Value::K::Record) {
          auto it = std::find(r.keys().begin(), r.keys().end(), n.name);
          if (it != r.keys().end()) return r.items()[size_t(it - r.keys().begin())];
        }
        if (n.name == "class") {
          // Indexed in the order of Value::K; an undefined value gives empty text.
          static const char *const names[] = {"", "missing value", "integer", "real", "boolean", "text", "list", "record"};
          return Value::text(names[size_t(r.k)]);
        }
        raise(kErrCantGet, "Can't get " + n.name + " of " + display(r, false) + ".", &n);
      }
      default: raise(kErrGeneric, "Can't evaluate this.", &n);
    }
  }
};

// ---- the script ------------------------------------------------------------------------------

uint64_t stepLimit() {
  // The variable is used only when it parses completely as a positive base-10 number; "0", "12x"
  // or an empty value fall back to the default. It is read each time a Runner is built.
  const char *env = std::getenv("PS_OSA_STEP_LIMIT");
  if (env && *env) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(env, &end, 10);
    if (end && *end == 0 && v > 0) return v;
  }
  return 200000000ULL;
}

Script::Script() = default;
Script::~Script() = default;

const std::string &Script::source() const { return prog->source; }

std::unique_ptr<Script> Script::compile(std::string_view source, ScriptError &err) {
  auto prog = compileProgram(source, err);
  if (!prog) return nullptr;
  // Globals start undefined. The default delimiter list holds one empty text.
  std::unique_ptr<Script> s(new Script());
  s->prog = std::move(prog);
  s->globals.resize(size_t(s->prog->nglobals));
  s->tids = Value::list({Value::text("")});
  // Properties get their initial values when the script is made.
  Runner r(*s);
  // Property initialisers run in order in a scratch frame, so a later one can read properties set
  // before it. Any error in one discards the whole script.
  std::vector<Value> locals(size_t(std::max(s->prog->propertyLocals, 1)));
  r.frame = locals.data();
  try {
    for (auto &[slot, init] : s->prog->propertyInits) s->globals[size_t(slot)] = r.eval(*init);
  } catch (Throw &t) {
    err = t.e;
    return nullptr;
  } catch (TooDeep &) {
    err = ScriptError{kErrStackOverflow, "Stack overflow.", -1, -1};
    return nullptr;
  }
  return s;
}

bool Script::hasHandler(std::string_view name) const {
  // "run" always counts as present because call maps it to handler 0; other names are looked up
  // exactly as given, while call lowercases them first.
  return name == "run" || prog->handlerIndex.count(std::string(name));
}

int Script::call(std::string_view name, std::vector<Value> args, Value &result, ScriptError &err, bool fromEvent) {
  std::string lower(name);
  // Names starting with a fixed two-byte prefix keep their case, and all others are lowercased
  // before the lookup.
  if (lower.rfind("\xC2\xAB", 0) != 0)
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  int32_t idx = 0;
  if (lower != "run") {
    auto it = prog->handlerIndex.find(lower);
    if (it == prog->handlerIndex.end()) return -1;
    idx = it->second;
  }
  // Events carry what they carry: an `on open` without a parameter, or `on run argv`, still runs.
  const Handler &h = prog->handlers[size_t(idx)];
  // Events and the run handler get their arguments trimmed, or padded with empty lists, to the
  // handler's parameter count, so they never hit the argument-count error. A handler declared with
  // one parameter and called with none sees {}. Direct calls to other handlers must match exactly.
  if (fromEvent || idx == 0) {
    if (args.size() > h.params.size()) args.resize(h.params.size());
    while (args.size() < h.params.size()) args.push_back(Value::list({}));
  }
  // Each call starts a new step count and depth, while globals, the delimiters and the log persist
  // in the Script between calls.
  Runner r(*this);
  try {
    result = r.callHandler(idx, args, nullptr);
    return 1;
  } catch (Throw &t) {
    err = t.e;
    return 0;
  } catch (TooDeep &) {
    err = ScriptError{kErrStackOverflow, "Stack overflow.", -1, -1};
    return 0;
  }
}

// Runs handler 0 with no arguments; its parameters, if any, are padded with empty lists.
bool Script::run(Value &result, ScriptError &err) { return call("run", {}, result, err) == 1; }

}  // namespace osa
