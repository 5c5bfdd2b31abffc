// The INI reader: how a file becomes sections, and the lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "Ini.h"

namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// Gives the tests a look at what OpenFile read.
class IniProbe : public CIni {
public:
    // Returns the parsed map as a whole, so each case can compare every section and every key in
    // one EXPECT_EQ.
    const Sections& sections() const { return m_sections; }
    // True while OpenFile's handle is held; the tests use it to see that a failed open or a
    // CloseFile leaves no handle behind.
    bool fileOpen() const { return m_pFile != nullptr; }
};

class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so the template must be a writable array rather
        // than a pointer to a literal.
        char tmpl[] = "/tmp/kvinitest.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // The single quotes keep the shell from splitting the folder's path; every file written by
    // write() goes with the folder.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string write(const std::string& text, const std::string& name = "t.ini")
    {
        std::string path = dir + "/" + name;
        // Binary mode keeps each CR byte exactly as the case wrote it, and the temporary stream is
        // flushed and closed at the end of the statement, before OpenFile reads the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
};

TEST_F(IniTest, FilesBecomeSections)
{
    const std::string x300(300, 'x');
    // Each case holds a label, the file text and the whole map expected, including the empty-named
    // section for keys before any bracket line. Worked numbers: "k=" plus 300 x is cut to a
    // 255-byte piece, so the value keeps 253 x and the 47 x left over form a bare line that is
    // skipped; 255 a fill a first piece and "b=c" follows as a line of its own.
    const struct {
        const char* what;
        std::string text;
        Sections want;
    } cases[] = {
        {"blanks stay in keys and values", "[General]\nName = Card\n",
         {{"", {}}, {"General", {{"Name ", " Card"}}}}},
        {"value holds further =", "Key=a=b\n", {{"", {{"Key", "a=b"}}}}},
        {"CR LF as LF", "[General]\r\nName = Card\r\nKey=a=b\r\n",
         {{"", {}}, {"General", {{"Name ", " Card"}, {"Key", "a=b"}}}}},
        {"no sections, no last line end", "a=1\nb=2", {{"", {{"a", "1"}, {"b", "2"}}}}},
        {"text around the brackets", "x[y]z\nk=v\n", {{"", {}}, {"xyz", {{"k", "v"}}}}},
        {"a value in brackets is a section", "key=[v]\n", {{"", {}}, {"key=v", {}}}},
        {"last occurrence of a section wins", "[s]\na=1\n[t]\nc=3\n[s]\nb=2\n",
         {{"", {}}, {"s", {{"b", "2"}}}, {"t", {{"c", "3"}}}}},
        {"repeated key keeps its last value", "[s]\na=1\na=2\n", {{"", {}}, {"s", {{"a", "2"}}}}},
        {"no comment syntax", "; a=b\n# c=d\n", {{"", {{"; a", "b"}, {"# c", "d"}}}}},
        {"blank and bare lines are skipped", "\n   \nword\n[s]\n\n", {{"", {}}, {"s", {}}}},
        {"empty key and value", "=\n=v\nk=\n", {{"", {{"", "v"}, {"k", ""}}}}},
        {"only the first CR goes", "a\rb=c\r\n", {{"", {{"ab", "c\r"}}}}},
        {"only the first brackets go", "[[a]]\n", {{"", {}}, {"[a]", {}}}},
        {"empty section name", "a=1\n[]\nb=2\n", {{"", {{"b", "2"}}}}},
        {"a long line arrives in 255-byte pieces", "k=" + x300 + "\n", {{"", {{"k", std::string(253, 'x')}}}}},
        {"a later piece is a line of its own", std::string(255, 'a') + "b=c\n", {{"", {{"b", "c"}}}}},
        {"] before [: the character before the ] goes", "x]y[z\na]b[c\nab]c[d\n",
         {{"", {}}, {"]yz", {}}, {"]bc", {}}, {"a]cd", {}}}},
        {"] first: both brackets go", "]a[b\n", {{"", {}}, {"ab", {}}}},
        {"] first, then [ with a key", "]k=[v\n", {{"", {}}, {"k=v", {}}}},
    };
    // A fresh IniProbe per case, so no section of an earlier case is carried into the next
    // comparison.
    for (const auto& c : cases) {
        IniProbe ini;
        // ASSERT ends the test at the first file that fails to open, since its sections would say
        // nothing.
        ASSERT_EQ(ini.OpenFile(write(c.text).c_str(), "r"), 0) << c.what;
        EXPECT_EQ(ini.sections(), c.want) << c.what;
    }
}

TEST_F(IniTest, LookupsAndTheirDefaults)
{
    IniProbe ini;
    // Keys a to e give a number followed by letters, letters only, a blank before a sign, an empty
    // value and trailing blanks.
    ASSERT_EQ(ini.OpenFile(write("[n]\na=42abc\nb=abc\nc= -7\nd=\ne=x y \n").c_str(), "r"), 0);
    // asInt reads a leading number, so "42abc" gives 42, "abc" gives 0 and " -7" gives -7; asStr
    // is the value exactly as stored, and the missing key gives 0 and "".
    const struct {
        const char* key;
        int asInt;
        const char* asStr;
    } cases[] = {
        {"a", 42, "42abc"}, {"b", 0, "abc"}, {"c", -7, " -7"}, {"d", 0, ""}, {"e", 0, "x y "}, {"missing", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.GetInt("n", c.key), c.asInt) << c.key;
        EXPECT_EQ(ini.GetStr("n", c.key), c.asStr) << c.key;
        char out[256];
        // Filling the buffer with z first shows that GetKey writes the terminating NUL itself, and
        // that even a missing key leaves an empty string rather than the fill.
        memset(out, 'z', sizeof(out));
        EXPECT_EQ(ini.GetKey("n", c.key, out), 0);
        EXPECT_STREQ(out, c.asStr) << c.key;
    }
    // A missing key leaves the sections as they are; a missing section stays behind, empty.
    Sections before = ini.sections();
    EXPECT_EQ(ini.GetStr("n", "nothing"), "");
    EXPECT_EQ(ini.sections(), before);
    EXPECT_EQ(ini.GetInt("absent", "a"), 0);
    // operator[] adds an empty "absent" section to the copy, which is what the GetInt lookup of a
    // missing section left in the map.
    before["absent"];
    EXPECT_EQ(ini.sections(), before);
}

// A value line of 300 sevens comes back as 254: the first 255-byte piece holds the "=" and 254
// sevens, and the rest is a bare line.
TEST_F(IniTest, LongestValueFitsTheBuffers)
{
    IniProbe ini;
    ASSERT_EQ(ini.OpenFile(write("=" + std::string(300, '7') + "\n").c_str(), "r"), 0);
    EXPECT_EQ(ini.GetStr("", ""), std::string(254, '7'));
}

TEST_F(IniTest, FileHandleAndFailedOpens)
{
    IniProbe ini;
    // CloseFile with nothing open still returns 0.
    EXPECT_EQ(ini.CloseFile(), 0);  // nothing open
    ASSERT_EQ(ini.OpenFile(write("[s]\na=1\n").c_str(), "r"), 0);
    EXPECT_TRUE(ini.fileOpen());
    // The sections are copied after Enum, so the failed open below is compared with the state Enum
    // left.
    ini.Enum();
    Sections kept = ini.sections();

    // A failed open keeps what was read before.
    EXPECT_EQ(ini.OpenFile((dir + "/missing.ini").c_str(), "r"), 2);
    EXPECT_FALSE(ini.fileOpen());
    EXPECT_EQ(ini.sections(), kept);
    EXPECT_EQ(ini.GetInt("s", "a"), 1);
    // A null path fails with the same code 2 as a file that doesn't exist.
    EXPECT_EQ(ini.OpenFile(nullptr, "r"), 2);

    // A second read replaces the first and the first file is closed.
    ASSERT_EQ(ini.OpenFile(write("[s]\na=1\n").c_str(), "r"), 0);
    // u.ini holds only b=2 and the expected map has no "s" section, so a second OpenFile replaces
    // the first file's sections instead of merging with them.
    ASSERT_EQ(ini.OpenFile(write("b=2\n", "u.ini").c_str(), "r"), 0);
    EXPECT_EQ(ini.sections(), (Sections{{"", {{"b", "2"}}}}));
    EXPECT_EQ(ini.CloseFile(), 0);
    EXPECT_FALSE(ini.fileOpen());
    // Closing again after the handle is gone still returns 0.
    EXPECT_EQ(ini.CloseFile(), 0);
    EXPECT_EQ(ini.GetStr("", "b"), "2");  // contents outlive the file
}

}  // namespace
