// The screen of a started program: what text it leaves on the main screen after what it
// wrote (progress lines, colours, cursor moves, the alternate screen, scrolling, wide and
// broken characters), the cells a drawing front end reads, and input that must not grow
// the memory it keeps.
#include "programs/program_screen.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kova::host {
namespace {

using Lines = std::vector<std::string>;

// A literal with its NULs kept.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside. The
  // std::string constructor that takes only a pointer would stop at the first NUL and cut
  // "a\x1b]0;t\x1b\0\\b" short right after its second ESC.
  return std::string(literal, N - 1);
}

// The brackets make empty lines and blanks at a line's end visible in a failure message.
std::string Joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += "[" + l + "]\n";
  return out;
}

TEST(ProgramScreen, TextLeftOnTheMainScreen) {
  struct Case {
    const char* what;
    std::string written;
    Lines text;
    // Caps the whole answer, visible rows included: with 3, the eight numbered lines give 6, 7, 8
    // although five rows are still on the screen.
    size_t kept = 100;
  };
  // The expected text assumes the 20 by 5 screen made in the loop below. 25 letters fill one row
  // and part of the next but come back as one line. 19 a's, a blank and 100 c's take six rows, so
  // the first scrolls off and must still join the rest with its last blank kept. In the scroll
  // region case rows 2 to 4 end up holding 3, 4, 5; the 1 and 2 pushed out of the region do not
  // join the kept lines.
  const Case cases[] = {
      {"lines", "hello\r\nworld\r\n", {"hello", "world"}},
      {"no newline at the end", "abc", {"abc"}},
      {"blank lines inside kept, after dropped", "a\r\n\r\nb\r\n\r\n\r\n", {"a", "", "b"}},
      {"progress with carriage returns", "10%\r20%\r100%\r\n", {"100%"}},
      {"colours dropped",
       "\x1b[1;31mred\x1b[0m and \x1b[38;2;1;2;3mrgb\x1b[m\r\n",
       {"red and rgb"}},
      {"cursor moves", "abc\x1b[2Dz\r\n\x1b[4;5Hx", {"azc", "", "", "    x"}},
      {"erase to the end of the line", "abcdef\x1b[1;3H\x1b[K", {"ab"}},
      {"delete and insert characters", "abcdef\x1b[1;3H\x1b[2P\x1b[1;2H\x1b[1@", {"a bef"}},
      {"alternate screen only", "\x1b[?1049h\x1b[Hfull screen\x1b[?1049l", {}},
      {"main text around the alternate screen",
       "before\r\n\x1b[?1049hxx\x1b[?1049lafter\r\n",
       {"before", "after"}},
      {"ended while on the alternate screen", "main\r\n\x1b[?1049hvi text", {"main"}},
      {"lines that scrolled off come first",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8",
       {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"at most the kept lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8", {"6", "7", "8"}, 3},
      {"a line past the edge is one line",
       std::string(25, 'a') + "\r\nb",
       {std::string(25, 'a'), "b"}},
      {"through scrolling, blanks at the edge kept",
       std::string(19, 'a') + " " + std::string(100, 'c') + "\r\nd",
       {std::string(19, 'a') + " " + std::string(100, 'c'), "d"}},
      {"a line as wide as the screen, then new lines (a bare one keeps the column)",
       std::string(20, 'a') + "\r\n" + std::string(20, 'b') + "\nc",
       {std::string(20, 'a'), std::string(20, 'b'), std::string(19, ' ') + "c"}},
      {"a cursor move at the edge starts afresh",
       std::string(20, 'a') + "\x1b[2;1Hb",
       {std::string(20, 'a'), "b"}},
      {"cp1252 and what it lacks, a wide character in two cells",
       "caf\xc3\xa9 \xe6\x97\xa5x \xe2\x82\xac\r\n",
       {"caf\xe9 ??x \x80"}},
      {"wide characters keep the columns after them",
       "\xe6\x97\xa5\xe6\x9c\xac|a\r\nab  |b\r\n",
       {"????|a", "ab  |b"}},
      {"a wide character at the end of a line", "ab\xe6\x97\xa5\r\n", {"ab??"}},
      {"a wide character half written over", "\xe6\x97\xa5\x1b[1;2Hx\r\n", {"?x"}},
      {"invalid UTF-8",
       "a\xff\xc3(b\r\n",
       {"a?"
        "?(b"}},
      {"clear forgets what came before", "old\r\n\x1b[H\x1b[2J\x1b[3Jnew\r\n", {"new"}},
      {"a scroll region keeps its lines to itself",
       "top\x1b[2;4r\x1b[2H1\r\n2\r\n3\r\n4\r\n5\x1b[r\x1b[5Hbottom",
       {"top", "3", "4", "5", "bottom"}},
      {"control characters take no cell", "a\x01\x7f\x1b[31;mb\r\n", {"ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh screen for each case, so no colour, scroll region or alternate screen carries over
    // to the next.
    ProgramScreen screen(20, 5, c.kept);
    screen.Feed(c.written.data(), c.written.size());
    Lines text = screen.MainScreenText();
    EXPECT_EQ(text, c.text) << Joined(text);
  }
}

TEST(ProgramScreen, TheSameTextWhateverThePieces) {
  // \x1b[2K empties the row without moving the cursor, so the carriage return is needed for "two"
  // to start at the first column.
  std::string written = "caf\xc3\xa9\x1b[31m\r\nline\x1b[2K\rtwo\x1b[0m\r\n";
  ProgramScreen whole(20, 5, 100);
  whole.Feed(written.data(), written.size());
  ProgramScreen bytes(20, 5, 100);
  // One byte for each call cuts the two-byte é and every escape sequence, so the parser's state
  // has to last from one Feed to the next.
  for (char c : written) bytes.Feed(&c, 1);
  EXPECT_EQ(bytes.MainScreenText(), whole.MainScreenText());
  // Checked against fixed text as well, since two screens that are wrong in the same way would
  // still be equal.
  EXPECT_EQ(whole.MainScreenText(), (Lines{"caf\xe9", "two"}));

  // Two pieces, cut anywhere: through a letter and its combining mark, a character of
  // three bytes, a bad byte.
  std::string marks = "l\xcc\x81 \xe2\x82\xac x\xeby\r\n";
  ProgramScreen once(20, 5, 100);
  once.Feed(marks.data(), marks.size());
  // The combining mark has no place in the one-byte text and is dropped, the euro sign is 0x80 in
  // cp1252, and the lead byte \xeb, broken off by the y, gives a single question mark without
  // swallowing the y.
  EXPECT_EQ(once.MainScreenText(), (Lines{"l \x80 x?y"}));
  // Runs from 1 to size - 1 so that neither piece is empty: 12 cuts for these 13 bytes.
  for (size_t cut = 1; cut < marks.size(); ++cut) {
    SCOPED_TRACE(cut);
    ProgramScreen two(20, 5, 100);
    two.Feed(marks.data(), cut);
    two.Feed(marks.data() + cut, marks.size() - cut);
    EXPECT_EQ(two.MainScreenText(), once.MainScreenText());
  }
}

// A flood of plain text may be cut short before libvterm sees it, as only its end can
// stay on the screen or among the kept lines: fed whole it must leave what it leaves when
// fed a few bytes at a time (pieces too small to cut), cell for cell.
TEST(ProgramScreen, AFloodLeavesTheSameScreenWhateverThePieces) {
  struct Case {
    const char* what;
    int cols, rows;
    size_t kept;
    std::string before, after;  // written around the flood
  };
  // A bare line feed keeps the column, so each "ab" starts further right than the one before. The
  // column at the end thus depends on text that has long scrolled off, which the last few lines
  // alone cannot tell.
  std::string bareLines;
  for (int i = 0; i < 600; ++i) bareLines += "ab\n";
  // The text in before sets a state that must outlive the flood, such as a colour, a scroll region
  // or a half-filled line; the text in after must act on exactly the screen the flood left.
  const Case cases[] = {
      {"a terminal's size", 80, 24, 100, "", ""},
      {"a part line before, a few kept", 20, 5, 3, "part", ""},
      {"nothing kept", 20, 5, 0, "first\r\n", ""},
      {"escapes after the flood in the same piece", 30, 6, 10, "", "\x1b[2J\x1b[3;4Hafter"},
      {"a scroll region set before", 30, 8, 10, "\x1b[3;6r\x1b[1;1Htop", ""},
      {"a colour set before", 30, 8, 10, "\x1b[31m", "\r\n"},
      {"a wide character before", 30, 8, 10, "\xe6\x97\xa5", ""},
      {"bare line feeds at the end keep the column", 20, 5, 3, "part", bareLines},
      {"a C1 control (NEL) after the flood", 20, 5, 3, "", "x\xc2\x85y"},
      {"a C1 control (CSI) before the flood", 30, 8, 10,
       "\xc2\x9b"
       "31m",
       ""},
  };
  // UTF-8 as well: characters of two, three and four bytes, wide ones, combining marks.
  const char* const utf8[] = {"\xc3\xa9", "\xe2\x82\xac",     "\xe6\x97\xa5",
                              "\xcc\x81", "\xf0\x9f\x98\x80", "\xef\xbc\xa1"};
  // The fixed seed makes a failure repeat on the next run. All cases draw from this one generator,
  // for the floods and for the piece sizes further down, so adding or moving a case changes the
  // data of those after it.
  std::mt19937 random(7);
  const std::string printable =
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;:!?-_=+*/()[]{}<>'\"";
  for (bool withUtf8 : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + std::string(withUtf8 ? ", UTF-8" : ", ASCII"));
      std::string flood;
      // 3000 lines of 0 to 69 characters come to roughly 100 KB, far more than the largest screen
      // here (80 by 24) and its 100 kept lines can hold.
      for (int line = 0; line < 3000; ++line) {
        int length = static_cast<int>(random() % 70);
        for (int i = 0; i < length; ++i) {
          unsigned pick = random() % 100;
          // Of 100 picks, 0 to 2 give a tab, 3 and 4 a backspace, and 90 to 99 a UTF-8 character
          // in the second pass; in the ASCII pass those last ten give printable text too.
          if (withUtf8 && pick >= 90) {
            flood += utf8[random() % std::size(utf8)];
          } else {
            flood += pick < 3 ? '\t' : pick < 5 ? '\b' : printable[random() % printable.size()];
          }
        }
        unsigned end = random() % 100;
        // Eight in ten lines end in CR LF. One in ten ends in a bare line feed, which keeps the
        // column, and one in ten in a bare carriage return, so the next line writes over it.
        flood += end < 80 ? "\r\n" : end < 90 ? "\n" : "\r";
      }
      std::string written = c.before + flood + c.after;
      ProgramScreen whole(c.cols, c.rows, c.kept);
      // Fed by itself, so that the flood starts a piece of its own with this state already in
      // force.
      whole.Feed(c.before.data(), c.before.size());
      std::string rest = flood + c.after;
      whole.Feed(rest.data(), rest.size());
      // The reference for the other two screens. Steps of 7 bytes also split characters and escape
      // sequences.
      ProgramScreen pieces(c.cols, c.rows, c.kept);
      for (size_t at = 0; at < written.size(); at += 7) {
        pieces.Feed(written.data() + at, std::min<size_t>(7, written.size() - at));
      }
      // Held back while it comes in pieces of a pty's sizes, read when looked at.
      ProgramScreen held(c.cols, c.rows, c.kept);
      held.SetDeferPlainText(true);
      for (size_t at = 0; at < written.size();) {
        size_t size = std::min<size_t>(1 + random() % 5000, written.size() - at);
        held.Feed(written.data() + at, size);
        at += size;
      }
      // Plain text may still be held back at this point, so it has to be flushed before the screen
      // is compared.
      held.FlushHeld();
      for (const ProgramScreen* screen : {&whole, &held}) {
        EXPECT_EQ(screen->MainScreenText(), pieces.MainScreenText());
        EXPECT_EQ(screen->CursorCol(), pieces.CursorCol());
        EXPECT_EQ(screen->CursorRow(), pieces.CursorRow());
        // Differences are counted and reported once for each screen; a check on every cell could
        // print 1920 failures for the 80 by 24 case.
        int differing = 0;
        for (int r = 0; r < c.rows; ++r) {
          for (int col = 0; col < c.cols; ++col) {
            const ProgramCell& a = screen->CellAt(col, r);
            const ProgramCell& b = pieces.CellAt(col, r);
            // Colours, widths and flags do not show in MainScreenText, so a lost colour would be
            // noticed only here.
            if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.width != b.width ||
                a.flags != b.flags) {
              ++differing;
            }
          }
        }
        EXPECT_EQ(differing, 0) << (screen == &whole ? "whole" : "held") << ": cells differ";
      }
    }
}

TEST(ProgramScreen, CellsCarryColoursAndWidths) {
  ProgramScreen screen(10, 3, 10);
  // Gives a red R in column 0, a G in column 1 that adds a green background, a wide character over
  // columns 2 and 3, and a plain n in column 4, which leaves the cursor in column 5.
  std::string written = "\x1b[31mR\x1b[42mG\x1b[0m\xe6\x97\xa5n";
  screen.Feed(written.data(), written.size());
  // Nothing was written to this cell, so it supplies the default foreground to compare with.
  const ProgramCell& plain = screen.CellAt(5, 0);
  const ProgramCell& red = screen.CellAt(0, 0);
  EXPECT_EQ(red.ch, U'R');
  EXPECT_FALSE(red.flags & ProgramCell::DefaultFg);
  EXPECT_TRUE(red.flags & ProgramCell::DefaultBg);
  EXPECT_NE(red.fg, plain.fg);
  EXPECT_EQ(red.fg & 0xFF, red.fg) << std::hex << red.fg;  // only red in it
  const ProgramCell& green = screen.CellAt(1, 0);
  EXPECT_FALSE(green.flags & ProgramCell::DefaultBg);
  // Setting the background leaves the foreground colour in force.
  EXPECT_EQ(green.fg, red.fg);
  EXPECT_EQ(screen.CellAt(2, 0).ch, U'日');
  EXPECT_EQ(screen.CellAt(2, 0).width, 2);
  // The second half of a wide character holds 0, not a blank, so a front end can tell it from an
  // empty cell.
  EXPECT_EQ(screen.CellAt(3, 0).ch, 0u);
  EXPECT_EQ(screen.CellAt(4, 0).ch, U'n');
  EXPECT_TRUE(screen.CellAt(4, 0).flags & ProgramCell::DefaultFg);
  EXPECT_EQ(screen.CursorCol(), 5);
  EXPECT_EQ(screen.CursorRow(), 0);
  // Asking also clears the mark: the second call, with nothing fed in between, must say no.
  EXPECT_TRUE(screen.TakeChanged());
  EXPECT_FALSE(screen.TakeChanged());
  // Outside the screen: a blank, never a read out of bounds.
  EXPECT_EQ(screen.CellAt(10, 0).ch, U' ');
  EXPECT_EQ(screen.CellAt(-1, 7).ch, U' ');

  // Switches to the alternate screen, hides the cursor, moves it to the top left and writes there.
  std::string alt = "\x1b[?1049h\x1b[?25l\x1b[HA";
  screen.Feed(alt.data(), alt.size());
  EXPECT_TRUE(screen.AltScreen());
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.CellAt(0, 0).ch, U'A');
  // The main screen has its G in this column; it must not show through.
  EXPECT_EQ(screen.CellAt(1, 0).ch, U' ');
}

// What a front end draws must be a character: forms that decode past U+10FFFF or to a
// surrogate are U+FFFD in the cell, and no cell anywhere holds a value outside Unicode.
TEST(ProgramScreen, CellsHoldOnlyCharacters) {
  struct Case {
    const char* what;
    std::string written;
    char32_t first;  // the first cell
  };
  // The pairs sit on both sides of each limit: F4 90 80 80 decodes to 0x110000, one past the last
  // character, while F4 8F BF BF is that last one; ED A0 80 is 0xD800, the first surrogate, and ED
  // 9F BF is 0xD7FF just below it.
  const Case cases[] = {
      {"past U+10FFFF", "\xf4\x90\x80\x80z", U'\uFFFD'},
      {"the largest four-byte lead", "\xf7\xbf\xbf\xbfz", U'\uFFFD'},
      {"a five-byte form", "\xf8\x88\x80\x80\x80z", U'\uFFFD'},
      {"a six-byte form", "\xfc\x84\x80\x80\x80\x80z", U'\uFFFD'},
      {"a high surrogate", "\xed\xa0\x80z", U'\uFFFD'},
      {"a low surrogate", "\xed\xbf\xbfz", U'\uFFFD'},
      {"U+10FFFF itself", "\xf4\x8f\xbf\xbfz", U'\U0010FFFF'},
      {"an emoji", "\xf0\x9f\x98\x80z", U'\U0001F600'},
      {"U+FFFD as written", "\xef\xbf\xbdz", U'\uFFFD'},
      {"just below the surrogates", "\xed\x9f\xbfz", U'\uD7FF'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramScreen screen(20, 3, 10);
    screen.Feed(c.written.data(), c.written.size());
    EXPECT_EQ(static_cast<uint32_t>(screen.CellAt(0, 0).ch), static_cast<uint32_t>(c.first));
    // The z is looked for in the whole row, because the test does not fix how many cells a broken
    // form takes.
    bool sawZ = false;
    for (int col = 0; col < screen.Cols(); ++col) {
      uint32_t ch = screen.CellAt(col, 0).ch;
      EXPECT_TRUE(ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF)) << col << ": " << std::hex << ch;
      sawZ = sawZ || ch == U'z';
    }
    EXPECT_TRUE(sawZ);  // what follows is still read
  }
}

TEST(ProgramScreen, ResizeKeepsTheRowsDownToTheCursor) {
  ProgramScreen screen(10, 5, 100);
  std::string written = "1\r\n2\r\n3\r\n4\r\n5";
  screen.Feed(written.data(), written.size());
  // The cursor is on the fifth row, so the three rows left show 3, 4 and 5, while 1 and 2 move to
  // the kept lines.
  screen.Resize(6, 3);
  EXPECT_EQ(screen.Rows(), 3);
  EXPECT_EQ(screen.Cols(), 6);
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CellAt(0, 0).ch, U'3');
  // Twelve characters on six columns take two rows, and still have to come back as one line after
  // the lines kept by the resize.
  std::string more = "\r\nsix and more";
  screen.Feed(more.data(), more.size());
  EXPECT_EQ(screen.MainScreenText(), (Lines{"1", "2", "3", "4", "5", "six and more"}));
  screen.Resize(12, 6);
  // Writes to the last cell of the enlarged screen, which neither earlier size had.
  std::string last = "\x1b[6;12Hz";
  screen.Feed(last.data(), last.size());
  EXPECT_EQ(screen.CellAt(11, 5).ch, U'z');

  // A resize between the pieces of a title shows none of it.
  ProgramScreen titled(10, 3, 10);
  // The second literal is split because \x07b would be read as one hexadecimal escape.
  for (std::string_view piece : {"a\x1b]0;ti",
                                 "tle\x07"
                                 "b"}) {
    titled.Feed(piece.data(), piece.size());
    // One column wider each time, so that both calls really change the size.
    titled.Resize(titled.Cols() + 1, 3);
  }
  EXPECT_EQ(titled.MainScreenText(), (Lines{"ab"}));
}

TEST(ProgramScreen, AnswersGoToTheSinkOnlyWhenThereIsOne) {
  ProgramScreen screen(20, 5, 10);
  // \x1b[6n asks for the cursor's position.
  std::string ask = "ab\x1b[6n";
  screen.Feed(ask.data(), ask.size());  // no sink: dropped
  std::string answers;
  screen.SetAnswerSink([&](const char* s, size_t n) { answers.append(s, n); });
  std::string again = "\r\n\x1b[6n";
  screen.Feed(again.data(), again.size());
  // Positions in the answer count from 1: second row, first column. The exact match also shows
  // that the question asked before there was a sink is not answered late.
  EXPECT_EQ(answers, "\x1b[2;1R");
}

// Sequences this libvterm mishandles: they must neither read past the bytes written (each
// piece is fed from a buffer of exactly its size, so the sanitizer sees a read past it)
// nor hang, and the text around them stays.
TEST(ProgramScreen, SequencesLibvtermMishandlesAreSafe) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    Lines text;
  };
  // \x1b[b repeats the last character written, once if no count is given: x and a count of 3 make
  // xxxx. With nothing to repeat, as before any text or after a cursor move, it must write
  // nothing.
  const Case cases[] = {
      {"a title ended by ESC NUL \\", {Bytes("a\x1b]0;t\x1b\0\\b")}, {"ab"}},
      {"a title ended by ESC BEL \\", {"a\x1b]0;t\x1b\x07\\b"}, {"ab"}},
      {"a title with a NUL, its end in three writes", {Bytes("a\x1b]0\0"), "\x1b", "\\b"}, {"ab"}},
      {"a title ended by BEL",
       {"a\x1b]2;title\x07"
        "b"},
       {"ab"}},
      {"a repeat before any text", {"\x1b[bok"}, {"ok"}},
      {"a repeat after the cursor moved", {"\x1b[2;2H\x1b[5bok"}, {"", " ok"}},
      {"a repeat after the alignment test", {"\x1b#8\x1b[H\x1b[2J\x1b[bok"}, {"ok"}},
      {"a repeat after a combining mark alone", {"a\r\n\xcc\x81\x1b[3bok"}, {"a", "ok"}},
      {"a repeat of a letter", {"x\x1b[3b!"}, {"xxxx!"}},
      {"a repeat in pieces", {"y\x1b[", "2", "b"}, {"yyy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramScreen screen(20, 5, 100);
    for (const std::string& piece : c.pieces) {
      // A std::string has a readable NUL after its last character, which would hide a read one
      // byte too far; the vector has no such spare byte.
      std::vector<char> exact(piece.begin(), piece.end());
      screen.Feed(exact.data(), exact.size());
    }
    Lines text = screen.MainScreenText();
    EXPECT_EQ(text, c.text) << Joined(text);
  }
}

// The peak memory of the whole process, in KB on Linux. It never goes down, so a difference
// between two calls shows only growth beyond the highest point so far.
long MaxRssKb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(ProgramScreen, FloodsKeepOnlyTheScreenAndItsKeptLines) {
  struct Case {
    const char* what;
    std::string head, body, tail;  // body is written again and again
    size_t bytes = 2 << 20;        // of body in all
  };
  const Case cases[] = {
      {"a 10 MB line", "", std::string(4096, 'x'), "\r\nend", 10 << 20},
      {"a title that never ends", "\x1b]0;", std::string(4096, 't'), "\x07\r\nend"},
      {"a string command that never ends", "\x1bP", std::string(4096, 'd'), "\x1b\\\r\nend"},
      {"parameters without end", "\x1b[", std::string(4096, '1') + ";", "m\r\nend"},
      {"escape after escape", "", std::string(4096, '\x1b'), "x\r\nend"},
      {"broken UTF-8", "", std::string(4096, '\xe6'), "\r\nend"},
      {"scrolling without end", "", "line\r\n", "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramScreen screen(80, 24, 100);
    // Taken once the screen exists, so its own cells are not counted as growth.
    long before = MaxRssKb();
    screen.Feed(c.head.data(), c.head.size());
    // Whole bodies are fed until the total is reached or just passed: 2 MiB of the six-byte
    // "line\r\n" makes 349,526 calls.
    for (size_t fed = 0; fed < c.bytes; fed += c.body.size()) {
      screen.Feed(c.body.data(), c.body.size());
    }
    screen.Feed(c.tail.data(), c.tail.size());
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back on purpose
    // The limit of 8 MB lies below the 10 MB line, so keeping that line whole would go past it.
    EXPECT_LT(MaxRssKb() - before, 8 * 1024) << "KB grown";
#else
    (void)before;
#endif
    Lines text = screen.MainScreenText();
    EXPECT_LE(text.size(), 100u);
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), "end");
  }
}

}  // namespace
}  // namespace kova::host
