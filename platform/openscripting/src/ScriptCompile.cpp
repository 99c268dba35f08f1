// ScriptCompile.cpp: the script language's lexer, parser and name resolution.
#include "ScriptAst.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

namespace osa {
namespace {

// Event holds the text between a pair of chevrons. NL stands for one or more line ends, because
// run collapses repeats. End is always the last token, so the parser's reads at p never run past
// the vector.
enum class T : uint8_t { Ident, Int, Real, Str, Sym, NL, Event, End };

// i holds the value of an Int token and r the value of a Real token. pos and end are byte offsets
// into the source, with end exclusive, and are used as error ranges.
struct Tok {
  T t;
  std::string s;  // identifiers lower case (pipes keep case), symbols, string contents
  int64_t i = 0;
  double r = 0;
  int32_t pos = 0, end = 0;
};

// Every lexer and parser error leaves through this exception. compileProgram catches it and copies
// the ScriptError out, so no partly built Program is returned.
struct SyntaxFail {
  ScriptError e;
};

[[noreturn]] void fail(int32_t num, std::string msg, int32_t pos, int32_t end) {
  throw SyntaxFail{ScriptError{num, std::move(msg), pos, end}};
}

// Bytes 0x80 and above count as letters, so identifiers may hold non-ASCII UTF-8. The lexer
// separately excludes the lead bytes of the multi-byte symbols it recognises.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Valid UTF-8 (no overlongs, no surrogates); the language's text is UTF-8.
bool validUTF8(std::string_view s) {
  // Each multi-byte sequence is checked by its lead byte: C2..DF takes one continuation byte,
  // E0..EF two, F0..F4 three. C0, C1 and F5..FF fail outright, which rules out two-byte overlongs.
  // The code point is then rebuilt to reject overlong three- and four-byte forms, values past
  // 0x10FFFF, and surrogates; ED A0 80 decodes to 0xD800 and fails.
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    size_t extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    // True when fewer than extra bytes follow the lead byte, that is, when the sequence is cut off
    // by the end of the text.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

class Lexer {
public:
  explicit Lexer(std::string_view s) : src(s) {}
  // Line ends at the start of the script, and any after another line end, are dropped. The parser
  // therefore sees at most one NL between statements and never one first.
  std::vector<Tok> run() {
    std::vector<Tok> out;
    for (;;) {
      Tok t = next();
      // Collapse runs of line ends.
      if (t.t == T::NL && (out.empty() || out.back().t == T::NL)) continue;
      out.push_back(std::move(t));
      if (out.back().t == T::End) break;
    }
    return out;
  }

private:
  std::string_view src;
  size_t p = 0;

  bool at(std::string_view w) const { return src.substr(p, w.size()) == w; }

  // Nested comments are counted, so "(* a (* b *) c *)" ends only at the last "*)". An unclosed
  // comment is reported from its opening to the end of the script.
  void blockComment() {
    size_t start = p;
    int depth = 0;
    while (p < src.size()) {
      if (at("(*")) { ++depth; p += 2; }
      else if (at("*)")) { p += 2; if (--depth == 0) return; }
      else ++p;
    }
    fail(kErrSyntaxExpected, "Expected \"*)\" but found end of script.", int32_t(start), int32_t(src.size()));
  }

  // Spaces, tabs, comments and line continuations are skipped before each token. A continuation
  // also eats the following line end, joining the next line to this one. Line comments stop before
  // their line end, so that NL token is still produced.
  Tok next() {
    for (;;) {
      while (p < src.size() && (src[p] == ' ' || src[p] == '\t')) ++p;
      if (at("\xC2\xAC")) {  // line continuation
        p += 2;
        while (p < src.size() && (src[p] == ' ' || src[p] == '\t')) ++p;
        if (p < src.size() && src[p] == '\r') ++p;
        if (p < src.size() && src[p] == '\n') ++p;
        continue;
      }
      if (at("--") || (p < src.size() && src[p] == '#')) {
        while (p < src.size() && src[p] != '\n' && src[p] != '\r') ++p;
        continue;
      }
      if (at("(*")) { blockComment(); continue; }
      break;
    }
    Tok t{};
    t.pos = int32_t(p);
    // At the end of the source, an End token with an empty range is returned.
    if (p >= src.size()) { t.t = T::End; t.end = t.pos; return t; }
    unsigned char c = static_cast<unsigned char>(src[p]);
    if (c == '\n' || c == '\r') { ++p; t.t = T::NL; t.end = int32_t(p); return t; }
    if (c == '"' || at("\xE2\x80\x9C")) { return string(t); }
    // The inner text is kept verbatim. Parser::command and Parser::handler decide whether it is
    // acceptable.
    if (at("\xC2\xAB")) {  // «event ccccIIII»
      size_t close = src.find("\xC2\xBB", p);
      if (close == std::string_view::npos)
        fail(kErrSyntaxExpected, "Expected \"\xC2\xBB\" but found end of script.", t.pos, int32_t(src.size()));
      std::string inner(src.substr(p + 2, close - p - 2));
      p = close + 2;
      t.t = T::Event; t.s = inner; t.end = int32_t(p);
      return t;
    }
    if (std::isdigit(c) || (c == '.' && p + 1 < src.size() && std::isdigit(static_cast<unsigned char>(src[p + 1]))))
      return number(t);
    // Pipe identifiers keep their case and content, marked by a leading "|" in s, so |Foo| and foo
    // are different names. A missing closing pipe is reported to the end of the script.
    if (c == '|') {
      size_t close = src.find('|', p + 1);
      if (close == std::string_view::npos)
        fail(kErrSyntaxExpected, "Expected \"|\" but found end of script.", t.pos, int32_t(src.size()));
      t.t = T::Ident; t.s = "|" + std::string(src.substr(p + 1, close - p - 1)); p = close + 1; t.end = int32_t(p);
      return t;
    }
    // Because identStart accepts any byte from 0x80, the lead bytes of known multi-byte symbols
    // are excluded here and left to the symbol table. Inside a word the same sequences, and the
    // chevrons, end the word.
    if (identStart(c) && !at("\xE2\x89") && !at("\xC2\xAC") && !at("\xC3\xB7") && !at("\xE2\x80")) {
      size_t s = p;
      while (p < src.size() && identChar(static_cast<unsigned char>(src[p])) && !at("\xE2\x89") && !at("\xC3\xB7") &&
             !at("\xE2\x80") && !at("\xC2\xAC") && !at("\xC2\xAB") && !at("\xC2\xBB"))
        ++p;
      if (p == s) {  // a symbol character that starts no token (a lone closing chevron)
        size_t len = 1;
        while (p + len < src.size() && (static_cast<unsigned char>(src[p + len]) & 0xC0) == 0x80) ++len;
        // The error range spans the whole character, counting its continuation bytes.
        fail(kErrSyntax, "A unknown token can't go here.", t.pos, int32_t(p + len));
      }
      t.t = T::Ident;
      // std::tolower lowercases byte by byte, so keyword matching ignores case for ASCII letters
      // only.
      for (size_t k = s; k < p; ++k) t.s += char(std::tolower(static_cast<unsigned char>(src[k])));
      // isn't, doesn't
      if ((t.s == "isn" || t.s == "doesn") && (at("'t") || at("\xE2\x80\x99t"))) {
        p += at("'t") ? 2 : 4;
        t.s += "'t";
      }
      t.end = int32_t(p);
      return t;
    }
    // Symbols.
    static const char *const syms[] = {"\xE2\x89\xA0", "\xE2\x89\xA4", "\xE2\x89\xA5", "\xC3\xB7", "'s", "\xE2\x80\x99s",
                                       "<=", ">=", "+", "-", "*", "/", "^", "&", "=", "<", ">", "(", ")", "{", "}",
                                       ",", ":"};
    // The table is tried in order, so "<=" and ">=" match before "<" and ">". Alternate spellings
    // are normalised: the curly possessive to "'s", the division sign to "/", and "<="/">=" to the
    // single-character forms that compareOp checks.
    for (const char *sym : syms) {
      if (at(sym)) {
        p += std::strlen(sym);
        t.t = T::Sym; t.s = sym;
        if (t.s == "\xE2\x80\x99s") t.s = "'s";
        if (t.s == "\xC3\xB7") t.s = "/";
        if (t.s == "<=") t.s = "\xE2\x89\xA4";
        if (t.s == ">=") t.s = "\xE2\x89\xA5";
        t.end = int32_t(p);
        return t;
      }
    }
    // Any other character is an error. For a non-ASCII byte the range also covers its continuation
    // bytes.
    size_t len = 1;
    if (c >= 0x80) while (p + len < src.size() && (static_cast<unsigned char>(src[p + len]) & 0xC0) == 0x80) ++len;
    fail(kErrSyntax, "A unknown token can't go here.", t.pos, int32_t(p + len));
  }

  Tok string(Tok t) {
    bool curly = src[p] != '"';
    p += curly ? 3 : 1;
    std::string out;
    for (;;) {
      if (p >= src.size())
        fail(kErrSyntaxExpected, "Expected \"\"\" but found end of script.", t.pos, int32_t(src.size()));
      char c = src[p];
      if ((!curly && c == '"') || (curly && at("\xE2\x80\x9D"))) { p += curly ? 3 : 1; break; }
      // A backslash that is the last byte of the source is added as text, and the next pass then
      // reports the missing closing quote.
      if (c == '\\' && p + 1 < src.size()) {
        char e = src[p + 1];
        p += 2;
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          default: out += '\\'; out += e; break;
        }
        continue;
      }
      out += c;
      ++p;
    }
    t.t = T::Str; t.s = std::move(out); t.end = int32_t(p);
    return t;
  }

  // Reads digits, an optional fraction, and an optional exponent. The exponent is taken only when
  // a digit follows, so in "2e" the "e" starts the next token.
  Tok number(Tok t) {
    size_t s = p;
    bool real = false;
    while (p < src.size() && std::isdigit(static_cast<unsigned char>(src[p]))) ++p;
    if (p + 1 < src.size() && src[p] == '.' && std::isdigit(static_cast<unsigned char>(src[p + 1]))) {
      real = true;
      ++p;
      while (p < src.size() && std::isdigit(static_cast<unsigned char>(src[p]))) ++p;
    } else if (p < src.size() && src[p] == '.' && s == p) {
      real = true;
    }
    if (p < src.size() && (src[p] == 'e' || src[p] == 'E')) {
      size_t q = p + 1;
      if (q < src.size() && (src[q] == '+' || src[q] == '-')) ++q;
      if (q < src.size() && std::isdigit(static_cast<unsigned char>(src[q]))) {
        real = true;
        p = q;
        while (p < src.size() && std::isdigit(static_cast<unsigned char>(src[p]))) ++p;
      }
    }
    std::string text(src.substr(s, p - s));
    t.end = int32_t(p);
    double d = std::strtod(text.c_str(), nullptr);
    // Integers beyond the integer range are reals, as arithmetic makes them.
    if (!real && d <= 536870911.0) { t.t = T::Int; t.i = std::strtoll(text.c_str(), nullptr, 10); }
    else {
      if (!std::isfinite(d)) fail(kErrSyntax, "The number is too large.", t.pos, t.end);
      t.t = T::Real; t.r = d;
    }
    return t;
  }
};

// A recursive descent parser over the token vector. It builds named handlers in its own list,
// moves them into prog at the end of script(), and then resolves names; depth bounds recursion
// through Nest.
class Parser {
public:
  Parser(std::vector<Tok> toks, Program &prog) : t(std::move(toks)), prog(prog) {}

  // Top-level statements collect into an implicit run handler. An explicit "on run" is refused if
  // top-level statements came before it or another run exists, and any top-level statement after
  // it fails too.
  void script() {
    Handler top;
    top.name = "run";
    top.body = mk(N::Block, cur());
    bool explicitRun = false;
    skipNL();
    while (!is(T::End)) {
      if (word("on") || word("to")) {
        Handler h = handler();
        if (h.name == "run") {
          if (explicitRun || !top.body->kids.empty())
            fail(kErrSyntax, "The run handler is specified more than once.", t[p - 1].pos, t[p - 1].end);
          explicitRun = true;
          top = std::move(h);
        } else {
          if (prog.handlerIndex.count(h.name))
            fail(kErrSyntax, "The " + h.name + " handler is specified more than once.", t[p - 1].pos, t[p - 1].end);
          handlers.push_back(std::move(h));
          // handlers[0] will be run, so the index stored is size() after the push: the first named
          // handler gets 1.
          prog.handlerIndex[handlers.back().name] = int32_t(handlers.size());
        }
      } else if (word("property") || word("prop")) {
        Tok &name = expectIdent();
        if (!sym(":")) expectErr("\":\"");
        NodeP init = expr();
        int32_t slot = globalSlot(name.s);
        prog.propertyInits.emplace_back(slot, std::move(init));
      } else {
        if (explicitRun) fail(kErrSyntax, "The run handler is specified more than once.", cur().pos, cur().end);
        // topGlobals is set only while a top-level statement is parsed. A global declared there
        // therefore also enters topDecl and becomes visible in every handler.
        topGlobals = true;
        NodeP s = statement(topDecl);
        topGlobals = false;
        top.body->kids.push_back(std::move(s));
      }
      endOfLine();
    }
    prog.handlers.push_back(std::move(top));
    for (auto &h : handlers) prog.handlers.push_back(std::move(h));
    for (auto &[name, idx] : prog.handlerIndex) (void)name, (void)idx;
    // Names are resolved only after every handler and property is known, so calls and globals can
    // refer forward.
    for (auto &h : prog.handlers) resolve(h);
    // Property initialisers are resolved against a throwaway handler with no declared globals.
    // Property names resolve to their global slots and any other name to a temporary local.
    // propertyLocals records the most local slots any one initialiser needs.
    for (auto &[slot, init] : prog.propertyInits) {
      Handler dummy;
      resolveNode(*init, dummy, {});
      prog.propertyLocals = std::max(prog.propertyLocals, dummy.nlocals);
    }
  }

private:
  std::vector<Tok> t;
  Program &prog;
  size_t p = 0;
  int depth = 0;
  std::vector<Handler> handlers;
  // Globals declared outside any handler; resolve adds them to every handler's visible globals.
  std::set<std::string> topDecl;  // names declared global at the top level
  bool topGlobals = false;
  // Declarations inside the handler being parsed.
  std::set<std::string> *curGlobals = nullptr;
  std::set<std::string> curLocals;

  // These index t without a bounds check. They rely on End being the last token and on the parser
  // never stepping past it. isWord and isSym check their offsets.
  const Tok &cur() const { return t[p]; }
  bool is(T k) const { return t[p].t == k; }
  bool isWord(std::string_view w, size_t off = 0) const {
    return p + off < t.size() && t[p + off].t == T::Ident && t[p + off].s == w;
  }
  bool isSym(std::string_view s, size_t off = 0) const {
    return p + off < t.size() && t[p + off].t == T::Sym && t[p + off].s == s;
  }
  bool word(std::string_view w) { if (isWord(w)) { ++p; return true; } return false; }
  bool sym(std::string_view s) { if (isSym(s)) { ++p; return true; } return false; }
  void skipNL() { while (is(T::NL)) ++p; }

  static std::string describe(const Tok &k) {
    switch (k.t) {
      case T::End: return "end of script";
      case T::NL: return "end of line";
      case T::Ident: return "\"" + k.s + "\"";
      case T::Int: case T::Real: return "number";
      case T::Str: return "\"\"\"";
      case T::Event: return "event";
      case T::Sym: return "\"" + k.s + "\"";
    }
    return "token";
  }
  [[noreturn]] void expectErr(const std::string &what) {
    fail(kErrSyntaxExpected, "Expected " + what + " but found " + describe(cur()) + ".", cur().pos, cur().end);
  }
  void endOfLine() {
    if (is(T::NL)) { skipNL(); return; }
    if (is(T::End)) return;
    expectErr("end of line");
  }
  Tok &expectIdent() {
    if (!is(T::Ident)) expectErr("identifier");
    return t[p++];
  }
  void expectWord(std::string_view w) {
    if (!word(w)) expectErr("\"" + std::string(w) + "\"");
  }
  // A node's range starts as its first token's range. finish later stretches end to the last token
  // consumed.
  NodeP mk(N k, const Tok &at) {
    auto n = std::make_unique<Node>();
    n->k = k;
    n->pos = at.pos;
    n->end = at.end;
    return n;
  }
  void finish(Node &n) { if (p > 0) n.end = std::max(n.end, t[p - 1].end); }

  // Statements, blocks, expressions and primaries each take one level. Going past kMaxNesting is a
  // syntax error, which bounds recursion here and later in resolveNode.
  struct Nest {
    Parser &ps;
    explicit Nest(Parser &ps) : ps(ps) {
      if (++ps.depth > kMaxNesting)
        fail(kErrSyntax, "The script is nested too deeply.", ps.cur().pos, ps.cur().end);
    }
    ~Nest() { --ps.depth; }
  };

  // Returns the existing slot for a name or appends a new one, so slots run densely from 0 to
  // nglobals - 1 in order of first declaration.
  int32_t globalSlot(const std::string &name) {
    auto it = prog.globalIndex.find(name);
    if (it != prog.globalIndex.end()) return it->second;
    prog.globalIndex[name] = prog.nglobals;
    return prog.nglobals++;
  }

  // Called just after "on" or "to". An event token names the handler «...», the same name
  // OSAExecuteEvent builds for events it doesn't map. Parameters are either a parenthesised list
  // or one bare word, as in "on open theItems".
  Handler handler() {
    Handler h;
    const Tok &start = t[p - 1];
    if (is(T::Event)) {
      h.name = "\xC2\xAB" + cur().s + "\xC2\xBB";
      ++p;
    } else {
      h.name = expectIdent().s;
    }
    if (sym("(")) {
      if (!sym(")")) {
        do h.params.push_back(expectIdent().s); while (sym(","));
        if (!sym(")")) expectErr("\")\"");
      }
    } else if (is(T::Ident)) {
      h.params.push_back(expectIdent().s);  // on open theItems
    }
    std::set<std::string> globals;
    curGlobals = &globals;
    curLocals.clear();
    h.body = block({"end"});
    curGlobals = nullptr;
    expectWord("end");
    // After "end", an identifier other than the handler's own name is an error. The name itself,
    // or an event token, is skipped.
    if (is(T::Ident) && !isWord(h.name)) {
      fail(kErrSyntaxExpected, "Expected \"end\" or \"end " + h.name + "\" but found \"" + cur().s + "\".", cur().pos,
           cur().end);
    }
    if (is(T::Event)) ++p; else if (is(T::Ident)) ++p;
    (void)start;
    // Declarations travel in h.locals under keys that start with byte 0x01, which no lexed
    // identifier contains. resolve removes them before assigning slots.
    for (auto &g : globals) h.locals.emplace("\x01g" + g, -1);  // marks declared globals for resolve
    for (auto &l : curLocals) h.locals.emplace("\x01l" + l, -1);
    return h;
  }

  // Statements up to one of the terminator words (not consumed).
  NodeP block(std::initializer_list<std::string_view> stops) {
    // The rest of the opening line must be empty. The block stops before a terminator word without
    // consuming it, and reaching End first reports a missing "end". "on error" is matched as two
    // words.
    Nest nest(*this);
    NodeP b = mk(N::Block, cur());
    endOfLine();
    for (;;) {
      if (is(T::End)) expectErr("\"end\"");
      bool stop = false;
      for (auto s : stops) {
        if (s == "on error" ? (isWord("on") && isWord("error", 1)) : isWord(s)) stop = true;
      }
      if (stop) break;
      b->kids.push_back(statement(curGlobals ? *curGlobals : topDecl));
      endOfLine();
    }
    return b;
  }

  // The word after "end" is optional, so a bare "end" closes any block. A different word is not
  // consumed and then fails at endOfLine.
  void endKeyword(std::string_view w) {
    expectWord("end");
    word(w);
  }

  NodeP statement(std::set<std::string> &globals) {
    Nest nest(*this);
    const Tok &st = cur();
    if (word("set")) {
      NodeP n = mk(N::Set, st);
      n->kids.push_back(target());
      expectWord("to");
      n->kids.push_back(expr());
      finish(*n);
      return n;
    }
    // The value is parsed first but the target is stored first, giving the same child order as
    // set: target, then value.
    if (word("copy")) {
      NodeP n = mk(N::Copy, st);
      NodeP v = expr();
      expectWord("to");
      n->kids.push_back(target());
      n->kids.push_back(std::move(v));
      finish(*n);
      return n;
    }
    if (word("if")) return ifStatement(st);
    if (word("repeat")) return repeat(st);
    if (word("exit")) { expectWord("repeat"); return mk(N::Exit, st); }
    if (word("return")) {
      NodeP n = mk(N::Return, st);
      // The value is optional. It is also absent when "else" or "end" follows, so a one-line "if x
      // then return" parses.
      if (!is(T::NL) && !is(T::End) && !isWord("else") && !isWord("end")) n->kids.push_back(expr());
      finish(*n);
      return n;
    }
    if (word("error")) {
      NodeP n = mk(N::Error, st);
      NodeP msg, num;
      // "number of x" is an expression and is read as the message. "number" followed by anything
      // else starts the number clause. There are always two children, and either may be null.
      if (!is(T::NL) && !is(T::End) && !(isWord("number") && !isWord("of", 1))) msg = expr();
      if (word("number")) num = expr();
      n->kids.push_back(std::move(msg));
      n->kids.push_back(std::move(num));
      finish(*n);
      return n;
    }
    // The children are the body, the handler block, the message variable and the number variable.
    // The last three are null when there is no "on error" part.
    if (word("try")) {
      NodeP n = mk(N::Try, st);
      n->kids.push_back(block({"on error", "end"}));
      NodeP msgVar, numVar, handler;
      if (word("on")) {
        expectWord("error");
        if (is(T::Ident) && !isWord("number")) msgVar = varNode(t[p++]);
        if (word("number")) numVar = varNode(expectIdent());
        handler = block({"end"});
      }
      endKeyword("try");
      n->kids.push_back(std::move(handler));
      n->kids.push_back(std::move(msgVar));
      n->kids.push_back(std::move(numVar));
      finish(*n);
      return n;
    }
    if (word("log")) {
      NodeP n = mk(N::Log, st);
      n->kids.push_back(expr());
      return n;
    }
    // Both forms produce a Nop. A global gets its slot immediately; a local is only noted in
    // curLocals for handler() to pass on.
    if (word("global") || word("local")) {
      bool global = t[p - 1].s == "global";
      do {
        Tok &name = expectIdent();
        if (global) {
          globals.insert(name.s);
          if (topGlobals) topDecl.insert(name.s);
          globalSlot(name.s);
        } else {
          curLocals.insert(name.s);
        }
      } while (sym(","));
      return mk(N::Nop, st);
    }
    if (word("tell")) return tell(st);
    NodeP n = mk(N::ExprStmt, st);
    n->kids.push_back(expr());
    finish(*n);
    return n;
  }

  NodeP tell(const Tok &st) {
    // The children are the application expression, then either one command ("tell application "X"
    // to quit") or a Block of commands up to "end tell".
    NodeP n = mk(N::TellBlock, st);
    expectWord("application");
    n->kids.push_back(primary());
    if (word("to")) {
      n->kids.push_back(command());
      finish(*n);
      return n;
    }
    NodeP b = mk(N::Block, cur());
    endOfLine();
    while (!isWord("end")) {
      if (is(T::End)) expectErr("\"end\"");
      b->kids.push_back(command());
      endOfLine();
    }
    endKeyword("tell");
    n->kids.push_back(std::move(b));
    finish(*n);
    return n;
  }

  // Commands inside tell application: activate, quit, open x, run, «event ccccIIII» x.
  NodeP command() {
    // The four known words and «event» tokens become Command nodes carrying an event class and ID.
    // Any other line is parsed as an ordinary statement, so any statement may appear inside a tell
    // block.
    const Tok &st = cur();
    NodeP n = mk(N::Command, st);
    // Packs four characters into a code, high byte first, the same order fourCC in OSA.cpp reads
    // back.
    auto fc = [](const char *s) {
      return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
             uint32_t(uint8_t(s[3]));
    };
    if (word("activate")) { n->evClass = fc("misc"); n->evID = fc("actv"); }
    else if (word("quit")) { n->evClass = fc("aevt"); n->evID = fc("quit"); }
    else if (word("run")) { n->evClass = fc("aevt"); n->evID = fc("oapp"); }
    else if (word("open")) { n->evClass = fc("aevt"); n->evID = fc("odoc"); n->kids.push_back(expr()); }
    else if (is(T::Event)) {
      std::string code = cur().s;
      // The token must be "event " followed by eight characters, 14 bytes in all. Bytes 6 to 9 are
      // the class and 10 to 13 the ID. An argument follows unless the line ends.
      if (code.rfind("event ", 0) != 0 || code.size() != 14)
        fail(kErrSyntax, "A \xC2\xAB" + code + "\xC2\xBB can't go here.", cur().pos, cur().end);
      n->evClass = fc(code.c_str() + 6);
      n->evID = fc(code.c_str() + 10);
      ++p;
      if (!is(T::NL) && !is(T::End)) n->kids.push_back(expr());
    } else {
      NodeP s = statement(curGlobals ? *curGlobals : topDecl);
      return s;
    }
    finish(*n);
    return n;
  }

  // "then" is optional. If anything other than a line end follows the condition, it is a one-line
  // if whose single statement forms the block. Otherwise the children alternate condition and
  // block per "else if", with any final else block last. "if a … else if b … else … end if" gives
  // [a, A, b, B, E], so an odd count means an else exists.
  NodeP ifStatement(const Tok &st) {
    NodeP n = mk(N::If, st);
    n->kids.push_back(expr());
    word("then");
    if (!is(T::NL)) {  // one-line if
      NodeP b = mk(N::Block, cur());
      b->kids.push_back(statement(curGlobals ? *curGlobals : topDecl));
      n->kids.push_back(std::move(b));
      finish(*n);
      return n;
    }
    n->kids.push_back(block({"else", "end"}));
    while (word("else")) {
      if (word("if")) {
        n->kids.push_back(expr());
        word("then");
        n->kids.push_back(block({"else", "end"}));
      } else {
        n->kids.push_back(block({"end"}));
        break;
      }
    }
    endKeyword("if");
    finish(*n);
    return n;
  }

  // Children by form: while and until give [cond, body]; "with … from" gives [var, start, end,
  // step or null, body]; "with … in" gives [var, list, body]; a bare repeat gives [body]; "repeat
  // n times" gives [n, body].
  NodeP repeat(const Tok &st) {
    NodeP n;
    if (word("while")) { n = mk(N::RepeatWhile, st); n->kids.push_back(expr()); }
    else if (word("until")) { n = mk(N::RepeatUntil, st); n->kids.push_back(expr()); }
    else if (word("with")) {
      NodeP var = varNode(expectIdent());
      if (word("from")) {
        n = mk(N::RepeatFrom, st);
        n->kids.push_back(std::move(var));
        n->kids.push_back(expr());
        expectWord("to");
        n->kids.push_back(expr());
        n->kids.push_back(word("by") ? expr() : nullptr);
      } else if (word("in")) {
        n = mk(N::RepeatIn, st);
        n->kids.push_back(std::move(var));
        n->kids.push_back(expr());
      } else {
        expectErr("\"from\" or \"in\"");
      }
    } else if (is(T::NL)) {
      n = mk(N::RepeatForever, st);
    } else {
      n = mk(N::RepeatTimes, st);
      n->kids.push_back(expr());
      expectWord("times");
    }
    n->kids.push_back(block({"end"}));
    endKeyword("repeat");
    finish(*n);
    return n;
  }

  NodeP varNode(const Tok &tk) {
    NodeP n = mk(N::Var, tk);
    n->name = tk.s;
    return n;
  }

  // "end of x" and "beginning of x" become an Elem with a null index and name set to that word.
  // Otherwise the target must be a variable, element, field or text item delimiters, or a list of
  // plain variables as in "set {a, b} to …".
  NodeP target() {
    if ((isWord("end") || isWord("beginning")) && isWord("of", 1)) {
      const Tok &st = cur();
      NodeP n = mk(N::Elem, st);
      n->name = st.s;
      p += 2;
      n->kids.push_back(nullptr);
      n->kids.push_back(primary());
      finish(*n);
      return n;
    }
    NodeP n = primary();
    switch (n->k) {
      case N::Var: case N::Elem: case N::Field: case N::TIDs: return n;
      case N::ListLit:
        for (auto &k : n->kids)
          if (k->k != N::Var) fail(kErrSyntax, "Can't set this.", k->pos, k->end);
        return n;
      default: fail(kErrSyntax, "Can't set this.", n->pos, n->end);
    }
  }

  // ---- expressions, lowest precedence first --------------------------------------------
  NodeP expr() { Nest nest(*this); return orExpr(); }

  // depth is one more than the deeper operand, so a+b+c, built left-leaning by the loops, has
  // depth 3. Loops don't take Nest levels, so this cap is what bounds long chains; exceeding
  // kMaxExpressionDepth is a syntax error.
  NodeP binary(Op op, NodeP a, NodeP b) {
    auto n = std::make_unique<Node>();
    n->k = N::Binary;
    n->op = op;
    n->pos = a->pos;
    n->end = b->end;
    n->depth = std::max(a->depth, b->depth) + 1;
    if (n->depth > kMaxExpressionDepth) fail(kErrSyntax, "The expression is too complex.", n->pos, n->end);
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }

  NodeP orExpr() {
    NodeP a = andExpr();
    while (word("or")) a = binary(Op::Or, std::move(a), andExpr());
    return a;
  }
  NodeP andExpr() {
    NodeP a = notExpr();
    while (word("and")) a = binary(Op::And, std::move(a), notExpr());
    return a;
  }
  // Right-recursive, so "not not x" nests. Each not takes a Nest level.
  NodeP notExpr() {
    if (isWord("not")) {
      Nest nest(*this);
      const Tok &st = t[p++];
      NodeP n = mk(N::Not, st);
      n->kids.push_back(notExpr());
      finish(*n);
      return n;
    }
    return compare();
  }

  // Reads a comparison operator in symbols or words; false when none is next.
  bool compareOp(Op &op) {
    size_t save = p;
    auto w = [&](std::initializer_list<std::string_view> ws) {
      size_t q = p;
      for (auto x : ws) {
        if (!(q < t.size() && t[q].t == T::Ident && t[q].s == x)) return false;
        ++q;
      }
      p = q;
      return true;
    };
    if (sym("=")) { op = Op::Eq; return true; }
    if (sym("\xE2\x89\xA0")) { op = Op::Ne; return true; }
    if (sym("<")) { op = Op::Lt; return true; }
    if (sym(">")) { op = Op::Gt; return true; }
    if (sym("\xE2\x89\xA4")) { op = Op::Le; return true; }
    if (sym("\xE2\x89\xA5")) { op = Op::Ge; return true; }
    if (w({"is", "not", "equal", "to"}) || w({"is", "not", "equal"}) || w({"isn't", "equal", "to"}) ||
        w({"does", "not", "equal"}) || w({"doesn't", "equal"}) || w({"is", "not", "in"}) ||
        w({"isn't", "in"})) {
      // These phrases mean either "not equal" or "not in", and the last word tells them apart: "x
      // is not in y" ends with "in" and gives NotIn.
      op = t[p - 1].s == "in" ? Op::NotIn : Op::Ne;
      return true;
    }
    // "is not greater than" means less than or equal, and "is not less than" means greater than or
    // equal.
    if (w({"is", "less", "than", "or", "equal", "to"}) || w({"is", "not", "greater", "than"})) { op = Op::Le; return true; }
    if (w({"is", "greater", "than", "or", "equal", "to"}) || w({"is", "not", "less", "than"})) { op = Op::Ge; return true; }
    if (w({"is", "less", "than"}) || w({"comes", "before"})) { op = Op::Lt; return true; }
    if (w({"is", "greater", "than"}) || w({"comes", "after"})) { op = Op::Gt; return true; }
    if (w({"is", "equal", "to"}) || w({"equals"}) || w({"is", "equal"})) { op = Op::Eq; return true; }
    if (w({"is", "in"}) || w({"is", "contained", "by"})) { op = Op::In; return true; }
    if (w({"does", "not", "contain"}) || w({"doesn't", "contain"})) { op = Op::NotContains; return true; }
    if (w({"contains"}) || w({"contain"})) { op = Op::Contains; return true; }
    if (w({"starts", "with"}) || w({"start", "with"}) || w({"begins", "with"}) || w({"begin", "with"})) {
      op = Op::Starts;
      return true;
    }
    if (w({"ends", "with"}) || w({"end", "with"})) { op = Op::Ends; return true; }
    if (w({"is", "not"}) || w({"isn't"})) { op = Op::Ne; return true; }
    if (w({"is"})) { op = Op::Eq; return true; }
    p = save;
    return false;
  }

  // Comparisons chain left to right, so "a < b = c" means (a < b) = c.
  NodeP compare() {
    NodeP a = asExpr();
    Op op;
    while (compareOp(op)) a = binary(op, std::move(a), asExpr());
    return a;
  }

  // "as" binds tighter than comparisons and looser than &, so "a & b as text" coerces the
  // concatenation. "unicode text" is read as text. The node's range starts at its operand.
  NodeP asExpr() {
    NodeP a = concat();
    while (isWord("as")) {
      ++p;
      Tok &c = expectIdent();
      static const std::map<std::string, Cls> classes = {
          {"text", Cls::Text}, {"string", Cls::Text}, {"integer", Cls::Integer}, {"real", Cls::Real},
          {"number", Cls::Number}, {"list", Cls::List}, {"boolean", Cls::Boolean}, {"record", Cls::Record}};
      std::string name = c.s;
      if (name == "unicode" && isWord("text")) { ++p; name = "text"; }
      auto it = classes.find(name);
      if (it == classes.end()) fail(kErrSyntaxExpected, "Expected class name but found \"" + c.s + "\".", c.pos, c.end);
      NodeP n = mk(N::As, c);
      n->pos = a->pos;
      n->cls = it->second;
      n->name = name;
      n->kids.push_back(std::move(a));
      finish(*n);
      a = std::move(n);
    }
    return a;
  }
  NodeP concat() {
    NodeP a = additive();
    while (sym("&")) a = binary(Op::Concat, std::move(a), additive());
    return a;
  }
  NodeP additive() {
    NodeP a = multiplicative();
    for (;;) {
      if (sym("+")) a = binary(Op::Add, std::move(a), multiplicative());
      else if (sym("-")) a = binary(Op::Sub, std::move(a), multiplicative());
      else return a;
    }
  }
  NodeP multiplicative() {
    NodeP a = power();
    for (;;) {
      if (sym("*")) a = binary(Op::Mul, std::move(a), power());
      else if (sym("/")) a = binary(Op::Div, std::move(a), power());
      else if (word("div")) a = binary(Op::IntDiv, std::move(a), power());
      else if (word("mod")) a = binary(Op::Mod, std::move(a), power());
      else return a;
    }
  }
  // Right-associative through recursion, so 2^3^2 is 2^(3^2).
  NodeP power() {
    NodeP a = unary();
    if (sym("^")) {
      Nest nest(*this);
      return binary(Op::Pow, std::move(a), power());
    }
    return a;
  }
  // A leading "+" is dropped. A minus applied to a number literal is folded into it, so "-5" is
  // Lit -5 and "--5" is Lit 5. Any other operand gets a Neg node.
  NodeP unary() {
    if (isSym("-") || isSym("+")) {
      Nest nest(*this);
      const Tok &st = t[p++];
      NodeP operand = unary();
      if (st.s == "+") return operand;
      if (operand->k == N::Lit && operand->lit.k == Value::K::Int) { operand->lit.i = -operand->lit.i; operand->pos = st.pos; return operand; }
      if (operand->k == N::Lit && operand->lit.k == Value::K::Real) { operand->lit.r = -operand->lit.r; operand->pos = st.pos; return operand; }
      NodeP n = mk(N::Neg, st);
      n->kids.push_back(std::move(operand));
      finish(*n);
      return n;
    }
    return primary();
  }

  // plural tells "items of x" (every item) apart from "item 2 of x". "text" by itself is singular.
  static bool elemClass(const std::string &w, Cls &c, bool &plural) {
    static const std::map<std::string, std::pair<Cls, bool>> m = {
        {"item", {Cls::Item, false}}, {"items", {Cls::Item, true}}, {"character", {Cls::Char, false}},
        {"characters", {Cls::Char, true}}, {"char", {Cls::Char, false}}, {"chars", {Cls::Char, true}},
        {"word", {Cls::Word, false}}, {"words", {Cls::Word, true}}, {"paragraph", {Cls::Para, false}},
        {"paragraphs", {Cls::Para, true}}, {"text", {Cls::Text, false}}};
    auto it = m.find(w);
    if (it == m.end()) return false;
    c = it->second.first;
    plural = it->second.second;
    return true;
  }

  // After a class word: "of"/"in" and the container.
  NodeP container() {
    if (!word("of") && !word("in")) expectErr("\"of\"");
    return primary();
  }

  // An element class word at p (item, text item, characters, ...); advances past it.
  bool readClass(Cls &c, bool &plural) {
    // "text item" and "text items" are checked first as two words, before "text" alone could
    // match.
    if (isWord("text") && (isWord("item", 1) || isWord("items", 1))) {
      plural = t[p + 1].s == "items";
      c = Cls::TextItem;
      p += 2;
      return true;
    }
    if (is(T::Ident) && elemClass(cur().s, c, plural)) { ++p; return true; }
    return false;
  }

  // last and back give -1, counted from the end; first and front give 1.
  static bool ordinal(const std::string &w, int64_t &idx) {
    static const std::map<std::string, int64_t> m = {{"first", 1},  {"second", 2}, {"third", 3}, {"fourth", 4},
                                                     {"fifth", 5},  {"sixth", 6},  {"seventh", 7}, {"eighth", 8},
                                                     {"ninth", 9},  {"tenth", 10}, {"last", -1}, {"front", 1},
                                                     {"back", -1}};
    auto it = m.find(w);
    if (it == m.end()) return false;
    idx = it->second;
    return true;
  }

  // Possessives chain: "x's length", "x's name". The name applescript must be followed by "text
  // item delimiters"; any other word after its possessive is an error.
  NodeP primary() {
    Nest nest(*this);
    NodeP n = primaryCore();
    // Possessive: x's length, x's item 1, AppleScript's text item delimiters
    while (isSym("'s")) {
      const Tok &st = t[p++];
      if (n->k == N::Var && n->name == "applescript") {
        if (word("text") && word("item") && word("delimiters")) { n = mk(N::TIDs, st); continue; }
        expectErr("\"text item delimiters\"");
      }
      NodeP owner = std::move(n);
      if (word("length")) { n = mk(N::Length, st); n->kids.push_back(std::move(owner)); continue; }
      if (word("count")) { n = mk(N::Count, st); n->kids.push_back(std::move(owner)); continue; }
      Tok &f = expectIdent();
      n = mk(N::Field, f);
      n->name = f.s;
      n->kids.push_back(std::move(owner));
    }
    return n;
  }

  // Leading "the" words are skipped. A parenthesised expression returns its inner node without a
  // wrapper.
  NodeP primaryCore() {
    const Tok &st = cur();
    while (word("the")) {}
    const Tok &s2 = cur();
    switch (s2.t) {
      case T::Int: { NodeP n = mk(N::Lit, s2); n->lit = Value::integer(s2.i); ++p; return n; }
      case T::Real: { NodeP n = mk(N::Lit, s2); n->lit = Value::real(s2.r); ++p; return n; }
      case T::Str: { NodeP n = mk(N::Lit, s2); n->lit = Value::text(s2.s); ++p; return n; }
      case T::Sym:
        if (sym("(")) {
          NodeP e = expr();
          if (!sym(")")) expectErr("\")\"");
          return e;
        }
        if (sym("{")) return braces(s2);
        expectErr("expression");
      case T::Ident: break;
      default: expectErr("expression");
    }
    (void)st;
    const std::string w = s2.s;
    if (w == "true" || w == "false") { ++p; NodeP n = mk(N::Lit, s2); n->lit = Value::boolean(w == "true"); return n; }
    if (w == "missing" && isWord("value", 1)) { p += 2; NodeP n = mk(N::Lit, s2); n->lit = Value::missing(); finish(*n); return n; }
    if (w == "pi") { ++p; NodeP n = mk(N::Lit, s2); n->lit = Value::real(M_PI); return n; }
    if (w == "linefeed" || w == "tab" || w == "space" || w == "quote") {
      ++p;
      NodeP n = mk(N::Lit, s2);
      n->lit = Value::text(w == "linefeed" ? "\n" : w == "tab" ? "\t" : w == "space" ? " " : "\"");
      return n;
    }
    if (w == "result") { ++p; return mk(N::Result, s2); }
    if (w == "text" && isWord("item", 1) && isWord("delimiters", 2)) { p += 3; NodeP n = mk(N::TIDs, s2); finish(*n); return n; }
    // "my x" parses as x.
    if (w == "my" && p + 1 < t.size() && t[p + 1].t == T::Ident) { ++p; return primaryCore(); }
    // count, length, rest, reverse and number start a special form when "of" follows. count also
    // starts one without "of" when the next token could begin an operand, as in "count items of x"
    // or "count x", but not in "count)" or "count + 1", where count is an ordinary name.
    if ((w == "count" || w == "length" || w == "rest" || w == "reverse" || w == "number") &&
        (isWord("of", 1) || (w == "count" && !isWord("of", 1) && p + 1 < t.size() &&
                             (t[p + 1].t == T::Ident || t[p + 1].t == T::Sym) && !isSym(")", 1) && !isSym(",", 1) &&
                             !isSym("&", 1) && !isSym("=", 1) && !isSym("+", 1) && !isSym("-", 1) && t[p+1].t != T::NL))) {
      ++p;
      N k = (w == "count" || w == "number") ? N::Count : w == "length" ? N::Length : w == "rest" ? N::Rest : N::Reverse;
      NodeP n = mk(k, s2);
      // "count <class> of x" counts an Every node, and no plural is required, so "count item of x"
      // is accepted too. Otherwise the operand is a primary.
      if (w == "count" && !isWord("of")) {
        Cls c; bool plural;
        size_t save = p;
        if (readClass(c, plural) && (isWord("of") || isWord("in"))) {
          NodeP every = mk(N::Every, t[save]);
          every->cls = c;
          every->kids.push_back(container());
          n->kids.push_back(std::move(every));
        } else {
          p = save;
          n->kids.push_back(primary());
        }
        finish(*n);
        return n;
      }
      word("of");
      // count of items of x, number of characters of x
      Cls c; bool plural;
      size_t save = p;
      // After "of", only count and number look for a class, and only a plural one. "number of
      // characters of s" gives Count(Every(Char, s)); "count of x" counts x itself.
      if ((k == N::Count) && readClass(c, plural) && plural && (isWord("of") || isWord("in"))) {
        NodeP every = mk(N::Every, t[save]);
        every->cls = c;
        every->kids.push_back(container());
        n->kids.push_back(std::move(every));
      } else {
        p = save;
        n->kids.push_back(primary());
      }
      finish(*n);
      return n;
    }
    // Element access.
    int64_t ord = 0;
    // "first item of x" gives an Elem with literal index 1, "last word of s" index -1, and "every
    // paragraph of s" an Every. Without a class and of/in, p is rewound and the word parses on as
    // a name.
    if ((ordinal(w, ord) || w == "every") && p + 1 < t.size()) {
      size_t save = p;
      ++p;
      Cls c; bool plural;
      if (readClass(c, plural) && (isWord("of") || isWord("in"))) {
        NodeP n;
        if (w == "every") n = mk(N::Every, s2);
        else { n = mk(N::Elem, s2); NodeP idx = mk(N::Lit, s2); idx->lit = Value::integer(ord); n->kids.push_back(std::move(idx)); }
        n->cls = c;
        n->kids.push_back(container());
        finish(*n);
        return n;
      }
      p = save;
    }
    {
      size_t save = p;
      Cls c; bool plural;
      // A plural class before of/in gives Every. A class before an operand gives an indexed Elem,
      // and "thru"/"through" makes a range, as in "characters 2 thru 4 of s". The stop list lets a
      // class word before an operator or line end fall back to a name, as "text" does in "set text
      // to".
      if (readClass(c, plural)) {
        if (plural && (isWord("of") || isWord("in"))) {
          NodeP n = mk(N::Every, s2);
          n->cls = c;
          n->kids.push_back(container());
          finish(*n);
          return n;
        }
        if (!is(T::NL) && !is(T::End) && !isWord("of") && !isSym(")") && !isSym(",") && !isSym("}") && !isWord("to") &&
            !isSym("&") && !isSym("=") && !isWord("then") && !isWord("as") && !isWord("is")) {
          NodeP idx = unary();
          if (word("thru") || word("through")) {
            NodeP n = mk(N::ElemRange, s2);
            n->cls = c;
            n->kids.push_back(std::move(idx));
            n->kids.push_back(unary());
            n->kids.push_back(container());
            finish(*n);
            return n;
          }
          NodeP n = mk(N::Elem, s2);
          n->cls = c;
          n->kids.push_back(std::move(idx));
          n->kids.push_back(container());
          finish(*n);
          return n;
        }
        p = save;
      }
    }
    // Handler call.
    if (p + 1 < t.size() && t[p + 1].t == T::Sym && t[p + 1].s == "(") {
      NodeP n = mk(N::Call, s2);
      n->name = w;
      p += 2;
      if (!sym(")")) {
        do n->kids.push_back(expr()); while (sym(","));
        if (!sym(")")) expectErr("\")\"");
      }
      finish(*n);
      return n;
    }
    static const std::set<std::string> reserved = {"end", "then", "else", "to", "of", "in", "and", "or", "not", "if",
                                                   "repeat", "set", "copy", "return", "error", "try", "on", "thru",
                                                   "times", "from", "by", "div", "mod", "as", "is", "contains",
                                                   "global", "local", "property", "tell", "exit", "with", "while",
                                                   "until", "log"};
    // Reserved words can't be names and report "Expected expression".
    if (reserved.count(w)) expectErr("expression");
    ++p;
    // Record field: name of r
    if (isWord("of") && (p + 1 < t.size()) && t[p + 1].t != T::NL && t[p + 1].t != T::End) {
      NodeP n = mk(N::Field, s2);
      n->name = w;
      ++p;
      n->kids.push_back(primary());
      finish(*n);
      return n;
    }
    return varNode(s2);
  }

  // {} is an empty list. It is a record if the first item is label:value, and then every item must
  // be one; a later bare item fails. Each field is stored as a Nop node named by its label,
  // without the pipe marker, holding the value.
  NodeP braces(const Tok &st) {
    NodeP list = mk(N::ListLit, st);
    if (sym("}")) { finish(*list); return list; }
    // A record if the first item is label:value.
    bool record = (is(T::Ident)) && isSym(":", 1);
    NodeP rec = mk(N::RecordLit, st);
    do {
      if (record) {
        Tok &label = expectIdent();
        if (!sym(":")) expectErr("\":\"");
        NodeP v = expr();
        NodeP wrap = mk(N::Nop, label);
        wrap->name = label.s[0] == '|' ? label.s.substr(1) : label.s;
        wrap->kids.push_back(std::move(v));
        rec->kids.push_back(std::move(wrap));
      } else {
        list->kids.push_back(expr());
      }
    } while (sym(","));
    if (!sym("}")) expectErr("\"}\"");
    NodeP out = record ? std::move(rec) : std::move(list);
    finish(*out);
    return out;
  }

  // ---- name resolution -----------------------------------------------------------------
  void resolve(Handler &h) {
    std::set<std::string> declGlobal, declLocal;
    for (auto it = h.locals.begin(); it != h.locals.end();) {
      if (it->first.rfind("\x01g", 0) == 0) declGlobal.insert(it->first.substr(2));
      else if (it->first.rfind("\x01l", 0) == 0) declLocal.insert(it->first.substr(2));
      else { ++it; continue; }
      it = h.locals.erase(it);
    }
    for (auto &param : h.params) local(h, param);
    std::set<std::string> globals = declGlobal;
    globals.insert(topDecl.begin(), topDecl.end());
    for (auto &l : declLocal) { globals.erase(l); local(h, l); }
    resolveNode(*h.body, h, globals);
  }

  // Returns the existing slot or appends the next one, so a handler's locals are numbered 0 to
  // nlocals - 1.
  int32_t local(Handler &h, const std::string &name) {
    auto it = h.locals.find(name);
    if (it != h.locals.end()) return it->second;
    h.locals[name] = h.nlocals;
    return h.nlocals++;
  }

  // A variable becomes Global only when it isn't already a local, has a global slot, and is either
  // declared global in scope or is a property; properties need no declaration. Any other name
  // becomes a local, so an undeclared name used in two handlers is two separate variables. A call
  // whose name isn't in handlerIndex, including run, gets -1. Null children are skipped.
  void resolveNode(Node &n, Handler &h, const std::set<std::string> &globals) {
    if (n.k == N::Var) {
      auto g = prog.globalIndex.find(n.name);
      bool isProperty = false;
      for (auto &[slot, init] : prog.propertyInits)
        if (g != prog.globalIndex.end() && slot == g->second) isProperty = true;
      if (!h.locals.count(n.name) && g != prog.globalIndex.end() && (globals.count(n.name) || isProperty)) {
        n.k = N::Global;
        n.slot = g->second;
      } else {
        n.slot = local(h, n.name);
      }
    } else if (n.k == N::Call) {
      auto it = prog.handlerIndex.find(n.name);
      n.handler = it == prog.handlerIndex.end() ? -1 : it->second;
    }
    for (auto &k : n.kids)
      if (k) resolveNode(*k, h, globals);
  }
};

}  // namespace

// Exposes validUTF8 outside the anonymous namespace.
bool validUTF8Source(std::string_view s) { return validUTF8(s); }

// Invalid UTF-8 is rejected before lexing, with a range covering the whole source. The lexer views
// prog->source, the Program's own copy, so token offsets match the stored source. The whole source
// is lexed before parsing begins. Syntax errors return null with err set; other exceptions
// propagate to the caller.
std::unique_ptr<Program> compileProgram(std::string_view source, ScriptError &err) {
  if (!validUTF8(source)) {
    err = ScriptError{kErrSyntax, "The script contains text that is not valid UTF-8.", 0, int32_t(source.size())};
    return nullptr;
  }
  auto prog = std::make_unique<Program>();
  prog->source = std::string(source);
  try {
    Lexer lex(prog->source);
    Parser ps(lex.run(), *prog);
    ps.script();
  } catch (SyntaxFail &f) {
    err = f.e;
    return nullptr;
  }
  return prog;
}

}  // namespace osa
