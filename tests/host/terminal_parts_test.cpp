// The pure parts of the terminal back end: input decoding, scroll-bar arithmetic, frame
// diffing and the help pager's text, each checked without a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "window/paste_queue.h"
#include "window/terminal/alt_screen_filter.h"
#include "window/terminal/frame_writer.h"
#include "window/terminal/help_pager.h"
#include "window/terminal/input_decoder.h"
#include "window/terminal/paste_unwrapper.h"
#include "window/terminal/scroll_bar.h"
#include "window/terminal/terminal_caps.h"

namespace kova::host {
namespace {

// Events as short words: C13 a character, K38 / ^K38 a key without / with Ctrl, P R D W
// mouse press, release, drag and wheel with button@x,y, FI FO focus, SM the system menu,
// V[text] a paste, U a character the Windows character set lacks.
std::string Describe(const std::vector<InputEvent>& events) {
  std::string out;
  for (const InputEvent& e : events) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case InputEvent::Kind::Char:
        out += "C" + std::to_string(e.code);
        break;
      case InputEvent::Kind::Key:
        out += std::string(e.ctrl ? "^K" : "K") + std::to_string(e.code);
        break;
      case InputEvent::Kind::Mouse:
        out += e.button >= 64 ? "W" : e.release ? "R" : e.motion ? "D" : "P";
        out += std::to_string(e.button) + "@" + std::to_string(e.x) + "," + std::to_string(e.y);
        break;
      case InputEvent::Kind::FocusIn:
        out += "FI";
        break;
      case InputEvent::Kind::FocusOut:
        out += "FO";
        break;
      case InputEvent::Kind::SystemMenu:
        out += "SM";
        break;
      case InputEvent::Kind::Paste:
        out += "V[" + e.text + "]";
        break;
      case InputEvent::Kind::Unmapped:
        out += "U";
        break;
    }
  }
  return out;
}

std::string DecodeAll(const std::string& bytes, bool bytewise) {
  InputDecoder d;
  std::vector<InputEvent> events;
  if (bytewise) {
    for (char c : bytes) d.Feed(&c, 1, events);
  } else {
    d.Feed(bytes.data(), bytes.size(), events);
  }
  d.Flush(events);
  return Describe(events);
}

TEST(TerminalInput, ShiftRidesWithTheKeysThatHaveIt) {
  struct Case {
    std::string bytes;
    bool shift;
  };
  const Case cases[] = {
      {"\x1b[A", false},   {"\x1b[1;2A", true}, {"\x1b[1;6B", true}, {"\x1b[1;5B", false},
      {"\x1b[5;2~", true}, {"\x1b[5@", true},   {"\x1b[3~", false},
  };
  for (const Case& c : cases) {
    InputDecoder d;
    std::vector<InputEvent> events;
    d.Feed(c.bytes.data(), c.bytes.size(), events);
    ASSERT_EQ(events.size(), 1u) << c.bytes.substr(1);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Key) << c.bytes.substr(1);
    EXPECT_EQ(events[0].shift, c.shift) << c.bytes.substr(1);
  }
}

TEST(TerminalInput, DecodesKeysMouseAndTextInWholeAndInPieces) {
  struct Case {
    std::string bytes;
    std::string events;
  };
  const Case cases[] = {
      {"a~", "C97 C126"},
      {"\r\t\x7f\x08", "C13 C9 C8 C8"},
      {"\x03\x13\x11\x1a", "C3 C19 C17 C26"},
      {"\x1c", "^K3"},  // Ctrl+\ is Ctrl+Break
      {"\x00\x1d\x1f", ""},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "K38 K40 K39 K37"},
      {"\x1b[1;5A\x1b[1;5D\x1b[1;2A", "^K38 ^K37 K38"},
      {"\x1bOA\x1bOH\x1bOF\x1bOM", "K38 K36 K35 C13"},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "K36 K35 K36 K35 K36 K35"},
      {"\x1b[5~\x1b[6~\x1b[5;5~\x1b[1;5H\x1b[1;5F", "K33 K34 ^K33 ^K36 ^K35"},
      {"\x1bOa\x1b[5^\x1b[7^", "^K38 ^K33 ^K36"},  // rxvt's Ctrl forms
      {"\x1b[2~\x1b[3~", "K45 K46"},  // Insert and Delete, for the extended line editor
      {"\x1b[Z\x1b[?1;2c\x1b[201~", ""},
      {"\x1bOR\x1b[13~\x1b[18~\x1b[19~", "K114 K114 K118 K119"},  // F3, F7, F8
      {"\x1b[[A\x1b[[C\x1b[[Ex", "K114 C120"},                    // the Linux console's F1 to F5
      {"\x1b[27;5;99~\x1b[27;1;65~", "C3 C65"},                   // modifyOtherKeys
      {"\x1b \x1b[I\x1b[O", "SM FI FO"},
      {"\x1bx", "C120"},                           // Alt+x is x
      {"\x1b\x7f\x1b\x08\x1b\r", "C8 C8 C13"},     // Alt+Backspace and Alt+Enter too
      {"\x1b\xc3\xa9\x1b\xe4\xb8\xad", "C233 U"},  // so is Alt+é, and Alt+中 beeps
      {"\x1b[<0;80;24M\x1b[<0;80;24m", "P0@79,23 R0@79,23"},
      {"\x1b[<32;5;6M\x1b[<64;3;4M\x1b[<65;1;1M\x1b[<66;1;1M", "D0@4,5 W64@2,3 W65@0,0 W66@0,0"},
      {"\xc3\xa9\xe2\x82\xac", "C233 C128"},  // é and € are cp1252
      {"\xe4\xb8\xad\xc2\x85z", "U C122"},    // a CJK character beeps; a C1 control drops
      {"\x1b[M !!\x1b[M#!!\x1b[Ma+*", "P0@0,0 R0@0,0 W65@10,9"},  // the X10 mouse form
      // Pastes: taken whole and literally, line breaks and escapes included.
      {"a\x1b[200~x\r\ny\x1b[A\x1b[201~b", "C97 V[x\r\ny\x1b[A] C98"},
      {"\x1b[200~\x1b[201~\x1b[200~\xe4\xb8\xad\x1b[20\x1b[201~", "V[\xe4\xb8\xad\x1b[20]"},
      {"\xff\xc3(", "C40"},  // bytes that are not UTF-8 drop
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes, false), c.events) << "whole: " << c.bytes;
    EXPECT_EQ(DecodeAll(c.bytes, true), c.events) << "bytewise: " << c.bytes;
  }
}

TEST(TerminalInput, HeldEscapeBecomesTheEscKeyOnlyWhenNothingFollows) {
  InputDecoder d;
  std::vector<InputEvent> events;
  d.Feed("\x1b", 1, events);
  EXPECT_TRUE(d.Pending());
  EXPECT_EQ(Describe(events), "");
  d.Feed("[", 1, events);
  EXPECT_TRUE(d.Pending());
  d.Flush(events);  // Esc then '[' typed by hand
  EXPECT_EQ(Describe(events), "C27 C91");
  EXPECT_FALSE(d.Pending());

  events.clear();
  d.Feed("\x1b\x1b", 2, events);
  d.Flush(events);
  EXPECT_EQ(Describe(events), "C27 C27");

  events.clear();
  d.Feed("\xc3", 1, events);  // half a character, then nothing
  d.Flush(events);
  d.Feed("b", 1, events);
  EXPECT_EQ(Describe(events), "C98");
}

TEST(TerminalInput, EscEndingAReadIsEscUnlessTheReadFilledTheBuffer) {
  InputDecoder d;
  std::vector<InputEvent> events;
  d.FeedRead("abc\x1b", 4, false, events);  // scripted: abc, Esc, VER
  d.FeedRead("VER", 3, false, events);
  EXPECT_EQ(Describe(events), "C97 C98 C99 C27 C86 C69 C82");
  events.clear();
  d.FeedRead("\x1b", 1, true, events);  // a full read: the sequence may go on
  EXPECT_TRUE(d.Pending());
  d.FeedRead("[A", 2, false, events);
  EXPECT_EQ(Describe(events), "K38");
  events.clear();
  // Inside a paste an ESC ending a read is the start of the end marker; nothing is pending
  // meanwhile, so the back end waits for the rest without a timeout.
  d.FeedRead("\x1b[200~ab\x1b", 9, false, events);
  EXPECT_TRUE(d.InPaste());
  EXPECT_FALSE(d.Pending());
  d.Flush(events);
  d.FeedRead("[201~", 5, false, events);
  EXPECT_EQ(Describe(events), "V[ab]");
}

TEST(PasteQueue, HandsKeysOverALineAtATimeAndNeverLosesAny) {
  PasteQueue q;
  EXPECT_EQ(q.Add("dir\r\nver\ncd \xc3\xa9\rx\ty\x01"), 0);
  EXPECT_EQ(q.TakeKeys(), "dir\r");
  EXPECT_EQ(q.TakeKeys(), "ver\r");
  EXPECT_EQ(q.TakeKeys(), "cd \xe9\r");
  EXPECT_EQ(q.TakeKeys(), "x\ty");
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.TakeKeys(), "");
  // A CR LF split between two pastes is still one Enter.
  q.Add("a\r");
  EXPECT_EQ(q.Add("\nb"), 0);
  EXPECT_EQ(q.TakeKeys(), "a\r");
  EXPECT_EQ(q.TakeKeys(), "b");
  // Characters outside the Windows character set and bad UTF-8 are counted, for a beep.
  EXPECT_EQ(q.Add("1\xe4\xb8\xad"
                  "2\xff"
                  "3"),
            2);
  EXPECT_EQ(q.TakeKeys(), "123");
  // A long line comes in pieces the key queue can hold, every character kept.
  std::string line(300, 'k');
  q.Add(line + "\n" + line);
  std::string all;
  while (!q.Empty()) {
    std::string keys = q.TakeKeys();
    EXPECT_LE(keys.size(), PasteQueue::KeysAtOnce);
    all += keys;
  }
  EXPECT_EQ(all, line + "\r" + line);
  q.Add("more");
  q.Clear();
  EXPECT_TRUE(q.Empty());
}

TEST(TerminalInput, EndlessEscapeSequenceIsDroppedNotHeld) {
  InputDecoder d;
  std::vector<InputEvent> events;
  std::string junk = "\x1b[" + std::string(1000, '1') + "Ax";
  d.Feed(junk.data(), junk.size(), events);
  d.Flush(events);
  EXPECT_FALSE(d.Pending());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Describe({events.back()}), "C120");
}

TEST(TerminalScrollBar, ThumbHitsAndDraggedPositionsAgree) {
  struct Case {
    int length, min, max, pos;
    int thumb;
  };
  const Case cases[] = {
      {24, 0, 100, 0, 0},  {24, 0, 100, 100, 21}, {24, 0, 100, 50, 11},
      {24, 0, 1, 1, 21},   {24, 0, 0, 0, 0},      {24, 0, 100, 500, 21},  // pos clamped
      {3, 0, 100, 100, 0}, {2, 0, 100, 100, 0},   {1, 0, 5, 5, 0},
      {0, 0, 5, 5, 0},     {24, -10, 10, 0, 11},
  };
  for (const Case& c : cases) {
    ScrollBarLayout bar{c.length};
    ScrollBarState state{c.min, c.max, c.pos};
    EXPECT_EQ(ThumbCell(bar, state), c.thumb) << c.length << " " << c.pos;
  }
  ScrollBarLayout bar{24};
  ScrollBarState state{0, 100, 50};
  using Part = ScrollBarHit::Part;
  EXPECT_EQ(HitScrollBar(bar, state, 0).part, Part::LineUp);
  EXPECT_EQ(HitScrollBar(bar, state, 23).part, Part::LineDown);
  EXPECT_EQ(HitScrollBar(bar, state, 5).part, Part::PageUp);
  EXPECT_EQ(HitScrollBar(bar, state, 12).part, Part::Thumb);
  EXPECT_EQ(HitScrollBar(bar, state, 20).part, Part::PageDown);
  EXPECT_EQ(HitScrollBar(bar, state, 24).part, Part::None);
  EXPECT_EQ(HitScrollBar(ScrollBarLayout{1}, state, 0).part, Part::LineUp);
  // A thumb dragged to a cell stands for a position that puts it back in that cell, and
  // the ends of the track are the ends of the range.
  for (int cell = 0; cell < bar.TrackCells(); ++cell) {
    int pos = PositionAtTrackCell(bar, state, cell);
    EXPECT_EQ(ThumbCell(bar, ScrollBarState{0, 100, pos}), cell);
  }
  EXPECT_EQ(PositionAtTrackCell(bar, state, 0), 0);
  EXPECT_EQ(PositionAtTrackCell(bar, state, 21), 100);
  EXPECT_EQ(PositionAtTrackCell(bar, state, 99), 100);
}

TEST(TerminalLayout, ScreenColumnsComeBeforeTheVerticalBar) {
  struct Case {
    int cols, rows, widest;  // widest: the screen's width (0: the window sets no limit)
    bool vertical, horizontal;
    int shownCols, shownRows, clientCols, clientRows;
  };
  const Case cases[] = {
      {80, 24, 80, false, true, 80, 23, 80, 23},  // all 80 columns
      {81, 24, 80, true, true, 80, 23, 80, 23},   // a spare column holds the vertical bar
      {120, 40, 80, true, true, 119, 39, 119, 39},
      {60, 24, 80, false, true, 60, 23, 60, 23},  // narrower: sideways scrolling
      {80, 25, 0, true, true, 79, 24, 79, 24},    // no limit known: both bars
      {1, 1, 80, false, false, 1, 1, 16, 4},      // tiny: the window is its smallest
      {10, 2, 80, false, true, 10, 1, 16, 4},
      {0, 0, 80, false, false, 0, 0, 16, 4},
  };
  for (const Case& c : cases) {
    TerminalLayout l = LayOutTerminal(c.cols, c.rows, c.widest, 16, 4);
    EXPECT_EQ(l.verticalBar, c.vertical) << c.cols << "x" << c.rows;
    EXPECT_EQ(l.horizontalBar, c.horizontal) << c.cols << "x" << c.rows;
    EXPECT_EQ(l.shownCols, c.shownCols) << c.cols << "x" << c.rows;
    EXPECT_EQ(l.shownRows, c.shownRows) << c.cols << "x" << c.rows;
    EXPECT_EQ(l.clientCols, c.clientCols) << c.cols << "x" << c.rows;
    EXPECT_EQ(l.clientRows, c.clientRows) << c.cols << "x" << c.rows;
  }
}

TEST(TerminalFrame, SendsOnlyWhatChanged) {
  FrameWriter f;
  f.Resize(10, 4);
  std::string out;
  f.Render(out, false, 0, 0);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);  // first frame: everything
  out.clear();
  f.Render(out, false, 0, 0);
  EXPECT_EQ(out, "");
  f.Next()[2 * 10 + 4] = ScreenCell{U'X', RGB(192, 192, 192), 0};
  f.Render(out, false, 0, 0);
  EXPECT_EQ(out, "\x1b[3;5HX");
  out.clear();
  f.Next()[2 * 10 + 5] = ScreenCell{U'é', RGB(255, 0, 0), 0};
  f.Next()[2 * 10 + 6] = ScreenCell{U'Y', RGB(255, 0, 0), 0};
  f.Render(out, false, 0, 0);
  EXPECT_EQ(out, "\x1b[38;5;196m\xc3\xa9Y");  // right after the X: no cursor move
  out.clear();
  f.Render(out, true, 3, 1);  // the caret alone
  EXPECT_EQ(out, "\x1b[2;4H\x1b[?25h");
  out.clear();
  f.SetTrueColour(true);
  f.Next()[0] = ScreenCell{U'Z', RGB(1, 2, 3), RGB(4, 5, 6)};
  f.Render(out, true, 3, 1);
  EXPECT_NE(out.find("38;2;1;2;3;48;2;4;5;6m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2;4H\x1b[?25h"), std::string::npos);  // caret back after drawing
  out.clear();
  f.Invalidate();
  f.Render(out, false, 0, 0);
  EXPECT_NE(out.find('Z'), std::string::npos);
  EXPECT_NE(out.find('X'), std::string::npos);
}

// A typed key's echo, where the cursor already stands, is the character alone, as a
// terminal's own echo; anything more needs the cursor hidden while it moves.
TEST(TerminalFrame, AnEchoedKeyIsTheCharacterAlone) {
  TerminalCaps caps;
  std::string reason;
  ASSERT_TRUE(LoadTerminalCaps("xterm-256color", false, caps, reason)) << reason;
  FrameWriter f;
  f.SetCaps(caps);
  f.Resize(10, 3);
  ScreenCell text{U' ', RGB(192, 192, 192), 0};
  std::string out;
  f.Render(out, true, 4, 0);  // the first frame, the caret after a prompt
  const ScreenCell typed{U'a', text.fg, text.bg};
  struct Step {
    std::vector<std::pair<int, ScreenCell>> cells;  // index -> new cell
    int caretX, caretY;
    std::string bytes;
  };
  const std::string hide = caps.hideCursor, show = caps.showCursor;
  const Step steps[] = {
      {{{4, typed}}, 5, 0, "a"},
      {{{5, ScreenCell{U'\u00e9', text.fg, text.bg}}}, 6, 0, "\xc3\xa9"},
      {{{6, typed}, {7, typed}}, 8, 0, "aa"},  // two keys in one frame
      {{{8, ScreenCell{U'b', RGB(255, 0, 0), 0}}}, 9, 0, "\x1b[38;5;196mb"},
      // Backspace: the cell before the cursor.
      {{{8, text}}, 8, 0, hide + "\x1b[1;9H\x1b[38;5;250m \x1b[1;9H" + show},
      // Another cell changed too.
      {{{8, typed}, {20, typed}}, 9, 0, hide + "a\x1b[3Ha\x1b[1;10H" + show},
  };
  for (const Step& step : steps) {
    for (const auto& [at, cell] : step.cells) f.Next()[static_cast<size_t>(at)] = cell;
    out.clear();
    f.Render(out, true, step.caretX, step.caretY);
    EXPECT_EQ(out, step.bytes) << step.caretX;
  }
  // The last column: the cursor stays there with auto-wrap off, so it is not relied on.
  f.Next()[9] = typed;
  out.clear();
  f.Render(out, true, 9, 0);
  EXPECT_EQ(out.find("a"), hide.size()) << out;
}

TEST(TerminalFrame, NearestPaletteColours) {
  struct Case {
    COLORREF colour;
    int index;
  };
  const Case cases[] = {
      {RGB(0, 0, 0), 16},     {RGB(255, 255, 255), 231}, {RGB(255, 0, 0), 196},
      {RGB(0, 0, 128), 18},   {RGB(128, 128, 128), 244}, {RGB(192, 192, 192), 250},
      {RGB(0, 255, 255), 51}, {RGB(95, 135, 175), 67},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestPaletteColour(c.colour), c.index) << c.colour;
}

// Each terminal type gets sequences it understands: its own cursor moves and colours, and
// nothing a plain vt100 would print as junk.
TEST(TerminalCaps, EachTerminalTypeGetsItsOwnSequences) {
  struct Case {
    const char* term;
    bool trueColourHint;
    const char* colour;  // the SGR for a red cell on a silver one, or "" for none
    bool alternateScreen;
    bool mouse;
    bool title;
  };
  const Case cases[] = {
      {"xterm-256color", false, "\x1b[38;5;196;48;5;250m", true, true, true},
      {"xterm-256color", true, "\x1b[38;2;255;0;0;48;2;192;192;192m", true, true, true},
      {"screen", false, "\x1b[31;47m", true, true, false},
      {"screen", true, "\x1b[31;47m", true, true, false},  // COLORTERM is not trusted there
      {"linux", false, "\x1b[31;47m", false, true, false},
      {"vt100", true, "", false, false, false},
  };
  for (const Case& c : cases) {
    TerminalCaps caps;
    std::string reason;
    ASSERT_TRUE(LoadTerminalCaps(c.term, c.trueColourHint, caps, reason)) << c.term << reason;
    EXPECT_EQ(!caps.enterScreen.empty(), c.alternateScreen) << c.term;
    EXPECT_EQ(caps.mouse != MouseForm::None, c.mouse) << c.term;
    EXPECT_EQ(!caps.titleStart.empty(), c.title) << c.term;
    // Bracketed paste is asked for whatever terminfo says: most entries lack it.
    EXPECT_EQ(caps.pasteOn, "\x1b[?2004h") << c.term;
    EXPECT_EQ(caps.pasteOff, "\x1b[?2004l") << c.term;
    FrameWriter f;
    f.SetCaps(caps);
    f.Resize(3, 2);
    std::string out;
    f.Render(out, false, 0, 0);
    EXPECT_EQ(out.find("$<"), std::string::npos) << c.term;  // padding is not sent
    out.clear();
    f.Next()[4] = ScreenCell{U'R', RGB(255, 0, 0), RGB(192, 192, 192)};
    f.Render(out, true, 0, 0);
    EXPECT_EQ(out.find("\x1b[2;2H"), 0u) << c.term;
    EXPECT_NE(out.find("\x1b[1H"), std::string::npos) << c.term;
    EXPECT_EQ(out.find("$<"), std::string::npos) << c.term;  // padding is not sent
    if (*c.colour != 0) {
      EXPECT_NE(out.find(c.colour), std::string::npos) << c.term;
    } else {
      // No colour at all: a dark cell on a light one is reverse video.
      EXPECT_EQ(out.find("38;"), std::string::npos);
      EXPECT_EQ(out.find("\x1b[3"), std::string::npos);
      EXPECT_NE(out.find("\x1b[7mR"), std::string::npos);
    }
  }
  TerminalCaps caps;
  std::string reason;
  EXPECT_FALSE(LoadTerminalCaps("dumb", false, caps, reason));
  EXPECT_NE(reason.find("cannot move the cursor"), std::string::npos) << reason;
  EXPECT_FALSE(LoadTerminalCaps("no-such-terminal-type", false, caps, reason));
  EXPECT_NE(reason.find("not in the terminfo database"), std::string::npos) << reason;
  EXPECT_FALSE(LoadTerminalCaps("", false, caps, reason));
  EXPECT_EQ(WithoutPadding("\x1b[J$<50>x$<"), "\x1b[Jx$<");
}

// A started program's switches of screen are taken out of what reaches the terminal,
// whole or cut between reads; every other sequence goes through as it came.
TEST(TerminalAltScreenFilter, TakesOutTheSwitchesAndNothingElse) {
  struct Case {
    std::vector<std::string> reads;
    std::string out;  // [+] on, [+s] on saving the cursor, [-], [-s], [-c] back
  };
  const Case cases[] = {
      {{"a\x1b[?1049hb\x1b[?1049lc"}, "a[+s]b[-s]c"},
      {{"\x1b[?47h", "x\x1b[?47l"}, "[+]x[-]"},
      {{"\x1b[?1047h\x1b[?1047l"}, "[+][-c]"},
      {{"x\x1b[?10", "49hy"}, "x[+s]y"},
      {{"\x1b", "[", "?", "1049l"}, "[-s]"},
      {{"\x1b[?1h\x1b[?1049;1h\x1b[?25l\x1b[1049h\x1b[?104h"},
       "\x1b[?1h\x1b[?1049;1h\x1b[?25l\x1b[1049h\x1b[?104h"},
      {{"\x1b[?104"}, "\x1b[?104"},  // held back, then flushed at the end
      {{"\x1b[?1234567h"}, "\x1b[?1234567h"},
  };
  for (const Case& c : cases) {
    AltScreenFilter filter;
    std::string out;
    for (const std::string& read : c.reads) {
      filter.Feed(read.data(), read.size(), out,
                  [](const AltScreenFilter::Switch& s, std::string& o) {
                    o += s.on ? "[+" : "[-";
                    if (s.saveCursor) o += "s";
                    if (s.clearFirst) o += "c";
                    o += "]";
                  });
    }
    filter.Flush(out);
    EXPECT_EQ(out, c.out) << c.reads[0];
  }
}

// A started program's keys with the terminal's bracketed pastes taken out whole, markers
// cut between reads or not; a lone Esc (a key) is never held back.
TEST(TerminalPasteUnwrapper, TakesOutPastesAndPassesKeys) {
  struct Case {
    std::vector<std::string> reads;
    std::string out;  // keys as they came, each paste as [text]
  };
  const Case cases[] = {
      {{"abc\x1b[A"}, "abc\x1b[A"},
      {{"\x1b"}, "\x1b"},
      {{"k\x1b[200~two\rlines\x1b[201~z"}, "k[two\rlines]z"},
      {{"\x1b[200~pa", "st", "e\x1b[2", "01~", "q"}, "[paste]q"},
      {{"\x1b[200~a\x1b", "[201", "~\x1b[200~b\x1b[201~"}, "[a][b]"},
      {{"\x1b[200~a\x1b[2", "x\x1b[201~"}, "[a\x1b[2x]"},
      {{"\x1b[200~\x1b[201~"}, "[]"},
  };
  for (const Case& c : cases) {
    PasteUnwrapper unwrap;
    std::string out;
    for (const std::string& read : c.reads) {
      unwrap.Feed(
          read.data(), read.size(), [&](std::string_view k) { out += k; },
          [&](std::string_view p) { out += "[" + std::string(p) + "]"; });
    }
    EXPECT_EQ(out, c.out) << c.reads[0];
    EXPECT_FALSE(unwrap.InPaste());
  }
}

std::string RowText(const std::vector<ScreenCell>& cells, int width, int y) {
  std::u32string row;
  for (int x = 0; x < width; ++x) row += cells[static_cast<size_t>(y) * width + x].ch;
  while (!row.empty() && row.back() == U' ') row.pop_back();
  std::string out;
  for (char32_t c : row) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(TerminalHelpPager, WrapsPagesAndLeaves) {
  char path[] = "/tmp/kova-pager-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text = "abcdefghij\r\n\tx\xff\n";
  for (int i = 0; i < 20; ++i) text += "row " + std::to_string(i) + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  HelpPager pager;
  pager.Layout(12, 5);  // 4 text rows and the status row
  pager.Load(path);
  unlink(path);
  ASSERT_TRUE(pager.Loaded());
  pager.Layout(4, 5);
  std::vector<ScreenCell> cells(20);
  pager.Render(cells);
  EXPECT_EQ(RowText(cells, 4, 0), "abcd");
  EXPECT_EQ(RowText(cells, 4, 1), "efgh");
  EXPECT_EQ(RowText(cells, 4, 2), "ij");  // the CR takes no cell
  EXPECT_EQ(RowText(cells, 4, 4), " Hel");
  // The tab's eight columns wrap onto two rows; the bad byte shows as U+FFFD.
  EXPECT_EQ(pager.WrappedRows(), 3 + 3 + 20 * 2);
  auto key = [](uint8_t vk) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.code = vk;
    return e;
  };
  auto chr = [](uint8_t c) {
    InputEvent e;
    e.code = c;
    return e;
  };
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(pager.Handle(key(VK_DOWN)));
  pager.Render(cells);
  EXPECT_EQ(RowText(cells, 4, 0), "x?");
  EXPECT_TRUE(pager.Handle(key(VK_END)));
  EXPECT_EQ(pager.Top(), pager.WrappedRows() - 4);
  EXPECT_TRUE(pager.Handle(key(VK_DOWN)));
  EXPECT_EQ(pager.Top(), pager.WrappedRows() - 4);  // no further than the end
  EXPECT_TRUE(pager.Handle(key(VK_HOME)));
  EXPECT_EQ(pager.Top(), 0);
  EXPECT_TRUE(pager.Handle(chr(' ')));
  EXPECT_EQ(pager.Top(), 3);
  EXPECT_TRUE(pager.Handle(key(VK_PRIOR)));
  EXPECT_EQ(pager.Top(), 0);
  EXPECT_FALSE(pager.Handle(chr('q')));
  EXPECT_FALSE(pager.Handle(chr(27)));
  // Sizes down to nothing never fail.
  for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {1, 0}, {0, 3}}) {
    pager.Layout(w, h);
    std::vector<ScreenCell> small(static_cast<size_t>(w) * h);
    pager.Render(small);
    pager.Handle(key(VK_END));
  }
}

TEST(TerminalHelpPager, WrapsAtWordBoundaries) {
  struct Case {
    std::u32string line;
    int width;
    std::vector<std::u32string> rows;
  };
  const Case cases[] = {
      {U"the quick brown fox", 10, {U"the quick ", U"brown fox"}},
      {U"the quick brown fox", 9, {U"the quick", U"brown fox"}},  // the space is the break
      {U"the quick brown fox", 5, {U"the ", U"quick", U"brown", U"fox"}},
      {U"unbreakableword ok", 6, {U"unbrea", U"kablew", U"ord ok"}},  // longer than a row
      {U"a  b", 2, {U"a ", U"b"}},
      {U"", 5, {U""}},
      {U"exact", 5, {U"exact"}},
  };
  for (const Case& c : cases) {
    std::vector<std::u32string> rows;
    for (const WrapRow& w : WrapLine(c.line, c.width)) {
      rows.push_back(c.line.substr(static_cast<size_t>(w.start), static_cast<size_t>(w.length)));
    }
    EXPECT_EQ(rows, c.rows) << c.width;
  }
  EXPECT_TRUE(WrapLine(U"text", 0).empty());
}

TEST(TerminalHelpPager, SlashSearchesAndNFindsTheNext) {
  char path[] = "/tmp/kova-pager-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i == 12 || i == 25 ? "the Needle here\n" : "hay\n");
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  HelpPager pager;
  pager.Layout(20, 6);
  pager.Load(path);
  unlink(path);
  auto chr = [](uint8_t c) {
    InputEvent e;
    e.code = c;
    return e;
  };
  auto type = [&](const std::string& keys) {
    for (char k : keys) EXPECT_TRUE(pager.Handle(chr(static_cast<uint8_t>(k))));
  };
  type("/needlx\bE");  // typed with a slip mended; q and Esc keys go into the text
  EXPECT_TRUE(pager.Searching());
  type("\r");
  EXPECT_FALSE(pager.Searching());
  EXPECT_EQ(pager.Top(), 12);
  std::vector<ScreenCell> cells(120);
  pager.Render(cells);
  EXPECT_EQ(RowText(cells, 20, 0), "the Needle here");
  EXPECT_EQ(cells[4].bg, RGB(255, 255, 0));  // the match stands out
  EXPECT_NE(cells[3].bg, RGB(255, 255, 0));
  type("n");
  EXPECT_EQ(pager.Top(), 25);
  type("n");  // no further match: the status row says so, and the view stays
  pager.Render(cells);
  EXPECT_NE(RowText(cells, 20, 5).find("Not found"), std::string::npos);
  EXPECT_EQ(pager.Top(), 25);
  type("/zzz\x1b");  // Esc gives the search up, not the pager
  EXPECT_FALSE(pager.Searching());
  EXPECT_FALSE(pager.Handle(chr('q')));
}

TEST(TerminalHelpPager, MissingFileShowsANote) {
  HelpPager pager;
  pager.Load("/nonexistent/dir/kova.hlp");
  EXPECT_FALSE(pager.Loaded());
  pager.Layout(80, 3);
  std::vector<ScreenCell> cells(240);
  pager.Render(cells);
  EXPECT_NE(RowText(cells, 80, 0).find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

// HELP DIR: the pager opens with the topic's heading on its top row; a word with no
// topic leaves it at the top.
TEST(TerminalHelpPager, OpensAtATopic) {
  char path[] = "/tmp/kova-pager-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text = "INDEX\n";
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  text += "DEL / ERASE\n-----------\nDeletes.\n";
  for (int i = 0; i < 30; ++i) text += "more " + std::to_string(i) + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  HelpPager pager;
  pager.Layout(20, 6);
  pager.Load(path, "erase");
  EXPECT_EQ(pager.Top(), 31);
  pager.Load(path, "NOSUCH");
  EXPECT_EQ(pager.Top(), 0);
  pager.Load(path);
  EXPECT_EQ(pager.Top(), 0);
  unlink(path);
}

}  // namespace
}  // namespace kova::host
