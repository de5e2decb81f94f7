// The headless back end: the in-memory picture with no display. Events come as lines of
// a small protocol on an input descriptor, read only while the shell waits, so a test
// sees every command finished before its next request is read. Replies go to an output
// descriptor. It also keeps what tests read that no display shows: how often the picture
// was painted and drawn, the beeps, and whether the help viewer is open.
//
//   type TEXT        characters as typed (escapes: \r \e \t \b \\ \xHH)
//   key NAME [ctrl|shift]  a key press: LEFT RIGHT UP DOWN HOME END PRIOR NEXT CANCEL
//                    INSERT DELETE F3 F7 F8 or a number
//   scroll v|h CODE [POS]   a scroll-bar request
//   resize W H       a new client size      focus 0|1     close (the system menu's Close)
//   dump             the picture: title, caret, bars, beeps, close, help, client rows
//   colors           per client row, runs of text/background colours
//   limits           the size limits the window asks for
//   ask WORDS        a question for the front end (the shell's own state)
//   sync             replies "ok"
//
// While a started program runs, typed text and keys go to it (a key also by the names of
// key_encoder.h, F1 to F12, KP_ENTER and the rest, with ctrl, shift, alt or joins such as
// ctrl+shift, sent as xterm sends it in the program's modes); a request that reads the
// picture (dump, colors, limits, ask, sync) waits for the program's end, and first ends
// the program's input with its terminal's end-of-file character.
#pragma once

#include <functional>
#include <string>

#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::host {

class HeadlessBackEnd : public WindowBackEnd {
 public:
  // Serves windows with a client area of width x height cells; a descriptor of -1 means
  // no requests (in-process tests). The paint and draw counts are kept with
  // DrawNews::Yes only.
  HeadlessBackEnd(WindowSystem& windows, int inFd, int outFd, int width, int height,
                  DrawNews news = DrawNews::No);

  // Answers "ask" lines; whatever it appends is replied, followed by "end".
  void SetQueryHandler(std::function<void(const std::string&, std::string&)> handler) {
    query_ = std::move(handler);
  }

  void PumpInput(bool block) override;
  void PictureChanged() override {}
  void TextDrawn(const RECT&) override { ++textOutCount_; }
  void PaintBegun(const RECT&) override { ++paintCount_; }
  void WinHelp(const std::string& hostFile, unsigned command) override;
  void WinHelpKey(const std::string& hostFile, const std::string& key) override;
  void MessageBeep(unsigned) override { ++beeps_; }
  void RunForeground(ProgramRun& run) override;  // in headless_program.cpp

  // Test probes.
  int PaintCount() const { return paintCount_; }
  int TextOutCount() const { return textOutCount_; }
  int BeepCount() const { return beeps_; }
  bool HelpOpen() const { return helpOpen_; }
  const std::string& HelpFileShown() const { return helpFile_; }
  const std::string& HelpTopicShown() const { return helpTopic_; }  // empty: the index

 private:
  bool ReadLine(std::string& line, bool block);
  bool Handle(const std::string& line);  // true when it queued something
  // A request while a program runs; false when it must wait for the program's end.
  bool HandleForProgram(const std::string& line, ProgramRun& run);
  void Reply(const std::string& text);
  std::string Picture();
  std::string Colours();

  int inFd_;
  int outFd_;
  std::string pending_;
  bool eof_ = false;
  std::function<void(const std::string&, std::string&)> query_;
  int paintCount_ = 0;
  int textOutCount_ = 0;
  int beeps_ = 0;
  bool helpOpen_ = false;
  std::string helpFile_;
  std::string helpTopic_;
};

// Decodes the escapes of a "type" line into bytes.
std::string DecodeTyped(const std::string& text);

}  // namespace kova::host
