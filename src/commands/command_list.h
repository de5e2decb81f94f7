// The built-in command words, once: each with its alias, its handler, and whether the ?
// listing shows it, in the listing's order. KOVA_COMMAND_LIST(X) calls
// X(word, alias, handler, listed) for each; the handlers' declarations (commands.h), the
// dispatcher's table and the ? listing (commands/dispatch.cpp) are all made from it.
// An alias is nullptr when there is none; the listing shows WORD/ALIAS.
#pragma once

// clang-format off
#define KOVA_COMMAND_LIST(X)                                                 \
  X("?",       nullptr,    HelpListCommand, true)                            \
  X("ABOUT",   nullptr,    AboutCommand,    true)                            \
  X("ATTRIB",  nullptr,    AttribCommand,   true)                            \
  X("CD",      "CHDIR",    CdCommand,       true)                            \
  X("CD\\",    "CHDIR\\",  CdRootCommand,   false) /* to the root */         \
  X("CD..",    "CHDIR..",  CdParentCommand, false) /* one level up */        \
  X("CD.",     "CHDIR.",   CdSameCommand,   false) /* stays */               \
  X("CDD",     nullptr,    CddCommand,      true)                            \
  X("CLS",     nullptr,    ClsCommand,      true)                            \
  X("COLOR",   nullptr,    ColorCommand,    true)                            \
  X("COPY",    nullptr,    CopyCommand,     true)                            \
  X("DATE",    nullptr,    DateCommand,     true)                            \
  X("DEL",     "ERASE",    DelCommand,      true)                            \
  X("DIR",     nullptr,    DirCommand,      true)                            \
  X("DISK",    nullptr,    DiskCommand,     true)                            \
  X("ENV",     nullptr,    EnvCommand,      true)                            \
  X("EXIT",    nullptr,    ExitCommand,     true)                            \
  X("HELP",    nullptr,    HelpCommand,     true)                            \
  X("MD",      "MKDIR",    MdCommand,       true)                            \
  X("MEMORY",  nullptr,    MemoryCommand,   true)                            \
  X("MOVE",    nullptr,    CopyCommand,     true) /* the word tells which */ \
  X("PATH",    nullptr,    PathCommand,     true)                            \
  X("PROFILE", nullptr,    ProfileCommand,  true)                            \
  X("PROMPT",  nullptr,    PromptCommand,   true)                            \
  X("RD",      "RMDIR",    RdCommand,       true)                            \
  X("REN",     "RENAME",   RenCommand,      true)                            \
  X("TIME",    nullptr,    TimeCommand,     true)                            \
  X("TYPE",    nullptr,    TypeCommand,     true)                            \
  X("VER",     nullptr,    VerCommand,      true)                            \
  X("VERIFY",  nullptr,    VerifyCommand,   true)                            \
  X("VOL",     nullptr,    VolCommand,      true)
// clang-format on
