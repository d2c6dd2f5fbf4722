/*
 * Checks the text helpers with tables of input and expected output: trimming, swapping a file's
 * extension, printf-style formatting and breaking long lines. The trimming functions come in two
 * forms, one returning a new string and a pair changing the string in place, and both must agree
 * on every row.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "text/TextHelpers.h"

struct TrimCase {
  std::string in, out;
};

TEST(TextHelpers, TrimSpaces) {
  const TrimCase cases[] = {
      {"   pasta   ", "pasta"},
      {"  x  ", "x"},
      {"x   ", "x"},
      {"   x", "x"},
      {" ", ""},
      {"     ", ""},
      {"", ""},
      {"\tpasta ", "\tpasta"},
      {" pasta\t", "pasta\t"},
      {" /a b/c d/ ", "/a b/c d/"},
      {"\n x \n", "\n x \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpaces(c.in), c.out) << '"' << c.in << '"';
    // Only the space character is trimmed; tabs and line breaks stay, and they shield the spaces
    // behind them, as in "\n x \n".
    std::string inPlace = c.in;
    TrimLeadingSpaces(inPlace);
    TrimTrailingSpaces(inPlace);
    EXPECT_EQ(inPlace, c.out);
  }
  std::string leading = "  a  ";
  TrimLeadingSpaces(leading);
  EXPECT_EQ(leading, "a  ");
  std::string trailing = "  a  ";
  TrimTrailingSpaces(trailing);
  EXPECT_EQ(trailing, "  a");
}

TEST(TextHelpers, ChangeExtension) {
  const TrimCase cases[] = {
      {"/opt/tools/capture.exe", "/opt/tools/capture.ini"},
      {"/opt/tools/Vorn", "/opt/tools/Vorn.ini"},
      {"/opt/tools/Vorn.", "/opt/tools/Vorn.ini"},
      {"/opt/a.b.c", "/opt/a.b.ini"},
      // A dot in a folder name is not the file's extension.
      {"/home/u/.local/bin/vorn", "/home/u/.local/bin/vorn.ini"},
      {"My.Dir/app", "My.Dir/app.ini"},
      {"", ".ini"},
      {"Vorn", "Vorn.ini"},
  };
  // The new extension is passed without its dot. Only what follows the last dot of the file name
  // is replaced, so "a.b.c" becomes "a.b.ini".
  for (const auto& c : cases) EXPECT_EQ(ChangeExtension(c.in, "ini"), c.out) << c.in;
}

#pragma GCC diagnostic ignored "-Wformat"  // "%0.8d" is the capture files' own pattern

TEST(TextHelpers, FormatText) {
  EXPECT_EQ(FormatText("%0.8d.jpg", 0), "00000000.jpg");
  EXPECT_EQ(FormatText("%0.8d.jpg", 42), "00000042.jpg");
  // The precision of 8 is a minimum number of digits: 42 is padded with zeros, while nine digits
  // are kept whole.
  EXPECT_EQ(FormatText("%0.8d.jpg", 123456789), "123456789.jpg");
  // A message naming a long path keeps its reason at the end.
  const std::string longPath = "/" + std::string(3000, 'a');
  EXPECT_EQ(FormatText("Cannot create file \"%s\". %s", longPath.c_str(), "No space left on device"),
            "Cannot create file \"" + longPath + "\". No space left on device");
  EXPECT_EQ(FormatText("%s", ""), "");
}

TEST(TextHelpers, WrapLongLines) {
  struct Case {
    const char* text;
    // Counted in characters. A line breaks after the last separator that fits: with 10,
    // "C:\one\two" is the first stretch, so the break comes after "C:\one\"; then "two\" is split
    // off, and "three.jpg" fits with its nine.
    std::size_t width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"C:\\one\\two\\three.jpg", 10, "C:\\one\\\ntwo\\\nthree.jpg"},
      {"/home/user/a/b", 8, "/home/\nuser/a/b"},
      {"abcdefghij", 4, "abcd\nefgh\nij"},  // no separator: at the width
      {"Cannot create file x. Access", 12, "Cannot \ncreate file \nx. Access"},
      {"\xCE\x9A\xCE\xB1\xCF\x84/\xCE\xB1\xCE\xB3", 4,
       "\xCE\x9A\xCE\xB1\xCF\x84/\n\xCE\xB1\xCE\xB3"},  // characters, not bytes
      {"one\ntwo", 3, "one\ntwo"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapLongLines(c.text, c.width), c.wrapped) << c.text;
}
