// Prompt expansion: the $-codes of the prompt template turned into the prompt text.
#pragma once

#include <string>

namespace kova::shell {

class Shell;

// The prompt text of a template, at most 255 characters (the rest is cut).
std::string PromptText(Shell& shell, const std::string& templ);
// Writes the prompt text without ending the line, and flushes.
void ExpandPrompt(Shell& shell);

}  // namespace kova::shell
