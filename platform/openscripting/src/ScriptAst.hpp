// ScriptAst.hpp: the syntax tree of a compiled script; variables are resolved to slots when compiled.
#pragma once

#include "ScriptInternal.hpp"

#include <map>

namespace osa {

enum class N : uint8_t {
  // expressions
  Lit, Var, Global, TIDs, Result, ListLit, RecordLit, Binary, Not, Neg, As, Call,
  Elem, ElemRange, Every, Count, Length, Field, Rest, Reverse, Tell,
  // statements
  Block, Set, Copy, If, RepeatForever, RepeatTimes, RepeatWhile, RepeatUntil, RepeatFrom, RepeatIn,
  Exit, Return, Error, Try, Log, ExprStmt, Nop, TellBlock, Command
};

enum class Op : uint8_t {
  Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Contains, NotContains,
  In, NotIn, Starts, Ends
};

enum class Cls : uint8_t { Item, Char, Word, Para, TextItem, Text, Integer, Real, Number, List, Boolean, Record };

struct Node {
  N k;
  Op op = Op::Add;
  Cls cls = Cls::Item;
  int32_t pos = 0, end = 0;
  int32_t slot = -1;       // variables: local slot, or global slot for N::Global
  Value lit;               // literals
  std::string name;        // variables, calls, fields, handler names
  std::vector<std::unique_ptr<Node>> kids;
  int32_t handler = -1;    // calls: resolved handler index
  int32_t depth = 1;       // expressions: the depth of the tree below
  uint32_t evClass = 0, evID = 0;  // commands inside tell
};
using NodeP = std::unique_ptr<Node>;

struct Handler {
  std::string name;  // lower case
  std::vector<std::string> params;
  int32_t nlocals = 0;
  NodeP body;
  std::map<std::string, int32_t> locals;
};

struct Program {
  std::string source;
  std::vector<Handler> handlers;  // handlers[0] is the run handler (top level or explicit)
  std::map<std::string, int32_t> handlerIndex;
  std::map<std::string, int32_t> globalIndex;
  std::vector<std::pair<int32_t, NodeP>> propertyInits;  // global slot, initial value
  int32_t nglobals = 0;
  int32_t propertyLocals = 0;
};

}  // namespace osa
