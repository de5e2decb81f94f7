// Symbolic links on a drive: followed while they stay inside the drive's directory; one
// that leads outside is listed but refused by every command, unless the drive map allows
// wide links for that drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

// C:\WORK holds A.TXT, links that stay inside (IN.TXT relative, ABS.TXT absolute, INDIR)
// and links to a file and a directory outside every drive (OUT.TXT, OUTDIR).
struct LinkDrive {
  TempDir c, d, outside;
  LinkDrive() {
    c.Write("work/a.txt", "alpha\n");
    c.Write("inner/b.txt", "bravo\n");
    outside.Write("secret.txt", "SECRET\n");
    outside.Write("secret.ini", "[S]\nK=SECRET\n");
    c.Write("inner/b.ini", "[S]\nK=inside\n");
    outside.Write("dir/s.txt", "SECRET TOO\n");
    const std::pair<std::string, std::string> links[] = {
        {"work/in.txt", "a.txt"},
        {"work/abs.txt", c / "inner/b.txt"},
        {"work/indir", "../inner"},
        {"work/out.txt", outside / "secret.txt"},
        {"work/out.ini", outside / "secret.ini"},
        {"work/in.ini", "../inner/b.ini"},
        {"work/outdir", "../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/dir"},
    };
    for (const auto& [at, to] : links) symlink(to.c_str(), (c / at).c_str());
  }
  SessionOptions Options(const std::string& options = "") const {
    return OnDrives({{'C', c.path() + options}, {'D', d.path()}}, c / "work");
  }
};

TEST(Links, ThoseLeadingOutsideAreRefusedByEveryCommand) {
  LinkDrive fx;
  ASSERT_EQ(fx.c.Read("work/outdir/s.txt"), "SECRET TOO\n");  // the relative link does lead out
  ShellSession sh(fx.Options());
  const std::vector<std::string> outsideBefore = TreeState(fx.outside.path());
  const std::vector<std::string> driveBefore = TreeState(fx.c.path());
  // Lines that name the links alone change nothing at all; the wildcard lines at the end
  // act on the files inside and must pass the links over.
  const char* const lines[] = {"TYPE OUT.TXT",
                               "TYPE OUTDIR\\S.TXT",
                               "COPY OUT.TXT D:",
                               "COPY OUTDIR\\*.* D:",
                               "COPY A.TXT OUT.TXT",
                               "COPY A.TXT OUTDIR",
                               "COPY A.TXT OUTDIR\\N.TXT",
                               "MOVE OUT.TXT D:",
                               "MOVE A.TXT OUTDIR",
                               "DEL OUT.TXT",
                               "DEL OUTDIR\\*.*",
                               "REN OUT.TXT N.TXT",
                               "REN OUTDIR\\S.TXT N.TXT",
                               "ATTRIB +R OUT.TXT",
                               "ATTRIB +H OUTDIR\\S.TXT",
                               "MD OUTDIR\\NEW",
                               "RD OUTDIR",
                               "CD OUTDIR",
                               "DIR OUTDIR",
                               "PROFILE S OUT.INI",
                               "TYPE *.TXT",
                               "ATTRIB -A *.*",
                               "COPY *.* D:",
                               "DEL *.*"};
  bool wildcards = false;
  for (const char* line : lines) {
    const std::string text = line;
    wildcards = wildcards ||
                (text.find('*') != std::string::npos && text.find("OUTDIR") == std::string::npos);
    sh.Run(line);
    const std::string screen = Joined(sh.Output(line));
    EXPECT_EQ(screen.find("SECRET"), std::string::npos) << line << "\n" << screen;
    EXPECT_EQ(screen.find("\\S.TXT"), std::string::npos) << line << "\n" << screen;
    EXPECT_EQ(TreeState(fx.outside.path()), outsideBefore) << line;
    if (!wildcards) {
      EXPECT_TRUE(TreeState(fx.d.path()).empty()) << line;
      EXPECT_EQ(TreeState(fx.c.path()), driveBefore) << line;
    }
  }
  // The wildcard lines copied and deleted what lies inside, and left the links out alone.
  EXPECT_EQ(fx.d.Read("a.txt"), "alpha\n");
  EXPECT_FALSE(fx.d.Exists("out.txt"));
  EXPECT_FALSE(fx.c.Exists("work/a.txt"));
  EXPECT_TRUE(fx.c.Exists("work/out.txt"));
  EXPECT_TRUE(fx.c.Exists("work/outdir"));
}

TEST(Links, ThoseLeadingOutsideAreListedAndSayAccessDenied) {
  LinkDrive fx;
  ShellSession sh(fx.Options());
  sh.Run("DIR");
  const std::string listing = Joined(sh.Output("DIR"));
  EXPECT_NE(listing.find("OUT      TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("OUTDIR"), std::string::npos) << listing;
  const std::pair<const char*, const char*> refusals[] = {
      {"TYPE OUT.TXT", "File will not open"},
      {"COPY OUT.TXT D:", "File access denied on C:\\WORK\\OUT.TXT"},
      {"COPY A.TXT OUT.TXT", "File creation error on C:\\WORK\\OUT.TXT"},
      {"DEL OUT.TXT", "C:\\WORK\\OUT.TXT not deleted"},
      {"REN OUT.TXT N.TXT", "RENAME failed"},
  };
  for (const auto& [line, message] : refusals) {
    sh.Run(line);
    EXPECT_NE(Joined(sh.Output(line)).find(message), std::string::npos) << line << "\n"
                                                                        << Joined(sh.Output(line));
  }
}

// DIR /B names each entry from the directory's read alone where it can: the links (to a
// directory inside, to a file and a directory outside) are still looked at, and hidden
// entries, directories and a long name come out as every other form of the listing finds
// them.
TEST(Links, BareListingNamesEveryEntryAsTheFullLookDoes) {
  LinkDrive fx;
  fx.c.Write("work/.dotted", "d\n");
  fx.c.Write("work/stored.txt", "s\n");
  SetDosAttr(fx.c / "work/stored.txt", 0x22);  // Hidden and Archive stored
  fx.c.Write("work/plain/p.txt", "p\n");
  fx.c.Write("work/Long Name Here.text", "l\n");
  SessionOptions o = fx.Options();
  o.settings = {"Extensions=TRUE"};
  ShellSession sh(o);
  const std::vector<std::string> bare = {".dotted", "Long Name Here.text",
                                         "a.txt",   "abs.txt",
                                         "in.ini",  "in.txt",
                                         "indir",   "out.ini",
                                         "out.txt", "outdir",
                                         "plain",   "stored.txt"};
  sh.Run("DIR /B");
  EXPECT_EQ(sh.Output("DIR /B"), bare) << Joined(sh.Output("DIR /B"));
  // The same names by the look at each entry (an attribute filter asks for it): the files
  // and the directories, each in the host's order.
  sh.Run("DIR /B /A-D");
  std::vector<std::string> looked = sh.Output("DIR /B /A-D");
  sh.Run("DIR /B /AD");
  for (const std::string& d : sh.Output("DIR /B /AD")) looked.push_back(d);
  std::sort(looked.begin(), looked.end());
  std::vector<std::string> sortedBare = bare;
  std::sort(sortedBare.begin(), sortedBare.end());
  EXPECT_EQ(looked, sortedBare);
  EXPECT_EQ(sh.Output("DIR /B /AD"), (std::vector<std::string>{"indir", "plain"}));
  // Below: the link to a directory inside is gone into, the one leading out is not.
  sh.Run("DIR /B /S");
  std::vector<std::string> deep;
  for (const std::string& name : bare) deep.push_back("C:\\WORK\\" + name);
  deep.push_back("C:\\WORK\\indir\\b.ini");
  deep.push_back("C:\\WORK\\indir\\b.txt");
  deep.push_back("C:\\WORK\\plain\\p.txt");
  EXPECT_EQ(sh.Output("DIR /B /S"), deep) << Joined(sh.Output("DIR /B /S"));
}

TEST(Links, ThoseStayingInsideWork) {
  LinkDrive fx;
  ShellSession sh(fx.Options());
  struct Case {
    const char* line;
    const char* shows;  // a row the command writes
  };
  const Case cases[] = {
      {"TYPE IN.TXT", "alpha"},
      {"TYPE ABS.TXT", "bravo"},
      {"TYPE INDIR\\B.TXT", "bravo"},
      {"COPY IN.TXT D:", "        1 File(s) copied"},
      {"COPY ABS.TXT D:\\B.TXT", "        1 File(s) copied"},
      {"COPY A.TXT INDIR", "        1 File(s) copied"},
      {"DIR INDIR", "B        TXT        6"},
      {"PROFILE S IN.INI", "K=inside"},
      {"CD INDIR", ""},
  };
  for (const Case& c : cases) {
    sh.Run(c.line);
    const std::vector<std::string> out = sh.Output(c.line);
    if (*c.shows != '\0') {
      EXPECT_NE(Joined(out).find(c.shows), std::string::npos) << c.line << "\n" << Joined(out);
    }
  }
  EXPECT_EQ(fx.d.Read("in.txt"), "alpha\n");
  EXPECT_EQ(fx.d.Read("b.txt"), "bravo\n");
  EXPECT_EQ(fx.c.Read("inner/a.txt"), "alpha\n");
  Picture p = sh.Run("");
  EXPECT_NE(Joined(p.rows).find("C:\\WORK\\INDIR>"), std::string::npos) << Joined(p.rows);
}

TEST(Links, ADriveDirectoryMadeAfterTheStartIsTheDrivesRoot) {
  TempDir c, base;
  const std::string d = base / "later";
  ShellSession sh(OnDrives({{'C', c.path()}, {'D', d}}));
  base.Write("later/a.txt", "made later\n");  // absent at the start
  sh.Run("TYPE D:\\A.TXT");
  EXPECT_NE(Joined(sh.Output("TYPE D:\\A.TXT")).find("made later"), std::string::npos);
  std::filesystem::remove_all(d);  // and made again, a new directory under the same name
  base.Write("later/b.txt", "made again\n");
  sh.Run("TYPE D:\\B.TXT");
  EXPECT_NE(Joined(sh.Output("TYPE D:\\B.TXT")).find("made again"), std::string::npos)
      << Joined(sh.Output("TYPE D:\\B.TXT"));
}

TEST(Links, WideLinksInTheDriveMapLeadOutside) {
  LinkDrive fx;
  ShellSession sh(fx.Options(",WORK,WideLinks"));
  sh.Run("TYPE OUT.TXT");
  EXPECT_NE(Joined(sh.Output("TYPE OUT.TXT")).find("SECRET"), std::string::npos);
  sh.Run("VOL");
  EXPECT_NE(Joined(sh.Output("VOL")).find("is WORK"), std::string::npos)
      << Joined(sh.Output("VOL"));
}

}  // namespace
}  // namespace kova::test
