// The parser: one pass over the line, outside and inside double quotes, building commands
// as it goes. Expanded values are appended as text, so nothing they hold is read as an
// operator; the shell's line limit is checked once the line is built.
#include "extensions/parser.h"

namespace kova::extensions {
namespace {

bool IsOperatorChar(char c) {
  return c == '<' || c == '>' || c == '|' || c == '&';
}

std::string Unexpected(std::string_view op) {
  return std::string(op) + " was unexpected at this time.";
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

class LineParser {
 public:
  LineParser(std::string_view line, const ParseOptions& options) : line_(line), options_(options) {}

  ParseResult Run() {
    ParseResult result;
    std::string error = Parse();
    if (error.empty() && expanded_ && line_.size() + grown_ >= MaxExpandedLine + shrunk_) {
      error = LineTooLong;
    }
    if (error.empty()) {
      for (const Pipeline& p : list_.pipelines) {
        for (const SimpleCommand& c : p.stages) {
          if (c.text.size() >= MaxExpandedLine + 1) error = LineTooLong;
        }
      }
    }
    if (error.empty()) {
      result.list = std::move(list_);
    } else {
      result.error = std::move(error);
    }
    return result;
  }

 private:
  // Expands the '%' at pos_ into out; moves past what it took.
  void Percent(std::string& out) {
    std::string_view after = line_.substr(pos_ + 1);
    if (options_.percentForm) {
      if (std::optional<PercentForm> form = options_.percentForm(after)) {
        Grew(form->value.size(), form->length + 1);
        out += form->value;
        pos_ += 1 + form->length;
        return;
      }
    }
    size_t close = after.find('%');
    if (close == std::string_view::npos) {
      out += '%';  // no closing '%': kept as typed
      ++pos_;
      return;
    }
    std::string_view name = after.substr(0, close);
    std::optional<std::string> value;
    if (!name.empty() && options_.variable) value = options_.variable(name);
    if (value) {
      Grew(value->size(), close + 2);
      out += *value;
    } else {
      out.append(line_.substr(pos_, close + 2));  // undefined: stays as typed
    }
    pos_ += close + 2;
  }

  void Grew(size_t added, size_t taken) {
    expanded_ = true;
    grown_ += added;
    shrunk_ += taken;
  }

  // The target word of a redirection: up to a space or an operator outside quotes.
  std::string Target(std::string& error) {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    std::string target;
    bool quoted = false;
    while (pos_ < line_.size()) {
      char c = line_[pos_];
      if (c == '"') {
        quoted = !quoted;
        ++pos_;
      } else if (c == '%') {
        Percent(target);
      } else if (quoted) {
        target += c;
        ++pos_;
      } else if (c == ' ' || IsOperatorChar(c)) {
        break;
      } else if (c == '^') {
        if (pos_ + 1 < line_.size()) target += line_[pos_ + 1];
        pos_ += 2;
      } else {
        target += c;
        ++pos_;
      }
    }
    if (quoted || target.empty()) error = SyntaxIncorrect;
    return target;
  }

  // A redirection starting at pos_ (its handle digit, if any, already passed).
  std::string Redirect(int handle) {
    Redirection r;
    if (line_[pos_] == '<') {
      if (handle != 0) return SyntaxIncorrect;
      r.kind = RedirectKind::Input;
      ++pos_;
    } else {
      bool append = pos_ + 1 < line_.size() && line_[pos_ + 1] == '>';
      pos_ += append ? 2 : 1;
      if (pos_ < line_.size() && line_[pos_] == '&') {
        if (handle == 2 && !append && line_.substr(pos_, 2) == "&1") {
          pos_ += 2;
          r.kind = RedirectKind::ErrorToOutput;
          command_.redirections.push_back(std::move(r));
          return {};
        }
        return SyntaxIncorrect;
      }
      if (handle == 2) {
        r.kind = append ? RedirectKind::ErrorAppend : RedirectKind::ErrorOutput;
      } else {
        r.kind = append ? RedirectKind::Append : RedirectKind::Output;
      }
    }
    std::string error;
    r.target = Target(error);
    if (!error.empty()) return error;
    command_.redirections.push_back(std::move(r));
    return {};
  }

  // Ends the command being built, before the operator op; an empty one is an error
  // unless `emptyFine`.
  std::string EndCommand(std::string_view op, bool emptyFine) {
    command_.text = Trimmed(command_.text);
    if (command_.text.empty() && command_.redirections.empty()) {
      command_ = SimpleCommand();
      return emptyFine ? std::string() : Unexpected(op);
    }
    if (pipeline_.stages.size() == MaxPipelineStages) return TooManyStages;
    pipeline_.stages.push_back(std::move(command_));
    command_ = SimpleCommand();
    return {};
  }

  void EndPipeline(Chain next) {
    if (!pipeline_.stages.empty()) list_.pipelines.push_back(std::move(pipeline_));
    pipeline_ = Pipeline();
    pipeline_.chain = next;
  }

  std::string Parse() {
    bool quoted = false;
    while (pos_ < line_.size()) {
      const char c = line_[pos_];
      std::string& text = command_.text;
      if (c == '%') {
        Percent(text);
        continue;
      }
      if (quoted || c == '"') {
        if (c == '"') quoted = !quoted;
        text += c;
        ++pos_;
        continue;
      }
      const bool wordStart = text.empty() || text.back() == ' ';
      if (c == '^') {
        if (pos_ + 1 < line_.size()) text += line_[pos_ + 1];
        pos_ += 2;
      } else if (c == '<' || c == '>') {
        if (std::string e = Redirect(c == '<' ? 0 : 1); !e.empty()) return e;
      } else if ((c == '1' || c == '2') && wordStart && pos_ + 1 < line_.size() &&
                 line_[pos_ + 1] == '>') {
        ++pos_;
        if (std::string e = Redirect(c - '0'); !e.empty()) return e;
      } else if (c == '|' || c == '&') {
        const bool doubled = pos_ + 1 < line_.size() && line_[pos_ + 1] == c;
        std::string_view op = line_.substr(pos_, doubled ? 2 : 1);
        pos_ += op.size();
        if (c == '|' && !doubled) {
          if (std::string e = EndCommand(op, false); !e.empty()) return e;
          pipeFollows_ = true;
          continue;
        }
        pipeFollows_ = false;
        if (std::string e = EndCommand(op, false); !e.empty()) return e;
        EndPipeline(!doubled ? Chain::Always : c == '&' ? Chain::IfSuccess : Chain::IfFailure);
      } else {
        text += c;
        ++pos_;
      }
    }
    if (quoted) return SyntaxIncorrect;
    // A line may end with & (cmd's way) but not with |, && or ||.
    if (Trimmed(command_.text).empty() && command_.redirections.empty()) {
      if (pipeFollows_ || pipeline_.chain != Chain::Always) return SyntaxIncorrect;
    } else if (std::string e = EndCommand("", false); !e.empty()) {
      return e;
    }
    EndPipeline(Chain::Always);
    return {};
  }

  std::string_view line_;
  const ParseOptions& options_;
  size_t pos_ = 0;
  CommandList list_;
  Pipeline pipeline_;
  SimpleCommand command_;
  bool pipeFollows_ = false;  // the last operator was |
  bool expanded_ = false;
  size_t grown_ = 0;   // characters expansions added
  size_t shrunk_ = 0;  // characters of the line they replaced
};

}  // namespace

ParseResult ParseLine(std::string_view line, const ParseOptions& options) {
  return LineParser(line, options).Run();
}

}  // namespace kova::extensions
