// Copy and paste on the headless display: the copied texts (stream and rectangle, box
// drawing, characters beyond the low byte), the picture of a rectangle without the
// selection's highlight, and pasted text going to a pty host line by line in both forms.
#include <gtest/gtest.h>

#include <cairo.h>

#include "Xlate.h"
#include "hostprompt.h"
#include "ui_fixture.h"
#include "vars.h"

using namespace plat;

namespace {

class ClipboardTest : public UiTest {
 protected:
  // Writes UTF-16 text into the window's cells at a row (1-based).
  void Put(int row, const std::u16string& text) {
    std::vector<ScreenCell> cells;
    for (char16_t c : text) cells.push_back(MakeCell(0x07, c));
    CrtWriteCells(cells.data(), 0, row - 1, static_cast<int>(cells.size()));
  }
  static std::string Copied() { return CurrentDisplay().OwnClipboard().text; }
  static std::vector<uint8_t> Picture() { return CurrentDisplay().OwnClipboard().png; }
};

struct PngSize {
  int width = 0, height = 0;
};

PngSize SizeOf(const std::vector<uint8_t>& png) {
  struct Reader {
    const std::vector<uint8_t>* data;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy(r->data->begin() + static_cast<std::ptrdiff_t>(r->at),
                  r->data->begin() + static_cast<std::ptrdiff_t>(r->at + length), out);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  PngSize size{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return size;
}

TEST_F(ClipboardTest, StreamCopyDropsTrailingBlanksAndTheLastLineEnd) {
  Put(1, u"hello world   ");
  Put(2, u"second     ");
  Put(3, u"third row");
  CopyToClipboard(ScreenRect{7, 3, 1, 3}, true);
  EXPECT_EQ(Copied(), "world\r\nsecond\r\nthi");
  EXPECT_TRUE(Picture().empty());  // a stream selection gives only text
  // The ends the other way round are put in order first.
  CopyToClipboard(ScreenRect{3, 7, 3, 1}, true);
  EXPECT_EQ(Copied(), "world\r\nsecond\r\nthi");
}

TEST_F(ClipboardTest, RectangleCopyKeepsItsColumnsAndAPicture) {
  Put(1, u"hello world");
  Put(2, u"second");
  CopyToClipboard(ScreenRect{1, 8, 1, 2}, false);
  EXPECT_EQ(Copied(), "hello wo\r\nsecond  ");
  const PngSize size = SizeOf(Picture());
  EXPECT_EQ(size.width, 8 * CrtState.cellWidth);
  EXPECT_EQ(size.height, 2 * CrtState.cellHeight);
}

TEST_F(ClipboardTest, CharactersKeepTheirIdentity) {
  // A line-drawing glyph, a zero-width space, a Latin-1 and a Cyrillic letter.
  Put(1, std::u16string{0xE602, u'a', 0x200B, u'b', 0x00E9, 0x0416});
  CopyToClipboard(ScreenRect{1, 6, 1, 1}, false);
  EXPECT_EQ(Copied(), "\u2502ab\u00e9\u0416");
}

TEST_F(ClipboardTest, PictureOfAShownSelectionIsNotInverted) {
  Put(1, u"inverted?");
  Put(2, u"not here");
  CopyToClipboard(ScreenRect{1, 9, 1, 2}, false);
  const std::vector<uint8_t> plain = Picture();
  CrtSelection = MouseSelection{1, 1, 9, 2, false};
  S::StreamSelection.set(0);
  CrtInvertSelection();
  ASSERT_TRUE(CrtState.selectionShown);
  CopySelectionToClipboard(false);  // as an Alt+drag release copies
  EXPECT_EQ(Picture(), plain);
  EXPECT_TRUE(CrtState.selectionShown);  // the selection stays shown on the screen
  MenuCommand(201);  // Edit Copy of the shown selection
  EXPECT_EQ(Picture(), plain);
  EXPECT_EQ(Copied(), "inverted?\r\nnot here ");
}

TEST_F(ClipboardTest, CopyWithoutSelectionTakesTheEmulatedRows) {
  Put(1, u"top");
  ASSERT_FALSE(CrtState.selectionShown);
  MenuCommand(201);
  const std::string text = Copied();
  std::size_t rows = 1;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++rows;
  EXPECT_EQ(rows, static_cast<std::size_t>(ScreenModel.emuRows));
  EXPECT_EQ(text.substr(0, CrtState.columns), "top" + std::string(CrtState.columns - 3, ' '));
  EXPECT_FALSE(Picture().empty());
}

TEST_F(ClipboardTest, ClipboardInUse) {
  CurrentDisplay().SetClipboardBusy(true);
  CopyToClipboard(ScreenRect{1, 2, 1, 1}, true);
  EXPECT_EQ(MessageBoxLog().back().text, "Could not open Clipboard, in use");
  EXPECT_EQ(MessageBoxLog().back().caption, "Clipboard");
  PasteFromClipboard();
  EXPECT_EQ(MessageBoxLog().size(), 2u);
  EXPECT_FALSE(PasteBufferPending());
}

// ---- paste ----

class PasteTest : public ClipboardTest {
 protected:
  void SetUp() override {
    ClipboardTest::SetUp();
    commtest::UseSerialPty(pty);
    ASSERT_EQ(CommOpen(true), 0);
  }
  void Paste(const std::string& utf8, bool unicode) {
    S::PasteUnicode.set(unicode);
    CurrentDisplay().SetClipboard({utf8, {}});
    PasteFromClipboard();
  }
  // Sends the next line; what the host got and whether a CR must follow.
  std::pair<std::string, bool> Next() {
    const bool cr = SendNextPastedLine();
    return {commtest::ReadFor(pty.master, 60), cr};
  }
  commtest::PtyPair pty;
};

TEST_F(PasteTest, LinesGoOneAtATime) {
  struct Case {
    std::string text;
    bool unicode;
    std::vector<std::pair<std::string, bool>> lines;
  } cases[] = {
      {"a\r\nb", false, {{"a", true}, {"b", false}}},
      {"a\nb", false, {{"a", false}, {"b", false}}},
      {std::string(300, 'x'), false, {{std::string(255, 'x'), false}, {std::string(45, 'x'), false}}},
      {"a\r\nb", true, {{"a", true}, {"b", false}}},
      {"\u00e9", false, {{"\xE9", false}}},
      {"caf\u00e9\r\n", true, {{"caf\xE9", true}}},
  };
  for (const Case& c : cases) {
    S::HostCodePage.set(1252);
    Paste(c.text, c.unicode);
    for (const auto& want : c.lines) {
      ASSERT_TRUE(PasteBufferPending()) << c.text;
      EXPECT_EQ(Next(), want) << c.text.substr(0, 10);
    }
    EXPECT_FALSE(PasteBufferPending()) << c.text.substr(0, 10);
  }
}

TEST_F(PasteTest, SurrogatePairsGoWhole) {
  S::HostCodePage.set(kCharsetUtf8);
  Paste(std::string(254, 'x') + "\U0001F600", true);
  EXPECT_EQ(Next().first, std::string(254, 'x'));  // the pair does not fit: it starts the next line
  EXPECT_EQ(Next().first, "\xF0\x9F\x98\x80");
  S::HostCodePage.set(1252);
  Paste("a\U0001F600b", true);
  EXPECT_EQ(Next().first, "a?b");  // one character the page lacks, one "?"
}

TEST_F(PasteTest, PasteEndsAtItsFirstNulAndKeepsTheResendLine) {
  Paste(std::string("abc\0def", 7), false);
  EXPECT_EQ(Next().first, "abc");
  EXPECT_FALSE(PasteBufferPending());
  Paste(std::string(100, 'r') + "\r\n", false);
  Next();
  EXPECT_EQ(HostPromptState.ResendLine, std::string(80, 'r'));
}

TEST_F(PasteTest, NewPasteReplacesTheOldAndDiscardEndsIt) {
  Paste("one\r\ntwo\r\n", false);
  EXPECT_EQ(Next().first, "one");
  Paste("three", false);
  EXPECT_EQ(Next().first, "three");
  EXPECT_FALSE(PasteBufferPending());
  Paste("four\r\nfive", false);
  DiscardPasteBuffer();
  EXPECT_FALSE(PasteBufferPending());
  EXPECT_FALSE(SendNextPastedLine());
  EXPECT_EQ(commtest::ReadFor(pty.master, 200), "");
  CurrentDisplay().SetClipboard({"", {}});
  PasteFromClipboard();  // nothing to paste: no buffer
  EXPECT_FALSE(PasteBufferPending());
}

}  // namespace
