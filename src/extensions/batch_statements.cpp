// Parsing and running IF, FOR and blocks. The parser reads raw text: quotes group, ^ takes
// the next character, and a ')' closes a block only outside quotes and the parentheses
// of a command's own text. Conditions and FOR sets are expanded when they run.
#include "extensions/batch_statements.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/charset.h"
#include "dos/dos.h"
#include "extensions/batch.h"
#include "extensions/batch_expansion.h"
#include "extensions/executor.h"
#include "extensions/redirection.h"
#include "extensions/variables.h"
#include "shell/shell.h"
#include "textwindow/output_sink.h"

namespace kova::extensions {
namespace {

using Node = StatementNode;
using State = ParsedStatement::State;

// A word may end at the end of the text or right before a '(', so IF( and DO( are read as keywords
// while FORMAT is not taken for FOR.
bool IsWordEnd(std::string_view t, size_t pos) {
  return pos >= t.size() || IsBlank(t[pos]) || t[pos] == '\n' || t[pos] == '(';
}

// A recursive descent parser over one statement: Run calls Command, which hands over to Block, If,
// For or Simple, and If and For come back to Command through Body. The methods share pos_, which
// moves forward as text is taken and is put back when a look ahead finds nothing. A method that
// returns a null node has set state_ through Fail or passes on a failure from below, so callers
// just return null in turn.
class StatementParser {
 public:
  // The text is kept as a view, so it must outlive the parser. The nodes copy what they need into
  // strings.
  explicit StatementParser(std::string_view text) : t_(text) {}

  ParsedStatement Run() {
    ParsedStatement result;
    auto top = std::make_unique<Node>();
    top->kind = Node::Kind::Block;
    // One line's statements (more than one only after a block: "(...) & ...").
    while (state_ == State::Ok) {
      SkipBlanks();
      if (pos_ >= t_.size() || t_[pos_] == '\n') break;
      const Node::After after = Chain();
      std::unique_ptr<Node> n = Command(false);
      if (n) {
        n->after = after;
        top->children.push_back(std::move(n));
      }
    }
    result.state = state_;
    // After a good parse this is the newline that ends the statement or the end of the text. A
    // block or a FOR set may have carried it over several lines.
    result.end = pos_;
    if (state_ == State::Ok) {
      // A lone statement is returned without a block around it. A blank line gives a block with no
      // children, which runs as nothing.
      result.node = top->children.size() == 1 ? std::move(top->children[0]) : std::move(top);
    }
    return result;
  }

 private:
  void SkipBlanks() {
    while (pos_ < t_.size() && IsBlank(t_[pos_])) ++pos_;
  }
  // For use between the commands of a block. Elsewhere SkipBlanks stops at a newline, which is why
  // an ELSE or a DO must stand on the line where the part before it ended.
  void SkipBlanksAndLines() {
    while (pos_ < t_.size() && (IsBlank(t_[pos_]) || t_[pos_] == '\n')) ++pos_;
  }
  void SkipLine() {
    while (pos_ < t_.size() && t_[pos_] != '\n') ++pos_;
  }
  // The word at pos_ equals w (any case) and ends there.
  bool AtWord(std::string_view w) const {
    // pos_ never passes the end of the text, so the subtraction cannot wrap. The length check
    // comes first, and the word end check keeps IFX from matching IF.
    return t_.size() - pos_ >= w.size() && SameIgnoringAsciiCase(t_.substr(pos_, w.size()), w) &&
           IsWordEnd(t_, pos_ + w.size());
  }
  bool TakeWord(std::string_view w) {
    if (!AtWord(w)) return false;
    pos_ += w.size();
    SkipBlanks();
    return true;
  }
  // & && or || that joins a command to a block before it.
  Node::After Chain() {
    // With no operator here the next command runs whatever the status, and pos_ has not moved.
    if (pos_ >= t_.size() || (t_[pos_] != '&' && t_[pos_] != '|')) return Node::After::Always;
    const char c = t_[pos_];
    const bool doubled = pos_ + 1 < t_.size() && t_[pos_ + 1] == c;
    if (c == '|' && !doubled) return Node::After::Always;  // a pipe from a block: refused below
    // A single & takes one character and gives Always; && and || take two and give IfSuccess and
    // IfFailure.
    pos_ += doubled ? 2 : 1;
    SkipBlanks();
    return !doubled   ? Node::After::Always
           : c == '&' ? Node::After::IfSuccess
                      : Node::After::IfFailure;
  }

  // The first failure stands, so an Incomplete found deep inside is not turned into Bad on the way
  // out.
  std::unique_ptr<Node> Fail(State s = State::Bad) {
    if (state_ == State::Ok) state_ = s;
    return nullptr;
  }

  // Reads one command, with inBlock telling whether a bare ')' belongs to an enclosing block.
  // Nothing to run gives an Empty node, not null, since null means the parse failed.
  std::unique_ptr<Node> Command(bool inBlock) {
    SkipBlanks();
    while (pos_ < t_.size() && t_[pos_] == '@') {
      ++pos_;
      SkipBlanks();
    }
    auto node = std::make_unique<Node>();
    if (pos_ >= t_.size() || t_[pos_] == '\n') return node;
    const char c = t_[pos_];
    if (c == '(') {
      ++pos_;
      std::unique_ptr<Node> block = Block();
      // A block's own text field holds its redirections, and RunStatement tells a redirected block
      // from a plain one by that field being set.
      if (block) block->text = Redirections(inBlock);
      return block;
    }
    if (c == ':') {  // a label or a :: remark inside a block
      // The rest of the line goes with the label or remark, a ')' included, so the block must be
      // closed on a later line.
      SkipLine();
      return node;
    }
    // The ')' is left in place for Block to take. This is reached when a chain operator has
    // nothing after it, as in "((A) & )".
    if (inBlock && c == ')') return node;
    // An ELSE or a ')' with no IF or block before it on its line: running what follows as
    // if it were plain commands would run both branches.
    if (c == ')' || AtWord("ELSE")) return Fail();
    if (TakeWord("IF")) return If(inBlock);
    if (TakeWord("FOR")) return For(inBlock);
    if (AtWord("REM")) {
      // A remark runs as the word REM, which does nothing: it may be a body (DO REM).
      SkipLine();
      node->kind = Node::Kind::Simple;
      node->text = "REM";
      return node;
    }
    return Simple(inBlock);
  }

  // After its '(': commands up to the matching ')'.
  std::unique_ptr<Node> Block() {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Block;
    for (;;) {
      SkipBlanksAndLines();
      // The text ran out before the ')'. Incomplete, unlike Bad, says that the statement could
      // still be finished by more lines.
      if (pos_ >= t_.size()) return Fail(State::Incomplete);
      if (t_[pos_] == ')') {
        ++pos_;
        return node;
      }
      // An operator is found here after a nested block or its redirections. A plain command keeps
      // & and | in its own text, because Simple does not stop at them.
      const Node::After after = Chain();
      std::unique_ptr<Node> n = Command(true);
      if (!n) return nullptr;
      n->after = after;
      node->children.push_back(std::move(n));
    }
  }

  // After a block's ')': the redirections that send its output elsewhere, as written.
  std::string Redirections(bool inBlock) {
    const size_t before = pos_;
    SkipBlanks();
    // A 1 or 2 counts as part of a redirection only with '>' right after it, as in 2>NUL.
    const bool handle =
        pos_ + 1 < t_.size() && (t_[pos_] == '1' || t_[pos_] == '2') && t_[pos_ + 1] == '>';
    if (pos_ >= t_.size() || !(t_[pos_] == '>' || t_[pos_] == '<' || handle)) {
      // No redirection follows, so the blanks are given back and the caller sees the text just as
      // it was after the ')'.
      pos_ = before;
      return {};
    }
    const size_t start = pos_;
    bool quoted = false;
    while (pos_ < t_.size() && t_[pos_] != '\n') {
      const char c = t_[pos_];
      if (c == '"') quoted = !quoted;
      // The text starts with '<', '>' or a digit, so there is a character before any & met here.
      // In "> A.TXT & DIR" the & ends the redirections and is left for Chain.
      if (!quoted && c == '&' && t_[pos_ - 1] != '>') break;  // 2>&1 stays whole
      if (!quoted && (c == '|' || (inBlock && c == ')'))) break;
      ++pos_;
    }
    return std::string(TrimBlanks(t_.substr(start, pos_ - start)));
  }

  // Takes the rest of the line, or in a block the text up to the ')' that closes it. In "(ECHO (A)
  // B)" the inner pair raises depth to 1 and back to 0, so the last ')' ends the command. An ELSE
  // after a plain command is therefore part of that command's text.
  std::unique_ptr<Node> Simple(bool inBlock) {
    const size_t start = pos_;
    int depth = 0;
    bool quoted = false;
    while (pos_ < t_.size() && t_[pos_] != '\n') {
      const char c = t_[pos_];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == '^') {
        // The character after ^ is stepped over here so that ^) does not close the block. Both
        // stay in the text, which is cut out of the line as written.
        if (pos_ + 1 < t_.size() && t_[pos_ + 1] != '\n') ++pos_;
      } else if (!quoted && c == '(') {
        ++depth;
      } else if (!quoted && c == ')') {
        if (depth == 0 && inBlock) break;
        if (depth > 0) --depth;
      }
      ++pos_;
    }
    auto node = std::make_unique<Node>();
    std::string_view text = TrimBlanks(t_.substr(start, pos_ - start));
    if (!text.empty()) {
      node->kind = Node::Kind::Simple;
      node->text = std::string(text);
    }
    return node;
  }

  // A raw operand: up to a blank (or "==" when asked), quotes grouping.
  std::string Token(bool stopAtEquals) {
    SkipBlanks();
    std::string out;
    bool quoted = false;
    while (pos_ < t_.size() && t_[pos_] != '\n') {
      const char c = t_[pos_];
      if (!quoted && IsBlank(c)) break;
      // Only a doubled '=' ends the operand: A=B==C gives A=B as the left side. Inside quotes "=="
      // is ordinary text.
      if (!quoted && stopAtEquals && c == '=' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '=') break;
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '^' && pos_ + 1 < t_.size() && t_[pos_ + 1] != '\n') {
        // The ^ is dropped and the next character kept, so A^ B is the one operand "A B". Quotes,
        // by contrast, stay in the operand.
        out += t_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      out += c;
      ++pos_;
    }
    return out;
  }

  // The command an IF, ELSE or DO runs: there must be one.
  std::unique_ptr<Node> Body(bool inBlock) {
    SkipBlanks();
    if (pos_ >= t_.size() || t_[pos_] == '\n') return Fail();
    std::unique_ptr<Node> body = Command(inBlock);
    // Command gives an Empty node for a label line or a ')' met at once, and neither can serve as
    // a body. REM passes because it comes back as a Simple node.
    if (body && body->kind == Node::Kind::Empty && state_ == State::Ok) return Fail();
    return body;
  }

  std::unique_ptr<Node> If(bool inBlock) {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::If;
    // The order is fixed: /I, then NOT, then the test word. In "IF NOT /I A==B" the /I is read as
    // the left operand, no operator is found after it, and the parse fails.
    if (TakeWord("/I")) node->ignoreCase = true;
    if (TakeWord("NOT")) node->negate = true;
    if (TakeWord("EXIST")) {
      node->test = Node::Test::Exist;
    } else if (TakeWord("ERRORLEVEL")) {
      node->test = Node::Test::ErrorLevel;
    } else if (TakeWord("DEFINED")) {
      node->test = Node::Test::Defined;
    }
    if (node->test != Node::Test::Compare) {
      node->left = Token(false);
      if (node->left.empty()) return Fail();
    } else {
      node->left = Token(true);
      SkipBlanks();
      if (t_.substr(pos_, 2) == "==") {
        node->op = "==";
        pos_ += 2;
      } else {
        // The operator is stored from this list, in capitals however it was typed, so Compare can
        // match it exactly.
        for (const char* op : {"EQU", "NEQ", "LSS", "LEQ", "GTR", "GEQ"}) {
          if (TakeWord(op)) {
            node->op = op;
            break;
          }
        }
        if (node->op.empty()) return Fail();
      }
      node->right = Token(false);
      // One empty side is allowed, as in "IF ==A". This looks at the raw text; an operand that
      // expands to nothing at run time is still accepted.
      if (node->left.empty() && node->right.empty()) return Fail();
    }
    node->then = Body(inBlock);
    if (!node->then) return nullptr;
    const size_t before = pos_;
    SkipBlanks();
    // In practice the ELSE is seen after a body that is a block, since a plain command has already
    // taken the rest of its line.
    if (TakeWord("ELSE")) {
      node->otherwise = Body(inBlock);
      if (!node->otherwise) return nullptr;
    } else {
      // Without an ELSE the blanks are given back, and whatever follows, such as a chain operator,
      // is left to the caller.
      pos_ = before;
    }
    return node;
  }

  std::unique_ptr<Node> For(bool inBlock) {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::For;
    if (TakeWord("/L")) node->range = true;
    if (pos_ >= t_.size() || t_[pos_] != '%') return Fail();
    // One or two percent signs are accepted, so the same code reads the prompt's %V and the batch
    // file's %%V.
    ++pos_;
    if (pos_ < t_.size() && t_[pos_] == '%') ++pos_;
    if (pos_ >= t_.size() || !IsAsciiLetter(t_[pos_])) return Fail();
    // The letter is kept in the case it was written, and the lookup in SubstituteLoops is exact,
    // so %a and %A are different variables there.
    node->variable = t_[pos_++];
    SkipBlanks();
    if (!TakeWord("IN") || pos_ >= t_.size() || t_[pos_] != '(') return Fail();
    ++pos_;
    bool quoted = false;
    const size_t start = pos_;
    // The set may run over several lines, and a ')' inside quotes does not end it. A quote left
    // open runs to the end of the text and gives Incomplete.
    while (pos_ < t_.size() && (quoted || t_[pos_] != ')')) {
      if (t_[pos_] == '"') quoted = !quoted;
      ++pos_;
    }
    if (pos_ >= t_.size()) return Fail(State::Incomplete);
    node->set = std::string(t_.substr(start, pos_ - start));
    // Newlines become blanks, so items written on separate lines form one list.
    for (char& c : node->set) {
      if (c == '\n') c = ' ';
    }
    ++pos_;
    SkipBlanks();
    if (!TakeWord("DO")) return Fail();
    node->body = Body(inBlock);
    if (!node->body) return nullptr;
    return node;
  }

  std::string_view t_;
  size_t pos_ = 0;
  State state_ = State::Ok;
};

void RunRedirectedBlock(shell::Shell& shell, const StatementNode& node, bool literal);

// A block's commands in turn, each as the chain before it allows.
void RunChildren(shell::Shell& shell, const StatementNode& node, bool literal) {
  for (const auto& child : node.children) {
    if (BatchInterrupted(shell)) return;
    // A skipped command leaves lastStatus alone, so the next link tests the last command that did
    // run: in "(A) && (B) || (C)" a failing A skips B and runs C.
    if (child->after == Node::After::IfSuccess && shell.lastStatus != 0) continue;
    if (child->after == Node::After::IfFailure && shell.lastStatus == 0) continue;
    RunStatement(shell, *child, literal);
  }
}

// FOR's variables put in as text (the literal forms: %V, %~V).
std::string SubstituteLoops(shell::Shell& shell, std::string_view text) {
  BatchFrame* frame = CurrentBatch(shell);
  // The loop variables belong to the batch file running now, or to the prompt when there is none.
  const std::vector<LoopVariable>& loops = frame ? frame->loops : PromptLoops(shell);
  if (loops.empty()) return std::string(text);
  auto find = [&loops](char name) -> const LoopVariable* {
    // Searched from the innermost loop outwards, so a nested FOR that reuses a letter hides the
    // outer value until it ends.
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (const LoopVariable* v = find(text[i + 1])) {
        // The value is not scanned again, so a % inside it stays as text. A % followed by no
        // loop's letter is copied unchanged.
        out += v->value;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The one place where operands, sets and echoed commands are expanded: literal text has just its
// loop variables put in, other text gets the full expansion.
std::string Word(shell::Shell& shell, std::string_view raw, bool literal) {
  return literal ? SubstituteLoops(shell, raw) : ExpandWord(shell, raw);
}

std::string Unquoted(std::string s) {
  // Just one outer pair is removed, and a lone quote is left as it is.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// A number as IF and FOR /L read it, or nothing.
std::optional<long> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // Base 10 reads 010 as ten. Text after the digits, as in 12A, makes it no number, and a value
  // beyond the range of long comes back as the nearest limit.
  long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != 0) return std::nullopt;
  return v;
}

bool Exists(shell::Shell& shell, std::string path) {
  if (path.empty()) return false;
  dos::Dos& dos = *shell.dos;
  if (HasWildcard(path)) {
    dos::FindRecord rec;
    // Hidden and system files and directories count as existing. The entries . and .. do not, so a
    // wildcard on an empty directory is false.
    bool found =
        dos.DosFindFirst(path, dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory, rec);
    while (found && (rec.Name == "." || rec.Name == "..")) found = dos.DosFindNext(rec);
    return found;
  }
  // DIR\ and DIR\NUL ask whether the directory is there.
  bool wantDirectory = false;
  if (path.size() > 4 &&
      SameIgnoringAsciiCase(std::string_view(path).substr(path.size() - 4), "\\NUL")) {
    path.resize(path.size() - 3);
  }
  if (path.size() > 1 && path.back() == '\\') {
    wantDirectory = true;
    // A drive's root keeps its backslash, because C: without it means the current directory of
    // that drive.
    if (!(path.size() == 3 && path[1] == ':')) path.pop_back();
  }
  if (path.size() == 3 && path[1] == ':' && path[2] == '\\') {
    // For a root the drive itself is asked: C gives 'C' - 'A' + 1 = 3. The error is read after the
    // call that sets it, so the order of the two tests matters.
    return dos.DosGetCurDir(static_cast<uint8_t>(UpperAscii(path[0]) - 'A' + 1)).size() > 0 &&
           dos.LastDosError() == dos::DosOk;
  }
  const uint8_t attr = dos.DosGetAttr(path);
  if (dos.LastDosError() != dos::DosOk) return false;
  return !wantDirectory || (attr & dos::AttrDirectory) != 0;
}

bool Compare(const Node& node, const std::string& a, const std::string& b) {
  // "==" compares text even for numbers: 1==01 is false while 1 EQU 01 is true. Quotes are part of
  // the operands, so they must match on both sides.
  if (node.op == "==") return node.ignoreCase ? SameIgnoringAsciiCase(a, b) : a == b;
  int order;
  std::optional<long> na = Number(a), nb = Number(b);
  // Both sides must be numbers to be compared as such. 10 GTR 9 is true by value, but 10 against
  // 9A is compared as text, where '1' sorts before '9'.
  if (na && nb) {
    order = *na < *nb ? -1 : *na > *nb ? 1 : 0;
  } else {
    std::string x = node.ignoreCase ? UpperText(a) : a;
    std::string y = node.ignoreCase ? UpperText(b) : b;
    order = x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
  }
  if (node.op == "EQU") return order == 0;
  if (node.op == "NEQ") return order != 0;
  if (node.op == "LSS") return order < 0;
  if (node.op == "LEQ") return order <= 0;
  if (node.op == "GTR") return order > 0;
  return order >= 0;  // GEQ
}

bool Evaluate(shell::Shell& shell, const Node& node, bool literal) {
  bool result = false;
  switch (node.test) {
    case Node::Test::Exist:
      result = Exists(shell, Unquoted(Word(shell, node.left, literal)));
      break;
    case Node::Test::ErrorLevel: {
      std::optional<long> n = Number(Unquoted(Word(shell, node.left, literal)));
      // True for the given number or a higher status: with lastStatus 2, ERRORLEVEL 1 holds and
      // ERRORLEVEL 3 does not. An operand that is no number gives false, which NOT then turns into
      // true.
      result = n && shell.lastStatus >= *n;
      break;
    }
    case Node::Test::Defined:
      result = VariableValue(shell, Word(shell, node.left, literal)).has_value();
      break;
    case Node::Test::Compare:
      result = Compare(node, Word(shell, node.left, literal), Word(shell, node.right, literal));
      break;
  }
  return node.negate ? !result : result;
}

// A FOR set's items: cut at blanks, commas, semicolons and '=' outside quotes.
std::vector<std::string> SetItems(std::string_view set) {
  return BatchArguments(set);
}

// The files a wildcard item names (hidden, system and directories left out), each with
// the item's own directory part before it; a snapshot, so the loop's body may change the
// directory freely.
std::vector<std::string> MatchingFiles(shell::Shell& shell, const std::string& pattern) {
  std::vector<std::string> names;
  const size_t cut = pattern.find_last_of("\\:");
  // The search gives bare names, so the directory or drive is put back: SUB\*.TXT yields
  // SUB\A.TXT, and C:*.TXT keeps its C: in front.
  const std::string prefix = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  dos::FindRecord rec;
  // Nothing changes while the names are taken, so the search may look ahead of them; only
  // the stored Hidden and System bits decide which files are taken.
  for (bool found = shell.dos->DosFindFirst(pattern, 0, rec, dos::Lookahead::Yes, nullptr,
                                            dos::Detail::NamesAndHiding);
       found; found = shell.dos->DosFindNext(rec)) {
    names.push_back(prefix + rec.Name);
  }
  shell.dos->EndCommand();
  return names;
}

void RunFor(shell::Shell& shell, const Node& node, bool literal) {
  std::vector<std::string> values;
  // The set is expanded once, before the first pass, so what the body changes does not alter the
  // items.
  const std::vector<std::string> items = SetItems(Word(shell, node.set, literal));
  if (node.range) {
    // Missing numbers default to start 0, step 1 and end 0. An item that is there but is no number
    // stops the loop with a syntax error before any pass.
    std::optional<long> start = items.size() > 0 ? Number(items[0]) : 0L;
    std::optional<long> step = items.size() > 1 ? Number(items[1]) : 1L;
    std::optional<long> end = items.size() > 2 ? Number(items[2]) : 0L;
    if (!start || !step || !end) return BatchError(shell, "Syntax error");
    // The sign of the step picks the test, and the end is included: (1,2,5) gives 1, 3, 5 and
    // (5,-2,1) gives 5, 3, 1. A step of 0 repeats until interrupted when the start is not above
    // the end.
    for (long v = *start; *step >= 0 ? v <= *end : v >= *end;) {
      if (BatchInterrupted(shell) || BatchBreakCheck(shell)) return;
      BatchFrame* frame = CurrentBatch(shell);
      std::vector<LoopVariable>& loops = frame ? frame->loops : PromptLoops(shell);
      loops.push_back({node.variable, std::to_string(v)});
      if (node.body->kind == Node::Kind::Simple)
        EchoLoopCommand(shell, Word(shell, node.body->text, literal));
      RunStatement(shell, *node.body, literal);
      loops.pop_back();
      if (__builtin_add_overflow(v, *step, &v)) return;  // the end lies past the last number
    }
    return;
  }
  for (const std::string& item : items) {
    if (HasWildcard(item)) {
      // A wildcard that matches no file adds nothing, so the body may not run at all. Quotes are
      // taken off for the search and are not put back on the names found.
      std::vector<std::string> files = MatchingFiles(shell, Unquoted(item));
      values.insert(values.end(), files.begin(), files.end());
    } else {
      // A plain item is passed on as written, quotes included, without asking whether such a file
      // exists.
      values.push_back(item);
    }
  }
  for (const std::string& value : values) {
    if (BatchInterrupted(shell) || BatchBreakCheck(shell)) return;
    // The frame is noted before the body runs, so that it can be compared with the current one
    // afterwards.
    BatchFrame* frame = CurrentBatch(shell);
    std::vector<LoopVariable>& loops = frame ? frame->loops : PromptLoops(shell);
    // The variable must be in place before the command is echoed, since the echoed text is
    // expanded with it.
    loops.push_back({node.variable, value});
    if (node.body->kind == Node::Kind::Simple)
      EchoLoopCommand(shell, Word(shell, node.body->text, literal));
    RunStatement(shell, *node.body, literal);
    // The body may have ended the batch file that held the loop: its frame is gone then.
    if (CurrentBatch(shell) == frame) loops.pop_back();
  }
}

// A command of a line parsed already: run as it stands, one command.
void RunLiteral(shell::Shell& shell, const std::string& text) {
  Pipeline p;
  SimpleCommand c;
  // The result becomes the single stage of a pipeline without going through ParseLine, so an & or
  // > in a loop value is not split off as an operator here.
  c.text = SubstituteLoops(shell, text);
  p.stages.push_back(std::move(c));
  RunPipeline(shell, p);
}

class NullSink : public textwindow::OutputSink {
 public:
  void Put(std::string_view) override {}
};

// (...) > FILE: what the block's commands write reaches the file (a program in it keeps
// its own output, as a program on its own line does).
void RunRedirectedBlock(shell::Shell& shell, const StatementNode& node, bool literal) {
  ParseResult parsed = ParseLine(literal ? SubstituteLoops(shell, node.text) : node.text,
                                 CurrentParseOptions(shell));
  // The text after the block must hold redirections and nothing more: one pipeline, one stage and
  // no command words. "(...) > A.TXT DIR" is refused, since DIR is left over.
  if (!parsed.Ok() || parsed.list.pipelines.size() != 1 ||
      parsed.list.pipelines[0].stages.size() != 1 ||
      !parsed.list.pipelines[0].stages[0].text.empty()) {
    return BatchError(shell, "Syntax error");
  }
  CommandFiles files;
  // If a file cannot be opened, none of the block runs and the status is 1.
  if (std::string why = files.Open(shell, parsed.list.pipelines[0].stages[0]); !why.empty()) {
    WriteError(shell, why);
    shell.lastStatus = 1;
    return;
  }
  // Stays empty when standard output is not redirected to a file or to NUL, as with "< FILE"
  // alone; the block then writes to the sink already in use.
  std::unique_ptr<textwindow::OutputSink> sink;
  if (files.OutKind() == OutputTarget::Kind::File) {
    sink = std::make_unique<textwindow::HostFileSink>(files.OutFd());
  } else if (files.OutKind() == OutputTarget::Kind::Null) {
    sink = std::make_unique<NullSink>();
  }
  textwindow::OutputSink& before = shell.Out().Sink();
  if (sink) {
    // Text written before the block must reach the old sink first, or it would end up in the
    // block's file.
    shell.Out().Flush();
    shell.Out().SetSink(*sink);
  }
  RunChildren(shell, node, literal);
  if (sink) {
    // First the shell's pending output goes into the sink, then the sink's own to the file. Both
    // must happen before the old sink returns and before Finish is called on the files it writes
    // to.
    shell.Out().Flush();
    sink->Flush();
    shell.Out().SetSink(before);
  }
  files.Finish();
}

}  // namespace

ParsedStatement ParseStatement(std::string_view text) {
  return StatementParser(text).Run();
}

bool BeginsStatement(std::string_view text) {
  // Leading @ signs are passed over, as Command does, so "@ IF" is recognised too.
  text = TrimBlanks(text);
  while (!text.empty() && text[0] == '@') text = TrimBlanks(text.substr(1));
  if (!text.empty() && text[0] == '(') return true;
  // The word must end there: IF and FOR( begin a statement, IFX and FORMAT do not.
  for (std::string_view w : {"IF", "FOR", "REM"}) {
    if (text.size() >= w.size() && SameIgnoringAsciiCase(text.substr(0, w.size()), w) &&
        IsWordEnd(text, w.size())) {
      return true;
    }
  }
  return false;
}

// Runs a node and, through RunChildren, If and For, the nodes under it. The literal flag goes down
// unchanged, so a whole tree is expanded in one way.
void RunStatement(shell::Shell& shell, const StatementNode& node, bool literal) {
  switch (node.kind) {
    case Node::Kind::Empty:
      return;
    case Node::Kind::Simple:
      if (literal) {
        RunLiteral(shell, node.text);
      } else {
        RunCommandText(shell, node.text);
      }
      return;
    case Node::Kind::Block:
      // The redirected form opens its files and then calls RunChildren itself, so the children run
      // once either way.
      if (!node.text.empty()) return RunRedirectedBlock(shell, node, literal);
      RunChildren(shell, node, literal);
      return;
    case Node::Kind::If:
      if (Evaluate(shell, node, literal)) {
        RunStatement(shell, *node.then, literal);
      } else if (node.otherwise) {
        RunStatement(shell, *node.otherwise, literal);
      }
      return;
    case Node::Kind::For:
      RunFor(shell, node, literal);
      return;
  }
}

}  // namespace kova::extensions
