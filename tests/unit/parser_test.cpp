// The extension language's parser: lines in, pipelines of commands with their
// redirections out, drawn as one text per line so a table shows the whole structure.
#include "extensions/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kova::extensions {
namespace {

// A parsed line as text: pipelines separated by their chain word, stages by " | ",
// each stage as [text] followed by its redirections.
std::string Drawn(const ParseResult& r) {
  // A refusal is drawn as text too, so the tables of bad input compare it the same way as a parsed
  // line.
  if (!r.Ok()) return "error: " + r.error;
  std::string out;
  for (const Pipeline& p : r.list.pipelines) {
    // The chain word is stored with the pipeline that follows it. For A && B the second pipeline
    // holds IfSuccess, drawn as "[A] AND [B]", and the first one's chain is not drawn because out
    // is still empty.
    if (!out.empty()) {
      out += p.chain == Chain::Always ? " ; " : p.chain == Chain::IfSuccess ? " AND " : " OR ";
    }
    for (size_t i = 0; i < p.stages.size(); ++i) {
      const SimpleCommand& c = p.stages[i];
      if (i > 0) out += " | ";
      out += "[" + c.text + "]";
      for (const Redirection& d : c.redirections) {
        // Indexed by the numeric value of the redirection's kind, so the order here must match
        // that enumeration, and a kind added there needs its entry here.
        static const char* Kinds[] = {">", ">>", "<", "2>", "2>>", "2>&1"};
        out += " " + std::string(Kinds[static_cast<int>(d.kind)]) + d.target;
      }
    }
  }
  return out;
}

// Options whose variable lookup knows five names, with values picked to hold characters the parser
// would otherwise act on: an ampersand, a redirection sign, a quote, and nothing at all.
ParseOptions Variables() {
  // Static because the lookup below reads the map after this function has returned; a plain local
  // would be gone by then.
  static const std::map<std::string, std::string> values = {
      {"NAME", "World"}, {"AMP", "a&b"}, {"GT", ">x"}, {"EMPTY", ""}, {"Q", "\""}};
  ParseOptions o;
  o.variable = [](std::string_view name) -> std::optional<std::string> {
    // The keys are in upper case, so the name is raised before the search and %name% finds NAME.
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = values.find(upper);
    // No value is different from an empty one: %UNDEFINED% stays in the line as typed, while
    // %EMPTY% disappears.
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  return o;
}

struct Case {
  const char* line;
  const char* drawn;
};

// Redirections are lifted out of the command text wherever they stand, so "> OUT.TXT DIR" still
// gives the command DIR. A 1 or 2 counts as a handle only as a word's start: "DIR 2> ERR.TXT"
// redirects errors, "ECHO A2>F" does not.
TEST(Parser, OperatorsWithAndWithoutSpaces) {
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"DIR", "[DIR]"},
      {"  DIR  C:\\  ", "[DIR  C:\\]"},
      {"DIR > LIST.TXT", "[DIR] >LIST.TXT"},
      {"DIR>LIST.TXT", "[DIR] >LIST.TXT"},
      {"DIR >>LIST.TXT", "[DIR] >>LIST.TXT"},
      {"SORT < IN.TXT > OUT.TXT", "[SORT] <IN.TXT >OUT.TXT"},
      {"SORT<IN.TXT>OUT.TXT", "[SORT] <IN.TXT >OUT.TXT"},
      {"> OUT.TXT DIR", "[DIR] >OUT.TXT"},
      {"DIR 2> ERR.TXT", "[DIR] 2>ERR.TXT"},
      {"DIR 2>>ERR.TXT", "[DIR] 2>>ERR.TXT"},
      {"DIR 1> OUT.TXT", "[DIR] >OUT.TXT"},
      {"DIR > OUT.TXT 2>&1", "[DIR] >OUT.TXT 2>&1"},
      {"ECHO A2>F", "[ECHO A2] >F"},  // a digit inside a word is no handle
      {"TYPE A.TXT | MORE", "[TYPE A.TXT] | [MORE]"},
      {"TYPE A.TXT|SORT|MORE", "[TYPE A.TXT] | [SORT] | [MORE]"},
      {"A && B", "[A] AND [B]"},
      {"A&&B", "[A] AND [B]"},
      {"A || B", "[A] OR [B]"},
      {"A||B", "[A] OR [B]"},
      {"A & B", "[A] ; [B]"},
      {"A&B", "[A] ; [B]"},
      {"A &", "[A]"},  // a trailing & is allowed, as in cmd
      {"A | B && C || D & E", "[A] | [B] AND [C] OR [D] ; [E]"},
      {"A > F | B", "[A] >F | [B]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(ParseLine(c.line)), c.drawn) << c.line;
}

// Outside quotes a ^ is dropped and the character after it becomes plain text. Quotes stay in a
// command's text, but are taken off a redirection's target, which is a file name.
TEST(Parser, QuotesAndEscapes) {
  const Case cases[] = {
      {"ECHO \"a > b\"", "[ECHO \"a > b\"]"},
      {"ECHO \"a | b && c\" | MORE", "[ECHO \"a | b && c\"] | [MORE]"},
      {"ECHO a ^> b", "[ECHO a > b]"},
      {"ECHO a^&b", "[ECHO a&b]"},
      {"ECHO ^^", "[ECHO ^]"},
      {"ECHO \"^&\"", "[ECHO \"^&\"]"},  // inside quotes ^ is literal
      {"ECHO a^", "[ECHO a]"},           // nothing left to take
      {"TYPE X > \"MY FILE.TXT\"", "[TYPE X] >MY FILE.TXT"},
      {"TYPE X > A^&B.TXT", "[TYPE X] >A&B.TXT"},
      {"TYPE \"A B\">C", "[TYPE \"A B\"] >C"},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(ParseLine(c.line)), c.drawn) << c.line;
}

// A closing % is not used again to open the next name: in %UNDEFINED%%NAME% the first pair is kept
// whole and NAME is still found. Expansion also works inside quotes and in redirection targets.
TEST(Parser, Variables) {
  const Case cases[] = {
      {"ECHO %NAME%", "[ECHO World]"},
      {"ECHO %name%!", "[ECHO World!]"},
      {"ECHO %UNDEFINED%", "[ECHO %UNDEFINED%]"},
      {"ECHO %UNDEFINED%%NAME%", "[ECHO %UNDEFINED%World]"},
      {"ECHO 50% off", "[ECHO 50% off]"},  // no closing %: as typed
      {"ECHO %%", "[ECHO %%]"},
      {"ECHO \"%NAME%\"", "[ECHO \"World\"]"},
      {"ECHO [%EMPTY%]", "[ECHO []]"},
      // A value is text: its & and > are no operators, its quote opens nothing.
      {"ECHO %AMP%", "[ECHO a&b]"},
      {"ECHO %GT%", "[ECHO >x]"},
      {"ECHO %Q% > F", "[ECHO \"] >F"},
      {"DIR > %NAME%.TXT", "[DIR] >World.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(ParseLine(c.line, Variables())), c.drawn) << c.line;
}

TEST(Parser, PercentFormsOfTheCaller) {
  ParseOptions o = Variables();
  // The form gets the text after the % and answers how many of its characters it takes and what
  // replaces them. With nullopt the ordinary variable lookup goes ahead, as for %NAME% here.
  // Without such a form, %% stays as two characters.
  o.percentForm = [](std::string_view after) -> std::optional<PercentForm> {
    if (!after.empty() && after[0] == '1') return PercentForm{1, "first"};
    if (!after.empty() && after[0] == '%') return PercentForm{1, "%"};
    return std::nullopt;
  };
  EXPECT_EQ(Drawn(ParseLine("ECHO %1 %% %NAME%", o)), "[ECHO first % World]");
}

// An operator found where a command should begin is named in the message, so "A | | B" blames the
// second bar. A line that ends too early, or a redirection without a target, gets the general
// syntax message instead.
TEST(Parser, BadInputIsRefusedWithAMessage) {
  const Case cases[] = {
      {"ECHO \"open", "error: The syntax of the command is incorrect."},
      {"TYPE X > \"open", "error: The syntax of the command is incorrect."},
      {">", "error: The syntax of the command is incorrect."},
      {"DIR >", "error: The syntax of the command is incorrect."},
      {"DIR > ", "error: The syntax of the command is incorrect."},
      {"DIR >>", "error: The syntax of the command is incorrect."},
      {"SORT <", "error: The syntax of the command is incorrect."},
      {"DIR > | MORE", "error: The syntax of the command is incorrect."},
      {"DIR > && B", "error: The syntax of the command is incorrect."},
      {"DIR >&2", "error: The syntax of the command is incorrect."},
      {"| |", "error: | was unexpected at this time."},
      {"|", "error: | was unexpected at this time."},
      {"A | | B", "error: | was unexpected at this time."},
      {"A |", "error: The syntax of the command is incorrect."},
      {"A ||", "error: The syntax of the command is incorrect."},
      {"A &&", "error: The syntax of the command is incorrect."},
      {"&& A", "error: && was unexpected at this time."},
      {"& A", "error: & was unexpected at this time."},
      {"A && || B", "error: || was unexpected at this time."},
  };
  for (const Case& c : cases) EXPECT_EQ(Drawn(ParseLine(c.line)), c.drawn) << c.line;
}

TEST(Parser, LengthAndStageLimits) {
  ParseOptions o;
  const std::string long200(200, 'x');
  o.variable = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "L") return long200;
    return std::nullopt;
  };
  EXPECT_EQ(Drawn(ParseLine("ECHO %L%", o)), "[ECHO " + long200 + "]");
  // Expansion reaching 255 characters is refused.
  EXPECT_EQ(Drawn(ParseLine("ECHO %L%%L%", o)), "error: The input line is too long.");
  // The limit counts the expanded text: 5 for "ECHO ", 200 for the value and 50 more make 255,
  // which is refused although only 58 characters were typed. One y fewer gives 254, which passes.
  const std::string exact = "ECHO %L%" + std::string(255 - 5 - 200, 'y');
  EXPECT_EQ(ParseLine(exact, o).error, LineTooLong);
  EXPECT_TRUE(ParseLine("ECHO %L%" + std::string(255 - 5 - 200 - 1, 'y'), o).Ok());

  std::string stages = "A";
  // Starts from one stage and adds the rest, so the line has exactly MaxPipelineStages stages, the
  // most that is accepted.
  for (size_t i = 1; i < MaxPipelineStages; ++i) stages += "|A";
  ParseResult most = ParseLine(stages);
  ASSERT_TRUE(most.Ok());
  EXPECT_EQ(most.list.pipelines[0].stages.size(), MaxPipelineStages);
  std::string hundred = "A";
  for (int i = 1; i < 100; ++i) hundred += "|A";
  EXPECT_EQ(ParseLine(hundred).error, TooManyStages);
}

}  // namespace
}  // namespace kova::extensions
