// script_language_test.cpp: small scripts and what they display, run through the scripting interface.
#include <OpenScripting/OSA.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The result of one runScript call. text holds the display on success or the message on a script
// error. number stays 0 unless a script error was read.
struct Outcome {
  OSAError err;
  std::string text;  // display text of the result, or the error message
  SInt32 number = 0;
};

// Copies a descriptor's bytes into a string sized by AEGetDescDataSize. A descriptor with no data
// gives "".
std::string textOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

// Opens and closes a fresh instance per call, so no property, global or text item delimiter
// setting carries from one script to the next. The script is compiled, then executed. On success
// the value is displayed in displayMode, and on errOSAScriptError the message and number are
// fetched.
Outcome runScript(const std::string &source, SInt32 displayMode = kOSAModeDisplayForHumans) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  EXPECT_NE(k, nullptr);
  AEDesc src;
  AECreateDesc(typeUTF8Text, source.data(), Size(source.size()), &src);
  OSAID script = kOSANullScript, value = kOSANullScript;
  // Brace initialisation takes err from the compile and sets text to "". number keeps its default
  // of 0.
  Outcome out{OSACompile(k, &src, kOSAModeNull, &script), ""};
  AEDisposeDesc(&src);
  if (out.err == noErr) out.err = OSAExecute(k, script, kOSANullScript, kOSAModeNull, &value);
  AEDesc text;
  // A script whose last statement yields nothing leaves value at kOSANullScript, so text stays "".
  // Any error other than a script error also leaves text empty and number 0.
  if (out.err == noErr && value != kOSANullScript) {
    EXPECT_EQ(OSADisplay(k, value, typeUTF8Text, displayMode, &text), noErr);
    out.text = textOf(text);
    AEDisposeDesc(&text);
  } else if (out.err == errOSAScriptError) {
    EXPECT_EQ(OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, &text), noErr);
    out.text = textOf(text);
    AEDisposeDesc(&text);
    AEDesc num;
    // The number is requested as typeSInt32 and copied straight into the four-byte field.
    EXPECT_EQ(OSAScriptError(k, kOSAErrorNumber, typeSInt32, &num), noErr);
    AEGetDescData(&num, &out.number, sizeof out.number);
    AEDisposeDesc(&num);
  }
  EXPECT_EQ(CloseComponent(k), noErr);
  return out;
}

struct Case {
  const char *source;
  const char *display;
};

// Each row runs in its own instance and must succeed with exactly the given display text. Failure
// output shows the source and what came back.
void runTable(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Outcome o = runScript(cases[i].source);
    EXPECT_EQ(o.err, noErr) << cases[i].source << " -> " << o.text;
    EXPECT_EQ(o.text, cases[i].display) << cases[i].source;
  }
}

// Checks literals, precedence and arithmetic results. 2 ^ 10 is the real 1024.0, and ^ groups
// right to left, so 2 ^ 3 ^ 2 is 2 ^ 9 = 512.0. 536870911 + 1 displays as a real, and -7 mod 3
// keeps the left operand's sign, giving -1.
TEST(ScriptLanguage, LiteralsAndArithmetic) {
  static const Case cases[] = {
      {"3", "3"},
      {"return 3", "3"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"2.0", "2.0"},
      {"1.0E+10", "1.0E+10"},
      {"\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"true", "true"},
      {"missing value", "missing value"},
      {"{1, 2, \"a\"}", "{1, 2, \"a\"}"},
      {"{}", "{}"},
      {"{name:\"x\", size:3}", "{name:\"x\", size:3}"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3.5"},
      {"7 div 2", "3"},
      {"7 mod 3", "1"},
      {"-7 mod 3", "-1"},
      {"2 ^ 10", "1024.0"},
      {"2 ^ 3 ^ 2", "512.0"},
      {"536870911 + 1", "5.36870912E+8"},
      {"10 - 2 - 3", "5"},
      {"-(2 + 3)", "-5"},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"pi > 3.14", "true"},
  };
  runTable(cases, std::size(cases));
}

// Text equality ignores case, a number never equals text, and "10" < 9 compares as text. Record
// equality ignores label order, and "and" skips 1 / 0 once its left side is false. contains,
// starts with, ends with and is in work on text, lists and records.
TEST(ScriptLanguage, ComparisonsAndLogic) {
  static const Case cases[] = {
      {"1 = 1.0", "true"},
      {"1 = \"1\"", "false"},
      {"\"abc\" = \"ABC\"", "true"},
      {"2 is not 3", "true"},
      {"2 \xE2\x89\xA0 2", "false"},
      {"2 is less than 3", "true"},
      {"3 is greater than or equal to 3", "true"},
      {"2 \xE2\x89\xA4 1", "false"},
      {"2 >= 2", "true"},
      {"\"apple\" < \"banana\"", "true"},
      {"\"10\" < 9", "true"},  // text compares as text
      {"{1, 2} = {1, 2}", "true"},
      {"{a:1, b:2} = {b:2, a:1}", "true"},
      {"true and not false", "true"},
      {"false or 1 = 1", "true"},
      {"not 1 = 2", "true"},
      {"false and (1 / 0 = 1)", "false"},  // short-circuit
      {"\"hello world\" contains \"lo w\"", "true"},
      {"{1, 2, 3} contains 2", "true"},
      {"{1, 2, 3} contains {2, 3}", "true"},
      {"{1, 2, 3} does not contain 4", "true"},
      {"3 is in {1, 2, 3}", "true"},
      {"\"hello\" starts with \"he\"", "true"},
      {"\"hello\" begins with \"lo\"", "false"},
      {"\"hello\" ends with \"LO\"", "true"},
      {"{1, 2, 3} ends with {2, 3}", "true"},
      {"{a:1, b:2} contains {b:2}", "true"},
  };
  runTable(cases, std::size(cases));
}

// & follows its left operand: text on the left gives text, a number or list gives a list, and
// records merge. Item -1 is the last item, and length counts characters, so a five-character text
// with one two-byte character is 5. 2.5 as integer is 2 but 3.5 is 4, so halves round to the even
// neighbour. Delimiter changes stay within one script.
TEST(ScriptLanguage, TextListsAndCoercions) {
  static const Case cases[] = {
      {"\"a\" & \"b\" & 1", "ab1"},
      {"{1} & {2, 3}", "{1, 2, 3}"},
      {"1 & 2", "{1, 2}"},
      {"{a:1} & {b:2}", "{a:1, b:2}"},
      {"item 2 of {1, 2, 3}", "2"},
      {"item -1 of {1, 2, 3}", "3"},
      {"last item of {1, 2, 3}", "3"},
      {"first item of {4, 5}", "4"},
      {"items 2 thru 3 of {1, 2, 3, 4}", "{2, 3}"},
      {"character 1 of \"hello\"", "h"},
      {"characters 2 thru 3 of \"hello\"", "{\"e\", \"l\"}"},
      {"text 2 thru 4 of \"hello\"", "ell"},
      {"character 2 of \"h\xC3\xA9llo\"", "\xC3\xA9"},
      {"word 2 of \"the quick brown fox\"", "quick"},
      {"words of \"it's a dog\"", "{\"it's\", \"a\", \"dog\"}"},
      {"count of {1, 2, 3}", "3"},
      {"count {1, 2}", "2"},
      {"length of \"h\xC3\xA9llo\"", "5"},
      {"the length of {1, 2}", "2"},
      {"count of words of \"a b c\"", "3"},
      {"number of items of {1, 2}", "2"},
      {"paragraph 2 of \"a\nb\nc\"", "b"},
      {"rest of {1, 2, 3}", "{2, 3}"},
      {"reverse of {1, 2, 3}", "{3, 2, 1}"},
      {"name of {name:\"x\", size:3}", "x"},
      {"set r to {a:1}\nset b of r to 2\nr", "{a:1, b:2}"},
      {"set AppleScript's text item delimiters to \",\"\ntext items of \"a,b,,c\"", "{\"a\", \"b\", \"\", \"c\"}"},
      {"set AppleScript's text item delimiters to \"-\"\n{1, 2, 3} as text", "1-2-3"},
      {"{1, 2, 3} as text", "123"},
      {"text item 2 of \"a b\"", " "},  // the default delimiter splits into characters
      {"set text item delimiters to \" \"\ntext item 2 of \"a b\"", "b"},
      {"\"42\" as integer", "42"},
      {"\"3.5\" as real", "3.5"},
      {"\"7\" as number", "7"},
      {"2.5 as integer", "2"},
      {"3.5 as integer", "4"},
      {"7 as real", "7.0"},
      {"12 as text", "12"},
      {"1.5 as string", "1.5"},
      {"\"true\" as boolean", "true"},
      {"1 as boolean", "true"},
      {"3 as list", "{3}"},
      {"{a:1, b:2} as list", "{1, 2}"},
      {"\"2\" + 3", "5"},
      {"class of 3", "integer"},
  };
  runTable(cases, std::size(cases));
}

// set makes M share L's list, so changing M changes L, while copy makes a separate list. A lone
// set displays its value, and result holds the last value. Stepping from 10 to 1 by -3 visits 10,
// 7, 4, 1. A top-level variable reaches a handler only when declared global.
TEST(ScriptLanguage, ControlFlowAndVariables) {
  static const Case cases[] = {
      {"set x to 5\nx", "5"},
      {"set x to 5", "5"},
      {"set {a, b} to {1, 2}\nb", "2"},
      {"set L to {1, 2}\nset M to L\nset item 1 of M to 9\nL", "{9, 2}"},
      {"set L to {1, 2}\ncopy L to M\nset item 1 of M to 9\nL", "{1, 2}"},
      {"set L to {1}\nset end of L to 2\nset beginning of L to 0\nL", "{0, 1, 2}"},
      {"set L to {1}\nset item 1 of L to L\nL", "{{1}}"},
      {"if 1 < 2 then\n\"yes\"\nelse\n\"no\"\nend if", "yes"},
      {"if 1 > 2 then\n1\nelse if 2 > 1 then\n2\nelse\n3\nend if", "2"},
      {"set x to 0\nif x = 0 then set x to 10\nx", "10"},
      {"set s to 0\nrepeat with i from 1 to 10\nset s to s + i\nend repeat\ns", "55"},
      {"set s to {}\nrepeat with i from 10 to 1 by -3\nset s to s & i\nend repeat\ns", "{10, 7, 4, 1}"},
      {"set s to 0\nrepeat 4 times\nset s to s + 2\nend repeat\ns", "8"},
      {"set n to 0\nrepeat while n < 5\nset n to n + 1\nend repeat\nn", "5"},
      {"set n to 0\nrepeat until n = 3\nset n to n + 1\nend repeat\nn", "3"},
      {"set n to 0\nrepeat\nset n to n + 1\nif n = 7 then exit repeat\nend repeat\nn", "7"},
      {"set out to \"\"\nrepeat with c in {\"a\", \"b\"}\nset out to out & c\nend repeat\nout", "ab"},
      {"on double(x)\nreturn x * 2\nend double\ndouble(21)", "42"},
      {"on add(a, b)\na + b\nend add\nadd(1, 2)", "3"},
      {"on fact(n)\nif n \xE2\x89\xA4 1 then return 1\nreturn n * fact(n - 1)\nend fact\nfact(10)", "3628800"},
      {"to greet(who)\nreturn \"hi \" & who\nend greet\ngreet(\"bob\")", "hi bob"},
      {"on run\nreturn 5\nend run", "5"},
      {"property p : 3\non bump()\nset p to p + 1\nend bump\nbump()\np", "4"},
      {"global g\nset g to 1\non f()\nreturn g + 1\nend f\nf()", "2"},
      {"on f()\nlocal x\nset x to 3\nreturn x\nend f\nf()", "3"},
      {"try\nerror \"boom\"\non error msg\nmsg\nend try", "boom"},
      {"try\nerror \"x\" number 42\non error m number n\nn\nend try", "42"},
      {"try\nerror number 7\non error m\nm\nend try", "An error of type 7 has occurred."},
      {"try\n1 / 0\nend try\n\"after\"", "after"},
      {"try\nitem 5 of {1}\non error m number n\n{m, n}\nend try", "{\"Can't get item 5 of {1}.\", -1728}"},
      {"(* a (* nested *) comment *) 1 + 1 -- trailing\n# hash comment", "2"},
      {"1 + 1\n+ 5", "5"},  // a line end ends the statement
      {"log \"x\"\n3", "3"},
      {"set x to 1 + \xC2\xAC\n2\nx", "3"},
      {"set t to text item delimiters\nt", "{\"\"}"},
      {"set x to 4\nresult", "4"},
  };
  runTable(cases, std::size(cases));
}

// kOSAModeNull keeps text in source form with quotes. Human mode drops the quotes only around a
// top-level text, not around text inside a list.
TEST(ScriptLanguage, DisplayModes) {
  EXPECT_EQ(runScript("\"a\"", kOSAModeNull).text, "\"a\"");
  EXPECT_EQ(runScript("\"a\"", kOSAModeDisplayForHumans).text, "a");
  EXPECT_EQ(runScript("{\"a\", 1}", kOSAModeDisplayForHumans).text, "{\"a\", 1}");
}

// A handler definition, a global declaration or a comment alone produces no value, so runScript
// returns noErr with empty text.
TEST(ScriptLanguage, NoValueGivesNoResult) {
  for (const char *s : {"on f()\nend f", "global g", "-- nothing"}) {
    Outcome o = runScript(s);
    EXPECT_EQ(o.err, noErr) << s;
    EXPECT_EQ(o.text, "") << s;
  }
}

// Each row gives the number and exact message a runtime failure must report. An error raised
// without a number reports -2700, and item 0 fails with the same number as an index past the end.
TEST(ScriptLanguage, RuntimeErrors) {
  struct E {
    const char *source;
    SInt32 number;
    const char *message;
  };
  static const E cases[] = {
      {"x + 1", -2753, "The variable x is not defined."},
      {"\"abc\" as integer", -1700, "Can't make \"abc\" into type integer."},
      {"\"a\" + 1", -1700, "Can't make \"a\" into type number."},
      {"item 3 of {1, 2}", -1728, "Can't get item 3 of {1, 2}."},
      {"item 0 of {1, 2}", -1728, "Can't get item 0 of {1, 2}."},
      {"size of {name:1}", -1728, "Can't get size of {name:1}."},
      {"error \"custom\"", -2700, "custom"},
      {"error \"n\" number 123", 123, "n"},
      {"nothing()", -1708, "script doesn't understand the \"nothing\" message."},
      {"1 / 0", -2701, "Can't divide 1 by zero."},
      {"on f(a)\nend f\nf(1, 2)", -1721, "{1, 2} doesn't match the parameters {a} for f."},
      {"set x to 1\non f()\nx\nend f\nf()", -2753, "The variable x is not defined."},
      {"{a:1} as text", -1700, "Can't make {a:1} into type text."},
  };
  for (const auto &c : cases) {
    Outcome o = runScript(c.source);
    EXPECT_EQ(o.err, errOSAScriptError) << c.source;
    EXPECT_EQ(o.number, c.number) << c.source;
    EXPECT_EQ(o.text, c.message) << c.source;
  }
}

// A failed compile leaves the ID null and records a number plus a range under keyOSASourceStart
// and keyOSASourceEnd. Cut-short source expects -2741, and a stray token expects -2740 spanning
// it. For example, "1 $ 2" gives 2 to 3, and "on run\n1\nend run\n2" gives 17 to 18, the trailing
// 2.
TEST(ScriptLanguage, SyntaxErrorsCarryTheirRange) {
  struct S {
    const char *source;
    SInt32 number;
    SInt32 start, end;
  };
  static const S cases[] = {
      {"\"unterminated", -2741, 0, 13},
      {"(* never closed", -2741, 0, 15},
      {"if true then\n1", -2741, 14, 14},
      {"set x to", -2741, 8, 8},
      {"1 +", -2741, 3, 3},
      {"{1, 2", -2741, 5, 5},
      {"1 $ 2", -2740, 2, 3},
      {"on run\n1\nend run\n2", -2740, 17, 18},
  };
  for (const auto &c : cases) {
    // Each row gets its own instance, so the recorded error belongs to that row.
    ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
    AEDesc src;
    AECreateDesc(typeUTF8Text, c.source, Size(std::strlen(c.source)), &src);
    OSAID id = kOSANullScript;
    EXPECT_EQ(OSACompile(k, &src, kOSAModeNull, &id), errOSAScriptError) << c.source;
    EXPECT_EQ(id, kOSANullScript);
    AEDesc num, range;
    // start and end begin at -9 so that a missing key fails the comparison instead of passing as
    // 0.
    SInt32 n = 0, start = -9, end = -9;
    ASSERT_EQ(OSAScriptError(k, kOSAErrorNumber, typeSInt32, &num), noErr);
    AEGetDescData(&num, &n, sizeof n);
    ASSERT_EQ(OSAScriptError(k, kOSAErrorRange, typeWildCard, &range), noErr);
    DescType t;
    Size sz;
    EXPECT_EQ(AEGetKeyPtr(&range, keyOSASourceStart, typeSInt32, &t, &start, sizeof start, &sz), noErr);
    EXPECT_EQ(AEGetKeyPtr(&range, keyOSASourceEnd, typeSInt32, &t, &end, sizeof end, &sz), noErr);
    EXPECT_EQ(n, c.number) << c.source;
    EXPECT_EQ(start, c.start) << c.source;
    EXPECT_EQ(end, c.end) << c.source;
    AEDisposeDesc(&num);
    AEDisposeDesc(&range);
    AEDisposeDesc(&src);
    CloseComponent(k);
  }
}

// PS_OSA_STEP_LIMIT of 100000 caps the work of a run. An endless loop then ends as error -128 with
// "User canceled.", including a loop nested in try. Unsetting the variable keeps the limit away
// from later tests.
TEST(ScriptLanguage, StepBudgetEndsEndlessLoops) {
  setenv("PS_OSA_STEP_LIMIT", "100000", 1);
  for (const char *s : {"repeat\nend repeat", "repeat\ntry\nrepeat\nend repeat\nend try\nend repeat",
                        "repeat while true\nset x to 1\nend repeat"}) {
    Outcome o = runScript(s);
    EXPECT_EQ(o.err, errOSAScriptError) << s;
    EXPECT_EQ(o.number, -128) << s;
    EXPECT_EQ(o.text, "User canceled.") << s;
  }
  unsetenv("PS_OSA_STEP_LIMIT");
}

// Unbounded recursion stops with error -2706. A try around the call catches it, and the script
// goes on to display the number.
TEST(ScriptLanguage, RecursionIsBounded) {
  Outcome o = runScript("on f(n)\nreturn f(n + 1)\nend f\nf(1)");
  EXPECT_EQ(o.err, errOSAScriptError);
  EXPECT_EQ(o.number, -2706);
  // The error can be caught, and the script goes on.
  o = runScript("on f(n)\nreturn f(n + 1)\nend f\ntry\nf(1)\non error m number n\nn\nend try");
  EXPECT_EQ(o.err, noErr);
  EXPECT_EQ(o.text, "-2706");
}

TEST(ScriptLanguage, DeepValuesAreBounded) {
  // The 5000000 limit gives room to build a million-deep nested list. count of L is 1 because the
  // outer list holds one item. Copy, equality and text coercion of a 5000-deep list fail with
  // -2706, the same number as runaway recursion.
  setenv("PS_OSA_STEP_LIMIT", "5000000", 1);
  // A list nested a million deep is made, displayed (cut short) and freed without recursion.
  Outcome o = runScript("set L to {}\nrepeat 1000000 times\nset L to {L}\nend repeat\ncount of L");
  EXPECT_EQ(o.err, noErr);
  EXPECT_EQ(o.text, "1");
  o = runScript("set L to {}\nrepeat 100000 times\nset L to {L}\nend repeat\nL");
  EXPECT_EQ(o.err, noErr);
  EXPECT_EQ(o.text.substr(0, 4), "{{{{");
  // Copying, comparing and converting such a value is an error, not a crash.
  for (const char *s : {"set L to {}\nrepeat 5000 times\nset L to {L}\nend repeat\ncopy L to M",
                        "set L to {}\nrepeat 5000 times\nset L to {L}\nend repeat\nL = L",
                        "set L to {}\nrepeat 5000 times\nset L to {L}\nend repeat\nL as text"}) {
    o = runScript(s);
    EXPECT_EQ(o.err, errOSAScriptError) << s;
    EXPECT_EQ(o.number, -2706) << s;
  }
  unsetenv("PS_OSA_STEP_LIMIT");
}

// Endless doubling of text or a list fails with memFullErr. So does doubling a one-item list 30
// times, to 2^30 items, and then coercing it to text.
TEST(ScriptLanguage, RunawayGrowthEndsAsOutOfMemory) {
  // Text and lists that double without end stop at a fixed size, not when the host runs out.
  for (const char *s : {"set s to \"ab\"\nrepeat\nset s to s & s\nend repeat",
                        "set L to {1}\nrepeat\nset L to L & L\nend repeat",
                        "set L to {1}\nrepeat 30 times\nset L to L & L\nend repeat\nL as text"}) {
    Outcome o = runScript(s);
    EXPECT_EQ(o.err, memFullErr) << s;
  }
  // A source of 10 MiB compiles and runs.
  std::string big = "set s to \"" + std::string(10 << 20, 'x') + "\"\nlength of s";
  Outcome o = runScript(big);
  EXPECT_EQ(o.err, noErr);
  EXPECT_EQ(o.text, std::to_string(10 << 20));
  // try does not catch it.
  EXPECT_EQ(runScript("set s to \"ab\"\ntry\nrepeat\nset s to s & s\nend repeat\nend try\n1").err, memFullErr);
}

// Extreme or malformed source must end in errOSAScriptError. This covers 100000 chained additions,
// 5000 open parentheses, 2000 unclosed if blocks, 3000 open braces, raw byte strings, an embedded
// NUL and unterminated names.
TEST(ScriptLanguage, BadSourceIsAnErrorNotACrash) {
  std::string longChain = "1";
  for (int i = 0; i < 100000; ++i) longChain += " + 1";
  std::string deepParens(5000, '(');
  std::string deepBlocks;
  for (int i = 0; i < 2000; ++i) deepBlocks += "if true then\n";
  std::string deepLists(3000, '{');
  // The length argument of 4 keeps the NUL byte and the " 2" after it, which a plain literal would
  // cut off.
  const std::string sources[] = {longChain, deepParens + "1", deepBlocks, deepLists, std::string("\xFF\xFE", 2),
                                 std::string("1\0 2", 4), "\xC0\xAF", "\xE2\x89", "|unterminated", "\xC2\xAB" "event",
                                 "on error m num\xC2\xBBr n", "\xC2\xBB", "x\xE2\x89\xA0\xE2\x80\x9D"};
  for (const auto &s : sources) {
    Outcome o = runScript(s);
    // Only the first 20 bytes of each source go into a failure message, since some sources are
    // very long.
    EXPECT_EQ(o.err, errOSAScriptError) << s.substr(0, 20);
  }
}

}  // namespace
